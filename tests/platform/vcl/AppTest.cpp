// The application object and forms as windows: the messages layer's queue
// served from Qt's loop, the message map, closing, modal runs, escaped
// exceptions, timers, the tray icon and image lists.
#include "VclTestForms.h"

#include "platform/Platform.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/DialogsFake.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <stdexcept>
#include <thread>

using namespace plat;
using vcltest::CountingForm;

namespace {

constexpr UINT WM_CAPTURE_TICK = 0x401;
constexpr UINT WM_ENGINE_NOTIFY = 0x80C1;

class MessageForm : public CountingForm {
public:
    MessageForm() : CountingForm(nullptr, "TORVANTAWIN")
    {
        MapMessage(WM_CAPTURE_TICK, &MessageForm::WMCaptureTick);
        MapMessage(WM_ENGINE_NOTIFY, &MessageForm::WMEngineNotify);
    }
    void WMCaptureTick(TMessage& m)
    {
        ticks.push_back(static_cast<int>(m.WParam));
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
    }
    void WMEngineNotify(TMessage& m) { m.Result = static_cast<LRESULT>(m.WParam) * 10; }
    void WndProc(TMessage& m) override
    {
        seen.push_back(m.Msg);
        TForm::WndProc(m);
    }
    std::vector<int> ticks;
    std::vector<UINT> seen;
    std::thread::id uiThread = std::this_thread::get_id();
};

class AppTest : public ::testing::Test {
protected:
    void SetUp() override { Application().InstallMessagePump(); }
    void TearDown() override
    {
        Application().OnException = nullptr;
        Application().OnMessage = nullptr;
    }
};

TEST_F(AppTest, PostsFromAnotherThreadArriveInOrderOnTheUiThread)
{
    MessageForm form;
    const HWND h = form.Handle();
    ASSERT_NE(h, 0u);
    std::thread worker([h] {
        for (int i = 1; i <= 50; ++i)
            EXPECT_TRUE(PostMessage(h, WM_CAPTURE_TICK, static_cast<WPARAM>(i), 0));
    });
    worker.join();
    // Only Qt's loop runs here: the wake hook must bring the queue into it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ticks.size() == 50; }, 5000));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(form.ticks[static_cast<std::size_t>(i)], i + 1);
}

TEST_F(AppTest, SendFromAnotherThreadIsAnsweredWhileQtRuns)
{
    MessageForm form;
    std::atomic<LRESULT> answer{-1};
    std::thread worker([&] { answer = SendMessage(form.Handle(), WM_ENGINE_NOTIFY, 3, 0); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.load() != -1; }, 5000));
    worker.join();
    EXPECT_EQ(answer.load(), 30);
}

TEST_F(AppTest, ProcessMessagesServesTheQueueAtOnce)
{
    MessageForm form;
    EXPECT_TRUE(PostMessage(form.Handle(), WM_CAPTURE_TICK, 7, 0));
    Application().ProcessMessages();
    EXPECT_EQ(form.ticks, std::vector<int>{7});
}

TEST_F(AppTest, MessageMapDispatchesByNumberAndDefaults)
{
    MessageForm form;
    form.Show();
    EXPECT_EQ(SendMessage(form.Handle(), WM_ENGINE_NOTIFY, 2, 0), 20);
    EXPECT_EQ(SendMessage(form.Handle(), WM_USER + 99, 0, 0), 0) << "no handler: answered 0";
    EXPECT_EQ(form.seen, (std::vector<UINT>{WM_ENGINE_NOTIFY, WM_USER + 99}));
    SendMessage(form.Handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(form.Visible()) << "WM_CLOSE closes (hides) the form";
}

TEST_F(AppTest, ApplicationOnMessageSeesMessagesFirst)
{
    MessageForm form;
    Application().OnMessage = [](TMsg& m, bool& handled) { handled = m.message == WM_CAPTURE_TICK && m.wParam == 1; };
    SendMessage(form.Handle(), WM_CAPTURE_TICK, 1, 0);
    SendMessage(form.Handle(), WM_CAPTURE_TICK, 2, 0);
    EXPECT_EQ(form.ticks, std::vector<int>{2});
}

TEST_F(AppTest, WindowClassFindsTheFormAndDiesWithIt)
{
    auto* form = new MessageForm;
    const HWND h = form->Handle();
    const auto found = FindWindowsByClass("torvantawin");
    EXPECT_NE(std::find(found.begin(), found.end(), h), found.end());
    EXPECT_EQ(GetWindowClassName(h), "TORVANTAWIN");
    int destroyed = 0;
    form->OnDestroy = [&](TObject*) { ++destroyed; };
    form->Free();
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(PostMessage(h, WM_CAPTURE_TICK, 0, 0));
}

TEST_F(AppTest, ExceptionsOfHandlersReachOnException)
{
    std::string shown;
    Application().OnException = [&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const std::exception& ex) {
            shown = ex.what();
        }
    };
    CountingForm form;
    form.LoadLayout("object F: TForm object B: TButton Width = 50 Height = 20 end end", "x.form", HandlerTable{});
    auto* b = form.Find<TButton>("B");
    b->OnClick = [](TObject*) { throw std::runtime_error("disk full"); };
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.Widget()));
    QTest::mouseClick(b->Widget(), Qt::LeftButton);
    EXPECT_EQ(shown, "disk full");
    // from code the exception is the caller's
    EXPECT_THROW(b->Click(), std::runtime_error);
    // and from a posted message
    shown.clear();
    form.SetMessageHandler(WM_USER + 5, [](TMessage&) { throw std::runtime_error("in a message"); });
    EXPECT_TRUE(PostMessage(form.Handle(), WM_USER + 5, 0, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 5000));
    EXPECT_EQ(shown, "in a message");
}

