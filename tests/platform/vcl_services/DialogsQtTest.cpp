// The Qt backend driven under the offscreen platform: a timer finds the modal
// dialog, checks it and answers it. A watchdog rejects anything still open
// after a few seconds, so a broken dialog fails the test instead of hanging it.
#include "platform/vcl/Dialogs.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <utility>

namespace {

using plat::IDCANCEL;
using plat::IDNO;
using plat::IDOK;
using plat::IDYES;

// Arms a one-shot answer for the next modal dialog of type T. Call it before the call that opens
// the dialog: that call blocks, and only its event loop lets the timer here fire and run act. The
// timer and the clock live on the heap because this function returns long before they are used.
template <class T>
void WhenModal(std::function<void(T*)> act)
{
    auto* timer = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, act] {
        // A modal widget of another type does not match, so polling goes on until T is on top or
        // the time is up.
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget()); w && w->isVisible()) {
            // The timer is stopped before act runs, because act may spin a nested event loop in
            // which a running timer would fire again. It is released with deleteLater since its
            // own handler is still executing.
            timer->stop();
            timer->deleteLater();
            delete clock;
            act(w);
        } else if (clock->elapsed() > 5000) {
            // Giving up still has to unblock the caller, so after the failure is recorded the
            // visible dialogs are rejected, whatever their type.
            timer->stop();
            timer->deleteLater();
            delete clock;
            ADD_FAILURE() << "no modal dialog of the expected type appeared";
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(top); d && d->isVisible())
                    d->reject();
        }
    });
    timer->start(10);
}

// Returns the box's standard button values in ascending order, so a comparison depends on which
// buttons exist and not on how the platform lays them out. A non-standard button would appear as
// NoButton and break the match.
std::vector<int> ButtonsOf(QMessageBox* box)
{
    std::vector<int> out;
    for (QAbstractButton* b : box->buttons())
        out.push_back(int(box->standardButton(b)));
    std::sort(out.begin(), out.end());
    return out;
}

// Sends Escape where a real key press would go: to the focused child if there is one, from which
// an unhandled key travels up to the dialog, otherwise to the dialog itself.
void PressEscape(QWidget* dialog)
{
    QWidget* target = dialog->focusWidget() ? dialog->focusWidget() : dialog;
    QTest::keyClick(target, Qt::Key_Escape);
}

// One row per message box kind: what MessageBox is given, the buttons and icon that must appear,
// and the answer Escape must produce. The button order is free, since the test sorts both sides.
struct RealBoxCase {
    int kind;
    std::vector<QMessageBox::StandardButton> buttons;
    QMessageBox::Icon icon;
    int escapeResult; // 0: Escape and the close box do nothing
};

// Lets the test framework name the failing row by its kind instead of dumping its bytes.
std::ostream& operator<<(std::ostream& os, const RealBoxCase& c)
{
    return os << "kind " << c.kind;
}

class RealMessageBox : public ::testing::TestWithParam<RealBoxCase> {};

// The handler captures locals by reference, which works because MessageBox does not return until
// the box has been answered. The checked flag proves that the handler ran, so its expectations
// cannot be skipped unnoticed.
TEST_P(RealMessageBox, ShowsTheKindsButtonsAndFollowsTheEscapeRule)
{
    const RealBoxCase& c = GetParam();
    plat::QtDialogs dialogs;
    std::vector<int> expected;
    for (auto b : c.buttons)
        expected.push_back(int(b));
    std::sort(expected.begin(), expected.end());

    bool checked = false;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        checked = true;
        EXPECT_EQ(ButtonsOf(box), expected);
        EXPECT_EQ(box->icon(), c.icon);
        EXPECT_EQ(box->windowTitle().toStdString(), "Orvanta ZQ : Question");
        // The CR LF pair passed in arrives as a single line feed, and the tags stay visible as
        // literal text.
        EXPECT_EQ(box->text().toStdString(), "line one\n<b>two</b>");
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        // For a row with a non-zero escapeResult this key press is the whole answer: it closes the
        // box, and MessageBox returns that id.
        PressEscape(box);
        if (c.escapeResult == 0) {
            // Still up after Escape and after a close request; Yes then tells
            // this answer apart from one that Escape might have given.
            QApplication::processEvents();
            EXPECT_TRUE(box->isVisible());
            box->close();
            QApplication::processEvents();
            EXPECT_TRUE(box->isVisible());
            box->button(QMessageBox::Yes)->click();
        }
    });
    const int result = dialogs.MessageBox("Orvanta ZQ : Question", "line one\r\n<b>two</b>", c.kind);
    EXPECT_TRUE(checked);
    EXPECT_EQ(result, c.escapeResult == 0 ? IDYES : c.escapeResult);
}

