#pragma once
// Powering the computer off through logind: org.freedesktop.login1.Manager
// PowerOff on the system bus, with interactive=false and the message's own
// interactive-authorisation flag clear, so the login manager either allows it
// at once (as the desktop's polkit rules let a local active user) or refuses;
// it never waits on a password prompt.

#include "platform/system/System.h"

#include <string>

namespace plat {

inline constexpr int kPowerOffTimeoutMs = 5000;

// An empty busAddress is the system bus. Needs a QCoreApplication; without
// one, and without a bus or a login manager on it, the answer is a refusal
// that says so.
PowerOffAnswer LoginPowerOff(const std::string& busAddress, int timeoutMs);

} // namespace plat
