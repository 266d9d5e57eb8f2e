/*
 * Writes an AVI 1.0 file chunk by chunk and finishes it with an index and corrected headers. A
 * caller creates the file, adds streams and sets their formats; the first AVIStreamWrite lays out
 * the headers and opens the "movi" list, after which streams and formats are fixed. Later writes
 * append a chunk and remember an index entry in memory. AviFileFinish or the last release writes
 * the index and puts the final lengths into the headers. One mutex per file guards the file and
 * its streams. After a failed write, finishing keeps as many whole chunks as still fit with their
 * index.
 */
#include "platform/avifile/AviFile.h"

#include "platform/riff/RiffFile.h"
#include "platform/riff/RiffFormats.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat::avi {

using riff::FourCC;

// Owned by the file's `streams` list; the handle callers hold is a plain pointer into it. The
// object therefore stays in memory after its last release until the file is deleted.
struct AviStreamObject {
    AviFileObject* file = nullptr;
    uint32_t refs = 1;
    int number = 0;
    AVISTREAMINFOA info;
    std::vector<uint8_t> format;
    uint32_t chunkId = 0;
    // Samples written so far, including those of empty chunks; added to the stream's start it
    // gives the one position the next write may have.
    uint32_t length = 0;
    uint32_t lengthWithData = 0; // samples of the chunks with bytes
    uint32_t largestChunk = 0;
    uint64_t headerPos = 0; // "strh" chunk
};

struct AviFileObject {
    std::mutex lock;
    // One for the file handle and one for each stream not yet released, so file and streams can be
    // released in either order.
    uint32_t refs = 1;
    riff::RiffFileWriter out;
    std::vector<std::unique_ptr<AviStreamObject>> streams;
    bool dataStarted = false;
    bool pictureOut = false; // the first video frame with data went to the file
    bool finished = false;
    HRESULT result = AVIERR_OK;
    bool reachedLimit = false;
    int writeError = 0; // errno of the first failed write, kept over the recovery
    uint64_t riffPos = 0, hdrlPos = 0, avihPos = 0, moviPos = 0;
    // The first four fields go into the "idx1" chunk as they are. `offset` counts from the "movi"
    // type word, so the first chunk has offset 4. `stream` and `samples` stay in memory and let
    // FinishAfterFailure count the stream lengths again.
    struct Entry {
        uint32_t id, flags, offset, size;
        uint32_t stream, samples;
    };
    std::vector<Entry> index;

    MainAVIHeader MainHeader() const;
    [[nodiscard]] bool LayOutHeader();
    [[nodiscard]] bool WriteTail();
    // After a failed write: the file keeps the chunks wholly in it, as many
    // as leave room for their index, and is finished with them.
    void FinishAfterFailure();
    // File position just past a chunk: the 8 bytes of the list header, the offset, the chunk's own
    // 8-byte header, the data and a pad byte if the size is odd. With moviPos 1000, offset 4 and 5
    // data bytes that is 1000 + 8 + 4 + 8 + 5 + 1 = 1026.
    uint64_t ChunkEnd(const Entry& e) const { return moviPos + 8 + e.offset + 8 + e.size + (e.size & 1); }
    HRESULT Finish();
};

