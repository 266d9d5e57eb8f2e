/*
 * Keeps a tree of menu items in step with Qt actions and menus, and converts 16-bit shortcut
 * values to and from text and Qt keys. Setters that affect an item's look store the value first
 * and then let UpdateAction copy the state to the QAction, so the members hold the truth and the
 * action only mirrors it. A user's choice, an opening submenu and a direct call all end in Click.
 * Insert and Detach change the parent's list, the parent's QMenu and the child's parent pointer
 * together, and a dying item leaves its parent through Detach as well. A popup menu is a root item
 * whose QMenu is the one shown.
 */
#include "platform/vcl/Menu.h"
#include "platform/vcl/PropertyTable.h"

#include "platform/vcl/Form.h"
#include "platform/vcl/FormLoader.h"

#include <QAction>
#include <QApplication>
#include <QMenu>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace plat {

// ---- shortcut values

namespace {

// One key in three forms: virtual-key code, name in shortcut text, Qt key. Digits, letters, F1 to
// F24 and the keypad digits are computed from their ranges and are not listed. Two codes can share
// a Qt key, as 0x6D and 0xBD share Qt::Key_Minus, so a search by qt has to choose between them.
struct KeyName {
    std::uint16_t vk;
    const char* name;
    int qt;
};

// Names as the class library writes them.
const KeyName kKeyNames[] = {
    {0x08, "BkSp", Qt::Key_Backspace}, {0x09, "Tab", Qt::Key_Tab},      {0x0D, "Enter", Qt::Key_Return},
    {0x1B, "Esc", Qt::Key_Escape},     {0x20, "Space", Qt::Key_Space},  {0x21, "PgUp", Qt::Key_PageUp},
    {0x22, "PgDn", Qt::Key_PageDown},  {0x23, "End", Qt::Key_End},      {0x24, "Home", Qt::Key_Home},
    {0x25, "Left", Qt::Key_Left},      {0x26, "Up", Qt::Key_Up},        {0x27, "Right", Qt::Key_Right},
    {0x28, "Down", Qt::Key_Down},      {0x2D, "Ins", Qt::Key_Insert},   {0x2E, "Del", Qt::Key_Delete},
    {0x13, "Pause", Qt::Key_Pause},    {0x2C, "PrtSc", Qt::Key_Print},  {0x6A, "Num *", Qt::Key_multiply},
    {0x6B, "Num +", Qt::Key_Plus},     {0x6D, "Num -", Qt::Key_Minus},  {0x6E, "Num .", Qt::Key_Period},
    {0x6F, "Num /", Qt::Key_Slash},    {0xBA, ";", Qt::Key_Semicolon},  {0xBB, "=", Qt::Key_Equal},
    {0xBC, ",", Qt::Key_Comma},        {0xBD, "-", Qt::Key_Minus},      {0xBE, ".", Qt::Key_Period},
    {0xBF, "/", Qt::Key_Slash},        {0xC0, "`", Qt::Key_QuoteLeft},  {0xDB, "[", Qt::Key_BracketLeft},
    {0xDC, "\\", Qt::Key_Backslash},   {0xDD, "]", Qt::Key_BracketRight}, {0xDE, "'", Qt::Key_Apostrophe},
};

// Tries the computed ranges first and the table last. 0x73 gives "F4" (0x73 - 0x70 + 1) and 0x65
// gives "Num 5". An unknown code gives an empty string, which ShortCutToText takes to mean there
// is no shortcut.
std::string KeyText(std::uint16_t vk)
{
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return std::string(1, static_cast<char>(vk));
    if (vk >= 0x70 && vk <= 0x87) { // F1..F24
        std::string s("F");
        s += std::to_string(vk - 0x70 + 1);
        return s;
    }
    if (vk >= 0x60 && vk <= 0x69) {
        std::string s("Num ");
        s += std::to_string(vk - 0x60);
        return s;
    }
    for (const KeyName& k : kKeyNames)
        if (k.vk == vk)
            return k.name;
    return {};
}

// Inverts KeyText by comparing the text with the names KeyText builds for both ranges, so a
// changed name there is followed here. 0 stands for empty or unknown text.
std::uint16_t KeyFromText(const std::string& text)
{
    if (text.empty())
        return 0;
    // A lone letter or digit is its own code: "f" gives 0x46. Other single characters, such as
    // ";", fall through to the table. The inner cast keeps toupper defined for bytes above 0x7F.
    if (text.size() == 1) {
        const auto c = static_cast<unsigned char>(std::toupper(static_cast<unsigned char>(text[0])));
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
            return c;
    }
    for (std::uint16_t vk = 0x70; vk <= 0x87; ++vk)
        if (SameText(text, KeyText(vk)))
            return vk;
    for (std::uint16_t vk = 0x60; vk <= 0x69; ++vk)
        if (SameText(text, KeyText(vk)))
            return vk;
    for (const KeyName& k : kKeyNames)
        if (SameText(text, k.name))
            return k.vk;
    return 0;
}

} // namespace

