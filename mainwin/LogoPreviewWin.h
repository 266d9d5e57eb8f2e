#pragma once
// The logo preview: a small tool window that stays on top beside the
// option window and shows, on a 320 x 240 sample background, the logo and
// the date-time stamp as a recording would show them, through the capture
// side's logo loading and effects. It holds its own copy of every value it
// draws (LogoPreviewState), so painting never reads the option window.
//
// The option window drives it through the free functions at the end: open,
// place, show, hide, feed and free. UI thread only.
#include "capture/CaptureResources.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/Graphics.h"

#include <cstdint>
#include <string>

namespace plat {
class TImage;
class TPanel;
class TTabControl;
}

// What the preview draws; the option window's author page fills it.
struct LogoPreviewState {
    bool dateShown = false;
    bool logoShown = false;
    // Date-time stamp: type 0 one line, 1 two lines, 2 date, 3 time.
    int32_t stampType = 0;
    std::string dateFormat, timeFormat; // empty: the system's
    int32_t dateHorz = 0, dateVert = 0; // 0 left/top, 1 centre, 2 right/bottom
    int32_t dateMarginX = 0, dateMarginY = 0;
    plat::TFont dateFont;
    bool dateShadow = false, dateOutline = false;
    plat::TColor dateShadowColor = 0xC0C0C0, dateOutlineColor = 0xFFFFFF;
    int32_t dateShadowSize = 2;
    // Logo placement and the text beside the image (0 top, 1 centre, 2 bottom).
    int32_t logoHorz = 0, logoVert = 0, logoTextPos = 0;
    int32_t logoOpacity = 100;
    bool logoTransparent = true, logoInvert = false;
    int32_t logoMarginX = 0, logoMarginY = 0, logoSpacing = 0;
    std::string logoText;
    plat::TFont logoFont;
    bool logoShadow = false, logoOutline = false;
    plat::TColor logoShadowColor = 0xC0C0C0, logoOutlineColor = 0xFFFFFF;
    int32_t logoShadowSize = 2;
    // The image logo.
    LogoImageParams image;
};

// A stamp format as the page gives it: trimmed, and empty for "system" in
// any case.
std::string StampFormatOf(const std::string& text);

// Where the preview goes beside the option window O.
struct PreviewPlaceInput {
    int optionLeft = 0, optionTop = 0, optionWidth = 0, optionHeight = 0;
    int previewWidth = 0, previewHeight = 0;
    int screenWidth = 0, screenHeight = 0;
    bool optionShown = false; // the option window's first timer has run
};
struct PreviewPlacement {
    int optionLeft = 0; // where O goes (moved only to make room)
    int previewLeft = 0, previewTop = 0;
    bool placed = false; // a final placement; false: placed for a centred O, again later
    bool operator==(const PreviewPlacement&) const = default;
};
PreviewPlacement PlacePreview(const PreviewPlaceInput& in);

// The logo's image and text positions on a W x H surface.
struct LogoLayoutInput {
    int surfaceWidth = 0, surfaceHeight = 0;
    int horz = 0, vert = 0, textPos = 0;
    int marginX = 0, marginY = 0, spacing = 0;
    int imageWidth = 0, imageHeight = 0; // 0 x 0: no image
    bool hasText = false;
    int textWidth = 0, textHeight = 0; // measured, effects included
};
struct LogoLayout {
    int imageX = 0, imageY = 0, textX = 0, textY = 0;
    bool operator==(const LogoLayout&) const = default;
};
LogoLayout LayOutLogo(const LogoLayoutInput& in);

// The stamp's top-left corner for a block of `lines` lines (1 or 2) of
// w x h each (two lines are 2h + 3 high).
plat::TPoint PlaceStamp(int surfaceWidth, int surfaceHeight, int horz, int vert, int marginX, int marginY, int w,
                        int h, int lines);

// A measured text size with the effects: + 2 with the outline, + the shadow
// size with the shadow, at least 5.
int EffectTextExtent(int measured, bool outline, bool shadow, int shadowSize);

class TLogoPreviewWin : public plat::TForm {
public:
    static constexpr int kSurfaceWidth = 320, kSurfaceHeight = 240;

    explicit TLogoPreviewWin(plat::TComponent* owner);
    // Clears LogoPreviewWin when its owner frees it first.
    ~TLogoPreviewWin() override;

    // Takes the image-logo parameters; renders the logo again only when one
    // of them changed (the relief's three only while the relief is on).
    void SetImageLogo(const LogoImageParams& image);
    // Builds the logo picture. A file that cannot be read as a picture keeps
    // the picture of the previous choice; LogoError() says why.
    void RenderImageLogo();
    void RefreshLogoPreview();
    void TabCtlTypeChange(plat::TObject* Sender);

    // Copies everything but the image parameters (SetImageLogo takes those).
    void SetState(const LogoPreviewState& state);
    const LogoPreviewState& State() const { return m_state; }
    const plat::TBitmap& LogoPicture() const { return m_logo.Bitmap(); }
    bool HasLogoPicture() const { return !m_logo.Empty(); }
    const std::string& LogoError() const { return m_logoError; }
    int RenderCount() const { return m_renders; }
    // The drawn preview (24-bit, 320 x 240).
    const plat::TBitmap& PreviewBitmap() const;

    plat::TTabControl* TabCtlType = nullptr;
    plat::TPanel* PanPreviewMain = nullptr;
    plat::TImage* ImagePreview = nullptr;

private:
    void DrawTextWithEffects(plat::TCanvas& canvas, int x, int y, const std::string& text, const plat::TFont& font,
                             bool shadow, bool outline, plat::TColor shadowColor, plat::TColor outlineColor,
                             int shadowSize);
    void DrawStamp(plat::TCanvas& canvas);
    void DrawLogo(plat::TBitmap& surface);

    LogoPreviewState m_state;
    plat::TBitmap m_backgrounds[2]; // a picture and a text page
    plat::TPicture m_logo;
    std::string m_logoError;
    std::string m_renderedPath; // the file the picture came from
    bool m_renderPending = false;
    int m_renders = 0;
};

// The one preview window, or null; the option window owns it.
extern TLogoPreviewWin* LogoPreviewWin;

// The option window's side. `placePending` is the option window's field
// that the first placement after its first show clears; `optionShown` its
// first-timer-done flag.
void OpenLogoPreview(plat::TForm* optionForm, bool& placePending, bool optionShown);
void FreeLogoPreview();
void PlaceLogoPreview(plat::TForm* optionForm, bool& placePending, bool optionShown);
void ShowLogoPreview(plat::TForm* optionForm, bool& placePending, bool optionShown, const LogoPreviewState& state);
void HideLogoPreview();
// Feeds the window and redraws it; with onlyWhenVisible only while shown.
void SyncLogoPreview(const LogoPreviewState& state, bool onlyWhenVisible);
