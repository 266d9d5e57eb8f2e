/*
 * Draws a sample recording frame with the date-time stamp and the logo on it, and works out where
 * the window showing it goes beside the option window. The placement and layout functions at the
 * top are pure arithmetic; the window measures text and pictures, passes the sizes to them and
 * draws at the positions they return. State flows one way: SyncLogoPreview copies the values in,
 * has the logo picture rebuilt if its parameters changed, and then redraws the whole surface. The
 * drawing reads the copied state and the cached logo picture, so changed values show only after
 * the next RefreshLogoPreview.
 */
#include "mainwin/LogoPreviewWin.h"

#include "core/DateTimeText.h"
#include "core/TextTrim.h"
#include "capture/GraphicEffects.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"

#include <algorithm>
#include <cctype>
#include <cmath>

TLogoPreviewWin* LogoPreviewWin = nullptr;

// The lower-case copy serves the comparison alone, so a real format keeps its letter case:
// "System" gives an empty string, "YYYY" stays "YYYY".
std::string StampFormatOf(const std::string& text)
{
    std::string t = TrimBlanks(text);
    std::string lower = t;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower == "system" ? std::string() : t;
}

PreviewPlacement PlacePreview(const PreviewPlaceInput& in)
{
    PreviewPlacement out;
    const int sw = in.screenWidth, ow = in.optionWidth, pw = in.previewWidth;
    if (!in.optionShown) {
        // As if the option window stood centred; placed again once it is shown.
        out.optionLeft = in.optionLeft;
        // For a 1024 x 768 screen, a 600 x 500 option window and a 330 x 280 preview this gives
        // left 212 + 600 = 812 and top 134 + 500 - 280 - 40 = 314. The flag placed stays false, so
        // the caller asks again.
        out.previewLeft = (sw - ow) / 2 + ow;
        out.previewTop = (in.screenHeight - in.optionHeight) / 2 + in.optionHeight - in.previewHeight - 40;
        return out;
    }
    out.placed = true;
    int left = in.optionLeft;
    // The right side is taken when the preview fits there, or else when the gap on the right is at
    // least as wide as the one on the left. With screen 1024, option width 600 and preview width
    // 330, an option window at 200 does not fit (1130), but its gap of 224 beats 200, so it stays
    // on the right side and the option window moves to 94.
    const bool right = left + ow + pw <= sw || sw - left - ow >= left;
    if (right) {
        if (left + ow + pw > sw)
            left = std::max(sw - ow - pw, 5);
        out.previewLeft = left + ow;
    } else {
        // With the same sizes and the option window at 300, the right gap is 124, so the left side
        // is used: the option window moves to 330 and the preview to 0. On a screen 800 wide the
        // two do not fit together; the option window then keeps its right edge on screen at 200,
        // and the preview starts at -130.
        if (left - pw < 0)
            left = sw < ow + pw ? sw - ow : pw;
        out.previewLeft = left - pw;
    }
    out.optionLeft = left;
    out.previewTop = in.optionTop + in.optionHeight - in.previewHeight - 40;
    return out;
}

// Positions that do not apply, such as the text's when there is none, stay 0, as do those for an
// unknown alignment code. The image counts as present by its width alone.
LogoLayout LayOutLogo(const LogoLayoutInput& in)
{
    LogoLayout out;
    const int W = in.surfaceWidth, H = in.surfaceHeight;
    const int iw = in.imageWidth, ih = in.imageHeight, tw = in.textWidth, th = in.textHeight;
    const bool image = iw > 0;
    switch (in.horz) {
    case 0:
        out.imageX = in.marginX;
        out.textX = image ? iw + in.marginX + in.spacing : in.marginX;
        break;
    case 1:
        if (image && in.hasText) {
            // Image, spacing and text are centred as one block: on a width of 320, an image of
            // 100, spacing 10 and text of 60 give an image at 75 and text at 185. An image or text
            // on its own leaves the spacing out.
            out.imageX = (W - iw - in.spacing - tw) / 2;
            out.textX = out.imageX + iw + in.spacing;
        } else if (!image) {
            out.textX = (W - tw) / 2;
        } else {
            out.imageX = (W - iw) / 2;
        }
        break;
    case 2:
        if (image && in.hasText) {
            // The right margin is kept after the text, the last part of the block. With the sizes
            // above and a margin of 8 the image is at 142 and the text runs from 252 to 312.
            out.imageX = W - iw - in.spacing - tw - in.marginX;
            out.textX = out.imageX + iw + in.spacing;
        } else if (!image) {
            out.textX = W - tw - in.marginX;
        } else {
            out.imageX = W - iw - in.marginX;
        }
        break;
    default:
        break;
    }
    const int v = in.vert;
    if (image) {
        out.imageY = v == 0 ? in.marginY : v == 1 ? (H - ih) / 2 : v == 2 ? H - ih - in.marginY : 0;
        // Beside an image the text follows the image's height, not the surface's. Text taller than
        // the image sticks out above it when centred: heights 40 and 60 put it 10 pixels higher
        // than the image.
        out.textY = in.textPos == 0   ? out.imageY
                    : in.textPos == 1 ? out.imageY + (ih - th) / 2
                    : in.textPos == 2 ? out.imageY + ih - th
                                      : out.imageY;
    } else {
        out.textY = v == 0 ? in.marginY : v == 1 ? (H - th) / 2 : v == 2 ? H - th - in.marginY : 0;
    }
    return out;
}

