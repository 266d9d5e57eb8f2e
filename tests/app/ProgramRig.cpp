/*
 * Runs the shipped program inside a private world, with its own X display, sound server, home
 * folder and settings, then drives it by mouse and keys and reads back its files and logs.
 * OpenProgram sets the order: servers first, settings next, then the launch, because the
 * environment needs the display's name and the settings must be on disk when the program starts.
 * Afterwards the methods poll three sources: the X window list, the layout dump the program
 * writes, and its log. Failures of the servers leave their reason in m_why. The functions at the
 * end work on log text or a recording and need no rig.
 */
#include "ProgramRig.h"

#include "core/Settings.h"
#include "core/SettingsCatalogue.h"
#include "platform/registry/FileRegistry.h"
#include "support/FfprobePackets.h"
#include "support/SignalAnalysis.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace apptest {

namespace fs = std::filesystem;

// ---- ProgramRig

ProgramRig::ProgramRig(std::string screen) : m_screen(std::move(screen))
{
    // The numbers are the size a full-screen game must reach in StartGame. Text not of the form
    // 1024x768 leaves the unread ones as they were.
    std::sscanf(m_screen.c_str(), "%dx%d", &m_screenWidth, &m_screenHeight);
    // The first four folders are what ProgramEnv hands to the program as home, configuration,
    // runtime and temporary folder; logs takes the output of what is launched.
    for (const char* sub : {"home", "config", "run", "tmp", "logs"})
        fs::create_directories(m_dir.path() / sub);
    ::chmod(m_dir.file("run").c_str(), 0700);
    // A blank in the folder's name, as in the default one.
    m_saveFolder = m_dir.file("home/Capture Data") + "/";
    // SavedFiles throws when this folder is missing, so it has to exist before the first
    // recording. The slash at the end of the name lets a file name be appended directly.
    fs::create_directories(m_saveFolder);
}

// Stops the sound player and the game by hand, while the servers they use still exist; the members
// themselves are destroyed after this body.
ProgramRig::~ProgramRig()
{
    m_tone.Stop();
    m_game.Stop();
    // A program built with ThreadSanitizer reports a race on its stderr and
    // may still end well; any report fails the test that ran it.
    std::error_code ec;
    // With the error code a logs folder that cannot be opened gives an empty loop instead of an
    // exception leaving the destructor.
    for (const auto& e : fs::directory_iterator(m_dir.file("logs"), ec)) {
        const std::string log = testsupport::ReadFileBytes(e.path().string());
        // The message starts at the first report and is cut at 6000 characters; what the program
        // logged before it is left out.
        if (const size_t at = log.find("WARNING: ThreadSanitizer"); at != std::string::npos)
            ADD_FAILURE() << e.path().filename().string() << " holds a ThreadSanitizer report:\n" << log.substr(at, 6000);
    }
}

// Gives the absent programs as one text for the skip message, such as "xdotool, ffmpeg"; empty
// means nothing is lacking.
std::string ProgramRig::MissingTools(bool withGame)
{
    std::vector<std::string> tools = {"Xvfb", "xdotool", "pulseaudio", "pactl", "paplay", "ffprobe", "ffmpeg"};
    if (withGame)
        tools.push_back("glxgears");
    std::string missing;
    for (const std::string& t : tools)
        if (!testsupport::HaveProgram(t))
            missing += (missing.empty() ? "" : ", ") + t;
    return missing;
}

// The display comes first, then this process's own connection to it, then the sound. A false
// return leaves what was started running, and the reason in m_why.
bool ProgramRig::StartServers()
{
    // Wide enough that the main window at the left stays clear of the splash
    // in the middle.
    if (!m_xvfb.Start(m_screen)) {
        m_why = m_xvfb.Why();
        return false;
    }
    ::setenv("DISPLAY", m_xvfb.Name().c_str(), 1); // for xdotool and ffmpeg
    m_x = std::make_unique<testsupport::XWindows>(m_xvfb.Name());
    if (!m_x->Ok()) {
        m_why = "cannot connect to " + m_xvfb.Name();
        return false;
    }
    if (!m_pulse.Start()) {
        m_why = m_pulse.Why();
        return false;
    }
    return true;
}

// Closes our connection before its server goes. From then on m_x is null: MainWindow and
// ViewableWindows give empty results, but methods that use m_x untested, such as WaitForWindow and
// FocusGame, must not be called.
void ProgramRig::StopDisplay()
{
    m_x.reset();
    m_xvfb.Stop();
}

