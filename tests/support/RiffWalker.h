#pragma once
// A test-side reader of RIFF files: walks the nesting with positioned reads
// (files of several GiB are fine), checks sizes, pads and the AVI indexes.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct RiffChunk {
    uint32_t fcc = 0;      // "RIFF", "LIST" or the chunk's id
    uint32_t listType = 0; // for RIFF and LIST: their type; else 0
    uint64_t offset = 0;   // position of the 8-byte header
    uint32_t size = 0;     // the size field
    int depth = 0;
    int parent = -1;       // index into Chunks(), -1 at top level
};

std::string FourCCString(uint32_t fcc);
uint32_t FourCCOf(const char (&s)[5]);

class RiffWalker {
public:
    // Walks the whole file; false when it cannot be read. Structural faults
    // (a child passing its parent, a non-zero pad byte, a list that is not
    // filled exactly, bytes after the last top-level chunk) go to Errors().
    bool Walk(const std::string& path);
    const std::vector<RiffChunk>& Chunks() const { return m_chunks; }
    const std::vector<std::string>& Errors() const { return m_errors; }
    uint64_t FileSize() const { return m_fileSize; }
    // Up to maxBytes of the chunk's data.
    std::string Data(const RiffChunk& c, size_t maxBytes = SIZE_MAX) const;
    std::string ReadAt(uint64_t pos, size_t n) const;
    // Chunks with this id (and list type, for lists), in file order.
    std::vector<const RiffChunk*> Find(uint32_t fcc, uint32_t listType = 0) const;

private:
    void WalkRange(uint64_t begin, uint64_t end, int depth, int parent);

    std::string m_path;
    uint64_t m_fileSize = 0;
    std::vector<RiffChunk> m_chunks;
    std::vector<std::string> m_errors;
};

struct AviStreamChunk {
    uint64_t offset; // header position
    uint32_t size;
};

struct AviLayout {
    std::vector<std::string> errors; // walker faults plus index faults
    int riffSegments = 0;
    std::vector<uint64_t> riffOffsets;
    uint32_t streams = 0; // avih dwStreams
    uint32_t microSecPerFrame = 0, totalFrames = 0, width = 0, height = 0, avihFlags = 0;
    uint32_t dmlhTotalFrames = 0;
    struct Stream {
        uint32_t type = 0, handler = 0, scale = 0, rate = 0, length = 0, suggestedBuffer = 0, sampleSize = 0;
        std::string format;
        bool hasSuperIndex = false; // "indx" in place of "JUNK"
        uint32_t superEntries = 0;
        uint32_t chunkId = 0;
        std::vector<AviStreamChunk> chunks; // data chunks found in the movi lists, in order
    };
    std::vector<Stream> stream;
    uint32_t idx1Entries = 0;
    bool hasIdx1 = false;
    uint32_t standardIndexes = 0; // ix## chunks found
};

// Walks an AVI file and checks idx1 against the first movi list and, with
// AVIX segments, every stream's indx and ix## chunks against its data chunks.
AviLayout ReadAviLayout(const std::string& path);

} // namespace testsupport
