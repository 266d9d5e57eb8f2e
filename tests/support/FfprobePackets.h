#pragma once
// Stream timing as ffprobe reads it from the packets, for containers whose
// headers give no duration for a stream (sound in AVI).
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace testsupport {

// A number, or -1 for an empty or non-numeric text ("N/A").
inline double ParseNumber(const std::string& s)
{
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return s.empty() || *end != '\0' ? -1 : v;
}

// Where the stream's last packet ends, in seconds; -1 without packets.
inline double EndOfLastPacket(const std::string& path, const std::string& stream)
{
    const ProcessResult r = RunProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                        "packet=pts_time,duration_time", "-of", "csv=p=0", path});
    double end = -1;
    size_t from = 0;
    while (from < r.out.size()) {
        const size_t eol = r.out.find('\n', from);
        const std::string line = r.out.substr(from, eol == std::string::npos ? std::string::npos : eol - from);
        from = eol == std::string::npos ? r.out.size() : eol + 1;
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        const double pts = ParseNumber(line.substr(0, comma));
        const double duration = ParseNumber(line.substr(comma + 1));
        if (pts >= 0 && duration >= 0)
            end = std::max(end, pts + duration);
    }
    return end;
}

// Where a stream's packets reach, in seconds: the latest end, or the latest
// start where packets carry no duration (reordered video); -1 without any.
inline double ReachOf(const std::string& path, const std::string& stream)
{
    const ProcessResult r = RunProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                        "packet=pts_time,duration_time", "-of", "csv=p=0", path});
    double end = -1;
    size_t from = 0;
    while (from < r.out.size()) {
        const size_t eol = r.out.find('\n', from);
        const std::string line = r.out.substr(from, eol == std::string::npos ? std::string::npos : eol - from);
        from = eol == std::string::npos ? r.out.size() : eol + 1;
        const size_t comma = line.find(',');
        const double pts = ParseNumber(line.substr(0, comma));
        const double duration = comma == std::string::npos ? -1 : ParseNumber(line.substr(comma + 1));
        if (pts >= 0)
            end = std::max(end, pts + std::max(duration, 0.0));
    }
    return end;
}

} // namespace testsupport
