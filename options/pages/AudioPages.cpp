// The audio pages: recording device, source and format, and the format
// choosers every audio sub-page's "set" button uses.
#include "options/pages/AudioPages.h"

#include "audio/AudioSource4VWin.h"
#include "audio/AudioSourceUtil.h"
#include "audio/AudioSourceWin.h"
#include "capture/AudioFormatUtil.h"
#include "core/LanguageFile.h"
#include "core/RunState.h"
#include "core/TextTrim.h"
#include "media/ML3FormatListWin.h"
#include "media/Mp3VbrEncoderClass.h"
#include "media/QtEncoderClass.h"
#include "options/OptionWin.h"
#include "options/pages/AsfPages.h"
#include "options/pages/MovRmPages.h"
#include "platform/Platform.h"
#include "platform/vcl/StdControls.h"
#include "platform/wave/Wave.h"

#include <vector>

using namespace opt;
using plat::riff::WaveFormatEx;

namespace opt::audio {

// Adjusts a chosen PCM format in place for the container. For WMV, 16-bit stereo at 8000 or 32000
// Hz drops to 8 bits, and 16-bit mono at 11025 or 16000 Hz becomes stereo. MOV accepts 8 or 16
// bits and turns any other depth into 16.
void CorrectPcmChoice(int kind, WaveFormatEx& f)
{
    if (kind == kPcmWmv) {
        const bool stereo16 = f.wBitsPerSample == 16 && f.nChannels == 2;
        const bool mono16 = f.wBitsPerSample == 16 && f.nChannels == 1;
        if (stereo16 && (f.nSamplesPerSec == 8000 || f.nSamplesPerSec == 32000))
            f.wBitsPerSample = 8;
        else if (mono16 && (f.nSamplesPerSec == 11025 || f.nSamplesPerSec == 16000))
            f.nChannels = 2;
    } else if (kind == kPcmMov) {
        if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16)
            f.wBitsPerSample = 16;
    } else {
        // Other kinds, RM among them, leave with their block size and byte rate exactly as the
        // dialog gave them.
        return;
    }
    // Both derived fields must follow the new depth and channels, block size first because the
    // byte rate uses it. Stereo at 32000 Hz cut from 16 to 8 bits goes from 4 to 2 bytes per block
    // and from 128000 to 64000 bytes per second.
    f.nBlockAlign = static_cast<uint16_t>(f.nChannels * f.wBitsPerSample / 8);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
}

// The stored values 7, 6 and 3 are items 0, 1 and 2. An unknown value such as 5 shows as item 1
// and is saved back as 6.
int Mp3EncModeItem(int32_t mode) { return mode == 7 ? 0 : mode == 3 ? 2 : 1; }

// The reverse of Mp3EncModeItem. No selection (-1) gives 6, the value of the default item.
uint16_t Mp3EncModeValue(int item) { return item == 0 ? 7 : item == 2 ? 3 : 6; }

namespace {
// The bit rate comes from its own setting, as the block supplies only the sample rate and the
// channels. 24000 Hz stereo at 64 gives "MP3, 24000 Hz, 64 kbps, Stereo"; a channel count other
// than 1 reads as Stereo.
std::string RateBitrateChannels(const char* name, const uint8_t* block, size_t blockBytes, uint16_t kbps)
{
    const WaveFormatEx f = plat::riff::ReadWaveFormat(block, blockBytes);
    return TrimBlanks(std::string(name) + ", " + std::to_string(f.nSamplesPerSec) + " Hz, " + std::to_string(kbps) +
                      " kbps" + (f.nChannels == 1 ? ", Mono" : ", Stereo"));
}
} // namespace

std::string Mp3FormatInfo(const uint8_t* block, size_t blockBytes, uint16_t kbps)
{
    return RateBitrateChannels("MP3", block, blockBytes, kbps);
}

std::string OggFormatInfo(const uint8_t* block, size_t blockBytes, uint16_t kbps)
{
    return RateBitrateChannels("Ogg Vorbis", block, blockBytes, kbps);
}

