#include "media/QtEncoderClass.h"

#include "core/SystemInfo.h"
#include "core/TextTrim.h"
#include "media/MediaFileName.h"
#include "media/Mp3VbrEncoderClass.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace qt = plat::qt;
using qt::Fcc;

bool QtAvailable = false;

bool QtSdkStartup()
{
    QtSdkShutdown();
    const qt::OSErr a = qt::InitializeLayer(0);
    const qt::OSErr b = qt::EnterMovies();
    int32_t version = 0;
    const qt::OSErr c = qt::GetFeature(Fcc("qtim"), version);
    const bool ok = a == qt::noErr && b == qt::noErr && c == qt::noErr && version >= 0x07000000;
    QtAvailable = ok;
    if (!ok)
        QtSdkShutdown();
    return ok;
}

void QtSdkShutdown()
{
    try {
        qt::ExitMovies();
    } catch (...) {
    }
    try {
        qt::TerminateLayer();
    } catch (...) {
    }
    QtAvailable = false;
}

namespace {

constexpr uint32_t kUserDataTypes[5] = {0xA96E616D /* ©nam */, 0xA9617574 /* ©aut */, 0xA9637079 /* ©cpy */,
                                        0xA9696E66 /* ©inf */, 0xA9636D74 /* ©cmt */};

} // namespace

TQtEncoderClass::TQtEncoderClass()
{
    processorCount = std::max(GetProcessorCount(), 1);
    ResetAffinityAndFpu();
}

TQtEncoderClass::~TQtEncoderClass() { TQtEncoderClass::Release(); }

// ---- set-up ----

uint32_t TQtEncoderClass::QualityForPercent(int32_t qualityPercent)
{
    const uint16_t step = uint16_t(int32_t(std::trunc(double(qualityPercent) * 4 * 0.01 + 0.49)));
    switch (step) {
    case 0: return 0;
    case 1: return 256;
    case 2: return 512;
    case 3: return 768;
    case 4: return 1023;
    case 5: return 1024;
    default: return 512;
    }
}

void TQtEncoderClass::SetVideoFormat(int32_t w, int32_t h, int32_t bitrate, int32_t d, int32_t f, uint32_t codec,
                                     int32_t keySeconds, int32_t qualityPercent)
{
    videoBitrate = bitrate;
    averageDataRate = int32_t(uint32_t(bitrate) >> 3);
    quality = QualityForPercent(qualityPercent);
    width = w;
    height = h;
    depth = d;
    fps = f;
    videoCodec = codec;
    keyFrameInterval = keySeconds * f;
    frameDuration = f > 0 ? timeScale / f : 0;
    bottomUp = true;
    sourceStride = ((width * depth + 31) / 32) * 4;
    lastRowOffset = sourceStride * height - sourceStride;
    pixelRowBytes = 0;
    videoEnabled = true;
}

bool TQtEncoderClass::SetAudioFormat(uint32_t codec, const plat::riff::WaveFormatEx* format)
{
    audioCodec = codec;
    if (!format || format->wFormatTag != plat::riff::kWaveFormatPcm
        || (format->wBitsPerSample != 8 && format->wBitsPerSample != 16) || format->nChannels == 0
        || format->nSamplesPerSec == 0)
        return false;
    pcmFormat = {};
    pcmFormat.wFormatTag = plat::riff::kWaveFormatPcm;
    pcmFormat.nChannels = format->nChannels;
    pcmFormat.nSamplesPerSec = format->nSamplesPerSec;
    pcmFormat.wBitsPerSample = format->wBitsPerSample;
    pcmFormat.nBlockAlign = uint16_t(pcmFormat.nChannels * pcmFormat.wBitsPerSample / 8);
    pcmFormat.nAvgBytesPerSec = pcmFormat.nBlockAlign * pcmFormat.nSamplesPerSec;
    pcmFormat.cbSize = 0;
    audioEnabled = true;
    return true;
}

void TQtEncoderClass::SetMetadata(const std::string& t, const std::string& a, const std::string& c,
                                  const std::string& cm, const std::string& i)
{
    title = TrimBlanks(t);
    author = TrimBlanks(a);
    copyright = TrimBlanks(c);
    comment = TrimBlanks(cm);
    information = TrimBlanks(i);
}

