// The Windows Media writer over libavformat's asf muxer, and the marker
// editor as a copy of the finished file with its marker list.
#include "platform/wmformat/WmFormat.h"

#include "platform/pixels/Yuv420.h"
#include "platform/riff/RiffFormats.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace plat::wm {
namespace {

// Encodes RGB pictures and PCM sound into an asf file, and rewrites finished files with a new
// marker list. The writer is set up while Idle; BeginWriting opens the encoders, then the file,
// and writes the header. WriteSample converts a sample and encodes it, and Drain passes the
// packets to the muxer, whose bytes go through FileSink. Finish empties the encoders and writes
// the trailer, or calls Repair when something failed on the way. The public methods of the writer
// share one mutex, and the private ones expect it to be held. The editor keeps its markers in
// memory until Flush copies the file.
constexpr AVRational kMs{1, 1000};
constexpr AVRational k100ns{1, 10000000};

// Turns a libav error code into text on stderr. It changes no state, so callers still have to
// return their own failure.
void Note(const char* what, int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    std::fprintf(stderr, "wmformat: %s: %s\n", what, text);
}

// One input of the writer with the encoder chain behind it. The pointers are bare and there is no
// destructor: a copy shares them, and they are released only by Free. SetProfile moves inputs into
// the list while the pointers are still null.
struct Input {
    WmStreamConfig out;
    WM_MEDIA_TYPE in;
    bool inSet = false;
    bool video = false;

    AVStream* stream = nullptr;
    AVCodecContext* enc = nullptr;
    AVFrame* frame = nullptr;
    // video
    SwsContext* sws = nullptr;
    int srcWidth = 0, srcHeight = 0, srcStride = 0;
    bool bottomUp = true;
    int cutHeight = 0; // source rows read
    bool ownConversion = false; // 32-bit RGB to YUV 4:2:0 without the scaler
    int64_t framesSent = 0;
    // Drain takes one time from the front for each video packet, so the order relies on the
    // encoder giving packets back in the order of the frames; OpenVideo turns B-frames off for the
    // WMV codecs.
    std::deque<int64_t> pendingMs; // sample times of frames in the encoder
    // Starts at -1 so that the first packet may have time 0; Drain keeps later ones strictly
    // rising.
    int64_t lastMs = -1;
    int64_t lastSlot = -1; // the frame-rate grid place of the last frame sent
    int64_t keyIntervalMs = 0;     // 0: every frame stands alone (raw video)
    int64_t lastKeyMs = -1;        // time of the last key frame sent
    // audio
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    int frameSamples = 0;
    uint16_t inBlockAlign = 0;
    uint32_t inRate = 0;
    // Set by the first audio buffer that holds a whole sample. Finish flushes the resampler only
    // when it is set, so a silent track without data gets no frames.
    bool timed = false;
    int64_t startSample = 0; // at the output rate
    // Counts the samples handed to the encoder, padding included; with startSample it gives the
    // time of the next audio frame.
    int64_t samplesSent = 0;

    uint64_t written = 0;

    // Leaves the pointers null, so it can run again on an input that is already freed or was never
    // opened.
    void Free()
    {
        avcodec_free_context(&enc);
        av_frame_free(&frame);
        sws_freeContext(sws);
        sws = nullptr;
        swr_free(&swr);
        if (fifo)
            av_audio_fifo_free(fifo);
        fifo = nullptr;
        // The muxer owns the stream, so the pointer is only forgotten here; avformat_free_context
        // releases it.
        stream = nullptr;
    }
};

// The output file under the muxer: it knows how far the file is whole and
// the system's error of the first write that failed; nothing is written
// after that, so the file ends where it was last whole.
struct FileSink {
    int fd = -1;
    int64_t pos = 0;
    // Rises only when a write begins at or before it. With 5000 bytes whole, patching bytes 0 to
    // 100 leaves it at 5000, and a write that starts at 8000 leaves it too, because of the gap.
    int64_t wholeTo = 0; // every byte before this went in, in order
    int error = 0;

    static int Write(void* opaque, uint8_t* buf, int size)
    {
        auto* f = static_cast<FileSink*>(opaque);
        // The first error sticks: later writes return it again without touching the file.
        if (f->error)
            return AVERROR(f->error);
        const int64_t start = f->pos;
        for (int done = 0; done < size;) {
            // pwrite takes its position from pos, so a seek needs no system call and a short write
            // goes on where it stopped.
            const ssize_t n = ::pwrite(f->fd, buf + done, size_t(size - done), f->pos);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A write of 0 bytes would repeat forever, so it is taken as a full disk.
                f->error = n < 0 ? errno : ENOSPC;
                // The part that went in before the error still counts: if 1000 of 4096 bytes were
                // appended, wholeTo rises by 1000.
                if (start <= f->wholeTo)
                    f->wholeTo = std::max(f->wholeTo, f->pos);
                return AVERROR(f->error);
            }
            done += int(n);
            f->pos += n;
        }
        if (start <= f->wholeTo)
            f->wholeTo = std::max(f->wholeTo, f->pos);
        return size;
    }

    // Moves the place of the next write and leaves wholeTo as it is. The muxer needs it to go back
    // and complete its header when the file ends.
    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto* f = static_cast<FileSink*>(opaque);
        // Here libav asks for the size of the file, so the position must not move.
        if (whence == AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(f->fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        }
        whence &= ~AVSEEK_FORCE;
        // Seeking from the end is not supported; like a negative target it gives EINVAL and keeps
        // the old position.
        const int64_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? f->pos + offset : -1;
        if (to < 0)
            return AVERROR(EINVAL);
        f->pos = to;
        return to;
    }
};

// ASF objects the repair of a cut file rewrites.
constexpr uint8_t kFilePropertiesGuid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                             0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr uint8_t kDataObjectGuid[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                         0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// Reads eight bytes with the lowest first, whatever the byte order of the machine: 80 0C followed
// by six zero bytes gives 3200.
uint64_t GetLe64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}
// The counterpart of GetLe64. It writes exactly eight bytes, so the caller has to have checked the
// room.
void PutLe64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i, v >>= 8)
        p[i] = uint8_t(v);
}

// Uncompressed 16-bit pictures are 5-5-5, not 5-6-5. AV_PIX_FMT_NONE marks a depth that
// SetInputProps refuses, so OpenVideo does not meet one.
AVPixelFormat RgbFormat(uint16_t bits)
{
    switch (bits) {
    case 16: return AV_PIX_FMT_RGB555LE;
    case 24: return AV_PIX_FMT_BGR24;
    case 32: return AV_PIX_FMT_BGR0;
    default: return AV_PIX_FMT_NONE;
    }
}

