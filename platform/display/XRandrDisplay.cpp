/*
 * Answers mode requests from a fresh snapshot of the X server and tells whether a compositing
 * manager runs. CurrentMode, ModeAt and ChangeMode each go through Read, which connects on first
 * use and gathers the modes of one output, so only the connection is kept between calls. The
 * composition query finds its object through a file-wide pointer that BindComposition sets and the
 * destructor clears. WatchComposition opens a second connection, because its thread reads events
 * there while the first one stays with the caller.
 */
#include "platform/display/XRandrDisplay.h"

#include "platform/display/XErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <cmath>
#include <string>

namespace plat {

namespace {

using display::XErrorTrap;

// A depth the server does not list, or a failed list request, falls back to the depth itself as
// the bit count.
int BitsPerPixelOfDepth(::Display* d, int depth)
{
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(d, &count);
    int bpp = depth;
    for (int i = 0; formats && i < count; ++i)
        if (formats[i].depth == depth)
            bpp = formats[i].bits_per_pixel;
    if (formats)
        XFree(formats);
    return bpp;
}

// The display whose composition query is bound (function pointers carry no object).
XRandrDisplay* g_compositionDisplay = nullptr;

std::string CompositionSelectionName(::Display* d) { return "_NET_WM_CM_S" + std::to_string(DefaultScreen(d)); }

// Plain function for the CompositionApi table: returns 0 on success and -1 when no display is
// bound or the query fails. On failure *enabled is still written, as 0.
long QueryCompositionEnabled(int* enabled)
{
    bool running = false;
    const bool ok = g_compositionDisplay && g_compositionDisplay->CompositionQuery(running);
    if (enabled)
        *enabled = ok && running ? 1 : 0;
    return ok ? 0 : -1;
}

} // namespace

// Pixel clock divided by the pixels of one refresh. 148500000 / (2200 * 1125) gives 60. An
// interlaced mode sends half the lines per refresh, so 74250000 / (2200 * 562.5) is also 60;
// double scan sends each line twice. Rounding turns 59.94 into 60.
int RefreshHz(unsigned long dotClock, unsigned hTotal, unsigned vTotal, bool interlaced, bool doubleScan)
{
    if (dotClock == 0 || hTotal == 0 || vTotal == 0)
        return 0;
    double v = double(vTotal);
    if (doubleScan)
        v *= 2;
    if (interlaced)
        v /= 2;
    return int(std::lround(double(dotClock) / (double(hTotal) * v)));
}

// What one Read found. An id of 0 marks a mode that did not come from RandR, and a crtc of 0 means
// there is nothing to switch.
struct XRandrDisplay::Snapshot {
    struct Entry {
        DisplayMode mode;
        RRMode id = 0;
    };
    std::vector<Entry> modes;
    DisplayMode current;
    bool haveCurrent = false;
    RRCrtc crtc = 0;
    RRMode currentId = 0;
};

XRandrDisplay::XRandrDisplay(std::string displayName) : m_name(std::move(displayName)) {}

XRandrDisplay::~XRandrDisplay()
{
    // Unbinding first makes a later composition query fail with -1 instead of calling into a
    // destroyed object.
    if (g_compositionDisplay == this)
        g_compositionDisplay = nullptr;
    if (!m_display)
        return;
    xlib::ReleaseDisplay(static_cast<::Display*>(m_display));
    if (!xlib::ConnectionLost()) // a lost connection was given up by Xlib
        XCloseDisplay(static_cast<::Display*>(m_display));
}

bool XRandrDisplay::Connect()
{
    // The connection is tried once: after a failed open, later calls return false without another
    // attempt.
    if (!m_tried) {
        m_tried = true;
        m_display = XOpenDisplay(m_name.empty() ? nullptr : m_name.c_str());
        xlib::AdoptDisplay(static_cast<::Display*>(m_display), nullptr);
    }
    return m_display != nullptr && !xlib::ConnectionLost();
}

bool XRandrDisplay::Read(Snapshot& snap)
{
    if (!Connect())
        return false;
    ::Display* d = static_cast<::Display*>(m_display);
    const int screen = DefaultScreen(d);
    const Window root = RootWindow(d, screen);
    const int bpp = BitsPerPixelOfDepth(d, DefaultDepth(d, screen));

    int eventBase = 0, errorBase = 0;
    XRRScreenResources* res = nullptr;
    // The "Current" request returns what the server already knows and does not probe the outputs
    // again, which could be slow.
    if (XRRQueryExtension(d, &eventBase, &errorBase))
        res = XRRGetScreenResourcesCurrent(d, root);
    if (res) {
        // An output or CRTC can vanish between two requests. Under the trap such a refusal gives a
        // null result, which the steps below test for.
        XErrorTrap trap(d);
        RROutput chosen = XRRGetOutputPrimary(d, root);
        XRROutputInfo* out = chosen ? XRRGetOutputInfo(d, res, chosen) : nullptr;
        // The primary output counts only when connected; otherwise the first connected output that
        // has modes is taken. Output infos that are not chosen are freed on the way.
        if (!out || out->connection != RR_Connected) {
            if (out)
                XRRFreeOutputInfo(out);
            out = nullptr;
            for (int i = 0; i < res->noutput && !out; ++i) {
                XRROutputInfo* o = XRRGetOutputInfo(d, res, res->outputs[i]);
                if (o && o->connection == RR_Connected && o->nmode > 0)
                    out = o;
                else if (o)
                    XRRFreeOutputInfo(o);
            }
        }
        if (out) {
            for (int i = 0; i < out->nmode; ++i) {
                // An output lists only mode ids; size and timing are in the shared resource list,
                // so each id is looked up there.
                for (int j = 0; j < res->nmode; ++j) {
                    const XRRModeInfo& m = res->modes[j];
                    if (m.id != out->modes[i])
                        continue;
                    Snapshot::Entry e;
                    e.id = m.id;
                    e.mode = {bpp, int(m.width), int(m.height),
                              RefreshHz(m.dotClock, m.hTotal, m.vTotal, (m.modeFlags & RR_Interlace) != 0,
                                        (m.modeFlags & RR_DoubleScan) != 0)};
                    // Callers see whole hertz only, so 59.94 and 60 Hz at one size become the same
                    // mode. The first in the output's order stays, and its id is the one
                    // ChangeMode will set.
                    bool seen = false;
                    for (const auto& have : snap.modes)
                        seen = seen || have.mode == e.mode;
                    if (!seen)
                        snap.modes.push_back(e);
                }
            }
            // A connected output without a CRTC is switched off: its modes are listed, but the
            // current mode then comes from the screen size below.
            if (out->crtc) {
                XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, out->crtc);
                if (crtc && crtc->mode) {
                    snap.crtc = out->crtc;
                    snap.currentId = crtc->mode;
                    for (int j = 0; j < res->nmode; ++j) {
                        const XRRModeInfo& m = res->modes[j];
                        if (m.id == crtc->mode) {
                            snap.current = {bpp, int(m.width), int(m.height),
                                            RefreshHz(m.dotClock, m.hTotal, m.vTotal,
                                                      (m.modeFlags & RR_Interlace) != 0,
                                                      (m.modeFlags & RR_DoubleScan) != 0)};
                            snap.haveCurrent = true;
                        }
                    }
                }
                if (crtc)
                    XRRFreeCrtcInfo(crtc);
            }
            XRRFreeOutputInfo(out);
        }
        XRRFreeScreenResources(res);
    }
    if (!snap.haveCurrent) {
        // No usable RandR output: the screen itself is the one mode.
        snap.current = {bpp, DisplayWidth(d, screen), DisplayHeight(d, screen), 0};
        snap.haveCurrent = true;
    }
    // Keeps index 0 valid after every successful Read. The id 0 stops ChangeMode from sending this
    // made-up mode to the server.
    if (snap.modes.empty())
        snap.modes.push_back({snap.current, 0});
    return true;
}