// ---- open ----

int16_t TQtEncoderClass::Open(const std::string& name)
{
    std::lock_guard lock(m_lock);
    fileName = TrimBlanks(name);
    fileName = WithDefaultExtension(fileName, ".mov");
    if (!QtAvailable)
        return -1;
    if (int16_t s = CreateMovie(); s != 0)
        return s;
    if (int16_t s = OpenVideo(); s != 0)
        return s;
    if (int16_t s = OpenAudio(); s != 0)
        return s;
    WriteUserData();
    return 0;
}

int16_t TQtEncoderClass::CreateMovie()
{
    return qt::CreateMovieFile(fileName, Fcc("TVOD"), -2, 0x90000000, movie);
}

int16_t TQtEncoderClass::OpenVideo()
{
    if (!videoEnabled)
        return 0;
    if (!movie)
        return -1;
    videoTrack = movie->NewMovieTrack(qt::FixRatio(int16_t(width), 1), qt::FixRatio(int16_t(height), 1), 0);
    if (!videoTrack)
        return -1;
    if (int16_t s = movie->GetMoviesError(); s != 0)
        return s;
    videoMedia = videoTrack->NewTrackMedia(Fcc("vide"), 1000);
    if (!videoMedia)
        return -1;
    if (int16_t s = movie->GetMoviesError(); s != 0)
        return s;
    if (int16_t s = videoMedia->BeginMediaEdits(); s != 0)
        return s;
    return CreateCompressionSession();
}

int16_t TQtEncoderClass::CreateCompressionSession()
{
    qt::SessionOptions options;
    options.allowTemporal = true;
    options.allowReordering = true;
    options.maxKeyInterval = keyFrameInterval;
    options.allowTimeChanges = true;
    options.durationsNeeded = true;
    const uint32_t aver = uint32_t(averageDataRate);
    if (int16_t s = qt::SessionOptionsSetProperty(options, Fcc("icso"), Fcc("aver"), 4, &aver); s != 0)
        return s;
    if (int16_t s = qt::SessionOptionsSetProperty(options, Fcc("icso"), Fcc("qual"), 4, &quality); s != 0)
        return s;
    return qt::SessionCreate(width, height, videoCodec, timeScale, options,
                             [this](qt::OSErr, const qt::EncodedFrame& frame) -> qt::OSErr {
                                 return videoMedia ? videoMedia->AddEncodedFrame(frame) : qt::paramErr;
                             },
                             compressionSession);
}

// ---- sound ----

int16_t TQtEncoderClass::OpenAudio()
{
    if (!audioEnabled)
        return 0;
    if (!movie)
        return -1;
    if (pcmFormat.wFormatTag != plat::riff::kWaveFormatPcm)
        return -1;
    sourceSound = {};
    if (pcmFormat.wBitsPerSample == 8)
        sourceSound.format = Fcc("raw ");
    else if (pcmFormat.wBitsPerSample == 16)
        sourceSound.format = Fcc("sowt");
    else
        return -1;
    sourceSound.channels = pcmFormat.nChannels;
    sourceSound.sampleSize = pcmFormat.wBitsPerSample;
    sourceSound.sampleRate = pcmFormat.nSamplesPerSec << 16;
    if (int16_t s = QueryTargetFormat(); s != 0)
        return s;
    if (int16_t s = OpenSoundConverter(); s != 0)
        return s;
    if (int16_t s = NewSoundTrack(); s != 0)
        return s;
    if (int16_t s = BuildSoundDescription(); s != 0)
        return s;
    if (int16_t s = AllocAudioBuffers(); s != 0)
        return s;
    return AnnounceSoundFormat();
}

int16_t TQtEncoderClass::QueryTargetFormat()
{
    ResetAffinityAndFpu();
    const int16_t s = qt::ChooseSoundTarget(sourceSound, audioCodec, targetSound);
    if (s != 0)
        return s;
    targetSound.flags = 128;
    targetSound.sampleCount = 0;
    return 0;
}

