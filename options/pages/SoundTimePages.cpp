// The sound group (the four event sounds) and the time group (delayed
// start and length limits).
#include "options/OptionWin.h"
#include "options/pages/SoundTimePages.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/StdControls.h"

#include <string>

using namespace opt;

namespace {

// The pointers lead to the options themselves, not to copies, so the rows built from an entry are
// given the live settings.
struct SoundRow {
    const char* check;
    bool* use;
    const char* edit;
    std::string* file;
};

// The set and play buttons of these rows are the mouse page's
// (options/pages/MousePages.cpp).
std::vector<SoundRow> SoundRows()
{
    return {
        {"UseSndStartChk", &UseStartSound, "SndFileStart", &StartSoundFile},
        {"UseSndStopChk", &UseStopSound, "SndFileStop", &StopSoundFile},
        {"UseSndPauseChk", &UsePauseSound, "SndFilePause", &PauseSoundFile},
        {"UseSndResumeChk", &UseResumeSound, "SndFileResume", &ResumeSoundFile},
    };
}

// Minutes and seconds of a limit stored as milliseconds minus 100.
void ShowLimit(plat::TForm& f, int32_t stored, const char* minEdit, const char* secEdit)
{
    // Adding in unsigned arithmetic keeps a stored value near the int32_t maximum from overflowing
    // a signed sum. A stored 89900 becomes 90000 ms and shows as 1 minute 30 seconds; a stored
    // -100 shows as 0 and 0.
    const uint32_t ms = static_cast<uint32_t>(stored) + 100u;
    f.Find<plat::TSpinEdit>(minEdit)->SetValue(static_cast<int>(ms / 60000u));
    f.Find<plat::TSpinEdit>(secEdit)->SetValue(static_cast<int>((ms / 1000u) % 60u));
}

int32_t ReadLimit(plat::TForm& f, const char* minEdit, const char* secEdit)
{
    const int32_t m = f.Find<plat::TSpinEdit>(minEdit)->Value();
    const int32_t s = f.Find<plat::TSpinEdit>(secEdit)->Value();
    // The inverse of ShowLimit: 1 minute 30 seconds gives 90 * 1000 - 100 = 89900, and two zeros
    // give -100. Seconds above 59 simply add up, so 0 and 90 store the same value and come back as
    // 1 and 30.
    return (m * 60 + s) * 1000 - 100;
}

} // namespace

PageGroup SoundPage::Rows()
{
    PageGroup g{kGroupSound, "sound", {}};
    // Never differs: the Default button stays off on this page.
    for (const SoundRow& s : SoundRows()) {
        // The list is a temporary that ends with the loop, but the literal names and the options
        // behind the pointers outlive it.
        g.rows.push_back(CheckPass(s.check, *s.use));
        g.rows.push_back(TrimmedText(s.edit, *s.file));
    }
    return g;
}

PageGroup TimePage::Rows()
{
    PageGroup g{kGroupTime, "time", {}};
    g.rows.push_back(Check("DelayStartChk", DelayStart, false));
    g.rows.push_back(Check("TimeLenLimitChk", TimeLenLimit, false));
    g.rows.push_back(Check("EndTimeShutdownChk", EndTimeShutdown, false));
    g.rows.push_back(Check("ForceShutdownChk", ForceShutdown, false));
    g.rows.push_back(Spin("StartDelayTime", StartDelaySecs, 10, false));
    // One stored value fills two edits here, so this row gets its own load; the OnSave row at the
    // end writes the limits back.
    BindingRow limits;
    limits.load = [](plat::TForm& f) {
        Guard([&] { ShowLimit(f, TimeLengthLimit, "TimeLengthLimitMin", "TimeLengthLimitSec"); });
        Guard([&] { ShowLimit(f, TimeLimitTotal, "TimeLimitTotalMin", "TimeLimitTotalSec"); });
    };
    g.rows.push_back(limits);
    g.rows.push_back(RadioPass("TimeLimitTypeGp", TimeLimitType, 0, OutOfRange::Keep));
    // Running the click handlers by hand makes the visible controls match the loaded values. They
    // ignore their sender, so null will do, and the row stands after those whose controls they
    // read.
    g.rows.push_back(OnLoad([this](plat::TForm&) {
        DelayStartChkClick(nullptr);
        TimeLenLimitChkClick(nullptr);
        TimeLimitTypeGpClick(nullptr);
    }));
    // The limits after the rest: the total is raised to the length.
    g.rows.push_back(OnSave([](plat::TForm& f) {
        Guard([&] { TimeLengthLimit = ReadLimit(f, "TimeLengthLimitMin", "TimeLengthLimitSec"); });
        Guard([&] { TimeLimitTotal = ReadLimit(f, "TimeLimitTotalMin", "TimeLimitTotalSec"); });
        // Both values carry the same offset of 100, so they compare directly. A length of 89900
        // with a total of 59900 ends with both at 89900; the edits themselves are not changed.
        if (TimeLengthLimit > TimeLimitTotal)
            TimeLimitTotal = TimeLengthLimit;
    }));
    return g;
}

void TimePage::DelayStartChkClick(plat::TObject*)
{
    Guard([&] {
        const bool on = Win().C<plat::TCheckBox>("DelayStartChk")->Checked();
        Win().C<plat::TControl>("StartDelayTimeCap")->SetVisible(on);
        Win().C<plat::TControl>("StartDelayTime")->SetVisible(on);
    });
    Win().RefreshDefault(kGroupTime);
}

void TimePage::TimeLenLimitChkClick(plat::TObject*)
{
    Guard([&] { Win().C<plat::TControl>("PanTimeLimit")->SetVisible(Win().C<plat::TCheckBox>("TimeLenLimitChk")->Checked()); });
    Win().RefreshDefault(kGroupTime);
}

void TimePage::TimeLimitTypeGpClick(plat::TObject*)
{
    const int item = Win().C<plat::TRadioGroup>("TimeLimitTypeGp")->ItemIndex();
    // The index is negative while no item is chosen; the total's controls and the shutdown boxes
    // then stay as they are.
    if (item < 0)
        return;
    for (const char* name : {"TimeLimitTotalCap", "TimeLimitTotalMin", "TimeLimitTotalSec"})
        Guard([&] { Win().C<plat::TControl>(name)->SetVisible(item == 1); });
    // The shutdown after a capture is not offered from here.
    for (const char* name : {"EndTimeShutdownChk", "ForceShutdownChk"})
        Guard([&] {
            auto* chk = Win().C<plat::TCheckBox>(name);
            // Cleared before SetChecked, so that unchecking the box cannot run a click handler; it
            // is not put back. Hiding alone would leave a loaded check mark in place.
            chk->OnClick = nullptr;
            chk->SetVisible(false);
            chk->SetChecked(false);
        });
}