// The player is a client of the server, so it is stopped first. RestartSound brings back the
// server alone; a test that needs the tone again calls StartTone.
void ProgramRig::KillSound()
{
    m_tone.Stop();
    m_pulse.Kill();
}

bool ProgramRig::RestartSound()
{
    if (m_pulse.Start())
        return true;
    m_why = m_pulse.Why();
    return false;
}

// Fills the store the program will read, so it has to run before the launch. An unknown name or a
// failed write throws, which keeps a misspelt setting from passing as the default.
void ProgramRig::WriteSettings(std::map<std::string, SettingValue> settings)
{
    // emplace leaves an existing entry alone, so a test's own folder or window position wins over
    // these.
    settings.emplace("SaveFolder", m_saveFolder);
    settings.emplace("MainWinLeft", 10);
    settings.emplace("MainWinTop", 10);
    // The first path lies below the XDG_CONFIG_HOME that ProgramEnv gives. The other two point
    // into a folder the rig does not make.
    plat::FileRegistry store(plat::RegistryPaths{m_dir.file("config/velmora/hkcu.reg"), m_dir.file("none/hklm.reg"),
                                                 m_dir.file("none/hkcr.reg")});
    if (!store.CreateKey(plat::RegRoot::CurrentUser, kSettingsKey))
        throw std::runtime_error("the settings key was not made");
    const auto written = [](plat::RegResult r) {
        if (r != plat::RegResult::Ok)
            throw std::runtime_error("a setting was not written");
    };
    for (const auto& [name, value] : settings) {
        // The stored version is no setting of its own; given, no upgrade step runs.
        if (name == kSettingsVersionValueName && std::holds_alternative<int32_t>(value)) {
            written(store.WriteDWord(plat::RegRoot::CurrentUser, kSettingsKey, name, uint32_t(std::get<int32_t>(value))));
            continue;
        }
        // The row gives the name under which the value is stored, which need not be the name the
        // test uses.
        const SettingRow* row = FindSetting(name);
        if (!row)
            throw std::runtime_error("no setting " + name);
        // The type held by the variant picks the registry type. What is neither text nor bytes is
        // taken as int32_t and stored by its bits: -1 becomes 4294967295.
        if (const auto* text = std::get_if<std::string>(&value))
            written(store.WriteString(plat::RegRoot::CurrentUser, kSettingsKey, row->valueName, *text));
        else if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&value))
            written(store.WriteBinary(plat::RegRoot::CurrentUser, kSettingsKey, row->valueName, bytes->data(),
                                      uint32_t(bytes->size())));
        else
            written(store.WriteDWord(plat::RegRoot::CurrentUser, kSettingsKey, row->valueName,
                                     uint32_t(std::get<int32_t>(value))));
    }
    // The program is another process and sees the file, not this object, so the values must be
    // written out before it starts.
    if (store.Flush() != plat::RegResult::Ok)
        throw std::runtime_error("the settings store was not written");
}

std::vector<std::string> ProgramRig::ProgramEnv() const
{
    // HOME and the XDG folders keep the user's own settings out of the run, and the bus address
    // keeps the program off the desktop's session bus.
    std::vector<std::string> env = {
        "HOME=" + m_dir.file("home"),
        "XDG_CONFIG_HOME=" + m_dir.file("config"),
        "XDG_RUNTIME_DIR=" + m_dir.file("run"),
        "TMPDIR=" + m_dir.file("tmp"),
        "DISPLAY=" + m_xvfb.Name(),
        "QT_QPA_PLATFORM=xcb",
        "PATH=" + (m_pathFirst.empty() ? std::string() : m_pathFirst + ":") + "/usr/bin:/bin",
        "LANG=C",
        "DBUS_SESSION_BUS_ADDRESS=disabled:",
        "ORVANTA_LAYOUT_DUMP=" + m_dir.file("layout.txt"),
    };
    // Handed on when set here; an unset one is left out, not sent empty. TZ matters because
    // DateTimeName works out file names in this process's local time, and PULSE_SERVER tells sound
    // clients which server to use.
    for (const char* name :
         {"PULSE_SERVER", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "ORVANTA_CODER_SETTINGS"})
        if (const char* v = std::getenv(name))
            env.push_back(std::string(name) + "=" + v);
    env.insert(env.end(), m_extraEnv.begin(), m_extraEnv.end());
    return env;
}

