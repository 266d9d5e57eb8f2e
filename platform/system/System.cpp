/*
 * Passes the Platform::system member and its name to InstalledBackend for the lookup.
 */
#include "platform/system/System.h"

#include "platform/Platform.h"

namespace plat {

ISystem& System()
{
    return InstalledBackend(&Platform::system, "system");
}

} // namespace plat
