// The sound group (the four event sounds) and the time group (delayed
// start and length limits).
#include "core/Folders.h"
#include "core/TextTrim.h"
#include "options/OptionWin.h"
#include "platform/Platform.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/StdControls.h"
#include "platform/wave/Wave.h"

#include <string>

using namespace opt;

namespace {

struct SoundRow {
    const char* check;
    bool* use;
    const char* edit;
    std::string* file;
    const char* setButton;
    const char* playButton;
    const char* title;
};

std::vector<SoundRow> SoundRows()
{
    return {
        {"UseSndStartChk", &UseStartSound, "SndFileStart", &StartSoundFile, "SndStartSet", "SndStartPlay", "Open (Start)"},
        {"UseSndStopChk", &UseStopSound, "SndFileStop", &StopSoundFile, "SndStopSet", "SndStopPlay", "Open (Stop)"},
        {"UseSndPauseChk", &UsePauseSound, "SndFilePause", &PauseSoundFile, "SndPauseSet", "SndPausePlay", "Open (Pause)"},
        {"UseSndResumeChk", &UseResumeSound, "SndFileResume", &ResumeSoundFile, "SndResumeSet", "SndResumePlay",
         "Open (Resume)"},
    };
}

// The row whose set or play button `sender` is; null for another sender.
const SoundRow* RowOfButton(plat::TObject* sender, const char* SoundRow::*button)
{
    static const std::vector<SoundRow> rows = SoundRows();
    auto* c = dynamic_cast<plat::TComponent*>(sender);
    for (const SoundRow& s : rows)
        if (c && c->Name() == s.*button)
            return &s;
    return nullptr;
}

// Minutes and seconds of a limit stored as milliseconds minus 100.
void ShowLimit(plat::TForm& f, int32_t stored, const char* minEdit, const char* secEdit)
{
    const uint32_t ms = static_cast<uint32_t>(stored) + 100u;
    f.Find<plat::TSpinEdit>(minEdit)->SetValue(static_cast<int>(ms / 60000u));
    f.Find<plat::TSpinEdit>(secEdit)->SetValue(static_cast<int>((ms / 1000u) % 60u));
}

int32_t ReadLimit(plat::TForm& f, const char* minEdit, const char* secEdit)
{
    const int32_t m = f.Find<plat::TSpinEdit>(minEdit)->Value();
    const int32_t s = f.Find<plat::TSpinEdit>(secEdit)->Value();
    return (m * 60 + s) * 1000 - 100;
}

} // namespace

PageGroup TOptionWin::SoundGroup()
{
    PageGroup g{kGroupSound, "sound", {}};
    // Never differs: the Default button stays off on this page.
    for (const SoundRow& s : SoundRows()) {
        g.rows.push_back(CheckPass(s.check, *s.use));
        g.rows.push_back(TrimmedText(s.edit, *s.file));
    }
    return g;
}

PageGroup TOptionWin::TimeGroup()
{
    PageGroup g{kGroupTime, "time", {}};
    g.rows.push_back(Check("DelayStartChk", DelayStart, false));
    g.rows.push_back(Check("TimeLenLimitChk", TimeLenLimit, false));
    g.rows.push_back(Check("EndTimeShutdownChk", EndTimeShutdown, false));
    g.rows.push_back(Check("ForceShutdownChk", ForceShutdown, false));
    g.rows.push_back(Spin("StartDelayTime", StartDelaySecs, 10, false));
    BindingRow limits;
    limits.load = [](plat::TForm& f) {
        Guard([&] { ShowLimit(f, TimeLengthLimit, "TimeLengthLimitMin", "TimeLengthLimitSec"); });
        Guard([&] { ShowLimit(f, TimeLimitTotal, "TimeLimitTotalMin", "TimeLimitTotalSec"); });
    };
    g.rows.push_back(limits);
    g.rows.push_back(RadioPass("TimeLimitTypeGp", TimeLimitType, 0, OutOfRange::Keep));
    g.rows.push_back(OnLoad([this](plat::TForm&) {
        DelayStartChkClick(nullptr);
        TimeLenLimitChkClick(nullptr);
        TimeLimitTypeGpClick(nullptr);
    }));
    // The limits after the rest: the total is raised to the length.
    g.rows.push_back(OnSave([](plat::TForm& f) {
        Guard([&] { TimeLengthLimit = ReadLimit(f, "TimeLengthLimitMin", "TimeLengthLimitSec"); });
        Guard([&] { TimeLimitTotal = ReadLimit(f, "TimeLimitTotalMin", "TimeLimitTotalSec"); });
        if (TimeLengthLimit > TimeLimitTotal)
            TimeLimitTotal = TimeLengthLimit;
    }));
    return g;
}

