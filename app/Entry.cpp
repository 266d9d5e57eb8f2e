// OrvantaZq's entry: the wiring of app/main.cpp, its check, and the program.
#include "app/ShippedProgram.h"
#include "core/ProgramMain.h"
#include "core/ProgramServices.h"
#include "platform/Platform.h"

#include <unistd.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    ShippedProgram program;
    // A required slot left empty is a build fault: say which, before any window.
    if (const std::string missing = CheckProgramWiring(plat::CurrentPlatform(), ProgramServicesBundle());
        !missing.empty()) {
        std::fprintf(stderr, "OrvantaZq is not wired completely; missing:\n%s", missing.c_str());
        return 70;
    }
    return ProgramMain(uintptr_t(::getpid()), argc, argv);
}