namespace {

// Later code reads the width, height and compression of a video format without checking the size
// again, so this test must keep demanding a whole bitmap header. The size is compared before the
// fields are read.
bool ValidFormat(const AVISTREAMINFOA& info, const uint8_t* p, size_t size)
{
    if (info.fccType == streamtypeVIDEO)
        return size >= riff::kBitmapInfoHeaderBytes && riff::GetU32(p) >= riff::kBitmapInfoHeaderBytes &&
               riff::GetU32(p) <= size;
    if (info.fccType == streamtypeAUDIO) {
        if (size < riff::kPcmWaveFormatBytes)
            return false;
        if (riff::GetU16(p) == riff::kWaveFormatPcm)
            return true;
        return size >= riff::kWaveFormatExBytes && riff::kWaveFormatExBytes + riff::GetU16(p + 16) <= size;
    }
    return size > 0;
}

// Called once while the headers are laid out, with length 0, and again in WriteTail, when the
// length and largest chunk are known.
AVISTREAMHEADER HeaderOf(const AviStreamObject& s)
{
    AVISTREAMHEADER h;
    const AVISTREAMINFOA& i = s.info;
    h.fccType = i.fccType;
    h.fccHandler = i.fccHandler;
    h.dwFlags = i.dwFlags;
    h.wPriority = i.wPriority;
    h.wLanguage = i.wLanguage;
    h.dwInitialFrames = i.dwInitialFrames;
    h.dwScale = i.dwScale;
    h.dwRate = i.dwRate;
    h.dwStart = i.dwStart;
    h.dwLength = s.length;
    h.dwSuggestedBufferSize = std::max(i.dwSuggestedBufferSize, s.largestChunk);
    h.dwQuality = i.dwQuality;
    h.dwSampleSize = i.dwSampleSize;
    h.rcFrame = {int16_t(i.rcFrame.left), int16_t(i.rcFrame.top), int16_t(i.rcFrame.right),
                 int16_t(i.rcFrame.bottom)};
    return h;
}

} // namespace

// Like HeaderOf, this is written first as a placeholder and later with final values. Picture size,
// frame time and frame count come from the first video stream; a file without one keeps the
// defaults.
MainAVIHeader AviFileObject::MainHeader() const
{
    MainAVIHeader m;
    m.dwFlags = AVIF_HASINDEX | AVIF_ISINTERLEAVED;
    m.dwStreams = uint32_t(streams.size());
    // The 8 bytes are the chunk header, which a reader loads along with the data.
    for (const auto& s : streams)
        m.dwSuggestedBufferSize = std::max(m.dwSuggestedBufferSize, s->largestChunk + 8);
    for (const auto& s : streams) {
        if (s->info.fccType != streamtypeVIDEO)
            continue;
        // Scale 1 and rate 25 give 40,000 microseconds; 1001 and 30,000 give 33,366, rounded down.
        if (s->info.dwRate)
            m.dwMicroSecPerFrame = uint32_t(uint64_t(s->info.dwScale) * 1000000u / s->info.dwRate);
        m.dwTotalFrames = s->length;
        if (s->format.size() >= riff::kBitmapInfoHeaderBytes) {
            m.dwWidth = riff::GetU32(s->format.data() + riff::kBiWidth);
            m.dwHeight = riff::GetU32(s->format.data() + riff::kBiHeight);
        }
        break;
    }
    return m;
}

bool AviFileObject::LayOutHeader()
{
    // Set before the first byte goes out, so that even a failed attempt bars new streams and
    // Finish does not lay out a second header behind it.
    dataStarted = true;
    riffPos = out.BeginList(FourCC("RIFF"), FourCC("AVI "));
    hdrlPos = out.BeginList(FourCC("LIST"), FourCC("hdrl"));
    uint8_t avih[kMainHeaderBytes];
    WriteMainHeader(avih, MainHeader());
    // This position and each stream's headerPos are kept because WriteTail overwrites these chunks
    // in place; their sizes must not change in between.
    avihPos = out.Position();
    if (!out.WriteChunk(FourCC("avih"), avih, kMainHeaderBytes))
        return false;
    for (auto& s : streams) {
        const uint64_t strl = out.BeginList(FourCC("LIST"), FourCC("strl"));
        uint8_t strh[kStreamHeaderBytes];
        WriteStreamHeader(strh, HeaderOf(*s));
        s->headerPos = out.Position();
        if (!out.WriteChunk(FourCC("strh"), strh, kStreamHeaderBytes) ||
            !out.WriteChunk(FourCC("strf"), s->format.data(), uint32_t(s->format.size())))
            return false;
        // The name may fill its array without a terminator, hence the bounded length; the string
        // copy supplies the zero byte that size + 1 includes.
        const size_t nameLen = strnlen(s->info.szName, sizeof s->info.szName);
        if (nameLen > 0) {
            std::string name(s->info.szName, nameLen);
            if (!out.WriteChunk(FourCC("strn"), name.c_str(), uint32_t(name.size() + 1)))
                return false;
        }
        if (!out.EndChunk(strl))
            return false;
    }
    if (!out.EndChunk(hdrlPos))
        return false;
    // Left open on purpose: the data chunks follow, and WriteTail closes the list.
    moviPos = out.BeginList(FourCC("LIST"), FourCC("movi"));
    return !out.Failed();
}

