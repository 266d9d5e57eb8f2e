#pragma once
// The RealMedia producer: a job built from property bags (kept as they were
// set, so that the built job can be looked at), input pins that take media
// samples, and an encode thread that writes the file through libavformat's
// rm muxer with RealVideo 2 (rv20) pictures and AC-3 sound.
//
// The job raises event 0 when it has opened its file and coders and is ready
// for samples, and event 1 when the end of every stream was coded and the
// file is complete. A job that cannot start raises neither and reports its
// reason through Failure().
//
// The picture's rate is libavcodec's own rate control, given the audience's
// rates less the sound's; its buffer keeps a picture within the muxer's
// 64 KiB packet, and one that still passes it is softened (halved and scaled
// back) and coded again. The header the muxer wrote is then made to tell
// what the file holds (measured average rates, packets, durations, a DATA
// chunk that ends with the file).
//
// What the muxer cannot take is mended here too: frames go on the frame-rate
// grid (the muxer counts frames, it does not read their times), sizes are cut
// down to multiples of 4, and sound at a rate AC-3 does not take is resampled
// to one it does.
//
// The queue to the encode thread is bounded: a frame is queued as the
// picture the coder takes (YUV 4:2:0, converted on the caller's thread), and
// one that comes while the queue is full (its bound is below) is refused
// (S_FALSE, a skipped frame: the file repeats the last picture in its
// place, as a frame that costs no coding, up to the last picture offered
// before the end of the stream), and so is sound beyond kMaxQueuedSoundMs.
// Sample memory is reused.
//
// A write that fails ends the coding: the pins refuse every later sample
// (kWriteFailed), the file is cut back to its last whole packet and its
// header tells what it holds; FileError() gives the system's errno.
//
// Threads: samples may come from several threads at once (one queue lock);
// events are raised on the encode thread. Building the job belongs to one
// thread.
#include "platform/pixels/DibRows.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace plat::rm {

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1; // not taken, and not a failure: a skipped frame
inline constexpr HRESULT E_FAIL = int32_t(0x80004005);
inline constexpr HRESULT E_POINTER = int32_t(0x80004003);
inline constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002);
inline constexpr HRESULT E_INVALIDARG = int32_t(0x80070057);
inline constexpr HRESULT E_UNEXPECTED = int32_t(0x8000FFFF);
// The file stopped taking data (Job::FileError says why).
inline constexpr HRESULT kWriteFailed = int32_t(0x8007001D);

inline bool Failed(HRESULT r) { return r < 0; }

// Why a job could not start or finish its file. The producer names the
// reason; the texts the user reads are the program's.
enum class JobFault : uint8_t {
    None,
    // the job as built
    NoDestination, NoAudience, NoStream, NoMetadata,
    // the file and the muxer
    MuxerMissing, FileNotWritable, MuxerRefusedStreams, PacketRefused, NotFinished, NotCutBack, WriteStopped,
    // the pictures
    PictureFormat, FrameSize, PictureCoderMissing, PictureCoderRefused, RepeatPicture, PictureStream,
    PictureRefused, PictureCoderFailed, NoMemory,
    // the sound
    SoundFormat, SoundCoderMissing, SoundCoderRefused, SoundResampler, SoundStream, SoundNotResampled,
    // either coder
    CoderRefusedInput, CoderFailed,
    // the waits of the caller
    StartTimedOut, FinishTimedOut,
};
inline constexpr size_t kJobFaultCount = size_t(JobFault::FinishTimedOut) + 1;

struct [[nodiscard]] JobFailure {
    JobFault fault = JobFault::None;
    std::string detail = {}; // the file or the frame size it is about, where it names one
    explicit operator bool() const { return fault != JobFault::None; }
};

class PropertyBag;
using BagPtr = std::shared_ptr<PropertyBag>;

class PropertyBag {
public:
    using Value = std::variant<std::string, bool, uint32_t, double, BagPtr>;
    [[nodiscard]] HRESULT SetString(const std::string& name, const std::string& value) { return Set(name, value); }
    [[nodiscard]] HRESULT SetBool(const std::string& name, bool value) { return Set(name, value); }
    [[nodiscard]] HRESULT SetUInt(const std::string& name, uint32_t value) { return Set(name, value); }
    [[nodiscard]] HRESULT SetDouble(const std::string& name, double value) { return Set(name, value); }
    [[nodiscard]] HRESULT SetBag(const std::string& name, BagPtr value) { return value ? Set(name, std::move(value)) : E_POINTER; }

