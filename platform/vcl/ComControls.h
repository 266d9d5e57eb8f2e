#pragma once
// Common controls: page controls and tab sheets, the tab control, track
// bars, progress bars, spin edits, the report list view, the hot-key edit
// and the 16-colour grid.
//
// Which changes fire events (the class library's rules):
//   TPageControl, TTabControl  OnChange only when the user picks a tab;
//                              SetActivePage / SetTabIndex are quiet
//   TTrackBar                  OnChange on every new Position, also from code
//   TSpinEdit                  OnChange on every new Value, also from code
//   THotKey                    OnChange only on the user's key
//   TColorGrid                 OnChange when an index changes, either way
// Track bars and spin edits clamp values to their range.
#include "platform/vcl/Control.h"
#include "platform/vcl/Graphics.h"
#include "platform/vcl/Menu.h"

#include <cstdint>
#include <string>
#include <vector>

class QTabWidget;
class QTabBar;
class QSlider;
class QProgressBar;
class QSpinBox;
class QTreeWidget;
class QLineEdit;

namespace plat {

class TPageControl;
class PageTabBar;

class TTabSheet : public TWinControl {
public:
    explicit TTabSheet(TComponent* owner);
    const char* ClassName() const override { return "TTabSheet"; }
    void SetCaption(const std::string& text) override;
    TPageControl* PageControl() const;
    // Index among all pages, hidden tabs included.
    int PageIndex() const;
    bool TabVisible() const { return m_tabVisible; }
    void SetTabVisible(bool v);
    void PlaceIn(TComponent* parent) override;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

private:
    bool m_tabVisible = true;
};

class TPageControl : public TWinControl {
public:
    explicit TPageControl(TComponent* owner);
    const char* ClassName() const override { return "TPageControl"; }
    int PageCount() const { return static_cast<int>(m_pages.size()); }
    TTabSheet* Pages(int index) const;
    int IndexOfPage(const TTabSheet* page) const;
    TTabSheet* ActivePage() const;
    void SetActivePage(TTabSheet* page);
    int ActivePageIndex() const;
    void SetActivePageIndex(int index);
    bool MultiLine() const { return m_multiLine; }
    // Multi-line: the tabs wrap into rows instead of scrolling (PageTabBar.h).
    void SetMultiLine(bool v);
    TNotifyEvent OnChange;

    bool CanHold(const TControl* child) const override;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;
    QTabWidget* Tabs() const;
    PageTabBar* TabBar() const;

protected:
    friend class TTabSheet;
    void InsertControl(TControl* c) override;
    void RemoveControl(TControl* c) override;

private:
    std::vector<TTabSheet*> m_pages;
    bool m_quiet = false;
    bool m_multiLine = false;
};

// Tabs over one client area; the children stay the same for every tab.
class TTabControl : public TWinControl {
public:
    explicit TTabControl(TComponent* owner);
    const char* ClassName() const override { return "TTabControl"; }
    int TabCount() const;
    std::string Tab(int index) const;
    void SetTabs(const std::vector<std::string>& tabs);
    int TabIndex() const;
    void SetTabIndex(int index);
    TNotifyEvent OnChange;
    QRect ClientRectForAlign() const override;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

protected:
    void Resized() override;

private:
    QTabBar* m_bar = nullptr;
    bool m_quiet = false;
};

enum TTrackBarOrientation { trHorizontal, trVertical };
enum TTickMark { tmBottomRight, tmTopLeft, tmBoth };
enum TTickStyle { tsNone, tsAuto, tsManual };

class TTrackBar : public TWinControl {
public:
    explicit TTrackBar(TComponent* owner);
    const char* ClassName() const override { return "TTrackBar"; }
    int Min() const;
    int Max() const;
    int Position() const;
    void SetMin(int v);
    void SetMax(int v);
    void SetPosition(int v);
    void SetOrientation(TTrackBarOrientation o);
    void SetFrequency(int f);
    void SetLineSize(int n);
    void SetPageSize(int n);
    void SetTickMarks(TTickMark t);
    void SetTickStyle(TTickStyle t);
    TNotifyEvent OnChange;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

private:
    QSlider* Slider() const;
    TTickMark m_tickMarks = tmBottomRight;
    TTickStyle m_tickStyle = tsAuto;
    void ApplyTicks();
};

enum TProgressBarOrientation { pbHorizontal, pbVertical };

class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* owner);
    const char* ClassName() const override { return "TProgressBar"; }
    int Min() const;
    int Max() const;
    int Position() const;
    void SetMin(int v);
    void SetMax(int v);
    void SetPosition(int v);
    void SetOrientation(TProgressBarOrientation o);
    void SetStep(int s) { m_step = s; }
    void StepIt() { SetPosition(Position() + m_step); }
    void StepBy(int n) { SetPosition(Position() + n); }
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

