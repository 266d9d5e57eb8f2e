#pragma once
// The texts of the main window's status panel, built from the settings:
// output type and bit rates, colour depth and frame rate, video codec,
// audio format and source, saved frame size, and the record mode. Pure
// rules over the settings globals; TOrvantaWin puts them on its labels.
// UI thread (the language file's speed words are read through LangStr).

#include "platform/vcl/Graphics.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// The width in pixels a label gives a text (its width is capped at its
// maximum, so any answer at or above the maximum means "does not fit").
using TextWidthFn = std::function<int(const std::string&)>;

struct StatusText {
    std::string caption;
    std::string hint;
};

// Drops the text's leading words, at most three, while it is `maxWidthPx`
// or wider and still holds a blank. No limit (0) keeps the text.
std::string FitByLeadingWords(const std::string& text, int maxWidthPx, const TextWidthFn& widthPx);

// Sta_CapType: "AVI (Auto(5)+128)", "WMV (c/1000+c/64)", "JPG(85)-S", ...
std::string OutputDisplayText();

// Sta_Video1 outside a capture ("32-bit  30 fps") and live ("32-bit  14 / 30 fps").
std::string FpsDisplayText(bool live, int32_t achievedFps);
// The live colour by how well the capture keeps up (percent of CapFps).
plat::TColor FpsDisplayColor(int32_t capFps, int32_t capturePercent);
// Whether the output type shows the frame rate at all.
bool ShowsFrameRate(int32_t capTypeCode);

// Sta_Video2: the codec with its speed word; the caption fitted, the hint whole.
StatusText CodecDisplayText(int maxWidthPx, const TextWidthFn& widthPx);

// The recording source as the audio-source side describes it.
struct AudioSourceNames {
    std::string shortText;
    std::string longText;
};
struct AudioDisplayTexts {
    StatusText first;  // Sta_Audio1
    StatusText second; // Sta_Audio2
};
// `source` is asked only when the output records audio.
AudioDisplayTexts AudioDisplayText(int maxWidthPx, const TextWidthFn& widthPx,
                                   const std::function<AudioSourceNames()>& source);

// Sta_AreaSize: "640x480 (50%)", "640x480 (W=800)"; none for the
// audio-only types (their caption is emptied, the hint stays).
[[nodiscard]] std::optional<std::string> SaveSizeText();

// The state panel's text while a capture object records.
std::string RecordModeText(int32_t capTypeCode, bool recordsAudio);

// The save-size submenu's words for the current size: "100 %", "40 %", "W = 800".
std::string SaveSizeMenuText();

// FormatFloat("0.0 kbps", bitsPerSec * 0.001) with halves rounded away from zero.
std::string KbpsOneDecimal(int64_t bitsPerSec);