// Turns a device id into a list position. With ids {-1, 0, 2}, where device 1 was left out, id 2
// gives item 2, and id 1 gives item 0 because it is not found. An empty list gives -1, which means
// no selection.
int DeviceItemOf(int32_t id, const int64_t* ids, int count)
{
    if (count <= 0)
        return -1;
    if (id != -1)
        for (int i = 0; i < count; ++i)
            if (ids[i] == id)
                return i;
    return 0;
}

} // namespace opt::audio

namespace {

using namespace opt::audio;

constexpr size_t kFormatBytes = plat::riff::kWaveFormatExBytes;
constexpr uint16_t kMpegLayer3Tag = 0x55;

// A negative `bits` leaves the depth out of the comparison, which the Ogg row uses.
bool IsPcm(const uint8_t* block, uint16_t channels, uint32_t rate, int bits)
{
    const WaveFormatEx f = plat::riff::ReadWaveFormat(block, kFormatBytes);
    return f.wFormatTag == plat::riff::kWaveFormatPcm && f.nChannels == channels && f.nSamplesPerSec == rate &&
           (bits < 0 || f.wBitsPerSample == bits);
}

// Returns the settings block itself, not a copy, so writing through the pointer changes the stored
// format. An unknown kind gives null, on which ChoosePcmAudioFormat returns at once.
uint8_t* PcmBlock(int kind)
{
    switch (kind) {
    case kPcmWmv: return AsfWaveFormat;
    case kPcmRm: return RmWaveFormat;
    case kPcmMov: return MovWaveFormat;
    default: return nullptr;
    }
}

int GroupOfKind(int kind) { return kind == kPcmWmv ? kGroupAsf : kind == kPcmRm ? kGroupRm : kGroupMov; }

// The selected device's id; -1 for the first item or none.
int32_t SelectedDevice(plat::TForm& w)
{
    int32_t id = -1;
    Guard([&] {
        auto* list = w.Find<plat::TComboBox>("WaveInDevice");
        const int i = list->ItemIndex();
        // Item 0 is skipped on purpose: it stands for the default device, and id stays -1 for it,
        // just as when nothing is selected or the list cannot be read.
        if (i > 0 && i < list->ItemCount())
            id = static_cast<int32_t>(list->ItemData(i));
    });
    return id;
}

std::string MixKeyword1() { return LangStr("QX_Update_21", "Language_MIX"); }
std::string MixKeyword2() { return LangStr("QX_Update_21", "Language_STEREO"); }

// The MOV page's audio codec is the program's own MP3 ("tam3").
bool MovAudioIsMp3(TOptionWin& w)
{
    // Stays false when the list is missing or has no selection; the MOV page then shows its own
    // PCM format. The codec is recognised by the item's data or, failing that, by its text.
    bool mp3 = false;
    Guard([&] {
        auto* list = w.C<plat::TComboBox>("MovAudioCodec");
        const int i = list->ItemIndex();
        if (i >= 0 && i < list->ItemCount())
            mp3 = uint32_t(list->ItemData(i)) == kQtMp3Codec || TrimBlanks(list->Item(i)) == "MPEG Layer 3";
    });
    return mp3;
}

void SetInfoText(TOptionWin& w, const char* name, const std::string& text)
{
    // One Guard per label, so a label that cannot be reached does not keep ShowAudioSetInfo from
    // updating the rest.
    Guard([&] { w.C<plat::TControl>(name)->SetCaption(text); });
}

} // namespace

