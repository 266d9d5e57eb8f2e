// Movie files over the mov muxer.
#include "platform/quicktime/QtInternal.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

namespace plat::qt {

namespace {

class AvMovie;

// MPEG audio frame length from its header (0: not a frame start).
uint32_t Mp3FrameBytes(const uint8_t* h, uint32_t& samples)
{
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || (h[1] & 0x06) != 0x02) // layer III only
        return 0;
    const int version = h[1] >> 3 & 3; // 3: MPEG-1, 2: MPEG-2, 0: MPEG-2.5
    const int rateIndex = h[2] >> 2 & 3;
    const int bitIndex = h[2] >> 4;
    if (version == 1 || rateIndex == 3 || bitIndex == 0 || bitIndex == 15)
        return 0;
    static const int v1[] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static const int v2[] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
    static const int rates[] = {44100, 48000, 32000};
    const int rate = rates[rateIndex] >> (version == 3 ? 0 : version == 2 ? 1 : 2);
    const int kbps = version == 3 ? v1[bitIndex] : v2[bitIndex];
    const int padding = h[2] >> 1 & 1;
    samples = version == 3 ? 1152 : 576;
    return uint32_t((version == 3 ? 144 : 72) * kbps * 1000 / rate + padding);
}

AVCodecID SoundCodecId(uint32_t format, uint16_t sampleSize)
{
    switch (format) {
    case Fcc("sowt"): return AV_CODEC_ID_PCM_S16LE;
    case Fcc("raw "): return AV_CODEC_ID_PCM_U8;
    case Fcc("NONE"): return sampleSize == 8 ? AV_CODEC_ID_PCM_U8 : AV_CODEC_ID_PCM_S16LE;
    case Fcc("ima4"): return AV_CODEC_ID_ADPCM_IMA_QT;
    case Fcc("alaw"): return AV_CODEC_ID_PCM_ALAW;
    case Fcc("ulaw"): return AV_CODEC_ID_PCM_MULAW;
    case kMp3SoundFormat: return AV_CODEC_ID_MP3;
    default: return AV_CODEC_ID_NONE;
    }
}

class AvMedia;

class AvTrack final : public Track {
public:
    AvTrack(AvMovie& movie, int32_t width, int32_t height, int16_t volume)
        : m_movie(movie), m_width(width >> 16), m_height(height >> 16), m_volume(volume)
    {
    }
    Media* NewTrackMedia(uint32_t mediaType, int32_t timeScale) override;
    OSErr InsertMediaIntoTrack(int64_t trackStart, int64_t mediaTime, int64_t duration, int32_t rate) override;
    // The muxer writes no track user data: they go into the header after it.
    void AddUserDataText(const std::string& text, uint32_t type) override { m_texts.emplace_back(type, text); }

    AvMovie& m_movie;
    UserTexts m_texts;
    int32_t m_width, m_height;
    int16_t m_volume;
    std::unique_ptr<AvMedia> m_media;
};

class AvMedia final : public Media {
public:
    AvMedia(AvMovie& movie, bool video, int32_t timeScale) : m_movie(movie), m_video(video), m_timeScale(timeScale)
    {
        m_params = avcodec_parameters_alloc();
    }
    ~AvMedia() override
    {
        for (AVPacket* p : m_pending)
            av_packet_free(&p);
        avcodec_parameters_free(&m_params);
    }

    OSErr BeginMediaEdits() override
    {
        m_editing = true;
        return noErr;
    }
    OSErr EndMediaEdits() override
    {
        m_editing = false;
        return noErr;
    }
    int64_t GetMediaDuration() const override { return m_duration; }
    int32_t GetMediaTimeScale() const override { return m_timeScale; }
    OSErr AddEncodedFrame(const EncodedFrame& frame) override;
    OSErr AddMediaSample(const uint8_t* data, uint32_t size, int32_t durationPerSample,
                         const SoundDescription& description, int32_t sampleCount, uint32_t flags) override;

    OSErr Queue(const uint8_t* data, uint32_t size, int64_t pts, int64_t dts, int64_t duration, bool key);
    bool HasFormat() const { return m_haveFormat; }
    double EndSeconds(const AVPacket* p) const { return double(p->pts + p->duration) / m_timeScale; }