// Skips the test when the machine lacks a tool or a server and fails it when the program itself
// does not come up. The macros return from this function alone, so a caller has to test IsSkipped
// and HasFatalFailure before it goes on.
void ProgramRig::OpenProgram(std::unique_ptr<ProgramProcess>& app, std::map<std::string, SettingValue> settings,
                             const ProgramStart& how)
{
    if (const std::string missing = MissingTools(how.withGame); !missing.empty())
        GTEST_SKIP() << "not installed: " << missing;
    if (!StartServers())
        GTEST_SKIP() << "no private display or sound server: " << Why();
    WriteSettings(std::move(settings));
    if (!how.env.empty())
        AddToEnv(how.env);
    if (how.fileSizeLimit) {
        // Only the program gets the limit; this process has it back at once.
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit lower = old;
        // A child inherits the limits in force when it is made, hence the change around Launch.
        // The soft limit may not pass the hard one, so the smaller is taken; the hard limit stays
        // as it was, which lets the soft one be raised again without privilege.
        lower.rlim_cur = std::min<rlim_t>(how.fileSizeLimit, old.rlim_max);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &lower), 0);
        app = Launch(how.logName);
        setrlimit(RLIMIT_FSIZE, &old);
    } else {
        app = Launch(how.logName);
    }
    // Tested before the wait, so a program that could not be started fails here and does not use
    // up the whole time limit.
    ASSERT_TRUE(app->Started());
    ASSERT_TRUE(WaitForMainWindow(kHang)) << "no main window\n" << Log(how.logName);
}

// Waits for strictly more than the given size: 0 asks for a file with something in it. A file not
// there yet counts as not grown and is tried again.
bool ProgramRig::WaitForFileBytes(const std::string& file, uint64_t bytes) const
{
    return testsupport::WaitFor(
        [&] {
            struct stat st {};
            return ::stat(file.c_str(), &st) == 0 && uint64_t(st.st_size) > bytes;
        },
        kHang);
}

std::unique_ptr<ProgramProcess> ProgramRig::Launch(const std::string& logName)
{
    return LaunchFrom(testsupport::BinDir() + "/OrvantaZqProbe", logName);
}

// Blanks DISPLAY and names the display in an argument instead, so the argument is what can lead
// the program to the screen. It starts OrvantaZq, where Launch starts OrvantaZqProbe.
std::unique_ptr<ProgramProcess> ProgramRig::LaunchWithoutDisplay(const std::string& logName)
{
    std::vector<std::string> env = ProgramEnv();
    for (std::string& e : env)
        if (e.rfind("DISPLAY=", 0) == 0)
            e = "DISPLAY=";
    return std::make_unique<ProgramProcess>(
        std::vector<std::string>{testsupport::BinDir() + "/OrvantaZq", "-display", m_xvfb.Name()}, env,
        m_dir.file("logs/" + logName));
}

std::unique_ptr<ProgramProcess> ProgramRig::LaunchFrom(const std::string& exe, const std::string& logName)
{
    return std::make_unique<ProgramProcess>(std::vector<std::string>{exe}, ProgramEnv(), m_dir.file("logs/" + logName));
}

bool ProgramRig::WaitForWindow(const std::string& title, std::chrono::milliseconds limit)
{
    return testsupport::WaitFor([&] { return m_x->Find(title).viewable; }, int(limit.count()));
}

// Reads the file anew on each call, which is what lets the waits poll a log that is still growing.
std::string ProgramRig::Log(const std::string& logName) const
{
    return testsupport::ReadFileBytes(m_dir.file("logs/" + logName));
}

testsupport::XWindowInfo ProgramRig::MainWindow()
{
    if (!m_x)
        return {};
    return m_x->Find(kMainTitle, kMainWidth, kMainHeight);
}

// Asks which window lies on top at the middle of the main window; a window that covers just a
// corner does not count.
bool ProgramRig::MainWindowOnTop()
{
    const testsupport::XWindowInfo main = MainWindow();
    return main.viewable && m_x->TopmostAt(main.x + main.width / 2, main.y + main.height / 2).id == main.id;
}

bool ProgramRig::WaitForWindowBack(std::chrono::milliseconds limit)
{
    return testsupport::WaitFor([&] { return MainWindowOnTop(); }, int(limit.count()));
}

