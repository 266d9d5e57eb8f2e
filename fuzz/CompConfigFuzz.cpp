// Any bytes as a codec-state file: the parse keeps the store's rules, the
// file and memory readers agree, and what is saved loads back the same.
#include "core/CompConfig.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Scratch directory made once per process and shared by every input.
std::string g_dir;

// Order counts: the same entries in another sequence are a difference.
bool SameEntries(const TCompConfig& a, const TCompConfig& b)
{
    if (a.Entries().size() != b.Entries().size())
        return false;
    for (size_t i = 0; i < a.Entries().size(); ++i) {
        const auto& x = a.Entries()[i];
        const auto& y = b.Entries()[i];
        if (x.FourCC != y.FourCC || x.Size != y.Size || x.Data != y.Data)
            return false;
    }
    return true;
}

// Aborting is what makes the fuzzer report the input as a crash and keep it.
void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Shared memory is preferred because a file is written for every input. mkdtemp replaces the X
    // characters in place, so it needs the string's own writable buffer.
    std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string tmpl = base + "/compconfig-fuzz-XXXXXX";
    if (!mkdtemp(tmpl.data()))
        std::abort();
    g_dir = tmpl;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TCompConfig mem(g_dir);
    const bool ok = mem.LoadFromBytes(data, size);
    // A refused parse must leave nothing behind, not even the entries read before the damage.
    Check(ok || mem.Entries().empty(), "a refused file left entries");
    for (size_t i = 0; i < mem.Entries().size(); ++i) {
        const auto& e = mem.Entries()[i];
        Check(e.Size >= 1 && e.Size <= TCompConfig::kMaxLoadedEntryBytes, "entry size out of range");
        Check(e.Data.size() == e.Size, "entry data size");
        // These are "DIB " and "dib " packed low byte first; uncompressed video has no codec state
        // to keep.
        Check(e.FourCC != 0x20424944u && e.FourCC != 0x20626964u, "uncompressed entry");
        for (size_t j = 0; j < i; ++j)
            Check(mem.Entries()[j].FourCC != e.FourCC, "duplicate entry");
    }

    // The file reader gives the same result.
    {
        // Opening for writing truncates, so nothing of the previous input remains in the file.
        FILE* f = std::fopen((g_dir + "/CompConfig.dat").c_str(), "wb");
        if (!f)
            std::abort();
        if (size)
            std::fwrite(data, 1, size, f);
        // Closing flushes the buffered bytes, which has to happen before the second store opens
        // the file.
        std::fclose(f);
        TCompConfig file(g_dir);
        Check(file.LoadFromFile() == ok, "file and memory parse differ in result");
        Check(SameEntries(file, mem), "file and memory parse differ in entries");
    }

    // Saved bytes load back the same.
    const std::vector<uint8_t> saved = mem.SaveToBytes();
    TCompConfig again(g_dir);
    // This also holds after a refused input: the store is then empty, and its saved form must
    // still be accepted.
    Check(again.LoadFromBytes(saved.data(), saved.size()), "saved file refused");
    Check(SameEntries(again, mem), "saved file loads differently");
    return 0;
}
