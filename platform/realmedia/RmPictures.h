#pragma once
// The frames of the video pin as the coder takes them: planar YUV 4:2:0 of
// the coded size, made on the thread that hands the frame in. The queue to
// the encode thread then holds 12 bits a pixel rather than the frame's 16
// to 32, and the frame's own sample goes back to its allocator at once.
#include "platform/realmedia/RealMedia.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct SwsContext;

namespace plat::rm {

// Bytes of one frame of the pin (rows padded to 4 bytes).
size_t FrameBytesOf(const VideoPinFormat& f);

// What RealVideo 2 codes of the pin's frames: the size cut down to
// multiples of 4 (the last rows and columns go); 0 x 0 when it codes no such
// size or colour format.
struct PictureSize {
    int width = 0, height = 0;
};
PictureSize CodedSize(const VideoPinFormat& f);

// A picture sample: Y rows of the coded width, then U, then V rows of half
// the width, no padding.
inline size_t PictureBytes(PictureSize s) { return size_t(s.width) * size_t(s.height) * 3 / 2; }

// The RealVideo 2 picture that repeats the last one: a P picture whose
// every block is skipped, byte for byte what the coder makes of a picture
// with nothing changed (quantiser 8, picture number 1). Written out rather
// than coded: coding it took a coder of the frame's size and two pictures
// before the first frame could be taken. Empty for a size not coded.
std::vector<uint8_t> RepeatPicture(PictureSize s);

// One caller at a time.
class PictureConverter {
public:
    PictureConverter() = default;
    ~PictureConverter();
    PictureConverter(const PictureConverter&) = delete;
    PictureConverter& operator=(const PictureConverter&) = delete;

    // The picture of `frame` (rows in the pin's order) in a sample of `pictures`,
    // with the frame's times; false when the frame is short or not coded.
    [[nodiscard]] bool Convert(const VideoPinFormat& f, const MediaSample& frame, SampleAllocator& pictures,
                               SamplePtr& out);

private:
    SwsContext* m_sws = nullptr; // depths other than 32 bits
};

} // namespace plat::rm