TShortCut ShortCut(std::uint16_t key, TShiftState shift)
{
    // The high byte is kept for the modifier bits; a wider key code would be read back as
    // modifiers.
    if (key & 0xFF00)
        return 0;
    TShortCut sc = key;
    if (shift & ssShift)
        sc |= scShift;
    if (shift & ssCtrl)
        sc |= scCtrl;
    if (shift & ssAlt)
        sc |= scAlt;
    return sc;
}

std::string ShortCutToText(TShortCut sc)
{
    // The low byte alone names the key. 0x6073 splits into 0x73, scShift and scCtrl and becomes
    // "Shift+Ctrl+F4"; bare modifier bits give an empty string.
    const std::string key = KeyText(static_cast<std::uint16_t>(sc & 0xFF));
    if (key.empty())
        return {};
    std::string text;
    if (sc & scShift)
        text += "Shift+";
    if (sc & scCtrl)
        text += "Ctrl+";
    if (sc & scAlt)
        text += "Alt+";
    return text + key;
}

TShortCut TextToShortCut(const std::string& text)
{
    TShortCut mods = 0;
    std::string rest = text;
    // Strips modifier words until a pass finds none, so their order in the text doesn't matter.
    // "Alt+Ctrl+F4" loses "Alt+" in the first pass and "Ctrl+" in the second, leaving "F4" and the
    // result 0xC073.
    for (;;) {
        bool found = false;
        for (auto [word, bit] : {std::pair<const char*, TShortCut>{"Shift+", scShift}, {"Ctrl+", scCtrl}, {"Alt+", scAlt}}) {
            const std::size_t n = std::char_traits<char>::length(word);
            // "+" alone is a key name ("Num +" aside), so keep one character.
            if (rest.size() > n && SameText(rest.substr(0, n), word)) {
                mods |= bit;
                rest = rest.substr(n);
                found = true;
            }
        }
        if (!found)
            break;
    }
    const std::uint16_t vk = KeyFromText(rest);
    // Modifiers in front of an unknown key are dropped with it, so a caller can test the result
    // against 0.
    return vk ? static_cast<TShortCut>(vk | mods) : 0;
}

int VirtualKeyToQtKey(std::uint16_t vk)
{
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return vk; // Qt uses the same codes for these
    if (vk >= 0x70 && vk <= 0x87)
        return Qt::Key_F1 + (vk - 0x70);
    // Keypad digits share Qt's digit keys, so the trip back is not exact: 0x65 becomes Qt::Key_5,
    // which QtKeyToVirtualKey turns into 0x35.
    if (vk >= 0x60 && vk <= 0x69)
        return Qt::Key_0 + (vk - 0x60);
    for (const KeyName& k : kKeyNames)
        if (k.vk == vk)
            return k.qt;
    return 0;
}

std::uint16_t QtKeyToVirtualKey(int qtKey)
{
    if ((qtKey >= '0' && qtKey <= '9') || (qtKey >= 'A' && qtKey <= 'Z'))
        return static_cast<std::uint16_t>(qtKey);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return static_cast<std::uint16_t>(0x70 + (qtKey - Qt::Key_F1));
    // Qt has a separate key for the keypad's Enter; both it and Key_Return (from the table) end as
    // 0x0D.
    if (qtKey == Qt::Key_Enter)
        return 0x0D;
    // The main-keyboard keys win over the keypad ones of the same Qt code.
    for (const KeyName& k : kKeyNames)
        if (k.qt == qtKey && k.vk >= 0xBA)
            return k.vk;
    // Reached by keys with no entry from 0xBA up: Qt::Key_Plus gives 0x6B here, while
    // Qt::Key_Minus has already been answered with 0xBD.
    for (const KeyName& k : kKeyNames)
        if (k.qt == qtKey)
            return k.vk;
    return 0;
}