// The count runs from the start of the log, not from the call: after a second recording a test
// waits for 2.
bool ProgramRig::WaitForRecorded(size_t count, const std::string& logName) const
{
    return testsupport::WaitFor([&] { return RecordedAccounts(Log(logName)).size() >= count; }, kHang);
}

// Looks at the start button's place, not the middle as MainWindowOnTop does: once true, a click on
// that button reaches the main window, whatever may still cover the rest.
bool ProgramRig::WaitForMainWindow(std::chrono::milliseconds limit)
{
    return testsupport::WaitFor(
        [&] {
            const testsupport::XWindowInfo main = MainWindow();
            return main.viewable && m_x->TopmostAt(main.x + kStartButton.x, main.y + kStartButton.y).id == main.id;
        },
        int(limit.count()));
}

bool ProgramRig::WaitForMainWindowAlone()
{
    return testsupport::WaitFor(
        [&] {
            const std::vector<unsigned long> shown = ViewableWindows();
            return shown.size() == 1 && shown[0] == MainWindow().id;
        },
        kHang);
}

// Without a connection the condition stays false, so a stopped display is not taken for a closed
// window.
bool ProgramRig::WaitForWindowGone(const std::string& title)
{
    return testsupport::WaitFor([&] { return m_x && m_x->Find(title).id == 0; }, kHang);
}

int ProgramRig::Run(const std::vector<std::string>& argv)
{
    return testsupport::RunProgram(argv).exitCode;
}

// The point counts from the window's top left corner, and the window is looked up at each click,
// so a move in between does no harm. With the window at 10,10 the point 75,190 becomes 85,200 on
// the screen.
void ProgramRig::Click(WindowPoint p)
{
    const testsupport::XWindowInfo main = MainWindow();
    Run({"xdotool", "mousemove", std::to_string(main.x + p.x), std::to_string(main.y + p.y), "click", "1"});
}

void ProgramRig::ContextClick(WindowPoint p)
{
    const testsupport::XWindowInfo main = MainWindow();
    Run({"xdotool", "mousemove", std::to_string(main.x + p.x), std::to_string(main.y + p.y), "click", "3"});
}

// X reports the wheel as buttons: 5 is down, 4 is up. Steps of 3 give three clicks of button 5, -3
// three of button 4, and 0 just moves the pointer.
void ProgramRig::Wheel(const std::string& title, WindowPoint p, int steps)
{
    const testsupport::XWindowInfo w = Window(title);
    std::vector<std::string> argv = {"xdotool", "mousemove", std::to_string(w.x + p.x), std::to_string(w.y + p.y)};
    for (int i = 0; i < std::abs(steps); ++i)
        argv.insert(argv.end(), {"click", steps > 0 ? "5" : "4"});
    Run(argv);
}

// No window is named, so the key goes to whatever has the focus; callers first make sure of that.
void ProgramRig::Key(const std::string& key) { Run({"xdotool", "key", key}); }

void ProgramRig::ClickIn(const std::string& title, WindowPoint p)
{
    const testsupport::XWindowInfo w = Window(title);
    Run({"xdotool", "mousemove", std::to_string(w.x + p.x), std::to_string(w.y + p.y), "click", "1"});
}

void ProgramRig::RightClickMainWindow(WindowPoint p)
{
    const testsupport::XWindowInfo main = MainWindow();
    Run({"xdotool", "mousemove", std::to_string(main.x + p.x), std::to_string(main.y + p.y), "click", "3"});
}

namespace {

// A visible control's line of the layout dump: "<window>\t<name>\t<x> <y>
// <w> <h> <visible>\t<text>".
struct LayoutLine {
    // In screen coordinates: ClickControl moves the pointer there without adding the window's
    // place.
    ControlRect rect;
    // Stays empty when the line ends after the numbers.
    std::string text;
};

// Searches the dump from its start and gives the first visible match. A hidden control of the same
// name is passed over, so the search can still find a visible one further down.
std::optional<LayoutLine> VisibleLayoutLine(const std::string& dump, const std::string& title, const std::string& name)
{
    std::ifstream in(dump);
    std::string line;
    while (std::getline(in, line)) {
        // In "Win<tab>Ok<tab>10 20 80 25 1" a is 3 and b is 6, so the name is the 2 characters
        // from 4. A line with fewer than two tabs leaves b at npos and is dropped before the
        // compares.
        const size_t a = line.find('\t');
        const size_t b = a == std::string::npos ? a : line.find('\t', a + 1);
        if (b == std::string::npos || line.compare(0, a, title) != 0 || line.compare(a + 1, b - a - 1, name) != 0)
            continue;
        LayoutLine found;
        ControlRect& r = found.rect;
        int visible = 0;
        // All five numbers must be there, so a line cut off in the middle of them is not taken for
        // a control.
        if (std::sscanf(line.c_str() + b + 1, "%d %d %d %d %d", &r.x, &r.y, &r.width, &r.height, &visible) != 5
            || !visible)
            continue;
        if (const size_t c = line.find('\t', b + 1); c != std::string::npos)
            found.text = line.substr(c + 1);
        return found;
    }
    return std::nullopt;
}

} // namespace

