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

#include "capture/CapTypeRootClass.h"
#include "platform/vcl/Graphics.h"

#include <memory>
#include <string>

class TCapTypeImageClass : public TCapTypeRootClass {
public:
    static constexpr int32_t kLastSeqNumber = 9999;

    TCapTypeImageClass();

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

    std::string ImageExt = ".bmp";
    std::unique_ptr<plat::TBitmap> JpegBitmap;
    int32_t SeqNumber = 0;
    bool Reduce8Bit = false;
    std::string ImageFile;

protected:
    void ShutdownCapture() override;

private:
    // The stop request has been posted; later frames are not written.
    bool m_stopRequested = false;
    void RequestStop();
    // Saves `name`; on failure the capture stops with the reason.
    [[nodiscard]] bool SaveOrStop(const std::string& name);
};
