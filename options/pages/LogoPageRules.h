#pragma once
// The pure rules of the author pages: the thumbnail's fit, the date
// separator, the position grids and what a colour swatch feeds.
#include <string>

namespace opt {

// Where a picture of picW x picH shows in a panel of panelW x panelH: its
// own size when it fits inside the panel's border (2 pixels less each way),
// else both sides scaled by the smaller ratio and truncated; centred.
struct ThumbnailRect {
    int left = 0, top = 0, width = 0, height = 0;
    bool operator==(const ThumbnailRect&) const = default;
};
ThumbnailRect FitLogoThumbnail(int picW, int picH, int panelW, int panelH);

// A date format chosen from the list ("dd/mm/yy", '/' between the fields)
// with the chosen separator ("System", "/", "-", "."): an empty separator
// leaves the format as it is.
std::string DateFormatWithSeparator(const std::string& format, const std::string& separator);
// The same on a format that already carries a separator ("dd-mm-yy",
// "dd'/'mm'/'yy", "dd.mm.yy", "dd/mm/yy"), so the choice can switch back and forth.
std::string SwitchDateSeparator(const std::string& format, const std::string& separator);

// A position button's column and row from its name's last two letters
// (L/C/R, T/C/B); false when the name does not end so.
bool GridCell(const std::string& buttonName, int& column, int& row);

// What follows a colour chosen on a swatch.
enum class SwatchFollowUp {
    NotASwatch,   // not one of the ten
    ClickPreview, // the click-mark swatches
    Highlight,    // the highlight swatch: its preview and the Default button
    Nothing,      // the drawing-mode swatch
    LogoFont,     // the text logo's font colour, then the author page's refresh
    DateFont,     // the stamp's font colour, then the refresh
    AuthorPage,   // a shadow or outline colour: the refresh
};
SwatchFollowUp SwatchFollowUpOf(const std::string& swatchName);

} // namespace opt
