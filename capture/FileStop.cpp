/*
 * Turns the faults of a capture's file into text for the user. FileStopReasonOfErrno sorts an
 * errno into a reason, and FileStopText turns a note with such a reason into a translated
 * sentence, the path and the system's message when there is an error number. SoundLossText does
 * the same for lost sound, gathering all notes into one text.
 */
#include "capture/FileStop.h"

#include "core/LanguageFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Minutes and two-digit seconds: 125000 ms gives "2:05". Minutes are not carried into hours, so
// 3600000 ms gives "60:00", and a negative time gives "0:00".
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
    // Any other number, 0 included, counts as a plain write error.
    default: return FileStopReason::WriteError;
    }
}

std::string FileStopText(const FileStopNote& note)
{
    std::string text;
    // A picture that failed was not kept: nothing of it "was finished".
    const bool picture = note.subject == FileStopSubject::Picture;
    switch (note.reason) {
    case FileStopReason::DiskFull:
        text = LangStr("QX_Faults", picture ? "PictureStopDiskFull" : "FileStopDiskFull");
        break;
    case FileStopReason::FileSystemLimit:
        text = LangStr("QX_Faults", picture ? "PictureStopFileSystemLimit" : "FileStopFileSystemLimit");
        break;
    case FileStopReason::FormatLimit:
        text = LangStr("QX_Faults", picture ? "PictureStopFormatLimit" : "FileStopFormatLimit");
        break;
    case FileStopReason::Gone: text = LangStr("QX_Faults", "FileStopGone"); break;
    case FileStopReason::MarkersNotAdded: text = LangStr("QX_Faults", "FileStopMarkersNotAdded"); break;
    default:
        text = LangStr("QX_Faults", "FileStopWriteError");
        // Returns early, because the code after the switch would add the system's message a second
        // time.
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

std::string SoundLossText(const std::vector<SoundLossNote>& notes)
{
    std::string lost, dropped;
    // One note can add to both lists, as a recording may have gaps and later lose its sound.
    for (const SoundLossNote& note : notes) {
        if (note.atMs >= 0)
            lost += "\r\n\r\n" + note.path + " (" + LangStr("QX_Faults", "SoundLostAt") + " " + Clock(note.atMs) + ")";
        // Rounded to the nearest tenth: 1260 ms gives 13 tenths, "1.3"; 20 ms would give 0 and is
        // raised to "0.1".
        if (note.droppedMs > 0) {
            // Tenths of a second, and never 0.0 for a loss that happened.
            const int32_t tenths = std::max<int32_t>(1, (note.droppedMs + 50) / 100);
            dropped += "\r\n\r\n" + note.path + " (" + std::to_string(tenths / 10) + "." + std::to_string(tenths % 10)
                       + " " + LangStr("QX_Faults", "SoundDroppedLength") + ")";
        }
    }
    std::string text;
    if (!lost.empty())
        text = LangStr("QX_Faults", "SoundLost") + lost;
    if (!dropped.empty())
        text += (text.empty() ? "" : "\r\n\r\n") + LangStr("QX_Faults", "SoundDropped") + dropped;
    return text;
}
