#pragma once
// What both engines share: the settings the capture side hands over, the
// notification rules, the two frame buffers and the way a frame is made
// (scaling, overlays, conversion or TQMX coding). A backend reports the game
// it sees (SetGame) and produces frames (ProduceFrame with a source that
// paints the working picture).
//
// Threads: the IEngine operations run on the user-interface thread; SetGame
// and ProduceFrame on the backend's thread. One mutex guards the shared state
// and is never held while a frame is painted, converted or compressed.
// In the codec mode frames are coded on a small pool of worker threads
// (EncodePool.h) and reach the buffers from there, in the order they were
// painted.

#include "platform/engine/Engine.h"
#include "platform/engine/FrameImage.h"
#include "platform/engine/Overlay.h"
#include "platform/ThreadSafety.h"

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class IVideoCodecs;
}

namespace plat::engine {
class EncodePool;
struct EncodeJob;
}

namespace plat {

// The values of the last EngineSetCapture.
struct EngineArming {
    int32_t on = 0, fps = 0, colorBits = 0, scaleByPercent = 0, percent = 0, width = 0, reserved6 = 0,
            reserved1 = 0;
    bool operator==(const EngineArming&) const = default;
};

struct EngineHotKey {
    uint32_t virtualKey = 0, modifiers = 0, atom = 0;
    bool operator==(const EngineHotKey&) const = default;
};

// How a text overlay (the logo's caption, the time stamp) is drawn and placed.
struct EngineTextSettings {
    std::string font;
    int32_t fontSize = 0, fontStyle = 0, fontColor = 0;
    bool outline = false;
    int32_t outlineColor = 0;
    bool shadow = false;
    int32_t shadowSize = 0, shadowColor = 0;
    int32_t alignH = 0, alignV = 0, marginX = 0, marginY = 0;
    bool operator==(const EngineTextSettings&) const = default;
};

// Everything the capture side has set, as the engine holds it.
struct EngineSettings {
    HWND window = 0;
    std::vector<EngineHotKey> hotKeys;
    int32_t osdCorner = 0, osdMarginX = 0, osdMarginY = 0;
    int32_t codecEnable = 0, codecMode = 0;
    bool cursor = false;
    int32_t logoBits = 0, logoWidth = 0, logoHeight = 0, logoOpacity = 0;
    bool logoOutline = false, logoTransparent = false, logoInvert = false;
    std::vector<uint8_t> logoPixels; // as handed over: bottom-up, 32 bits
    bool logoAdd = false;
    std::string logoText;
    EngineTextSettings logoCaption;
    int32_t logoVertPos = 0, logoSpacing = 0;
    bool stampAdd = false;
    int32_t stampType = 0;
    EngineTextSettings stamp;
    EngineArming arming;
    bool paused = false;
    int32_t fps = 0; // the rate in use: arming, then EngineSetFps
};

// A 3D program as a backend sees it.
struct EngineGame {
    uint64_t id = 0; // distinct per program window
    std::string name;
    int32_t width = 0, height = 0;
    bool operator==(const EngineGame&) const = default;
};

class EngineBase : public IEngine {
public:
    // codecs: the compressors for the codec mode (null: the installed set,
    // or a set of the engine's own).
    explicit EngineBase(IVideoCodecs* codecs = nullptr);
    ~EngineBase() override;

    void EngineClearHotKeys() override;
    void EngineAddHotKey(uint32_t virtualKey, uint32_t modifiers, uint32_t atom) override;
    void EngineSetOsd(int32_t corner, int32_t marginX, int32_t marginY) override;
    void EngineAttachWindow(HWND window) override;
    void EngineSetCodecMode(int32_t enable, int32_t mode) override;
    void EngineSetCursorFlag(bool drawCursor) override;
    void EngineSetLogo(int32_t bitsPerPixel, int32_t width, int32_t height, const void* pixels, int32_t opacity,
                       bool outline, bool transparent, bool invert) override;
    void EngineSetLogoText(bool add, std::string_view text, std::string_view fontName, int32_t fontSize,
                           int32_t fontStyle, int32_t fontColor, bool outline, int32_t outlineColor, bool shadow,
                           int32_t shadowSize, int32_t shadowColor, int32_t alignH, int32_t alignV, int32_t marginX,
                           int32_t marginY, int32_t vertPos, int32_t spacing) override;
    void EngineSetTimeStamp(bool add, int32_t type, std::string_view fontName, int32_t fontSize, int32_t fontStyle,
                            int32_t fontColor, bool outline, int32_t outlineColor, bool shadow, int32_t shadowSize,
                            int32_t shadowColor, int32_t alignH, int32_t alignV, int32_t marginX,
                            int32_t marginY) override;
    void EngineSetCapture(int32_t on, int32_t fps, int32_t colorBits, int32_t scaleByPercent, int32_t percent,
                          int32_t width, int32_t reserved6, int32_t reserved1) override;
    void EngineSetPaused(int32_t paused) override;
    void EngineSetFps(int32_t fps) override;
    void EngineCreateFrameBuffers(std::unique_ptr<EngineFrameBuffer>& bufferA,
                                  std::unique_ptr<EngineFrameBuffer>& bufferB) override;
    void EngineGetFrameBits(int32_t buffer, const uint8_t*& info, uint8_t*& bits) override;
    void EngineQueryFrame(int32_t& buffer, int32_t& serial, int32_t& dataSize) override;
    void EngineReleaseFrame(int32_t buffer) override;
    uint32_t EngineFrameTime(int32_t buffer) override;
    void EngineGetGameName(char* buffer, size_t size) override;
    void EngineAckNotify() override;
    std::string EngineStartError() const override;
    std::string EngineLimitation() const override;