PageGroup AudioPage::Rows()
{
    PageGroup g{kGroupAudio, "audio", {}};
    g.rows.push_back(Check("AudioRecChk", AudioRec, true, "TabAudioDevice"));
    g.rows.push_back(Radio("AudioBufBlockTypeGp", AudioBufBlockType, 0, OutOfRange::Fallback, "TabAudioDevice"));

    BindingRow mp3Mode;
    mp3Mode.subPage = "TabAudioMp3";
    mp3Mode.load = [](plat::TForm& f) {
        auto* gp = f.Find<plat::TRadioGroup>("Mp3EncModeGpMP3");
        // If the first attempt fails, the group still gets its default item.
        if (!Guard([&] { gp->SetItemIndex(Mp3EncModeItem(Mp3EncModeMp3)); }))
            gp->SetItemIndex(1);
    };
    mp3Mode.save = [](plat::TForm& f) {
        // The value is preset to 6 so that a failed read of the group stores the default mode, not
        // an undefined one.
        uint16_t v = 6;
        Guard([&] { v = Mp3EncModeValue(f.Find<plat::TRadioGroup>("Mp3EncModeGpMP3")->ItemIndex()); });
        Mp3EncModeMp3 = v;
    };
    // The format dialog writes straight into Mp3WaveFormat, so the format is compared from the
    // setting and only the mode from its control.
    mp3Mode.differs = [](plat::TForm& f) {
        return !IsPcm(Mp3WaveFormat, 2, 24000, 16) || f.Find<plat::TRadioGroup>("Mp3EncModeGpMP3")->ItemIndex() != 1;
    };
    mp3Mode.setDefault = [this](plat::TForm& f) {
        SetPcmFormat(Mp3WaveFormat, kWaveFormatBlockBytes, 24000);
        Mp3Bitrate = 64;
        Guard([&] { f.Find<plat::TRadioGroup>("Mp3EncModeGpMP3")->SetItemIndex(1); });
        // The labels are built from Mp3WaveFormat and Mp3Bitrate, so they are redrawn after both
        // have their default values.
        ShowAudioSetInfo();
    };
    g.rows.push_back(mp3Mode);

    BindingRow ogg;
    ogg.subPage = "TabAudioOgg";
    // Item 0 is the quality mode and item 1 the other one. On saving, no selection counts as the
    // other one, because only 0 is tested.
    ogg.load = [](plat::TForm& f) { f.Find<plat::TRadioGroup>("OggEncodingModeGp")->SetItemIndex(OggVbrQualityMode ? 0 : 1); };
    ogg.save = [](plat::TForm& f) { OggVbrQualityMode = f.Find<plat::TRadioGroup>("OggEncodingModeGp")->ItemIndex() == 0; };
    ogg.differs = [](plat::TForm& f) {
        return !IsPcm(OggWaveFormat, 2, 44100, -1) || OggBitrate != 112 || OggQuality != 300 ||
               f.Find<plat::TRadioGroup>("OggEncodingModeGp")->ItemIndex() != 0;
    };
    g.rows.push_back(ogg);

    // The device list; items keep their device ids, so a device left out
    // of the list cannot shift the ids of the ones after it.
    BindingRow device;
    device.subPage = "TabAudioDevice";
    // The order matters: the first row has already set the check box that AudioRecChkClick reads,
    // and the device list must be filled before the source buttons ask for the selected device.
    device.load = [this](plat::TForm&) {
        AudioRecChkClick(nullptr);
        FillWaveInDevices(WaveInDeviceId);
        RefreshAudioSourceButtons();
        ShowAudioSetInfo();
    };
    device.save = [](plat::TForm& f) { WaveInDeviceId = SelectedDevice(f); };
    // An empty list is no difference, so a machine without recording devices does not show as
    // changed. A filled list with nothing selected is one.
    device.differs = [](plat::TForm& f) {
        auto* list = f.Find<plat::TComboBox>("WaveInDevice");
        return list->ItemCount() > 0 && list->ItemIndex() != 0;
    };
    // Item 0 is the default device. The handler is then called so that the buffer option's
    // visibility and the Default state follow.
    device.setDefault = [this](plat::TForm& f) {
        auto* list = f.Find<plat::TComboBox>("WaveInDevice");
        if (list->ItemCount() > 0)
            list->SetItemIndex(0);
        AudioRecChkClick(nullptr);
    };
    g.rows.push_back(device);
    return g;
}

void AudioPage::AddHandlers(plat::HandlerTable& table)
{
    table.Add(On("AudioRecChkClick", this, &AudioPage::AudioRecChkClick));
    table.Add(On("WaveInDeviceChange", this, &AudioPage::WaveInDeviceChange));
    table.Add(On("MixedButClick", this, &AudioPage::MixedButClick));
    table.Add(On("MicrophoneButClick", this, &AudioPage::MicrophoneButClick));
    table.Add(On("AudioSourceButClick", this, &AudioPage::AudioSourceButClick));
    table.Add(On("MP3AudioSetButClick", this, &AudioPage::MP3AudioSetButClick));
    table.Add(On("OggAudioSetButClick", this, &AudioPage::OggAudioSetButClick));
}

