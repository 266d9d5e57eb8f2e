#pragma once
// The real OrvantaZq on a private desktop: its own Xvfb, its own sound
// server with a null output, its own home and settings store, and a save
// folder in a temp folder. The test drives it from outside only: xdotool
// clicks and keys, the X window tree, the files it writes.
#include "support/ChildProcess.h"
#include "support/PulseServer.h"
#include "support/ServerProcess.h"
#include "support/TestSupport.h"
#include "support/XWindows.h"
#include "support/XvfbServer.h"


#include <chrono>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace apptest {

using ProgramProcess = testsupport::ChildProcess;

using SettingValue = std::variant<int32_t, std::string, std::vector<uint8_t>>;

// A control of one of the program's windows, in screen pixels.
struct ControlRect {
    int x = 0, y = 0, width = 0, height = 0;
};

// A point of the main window, from the skin layout (the middle of a button).
struct WindowPoint {
    int x, y;
};
inline constexpr WindowPoint kStartButton{133, 296};
inline constexpr WindowPoint kStopButton{187, 298};
inline constexpr WindowPoint kQuitButton{208, 23};
inline constexpr int kMainWidth = 236;
inline constexpr int kMainHeight = 451;
inline constexpr const char* kMainTitle = "Orvanta ZQ";
inline constexpr const char* kOptionsTitle = "Orvanta ZQ : Options";

// How long one step (a window to show, a file to begin, a message to come)
// may take before the test calls the program hung. Only a bound for a hang,
// never a tolerance: a starved machine may take most of it.
inline constexpr std::chrono::seconds kHang{120};

// How the program is started by ProgramRig::OpenProgram.
struct ProgramStart {
    bool withGame = true;        // the run needs glxgears
    uint64_t fileSizeLimit = 0;  // its own RLIMIT_FSIZE in bytes (0: none)
    std::string logName = "app.log";
    std::vector<std::string> env = {}; // more of its environment, "NAME=value"
};

class ProgramRig {
public:
    // `screen`: the private display's size, "<w>x<h>x<depth>".
    explicit ProgramRig(std::string screen = "1024x768x24");
    ~ProgramRig();

    // Empty when every tool the run needs is installed, else what is missing.
    static std::string MissingTools(bool withGame);

    // Xvfb and the sound server. False with Why() when one did not come up.
    bool StartServers();
    const std::string& Why() const { return m_why; }

    // Settings under the program's key, by the settings' names, written in
    // the store the program reads ($XDG_CONFIG_HOME/velmora/hkcu.reg). The
    // rig adds the save folder and a window place clear of the splash. The
    // stored version may be given under kSettingsVersionValueName.
    void WriteSettings(std::map<std::string, SettingValue> settings);
    std::string SettingsFile() const { return m_dir.file("config/velmora/hkcu.reg"); }

    // Ends the X server (as a crash or a logout would); the rig's own view of
    // the windows goes first, so later window calls find nothing.
    void StopDisplay();
    // Kills the sound server (as a crash would) and starts it again on the
    // same socket; false with Why() when it did not come back.
    void KillSound();
    bool RestartSound();

    // The servers, `settings` and the program up to its main window. Skips
    // the test when a tool or a server is missing and fails it when the
    // program does not come up: the caller returns on IsSkipped() or
    // HasFatalFailure().
    void OpenProgram(std::unique_ptr<ProgramProcess>& app, std::map<std::string, SettingValue> settings,
                     const ProgramStart& how = {});

    // Waits until `file` holds more than `bytes` bytes: the recording into
    // it goes on. False after kHang.
    bool WaitForFileBytes(const std::string& file, uint64_t bytes) const;