int16_t TQtEncoderClass::OpenSoundConverter()
{
    int16_t s;
    try {
        s = qt::SoundConverterOpen(sourceSound, targetSound, soundConverter);
    } catch (...) {
        s = -1;
    }
    if (s != 0)
        return s;
    // A converter that does not say its output rate keeps the target's.
    if (soundConverter->GetInfo(Fcc("cort"), &audioTimeScale) != qt::noErr)
        audioTimeScale = targetSound.sampleRate;
    return soundConverter->Begin();
}

int16_t TQtEncoderClass::NewSoundTrack()
{
    audioTrack = movie->NewMovieTrack(0, 0, 0x100);
    if (!audioTrack)
        return -1;
    if (int16_t s = movie->GetMoviesError(); s != 0)
        return s;
    audioMedia = audioTrack->NewTrackMedia(Fcc("soun"), int32_t(audioTimeScale >> 16));
    if (!audioMedia)
        return -1;
    if (int16_t s = movie->GetMoviesError(); s != 0)
        return s;
    return audioMedia->BeginMediaEdits();
}

int16_t TQtEncoderClass::BuildSoundDescription()
{
    if (int16_t s = soundConverter->GetInfo(Fcc("cmfa"), &compressionInfo); s != 0)
        return s;
    auto d = std::make_unique<qt::SoundDescription>();
    d->dataFormat = targetSound.format;
    d->version = 1;
    d->channels = targetSound.channels;
    d->sampleSize = targetSound.sampleSize;
    d->compressionId = compressionInfo.compressionId;
    d->sampleRate = audioTimeScale;
    d->samplesPerPacket = compressionInfo.samplesPerPacket;
    d->bytesPerPacket = compressionInfo.bytesPerPacket;
    d->bytesPerFrame = uint32_t(compressionInfo.bytesPerPacket) * targetSound.channels;
    d->bytesPerSample = compressionInfo.bytesPerSample;
    soundDescription = std::move(d);
    vbrOutput = compressionInfo.compressionId == -2;
    return 0;
}

int16_t TQtEncoderClass::AllocAudioBuffers()
{
    const uint32_t inputTarget = std::max<uint32_t>(pcmFormat.nAvgBytesPerSec, 65536);
    uint32_t largest = 0;
    if (soundConverter->GetInfo(Fcc("cmxp"), &largest) != qt::noErr || largest == 0)
        largest = 65536;
    uint32_t size = 0;
    if (int16_t s = soundConverter->BufferSizes(inputTarget, size); s != 0)
        return s;
    outputBuffer.assign(std::max(size, largest), 0);
    return 0;
}

int16_t TQtEncoderClass::AnnounceSoundFormat()
{
    if (!audioMedia || !soundDescription)
        return 0;
    static const uint8_t none = 0;
    return audioMedia->AddMediaSample(&none, 0, 1, *soundDescription, 0, 0);
}

int16_t TQtEncoderClass::AddAudio(const uint8_t* data, uint32_t bytes)
{
    std::lock_guard lock(m_lock);
    if (!soundConverter || !soundDescription || pcmFormat.nBlockAlign == 0)
        return -1;
    // One call carries at most what the output buffer was sized for.
    const uint32_t most = std::max<uint32_t>(pcmFormat.nAvgBytesPerSec, 65536);
    for (uint32_t done = 0; done < bytes;) {
        const uint32_t n = std::min(bytes - done, most - most % pcmFormat.nBlockAlign);
        inputFrames = n / pcmFormat.nBlockAlign;
        outputBytes = 0;
        int16_t s;
        try {
            s = soundConverter->Convert(data + done, inputFrames, outputBuffer.data(), uint32_t(outputBuffer.size()),
                                        outputFrames, outputBytes);
        } catch (...) {
            s = -1;
        }
        if (s != 0)
            return s;
        if (outputBytes > 0)
            if (int16_t e = AddSoundSample(outputBuffer.data(), outputBytes); e != 0)
                return e;
        if (n == 0)
            break;
        done += n;
    }
    return 0;
}

int16_t TQtEncoderClass::AddSoundSample(const uint8_t* data, uint32_t bytes)
{
    if (vbrOutput) {
        sampleCount = int32_t(outputFrames);
        durationPerSample = compressionInfo.samplesPerPacket;
    } else {
        sampleCount = int32_t(compressionInfo.samplesPerPacket * outputFrames);
        durationPerSample = 1;
    }
    return audioMedia->AddMediaSample(data, bytes, durationPerSample, *soundDescription, sampleCount, 0);
}