// The control may appear in the dump some time after its window does, hence the polling. The last
// try's result stays in found, so the wait's own answer is not needed.
std::optional<ControlRect> ProgramRig::FindControl(const std::string& title, const std::string& name,
                                                   std::chrono::milliseconds limit)
{
    std::optional<LayoutLine> found;
    testsupport::WaitFor([&] { return (found = VisibleLayoutLine(m_dir.file("layout.txt"), title, name)).has_value(); },
                         int(limit.count()));
    if (!found)
        return std::nullopt;
    return found->rect;
}

std::optional<std::string> ProgramRig::ControlText(const std::string& title, const std::string& name,
                                                   std::chrono::milliseconds limit)
{
    std::optional<LayoutLine> found;
    testsupport::WaitFor([&] { return (found = VisibleLayoutLine(m_dir.file("layout.txt"), title, name)).has_value(); },
                         int(limit.count()));
    if (!found)
        return std::nullopt;
    return found->text;
}

// False means the control did not become visible within five seconds, and nothing was clicked.
bool ProgramRig::ClickControl(const std::string& title, const std::string& name)
{
    const std::optional<ControlRect> r = FindControl(title, name, std::chrono::milliseconds(5000));
    if (!r)
        return false;
    // A check box or radio item is clicked on its box, anything else in its middle.
    const int x = r->height <= 30 && r->width > r->height * 2 ? r->x + 8 : r->x + r->width / 2;
    // A control 120 wide and 20 high at x 100 is clicked at x 108; one 80 wide and 40 high at the
    // same place is clicked at 140.
    Run({"xdotool", "mousemove", std::to_string(x), std::to_string(r->y + r->height / 2), "click", "1"});
    return true;
}

bool ProgramRig::OpenOptionsWindow()
{
    // Main menu, eighth item that is enabled while idle: Options. The keys
    // go once the menu is on the screen; before, they would reach the window.
    const std::vector<unsigned long> before = ViewableWindows();
    RightClickMainWindow({75, 190});
    // The menu is recognised as a window that was not in the list taken before the click; its
    // title is not needed.
    if (!WaitForAnotherWindow(before))
        return false;
    // Nothing is selected when the menu opens, so the first Down lands on the first item and the
    // eighth on the eighth.
    for (int i = 0; i < 8; ++i)
        Key("Down");
    Key("Return");
    if (!testsupport::WaitFor([&] { return Window(kOptionsTitle).viewable; }, kHang))
        return false;
    // Its controls are placed once the program reports them; keys reach
    // it once it has the focus.
    return FindControl(kOptionsTitle, "Ok", kHang).has_value() && WaitForFocus(kOptionsTitle);
}

std::vector<unsigned long> ProgramRig::ViewableWindows()
{
    std::vector<unsigned long> ids;
    if (m_x)
        for (const testsupport::XWindowInfo& w : m_x->TopLevels())
            if (w.viewable)
                ids.push_back(w.id);
    return ids;
}

// The list has to be taken before the action that opens the window. Taken later, it could hold the
// new window already, and the wait would run out.
bool ProgramRig::WaitForAnotherWindow(const std::vector<unsigned long>& before)
{
    return testsupport::WaitFor(
        [&] {
            for (unsigned long id : ViewableWindows())
                if (std::find(before.begin(), before.end(), id) == before.end())
                    return true;
            return false;
        },
        kHang);
}

// Stricter than WaitForAnotherWindow: the new window must also have the keyboard, as needed before
// keys are sent to it. An id of 0 stands for no focus.
bool ProgramRig::WaitForFocusOnAnotherWindow(const std::vector<unsigned long>& before)
{
    return testsupport::WaitFor(
        [&] {
            const unsigned long focused = m_x ? m_x->Focused().id : 0;
            return focused != 0 && std::find(before.begin(), before.end(), focused) == before.end();
        },
        kHang);
}

