/*
 * Lets the user choose a recording source and, where the source has a recording mixer, see and set
 * its volume. A choice from the list or from the two shortcut buttons goes through
 * WaveInDeviceChange, which stops a running test and then calls SelectWaveInDevice. That binds
 * TavoMixer to the device and sets m_recordingDestination and m_hasMaster, on which the volume
 * methods rely to address the right line.
 */
#include "audio/AudioSource4VWin.h"

#include "audio/AudioSourceUtil.h"
#include "core/Folders.h"
#include "core/FormPlacement.h"
#include "core/LanguageFile.h"
#include "core/SystemInfo.h"


TAudioSource4VWin* AudioSource4VWin = nullptr;


TAudioSource4VWin::TAudioSource4VWin(plat::TComponent* owner) : TAudioSourceWinBase(owner, "TAUDIOSOURCE4VWIN")
{
    LoadFormResource("AudioSource4VWin", SharedHandlers<TAudioSource4VWin>());
    Bind(PanVolume, "PanVolume");
    Bind(PanTestPlay, "PanTestPlay");
    SetUpShared(TestWindowKind::Vista);
    SetDefaultFormFont(*this);

    ApplySharedCaptions();
    ShowStartState();
}

std::string SystemPlaybackDeviceText()
{
    return LangStr("QX_Update_18", "TabSystem") + " " + LangStr("QX_Update_27", "Playback") + " " +
           LangStr("QX_Update_27", "Device");
}

std::string TAudioSource4VWin::FirstItemText() { return SystemPlaybackDeviceText(); }

void TAudioSource4VWin::SelectWaveInDevice(int32_t id)
{
    WaveInDeviceIndex = id;
    PanTestPlay->SetVisible(id == -1);
    ShowDeviceItem(id);
    // The mixer is bound first, since the destination, the master flag and the volume shown are
    // all read from it. A destination of -1 also keeps m_hasMaster false.
    TavoMixer->ReinitWaveInDevID(uint32_t(id));
    m_recordingDestination = RecordingDestinationIndex(*TavoMixer);
    m_hasMaster = m_recordingDestination >= 0 && TavoMixer->EnabledMasterControl(m_recordingDestination);
    ShowRecordingVolume();
    MixedBut->SetEnabled(true);
    MicrophoneBut->SetEnabled(true);
}

void TAudioSource4VWin::ShowRecordingVolume()
{
    if (m_recordingDestination < 0) {
        // A source without a mixer of its own has no volume to show.
        PanVolume->SetVisible(false);
        VolumeBar->SetEnabled(false);
        VolumeValue->SetCaption("");
        return;
    }
    Detached(VolumeBar->OnChange, [this] {
        TMixerReading r;
        // Line -1 is the destination's master; without one the first connection takes its place.
        TavoMixer->GetVolume(m_recordingDestination, m_hasMaster ? -1 : 0, r);
        m_isSelectList = r.IsSelectList;
        VolumeBar->SetEnabled(!r.VolumeDisabled);
        // The bar runs the other way round: position 0 is full volume and Max is silence.
        VolumeBar->SetPosition(VolumeBar->Max() - r.LeftVolume);
        VolumeValue->SetCaption(VolumeThousandths(r.LeftVolume));
    });
}

void TAudioSource4VWin::VolumeBarChange(plat::TObject*)
{
    if (m_recordingDestination < 0)
        return;
    // The mixer's change event is kept out of this block, so that the window's own write does not
    // come back through ShowRecordingVolume and move the bar under the user.
    Detached(TavoMixer->OnControlChange, [this] {
        const int32_t volume = VolumeBar->Max() - VolumeBar->Position();
        // A move within the same 65 units is dropped: 6500 and 6540 both give step 100, while 6565
        // gives 101 and is written.
        const int32_t step = volume / 65;
        if (step == m_lastVolumeStep)
            return;
        m_lastVolumeStep = step;
        TavoMixer->SetVolume(m_recordingDestination, m_hasMaster ? -1 : 0, volume, -1, m_isSelectList ? 1 : 0);
        VolumeValue->SetCaption(VolumeThousandths(volume));
    });
}

void TAudioSource4VWin::TavoMixerControlChange(plat::TObject*, int, int)
{
    ShowRecordingVolume();
}

void TAudioSource4VWin::WaveInDeviceChange(plat::TObject*)
{
    StopButClick(nullptr);
    SelectWaveInDevice(SelectedDeviceId());
}

void TAudioSource4VWin::MicrophoneButClick(plat::TObject*)
{
    const int32_t d = FindMicrophoneDevice();
    if (d < 0)
        return;
    // Item 0 is the system playback with id -1, so the recording devices start at 1.
    for (int i = 1; i < WaveInDevice->ItemCount(); ++i)
        if (WaveInDevice->ItemData(i) == d) {
            WaveInDevice->SetItemIndex(i);
            WaveInDeviceChange(WaveInDevice);
            return;
        }
}

void TAudioSource4VWin::MixedButClick(plat::TObject*)
{
    if (WaveInDevice->ItemCount() == 0)
        return;
    WaveInDevice->SetItemIndex(0);
    WaveInDeviceChange(WaveInDevice);
}

void TAudioSource4VWin::TestButClick(plat::TObject* Sender)
{
    if (!StartTest(TestDefaultPlayChk->Checked() && WaveInDeviceIndex == -1, Sender == RecordBut))
        return;
    if (WaveInDeviceIndex != -1 && m_recordingDestination >= 0)
        PanVolume->SetVisible(true);
}

void TAudioSource4VWin::StopButClick(plat::TObject*)
{
    m_engine->StopTest();
    ShowIdleButtons();
    PanVolume->SetVisible(false);
}
