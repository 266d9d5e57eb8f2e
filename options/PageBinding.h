#pragma once
// The lazy binding of option pages to settings.
//
// A page group is an ordered table of rows. A row is either a plain binding
// (one control, one setting, the conversion, the default and the differs
// rule, made by the helpers below) or a hand-written step of an irregular
// page; both are walked by the same four steps:
//   Load     once per window: the flag is set first, then every row's load
//   Save     only when loaded: every row's save
//   Differs  the rows of the visible sub-page: true when one differs
//   Default  the rows of the visible sub-page: each takes its default
// Every row part runs guarded on its own: a control that refuses a value,
// or a control that is missing, skips that part and the rest still run.
//
// UI thread only. Controls are looked up by name on the form each time, so
// a table can be built before the form is.

#include "platform/vcl/Form.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace opt {

// Runs `fn`; a thrown failure is swallowed and counted (GuardFailures).
// True when `fn` returned normally.
bool Guard(const std::function<void()>& fn);
// Failures swallowed by Guard since the start (tests read the difference).
int GuardFailures();
// What the last swallowed failure said (for a test's message).
const std::string& LastGuardFailure();

// The sub-page scope of a row: the name of the tab sheet that must be the
// visible sub-page of the group for Differs and Default to look at the row;
// empty for every sub-page.
struct BindingRow {
    std::string subPage;
    std::function<void(plat::TForm&)> load;
    std::function<void(plat::TForm&)> save;
    std::function<bool(plat::TForm&)> differs;
    std::function<void(plat::TForm&)> setDefault;
};

// What a radio or list index that the control does not have becomes on load.
enum class OutOfRange {
    Fallback, // the row's default item
    Clamp,    // below 0 selects none, beyond the end selects the last item
    Keep,     // the control keeps what it shows
};

// ---- plain bindings

// A check box and a boolean; differs when the box is not `def`.
BindingRow Check(std::string control, bool& setting, bool def, std::string subPage = {});
// The same, not compared by Differs nor reset by Default.
BindingRow CheckPass(std::string control, bool& setting);
// A radio group and an item index; a failed read stores `def`.
BindingRow Radio(std::string control, int32_t& setting, int def, OutOfRange range, std::string subPage = {});
// The same, not compared by Differs nor reset by Default.
BindingRow RadioPass(std::string control, int32_t& setting, int def, OutOfRange range);
// A spin edit and a number; values outside the edit's range are clamped
// before they reach it. `compare` false: not compared, not reset.
BindingRow Spin(std::string control, int32_t& setting, int def, bool compare, std::string subPage = {});
// A hot-key edit and a 16-bit shortcut.
BindingRow HotKey(std::string control, uint16_t& setting, uint16_t def, std::string subPage = {});
// An edit and a text, trimmed both ways; never differs.
BindingRow TrimmedText(std::string control, std::string& setting);

// A spin edit that shows `setting / scale` and stores its value times
// `scale`, never below `floor`; not compared, not reset.
BindingRow SpinScaled(std::string control, int32_t& setting, int32_t scale, int32_t floor);

// A track bar and a setting in `scale` units. A position off the track is
// refused and `byDefault()` shown; differs from and resets to `byDefault()`.
BindingRow Track(std::string control, int32_t& setting, int32_t scale, std::function<int()> byDefault,
                 std::string subPage = {});

// A radio group whose item i stands for the value items[i]. A stored value
// no item stands for selects `defItem`, and so does Default; no item chosen
// stores the value of `defItem`. `compare` false: not compared, not reset.
BindingRow RadioItemsRow(std::string control, std::vector<int32_t> items, int defItem, std::function<int32_t()> get,
                         std::function<void(int32_t)> set, std::string subPage, bool compare);
template <class T>
BindingRow RadioItems(std::string control, T& setting, std::vector<int32_t> items, int defItem,
                      std::string subPage = {}, bool compare = true)
{
    return RadioItemsRow(
        std::move(control), std::move(items), defItem, [&setting] { return static_cast<int32_t>(setting); },
        [&setting](int32_t v) { setting = static_cast<T>(v); }, std::move(subPage), compare);
}

// A combo box whose items carry the values they stand for as item data
// (through `valueOf` when the data is a key of something else). Load selects
// the first item with the stored value; when none has it, the first item
// with `def`, and without `def` the list keeps its choice. Save stores the
// chosen item's value, `none` when nothing is chosen; an empty list keeps
// the setting. Compared with and reset to `def` when there is one.
struct ComboDataRule {
    std::function<std::optional<int32_t>(std::int64_t data)> valueOf; // null: the data itself
    std::optional<int32_t> def;
    int32_t none = -1;
};
BindingRow ComboData(std::string control, int32_t& setting, ComboDataRule rule, std::string subPage = {});

// A check box that enables other controls: `enables` are enabled while it
// is checked, `greys` are greyed (disabled, the button face colour) while it
// is checked and white otherwise.
struct Enabling {
    std::string check;
    std::vector<std::string> enables;
    std::vector<std::string> greys;
};
// Applies `e` to the form's controls; true when the box is checked.
bool FollowCheck(plat::TForm& form, const Enabling& e);
// The check box bound to `setting`; after its load and its Default the
// controls follow it and `after` (the box's own click step) runs.
BindingRow EnablingCheck(Enabling e, bool& setting, bool def, std::function<void()> after = {},
                         std::string subPage = {});

// ---- hand-written steps

// Runs on load only (visibility handlers, derived controls).
BindingRow OnLoad(std::function<void(plat::TForm&)> fn);
// Runs on save only.
BindingRow OnSave(std::function<void(plat::TForm&)> fn);

// ---- groups

struct PageGroup {
    int flag = 0; // index into the window's loaded flags; 0: none
    std::string name;
    std::vector<BindingRow> rows;
};

// The loaded flags of one window.
class PageFlags {
public:
    bool Loaded(int flag) const { return flag > 0 && flag < kCount && m_flags[flag]; }
    void Set(int flag)
    {
        if (flag > 0 && flag < kCount)
            m_flags[flag] = true;
    }
    static constexpr int kCount = 30;

private:
    bool m_flags[kCount] = {};
};

// The four steps. Load returns false when the group was loaded before.
bool LoadGroup(const PageGroup& group, plat::TForm& form, PageFlags& flags);
// What each row that could not store its value said; empty when all did.
[[nodiscard]] std::vector<std::string> SaveGroup(const PageGroup& group, plat::TForm& form, const PageFlags& flags);
bool GroupDiffers(const PageGroup& group, plat::TForm& form, const std::string& visibleSubPage);
void DefaultGroup(const PageGroup& group, plat::TForm& form, const std::string& visibleSubPage);

} // namespace opt