// Escape maps to the sole OK button for kinds 1 and 2 and to Cancel for kinds 3 and 9. Kind 4
// offers Yes and No without a Cancel, so Escape has nothing to stand for and the box stays up.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RealMessageBox,
    ::testing::Values(RealBoxCase{1, {QMessageBox::Ok}, QMessageBox::Critical, IDOK},
                      RealBoxCase{2, {QMessageBox::Ok}, QMessageBox::Information, IDOK},
                      RealBoxCase{3, {QMessageBox::Ok, QMessageBox::Cancel}, QMessageBox::Question, IDCANCEL},
                      RealBoxCase{4, {QMessageBox::Yes, QMessageBox::No}, QMessageBox::Question, 0},
                      RealBoxCase{9, {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel}, QMessageBox::Question, IDCANCEL}));

// Kind 5 must offer Yes, No and Cancel, otherwise the button lookup in the handler has nothing to
// click. OK is not among them, so it is checked on a kind 3 box.
TEST(RealMessageBoxButtons, EachButtonAnswersItsId)
{
    plat::QtDialogs dialogs;
    const std::pair<QMessageBox::StandardButton, int> table[] = {
        {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    for (const auto& [button, id] : table) {
        // The init capture makes a plain copy of the structured binding, which older language
        // standards do not allow to be captured directly.
        WhenModal<QMessageBox>([button = button](QMessageBox* box) { box->button(button)->click(); });
        EXPECT_EQ(dialogs.MessageBox("c", "t", 5), id);
    }
    WhenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Ok)->click(); });
    EXPECT_EQ(dialogs.MessageBox("c", "t", 3), IDOK);
}

TEST(RealMessageBoxThreads, AWorkerCallIsPostedToTheUiThreadNotShownThere)
{
    plat::QtDialogs dialogs;
    // Starts at -1 so that a call which never stored an answer cannot pass for IDOK.
    std::atomic<int> workerAnswer{-1};
    std::thread worker([&] { workerAnswer = dialogs.MessageBox("Orvanta ZQ : Informations", "from a worker", 2); });
    // The UI thread is blocked here and handles no events, so a MessageBox that waited for the UI
    // thread to show its box would deadlock. The join returning shows that the worker did not
    // wait.
    worker.join();
    EXPECT_EQ(workerAnswer.load(), IDOK); // answered at once, as Escape would

    bool shown = false;
    // The posted box appears only once events are pumped below, so the answer is armed first. The
    // flag needs both the worker's text and the UI thread to become true.
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        shown = box->text() == "from a worker" && QThread::currentThread() == qApp->thread();
        box->button(QMessageBox::Ok)->click();
    });
    QElapsedTimer t;
    t.start();
    // The limit is longer than the 5 seconds WhenModal waits, so a box that fails to appear is
    // reported there before this loop ends.
    while (!shown && t.elapsed() < 6000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(shown);
}

