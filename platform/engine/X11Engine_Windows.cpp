// X11Engine: finding the game's window (the full-screen program, or the
// window of another program that keeps drawing), its redirection and the
// damage reports that say it drew.
#include "platform/engine/X11EngineConnection.h"

#include <set>

namespace plat {

namespace {

std::string Latin1ToUtf8(const unsigned char* s, size_t n)
{
    std::string out;
    for (size_t i = 0; i < n && s[i]; ++i) {
        if (s[i] < 0x80) {
            out.push_back(char(s[i]));
        } else {
            out.push_back(char(0xC0 | s[i] >> 6));
            out.push_back(char(0x80 | (s[i] & 0x3F)));
        }
    }
    return out;
}

} // namespace

std::vector<Atom> X11Engine::Connection::AtomList(Window w, Atom property)
{
    std::vector<Atom> out;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, w, property, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (type == XA_ATOM && format == 32)
            out.assign(reinterpret_cast<Atom*>(data), reinterpret_cast<Atom*>(data) + count);
        XFree(data);
    }
    return out;
}

bool X11Engine::Connection::HasProperty(Window w, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(display, w, property, 0, 0, False, AnyPropertyType, &type, &format, &count,
                                       &after, &data) == Success &&
                    type != 0;
    if (data)
        XFree(data);
    return ok;
}

std::string X11Engine::Connection::Name(Window w)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, w, netWmName, 0, 1024, False, utf8String, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (type == utf8String && format == 8)
            name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (!name.empty())
        return name;
    XTextProperty text{};
    if (XGetWMName(display, w, &text) && text.value) {
        if (text.encoding == XA_STRING)
            name = Latin1ToUtf8(text.value, text.nitems);
        else
            name.assign(reinterpret_cast<char*>(text.value), text.nitems);
        XFree(text.value);
    }
    return name;
}

Window X11Engine::Connection::Client(Window w, int depth)
{
    if (HasProperty(w, wmState) || depth > 2)
        return w;
    Window rootRet = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(display, w, &rootRet, &parent, &children, &n)) {
        for (unsigned i = n; i-- > 0 && !found;) {
            const Window c = Client(children[i], depth + 1);
            if (HasProperty(c, wmState))
                found = c;
        }
        if (children)
            XFree(children);
    }
    return found ? found : w;
}

unsigned long X11Engine::Connection::Word(Window w, Atom property, Atom kind)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (XGetWindowProperty(display, w, property, 0, 1, False, kind, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        if (type == kind && format == 32 && count == 1)
            value = *reinterpret_cast<unsigned long*>(data); // Xlib gives 32-bit items as longs
        XFree(data);
    }
    return value;
}

std::optional<EngineGame> X11Engine::Connection::Candidate(Window top, Window& client, XWindowAttributes& a)
{
    if (!top || !XGetWindowAttributes(display, top, &a) || a.map_state != IsViewable || a.c_class == InputOnly)
        return std::nullopt;
    client = Client(top);
    const std::vector<Atom> types = AtomList(client, netWmWindowType);
    if (std::find(types.begin(), types.end(), netWmWindowTypeDesktop) != types.end())
        return std::nullopt;
    std::string name = Name(client);
    if (name.empty())
        name = Name(top);
    // Unnamed covers (screen savers, compositor layers) are no program.
    if (name.empty() || Own(top, client))
        return std::nullopt;
    return EngineGame{uint64_t(client), std::move(name), 0, 0};
}

void X11Engine::Connection::FillTarget(Window top, Window client, const XWindowAttributes& a, const Rect& screen, Target& t)
{
    t.top = top;
    t.client = client;
    t.screen = screen;
    // The pixmap's origin is the top-level's outer corner.
    t.inTop = Rect{screen.x - a.x, screen.y - a.y, screen.w, screen.h};
    t.depth = a.depth;
    t.visual = a.visual;
}

std::optional<EngineGame> X11Engine::Connection::ScanFullScreen(Target& target)
{
    XWindowAttributes rootAttr;
    if (!XGetWindowAttributes(display, root, &rootAttr))
        return std::nullopt;
    const int sw = rootAttr.width, sh = rootAttr.height;
    Window rootRet = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(display, root, &rootRet, &parent, &children, &n))
        return std::nullopt;
    std::optional<EngineGame> game;
    // Children come bottom to top.
    for (unsigned i = n; i-- > 0 && !game;) {
        Window client = 0;
        XWindowAttributes a;
        std::optional<EngineGame> seen = Candidate(children[i], client, a);
        if (!seen)
            continue;
        const std::vector<Atom> state = AtomList(client, netWmState);
        const bool fullState = std::find(state.begin(), state.end(), netWmStateFullscreen) != state.end();
        const int bw = a.border_width;
        const bool covers = a.x <= 0 && a.y <= 0 && a.x + a.width + 2 * bw >= sw && a.y + a.height + 2 * bw >= sh;
        if (!fullState && !covers)
            continue;
        Rect r;
        r.x = std::max(0, a.x + bw);
        r.y = std::max(0, a.y + bw);
        r.w = std::min(sw, a.x + bw + a.width) - r.x;
        r.h = std::min(sh, a.y + bw + a.height) - r.y;
        if (r.w < 2 || r.h < 2)
            continue;
        FillTarget(children[i], client, a, r, target);
        seen->width = r.w;
        seen->height = r.h;
        game = std::move(seen);
    }
    if (children)
        XFree(children);
    return game;
}

