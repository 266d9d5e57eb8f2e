/*
 * Drives a RealMedia job from set-up to release. The setters store parameters, which the steps run
 * by Open turn into a job with input pins, a file output, a profile and an audience before
 * starting it, so they must be called before Open. Samples from the allocator then go into the
 * pins. Close marks the end of the streams, waits for the event sink's finished flag, stops the
 * job and lets the objects go. Failures travel as HRESULTs, and a job's own reason or a timeout is
 * kept for LastError.
 */
#include "media/RmEncoderClass.h"

#include "core/Folders.h"
#include "core/LanguageFile.h"
#include "core/TextTrim.h"
#include "media/MediaFileName.h"
#include "media/RealAudioCodec.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <thread>
#include <vector>

namespace rm = plat::rm;
using rm::JobFailure;

namespace {

// The first failure of a run of calls that build one thing.
struct FirstFailure {
    rm::HRESULT r = rm::S_OK;
    void operator()(rm::HRESULT x)
    {
        // The calls all run, but once one has failed later results are dropped, so r names the
        // first cause.
        if (!rm::Failed(r))
            r = x;
    }
};

// The texts of the producer's reasons, in the order of plat::rm::JobFault.
constexpr LangKey kFaultTexts[] = {
    {"QX_RmFaults", "None"},
    {"QX_RmFaults", "NoDestination"},      {"QX_RmFaults", "NoAudience"},
    {"QX_RmFaults", "NoStream"},           {"QX_RmFaults", "NoMetadata"},
    {"QX_RmFaults", "MuxerMissing"},       {"QX_RmFaults", "FileNotWritable"},
    {"QX_RmFaults", "MuxerRefusedStreams"}, {"QX_RmFaults", "PacketRefused"},
    {"QX_RmFaults", "NotFinished"},        {"QX_RmFaults", "NotCutBack"},
    {"QX_RmFaults", "WriteStopped"},       {"QX_RmFaults", "PictureFormat"},
    {"QX_RmFaults", "FrameSize"},          {"QX_RmFaults", "PictureCoderMissing"},
    {"QX_RmFaults", "PictureCoderRefused"}, {"QX_RmFaults", "RepeatPicture"},
    {"QX_RmFaults", "PictureStream"},      {"QX_RmFaults", "PictureRefused"},
    {"QX_RmFaults", "PictureCoderFailed"}, {"QX_RmFaults", "NoMemory"},
    {"QX_RmFaults", "SoundFormat"},        {"QX_RmFaults", "SoundCoderMissing"},
    {"QX_RmFaults", "SoundCoderRefused"},  {"QX_RmFaults", "SoundResampler"},
    {"QX_RmFaults", "SoundStream"},        {"QX_RmFaults", "SoundNotResampled"},
    {"QX_RmFaults", "CoderRefusedInput"},  {"QX_RmFaults", "CoderFailed"},
    {"QX_RmFaults", "StartTimedOut"},      {"QX_RmFaults", "FinishTimedOut"},
};
// LastError uses the fault's number as the index, so a new reason needs its text at the matching
// place. The assertion compares the counts and would not notice a wrong order.
static_assert(std::size(kFaultTexts) == rm::kJobFaultCount, "one text for each reason");

} // namespace

// Gives an empty text while no failure is recorded; otherwise the translated reason, followed by
// the job's detail if it has one.
std::string TRmEncoderClass::LastError() const
{
    if (!m_lastFailure)
        return "";
    const std::string text = LangStr(kFaultTexts[size_t(m_lastFailure.fault)]);
    return m_lastFailure.detail.empty() ? text : text + " " + m_lastFailure.detail;
}

TRmEncoderClass::TRmEncoderClass()
{
    programFolder = TrimBlanks(GetAppDir());
    // Joined without a separator, so programFolder has to end in one.
    sdkFolder = programFolder + "RHPDlls10";
}

TRmEncoderClass::~TRmEncoderClass() { ReleaseAll(); }

// Numbers outside the known ones fall back to a default name here and in the functions below, so a
// setting out of range still gives the producer a valid word.
std::string TRmEncoderClass::VideoCodecName(int32_t codec) { return codec == 1 ? "rv9" : codec == 2 ? "rv8" : "rv10"; }
std::string TRmEncoderClass::VideoModeName(int32_t mode)
{
    return mode == 1 ? "smooth" : mode == 2 ? "sharp" : mode == 3 ? "slideshow" : "normal";
}
std::string TRmEncoderClass::AudioModeName(int32_t mode) { return mode == 1 ? "voice" : "music"; }
std::string TRmEncoderClass::ComplexityName(int32_t level)
{
    return level <= 0 ? "low" : level == 1 ? "medium" : "high";
}

