#pragma once
// What the shipped program installs: the real platform backends in the
// platform bundle (platform/Platform.h) and every program service in the
// program-services bundle (core/ProgramServices.h). app/main.cpp is the one
// place that fills them; the entry (Entry.cpp) makes one ShippedProgram, and
// tests/app/ProgramWiringTest makes one to check exactly the same list.

#include <memory>

class ShippedProgram {
public:
    // Makes the backends and installs them and the services.
    ShippedProgram();
    // Empties both bundles, then frees the backends.
    ~ShippedProgram();
    ShippedProgram(const ShippedProgram&) = delete;
    ShippedProgram& operator=(const ShippedProgram&) = delete;

private:
    struct Backends;
    std::unique_ptr<Backends> m_backends;
};
