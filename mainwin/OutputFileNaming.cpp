/*
 * Turns settings, local time and existing files into the path of the next output file, and makes
 * the caption texts for a capture. The overloads without arguments read the settings, clock and
 * working directory and pass them to the overloads with parameters, which work from their
 * arguments alone. The game's name is cleaned before it joins the date text, so a slash in it
 * cannot add a folder. A counter is then raised until the existence test finds a free name.
 */
#include "mainwin/OutputFileNaming.h"

#include "capture/CapTypeRootClass.h"
#include "core/Settings.h"
#include "core/TextTrim.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

// Leaves room for " yyyy-mm-dd hh-mm-ss", "OVT ", "_<counter>", "_0001"
// and ".rmvb" inside the 255 bytes of a Linux file name.
constexpr size_t kMaxGameNameBytes = 200;

// Pads to at least two digits and cuts nothing: 7 gives "07", 125 gives "125".
std::string TwoDigits(int v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

// Takes an unsigned char because UTF-8 bytes from 128 up would be negative in a signed char and
// count as control characters.
bool IsForbiddenInName(unsigned char c)
{
    switch (c) {
    case '\\': case '/': case ':': case '*': case '?': case '"': case '<': case '>': case '|':
        return true;
    default:
        return c < 32 || c == 127;
    }
}

// Cuts at `max` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(std::string text, size_t max)
{
    if (text.size() <= max)
        return text;
    size_t end = max;
    // text[end] is the first byte to be dropped. If it continues a character, the cut moves back
    // to that character's lead byte: with max 200 and a three-byte character at 199 to 201, end
    // becomes 199 and the whole character goes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

bool PathExists(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a symbolic link whose target is gone still counts as a taken
    // name.
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string FileDateTimeSeparator(int32_t fileDateTimeSym)
{
    switch (fileDateTimeSym) {
    case 0: return "-";
    case 1: return "_";
    case 2: return ".";
    default: return "";
    }
}

std::string SafeFileNamePart(std::string_view gameName)
{
    std::string name = TrimBlanks(gameName);
    for (char& c : name)
        if (IsForbiddenInName(static_cast<unsigned char>(c)))
            c = '_';
    // Trimmed a second time because the cut can leave a blank at the end.
    return TrimBlanks(CutUtf8(std::move(name), kMaxGameNameBytes));
}

std::string FormatDateTimeName(const LocalDateTime& now, int32_t fileNameType, int32_t fileDateTimeSym,
                               std::string_view gameName)
{
    const std::string sep = FileDateTimeSeparator(fileDateTimeSym);
    const int year = fileNameType == 2 ? now.year : now.year % 100;
    const std::string yearText = fileNameType == 2 ? std::to_string(year) : TwoDigits(year);
    std::string text = yearText + sep + TwoDigits(now.month) + sep + TwoDigits(now.day) + " " + TwoDigits(now.hour) +
                       sep + TwoDigits(now.minute);
    // Seconds, name and prefix are chosen separately by type. Type 4 with "-" and the name Game
    // gives "OVT Game 24-03-07 09-05-02"; type 5 gives "OVT 24-03-07 09-05".
    if (fileNameType == 1 || fileNameType == 2 || fileNameType == 4 || fileNameType == 6)
        text += sep + TwoDigits(now.second);
    if (fileNameType >= 0 && fileNameType <= 4)
        text = SafeFileNamePart(gameName) + " " + text;
    if (fileNameType >= 3 && fileNameType <= 6)
        text = "OVT " + text;
    return TrimBlanks(text);
}

std::string FormatDateTimeName()
{
    return FormatDateTimeName(CurrentLocalDateTime(), FileNameType, FileDateTimeSym, Target3DName);
}

std::string ImageExtension(int32_t imgSaveFmt)
{
    if (imgSaveFmt == 1)
        return ".jpg";
    if (imgSaveFmt == 2)
        return ".png";
    return ".bmp";
}

std::string MakeOutputFileName(const std::string& saveFolder, const std::string& currentFolder,
                               const std::string& dateTimePart, int32_t capTypeCode, int32_t imgSaveFmt,
                               const std::function<bool(const std::string&)>& fileExists)
{
    std::string folder = TrimBlanks(saveFolder);
    if (folder.empty())
        folder = currentFolder;
    // The empty test must come first, since back() is undefined on an empty string.
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    const std::string imageExt = ImageExtension(imgSaveFmt);

    for (uint64_t n = 0;; ++n) {
        // Rebuilt on each pass, so the counters do not pile up: after base and base_1 comes
        // base_2, not base_1_2.
        std::string base = folder + dateTimePart;
        if (n >= 1)
            base += '_', base += std::to_string(n);
        std::string name, alternative;
        switch (capTypeCode) {
        case 1: case 8: name = base + ".avi"; break;
        case 3: name = base + ".wmv"; break;
        case 4: name = base + ".wav"; break;
        case 5: name = base + ".wma"; break;
        case 6: name = base + imageExt; alternative = base + "_0001" + imageExt; break;
        case 9: name = base + ".mp3"; break;
        case 10: name = base + ".ogg"; break;
        case 11: name = base + ".rm"; alternative = base + ".rmvb"; break;
        case 12: name = base + ".ra"; break;
        case 13: case 14: name = base + ".mov"; break;
        default: name = base + imageExt; break;
        }
        // Where a type has an alternative name, both must be free under the same counter.
        if (!fileExists(name) && (alternative.empty() || !fileExists(alternative)))
            return TrimBlanks(name);
    }
}

std::string MakeOutputFileName()
{
    // With an error code, current_path returns an empty path on failure instead of throwing.
    std::error_code ec;
    std::string current = std::filesystem::current_path(ec).string();
    return MakeOutputFileName(SaveFolder, current, FormatDateTimeName(), CapTypeCode, ImgSaveFmt, PathExists);
}

TimeDisplayText TimeDisplayFor(std::string_view gameName, bool haveCapture, int32_t captureTypeCode, bool recording)
{
    TimeDisplayText t;
    t.caption = TrimBlanks(gameName);
    t.hint = t.caption;
    if (haveCapture) {
        if (captureTypeCode == kTypeCode3D)
            t.caption = "Waiting for 3D ...";
        else if (recording)
            t.caption = "00:00";
    }
    return t;
}

std::string ElapsedTimeText(int32_t elapsedMs)
{
    // Part seconds are dropped, not rounded: 59999 ms shows "00:59".
    const int32_t seconds = elapsedMs / 1000;
    return TwoDigits(seconds / 60) + ":" + TwoDigits(seconds % 60);
}
