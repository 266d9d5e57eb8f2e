/*
 * Shows the lines of a wave-in device's recording destination as a check list and writes the
 * user's checks and volume back to the mixer. SelectWaveInDevice rebinds the mixer and fills the
 * list; ShowSourceChecks and ShowRecordingVolume read the mixer into the controls, and
 * ApplyRecordingVolume goes the other way for the selected row. The rows, m_recordingDestination
 * and m_hasMasterRow must change together, because a row number has no meaning without the other
 * two. Detached keeps the readings shown and the volumes written from coming back as user input.
 */
#include "audio/AudioSourceWin.h"

#include "audio/AudioSourceUtil.h"
#include "core/Folders.h"
#include "core/FormPlacement.h"
#include "core/LanguageFile.h"
#include "core/SystemInfo.h"
#include "core/TextTrim.h"
#include "platform/Platform.h"
#include "platform/vcl/Graphics.h"
#include "platform/wave/Wave.h"


TAudioSourceWin* AudioSourceWin = nullptr;

namespace {

// The probe in SelectWaveInDevice and the click in MixedButClick must pass the same two keywords,
// or the button could be enabled for a line the click does not find.
std::string MixKeyword() { return LangStr("QX_Update_21", "Language_MIX"); }
std::string StereoKeyword() { return LangStr("QX_Update_21", "Language_STEREO"); }

} // namespace

// The order matters: the handler table must be complete before the form is loaded with it, and the
// controls exist for Bind after the load.
TAudioSourceWin::TAudioSourceWin(plat::TComponent* owner) : TAudioSourceWinBase(owner, "TAUDIOSOURCEWIN")
{
    plat::HandlerTable handlers = SharedHandlers<TAudioSourceWin>();
    for (auto entry : {plat::Handler("WaveInSrcListDrawItem", &TAudioSourceWin::WaveInSrcListDrawItem),
                       plat::Handler("WaveInSrcListMeasureItem", &TAudioSourceWin::WaveInSrcListMeasureItem),
                       plat::Handler("WaveInSrcListClick", &TAudioSourceWin::WaveInSrcListClick),
                       plat::Handler("WaveInSrcListClickCheck", &TAudioSourceWin::WaveInSrcListClickCheck),
                       plat::Handler("WaveInSrcListDblClick", &TAudioSourceWin::WaveInSrcListDblClick),
                       plat::Handler("SetRecordingVolumeClick", &TAudioSourceWin::SetRecordingVolumeClick)})
        handlers.Add(std::move(entry));
    LoadFormResource("AudioSourceWin", handlers);
    Bind(WaveInSrcList, "WaveInSrcList");
    Bind(WaveInSrcListCap, "WaveInSrcListCap");
    Bind(SrcLineNames, "SrcLineNames");
    Bind(MixerDevCap, "MixerDevCap");
    Bind(MixerDev, "MixerDev");
    Bind(SetRecordingVolume, "SetRecordingVolume");
    Bind(WhatIsCheckCap, "WhatIsCheckCap");
    Bind(WhatIsCheck, "WhatIsCheck");
    // Builds the engine as well as binding the shared controls, so it must come before
    // ShowStartState, which stops the engine first.
    SetUpShared(TestWindowKind::PreVista);
    SetDefaultFormFont(*this);

    ApplySharedCaptions();
    const std::string device = LangStr("QX_Update_27", "Device");
    MixerDevCap->SetCaption(Joined({LangStr("QX_Update_27", "Mixer"), device}) + " :");
    SetRecordingVolume->SetCaption(Joined({LangStr("QX_Update_27", "Recording"), LangStr("AudioSourceWin", "Volume")}));
    WhatIsCheckCap->SetCaption("( v " + LangStr("QX_Update_32", "Check") + " =");
    WhatIsCheck->SetCaption(LangStr("QX_Update_32", "Select") + " )");
    MixerDev->SetCaption("");
    SrcLineNames->SetCaption("");
    // Last, because it runs this class's StopButClick and SelectWaveInDevice, which use the
    // engine, the mixer and the list bound above.
    ShowStartState();
}

