#pragma once
// The test inhibit service: keeps the holds it grants, with who asked and
// why, so that a test can see what is held at any moment. Each kind can be
// made unavailable (no service). Releases of a handle that is not held are
// counted: a caller that gives a hold back twice shows there. UI thread.

#include "platform/display/Inhibit.h"

#include <map>
#include <string>
#include <vector>

namespace plat {

class InhibitFake : public IInhibit {
public:
    struct Hold {
        InhibitKind kind = InhibitKind::ScreenSaver;
        std::string application;
        std::string reason;
    };

    InhibitHandle Inhibit(InhibitKind kind, const std::string& application, const std::string& reason) override;
    bool UnInhibit(InhibitHandle handle) override;

    // False: Inhibit of this kind answers 0, as with no service on the bus.
    void SetAvailable(InhibitKind kind, bool available);

    // Holds of `kind` held now.
    int HeldCount(InhibitKind kind) const;
    const std::map<InhibitHandle, Hold>& Holds() const { return m_holds; }
    // Inhibit calls made, granted or not.
    int InhibitCalls() const { return m_inhibitCalls; }
    // UnInhibit calls for a handle that was not held.
    int StrayReleases() const { return m_strayReleases; }

private:
    std::map<InhibitHandle, Hold> m_holds;
    std::vector<InhibitKind> m_unavailable;
    InhibitHandle m_next = 1;
    int m_inhibitCalls = 0;
    int m_strayReleases = 0;
};

} // namespace plat
