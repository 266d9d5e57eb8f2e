#pragma once
// The mixer layer for rigs whose windows and menus bind a mixer but whose
// tests look at nothing of it: an in-memory mixer without cards, as on a
// machine whose sound devices offer no mixer lines. A rig holds one and
// installs it with its other fakes:
//   testsupport::NoLinesMixer mixer;
//   plat::ScopedPlatform platform{plat::Platform{..., .mixer = &mixer, ...}};
// Tests of the lines themselves build their own plat::FakeMixer, or add a
// card to the rig's (the builder works on it as on any FakeMixer).

#include "platform/mixer/FakeMixer.h"

namespace testsupport {

// A FakeMixer as built: no card until a test adds one.
using NoLinesMixer = plat::FakeMixer;

} // namespace testsupport
