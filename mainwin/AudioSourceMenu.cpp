/*
 * Fills the audio source menu below a marker item and acts on clicks in it, in one of two ways
 * chosen by VistaOrLater. On the older path the rows are the lines of the mixer's recording
 * destination and a click switches a line; on the newer one they are the wave input devices and a
 * click selects the device to record from. The item's Tag carries the line index or device id from
 * the filling to the click. m_recordingDestination, set while filling, gates the clicks and the
 * description: below 0 they do nothing.
 */
#include "mainwin/AudioSourceMenu.h"

#include "audio/AudioSource4VWin.h"
#include "audio/AudioSourceWin.h"
#include "audio/AudioSourceUtil.h"
#include "audio/TavoMixer.h"
#include "capture/CaptureAudioInput.h"
#include "core/FormPlacement.h"
#include "mainwin/CaptureStateDisplay.h"
#include "core/LanguageFile.h"
#include "core/ProgramMain.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "core/TextTrim.h"
#include "platform/Platform.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Menu.h"
#include "platform/wave/DeviceNames.h"
#include "platform/wave/Wave.h"

#include <utility>

namespace {

// Marks the explanatory row, which stands for no mixer line; the tick refresh skips it by this
// value.
constexpr int kLegendTag = 99999;

// Walking back from the end, every blank goes and a lower-case letter after
// it is raised ("Stereo mix" -> "StereoMix").
std::string Condensed(std::string text)
{
    // Going backwards, an erase moves only characters already handled. With two blanks in a row
    // the letter is raised at the second and stays raised when the first goes.
    for (size_t i = text.size(); i-- > 0;) {
        if (text[i] != ' ')
            continue;
        if (i + 1 < text.size() && text[i + 1] >= 'a' && text[i + 1] <= 'z')
            text[i + 1] = static_cast<char>(text[i + 1] - 'a' + 'A');
        text.erase(i, 1);
    }
    return text;
}

// A product name cut before its first bracket from the third character on;
// the " (2)" of a repeated name stays, so that two alike devices read apart.
std::string ProductNameCut(std::string name)
{
    // Taken before the cut, which would remove it: "Mic (USB) (2)" is cut to "Mic " and becomes
    // "Mic (2)". Without a repeat suffix the trailing blank stays, and the callers trim it.
    const std::string repeat = plat::RepeatSuffix(name);
    const size_t cut = name.size() > 2 ? name.find_first_of("()[]", 2) : std::string::npos;
    if (cut != std::string::npos) {
        name.resize(cut);
        if (!repeat.empty())
            name = TrimBlanks(name) + repeat;
    }
    return name;
}

} // namespace

// The form and menu are held by reference and must outlive this object. The mixer may be null, but
// the callback must be callable, since it is invoked without a test.
AudioSourceMenu::AudioSourceMenu(plat::TForm& form, plat::TMenuItem& menu, TTavoMixer* mixer,
                                 std::function<void()> showAudioDisplay)
    : m_form(form), m_menu(menu), m_mixer(mixer), m_showAudioDisplay(std::move(showAudioDisplay))
{
}

void AudioSourceMenu::RebuildAudioSourceMenu()
{
    if (!m_mixer)
        return;
    // The handler captures this object, so the mixer must not report changes after it is gone.
    m_mixer->OnControlChange = [this](plat::TObject*, int, int) { OnMixerChange(); };
    m_mixer->ReinitWaveInDevID(uint32_t(WaveInDeviceId));
    FillAudioSourceMenu(&m_menu);
}

