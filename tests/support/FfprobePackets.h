#pragma once
// Stream timing as ffprobe reads it from the packets, for containers whose
// headers give no duration for a stream (sound in AVI).
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace testsupport {

// A number, or -1 for an empty or non-numeric text ("N/A").
inline double ParseNumber(const std::string& s)
{
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    return s.empty() || *end != '\0' ? -1 : v;
}

// A packet's start and length in seconds as ffprobe gives them; -1 for a
// value it leaves out ("N/A", or no length for reordered video).
struct PacketTime {
    double pts = -1;
    double duration = -1;
};

// The timing of every packet of one stream, in the file's order.
inline std::vector<PacketTime> PacketTimes(const std::string& path, const std::string& stream)
{
    const ProcessResult r = RunProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                        "packet=pts_time,duration_time", "-of", "csv=p=0", path});
    std::vector<PacketTime> packets;
    size_t from = 0;
    while (from < r.out.size()) {
        const size_t eol = r.out.find('\n', from);
        const std::string line = r.out.substr(from, eol == std::string::npos ? std::string::npos : eol - from);
        from = eol == std::string::npos ? r.out.size() : eol + 1;
        if (line.empty())
            continue;
        const size_t comma = line.find(',');
        packets.push_back({ParseNumber(line.substr(0, comma)),
                           comma == std::string::npos ? -1 : ParseNumber(line.substr(comma + 1))});
    }
    return packets;
}

// What a stream's packets carry per second over the time they cover (sizes
// over the span from the first start to the last end), and the longest time
// between two key packets, the last one to the stream's end included: the
// per-second rules of a coder, read from outside.
struct PacketPace {
    int packets = 0;
    int keys = 0;
    double bitsPerSecond = 0;
    double longestKeyGap = 0;
};

inline PacketPace PaceOf(const std::string& path, const std::string& stream)
{
    const ProcessResult r = RunProgram({"ffprobe", "-v", "error", "-select_streams", stream, "-show_entries",
                                        "packet=pts_time,duration_time,size,flags", "-of", "csv=p=0", path});
    PacketPace pace;
    double first = -1, end = -1, lastKey = -1, bytes = 0;
    size_t from = 0;
    while (from < r.out.size()) {
        const size_t eol = r.out.find('\n', from);
        const std::string line = r.out.substr(from, eol == std::string::npos ? std::string::npos : eol - from);
        from = eol == std::string::npos ? r.out.size() : eol + 1;
        std::vector<std::string> f;
        for (size_t at = 0; at <= line.size();) {
            const size_t comma = std::min(line.find(',', at), line.size());
            f.push_back(line.substr(at, comma - at));
            at = comma + 1;
        }
        if (f.size() < 4)
            continue;
        const double pts = ParseNumber(f[0]), duration = std::max(ParseNumber(f[1]), 0.0);
        if (pts < 0)
            continue;
        ++pace.packets;
        bytes += std::max(ParseNumber(f[2]), 0.0);
        first = first < 0 ? pts : std::min(first, pts);
        end = std::max(end, pts + duration);
        if (f[3].find('K') != std::string::npos) {
            ++pace.keys;
            if (lastKey >= 0)
                pace.longestKeyGap = std::max(pace.longestKeyGap, pts - lastKey);
            lastKey = pts;
        }
    }
    if (lastKey >= 0)
        pace.longestKeyGap = std::max(pace.longestKeyGap, end - lastKey);
    if (end > first && first >= 0)
        pace.bitsPerSecond = bytes * 8 / (end - first);
    return pace;
}

// Where the stream's last packet ends, in seconds; -1 without packets that
// carry both a start and a length.
inline double EndOfLastPacket(const std::string& path, const std::string& stream)
{
    double end = -1;
    for (const PacketTime& p : PacketTimes(path, stream))
        if (p.pts >= 0 && p.duration >= 0)
            end = std::max(end, p.pts + p.duration);
    return end;
}

// Where a stream's packets reach, in seconds: the latest end, or the latest
// start where packets carry no duration (reordered video); -1 without any.
inline double ReachOf(const std::string& path, const std::string& stream)
{
    double end = -1;
    for (const PacketTime& p : PacketTimes(path, stream))
        if (p.pts >= 0)
            end = std::max(end, p.pts + std::max(p.duration, 0.0));
    return end;
}

} // namespace testsupport