namespace {

// An unknown key gives an empty sequence even if modifier bits are set; passed to the action by
// SetShortCut, it clears the earlier shortcut.
QKeySequence SequenceOf(TShortCut sc)
{
    const int key = VirtualKeyToQtKey(static_cast<std::uint16_t>(sc & 0xFF));
    if (!key)
        return {};
    Qt::KeyboardModifiers mods;
    if (sc & scShift)
        mods |= Qt::ShiftModifier;
    if (sc & scCtrl)
        mods |= Qt::ControlModifier;
    if (sc & scAlt)
        mods |= Qt::AltModifier;
    return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(key)));
}

// Follows owners, not menu parents, and begins above c itself. Null means that no form is in the
// chain.
TForm* OwningForm(const TComponent* c)
{
    for (TComponent* o = c->Owner(); o; o = o->Owner())
        if (auto* f = dynamic_cast<TForm*>(o))
            return f;
    return nullptr;
}

} // namespace

// ---- TMenuItem

TMenuItem::TMenuItem(TComponent* owner) : TComponent(owner), m_action(new QAction(nullptr))
{
    // For an unchecked AutoCheck item, Qt has already checked the action; this puts it back to
    // unchecked, and Click then toggles m_checked once and mirrors it. Without the reset, an item
    // that has no AutoCheck would show a mark that Checked denies.
    QObject::connect(m_action, &QAction::triggered, m_action, [this] {
        // Qt toggles a checkable action before it reports the choice; the
        // class library leaves Checked to the handler.
        m_action->setChecked(m_checked);
        Guarded([this] { Click(); });
    });
}

TMenuItem::~TMenuItem()
{
    // The order matters: each dying sub-item calls Detach on this item, which still uses
    // m_subMenu, and the parent's Detach needs this item's m_action to take it out of the menu.
    Clear();
    if (m_parent)
        m_parent->Detach(this);
    delete m_subMenu;
    delete m_action;
}

void TMenuItem::SetCaption(const std::string& caption)
{
    m_caption = caption;
    UpdateAction();
}

void TMenuItem::SetEnabled(bool v)
{
    m_enabled = v;
    UpdateAction();
}

void TMenuItem::SetVisible(bool v)
{
    m_visible = v;
    UpdateAction();
}

void TMenuItem::SetChecked(bool v)
{
    if (m_checked == v)
        return;
    m_checked = v;
    if (v && m_radioItem)
        UncheckGroupSiblings();
    UpdateAction();
}

void TMenuItem::SetRadioItem(bool v)
{
    m_radioItem = v;
    if (m_checked && v)
        UncheckGroupSiblings();
    UpdateAction();
}

void TMenuItem::SetDefault(bool v)
{
    m_default = v;
    UpdateAction();
}

// Writes the siblings' m_checked directly and mirrors each one. An item without a parent has no
// group yet, which is why Insert calls this again for a checked radio item.
void TMenuItem::UncheckGroupSiblings()
{
    if (!m_parent)
        return;
    for (TMenuItem* s : m_parent->m_items)
        if (s != this && s->m_radioItem && s->m_groupIndex == m_groupIndex && s->m_checked) {
            s->m_checked = false;
            s->UpdateAction();
        }
}

void TMenuItem::SetShortCut(TShortCut sc)
{
    m_shortCut = sc;
    m_action->setShortcut(SequenceOf(sc));
    m_action->setShortcutContext(Qt::WindowShortcut);
    AttachShortCutToForm();
}

void TMenuItem::AttachShortCutToForm()
{
    // A shortcut acts only while its action sits in a shown window; the
    // form's window is where the class library looks for it too.
    if (m_shortCut == 0)
        return;
    // The action is added to the form's widget once, however often the shortcut changes. An item
    // with no form above it, or whose form has no widget yet, is left alone.
    if (TForm* f = OwningForm(this))
        if (f->Widget() && !f->Widget()->actions().contains(m_action))
            f->Widget()->addAction(m_action);
}

