#include "platform/system/System.h"

#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

ISystem& System()
{
    ISystem* system = CurrentPlatform().system;
    if (!system) {
        std::fputs("no system services installed in the platform\n", stderr);
        std::abort();
    }
    return *system;
}

} // namespace plat
