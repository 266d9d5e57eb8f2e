// The job: its bounded queue to the encode thread, its events, and the
// encode thread, which hands each sample to the file writer.
#include "platform/realmedia/RealMedia.h"
#include "platform/realmedia/RmFileWriter.h"
#include "platform/realmedia/RmPictures.h"

#include <algorithm>

namespace plat::rm {

Job::Job() : m_metadata(std::make_shared<PropertyBag>()), m_properties(std::make_shared<PropertyBag>()) {}

// The thread works on this object, and destroying a joinable std::thread ends the program.
Job::~Job() { (void)StopEncoding(); } // it always ends its thread

// Sinks are kept as plain pointers and not owned. One subscribed twice is called twice, and each
// Unsubscribe takes out one entry.
HRESULT Job::Subscribe(IEventSink* sink)
{
    if (!sink)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    m_sinks.push_back(sink);
    return S_OK;
}

HRESULT Job::Unsubscribe(IEventSink* sink)
{
    std::lock_guard lock(m_lock);
    const auto it = std::find(m_sinks.begin(), m_sinks.end(), sink);
    if (it == m_sinks.end())
        return E_INVALIDARG;
    m_sinks.erase(it);
    return S_OK;
}

// Input and outputs are set without the lock, so this belongs before StartEncoding: the encode
// thread reads them.
HRESULT Job::SetInput(const std::shared_ptr<Input>& input)
{
    if (!input)
        return E_POINTER;
    m_input = input;
    return S_OK;
}
HRESULT Job::AddOutput(const std::shared_ptr<Output>& output)
{
    if (!output)
        return E_POINTER;
    m_outputs.push_back(output);
    return S_OK;
}
HRESULT Job::GetOutput(size_t index, std::shared_ptr<Output>& out) const
{
    if (index >= m_outputs.size())
        return E_INVALIDARG;
    out = m_outputs[index];
    return S_OK;
}
HRESULT Job::GetMetadata(BagPtr& out) const
{
    out = m_metadata;
    return S_OK;
}
HRESULT Job::SetBoolProperty(const std::string& name, bool value) { return m_properties->SetBool(name, value); }

// Set when the encode thread ends its work, before the finished event, so a sink can read it from
// its handler.
JobFailure Job::Failure() const
{
    std::lock_guard lock(m_lock);
    return m_failure;
}

size_t Job::QueuedPictures() const
{
    std::lock_guard lock(m_lock);
    return m_queuedPictures;
}

size_t Job::MostQueuedPictures() const
{
    std::lock_guard lock(m_lock);
    return m_mostQueuedPictures;
}

namespace {

// Clamped at 0 so that a sample with its times reversed can't lower the total. Queue adds and Run
// subtracts this same value, which keeps the two in balance.
int64_t SoundMsOf(const MediaSample& sample)
{
    return std::max<int64_t>(sample.EndMs() - sample.StartMs(), 0);
}

} // namespace

// S_OK means queued, S_FALSE dropped, and kWriteFailed that the file can take no more. Sound and
// end marks go in under one lock. A picture first reserves its place, is converted with m_lock
// free so that the encode thread can go on, and is then queued under a second lock.
HRESULT Job::Queue(InputPin* pin, const SamplePtr& sample)
{
    const bool end = sample->Flags() & kSampleEndOfStream;
    const bool picture = !end && !pin->IsAudio();
    {
        std::lock_guard lock(m_lock);
        if (m_fileError.load() != 0)
            return kWriteFailed;
        // The end of a stream always goes in: it is what finishes the file.
        if (picture) {
            // Noted before the test for room, so that a skipped picture still counts towards the
            // time EndPictures is given.
            m_lastOfferedPictureMs = std::max(m_lastOfferedPictureMs, sample->StartMs());
            if (m_queuedPictures >= MaxQueuedPicturesOf(pin->video)) {
                m_picturesSkipped.fetch_add(1);
                return S_FALSE;
            }
            // Its place is kept while it is converted.
            m_mostQueuedPictures = std::max(m_mostQueuedPictures, ++m_queuedPictures);
        } else if (!end) {
            const int64_t ms = SoundMsOf(*sample);
            if (m_queuedSoundMs + ms > kMaxQueuedSoundMs)
                return S_FALSE;
            m_queuedSoundMs += ms;
        }
        if (!picture)
            m_queue.emplace_back(pin, sample);
    }
    if (picture) {
        SamplePtr converted;
        bool ok = false;
        {
            // The converter keeps state and is shared by all callers, so conversions run one at a
            // time under a lock of their own.
            std::lock_guard lock(m_convertLock);
            if (!m_converter)
                m_converter = std::make_unique<PictureConverter>();
            ok = m_converter->Convert(pin->video, *sample, m_pictures, converted);
        }
        std::lock_guard lock(m_lock);
        // Run sets the count to 0 when writing fails; lowering it again here would wrap the
        // unsigned number.
        if (m_fileError.load() != 0)
            return kWriteFailed; // the queue was given up meanwhile, its count with it
        if (!ok) {
            // Not a whole frame of the pin's format: a skipped frame.
            --m_queuedPictures;
            m_picturesSkipped.fetch_add(1);
            return S_FALSE;
        }
        m_queue.emplace_back(pin, std::move(converted));
    }
    m_wake.notify_one();
    return S_OK;
}

HRESULT Job::StartEncoding(int32_t)
{
    // A job runs one thread at a time: the thread stays joinable until StopEncoding joins it, even
    // after Run has returned.
    if (m_thread.joinable() || !m_input || m_outputs.empty())
        return E_UNEXPECTED;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
    return S_OK;
}

HRESULT Job::StopEncoding()
{
    {
        // Set under the lock so that the change can't fall between Run's test and its sleep, which
        // would lose the wake-up.
        std::lock_guard lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    // Not for use inside a sink's handler of this job's events: those run on the encode thread,
    // and a thread can't join itself.
    if (m_thread.joinable())
        m_thread.join();
    return S_OK;
}

void Job::Raise(int16_t code)
{
    // The handlers run on a copy with the lock released, so they may call back into the job.
    std::vector<IEventSink*> sinks;
    {
        std::lock_guard lock(m_lock);
        sinks = m_sinks;
    }
    for (IEventSink* s : sinks)
        s->HandleEvent(code, 0, 0, 0);
}

void Job::Run()
{
    InputPin* videoPin = nullptr;
    InputPin* audioPin = nullptr;
    for (const PinPtr& p : m_input->Pins())
        if (p->Enabled())
            (p->IsAudio() ? audioPin : videoPin) = p.get();
    FileWriter writer(*this);
    // If opening fails the thread ends with the failure stored, and neither event is raised.
    if (JobFailure failure = writer.Open(*this, videoPin, audioPin)) {
        std::lock_guard lock(m_lock);
        m_failure = failure;
        return;
    }
    Raise(kEventStarted);
    // A pin that is absent counts as ended, or the loop would wait for an end mark that does not
    // come.
    bool videoEnded = !videoPin, audioEnded = !audioPin;
    JobFailure failure;
    while (!(videoEnded && audioEnded)) {
        std::pair<InputPin*, SamplePtr> item;
        {
            std::unique_lock lock(m_lock);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop)
                break; // what is still queued is given up
            item = std::move(m_queue.front());
            m_queue.pop_front();
            // End marks were not counted when queued, so they are not taken off either.
            if (!(item.second->Flags() & kSampleEndOfStream)) {
                if (item.first->IsAudio())
                    m_queuedSoundMs -= SoundMsOf(*item.second);
                else
                    --m_queuedPictures;
            }
        }
        if (item.second->Flags() & kSampleEndOfStream) {
            (item.first->IsAudio() ? audioEnded : videoEnded) = true;
            if (!item.first->IsAudio() && !failure && !writer.WriteFailed()) {
                int64_t lastMs = 0;
                {
                    std::lock_guard lock(m_lock);
                    lastMs = m_lastOfferedPictureMs;
                }
                failure = writer.EndPictures(lastMs); // the skipped frames at the end
            }
            continue;
        }
        // After a coder's failure samples are still taken and dropped until both streams end, so
        // the queue does not fill up.
        if (!failure && !writer.WriteFailed())
            failure = writer.Take(item.first, item.second);
        item.second.reset(); // its memory goes back for the next sample
        if (writer.WriteFailed()) {
            // Nothing more goes in: what waits is given up at once.
            std::lock_guard lock(m_lock);
            m_queue.clear();
            m_queuedPictures = 0;
            m_queuedSoundMs = 0;
            break;
        }
    }
    // This runs after a stop as well, so a stopped job still gets its trailer and header.
    JobFailure end = writer.Finish();
    {
        std::lock_guard lock(m_lock);
        // A failure while coding came first and is the one reported.
        m_failure = failure ? failure : end;
    }
    Raise(kEventFinished);
}

} // namespace plat::rm
