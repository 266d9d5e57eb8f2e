#pragma once
// The real display services over XRandR on the X display named by $DISPLAY
// (or the name given). The mode list is the primary output's modes (the
// first connected output when none is primary) at the screen's one depth:
// an X server runs at the depth it was started with, so a change to another
// depth is refused (Failed), and no other depth is listed. Sizes and rates
// at the current depth are switched with XRRSetCrtcConfig; X keeps no
// default of its own, so the change lasts for the session.
//
// Bits per pixel are those of the screen depth's pixmap format (depth 24
// is 32 bits per pixel). Frequencies are rounded to whole hertz.
// Composition: the query tells whether a compositing manager runs on the
// display (the owner of the _NET_WM_CM_S<screen> selection). The switch is
// not bound: the compositing manager is a program of its own, which this
// one neither stops nor starts. One display is bound at a time (the last
// to bind); the query fails once it is gone. UI thread only, but for the
// watch's own thread.

#include "platform/display/Display.h"

#include <mutex>
#include <string>
#include <vector>

namespace plat {

class XRandrDisplay : public IDisplay {
public:
    // Empty: $DISPLAY. The connection is made on first use and kept.
    explicit XRandrDisplay(std::string displayName = {});
    ~XRandrDisplay() override;
    XRandrDisplay(const XRandrDisplay&) = delete;
    XRandrDisplay& operator=(const XRandrDisplay&) = delete;

    [[nodiscard]] bool CurrentMode(DisplayMode& out) override;
    [[nodiscard]] bool ModeAt(int index, DisplayMode& out) override;
    [[nodiscard]] DisplayChange ChangeMode(const DisplayMode& mode) override;
    CompositionApi BindComposition() override;
    // A connection of its own and a thread that waits for XFixes' news of
    // the selection's owner; null without XFixes or a display.
    std::unique_ptr<CompositionWatch> WatchComposition(std::function<void()> onChange) override;
    // Whether a compositing manager owns the screen's selection; false when
    // the display cannot be reached.
    bool CompositionQuery(bool& running);

private:
    struct Snapshot;
    bool Connect();
    bool Read(Snapshot& snap);

    std::string m_name;
    void* m_display = nullptr; // Display*
    bool m_tried = false;
};

// Refresh rate in whole hertz of a mode line (0 when it has no timing).
int RefreshHz(unsigned long dotClock, unsigned hTotal, unsigned vTotal, bool interlaced, bool doubleScan);

} // namespace plat