TEST(RealPostToUiThread, RunsOnTheUiThreadLater)
{
    plat::QtDialogs dialogs;
    std::atomic<bool> ran{false}, onUi{false};
    std::thread worker([&] {
        dialogs.PostToUiThread([&] {
            // onUi is stored before ran, so once the waiting loop sees ran the other flag is
            // already final.
            onUi = QThread::currentThread() == qApp->thread();
            ran = true;
        });
    });
    worker.join();
    // The callback was posted but no events have been processed since, so running already would
    // mean it ran on the worker.
    EXPECT_FALSE(ran.load());
    QElapsedTimer t;
    t.start();
    while (!ran && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(ran.load());
    EXPECT_TRUE(onUi.load());
}

// The file name is in capitals while the filter is given in small letters, which matters on file
// systems that tell the two apart.
TEST(RealFilePickers, OpenShowsTheFilterAnyCaseAndReturnsTheChoice)
{
    testsupport::TempDir dir;
    testsupport::WriteFileBytes(dir.file("LOGO.BMP"), "BM");
    plat::QtDialogs dialogs;
    plat::FileDialogParams p;
    p.title = "Logo image";
    p.filter = "Bitmap Files (*.bmp)|*.bmp";
    p.defaultExt = "BMP";
    p.initialDir = dir.str();
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle().toStdString(), "Logo image");
        EXPECT_EQ(d->nameFilters(), QStringList{"Bitmap Files (*.bmp *.BMP)"});
        // Canonical paths resolve links and redundant parts, so two spellings of the same
        // temporary folder compare equal.
        EXPECT_EQ(QDir(d->directory()).canonicalPath(), QDir(QString::fromStdString(dir.str())).canonicalPath());
        EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
        d->selectFile("LOGO.BMP");
        static_cast<QDialog*>(d)->accept(); // QFileDialog hides its override
    });
    const std::string chosen = dialogs.OpenFile(p);
    // canonicalPath is empty for a path that does not exist, so this comparison also proves that
    // the returned name points at a real file.
    EXPECT_EQ(QDir(QString::fromStdString(chosen)).canonicalPath().toStdString(),
              QDir(QString::fromStdString(dir.file("LOGO.BMP"))).canonicalPath().toStdString());

    // A cancelled picker answers with an empty string, which callers can tell from any chosen
    // path.
    WhenModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
    EXPECT_EQ(dialogs.OpenFile(p), "");
}

TEST(RealFilePickers, SaveAddsTheDefaultExtension)
{
    testsupport::TempDir dir;
    plat::QtDialogs dialogs;
    plat::FileDialogParams p;
    p.filter = "Wave Files (*.wav)|*.wav|All files (*.*)|*.*";
    p.defaultExt = "wav";
    p.initialDir = dir.str();
    p.fileName = "take1";
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
        // The pattern *.* turns into a bare *, because as a Qt wildcard it would miss names
        // without a dot. The old pattern in the label is replaced, not repeated.
        EXPECT_EQ(d->nameFilters(), (QStringList{"Wave Files (*.wav *.WAV)", "All files (*)"}));
        static_cast<QDialog*>(d)->accept(); // QFileDialog hides its override
    });
    const std::string chosen = dialogs.SaveFile(p);
    // The chosen file has not been created, so its own canonical path would be empty. Name and
    // folder are therefore compared separately: take1 plus the default extension wav gives
    // take1.wav.
    EXPECT_EQ(QFileInfo(QString::fromStdString(chosen)).fileName(), "take1.wav");
    EXPECT_EQ(QFileInfo(QString::fromStdString(chosen)).absoluteDir().canonicalPath(), QDir(QString::fromStdString(dir.str())).canonicalPath());
}

