// The size group (how saved frames are resized) and the image group (the
// format of image captures).
#include "options/OptionWin.h"
#include "options/pages/SizeImagePages.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/StdControls.h"

#include <algorithm>
#include <charconv>
#include <string>

using namespace opt;

namespace {

// A whole decimal number, or nothing.
std::optional<int32_t> WholeNumber(const std::string& text)
{
    int32_t v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    // The whole text must be used up, so "320px" is refused, as are an empty text, a leading blank
    // or plus sign, and a number too large for 32 bits.
    if (ec != std::errc() || p != end || text.empty())
        return std::nullopt;
    return v;
}

// The row's functions keep the name pointers and a reference to the setting, so all of them must
// outlive the row; the callers pass string literals and settings.
BindingRow SizeEdit(const char* control, int32_t& setting, const char* def, int32_t lo, int32_t hi)
{
    BindingRow row;
    row.load = [control, &setting](plat::TForm& f) { f.Find<plat::TEdit>(control)->SetText(std::to_string(setting)); };
    row.save = [control, &setting, lo, hi](plat::TForm& f) {
        // Text that is no number keeps the earlier setting. The clamp then applies either way: for
        // the width, "5" is stored as 28 and "5000" as 1024, and an earlier value out of range is
        // pulled in as well.
        if (auto v = WholeNumber(f.Find<plat::TEdit>(control)->Text()))
            setting = *v;
        setting = std::clamp(setting, lo, hi);
    };
    // Compares text, not numbers, so "0320" counts as different from "320" although both save the
    // same value.
    row.differs = [control, def](plat::TForm& f) { return f.Find<plat::TEdit>(control)->Text() != def; };
    row.setDefault = [control, def](plat::TForm& f) { f.Find<plat::TEdit>(control)->SetText(def); };
    return row;
}

} // namespace

PageGroup SizePage::Rows()
{
    PageGroup g{kGroupSize, "size", {}};
    g.rows.push_back(Radio("ResampleTypeGp", ResampleType, 0, OutOfRange::Fallback));
    g.rows.push_back(SizeEdit("ResampleFixWidth", ResampleWidth, "320", 28, 1024));
    g.rows.push_back(SizeEdit("ResampleFixHeight", ResampleHeight, "240", 28, 768));
    // The six sizes; a stored size that is none of them shows as 50 %.
    g.rows.push_back(RadioItems("ResampleSizeGp", ResamplePercent, {25000, 33000, 50000, 75000, 150000, 200000}, 2));
    g.rows.push_back(Radio("StretchModeTypeGp", StretchModeType, 0, OutOfRange::Fallback));
    BindingRow ratio;
    // Item 0 means keep the ratio and item 1 means fill, the reverse of the usual 0 for false.
    ratio.load = [](plat::TForm& f) { f.Find<plat::TRadioGroup>("ResampleKeepRatioGp")->SetItemIndex(ResampleKeepRatio ? 0 : 1); };
    ratio.save = [](plat::TForm& f) {
        // If the group cannot be read, the setting falls back to keeping the ratio.
        bool keep = true;
        Guard([&] { keep = f.Find<plat::TRadioGroup>("ResampleKeepRatioGp")->ItemIndex() == 0; });
        ResampleKeepRatio = keep;
    };
    ratio.differs = [](plat::TForm& f) { return f.Find<plat::TRadioGroup>("ResampleKeepRatioGp")->ItemIndex() != 0; };
    ratio.setDefault = [](plat::TForm& f) { f.Find<plat::TRadioGroup>("ResampleKeepRatioGp")->SetItemIndex(0); };
    g.rows.push_back(ratio);
    // Placed after the rows that fill the controls, since both handlers read the selected items to
    // choose what to show. They ignore their sender, so null will do.
    g.rows.push_back(OnLoad([this](plat::TForm&) {
        ResampleTypeGpClick(nullptr);
        ResampleKeepRatioGpClick(nullptr);
    }));
    return g;
}

