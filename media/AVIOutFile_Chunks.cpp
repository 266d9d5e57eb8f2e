// The chunk writes of the own AVI writer: the checks that end a file early,
// the chunk and its index entry, and the bytes going to the file output.
#include "media/AVIOutFile.h"

#include "platform/riff/RiffBytes.h"

#include <algorithm>
#include <cerrno>

using namespace plat::avi;
using plat::riff::PutU32;

namespace {

constexpr uint64_t kFatStop = 0xFDFFFFFFull;
// Kept free below a process's file size limit: the padding of the last
// write-out and the header rewrite.
constexpr uint64_t kSizeLimitMargin = 64 * 1024;

// Entries per standard index as the chunk write foresees it from the largest
// gap between a stream's chunks; the index built at close never uses fewer.
uint64_t EntriesForGap(uint64_t gap)
{
    return std::min<uint64_t>(TAVIOutFile::kStandardIndexEntries, 0xFFFFFFFFull / gap + 1);
}

} // namespace

uint32_t TAVIOutFile::Limit() const
{
    return m_finishedSegments == 0 ? m_config.firstRiffLimit : m_config.avixLimit;
}

void TAVIOutFile::FileWrite(const void* data, uint32_t n) { FileWrite(MemoryByteSource(data), n); }

void TAVIOutFile::FileWrite(const IByteSource& data, uint32_t n)
{
    if (m_direct) {
        // Plain memory goes out whole; zeros and other sources in pieces.
        const auto* memory = dynamic_cast<const MemoryByteSource*>(&data);
        const uint8_t* whole = memory ? memory->Data() : nullptr;
        uint8_t staged[4096];
        for (uint32_t done = 0; done < n;) {
            const uint32_t k = whole ? n - done : std::min<uint32_t>(n - done, sizeof staged);
            if (!whole)
                data.CopyOut(done, staged, k);
            if (!m_file->WriteAt(m_position + done, whole ? whole + done : staged, k))
                NoteOutputFailure();
            done += k;
        }
        m_position += n;
    } else {
        m_position += n;
        if (!m_file->WriteFrom(data, n))
            NoteOutputFailure();
    }
    m_highestPosition = std::max(m_highestPosition, m_position);
}

void TAVIOutFile::FileWriteU32(uint32_t v)
{
    uint8_t b[4];
    PutU32(b, v);
    FileWrite(b, 4);
}

void TAVIOutFile::FileWriteAt(uint64_t pos, const void* data, uint32_t n)
{
    if (!m_file->WriteAt(pos, data, n))
        NoteOutputFailure();
    m_position = pos + n;
}

void TAVIOutFile::NoteOutputFailure() { m_writeFailed = true; }

uint64_t TAVIOutFile::EstimateFinalSize(uint64_t chunkPos, uint32_t size) const
{
    uint64_t sum = 8;
    for (const auto& s : m_streams) {
        const uint64_t n = s->chunkCount;
        if (s->largestGap > 0 && n > 0) {
            const uint64_t e = EntriesForGap(s->largestGap);
            sum += (8 * e + 32) * ((n + e - 1) / e) + 8 * n;
        }
        sum += 16 * n;
    }
    const uint64_t est = chunkPos + size + 23 + sum;
    return ((est + 2047) & ~uint64_t(2047)) + 4096;
}

int TAVIOutFile::WriteStreamChunk(int stream, uint32_t flags, const void* data, uint32_t size, uint32_t samples)
{
    return WriteStreamChunk(stream, flags, MemoryByteSource(data), size, samples);
}

int TAVIOutFile::WriteStreamChunk(int stream, uint32_t flags, const IByteSource& data, uint32_t size,
                                  uint32_t samples)
{
    plat::MutexLock lock(m_lock);
    return WriteChunkLocked(stream, flags, data, size, samples);
}

int TAVIOutFile::WriteChunk(int stream, uint32_t flags, const void* data, uint32_t size)
{
    plat::MutexLock lock(m_lock);
    return WriteChunkLocked(stream, flags, MemoryByteSource(data), size, 0);
}

void TAVIOutFile::FinishOnFileError()
{
    const int error = m_file->GetError();
    if (m_errorNumber == 0)
        m_errorNumber = error;
    FinishEarly(error == ENOSPC || error == EDQUOT ? AviFinishReason::DiskFull
                : error == EFBIG                   ? AviFinishReason::FatLimit
                                                   : AviFinishReason::WriteError);
}