int16_t TQtEncoderClass::FlushAudio()
{
    if (!audioEnabled || !audioMedia || !soundConverter || !soundDescription)
        return 0;
    if (!QtAvailable)
        return -1;
    uint32_t frames = 0, bytes = 0;
    if (int16_t s = soundConverter->End(outputBuffer.data(), uint32_t(outputBuffer.size()), frames, bytes); s != 0)
        return s;
    if (bytes > 0) {
        outputFrames = frames;
        return AddSoundSample(outputBuffer.data(), bytes);
    }
    return 0;
}

// ---- frames ----

int16_t TQtEncoderClass::AddVideoFrame(const uint8_t* bits, int32_t timeMs)
{
    std::lock_guard lock(m_lock);
    if (!videoEnabled)
        return 0;
    if (!compressionSession || !bits)
        return -1;
    uint32_t format;
    switch (depth) {
    case 16: format = qt::k16LE555PixelFormat; break;
    case 24: format = qt::k24BGRPixelFormat; break;
    case 32: format = qt::k32BGRAPixelFormat; break;
    default: return -1;
    }
    // The coder reads the frame where it lies, bottom-up and in its own
    // byte order, through one view kept for the movie.
    if (!pixelView || pixelView->Format() != format)
        if (int16_t s = qt::PixelBufferCreateView(width, height, format, pixelView); s != 0)
            return s;
    pixelView->Wrap(bits + lastRowOffset, -sourceStride);
    qt::PixelBuffer* buffer = pixelView.get();
    if (int16_t s = qt::PixelBufferLock(buffer, 0); s != 0)
        return s;
    int16_t s = qt::PixelBufferUnlock(buffer, 0);
    if (s != 0)
        return s;
    // Frames go onto the movie's frame grid, each on its own place: one
    // taken a little late or early is neither shown twice nor overtaken.
    if (fps > 0) {
        int64_t slot = std::max<int64_t>(timeMs, 0) * fps / 1000;
        if (frameSlot >= 0 && slot <= frameSlot)
            slot = frameSlot + 1;
        frameSlot = slot;
        lastDisplayTime = slot * timeScale / fps;
    } else {
        lastDisplayTime = int64_t(timeMs) * timeScale / 1000;
    }
    try {
        s = compressionSession->EncodeFrame(*buffer, lastDisplayTime, frameDuration, 3);
    } catch (...) {
    }
    return s;
}

int16_t TQtEncoderClass::CompleteFrames()
{
    if (!videoEnabled || !compressionSession)
        return 0;
    if (!QtAvailable)
        return -1;
    return compressionSession->CompleteFrames(true, 0, lastDisplayTime + frameDuration);
}

// ---- finish ----

int16_t TQtEncoderClass::FinishTracks()
{
    int64_t d = 0, scale = 1;
    if (videoEnabled && videoMedia) {
        if (int16_t s = videoMedia->EndMediaEdits(); s != 0)
            return s;
        d = videoMedia->GetMediaDuration();
        scale = std::max(videoMedia->GetMediaTimeScale(), 1);
        int16_t s = -1;
        for (int64_t tries = 0, dur = d; tries < scale && dur >= 0; ++tries, --dur)
            if ((s = videoTrack->InsertMediaIntoTrack(0, 0, dur, 0x10000)) == 0)
                break;
        if (s != 0)
            return s;
    }
    if (audioEnabled && audioMedia) {
        if (int16_t s = audioMedia->EndMediaEdits(); s != 0)
            return s;
        int64_t a = audioMedia->GetMediaDuration();
        const int64_t r = std::max(audioMedia->GetMediaTimeScale(), 1);
        // The sound track is cut to the length of the video.
        if (d > 0 && double(d) / double(scale) < double(a) / double(r))
            a = int64_t(std::trunc(double(d) / double(scale) * double(r)));
        int16_t s = -1;
        for (int64_t tries = 0; tries < r && a >= 0; ++tries, --a)
            if ((s = audioTrack->InsertMediaIntoTrack(0, 0, a, 0x10000)) == 0)
                break;
        if (s != 0)
            return s;
    }
    return movie ? movie->AddMovieResource() : 0;
}