// ---- the device page

void AudioPage::FillWaveInDevices(int32_t id)
{
    auto* list = Win().C<plat::TComboBox>("WaveInDevice");
    list->ClearItems();
    plat::IWave& wave = plat::Wave();
    // The first item carries -1, the id for the default device: the system playback entry on Vista
    // and later, the wave mapper before that. The mapper is left out when its capabilities cannot
    // be read.
    if (VistaOrLater) {
        list->AddItem(SystemPlaybackDeviceText(), -1);
    } else {
        plat::WAVEINCAPS caps;
        if (wave.waveInGetDevCaps(plat::WAVE_MAPPER, caps) == plat::MMSYSERR_NOERROR)
            list->AddItem(caps.szPname, -1);
    }
    const plat::UINT n = wave.waveInGetNumDevs();
    // A device whose capabilities cannot be read is skipped, so later items no longer sit at
    // device number plus one. The number is therefore kept as the item's data.
    for (plat::UINT d = 0; d < n; ++d) {
        plat::WAVEINCAPS caps;
        if (wave.waveInGetDevCaps(d, caps) == plat::MMSYSERR_NOERROR)
            list->AddItem(caps.szPname, int64_t(d));
    }
    std::vector<int64_t> ids;
    for (int i = 0; i < list->ItemCount(); ++i)
        ids.push_back(list->ItemData(i));
    // Ids are read back from the finished list, so the position found matches what is shown. A
    // stored device that has been unplugged falls back to item 0.
    list->SetItemIndex(DeviceItemOf(id, ids.data(), int(ids.size())));
}

void AudioPage::RefreshAudioSourceButtons()
{
    // From Vista on both buttons work by choosing a device, so they are enabled without asking the
    // mixer, and the labels for the mixer source are hidden.
    if (VistaOrLater) {
        for (const char* b : {"MixedBut", "MicrophoneBut"})
            Guard([&] { Win().C<plat::TControl>(b)->SetEnabled(true); });
        for (const char* l : {"AudioSourceCap", "AudioSource"})
            Guard([&] { Win().C<plat::TControl>(l)->SetVisible(false); });
    } else {
        const int32_t device = SelectedDevice(Win());
        // The same call that the button's click makes, but with false, so that here its result
        // only decides whether the button is enabled.
        Guard([&] { Win().C<plat::TControl>("MixedBut")->SetEnabled(SelectMixedLine(device, false, MixKeyword1(), MixKeyword2())); });
        Guard([&] { Win().C<plat::TControl>("MicrophoneBut")->SetEnabled(SelectMicrophoneLine(device, false)); });
        Guard([&] { Win().C<plat::TControl>("AudioSource")->SetCaption(GetActiveSourceNames(device)); });
    }
    Win().RefreshDefault(kGroupAudio);
}

void AudioPage::SelectAllSoundsSource()
{
    if (VistaOrLater) {
        // Refilling with -1 selects the first item, which on Vista and later is the system
        // playback.
        Guard([&] { FillWaveInDevices(-1); });
        RefreshAudioSourceButtons();
        return;
    }
    const int32_t device = SelectedDevice(Win());
    Guard([&] { Win().C<plat::TControl>("MixedBut")->SetEnabled(SelectMixedLine(device, true, MixKeyword1(), MixKeyword2())); });
    // The caption is read after the line has been selected, or it would still name the previous
    // source.
    Guard([&] { Win().C<plat::TControl>("AudioSource")->SetCaption(GetActiveSourceNames(device)); });
}

