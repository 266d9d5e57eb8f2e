#pragma once
// The capture object: one recording from creation by BeginCapture to the
// main window's DeleteCaptureObject. TCapTypeRootClass is the base of every
// capture type; the types override the virtual operations below, which are
// declared in their fixed order (slots 0 to 15; slot 16, FlushAudioEncoder,
// is declared by the AVI types themselves).
//
// Ownership: the capture owner (capture/CaptureOwner.h) owns the current
// object, CurrentCapType, which the main form deletes. The
// object owns its engine frame-buffer handles, its audio path (devices,
// threads, level feed), its two parts, the click sound (Click,
// capture/ClickSound.h) and the sound's time line with its silence block
// (Timeline, capture/AudioTimeline.h), and, in the types, the writers.
// FrameInfo and FrameBits point into the engine's memory.
//
// Teardown: Shutdown() stops and joins the audio threads, closes the writer,
// releases the engine buffers and plays the stop sound, before `delete`;
// destructors only free memory. DeleteCaptureObject (CaptureStart.h) does
// both.
//
// Threads: the user-interface thread creates, configures, ticks, pauses and
// shuts the object down. An audio thread runs OnWaveBufferDone,
// WriteAudioBuffer and MixClickSound. The fields below are grouped by who
// writes them: set before the start on the UI thread (read by any thread
// afterwards), UI thread only, and shared while recording (atomic; writer
// calls that come from both threads take SinkLock).
//
// Lifetime: a call of the object's own that can run the message loop (the
// start, whose message boxes do; the frame tick, which pumps) holds the
// object (Hold). DeleteCaptureObject on a held object only takes it out of
// its owner; the object goes when its outermost hold ends, so a notice
// served inside a message box never frees the object under its own call.

#include "capture/AudioTimeline.h"
#include "capture/ClickSound.h"
#include "capture/FileStop.h"
#include "platform/ThreadSafety.h"
#include "platform/engine/Engine.h"
#include "platform/messages/Messages.h"
#include "platform/pixels/DibRows.h"
#include "platform/riff/RiffFormats.h"
#include "platform/wave/WaveTypes.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TCapTypeRootClass;
class TAudioDrawClass;      // level feed of the audio side
class TAsfMarkerListClass;  // marker list of the Windows Media types
class TFrameQueue;          // frames on their way to a coder's thread

// Messages of the capture side to the main form.
inline constexpr plat::UINT WM_CAPTURE_TICK = plat::WM_USER + 1;        // wParam cookie, lParam tick ms
inline constexpr plat::UINT WM_CAPTURE_WAVEDONE = plat::WM_USER + 2;    // wParam cookie, lParam header
inline constexpr plat::UINT WM_CAPTURE_SHOWTIME = plat::WM_USER + 3;
inline constexpr plat::UINT WM_CAPTURE_STOPREQUEST = plat::WM_USER + 4; // click Stop when an object exists
inline constexpr plat::UINT WM_CAPTURE_STARTREQUEST = plat::WM_USER + 5;
// A capture without video after each sound buffer: the main form checks the
// time limit and a stop asked for, on its own thread (wParam cookie).
inline constexpr plat::UINT WM_CAPTURE_LIMITREQUEST = plat::WM_USER + 6;

// TypeCode of each class.
inline constexpr int32_t kTypeCodeRoot = 1001;
inline constexpr int32_t kTypeCodeAvi = 1;
inline constexpr int32_t kTypeCodeWmv = 3;
inline constexpr int32_t kTypeCodeRm = 11;
inline constexpr int32_t kTypeCodeMov = 13;
inline constexpr int32_t kTypeCodeRootAsf = 1002;
inline constexpr int32_t kTypeCodeRootRm = 1003;
inline constexpr int32_t kTypeCodeRootMov = 1004;
inline constexpr int32_t kTypeCodeImage = 1101;
inline constexpr int32_t kTypeCode3D = 1201; // the waiting placeholder

inline constexpr size_t kRecFormatBytes = 129;
// dwBytesRecorded of a loopback period without sound.
inline constexpr int32_t kNoDataMarker = -374;

