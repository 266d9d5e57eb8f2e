// The DivX and XviD settings override: backups under the program's key, the
// values written into the compressors' keys, the restore, the DivX 5 option
// string, and a registry whose writes fail. The compressors are the real ones,
// so the refreshed state block shows what the next recording will use.
#include "media/CodecOverride.h"
#include "media/CompressOptions.h"

#include "platform/Platform.h"
#include "platform/vfw/CodecState.h"
#include "platform/vfw/FakeVideoCodecs.h"
#include "platform/vfw/VideoCodecs.h"
#include "support/MapRegistry.h"

#include <gtest/gtest.h>

namespace {

using plat::MakeFourCC;

const std::string kOurKey = "Software\\Velmora\\Orvanta\\";

// ---- the DivX 5 option string --------------------------------------------------

TEST(Divx5Options, Rewrite)
{
    // A bitRate or key of 0 means none is given, so a -key already in the string stays. The
    // expected strings are exact down to the doubled blanks that a removed option leaves. For the
    // levels, 640x480 at 30 frames gives level 3 with 1500000 bits a second and level 4 with
    // 5000000, which is above the 4854000 that level 3 writes after -vbv. Level 9 writes -vbv and
    // -b but no -profile.
    struct Case {
        const char* what;
        const char* before;
        uint32_t bitRate, key;
        int32_t speed, w, h, fps;
        const char* after;
    } cases[] = {
        {"-bv2 word becomes -bv1, value kept", "-bv2 1500000 -key 300", 0, 0, 0, 640, 480, 30,
         "-bv1 1500000 -key 300"},
        {"then a given bit rate replaces it at the end", "-bv2 1500000 -key 300", 2000000, 0, 0, 640, 480, 30,
         "-key 300 -bv1 2000000"},
        {"no -bv: a default in front", "-key 300", 0, 0, 0, 640, 480, 30, "-bv1 780000 -key 300"},
        {"presets removed", "-bv1 5 -use_presets -key 1", 0, 0, 0, 640, 480, 30, "-bv1 5 -key 1"},
        {"no profile: -vbv and -b stay", "-bv1 5 -vbv 1,2,3 -b 7", 0, 0, 0, 640, 480, 30,
         "-bv1 5 -vbv 1,2,3 -b 7"},
        {"level 3", "-bv1 5 -profile=2 -vbv 1,2,3 -b 7", 1500000, 0, 0, 640, 480, 30,
         "-profile=3 -vbv 4854000,3145728,2359296 -b 1 -bv1 1500000"},
        {"level 4 by size", "-bv1 5 -profile 2 -vbv 1 -b 7", 0, 0, 0, 800, 600, 30,
         "-bv1 5  -profile=4 -vbv 9708400,6291456,4718592 -b 2"},
        {"level 9 by height", "-profile=1", 0, 0, 0, 1024, 768, 30, "-bv1 780000  -vbv 27336400,100663296,75497472 -b 3"},
        {"level 9 by frame rate", "-profile=1", 0, 0, 0, 640, 480, 60,
         "-bv1 780000  -vbv 27336400,100663296,75497472 -b 3"},
        {"level 4 by bit rate", "-profile=1", 5000000, 0, 0, 640, 480, 30,
         "-profile=4 -vbv 9708400,6291456,4718592 -b 2 -bv1 5000000"},
        {"speed 3 removes -pq and adds nothing", "-bv1 5 -pq 6000 -key 2", 0, 0, 3, 640, 480, 30, "-bv1 5 -key 2"},
        {"speed 1", "-bv1 5 -pq 6000", 0, 0, 1, 640, 480, 30, "-bv1 5  -pq 6950"},
        {"speed 2", "-bv1 5", 0, 0, 2, 640, 480, 30, "-bv1 5 -pq 7110"},
        {"speed 4", "-bv1 5", 0, 0, 4, 640, 480, 30, "-bv1 5 -pq 7670"},
        {"other speed", "-bv1 5", 0, 0, 9, 640, 480, 30, "-bv1 5 -pq 6950"},
        {"key interval replaced", "-bv1 5 -key 300 -x", 0, 120, 0, 640, 480, 30, "-bv1 5 -x -key 120"},
    };
    // The rows are independent and EXPECT goes on after a mismatch, so one run names every row
    // that fails.
    for (const Case& k : cases)
        EXPECT_EQ(RewriteDivx5Options(k.before, k.bitRate, k.key, k.speed, k.w, k.h, k.fps), k.after) << k.what;
}

// ---- over the registry ------------------------------------------------------------

class Override : public ::testing::Test {
protected:
    // Order matters for these members: the compressors keep to this registry, and the platform
    // points at both, so the registry is built first and destroyed last.
    testsupport::MapRegistry m_reg;
    std::unique_ptr<plat::IVideoCodecs> m_codecs = plat::CreateAvVideoCodecs(&m_reg);
    plat::ScopedPlatform m_platform{{.registry = &m_reg, .videoCodecs = m_codecs.get()}};
    AVICOMPRESSOPTIONS m_options;

