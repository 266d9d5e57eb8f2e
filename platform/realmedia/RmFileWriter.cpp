// The file of a job: the muxer, each packet straight into the file, and
// the end, which cuts a failed file back to its last whole packet.
#include "platform/realmedia/RmFileWriterImpl.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace plat::rm {

FileWriter::Impl::~Impl()
{
    // Each free function here accepts null, so an Open that failed half way is cleaned up by the
    // same lines. The two streams belong to m_format and go with it.
    av_frame_free(&m_picture);
    av_frame_free(&m_audioFrame);
    av_packet_free(&m_packet);
    av_packet_free(&m_repeat);
    av_audio_fifo_free(m_fifo);
    swr_free(&m_swr);
    avcodec_free_context(&m_video);
    avcodec_free_context(&m_audio);
    if (m_format) {
        m_format->pb = nullptr; // m_file's
        avformat_free_context(m_format);
    }
}

// Sound is opened before the picture: its bitrate comes off what the picture may use, and
// PatchHeader counts on sound being stream 0. An early return leaves what was built so far to the
// destructor.
JobFailure FileWriter::Impl::Open(const Job& job, InputPin* videoPin, InputPin* audioPin)
{
    std::shared_ptr<Output> output;
    if (Failed(job.GetOutput(0, output)) || output->Destinations().empty())
        return {JobFault::NoDestination};
    // The first output and its first destination name the file; any others are not looked at here.
    m_fileName = output->Destinations()[0]->Text("filename");
    std::shared_ptr<MediaProfile> profile;
    if (Failed(output->GetProfile(profile)) || profile->Audiences().empty())
        return {JobFault::NoAudience};
    const Audience& audience = *profile->Audiences()[0];
    BagPtr videoStream, audioStream;
    // A stream that is not a "videoStream" counts as sound, and of two of one kind the later one
    // wins.
    for (const BagPtr& s : audience.Streams())
        (s->Text("pluginType") == "videoStream" ? videoStream : audioStream) = s;
    if (avformat_alloc_output_context2(&m_format, nullptr, "rm", nullptr) < 0 || !m_format)
        return {JobFault::MuxerMissing};
    m_packet = av_packet_alloc();
    const uint32_t avg = audience.Bag()->UInt("avgBitrate");
    const uint32_t max = audience.Bag()->UInt("maxBitrate");
    int64_t audioBps = 0;
    if (audioPin && audioPin->Enabled() && audioStream) {
        if (JobFailure e = OpenAudio(audioPin->audio, audioBps))
            return e;
    }
    // With an average of 350000 and sound at 64000 the picture gets 286000. The casts keep the
    // subtraction signed, so sound above the audience's rate gives a negative number and not a
    // huge one.
    if (videoPin && videoPin->Enabled() && videoStream) {
        // The audience's rates hold the sound: the picture gets the rest.
        if (JobFailure e = OpenVideo(videoPin->video, *videoStream, int64_t(avg) - audioBps,
                                      int64_t(max) - audioBps))
            return e;
    }
    if (!m_video && !m_audio)
        return {JobFault::NoStream};
    BagPtr meta;
    if (Failed(job.GetMetadata(meta)))
        return {JobFault::NoMetadata};
    for (const auto& [from, to] : {std::pair{"Title", "title"}, {"Author", "author"}, {"Copyright", "copyright"}})
        if (const std::string t = meta->Text(from); !t.empty())
            av_dict_set(&m_format->metadata, to, t.c_str(), 0);
    // Through the file layer: a link in the file's place is refused.
    if (const ErrorOr<void> opened = m_file.Open(m_fileName, plat::coding::AvFile::Mode::Write); opened.IsError()) {
        m_job.NoteFileError(opened.GetError().ErrnoOr(EIO));
        return {JobFault::FileNotWritable, m_fileName};
    }
    // The muxer writes its header through pb, so the file has to be open and attached first. The
    // flush lets a full disk show here and not at the first packet.
    m_format->pb = m_file.Context();
    if (avformat_write_header(m_format, nullptr) < 0 || !Flushed())
        return {JobFault::MuxerRefusedStreams};
    // The first good end is just after the header: if the first packet fails, the file is cut back
    // to this point.
    m_goodEnd = avio_tell(m_format->pb);
    return {};
}