int16_t TQtEncoderClass::Finish()
{
    if (int16_t s = CompleteFrames(); s != 0)
        return s;
    if (int16_t s = FlushAudio(); s != 0)
        return s;
    return FinishTracks();
}

int16_t TQtEncoderClass::Close()
{
    std::lock_guard lock(m_lock);
    if (!QtAvailable)
        return -1;
    const int16_t s = Finish();
    Release();
    return s;
}

int TQtEncoderClass::WriteErrorNumber()
{
    std::lock_guard lock(m_lock);
    return movie ? movie->WriteErrorNumber() : m_writeErrorNumber;
}

int64_t TQtEncoderClass::FramesInFile()
{
    std::lock_guard lock(m_lock);
    return movie ? movie->VideoSamplesInFile() : m_framesInFile;
}

void TQtEncoderClass::Release()
{
    soundConverter.reset();
    outputBuffer.clear();
    soundDescription.reset();
    compressionSession.reset();
    pixelView.reset();
    if (movie) {
        movie->CloseMovieFile();
        m_writeErrorNumber = movie->WriteErrorNumber();
        m_framesInFile = movie->VideoSamplesInFile();
    }
    movie.reset();
    videoTrack = audioTrack = nullptr;
    videoMedia = audioMedia = nullptr;
}

void TQtEncoderClass::WriteUserData()
{
    const std::string* texts[5] = {&title, &author, &copyright, &information, &comment};
    for (int i = 0; i < 5; ++i) {
        if (texts[i]->empty())
            continue;
        if (movie)
            movie->AddUserDataText(*texts[i], kUserDataTypes[i]);
        if (videoTrack)
            videoTrack->AddUserDataText(*texts[i], kUserDataTypes[i]);
        if (audioTrack)
            audioTrack->AddUserDataText(*texts[i], kUserDataTypes[i]);
    }
}

// ---- estimates and lists ----

uint32_t TQtEncoderClass::EstimateAudioBitrate(uint32_t codec, const plat::riff::WaveFormatEx& f)
{
    const uint32_t p = f.nAvgBytesPerSec * 8;
    const double b = f.wBitsPerSample;
    if (b <= 0)
        return 0;
    switch (codec) {
    case Fcc("MAC3"): return uint32_t(std::trunc(double(p / 3) / (b * 0.125)));
    case Fcc("MAC6"): return uint32_t(std::trunc(double(p / 6) / (b * 0.125)));
    case Fcc("ima4"):
        return uint32_t(std::trunc(double(p / 4) / (b * 0.0625)))
               + ((uint32_t(f.nChannels) * f.nSamplesPerSec * 8) >> 5);
    case Fcc("alaw"):
    case Fcc("ulaw"): return uint32_t(std::trunc(double(p) / (b * 0.125)));
    default: return 0;
    }
}

void TQtEncoderClass::AddCodecRecord(QtCodecList* list, const std::string& name, uint32_t code)
{
    if (list)
        list->push_back({name.substr(0, 29), code});
}

void TQtEncoderClass::AddCodecIfAvailable(QtCodecList* list, uint32_t code, const std::string& name,
                                          const uint32_t* available, int count)
{
    if (!available || count < 1 || std::find(available, available + count, code) != available + count)
        AddCodecRecord(list, name, code);
}

void TQtEncoderClass::FreeCodecList(QtCodecList* list)
{
    if (list)
        list->clear();
}

int TQtEncoderClass::FindCodecIndex(const QtCodecList* list, uint32_t code)
{
    if (!list)
        return -1;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].code == code)
            return int(i);
    return -1;
}

uint32_t TQtEncoderClass::GetCodecCode(const QtCodecList* list, int index)
{
    if (!list || index < 0 || size_t(index) >= list->size())
        return 0;
    return (*list)[size_t(index)].code;
}

