// The end of an own AVI file: the indexes, the final header values and
// sizes, and the result code of the close.
#include "media/AVIOutFile.h"

#include "platform/riff/RiffBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

using namespace plat::avi;
using plat::riff::PutU32;

namespace {

int ReasonCode(AviFinishReason r)
{
    switch (r) {
    case AviFinishReason::None:
        return kAviOutOk;
    case AviFinishReason::FatLimit:
        return kAviOutFatLimit;
    case AviFinishReason::DiskFull:
        return kAviOutDiskFull;
    case AviFinishReason::WriteError:
        return kAviOutWriteError;
    case AviFinishReason::IndexFull:
        return kAviOutIndexFull;
    }
    return kAviOutWriteError;
}

} // namespace

plat::ErrorOr<void> TAVIOutFile::Close()
{
    plat::MutexLock lock(m_lock);
    CloseLocked();
    return Result();
}

plat::ErrorOr<void> TAVIOutFile::Result() const
{
    if (m_result == kAviOutOk)
        return {};
    // A limit ended the file, not the system: its code tells which.
    const bool limit = m_reason == AviFinishReason::FatLimit || m_reason == AviFinishReason::IndexFull;
    if (!limit && m_errorNumber != 0)
        return plat::Error::FromErrno(m_errorNumber, "close");
    return plat::Error::FromLayer(kAviOutLayer, m_result, "close");
}

int AviOutResult(const plat::ErrorOr<void>& closed)
{
    if (closed.Ok())
        return kAviOutOk;
    const plat::Error& e = closed.GetError();
    if (!e.IsErrno())
        return std::strcmp(e.Layer(), kAviOutLayer) == 0 ? e.Code() : kAviOutWriteError;
    if (e.IsDiskFull())
        return kAviOutDiskFull;
    return e.Code() == EFBIG ? kAviOutFatLimit : kAviOutWriteError;
}

void TAVIOutFile::WriteTail()
{
    if (m_firstVideo) {
        m_extTotalFrames = m_firstVideo->m_header.dwLength;
        uint8_t b[4];
        PutU32(b, m_extTotalFrames);
        m_header.SetCursor(m_extHeaderPos + 8);
        m_header.Write(b, 4);
    }
    for (auto& s : m_streams) {
        if (m_finishedSegments > 0)
            WriteSuperIndex(*s);
        else
            ClearSuperIndex(*s); // as it was laid out; after a loss it may have held one
    }
    EndRiffSegment();
}

void TAVIOutFile::KeepChunks(uint32_t keep)
{
    keep = std::min(keep, m_indexCount);
    m_indexCount = keep;
    m_indexBlocks.resize((keep + kIndexBlockEntries - 1) / kIndexBlockEntries);
    std::vector<uint64_t> lengths(m_streams.size(), 0);
    for (auto& s : m_streams)
        s->chunkCount = s->dataChunks = 0;
    uint64_t end = m_segments[0].moviPos + 12; // an empty first movi list
    for (uint32_t k = 0; k < keep; ++k) {
        const IndexEntry& e = Entry(k);
        const uint32_t bytes = e.size & ~kNotKey;
        for (size_t n = 0; n < m_streams.size(); ++n) {
            StmInfo& s = *m_streams[n];
            if (s.chunkId != e.chunkId)
                continue;
            ++s.chunkCount;
            if (bytes > 0)
                ++s.dataChunks;
            s.lastChunkPos = e.pos;
            lengths[n] += EntrySamples(k);
            break;
        }
        end = ChunkEnd(k);
    }
    for (size_t n = 0; n < m_streams.size(); ++n)
        m_streams[n]->stream->m_header.dwLength = uint32_t(std::min<uint64_t>(lengths[n], 0xFFFFFFFFull));
    // The segment the last chunk lies in is the open one again; later ones go.
    size_t last = 0;
    while (last + 1 < m_segments.size() && m_segments[last + 1].moviPos + 12 <= end)
        ++last;
    m_segments.resize(last + 1);
    m_finishedSegments = uint32_t(last);
    m_segmentBytes = 0;
    for (uint32_t k = 0; k < keep; ++k) {
        const IndexEntry& e = Entry(k);
        const uint32_t bytes = e.size & ~kNotKey;
        if (e.pos >= m_segments[last].moviPos)
            m_segmentBytes += bytes + (bytes & 1) + 16;
    }
    m_position = end;
}

