// The marker editor as a copy of the finished file with its marker list,
// and the runtime of the layer.
#include "platform/file/FileIo.h"
#include "platform/wmformat/AvWmWriter.h"
#include "platform/ErrorOr.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

namespace plat::wm {
namespace {

using av::k100ns;

// Loads the markers of a finished asf recording and puts an edited list back by remuxing the whole
// file. Open reads the chapters into m_markers and remembers the path; Flush does nothing until
// m_changed is set, then runs Rewrite, which reports what Copy did. Copy reads packets through
// AvFile and the demuxer and sends them through the muxer and a FileSink into a ReplacingFile,
// without decoding them. The recording is replaced only by the Commit at the end of Copy, so each
// earlier return leaves it alone.
class AvWmEditor final : public WmMarkerEditorBase {
public:
    HRESULT Open(const std::string& path) override
    {
        // The file held before is closed first; if that fails, its error is returned and the new
        // path is not opened.
        if (const HRESULT r = Close(); Failed(r))
            return r;
        plat::coding::AvFile in;
        AVFormatContext* ic = nullptr;
        if (OpenRecording(in, path, ic).IsError())
            return NS_E_FILE_OPEN_FAILED;
        for (unsigned i = 0; i < ic->nb_chapters; ++i) {
            const AVChapter* ch = ic->chapters[i];
            // A chapter without a title becomes a marker with an empty name, and a negative start
            // is raised to 0 because marker times are unsigned.
            const AVDictionaryEntry* title = av_dict_get(ch->metadata, "title", nullptr, 0);
            m_markers.push_back({title ? title->value : "", uint64_t(std::max<int64_t>(
                                                                 av_rescale_q(ch->start, ch->time_base, k100ns), 0))});
        }
        // The demuxer reads through the context of `in`, so it has to go before the file is
        // closed.
        avformat_close_input(&ic);
        if (in.Close().IsError())
            return NS_E_FILE_OPEN_FAILED;
        // The path is kept last, once the reading has succeeded; Flush takes an empty path to mean
        // that no file is open.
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
        // After a failed rewrite m_changed stays set, so the next Flush tries again with the same
        // markers.
        if (!Failed(r))
            m_changed = false;
        return r;
    }

private:
    // The file copied packet by packet into a private file beside it with
    // the markers as its marker list, which then replaces it. Anything short
    // of the whole copy (a read that failed, a write, the sync) leaves the
    // recording as it was.
    HRESULT Rewrite()
    {
        // The caller gets only E_FAIL; the step and the system's or libav's error go to stderr
        // here.
        const plat::ErrorOr<void> copied = Copy();
        if (copied.IsError()) {
            std::fprintf(stderr, "markers not added to %s: %s\n", m_path.c_str(), copied.GetError().Describe().c_str());
            return E_FAIL;
        }
        return S_OK;
    }