std::optional<EngineGame> X11Engine::Connection::ScanWindow(Window top, Target& target)
{
    Window client = 0;
    XWindowAttributes a, c;
    std::optional<EngineGame> game = Candidate(top, client, a);
    if (!game || !XGetWindowAttributes(display, client, &c))
        return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(display, client, root, 0, 0, &x, &y, &child))
        return std::nullopt;
    const Rect r{x, y, c.width, c.height};
    if (r.w < 2 || r.h < 2)
        return std::nullopt;
    FillTarget(top, client, a, r, target);
    game->width = r.w;
    game->height = r.h;
    return game;
}

void X11Engine::Connection::Redirect(Window top, Window client)
{
    if (!composite || redirected == top)
        return;
    Unredirect();
    redirected = top;
    redirectedNow = top != 0;
    if (!top)
        return;
    XCompositeRedirectWindow(display, top, CompositeRedirectAutomatic);
    // The new pixmap starts as a copy of the screen, windows above
    // included: the program is asked to draw itself again.
    StartContentWait(top, client);
}

void X11Engine::Connection::Unredirect()
{
    EndContentWait();
    if (composite && redirected)
        XCompositeUnredirectWindow(display, redirected, CompositeRedirectAutomatic);
    redirected = 0;
    redirectedNow = false;
}

void X11Engine::Connection::Follow(const Target* t, bool newGame)
{
    if (!composite)
        return;
    if (!t || !t->top) {
        Unredirect();
        return;
    }
    if (Covered(*t)) {
        if (redirected == t->top && newGame)
            StartContentWait(t->top, t->client);
        Redirect(t->top, t->client);
        return;
    }
    if (!redirected && !newGame)
        return;
    // The screen shows the pixmap's last picture once it is given back, but
    // what it holds is read only after the program drew again (or the wait
    // ran out).
    Unredirect();
    StartContentWait(t->top, newGame ? t->client : 0);
}

bool X11Engine::Connection::TakeStructureEvents()
{
    bool any = false;
    XEvent event;
    while (!lost && XCheckMaskEvent(display, SubstructureNotifyMask, &event))
        any = true;
    if (any)
        stackingChanged = true;
    return any;
}

bool X11Engine::Connection::Covered(const Target& t)
{
    TakeStructureEvents();
    if (!stackingChanged && coveredTop == t.top && coveredArea == t.screen)
        return covered;
    if (Broken())
        return true;
    stackingChanged = false;
    coveredTop = t.top;
    coveredArea = t.screen;
    covered = FindCover(t);
    return covered;
}

bool X11Engine::Connection::FindCover(const Target& t)
{
    // A compositing manager draws the screen itself (shadows, fading
    // windows): the screen is not the game's picture there.
    if (compositingManager && XGetSelectionOwner(display, compositingManager) != 0)
        return true;
    XWindowAttributes rootAttr;
    if (!XGetWindowAttributes(display, root, &rootAttr))
        return true;
    // Off the screen, in part: the screen does not hold all of it.
    if (t.screen.x < 0 || t.screen.y < 0 || t.screen.x + t.screen.w > rootAttr.width ||
        t.screen.y + t.screen.h > rootAttr.height)
        return true;
    Window rootRet = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(display, root, &rootRet, &parent, &children, &n))
        return true;
    bool found = false, cover = false;
    // Children come bottom to top: those after the game are above it.
    for (unsigned i = 0; i < n && !cover; ++i) {
        if (!found) {
            found = children[i] == t.top;
            continue;
        }
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable || a.c_class == InputOnly)
            continue;
        const int bw = a.border_width;
        cover = a.x < t.screen.x + t.screen.w && a.x + a.width + 2 * bw > t.screen.x &&
                a.y < t.screen.y + t.screen.h && a.y + a.height + 2 * bw > t.screen.y;
    }
    if (children)
        XFree(children);
    // A game that is no child of the root any more is read as before until the scan sees it.
    return cover || !found;
}

