#pragma once
// Helpers shared by the tests: private temporary folders, outside tools.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder under the system temp folder, removed with everything in it
// when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return m_path; }
    std::string str() const { return m_path.string(); }
    // path() / name as a string
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

struct ProcessResult {
    int exitCode = -1; // -1 when it did not start or ended by a signal
    std::string out;   // standard output
    std::string err;   // standard error
};

// Runs a program with an argv list (no shell) and collects its output.
ProcessResult RunProgram(const std::vector<std::string>& argv, const std::string& stdinText = {});

// True when `name` is found on PATH.
bool HaveProgram(const std::string& name);

// ffprobe's value of one stream or format entry, e.g.
// FfprobeEntry(file, "v:0", "stream=codec_tag_string"); empty when missing.
std::string FfprobeEntry(const std::string& file, const std::string& streamSelector, const std::string& entry);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// The source tree and the folder of the executables (set by CTest).
std::string SourceDir();
std::string BinDir();

// Polls `ready` every `poll` until it is true or `limit` passed; false on time-out.
bool WaitFor(const std::function<bool()>& ready, std::chrono::milliseconds limit,
             std::chrono::milliseconds poll = std::chrono::milliseconds(20));
inline bool WaitFor(const std::function<bool()>& ready, int timeoutMs)
{
    return WaitFor(ready, std::chrono::milliseconds(timeoutMs));
}

// Resident memory of this process in MB.
long ResidentMb();

} // namespace testsupport
