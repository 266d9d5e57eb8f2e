#pragma once
// The mouse pages (tracking, the cursor with its click marks, sound and
// highlight, the drawing mode) as one page group, and their pure rules.

#include "capture/CaptureResources.h"
#include "options/GroupPage.h"
#include "platform/vcl/Graphics.h"

#include <string>

namespace opt {

// The grid cell (0..15, the colour grid's standard order) of the first
// colour equal to `color`; 15 when none is.
int GridIndexOfColor(plat::TColor color);

// The text that refuses a click sound file: the file, why, and the sound
// that stays. Empty for ClickSoundRead::Ok.
std::string ClickSoundRefusal(const std::string& file, ClickSoundRead why, const std::string& kept);

// The seven drawing tools, in list order.
inline constexpr int kDrawingToolCount = 7;

class MousePage : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable& table) override;

    void MouseCursorAddChkClick(plat::TObject* Sender);
    void MouseMarkAddChkClick(plat::TObject* Sender);
    void MouseSoundAddChkClick(plat::TObject* Sender);
    void MouseHighlightChkClick(plat::TObject* Sender);
    void MouseRingsAddChkClick(plat::TObject* Sender);
    void HighlightRadiusTBChange(plat::TObject* Sender);
    void MouseTrackingGpClick(plat::TObject* Sender);
    void DrawModeEnabledChkClick(plat::TObject* Sender);
    void MarkColorMouseUp(plat::TObject* Sender, plat::TMouseButton Button, plat::TShiftState Shift, int X, int Y);
    void DModeToolsListMeasureItem(plat::TObject* Control, int Index, int& Height);
    void DModeToolsListDrawItem(plat::TObject* Control, int Index, const plat::TRect& Rect, int State);
    void DModeToolsListClick(plat::TObject* Sender);
    void DModePenWidthChange(plat::TObject* Sender);
    void DModeTranslucentChkClick(plat::TObject* Sender);
    void DModeShareOptsChkClick(plat::TObject* Sender);
    // The sound-file set and play buttons of the mouse and the Sound page.
    void MouseWaveFileSetClick(plat::TObject* Sender);
    void MouseWavePalyButClick(plat::TObject* Sender);
    void DrawClickPreview();
    void DrawHighlightPreview();
};

} // namespace opt