bool XRandrDisplay::CurrentMode(DisplayMode& out)
{
    Snapshot snap;
    if (!Read(snap))
        return false;
    out = snap.current;
    return true;
}

bool XRandrDisplay::ModeAt(int index, DisplayMode& out)
{
    Snapshot snap;
    // The list is read anew for each index, so a caller counting up until false may see it change
    // midway if outputs change.
    if (index < 0 || !Read(snap) || size_t(index) >= snap.modes.size())
        return false;
    out = snap.modes[size_t(index)].mode;
    return true;
}

DisplayChange XRandrDisplay::ChangeMode(const DisplayMode& mode)
{
    Snapshot snap;
    // The depth is fixed while the server runs, so a request for other bits per pixel is refused
    // before the list is searched.
    if (!Read(snap) || mode.bitsPerPixel != snap.current.bitsPerPixel)
        return DisplayChange::Failed;
    const Snapshot::Entry* target = nullptr;
    for (const auto& e : snap.modes)
        if (e.mode == mode && !target)
            target = &e;
    if (!target)
        return DisplayChange::Failed;
    // The second test compares values, since the running mode may be a duplicate that Read
    // dropped: running at 60 with a listed 59.94 twin needs no switch. Without RandR both ids are
    // 0 and the sole mode matches too.
    if (target->id == snap.currentId || mode == snap.current)
        return DisplayChange::Successful;
    if (!snap.crtc || !target->id)
        return DisplayChange::Failed;

    ::Display* d = static_cast<::Display*>(m_display);
    const Window root = RootWindow(d, DefaultScreen(d));
    // Read has freed its resources, and the server refuses a configuration based on outdated ones,
    // so they are fetched again just before the change.
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, root);
    if (!res)
        return DisplayChange::Failed;
    DisplayChange result = DisplayChange::Failed;
    {
        XErrorTrap trap(d);
        XRRCrtcInfo* crtc = XRRGetCrtcInfo(d, res, snap.crtc);
        if (crtc) {
            // Only the mode id changes; position, rotation and outputs are passed back as the CRTC
            // has them, so the rest of the layout stays.
            const Status st = XRRSetCrtcConfig(d, res, snap.crtc, CurrentTime, crtc->x, crtc->y, target->id,
                                               crtc->rotation, crtc->outputs, crtc->noutput);
            // Both answers count: the status in the reply and an X error. Failed waits for the
            // server, so it must run while the trap is alive.
            if (st == RRSetConfigSuccess && !trap.Failed())
                result = DisplayChange::Successful;
            XRRFreeCrtcInfo(crtc);
        }
    }
    XRRFreeScreenResources(res);
    return result;
}

