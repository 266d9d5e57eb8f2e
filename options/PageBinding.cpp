/*
 * Builds the rows that tie form controls to settings, and walks tables of them to load, save,
 * compare and reset an option page. The binding helpers capture a control's name by value and a
 * plain setting by reference, so the setting must outlive the row. LoadGroup copies settings into
 * controls and marks the group in PageFlags; SaveGroup copies them back, for a flagged group only
 * after that mark. GroupDiffers and DefaultGroup work on the controls, so a default reaches its
 * setting with the next save. Row steps run through Guard, which keeps the failure count and last
 * message for the whole process.
 */
#include "options/PageBinding.h"

#include "core/TextTrim.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/StdControls.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace opt {

namespace {

// Shared by every Guard call and not locked, which relies on the rule that this code runs on the
// UI thread only.
int g_failures = 0;
std::string g_lastFailure;

// The hourglass for the length of a load; the previous cursor comes back.
class WaitCursor {
public:
    // Loads can nest: an inner one saves the hourglass and puts it back, and the outermost one
    // restores the real cursor. Copying is forbidden because a second destructor would restore the
    // cursor too early.
    WaitCursor() : m_saved(plat::Screen().Cursor()) { plat::Screen().SetCursor(plat::crHourGlass); }
    ~WaitCursor() { plat::Screen().SetCursor(m_saved); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    int m_saved;
};

template <class T>
T* Ctl(plat::TForm& form, const std::string& name)
{
    return form.Find<T>(name);
}

void SetRadioIndex(plat::TRadioGroup* group, int index, int def, OutOfRange range)
{
    // With 3 items, index 5 and def 1, Fallback selects item 1, Clamp hands the 5 on to the group,
    // and Keep leaves the selection alone.
    if (index < 0 || index >= group->ItemCount()) {
        switch (range) {
        case OutOfRange::Fallback: index = def; break;
        case OutOfRange::Clamp: break; // the group's own rule
        case OutOfRange::Keep: return;
        }
    }
    group->SetItemIndex(index);
}

// The common body of Radio and RadioPass. Without compare, differs and setDefault stay empty, and
// the group walks skip empty parts.
BindingRow RadioRow(std::string control, int32_t& setting, int def, OutOfRange range, std::string subPage,
                    bool compare)
{
    BindingRow row;
    row.subPage = std::move(subPage);
    row.load = [control, &setting, def, range](plat::TForm& f) {
        SetRadioIndex(Ctl<plat::TRadioGroup>(f, control), setting, def, range);
    };
    row.save = [control, &setting, def](plat::TForm& f) {
        int32_t v = def;
        // This guard sits inside the row's own step, so a failed read still writes def to the
        // setting and SaveGroup does not report the row as failed. A group with nothing selected
        // stores its -1 as it is.
        Guard([&] { v = Ctl<plat::TRadioGroup>(f, control)->ItemIndex(); });
        setting = v;
    };
    if (compare) {
        row.differs = [control, def](plat::TForm& f) { return Ctl<plat::TRadioGroup>(f, control)->ItemIndex() != def; };
        row.setDefault = [control, def](plat::TForm& f) { Ctl<plat::TRadioGroup>(f, control)->SetItemIndex(def); };
    }
    return row;
}

} // namespace

bool Guard(const std::function<void()>& fn)
{
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        ++g_failures;
        g_lastFailure = e.what();
    } catch (...) {
        // Anything thrown that is not a std::exception carries no text, so a fixed message
        // replaces the previous one and LastGuardFailure never shows an older failure.
        ++g_failures;
        g_lastFailure = "unknown failure";
    }
    return false;
}

int GuardFailures() { return g_failures; }

const std::string& LastGuardFailure() { return g_lastFailure; }

BindingRow Check(std::string control, bool& setting, bool def, std::string subPage)
{
    // Load and save come from CheckPass; only the scope and the two default parts are added here.
    BindingRow row = CheckPass(control, setting);
    row.subPage = std::move(subPage);
    row.differs = [control, def](plat::TForm& f) { return Ctl<plat::TCheckBox>(f, control)->Checked() != def; };
    row.setDefault = [control, def](plat::TForm& f) { Ctl<plat::TCheckBox>(f, control)->SetChecked(def); };
    return row;
}

