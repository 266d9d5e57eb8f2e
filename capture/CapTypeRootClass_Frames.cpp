// The engine's frame buffers and the per-frame tick.
#include "capture/CapTypeRootClass.h"
#include "capture/FrameQueue.h"

#include "core/ImageFiles.h"
#include "core/LanguageFile.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "platform/engine/Engine.h"
#include "platform/vcl/Graphics.h"

#include <algorithm>
#include <cstdlib>

namespace {

std::optional<plat::DibHeader> HeaderOf(const uint8_t* info)
{
    if (!info)
        return std::nullopt;
    return plat::DibHeader::Read(info, plat::DibHeader::Size);
}

bool IsUncompressed(const plat::DibHeader& h)
{
    return h.biCompression == plat::DibHeader::BI_RGB || h.biCompression == plat::DibHeader::BI_BITFIELDS;
}

} // namespace

bool TCapTypeRootClass::PrepareCapture()
{
    plat::IEngine& engine = plat::Engine();
    engine.EngineCreateFrameBuffers(BufferA, BufferB);
    const uint8_t* info = nullptr;
    uint8_t* bits = nullptr;
    engine.EngineGetFrameBits(0, info, bits);
    FrameInfo = info;
    FrameBits = bits;
    if (!BufferA || !BufferB) {
        StartError = LangStr("QX_Start", "EngineNoBuffers");
        return false;
    }
    // Every writer reads the frame's header; without one there is nothing
    // to size the output by.
    if (!FrameInfo || !FrameBits || !HeaderOf(FrameInfo)) {
        StartError = LangStr("QX_Start", "EngineNoFormat");
        return false;
    }
    OutRowOrder = plat::pixels::RowOrderOf(HeaderOf(FrameInfo)->biHeight);
    CurBuffer = BufferA.get();
    return true;
}

void TCapTypeRootClass::SelectEngineBuffer()
{
    plat::IEngine& engine = plat::Engine();
    engine.EngineQueryFrame(BufferIndex, FrameSerial, FrameDataSize);
    FrameTakenMs = engine.EngineFrameTime(BufferIndex);
    CurBuffer = BufferIndex == 0 ? BufferA.get() : BufferB.get();
    const uint8_t* info = nullptr;
    uint8_t* bits = nullptr;
    engine.EngineGetFrameBits(BufferIndex, info, bits);
    FrameInfo = info;
    FrameBits = bits;
}

void TCapTypeRootClass::UpdateFrameBuffer() { SelectEngineBuffer(); }

void TCapTypeRootClass::SkipFramesOutsideTheRecording()
{
    // The engine keeps frames from its arming on, while the file is opened,
    // and through a pause. Written, each would take a place of its own at
    // the start or the resume and push the frames after them past their
    // time. Only the newest of them may show, and only when nothing newer
    // waits.
    while (TakenBeforeStart() || TakenDuringPause()) {
        const int32_t buffer = BufferIndex, serial = FrameSerial;
        SelectEngineBuffer(); // a second query gives the first buffer back
        if (BufferIndex == buffer && FrameSerial == serial)
            return;
    }
}

void TCapTypeRootClass::OnFrameTick(uint32_t /*tickTimeMs*/)
{
    if (!Recording || Paused || InTick)
        return;
    Hold hold(*this); // a writer's message box may serve a stop meanwhile
    InTick = true;
    UpdateElapsedTime();
    TakeFrame(FrameRepeat::AfterASecond);
    // Lag threshold 0: every processed tick counts as lagging.
    FrameLagging = true;
    InTick = false;
}

bool TCapTypeRootClass::TakeFrame(FrameRepeat repeat)
{
    UpdateFrameBuffer();
    SkipFramesOutsideTheRecording();
    const bool fresh = BufferIndex != PrevBufferIndex || FrameSerial != PrevFrameSerial;
    // A frame the engine took while paused and kept for a tick after the
    // pause shows what the pause leaves out. It stays unseen, so that the
    // repeat below never writes it either.
    const bool ofPause = fresh && TakenDuringPause();
    const bool written = fresh && !ofPause;
    if (written) {
        PlaceMs = TakenElapsedMs();
        WriteVideoFrame();
        LastFrameWriteMs = ElapsedMs;
    } else if (!fresh && repeat == FrameRepeat::AfterASecond && ElapsedMs - LastFrameWriteMs > 1000) {
        PlaceMs = ElapsedMs;
        WriteVideoFrame();
        LastFrameWriteMs = ElapsedMs;
    }
    plat::Engine().EngineReleaseFrame(BufferIndex);
    if (!ofPause) {
        PrevBufferIndex = BufferIndex;
        PrevFrameSerial = FrameSerial;
    }
    return written;
}

