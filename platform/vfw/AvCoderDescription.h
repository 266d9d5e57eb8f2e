#pragma once
// What an open coder does per frame, written as the options of the ffmpeg
// command line that would code alike (benchmarks run both sides alike).
#include "platform/vfw/VfwTypes.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <string>

namespace plat::av {

// `qscale` is the frame's quantiser when the coder codes at a fixed one.
std::string DescribeCoder(const AVCodecContext* c, AVPixelFormat input, int qscale);
// Each coder's first frame tells the platform's diagnostics, when there
// are any: the handler, the pixel format fed in, and DescribeCoder's options.
void NoteCoderSettings(FourCC handler, const std::string& text);

} // namespace plat::av
