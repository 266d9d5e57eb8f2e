// The Windows Media writer's calls, its file's start and its end.
#include "platform/wmformat/AvWmWriter.h"

#include "platform/riff/RiffFormats.h"

extern "C" {
#include <libavutil/opt.h>
}

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace plat::wm::av {

// Only reports: callers pair it with their own result through the comma operator, as in "return
// Note(...), E_FAIL", so the FFmpeg code ends up in stderr and not in the HRESULT.
void Note(const char* what, int err)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, text, sizeof text);
    std::fprintf(stderr, "wmformat: %s: %s\n", what, text);
}

// Ends a file still being written the way EndWriting does, but the result of Finish is dropped. A
// caller that needs to know whether the file is whole must call EndWriting first.
AvWmWriter::~AvWmWriter()
{
    // m_videoCoding is taken before m_mutex wherever both are held. The reverse order could
    // deadlock with a video sample being coded.
    std::lock_guard coding(m_videoCoding);
    std::lock_guard lock(m_mutex);
    if (m_state == State::Writing)
        Finish();
    FreeAll();
}

HRESULT AvWmWriter::SetProfile(const WmProfile& profile)
{
    std::lock_guard lock(m_mutex);
    if (m_state != State::Idle)
        return NS_E_INVALID_REQUEST;
    m_inputs.clear();
    for (uint32_t i = 0; i < profile.GetStreamCount(); ++i) {
        Input in;
        in.out = profile.GetStream(i);
        in.video = in.out.mediaType.majortype == WMMEDIATYPE_Video;
        if (!in.video && !(in.out.mediaType.majortype == WMMEDIATYPE_Audio))
            return E_INVALIDARG;
        m_inputs.push_back(std::move(in));
    }
    return m_inputs.empty() ? E_INVALIDARG : S_OK;
}

HRESULT AvWmWriter::SetOutputFilename(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    if (m_state != State::Idle || path.empty())
        return E_INVALIDARG;
    m_path = path;
    return S_OK;
}

HRESULT AvWmWriter::GetInputCount(uint32_t& count)
{
    std::lock_guard lock(m_mutex);
    count = uint32_t(m_inputs.size());
    return S_OK;
}

HRESULT AvWmWriter::GetInputProps(uint32_t input, WM_MEDIA_TYPE& type)
{
    std::lock_guard lock(m_mutex);
    if (input >= m_inputs.size())
        return E_INVALIDARG;
    const Input& in = m_inputs[input];
    // Until SetInputProps has accepted a format, only the major type is known, so the rest of the
    // returned type stays at its defaults.
    if (in.inSet) {
        type = in.in;
    } else {
        type = WM_MEDIA_TYPE{};
        type.majortype = in.out.mediaType.majortype;
    }
    return S_OK;
}

// Accepts only what the coders are fed: uncompressed RGB pictures, or PCM of 8 or 16 bits in one
// or two channels. A refused type leaves the earlier one in place, since in.in is assigned only
// after the checks.
HRESULT AvWmWriter::SetInputProps(uint32_t input, const WM_MEDIA_TYPE& type)
{
    std::lock_guard lock(m_mutex);
    if (m_state != State::Idle || input >= m_inputs.size())
        return E_INVALIDARG;
    Input& in = m_inputs[input];
    if (!(type.majortype == in.out.mediaType.majortype))
        return E_INVALIDARG;
    if (in.video) {
        VideoInfo v;
        if (!(type.formattype == WMFORMAT_VideoInfo) || !ReadVideoInfoFormat(type.format, v) ||
            v.compression != riff::kBiRgb || RgbFormat(v.bitCount) == AV_PIX_FMT_NONE || v.width <= 0 ||
            v.height == 0)
            return E_INVALIDARG;
    } else {
        if (!(type.formattype == WMFORMAT_WaveFormatEx) || type.format.size() < riff::kPcmWaveFormatBytes)
            return E_INVALIDARG;
        // A plain PCM header has 16 bytes and a WAVEFORMATEX has 18 with its extra-size field. So
        // 16 or 17 bytes are read as 16, and 40 bytes as 18.
        const riff::WaveFormatEx w = riff::ReadWaveFormat(type.format.data(), type.format.size() >= 18 ? 18 : 16);
        if (w.wFormatTag != riff::kWaveFormatPcm || (w.wBitsPerSample != 8 && w.wBitsPerSample != 16) ||
            w.nChannels < 1 || w.nChannels > 2 || w.nSamplesPerSec == 0)
            return E_INVALIDARG;
    }
    in.in = type;
    in.inSet = true;
    return S_OK;
}