void TRmEncoderClass::SetBitrateParams(int32_t type, int32_t average, int32_t maximum, int32_t quality)
{
    encodingType = type;
    averageBitrate = average;
    maximumBitrate = maximum;
    vbrQuality = quality;
}

void TRmEncoderClass::SetVideoParams(int32_t w, int32_t h, int32_t d, int32_t fps, int32_t codec, int32_t mode,
                                     int32_t keySeconds, int32_t speedLevel, plat::pixels::RowOrder rows)
{
    width = w;
    rowOrder = rows;
    height = h;
    depth = d;
    frameRate = fps;
    videoCodec = codec;
    videoMode = mode;
    maxKeyFrameInterval = keySeconds;
    // Maps a level of 0 to 100 onto the three steps of ComplexityName. Adding 0.49 before cutting
    // off puts the borders just above 25 and 75: 25 gives 0.99 and so 0, 26 gives 1.01 and so 1,
    // 76 gives 2.01 and so 2.
    videoComplexity = int32_t(std::trunc(speedLevel * 2 * 0.01 + 0.49));
    videoEnabled = true;
}

void TRmEncoderClass::SetAudioParams(int32_t codec, int32_t mode, int32_t level, const plat::riff::WaveFormatEx* f)
{
    // The mode is stored before the format is checked, so it changes even when the format is
    // refused. A refused format leaves the earlier one and audioEnabled as they were.
    audioMode = mode;
    if (!f || f->wFormatTag != plat::riff::kWaveFormatPcm || (f->wBitsPerSample != 16 && f->wBitsPerSample != 32))
        return;
    audioFormat = {};
    audioFormat.wFormatTag = f->wFormatTag;
    audioFormat.nChannels = f->nChannels;
    audioFormat.nSamplesPerSec = f->nSamplesPerSec;
    audioFormat.wBitsPerSample = f->wBitsPerSample;
    // Block size and byte rate are worked out anew instead of being copied, so they agree with the
    // other fields: 16-bit stereo at 44100 Hz gives 4 and 176400.
    audioFormat.nBlockAlign = uint16_t(f->nChannels * f->wBitsPerSample / 8);
    audioFormat.nAvgBytesPerSec = audioFormat.nBlockAlign * f->nSamplesPerSec;
    audioCodec = codec;
    audioLevel = level;
    audioEnabled = true;
}

void TRmEncoderClass::SetMetadata(const std::string& t, const std::string& a, const std::string& c)
{
    title = TrimBlanks(t);
    author = TrimBlanks(a);
    copyright = TrimBlanks(c);
}

// Clears the last failure and runs the steps until one fails. m_opened becomes true only after the
// last. Objects built before a failure stay in the members until ReleaseAll.
TRmEncoderClass::HRESULT TRmEncoderClass::Open(const std::string& fileName)
{
    m_lastFailure = {};
    m_opened = false;
    outputFileName = TrimBlanks(fileName);
    outputFileName = WithDefaultExtension(outputFileName, ".rm");
    twoPass = false;
    maxStartupLatency = 4.0;
    HRESULT r = rm::S_OK;
    // The order matters: the job comes from the factory, the profile is set on the output that
    // SetupOutput added, the streams go into that profile, and encoding starts once all is in
    // place.
    for (HRESULT (TRmEncoderClass::*step)() :
         {&TRmEncoderClass::LoadProducer, &TRmEncoderClass::CreateJob, &TRmEncoderClass::SetupInput,
          &TRmEncoderClass::SetupOutput, &TRmEncoderClass::SetupMediaProfile, &TRmEncoderClass::SetupStreams,
          &TRmEncoderClass::SetupTwoPassAndMetadata, &TRmEncoderClass::StartEncoding}) {
        r = (this->*step)();
        if (rm::Failed(r))
            return r;
    }
    m_opened = true;
    return r;
}

