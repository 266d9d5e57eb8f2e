// The end of an own AVI file: the indexes, the final header values and
// sizes, and the result code of the close.
#include "media/AVIOutFile.h"

#include "platform/riff/RiffBytes.h"

#include <cerrno>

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

int TAVIOutFile::Close()
{
    std::lock_guard lock(m_lock);
    return CloseLocked();
}

int TAVIOutFile::CloseLocked()
{
    if (!m_opened)
        return m_result;
    if (m_firstVideo) {
        m_extTotalFrames = m_firstVideo->m_header.dwLength;
        uint8_t b[4];
        PutU32(b, m_extTotalFrames);
        m_header.SetCursor(m_extHeaderPos + 8);
        m_header.Write(b, 4);
    }
    if (m_finishedSegments > 0) {
        for (auto& s : m_streams)
            WriteSuperIndex(*s);
    }
    EndRiffSegment();
    m_file->Flush();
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
    return m_result;
}