    const Value* Get(const std::string& name) const;
    // The value as set, or the fallback when missing or of another kind.
    std::string Text(const std::string& name, const std::string& fallback = {}) const;
    uint32_t UInt(const std::string& name, uint32_t fallback = 0) const;
    double Double(const std::string& name, double fallback = 0) const;
    bool Bool(const std::string& name, bool fallback = false) const;
    BagPtr Bag(const std::string& name) const;
    // Names in the order they were first set.
    const std::vector<std::pair<std::string, Value>>& Entries() const { return m_entries; }

private:
    [[nodiscard]] HRESULT Set(const std::string& name, Value value);
    std::vector<std::pair<std::string, Value>> m_entries;
};

class IEventSink {
public:
    virtual ~IEventSink() = default;
    virtual HRESULT HandleEvent(int16_t code, uint32_t a, uint32_t b, uint32_t c) = 0;
};
inline constexpr int16_t kEventStarted = 0;
inline constexpr int16_t kEventFinished = 1;

inline constexpr uint32_t kSampleEndOfStream = 4;
class MediaSample {
public:
    explicit MediaSample(uint32_t size)
        : m_owned(new uint8_t[size ? size : 1]), m_data(m_owned.get()), m_capacity(size), m_size(size)
    {
    }
    // A sample that lends the caller's bytes, for a frame the pin converts
    // before its ReceiveSample returns (a picture); nobody writes through it.
    struct Lent {};
    MediaSample(Lent, const uint8_t* data, uint32_t size)
        : m_data(const_cast<uint8_t*>(data)), m_capacity(size), m_size(size)
    {
    }
    uint8_t* Data() { return m_data; }
    const uint8_t* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }
    uint32_t Capacity() const { return m_capacity; }
    [[nodiscard]] HRESULT SetFlags(uint32_t flags)
    {
        m_flags = flags;
        return S_OK;
    }
    uint32_t Flags() const { return m_flags; }
    [[nodiscard]] HRESULT SetTime(int64_t startMs, int64_t endMs)
    {
        m_startMs = startMs, m_endMs = endMs;
        return S_OK;
    }
    int64_t StartMs() const { return m_startMs; }
    int64_t EndMs() const { return m_endMs; }
    // Ready to be handed out again with `size` bytes (its old bytes stay).
    void Reuse(uint32_t size)
    {
        m_size = size;
        m_flags = 0;
        m_startMs = m_endMs = 0;
    }

private:
    std::unique_ptr<uint8_t[]> m_owned; // not cleared: the caller fills it
    uint8_t* m_data;                    // m_owned, or the lent bytes
    uint32_t m_capacity, m_size;
    uint32_t m_flags = 0;
    int64_t m_startMs = 0, m_endMs = 0;
};
using SamplePtr = std::shared_ptr<MediaSample>;

// Hands out samples whose memory comes back to it when the last reference
// goes, so that a recording does not allocate a frame's memory per frame.
class SampleAllocator {
public:
    SampleAllocator();
    [[nodiscard]] HRESULT GetSample(uint32_t size, SamplePtr& out);
    // Samples kept for reuse now (for tests).
    size_t Kept() const;

    struct Pool;

private:
    std::shared_ptr<Pool> m_pool;
};

// Pin formats: sample format 0x408 (16 bits) or 0x810 (32 bits); channel
// formats 4 mono, 3 stereo, 0x107 four, 0x37 five, 0x3F six channels;
// colour format 4 (RGB 5-5-5), 0 (24-bit), 2 (32-bit, the fourth byte
// unused), rows in rowOrder.
struct AudioPinFormat {
    uint32_t sampleRate = 0;
    uint32_t sampleFormat = 0;
    uint32_t channelFormat = 0;
};
struct VideoPinFormat {
    int32_t width = 0, height = 0;
    uint32_t colorFormat = 0;
    double frameRate = 0;
    pixels::RowOrder rowOrder = pixels::RowOrder::BottomUp;
};

class Job;
class PictureConverter;

