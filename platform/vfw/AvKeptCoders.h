#pragma once
// The compressing side of an instance, and the coder CompressKeep keeps for
// the next start of its compressor (one for the process).
#include "platform/vfw/AvCodecTable.h"
#include "platform/vfw/AvPixelConversion.h"

#include <memory>
#include <mutex>
#include <utility>

namespace plat::av {

void FreeContext(AVCodecContext*& c);

// Compression and decompression end alike: all of the side goes. The
// answer says whether the side was running.
[[nodiscard]] inline int32_t EndSide(bool& running, AVCodecContext*& context, AVFrame*& frame, AVPacket*& packet, SwsPtr& sws)
{
    const bool was = running;
    running = false;
    FreeContext(context);
    av_frame_free(&frame);
    av_packet_free(&packet);
    sws.reset();
    return was ? ICERR_OK : ICERR_ERROR;
}

// What an instance compresses with; a kept coder (below) is this whole side,
// handed from one instance to another.
struct EncodeSide {
    AVCodecContext* enc = nullptr;
    AVFrame* frame = nullptr;    // the picture the next frame is converted into
    AVPacket* packet = nullptr;
    SwsPtr sws;
    AVFrame* in = nullptr;       // the DIB lent to the scaler, one frame at a time
    AVFrame* spare[2] = {};      // pictures to convert into while the coder holds `frame`
    int64_t pts = 0;
};

[[nodiscard]] inline int32_t EndEncodeSide(bool& running, EncodeSide& e)
{
    av_frame_free(&e.in);
    for (AVFrame*& spare : e.spare)
        av_frame_free(&spare);
    e.pts = 0;
    return EndSide(running, e.enc, e.frame, e.packet, e.sws);
}

// A coder kept by CompressKeep for the next CompressBegin of its compressor
// with the same input format and settings (usually a recording's start, in
// another instance). One for the process: a newer one replaces it.
struct KeptCoder {
    const Entry* entry = nullptr;
    int32_t width = 0, height = 0;
    uint16_t bits = 0;
    CodecSettings settings;
    FramesInfo frames;
    EncodeSide side;

    ~KeptCoder()
    {
        bool running = true;
        (void)EndEncodeSide(running, side); // it ran: the answer is known
    }
};

class KeptCoders {
public:
    void Keep(std::unique_ptr<KeptCoder> coder)
    {
        std::unique_ptr<KeptCoder> old;
        {
            std::lock_guard lock(m_mutex);
            old = std::exchange(m_kept, std::move(coder));
        }
    }
    // The kept coder when it fits, handed over.
    template <class Fits>
    std::unique_ptr<KeptCoder> Take(const Fits& fits)
    {
        std::lock_guard lock(m_mutex);
        if (!m_kept || !fits(*m_kept))
            return nullptr;
        return std::move(m_kept);
    }
    // Reads the kept coder when it fits, without taking it.
    template <class Fits, class Read>
    [[nodiscard]] bool Look(const Fits& fits, const Read& read)
    {
        std::lock_guard lock(m_mutex);
        if (!m_kept || !fits(*m_kept))
            return false;
        read(*m_kept->side.enc);
        return true;
    }

private:
    std::mutex m_mutex;
    std::unique_ptr<KeptCoder> m_kept;
};

KeptCoders& Kept();

} // namespace plat::av
