#pragma once
// Looks at the top-level windows of an X display from outside, as a user
// would see them: names, places, whether they are on the screen, and which
// one is on top at a point. Needs libX11 in the test.
#include <cstdint>
#include <string>
#include <vector>

struct _XDisplay;

namespace testsupport {

struct XWindowInfo {
    unsigned long id = 0;
    std::string name; // _NET_WM_NAME, else WM_NAME
    int x = 0, y = 0; // on the root window
    int width = 0, height = 0;
    bool viewable = false;
};

class XWindows {
public:
    // Connects to `display` (":<n>"); Ok() is false when that fails.
    explicit XWindows(const std::string& display);
    ~XWindows();
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;
    bool Ok() const { return m_display != nullptr; }

    // The root's children, bottom of the stack first.
    std::vector<XWindowInfo> TopLevels();
    // The first top-level window named `name` (and of that size when given),
    // viewable or not; id 0 when there is none.
    XWindowInfo Find(const std::string& name, int width = 0, int height = 0);
    XWindowInfo Info(unsigned long id);
    // The viewable top-level window on top at a point of the screen.
    XWindowInfo TopmostAt(int x, int y);
    // The top-level window that holds the keyboard focus (id 0: none).
    XWindowInfo Focused();

private:
    _XDisplay* m_display = nullptr;
};

} // namespace testsupport
