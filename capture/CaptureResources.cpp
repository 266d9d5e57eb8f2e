/*
 * Loads the click sound and the logo picture, reports chosen files that cannot be used, and paints
 * cursors and click marks on a canvas. The sound path reads a whole file, locates its RIFF chunks
 * and copies the samples to a global buffer. The logo path scales and recolours the picture and
 * remembers the path when loading fails. The later check depends on that remembered path, so a
 * logo load has to come before it, whereas sounds are read afresh by the check itself.
 */
#include "capture/CaptureResources.h"

#include "capture/GraphicEffects.h"
#include "core/LanguageFile.h"
#include "core/MainWindowServices.h"
#include "core/MessageBoxes.h"
#include "core/Settings.h"
#include "core/TextTrim.h"
#include "platform/file/FileIo.h"
#include "platform/riff/RiffBytes.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

// ClickSoundSize repeats the byte count of this buffer and is 0 while no sound is loaded.
// ClickSoundFormat is not reset with them and may stem from an earlier or failed load, so test the
// size first.
std::vector<uint8_t> ClickSoundData;
int32_t ClickSoundSize = 0;
plat::riff::WaveFormatEx ClickSoundFormat{};

namespace {

// A click sound is a short effect; anything larger is not read.
constexpr size_t kMaxClickFileBytes = 64u * 1024u * 1024u;

// The first character lands in the lowest byte, matching how RIFF stores its numbers: "RIFF"
// becomes 0x46464952.
constexpr uint32_t Fcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16
           | uint32_t(uint8_t(s[3])) << 24;
}

struct Chunk {
    size_t offset = 0; // of its data
    size_t size = 0;   // as stated; the data may be cut short by the file's end
};

std::optional<std::vector<uint8_t>> ReadWhole(const std::string& path)
{
    const plat::ErrorOr<std::string> r = plat::file::ReadRegularFile(path, kMaxClickFileBytes);
    if (r.IsError())
        return std::nullopt;
    return std::vector<uint8_t>(r.Value().begin(), r.Value().end());
}

// The sub-chunk `id` of the RIFF "WAVE" form at the start of the file.
std::optional<Chunk> FindWaveChunk(const std::vector<uint8_t>& file, uint32_t id)
{
    if (file.size() < 12 || plat::riff::GetU32(file.data()) != Fcc("RIFF") || plat::riff::GetU32(file.data() + 8) != Fcc("WAVE"))
        return std::nullopt;
    // The stated form size counts from byte 8, so a size of 100 ends the form at 108; a shorter
    // file ends it sooner.
    const size_t formEnd = std::min(file.size(), size_t(8) + plat::riff::GetU32(file.data() + 4));
    size_t pos = 12;
    while (pos + 8 <= formEnd) {
        const uint32_t fcc = plat::riff::GetU32(file.data() + pos);
        const size_t size = plat::riff::GetU32(file.data() + pos + 4);
        // The first match wins and its size is passed on unchecked. ReadClickSound rejects a
        // format chunk that runs past the file's end but clips such a data chunk.
        if (fcc == id)
            return Chunk{pos + 8, size};
        // Chunks are padded to an even length: one of 5 bytes at 12 puts the next at 12 + 8 + 5 +
        // 1 = 26. Should the sum wrap around, the test below ends the search instead of looping.
        const size_t next = pos + 8 + size + (size & 1);
        if (next <= pos)
            break;
        pos = next;
    }
    return std::nullopt;
}

} // namespace

void FreeClickSound()
{
    ClickSoundSize = 0;
    ClickSoundData.clear();
    // Clearing alone would keep the capacity, which can be many megabytes.
    ClickSoundData.shrink_to_fit();
}

