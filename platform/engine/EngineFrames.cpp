// EngineBase: making frames, plain ones at once and coded ones through the
// coders, into the buffers.
#include "platform/engine/EngineBase.h"

#include "platform/engine/EngineBaseParts.h"
#include "platform/engine/EncodePool.h"
#include "platform/messages/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace plat {

using engine::FrameFormat;
using engine::WorkImage;
using namespace enginebase;

// ---- frames ---------------------------------------------------------------

bool EngineBase::FramesWanted() const
{
    MutexLock lock(m_mutex);
    return FramesWantedLocked();
}

bool EngineBase::FramesWantedLocked() const
{
    // Frames of a new format wait until its code 2 is out.
    const bool announced = std::none_of(m_pending.begin(), m_pending.end(), [](const Pending& p) {
        return p.code == ENGINE_NOTIFY_GAME_FOUND;
    });
    return m_settings.arming.on != 0 && !m_settings.paused && m_game && m_toldGame && m_toldGame->id == m_game->id &&
           m_format && announced && m_toldFormat == m_format;
}

int32_t EngineBase::WritableSlot() const
{
    // The newest stays readable for a tick that finds no new frame. A buffer
    // written before goes first: one never written is not resident yet, and
    // a capture side that keeps up leaves it so.
    int32_t fresh = -1;
    for (int32_t k = 1; k < kFrameSlots; ++k) {
        const int32_t i = (m_newest + k) % kFrameSlots;
        if (i == m_held || m_slots[i].writing || Queued(i))
            continue;
        const Storage* st = m_slots[i].storage.get();
        if (st && st->generation == m_generation && st->written)
            return i;
        if (fresh < 0)
            fresh = i;
    }
    return fresh;
}

int32_t EngineBase::BuffersWritten() const
{
    MutexLock lock(m_mutex);
    int32_t n = 0;
    for (const Slot& s : m_slots)
        n += s.storage && s.storage->generation == m_generation && s.storage->written;
    return n;
}

int32_t EngineBase::SlotForNewFrame()
{
    int32_t i = WritableSlot();
    if (i >= 0)
        return i;
    // Every buffer holds an untaken frame: the oldest one gives way, so the
    // buffers always end with the newest frames and the frames made go on
    // telling the capture side (whose ticks may have passed them by, paused
    // or inside a tick); the file shows the gap as any skipped frame.
    if (m_ready.empty() || m_ready.front() == m_newest)
        return -1;
    i = m_ready.front();
    m_ready.pop_front();
    return i;
}

int32_t EngineBase::ProduceFrame(const PaintFrame& paint, const PaintCursor& cursor, FrameDelivery delivery)
{
    MutexLock produce(m_produceMutex);
    bool coded = false;
    {
        MutexLock lock(m_mutex);
        if (!FramesWantedLocked())
            return 0;
        coded = m_format->codecMode != 0;
    }
    return coded ? ProduceCoded(paint, cursor, delivery) : ProducePlain(paint, cursor);
}

int32_t EngineBase::FrameTick(const PaintFrame& paint, const PaintCursor& cursor, FrameDelivery delivery,
                              SourceChanges changes)
{
    {
        MutexLock lock(m_mutex);
        if (!FramesWantedLocked()) {
            m_shown.valid = false;
            return 0;
        }
        const Shown& s = m_shown;
        const bool stale = !s.valid || s.generation != m_generation || changes.picture ||
                           (changes.cursor && m_settings.cursor) || s.cursor != m_settings.cursor ||
                           s.overlays != m_overlays || (m_overlays->stamp.add && m_wallClock() != s.stampSecond);
        if (!stale) {
            // Before the format's first frame is in a buffer there is
            // nothing to show again.
            if (Current(m_newest) && m_slots[m_newest].serial != 0)
                Notify(ENGINE_NOTIFY_FRAME);
            return 0;
        }
    }
    return ProduceFrame(paint, cursor, delivery);
}

bool EngineBase::CursorDrawn() const
{
    MutexLock lock(m_mutex);
    return m_settings.cursor;
}

void EngineBase::NoteShown(uint64_t generation, std::shared_ptr<const engine::Overlays> overlays,
                           std::time_t stampSecond, bool cursor)
{
    m_shown = Shown{true, generation, std::move(overlays), stampSecond, cursor};
}

void EngineBase::PrepareFirstFrame(const PaintFrame& paint, int32_t width, int32_t height)
{
    if (width < 2 || height < 2)
        return;
    MutexLock produce(m_produceMutex);
    FrameFormat format;
    format.width = width;
    format.height = height;
    m_source.EndView();
    m_source.Reshape(width, height);
    paint(m_source, format, 0);
    if (m_source.Viewing()) {
        // A painter that viewed memory of its own: the picture stays ready
        // for the frames that do need it.
        m_source.EndView();
        m_source.Reshape(width, height);
    }
    m_pool->Prepare([&](engine::EncodeJob& job) {
        FitJobPicture(job, width, height);
        // Written: every page is made resident.
        std::memset(job.memory->data(), 0, job.memory->size());
    });
}