PageGroup ImagePage::Rows()
{
    PageGroup g{kGroupImage, "image", {}};
    BindingRow format;
    format.load = [](plat::TForm& f) {
        auto* gp = f.Find<plat::TRadioGroup>("ImgSaveFmtGp");
        // The items must be there before an index is chosen, and their order gives the stored
        // number its meaning: ImgSaveFmtGpClick relies on JPG being item 1.
        gp->SetItems({"BMP (Windows Bitmap)", "JPG (JPEG File Interchange Format)", "PNG (Portable Network Graphics)"});
        // BMP is selected first and stays selected when the stored format is out of range.
        gp->SetItemIndex(0);
        if (ImgSaveFmt >= 0 && ImgSaveFmt < gp->ItemCount())
            gp->SetItemIndex(ImgSaveFmt);
    };
    format.save = [](plat::TForm& f) { ImgSaveFmt = f.Find<plat::TRadioGroup>("ImgSaveFmtGp")->ItemIndex(); };
    g.rows.push_back(format);
    g.rows.push_back(Spin("JpgCompQuality", JpgQuality, 80, true));
    g.rows.push_back(Check("ImgOptimizedPaletteChk", ImgOptimizedPalette, true));
    g.rows.push_back(Check("ImageDitherChk", ImageDither, true));
    g.rows.push_back(OnLoad([this](plat::TForm&) { ImgSaveFmtGpClick(nullptr); }));
    return g;
}

void ImagePage::ImgSaveFmtGpClick(plat::TObject*)
{
    const int item = Win().C<plat::TRadioGroup>("ImgSaveFmtGp")->ItemIndex();
    // With nothing selected the panels stay as they are and the group is not refreshed.
    if (item < 0)
        return;
    // The quality panel is shown for JPG alone. Each panel has its own Guard, so a missing one
    // does not stop the rest.
    Guard([&] { Win().C<plat::TControl>("PanImgCompQuality")->SetVisible(item == 1); });
    Guard([&] { Win().C<plat::TControl>("Img8BitOptsGp")->SetVisible(false); });
    Win().RefreshDefault(kGroupImage);
}

void SizePage::ResampleTypeGpClick(plat::TObject*)
{
    const int item = Win().C<plat::TRadioGroup>("ResampleTypeGp")->ItemIndex();
    if (item < 0)
        return;
    Guard([&] {
        // The picture and the notebook page below use the same mapping: item 1 is resize, item 2
        // is fixed, and the remaining case is the original size. Keep the two in step when adding
        // an item.
        ShowShippedPicture(*Win().C<plat::TImage>("ImageResampleType"), item == 1   ? "BIT-RESAMTYPE-RESIZE.bmp"
                                                                 : item == 2 ? "BIT-RESAMTYPE-FIXED.bmp"
                                                                             : "BIT-RESAMTYPE-ORG.bmp");
    });
    Guard([&] {
        Win().C<plat::TNotebook>("NoteResamplePages")->SetActivePage(item == 1 ? "Resize" : item == 2 ? "Fixed" : "Original");
    });
    // Hidden whichever resize type is chosen; its row in Rows still loads and saves the setting.
    Guard([&] { Win().C<plat::TControl>("StretchModeTypeGp")->SetVisible(false); });
    Win().RefreshDefault(kGroupSize);
}

void SizePage::ResampleKeepRatioGpClick(plat::TObject*)
{
    // Both lookups are inside one Guard, so if either control is absent the page stays as it was
    // and the refresh still runs. An item other than 0, including no selection, shows the Fill
    // page.
    Guard([&] {
        Win().C<plat::TNotebook>("NoteResampleKeepRatio")
            ->SetActivePage(Win().C<plat::TRadioGroup>("ResampleKeepRatioGp")->ItemIndex() == 0 ? "KeepRatio" : "Fill");
    });
    Win().RefreshDefault(kGroupSize);
}