TEST(RealFolderPicker, StartsAtTheTrimmedFolderAndAnswersWithATrailingSlash)
{
    testsupport::TempDir dir;
    std::filesystem::create_directory(dir.path() / "Video");
    plat::QtDialogs dialogs;
    const QString canonical = QDir(QString::fromStdString(dir.file("Video"))).canonicalPath();
    WhenModal<QFileDialog>([&](QFileDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Save in");
        EXPECT_EQ(d->fileMode(), QFileDialog::Directory);
        EXPECT_EQ(QDir(d->directory()).canonicalPath(), canonical);
        static_cast<QDialog*>(d)->accept(); // QFileDialog hides its override
    });
    // The start folder carries blanks on both sides and a trailing slash, which must be gone
    // before the dialog gets it, or the folder would not be found.
    const std::string chosen = dialogs.BrowseFolder(nullptr, "Save in", "  " + dir.file("Video") + "/  ");
    // Stops the test on an empty answer, because calling back() on an empty string is undefined.
    ASSERT_FALSE(chosen.empty());
    EXPECT_EQ(chosen.back(), '/');
    EXPECT_EQ(QDir(QString::fromStdString(chosen)).canonicalPath(), canonical);

    WhenModal<QFileDialog>([](QFileDialog* d) { d->reject(); });
    EXPECT_EQ(dialogs.BrowseFolder(nullptr, "Save in", dir.str()), "");
}

// Blanks are trimmed first, then at most one trailing slash is removed: two slashes become one,
// and the root folder stays as it is instead of turning into an empty path.
TEST(FolderPickerStart, NormalizesAsTheCallersExpect)
{
    EXPECT_EQ(plat::NormalizeStartFolder("  /home/u/Video/ "), "/home/u/Video");
    EXPECT_EQ(plat::NormalizeStartFolder("/home/u/Video//"), "/home/u/Video/");
    EXPECT_EQ(plat::NormalizeStartFolder("/"), "/");
    EXPECT_EQ(plat::NormalizeStartFolder("   "), "");
}

// The text is read as label and pattern pairs separated by bars. An empty pattern means all files,
// and a label with no bar after it yields no entry.
TEST(FileFilter, ConvertsPairsAndPatterns)
{
    EXPECT_EQ(plat::ConvertFileFilter(""), std::vector<std::string>{});
    // Each pattern is listed in small letters and then in capitals, whichever way it was written.
    EXPECT_EQ(plat::ConvertFileFilter("Pictures|*.bmp;*.PNG"), std::vector<std::string>{"Pictures (*.bmp *.BMP *.png *.PNG)"});
    EXPECT_EQ(plat::ConvertFileFilter("|*.*"), std::vector<std::string>{"* (*)"});
    EXPECT_EQ(plat::ConvertFileFilter("Odd|"), std::vector<std::string>{"Odd (*)"});
    EXPECT_EQ(plat::ConvertFileFilter("Dangling pair"), std::vector<std::string>{});
}

TEST(RealColourAndFontPickers, ConvertBothWays)
{
    plat::QtDialogs dialogs;
    WhenModal<QColorDialog>([](QColorDialog* d) {
        // TColor keeps red in its lowest byte, so 0x102030 is red 0x30, green 0x20 and blue 0x10.
        // A conversion that swapped red and blue would fail here.
        EXPECT_EQ(d->currentColor(), QColor(0x30, 0x20, 0x10));
        d->setCurrentColor(QColor(1, 2, 3));
        static_cast<QDialog*>(d)->accept(); // QFileDialog hides its override
    });
    plat::TColor color = 0x102030;
    ASSERT_TRUE(dialogs.ChooseColor(nullptr, color));
    EXPECT_EQ(color, plat::RGBColor(1, 2, 3));

    WhenModal<QFontDialog>([](QFontDialog* d) {
        EXPECT_EQ(d->currentFont().pointSize(), 11);
        QFont f("DejaVu Serif", 16);
        f.setItalic(true);
        d->setCurrentFont(f);
        static_cast<QDialog*>(d)->accept(); // QFileDialog hides its override
    });
    plat::TFont font;
    font.Size = 11;
    font.Color = 0x0000FF;
    ASSERT_TRUE(dialogs.ChooseFont(nullptr, font));
    EXPECT_EQ(font.Name, "DejaVu Serif");
    EXPECT_EQ(font.Size, 16);
    EXPECT_EQ(font.Style, plat::TFont::Italic);
    // The handler picks a family, size and style but no colour, so the caller's colour must come
    // through unchanged.
    EXPECT_EQ(font.Color, 0x0000FF);

    WhenModal<QColorDialog>([](QColorDialog* d) { d->reject(); });
    EXPECT_FALSE(dialogs.ChooseColor(nullptr, color));
}