// Pushes the whole state at once, so a setter needn't know which parts depend on it. Qt answers
// setChecked with toggled, not triggered, so this can't set off Click.
void TMenuItem::UpdateAction()
{
    m_action->setSeparator(IsLine());
    QString text = QString::fromStdString(m_caption);
    // Some styles draw a separator's text beside its line.
    m_action->setText(IsLine() ? QString() : text);
    m_action->setEnabled(m_enabled);
    m_action->setVisible(m_visible);
    // Qt shows a mark only on a checkable action, so a plain item becomes checkable for as long as
    // it is checked.
    const bool checkable = m_checked || m_radioItem || m_autoCheck;
    m_action->setCheckable(checkable);
    m_action->setChecked(m_checked);
    QFont f = m_action->font();
    f.setBold(m_default);
    m_action->setFont(f);
    if (m_subMenu)
        m_subMenu->setTitle(text);
}

int TMenuItem::IndexOf(const TMenuItem* item) const
{
    auto it = std::find(m_items.begin(), m_items.end(), item);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

QMenu* TMenuItem::SubMenu()
{
    if (!m_subMenu) {
        m_subMenu = new QMenu;
        m_subMenu->setTitle(QString::fromStdString(m_caption));
        // The root has no entry in another menu to hang from, and its opening is reported by
        // TPopupMenu::Popup, so it gets neither the link to the action nor the Click on
        // aboutToShow.
        if (!m_isRoot) {
            m_action->setMenu(m_subMenu);
            QObject::connect(m_subMenu, &QMenu::aboutToShow, m_action, [this] { Guarded([this] { Click(); }); });
        }
    }
    return m_subMenu;
}

void TMenuItem::Add(TMenuItem* item) { Insert(Count(), item); }

// Moves the item if it already has a parent, so it never sits in two lists. The item isn't copied,
// and this parent frees it from now on in Clear, Delete or its destructor.
void TMenuItem::Insert(int index, TMenuItem* item)
{
    if (!item || item == this)
        return;
    if (item->m_parent)
        item->m_parent->Remove(item);
    // Clamped after the removal, because that may have shortened this very list. With three items,
    // Add of the first asks for index 3, finds two left and inserts at 2, the end.
    index = std::clamp(index, 0, Count());
    QMenu* menu = SubMenu();
    // A null action makes Qt append. The action is looked up before m_items changes, while index
    // still names the item that will follow.
    QAction* before = index < Count() ? m_items[static_cast<std::size_t>(index)]->m_action : nullptr;
    menu->insertAction(before, item->m_action);
    m_items.insert(m_items.begin() + index, item);
    item->m_parent = this;
    if (item->m_checked && item->m_radioItem)
        item->UncheckGroupSiblings();
}

// Ignores an item that isn't in the list. Nothing is freed, which lets both Remove and the item's
// destructor use it.
void TMenuItem::Detach(TMenuItem* item)
{
    auto it = std::find(m_items.begin(), m_items.end(), item);
    if (it == m_items.end())
        return;
    m_items.erase(it);
    if (m_subMenu)
        m_subMenu->removeAction(item->m_action);
    item->m_parent = nullptr;
}

void TMenuItem::Remove(TMenuItem* item) { Detach(item); }

void TMenuItem::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    delete m_items[static_cast<std::size_t>(index)];
}

void TMenuItem::Clear()
{
    // The loop ends because each destructor calls Detach on this item and so shortens m_items;
    // erasing here as well would drop a second item.
    while (!m_items.empty())
        delete m_items.back();
}

// Looks at direct sub-items only and returns the first match. Ampersands are dropped on both
// sides, so "Open" finds "&Open".
TMenuItem* TMenuItem::Find(const std::string& caption) const
{
    auto strip = [](const std::string& s) {
        std::string r;
        for (char c : s)
            if (c != '&')
                r += c;
        return r;
    };
    for (TMenuItem* i : m_items)
        if (SameText(strip(i->m_caption), strip(caption)))
            return i;
    return nullptr;
}

