#pragma once
// File outputs for the writer tests: an in-memory file that can be told to run
// out of space or to fail, and a counting one that keeps only the first bytes
// (for runs of many GiB).
#include "media/FileASync.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

class MemoryFileOutput : public TFileAsyncBase {
public:
    struct Script {
        uint64_t keepBytes = UINT64_MAX;     // bytes kept in memory (the rest is only counted)
        uint64_t capacity = UINT64_MAX;      // SetFileSize beyond this fails
        bool preallocate = true;             // what GetPreallocate answers after open
        uint64_t failWriteAfter = UINT64_MAX; // queued bytes after which Write fails
        int failError = EIO;
        int closeError = 0;         // what a close reports (a write the system lost late)
        bool truncateSticks = true; // false: the final cut leaves the size as it was
        // A disk that fills behind a ring: the file holds at most diskBytes;
        // queued bytes past them are taken but lost, and Write fails
        // (ENOSPC) only once noticedAfter more were queued. A positioned
        // write past diskBytes fails.
        uint64_t diskBytes = UINT64_MAX;
        uint64_t noticedAfter = 0;
    };

    MemoryFileOutput(Script script, std::string* image) : m_script(script), m_image(image ? image : &m_ownImage) {}

    void SetPreallocate(bool on) override { m_preallocate = on && m_script.preallocate; }
    bool GetPreallocate() override { return m_preallocate; }
    void SetDataRate(uint64_t bytesPerSecond) override { dataRate = bytesPerSecond; }
    // What the owner said it writes a second before the open.
    uint64_t dataRate = 0;
    bool IsOpen() override { return m_open; }
    int Open(const std::string& path, uint32_t, uint32_t) override
    {
        if (path.empty())
            return -2001;
        m_open = true;
        m_image->clear();
        return 0;
    }
    void Close() override
    {
        if (m_open && m_script.closeError && !m_error)
            m_error = m_script.closeError;
        m_open = false;
    }
    bool Write(const void* data, uint32_t length) override
    {
        if (m_error)
            return false;
        if (m_queued + length > m_script.failWriteAfter) {
            m_error = m_script.failError;
            return false;
        }
        Store(m_queued, data, length);
        m_queued += length;
        if (m_script.diskBytes != UINT64_MAX && m_queued > m_script.diskBytes + m_script.noticedAfter) {
            m_error = ENOSPC;
            return false;
        }
        return true;
    }
    void Flush() override { Write(nullptr, 4095); }
    bool WriteAt(uint64_t position, const void* data, uint32_t length) override
    {
        Store(position, data, length);
        if (position + length > m_script.diskBytes) {
            if (!m_error)
                m_error = ENOSPC;
            return false;
        }
        return true;
    }
    bool SetFileSize(uint64_t size) override
    {
        ++setFileSizeCalls;
        if (size > m_script.capacity)
            return false;
        m_size = std::max(m_size, size);
        return true;
    }
    void Truncate(uint64_t size) override
    {
        if (!m_script.truncateSticks)
            return;
        m_size = size;
        if (m_image->size() > size)
            m_image->resize(size_t(size));
    }
    void Finish(uint64_t) override { m_open = false; }
    uint64_t GetFileSize() override { return m_size; }
    uint64_t BytesInFile() override { return std::min(m_queued, m_script.diskBytes); }
    int GetError() override { return m_error; }

    uint64_t Queued() const { return m_queued; }
    int setFileSizeCalls = 0;

private:
    void Store(uint64_t pos, const void* data, uint32_t length)
    {
        if (pos + length > m_script.diskBytes)
            length = pos >= m_script.diskBytes ? 0 : uint32_t(m_script.diskBytes - pos);
        if (length == 0)
            return;
        m_size = std::max(m_size, pos + length);
        if (pos >= m_script.keepBytes)
            return;
        const size_t n = size_t(std::min<uint64_t>(length, m_script.keepBytes - pos));
        if (m_image->size() < pos + n)
            m_image->resize(size_t(pos + n));
        if (data)
            std::memcpy(m_image->data() + pos, data, n);
        else
            std::memset(m_image->data() + pos, 0, n);
    }

    Script m_script;
    std::string m_ownImage;
    std::string* m_image;
    bool m_open = false;
    bool m_preallocate = false;
    uint64_t m_queued = 0;
    uint64_t m_size = 0;
    int m_error = 0;
};
