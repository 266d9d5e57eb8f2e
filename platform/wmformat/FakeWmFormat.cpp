/*
 * Plays the part of the Windows Media runtime by recording calls in memory. A writer gathers the
 * profile, input types, attributes and samples in its own m_file, and EndWriting copies that file
 * into the owner's m_files under the output path. An editor then copies the marker list out on
 * Open and back on Flush. The failures set on the owner are read at the time of each call, so a
 * test can turn them on while a writer is in use. Where both locks are needed, the writer's own is
 * taken before the owner's.
 */
#include "platform/wmformat/FakeWmFormat.h"

#include <algorithm>

namespace plat::wm {

// Keeps a reference to its FakeWmFormat, which must outlive it. A writer destroyed before
// EndWriting leaves nothing in the owner's map.
class FakeWmWriter final : public IWMWriter {
public:
    explicit FakeWmWriter(FakeWmFormat& owner) : m_owner(owner) {}

    HRESULT SetProfile(const WmProfile& profile) override
    {
        std::lock_guard lock(m_mutex);
        m_file.streams.clear();
        for (uint32_t i = 0; i < profile.GetStreamCount(); ++i)
            m_file.streams.push_back(profile.GetStream(i));
        // One blank type per stream keeps both lists the same length, so a check against
        // streams.size() covers inputs too. Types set for an earlier profile are forgotten.
        m_file.inputs.assign(m_file.streams.size(), WM_MEDIA_TYPE{});
        return m_file.streams.empty() ? E_INVALIDARG : S_OK;
    }
    HRESULT SetOutputFilename(const std::string& path) override
    {
        std::lock_guard lock(m_mutex);
        m_path = path;
        return path.empty() ? E_INVALIDARG : S_OK;
    }
    HRESULT GetInputCount(uint32_t& count) override
    {
        std::lock_guard lock(m_mutex);
        count = uint32_t(m_file.streams.size());
        return S_OK;
    }
    HRESULT GetInputProps(uint32_t input, WM_MEDIA_TYPE& type) override
    {
        std::lock_guard lock(m_mutex);
        if (input >= m_file.streams.size())
            return E_INVALIDARG;
        type = m_file.inputs[input];
        // The stored type is blank until SetInputProps, so the major type comes from the stream; a
        // caller can tell sound from video before setting anything.
        type.majortype = m_file.streams[input].mediaType.majortype;
        return S_OK;
    }
    HRESULT SetInputProps(uint32_t input, const WM_MEDIA_TYPE& type) override
    {
        std::lock_guard lock(m_mutex);
        if (input >= m_file.streams.size() || !(type.majortype == m_file.streams[input].mediaType.majortype))
            return E_INVALIDARG;
        m_file.inputs[input] = type;
        return S_OK;
    }
    HRESULT SetAttribute(uint16_t stream, const std::string& name, WMT_ATTR_DATATYPE, const std::string& value) override
    {
        std::lock_guard lock(m_mutex);
        // Attributes are taken for the whole file (stream 0) and before BeginWriting only.
        if (stream != 0 || m_begun)
            return E_INVALIDARG;
        m_file.attributes[name] = value;
        return S_OK;
    }
    HRESULT SetSyncTolerance(uint32_t ms) override
    {
        std::lock_guard lock(m_mutex);
        m_file.syncToleranceMs = ms;
        return S_OK;
    }
    HRESULT BeginWriting() override
    {
        std::lock_guard lock(m_mutex);
        if (m_owner.m_failBegin || m_path.empty() || m_begun)
            return E_FAIL;
        m_begun = true;
        return S_OK;
    }
    HRESULT WriteSample(uint32_t input, uint64_t time100ns, uint32_t, const uint8_t* data, size_t bytes) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_begun || m_file.ended || input >= m_file.streams.size() || !data)
            return NS_E_INVALID_REQUEST;
        {
            std::lock_guard files(m_owner.m_mutex);
            // The samples of all inputs count together: with m_failAfter at 2, two writes succeed
            // and the third fails. The refused sample is not stored, so SamplesWritten leaves it
            // out.
            if (m_file.samples.size() >= m_owner.m_failAfter) {
                m_error = m_owner.m_failError;
                return E_FAIL;
            }
        }
        m_file.samples.push_back({input, time100ns, std::vector<uint8_t>(data, data + bytes)});
        return S_OK;
    }
    plat::ErrorOr<void> Flush() override
    {
        std::lock_guard lock(m_mutex);
        std::lock_guard files(m_owner.m_mutex);
        // An error already recorded by a write is kept, as the first cause.
        if (m_owner.m_failEndError && !m_error)
            m_error = m_owner.m_failEndError;
        return WmResult(m_error ? E_FAIL : S_OK, m_error, "flush");
    }
    plat::ErrorOr<void> EndWriting() override
    {
        std::lock_guard lock(m_mutex);
        // A second call, or one without BeginWriting, changes nothing and returns no error, even
        // after a failed write; WriteErrorNumber still tells of that one.
        if (!m_begun || m_file.ended)
            return {};
        m_file.ended = true;
        std::lock_guard files(m_owner.m_mutex);
        // Stored before the error is looked at, so the file can be read back even when ending
        // fails. It replaces an earlier file of the same path, markers included.
        m_owner.m_files[m_path] = m_file;
        if (m_owner.m_failEndError && !m_error)
            m_error = m_owner.m_failEndError;
        return WmResult(m_error ? E_FAIL : S_OK, m_error, "end writing");
    }
    int WriteErrorNumber() const override
    {
        std::lock_guard lock(m_mutex);
        return m_error;
    }
    uint64_t SamplesWritten(uint32_t input) const override
    {
        std::lock_guard lock(m_mutex);
        return uint64_t(std::count_if(m_file.samples.begin(), m_file.samples.end(),
                                      [input](const FakeWmSample& s) { return s.input == input; }));
    }
    // The fake loses nothing it took: what failed was never kept.
    int64_t KeptMs() const override { return -1; }