// Goes from Idle to Writing to Ended and never back, so one object writes one file. The mutex is
// not recursive: private methods run with it held and must not call the public ones.
class AvWmWriter final : public IWMWriter {
public:
    ~AvWmWriter() override
    {
        // A writer dropped while Writing still gets its trailer or its repair; there is just
        // nobody left to receive the result.
        std::lock_guard lock(m_mutex);
        if (m_state == State::Writing)
            Finish();
        FreeAll();
    }

    HRESULT SetProfile(const WmProfile& profile) override
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Idle)
            return NS_E_INVALID_REQUEST;
        // A new profile drops the inputs together with the formats set on them, so SetInputProps
        // has to come after this call.
        m_inputs.clear();
        for (uint32_t i = 0; i < profile.GetStreamCount(); ++i) {
            Input in;
            in.out = profile.GetStream(i);
            in.video = in.out.mediaType.majortype == WMMEDIATYPE_Video;
            // Streams other than video and audio are refused here, so the code further on can take
            // "not video" to mean audio.
            if (!in.video && !(in.out.mediaType.majortype == WMMEDIATYPE_Audio))
                return E_INVALIDARG;
            m_inputs.push_back(std::move(in));
        }
        return m_inputs.empty() ? E_INVALIDARG : S_OK;
    }

    HRESULT SetOutputFilename(const std::string& path) override
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Idle || path.empty())
            return E_INVALIDARG;
        // Only remembered: the file is created or truncated in BeginWriting, after the encoders
        // have opened.
        m_path = path;
        return S_OK;
    }

    HRESULT GetInputCount(uint32_t& count) override
    {
        std::lock_guard lock(m_mutex);
        count = uint32_t(m_inputs.size());
        return S_OK;
    }

    HRESULT GetInputProps(uint32_t input, WM_MEDIA_TYPE& type) override
    {
        std::lock_guard lock(m_mutex);
        if (input >= m_inputs.size())
            return E_INVALIDARG;
        const Input& in = m_inputs[input];
        if (in.inSet) {
            type = in.in;
        } else {
            // Until SetInputProps has been called only the major type is known, so the rest of the
            // answer is empty.
            type = WM_MEDIA_TYPE{};
            type.majortype = in.out.mediaType.majortype;
        }
        return S_OK;
    }

    HRESULT SetInputProps(uint32_t input, const WM_MEDIA_TYPE& type) override
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Idle || input >= m_inputs.size())
            return E_INVALIDARG;
        Input& in = m_inputs[input];
        // An input cannot change from video to audio or back; the profile has fixed that.
        if (!(type.majortype == in.out.mediaType.majortype))
            return E_INVALIDARG;
        if (in.video) {
            VideoInfo v;
            // Width has to be positive, but height may be negative: that means rows stored from
            // the top down, which OpenVideo turns into bottomUp = false.
            if (!(type.formattype == WMFORMAT_VideoInfo) || !ReadVideoInfoFormat(type.format, v) ||
                v.compression != riff::kBiRgb || RgbFormat(v.bitCount) == AV_PIX_FMT_NONE || v.width <= 0 ||
                v.height == 0)
                return E_INVALIDARG;
        } else {
            if (!(type.formattype == WMFORMAT_WaveFormatEx) || type.format.size() < riff::kPcmWaveFormatBytes)
                return E_INVALIDARG;
            // A format of 18 bytes or more is read in its longer form, one of 16 or 17 bytes in
            // the short one, so nothing past the end of the block is read.
            const riff::WaveFormatEx w = riff::ReadWaveFormat(type.format.data(), type.format.size() >= 18 ? 18 : 16);
            if (w.wFormatTag != riff::kWaveFormatPcm || (w.wBitsPerSample != 8 && w.wBitsPerSample != 16) ||
                w.nChannels < 1 || w.nChannels > 2 || w.nSamplesPerSec == 0)
                return E_INVALIDARG;
        }
        // Stored only after the checks have passed, so a refused format leaves the earlier one in
        // force.
        in.in = type;
        in.inSet = true;
        return S_OK;
    }

    HRESULT SetAttribute(uint16_t stream, const std::string& name, WMT_ATTR_DATATYPE, const std::string& value) override
    {
        static const std::map<std::string, std::string> keys = {
            {"Title", "title"}, {"Author", "author"}, {"Copyright", "copyright"}, {"Description", "comment"}};
        std::lock_guard lock(m_mutex);
        const auto key = keys.find(name);
        // Only stream 0, the file as a whole, takes attributes, and only the four names above; the
        // values go into the header in Open.
        if (stream != 0 || key == keys.end())
            return E_INVALIDARG;
        if (m_state != State::Idle)
            return NS_E_INVALID_REQUEST;
        // Setting a name again replaces its value.
        m_attributes[key->second] = value;
        return S_OK;
    }

    HRESULT SetSyncTolerance(uint32_t ms) override
    {
        std::lock_guard lock(m_mutex);
        // Read once by Open, so it takes effect only when set before BeginWriting.
        m_toleranceMs = ms;
        return S_OK;
    }

    HRESULT BeginWriting() override
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Idle || m_path.empty() || m_inputs.empty())
            return NS_E_INVALID_REQUEST;
        // Each input needs its format, because Open builds the converter and encoder of all inputs
        // before the first sample.
        for (const Input& in : m_inputs)
            if (!in.inSet)
                return NS_E_INVALID_REQUEST;
        const HRESULT r = Open();
        if (Failed(r)) {
            // Closes the descriptor and frees what the failed Open had built so far, before the
            // file is unlinked.
            FreeAll();
            if (m_createdFile)
                ::unlink(m_path.c_str()); // no empty file left behind
            m_createdFile = false;
            // A failed start is final: the setters and a second BeginWriting are refused from here
            // on.
            m_state = State::Ended;
            return r;
        }
        m_state = State::Writing;
        return S_OK;
    }

    HRESULT WriteSample(uint32_t input, uint64_t time100ns, uint32_t, const uint8_t* data, size_t bytes) override
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Writing || input >= m_inputs.size() || !data)
            return NS_E_INVALID_REQUEST;
        // Once a write has failed no more samples are taken, because Repair will cut the file at
        // its last whole packet.
        if (m_failed)
            return E_FAIL;
        Input& in = m_inputs[input];
        HRESULT r = in.video ? WriteVideo(in, time100ns, data, bytes) : WriteAudio(in, time100ns, data, bytes);
        // A frame goes to the file once it is coded, not when 64 KiB
        // gathered: the first one is there at once, and a crash loses less.
        if (!Failed(r) && in.video && m_oc->pb)
            avio_flush(m_oc->pb);
        // A write of the file that failed under the muxer's buffer fails
        // this sample too: the caller stops at once.
        if (m_sink.error)
            m_failed = true, r = E_FAIL;
        // Counts samples that were taken, not packets in the file. For video inputs Repair later
        // replaces the number after a failure.
        if (!Failed(r))
            ++in.written;
        return r;
    }

    HRESULT Flush() override
    {
        std::lock_guard lock(m_mutex);
        // Pushes out the muxer's buffer only; frames still in an encoder or samples in the FIFO
        // stay there.
        if (m_state == State::Writing && m_oc && m_oc->pb && !m_failed) {
            avio_flush(m_oc->pb);
            if (m_sink.error || m_oc->pb->error < 0)
                m_failed = true;
        }
        return m_failed ? E_FAIL : S_OK;
    }

    HRESULT EndWriting() override
    {
        std::lock_guard lock(m_mutex);
        // Without a file being written this is a success that changes nothing, so a second call
        // does not repeat an earlier failure.
        if (m_state != State::Writing)
            return S_OK;
        const HRESULT r = Finish();
        FreeAll();
        m_state = State::Ended;
        return r;
    }

    uint64_t SamplesWritten(uint32_t input) const override
    {
        std::lock_guard lock(m_mutex);
        // Still answers after EndWriting, because FreeAll keeps the inputs and their counts.
        return input < m_inputs.size() ? m_inputs[input].written : 0;
    }

    int WriteErrorNumber() const override
    {
        std::lock_guard lock(m_mutex);
        // The number outlives the file, since FreeAll resets only the descriptor.
        return m_sink.error;
    }