void AudioSourceMenu::FillAudioSourceMenu(plat::TMenuItem* menu)
{
    if (!menu)
        return;
    // Rows up to and including the first marker belong to the fixed menu and stay. Deleting from
    // the end keeps the remaining indexes valid; without a marker nothing is deleted and new rows
    // are simply appended.
    int marker = -1;
    for (int i = 0; i < menu->Count() && marker < 0; ++i)
        if (menu->Items(i)->Tag() == kAudioSourceMenuMarkerTag)
            marker = i;
    if (marker >= 0)
        for (int i = menu->Count() - 1; i > marker; --i)
            menu->Delete(i);
    if (!m_mixer)
        return;
    // Each row is created with the form as its owner and shares one click handler, which tells the
    // rows apart by Tag alone.
    auto add = [&](const std::string& caption, int tag) {
        auto* item = new plat::TMenuItem(&m_form);
        item->SetCaption(TrimBlanks(caption));
        item->SetTag(tag);
        item->OnClick = [this](plat::TObject* s) { OnAudioSourceItemClick(s); };
        menu->Add(item);
        return item;
    };
    if (!VistaOrLater) {
        // Reset first, so that when no recording destination is found clicks and descriptions are
        // ignored instead of using an old index.
        m_recordingDestination = -1;
        const int d = RecordingDestinationIndex(*m_mixer);
        if (d < 0)
            return;
        m_recordingDestination = d;
        add("---( v " + LangStr("QX_Update_32", "Check") + " = " + LangStr("QX_Update_32", "Select") + " )---",
            kLegendTag)
            ->SetEnabled(false);
        const TTavoMixDest& dest = *m_mixer->Destinations()->GetDestination(d);
        // -1 addresses the destination's own master control, where 0 and up are its connections.
        if (m_mixer->EnabledMasterControl(d))
            add(dest.Line.szName + " (" + LangStr("QX_Update_32", "Master") + ")", -1);
        // The index goes into the Tag and later comes back as the line argument of GetVolume and
        // SetVolume, so it has to be the connection's own position.
        for (int j = 0; j < dest.Connections->GetCount(); ++j) {
            const plat::MIXERLINE& line = dest.Connections->GetConnection(j)->Line;
            const std::string type = TrimBlanks(GetLineTypeName(line.dwComponentType));
            add(TrimBlanks(line.szName) + (type.empty() ? "" : " (" + type + ")"), j);
        }
        return;
    }
    // No mixer destination is needed on this path; 0 only opens the guards that test for a
    // negative value.
    m_recordingDestination = 0;
    // The playback row has Tag -1, the same value WaveInDeviceId holds for it, so a click can
    // store the Tag as it is.
    add(LangStr("QX_Update_18", "TabSystem") + " " + LangStr("QX_Update_27", "Playback") + " "
            + LangStr("QX_Update_27", "Device"),
        -1)
        ->SetChecked(WaveInDeviceId == -1);
    plat::IWave* wave = &plat::Wave();
    const plat::UINT n = wave->waveInGetNumDevs();
    for (plat::UINT id = 0; id < n; ++id) {
        plat::WAVEINCAPS caps;
        // The tag is the device's id, so an unreadable device shifts no other.
        if (wave->waveInGetDevCaps(id, caps) == plat::MMSYSERR_NOERROR)
            add(caps.szPname, int(id))->SetChecked(int32_t(id) == WaveInDeviceId);
    }
}

// On the newer path the rows are rebuilt, which picks up devices that came or went. On the older
// path the rows stay and only their check marks are read again from the mixer.
void AudioSourceMenu::MpAudioSourceClick()
{
    if (VistaOrLater) {
        FillAudioSourceMenu(&m_menu);
        return;
    }
    if (!m_mixer || m_recordingDestination < 0)
        return;
    bool behind = false;
    for (int i = 0; i < m_menu.Count(); ++i) {
        plat::TMenuItem* item = m_menu.Items(i);
        // Everything up to the marker is fixed menu content whose Tags are not mixer lines.
        if (!behind) {
            behind = item->Tag() == kAudioSourceMenuMarkerTag;
            continue;
        }
        if (item->Tag() == kLegendTag)
            continue;
        TMixerReading r;
        m_mixer->GetVolume(m_recordingDestination, item->Tag(), r);
        item->SetChecked(r.Active());
    }
}

void AudioSourceMenu::OnAudioSourceItemClick(plat::TObject* Sender)
{
    // A sender that is not a menu item gives null and is ignored.
    auto* item = dynamic_cast<plat::TMenuItem*>(Sender);
    if (!m_mixer || m_recordingDestination < 0 || !item)
        return;
    if (VistaOrLater) {
        WaveInDeviceId = item->Tag();
        m_showAudioDisplay();
        PrepareCaptureSound();
        return;
    }
    TMixerReading r;
    m_mixer->GetVolume(m_recordingDestination, item->Tag(), r);
    // Flips the line: a state of 0 or less becomes 1, anything above becomes 0. The left volume
    // just read is handed back with it. Check marks are not touched here; MpAudioSourceClick reads
    // them again.
    m_mixer->SetVolume(m_recordingDestination, item->Tag(), r.LeftVolume, -1, r.State <= 0 ? 1 : 0);
}

void AudioSourceMenu::MpSetAudioSrcClick()
{
    // The source can be changed here only while no capture is under way.
    if (CapStateCode != csIdle)
        return;
    const int32_t before = WaveInDeviceId;
    // The earlier value is put back afterwards, so a dialog already open around this one keeps its
    // flag.
    const bool modalBefore = ModalDialogOpen;
    ModalDialogOpen = true;
    WaveInDeviceId = VistaOrLater ? RunAudioSourceWindow(AudioSource4VWin, m_form, WaveInDeviceId)
                                  : RunAudioSourceWindow(AudioSourceWin, m_form, WaveInDeviceId);
    ModalDialogOpen = modalBefore;
    // Choosing the same device again costs nothing. After a change the rebuild comes first,
    // because it moves the mixer to the new device before the display and the capture sound are
    // renewed.
    if (WaveInDeviceId != before) {
        RebuildAudioSourceMenu();
        m_showAudioDisplay();
        PrepareCaptureSound();
    }
}

