// The marker editor as a copy of the finished file with its marker list,
// and the runtime of the layer.
#include "platform/wmformat/AvWmWriter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace plat::wm {
namespace {

using av::k100ns;

class AvWmEditor final : public WmMarkerEditorBase {
public:
    HRESULT Open(const std::string& path) override
    {
        if (const HRESULT r = Close(); Failed(r))
            return r;
        AVFormatContext* ic = nullptr;
        if (avformat_open_input(&ic, path.c_str(), av_find_input_format("asf"), nullptr) < 0)
            return NS_E_FILE_OPEN_FAILED;
        for (unsigned i = 0; i < ic->nb_chapters; ++i) {
            const AVChapter* ch = ic->chapters[i];
            const AVDictionaryEntry* title = av_dict_get(ch->metadata, "title", nullptr, 0);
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
                oc->chapters[oc->nb_chapters++] = ch;
                ch->id = int64_t(i);
                ch->time_base = k100ns;
                ch->start = int64_t(m_markers[i].time100ns);
                ch->end = i + 1 < m_markers.size() ? int64_t(m_markers[i + 1].time100ns)
                                                   : std::max<int64_t>(duration100ns, ch->start);
                av_dict_set(&ch->metadata, "title", m_markers[i].name.c_str(), 0);
            }
        }
        if (avio_open(&oc->pb, temp.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(oc, nullptr) < 0)
            goto done;
        while (av_read_frame(ic, pkt) >= 0) {
            if (pkt->stream_index < 0 || size_t(pkt->stream_index) >= map.size()) {
                av_packet_unref(pkt);
                continue;
            }
            const AVStream* in = ic->streams[pkt->stream_index];
            pkt->stream_index = map[size_t(pkt->stream_index)];
            av_packet_rescale_ts(pkt, in->time_base, oc->streams[pkt->stream_index]->time_base);
            pkt->pos = -1;
            if (av_interleaved_write_frame(oc, pkt) < 0)
                goto done;
        }
        if (av_write_trailer(oc) < 0 || avio_closep(&oc->pb) < 0)
            goto done;
        if (::rename(temp.c_str(), m_path.c_str()) == 0)
            result = S_OK;
    done:
        av_packet_free(&pkt);
        if (ic)
            avformat_close_input(&ic);
        if (oc) {
            if (oc->pb)
                avio_closep(&oc->pb);
            avformat_free_context(oc);
        }
        if (Failed(result))
            ::unlink(temp.c_str());
        return result;
    }

};

class AvWmFormat final : public IWmFormat {
public:
    std::unique_ptr<IWMWriter> CreateWriter() override { return std::make_unique<av::AvWmWriter>(); }
    std::unique_ptr<IWMMetadataEditor> CreateEditor() override { return std::make_unique<AvWmEditor>(); }
};

} // namespace

std::unique_ptr<IWmFormat> CreateAvWmFormat() { return std::make_unique<AvWmFormat>(); }

} // namespace plat::wm
