#include "SettingsFixture.h"

#include <cstring>
#include <functional>
#include <optional>

namespace {

struct MigrationCase {
    const char* name;
    std::optional<uint32_t> storedVersion; // nullopt: no version stored
    std::function<void(SettingsFixture&)> store;
    std::function<void(SettingsFixture&)> expect;
};

void PrintTo(const MigrationCase& c, std::ostream* os)
{
    *os << c.name;
}

class SettingsMigrationCase : public SettingsFixture, public ::testing::WithParamInterface<MigrationCase> {};
using F = SettingsFixture;

constexpr uint32_t kVendor10DE = 0x45443031;

std::vector<uint8_t> Mp3Block()
{
    std::vector<uint8_t> b(kWaveFormatBlockBytes, 0);
    b[0] = 0x55, b[2] = 2, b[4] = 0xC0, b[5] = 0x5D;
    return b;
}

void StoreDib(F& f, char first)
{
    std::vector<uint8_t> rec(44, 0);
    const char handler[4] = {first, char(first + ('I' - 'D')), char(first + ('B' - 'D')), ' '};
    std::memcpy(rec.data() + 4, handler, 4);
    rec[8] = 15;
    f.StoreBytes("AviCompressOptions", rec);
}

void XvidChooser(F& f)
{
    f.env.chooseDefaultCodecIfUncompressed = [](AVICOMPRESSOPTIONS& rec) {
        rec.fccHandler = MakeFourCC('x', 'v', 'i', 'd');
        rec.dwQuality = 10000;
    };
}

const MigrationCase kCases[] = {
    {"ColorBitsBelow5500", 5499, [](F& f) { f.Store("CapColorBits", 16); }, [](F&) { EXPECT_EQ(CapColorBits, 32); }},
    {"ColorBitsAt5500", 5500, [](F& f) { f.Store("CapColorBits", 16); }, [](F&) { EXPECT_EQ(CapColorBits, 16); }},
    {"Mp3InAviAndMpeg4Below7620", 7619,
     [](F& f) {
         f.Store("UseMp3InAvi", 0);
         StoreDib(f, 'D');
         XvidChooser(f);
     },
     [](F&) {
         EXPECT_TRUE(UseMp3InAvi);
         EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC('x', 'v', 'i', 'd'));
     }},
    {"LowerCaseDibAlsoReplacedBelow7620", 7619,
     [](F& f) {
         StoreDib(f, 'd');
         XvidChooser(f);
     },
     [](F&) { EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC('x', 'v', 'i', 'd')); }},
    {"ChosenCompressorKeptBelow7620", 7619,
     [](F& f) {
         std::vector<uint8_t> rec(44, 0);
         std::memcpy(rec.data() + 4, "MJPG", 4);
         f.StoreBytes("AviCompressOptions", rec);
         f.env.chooseDefaultCodecIfUncompressed = [](AVICOMPRESSOPTIONS&) { ADD_FAILURE() << "chooser called"; };
     },
     [](F&) { EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC('M', 'J', 'P', 'G')); }},
    {"NoMpeg4CompressorKeepsUncompressed", 7619, [](F& f) { StoreDib(f, 'D'); },
     [](F&) { EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC('D', 'I', 'B', ' ')); }},
    {"NothingAt7620", 7620,
     [](F& f) {
         f.Store("UseMp3InAvi", 0);
         StoreDib(f, 'D');
         XvidChooser(f);
     },
     [](F&) {
         EXPECT_FALSE(UseMp3InAvi);
         EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC('D', 'I', 'B', ' '));
     }},
    {"Mp3AudioBecomesPcmBelow8000", 7999,
     [](F& f) {
         f.Store("UseMp3InAvi", 0);
         f.StoreBytes("AviWaveFormat", Mp3Block());
     },
     [](F&) {
         EXPECT_EQ(F::Block(AviWaveFormat), F::PcmBlock(24000));
         EXPECT_TRUE(UseMp3InAvi);
     }},
    {"Mp3AudioStaysAt8000", 8000, [](F& f) { f.StoreBytes("AviWaveFormat", Mp3Block()); },
     [](F&) { EXPECT_EQ(F::Block(AviWaveFormat), Mp3Block()); }},
    {"CodecSpeedResetBelow8100", 8099, [](F& f) { f.Store("AviCodecSpeed", 7); },
     [](F&) { EXPECT_EQ(AviCodecSpeed, 3); }},
    {"CodecSpeedResetLowClassBelow8100", 8099,
     [](F& f) {
         ProcessorClass = 0;
         f.Store("AviCodecSpeed", 7);
     },
     [](F&) { EXPECT_EQ(AviCodecSpeed, 2); }},
    {"CodecSpeedStaysAt8100", 8100, [](F& f) { f.Store("AviCodecSpeed", 7); },
     [](F&) { EXPECT_EQ(AviCodecSpeed, 7); }},
    {"SurfaceFormatForcedOnVendor10DEBelow8600", 8599,
     [](F& f) {
         f.Store("DxFormatCtl", 0);
         f.env.displayVendorId = [] { return kVendor10DE; };
     },
     [](F&) { EXPECT_TRUE(DxFormatCtl); }},
    {"OtherVendorKeepsSurfaceFormat", 8599,
     [](F& f) {
         f.Store("DxFormatCtl", 0);
         f.env.displayVendorId = [] { return MakeFourCC('1', '0', '0', '2'); };
     },
     [](F&) { EXPECT_FALSE(DxFormatCtl); }},
    {"VendorStepOnlyOnVista", 8599,
     [](F& f) {
         VistaOrLater = false;
         f.Store("DxFormatCtl", 0);
         f.env.displayVendorId = [] { return kVendor10DE; };
     },
     [](F&) { EXPECT_FALSE(DxFormatCtl); }},
    {"VendorStepNotAt8600", 8600,
     [](F& f) {
         f.Store("DxFormatCtl", 0);
         f.env.displayVendorId = [] { return kVendor10DE; };
     },
     [](F&) { EXPECT_FALSE(DxFormatCtl); }},
    {"BitRateLevelsBelow8800", 8799,
     [](F& f) {
         f.Store("AviAutoBpsLevel", 2), f.Store("AsfAutoBpsLevel", 0), f.Store("RmAutoBpsLevel", 1);
         f.Store("MovAutoBpsLevel", 9);
     },
     [](F&) {
         EXPECT_EQ(AviAutoBpsLevel, 7);
         EXPECT_EQ(AsfAutoBpsLevel, 3);
         EXPECT_EQ(RmAutoBpsLevel, 5);
         EXPECT_EQ(MovAutoBpsLevel, 9);
     }},
    {"BitRateLevelsAt8800", 8800, [](F& f) { f.Store("AviAutoBpsLevel", 2); },
     [](F&) { EXPECT_EQ(AviAutoBpsLevel, 2); }},
    {"SurfaceBitsBelow9000", 8999, [](F& f) { f.Store("DxFmtCtlBits", 16); },
     [](F&) { EXPECT_EQ(DxFmtCtlBits, 99999); }},
    {"SurfaceBitsAt9000", 9000, [](F& f) { f.Store("DxFmtCtlBits", 16); }, [](F&) { EXPECT_EQ(DxFmtCtlBits, 16); }},
    {"NewerVersionChangesNothing", 12000,
     [](F& f) {
         f.Store("CapColorBits", 16), f.Store("UseMp3InAvi", 0), f.Store("DxFmtCtlBits", 24);
     },
     [](F&) {
         EXPECT_EQ(CapColorBits, 16);
         EXPECT_FALSE(UseMp3InAvi);
         EXPECT_EQ(DxFmtCtlBits, 24);
     }},
    {"NoVersionAppliesEveryStep", std::nullopt,
     [](F& f) {
         f.Store("CapColorBits", 16), f.Store("UseMp3InAvi", 0), f.Store("AviAutoBpsLevel", 1);
         f.Store("DxFmtCtlBits", 24);
         XvidChooser(f);
     },
     [](F&) {
         EXPECT_EQ(CapColorBits, 32);
         EXPECT_TRUE(UseMp3InAvi);
         EXPECT_EQ(AviCompressOptions.fccHandler, MakeFourCC('x', 'v', 'i', 'd'));
         EXPECT_EQ(AviAutoBpsLevel, 5);
         EXPECT_EQ(DxFmtCtlBits, 99999);
     }},
    {"MistypedVersionCountsAsNone", std::nullopt,
     [](F& f) {
         f.reg.PreloadString(plat::RegRoot::CurrentUser, kSettingsKey, kSettingsVersionValueName, "9000");
         f.Store("CapColorBits", 16);
     },
     [](F&) { EXPECT_EQ(CapColorBits, 32); }},
};

TEST_P(SettingsMigrationCase, ByStoredVersion)
{
    if (GetParam().storedVersion)
        StoreVersion(*GetParam().storedVersion);
    GetParam().store(*this);
    LoadSettings(env);
    GetParam().expect(*this);
    EXPECT_EQ(Stored(kSettingsVersionValueName), (std::vector<uint8_t>{0x28, 0x23, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(Steps, SettingsMigrationCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
