// The memory of full-size pictures and frame buffers: fresh zeroed blocks on a
// huge-page boundary, served in huge pages where the system offers them, so a
// recording's first frame does not pay thousands of page faults.
#include "platform/engine/FrameImage.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using namespace plat::engine;

constexpr uintptr_t kHuge = uintptr_t(1) << 21;

bool HugePagesOffered()
{
    std::ifstream f("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string line;
    std::getline(f, line);
    return line.find("[always]") != std::string::npos || line.find("[madvise]") != std::string::npos;
}

// Kilobytes of huge pages in the mapping that holds `address`.
long HugeKbAt(const void* address)
{
    const auto a = reinterpret_cast<uintptr_t>(address);
    std::ifstream f("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(f, line)) {
        // A mapping's first line: "lo-hi perms ...".
        unsigned long lo = 0, hi = 0;
        const size_t dash = line.find('-');
        if (dash != std::string::npos && dash < line.find(' ') && std::sscanf(line.c_str(), "%lx-%lx", &lo, &hi) == 2) {
            inside = a >= lo && a < hi;
            continue;
        }
        long kb = 0;
        if (inside && std::sscanf(line.c_str(), "AnonHugePages: %ld kB", &kb) == 1)
            return kb;
    }
    return -1;
}

TEST(FrameMemory, LargeBlocksStartOnAHugePageBoundaryAndReadAsZero)
{
    for (const size_t size : {kLargeBlockBytes, size_t(8) << 20, (size_t(6) << 20) + 4097}) {
        SCOPED_TRACE(size);
        auto* p = static_cast<uint8_t*>(MapLargeBlock(size));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHuge, 0u);
        bool zero = true;
        for (size_t i = 0; i < size; i += 4096)
            zero = zero && p[i] == 0;
        EXPECT_TRUE(zero && p[size - 1] == 0);
        std::memset(p, 0x5A, size); // the whole block is ours to write
        FreeLargeBlock(p, size);
    }
    EXPECT_EQ(MapLargeBlock(0), nullptr);
}

TEST(FrameMemory, AFullSizePictureAndFrameBufferComeInHugePages)
{
    WorkImage picture;
    picture.Resize(1920, 1080);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(picture.pixels.data()) % kHuge, 0u);
    ZeroedBytes buffer(size_t(1920) * 1080 * 3);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % kHuge, 0u);
    std::memset(buffer.data(), 1, buffer.size());
    // Small pictures stay on the ordinary heap.
    WorkImage small;
    small.Resize(64, 48);
    EXPECT_EQ(small.pixels.size(), 64u * 48u);
    if (!HugePagesOffered())
        GTEST_SKIP() << "the system offers no huge pages";
    // 8 MB of pixels and 6 MB of frame: at least the whole huge pages inside each.
    EXPECT_GE(HugeKbAt(picture.pixels.data()), 6 * 1024);
    EXPECT_GE(HugeKbAt(buffer.data()), 4 * 1024);
}

} // namespace
