#pragma once
// libavutil's av_mallocz and av_fast_mallocz, replaced for the libraries
// that call them so that large cleared blocks are not written page by page
// (AvAllocation.cpp).

namespace plat::av {

// Does nothing. CreateAvVideoCodecs calls it so that the program links
// AvAllocation.cpp, whose other symbols only the shared libraries call.
void LinkAllocationOverrides();

} // namespace plat::av
