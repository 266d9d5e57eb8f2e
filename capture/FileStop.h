#pragma once
// Why a capture's file stopped taking data before the user stopped it: the
// disk is full, a limit of the file system or of the file format was
// reached, a write failed, or the file is gone (its folder was removed).
// The capture side notes it on the thread that saw it (the UI thread or an
// audio thread) and asks the main window to stop; the main window takes the
// note after the stop and tells the user, naming the file.
#include <cstdint>
#include <string>
#include <vector>

enum class FileStopReason { None, DiskFull, FileSystemLimit, FormatLimit, WriteError, Gone };

struct FileStopNote {
    FileStopReason reason = FileStopReason::None;
    std::string path;
    int errorNumber = 0; // the system's error of a WriteError, 0 when unknown
};

// The reason a failed write's errno stands for.
FileStopReason FileStopReasonOfErrno(int errorNumber);

// Keeps the latest note (any thread); a later capture's note replaces it.
void NoteFileStop(const FileStopNote& note);
// The kept note, cleared (UI thread); reason None when there is none.
FileStopNote TakeFileStop();

// The text the user reads: what happened and the file.
std::string FileStopText(const FileStopNote& note);

// A recording whose sound went away while it ran (the sound server ended):
// the picture went on, the rest of its sound is silence. The capture notes
// it when it is shut down (any thread); the main window takes the notes
// after the stop and tells the user, naming each file.
struct SoundLossNote {
    std::string path;
    int32_t atMs = 0; // where in the recording the sound went
};

void NoteSoundLoss(const SoundLossNote& note);
bool SoundLossNoted();
// The kept notes, cleared (UI thread).
std::vector<SoundLossNote> TakeSoundLoss();
std::string SoundLossText(const std::vector<SoundLossNote>& notes);