HRESULT AvWmWriter::SetAttribute(uint16_t stream, const std::string& name, WMT_ATTR_DATATYPE, const std::string& value)
{
    // Maps the attribute names to FFmpeg metadata keys; Description becomes "comment". Other
    // names, and attributes of a single stream, are refused.
    static const std::map<std::string, std::string> keys = {
        {"Title", "title"}, {"Author", "author"}, {"Copyright", "copyright"}, {"Description", "comment"}};
    std::lock_guard lock(m_mutex);
    const auto key = keys.find(name);
    if (stream != 0 || key == keys.end())
        return E_INVALIDARG;
    if (m_state != State::Idle)
        return NS_E_INVALID_REQUEST;
    m_attributes[key->second] = value;
    return S_OK;
}

// Open reads this value once, so a change after BeginWriting has no effect on the file.
HRESULT AvWmWriter::SetSyncTolerance(uint32_t ms)
{
    std::lock_guard lock(m_mutex);
    m_toleranceMs = ms;
    return S_OK;
}

// A writer makes one file: a failed start also leads to State::Ended, and no later call returns it
// to Idle.
HRESULT AvWmWriter::BeginWriting()
{
    std::lock_guard lock(m_mutex);
    if (m_state != State::Idle || m_path.empty() || m_inputs.empty())
        return NS_E_INVALID_REQUEST;
    for (const Input& in : m_inputs)
        if (!in.inSet)
            return NS_E_INVALID_REQUEST;
    const HRESULT r = Open();
    if (Failed(r)) {
        FreeAll();
        // m_createdFile is set only once open has succeeded, so a path that could not be opened is
        // not deleted.
        if (m_createdFile)
            ::unlink(m_path.c_str()); // no empty file left behind
        m_createdFile = false;
        m_state = State::Ended;
        return r;
    }
    m_state = State::Writing;
    return S_OK;
}

// Audio is coded and muxed entirely under m_mutex. For video the inner scope drops that lock
// first, because WriteVideoSample must take m_videoCoding before it.
HRESULT AvWmWriter::WriteSample(uint32_t input, uint64_t time100ns, uint32_t, const uint8_t* data, size_t bytes)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_state != State::Writing || input >= m_inputs.size() || !data)
            return NS_E_INVALID_REQUEST;
        if (m_failed)
            return E_FAIL;
        Input& in = m_inputs[input];
        if (!in.video) {
            HRESULT r = WriteAudio(in, time100ns, data, bytes);
            // A write of the file that failed under the muxer's buffer fails
            // this sample too: the caller stops at once.
            if (m_sink.error)
                m_failed = true, r = E_FAIL;
            if (!Failed(r))
                ++in.written;
            return r;
        }
    }
    return WriteVideoSample(input, time100ns, data, bytes);
}