    // ---- observation (tests, diagnostics; any thread) -------------------
    EngineSettings Settings() const;
    bool Armed() const;
    // A notification was posted and not yet acknowledged.
    bool NotifyOutstanding() const;
    // Codes waiting behind the outstanding one (1 and 2 in order, then a 3).
    std::vector<WPARAM> PendingNotifications() const;
    // Every operation called, with its values, e.g. "EngineSetFps(25)".
    std::vector<std::string> CallLog() const;
    void ClearCallLog();
    // The format of the buffers; none before the first game of an arming.
    std::optional<engine::FrameFormat> CurrentFormat() const;
    // The buffer EngineQueryFrame handed out and not yet released, or -1.
    int32_t HeldBuffer() const;
    int32_t LastSerial() const;
    // Buffers written since construction (delivered frames).
    uint64_t FramesDelivered() const;
    // The wall clock of time stamps (tests fix it); default std::time.
    void SetWallClock(std::function<std::time_t()> clock);

    // The bytes the plain frames' own working picture holds.
    size_t WorkingPictureBytes();
    // Buffers whose memory a frame was written into since their format came
    // (the others are not resident).
    int32_t BuffersWritten() const;

protected:
    // What the backend sees now; nullopt: no 3D program. `formatReady`
    // false means the program is there but its frames have no format yet.
    void SetGame(const std::optional<EngineGame>& game, bool formatReady = true);

    // Paints the working picture of one frame. The picture comes sized to
    // the delivered format; a source that paints at another size (the
    // game's) resizes it, and the frame is then scaled.
    // `serial` is the one the frame gets when it is delivered.
    // A picture that views a block (WorkImage::Block: a top-down frame
    // buffer, a coder's picture) of the source's own making (NewPictureMemory)
    // may be written in place by whoever the source has write it.
    // For a plain frame (format.codecMode 0) a source may instead make the
    // picture view memory of its own (WorkImage::View) that stays as it is
    // until the source's next paint; the frame is then made from there, and
    // cursor and overlays are drawn into it. Coded frames' pictures go on to
    // the coders' threads and are always painted.
    using PaintFrame =
        std::function<bool(engine::WorkImage& picture, const engine::FrameFormat& format, int32_t serial)>;
    // Draws the cursor into the unscaled picture when the engine is armed
    // with it (the X11 backend fills it in).
    using PaintCursor = std::function<void(engine::WorkImage& picture)>;
    // Now: the frame is in a buffer when ProduceFrame returns. Queued (the
    // codec mode; plain frames are always made at once): the frame is painted
    // and handed to the coders, and reaches a buffer later; when all coders
    // are busy, no frame is made.
    enum class FrameDelivery { Now, Queued };
    // Makes one frame if a frame is wanted now (armed, a game told, a
    // format, not paused) and a buffer is free; returns its serial, else 0.
    // A queued frame returns the serial it gets when it is delivered; one
    // that is lost on the way (codec failure, new format, pause) leaves its
    // serial unused when frames after it were queued already, so delivered
    // serials always rise but may skip.
    // The picture handed to `paint` keeps what an earlier frame left in it:
    // a source writes every pixel.
    int32_t ProduceFrame(const PaintFrame& paint, const PaintCursor& cursor = {},
                         FrameDelivery delivery = FrameDelivery::Now);

    // What may have changed in a backend's source since the frame it last
    // painted; a backend that cannot tell says both.
    struct SourceChanges {
        bool picture = true; // the game drew
        bool cursor = true;  // the pointer moved or took another shape
    };
    // One tick of the frame rate (a backend that paces the frames itself).
    // A frame is made, as by ProduceFrame, when it may show what the newest
    // does not: the source's picture, the cursor where it is drawn, other
    // overlays or another second of the time stamp; also when no frame was
    // made since frames became wanted or the last one was lost on the way.
    // Otherwise the capture side gets the tick with the frame it has, as a
    // tick that brought nothing new, and the file shows that picture on
    // (a game that draws nothing new costs no grab, coding or writing).
    // Returns the new frame's serial, else 0.
    int32_t FrameTick(const PaintFrame& paint, const PaintCursor& cursor, FrameDelivery delivery,
                      SourceChanges changes);
    // The cursor is drawn into the frames.
    bool CursorDrawn() const;

