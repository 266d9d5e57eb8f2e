// The mixer component and the mixer-line functions over the in-memory mixer.
#include "audio/AudioSourceUtil.h"
#include "audio/TavoMixer.h"
#include "platform/Platform.h"
#include "platform/messages/Messages.h"
#include "platform/mixer/FakeMixer.h"
#include "platform/wave/FakeWave.h"

#include <gtest/gtest.h>

namespace {

using plat::FakeMixer;
constexpr uint32_t kWaveIn = plat::MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
constexpr uint32_t kSpeakers = plat::MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
constexpr uint32_t kMic = plat::MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
constexpr uint32_t kLine = plat::MIXERLINE_COMPONENTTYPE_SRC_LINE;
constexpr uint32_t kUndef = plat::MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
constexpr uint32_t kVolume = plat::MIXERCONTROL_CONTROLTYPE_VOLUME;
constexpr uint32_t kMute = plat::MIXERCONTROL_CONTROLTYPE_MUTE;
constexpr uint32_t kMux = plat::MIXERCONTROL_CONTROLTYPE_MUX;
constexpr uint32_t kMulti = plat::MIXERCONTROL_CONTROLTYPE_MIXER;

// Three cards: "Card A" (a playback mixer first, so the recording
// destination is not the first), "Card B" with a single-select list of
// Microphone, Line In and Stereo Mix and a master, "Card C" with sources
// that have their own mute controls.
struct Rig {
    // The fakes are declared before the scope below, which holds plain pointers to them. Members
    // are destroyed in reverse order, so the platform is taken down while both fakes still exist;
    // keep that order when adding members.
    FakeMixer mixer;
    plat::FakeWave wave;
    // Ids handed out by AddControl. The tests pass them to Values and SetValues to look at a
    // control directly, without going through the component.
    uint32_t bMaster = 0, bMasterMute = 0, bMux = 0, bMicVol = 0;
    uint32_t cMicMute = 0, cLineMute = 0, cLineVol = 0;
    std::unique_ptr<plat::ScopedPlatform> scope;