TRmEncoderClass::HRESULT TRmEncoderClass::LoadProducer()
{
    // The paths form one block of "name=folder" texts, each ended by a zero, with a second zero
    // after the last. The vector starts out filled with zeros, so that closing zero is already
    // there.
    std::vector<char> block(2048, '\0');
    size_t at = 0;
    for (const char* name : {"DT_Plugins", "DT_Codecs", "DT_EncSDK", "DT_Common"}) {
        const int n = std::snprintf(block.data() + at, block.size() - at, "%s=%s", name, sdkFolder.c_str());
        // The 2 leaves room for the entry's own zero and the closing one. snprintf returns the
        // full length even when it had to cut the text, so an overlong folder is caught here as
        // well.
        if (n < 0 || at + size_t(n) + 2 > block.size())
            return rm::E_FAIL;
        at += size_t(n) + 1;
    }
    // The producer is built in: there is no library to load from the folder.
    if (HRESULT r = rm::SetDLLAccessPath(block.data(), block.size()); rm::Failed(r))
        return r;
    return rm::HXTCreateJobFactory(jobFactory);
}

TRmEncoderClass::HRESULT TRmEncoderClass::CreateJob()
{
    if (!jobFactory)
        return rm::E_FAIL;
    if (HRESULT r = jobFactory->CreateJob(job); rm::Failed(r))
        return r;
    eventSink = std::make_unique<TRmEventSink>();
    // The job gets a plain pointer while this class keeps the ownership, so the sink must live
    // until it is unsubscribed. ReleaseAll keeps to that order.
    return job->Subscribe(eventSink.get());
}

TRmEncoderClass::HRESULT TRmEncoderClass::SetupInput()
{
    FirstFailure set;
    rm::BagPtr bag = jobFactory->CreatePropertyBag();
    set(bag->SetString("pluginType", "mediaSinkInput"));
    set(bag->SetBool("isRealTime", false));
    // Checked before the bag is used, so an input is never built from half-set properties.
    if (rm::Failed(set.r))
        return set.r;
    std::shared_ptr<rm::Input> input;
    if (HRESULT r = jobFactory->BuildInput(bag, *job, input); rm::Failed(r))
        return r;
    if (HRESULT r = job->SetInput(input); rm::Failed(r))
        return r;
    // A pin is fetched only for enabled media. The pin of a disabled one stays empty, and writing
    // to it gives E_FAIL.
    if (audioEnabled) {
        if (HRESULT r = input->GetPin("audioInputPin", audioPin); rm::Failed(r))
            return r;
        if (HRESULT r = audioPin->Enable(1); rm::Failed(r))
            return r;
        if (audioFormat.wFormatTag != plat::riff::kWaveFormatPcm)
            return rm::E_FAIL;
        audioPin->audio.sampleRate = audioFormat.nSamplesPerSec;
        if (audioFormat.wBitsPerSample == 16)
            audioPin->audio.sampleFormat = 0x408;
        else if (audioFormat.wBitsPerSample == 32)
            audioPin->audio.sampleFormat = 0x810;
        else
            return rm::E_FAIL;
        // Counts without a layout here, such as 3 or 8, make Open fail instead of being mapped to
        // a near one.
        switch (audioFormat.nChannels) {
        case 1: audioPin->audio.channelFormat = 4; break;
        case 2: audioPin->audio.channelFormat = 3; break;
        case 4: audioPin->audio.channelFormat = 0x107; break;
        case 5: audioPin->audio.channelFormat = 0x37; break;
        case 6: audioPin->audio.channelFormat = 0x3F; break;
        default: return rm::E_FAIL;
        }
    }
    if (videoEnabled) {
        if (HRESULT r = input->GetPin("videoInputPin", videoPin); rm::Failed(r))
            return r;
        if (HRESULT r = videoPin->Enable(1); rm::Failed(r))
            return r;
        videoPin->video.width = width;
        videoPin->video.height = height;
        videoPin->video.rowOrder = rowOrder;
        // Only these three depths have a colour format; any other ends Open with E_FAIL.
        switch (depth) {
        case 16: videoPin->video.colorFormat = 4; break;
        case 24: videoPin->video.colorFormat = 0; break;
        case 32: videoPin->video.colorFormat = 2; break;
        default: return rm::E_FAIL;
        }
        videoPin->video.frameRate = frameRate;
    }
    return rm::S_OK;
}

