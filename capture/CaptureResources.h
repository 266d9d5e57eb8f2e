#pragma once
// What the main window and the options window load for the captures: the
// click sound, the logo picture with its effects, and the small drawings of
// the mouse page's preview (cursor, highlight circle, click mark).
//
// Threads: user-interface thread only. A capture takes its own copy of the
// click sound when it starts, so the options window may reload it while no
// capture starts.

#include "platform/riff/RiffFormats.h"
#include "platform/vcl/Graphics.h"

#include <cstdint>
#include <string>
#include <vector>

class QCursor;

// The loaded click sound: PCM samples, their byte count (0: none) and format.
extern std::vector<uint8_t> ClickSoundData;
extern int32_t ClickSoundSize;
extern plat::riff::WaveFormatEx ClickSoundFormat;

// Loads the PCM WAV named by ClickSoundFile. A file that cannot be read or
// lacks its chunks leaves no click sound, silently; a file that is not PCM
// is reported once and ClickSoundFile is cleared.
void LoadClickSound();
void FreeClickSound();

// What reading a click sound file found. The file is only ever opened and
// read as a file.
enum class ClickSoundRead { Ok, Unreadable, NotWave, NotPcm, NoSamples };
// Reads `path` as a PCM WAV: its format into `format` (once the format chunk
// was found) and, when Ok and `samples` is given, its sample bytes.
ClickSoundRead ReadClickSound(const std::string& path, plat::riff::WaveFormatEx& format, std::vector<uint8_t>* samples);

// Rebuilds the main window's logo picture from the logo settings (scale,
// grey, relief, transparency). Nothing when the picture does not exist; an
// unreadable file leaves it empty (and is told at the next Start).
void LoadLogoImage();
// The same on a given picture.
void LoadLogoImageInto(plat::TPicture& picture);

// The files the user chose for a recording that are there but cannot be used
// (a logo picture that did not load, start, stop, pause and click sounds that
// cannot be read as WAV sounds), each named once per program run in one message;
// the recording goes on without them. UI thread, at Start.
void TellUnusableChosenFiles();
// Those files, without telling (for the message and tests).
std::vector<std::string> UnusableChosenFiles();

// What the logo picture is built from (the logo settings, or the copies the
// logo preview holds).
struct LogoImageParams {
    std::string path;
    int32_t scale = 100; // percent; kept in 10..200 when it is not 100
    bool grayscale = false;
    bool outline = false; // relief
    int32_t accuracy = 50;
    int32_t lighting = 2;
    int32_t lightColor = 1;
    bool transparent = true;
};
// Builds `picture` from `params` (its scale corrected in place). False when
// the file cannot be read as a picture: the picture is then empty.
bool LoadLogoImageInto(plat::TPicture& picture, LogoImageParams& params);

// Draws the cursor image so that its hot spot lies at (x, y); a cursor
// without an image of its own is drawn with its corner at (x, y).
void DrawCursorIcon(plat::TCanvas& canvas, int x, int y, const QCursor& cursor);
// A filled circle of radius r round (x, y), drawn with the mask pen mode.
void DrawClickHighlight(plat::TCanvas& canvas, int x, int y, plat::TColor color, int r);
// A 16-point star round (x, y) and, for progress >= 0, a ring of
// ringRadius * min(progress + 10, 100) / 100.
void DrawClickBurst(plat::TCanvas& canvas, int x, int y, plat::TColor color, int ringRadius, int progress);