    // The building calls depend on their order: a control or source belongs to the line added just
    // before it, so moving one of these statements gives a card of another shape.
    Rig()
    {
        mixer.AddMixer("Card A").AddDestination(kSpeakers, "Speakers", 2);
        mixer.AddControl(kVolume);
        mixer.AddDestination(kWaveIn, "Recording A", 2);
        mixer.AddSource(kUndef, "Stereo Mix");

        mixer.AddMixer("Card B").AddDestination(kWaveIn, "Recording B", 2);
        bMaster = mixer.AddControl(kVolume);
        // A uniform control has one value for the whole line, so this mute reads back as {1},
        // while the mutes of Card C have one value per channel, as in {1, 1}.
        bMasterMute = mixer.AddControl(kMute, plat::MIXERCONTROL_CONTROLF_UNIFORM);
        bMux = mixer.AddControl(kMux);
        // One channel instead of two makes the volume added next a mono one, which the reading of
        // this line has to report. The second argument of InList is the starting state: with
        // false, false, true the list begins as {0, 0, 1}.
        mixer.AddSource(kMic, "Microphone", 1).InList(bMux, false);
        bMicVol = mixer.AddControl(kVolume);
        mixer.AddSource(kLine, "Line In").InList(bMux, false);
        // The blanks around the name are deliberate: GetActiveSourceNames is expected to give
        // "Stereo Mix" without them.
        mixer.AddSource(kUndef, " Stereo Mix ").InList(bMux, true);

        mixer.AddMixer("Card C").AddDestination(kWaveIn, "Recording C", 2);
        mixer.AddSource(kMic, "Mic");
        cMicMute = mixer.AddControl(kMute);
        mixer.AddSource(kLine, "Line");
        cLineVol = mixer.AddControl(kVolume);
        cLineMute = mixer.AddControl(kMute);
        // Muted on both channels, which leaves "Mic" as the one active source of Card C.
        mixer.SetValues(cLineMute, {1, 1});

        // Devices and mixers are matched by name. The first three stand in the same order as the
        // mixers, so their numbers agree, and the fourth has no mixer of its name and serves the
        // unbound case.
        wave.SetWaveInDevices({{.name = "Card A"}, {.name = "Card B"}, {.name = "Card C"}, {.name = "No Mixer"}});
        wave.SetPreferredWaveIn(1);
        scope = std::make_unique<plat::ScopedPlatform>(plat::Platform{.wave = &wave, .mixer = &mixer});
    }
};

TEST(TavoMixer, BindsTheMixerOfAWaveDeviceByName)
{
    Rig rig;
    // Construction already binds a mixer, so the platform scope in the Rig must be installed
    // first. Declared after the Rig, the component is also destroyed before the fakes it uses.
    TTavoMixer m(nullptr);
    EXPECT_EQ(m.MixerID(), 0); // construction binds mixer 0
    struct Case {
        uint32_t device;
        // The cases run in sequence on one component. Device 99 does not exist and falls back to
        // the preferred device 1; device 3 exists without a mixer and unbinds; the next case shows
        // that binding works again afterwards. The last one leaves Card B bound for the checks
        // below.
        int mixer;
    } cases[] = {{2, 2}, {0, 0}, {plat::WAVE_MAPPER, 1}, {99, 1}, {3, -1}, {2, 2}, {plat::WAVE_MAPPER, 1}};
    for (const Case& c : cases) {
        m.ReinitWaveInDevID(c.device);
        EXPECT_EQ(m.MixerID(), c.mixer) << c.device;
    }
    EXPECT_EQ(m.ProductName(), "Card B");
    // After all these rebinds a single handle is open, so changing mixers must close the previous
    // one.
    EXPECT_EQ(rig.mixer.OpenCount(), 1);
    // Without binding: -1 is device 0, not the preferred one.
    EXPECT_EQ(m.GetMixerIDFromWaveInDevID(plat::WAVE_MAPPER), 0);
    EXPECT_EQ(m.GetMixerIDFromWaveInDevID(3), -1);
    // Device 7 is past the four devices. The plain lookup answers -1 here, whereas
    // ReinitWaveInDevID falls back to the preferred device for such a number.
    EXPECT_EQ(m.GetMixerIDFromWaveInDevID(7), -1);
    EXPECT_EQ(m.GetMixerDevIDFromProductName("card b"), -1); // exact, case-sensitive
    // Out of range leaves everything; the same id reopens.
    m.SetMixerID(5);
    EXPECT_EQ(m.MixerID(), 1);
    // OpenAttempts counts the tries and OpenCount the handles open now. Together they show that
    // the same id is opened once more and the old handle is closed.
    const int opens = rig.mixer.OpenAttempts();
    m.SetMixerID(1);
    EXPECT_EQ(rig.mixer.OpenAttempts(), opens + 1);
    EXPECT_EQ(rig.mixer.OpenCount(), 1);
}

TEST(TavoMixer, ADeviceWithoutAMixerLeavesNoneBound)
{
    Rig rig;
    TTavoMixer m(nullptr);
    m.ReinitWaveInDevID(1);
    ASSERT_EQ(m.ProductName(), "Card B");
    // Kept to show at the end that the refused SetVolume did not reach the card that was bound
    // before.
    const std::vector<int32_t> before = rig.mixer.Values(rig.bMaster);
    m.ReinitWaveInDevID(3); // "No Mixer"
    EXPECT_EQ(m.MixerID(), -1);
    // A device without a mixer leaves no tree at all, unlike a failed open, which leaves an empty
    // one.
    EXPECT_EQ(m.Destinations(), nullptr);
    EXPECT_EQ(m.ProductName(), "");
    EXPECT_EQ(m.NumberOfLine(), 0);
    EXPECT_EQ(rig.mixer.OpenCount(), 0);
    TMixerReading r;
    EXPECT_FALSE(m.GetVolume(0, -1, r));
    EXPECT_FALSE(m.SetVolume(0, -1, 100, -1, 0));
    EXPECT_FALSE(m.EnabledMasterControl(0));
    EXPECT_EQ(rig.mixer.Values(rig.bMaster), before);
}

TEST(TavoMixer, ActiveSourcesFromListsAndMutes)
{
    Rig rig;
    TTavoMixer m(nullptr);
    m.SetMixerID(1);
    struct Case {
        int connection;
        int32_t state;
        bool list;
        // State means opposite things for the two kinds of control. In a select list 1 is
        // selected, so Stereo Mix with 1 is active; for a mute 1 is silent, so the master with 0
        // is active. Connection -1 addresses the destination itself.
        bool active;
    } b[] = {{0, 0, true, false}, {1, 0, true, false}, {2, 1, true, true}, {-1, 0, false, true}};
    for (const Case& c : b) {
        TMixerReading r;
        ASSERT_TRUE(m.GetVolume(0, c.connection, r));
        EXPECT_EQ(r.State, c.state) << c.connection;
        EXPECT_EQ(r.IsSelectList, c.list) << c.connection;
        EXPECT_EQ(r.Active(), c.active) << c.connection;
    }
    TMixerReading mic;
    ASSERT_TRUE(m.GetVolume(0, 0, mic));
    EXPECT_FALSE(mic.Stereo); // a mono volume
    EXPECT_EQ(mic.RightVolume, mic.LeftVolume);
    TMixerReading past;
    // A connection past the end still returns true, with -1 in the fields, so the return value
    // alone does not tell that a line was read.
    EXPECT_TRUE(m.GetVolume(0, 9, past));
    EXPECT_EQ(past.LeftVolume, -1);
    EXPECT_EQ(past.State, -1);
    EXPECT_TRUE(m.EnabledMasterControl(0));
    EXPECT_TRUE(m.GetIsMuteTypeSelect(0));

    m.SetMixerID(2); // own mutes, no list
    TMixerReading r;
    m.GetVolume(0, 0, r);
    EXPECT_FALSE(r.IsSelectList);
    EXPECT_TRUE(r.Active());
    m.GetVolume(0, 1, r);
    EXPECT_EQ(r.State, 1);
    EXPECT_FALSE(r.Active());
    EXPECT_FALSE(m.EnabledMasterControl(0));
    // The argument is a wave device, not a mixer id, and the answer does not depend on which mixer
    // m has bound.
    EXPECT_EQ(GetActiveSourceNames(2), "Mic");
    EXPECT_EQ(GetActiveSourceNames(1), "Stereo Mix");
}

TEST(TavoMixer, WritesVolumesStatesAndLists)
{
    Rig rig;
    TTavoMixer m(nullptr);
    m.SetMixerID(1);
    // Forgets earlier writes so that the count below covers one call. The SetVolume arguments are
    // destination, connection, left, right and state, where -1 for the left volume or the state
    // leaves it alone.
    rig.mixer.ClearWrites();
    // Selecting Line In in the single-select list clears the others; no volume is written.
    ASSERT_TRUE(m.SetVolume(0, 1, -1, -1, 1));
    ASSERT_EQ(rig.mixer.Writes().size(), 1u);
    EXPECT_EQ(rig.mixer.Writes()[0].controlId, rig.bMux);
    EXPECT_EQ(rig.mixer.Values(rig.bMux), (std::vector<int32_t>{0, 1, 0}));
    // Right -1 writes the left volume into both channels.
    m.SetVolume(0, -1, 1000, -1, -1);
    EXPECT_EQ(rig.mixer.Values(rig.bMaster), (std::vector<int32_t>{1000, 1000}));
    // For the master the state goes to its mute, so 1 silences it, while the same 1 selected Line
    // In in the list above.
    m.SetVolume(0, -1, 1000, 2000, 1);
    EXPECT_EQ(rig.mixer.Values(rig.bMaster), (std::vector<int32_t>{1000, 2000}));
    EXPECT_EQ(rig.mixer.Values(rig.bMasterMute), (std::vector<int32_t>{1}));
    EXPECT_EQ(GetActiveSourceNames(1), ""); // a muted master empties the names

    // A list whose values cannot be read is not written.
    rig.mixer.FailRead(rig.bMux);
    rig.mixer.ClearWrites();
    m.SetVolume(0, 2, -1, -1, 1);
    EXPECT_TRUE(rig.mixer.Writes().empty());
}

TEST(TavoMixer, MicrophoneAndAllSoundsSelection)
{
    Rig rig;
    EXPECT_TRUE(SelectMicrophoneLine(1, false));
    EXPECT_EQ(rig.mixer.Values(rig.bMux), (std::vector<int32_t>{0, 0, 1})); // asked only
    EXPECT_TRUE(SelectMicrophoneLine(1, true));
    EXPECT_EQ(rig.mixer.Values(rig.bMux), (std::vector<int32_t>{1, 0, 0}));
    EXPECT_TRUE(SelectMixedLine(1, true, "mix", "stereo"));
    EXPECT_EQ(rig.mixer.Values(rig.bMux), (std::vector<int32_t>{0, 0, 1}));
    // Mutes: the microphone un-muted, every other source muted.
    EXPECT_TRUE(SelectMicrophoneLine(2, true));
    EXPECT_EQ(rig.mixer.Values(rig.cMicMute), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(rig.mixer.Values(rig.cLineMute), (std::vector<int32_t>{1, 1}));
    EXPECT_FALSE(SelectMixedLine(2, false, "", ""));
    // Card A has no microphone line. Cards B and C both have one, and the lower device number is
    // expected.
    EXPECT_EQ(FindMicrophoneDevice(), 1);
}

TEST(TavoMixer, MixedLineChoiceFollowsTheNameRules)
{
    struct Case {
        std::vector<std::string> names;
        // An index into names, and so into the list's values too. In the third case "Sum" at 1 is
        // preferred to "Stereo Mix" at 0, although that name holds both words passed below.
        int chosen; // -1 none
    } cases[] = {
        {{"Line In", "Microphone", "Stereo Mix"}, 2},
        {{"Line In", "Wave Out Mix"}, 1},
        {{"Stereo Mix", "Sum"}, 1},
        {{"What U Hear", "Line"}, 0},
        {{"Line", "Mic"}, -1},
        {{"Wave", "Line"}, 0},
    };
    for (const Case& c : cases) {
        FakeMixer mixer;
        mixer.AddMixer("Card").AddDestination(kWaveIn, "Rec", 2);
        // The list control comes first because InList needs its id. The sources share one
        // component type, so the names are what sets them apart.
        const uint32_t mux = mixer.AddControl(kMux);
        for (const std::string& n : c.names)
            mixer.AddSource(kUndef, n).InList(mux, false);
        plat::FakeWave wave;
        wave.SetWaveInDevices({{.name = "Card"}});
        plat::ScopedPlatform scope({.wave = &wave, .mixer = &mixer});
        EXPECT_EQ(SelectMixedLine(0, true, "mix", "stereo"), c.chosen >= 0) << c.names[0];
        if (c.chosen >= 0) {
            EXPECT_EQ(mixer.Values(mux)[size_t(c.chosen)], 1) << c.names[0];
        }
    }
}

TEST(TavoMixer, UnreadableLinesAndFailedOpens)
{
    Rig rig;
    // Set before Card B is bound, because binding is when its lines are read.
    rig.mixer.FailLineInfo(1, 0, 0); // Card B's microphone
    TTavoMixer m(nullptr);
    m.SetMixerID(1);
    const TTavoMixConnections& conns = *m.Destinations()->GetDestination(0)->Connections;
    // The unreadable line is left out and the others close up: Line In moves from 1 to 0. A
    // connection number is therefore a position among the lines that could be read.
    ASSERT_EQ(conns.GetCount(), 2);
    EXPECT_EQ(conns.GetConnection(0)->Line.szName, "Line In");
    EXPECT_EQ(conns.GetConnection(2), nullptr);

    // Two failures: the third, silent open still binds.
    rig.mixer.FailOpen(2, 2);
    m.SetMixerID(2);
    EXPECT_EQ(m.MixerID(), 2);
    // Three failures: unbound with an empty tree.
    rig.mixer.FailOpen(0, 3);
    m.SetMixerID(0);
    EXPECT_EQ(m.MixerID(), -1);
    // Unbound has two forms: a failed open keeps an empty tree, and CloseMixer below leaves a null
    // pointer. Code that walks the tree must check for both.
    ASSERT_NE(m.Destinations(), nullptr);
    EXPECT_EQ(m.Destinations()->GetCount(), 0);
    TMixerReading r;
    EXPECT_FALSE(m.GetVolume(0, -1, r));
    EXPECT_FALSE(m.SetVolume(0, -1, 5, -1, -1));
    m.CloseMixer();
    EXPECT_EQ(m.Destinations(), nullptr);
    EXPECT_FALSE(m.EnabledMasterControl(0));
}

TEST(TavoMixer, NotificationsArriveOnTheOwnThread)
{
    Rig rig;
    TTavoMixer m(nullptr);
    m.SetMixerID(1);
    std::vector<int> ids;
    m.OnControlChange = [&](plat::TObject* sender, int, int id) {
        EXPECT_EQ(sender, &m);
        ids.push_back(id);
    };
    std::thread elsewhere([&] { rig.mixer.SetValues(rig.bMaster, {10, 10}); });
    // Joining first makes sure the write has finished, so an empty list below means the
    // notification is waiting, not that the other thread was slow.
    elsewhere.join();
    EXPECT_TRUE(ids.empty()); // posted, not called on the other thread
    plat::DispatchThreadMessages();
    // Both channels changed in one write, which gives one notification.
    EXPECT_EQ(ids, std::vector<int>{int(rig.bMaster)});
    // Without a handler the notification is swallowed.
    m.OnControlChange = nullptr;
    rig.mixer.FireControlChange(rig.bMaster);
    EXPECT_NO_FATAL_FAILURE(plat::DispatchThreadMessages());
    // A mixer opened elsewhere is not told.
    int lines = 0;
    m.OnLineChange = [&](plat::TObject*, int, int) { ++lines; };
    rig.mixer.FireLineChange(FakeMixer::DestinationLineId(0));
    plat::DispatchThreadMessages();
    EXPECT_EQ(lines, 1);
}

TEST(LineTypeNames, FixedEnglishTable)
{
    struct Case {
        uint32_t type;
        bool kinds;
        const char *name, *shortName, *longName;
    } cases[] = {{0x1003, false, "Microphone", "Mic", "Microphone"}, {0x1001, false, "Digital", "", ""},
                 {0x1001, true, "Digital", "Digital", "Digital"},   {4, false, "Speakers", "Spk", "Speakers"},
                 {0x1000, true, "", "", ""},                       {0x2000, true, "", "", ""}};
    for (const Case& c : cases) {
        // Filled beforehand to show that both strings are overwritten, even with an empty result
        // when the type has no such name.
        std::string s = "x", l = "y";
        GetLineTypeNames(c.type, s, l, c.kinds);
        EXPECT_EQ(GetLineTypeName(c.type), c.name);
        EXPECT_EQ(s, c.shortName) << c.type;
        EXPECT_EQ(l, c.longName) << c.type;
    }
}

TEST(LineFunctions, NoDevicesMeansNothingFound)
{
    FakeMixer mixer;
    plat::FakeWave wave;
    wave.SetWaveInDevices({});
    plat::ScopedPlatform scope({.wave = &wave, .mixer = &mixer});
    EXPECT_EQ(FindMicrophoneDevice(), -1);
    EXPECT_EQ(GetActiveSourceNames(-1), "");
    EXPECT_FALSE(SelectMicrophoneLine(-1, true));
    TTavoMixer m(nullptr);
    // With no mixer to bind, construction ends like a failed open: id -1 and an empty tree, not a
    // null one.
    EXPECT_EQ(m.MixerID(), -1);
    EXPECT_EQ(m.Destinations()->GetCount(), 0);
}

} // namespace