CompositionApi XRandrDisplay::BindComposition()
{
    g_compositionDisplay = this;
    return {&QueryCompositionEnabled, nullptr};
}

bool XRandrDisplay::CompositionQuery(bool& running)
{
    running = false;
    if (!Connect())
        return false;
    ::Display* d = static_cast<::Display*>(m_display);
    // The return value tells whether the query worked, `running` what it found. No owner is a
    // valid answer: true, with running false.
    XErrorTrap trap(d);
    const Atom selection = XInternAtom(d, CompositionSelectionName(d).c_str(), False);
    const Window owner = selection != None ? XGetSelectionOwner(d, selection) : None;
    if (trap.Failed())
        return false;
    running = owner != None;
    return true;
}

namespace {

// Owns its connection, a stop pipe and one thread. The callback runs on that thread, so it must
// not destroy the watch, whose destructor joins the thread.
class XFixesCompositionWatch : public CompositionWatch {
public:
    XFixesCompositionWatch(::Display* d, int eventBase, std::function<void()> onChange)
        : m_display(d), m_eventBase(eventBase), m_onChange(std::move(onChange))
    {
        xlib::AdoptDisplay(m_display, &m_lost);
        if (::pipe2(m_stop, O_CLOEXEC) == 0)
            m_thread = std::thread([this] { Run(); });
    }
    ~XFixesCompositionWatch() override
    {
        // A byte in the pipe ends the endless poll. The join comes before the pipe and the
        // connection are closed, since the thread uses both until it returns.
        if (m_thread.joinable()) {
            (void)!::write(m_stop[1], "x", 1);
            m_thread.join();
            ::close(m_stop[0]);
            ::close(m_stop[1]);
        }
        xlib::ReleaseDisplay(m_display);
        if (!m_lost && !xlib::ConnectionLost()) // a lost connection was given up by Xlib
            XCloseDisplay(m_display);
    }
    // False when the pipe could not be made, as no thread was started then.
    bool Running() const { return m_thread.joinable(); }

private:
    void Run()
    {
        pollfd fds[2] = {{ConnectionNumber(m_display), POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        while (!m_lost) {
            // Xlib may already have read events from the socket into its own queue, where poll
            // cannot see them. The queue is therefore emptied before each sleep, or a change could
            // wait unnoticed until the next one.
            while (!m_lost && XPending(m_display) > 0) {
                XEvent e;
                XNextEvent(m_display, &e);
                if (e.type == m_eventBase + XFixesSelectionNotify && m_onChange)
                    m_onChange();
            }
            if (m_lost || ::poll(fds, 2, -1) < 0 || (fds[1].revents & POLLIN))
                return;
        }
    }

    ::Display* m_display;
    int m_eventBase;
    std::function<void()> m_onChange;
    int m_stop[2] = {-1, -1};
    std::atomic<bool> m_lost{false};
    std::thread m_thread;
};

} // namespace

std::unique_ptr<CompositionWatch> XRandrDisplay::WatchComposition(std::function<void()> onChange)
{
    if (xlib::ConnectionLost())
        return nullptr;
    ::Display* d = XOpenDisplay(m_name.empty() ? nullptr : m_name.c_str());
    if (!d)
        return nullptr;
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(d, &eventBase, &errorBase)) {
        XCloseDisplay(d);
        return nullptr;
    }
    const Atom selection = XInternAtom(d, CompositionSelectionName(d).c_str(), False);
    // Asks for all three ways an owner can change: a new owner is set, its window is destroyed, or
    // its client disconnects. A manager that crashes is thus noticed too.
    XFixesSelectSelectionInput(d, DefaultRootWindow(d), selection,
                               XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                   XFixesSelectionClientCloseNotifyMask);
    XFlush(d);
    // The first thing the new connection is told is the answer to the
    // selection request: from now on no change is missed.
    XSync(d, False);
    // From here the watch owns the connection, so the failure return below closes it through the
    // destructor.
    auto watch = std::make_unique<XFixesCompositionWatch>(d, eventBase, std::move(onChange));
    if (!watch->Running())
        return nullptr;
    return watch;
}

} // namespace plat