// A sample whose stream has no coder is dropped and counts as success.
JobFailure FileWriter::Impl::Take(InputPin* pin, const SamplePtr& sample)
{
    if (pin->IsAudio())
        return m_audio ? TakeSound(sample->Data(), sample->Size()) : JobFailure{};
    return m_video ? TakePicture(sample) : JobFailure{};
}

// The order matters: resampler, sample queue, coders, trailer, then cutting, header and close.
// Each step can still produce data for the next one, and the header can be corrected once the
// final length is known.
JobFailure FileWriter::Impl::Finish()
{
    JobFailure failure;
    if (!WriteFailed()) {
        if (m_audio) {
            // What the resampler holds, then the part frame padded with silence.
            failure = Resample(nullptr, 0);
            const int left = av_audio_fifo_size(m_fifo);
            if (!failure && left > 0) {
                // With 1000 samples left and a frame of 1536, 536 zeros fill it up. Every
                // channel's plane points at the same zeros, as the queue just reads them.
                std::vector<float> zeros(size_t(m_audio->frame_size - left % m_audio->frame_size), 0.f);
                std::vector<void*> planes(size_t(m_audio->ch_layout.nb_channels), zeros.data());
                av_audio_fifo_write(m_fifo, planes.data(), int(zeros.size()));
                failure = CodeSound();
            }
            if (!failure)
                failure = Drain(m_audio, m_audioStream, nullptr);
        }
        if (m_video && !failure)
            failure = Drain(m_video, m_videoStream, nullptr);
    }
    // Until the trailer is in, the file is taken to end at its last whole packet.
    int64_t end = m_goodEnd;
    // A coder's failure does not skip the trailer, so the packets written before it still get a
    // proper end. A failed write does skip it.
    if (!WriteFailed()) {
        if (av_write_trailer(m_format) < 0 && !failure)
            failure = {JobFault::NotFinished};
        if (Flushed())
            end = -1; // the trailer went in: the file ends where it ends
    }
    if (m_format->pb)
        Flushed();
    m_format->pb = nullptr;
    // A failed write leaves a part packet, and a header written before
    // any data: the file goes back to its last whole packet and the
    // header is made to tell what is in it.
    if (WriteFailed() && ::ftruncate(m_file.Fd(), end) != 0) {
        (void)m_file.Close();
        return {JobFault::NotCutBack};
    }
    const StreamCount video = Counted(m_video, m_videoCount), audio = Counted(m_audio, m_audioCount);
    // The header is patched after a failed write too, but an error from it is then dropped in
    // favour of the first one.
    if (const int e = PatchHeader(m_file.Fd(), end, m_video ? &video : nullptr, m_audio ? &audio : nullptr);
        e != 0 && !WriteFailed())
        NoteWriteError(e);
    if (const ErrorOr<void> closed = m_file.Close(); closed.IsError() && !WriteFailed())
        NoteWriteError(closed.GetError().ErrnoOr(EIO));
    // A failed write outranks a coder's failure in what the caller is told.
    if (WriteFailed())
        return {JobFault::WriteStopped};
    return failure;
}

// The first error stays, as later ones tend to follow from it. An error of 0 becomes EIO, because
// WriteFailed takes 0 to mean that all is well.
void FileWriter::Impl::NoteWriteError(int e)
{
    if (m_writeError == 0) {
        m_writeError = e ? e : EIO;
        m_job.NoteFileError(m_writeError);
    }
}

// Everything muxed so far is in the file.
bool FileWriter::Impl::Flushed()
{
    // avio_flush returns nothing, so the context's error field is read instead. It stays set, and
    // every later call then gives false as well.
    avio_flush(m_format->pb);
    if (m_format->pb->error < 0) {
        NoteWriteError(AVUNERROR(m_format->pb->error));
        return false;
    }
    return true;
}

