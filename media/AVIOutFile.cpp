/*
 * Collects the streams of an AVI file, opens the output and puts the header in front of the data.
 * The add calls fill m_streams, and a stream's place in that list is its number and part of its
 * chunk id. Open fixes the list, builds the whole header in memory with BuildHeader, writes it and
 * begins the first RIFF segment. BuildHeader notes in each StmInfo where its header parts lie, for
 * the values that are known at the end. The state questions take the same lock as the set-up
 * calls, and the free functions at the end just forward to the object.
 */
#include "media/AVIOutFile.h"

#include "core/Settings.h"
#include "platform/riff/RiffBytes.h"
#include "platform/riff/RiffFormats.h"
#include "platform/vfw/VideoCodecs.h"

#include <sys/resource.h>

#include <cstdio>

using namespace plat::avi;
using plat::riff::FourCC;
using plat::riff::GetU32;

namespace {

std::string Utf16ToUtf8(const std::u16string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        // A high half followed by a low half makes one character above U+FFFF: D83D DE00 gives
        // 10000 + (3D << 10) + 200 = 1F600 (all hex), written below as F0 9F 98 80. The extra step
        // of i skips the low half.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            // Half a pair on its own has no valid UTF-8 form, so the replacement character stands
            // in for it.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            // Two bytes, with the top bits in the first: U+00E9 becomes C3 A9.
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

} // namespace

TAVIOutFile::TAVIOutFile() : TAVIOutFile(AVIOutFileConfig{}) {}

TAVIOutFile::TAVIOutFile(AVIOutFileConfig config) : m_config(std::move(config))
{
    // Both choices are filled in here because Open calls them unchecked, and calling an empty
    // std::function throws.
    if (!m_config.createOutput)
        m_config.createOutput = [] { return CreateFileAsync(2); };
    if (!m_config.isFatVolume)
        m_config.isFatVolume = [](const std::string& p) { return IsFatVolume(p); };
}

TAVIOutFile::~TAVIOutFile()
{
    try {
        plat::IgnoreError(Close()); // a capture closes and reports; this is the last resort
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
    plat::MutexLock lock(m_lock);
    // Once the file is open its header is written and has no place for another stream. A rate of 0
    // would leave the stream without a time base.
    if (m_opened || !options || !format || rate == 0)
        return nullptr;
    std::vector<uint8_t> fmt;
    if (!plat::riff::CopyBitmapFormat(format, formatSize, fmt))
        return nullptr;
    AVISTREAMINFO info;
    info.fccType = streamtypeVIDEO;
    info.fccHandler = plat::FileHandlerOf(options->fccHandler);
    info.dwScale = 1000;
    info.dwRate = rate;
    info.dwSuggestedBufferSize = GetU32(fmt.data() + plat::riff::kBiSizeImage);
    info.dwQuality = options->dwQuality;
    // A top-down bitmap carries a negative height, but the frame rectangle needs the plain extent:
    // -480 becomes 480.
    const int32_t frameHeight = int32_t(GetU32(fmt.data() + plat::riff::kBiHeight));
    info.rcFrame = {0, 0, int32_t(GetU32(fmt.data() + plat::riff::kBiWidth)),
                    frameHeight < 0 ? -frameHeight : frameHeight};
    // An uncompressed handler has no encoder to open, so it overrules the caller's wish to
    // compress.
    if (IsUncompressedHandler(options->fccHandler))
        compress = false;

    auto rec = std::make_unique<StmInfo>();
    rec->isVideo = true;
    // The index the record gets when it is pushed below; the stream is given it as its number. It
    // holds because the lock is kept until then.
    const int number = int(m_streams.size());
    if (!compress) {
        rec->stream = std::make_unique<TAVIOutRawVideoStream>(this, number, fmt);
    } else {
        auto s = std::make_unique<TAVIOutVCompressStream>(this, number);
        if (s->OpenEncoder(options, fmt.data(), uint32_t(fmt.size()), rate) != 0)
            return nullptr; // nothing stays behind in the stream list
        rec->stream = std::move(s);
    }
    rec->stream->SetStreamInfo(StreamInfoToHeader(info));
    // Taken before the record moves into the list. The stream lives on the heap, so the pointer
    // stays good while the list grows; the file remains its owner.
    TAVIOutStmBase* out = rec->stream.get();
    m_streams.push_back(std::move(rec));
    if (!m_firstVideo)
        m_firstVideo = out;
    return out;
}

uint64_t TAVIOutFile::ExpectedDataRate() const
{
    // A video frame what its lossy coder makes of a busy picture, else at
    // most its raw size (biSizeImage); sound its average bytes a second. The
    // raw size for a coded stream would hold many seconds of its frames in
    // the output's ring, all of it resident.
    uint64_t bytes = 0;
    for (const auto& s : m_streams) {
        const AVISTREAMHEADER& h = s->stream->m_header;
        const uint8_t* f = s->stream->GetFormat();
        if (!f)
            continue;
        if (s->isVideo) {
            const auto* coded = dynamic_cast<const TAVIOutVCompressStream*>(s->stream.get());
            const uint64_t expected = coded ? coded->ExpectedFrameBytes() : 0;
            // An encoder that expects 0 bytes has no estimate, and the raw picture size is used in
            // its place.
            const uint64_t frame = expected ? expected : uint64_t(GetU32(f + plat::riff::kBiSizeImage));
            // Frames of 921600 bytes at 30000 / 1000 give 27648000 bytes a second. The product
            // before the division passes 32 bits, hence the 64-bit frame size.
            bytes += h.dwScale ? frame * h.dwRate / h.dwScale : 0;
        } else
            bytes += GetU32(f + 8); // nAvgBytesPerSec
    }
    return bytes;
}

TAVIOutStmBase* TAVIOutFile::AddAudioStream(const AVISTREAMINFO* info, const void* format, size_t formatSize)
{
    plat::MutexLock lock(m_lock);
    if (m_opened || !format)
        return nullptr;
    std::vector<uint8_t> fmt;
    if (!plat::riff::CopyWaveFormat(format, formatSize, fmt))
        return nullptr;
    // Declared at this level because info may point to it until SetStreamInfo has run.
    AVISTREAMINFO built;
    if (!info) {
        const plat::riff::WaveFormatEx w = plat::riff::ReadWaveFormat(fmt.data(), fmt.size());
        built.fccType = streamtypeAUDIO;
        // Counts the sound in blocks: 16-bit mono at 48000 Hz has 96000 bytes a second in blocks
        // of 2, so 96000 / 2 = 48000 blocks a second.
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

// Takes no lock of its own; the overload it calls does.
int TAVIOutFile::Open(const std::u16string& path) { return Open(Utf16ToUtf8(path)); }

int TAVIOutFile::Open(const std::string& path)
{
    plat::MutexLock lock(m_lock);
    // A second open is refused before anything is changed, so the file being written goes on
    // undisturbed.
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
        // An earlier try may have failed after it began a segment, so the index, the segments and
        // the results start over here.
        m_indexBlocks.clear();
        m_indexBlocks.reserve(16);
        m_indexCount = 0;
        m_segments.clear();
        m_finishedSegments = 0;
        m_segmentBytes = 0;
        m_reason = AviFinishReason::None;
        m_writeFailed = false;
        m_direct = false;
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
        // The output learns the expected rate before it opens.
        m_file->SetDataRate(ExpectedDataRate());
        const int rc = m_file->Open(path, kBufferCount, kBufferBytes);
        // The output's own code goes back to the caller. The streams stay in the list and m_opened
        // stays false, so Open can be tried again, for instance with another path.
        if (rc != 0) {
            m_file.reset();
            return rc;
        }
        // The header is the first thing written, at position 0, so an offset noted in m_header is
        // also the offset in the file. The segment can start only behind it.
        BuildHeader();
        FileWrite(m_header.Data(), uint32_t(m_header.Size()));
        StartRiffSegment();
        // Set last, so that an exception in the steps above leaves the object unopened.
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
    // A fresh buffer, or a repeated Open would append a second header to the first.
    h = plat::riff::RiffBuffer(16384);
    h.WriteU32(FourCC("RIFF"));
    // The RIFF size is not known until the segment ends; 0 holds its place.
    h.WriteU32(0);
    h.WriteU32(FourCC("AVI "));
    const uint32_t hdrl = h.BeginList(FourCC("hdrl"));
    uint8_t avih[kMainHeaderBytes];
    WriteMainHeader(avih, m_mainHeader);
    // The position is kept because the main header gets its final values at the close.
    m_mainHeaderPos = h.WriteChunk(FourCC("avih"), avih, kMainHeaderBytes);
    for (size_t n = 0; n < m_streams.size(); ++n) {
        StmInfo& s = *m_streams[n];
        char digits[3];
        // The number as two hex digits begins the chunk id: stream 0 with raw video becomes
        // "00db", stream 1 with sound "01wb", and stream 10 starts with "0a".
        std::snprintf(digits, sizeof digits, "%02x", unsigned(n & 0xFF));
        const AVISTREAMHEADER& sh = s.stream->m_header;
        const char* kind = "wb";
        // Judged by the format the stream puts out, so an encoder's result counts here and not the
        // bitmap it was fed.
        if (s.isVideo)
            kind = GetU32(s.stream->GetFormat() + plat::riff::kBiCompression) == plat::riff::kBiRgb ? "db" : "dc";
        s.chunkId = mmioFOURCC(digits[0], digits[1], kind[0], kind[1]);
        const uint32_t strl = h.BeginList(FourCC("strl"));
        uint8_t strh[kStreamHeaderBytes];
        WriteStreamHeader(strh, sh);
        s.headerPos = h.WriteChunk(FourCC("strh"), strh, kStreamHeaderBytes);
        // The format chunk has a fixed room from here on, and this is its size.
        s.formatSizeAtOpen = s.stream->GetFormatSize();
        s.formatPos = h.WriteChunk(FourCC("strf"), s.stream->GetFormat(), s.formatSizeAtOpen);
        // Marks the start of the room for the stream's super index. It is a JUNK chunk at first,
        // which readers skip, so the file stays readable if the index is never put there.
        s.reservePos = h.Cursor();
        h.WriteU32(FourCC("JUNK"));
        h.WriteU32(kJunkBytes);
        h.WriteZeros(kJunkBytes);
        h.EndList(strl);
    }
    const uint32_t odml = h.BeginList(FourCC("odml"));
    // No data yet: the chunk reserves its 256 bytes, and the noted position lets them be filled in
    // later.
    m_extHeaderPos = h.WriteChunk(FourCC("dmlh"), nullptr, 256);
    // Lists end from the inside out, because the size of hdrl includes the lists within it.
    h.EndList(odml);
    h.EndList(hdrl);
}

uint32_t TAVIOutFile::StreamLength(int stream) const
{
    plat::MutexLock lock(m_lock);
    // An unknown stream number answers 0, the same as a stream without any chunks.
    if (stream < 0 || size_t(stream) >= m_streams.size())
        return 0;
    return m_streams[stream]->stream->m_header.dwLength;
}

TAVIOutFile::VideoCount TAVIOutFile::VideoInFile() const
{
    plat::MutexLock lock(m_lock);
    // The count of chunks with data is in the record, while m_firstVideo points to the stream
    // alone, so the record is looked up. Without a video stream nothing matches and both counts
    // are 0.
    for (const auto& s : m_streams)
        if (s->stream.get() == m_firstVideo)
            return {s->stream->m_header.dwLength, s->dataChunks};
    return {};
}

int TAVIOutFile::WriteErrorNumber() const
{
    plat::MutexLock lock(m_lock);
    return m_errorNumber;
}

bool TAVIOutFile::IsOpen() const
{
    plat::MutexLock lock(m_lock);
    return m_opened;
}

AviFinishReason TAVIOutFile::FinishReason() const
{
    plat::MutexLock lock(m_lock);
    // A recorded reason comes first. Without one, the result code still reveals a failed write or
    // a full disk; the FAT limit and a full index are told by m_reason alone.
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
    plat::MutexLock lock(m_lock);
    return uint32_t(m_segments.size());
}

// The caller owns the object; CloseAVIOutFile finishes the file but does not delete it.
TAVIOutFile* CreateAVIOutFile() { return new TAVIOutFile(); }

TAVIOutStmBase* AddVideoStream(TAVIOutFile* file, const AVICOMPRESSOPTIONS* options, const void* format,
                               size_t formatSize, uint32_t rate, bool compress)
{
    // A null file gives a null stream here and in AddAudioStream; the functions after them need a
    // real object.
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

plat::ErrorOr<void> CloseAVIOutFile(TAVIOutFile* file) { return file->Close(); }