void EngineBase::FitJobPicture(engine::EncodeJob& job, int32_t width, int32_t height)
{
    const size_t bytes = size_t(width) * size_t(height) * 4;
    job.picture.EndView();
    if (!job.memory || job.memory->size() != bytes)
        job.memory = NewPictureMemory(bytes);
    job.picture.View(reinterpret_cast<uint32_t*>(job.memory->data()), width, height, width, job.memory.get());
}

void EngineBase::DropUnusedPreparation()
{
    bool coded = false;
    EngineArming a;
    {
        MutexLock lock(m_mutex);
        coded = m_settings.codecEnable != 0;
        a = m_settings.arming;
    }
    if (!coded)
        m_pool->DropPrepared();
    MutexLock produce(m_produceMutex);
    // Plain 32-bit frames of the picture's own size are painted straight
    // into the frame buffers (ProducePlain): the working picture is then
    // as unused as in the codec mode.
    int32_t w = 0, h = 0;
    engine::ScaledSize(m_source.width, m_source.height, a.scaleByPercent == 1, a.percent, a.width, w, h);
    if (coded || (a.colorBits == 32 && w == m_source.width && h == m_source.height))
        m_source = WorkImage{};
}

size_t EngineBase::WorkingPictureBytes()
{
    MutexLock produce(m_produceMutex);
    return m_source.pixels.capacity() * sizeof(uint32_t);
}

int32_t EngineBase::ProducePlain(const PaintFrame& paint, const PaintCursor& cursor)
{
    int32_t target = -1;
    FrameFormat format;
    std::shared_ptr<Storage> storage;
    std::shared_ptr<const engine::Overlays> overlays;
    bool drawCursor = false;
    std::function<std::time_t()> wallClock;
    int32_t serial = 0;
    {
        MutexLock lock(m_mutex);
        if (!FramesWantedLocked() || m_format->codecMode != 0)
            return 0;
        target = SlotForNewFrame();
        if (target < 0)
            return 0;
        if (!m_slots[target].storage || m_slots[target].storage->generation != m_generation)
            BlankSlot(target);
        m_slots[target].writing = true;
        format = *m_format;
        storage = m_slots[target].storage;
        overlays = m_overlays;
        drawCursor = m_settings.cursor;
        wallClock = m_wallClock;
        serial = m_nextSerial;
    }

    // A 32-bit frame has the picture's own layout: the picture is painted
    // straight into the buffer rather than copied over once made. A
    // top-down one views the buffer as the block it is, so that the source
    // may have it written in place (the X11 grab).
    // A painter of another size than the frame's gets a picture of its own
    // (Reshape), scaled and converted as any other (a top-down buffer is
    // scaled into).
    // A painter may also hand back a picture that views its own memory (the
    // X11 grab): the frame is then made from there with no copy between.
    auto* const bits = reinterpret_cast<uint32_t*>(storage->bits->data());
    uint32_t* const bufferTop = format.bits != 32 ? nullptr
                                : format.topDown  ? bits
                                                  : bits + size_t(format.height - 1) * size_t(format.width);
    const ptrdiff_t bufferStride = format.topDown ? ptrdiff_t(format.width) : -ptrdiff_t(format.width);
    engine::PixelBlock* const block = format.topDown ? storage->bits.get() : nullptr;
    const auto viewBuffer = [&](WorkImage& p) { p.View(bufferTop, format.width, format.height, bufferStride, block); };
    if (bufferTop) {
        viewBuffer(m_source);
    } else {
        m_source.EndView();
        m_source.Reshape(format.width, format.height);
    }
    const uint32_t takenMs = timeGetTime();
    if (!paint(m_source, format, serial)) {
        // Nothing reached the buffer (a painter that fails writes nothing):
        // it keeps the frame it had.
        m_source.EndView();
        MutexLock lock(m_mutex);
        m_slots[target].writing = false;
        return 0;
    }
    WorkImage* picture = &m_source;
    if (drawCursor && cursor)
        cursor(m_source);
    if (m_source.width != format.width || m_source.height != format.height) {
        if (format.topDown)
            viewBuffer(m_scaled);
        else
            m_scaled.Reshape(format.width, format.height);
        engine::Scale(m_source, m_scaled);
        picture = &m_scaled;
    }
    const std::time_t stampSecond = wallClock();
    engine::DrawOverlays(*picture, *overlays, stampSecond);
    const bool inBuffer = bufferTop && picture->Viewing() && picture->Row(0) == bufferTop;
    if (!inBuffer)
        engine::ConvertToDib(*picture, format.bits, storage->bits->data(), format.topDown);
    m_source.EndView();
    m_scaled.EndView();
    const size_t size = engine::ImageBytes(format);

    MutexLock lock(m_mutex);
    Slot& slot = m_slots[target];
    slot.writing = false;
    const bool current = slot.storage == storage && storage->generation == m_generation && FramesWantedLocked();
    if (!current) {
        // What the buffer holds now is no frame of the current format.
        if (target != m_held)
            BlankSlot(target);
        m_shown.valid = false;
        return 0;
    }
    NoteShown(m_generation, std::move(overlays), stampSecond, drawCursor);
    slot.serial = serial;
    m_nextSerial = NextSerial(serial);
    slot.dataSize = int32_t(size);
    slot.takenMs = takenMs;
    storage->written = true;
    m_newest = target;
    m_ready.push_back(target);
    m_lastSerial = slot.serial;
    ++m_delivered;
    if (!m_settings.paused)
        Notify(ENGINE_NOTIFY_FRAME);
    return slot.serial;
}