TRmEncoderClass::HRESULT TRmEncoderClass::SetupOutput()
{
    std::shared_ptr<rm::Output> output;
    if (HRESULT r = jobFactory->BuildOutput(output); rm::Failed(r))
        return r;
    // The output joins the job before it has a destination. The later steps fetch it back from the
    // job as output 0, so it has to be the first one added.
    if (HRESULT r = job->AddOutput(output); rm::Failed(r))
        return r;
    FirstFailure set;
    rm::BagPtr bag = jobFactory->CreatePropertyBag();
    set(bag->SetString("pluginType", "fileDestination"));
    set(bag->SetString("pluginName", "rn-file-realmedia"));
    set(bag->SetString("filename", outputFileName));
    if (rm::Failed(set.r))
        return set.r;
    rm::BagPtr destination;
    if (HRESULT r = jobFactory->BuildDestination(bag, destination); rm::Failed(r))
        return r;
    return output->AddDestination(destination);
}

// Hangs an empty profile on output 0 and sets its modes. BuildAudience gets this same profile back
// from the output to add the audience.
TRmEncoderClass::HRESULT TRmEncoderClass::SetupMediaProfile()
{
    std::shared_ptr<rm::Output> output;
    if (HRESULT r = job->GetOutput(0, output); rm::Failed(r))
        return r;
    std::shared_ptr<rm::MediaProfile> profile;
    if (HRESULT r = jobFactory->BuildMediaProfile(profile); rm::Failed(r))
        return r;
    if (HRESULT r = output->SetProfile(profile); rm::Failed(r))
        return r;
    if (HRESULT r = profile->SetVideoMode(VideoModeName(videoMode)); rm::Failed(r))
        return r;
    return profile->SetAudioMode(AudioModeName(audioMode));
}

TRmEncoderClass::HRESULT TRmEncoderClass::SetupStreams() { return BuildAudience(); }

// Builds the audience and puts it into the profile, then adds a stream for each enabled kind of
// media. The one FirstFailure serves all the bags and is checked before each build, so no object
// is made from a bag that refused a property.
TRmEncoderClass::HRESULT TRmEncoderClass::BuildAudience()
{
    std::shared_ptr<rm::Output> output;
    std::shared_ptr<rm::MediaProfile> profile;
    if (HRESULT r = job->GetOutput(0, output); rm::Failed(r))
        return r;
    if (HRESULT r = output->GetProfile(profile); rm::Failed(r))
        return r;
    FirstFailure set;
    rm::BagPtr bag = jobFactory->CreatePropertyBag();
    set(bag->SetString("name", "Custom audience"));
    set(bag->SetUInt("avgBitrate", uint32_t(averageBitrate)));
    set(bag->SetUInt("maxBitrate", uint32_t(maximumBitrate)));
    if (rm::Failed(set.r))
        return set.r;
    std::shared_ptr<rm::Audience> audience;
    if (HRESULT r = jobFactory->BuildAudience(bag, audience); rm::Failed(r))
        return r;
    if (HRESULT r = profile->AddAudience(audience); rm::Failed(r))
        return r;
    if (audioEnabled) {
        rm::BagPtr context = jobFactory->CreatePropertyBag();
        set(context->SetString("presentationType", videoEnabled ? "audio-video" : "audio-only"));
        set(context->SetString("audioMode", AudioModeName(audioMode)));
        // The choice works on a copy with adjusting off, so audioFormat keeps matching what
        // SetupInput gave the pin. Only the codec name and flavour are used from the result; its
        // bit rate is not passed on.
        plat::riff::WaveFormatEx f = audioFormat;
        const RealAudioChoice choice = ChooseRealAudioCodec(audioCodec, audioMode, audioLevel, f, false);
        rm::BagPtr stream = jobFactory->CreatePropertyBag();
        set(stream->SetString("pluginType", "audioStream"));
        set(stream->SetString("pluginName", "rn-audiocodec-realaudio"));
        set(stream->SetString("codecName", choice.codecName));
        set(stream->SetUInt("codecFlavor", uint32_t(choice.flavour)));
        set(stream->SetString("encodingComplexity", ComplexityName(audioComplexity)));
        set(stream->SetString("encodingType", "cbr"));
        set(stream->SetBag("streamContext", context));
        if (rm::Failed(set.r))
            return set.r;
        rm::BagPtr built;
        if (HRESULT r = jobFactory->BuildStream(stream, built); rm::Failed(r))
            return r;
        if (HRESULT r = audience->AddStream(built); rm::Failed(r))
            return r;
    }
    if (videoEnabled) {
        rm::BagPtr stream = jobFactory->CreatePropertyBag();
        set(stream->SetString("encodingType", encodingType == 1 ? "vbrBitrate" : encodingType == 2 ? "vbrQuality" : "cbr"));
        set(stream->SetString("pluginType", "videoStream"));
        set(stream->SetString("pluginName", "rn-videocodec-realvideo"));
        set(stream->SetUInt("avgBitrate", 0));
        set(stream->SetUInt("maxBitrate", 0));
        set(stream->SetString("codecName", VideoCodecName(videoCodec)));
        set(stream->SetUInt("quality", uint32_t(vbrQuality)));
        set(stream->SetDouble("maxFrameRate", frameRate));
        set(stream->SetDouble("maxStartupLatency", maxStartupLatency));
        set(stream->SetDouble("maxKeyFrameInterval", maxKeyFrameInterval));
        set(stream->SetString("encodingComplexity", ComplexityName(videoComplexity)));
        if (rm::Failed(set.r))
            return set.r;
        rm::BagPtr built;
        if (HRESULT r = jobFactory->BuildStream(stream, built); rm::Failed(r))
            return r;
        if (HRESULT r = audience->AddStream(built); rm::Failed(r))
            return r;
    }
    return rm::S_OK;
}

