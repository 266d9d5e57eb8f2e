#pragma once
// Standard controls: labels, buttons, check boxes, radio buttons and
// groups, edits, memos, group boxes, combo boxes and list boxes.
//
// Which changes fire events (the class library's rules):
//   TCheckBox, TRadioButton  OnClick when Checked changes, by the user or
//                            by code; setting the same value fires nothing
//   TRadioGroup              OnClick when ItemIndex changes, either way
//   TEdit, TMemo             OnChange when the text changes, either way
//   TComboBox                OnChange only on the user's choice or typing;
//                            SetItemIndex, SetText and item edits are quiet
//   TListBox                 OnClick only on the user's choice
//   TCheckListBox            OnClickCheck only on the user's toggle
//   TButton                  OnClick on a click or Click(); a ModalResult
//                            button sets its form's ModalResult first
// Item indexes out of range: a radio group selects nothing below 0 and its
// last item above the end; combo and list boxes select nothing.
#include "platform/vcl/Control.h"
#include "platform/vcl/Graphics.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QCheckBox;
class QRadioButton;
class QLineEdit;
class QPlainTextEdit;
class QGroupBox;
class QComboBox;
class QListWidget;
class QButtonGroup;

namespace plat {

class TForm;

// The form a control sits on (through its parents); null when none.
TForm* GetParentForm(const TControl* control);

// Owner drawing: Rect is the item's rectangle in the canvas, which is a
// bitmap of the item's size filled with the state's background and with
// the control's font set; the bitmap is shown when the handler returns.
using TDrawItemEvent = std::function<void(TObject* Control, int Index, const TRect& Rect, int State)>;
using TMeasureItemEvent = std::function<void(TObject* Control, int Index, int& Height)>;

enum TTextLayout { tlTop, tlCenter, tlBottom };

class TLabel : public TControl {
public:
    explicit TLabel(TComponent* owner);
    const char* ClassName() const override { return "TLabel"; }
    void SetCaption(const std::string& text) override;
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool v);
    // False: '&' is shown as it is, not as an accelerator mark.
    bool ShowAccelChar() const { return m_showAccelChar; }
    void SetShowAccelChar(bool v);
    TAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TAlignment a);
    TTextLayout Layout() const { return m_layout; }
    void SetLayout(TTextLayout l);
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool v);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool v);
    void SetColor(std::int32_t color) override;
    TControl* FocusControl() const { return m_focusControl; }
    void SetFocusControl(TControl* c) { m_focusControl = c; }
    // Applies AutoSize now (after a font change made from outside).
    void AdjustBounds();
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

protected:
    void Resized() override { AdjustBounds(); }

private:
    QLabel* Label() const;
    void ApplyAlignment();
    bool m_autoSize = true;
    bool m_showAccelChar = true;
    bool m_wordWrap = false;
    bool m_transparent = false;
    TAlignment m_alignment = taLeftJustify;
    TTextLayout m_layout = tlTop;
    TControl* m_focusControl = nullptr;
};

class TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner);
    const char* ClassName() const override { return "TButton"; }
    void SetCaption(const std::string& text) override;
    int ModalResult() const { return m_modalResult; }
    void SetModalResult(int r) { m_modalResult = r; }
    bool Default() const { return m_default; }
    void SetDefault(bool v);
    bool Cancel() const { return m_cancel; }
    void SetCancel(bool v);
    void Click() override;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

private:
    int m_modalResult = 0;
    bool m_default = false;
    bool m_cancel = false;
};

class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* owner);
    const char* ClassName() const override { return "TCheckBox"; }
    void SetCaption(const std::string& text) override;
    bool Checked() const;
    void SetChecked(bool v);
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

private:
    QCheckBox* Box() const;
};

class TRadioButton : public TWinControl {
public:
    explicit TRadioButton(TComponent* owner);
    const char* ClassName() const override { return "TRadioButton"; }
    void SetCaption(const std::string& text) override;
    bool Checked() const;
    void SetChecked(bool v);
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

private:
    QRadioButton* Button() const;
};

class TEdit : public TWinControl {
public:
    explicit TEdit(TComponent* owner);
    const char* ClassName() const override { return "TEdit"; }
    std::string Caption() const override;
    void SetCaption(const std::string& text) override;
    bool ReadOnly() const;
    void SetReadOnly(bool v);
    void SetMaxLength(int n);
    void SetPasswordChar(char c);
    void SelectAll();
    void SetFocus();
    TNotifyEvent OnChange;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

protected:
    void ApplyColors() override;

private:
    QLineEdit* Edit() const;
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

class TMemo : public TWinControl {
public:
    explicit TMemo(TComponent* owner);
    const char* ClassName() const override { return "TMemo"; }
    // Lines joined with "\n"; "\r\n" and "\n" both break lines on input.
    std::string Caption() const override;
    void SetCaption(const std::string& text) override;
    int LineCount() const;
    std::string Line(int index) const;
    void AddLine(const std::string& line);
    void SetLines(const std::vector<std::string>& lines);
    void ClearLines();
    bool ReadOnly() const;
    void SetReadOnly(bool v);
    void SetScrollBars(TScrollStyle s);
    void SetWordWrap(bool v);
    TNotifyEvent OnChange;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

protected:
    void ApplyColors() override;

private:
    QPlainTextEdit* Memo() const;
};

class TGroupBox : public TWinControl {
public:
    explicit TGroupBox(TComponent* owner);
    const char* ClassName() const override { return "TGroupBox"; }
    void SetCaption(const std::string& text) override;
};

class TRadioGroup : public TWinControl {
public:
    explicit TRadioGroup(TComponent* owner);
    const char* ClassName() const override { return "TRadioGroup"; }
    void SetCaption(const std::string& text) override;

