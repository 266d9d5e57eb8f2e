#pragma once
// What the shipped program installs: the real platform backends in the
// platform bundle (platform/Platform.h) and every program service in the
// program-services bundle (core/ProgramServices.h). app/main.cpp is the one
// place that fills them; the entry (Entry.cpp) makes one ShippedProgram, and
// tests/app/ProgramWiringTest makes one to check exactly the same list.

#include <functional>
#include <memory>

class ShippedProgram {
public:
    // Makes the backends and installs them and the services.
    // `closeMainWindow` is what a lost X connection does first (from the
    // thread that found it).
    explicit ShippedProgram(std::function<void()> closeMainWindow);
    // Empties both bundles, then frees the backends.
    ~ShippedProgram();
    ShippedProgram(const ShippedProgram&) = delete;
    ShippedProgram& operator=(const ShippedProgram&) = delete;

private:
    struct Backends;
    std::unique_ptr<Backends> m_backends;
};
