#pragma once
// A Windows Media runtime for tests: writers keep each file in memory (its
// inputs, attributes and every sample's time and bytes) instead of writing
// it, and editors change those files' marker lists. Files are looked up by
// the name the writer was given. The codec list is the installed one.
#include "platform/wmformat/WmFormat.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace plat::wm {

struct FakeWmSample {
    uint32_t input = 0;
    uint64_t time100ns = 0;
    std::vector<uint8_t> bytes;
};

struct FakeWmFile {
    std::vector<WmStreamConfig> streams;
    std::vector<WM_MEDIA_TYPE> inputs;
    std::map<std::string, std::string> attributes;
    uint32_t syncToleranceMs = 0;
    std::vector<FakeWmSample> samples;
    bool ended = false;
    std::vector<WmMarker> markers;
    int editorFlushes = 0;
};

class FakeWmFormat final : public IWmFormat {
public:
    std::unique_ptr<IWMWriter> CreateWriter() override;
    std::unique_ptr<IWMMetadataEditor> CreateEditor() override;

    // A copy of the file written under `path`; empty when there is none.
    FakeWmFile File(const std::string& path) const;
    bool HasFile(const std::string& path) const;
    // BeginWriting fails from now on (a muxer that refuses the format).
    void FailBegin(bool fail) { m_failBegin = fail; }
    // From the sample after the first `samples` on, every write fails with
    // the system's error `errorNumber` (a full disk, a size limit ...); the
    // file keeps what went in before.
    void FailWritesAfter(size_t samples, int errorNumber)
    {
        std::lock_guard lock(m_mutex);
        m_failAfter = samples, m_failError = errorNumber;
    }
    // EndWriting (with the flush before it) fails with `errorNumber`.
    void FailEnd(int errorNumber)
    {
        std::lock_guard lock(m_mutex);
        m_failEndError = errorNumber;
    }

private:
    friend class FakeWmWriter;
    friend class FakeWmEditor;
    mutable std::mutex m_mutex;
    std::map<std::string, FakeWmFile> m_files;
    bool m_failBegin = false;
    size_t m_failAfter = SIZE_MAX;
    int m_failError = 0;
    int m_failEndError = 0;
};

} // namespace plat::wm