void AudioPage::SelectMicrophoneSource()
{
    if (VistaOrLater) {
        Guard([&] {
            // The refill leaves the system playback selected, which is the fallback when no
            // microphone is found or the found id is not in the list.
            FillWaveInDevices(-1);
            const int32_t d = FindMicrophoneDevice();
            auto* list = Win().C<plat::TComboBox>("WaveInDevice");
            if (d < 0)
                return; // the system playback stays selected
            // Starts at 1 because item 0 is the system playback and not a numbered device.
            for (int i = 1; i < list->ItemCount(); ++i)
                if (list->ItemData(i) == d) {
                    list->SetItemIndex(i);
                    break;
                }
        });
        // The return inside the Guard leaves only the lambda, so the buttons and the Default state
        // are updated with or without a microphone.
        RefreshAudioSourceButtons();
        return;
    }
    const int32_t device = SelectedDevice(Win());
    Guard([&] { Win().C<plat::TControl>("MicrophoneBut")->SetEnabled(SelectMicrophoneLine(device, true)); });
    Guard([&] { Win().C<plat::TControl>("AudioSource")->SetCaption(GetActiveSourceNames(device)); });
}

void AudioPage::OpenAudioSourceWindow()
{
    // The current device is passed in and the window's result goes back through a refill, so a
    // device that has vanished meanwhile ends at item 0.
    const int32_t id = SelectedDevice(Win());
    const int32_t chosen = VistaOrLater ? RunAudioSourceWindow(AudioSource4VWin, Win(), id)
                                        : RunAudioSourceWindow(AudioSourceWin, Win(), id);
    Guard([&] { FillWaveInDevices(chosen); });
    RefreshAudioSourceButtons();
}

void AudioPage::AudioRecChkClick(plat::TObject*)
{
    Guard([&] { Win().C<plat::TControl>("AudioBufBlockTypeGp")->SetVisible(Win().C<plat::TCheckBox>("AudioRecChk")->Checked()); });
    Win().RefreshDefault(kGroupAudio);
}

void AudioPage::WaveInDeviceChange(plat::TObject*) { RefreshAudioSourceButtons(); }
void AudioPage::MixedButClick(plat::TObject*) { SelectAllSoundsSource(); }
void AudioPage::MicrophoneButClick(plat::TObject*) { SelectMicrophoneSource(); }
void AudioPage::AudioSourceButClick(plat::TObject*) { Guard([&] { OpenAudioSourceWindow(); }); }
void AudioPage::MP3AudioSetButClick(plat::TObject*) { ChooseMp3Format(); }
// The Ogg page is hidden and its format is fixed: the button does nothing.
void AudioPage::OggAudioSetButClick(plat::TObject*) {}

// ---- the steps every audio sub-page uses

void AudioPage::ShowAudioSetInfo()
{
    // Everything here is read from the stored formats, apart from the MOV codec, so callers write
    // the format first and call this last.
    const auto described = [](const uint8_t* block) {
        return " " + TrimBlanks(GetAudioFormatText(block, kWaveFormatBlockBytes, WithTagName::Yes));
    };
    SetInfoText(Win(), "AviAudioSetInfo", described(AviWaveFormat));
    SetInfoText(Win(), "AsfAudioSetInfo", described(AsfWaveFormat));
    SetInfoText(Win(), "RmAudioSetInfo", described(RmWaveFormat));
    SetInfoText(Win(), "OggAudioSetInfo", " " + OggFormatInfo(OggWaveFormat, kFormatBytes, OggBitrate));
    const std::string mp3 = Mp3FormatInfo(Mp3WaveFormat, kFormatBytes, Mp3Bitrate);
    SetInfoText(Win(), "MP3AudioSetInfo", " " + mp3);
    SetInfoText(Win(), "MP3AudioSetInfo2", " " + mp3);
    // With MP3 as the MOV codec, MovWaveFormat does not describe the sound. The label then shows
    // the shared MP3 settings, and the MP3 mode group becomes visible.
    const bool movMp3 = MovAudioIsMp3(Win());
    Guard([&] { Win().C<plat::TControl>("Mp3EncModeGpMOV")->SetVisible(movMp3); });
    SetInfoText(Win(), "MovAudioSetInfo", movMp3 ? mp3 : described(MovWaveFormat));
    Guard([&] { Win().Mov().ShowMovAudioBitrate(); });
}