// The sound path of a capture (wave-in or loopback, its threads, buffers
// and level feed). The audio side implements it; a capture type that
// records sound puts one into AudioPath before it calls SetupAudioCapture,
// and the root's audio operations forward to it.
class ICaptureAudioPath {
public:
    virtual ~ICaptureAudioPath() = default;
    // Opens the source and the level feed; sets AudioRecording on success.
    virtual void Setup(TCapTypeRootClass& capture) = 0;
    // Starts the flow (called when AudioRecording is set).
    virtual void Start(TCapTypeRootClass& capture) = 0;
    // Gives a buffer back to its device after it was written (or not).
    virtual void Requeue(TCapTypeRootClass& capture, plat::WAVEHDR* header) = 0;
    // Stops and joins the threads, closes the devices, frees the buffers.
    // Called again on a stopped path, where it does nothing.
    virtual void Stop(TCapTypeRootClass& capture) = 0;
    virtual TAudioDrawClass* LevelFeed() const = 0;
};

class TCapTypeRootClass {
public:
    TCapTypeRootClass();
    virtual ~TCapTypeRootClass();
    TCapTypeRootClass(const TCapTypeRootClass&) = delete;
    TCapTypeRootClass& operator=(const TCapTypeRootClass&) = delete;

    // ---- virtual operations, in slot order ----
    virtual void PrepareClickSound();                                                  // 0
    virtual bool CopyClickSound();                                                     // 1
    virtual void SetAudioFormat(const plat::riff::WaveFormatEx& format);              // 2
    virtual void GetAudioBufferSize(int32_t& size, bool& exact, int32_t buffersPerSecond); // 3
    virtual void WriteVideoFrame();                                                    // 4
    virtual void WriteClickSound(bool newClick);                                       // 5
    virtual void WriteAudioBuffer(plat::WAVEHDR* header);                              // 6
    virtual void SetFileName(const std::string& name);                                 // 7
    virtual void CalcOutputSize();                                                     // 8
    virtual void PrepareLensPreview();                                                 // 9
    virtual void PrepareCursor();                                                      // 10
    virtual void AdjustColorDepth();                                                   // 11
    virtual void SelectAudioFormat();                                                  // 12
    virtual void NormalizeAudioFormat();                                               // 13
    virtual void ApplyAutoBitrate();                                                   // 14
    virtual void StartRecording();                                                     // 15

    // Whether this type keeps a marker list while it records, so the main
    // window takes the marker hot key for that time. Only the Windows Media
    // types do.
    virtual bool UsesMarkers() const { return false; }
    // Containers whose picture ends with its last frame (not at a count of
    // frame slots) get the last frame again at the stop, so that the
    // picture lasts as long as the recording and its sound.
    virtual bool PictureEndsWithLastFrame() const { return false; }
    // Types whose coder or writer has a thread of its own: returns once
    // every frame handed to it was written. UI thread.
    virtual void WaitFramesWritten() {}

    // ---- audio hooks (the root forwards to AudioPath) ----
    virtual void SetupAudioCapture();
    virtual void StartAudioCapture();
    // Recording off, then the path stopped and joined. Safe to repeat.
    virtual void StopAudioCapture();
    // Writes the buffer while recording and not paused, then requeues it.
    // A capture without video, which its sound drives, then posts to the
    // main form the time display and the limit check. On the audio thread
    // that delivered it.
    void OnWaveBufferDone(plat::WAVEHDR* header);
    TAudioDrawClass* LevelFeed() const { return AudioPath ? AudioPath->LevelFeed() : nullptr; }

    // ---- teardown ----
    // Runs the class chain's teardown once; later calls do nothing. Then
    // hands the stop reason to OnStopped, whatever state the capture was in.
    void Shutdown() EXCLUDES(m_stopLock);
    bool IsShutDown() const { return m_shutDown; }
    // Keeps the object alive for the scope of one of its calls; the last
    // hold to end carries out a delete asked for meanwhile (Shutdown, then
    // delete). Nothing of the object may be touched after the hold ends.
    class Hold {
    public:
        explicit Hold(TCapTypeRootClass& object) : m_object(object) { ++m_object.m_holds; }
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        TCapTypeRootClass& m_object;
    };
    bool Held() const { return m_holds > 0; }
    // Asked to go while held: the last hold shuts it down and deletes it
    // (DeleteCaptureObject).
    void DeleteWhenReleased() { m_deleteWhenReleased = true; }
    bool DeletePending() const { return m_deleteWhenReleased; }