plat::TPoint PlaceStamp(int surfaceWidth, int surfaceHeight, int horz, int vert, int marginX, int marginY, int w,
                        int h, int lines)
{
    const int block = lines == 2 ? 2 * h + 3 : h;
    plat::TPoint p;
    p.X = horz == 0 ? marginX : horz == 1 ? (surfaceWidth - w) / 2 : horz == 2 ? surfaceWidth - w - marginX : 0;
    p.Y = vert == 0 ? marginY : vert == 1 ? (surfaceHeight - block) / 2 : vert == 2 ? surfaceHeight - block - marginY : 0;
    return p;
}

int EffectTextExtent(int measured, bool outline, bool shadow, int shadowSize)
{
    // The outline adds a pixel on either side and the shadow reaches shadowSize pixels further
    // right and down. A width of 60 with both and a shadow of 2 gives 64; the minimum of 5 also
    // covers empty text.
    return std::max(measured + (outline ? 2 : 0) + (shadow ? shadowSize : 0), 5);
}

namespace {

// The two sample backgrounds: a landscape-like picture and a page of text.
plat::TBitmap SamplePicture()
{
    plat::TBitmap b(TLogoPreviewWin::kSurfaceWidth, TLogoPreviewWin::kSurfaceHeight, plat::TPixelFormat::pf24bit);
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            // The horizon waves round row 150 by at most 12 rows. The colour parts stay inside a
            // byte at this surface size; the ground's red, for example, ends at 40 + 239 / 4 = 99.
            const bool ground = y > 150 + int(12 * std::sin(x / 25.0));
            b.SetPixel(x, y, ground ? plat::RGBColor(40 + y / 4, 110 + (x % 40) / 4, 40)
                                    : plat::RGBColor(90 + y / 3, 140 + y / 3, 230));
        }
    plat::TCanvas& c = b.Canvas();
    c.Pen = {plat::RGBColor(250, 220, 90), 1, plat::TPenStyle::psSolid, plat::TPenMode::pmCopy};
    c.Brush = {plat::RGBColor(250, 220, 90), plat::TBrushStyle::bsSolid};
    c.Ellipse(240, 30, 280, 70);
    return b;
}

plat::TBitmap SampleTextPage()
{
    plat::TBitmap b(TLogoPreviewWin::kSurfaceWidth, TLogoPreviewWin::kSurfaceHeight, plat::TPixelFormat::pf24bit);
    plat::TCanvas& c = b.Canvas();
    c.Brush = {plat::clWhite, plat::TBrushStyle::bsSolid};
    c.FillRect({0, 0, b.Width(), b.Height()});
    c.Brush.Style = plat::TBrushStyle::bsClear;
    c.Font.Color = plat::RGBColor(60, 60, 60);
    static const char* const kLines[] = {"The quick brown fox jumps over the lazy dog.",
                                         "Pack my box with five dozen liquor jugs.",
                                         "How vexingly quick daft zebras jump!",
                                         "Sphinx of black quartz, judge my vow."};
    for (int i = 0; i < 14; ++i)
        c.TextOut(12, 10 + i * 16, kLines[i % 4]);
    return b;
}

} // namespace

