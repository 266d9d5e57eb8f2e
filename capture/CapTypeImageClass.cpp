/*
 * Saves the engine's current frame as picture files. WriteVideoFrame settles the name, then either
 * saves within the tick or copies the frame into a queue slot, which WritePicture saves on the
 * queue's thread. Both paths meet in SaveOrStop, which reports a failure; below it Save picks the
 * encoder by ImageFormat and tries SaveReduced first when Reduce8Bit is set. ImageFormat must be
 * settled before SetFileName and AdjustColorDepth run, since extension and depth are derived from
 * it there. ShutdownCapture drains the queue before it syncs the files and frees what the saving
 * uses.
 */
#include "capture/CapTypeImageClass.h"

#include "core/ImageFiles.h"
#include "core/Settings.h"
#include "platform/image/Image.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <filesystem>
#include <vector>

namespace {

// Anything at the name, a dangling link included, counts as taken; so does
// a name whose state cannot be read.
bool NameTaken(const std::string& name)
{
    // The error_code overload reports instead of throwing. A state that cannot be read comes back
    // as file_type::none, which differs from not_found and so counts as taken.
    std::error_code ec;
    const auto type = std::filesystem::symlink_status(name, ec).type();
    return type != std::filesystem::file_type::not_found;
}

// Pads the number to four digits: base "shot", number 7 and ".png" give "shot_0007.png".
std::string SeqName(const std::string& base, int32_t number, const std::string& ext)
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "_%04d", int(number));
    return base + digits + ext;
}

plat::TPixelFormat PixelFormatForBits(int32_t bits)
{
    switch (bits) {
    case 1: case 4: case 8: return plat::TPixelFormat::pf8bit;
    case 16: return plat::TPixelFormat::pf15bit;
    case 32: return plat::TPixelFormat::pf32bit;
    default: return plat::TPixelFormat::pf24bit;
    }
}

} // namespace

TCapTypeImageClass::TCapTypeImageClass()
{
    TypeCode = kTypeCodeImage;
    IsVideo = true;
}

// The extension is fixed here while Save reads ImageFormat at each picture, so a format changed
// afterwards would be written under the old extension.
void TCapTypeImageClass::SetFileName(const std::string& name)
{
    TCapTypeRootClass::SetFileName(name);
    ImageExt = ImageFormat == 1 ? ".jpg" : ImageFormat == 2 ? ".png" : ".bmp";
}

// Forces ColorBits to a depth the format takes: JPEG gets 24, PNG keeps 8, 16, 24 or 32, BMP keeps
// 8 or 24, and other depths become 24. An 8-bit BMP or PNG with an optimized palette or dithering
// is captured at 24 bits with Reduce8Bit set, because the quantizer needs the full colours;
// without either option it stays at 8.
void TCapTypeImageClass::AdjustColorDepth()
{
    if (ImageFormat == 1) {
        ColorBits = 24;
    } else if (ImageFormat == 2) {
        if (ColorBits != 8 && ColorBits != 16 && ColorBits != 24 && ColorBits != 32)
            ColorBits = 24;
    } else if (ColorBits != 8 && ColorBits != 24) {
        ColorBits = 24;
    }
    if ((ImageFormat == 0 || ImageFormat == 2) && ColorBits == 8 && (ImgOptimizedPalette || ImageDither)) {
        ColorBits = 24;
        Reduce8Bit = true;
    }
}

// Recording is set last, so each early return leaves it untouched. The queue is set up after
// PrepareCapture because its slots are sized from the frame's byte counts, and its thread starts
// only once the slots are prepared.
void TCapTypeImageClass::StartRecording()
{
    if (!PrepareCapture())
        return;
    if (FormatCode == 6 && !ReadyToRecord())
        return;
    if (ImageFormat == 1 && !CreateJpegBitmap()) {
        StartError = "The JPEG work bitmap cannot be made.";
        return;
    }
    if (FormatCode == 6) {
        m_pictures.Resize(QueuedPicturesFor(FrameInfoBytes() + FrameImageBytes()));
        m_pictures.Prepare(FrameInfoBytes(), FrameImageBytes());
        m_pictures.Start([this](TFrameQueue::Frame& picture) { WritePicture(picture); });
        PlayStartSound();
    }
    Recording = true;
}

size_t TCapTypeImageClass::QueuedPicturesFor(size_t pictureBytes)
{
    // The inner max keeps a zero size from dividing. A 3840x2160 frame at 32 bits takes 33177600
    // bytes, so two fit the budget and the minimum raises that to 4, about 133 MB; a 640x480 frame
    // at 24 bits would allow 72 and is held to 16.
    return std::clamp(kQueueBytes / std::max<size_t>(pictureBytes, 1), kMinQueuedPictures, kMaxQueuedPictures);
}