    AvMovie& m_movie;
    bool m_video;
    int32_t m_timeScale;
    AVCodecParameters* m_params = nullptr;
    bool m_haveFormat = false;
    bool m_editing = false;
    int64_t m_duration = 0;     // end of the samples added, in media units
    int64_t m_cut = -1;         // sound: what the track takes of it
    AVStream* m_stream = nullptr;
    std::deque<AVPacket*> m_pending;
    // sound: how whole packets split and cut
    bool m_splitMp3 = false;
    uint32_t m_unitBytes = 0, m_unitSamples = 0;
    bool m_cuttable = false;
    std::vector<uint8_t> m_mp3Carry; // a frame begun in one add, ended in the next
    std::vector<uint8_t> m_soundEntry; // the writer's own sample description (empty: the muxer's)
    bool m_closed = true;              // video: no frame written waits for a later one
    std::deque<bool> m_pendingCloses;  // video: the same for each frame kept
};

// The file under the muxer: the system's error of a failed write is kept,
// and the file can be cut back to its last whole fragment.
class MovieFile {
public:
    ~MovieFile() { Close(); }

    bool Open(const std::string& path)
    {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (m_fd < 0)
            return false;
        constexpr int kBufferBytes = 1 << 16;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
        if (buffer)
            m_io = avio_alloc_context(buffer, kBufferBytes, 1, this, nullptr, &MovieFile::WritePacket,
                                      &MovieFile::Seek);
        if (!m_io) {
            av_free(buffer);
            return false;
        }
        return true;
    }
    AVIOContext* Io() const { return m_io; }
    int ErrorNumber() const { return m_errorNumber; }

    // What is written from now on is kept in memory, to be completed and
    // then written by WriteThrough.
    void Hold()
    {
        m_holding = true;
        m_held.clear();
    }
    std::vector<uint8_t> TakeHeld()
    {
        m_holding = false;
        m_heldBytes = int64_t(m_held.size());
        return std::move(m_held);
    }
    bool WriteThrough(const std::vector<uint8_t>& bytes)
    {
        m_shift = int64_t(bytes.size()) - m_heldBytes;
        return WriteAll(bytes.data(), bytes.size());
    }

    // Everything handed over is in the file (false: a write failed).
    bool Flush()
    {
        if (!m_io)
            return false;
        avio_flush(m_io);
        return m_io->error >= 0 && m_errorNumber == 0;
    }
    // The end of what is in the file.
    int64_t Position() const { return m_fd >= 0 ? int64_t(::lseek(m_fd, 0, SEEK_CUR)) : 0; }

    // The bytes from `end` on go (a fragment a failed write left half).
    void CutBackTo(int64_t end)
    {
        if (m_fd >= 0 && end >= 0)
            (void)::ftruncate(m_fd, end);
    }

