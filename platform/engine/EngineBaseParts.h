#pragma once
// What the parts of EngineBase share: the call log's wording, the frame rate
// range and the coded frames' wait.

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace plat::enginebase {

inline std::string Quote(std::string_view s)
{
    std::string q(1, '"');
    q.append(s);
    q.push_back('"');
    return q;
}

// "Name(v1,v2,...)" for the call log.
template <class... T>
std::string Call(const char* name, const T&... values)
{
    std::ostringstream out;
    out << name << '(';
    const char* sep = "";
    ((out << sep << values, sep = ","), ...);
    out << ')';
    return out.str();
}

// How long a coded frame waits for the capture side to take the one before.
inline constexpr int kPublishWaitMs = 50;

// When the frame after one due at `due` is due, `now` being when that one
// was made. Frames stay on their grid: after one made late by less than a
// period the next is made at once, so the capture side's tick for that slot
// still finds a new frame; slots missed by more are dropped.
template <class TimePoint, class Duration>
TimePoint NextFrameDue(TimePoint due, TimePoint now, Duration period)
{
    due += period;
    if (now - due >= period)
        due += (now - due) / period * period;
    return due;
}

inline int32_t ClampFps(int32_t fps)
{
    return std::clamp(fps, 1, 60);
}

} // namespace plat::enginebase