TEST_F(AppTest, ShowExceptionUsesTheDialogService)
{
    FakeDialogs dialogs;
    Platform p;
    p.dialogs = &dialogs;
    ScopedPlatform scope(p);
    dialogs.QueueButton(IDOK);
    Application().SetTitle("Orvanta ZQ");
    Application().HandleException(std::make_exception_ptr(std::runtime_error("boom")));
    ASSERT_EQ(dialogs.MessageBoxes().size(), 1u);
    EXPECT_EQ(dialogs.MessageBoxes()[0].caption, "Orvanta ZQ");
    EXPECT_EQ(dialogs.MessageBoxes()[0].text, "boom");
    EXPECT_EQ(dialogs.MessageBoxes()[0].kind, MsgKindError);
}

// ---- closing

struct CloseCase {
    const char* name;
    bool allow;
    TCloseAction action;
    bool visibleAfter;
    bool freed;    friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }
};

class CloseTest : public ::testing::TestWithParam<CloseCase> {};

TEST_P(CloseTest, FollowsCloseQueryAndAction)
{
    const CloseCase& c = GetParam();
    auto* form = new CountingForm;
    form->LoadLayout("object F: TForm OnCloseQuery = FormCloseQuery OnClose = FormClose OnDestroy = FormDestroy end", "c.form",
                     form->Handlers({"FormDestroy"}));
    bool destroyed = false;
    form->OnDestroy = [&](TObject*) { destroyed = true; };
    form->allowClose = c.allow;
    form->closeAction = c.action;
    form->Show();
    form->Widget()->close(); // the window's close box
    EXPECT_EQ(form->Widget()->isVisible(), c.visibleAfter);
    QTest::qWait(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(destroyed, c.freed);
    if (!destroyed)
        form->Free();
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest,
                         ::testing::Values(CloseCase{"Refused", false, caHide, true, false}, CloseCase{"ActionNone", true, caNone, true, false},
                                           CloseCase{"Hide", true, caHide, false, false}, CloseCase{"Free", true, caFree, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppTest, ClosingTheMainFormEndsTheApplication)
{
    CountingForm form;
    Application().SetMainForm(&form);
    form.Close();
    EXPECT_TRUE(Application().Terminated());
    Application().SetMainForm(nullptr);
}

TEST_F(AppTest, ShowModalGoesThroughTheDialogService)
{
    FakeDialogs dialogs;
    Platform p;
    p.dialogs = &dialogs;
    ScopedPlatform scope(p);
    CountingForm form;
    form.LoadLayout("object F: TForm object Ok: TButton ModalResult = mrOk end object Other: TButton end end", "m.form", HandlerTable{});
    dialogs.QueueModal([&](ModalWindow& w) {
        EXPECT_EQ(&w, static_cast<ModalWindow*>(&form));
        form.Find<TButton>("Other")->Click();
        EXPECT_EQ(form.ModalResult(), mrNone);
        form.Find<TButton>("Ok")->Click();
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
}

// A window run modally comes up over the middle of the window it belongs
// to, and the screen's middle for a screen-centred one.
TEST_F(AppTest, AModalFormIsPlacedByItsPositionOverItsOwner)
{
    // An earlier test's Terminate ends every loop at once until the
    // application's own loop has run again.
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
    QtDialogs dialogs;
    Platform p;
    p.dialogs = &dialogs;
    ScopedPlatform scope(p);
    CountingForm owner;
    owner.LoadLayout("object O: TForm ClientWidth = 500 ClientHeight = 400 end", "o.form", HandlerTable{});
    owner.Widget()->move(300, 200);
    owner.Show();
    owner.Widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(owner.Widget()));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        const char* position;
        bool owned;
    } cases[] = {{"poOwnerFormCenter", true}, {"poScreenCenter", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.position) + (c.owned ? ", owned" : ", no owner"));
        auto& dialog = *new CountingForm(c.owned ? &owner : nullptr); // freed below
        dialog.LoadLayout(std::string("object D: TForm ClientWidth = 200 ClientHeight = 100 Position = ") + c.position +
                              " end",
                          "d.form", HandlerTable{});
        const QPoint expected = std::string(c.position) == "poScreenCenter"
                                    ? screen.center()
                                    : owner.Widget()->frameGeometry().center();
        QPoint shownAt;
        QTimer::singleShot(30, [&] {
            shownAt = dialog.Widget()->geometry().center();
            dialog.SetModalResult(mrOk);
        });
        EXPECT_EQ(dialog.ShowModal(), mrOk);
        EXPECT_LE((shownAt - expected).manhattanLength(), 4) << "at " << shownAt.x() << "," << shownAt.y() << ", not "
                                                              << expected.x() << "," << expected.y();
        dialog.Free();
    }
    owner.Hide();
}

// ---- timers

TEST(Timer, RunsOnlyEnabledWithIntervalAndHandler)
{
    TComponent owner(nullptr);
    TTimer t(&owner);
    EXPECT_FALSE(t.Running()) << "no handler yet";
    int ticks = 0;
    t.SetOnTimer([&](TObject* s) {
        EXPECT_EQ(s, &t);
        ++ticks;
    });
    EXPECT_TRUE(t.Running());
    t.SetInterval(0);
    EXPECT_FALSE(t.Running());
    t.SetInterval(5);
    EXPECT_TRUE(t.Running());
    t.SetEnabled(false);
    EXPECT_FALSE(t.Running());
    t.Tick();
    EXPECT_EQ(ticks, 1) << "Tick runs the handler for tests, running or not";
    t.SetEnabled(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }, 2000));
    t.SetTag(111);
    EXPECT_EQ(t.Tag(), 111);
}

