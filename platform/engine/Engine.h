#pragma once
// The 3D capture engine: finds the 3D program on the screen, captures its
// frames at the armed rate, size and depth, draws cursor, logo, caption and
// time stamp into them, and reports to the attached window.
//
// Notifications: WM_ENGINE_NOTIFY is posted to the attached window with
// wParam 1 (the game left: end the file, arm again, wait), 2 (a game appeared
// or its frame format changed: end the file, record at once) or 3 (a new
// frame is ready); lParam is 0. Only one notification is outstanding at a
// time: the next one is posted after EngineAckNotify. Codes 1 and 2 are never
// lost (they wait in order); frames that arrive meanwhile are folded into one
// code 3, posted after them, and while a query leaves frames untaken another
// code 3 follows its acknowledgement. The engine notifies only while it is
// armed.
//
// Frame buffers: 0 (A), 1 (B) and a few more the engine keeps its frames in
// until they are taken. EngineQueryFrame names the buffer that holds the
// oldest frame not yet handed out, or the newest one again when all were, and
// hands it to the caller; a frame that finds every buffer full takes the
// place of the oldest untaken one.
// The engine does not write that buffer until EngineReleaseFrame, and it never
// hands out a buffer it is writing. A new frame has a new index or serial; serials grow
// by one per delivered frame (in the codec mode a frame lost while being
// coded may leave its serial out), 0 is a blank buffer. Frames are BI_RGB
// of the armed depth: 8 (256-entry colour table, 3-3-2 levels), 16 (5-5-5),
// 24 or 32, biSizeImage set; bottom-up with a positive biHeight, except that
// an engine may deliver 32-bit frames at the game's own size (no scaling)
// top-down with a negative biHeight (the X11 engine does: the grab lands in
// the buffer as the server writes it). The orientation is the same for all
// buffers of one format. The fourth byte of a 32-bit pixel is undefined
// (what the X server gave): readers ignore it. In the codec mode the buffer holds one TQMX frame (every frame a key
// frame); its header says 32 bits with biCompression "TQMX", and the frame's
// byte count comes from EngineQueryFrame. Coded frames are made side by side
// and reach the buffers in order; one that arrives while every buffer holds
// an untaken frame waits briefly for a query before the oldest gives way.
// The pointers of EngineGetFrameBits stay valid until the buffer is released
// (the held one) or the next EngineQueryFrame (the others).
// A new frame format (another game, another size, a new arming) reaches the
// buffers when the code 2 that announces it is posted: a tick still due for
// the file that ends reads that file's last frame, and after the code 2 both
// buffers (the held one at its release) are blank frames of the new format.
//
// Threads: every operation is called on the user-interface thread. The
// engine's own work (finding the game, capturing) runs on its own thread or
// timer and never blocks the caller for longer than a short lock.

#include "platform/messages/Messages.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace plat {

inline constexpr UINT WM_ENGINE_NOTIFY = 0x80C1;

enum EngineNotifyCode : WPARAM {
    ENGINE_NOTIFY_GAME_LEFT = 1,
    ENGINE_NOTIFY_GAME_FOUND = 2,
    ENGINE_NOTIFY_FRAME = 3,
};

// Modifier flags of the hot-key table.
inline constexpr uint32_t ENGINE_MOD_ALT = 1;
inline constexpr uint32_t ENGINE_MOD_CONTROL = 2;
inline constexpr uint32_t ENGINE_MOD_SHIFT = 4;

// The codec modes of EngineSetCodecMode: TQMX coding YUV 4:2:0 or RGB.
inline constexpr int32_t ENGINE_TQMX_YUV = 402;
inline constexpr int32_t ENGINE_TQMX_RGB = 102;

// Size of the buffer EngineGetGameName fills.
inline constexpr size_t ENGINE_GAME_NAME_SIZE = 260;

// One of the engine's two frame buffers as the capture side holds it, in
// place of a memory device context and its bitmap. The caller owns the
// handle; the memory behind it stays the engine's.
class EngineFrameBuffer {
public:
    explicit EngineFrameBuffer(int32_t index) : m_index(index) {}
    int32_t Index() const { return m_index; }

private:
    int32_t m_index;
};

class IEngine {
public:
    virtual ~IEngine() = default;

    // Hot-key table: the keys the system accepted, seen inside the game.
    virtual void EngineClearHotKeys() = 0;
    virtual void EngineAddHotKey(uint32_t virtualKey, uint32_t modifiers, uint32_t atom) = 0;

    // Placement of the engine's in-game display: corner 1 left top, 2 right
    // top, 3 left bottom, 4 right bottom; margins in pixels.
    virtual void EngineSetOsd(int32_t corner, int32_t marginX, int32_t marginY) = 0;

    // Notifications go to this window from now on (0: none).
    virtual void EngineAttachWindow(HWND window) = 0;