// The smallest window that ShowModal can run. It owns its widget by value and hands out a pointer
// to it, so it has to outlive the run.
struct WidgetWindow : plat::ModalWindow {
    QWidget widget;
    QWidget* ModalWidget() override { return &widget; }
};

TEST(RealModalRunner, EndsOnAResultOrOnCloseAndHidesTheWindow)
{
    plat::QtDialogs dialogs;
    WidgetWindow w;
    // A result left over from before the run must not end it at once. The timer below expects to
    // read 0, so ShowModal has to reset the result when it starts.
    w.SetModalResult(5);
    bool wasModal = false;
    // Fires inside the loop of ShowModal, which is the only place where the modal state can be
    // observed.
    QTimer::singleShot(30, [&] {
        wasModal = w.widget.isVisible() && QApplication::activeModalWidget() == &w.widget && w.ModalResult() == 0;
        w.SetModalResult(IDOK);
    });
    EXPECT_EQ(dialogs.ShowModal(w), IDOK);
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(w.widget.isVisible());

    QTimer::singleShot(30, [&] { w.widget.close(); }); // the close box
    EXPECT_EQ(dialogs.ShowModal(w), IDCANCEL);

    // A refused close (the widget ignores the close event) keeps the run going.
    struct StubbornWidget : QWidget {
        // While true, close requests are ignored and the widget stays visible.
        bool refuse = true;
        void closeEvent(QCloseEvent* e) override { refuse ? e->ignore() : e->accept(); }
    };
    struct StubbornWindow : plat::ModalWindow {
        StubbornWidget widget;
        QWidget* ModalWidget() override { return &widget; }
    } stubborn;
    bool stillUp = false;
    // The first close is refused and must leave both the window and the zero result alone. The
    // second is accepted, which lets ShowModal return.
    QTimer::singleShot(30, [&] {
        stubborn.widget.close();
        QApplication::processEvents();
        stillUp = stubborn.widget.isVisible() && stubborn.ModalResult() == 0;
        stubborn.widget.refuse = false;
        stubborn.widget.close();
    });
    EXPECT_EQ(dialogs.ShowModal(stubborn), IDCANCEL);
    EXPECT_TRUE(stillUp);

    // A result set once the loop has ended does not reach a later run.
    w.SetModalResult(IDYES);
    // Had the IDYES set above survived into this run, ShowModal would have returned it before the
    // timer fired.
    QTimer::singleShot(30, [&] { w.SetModalResult(IDNO); });
    EXPECT_EQ(dialogs.ShowModal(w), IDNO);
}

// Every modal run gives the keyboard focus back to the window that was
// active before it, on the control that had it there.
// The program ends (a termination signal, from its own thread): every run
// up now ends as cancelled, innermost first, the callers go on, and no box
// or window shows after.
TEST(RealModalRunner, EndModalRunsEndsEveryRunAndLaterOnesAtOnce)
{
    plat::QtDialogs dialogs;
    WidgetWindow w;
    int boxAnswer = 0;
    bool boxUp = false;
    std::thread signalThread;
    // This handler runs in the window's loop and then blocks in MessageBox. The inner timer is set
    // before that call, so it fires in the box's own loop, with two runs nested.
    QTimer::singleShot(30, [&] {
        // A box over the window, as a handler of the window would show it.
        QTimer::singleShot(30, [&] {
            boxUp = QApplication::activeModalWidget() != &w.widget;
            // EndModalRuns is called from a foreign thread while the UI thread is two loops deep.
            // First the box returns, then ShowModal.
            signalThread = std::thread([&] { dialogs.EndModalRuns(); });
        });
        boxAnswer = dialogs.MessageBox("Box", "up when the signal comes", plat::MsgKindYesNo);
    });
    QElapsedTimer took;
    took.start();
    EXPECT_EQ(dialogs.ShowModal(w), IDCANCEL);
    // A thread object that is still joinable when destroyed terminates the program, so it is
    // joined before the checks.
    signalThread.join();
    EXPECT_TRUE(boxUp);
    EXPECT_EQ(boxAnswer, IDNO) << "a Yes/No box that ends unanswered says No";
    EXPECT_FALSE(w.widget.isVisible());

    took.restart();
    // Ending the runs is lasting for this object: no handler is armed here, so any call that
    // really opened something would wait for an answer.
    EXPECT_EQ(dialogs.MessageBox("Later", "never shown", plat::MsgKindOkCancel), IDCANCEL);
    EXPECT_EQ(dialogs.ShowModal(w), IDCANCEL);
    EXPECT_FALSE(w.widget.isVisible());
    EXPECT_EQ(dialogs.OpenFile({}), "");
    EXPECT_LT(took.elapsed(), 5000) << "a later run waited for an answer";
}