// The wave mapper's own name heads the list. An empty result makes FillDeviceList leave that item
// out.
std::string TAudioSourceWin::FirstItemText()
{
    plat::WAVEINCAPS caps;
    if (plat::Wave().waveInGetDevCaps(plat::WAVE_MAPPER, caps) == plat::MMSYSERR_NOERROR)
        return caps.szPname;
    return {};
}

// Also called with the device already selected, to read it again, so everything kept from the
// previous binding is replaced here.
void TAudioSourceWin::SelectWaveInDevice(int32_t id)
{
    WaveInDeviceIndex = id;
    ShowDeviceItem(id);
    // The cast turns -1 into 0xFFFFFFFF, the unsigned form of the preferred device's number.
    TavoMixer->ReinitWaveInDevID(uint32_t(id));
    MixerDev->SetCaption(TrimBlanks(TavoMixer->ProductName()));
    // Reset before the lookup, so that a device without a recording destination keeps -1, which
    // the show and apply methods test before they touch the mixer.
    m_recordingDestination = -1;
    m_hasMasterRow = false;
    WaveInSrcList->ClearItems();
    if (TavoMixer->Destinations() && TavoMixer->Destinations()->GetCount() > 0) {
        m_recordingDestination = RecordingDestinationIndex(*TavoMixer);
        if (m_recordingDestination >= 0) {
            // With a master row the list is shifted by one: row 0 is connection -1 and row 1 is
            // connection 0. Without it, row 0 is connection 0. The flag must therefore be set
            // before a row is read.
            m_hasMasterRow = TavoMixer->EnabledMasterControl(m_recordingDestination);
            const TTavoMixDest& dest = *TavoMixer->Destinations()->GetDestination(m_recordingDestination);
            if (m_hasMasterRow)
                WaveInSrcList->AddItem(dest.Line.szName + " (" + LangStr("QX_Update_32", "Master") + ")");
            // One row for each connection, in the mixer's order. Leaving one out would make
            // RowConnection point the later rows at the wrong line.
            for (int j = 0; j < dest.Connections->GetCount(); ++j) {
                const plat::MIXERLINE& line = dest.Connections->GetConnection(j)->Line;
                const std::string type = TrimBlanks(GetLineTypeName(line.dwComponentType));
                WaveInSrcList->AddItem(type.empty() ? line.szName : TrimBlanks(line.szName) + " (" + type + ")");
            }
        }
    }
    // Selects an active row where there is one; the next lines fall back to the first row, so that
    // ShowRecordingVolume has a row to read.
    ShowSourceChecks(true);
    if (WaveInSrcList->ItemCount() > 0 && WaveInSrcList->ItemIndex() < 0)
        WaveInSrcList->SetItemIndex(0);
    ShowRecordingVolume();
    // These calls pass false for apply and their results just enable the buttons; the click
    // handlers repeat them with true.
    MixedBut->SetEnabled(SelectMixedLine(id, false, MixKeyword(), StereoKeyword()));
    MicrophoneBut->SetEnabled(SelectMicrophoneLine(id, false));
}

// Reads each row's state from the mixer into its check mark and lists the active source names.
// With select the selection moves too; callers answering a check or a mixer change pass false, to
// leave the user's row alone.
void TAudioSourceWin::ShowSourceChecks(bool select)
{
    if (m_recordingDestination < 0)
        return;
    std::string names;
    // Both list handlers are off while the marks are set, because a check taken for a click would
    // write to the mixer and call this method again.
    Detached(WaveInSrcList->OnClick, [&] {
        Detached(WaveInSrcList->OnClickCheck, [&] {
            const TTavoMixConnections& conns =
                *TavoMixer->Destinations()->GetDestination(m_recordingDestination)->Connections;
            for (int r = 0; r < WaveInSrcList->ItemCount(); ++r) {
                const int c = RowConnection(r);
                TMixerReading reading;
                TavoMixer->GetVolume(m_recordingDestination, c, reading);
                const bool active = reading.Active();
                WaveInSrcList->SetChecked(r, active);
                if (!active)
                    continue;
                // Each active row overwrites the one before, so the last active row ends up
                // selected.
                if (select)
                    WaveInSrcList->SetItemIndex(r);
                // The master row has connection -1 and adds no name.
                if (c >= 0 && conns.GetConnection(c))
                    names += (names.empty() ? "" : ", ") + TrimBlanks(conns.GetConnection(c)->Line.szName);
            }
            // For a master that is a mute and not a selection, a state above 0 means muted.
            // Nothing is then recorded from the lines, so no names are shown.
            if (m_hasMasterRow) {
                TMixerReading master;
                TavoMixer->GetVolume(m_recordingDestination, -1, master);
                if (!master.IsSelectList && master.State > 0)
                    names.clear();
            }
        });
    });
    SrcLineNames->SetCaption(TrimBlanks(names));
}

