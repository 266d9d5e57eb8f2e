#pragma once
// Visual controls: TControl over one QWidget, TWinControl that holds other
// controls, TGraphicControl for controls that paint themselves.
//
// Properties keep the class library's meaning: Visible and Enabled are the
// control's own flags (not whether a parent hides or disables it), Left/Top
// are relative to the parent's client area, colours are 0x00BBGGRR.
// A control owns its widget; the parent control owns nothing of it.
#include "platform/vcl/Component.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

class QEvent;
class QPainter;
class QColor;
class QMouseEvent;

namespace plat {

class TWinControl;
class TPopupMenu;

enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
enum TAnchorFlag : int { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TFontStyleFlag : int { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

// Colours: 0x00BBGGRR; the system colours (clBtnFace...) are negative.
constexpr std::int32_t clDefault = 0x20000000;
QColor ColorToQColor(std::int32_t color);
std::int32_t QColorToColor(const QColor& c);
// The horizontal part only; callers add the vertical one.
Qt::Alignment AlignmentToQt(TAlignment a);
// The shift state of a key or mouse event: its modifiers and the buttons held.
TShiftState ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = {});

// Cursor ids as the class library numbers them; positive ids are the
// program's own, installed with SetCustomCursor (Application.h).
enum TCursorId : int {
    crDefault = 0,
    crArrow = -2,
    crCross = -3,
    crIBeam = -4,
    crSizeAll = -22,
    crHourGlass = -11,
    crNo = -18,
    crHandPoint = -21,
};

class TControl : public TComponent {
public:
    // The control takes `widget`; it stays without a parent (and hidden)
    // until SetParent.
    TControl(TComponent* owner, QWidget* widget);
    ~TControl() override;
    const char* ClassName() const override { return "TControl"; }

    QWidget* Widget() const { return m_widget; }
    TWinControl* Parent() const { return m_parent; }
    virtual void SetParent(TWinControl* parent);

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int v);
    void SetTop(int v);
    void SetWidth(int v);
    void SetHeight(int v);
    virtual void SetBounds(int left, int top, int width, int height);
    int ClientWidth() const { return Width(); }
    int ClientHeight() const { return Height(); }
    QRect BoundsRect() const { return QRect(Left(), Top(), Width(), Height()); }
    // Client point to screen and back.
    QPoint ClientToScreen(const QPoint& p) const;
    QPoint ScreenToClient(const QPoint& p) const;

    bool Visible() const { return m_visible; }
    virtual void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible and every parent up to the form visible, and the form shown.
    bool Showing() const;
    bool Enabled() const { return m_enabled; }
    virtual void SetEnabled(bool v);

    // Caption and Text are the same string; each kind shows it its own way.
    virtual std::string Caption() const { return m_caption; }
    virtual void SetCaption(const std::string& text);
    std::string Text() const { return Caption(); }
    void SetText(const std::string& text) { SetCaption(text); }

    const std::string& Hint() const { return m_hint; }
    void SetHint(const std::string& hint);
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool v);

    TAlign Align() const { return m_align; }
    void SetAlign(TAlign a);
    int Anchors() const { return m_anchors; }
    void SetAnchors(int anchors);

    std::int32_t Color() const { return m_color; }
    virtual void SetColor(std::int32_t color);
    std::string FontName() const;
    int FontSize() const; // points
    int FontStyle() const; // TFontStyleFlag bits
    std::int32_t FontColor() const { return m_fontColor; }
    void SetFontName(const std::string& name);
    void SetFontSize(int points);
    void SetFontStyle(int styleFlags);
    virtual void SetFontColor(std::int32_t color);

    int Cursor() const { return m_cursor; }
    void SetCursor(int cursorId);
    TPopupMenu* PopupMenu() const { return m_popupMenu; }
    void SetPopupMenu(TPopupMenu* menu) { m_popupMenu = menu; }

    // The size the form's layout gave the control once it was loaded, before
    // the language's texts; empty for a control made in code.
    QSize LaidOutSize() const { return m_laidOut; }
    void Loaded() override;

    int MinWidth() const { return m_minWidth; }
    int MaxWidth() const { return m_maxWidth; } // 0: no limit
    void SetConstraints(int minWidth, int minHeight, int maxWidth, int maxHeight);

