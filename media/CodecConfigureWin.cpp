/*
 * Lets the user edit the options of an open compressor and builds its about text. The window holds
 * a copy of the option list in m_options, in the same order as the rows of OptionList, so a row
 * index is also an option index. A change goes through Apply to the compressor, then Refill reads
 * the list afresh, so the display follows what the compressor reports and not what was typed.
 * OkBtn's Tag carries the acceptance from the OK click to Configure, which takes a state snapshot
 * before the window opens and puts it back when the window was not accepted.
 */
#include "media/CodecConfigureWin.h"

#include "core/FormPlacement.h"
#include "core/LanguageFile.h"
#include "core/MessageBoxes.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/StdControls.h"

#include <cmath>
#include <cstdio>

namespace {

std::string Say(const char* key) { return LangStr("CodecConfigure", key); }

// A bound as the user reads it: whole numbers without decimals.
std::string Number(double v)
{
    char text[64];
    // 300.0 gives "300" and 0.5 gives "0.5". From 1e15 on, and for infinity, the first test fails
    // and %g keeps the text short ("1e+15"), so the buffer is large enough for both forms.
    if (std::fabs(v) < 1e15 && v == std::floor(v))
        std::snprintf(text, sizeof text, "%.0f", v);
    else
        std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Decides between ValueChoice and ValueEdit. Filling, entering and reading back a value all ask
// here, so they agree on the control in use. Flags are typed as text although ShowOption lists
// their names.
bool ShownAsChoice(const plat::CodecOption& o)
{
    return o.kind == plat::CodecOptionKind::Choice || o.kind == plat::CodecOptionKind::Switch;
}

// The choice that a value stands for: by name for switches, by number for
// enumerations (the encoder writes those back as numbers).
int ChoiceIndex(const plat::CodecOption& o, const std::string& value)
{
    // A choice named "medium" with number 5 is found by "medium" and by "5"; the first match wins.
    for (size_t i = 0; i < o.choices.size(); ++i)
        if (o.choices[i].name == value || std::to_string(o.choices[i].value) == value)
            return int(i);
    return -1;
}

std::string ShownValue(const plat::CodecOption& o, const std::string& value)
{
    // Choice values may arrive as numbers, so they are turned into names here; a number without a
    // name passes through unchanged.
    if (o.kind == plat::CodecOptionKind::Choice) {
        const int i = ChoiceIndex(o, value);
        if (i >= 0)
            return o.choices[size_t(i)].name;
    }
    return value;
}

} // namespace

TCodecConfigureWin::TCodecConfigureWin(plat::TComponent* owner, plat::IVideoCodec& codec)
    : TForm(owner, "TCODECCONFIGUREWIN"), m_codec(codec)
{
    LoadFormResource("CodecConfigureWin",
                     {
                         plat::Handler("OptionListClick", &TCodecConfigureWin::OptionListClick),
                         plat::Handler("BtnSetValueClick", &TCodecConfigureWin::BtnSetValueClick),
                         plat::Handler("BtnOptionDefaultClick", &TCodecConfigureWin::BtnOptionDefaultClick),
                         plat::Handler("OkBtnClick", &TCodecConfigureWin::OkBtnClick),
                     });
    // The control pointers start out null, so these bindings must come before any use of a control
    // below, Refill included.
    Bind(OptionList, "OptionList");
    Bind(OptionName, "OptionName");
    Bind(OptionHelp, "OptionHelp");
    Bind(RangeLabel, "RangeLabel");
    Bind(DefaultLabel, "DefaultLabel");
    Bind(ValueLabel, "ValueLabel");
    Bind(ValueEdit, "ValueEdit");
    Bind(ValueChoice, "ValueChoice");
    Bind(BtnSetValue, "BtnSetValue");
    Bind(BtnOptionDefault, "BtnOptionDefault");
    Bind(OkBtn, "OkBtn");
    Bind(CancelBtn, "CancelBtn");
    SetDefaultFormFont(*this);
    plat::CodecInfo info;
    (void)m_codec.GetInfo(info); // one that cannot answer shows no description
    SetCaption(Say("Title") + " " + info.description);
    ValueLabel->SetCaption(Say("Value"));
    BtnSetValue->SetCaption(Say("Set"));
    BtnOptionDefault->SetCaption(Say("DefaultButton"));
    OkBtn->SetCaption(Say("Ok"));
    CancelBtn->SetCaption(Say("Cancel"));
    Refill(0);
}

// Meaningful while the window still exists: Configure has to ask before it frees the window.
bool TCodecConfigureWin::Accepted() const { return OkBtn && OkBtn->Tag() == 1; }

// The pointer leads into m_options and dangles after the next Refill, so callers must not keep it
// across Apply.
const plat::CodecOption* TCodecConfigureWin::SelectedOption() const
{
    const int i = OptionList ? OptionList->ItemIndex() : -1;
    return i >= 0 && i < int(m_options.size()) ? &m_options[size_t(i)] : nullptr;
}

bool TCodecConfigureWin::SelectOption(const std::string& name)
{
    for (size_t i = 0; i < m_options.size(); ++i)
        if (m_options[i].name == name) {
            // The details are refreshed by a direct call, so they follow the new row without
            // depending on a click event.
            OptionList->SetItemIndex(int(i));
            ShowOption();
            return true;
        }
    return false;
}

// Fills the control and nothing more; the compressor hears of the value at "Set" or OK. An unknown
// choice gives index -1, which EnteredValue reads as the option's present value.
void TCodecConfigureWin::EnterValue(const std::string& value)
{
    const plat::CodecOption* o = SelectedOption();
    if (!o)
        return;
    if (ShownAsChoice(*o))
        ValueChoice->SetItemIndex(ChoiceIndex(*o, value));
    else
        ValueEdit->SetCaption(value);
}

void TCodecConfigureWin::Refill(int select)
{
    m_options = m_codec.Options();
    OptionList->ClearItems();
    for (const plat::CodecOption& o : m_options)
        OptionList->AddItem(o.name + " = " + ShownValue(o, o.value));
    // With 3 options a request for row 5 becomes row 2; with none, row 0 becomes -1 and ShowOption
    // disables the controls.
    if (select >= int(m_options.size()))
        select = int(m_options.size()) - 1;
    OptionList->SetItemIndex(select);
    ShowOption();
}

void TCodecConfigureWin::ShowOption()
{
    const plat::CodecOption* o = SelectedOption();
    const bool any = o != nullptr;
    BtnSetValue->SetEnabled(any);
    BtnOptionDefault->SetEnabled(any);
    ValueEdit->SetEnabled(any);
    ValueChoice->SetEnabled(any);
    if (!o) {
        OptionName->SetCaption("");
        OptionHelp->SetCaption("");
        RangeLabel->SetCaption("");
        DefaultLabel->SetCaption("");
        return;
    }
    OptionName->SetCaption(o->name);
    OptionHelp->SetCaption(o->help);
    std::string range;
    switch (o->kind) {
    case plat::CodecOptionKind::Integer:
    case plat::CodecOptionKind::Real: range = Say("Range") + " " + Number(o->minimum) + " .. " + Number(o->maximum); break;
    case plat::CodecOptionKind::Choice:
    case plat::CodecOptionKind::Switch:
    case plat::CodecOptionKind::Flags:
        range = Say(o->kind == plat::CodecOptionKind::Flags ? "Flags" : "Choices");
        // The first name follows the label after a blank, later ones after a comma: "a, b, c".
        for (size_t i = 0; i < o->choices.size(); ++i)
            range += (i ? ", " : " ") + o->choices[i].name;
        break;
    case plat::CodecOptionKind::Text: break;
    }
    RangeLabel->SetCaption(range);
    DefaultLabel->SetCaption(Say("Default") + " " + ShownValue(*o, o->defaultValue));
    const bool choice = ShownAsChoice(*o);
    ValueChoice->SetVisible(choice);
    ValueEdit->SetVisible(!choice);
    if (choice) {
        ValueChoice->ClearItems();
        for (const plat::CodecOptionChoice& c : o->choices)
            ValueChoice->AddItem(c.name, c.value);
        // Rows are added in the order of the choices, so the index found there is also the combo
        // box row.
        int at = ChoiceIndex(*o, o->value);
        // A value the encoder holds outside its named choices (-1, "auto")
        // is shown as it is, last, and entering it keeps it.
        if (at < 0 && !o->value.empty()) {
            ValueChoice->AddItem(o->value, 0);
            // With three choices the extra row is number 3, one past the last choice. EnteredValue
            // relies on that to return the held value unchanged.
            at = int(o->choices.size());
        }
        ValueChoice->SetItemIndex(at);
    } else {
        ValueEdit->SetCaption(o->value);
    }
}

bool TCodecConfigureWin::Apply(const std::string& value)
{
    const plat::CodecOption* o = SelectedOption();
    if (!o)
        return false;
    // `value` may itself refer into m_options, as the Default button passes the option's
    // defaultValue. Neither it nor `o` may be used once Refill has replaced the list.
    const std::string name = o->name;
    const bool taken = m_codec.SetOption(name, value) == plat::ICERR_OK;
    if (!taken)
        (void)ShowMsgBox(Caption(), Say("Refused") + "\n" + name + " = " + value, plat::MsgKindError);
    // Runs after a refusal too: the row stays selected and the control goes back to the value the
    // compressor holds.
    Refill(OptionList->ItemIndex());
    return taken;
}

// What the value control holds, as the encoder takes it.
static std::string EnteredValue(const plat::CodecOption& o, plat::TComboBox& choice, plat::TEdit& edit)
{
    if (!ShownAsChoice(o))
        return edit.Caption();
    const int i = choice.ItemIndex();
    // Covers both no selection and the extra row that ShowOption adds for an unnamed value.
    if (i < 0 || i >= int(o.choices.size()))
        return o.value;
    // A switch is sent by name, a choice by number: a chosen "medium" with number 5 is sent as
    // "5".
    return o.kind == plat::CodecOptionKind::Switch ? o.choices[size_t(i)].name
                                                   : std::to_string(o.choices[size_t(i)].value);
}

void TCodecConfigureWin::OptionListClick(plat::TObject*) { ShowOption(); }

void TCodecConfigureWin::BtnSetValueClick(plat::TObject*)
{
    if (const plat::CodecOption* o = SelectedOption())
        Apply(EnteredValue(*o, *ValueChoice, *ValueEdit));
}

void TCodecConfigureWin::BtnOptionDefaultClick(plat::TObject*)
{
    if (const plat::CodecOption* o = SelectedOption())
        Apply(o->defaultValue);
}

void TCodecConfigureWin::OkBtnClick(plat::TObject*)
{
    // A value entered but not set yet counts; one the encoder refuses keeps
    // the window open.
    if (const plat::CodecOption* o = SelectedOption()) {
        const std::string entered = EnteredValue(*o, *ValueChoice, *ValueEdit);
        // An unchanged value is not sent again. After Apply `o` is stale, which is why nothing
        // below reads it.
        if (entered != o->value && !Apply(entered))
            return;
    }
    OkBtn->SetTag(1);
    SetModalResult(plat::mrOk);
}

int32_t CodecDialogsWin::Configure(void*, plat::IVideoCodec& codec)
{
    const uint32_t size = codec.GetStateSize();
    std::vector<uint8_t> before(size);
    // Taken before the window opens, because "Set" changes the open compressor directly. Without a
    // snapshot Cancel has nothing to put back.
    const bool saved = size > 0 && codec.GetState(before.data(), before.size()) == plat::ICERR_OK;
    // The window has no owner, so this function frees it, also when ShowModal throws.
    auto* window = new TCodecConfigureWin(nullptr, codec);
    bool accepted = false;
    try {
        window->ShowModal();
        accepted = window->Accepted();
    } catch (...) {
        window->Free();
        throw;
    }
    window->Free();
    if (accepted)
        return plat::ICERR_OK;
    // the block it gave a moment ago: only a broken codec refuses it back
    if (saved)
        (void)codec.SetState(before.data(), before.size());
    // Leaving without OK gives the caller an error code, so that ICERR_OK stands for accepted
    // changes.
    return plat::ICERR_UNSUPPORTED;
}

// Fields left empty drop their whole line, and the long name appears only beside an encoder name:
// "x264" with long name "H.264" is shown as "x264 (H.264)" after its label.
std::string CodecAboutText(const plat::CodecAboutInfo& info)
{
    std::string text = info.description;
    if (!info.encoder.empty())
        text += "\n" + Say("AboutEncoder") + " " + info.encoder +
                (info.encoderLongName.empty() ? "" : " (" + info.encoderLongName + ")");
    if (!info.version.empty())
        text += "\n" + Say("AboutVersion") + " " + info.version;
    if (!info.licence.empty())
        text += "\n" + Say("AboutLicence") + " " + info.licence;
    return text;
}

int32_t CodecDialogsWin::About(void*, plat::IVideoCodec& codec)
{
    const plat::CodecAboutInfo info = codec.AboutInfo();
    (void)ShowMsgBox(Say("AboutTitle") + " " + info.name, CodecAboutText(info), plat::MsgKindInformation);
    return plat::ICERR_OK;
}