    // ---- time ----
    // The first call starts the clock (ElapsedMs 0); later calls measure.
    void UpdateElapsedTime();
    // The recording time at which the current frame was taken: coded frames
    // come tens of milliseconds after they were taken and are placed by when
    // they were taken, so that they stay in step with the sound. Between the
    // previous frame's place and now.
    int32_t TakenElapsedMs() const;
    // The current frame was taken while the recording was paused.
    bool TakenDuringPause() const;
    // The current frame was taken before the recording's time began.
    bool TakenBeforeStart() const;
    // The recording time of the current frame's taking, unbounded.
    int32_t TakenAtMs() const;
    bool Started() const { return m_started.load(); }
    // The recording's time at a stop: now, or where a pause began. Frames
    // still waiting in the engine are written first (not in a pause).
    int64_t StopTimeMs();
    // Pause: notes the time and plays the pause sound. Resume: moves
    // StartTime on by the paused span, so ElapsedMs goes on where it stopped.
    void TogglePause();

    // ---- sounds ----
    // Plays an existing file to its end through the wave layer's sound
    // playback (nothing without one installed, or for "" or a missing file).
    void PlaySoundFile(const std::string& name);
    void PlayStartSound() { PlaySoundFile(StartSoundName); }
    void PlayStopSound() { PlaySoundFile(StopSoundName); }

    void CopyFileInfoStrings();
    bool ReadyToRecord() const { return true; }
    // Why the start failed, shown to the user at once (the types' own
    // reports); the main window shows a StartError not shown yet.
    void ReportStartError(const std::string& text);
    // The last steps of every real start, once the writer is open: the start
    // sound, the clock, the sound capture, and the recording flag.
    void BeginRecording();
    // Aligns width and height down to multiples of 4 (AdjustAreaSizeAuto),
    // moving the optional offsets by half the cut so the area stays centred.
    void AlignFrameSize(int32_t& width, int32_t& height, int32_t* xOffset = nullptr, int32_t* yOffset = nullptr);

    // ---- click sound (the part Click does the work) ----
    // After each written frame while ClickReady: a press of a mouse button
    // (none down before) gives WriteClickSound(true), else (false).
    void CheckMouseClick();
    // Mixes the pending click into a recorded buffer in place (audio thread),
    // at the place of the buffer the time line is writing.
    void MixClickSound(plat::WAVEHDR* header);
    void MixClickSound(uint8_t* data, uint32_t bytesRecorded);
    // The pending click: -1 none, 0 continue an unfinished one, else the
    // elapsed ms of the press; handed over as one value.
    // Capture types' WriteClickSound(true) hands a press over with
    // SetClickMix(ElapsedMs, 0).
    int32_t ClickMixTime() const { return Click.MixTime(); }
    int32_t ClickMixOffset() const { return Click.MixOffset(); }
    void SetClickMix(int32_t time, int32_t offset) { Click.SetMix(time, offset); }

    // ---- engine frames ----
    // Takes the engine's two buffers and the current frame format; false
    // when the engine has no buffers or no frame format yet.
    bool PrepareCapture();
    // One frame tick (UI thread). When DeleteCaptureObject was called on
    // the object during the tick, the object is gone when this returns:
    // callers read CurrentCapType() again afterwards.
    void OnFrameTick(uint32_t tickTimeMs);
    void UpdateFrameBuffer();
    void SelectEngineBuffer();
    enum class FrameRepeat { Never, AfterASecond };
    // Takes the engine's next frame and writes it when it is new (or, with
    // AfterASecond, the last one again when nothing new came for a second);
    // true when a new frame was written.
    bool TakeFrame(FrameRepeat repeat);
    // At the stop, before the engine is disarmed (which drops them): writes
    // the frames the engine still holds (never more than its buffers).
    void WriteWaitingFrames();
    static constexpr int32_t kWaitingFramesAtStop = 8;
    // Goes past frames taken where the recording has no time (before its
    // start, in a pause) to the next one the engine holds, if any.
    void SkipFramesOutsideTheRecording();
    // Byte counts of the current frame as its header states them: the info
    // block (header plus colour table) and the pixels (biSizeImage, or the
    // rows when it is 0; the compressed size in the codec mode); 0 without
    // a frame. A copy of the frame reads no more than these.
    size_t FrameInfoBytes() const;
    size_t FrameImageBytes() const;
    // The frame is OutWidth x OutHeight at ColorBits (uncompressed), its
    // rows in OutRowOrder.
    bool FrameMatchesOutput() const;
    // Bytes of one uncompressed frame of the output (rows padded to 4 bytes).
    size_t OutputFrameBytes() const;
    // Hands the current frame's first `bytes` to a coder's thread, placed at
    // PlaceMs (and, for a writer with a place per frame period, with its
    // places): true when it went, false (counted in FramesSkipped) when every
    // slot was still on its way. Never waits, but for the frames at the stop.
    bool HandFrameOn(TFrameQueue& queue, size_t bytes, int32_t repeatsBefore = 0, int32_t places = 1);

