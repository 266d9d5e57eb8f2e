// A stand-in for a full-screen game that draws a few busy pictures a second:
// a window over the whole screen, named "busygame", filled with 16x16 blocks
// in fresh random colours every 1/N s (N: the first argument, 10 if none).
// It draws on the wall clock; it runs until it is killed.
#include "support/BusyPictures.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
    const int perSecond = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    const int screen = DefaultScreen(display);
    const int w = DisplayWidth(display, screen), h = DisplayHeight(display, screen);
    const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, unsigned(w), unsigned(h), 0,
                                              0, BlackPixel(display, screen));
    XStoreName(display, window, "busygame");
    XMapWindow(display, window);
    XSync(display, False);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    char* pixels = static_cast<char*>(std::malloc(size_t(w) * size_t(h) * 4));
    XImage* image = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, pixels, unsigned(w), unsigned(h), 32, 0);
    if (!image)
        return 1;
    const GC gc = DefaultGC(display, screen);
    const auto period = std::chrono::microseconds(1000000 / perSecond);
    auto next = std::chrono::steady_clock::now();
    for (int n = 0;; ++n) {
        const std::vector<uint8_t> picture = testsupport::BusyBlocks(w, h, 32, n);
        std::memcpy(pixels, picture.data(), std::min(picture.size(), size_t(image->bytes_per_line) * size_t(h)));
        XPutImage(display, window, gc, image, 0, 0, 0, 0, unsigned(w), unsigned(h));
        XSync(display, False);
        next += period;
        std::this_thread::sleep_until(next);
    }
}