void TQtEncoderClass::BuildAudioCodecList(QtCodecList* list)
{
    if (!list)
        return;
    FreeCodecList(list);
    std::vector<uint32_t> available;
    if (QtAvailable) {
        ResetAffinityAndFpu();
        available = qt::AvailableAudioFormats();
    }
    const uint32_t* a = available.empty() ? nullptr : available.data();
    const int n = int(available.size());
    AddCodecIfAvailable(list, Fcc("MAC3"), "MACE 3:1", a, n);
    AddCodecIfAvailable(list, Fcc("ima4"), "IMA 4:1", a, n);
    AddCodecIfAvailable(list, Fcc("alaw"), "A-Law 2:1", a, n);
    AddCodecIfAvailable(list, Fcc("ulaw"), "uLaw 2:1", a, n);
    AddCodecIfAvailable(list, Fcc("MAC6"), "MACE 6:1", a, n);
}

int TQtEncoderClass::GetDefaultAudioCodecIndex(const QtCodecList* list)
{
    if (!list)
        return -1;
    for (uint32_t code : {Fcc("MAC3"), Fcc("ima4")})
        if (int i = FindCodecIndex(list, code); i >= 0)
            return i;
    return list->empty() ? -1 : 0;
}

void TQtEncoderClass::BuildVideoCodecList(QtCodecList* list)
{
    if (!list)
        return;
    FreeCodecList(list);
    std::vector<uint32_t> installed;
    if (QtAvailable)
        installed = qt::InstalledVideoCodecs();
    const uint32_t* a = installed.empty() ? nullptr : installed.data();
    const int n = int(installed.size());
    static const struct {
        const char* name;
        uint32_t code;
    } kRows[] = {
        {"H.264", Fcc("avc1")},
        {"H.263", Fcc("h263")},
        {"MPEG-4 Video", Fcc("mp4v")},
        {"Sorenson Video 3", Fcc("SVQ3")},
        {"Animation", Fcc("rle ")},
        {"Motion JPEG A", Fcc("mjpa")},
        {"Motion JPEG B", Fcc("mjpb")},
        {"JPEG", Fcc("jpeg")},
        {"Targa", Fcc("tga ")},
        {"PNG", Fcc("png ")},
        {"Planar RGB", Fcc("8BPS")},
        {"TechSmith EnSharpen", Fcc("tscc")},
        {"Indeo Video 4", Fcc("IV41")},
        {"BMP", Fcc("WRLE")},
        {"TIFF", Fcc("tiff")},
        {"Component Video", Fcc("yuv2")},
        {"DV/DVCPRO - NTSC", Fcc("dvc ")},
        {"DV - PAL", Fcc("dvcp")},
        {"DVCPRO - PAL", Fcc("dvpp")},
    };
    for (const auto& row : kRows)
        AddCodecIfAvailable(list, row.code, row.name, a, n);
}

int TQtEncoderClass::GetDefaultVideoCodecIndex(const QtCodecList* list) const
{
    if (!list)
        return -1;
    if (processorCount >= 2)
        if (int i = FindCodecIndex(list, Fcc("avc1")); i >= 0)
            return i;
    for (uint32_t code : {Fcc("mp4v"), Fcc("SVQ3"), Fcc("rle ")})
        if (int i = FindCodecIndex(list, code); i >= 0)
            return i;
    return list->empty() ? -1 : 0;
}

uint32_t TQtEncoderClass::GetDefaultCodec(int32_t kind, std::string* name)
{
    QtCodecList list;
    int index = -1;
    if (kind == 1) {
        BuildAudioCodecList(&list);
        index = GetDefaultAudioCodecIndex(&list);
    } else if (kind == 2) {
        BuildVideoCodecList(&list);
        index = GetDefaultVideoCodecIndex(&list);
    }
    if (index < 0 || size_t(index) >= list.size())
        return 0;
    if (name)
        *name = list[size_t(index)].name;
    return list[size_t(index)].code;
}

// ---- the MP3 variant ----

TQtMp3EncoderClass::TQtMp3EncoderClass() = default;

TQtMp3EncoderClass::~TQtMp3EncoderClass() { TQtMp3EncoderClass::Release(); }

bool TQtMp3EncoderClass::SetAudioFormat(uint32_t codec, const plat::riff::WaveFormatEx* format,
                                        uint16_t bitrateKbps, uint16_t qualityStep)
{
    const bool taken = TQtEncoderClass::SetAudioFormat(codec, format);
    if (codec == kQtMp3Codec)
        mp3Mode = true;
    mp3Bitrate = bitrateKbps;
    mp3Quality = qualityStep;
    return taken;
}