void AudioSourceMenu::OnMixerChange() { m_showAudioDisplay(); }

// Both texts are cleared first and stay empty when no source can be named. The older path joins
// all active lines with commas; the newer one names the single selected device.
void AudioSourceMenu::DescribeAudioSource(std::string& shortText, std::string& longText) const
{
    shortText.clear();
    longText.clear();
    if (!m_mixer || m_recordingDestination < 0)
        return;
    if (!VistaOrLater) {
        const TTavoMixDestinations* list = m_mixer->Destinations();
        const TTavoMixDest* dest = list ? list->GetDestination(m_recordingDestination) : nullptr;
        if (!dest)
            return;
        for (int j = 0; j < dest->Connections->GetCount(); ++j) {
            TMixerReading r;
            m_mixer->GetVolume(m_recordingDestination, j, r);
            if (!r.Active())
                continue;
            const plat::MIXERLINE& line = dest->Connections->GetConnection(j)->Line;
            std::string s, l;
            GetLineTypeNames(line.dwComponentType, s, l, false);
            // A line type without a short name falls back to the line's own name: "Stereo mix"
            // gives "StereoMix" as the short text and "Stereo mix" as the long one.
            if (s.empty()) {
                s = Condensed(line.szName);
                l = TrimBlanks(line.szName);
            }
            // Pointers let one loop body extend both texts; the comma is added only once something
            // stands before it.
            for (auto [text, part] : {std::pair{&shortText, &s}, std::pair{&longText, &l}}) {
                if (!text->empty())
                    *text += ',';
                *text += TrimBlanks(*part);
            }
        }
        TMixerReading master;
        // A master control that is no select list and has a state of 1 or more overrides the
        // lines, so the names gathered above are dropped.
        if (m_mixer->EnabledMasterControl(m_recordingDestination)
            && m_mixer->GetVolume(m_recordingDestination, -1, master) && !master.IsSelectList
            && master.State >= 1) {
            shortText.clear();
            longText.clear();
        }
        return;
    }
    if (WaveInDeviceId == -1) {
        shortText = "Playback";
        longText = "Playback Device";
        return;
    }
    // A mixer of its own, so that looking up the device does not move the shared one, whose change
    // handler drives the display.
    TTavoMixer mixer(nullptr);
    plat::IWave* wave = &plat::Wave();
    plat::WAVEINCAPS caps;
    const bool haveCaps = wave->waveInGetDevCaps(plat::UINT(WaveInDeviceId), caps) == plat::MMSYSERR_NOERROR;
    // A device without a mixer of its own (a monitor of an output) is named
    // by its product name; the mixer the component starts on is another's.
    if (haveCaps && mixer.GetMixerIDFromWaveInDevID(uint32_t(WaveInDeviceId)) < 0) {
        // The long text is taken before condensing, which would remove its blanks.
        shortText = ProductNameCut(caps.szPname);
        longText = TrimBlanks(shortText);
        shortText = TrimBlanks(Condensed(shortText));
        return;
    }
    mixer.ReinitWaveInDevID(uint32_t(WaveInDeviceId));
    const TTavoMixDestinations* list = mixer.Destinations();
    // The first wave input destination that has a connection decides, and only its first
    // connection is looked at. If there is none, both texts stay empty.
    for (int d = 0; list && d < list->GetCount(); ++d) {
        const TTavoMixDest& dest = *list->GetDestination(d);
        if (dest.Line.dwComponentType != plat::MIXERLINE_COMPONENTTYPE_DST_WAVEIN || dest.Connections->GetCount() < 1)
            continue;
        const plat::MIXERLINE& line = dest.Connections->GetConnection(0)->Line;
        GetLineTypeNames(line.dwComponentType, shortText, longText, true);
        if (!shortText.empty())
            return;
        shortText = line.szName;
        // A line of type 0 or undefined is named after the device instead, provided its
        // capabilities could be read.
        if ((line.dwComponentType == 0 || line.dwComponentType == plat::MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED)
            && haveCaps)
            shortText = ProductNameCut(caps.szPname);
        longText = TrimBlanks(shortText);
        shortText = TrimBlanks(Condensed(shortText));
        return;
    }
}