int32_t EngineBase::ProduceCoded(const PaintFrame& paint, const PaintCursor& cursor, FrameDelivery delivery)
{
    using engine::EncodePool;
    engine::EncodeJob* job = m_pool->Take(delivery == FrameDelivery::Now ? EncodePool::Wait::Yes : EncodePool::Wait::No);
    if (!job)
        return 0; // every coder is busy: this frame is skipped
    std::shared_ptr<const engine::Overlays> overlays;
    bool drawCursor = false;
    std::function<std::time_t()> wallClock;
    {
        MutexLock lock(m_mutex);
        if (!FramesWantedLocked() || m_format->codecMode == 0) {
            m_pool->Giveback(job);
            return 0;
        }
        job->format = *m_format;
        job->generation = m_generation;
        job->serial = m_nextSerial;
        m_nextSerial = NextSerial(job->serial);
        overlays = m_overlays;
        drawCursor = m_settings.cursor;
        wallClock = m_wallClock;
    }
    const FrameFormat& format = job->format;
    const int32_t serial = job->serial;
    FitJobPicture(*job, format.width, format.height);
    job->takenMs = timeGetTime();
    if (!paint(job->picture, format, serial)) {
        MutexLock lock(m_mutex);
        if (job->generation == m_generation && m_nextSerial == NextSerial(serial))
            m_nextSerial = serial;
        m_pool->Giveback(job);
        return 0;
    }
    if (drawCursor && cursor)
        cursor(job->picture);
    job->useScaled = job->picture.width != format.width || job->picture.height != format.height;
    if (job->useScaled) {
        job->scaled.Reshape(format.width, format.height);
        engine::Scale(job->picture, job->scaled);
    }
    const std::time_t stampSecond = wallClock();
    engine::DrawOverlays(job->useScaled ? job->scaled : job->picture, *overlays, stampSecond);
    {
        // Lost on its way to a buffer, it is made again (Publish).
        MutexLock lock(m_mutex);
        NoteShown(job->generation, std::move(overlays), stampSecond, drawCursor);
    }
    const size_t capacity = engine::BitsCapacity(format);
    if (job->capacity < capacity) {
        // Not cleared: the coder writes what is read back.
        job->out.reset(new uint8_t[capacity]);
        job->capacity = capacity;
    }
    m_pool->Submit(job);
    if (delivery == FrameDelivery::Queued)
        return serial;
    m_pool->Drain();
    MutexLock lock(m_mutex);
    return m_lastSerial == serial ? serial : 0;
}

bool EngineBase::PublishMustWait(const engine::EncodeJob& job) const
{
    return WritableSlot() < 0 && job.generation == m_generation && FramesWantedLocked();
}

void EngineBase::Publish(engine::EncodeJob& job)
{
    int32_t target = -1;
    std::shared_ptr<Storage> storage;
    {
        MutexLock lock(m_mutex);
        // Frames finish in bursts when several coders end at once: with
        // every buffer holding an untaken frame, this one waits a little for
        // the capture side to take one. A capture side that stalls longer
        // loses its oldest frames, as with plain frames.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPublishWaitMs);
        while (PublishMustWait(job) && m_taken.wait_until(lock.Lock(), until) != std::cv_status::timeout) {
        }
        const bool wanted = job.size > 0 && job.generation == m_generation && FramesWantedLocked();
        target = wanted ? SlotForNewFrame() : -1;
        if (target >= 0 && (!m_slots[target].storage || m_slots[target].storage->generation != m_generation))
            BlankSlot(target);
        if (target < 0 || job.size > m_slots[target].storage->bits->size() || job.size > size_t(INT32_MAX)) {
            // Lost on the way; its serial is free again unless later ones are queued.
            if (job.generation == m_generation && m_nextSerial == NextSerial(job.serial))
                m_nextSerial = job.serial;
            m_shown.valid = false;
            return;
        }
        m_slots[target].writing = true;
        storage = m_slots[target].storage;
    }
    std::memcpy(storage->bits->data(), job.out.get(), job.size);

    MutexLock lock(m_mutex);
    Slot& slot = m_slots[target];
    slot.writing = false;
    if (slot.storage != storage || storage->generation != m_generation || !FramesWantedLocked()) {
        if (target != m_held)
            BlankSlot(target);
        m_shown.valid = false;
        return;
    }
    slot.serial = job.serial;
    slot.dataSize = int32_t(job.size);
    slot.takenMs = job.takenMs;
    storage->written = true;
    m_newest = target;
    m_ready.push_back(target);
    m_lastSerial = job.serial;
    ++m_delivered;
    if (!m_settings.paused)
        Notify(ENGINE_NOTIFY_FRAME);
}

} // namespace plat
