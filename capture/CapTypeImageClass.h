#pragma once
// Still images instead of a video: one image per capture (output type 7) or
// one numbered image per delivered frame (type 6, "<name>_0001.png" ...), as
// BMP, JPEG or PNG after ImageFormat (1 JPEG, 2 PNG, else BMP). BMP and PNG
// may be captured at 24 bits and reduced to 8 bits with a palette on saving.
// No sound. User-interface thread only.
//
// An image never replaces an existing file: a sequence skips numbers that
// are taken and, when 9999 is reached, asks the main window to stop. A
// picture that cannot be written stops the capture with the reason, naming
// the picture; only pictures that are in the folder are counted.
//
// A sequence's pictures are written by a writer thread of their own, so
// that the frame tick never waits for a file: the tick copies the frame
// into one of a few queued pictures and goes on. With every one of them
// still on its way the frame is skipped and counted (PicturesSkipped); its
// number stays free for the next. A single image is written in its tick.

#include "capture/CapTypeRootClass.h"
#include "capture/FrameQueue.h"
#include "platform/file/FileIo.h"
#include "platform/vcl/Graphics.h"

#include <memory>
#include <string>

class TCapTypeImageClass : public TCapTypeRootClass {
public:
    static constexpr int32_t kLastSeqNumber = 9999;

    TCapTypeImageClass();
    ~TCapTypeImageClass() override;

    void WriteVideoFrame() override;                    // 4
    void SetFileName(const std::string& name) override; // 7
    void AdjustColorDepth() override;                   // 11
    void StartRecording() override;                     // 15

    [[nodiscard]] bool CreateJpegBitmap();
    // False when the picture could not be made or written; a failed write
    // leaves no file and `errorNumber` holds the system's error (0 when
    // there was none, e.g. a frame the encoder refused).
    [[nodiscard]] bool SaveImageFile(const std::string& name, int& errorNumber);
    // Reduced: the frame was reduced to 8 bits and a save was tried, with
    // its result in `saved`; false when the frame cannot be reduced.
    [[nodiscard]] bool SaveReducedImage(const std::string& name, bool& saved);

    // Waits until every queued picture of the sequence is written (or given
    // up after a failed one). UI thread.
    void WaitFramesWritten() override;
    // Pictures queued at most; the one being written is one of them. They
    // carry the sequence over the disk's slow writes, which come in runs
    // (page-cache write-back: a 1080p picture then takes 15-40 ms against
    // 2-4 ms, at 60 a second); as many as kQueueBytes holds, bounded both
    // ways. 1920x1080 at 24 bits: 10 pictures, 62 MB.
    static constexpr size_t kQueueBytes = size_t(64) << 20;
    static constexpr size_t kMinQueuedPictures = 4, kMaxQueuedPictures = 16;
    static size_t QueuedPicturesFor(size_t pictureBytes);
    // Of the sequence being recorded.
    size_t QueuedPictures() const { return m_pictures.Slots(); }
    // Frames of a sequence skipped because every queued picture was still
    // on its way. UI thread.
    int32_t PicturesSkipped = 0;

    std::string ImageExt = ".bmp";
    std::unique_ptr<plat::TBitmap> JpegBitmap;
    int32_t SeqNumber = 0;
    bool Reduce8Bit = false;
    std::string ImageFile;

protected:
    void ShutdownCapture() override;

    // A frame as it is saved: its info block (header and colour table) and pixels.
    struct Dib {
        const uint8_t* info = nullptr;
        size_t infoBytes = 0;
        const uint8_t* bits = nullptr;
        size_t bitsBytes = 0;
    };
    // Saves one picture of the capture: a sequence's on its writer thread
    // (a test may hold it there).
    [[nodiscard]] virtual bool SavePicture(const std::string& name, const Dib& dib, int& errorNumber)
    {
        return Save(name, dib, errorNumber);
    }

private:
    // The stop request has been posted; later frames are not written.
    bool m_stopRequested = false;
    // The pictures of this run put in place, made durable at the shutdown.
    plat::file::PendingSyncs m_pendingSyncs;
    void RequestStop();
    [[nodiscard]] bool Save(const std::string& name, const Dib& dib, int& errorNumber);
    [[nodiscard]] bool SaveReduced(const std::string& name, const Dib& dib, bool& saved);
    // Saves `name`; on failure the capture stops with the reason (any thread).
    [[nodiscard]] bool SaveOrStop(const std::string& name, const Dib& dib);
    Dib CurrentFrame() const;

    // The sequence's writer thread.
    void WritePicture(TFrameQueue::Frame& picture);
    TFrameQueue m_pictures{kMinQueuedPictures};
};
