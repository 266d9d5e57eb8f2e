#include "capture/FileStop.h"

#include "core/LanguageFile.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_lock;
FileStopNote g_note;
std::vector<SoundLossNote> g_soundLoss;

std::string Clock(int32_t ms)
{
    const int32_t s = ms < 0 ? 0 : ms / 1000;
    std::string text = std::to_string(s / 60) + ":";
    if (s % 60 < 10)
        text += "0";
    return text + std::to_string(s % 60);
}

} // namespace

FileStopReason FileStopReasonOfErrno(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT: return FileStopReason::DiskFull;
    case EFBIG: return FileStopReason::FileSystemLimit;
    case EOVERFLOW: return FileStopReason::FormatLimit;
    case ENOENT:
    case ESTALE: return FileStopReason::Gone;
    default: return FileStopReason::WriteError;
    }
}

void NoteFileStop(const FileStopNote& note)
{
    std::lock_guard lock(g_lock);
    g_note = note;
}

FileStopNote TakeFileStop()
{
    std::lock_guard lock(g_lock);
    FileStopNote note = std::move(g_note);
    g_note = {};
    return note;
}

std::string FileStopText(const FileStopNote& note)
{
    std::string text;
    switch (note.reason) {
    case FileStopReason::DiskFull: text = LangStr("QX_Faults", "FileStopDiskFull"); break;
    case FileStopReason::FileSystemLimit: text = LangStr("QX_Faults", "FileStopFileSystemLimit"); break;
    case FileStopReason::FormatLimit: text = LangStr("QX_Faults", "FileStopFormatLimit"); break;
    case FileStopReason::Gone: text = LangStr("QX_Faults", "FileStopGone"); break;
    default:
        text = LangStr("QX_Faults", "FileStopWriteError");
        if (note.errorNumber != 0)
            return text + " (" + std::strerror(note.errorNumber) + ")\r\n\r\n" + note.path;
        break;
    }
    text += "\r\n\r\n" + note.path;
    // The system's own words, whenever it gave them.
    if (note.errorNumber != 0)
        text += "\r\n\r\n(" + std::string(std::strerror(note.errorNumber)) + ")";
    return text;
}

void NoteSoundLoss(const SoundLossNote& note)
{
    std::lock_guard lock(g_lock);
    g_soundLoss.push_back(note);
}

bool SoundLossNoted()
{
    std::lock_guard lock(g_lock);
    return !g_soundLoss.empty();
}

std::vector<SoundLossNote> TakeSoundLoss()
{
    std::lock_guard lock(g_lock);
    std::vector<SoundLossNote> notes = std::move(g_soundLoss);
    g_soundLoss.clear();
    return notes;
}

std::string SoundLossText(const std::vector<SoundLossNote>& notes)
{
    std::string text = LangStr("QX_Faults", "SoundLost");
    for (const SoundLossNote& note : notes)
        text += "\r\n\r\n" + note.path + " (" + LangStr("QX_Faults", "SoundLostAt") + " " + Clock(note.atMs) + ")";
    return text;
}