bool ProgramRig::WaitForFocus(const std::string& title)
{
    return testsupport::WaitFor([&] { return m_x && m_x->Focused().name == title; }, kHang);
}

// A page counts as shown when the dump lists its sheet as a visible control.
bool ProgramRig::WaitForPage(const std::string& title, const std::string& sheet)
{
    return FindControl(title, sheet, kHang).has_value();
}

// Goes by the start of the title. The Options window is ruled out by its whole title, so it is not
// answered as a box.
bool ProgramRig::IsMessageBox(const testsupport::XWindowInfo& w)
{
    const std::string prefix = std::string(kMainTitle) + " : ";
    return w.id != 0 && w.name.rfind(prefix, 0) == 0 && w.name != kOptionsTitle;
}

bool ProgramRig::MessageBoxViewable()
{
    if (!m_x)
        return false;
    for (const testsupport::XWindowInfo& w : m_x->TopLevels())
        if (w.viewable && IsMessageBox(w))
            return true;
    return false;
}

bool ProgramRig::CloseMessageBox()
{
    // The text is logged before the box maps, and the box maps centred on
    // the screen, clear of the main window: the main window on top says
    // nothing of it. A Return sent before the box has the keys is lost and
    // the box stays, holding back every later click. So: the box has the
    // keys, one Return, and no box is left on the screen.
    return AnswerMessageBox() && testsupport::WaitFor([&] { return MainWindowOnTop(); }, kHang);
}

// Unlike CloseMessageBox it does not ask for the main window on top, so it also suits a box shown
// over another window. Another box left on the screen makes it fail.
bool ProgramRig::AnswerMessageBox()
{
    if (!m_x || !testsupport::WaitFor([&] { return IsMessageBox(m_x->Focused()); }, kHang))
        return false;
    Key("Return");
    return testsupport::WaitFor([&] { return !MessageBoxViewable(); }, kHang);
}

bool ProgramRig::WaitForMessageBox()
{
    return m_x && testsupport::WaitFor([&] { return MessageBoxViewable(); }, kHang);
}

// The click goes to the window on top at that point, so the main window is raised first.
int ProgramRig::Quit(ProgramProcess& app)
{
    RaiseMainWindow();
    Click(kQuitButton);
    return app.WaitExit(kHang);
}

// Opens the store anew and so reads what is in the file now. An unknown setting and a value that
// cannot be read as a number both give nullopt; a negative setting comes back as its unsigned
// bits.
std::optional<uint32_t> ProgramRig::StoredDWord(const std::string& setting)
{
    plat::FileRegistry store(plat::RegistryPaths{m_dir.file("config/velmora/hkcu.reg"), m_dir.file("none/hklm.reg"),
                                                 m_dir.file("none/hkcr.reg")});
    const SettingRow* row = FindSetting(setting);
    uint32_t v = 0;
    if (!row || store.ReadDWord(plat::RegRoot::CurrentUser, kSettingsKey, row->valueName, v) != plat::RegResult::Ok)
        return std::nullopt;
    return v;
}

void ProgramRig::RaiseMainWindow() { Run({"xdotool", "windowraise", std::to_string(MainWindow().id)}); }

bool ProgramRig::StartGame() { return StartGameAs({"-fullscreen"}, m_screenWidth, m_screenHeight); }

bool ProgramRig::StartWindowedGame(int x, int y, int width, int height)
{
    // X geometry puts the size before the place: 320 by 240 at 600,100 is "320x240+600+100".
    const std::string geometry =
        std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" + std::to_string(y);
    return StartGameAs({"-geometry", geometry}, width, height);
}

bool ProgramRig::StartGameAs(const std::vector<std::string>& args, int width, int height)
{
    // One render thread, at the priority asked.
    std::vector<std::string> argv = {"nice", "-n", std::to_string(m_gameNice), "glxgears"};
    argv.insert(argv.end(), args.begin(), args.end());
    return StartGameProgram(argv, "glxgears", width, height);
}

bool ProgramRig::StartBusyGame(int perSecond)
{
    return StartGameProgram({testsupport::BinDir() + "/orvanta_busy_game", std::to_string(perSecond)}, "busygame",
                            m_screenWidth, m_screenHeight);
}

