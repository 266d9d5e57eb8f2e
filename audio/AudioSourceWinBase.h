#pragma once
// What both audio-source windows share: the device list whose items keep
// their device ids, the system's preferred devices, the test panel over
// the test engine, the system's sound settings and the engine's messages.
//
// Threads: the UI thread.
#include "audio/AllWaveGrapView.h"
#include "audio/AudioTestEngine.h"
#include "audio/TavoMixer.h"
#include "core/FormPlacement.h"
#include "core/ProgramMain.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/Timer.h"

#include <memory>
#include <string>
#include <vector>

// Runs fn with the handler in `slot` taken off (the class library's detach
// and attach around a programmatic change).
template <class Event, class Fn>
void Detached(Event& slot, Fn fn)
{
    Event saved = std::move(slot);
    slot = nullptr;
    fn();
    slot = std::move(saved);
}

// A volume of 0..65535 as 0..1000, the fraction cut off.
inline std::string VolumeThousandths(int32_t volume)
{
    return std::to_string(int(double(volume) * 1000.0 / 65535.0));
}

// Registers the audio subsystem's control kinds with the form loader.
void RegisterAudioControlKinds();

// Opens the system's sound settings on a page (pavucontrol's --tab
// numbers); when no such program is installed, says so in a message box.
// True when it started.
bool OpenSoundSettings(int tab); // a failure shows its own message
inline constexpr int kSoundSettingsPlayback = 1;
inline constexpr int kSoundSettingsInputDevices = 4;

class TAudioSourceWinBase : public plat::TForm {
public:
    // The chosen source: -1 is the first item (the system playback, or the
    // wave mapper before Vista).
    int32_t WaveInDeviceIndex = -1;
    uintptr_t InstanceHandle = 0;

    TAudioTestEngine& Engine() const { return *m_engine; }

    // ---- controls both layouts have ----
    TTavoMixer* TavoMixer = nullptr;
    plat::TPanel* TestPan = nullptr;
    TAllWaveGrapView* AudioWaveGrap = nullptr;
    plat::TLabel* TestState = nullptr;
    plat::TTimer* PlayWaveDrawTimer = nullptr;
    plat::TButton* Ok = nullptr;
    plat::TButton* TestBut = nullptr;
    plat::TButton* RecordBut = nullptr;
    plat::TButton* PlayBut = nullptr;
    plat::TButton* StopBut = nullptr;
    plat::TButton* MicrophoneBut = nullptr;
    plat::TButton* MixedBut = nullptr;
    plat::TLabel* SysRecordingDevCap = nullptr;
    plat::TLabel* SysRecordingDev = nullptr;
    plat::TButton* SetSysDevice = nullptr;
    plat::TButton* RefreshBut = nullptr;
    plat::TLabel* WaveInDeviceCap = nullptr;
    plat::TComboBox* WaveInDevice = nullptr;
    plat::TLabel* SysPlaybackDevCap = nullptr;
    plat::TLabel* SysPlaybackDev = nullptr;
    plat::TButton* SetPlaybackVolume = nullptr;
    plat::TProgressBar* AudioProgressLeft = nullptr;
    plat::TTrackBar* VolumeBar = nullptr;
    plat::TLabel* VolumeValue = nullptr;
    plat::TLabel* VolumeCap = nullptr;
    plat::TCheckBox* TestDefaultPlayChk = nullptr;
    TAllWaveGrapView* PlayWaveGrap = nullptr;

    // Shows source `id`, binds the mixer to it and shows its lines.
    virtual void SelectWaveInDevice(int32_t id) = 0;
    // Stops a running test and shows the idle test panel.
    virtual void StopButClick(plat::TObject* Sender) = 0;
    // The id of the selected item (-1 for the first or none).
    int32_t SelectedDeviceId() const;
    // Selects the item of `id` without running OnChange; the first item
    // when no item has it.
    void ShowDeviceItem(int32_t id);
    void ShowSystemDevices();

