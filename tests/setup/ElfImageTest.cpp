/*
 * Builds small ELF64 files in memory, writes them to a temporary folder and checks the offset that
 * GetOverlayOffset reports as the end of the ELF image. TypicalImage supplies a consistent
 * fixture, a table row alters it, bytes() turns it into file content, and EndOf writes that
 * content and queries it. One table holds layouts with a known end, the other holds broken headers
 * for which the answer must be 0.
 */
#include "setup/lib/ElfImage.h"

#include "PackageWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using testsupport::TempDir;

namespace {

struct Segment {
    uint64_t offset, fileSize;
};
struct Section {
    uint32_t type;
    uint64_t offset, size;
    uint32_t info = 0;
};

// A hand-made ELF64 file: header, program header table, section header
// table, laid out where the fields say, in a file of `fileSize` bytes.
struct ElfFixture {
    // In the ELF identification bytes, class 2 means 64-bit and data 1 means little-endian.
    uint8_t elfClass = 2, data = 1;
    uint64_t phoff = 64, shoff = 0;
    uint16_t phentsize = 56, shentsize = 64;
    // Setting these lets the header disagree with the vectors, which the extended count cases
    // need.
    std::optional<uint16_t> phnumField, shnumField; // default: the table sizes
    std::vector<Segment> segments;
    std::vector<Section> sections;
    uint64_t fileSize = 0;

    // Writes little-endian on any host and drops bytes beyond the end of the buffer. With phoff
    // 540 in a 556-byte file, only the first 16 bytes of the program header table are stored.
    static void Put(std::string& b, uint64_t at, uint64_t v, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            if (at + uint64_t(i) < b.size())
                b[at + uint64_t(i)] = char((v >> (8 * i)) & 0xFF);
    }

