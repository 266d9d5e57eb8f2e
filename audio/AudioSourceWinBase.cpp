/*
 * Runs what the audio-source windows have in common: the shared controls, the list of wave-in
 * devices, the test engine and the system's sound settings. A derived constructor loads its form,
 * calls SetUpShared, which binds the controls and builds the engine over them, and then
 * ShowStartState, which calls back into the derived SelectWaveInDevice and StopButClick. Tests
 * start through StartTest or PlayButClick, and the engine reports through callbacks and window
 * messages. Device ids travel as item data in the list, because an item's position need not match
 * its id.
 */
#include "audio/AudioSourceWinBase.h"

#include "core/Folders.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "core/SystemInfo.h"
#include "platform/Platform.h"
#include "platform/system/System.h"
#include "platform/vcl/FormLoader.h"
#include "platform/vcl/Graphics.h"
#include "platform/wave/Wave.h"

#include <QPalette>
#include <QWidget>

#include <sys/stat.h>

// Called for each window made, so the view's kind is registered after a check that it is not known
// yet.
void RegisterAudioControlKinds()
{
    TTavoMixer::RegisterKind();
    if (!plat::IsComponentKind("TAllWaveGrapView"))
        plat::RegisterComponentKind("TAllWaveGrapView",
                                    [](plat::TComponent* owner) { return new TAllWaveGrapView(owner); });
}

bool OpenSoundSettings(int tab)
{
    // A page number of 4 becomes the argument --tab=4. Success means the program was started, not
    // that the user changed anything.
    if (plat::System().StartProgram({"pavucontrol", "--tab=" + std::to_string(tab)}, "").started)
        return true;
    ShowMsgBox(LangStr("AudioSourceWin", "WinTitle"), LangStr("AudioSourceWin", "NoSoundSettings"), 2);
    return false;
}

TAudioSourceWinBase::TAudioSourceWinBase(plat::TComponent* owner, const std::string& windowClass)
    : plat::TForm(owner, windowClass)
{
    // Done in the base constructor because it runs before the derived one loads its form, and the
    // loader must know these kinds by then.
    RegisterAudioControlKinds();
}

TAudioSourceWinBase::~TAudioSourceWinBase() = default;

std::string TAudioSourceWinBase::Joined(std::initializer_list<std::string> texts)
{
    std::string out;
    for (const std::string& t : texts) {
        // The blank goes in when there is text already, so an empty first word leaves none in
        // front: \"\", \"a\", \"b\" gives \"a b\".
        if (!out.empty())
            out += ' ';
        out += t;
    }
    return out;
}

void TAudioSourceWinBase::SetTestState(const std::string& text)
{
    TestState->SetCaption(text);
}

void TAudioSourceWinBase::ApplySharedCaptions()
{
    SetCaption(LangStr("AudioSourceWin", "WinTitle"));
    const std::string system = LangStr("QX_Update_18", "TabSystem");
    const std::string playback = LangStr("QX_Update_27", "Playback");
    const std::string device = LangStr("QX_Update_27", "Device");
    const std::string volume = LangStr("AudioSourceWin", "Volume");
    SysPlaybackDevCap->SetCaption(Joined({system, playback, device}) + " :");
    SysRecordingDevCap->SetCaption(Joined({system, LangStr("QX_Update_27", "Recording"), device}) + " :");
    WaveInDeviceCap->SetCaption(LangStr("QX_OptionWin", "WaveInDevice"));
    VolumeCap->SetCaption(volume);
    RefreshBut->SetCaption(LangStr("QX_Update_27", "Refresh"));
    SetSysDevice->SetCaption(Joined({system, device}));
    SetPlaybackVolume->SetCaption(Joined({playback, volume}));
    TestDefaultPlayChk->SetCaption(
        Joined({playback, LangStr("AudioSourceWin", "Test"), LangStr("QX_OptionWin", "TabAudio")}));
    Ok->SetCaption(LangStr("Common", "OkButton"));
    SysPlaybackDev->SetCaption("");
    SysRecordingDev->SetCaption("");
}