void TAudioSourceWin::ShowRecordingVolume()
{
    const int row = WaveInSrcList->ItemIndex();
    // Tested before the row, because such a device has an empty list and the row test alone would
    // leave the previous device's volume on show.
    if (m_recordingDestination < 0) {
        // A source without a mixer of its own has no volume to show.
        VolumeBar->SetEnabled(false);
        VolumeValue->SetCaption("");
        return;
    }
    if (row < 0)
        return;
    // With OnChange off, placing the bar does not write the value just read back to the mixer.
    Detached(VolumeBar->OnChange, [&] {
        TMixerReading r;
        TavoMixer->GetVolume(m_recordingDestination, RowConnection(row), r);
        VolumeBar->SetEnabled(!r.VolumeDisabled);
        // The bar runs upside down: full volume is position 0 and silence is Max. A line without a
        // volume control gets a disabled bar in the middle.
        VolumeBar->SetPosition(r.VolumeDisabled ? VolumeBar->Max() / 2 : VolumeBar->Max() - r.LeftVolume);
        VolumeValue->SetCaption(VolumeThousandths(r.LeftVolume));
    });
}

// Writes the bar's volume and the check of the selected row to the mixer together.
void TAudioSourceWin::ApplyRecordingVolume()
{
    const int row = WaveInSrcList->ItemIndex();
    if (m_recordingDestination < 0 || row < 0)
        return;
    // Off during the write, so that the window does not answer its own change through
    // TavoMixerControlChange.
    Detached(TavoMixer->OnControlChange, [&] {
        const int32_t volume = VolumeBar->Max() - VolumeBar->Position();
        // Volumes are compared in steps of 65, which gives 0 to 1008 for 0 to 65535. A drag from
        // 130 to 194 stays in step 2 and writes once.
        const int32_t step = volume / 65;
        // Leaves just the lambda, so Detached still puts the handler back.
        if (step == m_lastVolumeStep)
            return;
        m_lastVolumeStep = step;
        // The row's own reading says whether its check is a selection or
        // an un-muted line (the master row is always a mute).
        TMixerReading r;
        TavoMixer->GetVolume(m_recordingDestination, RowConnection(row), r);
        const bool checked = WaveInSrcList->Checked(row);
        // The two kinds count in opposite ways: a checked row is state 1 in a selection list but 0
        // as a mute, where 1 means silent.
        const int32_t state = r.IsSelectList ? int32_t(checked) : int32_t(!checked);
        TavoMixer->SetVolume(m_recordingDestination, RowConnection(row), volume, -1, state);
        VolumeValue->SetCaption(VolumeThousandths(volume));
    });
}

void TAudioSourceWin::VolumeBarChange(plat::TObject*)
{
    ApplyRecordingVolume();
}

void TAudioSourceWin::WaveInSrcListClick(plat::TObject*)
{
    ShowRecordingVolume();
}

// The bar is first set to the row's own volume, since the write that follows sends volume and
// check together and would otherwise carry over another row's volume.
void TAudioSourceWin::WaveInSrcListClickCheck(plat::TObject*)
{
    ShowRecordingVolume();
    // No volume gives step -1, so the write goes through even though the check alone has changed.
    m_lastVolumeStep = -1;
    ApplyRecordingVolume();
    // Read back from the mixer, because activating one line of a selection list can turn off
    // another.
    ShowSourceChecks(false);
}

void TAudioSourceWin::WaveInSrcListDblClick(plat::TObject*)
{
    const int row = WaveInSrcList->ItemIndex();
    if (row < 0)
        return;
    // The check is flipped with its handler off and the handler is then called directly, so it
    // runs once whether or not SetChecked raises the event.
    Detached(WaveInSrcList->OnClickCheck, [&] { WaveInSrcList->SetChecked(row, !WaveInSrcList->Checked(row)); });
    WaveInSrcListClickCheck(WaveInSrcList);
}

