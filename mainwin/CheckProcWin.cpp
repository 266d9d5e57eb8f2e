#include "mainwin/CheckProcWin.h"

#include "capture/BandCopy.h"
#include "core/FormPlacement.h"
#include "core/LanguageFile.h"
#include "core/ProgramServices.h"
#include "core/RunState.h"
#include "platform/display/ScreenCopy.h"
#include "platform/messages/Clock.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/ExtControls.h"
#include "platform/vcl/StdControls.h"
#include "platform/vcl/Timer.h"

#include <algorithm>
#include <numeric>

TCheckProcWin* CheckProcWin = nullptr;

namespace {

std::unique_ptr<plat::IScreenCopy> OpenScreen(std::string& why) { return ProgramServicesBundle().screenCopy.Get()(why); }

constexpr int kMaxPasses = 50;

} // namespace

std::vector<SpeedTestSize> SpeedTestSizes(int32_t screenWidth, int32_t screenHeight)
{
    std::vector<SpeedTestSize> sizes{{320, 240}};
    if (screenWidth >= 1024)
        sizes.insert(sizes.end(), {{640, 480}, {800, 600}});
    else
        sizes.insert(sizes.end(), {{400, 300}, {640, 480}});
    sizes.push_back({screenWidth, screenHeight});
    return sizes;
}

int SpeedTestPassCount(int32_t average1, int32_t average2)
{
    const int32_t slower = std::max({average1, average2, int32_t(1)});
    return std::clamp(int(3000 / slower), 10, kMaxPasses);
}

int32_t FastestHalfAverage(std::vector<int32_t>& times, int passes)
{
    passes = std::clamp(passes, 0, int(times.size()));
    std::sort(times.begin(), times.begin() + passes);
    const int half = passes / 2;
    if (half <= 0)
        return 1;
    const int64_t sum = std::accumulate(times.begin(), times.begin() + half, int64_t(0));
    return std::max(int32_t(sum / half), int32_t(1));
}

int RecommendedMethod(int wins1, int wins2) { return wins2 > wins1 ? 1 : 0; }

TCheckProcWin::TCheckProcWin(plat::TComponent* owner) : TForm(owner, "TCHECKPROCWIN")
{
    LoadFormResource("CheckProcWin", {
                                         plat::Handler("FormShow", &TCheckProcWin::FormShow),
                                         plat::Handler("FormCloseQuery", &TCheckProcWin::FormCloseQuery),
                                         plat::Handler("RetestBtnClick", &TCheckProcWin::RetestBtnClick),
                                         plat::Handler("FirstTimerTimer", &TCheckProcWin::FirstTimerTimer),
                                     });
    Bind(OkPan, "OkPan");
    Bind(Bevel1, "Bevel1");
    Bind(Ok, "Ok");
    Bind(RetestBtn, "RetestBtn");
    Bind(PanCheckMsgs, "PanCheckMsgs");
    Bind(CheckMsgs, "CheckMsgs");
    Bind(FirstTimer, "FirstTimer");
    SetDefaultFormFont(*this);
    SetCaption(LangStr("QX_Update_30", "Test"));
    RetestBtn->SetCaption(LangStr("QX_Update_30", "Retest"));
    Ok->SetCaption(LangStr("Common", "OkButton"));
    CheckMsgs->ClearLines();
}

TCheckProcWin::~TCheckProcWin() = default;

void TCheckProcWin::FormShow(plat::TObject*)
{
    if (!m_firstShow)
        return;
    m_firstShow = false;
    FirstTimer->SetEnabled(true);
}

void TCheckProcWin::FirstTimerTimer(plat::TObject*)
{
    if (!FirstTimer->Enabled())
        return;
    FirstTimer->SetEnabled(false);
    Repaint();
    RunSpeedTests();
}

void TCheckProcWin::RetestBtnClick(plat::TObject*)
{
    if (!m_busy)
        RunSpeedTests();
}

void TCheckProcWin::FormCloseQuery(plat::TObject*, bool& CanClose)
{
    if (m_busy) {
        CanClose = false;
        m_closeRequested = true;
    }
}

void TCheckProcWin::AddLine(const std::string& text)
{
    CheckMsgs->AddLine(text);
    CheckMsgs->Repaint();
}

void TCheckProcWin::AddIndentedLine(int indent, const std::string& text)
{
    AddLine(std::string(size_t(std::max(indent, 0)) * 4, ' ') + " " + text);
}

void TCheckProcWin::AddSeparatorLine(int indent)
{
    AddLine(std::string(size_t(std::max(indent, 0)) * 4, ' ') + std::string(40, '-'));
}

void TCheckProcWin::RunSpeedTests()
{
    // The queue is served during a run; nothing may start a second one.
    if (m_busy)
        return;
    CheckMsgs->ClearLines();
    if (flags & 1) {
        AddLine("* " + LangStr("QX_Update_30", "TestOptimizeMsg"));
        AddSeparatorLine(0);
    }
    RetestBtn->SetEnabled(false);
    m_busy = true;
    m_closeRequested = false;
    if (testFlags & 1)
        TestCaptureSpeed();
    RetestBtn->SetEnabled(true);
    m_busy = false;
    if (m_closeRequested)
        Close();
}

