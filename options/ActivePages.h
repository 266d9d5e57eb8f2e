#pragma once
// The pages the option window reopens on: the main page control's active
// page and, per visible main page, the active pages of up to four nested
// page controls packed one byte each from the high byte down, stored as
// DWORDs under the settings key's "OptAtvPages" subkey. Indexes count
// hidden tabs; the nested control of a page is its first direct child that
// is a page control. Restoring never runs a change handler.
//
// UI thread only.

#include <cstdint>
#include <string>

namespace plat {
class IRegistry;
class TPageControl;
class TTabSheet;
} // namespace plat

namespace opt {

inline constexpr const char* kActivePagesKey = "Software\\Velmora\\Orvanta\\OptAtvPages\\";

// Makes `page` the active page of `control` with its change handler detached.
void SetActivePageQuiet(plat::TPageControl& control, plat::TTabSheet* page);

// The first direct child of `page` that is a page control; null when none.
plat::TPageControl* NestedPageControl(const plat::TTabSheet& page);

// The packed value of one main page (see above).
uint32_t PackActivePages(const plat::TTabSheet& mainPage);
// Applies a packed value level by level; stops at an index out of range or
// at a hidden tab.
void UnpackActivePages(const plat::TTabSheet& mainPage, uint32_t value);

void SaveActivePages(plat::IRegistry& registry, plat::TPageControl& main);
void RestoreActivePages(plat::IRegistry& registry, plat::TPageControl& main);

} // namespace opt
