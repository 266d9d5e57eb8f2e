/*
 * Checks the conversion between PulseAudio volumes and the 0..65535 mixer scale, the line types
 * derived from port names, and the error paths of FakeMixer. The scale cases run both ways, with
 * values outside the range clamped. The FakeMixer case builds a tree of lines, plants faults in
 * it, then opens and queries it, so an error comes from a fault and not from an absent line.
 */
#include "platform/mixer/FakeMixer.h"
#include "platform/mixer/Mixer.h"

#include <gtest/gtest.h>

#include <pulse/volume.h>

namespace {

TEST(MixerScale, NormalVolumeIsTheFullScaleAndBack)
{
    // PA_VOLUME_NORM is 65536, so half of it gives 32768 * 65535 / 65536 = 32767.5; the expected
    // 32768 means rounding, not truncation. Twice the norm is amplification, which the mixer scale
    // cannot show, so it stops at 65535.
    struct Case {
        uint32_t pa;
        int32_t mixer;
    } cases[] = {{0, 0}, {PA_VOLUME_NORM, 65535}, {PA_VOLUME_NORM / 2, 32768}, {PA_VOLUME_NORM * 2, 65535}};
    for (const Case& c : cases)
        EXPECT_EQ(plat::MixerVolumeFromPulse(c.pa), c.mixer) << c.pa;
    // Every value written reads back as itself.
    for (int32_t v : {0, 1, 65, 1000, 32767, 40000, 65534, 65535})
        EXPECT_EQ(plat::MixerVolumeFromPulse(plat::PulseVolumeFromMixer(v)), v) << v;
    EXPECT_EQ(plat::PulseVolumeFromMixer(-5), 0u);
    EXPECT_EQ(plat::PulseVolumeFromMixer(70000), PA_VOLUME_NORM);
}

TEST(MixerScale, PortNamesGiveLineTypes)
{
    struct Case {
        const char* port;
        uint32_t type;
    } cases[] = {{"analog-input-mic", plat::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE},
                 {"analog-input-linein Line In", plat::MIXERLINE_COMPONENTTYPE_SRC_LINE},
                 {"iec958-stereo-input", plat::MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
                 {"hdmi-output-0", plat::MIXERLINE_COMPONENTTYPE_SRC_DIGITAL},
                 {"Virtual Source", plat::MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED}};
    for (const Case& c : cases)
        EXPECT_EQ(plat::MixerLineTypeFromPortName(c.port), c.type) << c.port;
}

TEST(FakeMixer, BuilderMakesTheTreeAndFaultsSkipLines)
{
    plat::FakeMixer m;
    m.AddMixer("Card").AddDestination(plat::MIXERLINE_COMPONENTTYPE_DST_WAVEIN, "Recording", 2);
    const uint32_t vol = m.AddControl(plat::MIXERCONTROL_CONTROLTYPE_VOLUME);
    m.AddSource(plat::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, "Mic");
    m.AddSource(plat::MIXERLINE_COMPONENTTYPE_SRC_LINE, "Line");
    // The faulted source still counts: cConnections stays 2 and source 1 keeps its index, so a
    // caller must step over the error instead of stopping at it.
    m.FailLineInfo(0, 0, 0);
    m.FailRead(vol);
    plat::HMIXER h = 0;
    ASSERT_EQ(m.mixerOpen(&h, 0, 0), plat::MMSYSERR_NOERROR);
    plat::MIXERLINE line;
    ASSERT_EQ(m.mixerGetDestination(h, 0, line), plat::MMSYSERR_NOERROR);
    EXPECT_EQ(line.cConnections, 2u);
    EXPECT_NE(m.mixerGetSource(h, 0, 0, line), plat::MMSYSERR_NOERROR);
    ASSERT_EQ(m.mixerGetSource(h, 0, 1, line), plat::MMSYSERR_NOERROR);
    EXPECT_EQ(line.szName, "Line");
    std::vector<int32_t> values;
    EXPECT_NE(m.mixerGetControlValues(h, vol, 2, 0, values), plat::MMSYSERR_NOERROR);
    // The second argument is used up by failed opens: two are refused, the third succeeds.
    m.FailOpen(0, 2);
    plat::HMIXER h2 = 0;
    EXPECT_NE(m.mixerOpen(&h2, 0, 0), plat::MMSYSERR_NOERROR);
    EXPECT_NE(m.mixerOpen(&h2, 0, 0), plat::MMSYSERR_NOERROR);
    EXPECT_EQ(m.mixerOpen(&h2, 0, 0), plat::MMSYSERR_NOERROR);
}

} // namespace
