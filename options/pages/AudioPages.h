#pragma once
// The Audio group (recording device, source, the MP3 and Ogg pages) with
// the format choosers every audio sub-page's "set" button uses; and the
// rules that need no window (any thread): the corrections a chosen PCM
// format gets for the output type, the MP3 encoding-mode conversions and
// the format texts.
#include "options/GroupPage.h"
#include "platform/riff/RiffFormats.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace opt::audio {

// The PCM format chooser's kinds.
enum PcmKind : int { kPcmWmv = 1, kPcmRm = 2, kPcmMov = 3 };

// What the writer of `kind` can take: WMV has no 16-bit stereo at 8000 or
// 32000 Hz nor 16-bit mono at 11025 or 16000 Hz; MOV takes 8 or 16 bits.
// Block alignment and bytes per second follow. RM is left as it is.
void CorrectPcmChoice(int kind, plat::riff::WaveFormatEx& format);

// The MP3 page's encoding mode: stored 7 is item 0 ("Fast"), 3 item 2
// ("Quality"), anything else item 1; and back.
int Mp3EncModeItem(int32_t mode);
uint16_t Mp3EncModeValue(int item);

// " MP3, 24000 Hz, 64 kbps, Stereo" without the leading blank.
std::string Mp3FormatInfo(const uint8_t* block, size_t blockBytes, uint16_t kbps);
// "Ogg Vorbis, 44100 Hz, 112 kbps, Stereo".
std::string OggFormatInfo(const uint8_t* block, size_t blockBytes, uint16_t kbps);

// The device list's item of a stored device id: the item that keeps the id,
// else item 0; -1 for an empty list. `ids` are the items' ids in order.
int DeviceItemOf(int32_t id, const int64_t* ids, int count);

} // namespace opt::audio

namespace opt {

class AudioPage : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable& table) override;

    void AudioRecChkClick(plat::TObject* Sender);
    void WaveInDeviceChange(plat::TObject* Sender);
    void MixedButClick(plat::TObject* Sender);
    void MicrophoneButClick(plat::TObject* Sender);
    void AudioSourceButClick(plat::TObject* Sender);
    void MP3AudioSetButClick(plat::TObject* Sender);
    void OggAudioSetButClick(plat::TObject* Sender);
    // The device page's steps: the list keeps each item's device id (-1 for
    // the system playback, the first item).
    void FillWaveInDevices(int32_t id);
    void RefreshAudioSourceButtons();
    void SelectAllSoundsSource();
    void SelectMicrophoneSource();
    void OpenAudioSourceWindow();

    // The steps the other pages use: every audio format text; the choosers
    // of the AVI sound, of PCM (kind 1 WMV, 2 RM, 3 MOV) and of MP3.
    void ShowAudioSetInfo();
    void ChooseAviAudioFormat();
    void ChoosePcmAudioFormat(int kind);
    void ChooseMp3Format();
};

} // namespace opt
