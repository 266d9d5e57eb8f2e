/*
 * Remembers which tabs are open in a page control with further page controls nested inside its
 * pages, and opens them again later. Saving packs the chain of active page numbers under each
 * visible main page into one 32-bit registry value; the main control's own page has a separate
 * value. Restoring walks the same chain downwards. Packing and unpacking share the level order and
 * byte positions, so they must change together.
 */
#include "options/ActivePages.h"

#include "options/PageBinding.h"
#include "platform/registry/Registry.h"
#include "platform/vcl/ComControls.h"

#include <string>

namespace opt {

void SetActivePageQuiet(plat::TPageControl& control, plat::TTabSheet* page)
{
    // Taken off before the switch and put back after it, so this change doesn't run the handler
    // but later ones do.
    plat::TNotifyEvent handler = control.OnChange;
    control.OnChange = nullptr;
    control.SetActivePage(page);
    control.OnChange = handler;
}

plat::TPageControl* NestedPageControl(const plat::TTabSheet& page)
{
    // Looks at direct children only, and the first page control wins; deeper ones are reached
    // level by level.
    for (int i = 0; i < page.ControlCount(); ++i)
        if (auto* pc = dynamic_cast<plat::TPageControl*>(page.Controls(i)))
            return pc;
    return nullptr;
}

uint32_t PackActivePages(const plat::TTabSheet& mainPage)
{
    uint32_t value = 0;
    const plat::TTabSheet* current = &mainPage;
    for (int level = 1; level <= 4; ++level) {
        plat::TPageControl* nested = NestedPageControl(*current);
        if (!nested)
            break;
        plat::TTabSheet* active = nested->ActivePage();
        if (!active)
            break;
        // Level 1 takes the top byte: page 2 with page 1 inside it gives 0x02010000. The mask
        // keeps a number out of its neighbour's byte, and unused levels stay 0, just like a first
        // page.
        value += static_cast<uint32_t>(active->PageIndex() & 0xFF) << ((4 - level) * 8);
        current = active;
    }
    return value;
}

void UnpackActivePages(const plat::TTabSheet& mainPage, uint32_t value)
{
    const plat::TTabSheet* current = &mainPage;
    for (int level = 1; level <= 4; ++level) {
        plat::TPageControl* nested = NestedPageControl(*current);
        if (!nested)
            return;
        const int idx = static_cast<int>((value >> ((4 - level) * 8)) & 0xFF);
        // A page that is gone or hidden ends the walk; levels already switched stay switched.
        if (idx >= nested->PageCount() || !nested->Pages(idx)->TabVisible())
            return;
        SetActivePageQuiet(*nested, nested->Pages(idx));
        current = nested->Pages(idx);
    }
}

namespace {
// Each main page whose tab shows, with its number.
template <class Fn>
void ForEachVisibleMainPage(plat::TPageControl& main, Fn fn)
{
    // The callback gets the page's position among all pages, hidden ones included, so hiding one
    // doesn't shift the value names of the others.
    for (int i = 0; i < main.PageCount(); ++i) {
        plat::TTabSheet* page = main.Pages(i);
        if (!page)
            break;
        if (page->TabVisible())
            fn(i, *page);
    }
}
} // namespace

// The pages shown at the next opening: a value not kept opens the first page then.
void SaveActivePages(plat::IRegistry& registry, plat::TPageControl& main)
{
    Guard([&] { (void)registry.CreateKey(plat::RegRoot::CurrentUser, kActivePagesKey); });
    if (plat::TTabSheet* active = main.ActivePage())
        Guard([&] {
            (void)registry.WriteDWord(plat::RegRoot::CurrentUser, kActivePagesKey, "ActivePage_999",
                                      static_cast<uint32_t>(active->PageIndex()));
        });
    // Hidden main pages are not written, so a value stored for them earlier stays.
    ForEachVisibleMainPage(main, [&](int i, plat::TTabSheet& page) {
        Guard([&] {
            (void)registry.WriteDWord(plat::RegRoot::CurrentUser, kActivePagesKey, "ActivePage_" + std::to_string(i),
                                      PackActivePages(page));
        });
    });
}

void RestoreActivePages(plat::IRegistry& registry, plat::TPageControl& main)
{
    // without the key the reads below find nothing: the first pages show
    Guard([&] { (void)registry.CreateKey(plat::RegRoot::CurrentUser, kActivePagesKey); });
    uint32_t mainIndex = 0;
    // The stored number is checked against the page count before it is used to fetch a page.
    if (registry.ReadDWord(plat::RegRoot::CurrentUser, kActivePagesKey, "ActivePage_999", mainIndex) ==
            plat::RegResult::Ok &&
        mainIndex < static_cast<uint32_t>(main.PageCount()) && main.Pages(static_cast<int>(mainIndex))->TabVisible())
        SetActivePageQuiet(main, main.Pages(static_cast<int>(mainIndex)));
    ForEachVisibleMainPage(main, [&](int i, plat::TTabSheet& page) {
        uint32_t value = 0;
        if (registry.ReadDWord(plat::RegRoot::CurrentUser, kActivePagesKey, "ActivePage_" + std::to_string(i), value) ==
            plat::RegResult::Ok)
            Guard([&] { UnpackActivePages(page, value); });
    });
}

} // namespace opt