void TCapTypeRootClass::WriteWaitingFrames()
{
    // Frames still waiting in the engine at the stop were taken in the
    // recording's time: left there, the picture would end that much before
    // the sound and the recording's length.
    if (!Recording || Paused || InTick || !Started() || FileStopped())
        return;
    Hold hold(*this);
    InTick = true;
    WritingWaitingFrames = true;
    UpdateElapsedTime();
    for (int32_t i = 0; i < kWaitingFramesAtStop && Recording && !FileStopped(); ++i)
        if (!TakeFrame(FrameRepeat::Never))
            break;
    if (PictureEndsWithLastFrame() && Recording && !FileStopped() && FramesWritten.load() > 0 && FrameBits) {
        UpdateElapsedTime();
        const int32_t frameMs = 1000 / std::max<int32_t>(CapFps, 1);
        if (ElapsedMs - (PlaceMs + frameMs) >= frameMs) {
            PlaceMs = ElapsedMs - frameMs;
            WriteVideoFrame();
            LastFrameWriteMs = ElapsedMs;
        }
    }
    WritingWaitingFrames = false;
    InTick = false;
}

bool TCapTypeRootClass::TakenDuringPause() const
{
    return FrameTakenMs != 0 && LastPauseEndedMs != LastPauseBeganMs
        && int32_t(FrameTakenMs - LastPauseBeganMs) >= 0 && int32_t(FrameTakenMs - LastPauseEndedMs) < 0;
}

bool TCapTypeRootClass::TakenBeforeStart() const { return FrameTakenMs != 0 && TakenAtMs() < 0; }

int32_t TCapTypeRootClass::TakenAtMs() const
{
    int32_t taken = int32_t(FrameTakenMs - StartTime.load());
    // Taken before the last pause: the recording's clock has since moved
    // on by the paused span.
    if (LastPauseEndedMs != LastPauseBeganMs && int32_t(FrameTakenMs - LastPauseBeganMs) < 0)
        taken += int32_t(LastPauseEndedMs - LastPauseBeganMs);
    return taken;
}

int32_t TCapTypeRootClass::TakenElapsedMs() const
{
    const int32_t now = ElapsedMs;
    if (FrameTakenMs == 0)
        return now;
    return std::clamp(TakenAtMs(), std::min(PlaceMs, now), now);
}

size_t TCapTypeRootClass::FrameInfoBytes() const
{
    const auto h = HeaderOf(FrameInfo);
    if (!h)
        return 0;
    return h->biSize + DibColorTableBytes(h->biBitCount, h->biCompression, h->biClrUsed);
}

size_t TCapTypeRootClass::FrameImageBytes() const
{
    const auto h = HeaderOf(FrameInfo);
    if (!h || !FrameBits)
        return 0;
    if (!IsUncompressed(*h))
        return FrameDataSize > 0 ? size_t(FrameDataSize) : 0;
    if (h->biSizeImage != 0)
        return h->biSizeImage;
    return size_t(plat::DibRowBytes(h->biWidth, h->biBitCount) * uint64_t(std::llabs(h->biHeight)));
}

bool TCapTypeRootClass::FrameMatchesOutput() const
{
    const auto h = HeaderOf(FrameInfo);
    if (!h || !IsUncompressed(*h) || h->biWidth != OutWidth || std::llabs(h->biHeight) != OutHeight
        || h->biBitCount != ColorBits || plat::pixels::RowOrderOf(h->biHeight) != OutRowOrder)
        return false;
    return FrameImageBytes() >= OutputFrameBytes();
}

size_t TCapTypeRootClass::OutputFrameBytes() const
{
    return size_t(plat::DibRowBytes(OutWidth, uint32_t(ColorBits)) * uint64_t(std::max(OutHeight, 0)));
}

bool TCapTypeRootClass::HandFrameOn(TFrameQueue& queue, size_t bytes, int32_t repeatsBefore, int32_t places)
{
    if (!FrameBits || bytes == 0 || bytes > FrameImageBytes())
        return false;
    TFrameQueue::Frame* frame
        = queue.Take(WritingWaitingFrames ? TFrameQueue::Wait::Yes : TFrameQueue::Wait::No);
    if (!frame) {
        ++FramesSkipped;
        return false;
    }
    // The engine takes its buffer back after the tick: the slot keeps a copy.
    frame->bits.assign(FrameBits, FrameBits + bytes);
    frame->placeMs = PlaceMs;
    frame->repeatsBefore = repeatsBefore;
    frame->places = places;
    queue.Submit(frame);
    return true;
}