TRmEncoderClass::HRESULT TRmEncoderClass::SetupTwoPassAndMetadata()
{
    HRESULT r = job->SetBoolProperty("enableTwoPass", twoPass);
    // A refusal matters only if two passes were asked for. With twoPass off, as Open sets it, the
    // result is dropped and r is reused for the metadata.
    if (rm::Failed(r) && twoPass)
        return r;
    rm::BagPtr meta;
    if (r = job->GetMetadata(meta); rm::Failed(r))
        return r;
    // Blank texts are skipped, so the file gets no empty entries for them.
    for (const auto& [key, text] : {std::pair<const char*, const std::string*>{"Title", &title},
                                    {"Author", &author}, {"Copyright", &copyright}})
        if (!TrimBlanks(*text).empty())
            r = meta->SetString(key, *text);
    return r;
}

// Waits for a flag of the event sink in slices of kRmPollMs, because a job that has failed would
// never raise it. Between slices the job is asked for a failure, which ends the wait early. The
// result is true only if the flag was seen set. The limit is counted in slices, so it holds only
// roughly.
bool TRmEncoderClass::WaitFor(const std::atomic<bool>& flag, uint32_t limitMs)
{
    for (uint32_t waited = 0; !flag.load(); waited += kRmPollMs) {
        if (waited >= limitMs || !eventSink)
            return false;
        {
            std::unique_lock hold(eventSink->lock);
            // The condition is tested before sleeping and on each wake-up, so neither a flag that
            // is already set nor a wake-up without cause misleads the wait.
            eventSink->raised.wait_for(hold, std::chrono::milliseconds(kRmPollMs), [&] { return flag.load(); });
        }
        // A job that gave up raises nothing more.
        if (!flag.load() && job && job->Failure())
            return false;
    }
    return true;
}

TRmEncoderClass::HRESULT TRmEncoderClass::StartEncoding()
{
    if (!jobFactory || !job || !eventSink)
        return rm::E_FAIL;
    if (HRESULT r = job->StartEncoding(0); rm::Failed(r))
        return r;
    if (!WaitFor(eventSink->started, kRmStartWaitMs)) {
        // The reason is fetched before the job is stopped, so it tells why the start failed. A job
        // without one simply took too long and gets StartTimedOut.
        JobFailure why = job->Failure();
        m_lastFailure = why ? std::move(why) : JobFailure{rm::JobFault::StartTimedOut};
        (void)job->StopEncoding(); // it always ends its thread
        return rm::E_FAIL;
    }
    // The allocator exists only once encoding has started, so AllocSample and SendEndOfStreams
    // fail until then.
    return jobFactory->CreateAllocator(allocator);
}

TRmEncoderClass::HRESULT TRmEncoderClass::AllocSample(uint32_t size, rm::SamplePtr& sample)
{
    if (!allocator)
        return rm::E_FAIL;
    // Lets go of the caller's earlier sample first, so it cannot be taken for a new one after a
    // failure.
    sample.reset();
    return allocator->GetSample(size, sample);
}

