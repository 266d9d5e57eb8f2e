// Settings written by older versions: every step whose bound lies above the
// stored version applies, in this order, after the values are read and corrected.
#include "core/RunState.h"
#include "core/SettingsContext.h"

namespace {

// The bound is exclusive: settings stored at exactly 8000 skip the 8000 step. Steps write to the
// global run state and reach the environment through the context.
struct MigrationStep {
    int32_t below;
    void (*apply)(SettingsContext&);
};

// Levels 0, 1 and 2 become 3, 5 and 7; any other value, negative ones included, passes through
// unchanged.
int32_t UpgradedBpsLevel(int32_t level)
{
    switch (level) {
    case 0: return 3;
    case 1: return 5;
    case 2: return 7;
    default: return level;
    }
}

constexpr uint32_t kVendorId10DE = MakeFourCC('1', '0', 'D', 'E');

const MigrationStep kSteps[] = {
    {5500, [](SettingsContext&) { CapColorBits = 32; }},
    {7620,
     [](SettingsContext& c) {
         UseMp3InAvi = true;
         const uint32_t handler = AviCompressOptions.fccHandler;
         // The code is compared byte for byte, so each letter case needs its own test; the hook is
         // fetched only once it is known to be installed.
         if ((handler == MakeFourCC('D', 'I', 'B', ' ') || handler == MakeFourCC('d', 'i', 'b', ' ')) &&
             c.env.chooseDefaultCodecIfUncompressed.Installed())
             c.env.chooseDefaultCodecIfUncompressed.Get()(AviCompressOptions);
     }},
    {8000,
     [](SettingsContext& c) {
         if (WaveFormatTagOf(AviWaveFormat) == kWaveFormatMpegLayer3) {
             c.SetPcmFormat(AviWaveFormat, 24000);
             UseMp3InAvi = true;
         }
     }},
    {8100, [](SettingsContext&) { AviCodecSpeed = ProcessorClass >= 1 ? 3 : 2; }},
    {8600,
     [](SettingsContext& c) {
         if (VistaOrLater && c.env.displayVendorId.Installed() && c.env.displayVendorId.Get()() == kVendorId10DE)
             DxFormatCtl = true;
     }},
    {8800,
     [](SettingsContext&) {
         AviAutoBpsLevel = UpgradedBpsLevel(AviAutoBpsLevel);
         AsfAutoBpsLevel = UpgradedBpsLevel(AsfAutoBpsLevel);
         RmAutoBpsLevel = UpgradedBpsLevel(RmAutoBpsLevel);
         MovAutoBpsLevel = UpgradedBpsLevel(MovAutoBpsLevel);
     }},
    {9000, [](SettingsContext&) { DxFmtCtlBits = 99999; }},
};

} // namespace

void MigrateSettings(int32_t storedVersion, const SettingsEnv& env)
{
    SettingsContext c(env);
    for (const MigrationStep& step : kSteps) {
        // A stored 8100 passes over the first four steps and runs 8600, 8800 and 9000.
        if (storedVersion >= step.below)
            continue;
        // A step that throws loses only its own remaining work: what it had already set stays, and
        // the later steps still run.
        try {
            step.apply(c);
        } catch (...) {
        }
    }
}