// The name is the title of the game's window; it is kept because FocusGame looks the window up by
// it. LP_NUM_THREADS holds Mesa's software renderer to one thread.
bool ProgramRig::StartGameProgram(const std::vector<std::string>& argv, const std::string& name, int width, int height)
{
    m_gameName = name;
    if (!m_game.Start(argv, {"DISPLAY=" + m_xvfb.Name(), "LP_NUM_THREADS=1"}, m_dir.file("logs/game.log")))
        return false;
    // The exact size is part of the wait: a game window that is up but not yet full-screen does
    // not count as started.
    return testsupport::WaitFor(
        [&] {
            const testsupport::XWindowInfo w = m_x->Find(name);
            return w.viewable && w.width == width && w.height == height;
        },
        kHang);
}

const std::string& ProgramRig::DisplayName() const { return m_xvfb.Name(); }

testsupport::XWindowInfo ProgramRig::TopmostAt(int x, int y) { return m_x->TopmostAt(x, y); }

void ProgramRig::FocusGame() { Run({"xdotool", "windowfocus", std::to_string(m_x->Find(m_gameName).id)}); }

// Writes the tone as a WAV file and leaves paplay playing it in the background. Less than one
// second is raised to one.
bool ProgramRig::StartTone(int seconds)
{
    const uint32_t rate = 44100;
    const auto pcm = testsupport::ToneBytes(kToneHz, rate, size_t(rate) * size_t(std::max(seconds, 1)), 2, 16, 0.4);
    // WAV numbers are stored lowest byte first: 44100, which is AC44 in hex, becomes the bytes 44
    // AC 00 00.
    auto le = [](uint32_t v, int bytes) {
        std::string s(size_t(bytes), '\0');
        for (int i = 0; i < bytes; ++i)
            s[size_t(i)] = char((v >> (8 * i)) & 0xFF);
        return s;
    };
    // PCM, two channels, the rate, bytes per second, bytes per frame and bits per sample. Two
    // channels of two bytes make 4 bytes a frame, hence 176400 a second. The fields add up to the
    // 16 bytes announced before them.
    const std::string fmt = le(1, 2) + le(2, 2) + le(rate, 4) + le(rate * 4, 4) + le(4, 2) + le(16, 2);
    const std::string body = "WAVEfmt " + le(16, 4) + fmt + "data" + le(uint32_t(pcm.size()), 4) +
                             std::string(pcm.begin(), pcm.end());
    const std::string path = m_dir.file("tone.wav");
    // The RIFF size leaves out its own eight bytes: it is 36 bytes of headers plus the samples.
    testsupport::WriteFileBytes(path, "RIFF" + le(uint32_t(body.size()), 4) + body);
    return m_tone.Start({"paplay", path}, {}, m_dir.file("logs/tone.log"));
}

std::vector<std::string> ProgramRig::SavedFiles() const
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_saveFolder))
        names.push_back(e.path().filename().string());
    // A directory is listed in no set order; sorting lets tests compare names by position.
    std::sort(names.begin(), names.end());
    return names;
}

// A file counts from the moment it exists, so this shows that a recording has begun, not that it
// is complete.
bool ProgramRig::WaitForFiles(size_t count, std::chrono::milliseconds limit) const
{
    return testsupport::WaitFor([&] { return SavedFiles().size() >= count; }, int(limit.count()));
}

// Does nothing unless the variable names a folder. A shot of the same name is replaced.
void ProgramRig::Screenshot(const std::string& name)
{
    const char* dir = std::getenv("ORVANTA_SHOT_DIR");
    if (!dir || !*dir)
        return;
    Run({"ffmpeg", "-v", "error", "-y", "-f", "x11grab", "-video_size", "1024x768", "-i", m_xvfb.Name(),
         "-frames:v", "1", std::string(dir) + "/" + name + ".png"});
}

// ---- reading the files back

std::vector<RecordedAccount> RecordedAccounts(const std::string& log)
{
    std::vector<RecordedAccount> accounts;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("recorded ", 0) != 0)
            continue;
        // The last colon is taken because the file's name may hold one too. "recorded /a/b.mov:
        // 4000 ms, 60 frames" has it at 17, which gives the 8 characters from 9 as the name, 4
        // seconds and 60 frames.
        const size_t colon = line.rfind(": ");
        int ms = 0, frames = 0;
        if (colon == std::string::npos || std::sscanf(line.c_str() + colon + 2, "%d ms, %d frames", &ms, &frames) != 2)
            continue;
        accounts.push_back({line.substr(9, colon - 9), ms / 1000.0, frames});
    }
    return accounts;
}

