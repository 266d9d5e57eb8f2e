/*
 * Keeps the single process-wide set of backend pointers, along with a table describing its slots
 * for the start-up check. Backends are written through CurrentPlatform() before their first use,
 * and InstalledBackend reads them from there, ending in MissingBackend if a slot is empty.
 * ScopedPlatform lays a partial set over the current one and later puts the old one back. No lock
 * is taken here, so the set must not change while another thread reads it.
 */
#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

Platform& CurrentPlatform()
{
    // Built on the first call with all slots null, so it also works from another file's static
    // initialisers, whatever their order.
    static Platform current;
    return current;
}

const PlatformSlotInfo* PlatformSlots(size_t& count)
{
    // Static, so the returned pointer stays valid; the lambdas capture nothing and therefore
    // convert to plain function pointers.
    static const PlatformSlotInfo slots[] = {
        {"clock", false, "timeGetTime reads the system's monotonic clock (SteadyClock)",
         [](const Platform& p) { return p.clock != nullptr; }},
        {"registry", true, "", [](const Platform& p) { return p.registry != nullptr; }},
        {"system", true, "", [](const Platform& p) { return p.system != nullptr; }},
        {"dialogs", true, "", [](const Platform& p) { return p.dialogs != nullptr; }},
        {"wave", true, "", [](const Platform& p) { return p.wave != nullptr; }},
        {"mixer", true, "", [](const Platform& p) { return p.mixer != nullptr; }},
        {"videoCodecs", true, "", [](const Platform& p) { return p.videoCodecs != nullptr; }},
        {"codecDialogs", false, "the compressors' settings and about commands fail with an error",
         [](const Platform& p) { return p.codecDialogs != nullptr; }},
        {"engine", true, "", [](const Platform& p) { return p.engine != nullptr; }},
        {"engineTexts", false, "the engine's messages are in English",
         [](const Platform& p) { return p.engineTexts != nullptr; }},
        {"hotKeys", true, "", [](const Platform& p) { return p.hotKeys != nullptr; }},
        {"display", true, "", [](const Platform& p) { return p.display != nullptr; }},
        {"inhibit", true, "", [](const Platform& p) { return p.inhibit != nullptr; }},
        {"wmFormat", true, "", [](const Platform& p) { return p.wmFormat != nullptr; }},
        {"diagnostics", false, "nothing is reported beyond what the user sees",
         [](const Platform& p) { return p.diagnostics != nullptr; }},
        {"connectionLoss", false, "a lost X connection ends the program without finishing the recording's file",
         [](const Platform& p) { return p.connectionLoss != nullptr; }},
    };
    count = sizeof(slots) / sizeof(slots[0]);
    return slots;
}

void MissingBackend(const char* layer)
{
    std::fprintf(stderr, "the %s layer was used before its backend was installed\n", layer);
    std::abort();
}

// The copy is taken in the initialiser, before the body overwrites any slot.
ScopedPlatform::ScopedPlatform(const Platform& overrides) : m_saved(CurrentPlatform())
{
    Platform& p = CurrentPlatform();
    auto take = [](auto*& slot, auto* value) {
        // A null override is skipped, so a scope can replace a backend but cannot empty its slot.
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
    take(p.codecDialogs, overrides.codecDialogs);
    take(p.engine, overrides.engine);
    take(p.engineTexts, overrides.engineTexts);
    take(p.hotKeys, overrides.hotKeys);
    take(p.display, overrides.display);
    take(p.inhibit, overrides.inhibit);
    take(p.wmFormat, overrides.wmFormat);
    take(p.connectionLoss, overrides.connectionLoss);
    take(p.diagnostics, overrides.diagnostics);
}

ScopedPlatform::~ScopedPlatform()
{
    // The whole set is written back, undoing anything else installed meanwhile. Nested scopes must
    // therefore end in reverse order.
    CurrentPlatform() = m_saved;
}

} // namespace plat