BindingRow CheckPass(std::string control, bool& setting)
{
    BindingRow row;
    row.load = [control, &setting](plat::TForm& f) { Ctl<plat::TCheckBox>(f, control)->SetChecked(setting); };
    row.save = [control, &setting](plat::TForm& f) { setting = Ctl<plat::TCheckBox>(f, control)->Checked(); };
    return row;
}

BindingRow Radio(std::string control, int32_t& setting, int def, OutOfRange range, std::string subPage)
{
    return RadioRow(std::move(control), setting, def, range, std::move(subPage), true);
}

BindingRow RadioPass(std::string control, int32_t& setting, int def, OutOfRange range)
{
    return RadioRow(std::move(control), setting, def, range, {}, false);
}

BindingRow Spin(std::string control, int32_t& setting, int def, bool compare, std::string subPage)
{
    BindingRow row;
    row.subPage = std::move(subPage);
    row.load = [control, &setting](plat::TForm& f) {
        auto* spin = Ctl<plat::TSpinEdit>(f, control);
        int v = setting;
        // Equal limits mean that the edit has no limits, so the value passes unchanged. std::clamp
        // needs its lower bound first, hence the min and max around limits that may be reversed.
        // With limits 1 and 100, a setting of 250 shows 100, and a later save stores that 100.
        if (spin->MinValue() != spin->MaxValue())
            v = std::clamp(v, std::min(spin->MinValue(), spin->MaxValue()), std::max(spin->MinValue(), spin->MaxValue()));
        spin->SetValue(v);
    };
    row.save = [control, &setting](plat::TForm& f) { setting = Ctl<plat::TSpinEdit>(f, control)->Value(); };
    if (compare) {
        row.differs = [control, def](plat::TForm& f) { return Ctl<plat::TSpinEdit>(f, control)->Value() != def; };
        row.setDefault = [control, def](plat::TForm& f) { Ctl<plat::TSpinEdit>(f, control)->SetValue(def); };
    }
    return row;
}

BindingRow HotKey(std::string control, uint16_t& setting, uint16_t def, std::string subPage)
{
    BindingRow row;
    row.subPage = std::move(subPage);
    row.load = [control, &setting](plat::TForm& f) { Ctl<plat::THotKey>(f, control)->SetHotKey(setting); };
    row.save = [control, &setting](plat::TForm& f) {
        // The control's value is cut to the 16 bits the setting can hold.
        setting = static_cast<uint16_t>(Ctl<plat::THotKey>(f, control)->HotKey());
    };
    row.differs = [control, def](plat::TForm& f) { return Ctl<plat::THotKey>(f, control)->HotKey() != def; };
    row.setDefault = [control, def](plat::TForm& f) { Ctl<plat::THotKey>(f, control)->SetHotKey(def); };
    return row;
}

BindingRow TrimmedText(std::string control, std::string& setting)
{
    BindingRow row;
    row.load = [control, &setting](plat::TForm& f) { Ctl<plat::TEdit>(f, control)->SetText(TrimBlanks(setting)); };
    row.save = [control, &setting](plat::TForm& f) { setting = TrimBlanks(Ctl<plat::TEdit>(f, control)->Text()); };
    return row;
}

BindingRow SpinScaled(std::string control, int32_t& setting, int32_t scale, int32_t floor)
{
    BindingRow row;
    // The division drops the remainder, so a load followed by a save can change the setting: with
    // scale 1000, 1500 shows as 1 and is stored as 1000. The scale must not be 0.
    row.load = [control, &setting, scale](plat::TForm& f) { Ctl<plat::TSpinEdit>(f, control)->SetValue(setting / scale); };
    row.save = [control, &setting, scale, floor](plat::TForm& f) {
        // The floor applies after the multiplication and is in the setting's units: an edit value
        // of 0 with floor 500 stores 500.
        setting = std::max(Ctl<plat::TSpinEdit>(f, control)->Value() * scale, floor);
    };
    return row;
}

// byDefault is called each time a default is needed, not once when the row is built, so it may
// depend on the present state.
BindingRow Track(std::string control, int32_t& setting, int32_t scale, std::function<int()> byDefault,
                 std::string subPage)
{
    BindingRow row;
    row.subPage = std::move(subPage);
    row.load = [control, &setting, scale, byDefault](plat::TForm& f) {
        auto* track = Ctl<plat::TTrackBar>(f, control);
        // Whole steps only: with scale 10, a setting of 257 gives position 25 and is saved as 250.
        const int pos = setting / scale;
        track->SetPosition(pos >= track->Min() && pos <= track->Max() ? pos : byDefault());
    };
    row.save = [control, &setting, scale](plat::TForm& f) { setting = Ctl<plat::TTrackBar>(f, control)->Position() * scale; };
    row.differs = [control, byDefault](plat::TForm& f) { return Ctl<plat::TTrackBar>(f, control)->Position() != byDefault(); };
    row.setDefault = [control, byDefault](plat::TForm& f) { Ctl<plat::TTrackBar>(f, control)->SetPosition(byDefault()); };
    return row;
}