    int ItemCount() const { return static_cast<int>(m_items.size()); }
    std::string Item(int index) const;
    // Replaces the items; the selection is kept when still in range.
    void SetItems(const std::vector<std::string>& items);
    void SetItem(int index, const std::string& text);
    int ItemIndex() const { return m_itemIndex; }
    // Below 0 selects nothing, past the end the last item.
    void SetItemIndex(int index);
    int Columns() const { return m_columns; }
    void SetColumns(int columns);
    void SetItemEnabled(int index, bool enabled);

    bool CanHold(const TControl*) const override { return false; }
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

private:
    void Rebuild();
    void ShowSelection();
    void UpdateTabStop();
    std::vector<std::string> m_items;
    int m_itemIndex = -1;
    int m_columns = 1;
    QButtonGroup* m_group = nullptr;
};

enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
enum TListBoxStyle { lbStandard, lbOwnerDrawFixed, lbOwnerDrawVariable };

// Items with an integer of the caller's own each (the class library's Objects).
class TComboBox : public TWinControl {
public:
    explicit TComboBox(TComponent* owner);
    const char* ClassName() const override { return "TComboBox"; }
    std::string Caption() const override;
    void SetCaption(const std::string& text) override;

    int ItemCount() const;
    std::string Item(int index) const;
    std::int64_t ItemData(int index) const;
    int AddItem(const std::string& text, std::int64_t data = 0);
    void SetItems(const std::vector<std::string>& items);
    void DeleteItem(int index);
    void ClearItems();
    int IndexOf(const std::string& text) const;
    int ItemIndex() const;
    void SetItemIndex(int index);
    TComboBoxStyle Style() const { return m_style; }
    void SetStyle(TComboBoxStyle s);
    int ItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int h);
    void SetDropDownCount(int n);
    bool DroppedDown() const;

    // Valid only while OnDrawItem runs.
    TCanvas* Canvas() const { return m_canvas; }

    TNotifyEvent OnChange;
    TNotifyEvent OnSelect;
    TNotifyEvent OnDropDown;
    TDrawItemEvent OnDrawItem;
    TMeasureItemEvent OnMeasureItem;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

    // Draws item `index` through OnDrawItem into `painter` (the widget's).
    void DrawOwnerItem(QPainter& painter, const QRect& rect, int index, int state);
    bool OwnerDraw() const { return m_style == csOwnerDrawFixed || m_style == csOwnerDrawVariable; }

private:
    QComboBox* Combo() const;
    bool m_quiet = false;
    TComboBoxStyle m_style = csDropDown;
    int m_itemHeight = 16;
    TCanvas* m_canvas = nullptr;
};

class TListBox : public TWinControl {
public:
    explicit TListBox(TComponent* owner);
    const char* ClassName() const override { return "TListBox"; }

    int ItemCount() const;
    std::string Item(int index) const;
    std::int64_t ItemData(int index) const;
    int AddItem(const std::string& text, std::int64_t data = 0);
    void SetItems(const std::vector<std::string>& items);
    void SetItem(int index, const std::string& text);
    void DeleteItem(int index);
    void ClearItems();
    int ItemIndex() const;
    void SetItemIndex(int index);
    bool Selected(int index) const;
    void SetMultiSelect(bool v);
    TListBoxStyle Style() const { return m_style; }
    void SetStyle(TListBoxStyle s);
    int ItemHeight() const { return m_itemHeight; }
    void SetItemHeight(int h);
    int TopIndex() const;
    void SetTopIndex(int index);
    // The item's rectangle in client coordinates; empty when none.
    QRect ItemRect(int index) const;
    int ItemAtPos(const QPoint& p) const;

    TCanvas* Canvas() const { return m_canvas; }
    TDrawItemEvent OnDrawItem;
    TMeasureItemEvent OnMeasureItem;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

    void DrawOwnerItem(QPainter& painter, const QRect& rect, int index, int state);
    bool OwnerDraw() const { return m_style != lbStandard; }

protected:
    QListWidget* List() const;
    // Each new item passes here (check list boxes make it checkable).
    virtual void PrepareItem(int) {}
    bool m_quiet = false;

private:
    TListBoxStyle m_style = lbStandard;
    int m_itemHeight = 16;
    TCanvas* m_canvas = nullptr;
};

class TCheckListBox : public TListBox {
public:
    explicit TCheckListBox(TComponent* owner);
    const char* ClassName() const override { return "TCheckListBox"; }
    bool Checked(int index) const;
    void SetChecked(int index, bool v);
    void SetItemEnabled(int index, bool v);
    TNotifyEvent OnClickCheck;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

protected:
    void PrepareItem(int index) override;
};

} // namespace plat
