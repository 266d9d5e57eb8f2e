// Compression options: deep copy and state blocks, compressor names, the
// MPEG-4 detection and the default choice.
#include "media/CompressOptions.h"

#include "platform/Platform.h"
#include "platform/vfw/FakeVideoCodecs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

using plat::FakeCodecScript;
using plat::FakeVideoCodecs;
using plat::MakeFourCC;

// Reads exactly four characters, so shorter codes have to be padded with blanks, as in "DIB ".
uint32_t Fcc(const char* s) { return MakeFourCC(s[0], s[1], s[2], s[3]); }

class WithCodecs : public ::testing::Test {
protected:
    // Declared before the platform that points at it, so it is destroyed after it.
    FakeVideoCodecs m_codecs;
    plat::ScopedPlatform m_platform{{.videoCodecs = &m_codecs}};

    // Adds compressors that have only a handler set; everything else stays at the script's
    // defaults.
    void Install(std::initializer_list<const char*> handlers)
    {
        for (const char* h : handlers) {
            FakeCodecScript s;
            s.handler = Fcc(h);
            m_codecs.Add(s);
        }
    }
};

// ---- names ----------------------------------------------------------------

TEST_F(WithCodecs, CodecNamesFromTheCompressorOrFromItsFourCC)
{
    FakeCodecScript x;
    x.handler = Fcc("xvid");
    x.name = "XviD";
    x.description = "XviD MPEG-4 Codec";
    x.flags = plat::VIDCF_QUALITY | plat::VIDCF_TEMPORAL;
    x.hasConfigure = true;
    m_codecs.Add(x);
    // This one is installed but fails when asked for its information, so its name has to come from
    // its FourCC as for an unknown compressor.
    FakeCodecScript broken;
    broken.handler = Fcc("brkn");
    broken.infoFails = true;
    m_codecs.Add(broken);

    // XVID finds the compressor installed as xvid, so the lookup ignores case. Unknown codes give
    // the code as name and "code (code)" as description. Blanks and control characters at the ends
    // are dropped: " ab\x01" becomes "ab", and four blanks leave an empty name and " ()".
    struct Case {
        uint32_t fcc;
        const char* name;
        const char* description;
        bool configure;
        uint32_t flags;
    } cases[] = {
        {Fcc("xvid"), "XviD", "XviD MPEG-4 Codec", true, plat::VIDCF_QUALITY | plat::VIDCF_TEMPORAL},
        {Fcc("XVID"), "XviD", "XviD MPEG-4 Codec", true, plat::VIDCF_QUALITY | plat::VIDCF_TEMPORAL},
        {Fcc("DIB "), "Full frames (Uncompressed)", "Full frames (Uncompressed)", false, 0},
        {Fcc("dib "), "Full frames (Uncompressed)", "Full frames (Uncompressed)", false, 0},
        {0, "No Recompression", "No Recompression", false, 0},
        {Fcc("abcd"), "abcd", "abcd (abcd)", false, 0},
        {Fcc("abc "), "abc", "abc (abc)", false, 0},
        {Fcc(" ab\x01"), "ab", "ab (ab)", false, 0},
        {Fcc("    "), "", " ()", false, 0},
        {Fcc("brkn"), "brkn", "brkn (brkn)", false, 0},
    };
    for (const Case& k : cases) {
        // Every output starts with a wrong value, so one that is left unwritten shows up, above
        // all on the paths where no compressor answers.
        std::string name = "x", description = "y";
        bool configure = true;
        uint32_t flags = 99;
        GetCodecName(k.fcc, name, description, &configure, &flags);
        EXPECT_EQ(name, k.name) << plat::FourCCText(k.fcc);
        EXPECT_EQ(description, k.description) << plat::FourCCText(k.fcc);
        EXPECT_EQ(configure, k.configure) << plat::FourCCText(k.fcc);
        EXPECT_EQ(flags, k.flags) << plat::FourCCText(k.fcc);
        // The short form has to agree with the full one for every handler in the table.
        std::string n2, d2;
        QueryCodecName(k.fcc, n2, d2);
        EXPECT_EQ(n2, name);
        EXPECT_EQ(d2, description);
    }
    // Each compressor opened for its name has been closed again, the one whose information fails
    // included.
    EXPECT_EQ(m_codecs.openInstances, 0);
}

