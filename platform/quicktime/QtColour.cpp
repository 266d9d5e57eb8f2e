// Captured pixels into the coders' YUV 4:2:0, without the scaler: at 1080p
// its general path costs a frame's coding time several times over.
#include "platform/pixels/Yuv420.h"
#include "platform/quicktime/QtInternal.h"

namespace plat::qt {

bool ConvertToYuv420(const uint8_t* firstRow, int32_t rowBytes, uint32_t format, int32_t width, int32_t height,
                     uint8_t* const planes[3], const int strides[3])
{
    switch (format) {
    case k32BGRAPixelFormat: return pixels::BgrxToYuv420(firstRow, rowBytes, width, height, planes, strides);
    case k24BGRPixelFormat: return pixels::BgrToYuv420(firstRow, rowBytes, width, height, planes, strides);
    default: return false;
    }
}

} // namespace plat::qt