    void SetUp() override { m_options.fccType = MakeFourCC("vids"); }
    // Applying and restoring can leave a state block in the options. It is released here, also
    // after a failed ASSERT has ended the test early.
    void TearDown() override { FreeCompressParms(m_options.lpParms); }

    // Decodes the block the options hold at the moment of the call, so a test can look at it after
    // applying and again after restoring. A block that cannot be decoded is reported as a failure
    // of the calling test.
    plat::CodecSettings State() const
    {
        plat::CodecSettings s;
        EXPECT_EQ(plat::DecodeCodecState(m_options.fccHandler, m_options.lpParms, m_options.cbParms, s),
                  plat::ICERR_OK);
        return s;
    }
};

TEST_F(Override, XvidValuesAreBackedUpOverriddenAndRestored)
{
    // Just these three values exist beforehand. The others are missing, so that their backups show
    // the fallbacks.
    m_reg.Set(kXvidKey, "mode", uint32_t(2));
    m_reg.Set(kXvidKey, "bitrate", uint32_t(700));
    m_reg.Set(kXvidKey, "quality", std::string("Fast"));
    m_options.fccHandler = MakeFourCC("xvid");

    // The bit rate is given in bits a second, while the XviD key holds thousands: 1500000 is
    // written as 1500.
    ASSERT_TRUE(ApplyCodecOverrides(kOurKey, m_options, 1500000, 150, 4, 640, 480, 30));
    // For each value, now is what the compressor's key holds after applying, and backup is what
    // the program's key keeps. The backup is the user's own number where there was one, as 700 for
    // bitrate, and a fallback where there was none, as 300 for max_key_interval.
    struct Value {
        const char* name;
        uint32_t now, backup;
    } values[] = {
        {"mode", 0, 2},          {"display_status", 0, 0}, {"motion_search", 5, 6}, {"vhq_mode", 1, 1},
        {"chromame", 1, 1},      {"trellis_quant", 1, 1},  {"use_2pass_bitrate", 1, 1},
        {"bitrate", 1500, 700},  {"max_key_interval", 150, 300},
    };
    // Runs parallel to values: backups[7] is the name under which the bitrate of 700 is kept. A
    // row added to one array needs its partner at the same place in the other.
    const char* backups[] = {"941808184483103924326081412189", "115578943167162140669096879964",
                             "611592814345219506475613907021", "996289355727465630890834516255",
                             "719914604016398605547791538636", "735268619767408074929289250619",
                             "359437509859152040530178499254", "969709118589984515676184861414",
                             "670485672764971642999107223960"};
    for (size_t i = 0; i < std::size(values); ++i) {
        EXPECT_EQ(m_reg.DWord(kXvidKey, values[i].name), values[i].now) << values[i].name;
        EXPECT_EQ(m_reg.DWord(kOurKey, backups[i]), values[i].backup) << values[i].name;
    }
    // The quality is text, so it is checked apart from the numbers in the loop.
    EXPECT_EQ(m_reg.String(kXvidKey, "quality"), "(User defined)");
    EXPECT_EQ(m_reg.String(kOurKey, "917669962451219455921648414405"), "Fast");
    // The state block now carries what the recording will use.
    EXPECT_EQ(m_options.cbParms, plat::kCodecStateSize);
    // The state block counts in bits a second again, so the registry's 1500 comes back as 1500000.
    EXPECT_EQ(State().bitrate, 1500000u);
    EXPECT_EQ(State().maxKeyInterval, 150u);
    EXPECT_EQ(State().mode, 0u);

    // RateAndKey puts back the bit rate and the key interval besides the mode.
    RestoreCodecOverrides(kOurKey, m_options, CodecRestore::RateAndKey, 4);
    EXPECT_EQ(m_reg.DWord(kXvidKey, "mode"), 2u);
    EXPECT_EQ(m_reg.DWord(kXvidKey, "bitrate"), 700u);
    EXPECT_EQ(m_reg.DWord(kXvidKey, "max_key_interval"), 300u); // the fallback, as it had none
    EXPECT_EQ(m_reg.DWord(kXvidKey, "motion_search"), 6u);
    EXPECT_EQ(m_reg.String(kXvidKey, "quality"), "Fast");
    // Restoring refreshes the state block too: 700 in the registry reads as 700000 here. Without
    // that, the options would still carry the overridden rate.
    EXPECT_EQ(State().bitrate, 700000u);
    EXPECT_EQ(State().mode, 2u);
}

TEST_F(Override, WithoutAutomaticSettingsOnlyTheRateModeChanges)
{
    m_reg.Set(kDivx4Key, "VBR Mode", uint32_t(3));
    m_reg.Set(kDivx4Key, "Bitrate", uint32_t(2500000));
    m_options.fccHandler = MakeFourCC("DIVX");
    // Zero for both bit rate and key interval means there are no automatic values to write.
    ASSERT_TRUE(ApplyCodecOverrides(kOurKey, m_options, 0, 0, 3, 640, 480, 30));
    EXPECT_EQ(m_reg.DWord(kDivx4Key, "VBR Mode"), 0u);
    EXPECT_EQ(m_reg.DWord(kDivx4Key, "Bitrate"), 2500000u);
    // The interval was missing and stays missing; no fallback is written for a value that is not
    // overridden.
    EXPECT_FALSE(m_reg.Has(kDivx4Key, "Max Keyframe Interval"));
    EXPECT_FALSE(m_reg.Has(kOurKey, "982875360830195964936476128937"));
    m_reg.Set(kDivx4Key, "Bitrate", uint32_t(1234)); // the user changes it meanwhile
    // ModeOnly must not touch the bit rate. Putting back 2500000 here would undo the change made
    // since applying.
    RestoreCodecOverrides(kOurKey, m_options, CodecRestore::ModeOnly, 3);
    EXPECT_EQ(m_reg.DWord(kDivx4Key, "VBR Mode"), 3u);
    EXPECT_EQ(m_reg.DWord(kDivx4Key, "Bitrate"), 1234u);
}

TEST_F(Override, Divx5OptionStringIsRewrittenAndPutBack)
{
    const std::string original = "-bv2 900000 -profile=2 -vbv 1,2,3 -b 9 -pq 6000 -key 60";
    // This entry holds the name of the value that carries the option string, here Options.
    m_reg.Set(kDivx5StateKey, "", std::string("Options"));
    m_reg.Set(kDivx5StateKey, "Options", original);
    m_options.fccHandler = MakeFourCC("divx");
    ASSERT_TRUE(ApplyCodecOverrides(kOurKey, m_options, 1500000, 100, 2, 640, 480, 30));
    // The expected text comes from the same function the table above checks, so this test covers
    // only the reading, the backup and the writing.
    EXPECT_EQ(m_reg.String(kDivx5StateKey, "Options"),
              RewriteDivx5Options(original, 1500000, 100, 2, 640, 480, 30));
    EXPECT_EQ(m_reg.String(kOurKey, kDivx5Backup), original);
    // The DivX 4 key is written as well, and in plain bits a second, not in thousands as for XviD.
    EXPECT_EQ(m_reg.DWord(kDivx4Key, "Bitrate"), 1500000u);
    RestoreCodecOverrides(kOurKey, m_options, CodecRestore::RateAndKey, 2);
    EXPECT_EQ(m_reg.String(kDivx5StateKey, "Options"), original);
}

TEST_F(Override, OtherCompressorsAreLeftAlone)
{
    // The mixed-case XviD counts as another compressor here, although xvid is overridden in the
    // tests above.
    for (const char* h : {"DX50", "mjpg", "XviD"}) {
        m_options.fccHandler = MakeFourCC(h[0], h[1], h[2], h[3]);
        EXPECT_FALSE(ApplyCodecOverrides(kOurKey, m_options, 1500000, 100, 2, 640, 480, 30)) << h;
        // Restoring after a refused override has no backups to go by and must not write either;
        // the count below covers both calls.
        RestoreCodecOverrides(kOurKey, m_options, CodecRestore::RateAndKey, 2);
    }
    EXPECT_EQ(m_reg.writes, 0);
    EXPECT_EQ(m_options.lpParms, nullptr);
}

TEST_F(Override, ACompressorThatIsNotInstalledTouchesNothing)
{
    plat::FakeVideoCodecs none;
    // Takes the place of the fixture's compressors until the end of the test.
    plat::ScopedPlatform p({.videoCodecs = &none});
    m_options.fccHandler = MakeFourCC("xvid");
    // The same handler is accepted in the tests above, so the refusal comes from the missing
    // compressor.
    EXPECT_FALSE(ApplyCodecOverrides(kOurKey, m_options, 1500000, 100, 2, 640, 480, 30));
    EXPECT_EQ(m_reg.writes, 0);
}

TEST_F(Override, AFailedBackupLeavesTheUsersValuesUntouched)
{
    m_reg.Set(kXvidKey, "bitrate", uint32_t(700));
    m_reg.Set(kDivx4Key, "VBR Mode", uint32_t(3));
    m_reg.Set(kDivx5StateKey, "", std::string("Options"));
    m_reg.Set(kDivx5StateKey, "Options", std::string("-bv1 5"));
    // Every write under the program's key fails, which is where the backups go. The compressors'
    // keys would still accept writes.
    m_reg.failingWriteKeys = {kOurKey};
    for (const char* h : {"xvid", "divx"}) {
        m_options.fccHandler = MakeFourCC(h[0], h[1], h[2], h[3]);
        EXPECT_FALSE(ApplyCodecOverrides(kOurKey, m_options, 1500000, 100, 2, 640, 480, 30)) << h;
    }
    // Neither the test's own Set calls nor the refused writes are counted, so 0 means that no
    // write went through.
    EXPECT_EQ(m_reg.writes, 0);
    EXPECT_EQ(m_reg.DWord(kXvidKey, "bitrate"), 700u);
    // Overriding would have created this value, so its absence shows that nothing was written.
    EXPECT_FALSE(m_reg.Has(kXvidKey, "mode"));
    EXPECT_EQ(m_reg.DWord(kDivx4Key, "VBR Mode"), 3u);
    EXPECT_EQ(m_reg.String(kDivx5StateKey, "Options"), "-bv1 5");

    // One backup of several failing is enough to hold the whole set back.
    m_reg.failingWriteKeys.clear();
    m_reg.failingWriteNames = {"969709118589984515676184861414"}; // the bitrate backup
    m_options.fccHandler = MakeFourCC("xvid");
    EXPECT_FALSE(ApplyCodecOverrides(kOurKey, m_options, 1500000, 100, 2, 640, 480, 30));
    // The write count is not checked this time, because the other backups may be written before
    // the failing one is met.
    EXPECT_EQ(m_reg.DWord(kXvidKey, "bitrate"), 700u);
    EXPECT_FALSE(m_reg.Has(kXvidKey, "mode"));
}

TEST_F(Override, AFailedOverrideWriteIsSkippedAndTheRestGoesOn)
{
    // The name fails, not the key. The backup of the bit rate is kept under another name, so it
    // still succeeds and only the override itself is refused.
    m_reg.failingWriteNames = {"bitrate"};
    m_reg.Set(kXvidKey, "bitrate", uint32_t(700));
    m_options.fccHandler = MakeFourCC("xvid");
    // Contrast with a failed backup: once the user's values are kept, a single refused write does
    // not turn the result to false.
    EXPECT_TRUE(ApplyCodecOverrides(kOurKey, m_options, 1500000, 100, 0, 640, 480, 30));
    EXPECT_EQ(m_reg.DWord(kXvidKey, "bitrate"), 700u);
    EXPECT_EQ(m_reg.DWord(kXvidKey, "max_key_interval"), 100u);
    EXPECT_EQ(m_reg.DWord(kXvidKey, "use_2pass_bitrate"), 1u);
}

} // namespace
