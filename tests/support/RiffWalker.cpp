/*
 * Parses a RIFF file into a flat list of chunks and checks an AVI file's structure against it. The
 * walker stores each chunk ahead of its children, with its depth and its parent's place in the
 * list, and ReadAviLayout rebuilds the tree from those. It reads the headers first, then gathers
 * the data chunks per stream, then compares both kinds of index with the chunks found. Problems
 * are collected as text and the reading goes on where it can, so a layout is usable only together
 * with its errors.
 */
#include "support/RiffWalker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace testsupport {

namespace {

// Little-endian whatever the host's byte order. A read that would pass the end gives 0, so fields
// of a truncated chunk come out as zero and then fail the comparisons made with them.
uint32_t U32(const std::string& s, size_t at)
{
    if (at + 4 > s.size())
        return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const std::string& s, size_t at)
{
    if (at + 2 > s.size())
        return 0;
    const auto* p = reinterpret_cast<const uint8_t*>(s.data() + at);
    return uint16_t(p[0] | p[1] << 8);
}
uint64_t U64(const std::string& s, size_t at) { return uint64_t(U32(s, at)) | uint64_t(U32(s, at + 4)) << 32; }

bool IsContainer(uint32_t fcc) { return fcc == FourCCOf("RIFF") || fcc == FourCCOf("LIST"); }

// Lower case only: an upper-case digit gives -1, and a chunk id that uses one counts as unknown.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// The low byte is the first character, so 0x46464952 gives "RIFF". Unprintable bytes become '?',
// which means that different codes can share one text; compare the numbers, not the strings.
std::string FourCCString(uint32_t fcc)
{
    std::string s(4, ' ');
    for (int i = 0; i < 4; ++i) {
        const char c = char(fcc >> (8 * i));
        s[i] = (c >= 32 && c < 127) ? c : '?';
    }
    return s;
}

// The array reference takes exactly four characters and the terminator, so a code of the wrong
// length does not compile; "AVI " needs its trailing space.
uint32_t FourCCOf(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

// Gives fewer than n bytes at the end of the file or after a read error, and none when the file
// cannot be opened. Callers rely on U32 and its kin to cope with the short result.
std::string RiffWalker::ReadAt(uint64_t pos, size_t n) const
{
    std::string out;
    const int fd = open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return out;
    // Clamped before the resize, so a huge size claimed by a damaged chunk cannot allocate more
    // than the file holds.
    if (pos < m_fileSize)
        n = size_t(std::min<uint64_t>(n, m_fileSize - pos));
    else
        n = 0;
    out.resize(n);
    size_t done = 0;
    // pread may deliver less than was asked, so the loop goes on until the range is filled or
    // nothing more comes.
    while (done < n) {
        const ssize_t r = pread(fd, out.data() + done, n - done, off_t(pos + done));
        if (r <= 0)
            break;
        done += size_t(r);
    }
    out.resize(done);
    close(fd);
    return out;
}

std::string RiffWalker::Data(const RiffChunk& c, size_t maxBytes) const
{
    return ReadAt(c.offset + 8, std::min<size_t>(maxBytes, c.size));
}

// False means only that the file's status could not be read; damage inside it still gives true,
// with entries in the error list. The old results are cleared, so one walker can take several
// files in turn.
bool RiffWalker::Walk(const std::string& path)
{
    m_path = path;
    m_chunks.clear();
    m_errors.clear();
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return false;
    // Must be set before the walk, since ReadAt clamps to it.
    m_fileSize = uint64_t(st.st_size);
    WalkRange(0, m_fileSize, 0, -1);
    return true;
}

// Walks the sibling chunks between begin and end and calls itself for the inside of containers. A
// parent of -1 marks the top level. Each round moves on by at least the 8 header bytes, so it ends
// even on chunks of size zero.
void RiffWalker::WalkRange(uint64_t begin, uint64_t end, int depth, int parent)
{
    uint64_t pos = begin;
    while (pos < end) {
        if (end - pos < 8) {
            m_errors.push_back("stray bytes at " + std::to_string(pos));
            return;
        }
        // Twelve bytes cover the code, the size and, for a container, the list type.
        const std::string head = ReadAt(pos, 12);
        RiffChunk c;
        c.fcc = U32(head, 0);
        c.size = U32(head, 4);
        c.offset = pos;
        c.depth = depth;
        c.parent = parent;
        // The size leaves out the header and the pad byte that follows odd data: a chunk at 100
        // with size 5 has its data end at 113 and its successor at 114. The sums are 64-bit and do
        // not wrap at 4 GB.
        const uint64_t dataEnd = pos + 8 + c.size;
        const uint64_t next = dataEnd + (c.size & 1);
        // The size is the sole guide to the next sibling, so the rest of this range is given up
        // and the chunk itself is not recorded.
        if (dataEnd > end) {
            m_errors.push_back(FourCCString(c.fcc) + " at " + std::to_string(pos) + " passes its parent (size " +
                               std::to_string(c.size) + ")");
            return;
        }
        if ((c.size & 1) && next > end)
            m_errors.push_back(FourCCString(c.fcc) + " at " + std::to_string(pos) + " lacks its pad byte");
        else if ((c.size & 1) && ReadAt(dataEnd, 1) != std::string(1, '\0'))
            m_errors.push_back(FourCCString(c.fcc) + " at " + std::to_string(pos) + " has a non-zero pad byte");
        if (depth == 0 && c.fcc != FourCCOf("RIFF"))
            m_errors.push_back("top-level chunk " + FourCCString(c.fcc) + " at " + std::to_string(pos));
        // A container too short to hold its list type is kept as a plain chunk without children.
        const bool container = IsContainer(c.fcc) && c.size >= 4;
        if (container)
            c.listType = U32(head, 8);
        // Stored before the descent so that its place is known to its children. They keep an
        // index, since a pointer would dangle once the vector grows.
        m_chunks.push_back(c);
        const int self = int(m_chunks.size()) - 1;
        if (container)
            WalkRange(pos + 12, dataEnd, depth + 1, self);
        // A missing pad byte would put next one past the end, so it is held at the end.
        pos = std::min(next, end);
    }
}

// A listType of 0 matches every list type. The pointers lead into the walker's own list and are
// good only until the next Walk or the walker's end.
std::vector<const RiffChunk*> RiffWalker::Find(uint32_t fcc, uint32_t listType) const
{
    std::vector<const RiffChunk*> out;
    for (const RiffChunk& c : m_chunks)
        if (c.fcc == fcc && (listType == 0 || c.listType == listType))
            out.push_back(&c);
    return out;
}

AviLayout ReadAviLayout(const std::string& path)
{
    AviLayout L;
    RiffWalker w;
    if (!w.Walk(path)) {
        L.errors.push_back("cannot read " + path);
        return L;
    }
    L.errors = w.Errors();
    const auto& chunks = w.Chunks();
    const uint32_t LIST = FourCCOf("LIST"), RIFF = FourCCOf("RIFF");

    std::vector<int> riffs;
    // Every top-level chunk counts as a segment here, whatever its code; the walker has already
    // reported those that are not RIFF.
    for (size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].depth == 0)
            riffs.push_back(int(i));
    L.riffSegments = int(riffs.size());
    for (int r : riffs)
        L.riffOffsets.push_back(chunks[r].offset);
    if (riffs.empty() || chunks[riffs[0]].listType != FourCCOf("AVI ")) {
        L.errors.push_back("no RIFF AVI at the start");
        return L;
    }
    for (size_t k = 1; k < riffs.size(); ++k)
        if (chunks[riffs[k]].listType != FourCCOf("AVIX"))
            L.errors.push_back("segment " + std::to_string(k) + " is not AVIX");

    // Direct children only, in file order; the checks on neighbours and indexes below depend on
    // that order.
    auto childrenOf = [&](int parent) {
        std::vector<int> out;
        for (size_t i = 0; i < chunks.size(); ++i)
            if (chunks[i].parent == parent)
                out.push_back(int(i));
        return out;
    };

    // header
    int hdrl = -1;
    for (int c : childrenOf(riffs[0]))
        if (chunks[c].fcc == LIST && chunks[c].listType == FourCCOf("hdrl"))
            hdrl = c;
    if (hdrl < 0) {
        L.errors.push_back("no hdrl");
        return L;
    }
    // Runs parallel to L.stream: the list place of each stream's indx chunk, or -1 for none.
    std::vector<int> superIndexChunk;
    for (int c : childrenOf(hdrl)) {
        const RiffChunk& ch = chunks[c];
        if (ch.fcc == FourCCOf("avih")) {
            const std::string d = w.Data(ch);
            if (ch.size != 56)
                L.errors.push_back("avih size " + std::to_string(ch.size));
            L.microSecPerFrame = U32(d, 0);
            L.avihFlags = U32(d, 12);
            L.totalFrames = U32(d, 16);
            L.streams = U32(d, 24);
            L.width = U32(d, 32);
            L.height = U32(d, 36);
        } else if (ch.fcc == LIST && ch.listType == FourCCOf("strl")) {
            AviLayout::Stream s;
            int indx = -1;
            for (int k : childrenOf(c)) {
                const RiffChunk& sc = chunks[k];
                if (sc.fcc == FourCCOf("strh")) {
                    const std::string d = w.Data(sc);
                    s.type = U32(d, 0);
                    s.handler = U32(d, 4);
                    s.scale = U32(d, 20);
                    s.rate = U32(d, 24);
                    s.length = U32(d, 32);
                    s.suggestedBuffer = U32(d, 36);
                    s.sampleSize = U32(d, 44);
                } else if (sc.fcc == FourCCOf("strf")) {
                    s.format = w.Data(sc);
                } else if (sc.fcc == FourCCOf("indx")) {
                    s.hasSuperIndex = true;
                    indx = k;
                }
            }
            L.stream.push_back(s);
            superIndexChunk.push_back(indx);
        } else if (ch.fcc == LIST && ch.listType == FourCCOf("odml")) {
            for (int k : childrenOf(c))
                if (chunks[k].fcc == FourCCOf("dmlh"))
                    L.dmlhTotalFrames = U32(w.Data(chunks[k], 4), 0);
        }
    }
    // The header's claimed stream count is held against the strl lists actually found.
    if (L.streams != L.stream.size())
        L.errors.push_back("avih streams " + std::to_string(L.streams) + ", strl lists " +
                           std::to_string(L.stream.size()));

    // data chunks, per movi list
    std::map<uint64_t, const RiffChunk*> byDataPos; // data position -> chunk
    // Keyed by the position of the chunk's header, because that is what indx entries point at; the
    // entries inside an ix chunk point at data instead.
    std::map<uint64_t, const RiffChunk*> ixByPos;
    std::vector<std::vector<const RiffChunk*>> moviChunks(riffs.size());
    for (size_t k = 0; k < riffs.size(); ++k) {
        for (int c : childrenOf(riffs[k])) {
            if (!(chunks[c].fcc == LIST && chunks[c].listType == FourCCOf("movi")))
                continue;
            for (int d : childrenOf(c)) {
                const RiffChunk& dc = chunks[d];
                const std::string id = FourCCString(dc.fcc);
                if (id[0] == 'i' && id[1] == 'x') {
                    ixByPos[dc.offset] = &dc;
                    ++L.standardIndexes;
                    continue;
                }
                // The first two characters are the stream number in hex: "01wb" belongs to stream
                // 1 and "0awb" to stream 10. Other ids, such as a "rec " list, are reported and
                // left out of the index checks.
                const int hi = HexDigit(id[0]), lo = HexDigit(id[1]);
                if (hi < 0 || lo < 0 || size_t(hi * 16 + lo) >= L.stream.size()) {
                    L.errors.push_back("unknown chunk " + id + " in movi");
                    continue;
                }
                AviLayout::Stream& s = L.stream[hi * 16 + lo];
                // The first chunk fixes the stream's id. A later one with another id is reported
                // but still recorded, so the positions stay complete.
                if (s.chunkId == 0)
                    s.chunkId = dc.fcc;
                else if (s.chunkId != dc.fcc)
                    L.errors.push_back("stream " + std::to_string(hi * 16 + lo) + " mixes chunk ids");
                s.chunks.push_back({dc.offset, dc.size});
                byDataPos[dc.offset + 8] = &dc;
                moviChunks[k].push_back(&dc);
            }
        }
    }

    // idx1: right after the first movi, entries for exactly its chunks
    const auto firstChildren = childrenOf(riffs[0]);
    int movi0 = -1, idx1 = -1;
    for (size_t i = 0; i < firstChildren.size(); ++i) {
        const RiffChunk& c = chunks[firstChildren[i]];
        if (c.fcc == LIST && c.listType == FourCCOf("movi"))
            movi0 = firstChildren[i];
        if (c.fcc == FourCCOf("idx1")) {
            idx1 = firstChildren[i];
            if (i == 0 || firstChildren[i - 1] != movi0)
                L.errors.push_back("idx1 does not follow the first movi list");
        }
    }
    if (idx1 >= 0 && movi0 >= 0) {
        L.hasIdx1 = true;
        const std::string d = w.Data(chunks[idx1]);
        // An entry takes 16 bytes: id, flags, offset and size. The flags are not checked.
        L.idx1Entries = chunks[idx1].size / 16;
        const auto& list = moviChunks[0];
        if (L.idx1Entries != list.size())
            L.errors.push_back("idx1 has " + std::to_string(L.idx1Entries) + " entries for " +
                               std::to_string(list.size()) + " chunks");
        // Offsets count from the list type, not from the first chunk: with the movi list at 1000
        // the base is 1008, and the first chunk, at 1012, has offset 4.
        const uint64_t base = chunks[movi0].offset + 8;
        // A differing count was reported above, so just the common part is compared, and the first
        // mismatch ends it to avoid a flood of follow-up errors.
        for (size_t i = 0; i < std::min<size_t>(L.idx1Entries, list.size()); ++i) {
            const uint32_t id = U32(d, 16 * i), off = U32(d, 16 * i + 8), size = U32(d, 16 * i + 12);
            if (id != list[i]->fcc || base + off != list[i]->offset || size != list[i]->size) {
                L.errors.push_back("idx1 entry " + std::to_string(i) + " does not match its chunk");
                break;
            }
        }
    }

    // OpenDML indexes
    for (size_t n = 0; n < L.stream.size(); ++n) {
        AviLayout::Stream& s = L.stream[n];
        // One segment can do without a super index, but a stream with chunks in a file of several
        // segments needs one.
        if (superIndexChunk[n] < 0) {
            if (L.riffSegments > 1 && !s.chunks.empty())
                L.errors.push_back("stream " + std::to_string(n) + " has no indx");
            continue;
        }
        const RiffChunk& ic = chunks[superIndexChunk[n]];
        const std::string d = w.Data(ic);
        if (U16(d, 0) != 4 || uint8_t(d[2]) != 0 || uint8_t(d[3]) != 0)
            L.errors.push_back("indx header of stream " + std::to_string(n));
        s.superEntries = U32(d, 4);
        if (U32(d, 8) != s.chunkId)
            L.errors.push_back("indx chunk id of stream " + std::to_string(n));
        // Computed in 64 bits, as a large claimed count would wrap in 32 and slip past this check
        // into the loop.
        if (24 + 16 * uint64_t(s.superEntries) > ic.size) {
            L.errors.push_back("indx of stream " + std::to_string(n) + " claims too many entries");
            continue;
        }
        // Runs on from one ix chunk to the next, so together they must list the stream's chunks in
        // file order without gaps or repeats.
        size_t next = 0; // place in s.chunks
        for (uint32_t e = 0; e < s.superEntries; ++e) {
            // Entry 1 starts at 40: its offset is there, its size at 48 and its duration at 52.
            const uint64_t off = U64(d, 24 + 16 * e);
            const uint32_t size = U32(d, 32 + 16 * e), duration = U32(d, 36 + 16 * e);
            auto it = ixByPos.find(off);
            if (it == ixByPos.end()) {
                L.errors.push_back("indx entry " + std::to_string(e) + " of stream " + std::to_string(n) +
                                   " does not point at an ix chunk");
                break;
            }
            const std::string ix = w.Data(*it->second);
            const uint32_t count = U32(ix, 4);
            // The super index counts the 8 header bytes and the chunk's own size does not: an ix
            // chunk with 3 entries has size 48 and is listed as 56. Its size must fit the count
            // exactly, which also bounds the loop below.
            if (size != it->second->size + 8 || U16(ix, 0) != 2 || uint8_t(ix[3]) != 1 || U32(ix, 8) != s.chunkId ||
                24 + 8 * uint64_t(count) != it->second->size) {
                L.errors.push_back("ix chunk of stream " + std::to_string(n) + " has a bad header");
                break;
            }
            const uint64_t base = U64(ix, 12);
            uint64_t bytes = 0;
            for (uint32_t i = 0; i < count; ++i, ++next) {
                const uint64_t dataPos = base + U32(ix, 24 + 8 * i);
                // The top bit is OpenDML's mark for a frame that is not a key frame, so it is
                // masked off before the sizes are compared.
                const uint32_t entrySize = U32(ix, 28 + 8 * i) & 0x7FFFFFFF;
                if (next >= s.chunks.size() || s.chunks[next].offset + 8 != dataPos ||
                    s.chunks[next].size != entrySize) {
                    L.errors.push_back("ix entry " + std::to_string(i) + " of stream " + std::to_string(n) +
                                       " does not match chunk " + std::to_string(next));
                    // Ends the outer loop as well, which the break alone would not do.
                    e = s.superEntries;
                    break;
                }
                bytes += entrySize;
            }
            // With a sample size the duration counts samples, so 4096 bytes of 4-byte samples make
            // 1024; without one it counts chunks.
            const uint32_t want = s.sampleSize ? uint32_t(bytes / s.sampleSize) : count;
            if (duration != want)
                L.errors.push_back("indx duration of stream " + std::to_string(n));
        }
        // Catches chunks left without an entry, which the loop above cannot notice when the
        // indexes simply stop early.
        if (next != s.chunks.size())
            L.errors.push_back("indexes of stream " + std::to_string(n) + " cover " + std::to_string(next) + " of " +
                               std::to_string(s.chunks.size()) + " chunks");
    }
    (void)RIFF;
    return L;
}

} // namespace testsupport