BindingRow RadioItemsRow(std::string control, std::vector<int32_t> items, int defItem, std::function<int32_t()> get,
                         std::function<void(int32_t)> set, std::string subPage, bool compare)
{
    BindingRow row;
    row.subPage = std::move(subPage);
    row.load = [control, items, defItem, get](plat::TForm& f) {
        // The first matching item wins when a value occurs twice. With items 0, 5 and 10, a stored
        // 5 selects item 1, while 7 selects defItem.
        const auto it = std::find(items.begin(), items.end(), get());
        Ctl<plat::TRadioGroup>(f, control)->SetItemIndex(it == items.end() ? defItem : int(it - items.begin()));
    };
    row.save = [control, items, defItem, set](plat::TForm& f) {
        // The index is tested for being negative before it is converted to an unsigned size. If
        // defItem itself lies outside the items, at() throws, the setter is not called and
        // SaveGroup reports the row.
        const int item = Ctl<plat::TRadioGroup>(f, control)->ItemIndex();
        set(items.at(size_t(item >= 0 && size_t(item) < items.size() ? item : defItem)));
    };
    if (compare) {
        row.differs = [control, defItem](plat::TForm& f) { return Ctl<plat::TRadioGroup>(f, control)->ItemIndex() != defItem; };
        row.setDefault = [control, defItem](plat::TForm& f) { Ctl<plat::TRadioGroup>(f, control)->SetItemIndex(defItem); };
    }
    return row;
}

namespace {

// An empty result means that the item stands for no value: nothing is chosen, the index is outside
// the list, or valueOf does not know the data.
std::optional<int32_t> ComboValue(plat::TComboBox* list, const ComboDataRule& rule, int item)
{
    if (item < 0 || item >= list->ItemCount())
        return std::nullopt;
    const std::int64_t data = list->ItemData(item);
    return rule.valueOf ? rule.valueOf(data) : std::optional<int32_t>(static_cast<int32_t>(data));
}

// An empty optional never equals a number, so items without a value are passed over. Returns -1
// when no item has the value.
int FirstComboItem(plat::TComboBox* list, const ComboDataRule& rule, int32_t value)
{
    for (int i = 0; i < list->ItemCount(); ++i)
        if (ComboValue(list, rule, i) == value)
            return i;
    return -1;
}

} // namespace

BindingRow ComboData(std::string control, int32_t& setting, ComboDataRule rule, std::string subPage)
{
    BindingRow row;
    row.subPage = std::move(subPage);
    row.load = [control, &setting, rule](plat::TForm& f) {
        auto* list = Ctl<plat::TComboBox>(f, control);
        int item = FirstComboItem(list, rule, setting);
        // The default is tried only after the stored value was not found. If neither is in the
        // list, the selection stays as it was.
        if (item < 0 && rule.def)
            item = FirstComboItem(list, rule, *rule.def);
        if (item >= 0)
            list->SetItemIndex(item);
    };
    row.save = [control, &setting, rule](plat::TForm& f) {
        auto* list = Ctl<plat::TComboBox>(f, control);
        // An empty list says nothing about the user's choice, so the setting survives. In a filled
        // list, no selection or an item without a value stores rule.none.
        if (list->ItemCount() > 0)
            setting = ComboValue(list, rule, list->ItemIndex()).value_or(rule.none);
    };
    if (rule.def) {
        row.differs = [control, rule](plat::TForm& f) {
            auto* list = Ctl<plat::TComboBox>(f, control);
            // Both sides are optionals and def has a value here, so a list with nothing chosen
            // counts as different.
            return ComboValue(list, rule, list->ItemIndex()) != rule.def;
        };
        row.setDefault = [control, rule](plat::TForm& f) {
            auto* list = Ctl<plat::TComboBox>(f, control);
            // When no item carries the default, the selection is left alone and the row goes on
            // reporting a difference.
            if (const int item = FirstComboItem(list, rule, *rule.def); item >= 0)
                list->SetItemIndex(item);
        };
    }
    return row;
}

