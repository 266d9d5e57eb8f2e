#pragma once
// The capture-speed test: a modal window that times the two screen-copy
// methods of the capture side (one copy of the area, or copies in bands of
// BandLines) on four area sizes and recommends the faster one. Everything
// runs on the UI thread; the message queue is served after every timed copy,
// so the window stays responsive and a close request is seen.
#include "platform/vcl/Form.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace plat {
class IScreenCopy;
class TBevel;
class TButton;
class TMemo;
class TPanel;
class TTimer;
}

struct SpeedTestSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const SpeedTestSize&) const = default;
};

// 320 x 240, then 640 x 480 and 800 x 600 on a screen at least 1024 wide
// (else 400 x 300 and 640 x 480), last the whole screen.
std::vector<SpeedTestSize> SpeedTestSizes(int32_t screenWidth, int32_t screenHeight);
// Passes of a size once ten were timed: 3000 ms over the slower method's
// ten-pass average (at least 1), kept in 10..50.
int SpeedTestPassCount(int32_t average1, int32_t average2);
// The integer mean of the fastest half of the first `passes` times, at
// least 1 (the times are sorted in place).
int32_t FastestHalfAverage(std::vector<int32_t>& times, int passes);
// 1 when method 2 won more sizes than method 1, else 0.
int RecommendedMethod(int wins1, int wins2);

// Where the test copies from: the required slot `screenCopy` of the
// program-services bundle (core/ProgramServices.h).

class TCheckProcWin : public plat::TForm {
public:
    explicit TCheckProcWin(plat::TComponent* owner);
    ~TCheckProcWin() override;

    void FormShow(plat::TObject* Sender);
    void FirstTimerTimer(plat::TObject* Sender);
    void RetestBtnClick(plat::TObject* Sender);
    void FormCloseQuery(plat::TObject* Sender, bool& CanClose);

    void RunSpeedTests();

    int32_t flags = 0;     // bit 0: the explanatory texts
    int32_t testFlags = 0; // bit 0: the speed test
    int32_t result = -1;   // 0 method 1, 1 method 2; -1 until a run finished
    bool Busy() const { return m_busy; }

    plat::TPanel* OkPan = nullptr;
    plat::TBevel* Bevel1 = nullptr;
    plat::TButton* Ok = nullptr;
    plat::TButton* RetestBtn = nullptr;
    plat::TPanel* PanCheckMsgs = nullptr;
    plat::TMemo* CheckMsgs = nullptr;
    plat::TTimer* FirstTimer = nullptr;

private:
    void AddLine(const std::string& text);
    void AddIndentedLine(int indent, const std::string& text);
    void AddSeparatorLine(int indent);
    void TestCaptureSpeed();
    // One timed copy of w x h by `method` (0 at once, 1 in bands), in ms;
    // `copied` false when the copy failed.
    int32_t TimeCopy(plat::IScreenCopy& screen, int method, int32_t w, int32_t h, bool& copied);

    bool m_firstShow = true;
    bool m_busy = false;
    bool m_closeRequested = false;
};

// The window while it is shown.
extern TCheckProcWin* CheckProcWin;

// Shows the test modally near `owner`; a finished run's recommendation goes
// into *result (left alone otherwise).
void RunCaptureSpeedTest(plat::TForm* owner, int32_t flags, int32_t testFlags, int32_t* result);