    plat::ErrorOr<void> Copy()
    {
        using plat::Error;
        // Declared before the contexts, so it is destroyed after them: the demuxer is closed while
        // the file below it still exists.
        plat::coding::AvFile in;
        Contexts c;
        if (!c.pkt)
            return Error::FromErrno(ENOMEM, "packet");
        TRY(OpenRecording(in, m_path, c.ic));
        // The permission bits come from the open descriptor, not the name, so they belong to the
        // very file being copied.
        struct stat st {};
        if (::fstat(in.Fd(), &st) != 0)
            return Error::FromLastErrno("stat recording");
        plat::file::ReplacingFile out;
        TRY(out.Open(m_path, st.st_mode & 0777));
        plat::coding::FileSink sink;
        sink.fd = out.Fd();
        if (const int e = avformat_alloc_output_context2(&c.oc, nullptr, "asf", nullptr); e < 0)
            return Error::FromLayer("libav", e, "asf muxer");
        std::vector<int> map;
        for (unsigned i = 0; i < c.ic->nb_streams; ++i) {
            const AVStream* in = c.ic->streams[i];
            AVStream* o = avformat_new_stream(c.oc, nullptr);
            if (!o || avcodec_parameters_copy(o->codecpar, in->codecpar) < 0)
                return Error::FromErrno(ENOMEM, "copy stream");
            o->time_base = in->time_base;
            o->avg_frame_rate = in->avg_frame_rate;
            map.push_back(o->index);
        }
        av_dict_copy(&c.oc->metadata, c.ic->metadata, 0);
        // A null value deletes the key, so the encoder entry of the source is not carried into the
        // copy.
        av_dict_set(&c.oc->metadata, "encoder", nullptr, 0);
        // Libav counts the duration in microseconds: 2,500,000 becomes 25,000,000 units of 100 ns.
        // An unknown duration is negative and becomes 0.
        const int64_t duration100ns =
            c.ic->duration > 0 ? av_rescale_q(c.ic->duration, AV_TIME_BASE_Q, k100ns) : 0;
        if (!m_markers.empty()) {
            c.oc->chapters = static_cast<AVChapter**>(av_calloc(m_markers.size(), sizeof(AVChapter*)));
            if (!c.oc->chapters)
                return Error::FromErrno(ENOMEM, "markers");
            for (size_t i = 0; i < m_markers.size(); ++i) {
                auto* ch = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
                if (!ch)
                    return Error::FromErrno(ENOMEM, "markers");
                // Counted as soon as it is attached, so freeing the muxer after an early return
                // also frees the chapters made so far.
                c.oc->chapters[c.oc->nb_chapters++] = ch;
                ch->id = int64_t(i);
                ch->time_base = k100ns;
                ch->start = int64_t(m_markers[i].time100ns);
                // A marker lasts until the next one and the last until the end of the file.
                // Markers at 10,000,000 and 30,000,000 in a file of 60,000,000 end at 30,000,000
                // and 60,000,000.
                ch->end = i + 1 < m_markers.size() ? int64_t(m_markers[i + 1].time100ns)
                                                   : std::max<int64_t>(duration100ns, ch->start);
                av_dict_set(&ch->metadata, "title", m_markers[i].name.c_str(), 0);
            }
        }
        c.oc->pb = plat::coding::NewFileContext(sink, true);
        if (!c.oc->pb)
            return Error::FromErrno(ENOMEM, "copy buffer");
        if (const int e = avformat_write_header(c.oc, nullptr); e < 0)
            return WriteError(sink, e, "write header");
        int read = 0;
        while ((read = av_read_frame(c.ic, c.pkt)) >= 0) {
            // A packet of a stream that was not there when the map was built has no place in the
            // copy; it is released because the next read reuses the packet.
            if (c.pkt->stream_index < 0 || size_t(c.pkt->stream_index) >= map.size()) {
                av_packet_unref(c.pkt);
                continue;
            }
            const AVStream* in = c.ic->streams[c.pkt->stream_index];
            c.pkt->stream_index = map[size_t(c.pkt->stream_index)];
            // The output time base is read here and not before the loop, because writing the
            // header may have changed it.
            av_packet_rescale_ts(c.pkt, in->time_base, c.oc->streams[c.pkt->stream_index]->time_base);
            c.pkt->pos = -1;
            if (const int e = av_interleaved_write_frame(c.oc, c.pkt); e < 0)
                return WriteError(sink, e, "write packet");
        }
        // The demuxer ends at a failed read as at the end of the file: only
        // the real end makes a whole copy.
        if (read != AVERROR_EOF)
            return Error::FromLayer("libav", read, "read recording");
        if (in.ErrorNumber() != 0)
            return Error::FromErrno(in.ErrorNumber(), "read recording");
        if (const int e = av_write_trailer(c.oc); e < 0)
            return WriteError(sink, e, "write trailer");
        // Bytes still in the buffer reach the sink only now, so the error check has to come after
        // the flush and before the Commit.
        avio_flush(c.oc->pb);
        if (sink.error != 0 || c.oc->pb->error < 0)
            return WriteError(sink, c.oc->pb->error, "write copy");
        return out.Commit();
    }

    static plat::Error WriteError(const plat::coding::FileSink& sink, int avError, const char* step)
    {
        // The errno kept by the sink names the real cause, such as a full disk, and goes before
        // the muxer's more general code.
        return sink.error != 0 ? plat::Error::FromErrno(sink.error, step) : plat::Error::FromLayer("libav", avError, step);
    }

    // The recording under the demuxer, through the file layer: a link in
    // its place is refused. `ic` is the demuxer, or null on failure.
    static plat::ErrorOr<void> OpenRecording(plat::coding::AvFile& in, const std::string& path, AVFormatContext*& ic)
    {
        TRY(in.Open(path, plat::coding::AvFile::Mode::Read));
        ic = avformat_alloc_context();
        if (!ic)
            return plat::Error::FromErrno(ENOMEM, "demuxer");
        // Set before the open, so the demuxer reads through this context and does not open the
        // path itself.
        ic->pb = in.Context();
        // The demuxer frees its context when it fails; the file's stays.
        if (const int e = avformat_open_input(&ic, path.c_str(), av_find_input_format("asf"), nullptr); e < 0)
            return plat::Error::FromLayer("libav", e, "open recording");
        return {};
    }

    // The demuxer, the muxer (whose output the copy's sink owns) and the packet.
    struct Contexts {
        AVFormatContext* ic = nullptr;
        AVFormatContext* oc = nullptr;
        AVPacket* pkt = av_packet_alloc();
        Contexts() = default;
        // A copy would free the same packet and contexts a second time.
        Contexts(const Contexts&) = delete;
        Contexts& operator=(const Contexts&) = delete;
        ~Contexts()
        {
            av_packet_free(&pkt);
            if (ic)
                avformat_close_input(&ic);
            if (oc) {
                // avformat_free_context does not free the I/O context, so that goes first, while
                // oc->pb can still be read.
                plat::coding::FreeFileContext(oc->pb);
                avformat_free_context(oc);
            }
        }
    };
};

class AvWmFormat final : public IWmFormat {
public:
    std::unique_ptr<IWMWriter> CreateWriter() override { return std::make_unique<av::AvWmWriter>(); }
    std::unique_ptr<IWMMetadataEditor> CreateEditor() override { return std::make_unique<AvWmEditor>(); }
};

} // namespace

std::unique_ptr<IWmFormat> CreateAvWmFormat() { return std::make_unique<AvWmFormat>(); }

} // namespace plat::wm