    // Starts a copy of the program in the rig's environment.
    // Programs in `folder` come before the system's for the next launches.
    void PutFirstOnPath(const std::string& folder) { m_pathFirst = folder; }
    // More environment for the next launches ("NAME=value").
    void AddToEnv(std::vector<std::string> env) { m_extraEnv = std::move(env); }
    std::unique_ptr<ProgramProcess> Launch(const std::string& logName);
    // Waits for a viewable top-level window named `title`; false after the time.
    bool WaitForWindow(const std::string& title, std::chrono::milliseconds limit);
    // The program with DISPLAY unset: only its window reaches the rig's
    // display (Qt's -display), so every other part finds no X display.
    std::unique_ptr<ProgramProcess> LaunchWithoutDisplay(const std::string& logName);
    // The same with another copy of the executable (beside other data).
    std::unique_ptr<ProgramProcess> LaunchFrom(const std::string& exe, const std::string& logName);
    // Waits for the main window to be on the screen and clickable (the
    // splash gone from over it). False after the time.
    bool WaitForMainWindow(std::chrono::milliseconds limit);
    // Waits (up to kHang) until the main window is the only window on the
    // screen: the splash has freed itself (it takes a box it owns along).
    bool WaitForMainWindowAlone();
    // Waits (up to kHang) until no window named `title` is left, viewable or
    // not: the program has freed it, and what it does as it goes is done
    // (the options window gives the global hot keys back as it goes).
    bool WaitForWindowGone(const std::string& title);
    testsupport::XWindowInfo MainWindow();
    bool MainWindowViewable() { return MainWindow().viewable; }
    // True when the main window is the topmost window at its own middle.
    bool MainWindowOnTop();
    // Waits for the hidden main window to be back on top and ready for clicks.
    bool WaitForWindowBack(std::chrono::milliseconds limit);
    // Waits (up to kHang) until the log holds `count` accounts of recordings
    // ("recorded …"): the last of them has ended and its files are complete.
    // The window being back says nothing of that where it stays on the
    // screen while it records.
    bool WaitForRecorded(size_t count, const std::string& logName = "app.log") const;
    // The recording's time as the main window shows it ("mm:ss", once per
    // second of capture time); -1 while it shows something else.
    int ShownSeconds();

    void Click(WindowPoint p);
    // A right click: the window's popup menu.
    void ContextClick(WindowPoint p);
    // Turns the mouse wheel over a point of window `title`: `steps` down
    // (towards a list's later items), or up when negative. Over a closed
    // drop-down list it moves the choice without opening the list, and it
    // gives the list the focus even where the choice cannot move.
    void Wheel(const std::string& title, WindowPoint p, int steps);
    void Key(const std::string& key); // an X key name, e.g. "F5"
    void RaiseMainWindow();

    // The full-screen OpenGL program; true once its window covers the screen.
    // It runs at the lowest priority unless told (`SetGameNice`): the tests'
    // recorder, not the game, must get the time on a busy machine, where a
    // bench weighs the game's rate against the recorder's at the same one.
    bool StartGame();
    void SetGameNice(int nice) { m_gameNice = nice; }
    // Instead, a full-screen game that draws `perSecond` busy pictures a
    // second (BusyGame.cpp).
    bool StartBusyGame(int perSecond);
    // The OpenGL program in a window of its own at (x, y) of the size given;
    // true once it is on the screen at that size.
    bool StartWindowedGame(int x, int y, int width, int height);
    void FocusGame();
    // The game's process id, -1 when none runs (to stop and go on with it).
    pid_t GamePid() const { return m_game.Pid(); }
    // The rig's X display (":<n>") and the window on top at a point of it.
    const std::string& DisplayName() const;
    testsupport::XWindowInfo TopmostAt(int x, int y);
    // A 1 kHz tone into the null output for `seconds`, so that the system
    // playback has something to record.
    bool StartTone(int seconds = 40);
    static constexpr double kToneHz = 1000.0;

    // Files in the save folder, sorted by name.
    std::vector<std::string> SavedFiles() const;
    // Waits until the save folder holds `count` files; false after the time.
    bool WaitForFiles(size_t count, std::chrono::milliseconds limit) const;
    const std::string& SaveFolder() const { return m_saveFolder; }
    std::string Log(const std::string& logName) const;

    // A screenshot of the whole screen when ORVANTA_SHOT_DIR is set (for a
    // person to look at; never compared).
    void Screenshot(const std::string& name);