TEST(Timer, OneShotPatternStopsItself)
{
    TComponent owner(nullptr);
    TTimer t(&owner);
    int ticks = 0;
    t.SetInterval(1);
    t.SetOnTimer([&](TObject*) {
        if (!t.Enabled())
            return;
        t.SetEnabled(false);
        ++ticks;
    });
    // The first tick comes when the machine gets to it; a timer left
    // running would tick again in the next 50 ms (load can only hide that).
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks > 0; }, 30000));
    QTest::qWait(50);
    EXPECT_EQ(ticks, 1);
    EXPECT_FALSE(t.Enabled());
}

// ---- tray and image lists

TEST(TrayIcon, KeepsItsStateWithoutATray)
{
    vcltest::PictureFolder pictures;
    CountingForm form;
    form.LoadLayout(R"(object F: TForm
        object L: TImageList Pictures = ('red16.png' 'blue16.png') end
        object T: TTrayIcon Icons = L Hint = 'Orvanta' Visible = True IconIndex = 1 end end)",
                    "t.form", HandlerTable{});
    auto* tray = form.Find<TTrayIcon>("T");
    EXPECT_TRUE(tray->Visible());
    EXPECT_EQ(tray->Hint(), "Orvanta");
    EXPECT_EQ(tray->IconIndex(), 1);
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        EXPECT_FALSE(tray->Shown());
    }
    tray->SetVisible(false);
    EXPECT_FALSE(tray->Shown());
}

TEST(ImageList, HoldsEquallySizedPicturesAndDrawsByIndex)
{
    TComponent owner(nullptr);
    TImageList list(&owner);
    list.SetSize(4, 4);
    TBitmap red(4, 4), blue(4, 4), big(5, 4);
    red.Canvas().Brush.Color = 0x0000FF;
    red.Canvas().FillRect(TRect{0, 0, 4, 4});
    blue.Canvas().Brush.Color = 0xFF0000;
    blue.Canvas().FillRect(TRect{0, 0, 4, 4});
    EXPECT_EQ(list.Add(red), 0);
    EXPECT_EQ(list.Add(blue), 1);
    EXPECT_EQ(list.Add(big), -1);
    EXPECT_EQ(list.Count(), 2);

    QImage target(10, 4, QImage::Format_RGB32);
    target.fill(Qt::white);
    {
        QPainter p(&target);
        list.Draw(p, 0, 0, 1);
        list.Draw(p, 6, 0, 0);
        list.Draw(p, 6, 0, 5); // out of range: nothing
    }
    EXPECT_EQ(target.pixel(1, 1) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(target.pixel(7, 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(target.pixel(5, 1) & 0xFFFFFF, 0xFFFFFFu);

    TBitmap out;
    EXPECT_TRUE(list.GetBitmap(1, out));
    EXPECT_EQ(out.GetPixel(0, 0), 0xFF0000);
    EXPECT_FALSE(list.GetBitmap(2, out));
    EXPECT_TRUE(list.Icon(9).isNull());
    list.SetSize(8, 8);
    EXPECT_EQ(list.Count(), 0) << "a new size empties the list";
}

} // namespace