// The arguments are ignored and the whole list is read again, so a change made in another program
// shows up here too.
void TAudioSourceWin::TavoMixerControlChange(plat::TObject*, int, int)
{
    ShowSourceChecks(false);
    ShowRecordingVolume();
}

void TAudioSourceWin::WaveInSrcListMeasureItem(plat::TObject*, int, int& Height)
{
    plat::TCanvas* canvas = WaveInSrcList->Canvas();
    // Without a canvas a row is 14 + 6 = 20 high; the 6 leaves 3 above and below the text when it
    // is drawn centred.
    Height = (canvas ? canvas->TextHeight("TestStringHeightText") : 14) + 6;
}

void TAudioSourceWin::WaveInSrcListDrawItem(plat::TObject*, int Index, const plat::TRect& Rect, int)
{
    plat::TCanvas* canvas = WaveInSrcList->Canvas();
    if (!canvas || Index < 0 || Index >= WaveInSrcList->ItemCount())
        return;
    canvas->FillRect(Rect);
    const std::string text = WaveInSrcList->Item(Index);
    canvas->TextOut(Rect.Left + 5, Rect.Top + (Rect.Height() - canvas->TextHeight(text)) / 2, text);
}

// A failed selection disables its button until the device is selected again. The list is read
// again in either case.
void TAudioSourceWin::AfterSelection(bool ok, plat::TButton* button)
{
    button->SetEnabled(ok);
    ShowSourceChecks(true);
    ShowRecordingVolume();
}

// After a one-step selection the master becomes active too.
void TAudioSourceWin::CheckMasterRow()
{
    // Row 0 is the master here; a list with no source below it is left alone.
    if (m_hasMasterRow && WaveInSrcList->ItemCount() > 1 && !WaveInSrcList->Checked(0)) {
        Detached(WaveInSrcList->OnClickCheck, [&] { WaveInSrcList->SetChecked(0, true); });
        // The row must be selected before the handler is called, because the handler works on the
        // selected row and not on the one just checked.
        WaveInSrcList->SetItemIndex(0);
        WaveInSrcListClickCheck(WaveInSrcList);
    }
}

// CheckMasterRow stays outside the detached part, since its write goes through
// ApplyRecordingVolume, which detaches the mixer's handler itself.
void TAudioSourceWin::MicrophoneButClick(plat::TObject*)
{
    Detached(TavoMixer->OnControlChange,
             [&] { AfterSelection(SelectMicrophoneLine(WaveInDeviceIndex, true), MicrophoneBut); });
    CheckMasterRow();
}

void TAudioSourceWin::MixedButClick(plat::TObject*)
{
    Detached(TavoMixer->OnControlChange, [&] {
        AfterSelection(SelectMixedLine(WaveInDeviceIndex, true, MixKeyword(), StereoKeyword()), MixedBut);
    });
    CheckMasterRow();
}

// The system's settings know no mixer numbers: the input devices' page.
void TAudioSourceWin::SetRecordingVolumeClick(plat::TObject*)
{
    OpenSoundSettings(kSoundSettingsInputDevices);
}

// The mixer and list move to the new device first. The restart needs no stop of its own, as
// StartTest begins with one, and it takes the mode from the engine's RecordToFile.
void TAudioSourceWin::WaveInDeviceChange(plat::TObject*)
{
    SelectWaveInDevice(SelectedDeviceId());
    // A running test goes on, on the new device and in the same mode.
    if (m_engine->WaveInOpen())
        TestButClick(m_engine->RecordToFile ? RecordBut : TestBut);
}

void TAudioSourceWin::TestButClick(plat::TObject* Sender)
{
    (void)StartTest(TestDefaultPlayChk->Checked(), Sender == RecordBut);
}

// The engine is stopped first, because ShowIdleButtons looks on the disk for the recorded file to
// decide whether it can be played.
void TAudioSourceWin::StopButClick(plat::TObject*)
{
    m_engine->StopTest();
    ShowIdleButtons();
}