    void Close()
    {
        if (m_io) {
            avio_flush(m_io);
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

private:
    bool WriteAll(const uint8_t* data, size_t size)
    {
        if (m_errorNumber != 0)
            return false;
        for (size_t done = 0; done < size;) {
            const ssize_t n = ::write(m_fd, data + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                m_errorNumber = n < 0 ? errno : ENOSPC;
                return false;
            }
            done += size_t(n);
        }
        return true;
    }
    static int WritePacket(void* opaque, uint8_t* data, int size)
    {
        auto& f = *static_cast<MovieFile*>(opaque);
        if (f.m_holding) {
            f.m_held.insert(f.m_held.end(), data, data + size);
            return size;
        }
        return f.WriteAll(data, size_t(size)) ? size : AVERROR(f.m_errorNumber);
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence)
    {
        auto& f = *static_cast<MovieFile*>(opaque);
        if (whence & AVSEEK_SIZE) {
            struct stat st {};
            return ::fstat(f.m_fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        }
        if (f.m_holding)
            return AVERROR(ESPIPE);
        // Places after the header moved with its completion.
        whence &= ~AVSEEK_FORCE;
        if (whence == SEEK_SET && offset >= f.m_heldBytes)
            offset += f.m_shift;
        const off_t r = ::lseek(f.m_fd, offset, whence);
        return r < 0 ? AVERROR(errno) : int64_t(r) - (int64_t(r) >= f.m_heldBytes + f.m_shift ? f.m_shift : 0);
    }

    int m_fd = -1;
    AVIOContext* m_io = nullptr;
    int m_errorNumber = 0;
    bool m_holding = false;
    std::vector<uint8_t> m_held;
    int64_t m_heldBytes = 0; // the header as the muxer wrote it
    int64_t m_shift = 0;     // what its completion added
};

// A movie is written as fragments: the header and an empty index first,
// then about every half second of video what came in. A recording that is
// killed or stops at a full disk thus plays up to its last fragment.
constexpr double kFragmentSeconds = 0.5;

class AvMovie final : public Movie {
public:
    ~AvMovie() override { CloseMovieFile(); }

    OSErr Create(const std::string& path)
    {
        if (avformat_alloc_output_context2(&m_format, nullptr, "mov", nullptr) < 0 || !m_format)
            return paramErr;
        if (!m_file.Open(path))
            return ioErr;
        m_format->pb = m_file.Io();
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
        return noErr;
    }

    Track* NewMovieTrack(int32_t width, int32_t height, int16_t volume) override
    {
        if (m_headerWritten) {
            m_error = paramErr;
            return nullptr;
        }
        m_tracks.push_back(std::make_unique<AvTrack>(*this, width, height, volume));
        m_error = noErr;
        return m_tracks.back().get();
    }
    OSErr GetMoviesError() const override { return m_error; }

    void AddUserDataText(const std::string& text, uint32_t type) override
    {
        const char* key = nullptr;
        switch (type) {
        case 0xA96E616D: key = "title"; break;     // ©nam
        case 0xA9617574: key = "author"; break;    // ©aut
        case 0xA9637079: key = "copyright"; break; // ©cpy
        case 0xA9636D74: key = "comment"; break;   // ©cmt
        default: m_movieTexts.emplace_back(type, text); return; // ©inf: added to the header after the muxer
        }
        if (m_format)
            av_dict_set(&m_format->metadata, key, text.c_str(), 0);
    }

    OSErr AddMovieResource() override
    {
        if (!m_format || m_finished)
            return paramErr;
        if (m_failed)
            return ioErr;
        // Media that never got a format are left out.
        if (!m_headerWritten) {
            if (const OSErr e = WriteHeader(true); e != noErr)
                return e;
        }
        for (auto& t : m_tracks)
            if (AvMedia* m = t->m_media.get(); m && !m->m_video)
                CutPending(*m);
        if (const OSErr e = Pump(true); e != noErr)
            return e;
        m_finished = true;
        const int r = av_write_trailer(m_format);
        if (r < 0 || !m_file.Flush())
            return Failed(r);
        m_goodEnd = m_file.Position();
        m_videoInFile = m_videoWritten;
        return noErr;
    }

    void CloseMovieFile() override
    {
        if (!m_format)
            return;
        if (m_failed)
            m_file.CutBackTo(m_goodEnd);
        m_file.Close();
        m_format->pb = nullptr;
        avformat_free_context(m_format);
        m_format = nullptr;
        m_tracks.clear();
    }

    int WriteErrorNumber() const override { return m_file.ErrorNumber(); }
    int64_t VideoSamplesInFile() const override { return m_videoInFile; }
    double VideoSecondsInFile() const override { return m_finished ? m_videoEndSeconds : m_cutSeconds; }

    // Writes what may go out now.
    OSErr Pump(bool all = false)
    {
        if (m_failed)
            return ioErr;
        if (!m_headerWritten) {
            for (auto& t : m_tracks)
                if (t->m_media && !t->m_media->HasFormat())
                    return noErr; // not every medium knows its format yet
            if (const OSErr e = WriteHeader(false); e != noErr)
                return e;
        }
        double videoEnd = -1;
        bool haveVideo = false, closed = true;
        for (auto& t : m_tracks) {
            AvMedia* m = t->m_media.get();
            if (!m || !m->m_video || !m->m_stream)
                continue;
            haveVideo = true;
            // A frame goes out once the next is there: its duration is then
            // the step to it, which is what the fragment's times are built of.
            while (m->m_pending.size() > (all ? 0u : 1u)) {
                AVPacket* p = m->m_pending.front();
                if (m->m_pending.size() > 1 && m->m_pending[1]->dts > p->dts)
                    p->duration = m->m_pending[1]->dts - p->dts;
                m->m_closed = m->m_pendingCloses.front();
                m->m_pendingCloses.pop_front();
                if (const OSErr e = Write(*m); e != noErr)
                    return e;
            }
            closed = closed && m->m_closed;
            videoEnd = std::max(videoEnd, m_videoEndSeconds);
        }
        for (auto& t : m_tracks) {
            AvMedia* m = t->m_media.get();
            if (!m || m->m_video || !m->m_stream)
                continue;
            while (!m->m_pending.empty() && (all || !haveVideo || m->EndSeconds(m->m_pending.front()) <= videoEnd)) {
                if (const OSErr e = Write(*m); e != noErr)
                    return e;
            }
        }
        // A fragment ends where no frame in it waits for a later one, so a
        // file cut after it decodes to its last frame. The first ends with
        // the first frame: the recording is in the file at once.
        const bool first = m_videoInFile == 0 && m_videoWritten > 0;
        if (!all && haveVideo && closed && (first || videoEnd - m_cutSeconds >= kFragmentSeconds)) {
            if (const OSErr e = EndFragment(); e != noErr)
                return e;
            m_cutSeconds = videoEnd;
        }
        return noErr;
    }

    double m_videoEndSeconds = 0;

private:
    OSErr WriteHeader(bool skipUnformatted)
    {
        int32_t videoScale = 0;
        for (auto& t : m_tracks) {
            AvMedia* m = t->m_media.get();
            if (!m || (!m->HasFormat() && skipUnformatted))
                continue;
            AVStream* st = avformat_new_stream(m_format, nullptr);
            if (!st || avcodec_parameters_copy(st->codecpar, m->m_params) < 0)
                return memFullErr;
            st->time_base = AVRational{1, m->m_timeScale};
            m->m_stream = st;
            if (m->m_video)
                videoScale = m->m_timeScale;
        }
        if (m_format->nb_streams == 0)
            return paramErr;
        AVDictionary* options = nullptr;
        // No index at the end: its offsets would not know the completed header.
        av_dict_set(&options, "movflags",
                    "empty_moov+default_base_moof+frag_custom+negative_cts_offsets+skip_trailer", 0);
        // The muxer would raise a small video time scale; the medium's stays.
        if (videoScale > 0)
            av_dict_set_int(&options, "video_track_timescale", videoScale, 0);
        m_file.Hold();
        int r = avformat_write_header(m_format, &options);
        av_dict_free(&options);
        if (r >= 0)
            avio_flush(m_format->pb);
        std::vector<uint8_t> header = m_file.TakeHeld();
        if (r < 0)
            return badFormatErr;
        HeaderAdditions add;
        add.movieTexts = m_movieTexts;
        for (auto& t : m_tracks) {
            AvMedia* m = t->m_media.get();
            if (!m || !m->m_stream)
                continue;
            add.trackTexts.push_back(t->m_texts);
            if (!m->m_video && !m->m_soundEntry.empty())
                add.soundEntry = m->m_soundEntry;
        }
        (void)CompleteMovieHeader(header, add); // unreadable: the muxer's header stays as it is
        m_headerWritten = true;
        if (!m_file.WriteThrough(header) || !m_file.Flush())
            return Failed(0);
        m_goodEnd = m_file.Position();
        return noErr;
    }

    OSErr Write(AvMedia& m)
    {
        AVPacket* p = m.m_pending.front();
        m.m_pending.pop_front();
        if (m.m_video)
            m_videoEndSeconds = std::max(m_videoEndSeconds, m.EndSeconds(p));
        av_packet_rescale_ts(p, AVRational{1, m.m_timeScale}, m.m_stream->time_base);
        p->stream_index = m.m_stream->index;
        const int r = av_interleaved_write_frame(m_format, p);
        av_packet_free(&p);
        if (r < 0)
            return m_file.ErrorNumber() != 0 ? Failed(r) : ioErr;
        if (m.m_video)
            ++m_videoWritten;
        return noErr;
    }

    // What was handed over becomes one whole fragment in the file.
    OSErr EndFragment()
    {
        int r = av_interleaved_write_frame(m_format, nullptr);
        if (r >= 0)
            r = av_write_frame(m_format, nullptr);
        if (r < 0 || !m_file.Flush())
            return Failed(r);
        m_goodEnd = m_file.Position();
        m_videoInFile = m_videoWritten;
        return noErr;
    }

    // The first failed write ends the writing: the file keeps its whole fragments.
    OSErr Failed(int)
    {
        m_failed = true;
        return ioErr;
    }

    // Sound past the track's duration goes; a packet that straddles it keeps
    // its whole units before it.
    void CutPending(AvMedia& m)
    {
        if (m.m_cut < 0)
            return;
        auto& q = m.m_pending;
        while (!q.empty() && q.back()->pts >= m.m_cut) {
            av_packet_free(&q.back());
            q.pop_back();
        }
        if (!q.empty() && m.m_cuttable && q.back()->pts + q.back()->duration > m.m_cut && m.m_unitSamples > 0) {
            AVPacket* p = q.back();
            const int64_t units = (m.m_cut - p->pts) / m.m_unitSamples;
            p->size = int(std::min<int64_t>(p->size, units * m.m_unitBytes));
            p->duration = units * m.m_unitSamples;
        }
    }

    AVFormatContext* m_format = nullptr;
    MovieFile m_file;
    UserTexts m_movieTexts;
    std::vector<std::unique_ptr<AvTrack>> m_tracks;
    OSErr m_error = noErr;
    bool m_headerWritten = false;
    bool m_finished = false;
    bool m_failed = false;
    int64_t m_goodEnd = 0;      // the end of the last whole fragment
    double m_cutSeconds = 0;    // the video end at the last fragment
    int64_t m_videoWritten = 0; // video samples handed to the muxer
    int64_t m_videoInFile = 0;  // of them, those in whole fragments
};

Media* AvTrack::NewTrackMedia(uint32_t mediaType, int32_t timeScale)
{
    const bool video = mediaType == Fcc("vide");
    if ((!video && mediaType != Fcc("soun")) || timeScale <= 0 || m_media)
        return nullptr;
    m_media = std::make_unique<AvMedia>(m_movie, video, timeScale);
    return m_media.get();
}

OSErr AvTrack::InsertMediaIntoTrack(int64_t, int64_t, int64_t duration, int32_t)
{
    if (!m_media || duration < 0)
        return paramErr;
    if (duration > m_media->m_duration)
        return invalidDurationErr;
    m_media->m_cut = duration;
    return noErr;
}

OSErr AvMedia::Queue(const uint8_t* data, uint32_t size, int64_t pts, int64_t dts, int64_t duration, bool key)
{
    AVPacket* p = av_packet_alloc();
    if (!p || av_new_packet(p, int(size)) < 0) {
        av_packet_free(&p);
        return memFullErr;
    }
    std::memcpy(p->data, data, size);
    p->pts = pts;
    p->dts = dts;
    p->duration = duration;
    if (key)
        p->flags |= AV_PKT_FLAG_KEY;
    m_pending.push_back(p);
    return noErr;
}

OSErr AvMedia::AddEncodedFrame(const EncodedFrame& frame)
{
    if (!m_video || !frame.packet || !frame.context)
        return paramErr;
    if (!m_haveFormat) {
        if (avcodec_parameters_from_context(m_params, frame.context) < 0)
            return memFullErr;
        m_haveFormat = true;
    }
    const AVPacket* in = frame.packet;
    const AVRational from{1, frame.timeScale}, to{1, m_timeScale};
    const int64_t pts = av_rescale_q(in->pts, from, to);
    const int64_t dts = in->dts == AV_NOPTS_VALUE ? pts : av_rescale_q(in->dts, from, to);
    const int64_t duration = av_rescale_q(in->duration, from, to);
    if (const OSErr e = Queue(in->data, uint32_t(in->size), pts, dts, duration, in->flags & AV_PKT_FLAG_KEY);
        e != noErr)
        return e;
    m_duration = std::max(m_duration, pts + duration);
    m_pendingCloses.push_back(frame.closesGroup);
    return m_movie.Pump();
}

OSErr AvMedia::AddMediaSample(const uint8_t* data, uint32_t size, int32_t durationPerSample,
                              const SoundDescription& d, int32_t sampleCount, uint32_t)
{
    if (m_video || (!data && size > 0) || durationPerSample <= 0 || sampleCount < 0)
        return paramErr;
    if (!m_haveFormat) {
        const AVCodecID id = SoundCodecId(d.dataFormat, d.sampleSize);
        if (id == AV_CODEC_ID_NONE || d.channels == 0 || (d.sampleRate >> 16) == 0)
            return badFormatErr;
        m_params->codec_type = AVMEDIA_TYPE_AUDIO;
        m_params->codec_id = id;
        m_params->sample_rate = int(d.sampleRate >> 16);
        av_channel_layout_default(&m_params->ch_layout, d.channels);
        m_params->bits_per_coded_sample = av_get_bits_per_sample(id);
        m_splitMp3 = id == AV_CODEC_ID_MP3;
        // MPEG Layer 3 is described as a wave format ("ms" 0x0055), which the
        // muxer does not write.
        if (id == AV_CODEC_ID_MP3)
            m_soundEntry = SoundDescriptionEntry(d);
        if (id == AV_CODEC_ID_MP3) {
            m_params->frame_size = d.sampleRate >> 16 < 32000 ? 576 : 1152;
            m_params->bit_rate = int64_t(d.bytesPerPacket) * 8 * m_params->sample_rate / m_params->frame_size;
        } else if (id == AV_CODEC_ID_ADPCM_IMA_QT) {
            m_params->frame_size = 64;
            m_params->block_align = int(d.bytesPerFrame);
        } else {
            m_params->block_align = int(d.bytesPerFrame);
        }
        m_unitBytes = d.bytesPerFrame;
        m_unitSamples = d.samplesPerPacket;
        m_cuttable = id != AV_CODEC_ID_MP3 && m_unitBytes > 0 && m_unitSamples > 0;
        m_haveFormat = true;
    }
    if (size == 0)
        return m_movie.Pump();
    OSErr e = noErr;
    if (m_splitMp3) {
        // One packet per MPEG frame; a frame cut across adds waits for its end.
        m_mp3Carry.insert(m_mp3Carry.end(), data, data + size);
        size_t at = 0;
        while (e == noErr && m_mp3Carry.size() - at >= 4) {
            uint32_t samples = 0;
            const uint32_t n = Mp3FrameBytes(m_mp3Carry.data() + at, samples);
            if (n == 0) {
                ++at; // not a frame start: look for the next sync
                continue;
            }
            if (m_mp3Carry.size() - at < n)
                break;
            e = Queue(m_mp3Carry.data() + at, n, m_duration, m_duration, samples, true);
            m_duration += samples;
            at += n;
        }
        m_mp3Carry.erase(m_mp3Carry.begin(), m_mp3Carry.begin() + ptrdiff_t(at));
    } else if (m_params->codec_id == AV_CODEC_ID_ADPCM_IMA_QT && m_unitBytes > 0) {
        for (uint32_t at = 0; e == noErr && at + m_unitBytes <= size; at += m_unitBytes) {
            e = Queue(data + at, m_unitBytes, m_duration, m_duration, m_unitSamples, true);
            m_duration += m_unitSamples;
        }
    } else {
        const int64_t duration = int64_t(durationPerSample) * sampleCount;
        e = Queue(data, size, m_duration, m_duration, duration, true);
        m_duration += duration;
    }
    if (e != noErr)
        return e;
    return m_movie.Pump();
}

} // namespace

OSErr CreateMovieFile(const std::string& path, uint32_t, int16_t, uint32_t, std::unique_ptr<Movie>& out)
{
    out.reset();
    if (path.empty())
        return paramErr;
    auto movie = std::make_unique<AvMovie>();
    if (const OSErr e = movie->Create(path); e != noErr)
        return e;
    out = std::move(movie);
    return noErr;
}

} // namespace plat::qt