private:
    enum class State { Idle, Writing, Ended };

    HRESULT Open()
    {
        int err = avformat_alloc_output_context2(&m_oc, nullptr, "asf", m_path.c_str());
        if (err < 0 || !m_oc)
            return Note("asf muxer", err), E_FAIL;
        // The encoders open before the file does, so a profile that cannot be encoded fails
        // without truncating a file already at the path. The streams are created in input order,
        // which Repair relies on when it counts packets.
        for (Input& in : m_inputs) {
            const HRESULT r = in.video ? OpenVideo(in) : OpenAudio(in);
            if (Failed(r))
                return r;
        }
        for (const auto& [key, value] : m_attributes)
            av_dict_set(&m_oc->metadata, key.c_str(), value.c_str(), 0);
        // Milliseconds to microseconds: the default 500 becomes 500,000. It limits how far the
        // muxer holds packets back while it waits for another stream.
        m_oc->max_interleave_delta = int64_t(m_toleranceMs) * 1000;
        // Repair divides by the same constant to find whole packets, so the two have to stay
        // equal.
        av_opt_set_int(m_oc->priv_data, "packet_size", kPacketBytes, 0);
        m_sink = FileSink{};
        m_sink.fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_sink.fd < 0) {
            m_sink.error = errno;
            return NS_E_FILE_OPEN_FAILED;
        }
        // Set only after the open succeeded, so a failed open does not make BeginWriting remove a
        // file that was there before.
        m_createdFile = true;
        constexpr int kBufferBytes = 64 << 10;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
        m_oc->pb = buffer ? avio_alloc_context(buffer, kBufferBytes, 1, &m_sink, nullptr, &FileSink::Write,
                                               &FileSink::Seek)
                          : nullptr;
        if (!m_oc->pb) {
            // The I/O context was not made, so the buffer still belongs to this method; av_free
            // takes null when the buffer itself was missing.
            av_free(buffer);
            return E_OUTOFMEMORY;
        }
        if ((err = avformat_write_header(m_oc, nullptr)) < 0)
            return Note("asf header", err), E_FAIL;
        // avio_tell includes bytes still in the buffer, so this is the length of the header. It
        // stays 0 if the header failed, and Repair then counts no packets.
        m_dataStart = avio_tell(m_oc->pb);
        return S_OK;
    }

    HRESULT OpenEncoder(Input& in, const AVCodec* codec)
    {
        // The encoder opens before its parameters are copied, because opening fills in extra data
        // and frame size that the muxer needs.
        int err = avcodec_open2(in.enc, codec, nullptr);
        if (err < 0)
            return Note(codec->name, err), E_INVALIDARG;
        in.stream = avformat_new_stream(m_oc, nullptr);
        if (!in.stream)
            return E_OUTOFMEMORY;
        if ((err = avcodec_parameters_from_context(in.stream->codecpar, in.enc)) < 0)
            return E_FAIL;
        // Milliseconds, the unit in which Drain stamps video packets without rescaling them.
        in.stream->time_base = kMs;
        return S_OK;
    }

    HRESULT OpenVideo(Input& in)
    {
        VideoInfo out, src;
        if (!ReadVideoInfoFormat(in.out.mediaType.format, out) || !ReadVideoInfoFormat(in.in.format, src))
            return E_INVALIDARG;
        const GUID& sub = in.out.mediaType.subtype;
        AVCodecID id = AV_CODEC_ID_NONE;
        AVPixelFormat pix = AV_PIX_FMT_YUV420P;
        uint32_t tag = 0;
        if (sub == WMMEDIASUBTYPE_WMV1)
            id = AV_CODEC_ID_WMV1;
        else if (sub == WMMEDIASUBTYPE_WMV2)
            id = AV_CODEC_ID_WMV2;
        else if (sub == WMMEDIASUBTYPE_YUY2)
            id = AV_CODEC_ID_RAWVIDEO, pix = AV_PIX_FMT_YUYV422, tag = Fcc("YUY2");
        else if (sub == WMMEDIASUBTYPE_IYUV)
            id = AV_CODEC_ID_RAWVIDEO, pix = AV_PIX_FMT_YUV420P, tag = Fcc("IYUV");
        // An unknown subtype leaves the id at NONE and is refused just like a codec this build of
        // libav does not have.
        const AVCodec* codec = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
        if (!codec)
            return E_INVALIDARG;
        const int fps = std::max(in.out.framesPerSecond, 1);
        in.enc = avcodec_alloc_context3(codec);
        if (!in.enc)
            return E_OUTOFMEMORY;
        AVCodecContext* c = in.enc;
        // Both codecs and the YUV layouts take even sizes only: an odd
        // picture loses its last column or row.
        c->width = std::abs(out.width) & ~1;
        c->height = std::abs(out.height) & ~1;
        if (c->width <= 0 || c->height <= 0)
            return E_INVALIDARG;
        c->pix_fmt = pix;
        c->time_base = {1, fps};
        c->framerate = {fps, 1};
        c->codec_tag = tag;
        if (id != AV_CODEC_ID_RAWVIDEO) {
            c->max_b_frames = 0;
            // Key frames are forced by the frames' times (WriteVideo); a game
            // delivers fewer frames than the nominal rate, so a count of
            // frames would space them too far. The count is only a backstop.
            in.keyIntervalMs = int64_t(in.out.keyIntervalSeconds > 0 ? in.out.keyIntervalSeconds : 12) * 1000;
            // Ten times the frames expected in the interval: 12 seconds at 25 fps give 3000. The
            // cap keeps the product within int.
            c->gop_size = int(std::min<int64_t>(in.keyIntervalMs / 1000 * fps * 10, 1 << 20));
            if (in.out.vbr) {
                // Quality 100 is the finest quantiser, 0 the coarsest.
                c->flags |= AV_CODEC_FLAG_QSCALE;
                // Quality 100 gives quantiser 2, 50 gives 2 + 14 = 16 and 0 gives 31; FF_QP2LAMBDA
                // turns that into the encoder's scale.
                c->global_quality = FF_QP2LAMBDA * (2 + (100 - in.out.vbrQuality) * 29 / 100);
                if (in.out.peakBitrate > 0) {
                    c->rc_max_rate = in.out.peakBitrate;
                    // Five seconds at the peak rate. The product is made in 64 bits and capped,
                    // since 500,000,000 bits per second would already exceed an int.
                    c->rc_buffer_size = int(std::min<int64_t>(int64_t(in.out.peakBitrate) * 5, INT32_MAX));
                }
            } else {
                c->bit_rate = in.out.bitrate;
                const uint32_t window = in.out.bufferWindowMs ? in.out.bufferWindowMs : 5000;
                // The bits that fit in the window: 1,000,000 per second over the default 5000 ms
                // give 5,000,000.
                c->rc_buffer_size = int(std::min<int64_t>(int64_t(in.out.bitrate) * window / 1000, INT32_MAX));
                c->rc_max_rate = in.out.bitrate;
                // Smoothness spends the rate evenly (100) or lets it follow the picture (0).
                c->qcompress = float(1.0 - in.out.smoothness / 100.0 * 0.9);
            }
            // Choosing macroblock modes by rate and distortion costs more time per frame, so it is
            // left to the upper settings.
            if (in.out.speed >= 70)
                c->mb_decision = FF_MB_DECISION_RD;
        }
        // The flag must be set before OpenEncoder, since the encoder decides on opening where its
        // global headers go.
        if (m_oc->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (HRESULT r = OpenEncoder(in, codec); Failed(r))
            return r;
        // Raw video needs its layout code as the tag; for WMV the tag is 0 and the one copied from
        // the encoder stays.
        in.stream->codecpar->codec_tag = tag ? tag : in.stream->codecpar->codec_tag;
        in.stream->avg_frame_rate = {fps, 1};

        in.srcWidth = src.width;
        in.srcHeight = std::abs(src.height);
        in.bottomUp = src.height > 0;
        // Bitmap rows are padded to four bytes: 321 pixels of 24 bits take 963 bytes and the
        // stride is 964.
        in.srcStride = ((src.width * src.bitCount + 31) / 32) * 4;
        // A source one pixel larger than the picture is cut, not scaled.
        const bool cut = in.srcWidth - c->width <= 1 && in.srcWidth >= c->width && in.srcHeight - c->height <= 1 &&
                         in.srcHeight >= c->height;
        // For a cut, the converter is given only the picture's size: of a source 641 wide it reads
        // 640 pixels a row, while srcStride still steps over the whole row. Equal sizes count as a
        // cut too.
        const int sw = cut ? c->width : in.srcWidth, sh = cut ? c->height : in.srcHeight;
        // Our own conversion cannot scale, so it needs the cut case; sws stays null then, and
        // WriteVideo looks at this flag first.
        in.ownConversion = cut && src.bitCount == 32 && pix == AV_PIX_FMT_YUV420P;
        if (!in.ownConversion)
            in.sws = sws_getContext(sw, sh, RgbFormat(src.bitCount), c->width, c->height, pix, SWS_BILINEAR, nullptr,
                                    nullptr, nullptr);
        in.frame = av_frame_alloc();
        if ((!in.ownConversion && !in.sws) || !in.frame)
            return E_OUTOFMEMORY;
        in.frame->format = pix;
        in.frame->width = c->width;
        in.frame->height = c->height;
        if (av_frame_get_buffer(in.frame, 0) < 0)
            return E_OUTOFMEMORY;
        // The number of source rows handed to the scaler, which may be one less than srcHeight.
        in.cutHeight = sh;
        return S_OK;
    }

    HRESULT OpenAudio(Input& in)
    {
        const std::vector<uint8_t>& of = in.out.mediaType.format;
        const std::vector<uint8_t>& inf = in.in.format;
        if (of.size() < 16 || inf.size() < 16)
            return E_INVALIDARG;
        const riff::WaveFormatEx out = riff::ReadWaveFormat(of.data(), 16);
        const riff::WaveFormatEx src = riff::ReadWaveFormat(inf.data(), 16);
        const bool pcm = in.out.mediaType.subtype == WMMEDIASUBTYPE_PCM;
        if (!pcm && !(in.out.mediaType.subtype == WMMEDIASUBTYPE_WMAudioV8))
            return E_INVALIDARG;
        // Anything that is not PCM becomes WMA version 2, and PCM is chosen by its sample width: 8
        // bits unsigned, otherwise 16 bits signed.
        const AVCodecID id = !pcm ? AV_CODEC_ID_WMAV2 : out.wBitsPerSample == 8 ? AV_CODEC_ID_PCM_U8
                                                                                 : AV_CODEC_ID_PCM_S16LE;
        const AVCodec* codec = avcodec_find_encoder(id);
        if (!codec || out.nChannels < 1 || out.nChannels > 2 || out.nSamplesPerSec == 0)
            return E_INVALIDARG;
        in.enc = avcodec_alloc_context3(codec);
        if (!in.enc)
            return E_OUTOFMEMORY;
        AVCodecContext* c = in.enc;
        c->sample_fmt = !pcm ? AV_SAMPLE_FMT_FLTP : out.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
        c->sample_rate = int(out.nSamplesPerSec);
        av_channel_layout_default(&c->ch_layout, out.nChannels);
        c->time_base = {1, c->sample_rate};
        if (!pcm)
            c->bit_rate = in.out.bitrate;
        if (HRESULT r = OpenEncoder(in, codec); Failed(r))
            return r;
        // PCM encoders give no frame size, so 1024 samples are used as the portion.
        in.frameSamples = c->frame_size > 0 ? c->frame_size : 1024;
        // Worked out from channels and bits, not read from the caller's block size: two channels
        // of 16 bits give 4 bytes. WriteAudio divides by it, hence the check for 0.
        in.inBlockAlign = uint16_t(src.nChannels * src.wBitsPerSample / 8);
        in.inRate = src.nSamplesPerSec;
        if (in.inBlockAlign == 0)
            return E_INVALIDARG;
        AVChannelLayout srcLayout;
        av_channel_layout_default(&srcLayout, src.nChannels);
        const AVSampleFormat srcFmt = src.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
        // Converts sample format, channel count and rate in one step, so the FIFO holds samples
        // already in the encoder's form.
        if (swr_alloc_set_opts2(&in.swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &srcLayout, srcFmt,
                                int(src.nSamplesPerSec), 0, nullptr) < 0 ||
            swr_init(in.swr) < 0)
            return E_INVALIDARG;
        // The size is only a start; av_audio_fifo_write enlarges the FIFO when a large buffer
        // arrives.
        in.fifo = av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, in.frameSamples * 4);
        in.frame = av_frame_alloc();
        if (!in.fifo || !in.frame)
            return E_OUTOFMEMORY;
        return S_OK;
    }

    // Packets the encoder has ready go to the muxer; video packets carry the
    // times their frames were written with.
    HRESULT Drain(Input& in)
    {
        AVPacket* pkt = av_packet_alloc();
        if (!pkt)
            return E_OUTOFMEMORY;
        HRESULT result = S_OK;
        for (;;) {
            const int err = avcodec_receive_packet(in.enc, pkt);
            // EAGAIN means the encoder wants more input and EOF that it is empty; both are normal
            // ends and return S_OK.
            if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
                break;
            if (err < 0) {
                result = E_FAIL;
                break;
            }
            if (in.video) {
                int64_t ms = in.lastMs + 1;
                if (!in.pendingMs.empty()) {
                    // A time not later than the last packet's is moved one millisecond past it:
                    // after 1040, a frame marked 1040 is written at 1041.
                    ms = std::max(in.pendingMs.front(), in.lastMs + 1);
                    in.pendingMs.pop_front();
                }
                in.lastMs = ms;
                // Key frames the encoder chose by itself count as well, so the next forced one is
                // a whole interval after them.
                if ((pkt->flags & AV_PKT_FLAG_KEY) && in.keyIntervalMs > 0)
                    in.lastKeyMs = std::max(in.lastKeyMs, ms);
                // Both times may be equal because no frame is reordered.
                pkt->pts = pkt->dts = ms;
                pkt->duration = std::max<int64_t>(1000 / std::max(in.out.framesPerSecond, 1), 1);
            } else {
                // Audio packets keep the encoder's times, counted in samples, and only change
                // unit: sample 22050 at 44100 Hz becomes 500 ms.
                av_packet_rescale_ts(pkt, in.enc->time_base, in.stream->time_base);
            }
            pkt->stream_index = in.stream->index;
            if (const int w = av_interleaved_write_frame(m_oc, pkt); w < 0) {
                Note("write", w);
                m_failed = true;
                result = E_FAIL;
                break;
            }
        }
        av_packet_free(&pkt);
        return result;
    }

    HRESULT WriteVideo(Input& in, uint64_t time100ns, const uint8_t* data, size_t bytes)
    {
        // A buffer shorter than the whole source picture is refused before a pointer is set into
        // it; extra bytes at the end are ignored.
        if (bytes < size_t(in.srcStride) * size_t(in.srcHeight))
            return E_INVALIDARG;
        // The encoder may still hold a reference to the previous picture in this buffer; writing
        // over it would change a frame not yet coded.
        if (av_frame_make_writable(in.frame) < 0)
            return E_OUTOFMEMORY;
        // A bottom-up bitmap starts with its lowest row, so reading begins at the last row in
        // memory and the stride is negative. A row that is cut is therefore the bottom one of the
        // picture.
        const uint8_t* top = in.bottomUp ? data + size_t(in.srcStride) * size_t(in.srcHeight - 1) : data;
        const int stride = in.bottomUp ? -in.srcStride : in.srcStride;
        if (in.ownConversion) {
            if (!plat::pixels::BgrxToYuv420(top, stride, in.frame->width, in.frame->height, in.frame->data,
                                            in.frame->linesize))
                return E_FAIL;
        } else {
            const uint8_t* planes[4] = {top, nullptr, nullptr, nullptr};
            const int strides[4] = {stride, 0, 0, 0};
            sws_scale(in.sws, planes, strides, 0, in.cutHeight, in.frame->data, in.frame->linesize);
        }
        // The encoder sees an even count of frames in units of 1/fps; the real times travel beside
        // it in pendingMs.
        in.frame->pts = in.framesSent++;
        int64_t ms = int64_t(time100ns / 10000);
        // Frames go onto the stream's frame grid, each on its own place: one
        // taken a little late is neither shown twice nor overtaken.
        if (const int64_t fps = in.out.framesPerSecond; fps > 0) {
            // At 25 fps a frame at 1010 ms takes place 25 and time 1000. One at 1030 ms would get
            // place 25 again, so it moves to 26 and time 1040.
            int64_t slot = std::max<int64_t>(ms, 0) * fps / 1000;
            if (slot <= in.lastSlot)
                slot = in.lastSlot + 1;
            in.lastSlot = slot;
            ms = slot * 1000 / fps;
        }
        in.pendingMs.push_back(ms);
        // The frame object is reused, so the type forced on an earlier key frame has to be cleared
        // first.
        in.frame->pict_type = AV_PICTURE_TYPE_NONE;
        // The first frame is forced as a key frame because lastKeyMs starts at -1; raw video has
        // interval 0 and is left alone.
        if (in.keyIntervalMs > 0 && (in.lastKeyMs < 0 || ms - in.lastKeyMs >= in.keyIntervalMs)) {
            in.frame->pict_type = AV_PICTURE_TYPE_I;
            in.lastKeyMs = ms;
        }
        if (avcodec_send_frame(in.enc, in.frame) < 0)
            return E_FAIL;
        return Drain(in);
    }

    // Sends the FIFO in portions of frameSamples and keeps the rest for the next call, unless
    // `last` is set. With portions of 2048, 5000 samples make two frames and leave 904.
    HRESULT SendAudioFrames(Input& in, bool last)
    {
        AVCodecContext* c = in.enc;
        for (;;) {
            int n = av_audio_fifo_size(in.fifo);
            if (n <= 0 || (n < in.frameSamples && !last))
                return S_OK;
            n = std::min(n, in.frameSamples);
            // A last portion that is too short is filled up only for encoders that cannot take a
            // short frame.
            const bool pad = n < in.frameSamples && !(c->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME |
                                                                                 AV_CODEC_CAP_VARIABLE_FRAME_SIZE));
            // A fresh buffer is taken for each frame, because the encoder may still refer to the
            // previous one.
            av_frame_unref(in.frame);
            in.frame->format = c->sample_fmt;
            in.frame->sample_rate = c->sample_rate;
            in.frame->nb_samples = pad ? in.frameSamples : n;
            av_channel_layout_copy(&in.frame->ch_layout, &c->ch_layout);
            if (av_frame_get_buffer(in.frame, 0) < 0)
                return E_OUTOFMEMORY;
            // The silence goes in before the read, which then covers only the first n samples.
            if (pad)
                av_samples_set_silence(in.frame->data, 0, in.frameSamples, c->ch_layout.nb_channels, c->sample_fmt);
            av_audio_fifo_read(in.fifo, reinterpret_cast<void**>(in.frame->data), n);
            in.frame->pts = in.startSample + in.samplesSent;
            in.samplesSent += in.frame->nb_samples;
            if (avcodec_send_frame(c, in.frame) < 0)
                return E_FAIL;
            if (HRESULT r = Drain(in); Failed(r))
                return r;
        }
    }

    // Converts one buffer of PCM into the FIFO and encodes the full frames it makes. Only the
    // first time given is used: 5,000,000, half a second, puts the start at sample 22050 for 44100
    // Hz. After that, time is counted in samples.
    HRESULT WriteAudio(Input& in, uint64_t time100ns, const uint8_t* data, size_t bytes)
    {
        // Bytes that do not fill a whole sample are dropped: 4410 bytes of 4 each make 1102
        // samples and lose 2.
        const int samples = int(bytes / in.inBlockAlign);
        if (samples <= 0)
            return S_OK;
        if (!in.timed) {
            // The track starts where its first sample says; later samples
            // follow on without gaps (the caller fills gaps with silence).
            in.startSample = av_rescale_q(int64_t(time100ns), k100ns, {1, in.enc->sample_rate});
            in.timed = true;
        }
        // An upper limit that includes what the resampler still holds from earlier calls, so the
        // converted samples fit.
        const int room = swr_get_out_samples(in.swr, samples);
        uint8_t** converted = nullptr;
        if (av_samples_alloc_array_and_samples(&converted, nullptr, in.enc->ch_layout.nb_channels, room,
                                               in.enc->sample_fmt, 0) < 0)
            return E_OUTOFMEMORY;
        const uint8_t* src[1] = {data};
        const int got = swr_convert(in.swr, converted, room, src, samples);
        HRESULT r = got < 0 ? E_FAIL : S_OK;
        if (got > 0 && av_audio_fifo_write(in.fifo, reinterpret_cast<void**>(converted), got) < got)
            r = E_OUTOFMEMORY;
        // The samples are one block behind the first plane, and the array of plane pointers is a
        // second block; both have to be freed.
        av_freep(&converted[0]);
        av_freep(&converted);
        if (Failed(r))
            return r;
        return SendAudioFrames(in, false);
    }

    // Ends the file, either with a trailer or through Repair, and gives up the descriptor on both
    // ways. The encoders have to be empty before the trailer, which completes the header from what
    // was written.
    HRESULT Finish()
    {
        bool whole = !m_failed;
        for (Input& in : m_inputs) {
            // After the first failure the remaining inputs are not drained, since their packets
            // could no longer go into the file.
            if (!in.enc || !whole)
                continue;
            if (!in.video && in.timed) {
                // What the resampler still holds, then the last short frame.
                const int room = in.frameSamples * 2;
                uint8_t** converted = nullptr;
                if (av_samples_alloc_array_and_samples(&converted, nullptr, in.enc->ch_layout.nb_channels, room,
                                                       in.enc->sample_fmt, 0) >= 0) {
                    // Null input makes the resampler give out the samples it held back for
                    // filtering.
                    const int got = swr_convert(in.swr, converted, room, nullptr, 0);
                    if (got > 0)
                        av_audio_fifo_write(in.fifo, reinterpret_cast<void**>(converted), got);
                    av_freep(&converted[0]);
                    av_freep(&converted);
                }
                if (Failed(SendAudioFrames(in, true)))
                    whole = false;
            }
            // A null frame tells the encoder that no more input comes, so the Drain after it runs
            // to EOF and gets the frames still held.
            avcodec_send_frame(in.enc, nullptr);
            if (whole && Failed(Drain(in)))
                whole = false;
        }
        if (whole && m_oc && m_oc->pb) {
            if (const int err = av_write_trailer(m_oc); err < 0)
                Note("asf trailer", err), whole = false;
            // The trailer may still sit in the buffer, so errors can be judged only after this
            // flush.
            avio_flush(m_oc->pb);
            if (m_oc->pb->error < 0 || m_sink.error)
                whole = false;
        }
        // Comes before Repair and before the close, so that nothing buffered can be written
        // afterwards.
        CloseSink();
        if (whole) {
            // Some file systems report a failed write only on close, so its result decides too
            // whether the file is whole.
            if (m_sink.fd >= 0 && ::close(m_sink.fd) != 0 && !m_sink.error)
                m_sink.error = errno, whole = false;
            m_sink.fd = -1;
            return whole ? S_OK : E_FAIL;
        }
        Repair();
        return E_FAIL;
    }

    // The muxer's output, without a flush of what it still holds.
    void CloseSink()
    {
        if (m_oc && m_oc->pb) {
            // The buffer is taken from the context and not from Open, because libav may have
            // replaced it. When pb is already null the method does nothing, so Finish and FreeAll
            // can both call it.
            av_freep(&m_oc->pb->buffer);
            avio_context_free(&m_oc->pb);
        }
    }

    // A write failed: the file is cut back to its last whole data packet
    // and its header made to say what is left (size, packets, duration), so
    // it plays to its end. A file without one whole packet holds nothing
    // and is removed. A video input's count becomes the frames in the file.
    void Repair()
    {
        // Starts from 0 and is filled in only at the very end, so a repair that stops on the way
        // reports no video frames.
        for (Input& in : m_inputs)
            if (in.video)
                in.written = 0;
        const int fd = m_sink.fd;
        // The descriptor belongs to this method from here on; FreeAll must not close it a second
        // time.
        m_sink.fd = -1;
        if (fd < 0)
            return;
        // With data from 5000 and 11,500 bytes whole, two packets of 3200 fit and the file ends at
        // 11,400; the 100 bytes of a third packet are cut off.
        const int64_t packets = m_dataStart > 0 && m_sink.wholeTo > m_dataStart
                                    ? (m_sink.wholeTo - m_dataStart) / kPacketBytes
                                    : 0;
        const int64_t end = m_dataStart + packets * kPacketBytes;
        std::vector<uint8_t> head(size_t(std::max<int64_t>(m_dataStart, 0)));
        int64_t props = -1, data = -1;
        if (packets > 0 && ::pread(fd, head.data(), head.size(), 0) == ssize_t(head.size()) && head.size() >= 30) {
            const uint64_t headerEnd = GetLe64(&head[16]);
            // Walks the objects inside the header, which follow its own first 30 bytes. Each
            // starts with a 16-byte GUID and an 8-byte size, hence the 24 bytes that have to be
            // there.
            for (uint64_t at = 30; at + 24 <= headerEnd && at + 24 <= head.size();) {
                const uint64_t size = GetLe64(&head[at + 16]);
                // The 104 bytes cover all the fields read or written below, up to the preroll at
                // 80.
                if (std::memcmp(&head[at], kFilePropertiesGuid, 16) == 0 && at + 104 <= head.size())
                    props = int64_t(at);
                // A size smaller than the object's own start would keep the walk from moving on,
                // so it ends there.
                if (size < 24)
                    break;
                at += size;
            }
            // The data object begins where the header ends, and its first 50 bytes were written
            // with the header, so they are in `head` as well.
            if (headerEnd + 50 <= head.size() && std::memcmp(&head[headerEnd], kDataObjectGuid, 16) == 0)
                data = int64_t(headerEnd);
        }
        // Without both objects the header cannot be corrected, so the file is removed as it is
        // when no whole packet exists.
        if (props < 0 || data < 0 || ::ftruncate(fd, end) != 0) {
            ::close(fd);
            ::unlink(m_path.c_str());
            return;
        }
        uint8_t* p = &head[size_t(props)];
        PutLe64(p + 40, uint64_t(end));
        PutLe64(p + 56, uint64_t(packets));
        PutLe64(&head[size_t(data) + 16], uint64_t(end - data));
        PutLe64(&head[size_t(data) + 40], uint64_t(packets));
        // The header goes back with the right sizes first, because the demuxer below has to read
        // the shortened file through it.
        bool ok = ::pwrite(fd, head.data(), head.size(), 0) == ssize_t(head.size());
        // The time the packets left cover, read back from them.
        std::vector<uint64_t> counts(m_inputs.size(), 0);
        int64_t endMs = 0;
        AVFormatContext* ic = nullptr;
        if (ok && avformat_open_input(&ic, m_path.c_str(), av_find_input_format("asf"), nullptr) >= 0) {
            AVPacket* pkt = av_packet_alloc();
            while (pkt && av_read_frame(ic, pkt) >= 0) {
                const AVStream* st = ic->streams[pkt->stream_index];
                const size_t i = size_t(pkt->stream_index);
                // The file keeps no frame durations: a frame lasts its period.
                int64_t lastsMs = pkt->duration > 0 ? av_rescale_q(pkt->duration, st->time_base, kMs) : 0;
                if (i < m_inputs.size() && m_inputs[i].video && lastsMs <= 0)
                    lastsMs = 1000 / std::max(m_inputs[i].out.framesPerSecond, 1);
                if (pkt->pts != AV_NOPTS_VALUE)
                    endMs = std::max(endMs, av_rescale_q(pkt->pts, st->time_base, kMs) + lastsMs);
                // Counted by stream number, which equals the input number because Open made one
                // stream for each input in order.
                if (size_t(pkt->stream_index) < counts.size())
                    ++counts[size_t(pkt->stream_index)];
                av_packet_unref(pkt);
            }
            av_packet_free(&pkt);
            avformat_close_input(&ic);
        } else {
            ok = false;
        }
        // The preroll is kept in milliseconds, the durations in units of 100 ns. With 2000 ms of
        // content and a preroll of 3000 the two fields become 50,000,000 and 20,000,000.
        const uint64_t preroll = GetLe64(p + 80);
        PutLe64(p + 64, uint64_t(endMs) * 10000 + preroll * 10000);
        PutLe64(p + 72, uint64_t(endMs) * 10000);
        // Only the two durations, 16 bytes, are written again.
        ok = ok && ::pwrite(fd, p + 64, 16, props + 64) == 16;
        ::close(fd);
        if (!ok)
            return;
        for (size_t i = 0; i < m_inputs.size(); ++i)
            if (m_inputs[i].video)
                m_inputs[i].written = counts[i];
    }

    void FreeAll()
    {
        // The encoders go first, while the muxer that owns their streams still exists.
        // avformat_free_context does not free pb, so CloseSink comes before it.
        for (Input& in : m_inputs)
            in.Free();
        CloseSink();
        if (m_oc) {
            avformat_free_context(m_oc);
            m_oc = nullptr;
        }
        // Still open only when Open failed after creating the file; Finish and Repair have set it
        // to -1 otherwise.
        if (m_sink.fd >= 0)
            ::close(m_sink.fd);
        m_sink.fd = -1;
    }

    // Mutable, so that the const queries can lock it too.
    mutable std::mutex m_mutex;
    State m_state = State::Idle;
    std::vector<Input> m_inputs;
    std::string m_path;
    std::map<std::string, std::string> m_attributes;
    uint32_t m_toleranceMs = 500;
    AVFormatContext* m_oc = nullptr;
    bool m_createdFile = false;
    // Never cleared once set, so a single failed write decides the result of Flush and Finish.
    bool m_failed = false;
    static constexpr int kPacketBytes = 3200;
    FileSink m_sink;
    int64_t m_dataStart = 0; // where the first data packet begins
};