    // Makes what a first frame of width x height uses resident ahead of it:
    // the working picture (painted once by `paint`, the result not used) and
    // the coders' first picture.
    void PrepareFirstFrame(const PaintFrame& paint, int32_t width, int32_t height);
    // At an arming: gives back what was prepared for the other mode (the
    // plain frames' working picture in the codec mode, the coders' first
    // picture otherwise), so that it does not stay resident unused.
    void DropUnusedPreparation();

    // Plain 32-bit frames at the game's own size are top-down (negative
    // biHeight) from the next format on; a new format when it changes one.
    void SetTopDownFrames(bool topDown);
    // Memory for a picture of `bytes` (top-down plain frame buffers, the
    // coders' pictures) that the backend may have written in place. Called
    // on any of the engine's threads, the engine's lock held: no waiting.
    // The block may go on any thread.
    virtual std::unique_ptr<engine::PixelBlock> NewPictureMemory(size_t bytes);

    // True while frames are wanted (as ProduceFrame checks).
    bool FramesWanted() const;
    // The frame rate in use (0 while disarmed).
    int32_t FpsInUse() const;
    // For EngineShutdown: disarmed, detached, nothing pending.
    void StopNotifying();
    // Called (without the lock) when arming, pause or frame rate changed.
    virtual void OnCaptureChanged() {}
    // What the user is told, by its key in the language file's [QX_Engine]
    // section; `detail` goes in for the text's "%s" (see EngineTexts.h).
    void SetStartError(std::string_view key, std::string detail = {});
    void SetLimitation(std::string_view key, std::string detail = {});
    // A text given as it is (a scripted engine's).
    void SetLimitationText(std::string text);
    void LogCall(std::string call) REQUIRES(m_mutex);

    mutable Mutex m_mutex;

private:
    // Signalled when a query takes a frame or the format changes.
    std::condition_variable m_taken;
    struct Storage {
        Storage(const engine::FrameFormat& f, uint64_t g, std::unique_ptr<engine::PixelBlock> b)
            : format(f), generation(g), bits(std::move(b))
        {
        }
        engine::FrameFormat format;
        uint64_t generation = 0;
        std::vector<uint8_t> info;
        std::unique_ptr<engine::PixelBlock> bits;
        bool written = false; // its memory is resident
    };
    struct Slot {
        std::shared_ptr<Storage> storage;
        int32_t serial = 0;
        int32_t dataSize = 0;
        uint32_t takenMs = 0; // when its picture was read
        bool writing = false;
    };
    struct Pending {
        WPARAM code;
        std::string name;
        std::optional<engine::FrameFormat> format; // of a code 2
    };

    void Evaluate() REQUIRES(m_mutex);
    void Reformat(const std::optional<engine::FrameFormat>& format) REQUIRES(m_mutex);
    void BlankSlot(int32_t index) REQUIRES(m_mutex);
    void Notify(WPARAM code, const std::string& name = {}, const std::optional<engine::FrameFormat>& format = {})
        REQUIRES(m_mutex);
    void Pump() REQUIRES(m_mutex);
    void PostNow(const Pending& pending) REQUIRES(m_mutex);
    // Disarmed: nothing told, nothing pending.
    void Disarm() REQUIRES(m_mutex);
    bool FramesWantedLocked() const REQUIRES(m_mutex);
    // A buffer that may be written now (not held, not being written, no
    // untaken frame, not the newest), one written before where there is
    // one, -1 for none.
    int32_t WritableSlot() const REQUIRES(m_mutex);
    // The buffer a new frame goes to: a writable one, else the one of the
    // oldest untaken frame, which is dropped; -1 for none.
    int32_t SlotForNewFrame() REQUIRES(m_mutex);
    static int32_t NextSerial(int32_t serial) { return serial == INT32_MAX ? 1 : serial + 1; }
    // Without the lock, under m_produceMutex: plain and coded frames.
    int32_t ProducePlain(const PaintFrame& paint, const PaintCursor& cursor) REQUIRES(m_produceMutex);
    int32_t ProduceCoded(const PaintFrame& paint, const PaintCursor& cursor, FrameDelivery delivery)
        REQUIRES(m_produceMutex);
    // The job's picture as a view of its own memory at the size.
    void FitJobPicture(engine::EncodeJob& job, int32_t width, int32_t height);
    // A coded frame into a buffer (a coder's thread, in painting order).
    void Publish(engine::EncodeJob& job);
    // The slot holds a buffer of the current generation and is not being written.
    // With every buffer holding an untaken frame of the job's generation.
    bool PublishMustWait(const engine::EncodeJob& job) const REQUIRES(m_mutex);
    bool Current(int32_t index) const REQUIRES(m_mutex);
    bool Queued(int32_t index) const REQUIRES(m_mutex);
    std::optional<engine::FrameFormat> WantedFormat() const REQUIRES(m_mutex);
    void RebuildOverlaysLocked() REQUIRES(m_mutex);

