#pragma once
// The AVIFile API in place of the system's, for writing: a plain AVI 1.0
// file (RIFF 'AVI ', "idx1") whose stream headers and formats are the
// caller's, kept as they are (MP3-in-AVI headers included).
//
// Threads: one lock per file; two threads may write two streams of a file at
// once (video from the UI thread, sound from an audio thread).
// Ownership: AVIFileOpenA and AVIFileCreateStreamA hand out references; the
// file is finished and closed when the file and all its streams are released
// (or earlier by AviFileFinish, which also tells whether it was written).
#include "platform/ErrorOr.h"
#include "platform/avifile/AviTypes.h"

#include <cstdint>

namespace plat::avi {

struct AviFileObject;
struct AviStreamObject;
using PAVIFILE = AviFileObject*;
using PAVISTREAM = AviStreamObject*;

void AVIFileInit();
void AVIFileExit();

// mode must hold OF_WRITE | OF_CREATE (reading is not provided); handler is
// ignored. AVIERR_FILEOPEN when the file cannot be created.
[[nodiscard]] HRESULT AVIFileOpenA(PAVIFILE* file, const char* name, uint32_t mode, const void* handler);
// Only before the first sample of the file.
[[nodiscard]] HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOA* info);
// position must be 0 and the format set before the first sample of the file.
// A bitmap format needs at least 40 bytes and its biSize; a wave format 16,
// or 18 + cbSize when it is not PCM.
[[nodiscard]] HRESULT AVIStreamSetFormat(PAVISTREAM stream, int32_t position, const void* format, int32_t size);
// Appends at AVIStreamStart + AVIStreamLength only. Null data or 0 bytes
// writes an empty sample that keeps its place in time. AVIERR_FILEWRITE when
// the file would pass 4 GiB or a write failed.
[[nodiscard]] HRESULT AVIStreamWrite(PAVISTREAM stream, int32_t start, int32_t samples, const void* data, int32_t bytes,
                       uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten);
int32_t AVIStreamStart(PAVISTREAM stream);
int32_t AVIStreamLength(PAVISTREAM stream);
// The samples of the stream's chunks that carry data (for video: the frames
// that are not empty); after AviFileFinish, of the chunks the file kept.
int32_t AviStreamSamplesWithData(PAVISTREAM stream);
// Milliseconds, rounded to the nearest; -1 for a bad stream.
int32_t AVIStreamSampleToTime(PAVISTREAM stream, int32_t sample);
uint32_t AVIStreamRelease(PAVISTREAM stream);
uint32_t AVIFileRelease(PAVIFILE file);

// Finishes the file now (index, headers, sizes); fails when any write failed,
// with the system's errno (EOVERFLOW at the 4 GiB limit), else with
// AVIERR_FILEWRITE as an "hresult". Again: the same result. Later writes
// fail; releasing still frees the handles.
plat::ErrorOr<void> AviFileFinish(PAVIFILE file);
// Why a write failed: the system's errno of the first failed write, or
// EOVERFLOW when the file reached the 4 GiB an AVI 1.0 file can hold; 0 while
// none failed.
[[nodiscard]] int AviFileWriteError(PAVIFILE file);

} // namespace plat::avi
