#pragma once
// Writes an AVI file through the AVIFile layer (plat::avi) instead of the own
// writer: one video stream, compressed with TAVIVideoEncoderClass unless the
// chosen handler is uncompressed, and optionally one sound stream (PCM, or MP3
// with the headers of TMp3EncoderClass::MakeMp3AviHeaders).
//
// Use: Open, CreateVideoStream, CreateAudioStream (optional), then
// WriteVideoFrame (one thread) and WriteAudio (audio thread), then Close, which
// finishes the file and returns whether every byte reached it. The destructor
// closes when nobody did. Every call returns an HRESULT (0 on success, the
// AVIERR_* / E_FAIL codes of plat::avi, or the compressor's ICERR code for a
// failed frame compression).
//
// Stage() is the set-up step in progress, which the capture turns into its
// message when a set-up call fails.
//
// A failed write (a full disk, the 4 GiB end of an AVI 1.0 file) is sticky:
// that write and every later one return its code without writing, and Close
// returns it too, so nothing is dropped while the caller believes it written.
//
// Threads: the video stream is written from one thread and the sound stream
// from another; the layer locks the file. Set-up and Close happen while
// neither writes.
#include "core/Settings.h"
#include "platform/avifile/AviFile.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TAVIVideoEncoderClass;

enum TAVIFileWriterStage : int {
    kAviStageNone = 0,
    kAviStageCreateFile = 1,
    kAviStageCreateStream = 2,
    kAviStageOpenCompressor = 3,
    kAviStageSetFormat = 4,
    kAviStageVideoException = 5,
};

class TAVIFileWriterClass {
public:
    using HRESULT = plat::avi::HRESULT;

    TAVIFileWriterClass();
    virtual ~TAVIFileWriterClass();
    TAVIFileWriterClass(const TAVIFileWriterClass&) = delete;
    TAVIFileWriterClass& operator=(const TAVIFileWriterClass&) = delete;

    // E_FAIL when a file is already open (that file stays untouched).
    [[nodiscard]] HRESULT Open(const std::string& fileName);
    // options: the compressor choice; format/formatSize: the frames' bitmap
    // header and colour table (checked against the size, never changed);
    // rate: frames per second x 1000.
    [[nodiscard]] HRESULT CreateVideoStream(const AVICOMPRESSOPTIONS* options, const void* format, size_t formatSize,
                              uint32_t rate, int32_t width, int32_t height);
    // info null: built from the format. format/formatSize: 16 bytes for PCM,
    // else 18 + cbSize bytes within formatSize.
    [[nodiscard]] HRESULT CreateAudioStream(const plat::avi::AVISTREAMINFO* info, const void* format, size_t formatSize);

    // One frame slot: compressed or raw (a key frame); no data or size 0
    // appends an empty sample that keeps the frame's place in time.
    [[nodiscard]] HRESULT WriteVideoFrame(const void* data, uint32_t size);
    // `samples` in the stream's units (blocks for PCM, bytes for MP3).
    [[nodiscard]] HRESULT WriteAudio(int32_t samples, const void* data, int32_t bytes);

    // Finishes the file; fails with the first write failure (the system's
    // errno when known). Again: the same result. After a failed write the
    // file keeps what it took, with its index.
    plat::ErrorOr<void> Close();

    int Stage() const { return m_stage; }
    bool IsOpen() const { return m_file != nullptr; }
    bool Compressing() const { return m_compressing; }
    // The first failed write's code, 0 while none failed.
    [[nodiscard]] HRESULT WriteResult() const { return m_writeResult.load(); }
    // Why it failed: the system's errno, EOVERFLOW at the AVI 1.0 size limit
    // (after Close, why the close failed).
    [[nodiscard]] int WriteErrorNumber() const;

    // The video stream's frames, and those among them that carry a picture:
    // so far, and after Close what the finished file kept (a file that
    // failed keeps fewer than were written).
    struct VideoCount {
        int32_t frames = 0;
        int32_t withData = 0;
    };
    VideoCount VideoInFile() const;

    // The streams for the length and time calls of plat::avi; null until created.
    plat::avi::PAVISTREAM VideoStream() const { return m_videoStream; }
    plat::avi::PAVISTREAM AudioStream() const { return m_audioStream; }
    const std::vector<uint8_t>& VideoFormat() const { return m_videoFormat; }

private:
    [[nodiscard]] HRESULT NoteWrite(HRESULT result);
    void Release();

    plat::avi::PAVIFILE m_file = nullptr;
    std::unique_ptr<TAVIVideoEncoderClass> m_encoder;
    bool m_compressing = false;
    std::vector<uint8_t> m_videoFormat;
    // Uncompressed: the header of the frames handed in, and the stored copy
    // of a frame that must be turned upright or cleared (the layer below
    // takes whole frames).
    std::vector<uint8_t> m_videoInput;
    std::vector<uint8_t> m_storedFrame;
    uint64_t m_inputImageBytes = 0;
    plat::avi::PAVISTREAM m_videoStream = nullptr;
    plat::avi::PAVISTREAM m_audioStream = nullptr;
    int m_stage = kAviStageNone;
    std::atomic<HRESULT> m_writeResult{0};
    bool m_closed = false;
    plat::ErrorOr<void> m_closeResult;
    int m_closeErrorNumber = 0;
    VideoCount m_videoAtClose;
};