void TAVIOutFile::FinishEarly(AviFinishReason reason)
{
    if (m_reason == AviFinishReason::None)
        m_reason = reason;
    CloseLocked(); // the result stays for Close() and FinishReason()
}

int TAVIOutFile::WriteChunkLocked(int stream, uint32_t flags, const IByteSource& data, uint32_t size,
                                  uint32_t samples)
{
    if (!m_opened)
        return AVIERR_FILEWRITE;
    if (stream < 0 || size_t(stream) >= m_streams.size())
        return AVIERR_BADPARAM;
    StmInfo& s = *m_streams[stream];
    const uint64_t budget = uint64_t(size) + (size & 1) + 16;
    if (budget > m_config.avixLimit)
        return AVIERR_BADPARAM; // could never fit a segment
    const bool newSegment = m_segmentBytes + budget > Limit();
    const uint64_t chunkPos = m_position + (newSegment ? 24 : 0);
    s.largestGap = std::max(s.largestGap, chunkPos - s.lastChunkPos);

    if (m_writeFailed || m_file->GetError() != 0) {
        FinishOnFileError();
        return AVIERR_FILEWRITE;
    }
    // The stream's super index has a fixed number of entries: end the file
    // before a chunk that could need one more standard index.
    const uint64_t perIndex = EntriesForGap(s.largestGap);
    if ((uint64_t(s.chunkCount) + 1 + perIndex - 1) / perIndex > kSuperIndexEntries) {
        FinishEarly(AviFinishReason::IndexFull);
        return AVIERR_FILEWRITE;
    }
    const uint64_t estimate = EstimateFinalSize(chunkPos, size);
    if (m_onFat && estimate >= kFatStop) {
        FinishEarly(AviFinishReason::FatLimit);
        return AVIERR_FILEWRITE;
    }
    if (m_sizeLimit != 0 && estimate + kSizeLimitMargin >= m_sizeLimit) {
        if (m_errorNumber == 0)
            m_errorNumber = EFBIG; // what the system would answer the next write
        FinishEarly(AviFinishReason::FatLimit);
        return AVIERR_FILEWRITE;
    }
    errno = 0;
    if (!m_file->GetPreallocate() && !m_file->SetFileSize(estimate)) {
        // The space is not there; errno says why when the output knows.
        const int error = errno;
        if (m_errorNumber == 0)
            m_errorNumber = error;
        FinishEarly(error == EFBIG ? AviFinishReason::FatLimit : AviFinishReason::DiskFull);
        return AVIERR_FILEWRITE;
    }

    s.lastChunkPos = chunkPos;
    if (newSegment) {
        EndRiffSegment();
        StartRiffSegment();
    }
    if (m_indexCount % kIndexBlockEntries == 0)
        m_indexBlocks.push_back(std::make_unique<IndexBlock>());
    IndexBlock& block = *m_indexBlocks[m_indexCount / kIndexBlockEntries];
    block.entries[m_indexCount % kIndexBlockEntries] =
        IndexEntry{m_position, s.chunkId, size | ((flags & AVIIF_KEYFRAME) ? 0 : kNotKey)};
    block.samples[m_indexCount % kIndexBlockEntries] = samples;
    ++s.chunkCount;
    ++m_indexCount;

    FileWriteU32(s.chunkId);
    FileWriteU32(size);
    m_segmentBytes += uint32_t(budget);
    FileWrite(data, size);
    if (size & 1)
        FileWrite(nullptr, 1);
    if (m_writeFailed) {
        FinishOnFileError();
        return AVIERR_FILEWRITE;
    }
    if (s.isVideo && size > 0)
        m_file->WriteFirstFrameSoon(); // the first picture is in the file at once

    AVISTREAMHEADER& h = s.stream->m_header;
    if (size > 0)
        ++s.dataChunks;
    h.dwSuggestedBufferSize = std::max(h.dwSuggestedBufferSize, size);
    h.dwLength = uint32_t(std::min<uint64_t>(uint64_t(h.dwLength) + samples, 0xFFFFFFFFull));
    return 0;
}