bool TCapTypeImageClass::CreateJpegBitmap()
{
    if (OutWidth <= 0 || OutHeight <= 0 || OutWidth > plat::TBitmap::MaxDimension
        || OutHeight > plat::TBitmap::MaxDimension)
        return false;
    auto bitmap = std::make_unique<plat::TBitmap>();
    bitmap->SetPixelFormat(PixelFormatForBits(ColorBits));
    if (!bitmap->SetSize(OutWidth, OutHeight))
        return false;
    // The member is replaced only after the sizing succeeded, so a failure leaves the former
    // bitmap in place.
    JpegBitmap = std::move(bitmap);
    return true;
}

void TCapTypeImageClass::RequestStop()
{
    if (m_stopRequested)
        return;
    // Set before the message is handled, so WriteVideoFrame drops the ticks that still arrive in
    // between.
    m_stopRequested = true;
    // Stopping here would delete this object inside its own frame tick;
    // the main window stops it once the tick is over. Refused only when the
    // main window is gone, and its close stops the capture.
    (void)plat::PostMessage(OwnerWindow, WM_CAPTURE_STOPREQUEST, 0, 0);
}

// Borrows the engine's buffers without copying, so the result may be used only within the tick.
TCapTypeImageClass::Dib TCapTypeImageClass::CurrentFrame() const
{
    return Dib{FrameInfo, FrameInfoBytes(), FrameBits, FrameImageBytes()};
}

bool TCapTypeImageClass::SaveOrStop(const std::string& name, const Dib& dib)
{
    int errorNumber = 0;
    // An error number of 0 means the system gave no cause; the stop is then reported as a plain
    // write error.
    if (SavePicture(name, dib, errorNumber))
        return true;
    // The report stops every later frame (FileStopped) and asks the main window to stop.
    ReportFileStop(errorNumber ? FileStopReasonOfErrno(errorNumber) : FileStopReason::WriteError, errorNumber, name,
                   FileStopSubject::Picture);
    return false;
}

void TCapTypeImageClass::WaitFramesWritten() { m_pictures.WaitWritten(); }

void TCapTypeImageClass::WritePicture(TFrameQueue::Frame& p)
{
    // After a failed picture the capture stops; the ones behind it are not written.
    if (!FileStopped() && SaveOrStop(p.name, Dib{p.info.data(), p.info.size(), p.bits.data(), p.bits.size()}))
        FramesWritten += 1;
}

void TCapTypeImageClass::WriteVideoFrame()
{
    if (m_stopRequested || FileStopped() || FrameInfoBytes() == 0 || FrameImageBytes() == 0)
        return;
    if (FormatCode != 6) {
        // A single picture takes the plain name with no check for an existing file here. Success
        // requests the stop; a failure has already asked for it through the report.
        ImageFile = FileName + ImageExt;
        if (SaveOrStop(ImageFile, CurrentFrame())) {
            FramesWritten += 1;
            RequestStop();
        }
        return;
    }
    const bool queued = m_pictures.Running();
    TFrameQueue::Frame* picture = nullptr;
    // The slot is taken before a number is looked for, so a skipped frame leaves SeqNumber
    // unchanged.
    if (queued) {
        picture = m_pictures.Take();
        if (!picture) {
            ++PicturesSkipped; // its number stays free
            return;
        }
    }
    bool found = false;
    // The search goes on from the last number used: with SeqNumber at 4 and pictures 5 and 6 on
    // disk, this frame becomes 7. As the number only rises, names still queued and not yet on disk
    // cannot be handed out twice.
    while (SeqNumber < kLastSeqNumber) {
        ++SeqNumber;
        ImageFile = SeqName(FileName, SeqNumber, ImageExt);
        if (!NameTaken(ImageFile)) {
            found = true;
            break;
        }
    }
    if (!found) {
        m_pictures.Giveback(picture);
        RequestStop(); // every number is taken
        return;
    }
    if (!queued) {
        if (SaveOrStop(ImageFile, CurrentFrame()))
            FramesWritten += 1;
        return;
    }
    // The engine takes its buffer back after the tick: the picture keeps a copy.
    const Dib frame = CurrentFrame();
    picture->name = ImageFile;
    picture->info.assign(frame.info, frame.info + frame.infoBytes);
    picture->bits.assign(frame.bits, frame.bits + frame.bitsBytes);
    picture->placeMs = PlaceMs;
    // Submitted only when name, pixels and place are complete, as the writer thread may take the
    // picture at once.
    m_pictures.Submit(picture);
}

// Bypasses SavePicture and the stop report: a failure reaches only the caller.
bool TCapTypeImageClass::SaveImageFile(const std::string& name, int& errorNumber)
{
    return Save(name, CurrentFrame(), errorNumber);
}

bool TCapTypeImageClass::SaveReducedImage(const std::string& name, bool& saved)
{
    return SaveReduced(name, CurrentFrame(), saved);
}