void TMenuItem::Click()
{
    if (!m_enabled)
        return;
    // A checked radio item stays checked when chosen again; otherwise its group could end up with
    // none. The toggle comes before OnClick, so the handler sees the new state.
    if (m_autoCheck && !(m_radioItem && m_checked))
        SetChecked(!m_checked);
    Fire(OnClick, this);
}

// A null parent fails both casts and ends in the error, with "nothing" as the class name.
void TMenuItem::PlaceIn(TComponent* parent)
{
    if (auto* menu = dynamic_cast<TPopupMenu*>(parent)) {
        menu->Items()->Add(this);
        return;
    }
    if (auto* item = dynamic_cast<TMenuItem*>(parent)) {
        item->Add(this);
        return;
    }
    throw PropError(std::string("a TMenuItem cannot sit inside a ") + (parent ? parent->ClassName() : "nothing"));
}

bool TMenuItem::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TMenuItem>;
    static const P props{
        {"Caption", P::Text(&TMenuItem::SetCaption)},
        {"Checked", P::Bool(&TMenuItem::SetChecked)},
        {"RadioItem", P::Bool(&TMenuItem::SetRadioItem)},
        {"GroupIndex", P::Int(&TMenuItem::SetGroupIndex)},
        {"AutoCheck", P::Bool(&TMenuItem::SetAutoCheck)},
        {"Enabled", P::Bool(&TMenuItem::SetEnabled)},
        {"Visible", P::Bool(&TMenuItem::SetVisible)},
        {"Default", P::Bool(&TMenuItem::SetDefault)},
        {"Hint", P::Text(&TMenuItem::SetHint)},
        {"ImageIndex", P::Int(&TMenuItem::SetImageIndex)},
        {"ShortCut",
         [](TMenuItem& item, const PropValue& value, LoadContext&, const std::string&) {
             // A number is taken as a ready shortcut value. Text is parsed, and since 0 could mean
             // either none or unreadable, only empty text may give it; other text that yields 0 is
             // an error.
             if (value.type() == PropValue::Type::Int) {
                 item.SetShortCut(static_cast<TShortCut>(value.AsInt32()));
                 return;
             }
             const TShortCut sc = TextToShortCut(value.AsString());
             if (sc == 0 && !value.AsString().empty())
                 throw PropError("'" + value.AsString() + "' is not a shortcut");
             item.SetShortCut(sc);
         }},
        {"OnClick", P::Event(&TMenuItem::OnClick)},
    };
    return props.Apply(*this, name, v, ctx) || TComponent::SetProperty(name, v, ctx);
}

// ---- TPopupMenu

TPopupMenu::TPopupMenu(TComponent* owner) : TComponent(owner)
{
    m_root = new TMenuItem(this);
    // Must be set before SubMenu runs, since that is where the root is told apart from ordinary
    // items.
    m_root->m_isRoot = true;
    m_root->SubMenu();
}

TPopupMenu::~TPopupMenu()
{
    // The root goes with the owned components; nothing else to free.
}

QMenu* TPopupMenu::Menu() const { return m_root->SubMenu(); }

// The handler runs while the menu is still hidden, so items it adds, hides or disables are right
// when the menu appears.
void TPopupMenu::Popup(const QPoint& screenPos)
{
    Fire(OnPopup, this);
    Menu()->popup(screenPos);
}

bool TPopupMenu::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TPopupMenu>;
    static const P props{
        {"AutoPopup", P::Bool(&TPopupMenu::SetAutoPopup)},
        {"OnPopup", P::Event(&TPopupMenu::OnPopup)},
        // Item pictures are not drawn; the reference must still resolve.
        {"Images",
         [](TPopupMenu&, const PropValue& value, LoadContext& c, const std::string&) {
             c.Reference<TComponent>(value, [](TComponent*) {});
         }},
    };
    return props.Apply(*this, name, v, ctx) || TComponent::SetProperty(name, v, ctx);
}

void CloseActivePopups()
{
    // Qt returns the topmost popup, so an open submenu is closed before the menu below it. Other
    // popup windows, such as a combo box's list, count too.
    while (QWidget* w = QApplication::activePopupWidget())
        w->close();
}

} // namespace plat