    void BringToFront();
    void SendToBack();
    void Invalidate();
    void Repaint(); // at once
    void Update() { Repaint(); }

    // Events. Click() runs OnClick as a user click would.
    virtual void Click();
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;
    TNotifyEvent OnResize;

    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;
    void PlaceIn(TComponent* parent) override;

    // Called by the widget's event filter; true eats the event.
    virtual bool WidgetEvent(QEvent* e);

protected:
    // Plain controls click on a left press and release inside; buttons and
    // check boxes use their widget's own click and turn this off.
    void SetMouseClicks(bool on) { m_mouseClicks = on; }
    virtual void MouseEntered() { Fire(OnMouseEnter, this); }
    virtual void MouseLeft() { Fire(OnMouseLeave, this); }
    virtual void MousePressed(QMouseEvent* e);
    virtual void MouseReleased(QMouseEvent* e);
    virtual void EnabledChanged() {}
    virtual void Resized() {}
    void ApplyFontColor();
    void StoreVisible(bool v) { m_visible = v; }
    // The context object for signal connections: it goes before the widget,
    // so no signal of a dying widget reaches a half-destroyed control.
    QObject* SignalContext() const;
    // The widget's palette role for the text colour.
    virtual void ApplyColors();

private:
    friend class TWinControl;
    class Filter;

    QPointer<QWidget> m_widget;
    Filter* m_filter = nullptr;
    TWinControl* m_parent = nullptr;
    bool m_visible = true;
    bool m_enabled = true;
    bool m_showHint = false;
    bool m_mouseClicks = true;
    bool m_pressed = false;
    std::string m_caption;
    std::string m_hint;
    TAlign m_align = alNone;
    int m_anchors = akLeft | akTop;
    QRect m_anchorRect;   // bounds when the anchors were taken
    QSize m_anchorParent; // parent client size at that time
    std::int32_t m_color = clDefault;
    std::int32_t m_fontColor = clDefault;
    int m_cursor = crDefault;
    TPopupMenu* m_popupMenu = nullptr;
    int m_minWidth = 0, m_minHeight = 0, m_maxWidth = 0, m_maxHeight = 0;
    QSize m_laidOut;
};

class TWinControl : public TControl {
public:
    TWinControl(TComponent* owner, QWidget* widget);
    ~TWinControl() override;
    const char* ClassName() const override { return "TWinControl"; }

    int ControlCount() const { return static_cast<int>(m_controls.size()); }
    TControl* Controls(int index) const { return m_controls.at(static_cast<std::size_t>(index)); }

    // The widget children are placed in.
    virtual QWidget* ClientWidget() const { return Widget(); }
    // The area aligned children share (inside borders), client coordinates.
    virtual QRect ClientRectForAlign() const;
    // Places aligned and anchored children again.
    void Realign();

    // Whether a child of this kind may sit in this control.
    virtual bool CanHold(const TControl* child) const;

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyPressEvent OnKeyPress;

    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;
    bool WidgetEvent(QEvent* e) override;

protected:
    friend class TControl;
    virtual void InsertControl(TControl* c);
    virtual void RemoveControl(TControl* c);
    // Key presses of the focused inner editor; wired by kinds that have one.
    void WatchKeys(QWidget* editor);

private:
    std::vector<TControl*> m_controls;
    bool m_realigning = false;
};

// A control that paints itself: derive and override Paint.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* owner);
    const char* ClassName() const override { return "TGraphicControl"; }
    // Called from the widget's paint event with a painter on it.
    virtual void Paint(QPainter& painter);
    bool WidgetEvent(QEvent* e) override;
};

// Paint box: a graphic control whose painting is an event.
class TPaintBox : public TGraphicControl {
public:
    explicit TPaintBox(TComponent* owner) : TGraphicControl(owner) {}
    const char* ClassName() const override { return "TPaintBox"; }
    void Paint(QPainter& painter) override;
    // Valid only while OnPaint runs.
    QPainter* Canvas() const { return m_painter; }
    TNotifyEvent OnPaint;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

private:
    QPainter* m_painter = nullptr;
};

} // namespace plat
