#pragma once
// Why a capture's file stopped taking data before the user stopped it, or
// could not be finished after it: the disk is full, a limit of the file
// system or of the file format was reached, a write failed, the file is gone
// (its folder was removed), or its markers could not be added. The capture
// keeps the reason itself (noted on the thread that saw it) and hands it to
// the main window with its stop; the main window tells the user, naming the
// file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class FileStopReason { None, DiskFull, FileSystemLimit, FormatLimit, WriteError, Gone, MarkersNotAdded };

// What `path` names: the recording's file, or a picture of a picture type,
// which is written beside its name and so was not kept when it failed.
enum class FileStopSubject { File, Picture };

struct FileStopNote {
    FileStopReason reason = FileStopReason::None;
    std::string path;
    int errorNumber = 0; // the system's error of a WriteError, 0 when unknown
    FileStopSubject subject = FileStopSubject::File;
};

// The reason a failed write's errno stands for.
FileStopReason FileStopReasonOfErrno(int errorNumber);

// The text the user reads: what happened and the file.
std::string FileStopText(const FileStopNote& note);

// A recording whose sound went away while it ran (the sound server ended):
// the picture went on, the rest of its sound is silence. Or one in which the
// server lost some of the sound: silence of its length stands in its place.
// The capture notes it when it is shut down; the main window tells the
// user, naming each file.
struct SoundLossNote {
    std::string path;
    int32_t atMs = -1;     // where in the recording the sound went; -1: it stayed
    int32_t droppedMs = 0; // how much of it the server lost
};

std::string SoundLossText(const std::vector<SoundLossNote>& notes);

// What one capture has to tell once it has stopped: its file's stop (the
// first one; reason None when the file took everything) and its sound
// loss. Handed over with the stop, so that no capture's reason overwrites
// another's.
struct CaptureStopReason {
    FileStopNote file;
    std::vector<SoundLossNote> soundLoss;
    bool Any() const { return file.reason != FileStopReason::None || !soundLoss.empty(); }
};

// Where a capture hands its reason as its shutdown ends (the UI thread).
using StopReasonReceiver = std::function<void(CaptureStopReason)>;