// The checks go from the container inwards, and the result names the first that failed. `samples`
// is written only on Ok and may be null when the caller just wants the verdict; `format` keeps its
// old value if no format chunk is found.
ClickSoundRead ReadClickSound(const std::string& path, plat::riff::WaveFormatEx& format, std::vector<uint8_t>* samples)
{
    const auto file = ReadWhole(path);
    if (!file)
        return ClickSoundRead::Unreadable;
    const auto fmt = FindWaveChunk(*file, Fcc("fmt "));
    if (!fmt)
        return ClickSoundRead::NotWave;
    format = {};
    // A format chunk cut short, or too short for a format, is damaged, not
    // another format: it is named like any file that cannot be read.
    if (fmt->size < 16 || fmt->offset + fmt->size > file->size())
        return ClickSoundRead::NotWave;
    // A longer format chunk (extensible, compressed) is not read and so
    // counts as not PCM.
    if (fmt->size <= 18) {
        // A 16-byte chunk lacks the last two bytes of the structure, which stay zero here.
        uint8_t block[18] = {};
        std::copy_n(file->data() + fmt->offset, fmt->size, block);
        format = plat::riff::ReadWaveFormat(block, 18);
    }
    if (format.wFormatTag != plat::riff::kWaveFormatPcm)
        return ClickSoundRead::NotPcm;
    const auto data = FindWaveChunk(*file, Fcc("data"));
    if (!data || data->size == 0)
        return ClickSoundRead::NoSamples;
    // Uses what is really in the file: 2000 bytes stated at offset 44 of a 1000-byte file give
    // 956. The upper limit below exists because ClickSoundSize is a signed 32-bit number.
    const size_t present = std::min(data->size, file->size() - std::min(file->size(), data->offset));
    if (present == 0 || present > size_t(INT32_MAX))
        return ClickSoundRead::NoSamples;
    if (samples)
        samples->assign(file->begin() + std::ptrdiff_t(data->offset),
                        file->begin() + std::ptrdiff_t(data->offset + present));
    return ClickSoundRead::Ok;
}

void LoadClickSound()
{
    // Freed before reading, so a failed load leaves no sound rather than the previous one.
    FreeClickSound();
    std::vector<uint8_t> samples;
    switch (ReadClickSound(ClickSoundFile, ClickSoundFormat, &samples)) {
    case ClickSoundRead::Ok:
        ClickSoundData = std::move(samples);
        ClickSoundSize = int32_t(ClickSoundData.size());
        return;
    case ClickSoundRead::NotPcm:
        ShowInfoBox("This file is not PCM format.\r\n\r\nClick sound file : " + TrimBlanks(ClickSoundFile));
        // Cleared only after the message has used it. The other failures keep the name, which
        // UnusableChosenFiles needs to list the file.
        ClickSoundFile.clear();
        return;
    default:
        return;
    }
}

// On false the picture is empty. `params.scale` is an output too: it comes back limited to 10 to
// 200 once a file to be scaled has loaded.
bool LoadLogoImageInto(plat::TPicture& picture, LogoImageParams& params)
{
    picture.Clear();
    try {
        if (params.scale == 100) {
            if (!picture.LoadFromFile(params.path))
                return false; // the load left it empty
        } else {
            plat::TPicture source;
            if (source.LoadFromFile(params.path)) {
                params.scale = std::clamp(params.scale, 10, 200);
                // Multiplied in 64 bits to avoid overflow and rounded down. A 5-pixel width at 10
                // percent becomes 0, so nothing is assigned and the call reports failure.
                const int w = int(int64_t(source.Width()) * params.scale / 100);
                const int h = int(int64_t(source.Height()) * params.scale / 100);
                plat::TBitmap scaled(0, 0, plat::TPixelFormat::pf24bit);
                if (w > 0 && h > 0 && scaled.SetSize(w, h)) {
                    scaled.Canvas().StretchDraw({0, 0, w, h}, source.Bitmap());
                    picture.Assign(scaled);
                }
            }
        }
    } catch (...) {
        picture.Clear();
    }
    if (picture.Width() < 1 || picture.Height() < 1)
        return false;
    plat::TBitmap& bitmap = picture.Bitmap();
    if (params.grayscale)
        MakeGrayBitmap(&bitmap, &bitmap);
    if (params.outline)
        EmbossBitmap(&bitmap, &bitmap, params.accuracy, params.lighting, params.lightColor);
    // The relief's background is white, so an outlined logo is always keyed.
    bitmap.SetTransparent(false);
    bitmap.SetTransparentMode(plat::TTransparentMode::tmAuto);
    bitmap.SetTransparent(params.transparent || params.outline);
    return true;
}

