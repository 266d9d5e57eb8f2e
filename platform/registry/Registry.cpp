#include "platform/registry/Registry.h"

#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

IRegistry& Registry()
{
    IRegistry* registry = CurrentPlatform().registry;
    if (!registry) {
        std::fputs("no registry installed in the platform\n", stderr);
        std::abort();
    }
    return *registry;
}

} // namespace plat
