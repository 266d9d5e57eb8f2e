#pragma once
// The own AVI writer: RIFF 'AVI ' with "idx1", then as many RIFF 'AVIX'
// segments as needed, with the OpenDML super and standard indexes. Chunks are
// appended as they arrive; all index data stays in memory and is written at
// close together with the final header values.
//
// Use: CreateAVIOutFile, AddVideoStream / AddAudioStream, OpenAVIOutFile, then
// Write on the streams (video from the tick or a coder thread, sound from an audio thread),
// then CloseAVIOutFile and delete. Set-up and open happen before any writing
// thread starts; the writers stop before the file is deleted.
//
// The file can finish early, inside a chunk write: on FAT before it would pass
// 4 GiB, before the process's file size limit, when the disk is full, when a write fails and when a stream's super
// index is full. The chunk is then dropped, Write returns AVIERR_FILEWRITE,
// and FinishReason / CloseAVIOutFile tell why, so a capture can stop.
// After a failed write the chunks the file output had taken behind it are
// lost: the close keeps the chunks that reached the file whole (and room for
// their index), and the stream lengths then count those alone.
//
// Code by job: AVIOutFile.cpp (streams, open, header), AVIOutFile_Chunks.cpp
// (chunk writes and the early finishes), AVIOutFile_Index.cpp (segments and
// indexes), AVIOutFile_Close.cpp (the end of the file).
#include "media/AVIOutStm.h"
#include "media/FileASync.h"
#include "platform/ErrorOr.h"
#include "platform/ThreadSafety.h"
#include "platform/riff/RiffBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct AVICOMPRESSOPTIONS;

// Results of OpenAVIOutFile, and the codes of a failed close (AviOutResult).
constexpr int kAviOutOk = 0;
constexpr int kAviOutNoStream = -1001;
constexpr int kAviOutCreateFailed = -2001;
constexpr int kAviOutOpenFailed = -2002;
constexpr int kAviOutFatLimit = -3001;   // finished before the FAT limit
constexpr int kAviOutDiskFull = -3002;   // finished: no space for the next chunk
constexpr int kAviOutWriteError = -3003; // a write to the file failed
constexpr int kAviOutIndexFull = -3004;  // finished: a super index would pass its entries

enum class AviFinishReason { None, FatLimit, DiskFull, WriteError, IndexFull };

// A close's failure is the system's errno when one is known, else the
// writer's own code ("aviout"); a file ended by a limit of the file system
// or of the format says so by its code. AviOutResult gives the code back.
inline constexpr const char* kAviOutLayer = "aviout";
int AviOutResult(const plat::ErrorOr<void>& closed);

// Construction choices; the defaults are the file format's. Tests shrink the
// limits and put in a file output of their own.
struct AVIOutFileConfig {
    uint32_t firstRiffLimit = 0x3F000000;
    uint32_t avixLimit = 0x7F000000;
    std::function<std::unique_ptr<TFileAsyncBase>()> createOutput; // null: CreateFileAsync(2)
    std::function<bool(const std::string&)> isFatVolume;            // null: IsFatVolume
};

class TAVIOutFile {
public:
    static constexpr uint32_t kSuperIndexEntries = 256;
    static constexpr uint32_t kStandardIndexEntries = 8192;
    static constexpr uint32_t kBufferCount = 4;
    static constexpr uint32_t kBufferBytes = 262144;
    static constexpr uint32_t kJunkBytes = 4120; // 24 + 16 x 256

    TAVIOutFile();
    explicit TAVIOutFile(AVIOutFileConfig config);
    // Closes when nobody did; never throws.
    virtual ~TAVIOutFile();
    TAVIOutFile(const TAVIOutFile&) = delete;
    TAVIOutFile& operator=(const TAVIOutFile&) = delete;

    // `format`/`formatSize`: the bitmap header with its colour table, checked
    // against the size and copied; the caller's bytes are never changed.
    // rate: frames per second x 1000. Null on bad input, after open, or when
    // the encoder does not open (the stream is not kept then).
    TAVIOutStmBase* AddVideoStream(const AVICOMPRESSOPTIONS* options, const void* format, size_t formatSize,
                                   uint32_t rate, bool compress) EXCLUDES(m_lock);
    // info null: built from the format. The format is 16 bytes for PCM, else
    // 18 + cbSize, within formatSize.
    TAVIOutStmBase* AddAudioStream(const plat::avi::AVISTREAMINFO* info, const void* format, size_t formatSize)
        EXCLUDES(m_lock);

    [[nodiscard]] int Open(const std::string& path) EXCLUDES(m_lock);
    [[nodiscard]] int Open(const std::u16string& path) EXCLUDES(m_lock);