namespace {
std::string g_logoUnreadable;         // the logo file that did not load, "" when it did
std::vector<std::string> g_toldFiles; // named to the user already in this run
} // namespace

void LoadLogoImageInto(plat::TPicture& picture)
{
    LogoImageParams params{LogoImagePath,      LogoImageScale,    LogoImageGrayscale,  LogoImageOutline,
                           LogoImageAccuracy, LogoImageLighting, LogoImageLightColor, LogoImageTransparent};
    const bool loaded = LoadLogoImageInto(picture, params);
    // A blank path means no logo was chosen and is not remembered as a failure.
    g_logoUnreadable = loaded || TrimBlanks(LogoImagePath).empty() ? std::string() : LogoImagePath;
    LogoImageScale = params.scale;
}

std::vector<std::string> UnusableChosenFiles()
{
    std::vector<std::string> files;
    // Files that are there but damaged; one that is gone was put back to
    // the shipped one, or left empty, when the settings were read.
    const auto there = [](const std::string& path) {
        std::error_code ec;
        return std::filesystem::exists(path, ec);
    };
    // The path is compared because the setting may have changed since the load that failed.
    if (LogoAdd && !g_logoUnreadable.empty() && g_logoUnreadable == LogoImagePath && there(g_logoUnreadable))
        files.push_back(g_logoUnreadable);
    // A sound that is not PCM has its own message where it is chosen.
    auto sound = [&](bool used, const std::string& name) {
        const std::string path = TrimBlanks(name);
        if (!used || path.empty() || !there(path))
            return;
        plat::riff::WaveFormatEx format{};
        // Null samples: only the verdict matters here, so the sound in use is untouched.
        const ClickSoundRead r = ReadClickSound(path, format, nullptr);
        if (r != ClickSoundRead::Ok && r != ClickSoundRead::NotPcm)
            files.push_back(path);
    };
    sound(UseStartSound, StartSoundFile);
    sound(UseStopSound, StopSoundFile);
    sound(UsePauseSound, PauseSoundFile);
    sound(UseResumeSound, ResumeSoundFile);
    // The click sound counts only when the cursor is recorded as well.
    sound(MouseCursorAdd && MouseSoundAdd, ClickSoundFile);
    return files;
}

void TellUnusableChosenFiles()
{
    std::string names;
    for (const std::string& f : UnusableChosenFiles()) {
        if (std::find(g_toldFiles.begin(), g_toldFiles.end(), f) != g_toldFiles.end())
            continue;
        // Noted at once, so a file chosen for two sounds, and therefore listed twice, is named
        // once.
        g_toldFiles.push_back(f);
        names += "\r\n" + f;
    }
    if (!names.empty())
        ShowInfoBox(LangStr("QX_Faults", "FileNotUsed") + "\r\n" + names);
    // A language file read at the start that could not be used, once a run.
    const std::string& language = UnusableLanguageFile();
    if (!language.empty() && std::find(g_toldFiles.begin(), g_toldFiles.end(), language) == g_toldFiles.end()) {
        g_toldFiles.push_back(language);
        ShowInfoBox(LangStr("QX_Faults", "LanguageFileNotUsed") + "\r\n\r\n" + language);
    }
}

void LoadLogoImage()
{
    IMainWindowServices* main = MainWindowServices();
    // With no main window or no logo picture nothing is loaded, and the remembered failure stays
    // as it was.
    if (plat::TPicture* picture = main ? main->LogoPicture() : nullptr)
        LoadLogoImageInto(*picture);
}

