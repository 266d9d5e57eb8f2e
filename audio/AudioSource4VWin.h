#pragma once
// The audio-source window Linux shows: the system playback or a recording
// device as the source, the recording volume of the chosen device (while
// it is tested), the system's preferred devices and the test panel.
//
// Open it as the openers do: construct, set InstanceHandle, call
// SelectWaveInDevice with the current id, place and show it modally, then
// read WaveInDeviceIndex (OK and the close box alike) and free it.
#include "audio/AudioSourceWinBase.h"

class TAudioSource4VWin : public TAudioSourceWinBase {
public:
    explicit TAudioSource4VWin(plat::TComponent* owner);
    const char* ClassName() const override { return "TAudioSource4VWin"; }

    void SelectWaveInDevice(int32_t id) override;

    plat::TPanel* PanVolume = nullptr;
    plat::TPanel* PanTestPlay = nullptr;

    void VolumeBarChange(plat::TObject* Sender);
    void TavoMixerControlChange(plat::TObject* Sender, int MixerH, int ID);
    void TestButClick(plat::TObject* Sender);
    void StopButClick(plat::TObject* Sender) override;
    void MicrophoneButClick(plat::TObject* Sender);
    void MixedButClick(plat::TObject* Sender);
    void WaveInDeviceChange(plat::TObject* Sender);

    bool HasMaster() const { return m_hasMaster; }
    int RecordingDestination() const { return m_recordingDestination; }

protected:
    std::string FirstItemText() override;

private:
    void ShowRecordingVolume();

    bool m_hasMaster = false;
    bool m_isSelectList = false;
};

extern TAudioSource4VWin* AudioSource4VWin;

// The first source of every device list: "System Playback Device" (id -1).
std::string SystemPlaybackDeviceText();
