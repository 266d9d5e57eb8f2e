// Movie files over the mov muxer: the header, the fragments, the finish.
#include "platform/quicktime/QtMovieParts.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>

namespace plat::qt {

namespace movie {

namespace {

uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Where the fragment header `moof` keeps the duration of the last sample of
// track `trackId`: an offset into it, -1 when it keeps none of its own (the
// track's default, or a default that other samples share).
int64_t LastDurationAt(const std::vector<uint8_t>& moof, uint32_t trackId)
{
    const uint8_t* b = moof.data();
    const size_t end = moof.size();
    for (size_t traf = 8; traf + 8 <= end;) {
        const size_t trafEnd = traf + Be32(b + traf);
        if (trafEnd <= traf + 8 || trafEnd > end)
            return -1;
        if (Be32(b + traf + 4) == Fcc("traf")) {
            int64_t byDefault = -1, last = -1;
            bool ours = false;
            uint32_t samples = 0;
            for (size_t a = traf + 8; a + 16 <= trafEnd;) {
                const size_t size = Be32(b + a);
                if (size < 16 || a + size > trafEnd)
                    return -1;
                const uint32_t flags = Be32(b + a + 8) & 0xFFFFFF;
                if (Be32(b + a + 4) == Fcc("tfhd")) {
                    ours = Be32(b + a + 12) == trackId;
                    const size_t at = a + 16 + (flags & 0x1 ? 8 : 0) + (flags & 0x2 ? 4 : 0);
                    byDefault = flags & 0x8 && at + 4 <= a + size ? int64_t(at) : -1;
                } else if (Be32(b + a + 4) == Fcc("trun")) {
                    const uint32_t n = Be32(b + a + 12);
                    const size_t fields = 4 * size_t(!!(flags & 0x100) + !!(flags & 0x200) + !!(flags & 0x400)
                                                     + !!(flags & 0x800));
                    const size_t first = a + 16 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
                    samples += n;
                    if (n > 0)
                        last = flags & 0x100 && first + fields * n <= a + size ? int64_t(first + fields * (n - 1))
                                                                               : -1;
                }
                a += size;
            }
            if (ours)
                return last >= 0 ? last : samples == 1 ? byDefault : -1;
        }
        traf = trafEnd;
    }
    return -1;
}

} // namespace

OSErr AvMovie::Create(const std::string& path)
{
    if (avformat_alloc_output_context2(&m_format, nullptr, "mov", nullptr) < 0 || !m_format)
        return paramErr;
    if (!m_file.Open(path))
        return ioErr;
    m_format->pb = m_file.Io();
    m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return noErr;
}

Track* AvMovie::NewMovieTrack(int32_t width, int32_t height, int16_t volume)
{
    if (m_headerWritten) {
        m_error = paramErr;
        return nullptr;
    }
    m_tracks.push_back(std::make_unique<AvTrack>(*this, width, height, volume));
    m_error = noErr;
    return m_tracks.back().get();
}

void AvMovie::AddUserDataText(const std::string& text, uint32_t type)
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

OSErr AvMovie::AddMovieResource()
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

plat::ErrorOr<void> AvMovie::CloseMovieFile()
{
    if (!m_format)
        return {};
    plat::ErrorOr<void> cut;
    if (m_failed)
        cut = m_file.CutBackTo(m_goodEnd);
    plat::ErrorOr<void> closed = m_file.Close();
    m_format->pb = nullptr;
    avformat_free_context(m_format);
    m_format = nullptr;
    m_tracks.clear();
    if (cut.IsError())
        return cut;
    return closed;
}

OSErr AvMovie::Pump(bool all)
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
        // The recording's first frame does not wait: it goes with its own
        // duration, which the next frame mends.
        while (m->m_pending.size() > (all || m_videoWritten == 0 ? 0u : 1u)) {
            AVPacket* p = m->m_pending.front();
            const bool early = !all && m->m_pending.size() == 1;
            if (m->m_pending.size() > 1 && m->m_pending[1]->dts > p->dts)
                p->duration = m->m_pending[1]->dts - p->dts;
            m->m_closed = m->m_pendingCloses.front();
            m->m_pendingCloses.pop_front();
            if (const OSErr e = Write(*m, early); e != noErr)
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

OSErr AvMovie::WriteHeader(bool skipUnformatted)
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

OSErr AvMovie::Write(AvMedia& m, bool early)
{
    AVPacket* p = m.m_pending.front();
    m.m_pending.pop_front();
    if (m.m_video)
        m_videoEndSeconds = std::max(m_videoEndSeconds, m.EndSeconds(p));
    av_packet_rescale_ts(p, AVRational{1, m.m_timeScale}, m.m_stream->time_base);
    p->stream_index = m.m_stream->index;
    if (m.m_video && m_early) {
        if (const OSErr e = MendEarly(p->dts); e != noErr) {
            av_packet_free(&p);
            return e;
        }
    }
    if (m.m_video && early)
        m_early = EarlySample{uint32_t(m.m_stream->index + 1), p->dts, p->duration};
    const int r = av_interleaved_write_frame(m_format, p);
    av_packet_free(&p);
    if (r < 0)
        return m_file.ErrorNumber() != 0 ? Failed(r) : ioErr;
    if (m.m_video)
        ++m_videoWritten;
    return noErr;
}

OSErr AvMovie::MendEarly(int64_t nextDts)
{
    const EarlySample early = *m_early;
    m_early.reset();
    const int64_t step = nextDts - early.dts;
    // Still in the muxer, the sample gets the step from it.
    if (early.durationAt < 0 || step == early.duration)
        return noErr;
    if (step <= 0 || step > int64_t(UINT32_MAX))
        return paramErr;
    // The muxer would start the next fragment where the written duration
    // ends, moving the next frame off its time: it starts at the frame's
    // own time, and the written duration is made to reach it, so the
    // durations still add up to the movie's length. A file cut before or
    // after the four bytes plays either way.
    if (av_opt_set(m_format->priv_data, "movflags", "+frag_discont", 0) < 0)
        return paramErr;
    const uint8_t duration[4] = {uint8_t(step >> 24), uint8_t(step >> 16), uint8_t(step >> 8), uint8_t(step)};
    if (!m_file.WriteAt(early.durationAt, duration, sizeof duration))
        return Failed(0);
    return noErr;
}

OSErr AvMovie::EndFragment()
{
    const int64_t start = m_goodEnd;
    int r = av_interleaved_write_frame(m_format, nullptr);
    if (r >= 0)
        r = av_write_frame(m_format, nullptr);
    if (r < 0 || !m_file.Flush())
        return Failed(r);
    m_goodEnd = m_file.Position();
    m_videoInFile = m_videoWritten;
    if (!m_early || m_early->durationAt >= 0)
        return noErr;
    // The fragment ends with the early sample: find where it keeps its duration.
    uint8_t head[8];
    std::vector<uint8_t> moof;
    if (m_file.ReadAt(start, head, sizeof head) && Be32(head + 4) == Fcc("moof") && Be32(head) >= 8
        && int64_t(Be32(head)) <= m_goodEnd - start) {
        moof.resize(Be32(head));
        if (!m_file.ReadAt(start, moof.data(), moof.size()))
            moof.clear();
    }
    const int64_t at = moof.empty() ? -1 : LastDurationAt(moof, m_early->track);
    if (at < 0) {
        m_early.reset();
        return badFormatErr; // the fragment is whole, but its first frame could not last to the next
    }
    m_early->durationAt = start + at;
    return noErr;
}

OSErr AvMovie::Failed(int)
{
    m_failed = true;
    return ioErr;
}

void AvMovie::CutPending(AvMedia& m)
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

} // namespace movie

OSErr CreateMovieFile(const std::string& path, uint32_t, int16_t, uint32_t, std::unique_ptr<Movie>& out)
{
    out.reset();
    if (path.empty())
        return paramErr;
    auto made = std::make_unique<movie::AvMovie>();
    if (const OSErr e = made->Create(path); e != noErr)
        return e;
    out = std::move(made);
    return noErr;
}

} // namespace plat::qt
