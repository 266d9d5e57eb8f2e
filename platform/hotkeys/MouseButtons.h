#pragma once
// Whether the left or right mouse button is down, wherever the pointer is:
// the click detection of a recording asks this a few times a second. The
// real backend asks the X server (its own connection, so any thread may
// call); without a display no button is ever down.

#include <functional>
#include <memory>
#include <string>

namespace plat {

class IMouseButtons {
public:
    virtual ~IMouseButtons() = default;
    // Any thread.
    virtual bool LeftOrRightDown() = 0;
};

// display: empty for $DISPLAY.
std::unique_ptr<IMouseButtons> CreateX11MouseButtons(const std::string& display = {});

} // namespace plat