bool TCapTypeImageClass::Save(const std::string& name, const Dib& dib, int& errorNumber)
{
    errorNumber = 0;
    if (!dib.info || !dib.bits || dib.infoBytes == 0 || dib.bitsBytes == 0)
        return false;
    // The writers report only success; the system's error of a failed
    // write is what errno holds when they return.
    errno = 0;
    bool saved = false;
    try {
        // True means the reduced save was tried, even if it failed, so the empty branch keeps the
        // result in saved. False falls through and the frame is written at its captured depth.
        if (Reduce8Bit && SaveReduced(name, dib, saved)) {
        } else if (ImageFormat == 1) {
            plat::TBitmap frame;
            if (JpegBitmap && frame.FromDib(dib.info, dib.infoBytes, dib.bits, dib.bitsBytes)) {
                JpegBitmap->Canvas().Draw(0, 0, frame);
                // Cleared again because the conversion and drawing may have left an errno that has
                // nothing to do with the write.
                errno = 0;
                saved = SaveBitmapToJpeg(JpegBitmap.get(), name, JpgQuality, plat::file::Sync::Later(m_pendingSyncs));
            }
        } else if (ImageFormat == 2) {
            saved = plat::WritePngFile(name, dib.info, dib.infoBytes, dib.bits, dib.bitsBytes,
                                       plat::file::Sync::Later(m_pendingSyncs));
        } else {
            saved = SaveDibToBmp(name, dib.info, dib.infoBytes, dib.bits, dib.bitsBytes,
                                 plat::file::Sync::Later(m_pendingSyncs));
        }
        if (!saved)
            errorNumber = errno;
    } catch (const std::bad_alloc&) {
        errorNumber = ENOMEM;
        saved = false;
    } catch (...) {
        saved = false;
    }
    return saved;
}

bool TCapTypeImageClass::SaveReduced(const std::string& name, const Dib& dib, bool& saved)
{
    saved = false;
    const auto src = plat::DibHeader::Read(dib.info, dib.infoBytes);
    if (!src || src->biBitCount != 24 || src->biCompression != plat::DibHeader::BI_RGB || src->biWidth <= 0
        || src->biHeight == 0)
        return false;
    const int64_t w = src->biWidth;
    // A negative height marks a top-down DIB. Only the size calculation uses the magnitude; the
    // copied header keeps the sign and with it the row order.
    const int64_t h = src->biHeight < 0 ? -int64_t(src->biHeight) : int64_t(src->biHeight);
    if (dib.bitsBytes < plat::DibRowBytes(w, 24) * uint64_t(h))
        return false; // the quantizer would read past the frame
    // DIB rows are padded to four bytes: a width of 5 takes 16 bytes at 24 bits and 8 at 8 bits.
    const uint64_t rowBytes = plat::DibRowBytes(w, 8);
    const uint64_t imageBytes = rowBytes * uint64_t(h);
    constexpr size_t kTableBytes = 256 * 4;
    // One block holds the header, 256 four-byte palette entries and the pixels, in that order, so
    // the info pointer passed to the writers covers header and palette together.
    std::vector<uint8_t> block(plat::DibHeader::Size + kTableBytes + size_t(imageBytes), 0);
    plat::DibHeader dst = *src;
    dst.biSize = plat::DibHeader::Size;
    dst.biBitCount = 8;
    dst.biSizeImage = uint32_t(imageBytes);
    dst.Write(block.data());
    uint8_t* bits = block.data() + plat::DibHeader::Size + kTableBytes;
    if (!plat::QuantizeTo8Bit(dib.info, dib.bits, block.data(), bits, ImgOptimizedPalette, ImageDither))
        return false;
    errno = 0;
    if (ImageFormat == 2)
        saved = plat::WritePngFile(name, block.data(), plat::DibHeader::Size + kTableBytes, bits, size_t(imageBytes),
                                   plat::file::Sync::Later(m_pendingSyncs));
    else
        saved = SaveDibToBmp(name, block.data(), plat::DibHeader::Size + kTableBytes, bits, size_t(imageBytes),
                             plat::file::Sync::Later(m_pendingSyncs));
    return true;
}

TCapTypeImageClass::~TCapTypeImageClass() = default;

void TCapTypeImageClass::ShutdownCapture()
{
    StopAudioCapture();
    // The pictures still queued are written before their files are synced.
    m_pictures.Stop(TFrameQueue::AtStop::Drain);
    if (PicturesSkipped > 0)
        std::fprintf(stderr, "%s: %d frames skipped, the pictures before them still being written\n",
                     FileName.c_str(), int(PicturesSkipped));
    // Pictures written with Sync::Later become durable here, once for the run.
    if (const plat::ErrorOr<void> synced = m_pendingSyncs.SyncAll(); synced.IsError() && !FileStopped()) {
        // A sync failure is reported only when the file had not stopped already, so the first
        // reason stands.
        const int e = synced.GetError().ErrnoOr();
        ReportFileStop(FileStopReasonOfErrno(e), e);
    }
    ReleaseCaptureResources();
    // Freed only after the queue has stopped, because the writer thread draws JPEG frames into
    // this bitmap.
    JpegBitmap.reset();
    PlayStopSound();
    TCapTypeRootClass::ShutdownCapture();
}