int ProgramRig::ShownSeconds()
{
    const std::optional<std::string> text = ControlText(kMainTitle, "Sta_FileName", std::chrono::milliseconds(0));
    int minutes = 0, seconds = 0;
    char end = 0;
    // Takes exactly mm:ss, so 01:05 gives 65, and other text in that control, such as a file name,
    // gives -1. The extra character catches text like 1:234, which has the right length but leaves
    // a digit over.
    if (!text || text->size() != 5 || std::sscanf(text->c_str(), "%2d:%2d%c", &minutes, &seconds, &end) != 2)
        return -1;
    return minutes * 60 + seconds;
}

// Compares without extensions, so the log may name the file with another one or none. The second
// test serves a logged name without extension that holds a dot: "Game 1.5" would lose its ".5" in
// the first. Callers see a missing account as negative seconds.
RecordedAccount RecordedAccountOf(const std::string& log, const std::string& file)
{
    const std::string stem = fs::path(file).replace_extension().string();
    for (const RecordedAccount& a : RecordedAccounts(log))
        if (fs::path(a.file).replace_extension().string() == stem || a.file == stem)
            return a;
    return {};
}

double PausedSecondsOf(const std::string& log, const std::string& file)
{
    const std::string stem = fs::path(file).replace_extension().string();
    double seconds = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("paused ", 0) != 0)
            continue;
        const size_t colon = line.rfind(": ");
        unsigned ms = 0;
        if (colon == std::string::npos || std::sscanf(line.c_str() + colon + 2, "%u ms", &ms) != 1)
            continue;
        // Adds up the pauses of one recording: 1500 ms and 500 ms give 2 seconds. A recording
        // without pauses gives 0.
        if (fs::path(line.substr(7, colon - 7)).replace_extension().string() == stem)
            seconds += ms / 1000.0;
    }
    return seconds;
}

// Some containers state no duration for a stream; the end of its last packet then stands in for
// it.
double StreamSeconds(const std::string& file, const std::string& stream)
{
    const double header = testsupport::ParseNumber(testsupport::FfprobeEntry(file, stream, "stream=duration"));
    return header >= 0 ? header : testsupport::EndOfLastPacket(file, stream);
}

int StreamFrames(const std::string& file, const std::string& stream)
{
    double n = testsupport::ParseNumber(testsupport::FfprobeEntry(file, stream, "stream=nb_frames"));
    if (n < 0) {
        // A fragmented movie's header holds no count: its packets are counted.
        std::string out = testsupport::RunProgram({"ffprobe", "-v", "error", "-count_packets", "-select_streams",
                                                   stream, "-show_entries", "stream=nb_read_packets", "-of",
                                                   "csv=p=0", file})
                              .out;
        // The line end is cut off so that the number parser gets the digits alone.
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        n = testsupport::ParseNumber(out);
    }
    // -1 tells a caller that neither the header nor the packet count gave a number, as distinct
    // from a stream with 0 frames.
    return n < 0 ? -1 : int(n);
}

// Mixes the sound down to one channel and leaves its rate alone, so the rate read from the stream
// fits the samples. Callers check both the rate and the length before they measure.
std::vector<int16_t> DecodedSound(const std::string& file, int& rate)
{
    rate = int(testsupport::ParseNumber(testsupport::FfprobeEntry(file, "a:0", "stream=sample_rate")));
    const testsupport::ProcessResult r =
        testsupport::RunProgram({"ffmpeg", "-v", "error", "-i", file, "-map", "0:a:0", "-ac", "1", "-f", "s16le", "-"});
    const std::vector<uint8_t> bytes(r.out.begin(), r.out.end());
    return testsupport::Channel16(bytes, 1, 0);
}

// Builds the name expected for a recording begun at the given time. Type 2 has the full year and
// seconds; the others have two digits of the year and stop at minutes, so two times within one
// minute give the same name. tm_year counts from 1900 and tm_mon from 0, hence the additions.
std::string DateTimeName(std::time_t when, int fileNameType, const std::string& game)
{
    std::tm t{};
    localtime_r(&when, &t);
    char text[64];
    if (fileNameType == 2)
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min, t.tm_sec);
    else
        std::snprintf(text, sizeof text, "%02d-%02d-%02d %02d-%02d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday,
                      t.tm_hour, t.tm_min);
    return game + " " + text;
}

} // namespace apptest