    // What the last frame painted shows, for FrameTick: nothing to go by
    // until a frame of the generation is painted, after frames stopped
    // being wanted, or when a frame was lost on the way.
    struct Shown {
        bool valid = false;
        uint64_t generation = 0;
        std::shared_ptr<const engine::Overlays> overlays;
        std::time_t stampSecond = 0;
        bool cursor = false;
    };
    void NoteShown(uint64_t generation, std::shared_ptr<const engine::Overlays> overlays, std::time_t stampSecond,
                   bool cursor) REQUIRES(m_mutex);
    Shown m_shown GUARDED_BY(m_mutex);

    EngineSettings m_settings GUARDED_BY(m_mutex);
    std::vector<std::string> m_calls GUARDED_BY(m_mutex);
    // Keys and details, made into texts when asked for (the language file is
    // opened after the engine starts, and may change).
    std::string m_startErrorKey GUARDED_BY(m_mutex);
    std::string m_startErrorDetail GUARDED_BY(m_mutex);
    std::string m_limitationKey GUARDED_BY(m_mutex);
    std::string m_limitation GUARDED_BY(m_mutex);
    std::function<std::time_t()> m_wallClock GUARDED_BY(m_mutex);

    // The game seen, and what the capture side was last told.
    std::optional<EngineGame> m_game GUARDED_BY(m_mutex);
    bool m_formatReady GUARDED_BY(m_mutex) = true;
    std::optional<EngineGame> m_toldGame GUARDED_BY(m_mutex);
    std::optional<engine::FrameFormat> m_toldFormat GUARDED_BY(m_mutex);
    std::string m_gameName GUARDED_BY(m_mutex); // of the last posted code 2

    bool m_outstanding GUARDED_BY(m_mutex) = false;
    // A code 1 or 2 went out while no window was attached: the attach tells
    // the game again.
    bool m_unheardSegment GUARDED_BY(m_mutex) = false;
    std::deque<Pending> m_pending GUARDED_BY(m_mutex);
    bool m_framePending GUARDED_BY(m_mutex) = false;

    // The buffers' format, and its generation: every code 2 starts a new one.
    std::optional<engine::FrameFormat> m_format GUARDED_BY(m_mutex);
    uint64_t m_generation GUARDED_BY(m_mutex) = 0;
    bool m_topDownFrames GUARDED_BY(m_mutex) = false;
    // Raw frames wait here until the capture side takes them, oldest first,
    // so a tick that comes late loses nothing; when every buffer holds an
    // untaken frame the oldest gives way (the file shows it skipped).
    static constexpr int32_t kFrameSlots = 4;
    Slot m_slots[kFrameSlots] GUARDED_BY(m_mutex);
    std::deque<int32_t> m_ready GUARDED_BY(m_mutex); // delivered, not yet handed out, in order
    int32_t m_newest GUARDED_BY(m_mutex) = 0;
    int32_t m_held GUARDED_BY(m_mutex) = -1;
    // Memory of replaced buffers, kept until the next query so that pointers
    // handed out before stay valid.
    std::vector<std::shared_ptr<Storage>> m_retired GUARDED_BY(m_mutex);
    int32_t m_nextSerial GUARDED_BY(m_mutex) = 1;
    int32_t m_lastSerial GUARDED_BY(m_mutex) = 0;
    uint64_t m_delivered GUARDED_BY(m_mutex) = 0;

    std::shared_ptr<const engine::Overlays> m_overlays GUARDED_BY(m_mutex);
    std::shared_ptr<const engine::WorkImage> m_logoImage GUARDED_BY(m_mutex);
    engine::CoverageMask m_caption GUARDED_BY(m_mutex);
    engine::StampOverlay m_stampGlyphs GUARDED_BY(m_mutex);

    // Painting and coding: one producer at a time.
    Mutex m_produceMutex;
    engine::WorkImage m_source GUARDED_BY(m_produceMutex);
    engine::WorkImage m_scaled GUARDED_BY(m_produceMutex);
    // Last, so that its coders stop before anything they publish into goes.
    std::unique_ptr<engine::EncodePool> m_pool;
};

} // namespace plat