    // One data chunk of stream `stream` (adding order). 0, or AVIERR_FILEWRITE
    // when the file is not open or finished and the chunk was dropped.
    [[nodiscard]] int WriteChunk(int stream, uint32_t flags, const void* data, uint32_t size) EXCLUDES(m_lock);
    // Finishes the file; fails with the early finish's or a failed write's
    // reason. Closing again returns the same result and does nothing else.
    plat::ErrorOr<void> Close() EXCLUDES(m_lock);

    bool IsOpen() const EXCLUDES(m_lock);
    AviFinishReason FinishReason() const EXCLUDES(m_lock);
    // The system's error (errno) behind an early finish or a failed write;
    // 0 when none is known.
    [[nodiscard]] int WriteErrorNumber() const EXCLUDES(m_lock);

    // For the streams: the chunk and the stream's counters under one lock.
    [[nodiscard]] int WriteStreamChunk(int stream, uint32_t flags, const void* data, uint32_t size, uint32_t samples)
        EXCLUDES(m_lock);
    // The same with the chunk's bytes taken from `data` as the output copies them.
    [[nodiscard]] int WriteStreamChunk(int stream, uint32_t flags, const IByteSource& data, uint32_t size,
                                       uint32_t samples) EXCLUDES(m_lock);
    uint32_t StreamLength(int stream) const EXCLUDES(m_lock);

    // The first video stream's frames, and those among them that carry a
    // picture (the rest are empty frames that keep a place in time). After
    // the close: what the finished file holds.
    struct VideoCount {
        uint32_t frames = 0;
        uint32_t withData = 0;
    };
    VideoCount VideoInFile() const EXCLUDES(m_lock);

    uint32_t SegmentCount() const EXCLUDES(m_lock); // RIFF segments begun (tests)

private:
    // Index entries are kept in blocks of this many.
    static constexpr uint32_t kIndexBlockEntries = 1024;
    // IndexEntry::size bit: not a key frame.
    static constexpr uint32_t kNotKey = 0x80000000u;

    struct StmInfo {
        std::unique_ptr<TAVIOutStmBase> stream;
        uint64_t largestGap = 0;
        uint64_t lastChunkPos = 0;
        uint32_t chunkCount = 0;
        uint32_t chunkId = 0;
        uint32_t headerPos = 0;
        uint32_t formatPos = 0;
        uint32_t formatSizeAtOpen = 0;
        uint32_t reservePos = 0;
        uint32_t dataChunks = 0; // chunks with bytes in them
        bool isVideo = false;
    };
    struct Segment {
        uint64_t riffPos = 0;
        uint64_t moviPos = 0;
        uint32_t riffSize = 0;
        uint32_t moviSize = 0;
    };
    struct IndexEntry {
        uint64_t pos;
        uint32_t chunkId;
        uint32_t size; // bit 31: not a key frame
    };
    struct SuperEntry {
        uint64_t offset = 0;
        uint32_t size = 0;
        uint32_t duration = 0;
    };
    struct IndexBlock {
        IndexEntry entries[kIndexBlockEntries];
        uint32_t samples[kIndexBlockEntries]; // what each chunk added to its stream's length
    };

    [[nodiscard]] int WriteChunkLocked(int stream, uint32_t flags, const IByteSource& data, uint32_t size,
                                       uint32_t samples) REQUIRES(m_lock);
    void CloseLocked() REQUIRES(m_lock);
    plat::ErrorOr<void> Result() const REQUIRES(m_lock);
    // The indexes and the end of the last segment, behind the data.
    void WriteTail() REQUIRES(m_lock);
    // After a failed write: the file keeps the chunks that reached it whole,
    // as many as leave room for their index, and is finished with them
    // through positioned writes.
    void FinishAfterLoss() REQUIRES(m_lock);
    // Drops every index entry from `keep` on and sets the counters, the
    // segments and the position to what the first `keep` chunks leave.
    void KeepChunks(uint32_t keep) REQUIRES(m_lock);
    const IndexEntry& Entry(uint32_t k) const REQUIRES(m_lock)
    {
        return m_indexBlocks[k / kIndexBlockEntries]->entries[k % kIndexBlockEntries];
    }
    uint32_t EntrySamples(uint32_t k) const REQUIRES(m_lock)
    {
        return m_indexBlocks[k / kIndexBlockEntries]->samples[k % kIndexBlockEntries];
    }
    // Where chunk k ends in the file, with its pad byte.
    uint64_t ChunkEnd(uint32_t k) const REQUIRES(m_lock);
    void FinishEarly(AviFinishReason reason) REQUIRES(m_lock);
    void FinishOnFileError() REQUIRES(m_lock); // by the output's errno
    uint64_t EstimateFinalSize(uint64_t chunkPos, uint32_t size) const REQUIRES(m_lock);
    uint32_t Limit() const REQUIRES(m_lock);
    void StartRiffSegment() REQUIRES(m_lock);
    void EndRiffSegment() REQUIRES(m_lock);
    void WriteLegacyIndex() REQUIRES(m_lock);
    void WriteSuperIndex(StmInfo& s) REQUIRES(m_lock);
    // The stream's room in the header is JUNK again: a file that kept fewer
    // chunks after a loss may not need the index, or has none of the stream.
    void ClearSuperIndex(StmInfo& s) REQUIRES(m_lock);
    void WriteStandardIndex(const std::vector<IndexEntry>& entries, size_t first, size_t n, uint32_t chunkId,
                            uint32_t sampleSize, SuperEntry& out) REQUIRES(m_lock);
    void FileWrite(const void* data, uint32_t n) REQUIRES(m_lock);
    void FileWrite(const IByteSource& data, uint32_t n) REQUIRES(m_lock);
    void FileWriteU32(uint32_t v) REQUIRES(m_lock);
    void FileWriteAt(uint64_t pos, const void* data, uint32_t n) REQUIRES(m_lock);
    void NoteOutputFailure() REQUIRES(m_lock);
    void BuildHeader() REQUIRES(m_lock);

