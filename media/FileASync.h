#pragma once
// Asynchronous file output under the own AVI writer. Producers copy bytes into
// a ring of page-aligned buffers; a writer thread of the output moves whole
// buffers to the file (O_DIRECT where the file system takes it) and reserves
// space ahead of the data, so that a full disk shows before data is lost.
// The file's length is set to the end of each direct write before the write
// goes out (past the end of a file they would wait for the disk one at a
// time), so several run at once and a file left by a crash still ends at
// its data.
// Bytes that fill no whole buffer go to the file within half a second all
// the same (padded to whole blocks from a copy, and written again with their
// buffer), so that a killed recording loses no more than that at any rate.
// The ring is the buffers asked for until the file took its first write, then
// deeper (half a second of the expected data, 16 to 64 MiB; 64 MiB when
// the rate is not known), so that a pause of the disk does not stall the
// producer.
//
// Threads: Write is called by one producer at a time (the AVI writer holds its
// lock). WriteAt, SetFileSize, Truncate and GetFileSize are called only while
// no producer writes, or, for SetFileSize, under the producer's lock. Open,
// Flush, Close and Finish come from the owning thread.
#include <cstdint>
#include <memory>
#include <string>

// Bytes a producer hands over in pieces: the output copies each piece
// straight into its own buffers, so a producer that must change its bytes
// on the way (a frame turned upright) needs no copy of its own.
class IByteSource {
public:
    virtual ~IByteSource() = default;
    // Bytes [offset, offset + n) of what is written.
    virtual void CopyOut(uint64_t offset, uint8_t* dst, uint32_t n) const = 0;
};

// Plain memory, or zeros for null data.
class MemoryByteSource final : public IByteSource {
public:
    explicit MemoryByteSource(const void* data) : m_data(static_cast<const uint8_t*>(data)) {}
    void CopyOut(uint64_t offset, uint8_t* dst, uint32_t n) const override;
    const uint8_t* Data() const { return m_data; }

private:
    const uint8_t* m_data;
};

class TFileAsyncBase {
public:
    virtual ~TFileAsyncBase() = default;

    virtual void SetPreallocate(bool on) = 0;
    // The bytes a second the owner expects to write (0: not known); read by
    // the next Open to size what it holds.
    virtual void SetDataRate(uint64_t /*bytesPerSecond*/) {}
    // False once reserving ahead failed (typically a full disk); the owner
    // then checks the space itself with SetFileSize.
    virtual bool GetPreallocate() = 0;
    virtual bool IsOpen() = 0;
    // 0, -2001 when the file cannot be created, -2002 when setting up failed.
    [[nodiscard]] virtual int Open(const std::string& path, uint32_t bufferCount, uint32_t bufferSize) = 0;
    // Drops what is still queued; call Flush first to keep it. A close the
    // system refused shows in GetError() afterwards.
    virtual void Close() = 0;
    // Queues bytes (zeros for null data). Blocks only while the ring is full.
    // False once the output failed: nothing more reaches the file.
    [[nodiscard]] virtual bool Write(const void* data, uint32_t length) = 0;
    // The same for `length` bytes of `source`; by default through Write in
    // pieces of a buffer of its own.
    [[nodiscard]] virtual bool WriteFrom(const IByteSource& source, uint32_t length);
    // What is queued reaches the file now instead of when its buffer fills,
    // once per Open: the owner calls it after a recording's first picture so
    // that it is in the file at once. Later calls do nothing.
    virtual void WriteFirstFrameSoon() {}
    // Writes everything queued, padded with zeros to a multiple of 4096, and
    // ends the writer thread.
    virtual void Flush() = 0;
    [[nodiscard]] virtual bool WriteAt(uint64_t position, const void* data, uint32_t length) = 0;
    // Sets the end of the file and reserves the space up to it; false when
    // the space is not there (errno says why). Never cuts below the bytes
    // already queued.
    [[nodiscard]] virtual bool SetFileSize(uint64_t size) = 0;
    // Cuts the file to `size` and gives back the space reserved past it.
    virtual void Truncate(uint64_t size) = 0;
    // Ends the thread (queued bytes are dropped), sets the size, gives back
    // the space reserved past it and closes; a failure shows in GetError().
    virtual void Finish(uint64_t size) = 0;
    virtual uint64_t GetFileSize() = 0;
    // Bytes of the queued data (Write) that reached the file, from its
    // start: every one written so far, and after a failed write those before
    // it and the part of it the disk took; the ring's later bytes are lost
    // then. Exact once the thread ended (Flush, a failure); a lower bound
    // while it runs and after Close or Finish, which drop the writes in flight.
    virtual uint64_t BytesInFile() = 0;
    // errno of the first failed write, size change or close, 0 while every
    // one succeeded.
    virtual int GetError() = 0;
};

// The ring variant: a writer thread with synchronous writes. With `unbuffered`
// the thread writes through an O_DIRECT descriptor when the file system
// accepts one; without, every Write goes to the file at once (direct mode).
class TFileRingWriter final : public TFileAsyncBase {
public:
    explicit TFileRingWriter(bool unbuffered);
    ~TFileRingWriter() override;
    TFileRingWriter(const TFileRingWriter&) = delete;
    TFileRingWriter& operator=(const TFileRingWriter&) = delete;

    void SetPreallocate(bool on) override;
    void SetDataRate(uint64_t bytesPerSecond) override;
    bool GetPreallocate() override;
    bool IsOpen() override;
    [[nodiscard]] int Open(const std::string& path, uint32_t bufferCount, uint32_t bufferSize) override;
    void Close() override;
    [[nodiscard]] bool Write(const void* data, uint32_t length) override;
    [[nodiscard]] bool WriteFrom(const IByteSource& source, uint32_t length) override;
    void WriteFirstFrameSoon() override;
    void Flush() override;
    [[nodiscard]] bool WriteAt(uint64_t position, const void* data, uint32_t length) override;
    [[nodiscard]] bool SetFileSize(uint64_t size) override;
    void Truncate(uint64_t size) override;
    void Finish(uint64_t size) override;
    uint64_t GetFileSize() override;
    uint64_t BytesInFile() override;
    int GetError() override;

    // True while the thread writes through the O_DIRECT descriptor.
    bool UsesDirectIo() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// The ring's bytes once the file took its first write: half a second of
// `bytesPerSecond` within 16 and 64 MiB (64 MiB for 0, a rate not known),
// never less than the `asked` buffers.
uint64_t AsyncRingBytes(uint64_t asked, uint64_t bytesPerSecond);

// Mode 1 and 2: the threaded ring with unbuffered writes; any other mode:
// synchronous writes at the logical position.
std::unique_ptr<TFileAsyncBase> CreateFileAsync(int mode);

// True when the file system that holds `path` (or its folder, for a file not
// created yet) is FAT (vfat/msdos), whose files end at 4 GiB. exFAT is not.
bool IsFatVolume(const std::string& path);
