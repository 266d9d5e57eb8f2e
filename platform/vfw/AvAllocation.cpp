#include "platform/vfw/AvAllocation.h"

extern "C" {
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

// libavcodec gives every coder a packet buffer for the worst case (FFV1 at
// 1920x1080: over 300 MB; HFYU and the MPEG-4 coders tens of MB) through
// av_fast_padded_malloc, which has libavutil clear it, and keeps it for the
// coder's life while a packet uses a few megabytes. Clearing wrote every
// page: seconds of page faults on a coder's first frame on this machine, and
// all of it resident, once per coder. The two definitions below take the
// place of libavutil's for the libraries that call them (a program's own
// symbols come first), with the same results: the memory comes from
// av_malloc (av_free frees it) and reads as zero, but the whole pages of a
// large block are handed back to the kernel, which gives zero pages on the
// next touch, instead of being written. Only the pages a coder writes
// become resident. A static library's member is linked only for a symbol
// the program itself uses, and only the shared libraries call these: the
// program links this file through LinkAllocationOverrides.
namespace {

void ClearLazily(void* p, size_t size)
{
    constexpr size_t kLazyFrom = size_t(1) << 22;
    const auto begin = reinterpret_cast<uintptr_t>(p);
    const uintptr_t end = begin + size;
    const long pageSize = sysconf(_SC_PAGESIZE);
    const uintptr_t page = pageSize > 0 ? uintptr_t(pageSize) : 4096;
    const uintptr_t first = (begin + page - 1) & ~(page - 1);
    const uintptr_t last = end & ~(page - 1);
    if (size < kLazyFrom || last <= first ||
        madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED) != 0) {
        std::memset(p, 0, size);
        return;
    }
    std::memset(p, 0, first - begin);
    std::memset(reinterpret_cast<void*>(last), 0, end - last);
}

} // namespace

extern "C" void* av_mallocz(size_t size)
{
    void* p = av_malloc(size);
    if (p)
        ClearLazily(p, size);
    return p;
}

// As libavutil's: a block of at least min_size (with some room to grow), kept
// when the one there is large enough, never above INT_MAX bytes.
extern "C" void av_fast_mallocz(void* ptr, unsigned int* size, size_t min_size)
{
    if (min_size <= *size)
        return;
    constexpr size_t kMax = size_t(INT32_MAX);
    av_freep(ptr);
    if (min_size > kMax) {
        *size = 0;
        return;
    }
    min_size = std::min(kMax, std::max(min_size + min_size / 16 + 32, min_size));
    void* block = av_mallocz(min_size);
    std::memcpy(ptr, &block, sizeof(block));
    *size = block ? unsigned(min_size) : 0;
}


void plat::av::LinkAllocationOverrides() {}
