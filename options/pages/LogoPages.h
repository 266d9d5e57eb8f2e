#pragma once
// The Logo group: the author pages (logo picture, text logo, date-time
// stamp, media information), their handlers and the floating preview that
// mirrors the logo and date sub-pages while they show.
#include "options/GroupPage.h"

namespace opt {

class LogoPage : public GroupPage {
public:
    using GroupPage::GroupPage;
    PageGroup Rows() override;
    void AddHandlers(plat::HandlerTable& table) override;

    void LogoFontSetClick(plat::TObject* Sender);
    void LogoImageFileSetClick(plat::TObject* Sender);
    void LogoImageClearClick(plat::TObject* Sender);
    void LogoStrAddChkClick(plat::TObject* Sender);
    void DateStrAddChkClick(plat::TObject* Sender);
    void LogoPositionLTClick(plat::TObject* Sender);
    void LogoHorzGpClick(plat::TObject* Sender);
    void DateFormatComChange(plat::TObject* Sender);
    void DateSeparatorComChange(plat::TObject* Sender);
    void TimeFormatComChange(plat::TObject* Sender);
    // The ten colour swatches of the mouse and author pages.
    void MarkShpLMouseDown(plat::TObject* Sender, plat::TMouseButton Button, plat::TShiftState Shift, int X, int Y);

    bool LogoPageChanged();
    void ShowLogoThumbnail();
    // Once loaded: the preview, when it shows, from the controls; then the
    // Default button.
    void RefreshPreviewAndDefault();
    // The preview follows the visible page (the page change runs it).
    void LogoPreviewFollowPage();
};

} // namespace opt