// Boxes inside the application's own loop, as the program runs them: an
// error box answered with a click, then Start clicked 0 to 150 ms after it
// closed (or, from the box's own click handler, queued or at once while the
// box is closing): every Start shows its box, and a modal window still runs
// after them all. Nothing of a closed box's run sticks to later runs.
TEST(RealBoxesInTheApplicationLoop, StartRightAfterAnErrorBoxShowsItsBoxEveryTime)
{
    plat::QtDialogs dialogs;
    QWidget main;
    main.resize(200, 100);
    auto* start = new QPushButton("Start", &main);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    int starts = 0, boxesUp = 0;
    QObject::connect(start, &QPushButton::clicked, [&] {
        ++starts;
        dialogs.MessageBox("Error", "refused", plat::MsgKindError);
    });
    // Each box is answered with a click on its button once it is up, by a
    // timer of its own (a timer whose handler runs does not fire again inside
    // it); a box's click may first run a handler of the test's.
    std::function<void()> onNextClick;
    // Answers exactly one box, so it is called once before each box that is going to open.
    auto answerNextBox = [&] {
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            ++boxesUp;
            // The pending handler is moved out while it is being connected, which leaves
            // onNextClick empty and keeps it from running for a later box too.
            if (onNextClick)
                QObject::connect(box->button(QMessageBox::Ok), &QAbstractButton::clicked, box,
                                 std::exchange(onNextClick, {}));
            QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        });
    };

    enum class Then { AfterMs, QueuedFromTheBox, AtOnceFromTheBox };
    struct Step {
        Then then;
        int ms;
    };
    const std::vector<Step> steps = {{Then::AfterMs, 0},   {Then::AfterMs, 50}, {Then::AfterMs, 100},
                                     {Then::AfterMs, 150}, {Then::QueuedFromTheBox, 0},
                                     {Then::AtOnceFromTheBox, 0}};
    size_t next = 0;
    bool windowRan = false;
    // Each call takes one entry: it shows an error box, has Start clicked as the entry says, and
    // queues itself again. After the last entry it runs a modal window and ends the application
    // loop.
    std::function<void()> step = [&] {
        if (next == steps.size()) {
            WidgetWindow w;
            QTimer::singleShot(30, [&] {
                windowRan = w.widget.isVisible() && QApplication::activeModalWidget() == &w.widget;
                w.SetModalResult(IDOK);
            });
            EXPECT_EQ(dialogs.ShowModal(w), IDOK);
            QCoreApplication::exit(0);
            return;
        }
        // Copied and advanced before any box opens, because nested loops run further handlers
        // while this call is still active.
        const Step s = steps[next++];
        // Other handlers receive copies of this lambda because it may run after this call of step
        // has returned. What it refers to belongs to the test body, which outlives the loop.
        auto clickStart = [&] {
            // The click on Start blocks until its box is answered, so the answer has to be armed
            // first.
            answerNextBox();
            QTest::mouseClick(start, Qt::LeftButton);
            QTimer::singleShot(0, step);
        };
        // The box's own click handler runs while the box is closing.
        if (s.then == Then::AtOnceFromTheBox)
            onNextClick = clickStart;
        else if (s.then == Then::QueuedFromTheBox)
            onNextClick = [clickStart] { QTimer::singleShot(0, clickStart); };
        answerNextBox();
        EXPECT_EQ(dialogs.MessageBox("Error", "refused", plat::MsgKindError), IDOK);
        // The delay counts from the moment the error box has returned, which is what the 0 to 150
        // ms refer to.
        if (s.then == Then::AfterMs)
            QTimer::singleShot(s.ms, clickStart);
    };
    QTimer::singleShot(0, step);
    QTimer watchdog; // gone with the test: no later loop of the process meets it
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(60000);
    EXPECT_EQ(QApplication::exec(), 0) << "the boxes did not all come and go";
    EXPECT_EQ(starts, int(steps.size()));
    // Six steps with one error box and one Start box each make 12.
    EXPECT_EQ(boxesUp, 2 * int(steps.size())) << "a Start showed no box";
    EXPECT_TRUE(windowRan);
}

