/*
 * Queries an X server over one connection that is opened in the constructor and closed in the
 * destructor. TopLevels lists the root's children and passes each through Info, which fills in
 * name, place and size; Find and TopmostAt search that list, while Focused climbs from the focus
 * window to its top-level and asks Info about it. An id of 0 means no window throughout.
 */
#include "support/XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace testsupport {

namespace {

// A window that goes between the query and the look must not end the test.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

std::string NameOf(Display* d, Window w)
{
    const Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    // The length of 1024 counts 32-bit units, so at most 4096 bytes of the name are fetched. Data
    // may be allocated even when the value is empty, hence the separate free below.
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success &&
        data && type == utf8 && format == 8)
        name.assign(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    if (!name.empty())
        return name;
    char* plain = nullptr;
    if (XFetchName(d, w, &plain) && plain) {
        name = plain;
        XFree(plain);
    }
    return name;
}

} // namespace

XWindows::XWindows(const std::string& display)
{
    m_display = XOpenDisplay(display.c_str());
    // Xlib's default handler exits the process on a protocol error. The handler is set for the
    // whole process, not for this connection alone.
    if (m_display)
        XSetErrorHandler(IgnoreErrors);
}

XWindows::~XWindows()
{
    if (m_display)
        XCloseDisplay(m_display);
}

XWindowInfo XWindows::Info(unsigned long id)
{
    XWindowInfo info;
    if (!m_display || !id)
        return info;
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(m_display, id, &attrs))
        return info;
    // The id is set only after the window answered, so a window that vanished keeps id 0 and
    // TopLevels leaves it out.
    info.id = id;
    info.name = NameOf(m_display, id);
    Window child = 0;
    // The attributes give a position relative to the parent; translating the window's own origin
    // gives root coordinates at any nesting depth.
    XTranslateCoordinates(m_display, id, DefaultRootWindow(m_display), 0, 0, &info.x, &info.y, &child);
    info.width = attrs.width;
    info.height = attrs.height;
    info.viewable = attrs.map_state == IsViewable;
    return info;
}

std::vector<XWindowInfo> XWindows::TopLevels()
{
    std::vector<XWindowInfo> out;
    if (!m_display)
        return out;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_display, DefaultRootWindow(m_display), &root, &parent, &children, &count))
        return out;
    for (unsigned i = 0; i < count; ++i)
        if (XWindowInfo info = Info(children[i]); info.id)
            out.push_back(info);
    if (children)
        XFree(children);
    return out;
}

XWindowInfo XWindows::Find(const std::string& name, int width, int height)
{
    for (const XWindowInfo& w : TopLevels())
        if (w.name == name && (!width || w.width == width) && (!height || w.height == height))
            return w;
    return {};
}

XWindowInfo XWindows::TopmostAt(int x, int y)
{
    const std::vector<XWindowInfo> all = TopLevels();
    // The list runs from the bottom of the stack up, so the search goes backwards. Right and lower
    // edges are exclusive: x 100 with width 50 covers 100 to 149.
    for (auto it = all.rbegin(); it != all.rend(); ++it)
        if (it->viewable && x >= it->x && x < it->x + it->width && y >= it->y && y < it->y + it->height)
            return *it;
    return {};
}

XWindowInfo XWindows::Focused()
{
    if (!m_display)
        return {};
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(m_display, &focus, &revert);
    const Window rootWindow = DefaultRootWindow(m_display);
    if (focus == None || focus == PointerRoot || focus == rootWindow)
        return {};
    // The focus may sit on a child; its top-level is the root's child above it.
    for (Window w = focus;;) {
        // Each pass moves one level up. For a focused button inside a top-level window, the first
        // pass finds the window as parent, the second finds the root and returns the window. The
        // child list is not needed, but the query allocates it, so it is freed on each pass.
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, w, &root, &parent, &children, &count))
            return {};
        if (children)
            XFree(children);
        if (parent == rootWindow)
            return Info(w);
        if (parent == None)
            return {};
        w = parent;
    }
}

} // namespace testsupport