TLogoPreviewWin::TLogoPreviewWin(plat::TComponent* owner) : TForm(owner, "TLOGOPREVIEWWIN")
{
    LoadFormResource("LogoPreviewWin", {plat::Handler("TabCtlTypeChange", &TLogoPreviewWin::TabCtlTypeChange)});
    Bind(TabCtlType, "TabCtlType");
    Bind(PanPreviewMain, "PanPreviewMain");
    Bind(ImagePreview, "ImagePreview");
    // The frame round the picture is one pixel: the panel's client must be
    // the surface plus two.
    for (int i = 0; i < 4; ++i) {
        // Each pass resizes the form by what the panel still lacks and then measures the panel
        // again, since the form's change need not reach it one to one. Four passes bound the loop
        // if the size never settles.
        const int dw = kSurfaceWidth + 2 - PanPreviewMain->Width();
        const int dh = kSurfaceHeight + 2 - PanPreviewMain->Height();
        if (dw == 0 && dh == 0)
            break;
        SetBounds(Left(), Top(), Width() + dw, Height() + dh);
    }
    m_backgrounds[0] = SamplePicture();
    m_backgrounds[1] = SampleTextPage();
    // This bitmap is the one surface RefreshLogoPreview draws on again and again.
    ImagePreview->Picture().Assign(plat::TBitmap(kSurfaceWidth, kSurfaceHeight, plat::TPixelFormat::pf24bit));
    ImagePreview->SetBounds(1, 1, kSurfaceWidth, kSurfaceHeight);
    m_state.dateFont = plat::TFont();
    m_state.logoFont = plat::TFont();
}

TLogoPreviewWin::~TLogoPreviewWin()
{
    if (LogoPreviewWin == this)
        LogoPreviewWin = nullptr;
}

const plat::TBitmap& TLogoPreviewWin::PreviewBitmap() const { return ImagePreview->Picture().Bitmap(); }

void TLogoPreviewWin::SetState(const LogoPreviewState& state)
{
    // The old image parameters are put back because SetImageLogo compares the new ones with them.
    // If they were overwritten here, it would find no difference and the logo would never be
    // rendered again.
    const LogoImageParams image = m_state.image;
    m_state = state;
    m_state.image = image;
}

void TLogoPreviewWin::SetImageLogo(const LogoImageParams& image)
{
    const LogoImageParams& old = m_state.image;
    const std::string file = TrimBlanks(image.path);
    // The old value is a reference into m_state, so the comparison must be finished before
    // anything is assigned. Accuracy, lighting and light colour changed while the relief is off
    // are not stored; switching the relief on counts as a change itself and brings them in.
    m_renderPending = file != old.path || image.scale != old.scale || image.grayscale != old.grayscale ||
                      image.outline != old.outline ||
                      (image.outline && (image.accuracy != old.accuracy || image.lighting != old.lighting ||
                                         image.lightColor != old.lightColor));
    // The transparency is decided when drawing; it needs no new picture.
    m_state.image.transparent = image.transparent;
    if (!m_renderPending)
        return;
    const bool transparent = m_state.image.transparent;
    m_state.image = image;
    m_state.image.path = file;
    m_state.image.transparent = transparent;
    RenderImageLogo();
    m_renderPending = false;
}

void TLogoPreviewWin::RenderImageLogo()
{
    // An empty path and a failed load count as renders too.
    ++m_renders;
    m_logoError.clear();
    if (m_state.image.path.empty()) {
        m_logo.Clear();
        m_renderedPath.clear();
        return;
    }
    // Loading goes into a local picture, so a failure leaves m_logo and m_renderedPath as they
    // were. The state already holds the new path by then, so the same parameters given again do
    // not retry the file.
    plat::TPicture picture;
    LogoImageParams params = m_state.image;
    if (!LoadLogoImageInto(picture, params)) {
        // The previous choice stays on show; the page hears why.
        m_logoError = "\"" + m_state.image.path + "\" cannot be read as a picture";
        return;
    }
    // Keeps the scale as the loader left it, the value the next SetImageLogo compares with.
    m_state.image.scale = params.scale;
    picture.Bitmap().SetTransparent(false);
    m_logo = picture;
    m_renderedPath = m_state.image.path;
}

void TLogoPreviewWin::TabCtlTypeChange(plat::TObject*) { RefreshLogoPreview(); }