    // Another top-level window of the program by its title, a click at a
    // point of it, a right click on the main window, and a DWORD setting as
    // the program left it in its store (nullopt when missing).
    testsupport::XWindowInfo Window(const std::string& title) { return m_x->Find(title); }
    void ClickIn(const std::string& title, WindowPoint p);
    void RightClickMainWindow(WindowPoint p);
    // A control of a window by its layout name, as the program reports it
    // (platform/vcl/LayoutDump.h): "tab:<sheet>" for a page's tab,
    // "<group>#<i>" for a radio item. Waits until it is visible; nullopt
    // after the time. ClickControl clicks it (false when it is not there).
    std::optional<ControlRect> FindControl(const std::string& title, const std::string& name,
                                           std::chrono::milliseconds limit);
    bool ClickControl(const std::string& title, const std::string& name);
    // What a visible control shows (label, button, edit or panel caption);
    // nullopt when it is not on the screen within the time.
    std::optional<std::string> ControlText(const std::string& title, const std::string& name,
                                           std::chrono::milliseconds limit);
    // The options window from the main window's menu; false when it did
    // not show within kHang.
    bool OpenOptionsWindow();
    // The program's viewable top-level windows, and a wait (up to kHang)
    // until one that is not in `before` is on the screen: the popup menu or
    // the drop-down list an input opened. Key presses sent after it reach it.
    std::vector<unsigned long> ViewableWindows();
    bool WaitForAnotherWindow(const std::vector<unsigned long>& before);
    // Until a window not in `before` has the keyboard focus: keys typed
    // into a dialog before that are lost.
    bool WaitForFocusOnAnotherWindow(const std::vector<unsigned long>& before);
    // Waits (up to kHang) until the page `sheet` of window `title` is shown,
    // as the program reports it, so that a click on it reaches its controls.
    bool WaitForPage(const std::string& title, const std::string& sheet);
    // Waits (up to kHang) until window `title` has the keyboard focus, so
    // that keys sent next reach it and not the window it came over.
    bool WaitForFocus(const std::string& title);
    // Quit from the main window's button; the program's exit status (-1
    // when it did not end within kHang).
    int Quit(ProgramProcess& app);
    // Waits for a message box to have the keyboard focus (it maps a moment
    // after its text is logged), answers it with one Return and waits until
    // no box is on the screen (an application-modal box holds back every
    // click) and the main window is on top; false after kHang.
    bool CloseMessageBox();
    // The same without the main window: over a game that has the screen.
    bool AnswerMessageBox();
    // Waits (up to kHang) until a message box is on the screen.
    bool WaitForMessageBox();
    std::optional<uint32_t> StoredDWord(const std::string& setting);

private:
    static bool IsMessageBox(const testsupport::XWindowInfo& w);
    bool MessageBoxViewable();
    std::vector<std::string> ProgramEnv() const;
    bool StartGameAs(const std::vector<std::string>& args, int width, int height);
    bool StartGameProgram(const std::vector<std::string>& argv, const std::string& name, int width, int height);
    int Run(const std::vector<std::string>& argv);

    testsupport::TempDir m_dir;
    testsupport::XvfbServer m_xvfb;
    testsupport::PulseServer m_pulse;
    std::unique_ptr<testsupport::XWindows> m_x;
    testsupport::ServerProcess m_game;
    std::string m_gameName = "glxgears";
    int m_gameNice = 19;
    testsupport::ServerProcess m_tone;
    std::string m_saveFolder;
    std::string m_why;
    std::string m_screen;
    std::vector<std::string> m_extraEnv;
    std::string m_pathFirst;
    int m_screenWidth = 0, m_screenHeight = 0;
};

// What the program says it recorded into a file: the log line a capture
// writes when it ends ("recorded <file>: <ms> ms, <n> frames").
struct RecordedAccount {
    std::string file; // as the program names it (a picture type: the stem)
    double seconds = -1;
    int frames = -1;
};
std::vector<RecordedAccount> RecordedAccounts(const std::string& log);
// The account of the recording whose path starts with `file`'s stem; one
// with seconds -1 when the program gave none.
RecordedAccount RecordedAccountOf(const std::string& log, const std::string& file);

// The spans the program says it cut out of the recording into `file` by
// pauses ("paused <file>: <ms> ms" at each resume), in seconds together.
double PausedSecondsOf(const std::string& log, const std::string& file);

// Seconds of a stream by ffprobe (stream=duration); -1 when missing.
double StreamSeconds(const std::string& file, const std::string& stream);
int StreamFrames(const std::string& file, const std::string& stream);
// The first audio stream decoded to mono 16-bit samples at its own rate.
std::vector<int16_t> DecodedSound(const std::string& file, int& rate);

// The date-and-time name an output file gets at a local time, for
// FileNameType 0 ("game yy-mm-dd hh-mm") and 2 ("game yyyy-mm-dd hh-mm-ss").
std::string DateTimeName(std::time_t when, int fileNameType, const std::string& game);

} // namespace apptest
