/*
 * Looks up the wave backend in the installed platform on each call.
 */
#include "platform/wave/Wave.h"

#include "platform/Platform.h"

namespace plat {

IWave& Wave()
{
    return InstalledBackend(&Platform::wave, "wave");
}

} // namespace plat
