#pragma once
// The inside of FileWriter, its steps in three files by job:
// RmFileWriter.cpp (the file, the muxer and the end), RmVideoCoder.cpp (the
// pictures) and RmSoundCoder.cpp (the sound). Encode thread only.
#include "platform/realmedia/RmFileWriter.h"
#include "platform/coding/AvFile.h"
#include "platform/coding/CoderPace.h"
#include "platform/realmedia/RmHeader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <optional>
#include <string>

namespace plat::rm {

class FileWriter::Impl {
public:
    explicit Impl(Job& job) : m_job(job) {}
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    JobFailure Open(const Job& job, InputPin* videoPin, InputPin* audioPin);
    JobFailure EndPictures(int64_t lastOfferedMs);
    JobFailure Take(InputPin* pin, const SamplePtr& sample);
    JobFailure Finish();
    bool WriteFailed() const { return m_writeError != 0; }

private:
    void NoteWriteError(int e);
    bool Flushed();
    StreamCount Counted(const AVCodecContext* c, StreamCount n) const;
    JobFailure OpenAudio(const AudioPinFormat& f, int64_t& bps);
    JobFailure OpenVideo(const VideoPinFormat& f, const PropertyBag& stream, int64_t videoBps, int64_t maxBps);
    AVCodecContext* NewVideoCoder(const AVCodec* codec, int w, int h, const PropertyBag& stream);
    bool MakeRepeat(int w, int h);
    AVStream* NewStream(AVCodecContext* c);
    JobFailure Write(AVCodecContext* c, AVStream* st, AVPacket* p);
    JobFailure Drain(AVCodecContext* c, AVStream* st, const AVFrame* frame);
    JobFailure TakePicture(const SamplePtr& sample);
    JobFailure WriteRepeat();
    JobFailure CodePicture();
    bool Soften();
    JobFailure TakeSound(const uint8_t* data, uint32_t bytes);
    JobFailure Resample(const uint8_t* data, int frames);
    JobFailure CodeSound();

    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_video = nullptr;
    AVCodecContext* m_audio = nullptr;
    AVStream* m_videoStream = nullptr;
    AVStream* m_audioStream = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_picture = nullptr; // lent the queued picture while it is coded
    AVFrame* m_audioFrame = nullptr;
    SwrContext* m_swr = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    Job& m_job;
    std::string m_fileName;
    plat::coding::AvFile m_file; // under m_format's output
    AVPacket* m_repeat = nullptr; // the picture with nothing changed
    int m_width = 0, m_height = 0, m_fps = 15;
    int m_fixedQ = 0;
    std::optional<plat::coding::CoderPace> m_pace; // key frames and budget by time
    int m_softenings = 0; // of the picture being coded
    int m_writeError = 0; // errno of the failed write
    int64_t m_goodEnd = 0; // the end of the last whole packet in the file
    StreamCount m_videoCount, m_audioCount;
    int64_t m_nextIndex = 0;  // frames in the file
    int64_t m_codedCount = 0; // pictures handed to the coder, retries included
    int64_t m_audioSamples = 0;
    uint32_t m_inBytes = 4;
};

} // namespace plat::rm