TRmEncoderClass::HRESULT TRmEncoderClass::WriteVideoSample(const rm::SamplePtr& sample)
{
    return videoPin ? videoPin->ReceiveSample(sample) : rm::E_FAIL;
}

TRmEncoderClass::HRESULT TRmEncoderClass::WriteAudioSample(const rm::SamplePtr& sample)
{
    return audioPin ? audioPin->ReceiveSample(sample) : rm::E_FAIL;
}

// Sends each enabled pin an empty sample that carries the end-of-stream flag. Start and end are
// both the closing time in milliseconds, so 12.5 seconds becomes 12500. The first failure stops
// it, and the pin after it then gets no mark.
TRmEncoderClass::HRESULT TRmEncoderClass::SendEndOfStreams(double endSeconds)
{
    if (!jobFactory || !allocator)
        return rm::E_FAIL;
    const int64_t endMs = int64_t(endSeconds * 1000);
    for (const auto& [enabled, pin] : {std::pair{videoEnabled, videoPin}, {audioEnabled, audioPin}}) {
        if (!enabled || !pin)
            continue;
        rm::SamplePtr sample;
        if (HRESULT r = allocator->GetSample(0, sample); rm::Failed(r))
            return r;
        FirstFailure set;
        set(sample->SetFlags(rm::kSampleEndOfStream));
        set(sample->SetTime(endMs, endMs));
        set(pin->ReceiveSample(sample));
        if (rm::Failed(set.r))
            return set.r;
    }
    return rm::S_OK;
}

// Waits for the job to finish, stops it and detaches the sink. A failed wait still goes on to the
// stop, so that the job does not keep running.
TRmEncoderClass::HRESULT TRmEncoderClass::WaitForEndAndStop()
{
    HRESULT r = rm::S_OK;
    if (job && eventSink && !WaitFor(eventSink->finished, kRmFinishWaitMs)) {
        JobFailure why = job->Failure();
        m_lastFailure = why ? std::move(why) : JobFailure{rm::JobFault::FinishTimedOut};
        r = rm::E_FAIL;
    }
    if (!job)
        return rm::E_FAIL;
    const HRESULT stopped = job->StopEncoding();
    // The failure is asked for again because one may have come up since the wait. A reason already
    // recorded is kept, as it came first.
    if (JobFailure why = job->Failure(); !m_lastFailure && why) {
        m_lastFailure = std::move(why);
        r = rm::E_FAIL;
    }
    const HRESULT unsubscribed = eventSink ? job->Unsubscribe(eventSink.get()) : stopped;
    // An earlier failure outranks the result of detaching the sink.
    return rm::Failed(r) ? r : unsubscribed;
}

plat::ErrorOr<void> TRmEncoderClass::Close(double endSeconds, double)
{
    HRESULT r = SendEndOfStreams(endSeconds);
    if (!rm::Failed(r)) {
        r = WaitForEndAndStop();
        ReleaseAll(); // a job given up on is stopped, so its file is closed either way
    }
    if (!rm::Failed(r))
        return {};
    // An error number from the file tells the user more than a general HRESULT, so it is reported
    // first. It is asked for after ReleaseAll, which takes the number over from the job.
    if (const int error = FileError(); error > 0)
        return plat::Error::FromErrno(error, "close");
    return plat::Error::FromLayer("hresult", r, "close");
}

// Can run more than once: after the first call there is no job, so the saved file error and
// picture count stay as they are, and resetting an empty pointer does nothing. The destructor
// relies on this after Close.
void TRmEncoderClass::ReleaseAll()
{
    allocator.reset();
    if (job) {
        // Letting go: the job ends its thread and file either way.
        (void)job->StopEncoding();
        // Read after the stop, when the job is done with its file, and before job is reset, since
        // the job is the source of both values.
        m_fileError = job->FileError();
        m_picturesInFile = job->PicturesInFile();
        if (eventSink)
            (void)job->Unsubscribe(eventSink.get());
    }
    // The sink goes only after the job was stopped and the sink unsubscribed, because the job
    // holds a plain pointer to it.
    eventSink.reset();
    job.reset();
    audioPin.reset();
    videoPin.reset();
    jobFactory.reset();
}