uint64_t TAVIOutFile::ChunkEnd(uint32_t k) const
{
    const IndexEntry& e = Entry(k);
    const uint32_t bytes = e.size & ~kNotKey;
    return e.pos + 8 + bytes + (bytes & 1);
}

void TAVIOutFile::FinishAfterLoss()
{
    // What reached the file is allocated to it: an index written over the
    // last of those bytes needs no more space, which a full disk lacks.
    const uint64_t inFile = m_file->BytesInFile();
    m_direct = true;
    for (int attempt = 0; attempt < 8; ++attempt) {
        const uint64_t slack = attempt == 0 ? 0 : uint64_t(4096) << (2 * attempt);
        uint32_t keep = m_indexCount;
        while (keep > 0 && ChunkEnd(keep - 1) > inFile)
            --keep;
        KeepChunks(keep);
        // The index of these chunks bounds the index of fewer.
        const uint64_t tail = EstimateFinalSize(m_position, 0) - m_position + slack;
        while (keep > 0 && ChunkEnd(keep - 1) + tail > inFile)
            --keep;
        KeepChunks(keep);
        // Its segment's head goes again, in case it did not reach the file.
        const Segment head = m_segments.back();
        const uint64_t end = m_position;
        m_segments.pop_back();
        m_position = m_finishedSegments == 0 ? head.moviPos : head.riffPos;
        m_file->Truncate(end); // the space past the kept chunks is given back
        m_writeFailed = false;
        StartRiffSegment();
        m_position = end;
        WriteTail();
        if (!m_writeFailed)
            break;
    }
    m_writeFailed = true; // the file still lost what was written after the failure
}

void TAVIOutFile::CloseLocked()
{
    if (!m_opened)
        return;
    WriteTail();
    m_file->Flush();
    if ((m_writeFailed || m_file->GetError() != 0) && m_file->BytesInFile() < m_position)
        FinishAfterLoss();
    m_file->Truncate(m_position);
    // The end of the file can fail as its writes can (the header is patched below it).
    const bool sizeRight = m_file->GetFileSize() == m_position;

    uint8_t avih[kMainHeaderBytes];
    WriteMainHeader(avih, m_mainHeader);
    m_header.SetCursor(m_mainHeaderPos + 8);
    m_header.Write(avih, sizeof avih);
    for (auto& s : m_streams) {
        uint8_t strh[kStreamHeaderBytes];
        WriteStreamHeader(strh, s->stream->m_header);
        m_header.SetCursor(s->headerPos + 8);
        m_header.Write(strh, sizeof strh);
        if (!s->isVideo && s->stream->GetFormatSize() == s->formatSizeAtOpen) {
            m_header.SetCursor(s->formatPos + 8);
            m_header.Write(s->stream->GetFormat(), s->formatSizeAtOpen);
        }
    }
    FileWriteAt(0, m_header.Data(), uint32_t(m_header.Size()));
    for (size_t i = 0; i < m_segments.size() && i < m_finishedSegments; ++i) {
        uint8_t b[4];
        PutU32(b, m_segments[i].riffSize);
        FileWriteAt(m_segments[i].riffPos + 4, b, 4);
        PutU32(b, m_segments[i].moviSize);
        FileWriteAt(m_segments[i].moviPos + 4, b, 4);
    }
    m_file->Close(); // a close the system refused shows in GetError()
    int error = m_file->GetError();
    if (error == 0 && !sizeRight)
        error = EIO;
    if (m_errorNumber == 0)
        m_errorNumber = error;
    m_opened = false;
    if (m_reason != AviFinishReason::None)
        m_result = ReasonCode(m_reason);
    else if (m_writeFailed || error != 0)
        m_result = error == ENOSPC ? kAviOutDiskFull : kAviOutWriteError;
    else
        m_result = kAviOutOk;
}