    // Handlers both windows bind.
    void PlayButClick(plat::TObject* Sender);
    void PlayWaveDrawTimerTimer(plat::TObject* Sender);
    void TestDefaultPlayChkClick(plat::TObject* Sender);
    void WaveInDeviceDrawItem(plat::TObject* Control, int Index, const plat::TRect& Rect, int State);
    void FormDestroy(plat::TObject* Sender);
    void SetSysDeviceClick(plat::TObject* Sender);
    void SetPlaybackVolumeClick(plat::TObject* Sender);
    // Re-reads the devices; a running test goes on.
    void RefreshButClick(plat::TObject* Sender);

protected:
    TAudioSourceWinBase(plat::TComponent* owner, const std::string& windowClass);
    ~TAudioSourceWinBase() override;
    // Binds the shared controls, makes the engine and maps the messages.
    void SetUpShared(TestWindowKind kind);
    // The handlers both layouts name, bound to `Window`'s members.
    template <class Window>
    static plat::HandlerTable SharedHandlers()
    {
        return {
            plat::Handler("FormDestroy", &Window::FormDestroy),
            plat::Handler("VolumeBarChange", &Window::VolumeBarChange),
            plat::Handler("TavoMixerControlChange", &Window::TavoMixerControlChange),
            plat::Handler("TestButClick", &Window::TestButClick),
            plat::Handler("PlayButClick", &Window::PlayButClick),
            plat::Handler("StopButClick", &Window::StopButClick),
            plat::Handler("PlayWaveDrawTimerTimer", &Window::PlayWaveDrawTimerTimer),
            plat::Handler("MicrophoneButClick", &Window::MicrophoneButClick),
            plat::Handler("MixedButClick", &Window::MixedButClick),
            plat::Handler("SetSysDeviceClick", &Window::SetSysDeviceClick),
            plat::Handler("SetPlaybackVolumeClick", &Window::SetPlaybackVolumeClick),
            plat::Handler("WaveInDeviceDrawItem", &Window::WaveInDeviceDrawItem),
            plat::Handler("RefreshButClick", &Window::RefreshButClick),
            plat::Handler("WaveInDeviceChange", &Window::WaveInDeviceChange),
            plat::Handler("TestDefaultPlayChkClick", &Window::TestDefaultPlayChkClick),
        };
    }
    // The caption of the device list's first item, "" for none.
    virtual std::string FirstItemText() = 0;
    // Fills the list: the first item (id -1), then every wave-in device
    // whose caps can be read, each item keeping its id.
    void FillDeviceList(int32_t selectId);
    // The captions both layouts share, from the language file; the device
    // name labels emptied.
    void ApplySharedCaptions();
    // The shipped test sound beside the program: the box that plays it is
    // checked, or unchecked and disabled when the file is missing.
    void SetUpTestSound();
    // The state a window opens in, once its controls and captions are set:
    // no test, the test sound looked up, the system's devices shown, the
    // device list filled and its first item selected.
    void ShowStartState();
    // A test from the start: the test sound first when asked, then the
    // recording (into a file when asked). False, with what went wrong shown,
    // when either does not start; the busy buttons show otherwise.
    bool StartTest(bool withTestSound, bool toFile);
    // Test panel states.
    void ShowIdleButtons();
    void ShowBusyButtons();
    static std::string Joined(std::initializer_list<std::string> texts);
    void SetTestState(const std::string& text);

    std::unique_ptr<TAudioTestEngine> m_engine;
    int32_t m_lastVolumeStep = -1;
    int m_recordingDestination = -1;

private:
    void WMWomDone(plat::TMessage& msg);
    void WMTestWaveData(plat::TMessage& msg);
    void WMTestPlayDone(plat::TMessage& msg);
    void WMAudioLevel(plat::TMessage& msg);
};

// The openers' protocol: the window in its form variable, the current
// device shown, a modal run, and its choice however it was closed.
template <class Window>
int32_t RunAudioSourceWindow(Window*& form, plat::TForm& opener, int32_t device)
{
    form = new Window(&opener);
    form->InstanceHandle = AppInstanceHandle;
    form->SelectWaveInDevice(device);
    PlaceFormNear(form, &opener, true, true);
    try {
        form->ShowModal();
    } catch (...) {
        form->Free();
        form = nullptr;
        throw;
    }
    const int32_t chosen = form->WaveInDeviceIndex;
    form->Free();
    form = nullptr;
    return chosen;
}
