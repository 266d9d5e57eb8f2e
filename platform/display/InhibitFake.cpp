/*
 * Grants holds from a map in memory instead of a bus, so that tests can inspect them. Inhibit
 * refuses kinds listed as unavailable, and UnInhibit counts releases that match no entry.
 */
#include "platform/display/InhibitFake.h"

#include <algorithm>

namespace plat {

InhibitHandle InhibitFake::Inhibit(InhibitKind kind, const std::string& application, const std::string& reason)
{
    ++m_inhibitCalls;
    if (std::find(m_unavailable.begin(), m_unavailable.end(), kind) != m_unavailable.end())
        return 0;
    const InhibitHandle handle = m_next++;
    m_holds.emplace(handle, Hold{kind, application, reason});
    return handle;
}

bool InhibitFake::UnInhibit(InhibitHandle handle)
{
    if (m_holds.erase(handle) == 0) {
        ++m_strayReleases;
        return false;
    }
    return true;
}

void InhibitFake::SetAvailable(InhibitKind kind, bool available)
{
    // Removed first either way, so a kind made unavailable twice is still listed once. Holds
    // already granted stay.
    std::erase(m_unavailable, kind);
    if (!available)
        m_unavailable.push_back(kind);
}

int InhibitFake::HeldCount(InhibitKind kind) const
{
    return static_cast<int>(
        std::count_if(m_holds.begin(), m_holds.end(), [kind](const auto& entry) { return entry.second.kind == kind; }));
}

} // namespace plat
