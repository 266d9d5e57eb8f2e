// The 3D group: the on-screen-display corner and margins, and the pattern
// of output file names.
#include "core/TextTrim.h"
#include "options/OptionWin.h"
#include "options/pages/Page3D.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/StdControls.h"

#include <string>

using namespace opt;

namespace {

// Links the controls for the display corner, its margins and the file name pattern to their
// settings, and previews each choice at once. A corner click marks one of four buttons, records
// its number in the window's OsdCorner and hands it with both margins to the engine hook if one is
// set; loading and resetting go through that same click. Changing the name pattern or separator
// only rebuilds an example label. The stored corner changes on save.
const char* const kCorners[] = {"OVTOsdPosLT", "OVTOsdPosRT", "OVTOsdPosLB", "OVTOsdPosRB"};

// Positions count from 1 in the order of kCorners, so 2 gives "OVTOsdPosRT". Every value outside 1
// to 3 ends at the right bottom button.
const char* CornerButton(int32_t pos)
{
    return pos == 1 ? kCorners[0] : pos == 2 ? kCorners[1] : pos == 3 ? kCorners[2] : kCorners[3];
}

// Each '=' in a pattern marks a place for the separator. Pattern 0 with separator 1 gives "3DName
// 99_12_31 23_59.avi"; separator 3 is empty and gives "3DName 991231 2359.avi".
std::string ExampleFileName(int patternItem, int separatorItem)
{
    static const char* const kPatterns[] = {"3DName 99=12=31 23=59",     "3DName 99=12=31 23=59=59",
                                            "3DName 2099=12=31 23=59=59", "OVT 3DName 99=12=31 23=59",
                                            "OVT 3DName 99=12=31 23=59=59", "OVT 99=12=31 23=59",
                                            "OVT 99=12=31 23=59=59"};
    static const char* const kSeparators[] = {"-", "_", ".", ""};
    // An index out of range falls back to "-" here, but to an empty pattern below, which leaves
    // just ".avi".
    const std::string sep = separatorItem >= 0 && separatorItem <= 3 ? kSeparators[separatorItem] : "-";
    std::string pattern = patternItem >= 0 && patternItem <= 6 ? kPatterns[patternItem] : "";
    std::string out;
    for (char c : pattern)
        if (c == '=')
            out += sep;
        else
            out += c;
    return TrimBlanks(out) + ".avi";
}

} // namespace

PageGroup Page3D::Rows()
{
    PageGroup g{kGroup3D, "3d", {}};
    g.rows.push_back(Radio("OVTFileNameTypeGp", FileNameType, 0, OutOfRange::Fallback, "Tab3DFileName"));
    g.rows.push_back(Radio("OVTFileDateTimeSymGp", FileDateTimeSym, 0, OutOfRange::Fallback, "Tab3DFileName"));
    // Placed after both radio rows, since the example is built from their selected items.
    g.rows.push_back(OnLoad([this](plat::TForm&) { OVTFileNameTypeGpClick(nullptr); }));
    // Forgets the corner of an earlier load before the corner row clicks the stored one.
    g.rows.push_back(OnLoad([this](plat::TForm&) { Win().OsdCorner = -1; }));
    // The margins come before the corner row, whose click passes their current values to the
    // engine.
    g.rows.push_back(Spin("OVTOsdMarginX", OsdMarginX, 10, true, "Tab3DOsd"));
    g.rows.push_back(Spin("OVTOsdMarginY", OsdMarginY, 10, true, "Tab3DOsd"));
    // The corner: the stored one is clicked on load; right top by default.
    BindingRow corner;
    corner.subPage = "Tab3DOsd";
    corner.load = [this](plat::TForm&) { OVTOsdPosLTClick(Win().C<plat::TButton>(CornerButton(OsdPos))); };
    corner.save = [this](plat::TForm&) { OsdPos = Win().OsdCorner; };
    // 2 is the right top corner, the same one that setDefault clicks.
    corner.differs = [this](plat::TForm&) { return Win().OsdCorner != 2; };
    corner.setDefault = [this](plat::TForm&) {
        Win().OsdCorner = -1;
        OVTOsdPosLTClick(Win().C<plat::TButton>("OVTOsdPosRT"));
    };
    g.rows.push_back(corner);
    return g;
}

void Page3D::OVTOsdPosLTClick(plat::TObject* Sender)
{
    Guard([&] {
        for (int i = 0; i < 4; ++i) {
            auto* b = Win().C<plat::TButton>(kCorners[i]);
            b->SetCaption("");
            // Finds the clicked button by comparing pointers; the index plus one is the number
            // CornerButton maps back.
            if (b == Sender) {
                b->SetCaption("O");
                Win().OsdCorner = i + 1;
            }
        }
        OVTOsdDefaultClickEvent(Sender);
    });
}

void Page3D::OVTOsdDefaultClickEvent(plat::TObject* Sender)
{
    // Without a chosen corner (-1) the engine is left alone, but the default state is still
    // refreshed below.
    if (Win().OsdCorner > 0)
        Guard([&] {
            if (Win().Hooks().engineSetOsd)
                Win().Hooks().engineSetOsd(Win().OsdCorner, Win().C<plat::TSpinEdit>("OVTOsdMarginX")->Value(),
                                     Win().C<plat::TSpinEdit>("OVTOsdMarginY")->Value());
        });
    Win().OVTDefaultClickEvent(Sender);
}

void Page3D::OVTFileNameTypeGpClick(plat::TObject* Sender)
{
    Guard([&] {
        Win().C<plat::TLabel>("OVTFileNameExample")
            ->SetCaption(ExampleFileName(Win().C<plat::TRadioGroup>("OVTFileNameTypeGp")->ItemIndex(),
                                         Win().C<plat::TRadioGroup>("OVTFileDateTimeSymGp")->ItemIndex()));
        Win().OVTDefaultClickEvent(Sender);
    });
}
