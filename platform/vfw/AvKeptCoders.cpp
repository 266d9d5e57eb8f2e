/*
 * Builds the process's kept-coder slot on first use and nulls freed pointers.
 */
#include "platform/vfw/AvKeptCoders.h"

namespace plat::av {

void FreeContext(AVCodecContext*& c)
{
    if (c)
        avcodec_free_context(&c);
}

KeptCoders& Kept()
{
    static KeptCoders kept;
    return kept;
}

} // namespace plat::av
