/*
 * Hands out the display backend that the current platform has installed.
 */
#include "platform/display/Display.h"

#include "platform/Platform.h"

namespace plat {

IDisplay& Display()
{
    return InstalledBackend(&Platform::display, "display");
}

} // namespace plat