bool AviFileObject::WriteTail()
{
    if (!out.EndChunk(moviPos))
        return false;
    const uint64_t idx1 = out.BeginChunk(FourCC("idx1"));
    // Room for 1024 entries of 16 bytes. The inner loop moves k on as well, so 2500 entries go out
    // as 1024, 1024 and 452.
    std::vector<uint8_t> buf(16 * 1024);
    for (size_t k = 0; k < index.size();) {
        const size_t n = std::min<size_t>(1024, index.size() - k);
        for (size_t i = 0; i < n; ++i, ++k)
            riff::FieldWriter(buf.data() + 16 * i)
                .u32(index[k].id)
                .u32(index[k].flags)
                .u32(index[k].offset)
                .u32(index[k].size);
        if (!out.Write(buf.data(), 16 * n))
            return false;
    }
    // The index lies inside the RIFF chunk, so it must be closed first for the outer size to cover
    // it.
    if (!out.EndChunk(idx1) || !out.EndChunk(riffPos))
        return false;
    uint8_t avih[kMainHeaderBytes];
    WriteMainHeader(avih, MainHeader());
    // The 8 bytes skipped are the chunk's id and size, which stay as they were.
    if (!out.WriteAt(avihPos + 8, avih, sizeof avih))
        return false;
    for (const auto& s : streams) {
        uint8_t strh[kStreamHeaderBytes];
        WriteStreamHeader(strh, HeaderOf(*s));
        if (!out.WriteAt(s->headerPos + 8, strh, sizeof strh))
            return false;
    }
    return true;
}

void AviFileObject::FinishAfterFailure()
{
    // The file took bytes up to `room` before it refused more; a full disk
    // counts in blocks, so later tries leave more room.
    uint64_t room = out.Written();
    for (int attempt = 0; attempt < 8 && out.Failed(); ++attempt) {
        // No reserve on the first try, then 16 KiB, 64 KiB and so on, four times as much each
        // time, up to 64 MiB on the eighth.
        const uint64_t slack = attempt == 0 ? 0 : uint64_t(4096) << (2 * attempt);
        size_t keep = index.size();
        // Drops chunks from the end until the last one, the 8-byte index header, 16 bytes per
        // entry and the reserve fit. With room 10,000 and chunks ending at 3000, 6000 and 9990,
        // three would need 9990 + 8 + 48 = 10,046, so two are kept, needing 6040.
        while (keep > 0 && ChunkEnd(index[keep - 1]) + 8 + 16 * uint64_t(keep) + slack > room)
            --keep;
        index.resize(keep);
        // The headers must count just the chunks that are kept, so the lengths are added up again
        // from the shortened index. largestChunk may stay, as it is still an upper bound.
        for (auto& st : streams) {
            st->length = st->lengthWithData = 0;
            for (const Entry& e : index)
                if (e.stream == uint32_t(st->number)) {
                    st->length += e.samples;
                    if (e.size > 0)
                        st->lengthWithData += e.samples;
                }
        }
        bool laidOut = true;
        if (keep > 0) {
            if (!out.Recover(ChunkEnd(index.back())))
                return;
        } else {
            // nothing of the data is in the file, maybe not even its header
            if (!out.Recover(0))
                return;
            // Writes the headers anew from the start of the file, which also renews the positions
            // WriteTail relies on.
            laidOut = LayOutHeader();
        }
        const uint64_t cutTo = out.Written();
        if (laidOut && WriteTail() && out.Flush())
            return;
        // Not one byte more went in: fewer chunks would not help, and each
        // cut would lose recorded data for nothing.
        if (out.Written() <= cutTo && keep > 0)
            return;
        // The next try plans with the smaller size that really went in.
        room = std::min(room, out.Written());
    }
}