// The box starts from the system kind, and a missing sound file then overrides that.
void TAudioSourceWinBase::SetUpTestSound()
{
    // The name is simply appended, so GetAppDir must end with a separator.
    m_engine->TestSoundPath = GetAppDir() + "wd0001.wav";
    TestDefaultPlayChk->SetChecked(IsWinNT());
    struct stat st {};
    if (::stat(m_engine->TestSoundPath.c_str(), &st) != 0) {
        TestDefaultPlayChk->SetChecked(false);
        TestDefaultPlayChk->SetEnabled(false);
    }
    // Called directly so that the playback graph's colours match the box whichever way it was set;
    // the handler ignores its sender.
    TestDefaultPlayChkClick(nullptr);
}

// The list must be filled before the device is selected, since ShowDeviceItem does nothing on an
// empty list. StopButClick comes first and needs the engine, so SetUpShared must have run.
void TAudioSourceWinBase::ShowStartState()
{
    SetTestState("");
    StopButClick(nullptr);
    SetUpTestSound();
    ShowSystemDevices();
    FillDeviceList(-1);
    SelectWaveInDevice(-1);
}

// Needs the loaded form, whose controls it looks up by name. A derived window binds its own extra
// controls separately.
void TAudioSourceWinBase::SetUpShared(TestWindowKind kind)
{
    Bind(TavoMixer, "TavoMixer");
    Bind(TestPan, "TestPan");
    Bind(AudioWaveGrap, "AudioWaveGrap");
    Bind(TestState, "TestState");
    Bind(PlayWaveDrawTimer, "PlayWaveDrawTimer");
    Bind(Ok, "Ok");
    Bind(TestBut, "TestBut");
    Bind(RecordBut, "RecordBut");
    Bind(PlayBut, "PlayBut");
    Bind(StopBut, "StopBut");
    Bind(MicrophoneBut, "MicrophoneBut");
    Bind(MixedBut, "MixedBut");
    Bind(SysRecordingDevCap, "SysRecordingDevCap");
    Bind(SysRecordingDev, "SysRecordingDev");
    Bind(SetSysDevice, "SetSysDevice");
    Bind(RefreshBut, "RefreshBut");
    Bind(WaveInDeviceCap, "WaveInDeviceCap");
    Bind(WaveInDevice, "WaveInDevice");
    Bind(SysPlaybackDevCap, "SysPlaybackDevCap");
    Bind(SysPlaybackDev, "SysPlaybackDev");
    Bind(SetPlaybackVolume, "SetPlaybackVolume");
    Bind(AudioProgressLeft, "AudioProgressLeft");
    Bind(VolumeBar, "VolumeBar");
    Bind(VolumeValue, "VolumeValue");
    Bind(VolumeCap, "VolumeCap");
    Bind(TestDefaultPlayChk, "TestDefaultPlayChk");
    Bind(PlayWaveGrap, "PlayWaveGrap");

    // The host takes the control pointers by value, so they must be bound before this point; a
    // later Bind would not reach the engine.
    TestEngineHost host;
    host.window = Handle();
    host.audioWaveGrap = AudioWaveGrap;
    host.playWaveGrap = PlayWaveGrap;
    host.playWaveDrawTimer = PlayWaveDrawTimer;
    // The callbacks hold this window's pointer. That works because the window owns the engine and
    // the engine goes with it.
    host.setTestState = [this](const std::string& t) { SetTestState(t); };
    host.playTestChecked = [this] { return TestDefaultPlayChk->Checked(); };
    host.selectedSource = [this] { return SelectedDeviceId(); };
    host.setLevel = [this](int v) { AudioProgressLeft->SetPosition(v); };
    m_engine = std::make_unique<TAudioTestEngine>(kind, std::move(host));

    // Mapped after the engine is made, because several of these handlers use m_engine without a
    // test.
    MapMessage(plat::MM_WOM_DONE, &TAudioSourceWinBase::WMWomDone);
    MapMessage(WM_TEST_WAVEDATA, &TAudioSourceWinBase::WMTestWaveData);
    MapMessage(WM_TEST_PLAYDONE, &TAudioSourceWinBase::WMTestPlayDone);
    MapMessage(WM_AUDIO_LEVEL, &TAudioSourceWinBase::WMAudioLevel);
}

// Index 0 and no selection both give -1. Later items give their stored id and not their position:
// if device 0 cannot be read, device 1 sits at index 1 with id 1.
int32_t TAudioSourceWinBase::SelectedDeviceId() const
{
    const int i = WaveInDevice->ItemIndex();
    return i > 0 ? int32_t(WaveInDevice->ItemData(i)) : -1;
}

