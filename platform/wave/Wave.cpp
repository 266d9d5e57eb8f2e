#include "platform/wave/Wave.h"

#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

IWave& Wave()
{
    IWave* wave = CurrentPlatform().wave;
    if (!wave) {
        std::fputs("no wave backend installed in the platform\n", stderr);
        std::abort();
    }
    return *wave;
}

} // namespace plat
