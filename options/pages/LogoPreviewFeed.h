#pragma once
// What the author pages and the floating preview they feed share: where the
// page stands, a label's font, and the preview's feed. UI thread only.
#include "platform/vcl/Form.h"
#include "platform/vcl/Graphics.h"

#include <string>

namespace plat {
class TControl;
}
struct LogoPreviewState;

namespace opt::logo {

// The innermost visible page of the author page, "" when it does not show.
// The logo image's two inner pages count as one.
std::string AuthorInnerPage(plat::TForm& f);
bool Checked(plat::TForm& f, const char* name);
plat::TFont FontOf(const plat::TControl& c);
// The page's values as the preview draws them; a control that is missing
// leaves its value as it was.
LogoPreviewState PreviewStateOf(plat::TForm& f);
// Feeds the preview: the state, then the image (which renders only when
// its parameters changed), then a redraw.
void FeedPreview(plat::TForm& f, bool onlyWhenVisible);

} // namespace opt::logo
