#pragma once
// The coders' settings as the program reports them (the platform's
// `diagnostics`), one line per coder's first frame appended to a file:
// "<handler>\t<pixel format fed in>\t<options>".
#include "platform/Diagnostics.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace testsupport {

class CoderSettingsFile : public plat::IDiagnostics {
public:
    // An empty path writes nothing.
    explicit CoderSettingsFile(std::string path) : m_path(std::move(path)) {}

    void CoderSettings(uint32_t handler, const std::string& text) override
    {
        if (m_path.empty())
            return;
        std::lock_guard lock(m_mutex);
        if (FILE* f = std::fopen(m_path.c_str(), "a")) {
            const char name[5] = {char(handler), char(handler >> 8), char(handler >> 16), char(handler >> 24), 0};
            std::fprintf(f, "%s\t%s\n", name, text.c_str());
            std::fclose(f);
        }
    }

private:
    std::string m_path;
    std::mutex m_mutex;
};

} // namespace testsupport