void TAudioSourceWinBase::ShowDeviceItem(int32_t id)
{
    if (WaveInDevice->ItemCount() == 0)
        return;
    // Index 0 stands unless a match is found, so -1 skips the search and an id that is no longer
    // listed falls back to the first item.
    int index = 0;
    for (int i = 0; id != -1 && i < WaveInDevice->ItemCount(); ++i)
        if (WaveInDevice->ItemData(i) == id)
            index = i;
    // Setting the index does not run OnChange.
    WaveInDevice->SetItemIndex(index);
}

// Clearing the list loses the selection, so a caller that wants to keep it must read the id
// beforehand and pass it in.
void TAudioSourceWinBase::FillDeviceList(int32_t selectId)
{
    WaveInDevice->ClearItems();
    plat::IWave& wave = plat::Wave();
    const std::string first = FirstItemText();
    if (!first.empty())
        WaveInDevice->AddItem(first, -1);
    const plat::UINT n = wave.waveInGetNumDevs();
    for (plat::UINT id = 0; id < n; ++id) {
        plat::WAVEINCAPS caps;
        // A device that cannot be read gets no item; the others keep their ids.
        if (wave.waveInGetDevCaps(id, caps) == plat::MMSYSERR_NOERROR)
            WaveInDevice->AddItem(caps.szPname, int64_t(id));
    }
    ShowDeviceItem(selectId);
}

// Both names are emptied first, so a query that fails leaves a blank and not the name of a former
// device.
void TAudioSourceWinBase::ShowSystemDevices()
{
    SysPlaybackDev->SetCaption("");
    SysRecordingDev->SetCaption("");
    plat::IWave& wave = plat::Wave();
    plat::UINT device = plat::WAVE_MAPPER;
    plat::WAVEOUTCAPS out;
    // The tests run from left to right: a preferred device must be reported and be a real number,
    // not the mapper, before its name is asked for.
    if (wave.waveOutGetPreferredDevice(device) == plat::MMSYSERR_NOERROR && device != plat::WAVE_MAPPER
        && wave.waveOutGetDevCaps(device, out) == plat::MMSYSERR_NOERROR)
        SysPlaybackDev->SetCaption(out.szPname);
    // Reset because the variable still holds the playback device's number, which means nothing
    // among the recording devices.
    device = plat::WAVE_MAPPER;
    plat::WAVEINCAPS in;
    if (wave.waveInGetPreferredDevice(device) == plat::MMSYSERR_NOERROR && device != plat::WAVE_MAPPER
        && wave.waveInGetDevCaps(device, in) == plat::MMSYSERR_NOERROR)
        SysRecordingDev->SetCaption(in.szPname);
}

// Also clears the status text, so a message that should stay has to be set after this call.
void TAudioSourceWinBase::ShowIdleButtons()
{
    SetTestState("");
    TestBut->SetEnabled(true);
    RecordBut->SetEnabled(true);
    struct stat st {};
    // Playing needs a recording that is really on the disk. The path is tested first, so an empty
    // one is not looked up.
    PlayBut->SetEnabled(!m_engine->TestFilePath.empty() && ::stat(m_engine->TestFilePath.c_str(), &st) == 0);
    StopBut->SetEnabled(false);
}

// The counterpart of ShowIdleButtons: while a test runs, stopping is the one action of these four
// left open.
void TAudioSourceWinBase::ShowBusyButtons()
{
    TestBut->SetEnabled(false);
    RecordBut->SetEnabled(false);
    PlayBut->SetEnabled(false);
    StopBut->SetEnabled(true);
}

// Plays the recorded file instead of the test sound. The running test is stopped first, and the
// mode is set before the start, as in StartTest.
void TAudioSourceWinBase::PlayButClick(plat::TObject*)
{
    m_engine->StopTest();
    m_engine->Mode = TAudioTestEngine::PlayMode::Recording;
    if (m_engine->StartTestPlayback())
        ShowBusyButtons();
    else
        m_engine->StopTest();
}

void TAudioSourceWinBase::PlayWaveDrawTimerTimer(plat::TObject*)
{
    m_engine->PlayWaveDrawTimerTimer();
}

