#pragma once
// The RealMedia header made to tell what the file holds, after the muxer
// wrote it: packets, durations, average rates as measured, and a DATA chunk
// that ends with the file.
#include <cstdint>
#include <string>

namespace plat::rm {

// What one stream put in the file.
struct StreamCount {
    int64_t packets = 0;
    int64_t bytes = 0;  // payloads
    double seconds = 0; // of what the packets carry
};

// Rewrites the header of the file open at `fd` (which stays open) for what
// is in it; `end` is where the file ends (-1: its size); audio is stream 0
// when there is one. Returns 0 or the errno of what failed.
[[nodiscard]] int PatchHeader(int fd, int64_t end, const StreamCount* video, const StreamCount* audio);

} // namespace plat::rm
