// The RIFF segments of the own AVI writer and their indexes: "idx1" behind
// the first movi list, the OpenDML standard indexes and each stream's super
// index in the header's reserved room.
#include "media/AVIOutFile.h"

#include "platform/riff/RiffBytes.h"

#include <algorithm>

using namespace plat::avi;
using plat::riff::FourCC;

namespace {

constexpr uint64_t k4GiB = uint64_t(1) << 32;
// Sizes stand in until the segment's end is known; CloseLocked overwrites them with the moviSize
// and riffSize that EndRiffSegment works out.
constexpr uint32_t kMoviPlaceholder = 0x7FFFFFFF;
constexpr uint32_t kAvixPlaceholder = 0x7F000000;

} // namespace

// Writes the segment's head at m_position and depends on m_finishedSegments to tell the first
// segment from a later one. The first gets just its movi list here. A later one takes 24 bytes,
// which WriteChunkLocked adds in advance when it foresees a chunk's position, so the two must
// change together.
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
        // Steps back to the LIST tag, so moviPos means the same in both kinds of segment: size
        // field at +4, first chunk at +12.
        seg.moviPos = m_position - 12;
    }
}

void TAVIOutFile::EndRiffSegment()
{
    Segment& seg = m_segments[m_finishedSegments];
    // A RIFF size leaves out the tag and the size field itself: with moviPos 2048 and the end at
    // 3072 it is 3072 - 2056 = 1016.
    seg.moviSize = uint32_t(m_position - (seg.moviPos + 8));
    if (m_finishedSegments == 0) {
        if (m_firstVideo)
            m_mainHeader.dwTotalFrames = m_firstVideo->m_header.dwLength;
        // Comes after moviSize and before riffSize is taken, because idx1 lies behind the movi
        // list but inside the RIFF chunk.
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
    // Offsets count from the "movi" tag, so the first chunk, at moviPos + 12, gets offset 4.
    const uint64_t base = m_segments[0].moviPos + 8;
    uint8_t buf[16 * kIndexBlockEntries];
    for (uint32_t k = 0; k < m_indexCount;) {
        const uint32_t n = std::min(kIndexBlockEntries, m_indexCount - k);
        for (uint32_t i = 0; i < n; ++i, ++k) {
            const IndexEntry& e = Entry(k);
            plat::riff::FieldWriter(buf + 16 * i)
                .u32(e.chunkId)
                .u32((e.size & kNotKey) ? 0 : AVIIF_KEYFRAME)
                .u32(uint32_t(e.pos - base))
                .u32(e.size & ~kNotKey);
        }
        FileWrite(buf, 16 * n);
    }
}

void TAVIOutFile::WriteStandardIndex(const std::vector<IndexEntry>& entries, size_t first, size_t n,
                                     uint32_t chunkId, uint32_t sampleSize, SuperEntry& out)
{
    // Offsets within an index are 32 bits wide, so a group spanning 4 GiB or more can't be
    // described and leaves its table entry untouched.
    if (n == 0 || entries[first + n - 1].pos - entries[first].pos >= k4GiB)
        return;
    // Has to happen before out.offset is taken, since a new segment moves m_position.
    if (uint64_t(m_segmentBytes) + 8 * n + 32 > Limit()) {
        EndRiffSegment();
        StartRiffSegment();
    }
    out.offset = m_position;
    out.size = uint32_t(8 * n + 32);
    // Without a fixed sample size each chunk counts as one sample; otherwise two chunks of 4000
    // bytes at sample size 4 give 2000.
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
    // The base points 8 bytes past the first chunk's header, so adding pos - base to it lands on a
    // chunk's data rather than its tag.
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
            // The size goes out with its kNotKey bit, unlike in idx1, where the flag has a field
            // of its own.
            plat::riff::FieldWriter(buf + 8 * j).u32(uint32_t(e.pos - base)).u32(e.size);
        }
        FileWrite(buf, uint32_t(8 * k));
    }
}

// Fills exactly the room WriteSuperIndex would use, so whatever follows in the header keeps its
// place.
void TAVIOutFile::ClearSuperIndex(StmInfo& s)
{
    uint8_t junk[8];
    plat::riff::FieldWriter(junk).u32(FourCC("JUNK")).u32(kJunkBytes);
    m_header.SetCursor(s.reservePos);
    m_header.Write(junk, sizeof junk);
    m_header.WriteZeros(kJunkBytes);
}

void TAVIOutFile::WriteSuperIndex(StmInfo& s)
{
    if (s.chunkCount == 0) {
        ClearSuperIndex(s);
        return;
    }
    std::vector<IndexEntry> entries;
    entries.reserve(s.chunkCount);
    for (uint32_t k = 0; k < m_indexCount; ++k) {
        const IndexEntry& e = Entry(k);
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
    // One entry per index spans no distance, so it needs no test. The search runs downwards to
    // find the largest group size that fits, which keeps the number of table entries low.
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
    // Changes the header in memory; it reaches the file when CloseLocked writes the whole header
    // at position 0.
    m_header.SetCursor(s.reservePos);
    m_header.Write(indx, sizeof indx);
}