void TQtMp3EncoderClass::BuildAudioCodecList(QtCodecList* list)
{
    if (!list)
        return;
    TQtEncoderClass::BuildAudioCodecList(list);
    AddCodecRecord(list, "MPEG Layer 3", kQtMp3Codec);
}

int TQtMp3EncoderClass::GetDefaultAudioCodecIndex(const QtCodecList* list)
{
    if (int i = FindCodecIndex(list, kQtMp3Codec); i >= 0)
        return i;
    return TQtEncoderClass::GetDefaultAudioCodecIndex(list);
}

int16_t TQtMp3EncoderClass::OpenAudio()
{
    if (!mp3Mode)
        return TQtEncoderClass::OpenAudio();
    return OpenMp3Audio();
}

bool TQtMp3EncoderClass::OpenMp3Encoder()
{
    const plat::riff::WaveFormatEx& f = pcmFormat;
    if (f.wFormatTag != plat::riff::kWaveFormatPcm || (f.wBitsPerSample != 8 && f.wBitsPerSample != 16))
        return false;
    mp3Encoder.reset();
    mp3Encoder = std::make_unique<TMp3VbrEncoderClass>();
    audioTimeScale = f.nSamplesPerSec << 16;
    const bool ok = mp3Encoder->Configure(f, mp3Bitrate, Mp3RateMode::Cbr, Mp3Abr::On, mp3Quality)
                    && mp3Encoder->Open(f, mp3Bitrate) && mp3Encoder->PrimeEncoder();
    if (ok)
        encoderDelayMs = mp3Encoder->EncoderDelayMs();
    return ok;
}

int16_t TQtMp3EncoderClass::OpenMp3Audio()
{
    if (!audioEnabled)
        return 0;
    if (!movie)
        return -1;
    if (!OpenMp3Encoder())
        return -1;
    if (int16_t s = BuildMp3SoundDescription(); s != 0)
        return s;
    if (int16_t s = NewSoundTrack(); s != 0)
        return s;
    return AnnounceSoundFormat();
}

int16_t TQtMp3EncoderClass::BuildMp3SoundDescription()
{
    const uint32_t rate = pcmFormat.nSamplesPerSec;
    const uint32_t channels = pcmFormat.nChannels;
    const uint32_t samplesPerFrame = rate < 32000 ? 576 : 1152;
    const uint32_t bytesPerPacket =
        uint32_t(std::trunc(double(mp3Bitrate) * 125.0 / (double(rate) / double(samplesPerFrame))));
    auto d = std::make_unique<plat::qt::SoundDescription>();
    d->dataFormat = plat::qt::kMp3SoundFormat;
    d->version = 1;
    d->channels = uint16_t(channels);
    d->sampleSize = 16;
    d->compressionId = -1;
    d->sampleRate = audioTimeScale;
    d->samplesPerPacket = channels * samplesPerFrame;
    d->bytesPerPacket = bytesPerPacket;
    d->bytesPerFrame = channels * bytesPerPacket;
    d->bytesPerSample = 2;
    // The "wave" atoms: frma, the MPEG Layer 3 wave format, enda, terminator.
    std::vector<uint8_t>& w = d->waveExtension;
    auto be32 = [&w](uint32_t v) {
        for (int i = 3; i >= 0; --i)
            w.push_back(uint8_t(v >> (8 * i)));
    };
    auto le16 = [&w](uint32_t v) { w.push_back(uint8_t(v)), w.push_back(uint8_t(v >> 8)); };
    auto le32 = [&](uint32_t v) { le16(v & 0xFFFF), le16(v >> 16); };
    be32(12), be32(Fcc("frma")), be32(d->dataFormat);
    be32(38), be32(d->dataFormat);
    le16(0x0055), le16(channels), le32(rate), le32(uint32_t(mp3Bitrate) * 125), le16(1), le16(0), le16(12);
    le16(1), le32(4), le16(d->bytesPerFrame), le16(1), le16(0);
    be32(10), be32(Fcc("enda")), w.push_back(0), w.push_back(0);
    be32(8), be32(0);
    vbrOutput = false;
    packetSize = d->bytesPerFrame;
    packetBuffer.assign(packetSize, 0);
    packetFill = 0;
    soundDescription = std::move(d);
    return 0;
}