    std::string bytes() const
    {
        // fileSize must be set to at least 7 first, because the identification bytes below are
        // written without the range check in Put.
        std::string b(fileSize, '\0');
        // The literal is split because E is a hex digit and would otherwise be read as part of the
        // \x escape.
        b.replace(0, 4, "\x7f" "ELF");
        b[4] = char(elfClass);
        b[5] = char(data);
        b[6] = 1;
        Put(b, 32, phoff, 8);
        Put(b, 40, shoff, 8);
        Put(b, 52, 64, 2);
        Put(b, 54, phentsize, 2);
        Put(b, 56, phnumField.value_or(uint16_t(segments.size())), 2);
        Put(b, 58, shentsize, 2);
        Put(b, 60, shnumField.value_or(uint16_t(sections.size())), 2);
        for (size_t i = 0; i < segments.size(); ++i) {
            // Entries are spaced by the declared entry size, so a fixture with a wrong size stays
            // consistent with its own header.
            const uint64_t at = phoff + i * phentsize;
            Put(b, at, 1 /* PT_LOAD */, 4);
            Put(b, at + 8, segments[i].offset, 8);
            Put(b, at + 32, segments[i].fileSize, 8);
        }
        for (size_t i = 0; i < sections.size(); ++i) {
            const uint64_t at = shoff + i * shentsize;
            Put(b, at + 4, sections[i].type, 4);
            Put(b, at + 24, sections[i].offset, 8);
            Put(b, at + 32, sections[i].size, 8);
            Put(b, at + 44, sections[i].info, 4);
        }
        return b;
    }
};

// Header, two program headers (64..176), text 176..276, the names 276..300,
// the section header table last (300..556); .bss has a size but no bytes.
ElfFixture TypicalImage()
{
    ElfFixture f;
    f.segments = {{0, 276}, {176, 100}};
    f.shoff = 300;
    // Counting the .bss size would give 276 + 100000 = 100276, far past the 556 bytes of the file.
    f.sections = {{0, 0, 0}, {1 /* PROGBITS */, 176, 100}, {8 /* NOBITS */, 276, 100000}, {3 /* STRTAB */, 276, 24}};
    f.fileSize = 556;
    return f;
}

uint64_t EndOf(const std::string& bytes, const TempDir& dir)
{
    const std::string path = dir.file("image");
    testsupport::WriteFileBytes(path, bytes);
    return GetOverlayOffset(path);
}

TEST(SetupElfImage, RealLauncherEndsAtItsFileSizeAndKeepsThatEndWithAPackage)
{
    TempDir dir;
    const std::string launcher = testsupport::BinDir() + "/VT9ExeSetup";
    const uint64_t size = testsupport::ReadFileBytes(launcher).size();
    // Zero is also the failure result of GetOverlayOffset, so an empty launcher would let the next
    // comparison pass as 0 == 0.
    ASSERT_GT(size, 0u);
    EXPECT_EQ(GetOverlayOffset(launcher), size);

    packagewriter::AppendPackage(launcher, std::string(5000, 'x'), packagewriter::WithTrailer::Yes, dir.file("app"));
    // The appended package must not move the end, since the launcher's own headers are unchanged.
    EXPECT_EQ(GetOverlayOffset(dir.file("app")), size);
}

TEST(SetupElfImage, EndIsTheLargestOfTablesSegmentsAndSectionsWithBytes)
{
    struct Case {
        const char* what;
        std::function<void(ElfFixture&)> change;
        uint64_t end;
    };
    const Case cases[] = {
        {"section header table last", [](ElfFixture&) {}, 556},
        {"trailing bytes are not part of the image", [](ElfFixture& f) { f.fileSize = 9000; }, 556},
        {"a section after the table",
         [](ElfFixture& f) {
             // The fifth section lengthens the table to 300 + 5 * 64 = 620, but the new section
             // ends later, at 600 + 100 = 700.
             f.fileSize = 700;
             f.sections.push_back({1, 600, 100});
             f.sections[3].size = 24;
         },
         700},
        {"table first, a segment's bytes last",
         [](ElfFixture& f) {
             // The section table ends at 176 + 2 * 64 = 304 and the section at 500, so the
             // segment's 400 + 150 = 550 wins.
             f.shoff = 64 + 112;
             f.segments = {{400, 150}};
             f.sections = {{0, 0, 0}, {1, 400, 100}};
             f.fileSize = 800;
         },
         550},
        {"no program headers", [](ElfFixture& f) { f.segments.clear(); }, 556},
        {"extended section count in section 0",
         [](ElfFixture& f) {
             // A header count of 0 with a section table present means that the real count is in
             // the size field of section 0.
             f.shnumField = 0;
             f.sections[0].size = 4;
         },
         556},
        {"extended segment count in section 0",
         [](ElfFixture& f) {
             // 0xFFFF is the ELF marker for a segment count kept in the info field of section 0.
             // Taken literally, 65535 entries of 56 bytes would run far past the file.
             f.phnumField = 0xFFFF;
             f.sections[0].info = 2;
         },
         556},
    };
    TempDir dir;
    for (const Case& c : cases) {
        ElfFixture f = TypicalImage();
        c.change(f);
        EXPECT_EQ(EndOf(f.bytes(), dir), c.end) << c.what;
    }
}

TEST(SetupElfImage, HeadersThatDoNotCheckOutGiveZero)
{
    using Fix = std::function<void(ElfFixture&)>;
    using Bytes = std::function<void(std::string&)>;
    // `fixture` changes fields before the file is laid out, `bytes` damages the finished content.
    // Either may be null.
    struct Case {
        const char* what;
        Fix fixture;
        Bytes bytes;
    };
    const Case cases[] = {
        {"bad magic", nullptr, [](std::string& b) { b[1] = 'X'; }},
        {"32-bit class", [](ElfFixture& f) { f.elfClass = 1; }, nullptr},
        {"big-endian", [](ElfFixture& f) { f.data = 2; }, nullptr},
        {"shorter than its header", nullptr, [](std::string& b) { b.resize(40); }},
        {"section table past the end", nullptr, [](std::string& b) { b.resize(500); }},
        {"section data past the end", [](ElfFixture& f) { f.sections[1].size = 5000; }, nullptr},
        {"section offset that overflows",
         [](ElfFixture& f) {
             // The offset is 2^64 - 16, so adding 32 wraps round to 16. A bounds check on the
             // plain sum would accept this section.
             f.sections[1].offset = ~uint64_t(0) - 15;
             f.sections[1].size = 32;
         },
         nullptr},
        {"segment bytes past the end", [](ElfFixture& f) { f.segments[0].fileSize = 600; }, nullptr},
        {"program header table past the end", [](ElfFixture& f) { f.phoff = 540; }, nullptr},
        {"section entries too small", [](ElfFixture& f) { f.shentsize = 40; }, nullptr},
        {"program header entries too small", [](ElfFixture& f) { f.phentsize = 32; }, nullptr},
        {"extended count pointing past the end",
         [](ElfFixture& f) {
             // 300 + 1000 * 64 = 64300, so the count from section 0 has to be checked against the
             // file size too.
             f.shnumField = 0;
             f.sections[0].size = 1000;
         },
         nullptr},
    };
    TempDir dir;
    for (const Case& c : cases) {
        ElfFixture f = TypicalImage();
        if (c.fixture)
            c.fixture(f);
        std::string bytes = f.bytes();
        if (c.bytes)
            c.bytes(bytes);
        EXPECT_EQ(EndOf(bytes, dir), 0u) << c.what;
    }
    EXPECT_EQ(GetOverlayOffset(dir.file("missing")), 0u);
    // A valid header with nothing after it ends at 64, which shows that 0 is kept for failures and
    // not given for every tiny file.
    EXPECT_EQ(EndOf(packagewriter::MinimalElf(), dir), 64u);
}

} // namespace