void X11Engine::Connection::StartContentWait(Window top, Window client)
{
    EndContentWait();
    if (client)
        XClearArea(display, client, 0, 0, 0, 0, True);
    if (damage && !Broken()) {
        // Watched from after the clearing (and the whole window that a
        // new damage object reports), so the first report is the
        // program's own drawing.
        contentDamage = XDamageCreate(display, top, XDamageReportNonEmpty);
        XDamageSubtract(display, contentDamage, 0, 0);
        XSync(display, False);
        DropDamageEvents(contentDamage);
        // A drawing that came during the sync was dropped with the rest, and
        // a non-empty region reports nothing more: empty it again, so that
        // the next drawing is reported instead of the wait running out.
        XDamageSubtract(display, contentDamage, 0, 0);
        contentReady = false;
        contentWaitUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(firstContentWaitMs);
    }
    XFlush(display);
}

void X11Engine::Connection::EndContentWait()
{
    if (contentDamage && !lost)
        XDamageDestroy(display, contentDamage);
    contentDamage = 0;
    contentReady = true;
}

void X11Engine::Connection::DropDamageEvents(Damage drop)
{
    XEvent event;
    while (!lost && XCheckTypedEvent(display, damageEventBase + XDamageNotify, &event)) {
        const auto* notify = reinterpret_cast<const XDamageNotifyEvent*>(&event);
        if (notify->damage != drop)
            OnDamage(*notify);
    }
}

bool X11Engine::Connection::PictureChanged(const Target& t)
{
    if (!damage || Broken())
        return true;
    DropDamageEvents(0);
    return frameDrawn || frameDamageOn != Source(t);
}

void X11Engine::Connection::WatchFrames(Drawable drawable)
{
    if (!damage || Broken())
        return;
    if (frameDamageOn != drawable) {
        StopWatchingFrames();
        frameDamage = XDamageCreate(display, drawable, XDamageReportNonEmpty);
        frameDamageOn = drawable;
    }
    // Emptied again: the next drawing reports itself.
    XDamageSubtract(display, frameDamage, 0, 0);
    frameDrawn = false;
}

void X11Engine::Connection::StopWatchingFrames()
{
    // A window that went took its damage object along: BadDamage is dropped.
    if (frameDamage && !lost)
        XDamageDestroy(display, frameDamage);
    frameDamage = 0;
    frameDamageOn = 0;
    frameDrawn = true;
}

void X11Engine::Connection::OnDamage(const XDamageNotifyEvent& notify)
{
    if (frameDamage && notify.damage == frameDamage) {
        frameDrawn = true;
        return;
    }
    if (contentDamage && notify.damage == contentDamage) {
        EndContentWait();
        return;
    }
    for (auto& [top, w] : watched) {
        if (w.damage != notify.damage)
            continue;
        // A new damage object's first report is the whole window, not a drawing.
        if (w.primed)
            w.drawn.push_back(std::chrono::steady_clock::now());
        w.primed = true;
    }
}

void X11Engine::Connection::StopWatching()
{
    for (auto& [top, w] : watched)
        if (!lost)
            XDamageDestroy(display, w.damage);
    watched.clear();
}

Window X11Engine::Connection::DrawingGameWindow()
{
    if (!damage || Broken())
        return 0;
    using Clock = std::chrono::steady_clock;
    DropDamageEvents(0);
    const auto now = Clock::now();
    Window rootRet = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    std::set<Window> candidates;
    if (XQueryTree(display, root, &rootRet, &parent, &children, &n)) {
        for (unsigned i = 0; i < n; ++i) {
            Window client = 0;
            XWindowAttributes a;
            if (Candidate(children[i], client, a))
                candidates.insert(children[i]);
        }
        if (children)
            XFree(children);
    }
    for (auto it = watched.begin(); it != watched.end();) {
        if (candidates.count(it->first)) {
            ++it;
            continue;
        }
        if (!lost)
            XDamageDestroy(display, it->second.damage); // BadDamage for a destroyed window is dropped
        it = watched.erase(it);
    }
    Window best = 0;
    Clock::time_point bestAt{};
    for (const Window top : candidates) {
        auto [it, added] = watched.try_emplace(top);
        Watched& w = it->second;
        if (added) {
            if (Broken())
                break;
            w.damage = XDamageCreate(display, top, XDamageReportNonEmpty);
            continue;
        }
        // The next drawing is reported again.
        XDamageSubtract(display, w.damage, 0, 0);
        while (!w.drawn.empty() && now - w.drawn.front() > std::chrono::milliseconds(kDrawingSpanMs))
            w.drawn.pop_front();
        if (int(w.drawn.size()) >= kDrawingReports &&
            now - w.drawn.back() <= std::chrono::milliseconds(kDrawingRecentMs) && w.drawn.back() > bestAt) {
            best = top;
            bestAt = w.drawn.back();
        }
    }
    XFlush(display);
    return best;
}

bool X11Engine::Connection::ContentReady()
{
    if (contentReady)
        return true;
    DropDamageEvents(0);
    if (!contentReady && std::chrono::steady_clock::now() >= contentWaitUntil)
        EndContentWait();
    return contentReady;
}

} // namespace plat