// 150 pictures at 15 a second make 10 seconds; 125 sound packets of 1536 samples at 48000 make 4.
// The null tests matter because a missing coder equals a null `c`.
StreamCount FileWriter::Impl::Counted(const AVCodecContext* c, StreamCount n) const
{
    if (c == m_video && m_video)
        n.seconds = double(n.packets) / m_fps;
    else if (c == m_audio && m_audio)
        n.seconds = double(n.packets) * m_audio->frame_size / m_audio->sample_rate;
    return n;
}

// Streams have to be added before the muxer's header is written. The time base set here is a wish
// that the muxer may change, which is why Write rescales each packet.
AVStream* FileWriter::Impl::NewStream(AVCodecContext* c)
{
    AVStream* st = avformat_new_stream(m_format, nullptr);
    if (!st || avcodec_parameters_from_context(st->codecpar, c) < 0)
        return nullptr;
    st->time_base = c->time_base;
    return st;
}

// One packet into the file, straight through (the streams come in time
// order from the queue), so that what was written is known at once.
JobFailure FileWriter::Impl::Write(AVCodecContext* c, AVStream* st, AVPacket* p)
{
    // A failed write is told through WriteFailed and not through the result, here and after the
    // flush below.
    if (WriteFailed())
        return {};
    av_packet_rescale_ts(p, c->time_base, st->time_base);
    p->stream_index = st->index;
    const int bytes = p->size;
    // With no error on the output, the muxer itself refused the packet. Otherwise the flush below
    // notes the file's error.
    if (av_write_frame(m_format, p) < 0 && m_format->pb->error >= 0)
        return {JobFault::PacketRefused};
    if (!Flushed())
        return {};
    // The good end and the counts move once the flush has proved the whole packet is in, so the
    // patched header does not count a packet that is cut off.
    m_goodEnd = avio_tell(m_format->pb);
    StreamCount& n = c == m_video ? m_videoCount : m_audioCount;
    n.packets += 1;
    n.bytes += bytes;
    return {};
}

// One frame may give no packet or several, so packets are read until the coder wants more input. A
// null frame asks for what it still holds, and an error from sending that null is passed over.
JobFailure FileWriter::Impl::Drain(AVCodecContext* c, AVStream* st, const AVFrame* frame)
{
    if (avcodec_send_frame(c, frame) < 0 && frame)
        return {JobFault::CoderRefusedInput};
    for (;;) {
        const int r = avcodec_receive_packet(c, m_packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
            return {};
        if (r < 0)
            return {JobFault::CoderFailed};
        // The coder's own time is replaced by a running index. Equal pts and dts hold as long as
        // pictures leave the coder in display order.
        if (c == m_video)
            m_packet->pts = m_packet->dts = m_nextIndex++;
        JobFailure e = Write(c, st, m_packet);
        // The one packet is used again on the next turn, so it is emptied before a failure can
        // return.
        av_packet_unref(m_packet);
        if (e)
            return e;
    }
}

FileWriter::FileWriter(Job& job) : m_impl(std::make_unique<Impl>(job)) {}
// Defined here because unique_ptr needs the whole Impl to delete it, and the header just declares
// it.
FileWriter::~FileWriter() = default;
JobFailure FileWriter::Open(const Job& job, InputPin* videoPin, InputPin* audioPin)
{
    return m_impl->Open(job, videoPin, audioPin);
}
bool FileWriter::WriteFailed() const { return m_impl->WriteFailed(); }
JobFailure FileWriter::Take(InputPin* pin, const SamplePtr& sample) { return m_impl->Take(pin, sample); }
JobFailure FileWriter::EndPictures(int64_t lastOfferedMs) { return m_impl->EndPictures(lastOfferedMs); }
JobFailure FileWriter::Finish() { return m_impl->Finish(); }

} // namespace plat::rm
