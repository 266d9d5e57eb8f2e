#pragma once
// The Windows Media writer over libavformat's asf muxer, inside the layer:
// its calls and the file's end (AvWmWriter.cpp), the coders (AvWmCoders.cpp)
// and the repair of a file whose write failed (AvWmRepair.cpp).
#include "platform/coding/AvFile.h"
#include "platform/coding/CoderPace.h"
#include "platform/file/FileIo.h"
#include "platform/wmformat/WmFormat.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace plat::wm::av {

inline constexpr AVRational kMs{1, 1000};
inline constexpr AVRational k100ns{1, 10000000};

// The input layouts of RGB frames (16 bits are 5-5-5).
inline AVPixelFormat RgbFormat(uint16_t bits)
{
    switch (bits) {
    case 16: return AV_PIX_FMT_RGB555LE;
    case 24: return AV_PIX_FMT_BGR24;
    case 32: return AV_PIX_FMT_BGR0;
    default: return AV_PIX_FMT_NONE;
    }
}

// For developers: what libav said, on stderr.
void Note(const char* what, int err);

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
    int srcWidth = 0, srcHeight = 0;
    int32_t srcBiHeight = 0; // its sign says the row order
    uint16_t srcBits = 0;
    int cutHeight = 0; // source rows read
    bool ownConversion = false; // 32-bit RGB to YUV 4:2:0 without the scaler
    int64_t framesSent = 0;
    std::deque<int64_t> pendingMs; // sample times of frames in the encoder
    int64_t lastMs = -1;
    int64_t lastSlot = -1; // the frame-rate grid place of the last frame sent
    int64_t keyIntervalMs = 0;     // 0: every frame stands alone (raw video)
    std::optional<plat::coding::CoderPace> pace; // key frames and budget by time (coded video)
    // audio
    SwrContext* swr = nullptr;
    AVAudioFifo* fifo = nullptr;
    int frameSamples = 0;
    uint16_t inBlockAlign = 0;
    uint32_t inRate = 0;
    bool timed = false;
    int64_t startSample = 0; // at the output rate
    int64_t samplesSent = 0;

    uint64_t written = 0;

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
        stream = nullptr;
    }
};

// The output file under the muxer: it knows how far the file is whole and
// the system's error of the first write that failed; nothing is written
// after that, so the file ends where it was last whole.
using plat::coding::FileSink;

class AvWmWriter final : public IWMWriter {
public:
    ~AvWmWriter() override;
    HRESULT SetProfile(const WmProfile& profile) override;
    HRESULT SetOutputFilename(const std::string& path) override;
    HRESULT GetInputCount(uint32_t& count) override;
    HRESULT GetInputProps(uint32_t input, WM_MEDIA_TYPE& type) override;
    HRESULT SetInputProps(uint32_t input, const WM_MEDIA_TYPE& type) override;
    HRESULT SetAttribute(uint16_t stream, const std::string& name, WMT_ATTR_DATATYPE, const std::string& value) override;
    HRESULT SetSyncTolerance(uint32_t ms) override;
    HRESULT BeginWriting() override;
    HRESULT WriteSample(uint32_t input, uint64_t time100ns, uint32_t, const uint8_t* data, size_t bytes) override;
    plat::ErrorOr<void> Flush() override;
    plat::ErrorOr<void> EndWriting() override;
    int64_t KeptMs() const override;
    uint64_t SamplesWritten(uint32_t input) const override;
    int WriteErrorNumber() const override;

private:
    HRESULT Open();
    HRESULT OpenEncoder(Input& in, const AVCodec* codec);
    HRESULT OpenVideo(Input& in);
    HRESULT OpenAudio(Input& in);
    // Packets the encoder has ready go to the muxer; video packets carry the
    // times their frames were written with.
    HRESULT Drain(Input& in);
    // The two halves of Drain: the packets the encoder has ready, stamped
    // (the input's own state only), then their muxing (under m_mutex).
    using Packets = std::vector<AVPacket*>;
    HRESULT Receive(Input& in, Packets& packets);
    HRESULT Mux(Packets& packets);
    // Converts and codes one frame into `packets`; touches the video input
    // alone, so it runs outside m_mutex (under m_videoCoding).
    HRESULT CodeVideo(Input& in, uint64_t time100ns, const uint8_t* data, size_t bytes, Packets& packets);
    HRESULT WriteVideoSample(uint32_t input, uint64_t time100ns, const uint8_t* data, size_t bytes);
    HRESULT SendAudioFrames(Input& in, bool last);
    HRESULT WriteAudio(Input& in, uint64_t time100ns, const uint8_t* data, size_t bytes);
    HRESULT Finish();
    // The muxer's output, without a flush of what it still holds.
    void CloseSink();
    // A write failed: the file is cut back to its last whole data packet
    // and its header made to say what is left (size, packets, duration), so
    // it plays to its end. A file without one whole packet holds nothing
    // and is removed. A video input's count becomes the frames in the file.
    void Repair();
    void FreeAll();

private:
    enum class State { Idle, Writing, Ended };
    // A video frame is coded under m_videoCoding alone, so that the sound
    // goes in meanwhile; the muxer and everything else is under m_mutex.
    // Taken in this order; EndWriting and the destructor take both.
    std::mutex m_videoCoding;
    mutable std::mutex m_mutex;
    State m_state = State::Idle;
    std::vector<Input> m_inputs;
    std::string m_path;
    std::map<std::string, std::string> m_attributes;
    uint32_t m_toleranceMs = 500;
    AVFormatContext* m_oc = nullptr;
    bool m_createdFile = false;
    bool m_failed = false;
    static constexpr int kPacketBytes = 3200;
    FileSink m_sink;
    int64_t m_dataStart = 0; // where the first data packet begins
    int64_t m_keptMs = -1;   // after a repair: the time the file's packets cover
};

} // namespace plat::wm::av