// Needs the lock held. May be called repeatedly: the first call does the work and later ones
// return its result, so an explicit AviFileFinish followed by the last release writes one tail.
HRESULT AviFileObject::Finish()
{
    if (finished)
        return result;
    finished = true;
    // A file that got no data still receives its headers and an empty index.
    const bool laidOut = dataStarted || LayOutHeader();
    if (!laidOut || out.Failed()) {
        // Taken before the recovery, whose own writes could replace the writer's error.
        if (writeError == 0)
            writeError = out.Error();
        // Stays a failure even if the recovery succeeds, so the caller learns that not everything
        // was recorded.
        result = AVIERR_FILEWRITE;
        FinishAfterFailure();
    } else {
        if (!WriteTail() && writeError == 0) {
            // the index or the headers did not fit: finish with fewer chunks
            writeError = out.Error();
            result = AVIERR_FILEWRITE;
            FinishAfterFailure();
        }
    }
    if (!out.Close() && result == AVIERR_OK)
        result = AVIERR_FILEWRITE;
    // Makes sure that a failed result comes with an errno, EIO if the writer has none.
    if (result != AVIERR_OK && writeError == 0)
        writeError = out.Error() ? out.Error() : EIO;
    return result;
}

void AVIFileInit() {}
void AVIFileExit() {}

HRESULT AVIFileOpenA(PAVIFILE* file, const char* name, uint32_t mode, const void*)
{
    if (!file)
        return AVIERR_BADPARAM;
    *file = nullptr;
    // Both bits are required, as files are only created here and not opened for reading.
    if (!name || (mode & (OF_WRITE | OF_CREATE)) != (OF_WRITE | OF_CREATE))
        return AVIERR_UNSUPPORTED;
    auto f = std::make_unique<AviFileObject>();
    if (!f->out.Create(name))
        return AVIERR_FILEOPEN;
    *file = f.release();
    return AVIERR_OK;
}

HRESULT AVIFileCreateStreamA(PAVIFILE file, PAVISTREAM* stream, const AVISTREAMINFOA* info)
{
    if (!stream)
        return AVIERR_BADPARAM;
    *stream = nullptr;
    if (!file || !info)
        return AVIERR_BADHANDLE;
    std::lock_guard lock(file->lock);
    // A chunk id has two decimal digits for the stream number, so numbers 0 to 99 are the limit.
    if (file->dataStarted || file->finished || file->streams.size() >= 100)
        return AVIERR_UNSUPPORTED;
    auto s = std::make_unique<AviStreamObject>();
    s->file = file;
    s->number = int(file->streams.size());
    s->info = *info;
    // The caller's length is dropped; it is counted from the writes.
    s->info.dwLength = 0;
    *stream = s.get();
    file->streams.push_back(std::move(s));
    ++file->refs; // a stream keeps its file
    return AVIERR_OK;
}

HRESULT AVIStreamSetFormat(PAVISTREAM stream, int32_t position, const void* format, int32_t size)
{
    if (!stream)
        return AVIERR_BADHANDLE;
    if (!format || size <= 0)
        return AVIERR_BADFORMAT;
    std::lock_guard lock(stream->file->lock);
    // Before the data starts, a second call simply replaces the format.
    if (position != 0 || stream->file->dataStarted)
        return AVIERR_UNSUPPORTED; // no format changes inside the data
    const auto* p = static_cast<const uint8_t*>(format);
    if (!ValidFormat(stream->info, p, size_t(size)))
        return AVIERR_BADFORMAT;
    stream->format.assign(p, p + size);
    return AVIERR_OK;
}