bool FollowCheck(plat::TForm& form, const Enabling& e)
{
    // In VCL colours the high byte 0xFF marks an index into the system colours, so both follow the
    // desktop's colour scheme instead of being fixed shades.
    constexpr int32_t kButtonFace = static_cast<int32_t>(0xFF00000Fu);
    constexpr int32_t kWindow = static_cast<int32_t>(0xFF000005u);
    const bool checked = Ctl<plat::TCheckBox>(form, e.check)->Checked();
    for (const std::string& name : e.enables)
        Ctl<plat::TControl>(form, name)->SetEnabled(checked);
    // These work against the box: checked disables them and unchecked enables them, the opposite
    // of the list above.
    for (const std::string& name : e.greys) {
        auto* c = Ctl<plat::TControl>(form, name);
        c->SetColor(checked ? kButtonFace : kWindow);
        c->SetEnabled(!checked);
    }
    return checked;
}

BindingRow EnablingCheck(Enabling e, bool& setting, bool def, std::function<void()> after, std::string subPage)
{
    // Check supplies save, differs and the scope. Its load and setDefault are replaced below,
    // because setting the box must also update the controls that depend on it.
    BindingRow row = Check(e.check, setting, def, std::move(subPage));
    row.load = [e, &setting, after](plat::TForm& f) {
        Ctl<plat::TCheckBox>(f, e.check)->SetChecked(setting);
        // FollowCheck reads the box, so the box must be set first. The after step comes last and
        // finds the dependent controls already updated.
        FollowCheck(f, e);
        if (after)
            after();
    };
    row.setDefault = [e, def, after](plat::TForm& f) {
        Ctl<plat::TCheckBox>(f, e.check)->SetChecked(def);
        FollowCheck(f, e);
        if (after)
            after();
    };
    return row;
}

BindingRow OnLoad(std::function<void(plat::TForm&)> fn)
{
    BindingRow row;
    row.load = std::move(fn);
    return row;
}

BindingRow OnSave(std::function<void(plat::TForm&)> fn)
{
    BindingRow row;
    row.save = std::move(fn);
    return row;
}

bool LoadGroup(const PageGroup& group, plat::TForm& form, PageFlags& flags)
{
    // A group with flag 0 is never remembered as loaded, so each call loads it again.
    if (group.flag > 0 && flags.Loaded(group.flag))
        return false;
    // The flag comes first: a load step may reach another group's load,
    // which may come back here.
    flags.Set(group.flag);
    WaitCursor wait;
    // A failing row does not stop the later ones, and the group stays marked as loaded. Rows run
    // in table order, so a step that relies on another control must come after that control's row.
    for (const BindingRow& row : group.rows)
        if (row.load)
            Guard([&] { row.load(form); });
    return true;
}

std::vector<std::string> SaveGroup(const PageGroup& group, plat::TForm& form, const PageFlags& flags)
{
    std::vector<std::string> failed;
    // Controls that were never loaded do not show the settings, so saving them would overwrite
    // stored values with whatever the form started with.
    if (group.flag > 0 && !flags.Loaded(group.flag))
        return failed;
    for (const BindingRow& row : group.rows)
        if (row.save && !Guard([&] { row.save(form); }))
            failed.push_back(LastGuardFailure());
    return failed;
}

namespace {
bool InScope(const BindingRow& row, const std::string& visible)
{
    // Only Differs and Default ask this; load and save take the rows of all sub-pages.
    return row.subPage.empty() || row.subPage == visible;
}
} // namespace

bool GroupDiffers(const PageGroup& group, plat::TForm& form, const std::string& visibleSubPage)
{
    for (const BindingRow& row : group.rows) {
        if (!row.differs || !InScope(row, visibleSubPage))
            continue;
        // A comparison that throws leaves this false, so an unreadable control does not make the
        // group differ.
        bool d = false;
        if (Guard([&] { d = row.differs(form); }) && d)
            return true;
    }
    return false;
}

void DefaultGroup(const PageGroup& group, plat::TForm& form, const std::string& visibleSubPage)
{
    // Defaults are applied in table order, and a row that fails is skipped without a report to the
    // caller.
    for (const BindingRow& row : group.rows)
        if (row.setDefault && InScope(row, visibleSubPage))
            Guard([&] { row.setDefault(form); });
}

} // namespace opt
