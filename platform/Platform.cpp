#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

Platform& CurrentPlatform()
{
    static Platform current;
    return current;
}

void MissingBackend(const char* layer)
{
    std::fprintf(stderr, "the %s layer was used before its backend was installed\n", layer);
    std::abort();
}

ScopedPlatform::ScopedPlatform(const Platform& overrides) : m_saved(CurrentPlatform())
{
    Platform& p = CurrentPlatform();
    auto take = [](auto*& slot, auto* value) {
        if (value)
            slot = value;
    };
    take(p.clock, overrides.clock);
    take(p.registry, overrides.registry);
    take(p.system, overrides.system);
    take(p.dialogs, overrides.dialogs);
    take(p.wave, overrides.wave);
    take(p.mixer, overrides.mixer);
    take(p.videoCodecs, overrides.videoCodecs);
    take(p.engine, overrides.engine);
    take(p.hotKeys, overrides.hotKeys);
    take(p.display, overrides.display);
    take(p.inhibit, overrides.inhibit);
    take(p.wmFormat, overrides.wmFormat);
}

ScopedPlatform::~ScopedPlatform()
{
    CurrentPlatform() = m_saved;
}

} // namespace plat