    // Bytes a second the streams added so far write at most.
    uint64_t ExpectedDataRate() const REQUIRES(m_lock);

    mutable plat::Mutex m_lock;
    AVIOutFileConfig m_config; // fixed at construction
    std::unique_ptr<TFileAsyncBase> m_file GUARDED_BY(m_lock);
    uint64_t m_position GUARDED_BY(m_lock) = 0;
    uint32_t m_segmentBytes GUARDED_BY(m_lock) = 0;
    std::vector<Segment> m_segments GUARDED_BY(m_lock);
    uint32_t m_finishedSegments GUARDED_BY(m_lock) = 0;
    uint32_t m_mainHeaderPos GUARDED_BY(m_lock) = 0;
    uint32_t m_extHeaderPos GUARDED_BY(m_lock) = 0;
    std::vector<std::unique_ptr<IndexBlock>> m_indexBlocks GUARDED_BY(m_lock);
    uint32_t m_indexCount GUARDED_BY(m_lock) = 0;
    plat::riff::RiffBuffer m_header GUARDED_BY(m_lock) = plat::riff::RiffBuffer(16384);
    std::vector<std::unique_ptr<StmInfo>> m_streams GUARDED_BY(m_lock);
    plat::avi::MainAVIHeader m_mainHeader GUARDED_BY(m_lock);
    uint32_t m_extTotalFrames GUARDED_BY(m_lock) = 0;
    bool m_opened GUARDED_BY(m_lock) = false;
    uint64_t m_highestPosition GUARDED_BY(m_lock) = 0;
    TAVIOutStmBase* m_firstVideo GUARDED_BY(m_lock) = nullptr;
    TAVIOutStmBase* m_firstAudio GUARDED_BY(m_lock) = nullptr;
    bool m_onFat GUARDED_BY(m_lock) = false;
    uint64_t m_sizeLimit GUARDED_BY(m_lock) = 0; // the process's file size limit; 0: none
    AviFinishReason m_reason GUARDED_BY(m_lock) = AviFinishReason::None;
    bool m_writeFailed GUARDED_BY(m_lock) = false;
    bool m_direct GUARDED_BY(m_lock) = false; // the tail goes to the file by positioned writes (after a loss)
    int m_errorNumber GUARDED_BY(m_lock) = 0;
    int m_result GUARDED_BY(m_lock) = kAviOutOk;
};

// The operations under their usual names.
TAVIOutFile* CreateAVIOutFile();
TAVIOutStmBase* AddVideoStream(TAVIOutFile* file, const AVICOMPRESSOPTIONS* options, const void* format,
                               size_t formatSize, uint32_t rate, bool compress);
TAVIOutStmBase* AddAudioStream(TAVIOutFile* file, const plat::avi::AVISTREAMINFO* info, const void* format,
                               size_t formatSize);
[[nodiscard]] int OpenAVIOutFile(TAVIOutFile* file, const std::u16string& path);
[[nodiscard]] int OpenAVIOutFile(TAVIOutFile* file, const std::string& path);
[[nodiscard]] int WriteChunk(TAVIOutFile* file, int stream, uint32_t flags, const void* data, uint32_t size);
plat::ErrorOr<void> CloseAVIOutFile(TAVIOutFile* file);
