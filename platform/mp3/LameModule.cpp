// The five entry points over libmp3lame, which is loaded with dlopen so that a
// missing library is a failed load, not a failed start of the program.
#include "platform/mp3/Mp3Library.h"

#include <lame/lame.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>
#include <mutex>
#include <unordered_map>

namespace plat::mp3 {

namespace {

// The library's functions, bound by name.
struct LameApi {
    // Owned: the destructor closes it, and all the pointers below are dead from then on.
    void* handle = nullptr;
    // decltype takes the type from the header without using the function, so the program does not
    // need the library at link time.
    decltype(&lame_init) init = nullptr;
    decltype(&lame_close) close = nullptr;
    decltype(&lame_set_in_samplerate) setInRate = nullptr;
    decltype(&lame_set_out_samplerate) setOutRate = nullptr;
    decltype(&lame_set_num_channels) setChannels = nullptr;
    decltype(&lame_set_mode) setMode = nullptr;
    decltype(&lame_set_brate) setBrate = nullptr;
    decltype(&lame_set_VBR) setVbr = nullptr;
    decltype(&lame_set_VBR_q) setVbrQ = nullptr;
    decltype(&lame_set_VBR_min_bitrate_kbps) setVbrMin = nullptr;
    decltype(&lame_set_VBR_max_bitrate_kbps) setVbrMax = nullptr;
    decltype(&lame_set_VBR_mean_bitrate_kbps) setVbrMean = nullptr;
    decltype(&lame_set_bWriteVbrTag) setWriteVbrTag = nullptr;
    decltype(&lame_set_disable_reservoir) setNoReservoir = nullptr;
    decltype(&lame_set_strict_ISO) setStrictIso = nullptr;
    decltype(&lame_set_error_protection) setCrc = nullptr;
    decltype(&lame_set_copyright) setCopyright = nullptr;
    decltype(&lame_set_original) setOriginal = nullptr;
    decltype(&lame_set_extension) setExtension = nullptr;
    decltype(&lame_set_emphasis) setEmphasis = nullptr;
    decltype(&lame_set_quality) setQuality = nullptr;
    decltype(&lame_init_params) initParams = nullptr;
    decltype(&lame_get_framesize) frameSize = nullptr;
    decltype(&lame_encode_buffer) encode = nullptr;
    decltype(&lame_encode_buffer_interleaved) encodeInterleaved = nullptr;
    decltype(&lame_encode_flush) flush = nullptr;
    // Optional: without them the library talks on stderr.
    decltype(&lame_set_errorf) setErrorf = nullptr;
    decltype(&lame_set_debugf) setDebugf = nullptr;
    decltype(&lame_set_msgf) setMsgf = nullptr;
    // Only the VBR-tag entry point needs it.
    decltype(&lame_mp3_tags_fid) tagsFid = nullptr;
    // True when every function but the four optional ones was found. The rest of the code calls
    // those without a test, so it must not work with an incomplete set.
    bool complete = false;