class InputPin {
public:
    InputPin(std::string name, Job& job) : m_name(std::move(name)), m_job(job) {}
    const std::string& Name() const { return m_name; }
    [[nodiscard]] HRESULT Enable(int32_t on)
    {
        m_enabled = on != 0;
        return S_OK;
    }
    bool Enabled() const { return m_enabled; }
    bool IsAudio() const { return m_name == "audioInputPin"; }
    AudioPinFormat audio;
    VideoPinFormat video;
    // Queues the sample for the encode thread: S_OK; S_FALSE when the queue
    // is full (the sample is not taken); kWriteFailed once the file failed.
    // A picture is converted before it returns and its sample not kept.
    [[nodiscard]] HRESULT ReceiveSample(const SamplePtr& sample);

private:
    std::string m_name;
    Job& m_job;
    bool m_enabled = false;
};
using PinPtr = std::shared_ptr<InputPin>;

class Input {
public:
    Input(BagPtr bag, Job& job);
    [[nodiscard]] HRESULT GetPin(const std::string& name, PinPtr& out) const;
    const BagPtr& Bag() const { return m_bag; }
    const std::vector<PinPtr>& Pins() const { return m_pins; }

private:
    BagPtr m_bag;
    std::vector<PinPtr> m_pins;
};

class Audience {
public:
    explicit Audience(BagPtr bag) : m_bag(std::move(bag)) {}
    [[nodiscard]] HRESULT AddStream(const BagPtr& stream)
    {
        if (!stream)
            return E_POINTER;
        m_streams.push_back(stream);
        return S_OK;
    }
    const BagPtr& Bag() const { return m_bag; }
    const std::vector<BagPtr>& Streams() const { return m_streams; }

private:
    BagPtr m_bag;
    std::vector<BagPtr> m_streams;
};

class MediaProfile {
public:
    [[nodiscard]] HRESULT SetVideoMode(const std::string& mode) { return m_videoMode = mode, S_OK; }
    [[nodiscard]] HRESULT SetAudioMode(const std::string& mode) { return m_audioMode = mode, S_OK; }
    [[nodiscard]] HRESULT AddAudience(const std::shared_ptr<Audience>& audience);
    const std::string& VideoMode() const { return m_videoMode; }
    const std::string& AudioMode() const { return m_audioMode; }
    const std::vector<std::shared_ptr<Audience>>& Audiences() const { return m_audiences; }

private:
    std::string m_videoMode, m_audioMode;
    std::vector<std::shared_ptr<Audience>> m_audiences;
};

class Output {
public:
    [[nodiscard]] HRESULT AddDestination(const BagPtr& destination);
    [[nodiscard]] HRESULT GetProfile(std::shared_ptr<MediaProfile>& out) const;
    [[nodiscard]] HRESULT SetProfile(const std::shared_ptr<MediaProfile>& profile);
    const std::vector<BagPtr>& Destinations() const { return m_destinations; }

private:
    std::vector<BagPtr> m_destinations;
    std::shared_ptr<MediaProfile> m_profile;
};

class Job {
public:
    Job();
    ~Job();
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    [[nodiscard]] HRESULT Subscribe(IEventSink* sink);
    [[nodiscard]] HRESULT Unsubscribe(IEventSink* sink);
    [[nodiscard]] HRESULT SetInput(const std::shared_ptr<Input>& input);
    [[nodiscard]] HRESULT AddOutput(const std::shared_ptr<Output>& output);
    [[nodiscard]] HRESULT GetOutput(size_t index, std::shared_ptr<Output>& out) const;
    [[nodiscard]] HRESULT GetMetadata(BagPtr& out) const;
    [[nodiscard]] HRESULT SetBoolProperty(const std::string& name, bool value);
    // Starts the encode thread (argument 0: encode now).
    [[nodiscard]] HRESULT StartEncoding(int32_t mode);
    // Ends the encode thread; a job still coding finishes its file with what
    // it took so far.
    [[nodiscard]] HRESULT StopEncoding();

    const std::shared_ptr<Input>& InputObject() const { return m_input; }
    const std::vector<std::shared_ptr<Output>>& Outputs() const { return m_outputs; }
    const BagPtr& Properties() const { return m_properties; }
    // Why the job could not start or finish its file (none while all is well).
    JobFailure Failure() const;
    // The errno of the write that failed; 0 while the file takes data.
    int FileError() const { return m_fileError.load(); }
    // Pictures of the pins that are in the file (repeats left out).
    int64_t PicturesInFile() const { return m_picturesInFile.load(); }
    // Pictures refused because the queue was full, or left out because the
    // rate could not pay for them (their frames repeat the one before).
    int64_t PicturesSkipped() const { return m_picturesSkipped.load(); }
    // Waiting in the queue now, and the most there ever were.
    size_t QueuedPictures() const;
    size_t MostQueuedPictures() const;