TEST(CompressOptionsFourCCs, Mpeg4AndDivxXvidSets)
{
    // A code matches in all lower or all upper case only: mp42 and MP42 count, Mp42 does not, nor
    // does XviD. The second flag is the narrower one; mp42 sets the first alone.
    struct Case {
        const char* fcc;
        bool mpeg4, divxXvid;
    } cases[] = {
        {"divx", true, true}, {"DIVX", true, true}, {"xvid", true, true}, {"XVID", true, true},
        {"XviD", false, false}, {"mp42", true, false}, {"MP42", true, false}, {"Mp42", false, false},
        {"mp43", true, false}, {"DIV3", true, false}, {"div4", true, false}, {"DX50", false, false},
        {"DIB ", false, false}, {"\0\0\0\0", false, false},
    };
    for (const Case& k : cases) {
        AVICOMPRESSOPTIONS o;
        o.fccHandler = Fcc(k.fcc);
        EXPECT_EQ(IsMpeg4FourCC(o), k.mpeg4) << k.fcc;
        EXPECT_EQ(IsDivxOrXvid(o.fccHandler), k.divxXvid) << k.fcc;
    }
}

// ---- state blocks and copies ------------------------------------------------

TEST(CompressOptionsCopy, DeepCopiesTheStateBlock)
{
    // Filled with 1 to 16, so no byte is 0 and a block that was merely allocated cannot pass for a
    // copied one. It lies on the stack and must never be handed to FreeCompressParms.
    uint8_t block[16];
    for (int i = 0; i < 16; ++i)
        block[i] = uint8_t(i + 1);
    AVICOMPRESSOPTIONS src;
    src.fccType = MakeFourCC("vids");
    src.fccHandler = MakeFourCC("xvid");
    src.dwKeyFrameEvery = 25;
    src.dwQuality = 8000;
    src.dwFlags = plat::AVICOMPRESSF_KEYFRAMES;
    src.lpParms = block;
    src.cbParms = 16;

    AVICOMPRESSOPTIONS dst;
    // The target starts with a larger block of its own, so the copy has to replace both the
    // pointer and the size of 100.
    AllocCompressParms(dst.lpParms, 100); // released by the copy
    dst.cbParms = 100;
    CopyCompressOptions(src, dst);
    EXPECT_EQ(dst.fccHandler, src.fccHandler);
    EXPECT_EQ(dst.dwKeyFrameEvery, 25u);
    EXPECT_EQ(dst.dwQuality, 8000u);
    EXPECT_EQ(dst.dwFlags, plat::AVICOMPRESSF_KEYFRAMES);
    ASSERT_NE(dst.lpParms, nullptr);
    EXPECT_NE(dst.lpParms, block);
    EXPECT_EQ(dst.cbParms, 16u);
    EXPECT_EQ(std::memcmp(dst.lpParms, block, 16), 0);
    block[0] = 99; // the copy is its own
    EXPECT_EQ(dst.lpParms[0], 1);

    // Onto itself: nothing changes and nothing is freed under it.
    uint8_t* const kept = dst.lpParms;
    CopyCompressOptions(dst, dst);
    EXPECT_EQ(dst.lpParms, kept);
    EXPECT_EQ(dst.cbParms, 16u);
    EXPECT_EQ(dst.lpParms[1], 2);
    // The pointer is cleared as well as released, so a second release finds null.
    FreeCompressParms(dst.lpParms);
    EXPECT_EQ(dst.lpParms, nullptr);
}

TEST(CompressOptionsCopy, SizeAndBlockThatDisagree)
{
    // A size without a block gives a zero-filled block of that size, 8 bytes here. A block with
    // size 0 gives neither block nor size, so after a copy the two fields agree.
    uint8_t block[4] = {9, 9, 9, 9};
    struct Case {
        uint8_t* parms;
        uint32_t size;
        bool block;
    } cases[] = {{nullptr, 8, true}, {block, 0, false}, {nullptr, 0, false}};
    for (const Case& k : cases) {
        AVICOMPRESSOPTIONS src;
        src.lpParms = k.parms;
        src.cbParms = k.size;
        AVICOMPRESSOPTIONS dst;
        CopyCompressOptions(src, dst);
        EXPECT_EQ(dst.lpParms != nullptr, k.block);
        EXPECT_EQ(dst.cbParms, k.block ? k.size : 0u);
        // The pointer is tested first, as two of the three cases leave none to read.
        for (uint32_t i = 0; dst.lpParms && i < dst.cbParms; ++i)
            EXPECT_EQ(dst.lpParms[i], 0) << "zero-filled";
        FreeCompressParms(dst.lpParms);
    }
}

TEST(CompressOptionsCopy, AllocGivesZeroFilledBlocksOrNone)
{
    // Has to start as null, because AllocCompressParms releases whatever the field already points
    // to.
    uint8_t* field = nullptr;
    AllocCompressParms(field, 7);
    ASSERT_NE(field, nullptr);
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(field[i], 0);
    field[0] = 1;
    AllocCompressParms(field, 0); // releases the old one
    EXPECT_EQ(field, nullptr);
    // Releasing a null field is allowed and leaves it null.
    FreeCompressParms(field);
    EXPECT_EQ(field, nullptr);
}