// ---- the marker editor ----

class AvWmEditor final : public WmMarkerEditorBase {
public:
    HRESULT Open(const std::string& path) override
    {
        // Whatever was open before is closed first, and a failure there stops the call before the
        // new file is read.
        if (const HRESULT r = Close(); Failed(r))
            return r;
        AVFormatContext* ic = nullptr;
        if (avformat_open_input(&ic, path.c_str(), av_find_input_format("asf"), nullptr) < 0)
            return NS_E_FILE_OPEN_FAILED;
        for (unsigned i = 0; i < ic->nb_chapters; ++i) {
            const AVChapter* ch = ic->chapters[i];
            const AVDictionaryEntry* title = av_dict_get(ch->metadata, "title", nullptr, 0);
            // An untitled chapter gets an empty name, and a start below 0 is raised to 0 because
            // the marker time is unsigned.
            m_markers.push_back({title ? title->value : "", uint64_t(std::max<int64_t>(
                                                                 av_rescale_q(ch->start, ch->time_base, k100ns), 0))});
        }
        avformat_close_input(&ic);
        m_path = path;
        return S_OK;
    }

    HRESULT Flush() override
    {
        if (m_path.empty())
            return NS_E_INVALID_REQUEST;
        if (!m_changed)
            return S_OK;
        const HRESULT r = Rewrite();
        // The flag is cleared only on success, so markers that could not be written are tried
        // again at the next Flush.
        if (!Failed(r))
            m_changed = false;
        return r;
    }

private:
    // The file copied packet by packet into a private file beside it with
    // the markers as its marker list, which then replaces it.
    HRESULT Rewrite()
    {
        struct stat st {};
        if (::stat(m_path.c_str(), &st) != 0)
            return NS_E_FILE_OPEN_FAILED;
        // In the same directory, and so on the same file system, which rename needs to replace the
        // file in one step.
        std::string temp = m_path + ".markers-XXXXXX";
        const int fd = ::mkstemp(temp.data());
        if (fd < 0)
            return NS_E_FILE_OPEN_FAILED;
        ::fchmod(fd, st.st_mode & 0777);
        ::close(fd);

        AVFormatContext* ic = nullptr;
        AVFormatContext* oc = nullptr;
        AVPacket* pkt = av_packet_alloc();
        HRESULT result = E_FAIL;
        // Declared up here with the other variables because C++ does not let a goto jump over a
        // declaration with an initial value.
        int64_t duration100ns = 0;
        std::vector<int> map;
        if (!pkt || avformat_open_input(&ic, m_path.c_str(), av_find_input_format("asf"), nullptr) < 0)
            goto done;
        if (avformat_alloc_output_context2(&oc, nullptr, "asf", temp.c_str()) < 0)
            goto done;
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            const AVStream* in = ic->streams[i];
            AVStream* out = avformat_new_stream(oc, nullptr);
            if (!out || avcodec_parameters_copy(out->codecpar, in->codecpar) < 0)
                goto done;
            out->time_base = in->time_base;
            out->avg_frame_rate = in->avg_frame_rate;
            map.push_back(out->index);
        }
        av_dict_copy(&oc->metadata, ic->metadata, 0);
        // Passing null removes the entry, so the copy does not repeat the source's encoder name.
        av_dict_set(&oc->metadata, "encoder", nullptr, 0);
        duration100ns = ic->duration > 0 ? av_rescale_q(ic->duration, AV_TIME_BASE_Q, k100ns) : 0;
        if (!m_markers.empty()) {
            oc->chapters = static_cast<AVChapter**>(av_calloc(m_markers.size(), sizeof(AVChapter*)));
            if (!oc->chapters)
                goto done;
            for (size_t i = 0; i < m_markers.size(); ++i) {
                auto* ch = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
                if (!ch)
                    goto done;
                // The count rises with each chapter attached, so after a jump to `done` the muxer
                // frees exactly those that exist.
                oc->chapters[oc->nb_chapters++] = ch;
                ch->id = int64_t(i);
                ch->time_base = k100ns;
                ch->start = int64_t(m_markers[i].time100ns);
                // The next marker's start is this one's end; the last ends with the file, or at
                // its own start if that lies later or the duration is unknown.
                ch->end = i + 1 < m_markers.size() ? int64_t(m_markers[i + 1].time100ns)
                                                   : std::max<int64_t>(duration100ns, ch->start);
                av_dict_set(&ch->metadata, "title", m_markers[i].name.c_str(), 0);
            }
        }
        // The markers have to be attached before this point, because the muxer takes its marker
        // list into the header.
        if (avio_open(&oc->pb, temp.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(oc, nullptr) < 0)
            goto done;
        while (av_read_frame(ic, pkt) >= 0) {
            if (pkt->stream_index < 0 || size_t(pkt->stream_index) >= map.size()) {
                // The next read reuses the packet, so a skipped one has to let go of its data.
                av_packet_unref(pkt);
                continue;
            }
            const AVStream* in = ic->streams[pkt->stream_index];
            pkt->stream_index = map[size_t(pkt->stream_index)];
            // Writing the header may have set another time base on the output stream, so it is
            // read from the stream for each packet.
            av_packet_rescale_ts(pkt, in->time_base, oc->streams[pkt->stream_index]->time_base);
            // The byte position belongs to the source file and says nothing about the copy.
            pkt->pos = -1;
            if (av_interleaved_write_frame(oc, pkt) < 0)
                goto done;
        }
        // The close writes out the last buffer, so its result is checked before the copy may take
        // the recording's place.
        if (av_write_trailer(oc) < 0 || avio_closep(&oc->pb) < 0)
            goto done;
        if (::rename(temp.c_str(), m_path.c_str()) == 0)
            result = S_OK;
    done:
        // Success and failure both come through here; the pointers start as null, so it does not
        // matter how far the copy got.
        av_packet_free(&pkt);
        if (ic)
            avformat_close_input(&ic);
        if (oc) {
            if (oc->pb)
                avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
        // After a successful rename the temporary name is gone, so only a failed copy is removed.
        if (Failed(result))
            ::unlink(temp.c_str());
        return result;
    }

};

// Holds no state of its own: each call gives a new writer or editor that belongs to the caller.
class AvWmFormat final : public IWmFormat {
public:
    std::unique_ptr<IWMWriter> CreateWriter() override { return std::make_unique<AvWmWriter>(); }
    std::unique_ptr<IWMMetadataEditor> CreateEditor() override { return std::make_unique<AvWmEditor>(); }
};

} // namespace

std::unique_ptr<IWmFormat> CreateAvWmFormat() { return std::make_unique<AvWmFormat>(); }

} // namespace plat::wm