// Draws from back to front: shadow, outline, then the text itself. The font passed in must not be
// the canvas's own, because the canvas font's colour is overwritten on the way and the text colour
// is read from the argument at the end.
void TLogoPreviewWin::DrawTextWithEffects(plat::TCanvas& canvas, int x, int y, const std::string& text,
                                          const plat::TFont& font, bool shadow, bool outline,
                                          plat::TColor shadowColor, plat::TColor outlineColor, int shadowSize)
{
    canvas.Brush.Style = plat::TBrushStyle::bsClear;
    canvas.Font = font;
    // The outline is four copies of the text, each shifted one pixel diagonally.
    auto outlined = [&](int ox, int oy) {
        canvas.TextOut(ox - 1, oy - 1, text);
        canvas.TextOut(ox - 1, oy + 1, text);
        canvas.TextOut(ox + 1, oy - 1, text);
        canvas.TextOut(ox + 1, oy + 1, text);
    };
    if (shadow) {
        canvas.Font.Color = shadowColor;
        // The shadow is a trail of copies at offsets 1 to shadowSize, which leaves no gap to the
        // text. With the outline on, each step is drawn in outline shape: a size of 2 then takes 8
        // calls for the shadow, 4 for the outline and 1 for the text.
        for (int i = 1; i <= shadowSize; ++i) {
            if (outline)
                outlined(x + i, y + i);
            else
                canvas.TextOut(x + i, y + i, text);
        }
    }
    if (outline) {
        canvas.Font.Color = outlineColor;
        outlined(x, y);
    }
    canvas.Font.Color = font.Color;
    canvas.TextOut(x, y, text);
}

