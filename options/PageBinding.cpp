#include "options/PageBinding.h"

#include "core/TextTrim.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/StdControls.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace opt {

namespace {

int g_failures = 0;

// The hourglass for the length of a load; the previous cursor comes back.
class WaitCursor {
public:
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
    if (index < 0 || index >= group->ItemCount()) {
        switch (range) {
        case OutOfRange::Fallback: index = def; break;
        case OutOfRange::Clamp: break; // the group's own rule
        case OutOfRange::Keep: return;
        }
    }
    group->SetItemIndex(index);
}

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
    } catch (const std::exception&) {
        ++g_failures;
    } catch (...) {
        ++g_failures;
    }
    return false;
}

int GuardFailures() { return g_failures; }

BindingRow Check(std::string control, bool& setting, bool def, std::string subPage)
{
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
    if (group.flag > 0 && flags.Loaded(group.flag))
        return false;
    // The flag comes first: a load step may reach another group's load,
    // which may come back here.
    flags.Set(group.flag);
    WaitCursor wait;
    for (const BindingRow& row : group.rows)
        if (row.load)
            Guard([&] { row.load(form); });
    return true;
}

void SaveGroup(const PageGroup& group, plat::TForm& form, const PageFlags& flags)
{
    if (group.flag > 0 && !flags.Loaded(group.flag))
        return;
    for (const BindingRow& row : group.rows)
        if (row.save)
            Guard([&] { row.save(form); });
}

namespace {
bool InScope(const BindingRow& row, const std::string& visible)
{
    return row.subPage.empty() || row.subPage == visible;
}
} // namespace

bool GroupDiffers(const PageGroup& group, plat::TForm& form, const std::string& visibleSubPage)
{
    for (const BindingRow& row : group.rows) {
        if (!row.differs || !InScope(row, visibleSubPage))
            continue;
        bool d = false;
        if (Guard([&] { d = row.differs(form); }) && d)
            return true;
    }
    return false;
}

void DefaultGroup(const PageGroup& group, plat::TForm& form, const std::string& visibleSubPage)
{
    for (const BindingRow& row : group.rows)
        if (row.setDefault && InScope(row, visibleSubPage))
            Guard([&] { row.setDefault(form); });
}

} // namespace opt
