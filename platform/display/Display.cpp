#include "platform/display/Display.h"

#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>

namespace plat {

IDisplay& Display()
{
    IDisplay* display = CurrentPlatform().display;
    if (!display) {
        std::fputs("display services used before they were installed\n", stderr);
        std::abort();
    }
    return *display;
}

} // namespace plat