namespace {
// Call with the file locked. Only the first errno is kept, since later failures are often just its
// consequences; the file is not finished here but by Finish.
HRESULT WriteFailed(AviFileObject& f)
{
    f.result = AVIERR_FILEWRITE;
    if (f.writeError == 0)
        f.writeError = f.out.Error();
    return AVIERR_FILEWRITE;
}
} // namespace

HRESULT AVIStreamWrite(PAVISTREAM stream, int32_t start, int32_t samples, const void* data, int32_t bytes,
                       uint32_t flags, int32_t* samplesWritten, int32_t* bytesWritten)
{
    if (samplesWritten)
        *samplesWritten = 0;
    if (bytesWritten)
        *bytesWritten = 0;
    if (!stream)
        return AVIERR_BADHANDLE;
    if (samples < 0 || bytes < 0 || (bytes > 0 && !data))
        return AVIERR_BADPARAM;
    if (!data)
        bytes = 0;
    AviFileObject& f = *stream->file;
    std::lock_guard lock(f.lock);
    if (f.finished)
        return AVIERR_FILEWRITE;
    // With start 10 and 5 samples written, the next write must say 15. The sum is made in 64 bits
    // so that it cannot wrap.
    if (int64_t(start) != int64_t(stream->info.dwStart) + stream->length)
        return AVIERR_BADPARAM; // appending only
    if (!f.dataStarted) {
        // Checked before any byte goes out, so the caller can still set the missing format and
        // write again.
        for (const auto& s : f.streams)
            if (s->format.empty())
                return AVIERR_BADFORMAT;
        for (const auto& s : f.streams) {
            // Stream 7 with sound becomes "07wb"; stream 0 becomes "00db" for uncompressed
            // pictures and "00dc" for compressed ones. The ids are fixed now, when no more formats
            // can be set.
            char digits[3] = {char('0' + s->number / 10), char('0' + s->number % 10), 0};
            const char* kind = "dc";
            if (s->info.fccType == streamtypeAUDIO)
                kind = "wb";
            else if (s->info.fccType == streamtypeVIDEO &&
                     riff::GetU32(s->format.data() + riff::kBiCompression) == riff::kBiRgb)
                kind = "db";
            s->chunkId = mmioFOURCC(digits[0], digits[1], kind[0], kind[1]);
        }
        if (!f.LayOutHeader())
            return WriteFailed(f);
    }
    const uint64_t pos = f.out.Position();
    // Counts the new chunk with header and pad byte plus the whole index including its entry, so
    // that the tail still fits once this chunk is in. Reaching the limit sets no error result: the
    // file can be finished normally with the chunks it has.
    const uint64_t end = pos + 8 + uint64_t(bytes) + (bytes & 1) + 8 + 16 * (f.index.size() + 1);
    if (end > 0xFFFFFFFFull) {
        f.reachedLimit = true;
        return AVIERR_FILEWRITE; // an AVI 1.0 file ends at 4 GiB
    }
    if (stream->info.dwSampleSize != 0 && bytes > 0)
        flags |= AVIIF_KEYFRAME; // every block of sound stands alone
    bool written = f.out.WriteChunk(stream->chunkId, data, uint32_t(bytes));
    if (written && !f.pictureOut && bytes > 0 && stream->info.fccType == streamtypeVIDEO) {
        f.pictureOut = true;
        written = f.out.Flush(); // the first picture is in the file at once, not when the buffer fills
    }
    if (!written)
        return WriteFailed(f);
    // Added only after the chunk was written, so a failed chunk gets no entry. The offset fits 32
    // bits because of the limit check above.
    f.index.push_back({stream->chunkId, flags & AVIIF_KEYFRAME, uint32_t(pos - (f.moviPos + 8)), uint32_t(bytes),
                       uint32_t(stream->number), uint32_t(samples)});
    // An empty chunk still moves the stream on by its samples; only lengthWithData tells the two
    // kinds apart.
    stream->length += uint32_t(samples);
    if (bytes > 0)
        stream->lengthWithData += uint32_t(samples);
    stream->largestChunk = std::max(stream->largestChunk, uint32_t(bytes));
    if (samplesWritten)
        *samplesWritten = samples;
    if (bytesWritten)
        *bytesWritten = bytes;
    return AVIERR_OK;
}