    // Runs on the encode thread before each picture is coded (tests make a
    // slow coder with it).
    void SetBeforeCoding(std::function<void()> hook)
    {
        std::lock_guard lock(m_lock);
        m_beforeCoding = std::move(hook);
    }

    // A frame of the video pin is converted on the caller's thread and
    // queued as a picture (RmPictures.h); sound is queued as it came.
    [[nodiscard]] HRESULT Queue(InputPin* pin, const SamplePtr& sample);

    // Set by the encode thread.
    void NoteFileError(int errorNumber) { m_fileError.store(errorNumber ? errorNumber : -1); }
    void NotePictureInFile() { m_picturesInFile.fetch_add(1); }
    void NotePictureLeftOut() { m_picturesSkipped.fetch_add(1); }
    void BeforeCoding()
    {
        std::function<void()> hook;
        {
            std::lock_guard lock(m_lock);
            hook = m_beforeCoding;
        }
        if (hook)
            hook();
    }

private:
    void Run();
    void Raise(int16_t code);

    std::shared_ptr<Input> m_input;
    std::vector<std::shared_ptr<Output>> m_outputs;
    BagPtr m_metadata, m_properties;

    mutable std::mutex m_lock; // the queue, the sinks and the failure
    std::condition_variable m_wake;
    std::deque<std::pair<InputPin*, SamplePtr>> m_queue;
    size_t m_queuedPictures = 0, m_mostQueuedPictures = 0;
    int64_t m_queuedSoundMs = 0;
    int64_t m_lastOfferedPictureMs = -1; // taken or skipped
    std::atomic<int> m_fileError{0};
    std::atomic<int64_t> m_picturesInFile{0}, m_picturesSkipped{0};
    std::function<void()> m_beforeCoding;
    std::mutex m_convertLock; // the converter; held without m_lock
    std::unique_ptr<PictureConverter> m_converter;
    SampleAllocator m_pictures;
    std::vector<IEventSink*> m_sinks;
    JobFailure m_failure;
    bool m_stop = false;
    std::thread m_thread;
};

class JobFactory {
public:
    [[nodiscard]] HRESULT CreateJob(std::shared_ptr<Job>& out);
    BagPtr CreatePropertyBag() { return std::make_shared<PropertyBag>(); }
    [[nodiscard]] HRESULT BuildInput(const BagPtr& bag, Job& job, std::shared_ptr<Input>& out);
    [[nodiscard]] HRESULT BuildOutput(std::shared_ptr<Output>& out);
    [[nodiscard]] HRESULT BuildDestination(const BagPtr& bag, BagPtr& out);
    [[nodiscard]] HRESULT BuildMediaProfile(std::shared_ptr<MediaProfile>& out);
    [[nodiscard]] HRESULT BuildAudience(const BagPtr& bag, std::shared_ptr<Audience>& out);
    [[nodiscard]] HRESULT BuildStream(const BagPtr& bag, BagPtr& out);
    [[nodiscard]] HRESULT CreateAllocator(std::shared_ptr<SampleAllocator>& out);
};

// The producer's two entry points. The access path block holds
// "DT_x=folder" entries, each ending with a NUL, the list with one more.
[[nodiscard]] HRESULT SetDLLAccessPath(const char* block, size_t size);
[[nodiscard]] HRESULT HXTCreateJobFactory(std::shared_ptr<JobFactory>& out);

// The largest coded picture the muxer takes (64 KiB less its headers).
inline constexpr uint32_t kMaxPictureBytes = 65000;

// The bound of the queue to the encode thread: kMaxQueuedPictures, and
// pictures of no more than kMaxQueuedPictureBytes (two of 1080p, whose
// coder is slower than their rate anyway: more would only hold memory).
inline constexpr size_t kMaxQueuedPictures = 4;
inline constexpr size_t kMaxQueuedPictureBytes = 8u << 20;
// The bound for the pin's frames (at least one).
size_t MaxQueuedPicturesOf(const VideoPinFormat& f);
inline constexpr int64_t kMaxQueuedSoundMs = 10000;

// What the file carries for sound of `channels` channels at `sampleRate`:
// AC-3 at the rate it codes and the bit rate it is given.
struct WrittenSound {
    uint32_t sampleRate = 0;
    int32_t bitRate = 0; // bit/s
};
WrittenSound SoundAsWritten(uint32_t channels, uint32_t sampleRate);

} // namespace plat::rm
