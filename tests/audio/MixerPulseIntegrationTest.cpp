// The mixer for real: a private sound server with two null outputs and a
// virtual input, read and changed through the mixer component and through
// pactl.
#include "audio/AudioSourceUtil.h"
#include "audio/TavoMixer.h"
#include "platform/Platform.h"
#include "platform/messages/Clock.h"
#include "platform/messages/Messages.h"
#include "platform/mixer/Mixer.h"
#include "platform/wave/Wave.h"
#include "support/PulseServer.h"
#include "support/TestSupport.h"

#include "PulseRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace {

using audiotest::PulseRig;

TEST(MixerPulse, ListsTheDevicesWithTheirNamesAndDefaults)
{
    PulseRig rig;
    if (!rig.Start())
        GTEST_SKIP() << rig.Why();
    plat::IMixer& mixer = *rig.mixer;
    // The virtual input, the monitors of the three outputs, then the outputs.
    ASSERT_EQ(mixer.mixerGetNumDevs(), 7u);
    std::vector<std::string> names;
    for (plat::UINT i = 0; i < 7; ++i) {
        plat::MIXERCAPS caps;
        ASSERT_EQ(mixer.mixerGetDevCaps(i, caps), plat::MMSYSERR_NOERROR);
        names.push_back(caps.szPname);
    }
    EXPECT_EQ(names[0], "Zq Virtual Mic");
    EXPECT_EQ(names[2], "Monitor of Zq Sink A");
    EXPECT_EQ(names[3], "Monitor of Zq Sink B");
    EXPECT_EQ(names[5], "Zq Sink A");
    EXPECT_EQ(names[6], "Zq Sink B");
    // Every recording device of the wave layer finds a mixer of its own name.
    plat::IWave& wave = *rig.wave;
    ASSERT_GT(wave.waveInGetNumDevs(), 0u);
    for (plat::UINT i = 0; i < wave.waveInGetNumDevs(); ++i) {
        plat::WAVEINCAPS caps;
        ASSERT_EQ(wave.waveInGetDevCaps(i, caps), plat::MMSYSERR_NOERROR);
        EXPECT_NE(std::find(names.begin(), names.begin() + 4, caps.szPname), names.begin() + 4) << caps.szPname;
    }

    TTavoMixer m(nullptr);
    m.ReinitWaveInDevID(plat::WAVE_MAPPER); // the server's default input
    EXPECT_EQ(m.ProductName(), "Zq Virtual Mic");
    ASSERT_EQ(RecordingDestinationIndex(m), 0);
    const TTavoMixDest& dest = *m.Destinations()->GetDestination(0);
    EXPECT_EQ(dest.Line.cChannels, 2u);
    EXPECT_TRUE(m.EnabledMasterControl(0));
    EXPECT_FALSE(m.GetIsMuteTypeSelect(0)); // no ports: no select list
    ASSERT_EQ(dest.Connections->GetCount(), 1);
    TMixerReading r;
    ASSERT_TRUE(m.GetVolume(0, 0, r));
    EXPECT_TRUE(r.Active()); // a line without controls counts as active
    EXPECT_EQ(GetActiveSourceNames(-1), "Zq Virtual Mic");

    m.ReinitWaveOutDevID(plat::WAVE_MAPPER);
    EXPECT_EQ(m.ProductName(), "Zq Sink B");
    EXPECT_EQ(m.Destinations()->GetDestination(0)->Line.dwComponentType, plat::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS);
}

TEST(MixerPulse, VolumeWritesReachTheServerAndOutsideChangesComeBack)
{
    PulseRig rig;
    if (!rig.Start())
        GTEST_SKIP() << rig.Why();
    TTavoMixer m(nullptr);
    m.ReinitWaveInDevID(plat::WAVE_MAPPER);
    int changes = 0;
    m.OnControlChange = [&](plat::TObject*, int, int) { ++changes; };

    ASSERT_TRUE(m.SetVolume(0, -1, 32768, -1, 0));
    EXPECT_EQ(rig.SourceVolumePercent("zq_mic"), 50);
    ASSERT_TRUE(m.SetVolume(0, -1, -1, -1, 1));
    EXPECT_EQ(testsupport::RunProgram({"pactl", "get-source-mute", "zq_mic"}).out, "Mute: yes\n");
    m.SetVolume(0, -1, -1, -1, 0);

    changes = 0;
    ASSERT_EQ(testsupport::RunProgram({"pactl", "set-source-volume", "zq_mic", "25%"}).exitCode, 0);
    EXPECT_TRUE(testsupport::WaitFor(
        [&] {
            plat::DispatchThreadMessages();
            return changes > 0;
        },
        5000));
    TMixerReading r;
    ASSERT_TRUE(m.GetVolume(0, -1, r));
    EXPECT_NEAR(r.LeftVolume, 65535 / 4, 2);
    EXPECT_NEAR(r.RightVolume, 65535 / 4, 2);
    EXPECT_EQ(r.State, 0);
}

} // namespace