void TOptionWin::DelayStartChkClick(plat::TObject*)
{
    Guard([&] {
        const bool on = C<plat::TCheckBox>("DelayStartChk")->Checked();
        C<plat::TControl>("StartDelayTimeCap")->SetVisible(on);
        C<plat::TControl>("StartDelayTime")->SetVisible(on);
    });
    RefreshDefault(kGroupTime);
}

void TOptionWin::TimeLenLimitChkClick(plat::TObject*)
{
    Guard([&] { C<plat::TControl>("PanTimeLimit")->SetVisible(C<plat::TCheckBox>("TimeLenLimitChk")->Checked()); });
    RefreshDefault(kGroupTime);
}

void TOptionWin::TimeLimitTypeGpClick(plat::TObject*)
{
    const int item = C<plat::TRadioGroup>("TimeLimitTypeGp")->ItemIndex();
    if (item < 0)
        return;
    for (const char* name : {"TimeLimitTotalCap", "TimeLimitTotalMin", "TimeLimitTotalSec"})
        Guard([&] { C<plat::TControl>(name)->SetVisible(item == 1); });
    // The shutdown after a capture is not offered from here.
    for (const char* name : {"EndTimeShutdownChk", "ForceShutdownChk"})
        Guard([&] {
            auto* chk = C<plat::TCheckBox>(name);
            chk->OnClick = nullptr;
            chk->SetVisible(false);
            chk->SetChecked(false);
        });
}

void TOptionWin::MouseWaveFileSetClick(plat::TObject* Sender)
{
    const SoundRow* s = RowOfButton(Sender, &SoundRow::setButton);
    if (!s)
        return;
    Guard([&] {
        auto* edit = C<plat::TEdit>(s->edit);
        const std::string current = TrimBlanks(edit->Text());
        const std::size_t slash = current.rfind('/');
        std::string folder = slash == std::string::npos ? std::string() : current.substr(0, slash + 1);
        if (TrimBlanks(folder).empty())
            folder = GetAppDir();
        plat::FileDialogParams params;
        params.owner = Widget();
        params.title = s->title;
        params.filter = "Wave Files (*.wav)|*.wav";
        params.defaultExt = "wav";
        params.fileName = slash == std::string::npos ? current : current.substr(slash + 1);
        params.initialDir = TrimBlanks(folder);
        const std::string chosen = plat::Dialogs().OpenFile(params);
        if (!chosen.empty())
            edit->SetText(TrimBlanks(chosen));
    });
}

void TOptionWin::MouseWavePalyButClick(plat::TObject* Sender)
{
    const SoundRow* s = RowOfButton(Sender, &SoundRow::playButton);
    plat::IWave* wave = plat::CurrentPlatform().wave;
    if (!s || !wave)
        return;
    Guard([&] {
        const std::string file = C<plat::TEdit>(s->edit)->Text();
        wave->PlaySound(nullptr, plat::SND_PURGE);
        wave->PlaySound(file.c_str(), plat::SND_FILENAME | plat::SND_ASYNC | plat::SND_NODEFAULT);
    });
}