int16_t TQtMp3EncoderClass::PackMp3Output()
{
    const uint8_t* out = mp3Encoder->OutputBuffer();
    uint32_t remaining = mp3Encoder->OutputLength();
    uint32_t at = 0;
    while (remaining > 0 && out && packetSize > 0) {
        if (packetFill + remaining < packetSize) {
            std::memcpy(packetBuffer.data() + packetFill, out + at, remaining);
            packetFill += remaining;
            at += remaining;
            remaining = 0;
            break;
        }
        const uint32_t take = packetSize - packetFill;
        std::memcpy(packetBuffer.data() + packetFill, out + at, take);
        at += take;
        remaining -= take;
        packetFill = 0;
        if (int16_t s = audioMedia->AddMediaSample(packetBuffer.data(), packetSize, 1, *soundDescription,
                                                   int32_t(soundDescription->samplesPerPacket), 0);
            s != 0) {
            mp3Encoder->SetOutputLength(remaining);
            return s;
        }
    }
    mp3Encoder->SetOutputLength(0);
    return 0;
}

int16_t TQtMp3EncoderClass::EncodeMp3Audio(const uint8_t* data, uint32_t bytes)
{
    if (!mp3Encoder || !soundDescription || !audioMedia)
        return -1;
    const uint32_t valueBytes = std::max<uint32_t>(pcmFormat.wBitsPerSample / 8, 1);
    const uint32_t chunkBytes = mp3Encoder->SamplesPerChunk() * valueBytes;
    if (chunkBytes == 0)
        return -1;
    // The time line may hand more than one chunk (silence before a buffer).
    for (uint32_t done = 0; done < bytes;) {
        const uint32_t n = std::min(chunkBytes, bytes - done);
        const uint32_t samples = n / valueBytes;
        if (!mp3Encoder->Encode(data + done, samples)) {
            if (mp3Encoder->FlushStream()) {
                if (int16_t s = PackMp3Output(); s != 0)
                    return s;
                if (!mp3Encoder->Encode(data + done, samples) && mp3Encoder->FlushStream()) {
                    // what the retry did not encode is lost
                }
            }
        }
        if (int16_t s = PackMp3Output(); s != 0)
            return s;
        done += n;
    }
    return 0;
}

int16_t TQtMp3EncoderClass::AddAudio(const uint8_t* data, uint32_t bytes)
{
    std::lock_guard lock(m_lock);
    if (!mp3Mode)
        return TQtEncoderClass::AddAudio(data, bytes);
    return EncodeMp3Audio(data, bytes);
}

int16_t TQtMp3EncoderClass::FlushMp3()
{
    if (!audioEnabled || !mp3Encoder || !soundDescription || !audioMedia)
        return 0;
    if (!QtAvailable)
        return -1;
    if (mp3Encoder->Close())
        if (int16_t s = PackMp3Output(); s != 0)
            return s;
    // The last packet goes in even when it is not full: its frames are whole.
    if (packetFill > 0) {
        const uint32_t frames = soundDescription->bytesPerFrame
                                    ? std::max<uint32_t>(1, packetFill * soundDescription->channels
                                                                / soundDescription->bytesPerFrame)
                                    : 1;
        const int16_t s = audioMedia->AddMediaSample(
            packetBuffer.data(), packetFill, 1, *soundDescription,
            int32_t(soundDescription->samplesPerPacket / std::max<uint32_t>(soundDescription->channels, 1) * frames),
            0);
        packetFill = 0;
        if (s != 0)
            return s;
    }
    return 0;
}

int16_t TQtMp3EncoderClass::Finish()
{
    if (mp3Mode)
        if (int16_t s = FlushMp3(); s != 0)
            return s;
    return TQtEncoderClass::Finish();
}

void TQtMp3EncoderClass::Release()
{
    packetBuffer.clear();
    packetFill = 0;
    mp3Encoder.reset();
    TQtEncoderClass::Release();
}