HRESULT AvWmWriter::WriteVideoSample(uint32_t input, uint64_t time100ns, const uint8_t* data, size_t bytes)
{
    // Held for the whole call, so pictures are coded one at a time and EndWriting cannot free the
    // encoder meanwhile. m_mutex is free during CodeVideo, which lets audio samples go in while a
    // picture is coded.
    std::lock_guard coding(m_videoCoding);
    {
        std::lock_guard lock(m_mutex); // the writing may have ended meanwhile
        if (m_state != State::Writing)
            return NS_E_INVALID_REQUEST;
        if (m_failed)
            return E_FAIL;
    }
    // The inputs stay as they are while writing; this one is only coded here.
    Input& in = m_inputs[input];
    Packets packets;
    HRESULT r = CodeVideo(in, time100ns, data, bytes, packets);
    // m_failed is looked at again because an audio sample may have failed during the coding. An
    // error from the coder takes precedence over one from Mux, and S_FALSE survives a successful
    // Mux.
    std::lock_guard lock(m_mutex);
    // What the coder gave before a failure still goes in.
    if (const HRESULT muxed = m_failed ? E_FAIL : Mux(packets); !Failed(r) && muxed != S_OK)
        r = muxed;
    for (AVPacket*& p : packets)
        av_packet_free(&p);
    // A frame goes to the file once it is coded, not when 64 KiB
    // gathered: the first one is there at once, and a crash loses less.
    if (!Failed(r) && m_oc->pb)
        avio_flush(m_oc->pb);
    if (m_sink.error)
        m_failed = true, r = E_FAIL;
    if (r == S_OK)
        ++in.written; // not a picture left out (S_FALSE)
    return r;
}

// Pushes out the bytes in the I/O buffer only; what the encoders or the audio fifo hold stays
// there. An error sticks in m_failed, so later samples and flushes fail too.
plat::ErrorOr<void> AvWmWriter::Flush()
{
    std::lock_guard lock(m_mutex);
    if (m_state == State::Writing && m_oc && m_oc->pb && !m_failed) {
        avio_flush(m_oc->pb);
        if (m_sink.error || m_oc->pb->error < 0)
            m_failed = true;
    }
    return WmResult(m_failed ? E_FAIL : S_OK, m_sink.error, "flush");
}

plat::ErrorOr<void> AvWmWriter::EndWriting()
{
    std::lock_guard coding(m_videoCoding);
    std::lock_guard lock(m_mutex);
    // Not writing, whether never begun or already ended, counts as success, so a second call does
    // no harm.
    if (m_state != State::Writing)
        return {};
    const HRESULT r = Finish();
    FreeAll();
    m_state = State::Ended;
    return WmResult(r, m_sink.error, "end writing");
}

int64_t AvWmWriter::KeptMs() const
{
    std::lock_guard lock(m_mutex);
    return m_keptMs;
}

// After a failed write, Repair replaces the video counts with the frames found in the cut file,
// while audio counts remain the samples accepted. An unknown input gives 0.
uint64_t AvWmWriter::SamplesWritten(uint32_t input) const
{
    std::lock_guard lock(m_mutex);
    return input < m_inputs.size() ? m_inputs[input].written : 0;
}

int AvWmWriter::WriteErrorNumber() const
{
    std::lock_guard lock(m_mutex);
    return m_sink.error;
}

HRESULT AvWmWriter::Open()
{
    int err = avformat_alloc_output_context2(&m_oc, nullptr, "asf", m_path.c_str());
    if (err < 0 || !m_oc)
        return Note("asf muxer", err), E_FAIL;
    // Encoders are opened before the file, so a codec failure leaves an existing file at the path
    // untouched by O_TRUNC. Streams must be made in input order, because Repair uses a packet's
    // stream index as an input index.
    for (Input& in : m_inputs) {
        const HRESULT r = in.video ? OpenVideo(in) : OpenAudio(in);
        if (Failed(r))
            return r;
    }
    for (const auto& [key, value] : m_attributes)
        av_dict_set(&m_oc->metadata, key.c_str(), value.c_str(), 0);
    // FFmpeg wants microseconds: a tolerance of 500 ms becomes 500000.
    m_oc->max_interleave_delta = int64_t(m_toleranceMs) * 1000;
    // Must be set before the header is written, and must match kPacketBytes, by which Repair
    // counts whole packets.
    av_opt_set_int(m_oc->priv_data, "packet_size", kPacketBytes, 0);
    m_sink = FileSink{};
    // Opened for reading as well because Repair reads the header back through this descriptor.
    // O_NOFOLLOW makes the open fail if the path's last part is a symbolic link.
    m_sink.fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (m_sink.fd < 0) {
        m_sink.error = errno;
        return NS_E_FILE_OPEN_FAILED;
    }
    m_createdFile = true;
    m_oc->pb = plat::coding::NewFileContext(m_sink, true);
    if (!m_oc->pb)
        return E_OUTOFMEMORY;
    if ((err = avformat_write_header(m_oc, nullptr)) < 0)
        return Note("asf header", err), E_FAIL;
    // The header ends here and the data packets start; Repair measures the whole packets from this
    // offset.
    m_dataStart = avio_tell(m_oc->pb);
    return S_OK;
}

