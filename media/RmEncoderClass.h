#pragma once
// The RealMedia encoder: builds an encoding job of the RealMedia producer
// step by step from its parameters, starts it, hands the capture's frames and
// sound to the job's input pins as media samples, and finishes the file.
//
// The waits for the job's start and end poll every 100 ms (waking at the
// event) and give up after
// kRmStartWaitMs and kRmFinishWaitMs: the open or the close then fails with
// E_FAIL and LastError() says why in the user's language; a job given up on still ends its file.
//
// A sample write gives S_OK when the sample was queued, S_FALSE when the
// job's queue was full (a skipped frame; nothing failed) and kWriteFailed
// once the file stopped taking data.
//
// Threads: video and audio samples may come from two threads; they go to
// different pins, whose job queues them under one lock. Open and Close come
// from the capture's user-interface thread.
#include "platform/ErrorOr.h"
#include "platform/realmedia/RealMedia.h"
#include "platform/riff/RiffFormats.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

inline constexpr uint32_t kRmStartWaitMs = 10000;
inline constexpr uint32_t kRmFinishWaitMs = 60000;
inline constexpr uint32_t kRmPollMs = 100;

// The waits poll every kRmPollMs and wake at once when the event comes:
// a poll that only slept would add up to 100 ms before the first frame.
class TRmEventSink final : public plat::rm::IEventSink {
public:
    plat::rm::HRESULT HandleEvent(int16_t code, uint32_t, uint32_t, uint32_t) override
    {
        {
            std::lock_guard hold(lock);
            if (code == plat::rm::kEventStarted)
                started = true;
            else if (code == plat::rm::kEventFinished)
                finished = true;
        }
        raised.notify_all();
        return plat::rm::S_OK;
    }
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    std::mutex lock;
    std::condition_variable raised;
};

class TRmEncoderClass {
public:
    using HRESULT = plat::rm::HRESULT;

    TRmEncoderClass();
    virtual ~TRmEncoderClass();
    TRmEncoderClass(const TRmEncoderClass&) = delete;
    TRmEncoderClass& operator=(const TRmEncoderClass&) = delete;

    void SetBitrateParams(int32_t encodingType, int32_t averageBitrate, int32_t maximumBitrate, int32_t vbrQuality);
    // `rows`: the order of the rows of the frames handed in.
    void SetVideoParams(int32_t width, int32_t height, int32_t depth, int32_t fps, int32_t videoCodec,
                        int32_t videoMode, int32_t keySeconds, int32_t speedLevel,
                        plat::pixels::RowOrder rows = plat::pixels::RowOrder::BottomUp);
    void SetAudioParams(int32_t audioCodec, int32_t audioMode, int32_t audioLevel,
                        const plat::riff::WaveFormatEx* format);
    void SetMetadata(const std::string& title, const std::string& author, const std::string& copyright);
    [[nodiscard]] HRESULT Open(const std::string& fileName);
    [[nodiscard]] HRESULT AllocSample(uint32_t size, plat::rm::SamplePtr& sample);
    // On the frame thread: the pin makes the coder's picture before it returns.
    [[nodiscard]] virtual HRESULT WriteVideoSample(const plat::rm::SamplePtr& sample);
    [[nodiscard]] HRESULT WriteAudioSample(const plat::rm::SamplePtr& sample);
    // Ends the streams, waits for the job to finish and lets it go; fails
    // with the file's errno when a write failed, else with the step's HRESULT.
    plat::ErrorOr<void> Close(double endSeconds, double eventEndSeconds);
    // Open succeeded: there is a file that the close finishes.
    bool Opened() const { return m_opened; }
    // Why the last open or close failed, as the producer named it (none
    // when it did not), and as the user reads it ("" when it did not).
    const plat::rm::JobFailure& LastFailure() const { return m_lastFailure; }
    std::string LastError() const;
    // The errno of the write that failed (0 while the file takes data, -1
    // when the reason is unknown), and the pictures that reached the file.
    int FileError() const { return job ? job->FileError() : m_fileError; }
    int64_t PicturesInFile() const { return job ? job->PicturesInFile() : m_picturesInFile; }

    // ---- the build steps, in slot order ----
    [[nodiscard]] virtual HRESULT BuildAudience();
    [[nodiscard]] virtual HRESULT LoadProducer();
    [[nodiscard]] virtual HRESULT CreateJob();
    [[nodiscard]] virtual HRESULT SetupInput();
    [[nodiscard]] virtual HRESULT SetupOutput();
    [[nodiscard]] virtual HRESULT SetupMediaProfile();
    [[nodiscard]] virtual HRESULT SetupStreams();
    [[nodiscard]] virtual HRESULT SetupTwoPassAndMetadata();
    [[nodiscard]] virtual HRESULT StartEncoding();
    [[nodiscard]] virtual HRESULT SendEndOfStreams(double endSeconds);
    [[nodiscard]] virtual HRESULT WaitForEndAndStop();
    virtual void ReleaseAll();

    // ---- fields ----
    std::string programFolder, sdkFolder;
    bool videoEnabled = false, audioEnabled = false, twoPass = false;
    int32_t encodingType = 0;
    int32_t averageBitrate = 500000, maximumBitrate = 1000000, vbrQuality = 90;
    int32_t videoCodec = 0, audioCodec = 0, videoMode = 0, audioMode = 0, audioLevel = 1;
    double maxStartupLatency = 4.0, maxKeyFrameInterval = 10.0;
    int32_t videoComplexity = 0, audioComplexity = 2;
    int32_t width = 320, height = 240, depth = 32;
    plat::pixels::RowOrder rowOrder = plat::pixels::RowOrder::BottomUp;
    double frameRate = 30.0;
    plat::riff::WaveFormatEx audioFormat{};
    std::string title, author, copyright, outputFileName;

    std::shared_ptr<plat::rm::JobFactory> jobFactory;
    std::shared_ptr<plat::rm::Job> job;
    std::unique_ptr<TRmEventSink> eventSink;
    plat::rm::PinPtr audioPin, videoPin;
    std::shared_ptr<plat::rm::SampleAllocator> allocator;

    // The texts of the modes and complexities as the job takes them.
    static std::string VideoCodecName(int32_t codec);
    static std::string VideoModeName(int32_t mode);
    static std::string AudioModeName(int32_t mode);
    static std::string ComplexityName(int32_t level);

private:
    // Polls the sink flag until it is set, the job gave up, or `limitMs` passed.
    [[nodiscard]] bool WaitFor(const std::atomic<bool>& flag, uint32_t limitMs);
    plat::rm::JobFailure m_lastFailure;
    int m_fileError = 0;            // kept from the job when it is let go
    bool m_opened = false;
    int64_t m_picturesInFile = 0;
};
