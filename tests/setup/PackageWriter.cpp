/*
 * Builds setup packages as byte strings and writes them behind a launcher image. Small functions
 * make single records, Group and Build join them in the order a reader expects, and WriteLauncher
 * adds the image and, on request, the end marker. Sizes and counts are computed from the data, so
 * a test that wants a broken package alters the finished string or joins the pieces itself.
 */
#include "PackageWriter.h"

#include "setup/lib/PackageFile.h"
#include "support/TestSupport.h"

#include <sys/stat.h>

namespace packagewriter {

std::string U32(uint32_t v)
{
    std::string s(4, '\0');
    // Lowest byte first on whatever machine runs this: 0x1D3F69A5 becomes A5 69 3F 1D.
    for (int i = 0; i < 4; ++i)
        s[size_t(i)] = char((v >> (8 * i)) & 0xFF);
    return s;
}

std::string TextRecord(const std::string& text) { return U32(PackageRecordTag) + U32(uint32_t(text.size())) + text; }

std::string GroupHeader(uint32_t count, uint32_t total) { return U32(PackageRecordTag) + U32(count) + U32(total); }

std::string FileRecord(const std::string& name, const std::string& data)
{
    return U32(PackageRecordTag) + U32(uint32_t(name.size())) + name + U32(uint32_t(data.size())) + data;
}

std::string FlagRecord(uint32_t flag) { return U32(PackageRecordTag) + U32(flag); }

std::string Trailer() { return U32(PackageTrailerFirst) + U32(PackageTrailerSecond); }

std::string Group(const std::vector<Entry>& files)
{
    uint32_t total = 0;
    std::string records;
    for (const Entry& e : files) {
        // Only file data counts toward the total, not names or record fields: sizes 0, 1, 1024 and
        // 1025 give 2050.
        total += uint32_t(e.data.size());
        records += FileRecord(e.name, e.data);
    }
    return GroupHeader(uint32_t(files.size()), total) + records;
}

std::string Build(const Package& p)
{
    std::string out = TextRecord(p.title) + Group(p.group1);
    if (p.check) {
        out += FlagRecord(1);
        // checkNameRecord lets this name differ from the one in the file record that follows.
        out += TextRecord(p.checkNameRecord.value_or(p.check->name));
        out += FileRecord(p.check->name, p.check->data);
    } else {
        out += FlagRecord(p.flagWithoutCheck);
    }
    return out + Group(p.group2);
}

std::string MinimalElf()
{
    // The fields left at zero include the offsets and counts of program and section headers, so
    // the image ends with its header at byte 64.
    std::string h(64, '\0');
    h[0] = 0x7f;
    h[1] = 'E';
    h[2] = 'L';
    h[3] = 'F';
    h[4] = 2; // 64-bit
    h[5] = 1; // little-endian
    h[6] = 1; // version
    h[16] = 2; // ET_EXEC
    h[18] = 62; // x86-64
    h[20] = 1;
    h[52] = 64; // e_ehsize
    return h;
}

void WriteLauncher(const std::string& image, const std::string& package, WithTrailer trailer,
                   const std::string& outPath)
{
    testsupport::WriteFileBytes(outPath, image + package + (trailer == WithTrailer::Yes ? Trailer() : std::string()));
    chmod(outPath.c_str(), 0755);
}

void AppendPackage(const std::string& launcherPath, const std::string& package, WithTrailer trailer,
                   const std::string& outPath)
{
    WriteLauncher(testsupport::ReadFileBytes(launcherPath), package, trailer, outPath);
}

} // namespace packagewriter