    // enable 1: frames are delivered TQMX-compressed in `mode` (402, 102;
    // other values mean 402). Takes effect at the next arming.
    virtual void EngineSetCodecMode(int32_t enable, int32_t mode) = 0;
    virtual void EngineSetCursorFlag(bool drawCursor) = 0;

    // The logo image: 32 bits per pixel (B, G, R, x), rows bottom-up,
    // copied during the call; 0 bits or no pixels: no image. Opacity in
    // percent; with transparent (or outline) the colour of the first pixel
    // in memory (the bottom-left one) is not drawn; invert draws it inverted.
    virtual void EngineSetLogo(int32_t bitsPerPixel, int32_t width, int32_t height, const void* pixels,
                               int32_t opacity, bool outline, bool transparent, bool invert) = 0;

    // The caption beside the logo and where both go. Colours 0x00BBGGRR,
    // font size in points, style bold 1, italic 2, underline 4, strike 8;
    // align 0 left/top, 1 centre, 2 right/bottom; vertPos places the text
    // beside the image at its top, centre or bottom; spacing in pixels
    // between image and text. `add` false draws neither logo nor caption.
    // Text is made ready here, so call it on the user-interface thread.
    virtual void EngineSetLogoText(bool add, std::string_view text, std::string_view fontName, int32_t fontSize,
                                   int32_t fontStyle, int32_t fontColor, bool outline, int32_t outlineColor,
                                   bool shadow, int32_t shadowSize, int32_t shadowColor, int32_t alignH,
                                   int32_t alignV, int32_t marginX, int32_t marginY, int32_t vertPos,
                                   int32_t spacing) = 0;

    // The time stamp: type 0 date and time on one line, 1 on two lines,
    // 2 date only, 3 time only ("mm/dd/yyyy", "hh:mm:ss", local time of the
    // frame). The other values as for the caption.
    virtual void EngineSetTimeStamp(bool add, int32_t type, std::string_view fontName, int32_t fontSize,
                                    int32_t fontStyle, int32_t fontColor, bool outline, int32_t outlineColor,
                                    bool shadow, int32_t shadowSize, int32_t shadowColor, int32_t alignH,
                                    int32_t alignV, int32_t marginX, int32_t marginY) = 0;

    // Arms capture: frame rate 1..60, colour depth 8/16/24/32 (others: 24);
    // the frame is the game's size times percent / 100 when scaleByPercent
    // is 1, else `width` wide with the game's aspect; sizes are rounded down
    // to even numbers. The last two values are kept and not used. All eight
    // 0 disarms: no more notifications, pending ones dropped.
    virtual void EngineSetCapture(int32_t on, int32_t fps, int32_t colorBits, int32_t scaleByPercent,
                                  int32_t percent, int32_t width, int32_t reserved6, int32_t reserved1) = 0;
    virtual void EngineSetPaused(int32_t paused) = 0;
    virtual void EngineSetFps(int32_t fps) = 0;

    // Both handles, or both null while there is no frame format.
    virtual void EngineCreateFrameBuffers(std::unique_ptr<EngineFrameBuffer>& bufferA,
                                          std::unique_ptr<EngineFrameBuffer>& bufferB) = 0;
    // The buffer's info block (40-byte header, then the colour table at
    // 8 bits) and its pixels; info null while there is no frame format.
    virtual void EngineGetFrameBits(int32_t buffer, const uint8_t*& info, uint8_t*& bits) = 0;
    // The buffer with the oldest untaken frame (else the newest), its serial
    // and its byte count.
    virtual void EngineQueryFrame(int32_t& buffer, int32_t& serial, int32_t& dataSize) = 0;
    virtual void EngineReleaseFrame(int32_t buffer) = 0;
    // When the frame in the buffer was taken (timeGetTime as its picture was
    // read): coded frames reach the buffers tens of milliseconds later, and
    // are placed by this time. 0 for a blank buffer.
    virtual uint32_t EngineFrameTime(int32_t buffer) = 0;

    // The name of the game the last code 2 was about (empty after code 1),
    // zero-terminated, cut at a character boundary to fit.
    virtual void EngineGetGameName(char* buffer, size_t size) = 0;
    virtual void EngineAckNotify() = 0;
    // Stops the engine's thread and timers; no notification follows.
    virtual void EngineShutdown() = 0;

    // Why the engine could not start (no display, for example); empty when
    // it runs. An engine that did not start accepts every call and never
    // notifies.
    virtual std::string EngineStartError() const = 0;
    // What the engine cannot do on this system although it runs (no
    // XComposite: windows above the game are recorded with it), for the
    // user; empty when nothing is missing.
    virtual std::string EngineLimitation() const = 0;
};

// The installed engine (CurrentPlatform().engine); aborts when none is.
IEngine& Engine();

// EngineGetGameName into a string.
std::string EngineGameName(IEngine& engine);

} // namespace plat