void TLogoPreviewWin::DrawStamp(plat::TCanvas& canvas)
{
    const LogoPreviewState& s = m_state;
    std::vector<std::string> lines;
    switch (s.stampType) {
    case 0:
        lines = {GetNowString(0, s.dateFormat, s.timeFormat)};
        break;
    case 2:
        lines = {GetNowString(1, s.dateFormat, s.timeFormat)};
        break;
    case 3:
        lines = {GetNowString(2, s.dateFormat, s.timeFormat)};
        break;
    default:
        lines = {GetNowString(1, s.dateFormat, s.timeFormat), GetNowString(2, s.dateFormat, s.timeFormat)};
        break;
    }
    // The font must be on the canvas before the measuring below. Both lines share the larger width
    // and height, so they start at the same x even when aligned right.
    canvas.Font = s.dateFont;
    int w = 1, h = 1;
    for (const std::string& line : lines) {
        w = std::max(w, EffectTextExtent(canvas.TextWidth(line), s.dateOutline, s.dateShadow, s.dateShadowSize));
        h = std::max(h, EffectTextExtent(canvas.TextHeight(line), s.dateOutline, s.dateShadow, s.dateShadowSize));
    }
    const plat::TPoint p = PlaceStamp(kSurfaceWidth, kSurfaceHeight, s.dateHorz, s.dateVert, s.dateMarginX,
                                      s.dateMarginY, w, h, int(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i)
        DrawTextWithEffects(canvas, p.X, p.Y + int(i) * (h + 3), lines[i], s.dateFont, s.dateShadow, s.dateOutline,
                            s.dateShadowColor, s.dateOutlineColor, s.dateShadowSize);
}

void TLogoPreviewWin::DrawLogo(plat::TBitmap& surface)
{
    const LogoPreviewState& s = m_state;
    plat::TCanvas& canvas = surface.Canvas();
    canvas.Font = s.logoFont;
    const bool hasText = !s.logoText.empty();
    LogoLayoutInput in;
    in.surfaceWidth = surface.Width();
    in.surfaceHeight = surface.Height();
    in.horz = s.logoHorz;
    in.vert = s.logoVert;
    in.textPos = s.logoTextPos;
    in.marginX = s.logoMarginX;
    in.marginY = s.logoMarginY;
    in.spacing = s.logoSpacing;
    in.imageWidth = m_logo.Empty() ? 0 : m_logo.Width();
    in.imageHeight = m_logo.Empty() ? 0 : m_logo.Height();
    in.hasText = hasText;
    in.textWidth = EffectTextExtent(canvas.TextWidth(s.logoText), s.logoOutline, s.logoShadow, s.logoShadowSize);
    in.textHeight = EffectTextExtent(canvas.TextHeight(s.logoText), s.logoOutline, s.logoShadow, s.logoShadowSize);
    const LogoLayout at = LayOutLogo(in);
    // The text goes first, so an image that overlaps it covers it.
    if (hasText)
        DrawTextWithEffects(canvas, at.textX, at.textY, s.logoText, s.logoFont, s.logoShadow, s.logoOutline,
                            s.logoShadowColor, s.logoOutlineColor, s.logoShadowSize);
    if (m_logo.Empty())
        return;
    // The relief's background is white: an outlined logo is always keyed.
    const bool transparent = s.logoTransparent || s.image.outline;
    plat::TBitmap logo = m_logo.Bitmap();
    logo.SetTransparent(false);
    // An opacity of 95 or more counts as opaque and takes the plain draw; a lower one, or
    // inversion at any opacity, needs the pixel blending of OverlayBitmap.
    if (!s.logoInvert && s.logoOpacity >= 95) {
        logo.SetTransparentMode(plat::TTransparentMode::tmAuto);
        logo.SetTransparent(transparent);
        canvas.Draw(at.imageX, at.imageY, logo);
    } else {
        // Clipped to the surface: no row outside either picture is read.
        OverlayBitmap(&surface, &logo, at.imageX, at.imageY, s.logoOpacity, transparent, s.logoInvert);
    }
}

// The surface keeps the last drawing, so the background has to come first to wipe it. The logo
// follows the stamp and lies over it where they meet.
void TLogoPreviewWin::RefreshLogoPreview()
{
    plat::TBitmap& surface = ImagePreview->Picture().Bitmap();
    const int tab = TabCtlType->TabIndex() == 1 ? 1 : 0;
    surface.Canvas().Draw(0, 0, m_backgrounds[tab]);
    if (m_state.dateShown)
        DrawStamp(surface.Canvas());
    if (m_state.logoShown)
        DrawLogo(surface);
    ImagePreview->PictureChanged();
    ImagePreview->Repaint();
}

// ---- the option window's side ----------------------------------------------

void OpenLogoPreview(plat::TForm* optionForm, bool& placePending, bool optionShown)
{
    // A second open leaves the existing window and the caller's placePending untouched.
    if (LogoPreviewWin)
        return;
    // The global is set before PlaceLogoPreview runs, since that function does nothing without it.
    LogoPreviewWin = new TLogoPreviewWin(optionForm);
    placePending = true;
    PlaceLogoPreview(optionForm, placePending, optionShown);
}

void FreeLogoPreview()
{
    if (!LogoPreviewWin)
        return;
    LogoPreviewWin->Free();
    LogoPreviewWin = nullptr;
}

void PlaceLogoPreview(plat::TForm* optionForm, bool& placePending, bool optionShown)
{
    if (!LogoPreviewWin || !placePending || !optionForm)
        return;
    PreviewPlaceInput in;
    in.optionLeft = optionForm->Left();
    in.optionTop = optionForm->Top();
    in.optionWidth = optionForm->Width();
    in.optionHeight = optionForm->Height();
    in.previewWidth = LogoPreviewWin->Width();
    in.previewHeight = LogoPreviewWin->Height();
    in.screenWidth = plat::Screen().Width();
    in.screenHeight = plat::Screen().Height();
    in.optionShown = optionShown;
    const PreviewPlacement p = PlacePreview(in);
    // Only a final placement clears the flag. Later calls then return early, so a preview the user
    // has moved stays where it is.
    if (p.placed) {
        placePending = false;
        if (p.optionLeft != in.optionLeft)
            optionForm->SetBounds(p.optionLeft, in.optionTop, in.optionWidth, in.optionHeight);
    }
    LogoPreviewWin->SetBounds(p.previewLeft, p.previewTop, in.previewWidth, in.previewHeight);
}

void ShowLogoPreview(plat::TForm* optionForm, bool& placePending, bool optionShown, const LogoPreviewState& state)
{
    if (!LogoPreviewWin || !optionShown)
        return;
    PlaceLogoPreview(optionForm, placePending, optionShown);
    // The window is fed and drawn while still hidden, hence false, so that it does not appear with
    // old contents.
    SyncLogoPreview(state, false);
    LogoPreviewWin->Show();
}

void HideLogoPreview()
{
    if (LogoPreviewWin)
        LogoPreviewWin->Hide();
}

void SyncLogoPreview(const LogoPreviewState& state, bool onlyWhenVisible)
{
    if (!LogoPreviewWin || (onlyWhenVisible && !LogoPreviewWin->Visible()))
        return;
    // SetState leaves the image out and SetImageLogo rebuilds the logo without redrawing, so all
    // three calls are needed, the redraw last.
    LogoPreviewWin->SetState(state);
    LogoPreviewWin->SetImageLogo(state.image);
    LogoPreviewWin->RefreshLogoPreview();
}