private:
    QProgressBar* Bar() const;
    int m_step = 10;
};

// Also the sample set's TCSpinEdit. MinValue == MaxValue means no limits.
class TSpinEdit : public TWinControl {
public:
    explicit TSpinEdit(TComponent* owner);
    const char* ClassName() const override { return "TSpinEdit"; }
    std::string Caption() const override;
    void SetCaption(const std::string& text) override;
    int Value() const;
    void SetValue(int v);
    int MinValue() const { return m_min; }
    int MaxValue() const { return m_max; }
    void SetMinValue(int v);
    void SetMaxValue(int v);
    void SetIncrement(int v);
    void SetEditorEnabled(bool v);
    TNotifyEvent OnChange;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

private:
    QSpinBox* Spin() const;
    void ApplyRange();
    int m_min = 0;
    int m_max = 100;
};
using TCSpinEdit = TSpinEdit;

enum TViewStyle { vsIcon, vsSmallIcon, vsList, vsReport };

class TListView : public TWinControl {
public:
    explicit TListView(TComponent* owner);
    const char* ClassName() const override { return "TListView"; }
    void AddColumn(const std::string& caption, int width, TAlignment alignment = taLeftJustify);
    int ColumnCount() const;
    int ItemCount() const;
    // Returns the new item's index.
    int AddItem(const std::string& caption, const std::vector<std::string>& subItems = {});
    std::string ItemCaption(int index) const;
    std::string SubItem(int index, int sub) const;
    void SetSubItem(int index, int sub, const std::string& text);
    void ClearItems();
    int ItemIndex() const;
    void SetItemIndex(int index);
    // The item's top in client coordinates (negative above the view).
    int ItemTop(int index) const;
    void ScrollBy(int dx, int dy);
    void MakeVisible(int index);
    void SetFocusOnItem(int index);
    void SetReadOnly(bool v) { m_readOnly = v; }
    void SetRowSelect(bool v);
    void SetGridLines(bool v);
    TNotifyEvent OnSelectItem;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

private:
    QTreeWidget* Tree() const;
    bool m_readOnly = true;
    bool m_quiet = false;
    std::vector<TAlignment> m_alignments;
};

class THotKey : public TWinControl {
public:
    explicit THotKey(TComponent* owner);
    const char* ClassName() const override { return "THotKey"; }
    TShortCut HotKey() const { return m_hotKey; }
    void SetHotKey(TShortCut sc);
    TNotifyEvent OnChange;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;
    bool WidgetEvent(QEvent* e) override;

private:
    QLineEdit* Edit() const;
    TShortCut m_hotKey = 0;
};

enum TGridOrdering { go16x1, go8x2, go4x4, go2x8, go1x16 };

// The 16 standard colours; the left button picks the foreground, any other
// the background (on press, so OnMouseUp sees the new choice).
class TColorGrid : public TGraphicControl {
public:
    explicit TColorGrid(TComponent* owner);
    const char* ClassName() const override { return "TCColorGrid"; }
    // black, maroon, green, olive, navy, purple, teal, gray, silver, red,
    // lime, yellow, blue, fuchsia, aqua, white
    static TColor ColorOf(int index);
    int ForegroundIndex() const { return m_fg; }
    int BackgroundIndex() const { return m_bg; }
    void SetForegroundIndex(int i);
    void SetBackgroundIndex(int i);
    TColor ForegroundColor() const { return ColorOf(m_fg); }
    TColor BackgroundColor() const { return ColorOf(m_bg); }
    bool ForegroundEnabled() const { return m_fgEnabled; }
    bool BackgroundEnabled() const { return m_bgEnabled; }
    void SetForegroundEnabled(bool v);
    void SetBackgroundEnabled(bool v);
    void SetGridOrdering(TGridOrdering o);
    void SetFlat(bool v) { m_flat = v; Invalidate(); }
    // The cell under a client point; -1 outside.
    int CellAt(const QPoint& p) const;
    TNotifyEvent OnChange;
    void Paint(QPainter& painter) override;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

protected:
    void MousePressed(QMouseEvent* e) override;

private:
    int Columns() const;
    void SetIndex(int& index, int i);
    int m_fg = 0;
    int m_bg = 15;
    bool m_fgEnabled = true;
    bool m_bgEnabled = true;
    bool m_flat = false;
    TGridOrdering m_ordering = go8x2;
};
using TCColorGrid = TColorGrid;

} // namespace plat
