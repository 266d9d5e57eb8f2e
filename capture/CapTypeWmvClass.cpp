#include "capture/CapTypeWmvClass.h"

#include "capture/AudioTimeline.h"
#include "capture/CaptureAudioInput.h"
#include "capture/CaptureStart.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "core/Settings.h"

using namespace plat::wm;

TCapTypeWmvClass::TCapTypeWmvClass()
{
    TypeCode = kTypeCodeWmv;
    IsVideo = true;
}

void TCapTypeWmvClass::SetFileName(const std::string& name)
{
    TCapTypeRootClass::SetFileName(name);
    FileName += ".wmv";
}

std::string TCapTypeWmvClass::AudioCodecMissingText() { return LangStr("QX_Update_20", "InspectASFAudio"); }
std::string TCapTypeWmvClass::CreateFailedText() { return LangStr("QX_Update_10", "FailCreateASFFile"); }
std::string TCapTypeWmvClass::VbrAudioMissingText() { return LangStr("QX_WmvPages", "NoVbrAudio"); }

namespace {

// True when the audio codec lists variable-rate formats (one pass).
bool AudioCodecHasVbrFormats(int32_t codecIndex)
{
    std::unique_ptr<IWMCodecInfo3> info;
    if (Failed(WexCreateCodecInfo(info)) || !info || codecIndex < 0)
        return false;
    uint32_t count = 0;
    const HRESULT r = info->SetCodecEnumerationSetting(WMMEDIATYPE_Audio, uint32_t(codecIndex), kVbrEnabledSetting, true);
    return !Failed(r) && !Failed(info->GetCodecFormatCount(WMMEDIATYPE_Audio, uint32_t(codecIndex), count)) &&
           count > 0;
}

} // namespace

std::string WmvStartRefusal()
{
    const bool sound = AudioRec || (MouseCursorAdd && MouseSoundAdd);
    if (sound && AsfEncodingModeA == 2 && !AudioCodecHasVbrFormats(AsfAudioCodecId))
        return TCapTypeWmvClass::VbrAudioMissingText();
    return {};
}

bool TCapTypeWmvClass::OpenWriter(std::string& error)
{
    error = CreateFailedText();
    FrameBytes = int32_t(((int64_t(OutWidth) * ColorBits + 31) / 32) * 4 * OutHeight);
    if (AudioRec)
        AudioPath = std::make_unique<TCaptureAudioInput>();
    SetupAudioCapture();
    PrepareClickSound();
    if (AudioRecording)
        SetAudioFormat(RecFormatFields());
    else if (Click.ClickReady)
        SetAudioFormat(Click.ClickFormat);

    if (HasSound() && AsfEncodingModeA != 0 && (AsfAudioCodecId < 0 || AsfAudioFormatIndex < 0)) {
        error = AudioCodecMissingText();
        return false;
    }
    // Without this the profile fails and the user reads only that the file
    // could not be made, not why.
    if (HasSound() && AsfEncodingModeA == 2 && !AudioCodecHasVbrFormats(AsfAudioCodecId)) {
        error = VbrAudioMissingText();
        return false;
    }
    if (AsfEncodingModeV != 0 && AsfVideoCodecId < 0)
        return false;

    std::unique_ptr<WmProfile> profile;
    if (Failed(BuildAsfProfile(profile)) || !profile)
        return false;
    std::unique_ptr<IWMWriter> writer = InstalledWmFormat().CreateWriter();
    if (!writer || Failed(writer->SetProfile(*profile)) || Failed(writer->SetSyncTolerance(500)) ||
        Failed(writer->SetOutputFilename(FileName)))
        return false;
    VideoInput = AudioInput = kNoAsfInput;
    if (Failed(ConfigureAsfInputs(writer.get())) || VideoInput == kNoAsfInput ||
        (AudioInput == kNoAsfInput && HasSound()))
        return false;
    plat::MutexLock lock(SinkLock);
    SetWriter(std::move(writer));
    SetAsfAttributes();
    if (Failed(Writer->BeginWriting())) {
        // Nothing was written: the writer leaves no file behind.
        SetWriter(nullptr);
        return false;
    }
    return true;
}

void TCapTypeWmvClass::StartRecording()
{
    if (!PrepareCapture())
        return;
    std::string error;
    if (!OpenWriter(error)) {
        ReportStartError(error);
        return;
    }
    StartFrameCoder();
    BeginRecording();
}

void TCapTypeWmvClass::WriteVideoFrame()
{
    if (!HasWriter() || FileStopped())
        return;
    // Only a frame of the configured size and depth is copied, and never
    // more than the engine's frame holds. It is coded on the coder's thread;
    // with the coder behind it is skipped and counted.
    if (FrameBits && FrameBytes > 0 && FrameMatchesOutput() && FrameImageBytes() >= size_t(FrameBytes))
        HandFrameOn(Frames(), size_t(FrameBytes));
    if (Click.ClickReady)
        CheckMouseClick();
}

void TCapTypeWmvClass::WriteClickSound(bool newClick)
{
    if (!HasWriter() || AudioInput == kNoAsfInput)
        return;
    Timeline.WriteClickSound(AudioSink(), newClick);
}

void TCapTypeWmvClass::ShutdownCapture()
{
    TCapTypeRootAsfClass::ShutdownCapture(); // the file is finished and its markers written
    PlayStopSound();
}

std::unique_ptr<TCapTypeRootClass> MakeWmvCaptureType(const CaptureClassChoice&)
{
    return std::make_unique<TCapTypeWmvClass>();
}
