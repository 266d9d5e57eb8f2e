#pragma once
// Panels, images, the four-look image button, shapes, bevels and the
// notebook with its named pages.
#include "platform/vcl/Control.h"
#include "platform/vcl/Graphics.h"

#include <QImage>

#include <string>

class QStackedWidget;

namespace plat {

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

class TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* owner);
    const char* ClassName() const override { return "TPanel"; }
    void SetCaption(const std::string& text) override;
    TBevelCut BevelInner() const { return m_bevelInner; }
    TBevelCut BevelOuter() const { return m_bevelOuter; }
    void SetBevelInner(TBevelCut b);
    void SetBevelOuter(TBevelCut b);
    void SetBevelWidth(int w);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int w);
    void SetAlignment(TAlignment a);
    // bsNone or bsSingle (a one-pixel frame), in TFormBorderStyle's numbering.
    void SetBorderStyle(int style);
    QRect ClientRectForAlign() const override;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;
    bool WidgetEvent(QEvent* e) override;

private:
    void PaintPanel(QPainter& p);
    TBevelCut m_bevelInner = bvNone;
    TBevelCut m_bevelOuter = bvRaised;
    int m_bevelWidth = 1;
    int m_borderWidth = 0;
    int m_borderStyle = 0;
    TAlignment m_alignment = taCenter;
};

class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* owner);
    const char* ClassName() const override { return "TImage"; }

    // Change the picture in place and call PictureChanged, or set a new one.
    TPicture& Picture() { return m_picture; }
    const TPicture& Picture() const { return m_picture; }
    void SetPicture(const TPicture& picture);
    void PictureChanged();
    [[nodiscard]] bool LoadPicture(const std::string& path);

    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool v);
    bool Stretch() const { return m_stretch; }
    void SetStretch(bool v);
    bool Center() const { return m_center; }
    void SetCenter(bool v);
    bool Proportional() const { return m_proportional; }
    void SetProportional(bool v);
    // Pixels of the bitmap's transparent colour are not drawn.
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool v);

    void Paint(QPainter& painter) override;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

protected:
    void LoadPictureProperty(TPicture& target, const PropValue& value, LoadContext& ctx);

private:
    TPicture m_picture;
    QImage m_shown; // m_picture ready to draw
    bool m_autoSize = false;
    bool m_stretch = false;
    bool m_center = false;
    bool m_proportional = false;
    bool m_transparent = false;
};

// An image that acts as a button with four pictures: normal, under the
// mouse, pressed, disabled. Disabling keeps the hover and pressed flags, so
// enabling again shows what they say. A double click is one click, unless
// a window (a box, a menu) came up between its two presses.
class TJImageBtn : public TImage {
public:
    explicit TJImageBtn(TComponent* owner);
    const char* ClassName() const override { return "TJImageBtn"; }

    const TPicture& PicDef() const { return m_picDef; }
    const TPicture& PicOver() const { return m_picOver; }
    const TPicture& PicDown() const { return m_picDown; }
    const TPicture& PicDis() const { return m_picDis; }
    // PicDef shows at once; the others wait for the next state change.
    void SetPicDef(const TPicture& p);
    void SetPicOver(const TPicture& p) { m_picOver = p; }
    void SetPicDown(const TPicture& p) { m_picDown = p; }
    void SetPicDis(const TPicture& p) { m_picDis = p; }
    bool Hover() const { return m_hover; }
    bool Pressed() const { return m_pressed; }
    void ResetCurrentPic();

    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;
    bool WidgetEvent(QEvent* e) override;

protected:
    void MouseEntered() override;
    void MouseLeft() override;
    void MousePressed(QMouseEvent* e) override;
    void MouseReleased(QMouseEvent* e) override;
    void EnabledChanged() override { ResetCurrentPic(); }

private:
    TPicture m_picDef, m_picOver, m_picDown, m_picDis;
    bool m_hover = false;
    bool m_pressed = false;
};

enum TShapeType { stRectangle, stSquare, stRoundRect, stRoundSquare, stEllipse, stCircle };

class TShape : public TGraphicControl {
public:
    explicit TShape(TComponent* owner);
    const char* ClassName() const override { return "TShape"; }
    TShapeType Shape() const { return m_shape; }
    void SetShape(TShapeType s);
    TColor BrushColor() const { return m_brush.Color; }
    void SetBrushColor(TColor c);
    TBrushStyle BrushStyle() const { return m_brush.Style; }
    void SetBrushStyle(TBrushStyle s);
    TColor PenColor() const { return m_penColor; }
    void SetPenColor(TColor c);
    int PenWidth() const { return m_penWidth; }
    void SetPenWidth(int w);
    void Paint(QPainter& painter) override;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

private:
    TShapeType m_shape = stRectangle;
    TBrush m_brush;
    TColor m_penColor = clBlack;
    int m_penWidth = 1;
};

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

class TBevel : public TGraphicControl {
public:
    explicit TBevel(TComponent* owner);
    const char* ClassName() const override { return "TBevel"; }
    void SetShape(TBevelShape s);
    void SetStyle(TBevelStyle s);
    void Paint(QPainter& painter) override;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

private:
    TBevelShape m_shape = bsBox;
    TBevelStyle m_style = bsLowered;
};

class TNotebook;

// A named page of a notebook; its Caption is the name.
class TPage : public TWinControl {
public:
    explicit TPage(TComponent* owner);
    const char* ClassName() const override { return "TPage"; }
    void PlaceIn(TComponent* parent) override;
};

class TNotebook : public TWinControl {
public:
    explicit TNotebook(TComponent* owner);
    const char* ClassName() const override { return "TNotebook"; }
    int PageCount() const;
    TPage* Page(int index) const;
    int PageIndex() const;
    void SetPageIndex(int index);
    // The shown page's name; setting picks the page by name ignoring case,
    // and an unknown name changes nothing.
    std::string ActivePage() const;
    void SetActivePage(const std::string& name);
    bool CanHold(const TControl* child) const override;
    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

protected:
    void InsertControl(TControl* c) override;
    void RemoveControl(TControl* c) override;

private:
    QStackedWidget* Stack() const;
    void ShowOnlyActivePage();
    std::vector<TPage*> m_pages;
};

} // namespace plat