    // Runs when the last module or stream lets go, so the library is not unloaded while a stream
    // still uses it.
    ~LameApi()
    {
        if (handle)
            dlclose(handle);
    }
};

// A name that is not found leaves fn null. The cast takes any type, so nothing checks that the
// name belongs to the pointer; each pair has to be right.
template <class F>
void Bind(void* handle, F& fn, const char* name)
{
    fn = reinterpret_cast<F>(dlsym(handle, name));
}

// One encoding in progress. It has no destructor that frees gf: LameCloseStream or the failure
// paths of LameInitStream have to close it.
struct LameStream {
    std::shared_ptr<LameApi> api;
    lame_t gf = nullptr;
    // Counts the samples of both channels together, as the caller passes them.
    uint32_t samplesPerChunk = 0;
    uint32_t lameBytes = 0;   // the encoder's bound for one call
    uint32_t outputBytes = 0; // the caller's buffer: that bound plus a held-back frame
    int channels = 2;
    // Once set, the stream takes no more samples.
    bool flushed = false;
    std::vector<uint8_t> encoded; // one call's bytes
    std::vector<uint8_t> pending; // the start of a frame not yet complete
};

// The largest layer III frame: 320 kbit/s at 32000 Hz, with padding.
constexpr uint32_t kMaxFrameBytes = 1441;

// Bytes of the frame whose header starts at p (4 bytes), or 0 when it is not
// a layer III header.
uint32_t FrameBytes(const uint8_t* p)
{
    // A header begins with eleven set bits: the whole first byte and the top three bits of the
    // second.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return 0;
    const unsigned version = (p[1] >> 3) & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const unsigned layer = (p[1] >> 1) & 3;   // 1: layer III
    const unsigned rateIndex = p[2] >> 4, freqIndex = (p[2] >> 2) & 3, padding = (p[2] >> 1) & 1;
    // Besides the reserved values this turns away rate index 0, where the bit rate is not stated
    // and no length can be worked out. It also keeps the indexes within the tables below.
    if (version == 1 || layer != 1 || rateIndex == 0 || rateIndex == 15 || freqIndex == 3)
        return 0;
    static constexpr unsigned kRates1[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr unsigned kRates2[15] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static constexpr unsigned kFreqs[3] = {44100, 48000, 32000};
    const bool mpeg1 = version == 3;
    const unsigned kbps = mpeg1 ? kRates1[rateIndex] : kRates2[rateIndex];
    // The table holds the MPEG-1 rates; MPEG-2 uses half and MPEG-2.5 a quarter of them, so 44100
    // becomes 22050 or 11025.
    unsigned freq = kFreqs[freqIndex];
    if (version == 2)
        freq /= 2;
    else if (version == 0)
        freq /= 4;
    // The division rounds down and the padding bit adds one byte. 128 kbit/s at 44100 Hz gives
    // 144000 * 128 / 44100 = 417, or 418 with padding. The lower rates have half the samples in a
    // frame, hence 72000.
    return (mpeg1 ? 144000 : 72000) * kbps / freq + padding;
}

// Hands on whole frames only, so that a caller can drop or repeat one
// call's bytes without cutting a frame; the rest waits for the next call.
// With `all` (the flush) everything goes.
uint32_t TakeFrames(LameStream& s, const uint8_t* data, uint32_t n, uint8_t* out, bool all)
{
    // What was held back goes first, so the buffer begins where the last handed-on byte ended.
    // With 600 bytes here and a first frame of 417, 417 go out and 183 wait.
    s.pending.insert(s.pending.end(), data, data + n);
    size_t whole = 0;
    // Four bytes are needed to read a header; a shorter rest waits.
    while (!all && whole + 4 <= s.pending.size()) {
        const uint32_t len = FrameBytes(s.pending.data() + whole);
        if (len == 0) {
            // Not a frame start: hand on what there is rather than hold it forever.
            whole = s.pending.size();
            break;
        }
        // The frame is not all there yet, so it stays for the next call.
        if (whole + len > s.pending.size())
            break;
        whole += len;
    }
    if (all)
        whole = s.pending.size();
    // Does not cut anything in normal running: less than one frame is held back and a call adds at
    // most lameBytes, which together fit in outputBytes. Should there be more, the rest stays
    // pending.
    whole = std::min<size_t>(whole, s.outputBytes);
    std::copy(s.pending.begin(), s.pending.begin() + whole, out);
    s.pending.erase(s.pending.begin(), s.pending.begin() + whole);
    return uint32_t(whole);
}

// Guards the globals below, not the streams themselves. Encoding runs without it, so calls on one
// stream must be made one at a time.
std::mutex g_lock;
// The library the entry points work with: the last complete one loaded that
// is still held by a module or a stream.
std::weak_ptr<LameApi> g_api;
// Holds a stream from LameInitStream to LameCloseStream. Each stream keeps its library loaded.
std::unordered_map<uint32_t, std::shared_ptr<LameStream>> g_streams;
uint32_t g_nextHandle = 1;
// Empty for the default name.
std::string g_libraryName;
// Empty for OpenLameModule.
Mp3ModuleOpener g_opener;

// Returns a shared owner, so the record and its library last until the call that uses them ends.
std::shared_ptr<LameStream> FindStream(uint32_t handle)
{
    std::lock_guard lock(g_lock);
    auto it = g_streams.find(handle);
    return it == g_streams.end() ? nullptr : it->second;
}

// Swallows the library's messages; Apply installs it for all three kinds.
void Quiet(const char*, va_list) {}

// The sample rates that MPEG-1, MPEG-2 and MPEG-2.5 define between them.
bool IsMp3Rate(uint32_t rate)
{
    for (uint32_t r : {8000u, 11025u, 12000u, 16000u, 22050u, 24000u, 32000u, 44100u, 48000u})
        if (rate == r)
            return true;
    return false;
}

// Sets up `gf` from the record; false when the encoder refuses the settings.
bool Apply(const LameApi& a, lame_t gf, const Mp3Config& c, int channels)
{
    if (a.setErrorf)
        a.setErrorf(gf, Quiet);
    if (a.setDebugf)
        a.setDebugf(gf, Quiet);
    if (a.setMsgf)
        a.setMsgf(gf, Quiet);
    a.setChannels(gf, channels);
    a.setInRate(gf, int(c.inputRate));
    // The AVI headers carry the source rate, so keep it whenever MP3 allows it.
    uint32_t out = c.outputRate;
    // With no output rate asked for, 44100 stays 44100. A rate such as 96000 is not an MP3 rate,
    // so 0 goes through and the encoder chooses.
    if (out == 0 && IsMp3Rate(c.inputRate))
        out = c.inputRate;
    a.setOutRate(gf, int(out));
    // The number is passed as it is, so the mode constants have to match the library's MPEG_mode.
    // The range was checked by LameInitStream.
    a.setMode(gf, MPEG_mode(c.mode));
    if (c.vbrEnabled) {
        if (c.vbrMethod == kVbrMethodAbr) {
            a.setVbr(gf, vbr_abr);
            // The record gives bits per second and the encoder wants kbit/s, rounded to the
            // nearest: 128400 gives 128 and 128500 gives 129.
            a.setVbrMean(gf, int((c.abrBps + 500) / 1000));
        } else {
            a.setVbr(gf, vbr_default);
        }
        // Held to the encoder's range, 0 the best and 9 the smallest.
        a.setVbrQ(gf, c.vbrQuality < 0 ? 0 : c.vbrQuality > 9 ? 9 : c.vbrQuality);
        // With variable rate the plain bit rate serves as the lower limit. A 0 here or for the
        // maximum leaves the encoder's own limit.
        if (c.bitrateKbps)
            a.setVbrMin(gf, int(c.bitrateKbps));
        if (c.maxBitrateKbps)
            a.setVbrMax(gf, int(c.maxBitrateKbps));
    } else {
        a.setVbr(gf, vbr_off);
        a.setBrate(gf, int(c.bitrateKbps));
    }
    a.setWriteVbrTag(gf, c.writeVbrHeader ? 1 : 0);
    a.setNoReservoir(gf, c.noReservoir ? 1 : 0);
    a.setStrictIso(gf, c.strictIso ? 1 : 0);
    a.setCrc(gf, c.crc ? 1 : 0);
    a.setCopyright(gf, c.copyright ? 1 : 0);
    a.setOriginal(gf, c.original ? 1 : 0);
    a.setExtension(gf, c.privateBit ? 1 : 0);
    a.setEmphasis(gf, int(c.emphasis & 3));
    // The quality word counts only when its high byte is the low byte inverted.
    const unsigned low = c.qualityWord & 0xFF, high = c.qualityWord >> 8;
    // 0xFD02 counts, since 0xFD is 255 - 2, and sets quality 2; 0xF50A is valid too but is held to
    // 9. A word of 0 does not pass, so the encoder keeps its default.
    if (high == (255 - low))
        a.setQuality(gf, int(low > 9 ? 9 : low));
    // Has to come last: it works out the encoder's state from all the settings above. A negative
    // result means they do not go together.
    return a.initParams(gf) >= 0;
}

// Checks the record, sets up an encoder and enters it under a new handle. The three results are
// written only on success. The caller needs both sizes: the samples to pass per chunk and the room
// its output buffer must have.
extern "C" uint32_t LameInitStream(const uint8_t* config, uint32_t* samplesPerChunk, uint32_t* outputBufferSize,
                                   uint32_t* stream)
{
    if (!config || !samplesPerChunk || !outputBufferSize || !stream)
        return kErrInvalidFormatParameters;
    Mp3Config c;
    if (!ReadConfig(config, kConfigBytes, c))
        return kErrInvalidFormat;
    if (c.inputRate == 0 || c.mode < kModeStereo || c.mode > kModeMono)
        return kErrInvalidFormatParameters;
    std::shared_ptr<LameApi> api;
    {
        std::lock_guard lock(g_lock);
        // Turns the weak reference into a shared one, which the stream then keeps. It is empty
        // when no complete library is loaded any more.
        api = g_api.lock();
    }
    if (!api)
        return kErrInvalidFormat;
    auto s = std::make_shared<LameStream>();
    s->api = api;
    s->channels = c.mode == kModeMono ? 1 : 2;
    s->gf = api->init();
    if (!s->gf)
        return kErrNoMoreHandles;
    if (!Apply(*api, s->gf, c, s->channels)) {
        // The stream does not close the encoder by itself, so each failure from here on does.
        api->close(s->gf);
        return kErrInvalidFormatParameters;
    }
    // Samples per channel in one frame, known only after the parameters are set.
    const int frame = api->frameSize(s->gf);
    if (frame <= 0) {
        api->close(s->gf);
        return kErrInvalidFormatParameters;
    }
    // For stereo with 1152 samples in a frame this gives 2304. The encoder's bound is then 2304 *
    // 5 / 4 + 7200 = 10080 bytes, and the caller's buffer 11521.
    s->samplesPerChunk = uint32_t(frame) * uint32_t(s->channels);
    // The encoder's own bound for one call: 1.25 x samples + 7200.
    s->lameBytes = s->samplesPerChunk * 5 / 4 + 7200;
    s->outputBytes = s->lameBytes + kMaxFrameBytes;
    // Keeps this size for good; each call overwrites it from the start.
    s->encoded.resize(s->lameBytes);
    s->pending.reserve(s->outputBytes);
    uint32_t handle = 0;
    {
        std::lock_guard lock(g_lock);
        // The counter skips 0 when it wraps, and handles still in use are passed over. After 1000
        // taken numbers in a row it gives up.
        for (int tries = 0; tries < 1000 && handle == 0; ++tries) {
            uint32_t h = g_nextHandle++;
            if (g_nextHandle == 0)
                g_nextHandle = 1;
            if (h != 0 && !g_streams.count(h))
                handle = h;
        }
        if (handle)
            g_streams[handle] = s;
    }
    if (!handle) {
        api->close(s->gf);
        return kErrNoMoreHandles;
    }
    *samplesPerChunk = s->samplesPerChunk;
    *outputBufferSize = s->outputBytes;
    *stream = handle;
    return kOk;
}

// Encodes up to one chunk and hands on the frames that are complete. Nothing written is a normal
// result, as the encoder and TakeFrames both hold data back.
extern "C" uint32_t LameEncodeChunk(uint32_t stream, uint32_t count, const int16_t* values, uint8_t* output,
                                    uint32_t* written)
{
    if (written)
        *written = 0;
    if (!written || !output || (count > 0 && !values))
        return kErrInvalidFormatParameters;
    std::shared_ptr<LameStream> s = FindStream(stream);
    if (!s)
        return kErrInvalidHandle;
    // The flush has ended the stream, so samples can no longer be added.
    if (s->flushed)
        return kErrEncoder;
    // The caller's buffer is sized for one chunk; more could overrun it.
    if (count > s->samplesPerChunk)
        return kErrTooManySamples;
    if (count == 0)
        return kOk;
    // The encoder only reads the samples.
    auto* pcm = const_cast<short*>(reinterpret_cast<const short*>(values));
    int n;
    uint8_t* buf = s->encoded.data();
    // The interleaved call counts samples per channel, so 2304 values go in as 1152. For mono the
    // same samples are given as left and right.
    if (s->channels == 2)
        n = s->api->encodeInterleaved(s->gf, pcm, int(count / 2), buf, int(s->lameBytes));
    else
        n = s->api->encode(s->gf, pcm, pcm, int(count), buf, int(s->lameBytes));
    if (n < 0)
        return kErrEncoder;
    *written = TakeFrames(*s, buf, uint32_t(n), output, false);
    return kOk;
}

// Gives the tail: what the encoder still holds, after any frame part kept back. The output buffer
// needs the size that LameInitStream reported. The stream stays open until LameCloseStream.
extern "C" uint32_t LameDeinitStream(uint32_t stream, uint8_t* output, uint32_t* written)
{
    if (written)
        *written = 0;
    if (!written || !output)
        return kErrInvalidFormatParameters;
    std::shared_ptr<LameStream> s = FindStream(stream);
    if (!s)
        return kErrInvalidHandle;
    if (s->flushed)
        return kOk; // the tail was given once already
    // Set before the flush, so that one that fails is not tried again.
    s->flushed = true;
    const int n = s->api->flush(s->gf, s->encoded.data(), int(s->lameBytes));
    if (n < 0)
        return kErrEncoder;
    *written = TakeFrames(*s, s->encoded.data(), uint32_t(n), output, true);
    return kOk;
}

// Does not flush: whatever has not been fetched with LameDeinitStream is lost.
extern "C" uint32_t LameCloseStream(uint32_t stream)
{
    std::shared_ptr<LameStream> s;
    {
        std::lock_guard lock(g_lock);
        auto it = g_streams.find(stream);
        if (it == g_streams.end())
            return kErrInvalidHandle;
        // Taken out of the table under the lock, so of two closes only one finds the stream and
        // the encoder is closed once. The closing itself needs no lock.
        s = std::move(it->second);
        g_streams.erase(it);
    }
    s->api->close(s->gf);
    return kOk;
}

// Fills in the VBR header frame at the start of a finished file. It belongs after the flush, when
// the totals are known, and before LameCloseStream, which frees the encoder it reads them from.
extern "C" uint32_t LameWriteVbrTag(uint32_t stream, const char* fileName)
{
    if (!fileName)
        return kErrInvalidFormatParameters;
    std::shared_ptr<LameStream> s = FindStream(stream);
    if (!s)
        return kErrInvalidHandle;
    if (!s->api->tagsFid)
        return kErrEncoder;
    // Without O_CREAT a file that does not exist is an error. A symbolic link as the last part of
    // the path is refused.
    const int fd = open(fileName, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return kErrEncoder;
    // Opened for reading and writing without cutting the file, as only its start is rewritten.
    // From here fclose closes the descriptor too; if fdopen fails, it has to be closed by hand.
    FILE* f = fdopen(fd, "r+b");
    if (!f) {
        close(fd);
        return kErrEncoder;
    }
    s->api->tagsFid(s->gf, f);
    // Buffered data may be written only now, so a full disk can show here first.
    return std::fclose(f) == 0 ? kOk : kErrEncoder;
}

// Keeps the library loaded for as long as the module lives.
class LameModule final : public Mp3Module {
public:
    explicit LameModule(std::shared_ptr<LameApi> api) : m_api(std::move(api)) {}

    // Returns the functions of this file, not those of the library, under the names the caller
    // looks up. An incomplete library gives null for every name.
    void* Symbol(const char* name) const override
    {
        if (!name || !m_api || !m_api->complete)
            return nullptr;
        const std::string n = name;
        if (n == kInitStreamName)
            return reinterpret_cast<void*>(&LameInitStream);
        if (n == kEncodeChunkName)
            return reinterpret_cast<void*>(&LameEncodeChunk);
        if (n == kDeinitStreamName)
            return reinterpret_cast<void*>(&LameDeinitStream);
        if (n == kCloseStreamName)
            return reinterpret_cast<void*>(&LameCloseStream);
        // Null when the library lacks the tag function, so a caller can see beforehand that it is
        // not offered.
        if (n == kWriteVbrTagName)
            return m_api->tagsFid ? reinterpret_cast<void*>(&LameWriteVbrTag) : nullptr;
        return nullptr;
    }

private:
    std::shared_ptr<LameApi> m_api;
};

} // namespace

// Null only when the library does not load. One that lacks functions still gives a module, but
// Symbol then finds nothing in it.
std::unique_ptr<Mp3Module> OpenLameModule(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    auto api = std::make_shared<LameApi>();
    // Handed over at once, so that from here on the library is closed by LameApi on every way out.
    api->handle = handle;
    LameApi& a = *api;
    Bind(handle, a.init, "lame_init");
    Bind(handle, a.close, "lame_close");
    Bind(handle, a.setInRate, "lame_set_in_samplerate");
    Bind(handle, a.setOutRate, "lame_set_out_samplerate");
    Bind(handle, a.setChannels, "lame_set_num_channels");
    Bind(handle, a.setMode, "lame_set_mode");
    Bind(handle, a.setBrate, "lame_set_brate");
    Bind(handle, a.setVbr, "lame_set_VBR");
    Bind(handle, a.setVbrQ, "lame_set_VBR_q");
    Bind(handle, a.setVbrMin, "lame_set_VBR_min_bitrate_kbps");
    Bind(handle, a.setVbrMax, "lame_set_VBR_max_bitrate_kbps");
    Bind(handle, a.setVbrMean, "lame_set_VBR_mean_bitrate_kbps");
    Bind(handle, a.setWriteVbrTag, "lame_set_bWriteVbrTag");
    Bind(handle, a.setNoReservoir, "lame_set_disable_reservoir");
    Bind(handle, a.setStrictIso, "lame_set_strict_ISO");
    Bind(handle, a.setCrc, "lame_set_error_protection");
    Bind(handle, a.setCopyright, "lame_set_copyright");
    Bind(handle, a.setOriginal, "lame_set_original");
    Bind(handle, a.setExtension, "lame_set_extension");
    Bind(handle, a.setEmphasis, "lame_set_emphasis");
    Bind(handle, a.setQuality, "lame_set_quality");
    Bind(handle, a.initParams, "lame_init_params");
    Bind(handle, a.frameSize, "lame_get_framesize");
    Bind(handle, a.encode, "lame_encode_buffer");
    Bind(handle, a.encodeInterleaved, "lame_encode_buffer_interleaved");
    Bind(handle, a.flush, "lame_encode_flush");
    Bind(handle, a.setErrorf, "lame_set_errorf");
    Bind(handle, a.setDebugf, "lame_set_debugf");
    Bind(handle, a.setMsgf, "lame_set_msgf");
    Bind(handle, a.tagsFid, "lame_mp3_tags_fid");
    a.complete = a.init && a.close && a.setInRate && a.setOutRate && a.setChannels && a.setMode && a.setBrate &&
                 a.setVbr && a.setVbrQ && a.setVbrMin && a.setVbrMax && a.setVbrMean && a.setWriteVbrTag &&
                 a.setNoReservoir && a.setStrictIso && a.setCrc && a.setCopyright && a.setOriginal &&
                 a.setExtension && a.setEmphasis && a.setQuality && a.initParams && a.frameSize && a.encode &&
                 a.encodeInterleaved && a.flush;
    // An incomplete library does not replace one that works. Streams opened earlier keep the
    // library they began with.
    if (a.complete) {
        std::lock_guard lock(g_lock);
        g_api = api;
    }
    return std::make_unique<LameModule>(std::move(api));
}

std::string LibraryFileName()
{
    std::lock_guard lock(g_lock);
    return g_libraryName.empty() ? std::string(kDefaultLibraryFileName) : g_libraryName;
}

// An empty name brings back the default.
void SetLibraryFileName(const std::string& fileName)
{
    std::lock_guard lock(g_lock);
    g_libraryName = fileName;
}

void SetMp3ModuleOpener(Mp3ModuleOpener opener)
{
    std::lock_guard lock(g_lock);
    g_opener = std::move(opener);
}

// Tries the name as given, where dlopen searches the system's places for a name without a slash,
// and then the program's folder. Null when neither loads.
std::unique_ptr<Mp3Module> LoadMp3Module(const std::string& fileName, const std::string& programFolder)
{
    Mp3ModuleOpener opener;
    {
        std::lock_guard lock(g_lock);
        // Copied so that the opener runs without the lock: OpenLameModule takes g_lock itself, and
        // locking it twice on one thread would hang.
        opener = g_opener;
    }
    if (!opener)
        opener = OpenLameModule;
    if (fileName.empty())
        return nullptr;
    if (auto m = opener(fileName))
        return m;
    if (programFolder.empty())
        return nullptr;
    // The two are joined as they are, so the folder has to end with a slash.
    return opener(programFolder + fileName);
}

} // namespace plat::mp3