// ---- MPEG-4 detection and the default --------------------------------------------

TEST_F(WithCodecs, DetectsInstalledMpeg4Compressors)
{
    EXPECT_EQ(DetectMpeg4Codecs(), 0u);
    // The handlers are in mixed case on purpose: DIVX is found as well as div3. The compressor
    // hfyu is not MPEG-4 and adds no bit.
    Install({"DIVX", "mp42", "div3", "hfyu"});
    EXPECT_EQ(DetectMpeg4Codecs(), kMpeg4Divx | kMpeg4Mp42 | kMpeg4Div3);
    // Looking for the compressors must not leave any of them open.
    EXPECT_EQ(m_codecs.openInstances, 0);
}

// The set hands out its names in alphabetical order, so the order of installing is not the order
// of preference: div4, mp42 and mp43 are added in that order, yet mp43 is expected.
struct DefaultCase {
    std::set<std::string> installed;
    DefaultCodecRule rule;
    const char* before;
    const char* after;
};

TEST(ChooseDefault, PicksThePreferredInstalledCompressor)
{
    // The two rules prefer differently: with xvid and divx installed, OnlyIfUncompressed takes
    // xvid and Always takes divx. Under Always, mp43 goes before div4 and div4 before mp42.
    // OnlyIfUncompressed keeps mjpg even with xvid installed, while Always replaces it. With
    // nothing suitable installed, the old choice stays.
    const DefaultCase cases[] = {
        {{"xvid", "divx"}, DefaultCodecRule::OnlyIfUncompressed, "DIB ", "xvid"},
        {{"xvid", "divx"}, DefaultCodecRule::Always, "DIB ", "divx"},
        {{"div3"}, DefaultCodecRule::OnlyIfUncompressed, "dib ", "div3"},
        {{"div3"}, DefaultCodecRule::Always, "mjpg", "div3"},
        {{"mp42", "mp43", "div4"}, DefaultCodecRule::Always, "DIB ", "mp43"},
        {{"mp42", "div4"}, DefaultCodecRule::Always, "DIB ", "div4"},
        {{"xvid", "mjpg"}, DefaultCodecRule::OnlyIfUncompressed, "mjpg", "mjpg"},
        {{}, DefaultCodecRule::Always, "DIB ", "DIB "},
        {{"hfyu"}, DefaultCodecRule::OnlyIfUncompressed, "DIB ", "DIB "},
    };
    for (const DefaultCase& k : cases) {
        SCOPED_TRACE(std::string(k.before) + " -> " + k.after);
        FakeVideoCodecs codecs;
        for (const std::string& h : k.installed) {
            FakeCodecScript s;
            s.handler = Fcc(h.c_str());
            codecs.Add(s);
        }
        plat::ScopedPlatform p({.videoCodecs = &codecs});
        AVICOMPRESSOPTIONS o;
        o.fccType = MakeFourCC("vids");
        o.fccHandler = Fcc(k.before);
        // None of these equals what a new choice sets, so both a reset and an untouched structure
        // can be told apart below.
        o.dwKeyFrameEvery = 15;
        o.dwQuality = 7500;
        o.dwFlags = plat::AVICOMPRESSF_KEYFRAMES;
        AllocCompressParms(o.lpParms, 12);
        o.cbParms = 12;
        ChooseDefaultCodec(o, k.rule);
        EXPECT_EQ(plat::FourCCText(o.fccHandler), std::string(k.after, 4));
        // Decided by the result, not by the rule: if the handler is the same, the settings and the
        // 12-byte block must have survived.
        if (o.fccHandler == Fcc(k.before)) {
            EXPECT_EQ(o.dwQuality, 7500u) << "unchanged";
            EXPECT_EQ(o.cbParms, 12u);
        } else {
            // A new compressor starts afresh. The quality goes to 10000, the key frame flag gives
            // way to AVICOMPRESSF_VALID, and the block is dropped because it described the former
            // compressor's state.
            EXPECT_EQ(o.fccType, MakeFourCC("vids"));
            EXPECT_EQ(o.dwKeyFrameEvery, 0u);
            EXPECT_EQ(o.dwQuality, 10000u);
            EXPECT_EQ(o.dwFlags, plat::AVICOMPRESSF_VALID);
            EXPECT_EQ(o.dwBytesPerSecond, 0u);
            EXPECT_EQ(o.lpParms, nullptr);
            EXPECT_EQ(o.cbParms, 0u);
        }
        // Releases the block of the cases that kept theirs; for the others the field is already
        // null.
        FreeCompressParms(o.lpParms);
    }
}

} // namespace
