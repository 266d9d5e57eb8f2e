#include "media/AVIOutFile.h"

#include "core/Settings.h"
#include "platform/riff/RiffBytes.h"
#include "platform/riff/RiffFormats.h"

#include <algorithm>
#include <sys/resource.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

using namespace plat::avi;
using plat::riff::FourCC;
using plat::riff::GetU16;
using plat::riff::GetU32;
using plat::riff::PutU32;

namespace {

constexpr uint32_t kIndexBlockEntries = 1024;
constexpr uint32_t kNotKey = 0x80000000u;
constexpr uint64_t k4GiB = uint64_t(1) << 32;
constexpr uint64_t kFatStop = 0xFDFFFFFFull;
// Kept free below a process's file size limit: the padding of the last
// write-out and the header rewrite.
constexpr uint64_t kSizeLimitMargin = 64 * 1024;
constexpr uint32_t kMoviPlaceholder = 0x7FFFFFFF;
constexpr uint32_t kAvixPlaceholder = 0x7F000000;

// Entries per standard index as the chunk write foresees it from the largest
// gap between a stream's chunks; the index built at close never uses fewer.
uint64_t EntriesForGap(uint64_t gap)
{
    return std::min<uint64_t>(TAVIOutFile::kStandardIndexEntries, 0xFFFFFFFFull / gap + 1);
}

std::string Utf16ToUtf8(const std::u16string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | c >> 12);
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | c >> 18);
            out += char(0x80 | (c >> 12 & 0x3F));
            out += char(0x80 | (c >> 6 & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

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

struct TAVIOutFile::StmInfo {
    std::unique_ptr<TAVIOutStmBase> stream;
    uint64_t largestGap = 0;
    uint64_t lastChunkPos = 0;
    uint32_t chunkCount = 0;
    uint32_t chunkId = 0;
    uint32_t headerPos = 0;
    uint32_t formatPos = 0;
    uint32_t formatSizeAtOpen = 0;
    uint32_t reservePos = 0;
    bool isVideo = false;
};

TAVIOutFile::TAVIOutFile() : TAVIOutFile(AVIOutFileConfig{}) {}

TAVIOutFile::TAVIOutFile(AVIOutFileConfig config) : m_config(std::move(config))
{
    if (!m_config.createOutput)
        m_config.createOutput = [] { return CreateFileAsync(2); };
    if (!m_config.isFatVolume)
        m_config.isFatVolume = [](const std::string& p) { return IsFatVolume(p); };
}

TAVIOutFile::~TAVIOutFile()
{
    try {
        (void)Close();
        if (m_file) {
            m_file->Close();
            m_file->Finish(m_highestPosition);
        }
    } catch (...) {
        // a destructor that throws would end the program during a capture stop
    }
}

TAVIOutStmBase* TAVIOutFile::AddVideoStream(const AVICOMPRESSOPTIONS* options, const void* format,
                                            size_t formatSize, uint32_t rate, bool compress)
{
    std::lock_guard lock(m_lock);
    if (m_opened || !options || !format || rate == 0)
        return nullptr;
    std::vector<uint8_t> fmt;
    if (!plat::riff::CopyBitmapFormat(format, formatSize, fmt))
        return nullptr;
    AVISTREAMINFO info;
    info.fccType = streamtypeVIDEO;
    info.fccHandler = options->fccHandler;
    info.dwScale = 1000;
    info.dwRate = rate;
    info.dwSuggestedBufferSize = GetU32(fmt.data() + plat::riff::kBiSizeImage);
    info.dwQuality = options->dwQuality;
    info.rcFrame = {0, 0, int32_t(GetU32(fmt.data() + plat::riff::kBiWidth)),
                    int32_t(GetU32(fmt.data() + plat::riff::kBiHeight))};
    if (IsUncompressedHandler(options->fccHandler))
        compress = false;

    auto rec = std::make_unique<StmInfo>();
    rec->isVideo = true;
    const int number = int(m_streams.size());
    if (!compress) {
        auto s = std::make_unique<TAVIOutStream>(this, number);
        s->SetFormat(fmt.data(), uint32_t(fmt.size()));
        rec->stream = std::move(s);
    } else {
        auto s = std::make_unique<TAVIOutVCompressStream>(this, number);
        if (s->OpenEncoder(options, fmt.data(), uint32_t(fmt.size()), rate) != 0)
            return nullptr; // nothing stays behind in the stream list
        rec->stream = std::move(s);
    }
    rec->stream->SetStreamInfo(StreamInfoToHeader(info));
    TAVIOutStmBase* out = rec->stream.get();
    m_streams.push_back(std::move(rec));
    if (!m_firstVideo)
        m_firstVideo = out;
    return out;
}

uint64_t TAVIOutFile::ExpectedDataRate() const
{
    // A video frame at most its raw size (biSizeImage); sound its average bytes a second.
    uint64_t bytes = 0;
    for (const auto& s : m_streams) {
        const AVISTREAMHEADER& h = s->stream->m_header;
        const uint8_t* f = s->stream->GetFormat();
        if (!f)
            continue;
        if (s->isVideo)
            bytes += h.dwScale ? uint64_t(GetU32(f + plat::riff::kBiSizeImage)) * h.dwRate / h.dwScale : 0;
        else
            bytes += GetU32(f + 8); // nAvgBytesPerSec
    }
    return bytes;
}

TAVIOutStmBase* TAVIOutFile::AddAudioStream(const AVISTREAMINFO* info, const void* format, size_t formatSize)
{
    std::lock_guard lock(m_lock);
    if (m_opened || !format)
        return nullptr;
    std::vector<uint8_t> fmt;
    if (!plat::riff::CopyWaveFormat(format, formatSize, fmt))
        return nullptr;
    AVISTREAMINFO built;
    if (!info) {
        const plat::riff::WaveFormatEx w = plat::riff::ReadWaveFormat(fmt.data(), fmt.size());
        built.fccType = streamtypeAUDIO;
        built.dwScale = w.nBlockAlign;
        built.dwRate = w.nAvgBytesPerSec;
        built.dwSuggestedBufferSize = w.nAvgBytesPerSec;
        built.dwQuality = 10000;
        built.dwSampleSize = w.nBlockAlign;
        info = &built;
    }
    auto rec = std::make_unique<StmInfo>();
    rec->stream = std::make_unique<TAVIOutStream>(this, int(m_streams.size()));
    rec->stream->SetStreamInfo(StreamInfoToHeader(*info));
    rec->stream->SetFormat(fmt.data(), uint32_t(fmt.size()));
    TAVIOutStmBase* out = rec->stream.get();
    m_streams.push_back(std::move(rec));
    if (!m_firstAudio)
        m_firstAudio = out;
    return out;
}

int TAVIOutFile::Open(const std::u16string& path) { return Open(Utf16ToUtf8(path)); }

int TAVIOutFile::Open(const std::string& path)
{
    std::lock_guard lock(m_lock);
    if (m_opened)
        return kAviOutOpenFailed;
    m_onFat = m_config.isFatVolume(path);
    // A file size limit of the process (ulimit -f) is known ahead: the file
    // ends before it, as on FAT, with room for its index. Found out only by
    // a failed write, the data already queued would never reach the file.
    m_sizeLimit = 0;
    if (rlimit limit{}; getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        m_sizeLimit = uint64_t(limit.rlim_cur);
    if (m_streams.empty())
        return kAviOutNoStream;
    try {
        m_indexBlocks.clear();
        m_indexBlocks.reserve(16);
        m_indexCount = 0;
        m_segments.clear();
        m_finishedSegments = 0;
        m_segmentBytes = 0;
        m_reason = AviFinishReason::None;
        m_writeFailed = false;
        m_result = kAviOutOk;
        m_mainHeader = MainAVIHeader{};
        m_mainHeader.dwFlags = AVIF_HASINDEX | AVIF_ISINTERLEAVED;
        m_mainHeader.dwStreams = uint32_t(m_streams.size());
        if (m_firstVideo) {
            const AVISTREAMHEADER& h = m_firstVideo->m_header;
            if (h.dwRate)
                m_mainHeader.dwMicroSecPerFrame = uint32_t(uint64_t(h.dwScale) * 1000000u / h.dwRate);
            const uint8_t* f = m_firstVideo->GetFormat();
            m_mainHeader.dwWidth = GetU32(f + plat::riff::kBiWidth);
            m_mainHeader.dwHeight = GetU32(f + plat::riff::kBiHeight);
        }

        m_position = 0;
        m_highestPosition = 0;
        m_file = m_config.createOutput();
        m_file->SetPreallocate(true);
        m_file->SetDataRate(ExpectedDataRate());
        const int rc = m_file->Open(path, kBufferCount, kBufferBytes);
        if (rc != 0) {
            m_file.reset();
            return rc;
        }
        BuildHeader();
        FileWrite(m_header.Data(), uint32_t(m_header.Size()));
        StartRiffSegment();
        m_opened = true;
        return kAviOutOk;
    } catch (...) {
        if (m_file)
            m_file->Close();
        m_file.reset();
        return kAviOutOpenFailed;
    }
}

void TAVIOutFile::BuildHeader()
{
    auto& h = m_header;
    h = plat::riff::RiffBuffer(16384);
    h.WriteU32(FourCC("RIFF"));
    h.WriteU32(0);
    h.WriteU32(FourCC("AVI "));
    const uint32_t hdrl = h.BeginList(FourCC("hdrl"));
    uint8_t avih[kMainHeaderBytes];
    WriteMainHeader(avih, m_mainHeader);
    m_mainHeaderPos = h.WriteChunk(FourCC("avih"), avih, kMainHeaderBytes);
    for (size_t n = 0; n < m_streams.size(); ++n) {
        StmInfo& s = *m_streams[n];
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", unsigned(n & 0xFF));
        const AVISTREAMHEADER& sh = s.stream->m_header;
        const char* kind = "wb";
        if (s.isVideo)
            kind = GetU32(s.stream->GetFormat() + plat::riff::kBiCompression) == plat::riff::kBiRgb ? "db" : "dc";
        s.chunkId = mmioFOURCC(digits[0], digits[1], kind[0], kind[1]);
        const uint32_t strl = h.BeginList(FourCC("strl"));
        uint8_t strh[kStreamHeaderBytes];
        WriteStreamHeader(strh, sh);
        s.headerPos = h.WriteChunk(FourCC("strh"), strh, kStreamHeaderBytes);
        s.formatSizeAtOpen = s.stream->GetFormatSize();
        s.formatPos = h.WriteChunk(FourCC("strf"), s.stream->GetFormat(), s.formatSizeAtOpen);
        s.reservePos = h.Cursor();
        h.WriteU32(FourCC("JUNK"));
        h.WriteU32(kJunkBytes);
        h.WriteZeros(kJunkBytes);
        h.EndList(strl);
    }
    const uint32_t odml = h.BeginList(FourCC("odml"));
    m_extHeaderPos = h.WriteChunk(FourCC("dmlh"), nullptr, 256);
    h.EndList(odml);
    h.EndList(hdrl);
}

uint32_t TAVIOutFile::Limit() const
{
    return m_finishedSegments == 0 ? m_config.firstRiffLimit : m_config.avixLimit;
}

void TAVIOutFile::FileWrite(const void* data, uint32_t n)
{
    m_position += n;
    if (!m_file->Write(data, n))
        NoteOutputFailure();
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

void TAVIOutFile::StartRiffSegment()
{
    m_segments.emplace_back();
    Segment& seg = m_segments.back();
    if (m_finishedSegments == 0) {
        seg.moviPos = m_position;
        FileWriteU32(FourCC("LIST"));
        FileWriteU32(kMoviPlaceholder);
        FileWriteU32(FourCC("movi"));
    } else {
        seg.riffPos = m_position;
        FileWriteU32(FourCC("RIFF"));
        FileWriteU32(kAvixPlaceholder);
        FileWriteU32(FourCC("AVIX"));
        FileWriteU32(FourCC("LIST"));
        FileWriteU32(kAvixPlaceholder);
        FileWriteU32(FourCC("movi"));
        seg.moviPos = m_position - 12;
    }
}

void TAVIOutFile::EndRiffSegment()
{
    Segment& seg = m_segments[m_finishedSegments];
    seg.moviSize = uint32_t(m_position - (seg.moviPos + 8));
    if (m_finishedSegments == 0) {
        if (m_firstVideo)
            m_mainHeader.dwTotalFrames = m_firstVideo->m_header.dwLength;
        WriteLegacyIndex();
    }
    seg.riffSize = uint32_t(m_position - (seg.riffPos + 8));
    ++m_finishedSegments;
    m_segmentBytes = 0;
}

void TAVIOutFile::WriteLegacyIndex()
{
    FileWriteU32(FourCC("idx1"));
    FileWriteU32(16 * m_indexCount);
    const uint64_t base = m_segments[0].moviPos + 8;
    uint8_t buf[16 * kIndexBlockEntries];
    for (uint32_t k = 0; k < m_indexCount;) {
        const uint32_t n = std::min(kIndexBlockEntries, m_indexCount - k);
        for (uint32_t i = 0; i < n; ++i, ++k) {
            const IndexEntry& e = m_indexBlocks[k / kIndexBlockEntries][k % kIndexBlockEntries];
            plat::riff::FieldWriter(buf + 16 * i)
                .u32(e.chunkId)
                .u32((e.size & kNotKey) ? 0 : AVIIF_KEYFRAME)
                .u32(uint32_t(e.pos - base))
                .u32(e.size & ~kNotKey);
        }
        FileWrite(buf, 16 * n);
    }
}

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
    std::lock_guard lock(m_lock);
    return WriteChunkLocked(stream, flags, data, size, samples);
}

int TAVIOutFile::WriteChunk(int stream, uint32_t flags, const void* data, uint32_t size)
{
    std::lock_guard lock(m_lock);
    return WriteChunkLocked(stream, flags, data, size, 0);
}

uint32_t TAVIOutFile::StreamLength(int stream) const
{
    std::lock_guard lock(m_lock);
    if (stream < 0 || size_t(stream) >= m_streams.size())
        return 0;
    return m_streams[stream]->stream->m_header.dwLength;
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

int TAVIOutFile::WriteErrorNumber() const
{
    std::lock_guard lock(m_lock);
    return m_errorNumber;
}

void TAVIOutFile::FinishEarly(AviFinishReason reason)
{
    if (m_reason == AviFinishReason::None)
        m_reason = reason;
    (void)CloseLocked(); // the result stays for Close() and FinishReason()
}

int TAVIOutFile::WriteChunkLocked(int stream, uint32_t flags, const void* data, uint32_t size, uint32_t samples)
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
        m_indexBlocks.push_back(std::make_unique<IndexEntry[]>(kIndexBlockEntries));
    m_indexBlocks[m_indexCount / kIndexBlockEntries][m_indexCount % kIndexBlockEntries] =
        IndexEntry{m_position, s.chunkId, size | ((flags & AVIIF_KEYFRAME) ? 0 : kNotKey)};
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
    h.dwSuggestedBufferSize = std::max(h.dwSuggestedBufferSize, size);
    h.dwLength = uint32_t(std::min<uint64_t>(uint64_t(h.dwLength) + samples, 0xFFFFFFFFull));
    return 0;
}

void TAVIOutFile::WriteStandardIndex(const std::vector<IndexEntry>& entries, size_t first, size_t n,
                                     uint32_t chunkId, uint32_t sampleSize, SuperEntry& out)
{
    if (n == 0 || entries[first + n - 1].pos - entries[first].pos >= k4GiB)
        return;
    if (uint64_t(m_segmentBytes) + 8 * n + 32 > Limit()) {
        EndRiffSegment();
        StartRiffSegment();
    }
    out.offset = m_position;
    out.size = uint32_t(8 * n + 32);
    if (sampleSize == 0) {
        out.duration = uint32_t(n);
    } else {
        uint64_t bytes = 0;
        for (size_t i = 0; i < n; ++i)
            bytes += entries[first + i].size & ~kNotKey;
        out.duration = uint32_t(bytes / sampleSize);
    }
    const uint64_t base = entries[first].pos;
    uint8_t head[32];
    plat::riff::FieldWriter(head)
        .u32(mmioFOURCC('i', 'x', char(chunkId & 0xFF), char(chunkId >> 8 & 0xFF)))
        .u32(uint32_t(24 + 8 * n))
        .u16(2)
        .u8(0)
        .u8(1)
        .u32(uint32_t(n))
        .u32(chunkId)
        .u64(base + 8)
        .u32(0);
    FileWrite(head, sizeof head);
    uint8_t buf[8 * 64];
    for (size_t i = 0; i < n;) {
        const size_t k = std::min<size_t>(64, n - i);
        for (size_t j = 0; j < k; ++j, ++i) {
            const IndexEntry& e = entries[first + i];
            plat::riff::FieldWriter(buf + 8 * j).u32(uint32_t(e.pos - base)).u32(e.size);
        }
        FileWrite(buf, uint32_t(8 * k));
    }
}

void TAVIOutFile::WriteSuperIndex(StmInfo& s)
{
    if (s.chunkCount == 0)
        return;
    std::vector<IndexEntry> entries;
    entries.reserve(s.chunkCount);
    for (uint32_t k = 0; k < m_indexCount; ++k) {
        const IndexEntry& e = m_indexBlocks[k / kIndexBlockEntries][k % kIndexBlockEntries];
        if (e.chunkId == s.chunkId)
            entries.push_back(e);
    }
    const size_t n = entries.size();
    auto fits = [&](size_t per) {
        for (size_t g = 0; g < n; g += per) {
            const size_t last = std::min(n, g + per) - 1;
            if (entries[last].pos - entries[g].pos >= k4GiB)
                return false;
        }
        return true;
    };
    size_t per = 1;
    for (size_t e = kStandardIndexEntries; e >= 2; --e) {
        if (fits(e)) {
            per = e;
            break;
        }
    }
    std::vector<SuperEntry> table(kSuperIndexEntries);
    uint32_t used = 0;
    for (size_t g = 0; g < n && used < kSuperIndexEntries; g += per, ++used)
        WriteStandardIndex(entries, g, std::min(per, n - g), s.chunkId, s.stream->m_header.dwSampleSize,
                           table[used]);

    uint8_t indx[8 + kJunkBytes];
    plat::riff::FieldWriter w(indx);
    w.u32(FourCC("indx")).u32(kJunkBytes).u16(4).u8(0).u8(0).u32(used).u32(s.chunkId).zeros(12);
    for (const SuperEntry& e : table)
        w.u64(e.offset).u32(e.size).u32(e.duration);
    m_header.SetCursor(s.reservePos);
    m_header.Write(indx, sizeof indx);
}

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

bool TAVIOutFile::IsOpen() const
{
    std::lock_guard lock(m_lock);
    return m_opened;
}

AviFinishReason TAVIOutFile::FinishReason() const
{
    std::lock_guard lock(m_lock);
    if (m_reason != AviFinishReason::None)
        return m_reason;
    if (m_result == kAviOutWriteError)
        return AviFinishReason::WriteError;
    if (m_result == kAviOutDiskFull)
        return AviFinishReason::DiskFull;
    return AviFinishReason::None;
}

uint32_t TAVIOutFile::SegmentCount() const
{
    std::lock_guard lock(m_lock);
    return uint32_t(m_segments.size());
}

TAVIOutFile* CreateAVIOutFile() { return new TAVIOutFile(); }

TAVIOutStmBase* AddVideoStream(TAVIOutFile* file, const AVICOMPRESSOPTIONS* options, const void* format,
                               size_t formatSize, uint32_t rate, bool compress)
{
    return file ? file->AddVideoStream(options, format, formatSize, rate, compress) : nullptr;
}

TAVIOutStmBase* AddAudioStream(TAVIOutFile* file, const AVISTREAMINFO* info, const void* format, size_t formatSize)
{
    return file ? file->AddAudioStream(info, format, formatSize) : nullptr;
}

int OpenAVIOutFile(TAVIOutFile* file, const std::u16string& path) { return file->Open(path); }
int OpenAVIOutFile(TAVIOutFile* file, const std::string& path) { return file->Open(path); }

int WriteChunk(TAVIOutFile* file, int stream, uint32_t flags, const void* data, uint32_t size)
{
    return file->WriteChunk(stream, flags, data, size);
}

int CloseAVIOutFile(TAVIOutFile* file) { return file->Close(); }
