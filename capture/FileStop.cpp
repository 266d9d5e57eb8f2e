#include "capture/FileStop.h"

#include "core/LanguageFile.h"

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_lock;
FileStopNote g_note;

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
    const char* key = "FileStopWriteError";
    switch (note.reason) {
    case FileStopReason::DiskFull: key = "FileStopDiskFull"; break;
    case FileStopReason::FileSystemLimit: key = "FileStopFileSystemLimit"; break;
    case FileStopReason::FormatLimit: key = "FileStopFormatLimit"; break;
    case FileStopReason::Gone: key = "FileStopGone"; break;
    default: break;
    }
    std::string text = LangStr("QX_Faults", key);
    if (note.reason == FileStopReason::WriteError && note.errorNumber != 0)
        text += " (" + std::string(std::strerror(note.errorNumber)) + ")";
    return text + "\r\n\r\n" + note.path;
}