int32_t AVIStreamStart(PAVISTREAM stream)
{
    if (!stream)
        return -1;
    std::lock_guard lock(stream->file->lock);
    return int32_t(stream->info.dwStart);
}

int32_t AVIStreamLength(PAVISTREAM stream)
{
    if (!stream)
        return -1;
    std::lock_guard lock(stream->file->lock);
    return int32_t(stream->length);
}

int32_t AviStreamSamplesWithData(PAVISTREAM stream)
{
    if (!stream)
        return -1;
    std::lock_guard lock(stream->file->lock);
    return int32_t(stream->lengthWithData);
}

int32_t AVIStreamSampleToTime(PAVISTREAM stream, int32_t sample)
{
    if (!stream)
        return -1;
    std::lock_guard lock(stream->file->lock);
    if (stream->info.dwRate == 0)
        return -1;
    // Rounds to the nearest millisecond: at scale 1001 and rate 30,000, sample 30 is at 1001 ms
    // and sample 1 at 33. The stream's start is not added.
    const long double ms = (long double)sample * stream->info.dwScale * 1000.0L / stream->info.dwRate;
    return int32_t(std::floor(ms + 0.5L));
}

namespace {
// The last reference finishes the file under the lock, but the delete waits until the lock is
// gone, as the mutex is part of the object. The result of Finish is not passed on here; callers
// who need it call AviFileFinish first.
uint32_t ReleaseFileRef(PAVIFILE file)
{
    uint32_t left;
    {
        std::lock_guard lock(file->lock);
        left = --file->refs;
        if (left == 0)
            file->Finish();
    }
    if (left == 0)
        delete file;
    return left;
}
} // namespace

uint32_t AVIStreamRelease(PAVISTREAM stream)
{
    if (!stream)
        return 0;
    AviFileObject* file = stream->file;
    {
        // The block ends before ReleaseFileRef, which locks the same mutex; holding it there would
        // deadlock. A second release is harmless only while the file object still exists.
        std::lock_guard lock(file->lock);
        if (stream->refs == 0)
            return 0; // released already
        if (--stream->refs > 0)
            return stream->refs;
    }
    // the stream object lives on in the file until the file goes
    ReleaseFileRef(file);
    return 0;
}

uint32_t AVIFileRelease(PAVIFILE file) { return file ? ReleaseFileRef(file) : 0; }

int AviFileWriteError(PAVIFILE file)
{
    if (!file)
        return 0;
    std::lock_guard lock(file->lock);
    // The first recorded error wins, then the writer's present one; EOVERFLOW means that only the
    // size limit was reached.
    if (file->writeError)
        return file->writeError;
    if (file->out.Failed())
        return file->out.Error();
    return file->reachedLimit ? EOVERFLOW : 0;
}

// Finishes the file but keeps the references, so the handles must still be released; further
// writes are refused. An errno is preferred to the HRESULT because it names the cause more
// closely.
plat::ErrorOr<void> AviFileFinish(PAVIFILE file)
{
    if (!file)
        return plat::Error::FromLayer("hresult", AVIERR_BADHANDLE, "finish");
    std::lock_guard lock(file->lock);
    const HRESULT r = file->Finish();
    if (r == AVIERR_OK)
        return {};
    if (file->writeError != 0)
        return plat::Error::FromErrno(file->writeError, "finish");
    return plat::Error::FromLayer("hresult", r, "finish");
}

} // namespace plat::avi
