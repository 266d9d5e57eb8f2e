#pragma once
// Types of the wave layer: device handles, buffer headers, capabilities,
// open flags, the callback, sound-playback flags and the loopback results.
#include "platform/acm/MmSystem.h"
#include "platform/messages/Messages.h"

#include <cstdint>
#include <functional>
#include <string>

namespace plat {

using HWAVEIN = uint32_t;  // 0 is none
using HWAVEOUT = uint32_t; // 0 is none

// Device id of the default device (the wave mapper).
inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFFu;

// waveInOpen / waveOutOpen flags.
inline constexpr uint32_t WAVE_FORMAT_QUERY = 0x0001;
inline constexpr uint32_t CALLBACK_TYPEMASK = 0x00070000;
inline constexpr uint32_t CALLBACK_NULL = 0x00000000;
inline constexpr uint32_t CALLBACK_WINDOW = 0x00010000;
inline constexpr uint32_t CALLBACK_FUNCTION = 0x00030000;

// Callback messages; with CALLBACK_WINDOW the same numbers are posted.
inline constexpr UINT WOM_DONE = 0x3BD;
inline constexpr UINT WIM_DATA = 0x3C0;
// Our own: a wave-in device went away while open (its sound server ended).
// The header is null. The device goes on handing back its buffers filled
// with silence at the recording's pace until it is closed.
inline constexpr UINT WIM_LOST = 0x3C8;
inline constexpr UINT MM_WOM_DONE = WOM_DONE;
inline constexpr UINT MM_WIM_DATA = WIM_DATA;

// WAVEHDR.dwFlags
inline constexpr uint32_t WHDR_DONE = 0x01;
inline constexpr uint32_t WHDR_PREPARED = 0x02;
inline constexpr uint32_t WHDR_BEGINLOOP = 0x04;
inline constexpr uint32_t WHDR_ENDLOOP = 0x08;
inline constexpr uint32_t WHDR_INQUEUE = 0x10;

// A buffer handed to a device. The caller owns the header and lpData; the
// device holds them from add/write until the done callback (or until reset
// or close returns). Loop flags are not supported: a buffer plays once.
struct WAVEHDR {
    uint8_t* lpData = nullptr;
    uint32_t dwBufferLength = 0;
    uint32_t dwBytesRecorded = 0;
    uintptr_t dwUser = 0;
    uint32_t dwFlags = 0;
    uint32_t dwLoops = 0;
    WAVEHDR* lpNext = nullptr;
    uintptr_t reserved = 0;
};

// Standard format bits of dwFormats (all PCM rates and layouts).
inline constexpr uint32_t kWaveFormatsAll = 0x000FFFFF;

struct WAVEINCAPS {
    uint16_t wMid = 0;
    uint16_t wPid = 0;
    uint32_t vDriverVersion = 0;
    std::string szPname; // at most 31 bytes, unique among the devices of its kind
    uint32_t dwFormats = 0;
    uint16_t wChannels = 0;
    // Beside the classic fields: the backend's own device name and whether
    // the device records what an output plays (a monitor).
    std::string deviceName;
    bool isMonitor = false;
};

struct WAVEOUTCAPS {
    uint16_t wMid = 0;
    uint16_t wPid = 0;
    uint32_t vDriverVersion = 0;
    std::string szPname;
    uint32_t dwFormats = 0;
    uint16_t wChannels = 0;
    uint32_t dwSupport = 0;
    std::string deviceName;
};

// Called with the device's handle, the message (WIM_DATA or WOM_DONE), the
// instance value given to open, and the finished buffer. It runs on the
// backend's delivery thread, never inside the caller's add or write; it may
// call waveInAddBuffer / waveOutWrite, and must otherwise only stamp, post
// or copy: it must not wait for a thread that may be calling this layer.
using WaveCallback = std::function<void(uint32_t handle, UINT msg, uintptr_t instance, WAVEHDR* header)>;

// Where finished buffers go: `function` with CALLBACK_FUNCTION, `window`
// with CALLBACK_WINDOW (posted: wParam the handle, lParam the header).
struct WaveNotify {
    WaveCallback function{};
    HWND window = 0;
};

// PlaySound flags.
inline constexpr uint32_t SND_SYNC = 0x0000;
inline constexpr uint32_t SND_ASYNC = 0x0001;
inline constexpr uint32_t SND_NODEFAULT = 0x0002;
inline constexpr uint32_t SND_MEMORY = 0x0004;
inline constexpr uint32_t SND_LOOP = 0x0008;
inline constexpr uint32_t SND_NOSTOP = 0x0010;
inline constexpr uint32_t SND_PURGE = 0x0040;
inline constexpr uint32_t SND_NOWAIT = 0x2000;
inline constexpr uint32_t SND_ALIAS = 0x10000;
inline constexpr uint32_t SND_FILENAME = 0x20000;
inline constexpr uint32_t SND_RESOURCE = 0x40004;

// --- loopback capture of the system's playback --------------------------------

using LoopbackHandle = uint32_t; // 0 is none

// Results: 0 or positive is success, negative a failure.
inline constexpr int32_t kLoopbackOk = 0;
inline constexpr int32_t kLoopbackEmpty = 0x08890001;             // no packet waits
// GetAvailable: nothing yet, but the endpoint plays: its sound is late, not missing.
inline constexpr int32_t kLoopbackPending = 0x08890002;
inline constexpr int32_t kLoopbackFail = int32_t(0x80004005);      // backend failure
inline constexpr int32_t kLoopbackPointer = int32_t(0x80004003);   // a null out pointer
inline constexpr int32_t kLoopbackInvalidArg = int32_t(0x80070057); // a bad endpoint, format or size
inline constexpr int32_t kLoopbackInvalidHandle = int32_t(0x80070006);
inline constexpr int32_t kLoopbackNotOpen = int32_t(0x88890001);    // not opened / not started
inline constexpr int32_t kLoopbackNotStopped = int32_t(0x88890005); // started twice
inline constexpr int32_t kLoopbackOutOfOrder = int32_t(0x88890007); // a packet is still held
inline constexpr int32_t kLoopbackInvalidSize = int32_t(0x88890013);
inline constexpr int32_t kLoopbackNoDevice = int32_t(0x88890004); // none, or it went away

// Packet flags of LoopbackGetBuffer.
inline constexpr uint32_t kLoopbackDiscontinuity = 0x1; // sound was lost before this packet
inline constexpr uint32_t kLoopbackSilent = 0x2;        // the packet is all silence

// The default playback endpoint for LoopbackOpen.
inline constexpr int32_t kLoopbackDefaultEndpoint = -1;

} // namespace plat