// One way of opening and ending a modal run. The name becomes part of the test name and is printed
// on failure.
struct FocusCase {
    const char* name;
    std::function<void(plat::QtDialogs&)> run;
    friend void PrintTo(const FocusCase& c, std::ostream* os) { *os << c.name; }
};

class FocusAfterModal : public ::testing::TestWithParam<FocusCase> {};

TEST_P(FocusAfterModal, GoesBackToTheWindowActiveBefore)
{
    QWidget before;
    before.setWindowTitle("before");
    auto* first = new QLineEdit(&before);
    // The second field gets the focus, so restoring it can be told apart from focus simply landing
    // on the first field.
    auto* second = new QLineEdit(&before);
    second->move(0, 40);
    before.resize(200, 100);
    before.show();
    before.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&before));
    second->setFocus();
    ASSERT_TRUE(second->hasFocus());

    plat::QtDialogs dialogs;
    GetParam().run(dialogs);
    // Lets pending activation and focus events arrive before the state is read.
    QApplication::processEvents();

    EXPECT_EQ(QApplication::activeWindow(), &before);
    EXPECT_EQ(QApplication::focusWidget(), second);
    (void)first;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, FocusAfterModal,
    ::testing::Values(
        FocusCase{"ModalWindowEndedByResult",
                  [](plat::QtDialogs& d) {
                      WidgetWindow w;
                      w.widget.resize(100, 60);
                      // The modal window takes the focus for a field of its own, so the focus has
                      // truly left the first window when the run ends.
                      auto* edit = new QLineEdit(&w.widget);
                      QTimer::singleShot(50, [&] {
                          edit->setFocus();
                          w.SetModalResult(IDOK);
                      });
                      EXPECT_EQ(d.ShowModal(w), IDOK);
                  }},
        FocusCase{"ModalWindowClosedWithItsBox",
                  [](plat::QtDialogs& d) {
                      WidgetWindow w;
                      w.widget.resize(100, 60);
                      QTimer::singleShot(50, [&] { w.widget.close(); });
                      EXPECT_EQ(d.ShowModal(w), IDCANCEL);
                  }},
        FocusCase{"MessageBox",
                  [](plat::QtDialogs& d) {
                      WhenModal<QMessageBox>([](QMessageBox* box) { PressEscape(box); });
                      EXPECT_EQ(d.MessageBox("caption", "text", plat::MsgKindInformation), IDOK);
                  }},
        FocusCase{"ColourPicker",
                  [](plat::QtDialogs& d) {
                      WhenModal<QColorDialog>([](QColorDialog* dialog) { dialog->reject(); });
                      plat::TColor color = 0;
                      EXPECT_FALSE(d.ChooseColor(nullptr, color));
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