    // Frees the engine handles, the click and silence blocks (safe to repeat).
    void ReleaseCaptureResources();

    // The file stopped taking data, or could not be finished (any thread,
    // the shutdown too): the first report of this capture keeps why with
    // FileName (capture/FileStop.h) in its stop reason and asks the main
    // window to stop. `path` names the file when it is not FileName (a
    // picture of a sequence).
    void ReportFileStop(FileStopReason reason, int errorNumber = 0, const std::string& path = {},
                        FileStopSubject subject = FileStopSubject::File) EXCLUDES(m_stopLock);
    bool FileStopped() const { return m_fileStopped.load(); }
    // A file that lost its tail when it stopped: the recording counts the
    // frames and the time the file holds, never more than it counted.
    void CountWhatTheFileHolds(int64_t frames, int64_t ms);
    // What this capture has to tell of its stop so far (any thread).
    CaptureStopReason StopReason() const EXCLUDES(m_stopLock);
    // Receives the stop reason at the end of Shutdown (set before the start).
    StopReasonReceiver OnStopped;
    // False, with the stop reported, when the recording's folder is gone or
    // its file (once it was there) is; true otherwise. UI thread.
    bool CheckFileStillThere();
    // The sound went away while recording (any thread); the first call
    // keeps the time. The shutdown notes it for the main window.
    void ReportSoundLost();
    bool SoundLost() const { return m_soundLostAt.load() >= 0; }
    // The sound server lost this much of the recording's sound while it
    // ran (silence of the same length took its place); the shutdown notes
    // it for the main window. Adds up.
    void ReportSoundDropped(int32_t ms);
    int32_t SoundDroppedMs() const { return m_soundDroppedMs.load(); }

    // ---- fields (names as the rest of the program uses them) ----

    // -- Set before the start, on the UI thread (BeginCapture's stamping and
    // configuration, then StartRecording); only read once Recording is set,
    // from any thread, until Shutdown has stopped the audio path.
    std::string FileName; // output path without its extension
    int32_t TypeCode = kTypeCodeRoot;
    bool IsVideo = true;
    int32_t FormatCode = 1;
    int32_t ImageFormat = 1;
    int32_t ColorBits = 16;
    plat::HWND OwnerWindow = 0;
    uint32_t CaptureCookie = 0;
    int32_t OutWidth = 320;
    int32_t OutHeight = 240;
    std::string InfoTitle, InfoAuthor, InfoCopyright, InfoInformation, InfoDescription;
    std::string StartSoundName, StopSoundName, PauseSoundName;
    // Centring of the output frame in the main window's preview panel.
    int32_t LensSrcX = 0, LensSrcY = 0, LensDstX = 0, LensDstY = 0, LensWidth = 0, LensHeight = 0;
    std::array<uint8_t, kRecFormatBytes> RecFormat{}; // recording format block
    // The WAVEFORMATEX fields at the start of RecFormat.
    plat::riff::WaveFormatEx RecFormatFields() const
    {
        return plat::riff::ReadWaveFormat(RecFormat.data(), plat::riff::kWaveFormatExBytes);
    }
    // The sound path; its own threads run until Stop joins them.
    std::unique_ptr<ICaptureAudioPath> AudioPath;
    // The click sound (ClickReady, ClickFormat, ClickData, ClickSize), made
    // by PrepareClickSound; its pending click is shared while recording.
    TClickSound Click;
    // The sound's time line: OutFormat, Silence and SilenceSize set by
    // SetAudioFormat, AudioBufStart while recording (the writing thread's).
    TAudioTimeline Timeline{*this};
    int32_t SegmentLimitMs = 0x7FFFFFFF;
    TAsfMarkerListClass* MarkerList = nullptr; // owned by the Windows Media types