int32_t TCheckProcWin::TimeCopy(plat::IScreenCopy& screen, int method, int32_t w, int32_t h, bool& copied)
{
    const uint32_t t0 = plat::timeGetTime();
    copied = screen.CopyArea(0, 0, w, h, method == 1 ? BandLines : 0);
    return int32_t(plat::timeGetTime() - t0);
}

void TCheckProcWin::TestCaptureSpeed()
{
    AddLine("TEST : Video Capture Speed .....");
    AddSeparatorLine(1);
    std::string why;
    std::unique_ptr<plat::IScreenCopy> screen = OpenScreen(why);
    if (screen && screen->Width() > 0 && screen->Height() > 0) {
        AddIndentedLine(1, "* " + LangStr("QX_Update_30", "CorrectestTestMsg"));
        if (flags & 1)
            AddIndentedLine(1, " ( " + LangStr("QX_Update_30", "RetestAfter") + " : " + LangStr("QX_MainWin", "SetOption") +
                                   " -> " + LangStr("QX_OptionWin", "TabVideo") + " -> " +
                                   LangStr("QX_Update_18", "TabSystem") + " )");
        AddSeparatorLine(1);
        AddIndentedLine(1, "Source Size : Method x = Average of time required.");
        AddSeparatorLine(1);
        int wins[2] = {0, 0};
        bool stopped = false;
        // The time of a copy that failed says nothing of the method: the
        // test ends there without a recommendation.
        bool copyFailed = false;
        for (const SpeedTestSize& size : SpeedTestSizes(screen->Width(), screen->Height())) {
            const int32_t w = size.width, h = size.height;
            CalcBltBandLines(32, 32, w, h, w);
            AddIndentedLine(1, std::to_string(w) + " x " + std::to_string(h) + " Testing ...");
            std::vector<int32_t> times[2] = {std::vector<int32_t>(kMaxPasses, 0), std::vector<int32_t>(kMaxPasses, 0)};
            int passes = kMaxPasses;
            for (int p = 0; p < passes && !stopped; ++p) {
                for (int method = 0; method < 2 && !stopped; ++method) {
                    bool copied = false;
                    times[method][size_t(p)] = TimeCopy(*screen, method, w, h, copied);
                    plat::Application().ProcessMessages();
                    copyFailed = !copied;
                    stopped = m_closeRequested || copyFailed;
                }
                if (p == 9 && !stopped) {
                    const int32_t a1 = std::accumulate(times[0].begin(), times[0].begin() + 10, 0) / 10;
                    const int32_t a2 = std::accumulate(times[1].begin(), times[1].begin() + 10, 0) / 10;
                    passes = SpeedTestPassCount(a1, a2);
                }
            }
            if (copyFailed)
                AddIndentedLine(1, "The screen cannot be copied: a copy of " + std::to_string(w) + " x " +
                                       std::to_string(h) + " failed.");
            if (stopped)
                break;
            const int32_t average1 = FastestHalfAverage(times[0], passes);
            const int32_t average2 = FastestHalfAverage(times[1], passes);
            AddIndentedLine(2, "Method 1 = " + std::to_string(average1) + ",   Method 2 = " + std::to_string(average2));
            AddSeparatorLine(1);
            if (average2 > average1)
                ++wins[0];
            else if (average2 < average1)
                ++wins[1];
        }
        if (!stopped) {
            result = RecommendedMethod(wins[0], wins[1]);
            AddIndentedLine(1, LangStr("QX_Update_24", "Recommend") + " : " + "Video Capture Method " +
                                   std::string(result == 1 ? "2" : "1"));
            AddSeparatorLine(1);
        }
    } else {
        // Without a screen to copy there is nothing to measure; say why.
        AddIndentedLine(1, "The screen cannot be copied: " + (why.empty() ? std::string("no screen") : why) + ".");
    }
    screen.reset();
    AddLine("Done.");
    AddSeparatorLine(0);
}

void RunCaptureSpeedTest(plat::TForm* owner, int32_t flags, int32_t testFlags, int32_t* result)
{
    const bool savedModal = ModalDialogOpen;
    ModalDialogOpen = true;
    CheckProcWin = new TCheckProcWin(owner);
    CheckProcWin->flags = flags;
    CheckProcWin->testFlags = testFlags;
    PlaceFormNear(CheckProcWin, owner, true, true);
    try {
        CheckProcWin->ShowModal();
    } catch (...) {
        CheckProcWin->Free();
        CheckProcWin = nullptr;
        ModalDialogOpen = savedModal;
        throw;
    }
    if (result && CheckProcWin->result >= 0)
        *result = CheckProcWin->result;
    CheckProcWin->Free();
    CheckProcWin = nullptr;
    ModalDialogOpen = savedModal;
}
