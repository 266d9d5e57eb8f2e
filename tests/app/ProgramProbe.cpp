// OrvantaZqProbe: the shipped program (app/Entry.cpp and app/main.cpp as
// they are) with the reports the end-to-end tests read, named by the
// variables the rig sets: ORVANTA_LAYOUT_DUMP (where the named controls are,
// every 200 ms), ORVANTA_CODER_SETTINGS (each coder's settings) and
// ORVANTA_SOUND_TRACE (the sound path's account at each stop, on stderr);
// each click sound placed in a recording always goes to stderr.
#include "platform/Platform.h"
#include "platform/vcl/LayoutDump.h"
#include "support/CoderSettingsFile.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

struct Probe final : testsupport::CoderSettingsFile {
    Probe() : CoderSettingsFile(Variable("ORVANTA_CODER_SETTINGS")) {}
    void ApplicationReady() override { plat::StartLayoutDump(Variable("ORVANTA_LAYOUT_DUMP")); }
    void SoundAccount(const std::string& fileName, const std::string& text) override
    {
        if (m_soundTrace)
            std::fprintf(stderr, "sound %s: %s\n", fileName.c_str(), text.c_str());
    }
    void ClickPlaced(int32_t pressedMs, int64_t placedMs) override
    {
        std::fprintf(stderr, "click sound: pressed at %d ms, placed at %lld ms\n", int(pressedMs),
                     static_cast<long long>(placedMs));
    }
    const bool m_soundTrace = !Variable("ORVANTA_SOUND_TRACE").empty();
};

Probe g_probe;
// Before main: the program's wiring leaves this slot alone.
const bool g_installed = [] {
    plat::CurrentPlatform().diagnostics = &g_probe;
    return true;
}();

} // namespace
