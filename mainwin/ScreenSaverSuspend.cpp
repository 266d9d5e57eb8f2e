/*
 * Pairs two inhibit holds, one for the screen saver and one for idling, with a flag that stays set
 * from suspend to restore, so repeated calls neither stack holds nor release them twice.
 */
#include "mainwin/ScreenSaverSuspend.h"

#include "core/Settings.h"
#include "core/SystemInfo.h"

namespace {

constexpr const char* kInhibitReason = "Recording";

} // namespace

bool CapTypeSuspendsScreenSaver(int32_t capTypeCode)
{
    return capTypeCode == 1 || capTypeCode == 3 || capTypeCode == 8 || capTypeCode == 11 || capTypeCode == 13;
}

ScreenSaverSuspension::~ScreenSaverSuspension() { RestoreScreenSaver(); }

void ScreenSaverSuspension::SuspendScreenSaver()
{
    if (m_inForce)
        return;
    m_saver = 0;
    m_idle = 0;
    if (!StopScreenSaver)
        return;
    // Set even if both requests return 0, so a further call does not ask again before a restore.
    m_inForce = true;
    m_service = &plat::Inhibitor();
    const std::string application = GetProductCaption();
    m_saver = m_service->Inhibit(plat::InhibitKind::ScreenSaver, application, kInhibitReason);
    m_idle = m_service->Inhibit(plat::InhibitKind::Idle, application, kInhibitReason);
}

void ScreenSaverSuspension::RestoreScreenSaver()
{
    // Cleared before the calls, so that nothing is given back twice.
    const plat::InhibitHandle saver = m_saver;
    const plat::InhibitHandle idle = m_idle;
    plat::IInhibit* service = m_service;
    m_saver = 0;
    m_idle = 0;
    m_service = nullptr;
    m_inForce = false;
    // A nonzero handle implies that m_service was set, so these tests also guard the pointer.
    if (saver)
        service->UnInhibit(saver);
    if (idle)
        service->UnInhibit(idle);
}
