#pragma once
// Menus: TMenuItem over a QAction (and a QMenu once it has items),
// TPopupMenu with its item tree, and shortcut values.
//
// The class library's rules, which callers rely on:
//   - Click() runs OnClick only while the item is enabled (AutoCheck items
//     toggle first); the user's choice in a shown menu goes the same way;
//   - an item with a submenu gets its OnClick when the submenu opens;
//   - checking a RadioItem unchecks the RadioItems of the same GroupIndex
//     under the same parent; Checked never changes by itself otherwise;
//   - TPopupMenu::Popup runs OnPopup before the menu shows; the call returns
//     at once (the choice arrives later through the event loop).
// An item frees its sub-items when it goes, and leaves its parent.
#include "platform/vcl/Component.h"

#include <QPoint>

#include <cstdint>
#include <string>
#include <vector>

class QAction;
class QMenu;

namespace plat {

class TPopupMenu;

// Shortcut values: virtual-key code plus these modifier bits; 0 is none.
using TShortCut = std::uint16_t;
constexpr TShortCut scShift = 0x2000;
constexpr TShortCut scCtrl = 0x4000;
constexpr TShortCut scAlt = 0x8000;

TShortCut ShortCut(std::uint16_t key, TShiftState shift);
// "Shift+Ctrl+Alt+F4" order; "" for 0 or a key without a name.
std::string ShortCutToText(TShortCut shortCut);
// The reverse, ignoring case of the modifier words and key names; 0 when the
// text names no key.
TShortCut TextToShortCut(const std::string& text);
// Virtual-key codes and Qt keys; 0 where there is no counterpart.
int VirtualKeyToQtKey(std::uint16_t vk);
std::uint16_t QtKeyToVirtualKey(int qtKey);

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(TComponent* owner);
    ~TMenuItem() override;
    const char* ClassName() const override { return "TMenuItem"; }

    const std::string& Caption() const { return m_caption; }
    void SetCaption(const std::string& caption); // "-" makes a separator
    bool IsLine() const { return m_caption == "-"; }
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool v);
    bool Visible() const { return m_visible; }
    void SetVisible(bool v);
    bool Checked() const { return m_checked; }
    void SetChecked(bool v);
    bool RadioItem() const { return m_radioItem; }
    void SetRadioItem(bool v);
    int GroupIndex() const { return m_groupIndex; }
    void SetGroupIndex(int v) { m_groupIndex = v; }
    bool AutoCheck() const { return m_autoCheck; }
    void SetAutoCheck(bool v) { m_autoCheck = v; }
    bool Default() const { return m_default; }
    void SetDefault(bool v);
    TShortCut ShortCut() const { return m_shortCut; }
    void SetShortCut(TShortCut sc);
    const std::string& Hint() const { return m_hint; }
    void SetHint(const std::string& hint) { m_hint = hint; }
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int i) { m_imageIndex = i; }

    // Data of the program's own, beside Tag.
    std::int64_t Data() const { return m_data; }
    void SetData(std::int64_t v) { m_data = v; }
    const std::string& DataText() const { return m_dataText; }
    void SetDataText(const std::string& v) { m_dataText = v; }

    // The item tree.
    TMenuItem* Parent() const { return m_parent; }
    int Count() const { return static_cast<int>(m_items.size()); }
    TMenuItem* Items(int index) const { return m_items.at(static_cast<std::size_t>(index)); }
    int IndexOf(const TMenuItem* item) const;
    int MenuIndex() const { return m_parent ? m_parent->IndexOf(this) : -1; }
    void Add(TMenuItem* item);
    void Insert(int index, TMenuItem* item);
    // Takes the item out (it is not freed).
    void Remove(TMenuItem* item);
    // Frees the item at index.
    void Delete(int index);
    // Frees every sub-item.
    void Clear();
    TMenuItem* Find(const std::string& caption) const;

    void Click();
    TNotifyEvent OnClick;

    QAction* Action() const { return m_action; }
    // The submenu (made on first use).
    QMenu* SubMenu();

    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;
    void PlaceIn(TComponent* parent) override;

private:
    friend class TPopupMenu;
    void UpdateAction();
    void UncheckGroupSiblings();
    void AttachShortCutToForm();
    void Detach(TMenuItem* item);

    QAction* m_action = nullptr;
    QMenu* m_subMenu = nullptr;
    TMenuItem* m_parent = nullptr;
    std::vector<TMenuItem*> m_items;
    bool m_isRoot = false;
    std::string m_caption;
    std::string m_hint;
    bool m_enabled = true;
    bool m_visible = true;
    bool m_checked = false;
    bool m_radioItem = false;
    bool m_autoCheck = false;
    bool m_default = false;
    int m_groupIndex = 0;
    int m_imageIndex = -1;
    TShortCut m_shortCut = 0;
    std::int64_t m_data = 0;
    std::string m_dataText;
};

class TPopupMenu : public TComponent {
public:
    explicit TPopupMenu(TComponent* owner);
    ~TPopupMenu() override;
    const char* ClassName() const override { return "TPopupMenu"; }

    // The root item; its sub-items are the menu.
    TMenuItem* Items() const { return m_root; }
    bool AutoPopup() const { return m_autoPopup; }
    void SetAutoPopup(bool v) { m_autoPopup = v; }
    // The control that was right-clicked last (set by the control).
    TComponent* PopupComponent() const { return m_popupComponent; }
    void SetPopupComponent(TComponent* c) { m_popupComponent = c; }

    // Runs OnPopup, then shows the menu at the screen point.
    void Popup(const QPoint& screenPos);
    void Popup(int x, int y) { Popup(QPoint(x, y)); }
    QMenu* Menu() const;

    TNotifyEvent OnPopup;

    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

private:
    TMenuItem* m_root = nullptr;
    bool m_autoPopup = true;
    TComponent* m_popupComponent = nullptr;
};

// Closes every open popup menu (in place of posting Escape keys at them).
void CloseActivePopups();

} // namespace plat
