/*
 * Each call looks up the registry backend on the installed platform.
 */
#include "platform/registry/Registry.h"

#include "platform/Platform.h"

namespace plat {

IRegistry& Registry()
{
    return InstalledBackend(&Platform::registry, "registry");
}

} // namespace plat
