#pragma once
// Output file names: the save folder, a date-and-time text (with the game's
// name where the pattern asks for it), a counter from the second try on, and
// the extension of the output type. A name is only reserved by not existing:
// the capture's writer creates the file later. UI thread.

#include "core/DateTimeText.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The separator inside the date and inside the time: 0 "-", 1 "_", 2 ".",
// anything else none.
std::string FileDateTimeSeparator(int32_t fileDateTimeSym);

// The game's name as a part of a file name: trimmed, every character a file
// name may not hold (the Windows set, '/', NUL and the control characters)
// replaced by '_', and cut to a length that leaves room for the date, the
// counter and the extension within the file system's name limit.
std::string SafeFileNamePart(std::string_view gameName);

// The name part without folder, counter or extension, for `now`.
std::string FormatDateTimeName(const LocalDateTime& now, int32_t fileNameType, int32_t fileDateTimeSym,
                               std::string_view gameName);
// The same from the local clock and the settings.
std::string FormatDateTimeName();

// The image extension for ImgSaveFmt: 1 ".jpg", 2 ".png", else ".bmp".
std::string ImageExtension(int32_t imgSaveFmt);

// The first free name for `dateTimePart` in `saveFolder` (trimmed; the
// current folder when empty): base, base_1, base_2, ... with the output
// type's extension; image sequences also need base_0001<ext> free and
// RealMedia base.rmvb.
std::string MakeOutputFileName(const std::string& saveFolder, const std::string& currentFolder,
                               const std::string& dateTimePart, int32_t capTypeCode, int32_t imgSaveFmt,
                               const std::function<bool(const std::string&)>& fileExists);
// The same from the settings, the local clock and the file system.
std::string MakeOutputFileName();

// The file label's caption: the game's name, "Waiting for 3D ..." while the
// waiting placeholder is current, "00:00" once a real capture records.
struct TimeDisplayText {
    std::string caption;
    std::string hint;
};
TimeDisplayText TimeDisplayFor(std::string_view gameName, bool haveCapture, int32_t captureTypeCode,
                               bool recording);

// The elapsed-time caption: minutes "00" ":" seconds "00"; minutes are not
// wrapped into hours (125:07).
std::string ElapsedTimeText(int32_t elapsedMs);
