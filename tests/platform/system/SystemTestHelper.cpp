// Plays "the other process" for the system tests.
//   mutex <folder> <name>     prints owned|held|unavailable, holds until stdin ends
//   exists <folder> <name>    prints yes|no
//   listen <folder> <class>   prints listening|failed, then "activated" per request, until stdin ends
//   signal <folder> <class>   exit status 0 when the running copy confirmed
//   priority <class value>    sets the class, prints the one read back
#include "platform/system/ActivationListener.h"
#include "platform/system/NamedMutex.h"
#include "platform/system/PosixSystem.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

void WaitForStdinEnd()
{
    char buf[64];
    while (read(0, buf, sizeof buf) > 0) {
    }
}

} // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "mutex" && argc == 4) {
        plat::MutexAttempt attempt = plat::NamedMutex::TryCreate(argv[2], argv[3]);
        Say(attempt.status == plat::MutexStatus::Owned           ? "owned"
            : attempt.status == plat::MutexStatus::HeldElsewhere ? "held"
                                                                 : "unavailable");
        WaitForStdinEnd();
        return 0;
    }
    if (mode == "exists" && argc == 4) {
        Say(plat::NamedMutex::Exists(argv[2], argv[3]) ? "yes" : "no");
        return 0;
    }
    if (mode == "listen" && argc == 4) {
        auto listener = plat::ActivationListener::Start(argv[2], argv[3], [] { Say("activated"); });
        Say(listener ? "listening" : "failed");
        WaitForStdinEnd();
        return 0;
    }
    if (mode == "signal" && argc == 4)
        return plat::SignalActivation(argv[2], argv[3]) ? 0 : 1;
    if (mode == "priority" && argc == 3) {
        plat::PosixSystem system;
        // a refused class prints the one in effect, which is what the test compares
        (void)system.SetPriorityClass(static_cast<plat::PriorityClass>(std::strtoul(argv[2], nullptr, 0)));
        std::printf("%u\n", static_cast<unsigned>(system.GetPriorityClass()));
        return 0;
    }
    std::fprintf(stderr, "usage: see the comment at the top of SystemTestHelper.cpp\n");
    return 2;
}
