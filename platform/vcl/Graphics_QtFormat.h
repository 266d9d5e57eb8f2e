#pragma once
// The Qt image format that holds each pixel format, shared by the bitmap and
// its stored forms (Graphics.cpp, Graphics_Files.cpp).
#include "platform/vcl/Graphics.h"

#include <QImage>

namespace plat::graphics {

QImage::Format QtFormat(TPixelFormat f);

} // namespace plat::graphics