// Drains each encoder, writes the trailer and closes the file. Any failure on the way skips the
// remaining steps and hands the file to Repair, so E_FAIL may still leave a shorter, playable
// file.
HRESULT AvWmWriter::Finish()
{
    bool whole = !m_failed;
    for (Input& in : m_inputs) {
        if (!in.enc || !whole)
            continue;
        if (!in.video && in.timed) {
            // What the resampler still holds, then the last short frame.
            const int room = in.frameSamples * 2;
            uint8_t** converted = nullptr;
            if (av_samples_alloc_array_and_samples(&converted, nullptr, in.enc->ch_layout.nb_channels, room,
                                                   in.enc->sample_fmt, 0) >= 0) {
                // Null input makes the resampler give up its buffered samples; the result is a
                // count per channel, at most room.
                const int got = swr_convert(in.swr, converted, room, nullptr, 0);
                if (got > 0)
                    av_audio_fifo_write(in.fifo, reinterpret_cast<void**>(converted), got);
                // The samples sit in one block owned by the first pointer, so that block goes
                // first and then the pointer array.
                av_freep(&converted[0]);
                av_freep(&converted);
            }
            if (Failed(SendAudioFrames(in, true)))
                whole = false;
        }
        // A null frame tells the encoder that no more input comes; only then can Drain fetch the
        // packets it was holding back.
        avcodec_send_frame(in.enc, nullptr);
        if (whole && Failed(Drain(in)))
            whole = false;
    }
    if (whole && m_oc && m_oc->pb) {
        if (const int err = av_write_trailer(m_oc); err < 0)
            Note("asf trailer", err), whole = false;
        // Flushed before the check, since a write error shows only when the buffered bytes reach
        // the file.
        avio_flush(m_oc->pb);
        if (m_oc->pb->error < 0 || m_sink.error)
            whole = false;
    }
    CloseSink();
    if (whole) {
        // close can report a write error that was delayed until now, so its result counts towards
        // success.
        if (m_sink.fd >= 0 && ::close(m_sink.fd) != 0 && !m_sink.error)
            m_sink.error = errno, whole = false;
        m_sink.fd = -1;
        return whole ? S_OK : E_FAIL;
    }
    // Repair takes over the descriptor and sets m_sink.fd to -1, so FreeAll does not close it a
    // second time.
    Repair();
    return E_FAIL;
}

// The muxer's output, without a flush of what it still holds.
void AvWmWriter::CloseSink()
{
    if (m_oc)
        plat::coding::FreeFileContext(m_oc->pb);
}

// Can follow Finish or a half-done Open: the context pointer and descriptor are reset, so a repeat
// finds nothing to free. The I/O context goes before m_oc, which holds its pointer, and before the
// descriptor it writes to. m_sink.error is left for WriteErrorNumber.
void AvWmWriter::FreeAll()
{
    for (Input& in : m_inputs)
        in.Free();
    CloseSink();
    if (m_oc) {
        avformat_free_context(m_oc);
        m_oc = nullptr;
    }
    if (m_sink.fd >= 0)
        ::close(m_sink.fd);
    m_sink.fd = -1;
}

} // namespace plat::wm::av