void AudioPage::ChooseAviAudioFormat()
{
    bool mp3InAvi = false;
    // If the box cannot be read, the flag stays false and the PCM chooser opens.
    Guard([&] { mp3InAvi = Win().C<plat::TCheckBox>("UseMP3InAviChk")->Checked(); });
    if (mp3InAvi) {
        // The AVI sound is the MP3 format then: the button opens that one.
        ChooseMp3Format();
        return;
    }
    const bool ok = Guard([&] {
        WaveFormatEx f = plat::riff::ReadWaveFormat(AviWaveFormat, kFormatBytes);
        // A nonzero result leaves the lambda normally, so `ok` is true and the stored format is
        // kept. Only a failure leads to the reset below.
        if (::ChoosePcmFormat(&Win(), "Sound Selection : AVI", f) != 0)
            return;
        if (f.wFormatTag == kMpegLayer3Tag) {
            // MP3 goes into AVI through the MP3 settings; the AVI format
            // itself stays PCM.
            SetPcmFormat(AviWaveFormat, kWaveFormatBlockBytes, 24000);
            Guard([&] { Win().C<plat::TCheckBox>("UseMP3InAviChk")->SetChecked(true); });
        } else {
            plat::riff::WriteWaveFormat(AviWaveFormat, f, kFormatBytes);
        }
        ShowAudioSetInfo();
    });
    if (!ok)
        SetPcmFormat(AviWaveFormat, kWaveFormatBlockBytes, 24000);
    Win().RefreshDefault(kGroupAvi);
}

void AudioPage::ChoosePcmAudioFormat(int kind)
{
    static const char* const kTitles[] = {"", "Sound Selection : WMV", "Sound Selection : RM", "Sound Selection : MOV"};
    uint8_t* block = PcmBlock(kind);
    if (!block)
        return;
    const bool ok = Guard([&] {
        // The dialog works on a copy, so AsfWaveFormat, RmWaveFormat or MovWaveFormat stays
        // unchanged until the choice has been accepted and corrected.
        WaveFormatEx f = plat::riff::ReadWaveFormat(block, kFormatBytes);
        if (::ChoosePcmFormat(&Win(), kTitles[kind], f) != 0)
            return;
        // The correction comes before the write because the WMV format list is then filled to fit
        // the stored block, and the info texts describe it too.
        CorrectPcmChoice(kind, f);
        plat::riff::WriteWaveFormat(block, f, kFormatBytes);
        if (kind == kPcmWmv)
            Guard([&] { (void)Win().Asf().FillAsfAudioFormats(false); });
        else if (kind == kPcmRm)
            Guard([&] { Win().Rm().ShowRmAudioBitrate(); });
        else
            Guard([&] { Win().Mov().ShowMovAudioBitrate(); });
        ShowAudioSetInfo();
    });
    // After a failure the block may be half updated, so it is set to a known format: 24000 Hz for
    // MOV, 22050 Hz for WMV and RM.
    if (!ok)
        SetPcmFormat(block, kWaveFormatBlockBytes, kind == kPcmMov ? 24000 : 22050);
    Win().RefreshDefault(GroupOfKind(kind));
}

void AudioPage::ChooseMp3Format()
{
    Guard([&] {
        TMp3VbrEncoderClass encoder;
        if (VistaOrLater) {
            // The limits are set before the format list is built, so that the list can take them
            // into account.
            encoder.AllowMono = false;
            encoder.Allow8Bit = false;
        }
        // Without the encoder library nothing could be recorded as MP3: the
        // dialog shows an empty list and the stored format stays.
        if (encoder.IsEncoderLoaded())
            encoder.BuildMp3FormatList();
        if (::ChooseMp3Format(&Win(), encoder, Mp3WaveFormat, Mp3Bitrate))
            ShowAudioSetInfo();
    });
    // This chooser opens from the AVI page as well as from the MP3 page, so the Default state to
    // refresh depends on the sub-page in view. On a sub-page not named here nothing is refreshed.
    const std::string sub = Win().VisibleSubPage();
    if (sub == "TabAudioAvi")
        Win().RefreshDefault(kGroupAvi);
    else if (sub == "TabAudioMp3")
        Win().RefreshDefault(kGroupAudio);
    else if (sub == "TabAudioMov")
        Win().RefreshDefault(kGroupMov);
}
