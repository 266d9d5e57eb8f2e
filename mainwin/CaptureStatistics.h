#pragma once
// The main window's account of a capture, once per second of capture time:
// the effective frame rate on the status panel, the stop of a capture that
// cannot keep up, the capture type's segment length and the user's time
// limit (stop, or split into the next file up to a total).
//
// The main form owns one and gives it, at construction, the owner of the
// recordings, its own NewCaptureRun and what it does for the account: post
// a request to itself, show the rate, mark the time between two files. The
// form's fields of the same names are this object's.
//
// Threads: the UI thread.

#include "platform/messages/Messages.h"

#include <atomic>
#include <cstdint>
#include <functional>

class TCapTypeRootClass;
class TCaptureOwner;

class CaptureStatistics {
public:
    struct Hooks {
        // Posts a WM_CAPTURE_* request to the main form (any thread).
        std::function<void(plat::UINT msg, plat::WPARAM wParam)> post;
        // Shows the effective frame rate (ShowFpsDisplay with the display on).
        std::function<void(int32_t fps)> showFps;
        // The file is closed and the next one is asked for: the state
        // between two files, shown without a refresh.
        std::function<void()> betweenFiles;
    };

    CaptureStatistics(TCaptureOwner& captures, bool& newCaptureRun, Hooks hooks);
    CaptureStatistics(const CaptureStatistics&) = delete;
    CaptureStatistics& operator=(const CaptureStatistics&) = delete;

    // The time limits of a new run (NewCaptureRun) from the settings.
    void BeginRun();
    // A file began recording: the rate and the slow count start again.
    void BeginFile();

    // After each frame tick of the current capture.
    void UpdateCaptureStatistics();
    // After each recorded buffer of a capture without video, which asks
    // (WM_CAPTURE_LIMITREQUEST): the time limit once a second of the file
    // has passed, and a stop the capture side asked for.
    void AfterAudioBuffer(const TCapTypeRootClass& capture);
    // The time limit of the current file was reached: stop, or split by TimeLimitType.
    void StopByLimit();
    void SplitAtSegmentLimit();
    void SplitAtTimeLimit();
    // Returns false when the total limit could not pay for `consumed`
    // (nothing is left of it): the capture must end with this file.
    bool ApplyTimeLimit(uint32_t consumed, uint32_t next);

    // Elapsed ms and frames written at the last step.
    std::atomic<int32_t> StatElapsedMs{0};
    int32_t StatFrames = 0;
    int32_t CapturePercent = 0; // 0..100
    int32_t SlowSeconds = 0;
    // The percentage the stop message shows.
    std::atomic<int32_t> StopPercent{0};
    std::atomic<uint32_t> SegmentTimeLimit{0};
    // TimeLenLimit as the run started: the setting itself is the UI thread's.
    std::atomic<bool> SegmentTimeLimited{false};
    uint32_t TotalTimeLeft = 0;
    // The capture ended at its time limit (the after-capture shutdown may follow).
    bool LimitEnded = false;

private:
    void Post(plat::UINT msg, plat::WPARAM wParam = 0) { m_hooks.post(msg, wParam); }
    void SplitCapture(uint32_t consumed, uint32_t next);

    TCaptureOwner& m_captures;
    bool& m_newCaptureRun;
    Hooks m_hooks;
};