// Also called from code, to bring the graph in line with the box.
void TAudioSourceWinBase::TestDefaultPlayChkClick(plat::TObject*)
{
    if (TestDefaultPlayChk->Checked()) {
        PlayWaveGrap->SetColor(plat::clBlack);
        PlayWaveGrap->SetLineColor(0x00FF00);
    } else {
        // The panel's own colour, also when it keeps the style's.
        const plat::TColor panel = TestPan->Color() == plat::clDefault
                                       ? plat::QColorToColor(TestPan->Widget()->palette().color(QPalette::Window))
                                       : TestPan->Color();
        // Line and background get the same colour, so the graph blends into the panel while no
        // test sound is wanted.
        PlayWaveGrap->SetColor(panel);
        PlayWaveGrap->SetLineColor(panel);
    }
}

void TAudioSourceWinBase::WaveInDeviceDrawItem(plat::TObject*, int Index, const plat::TRect& Rect, int)
{
    plat::TCanvas* canvas = WaveInDevice->Canvas();
    // An index outside the list, such as -1, draws nothing.
    if (!canvas || Index < 0 || Index >= WaveInDevice->ItemCount())
        return;
    canvas->FillRect(Rect);
    const std::string text = WaveInDevice->Item(Index);
    // Centred in height: text 14 high in an item of 20 starts 3 below its top.
    canvas->TextOut(Rect.Left + 2, Rect.Top + (Rect.Height() - canvas->TextHeight(text)) / 2, text);
}

void TAudioSourceWinBase::SetSysDeviceClick(plat::TObject*)
{
    OpenSoundSettings(kSoundSettingsInputDevices);
}

void TAudioSourceWinBase::SetPlaybackVolumeClick(plat::TObject*)
{
    OpenSoundSettings(kSoundSettingsPlayback);
}

void TAudioSourceWinBase::RefreshButClick(plat::TObject*)
{
    // Read before FillDeviceList clears the list. The ids are the device numbers, so the choice
    // survives by number and not by name.
    const int32_t id = SelectedDeviceId();
    ShowSystemDevices();
    FillDeviceList(id);
    SelectWaveInDevice(id);
}

// The test is stopped before the files are deleted, so that they are no longer being written or
// played.
void TAudioSourceWinBase::FormDestroy(plat::TObject*)
{
    m_engine->StopTest();
    m_engine->DeleteTestFiles();
}

// The driver's notice is turned into a message of our own, so the engine deals with the finished
// buffer after this handler has returned. LParam is the wave header's address, which must stay
// valid until that second message arrives.
void TAudioSourceWinBase::WMWomDone(plat::TMessage& msg)
{
    (void)plat::PostMessage(Handle(), WM_TEST_PLAYDONE, 0, msg.LParam); // to ourselves, inside our own handler
    msg.Result = 1;
}

void TAudioSourceWinBase::WMTestWaveData(plat::TMessage& msg)
{
    m_engine->OnTestWaveData(msg);
}

void TAudioSourceWinBase::WMTestPlayDone(plat::TMessage& msg)
{
    m_engine->OnTestPlayDone(msg);
}

// The level comes in LParam. The engine's setLevel callback moves the same bar without a message.
void TAudioSourceWinBase::WMAudioLevel(plat::TMessage& msg)
{
    AudioProgressLeft->SetPosition(int(msg.LParam));
    msg.Result = 1;
}

// Starts from a stopped engine, so it also serves to restart a running test on another device.
bool TAudioSourceWinBase::StartTest(bool withTestSound, bool toFile)
{
    m_engine->StopTest();
    bool started = true;
    if (withTestSound) {
        // Set before the start, since PlayButClick may have left the mode at the recorded file.
        m_engine->Mode = TAudioTestEngine::PlayMode::TestSound;
        started = m_engine->StartTestPlayback();
    }
    // The recording starts if the test sound did, or if none was asked for. The file flag is set
    // before the start and stays readable, so a device change can repeat the same mode.
    if (started) {
        m_engine->RecordToFile = toFile;
        started = m_engine->StartTestRecording();
    }
    if (!started) {
        // The reason is kept aside because StopTest can reach the status text through the engine's
        // callback. The stop is still needed: when the recording fails, the test sound may already
        // be playing.
        const std::string failure = TestState->Caption();
        m_engine->StopTest();
        SetTestState(failure);
        return false;
    }
    ShowBusyButtons();
    return true;
}