void DrawCursorIcon(plat::TCanvas& canvas, int x, int y, const QCursor& cursor)
{
    const QPixmap pixmap = cursor.pixmap();
    if (pixmap.isNull()) {
        // A shape cursor has no image here: an arrow whose tip (its hot
        // spot) is the point.
        const plat::TPen pen = canvas.Pen;
        const plat::TBrush brush = canvas.Brush;
        canvas.Pen = {plat::clBlack, 1, plat::TPenStyle::psSolid, plat::TPenMode::pmCopy};
        canvas.Brush = {plat::clWhite, plat::TBrushStyle::bsSolid};
        canvas.Polygon({{x, y}, {x, y + 16}, {x + 4, y + 12}, {x + 7, y + 18}, {x + 9, y + 17}, {x + 6, y + 11},
                        {x + 11, y + 11}});
        canvas.Pen = pen;
        canvas.Brush = brush;
        return;
    }
    // Transparent pixels become a key colour the drawing skips.
    constexpr plat::TColor kKey = plat::RGBColor(255, 0, 254);
    // This format has plain 32-bit pixels with separate alpha, which the QRgb access below
    // requires.
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int row = 0; row < image.height(); ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(row));
        // The bitmap knows only drawn or skipped pixels, so alpha is cut at half: 127 turns into
        // the key colour, 128 becomes fully opaque. The key written here must equal kKey.
        for (int col = 0; col < image.width(); ++col)
            if (qAlpha(line[col]) < 128)
                line[col] = qRgb(255, 0, 254);
            else
                line[col] = qRgb(qRed(line[col]), qGreen(line[col]), qBlue(line[col]));
    }
    plat::TBitmap bitmap;
    bitmap.AssignImage(image.convertToFormat(QImage::Format_RGB32));
    bitmap.SetTransparentColor(kKey);
    bitmap.SetTransparent(true);
    const QPoint hot = cursor.hotSpot();
    // Moves the image so that its hot spot lies on the point: hot spot (5, 3) at (100, 100) puts
    // the corner at (95, 97).
    canvas.Draw(x - hot.x(), y - hot.y(), bitmap);
}

void DrawClickHighlight(plat::TCanvas& canvas, int x, int y, plat::TColor color, int r)
{
    const plat::TPen pen = canvas.Pen;
    const plat::TBrush brush = canvas.Brush;
    // Mask mode ANDs the colour with the pixels beneath: white takes the colour, while black text
    // stays readable.
    canvas.Pen.Mode = plat::TPenMode::pmMask;
    canvas.Pen.Color = color;
    canvas.Pen.Style = plat::TPenStyle::psSolid;
    canvas.Brush.Color = color;
    canvas.Brush.Style = plat::TBrushStyle::bsSolid;
    canvas.Ellipse(x - r, y - r, x + r, y + r);
    canvas.Pen = pen;
    canvas.Brush = brush;
}

void DrawClickBurst(plat::TCanvas& canvas, int x, int y, plat::TColor color, int ringRadius, int progress)
{
    // Offsets from the centre, with tips and notches alternating. The size is fixed and does not
    // follow ringRadius; the sums are truncated, so around x = 100 the star spans 92 to 107.
    static constexpr double kStar[16][2] = {{0, -7.5}, {-1.5, -3}, {-4.5, -4.5}, {-3, -1.5}, {-7.5, 0}, {-3, 1.5},
                                            {-4.5, 4.5}, {-1.5, 3}, {0, 7.5},   {1.5, 3},   {4.5, 4.5}, {3, 1.5},
                                            {7.5, 0},  {3, -1.5},  {4.5, -4.5}, {1.5, -3}};
    std::vector<plat::TPoint> star;
    star.reserve(16);
    for (const auto& p : kStar)
        star.push_back({int(double(x) + p[0]), int(double(y) + p[1])});
    const plat::TPen pen = canvas.Pen;
    const plat::TBrush brush = canvas.Brush;
    // A negative progress draws the star without its ring.
    if (progress >= 0) {
        canvas.Pen = {color, 3, plat::TPenStyle::psSolid, plat::TPenMode::pmMask};
        canvas.Brush.Style = plat::TBrushStyle::bsClear;
        // The ring starts at a tenth of its size and is full from progress 90 on: radius 40 gives
        // 4 at 0, 24 at 50 and 40 at 90.
        const int r = ringRadius * std::min(progress + 10, 100) / 100;
        canvas.Ellipse(x - r, y - r, x + r, y + r);
    }
    // Drawn after the ring and in copy mode, so the star covers whatever lies under it.
    canvas.Pen = {color, 1, plat::TPenStyle::psSolid, plat::TPenMode::pmCopy};
    canvas.Brush = {color, plat::TBrushStyle::bsSolid};
    canvas.Polygon(star);
    canvas.Pen = pen;
    canvas.Brush = brush;
}