    // -- UI thread only: the start's outcome, the engine's frames and the
    // frame tick, the mouse state, the marker command.
    // Why StartRecording gave up, for the main window to show; "" otherwise.
    std::string StartError;
    // True once StartError was shown (ReportStartError).
    bool StartErrorShown = false;
    std::unique_ptr<plat::EngineFrameBuffer> BufferA, BufferB;
    plat::EngineFrameBuffer* CurBuffer = nullptr;
    const uint8_t* FrameInfo = nullptr;
    uint8_t* FrameBits = nullptr;
    // The row order of the frames the file is made of, as the frame at the
    // start states it (the sign of biHeight); the writers that take bare
    // frames are set up with it.
    plat::pixels::RowOrder OutRowOrder = plat::pixels::RowOrder::BottomUp;
    int32_t BufferIndex = 0;
    int32_t FrameSerial = 0;
    int32_t PrevBufferIndex = -1;
    int32_t PrevFrameSerial = -1;
    int32_t FrameDataSize = 0;
    // When the engine took the current frame (EngineFrameTime), and the
    // recording time the tick writes it at: its taking time for a new frame,
    // now for a repeated one; never earlier than the frame before.
    uint32_t FrameTakenMs = 0;
    int32_t PlaceMs = 0;
    // The last pause's span on timeGetTime (both 0 before the first resume):
    // frames the engine took in it and kept until after it are not written.
    uint32_t LastPauseBeganMs = 0, LastPauseEndedMs = 0;
    int32_t LastFrameWriteMs = 0;
    bool InTick = false;
    // The frames being written are those still waiting at the stop: a type
    // whose coder has a thread of its own waits for room rather than skip them.
    bool WritingWaitingFrames = false;
    // Frames the coder's thread had no room for, left out (types that hand
    // frames on).
    int32_t FramesSkipped = 0;
    int32_t PreviewHoldFrames = 0; // set by the marker command

    // -- Shared while recording: atomic. The types' writers, which both the
    // UI (or a frame queue's) thread and an audio thread call, are guarded
    // by SinkLock.
    std::atomic<int32_t> MsPerAudioBuffer{1000};
    std::atomic<uint32_t> StartTime{0};
    std::atomic<uint32_t> PauseStart{0};
    std::atomic<int32_t> ElapsedMs{0};
    std::atomic<int32_t> FramesWritten{0};
    std::atomic<bool> Recording{false};
    std::atomic<bool> AudioRecording{false};
    std::atomic<bool> Paused{false};
    plat::Mutex SinkLock;

protected:
    // One class's part of the teardown; each override does its own steps
    // and then calls its base's. Runs before any destructor.
    virtual void ShutdownCapture();

private:
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_fileStopped{false};
    mutable plat::Mutex m_stopLock;
    CaptureStopReason m_stopReason GUARDED_BY(m_stopLock);
    std::atomic<int32_t> m_soundLostAt{-1}; // ms of the recording; -1 while the sound is there
    std::atomic<int32_t> m_soundDroppedMs{0};
    bool m_shutDown = false;
    bool m_fileSeen = false; // UI thread: the file was there at a check
    int m_holds = 0; // UI thread only
    bool m_deleteWhenReleased = false;
};

// The frame index the elapsed time asks for at `fps`:
// trunc(elapsedMs * 0.001 * fps + 0.05).
int32_t FrameIndexForElapsed(int32_t elapsedMs, int32_t fps);

// `name` without the extension of its last path component ("a.b/c.d.avi"
// -> "a.b/c.d"; "a.b/c" stays).
std::string StripFileExtension(const std::string& name);

// The mouse buttons the click sound listens to are the required slot
// `mouseButtons` of the program-services bundle (core/ProgramServices.h).