private:
    FakeWmFormat& m_owner;
    mutable std::mutex m_mutex;
    std::string m_path;
    FakeWmFile m_file;
    bool m_begun = false;
    int m_error = 0;
};

class FakeWmEditor final : public WmMarkerEditorBase {
public:
    explicit FakeWmEditor(FakeWmFormat& owner) : m_owner(owner) {}

    HRESULT Open(const std::string& path) override
    {
        std::lock_guard lock(m_owner.m_mutex);
        // Asked with count because operator[] would create an empty file under an unknown path.
        if (!m_owner.m_files.count(path))
            return NS_E_FILE_OPEN_FAILED;
        m_path = path;
        m_markers = m_owner.m_files[path].markers;
        return S_OK;
    }
    HRESULT Flush() override
    {
        std::lock_guard lock(m_owner.m_mutex);
        if (m_path.empty())
            return NS_E_INVALID_REQUEST;
        FakeWmFile& file = m_owner.m_files[m_path];
        // The whole list is replaced, so with two editors on one file the last flush wins.
        file.markers = m_markers;
        ++file.editorFlushes;
        return S_OK;
    }
private:
    FakeWmFormat& m_owner;
};

std::unique_ptr<IWMWriter> FakeWmFormat::CreateWriter() { return std::make_unique<FakeWmWriter>(*this); }
std::unique_ptr<IWMMetadataEditor> FakeWmFormat::CreateEditor() { return std::make_unique<FakeWmEditor>(*this); }

FakeWmFile FakeWmFormat::File(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_files.find(path);
    return it == m_files.end() ? FakeWmFile{} : it->second;
}

bool FakeWmFormat::HasFile(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    return m_files.count(path) != 0;
}

} // namespace plat::wm
