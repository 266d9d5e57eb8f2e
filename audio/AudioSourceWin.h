#pragma once
// The audio-source window of the older systems, where a device records
// what its mixer routes to the recording destination: the source lines as
// check marks (checked = active), the selected line's volume, the device
// list with the wave mapper first, and the test panel. Linux shows the
// newer window; this one runs against any mixer the platform offers.
// Opened like TAudioSource4VWin.
#include "audio/AudioSourceWinBase.h"

class TAudioSourceWin : public TAudioSourceWinBase {
public:
    explicit TAudioSourceWin(plat::TComponent* owner);
    const char* ClassName() const override { return "TAudioSourceWin"; }

    void SelectWaveInDevice(int32_t id) override;

    plat::TCheckListBox* WaveInSrcList = nullptr;
    plat::TLabel* WaveInSrcListCap = nullptr;
    plat::TEdit* SrcLineNames = nullptr;
    plat::TLabel* MixerDevCap = nullptr;
    plat::TLabel* MixerDev = nullptr;
    plat::TButton* SetRecordingVolume = nullptr;
    plat::TLabel* WhatIsCheckCap = nullptr;
    plat::TLabel* WhatIsCheck = nullptr;

    void VolumeBarChange(plat::TObject* Sender);
    void WaveInSrcListDrawItem(plat::TObject* Control, int Index, const plat::TRect& Rect, int State);
    void WaveInSrcListMeasureItem(plat::TObject* Control, int Index, int& Height);
    void WaveInSrcListClick(plat::TObject* Sender);
    void WaveInSrcListClickCheck(plat::TObject* Sender);
    void WaveInSrcListDblClick(plat::TObject* Sender);
    void TavoMixerControlChange(plat::TObject* Sender, int MixerH, int ID);
    void TestButClick(plat::TObject* Sender);
    void StopButClick(plat::TObject* Sender) override;
    void MicrophoneButClick(plat::TObject* Sender);
    void MixedButClick(plat::TObject* Sender);
    void SetRecordingVolumeClick(plat::TObject* Sender);
    void WaveInDeviceChange(plat::TObject* Sender);

    bool HasMasterRow() const { return m_hasMasterRow; }
    // The connection a row stands for (-1 the master row).
    int RowConnection(int row) const { return m_hasMasterRow ? row - 1 : row; }

protected:
    std::string FirstItemText() override;

private:
    void ShowSourceChecks(bool select);
    void ShowRecordingVolume();
    void ApplyRecordingVolume();
    void AfterSelection(bool ok, plat::TButton* button);
    void CheckMasterRow();

    bool m_hasMasterRow = false;
};

extern TAudioSourceWin* AudioSourceWin;
