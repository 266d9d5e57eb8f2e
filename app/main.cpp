// OrvantaZq: fills the platform with the real backends and runs the program.
#include "capture/AudioFormatUtil.h"
#include "capture/CapTypeAviClass.h"
#include "capture/CapTypeRootClass.h"
#include "capture/CaptureStart.h"
#include "core/Folders.h"
#include "core/LanguageFile.h"
#include "core/MainWindowServices.h"
#include "core/MessageBoxes.h"
#include "core/ProgramMain.h"
#include "core/Settings.h"
#include "core/SplashWin.h"
#include "core/SystemInfo.h"
#include "mainwin/OrvantaWin.h"
#include "media/CompressOptions.h"
#include "platform/Platform.h"
#include "platform/display/Inhibit.h"
#include "platform/display/XRandrDisplay.h"
#include "platform/engine/X11Engine.h"
#include "platform/hotkeys/HotKeys.h"
#include "platform/hotkeys/MouseButtons.h"
#include "platform/messages/Clock.h"
#include "platform/registry/FileRegistry.h"
#include "platform/system/PosixSystem.h"
#include "platform/system/TerminationSignals.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/FormLoader.h"
#include "platform/vfw/VideoCodecs.h"
#include "platform/wave/Wave.h"
#include "platform/xlib/XErrors.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

// A termination signal, or a lost X connection, closes the main window as
// its Quit does: the capture stops, its file is finished, the settings are
// saved. Before the window exists there is nothing to finish, so the program
// ends at once; once it is gone the program is ending anyway.
void CloseMainWindow(int statusWithoutWindow)
{
    static std::atomic<bool> windowSeen{false};
    for (int attempt = 0; attempt < 50; ++attempt) {
        for (plat::HWND hwnd : plat::FindWindowsByClass(kMainWindowClass)) {
            windowSeen = true;
            if (plat::PostMessage(hwnd, plat::WM_CLOSE, 0, 0))
                return;
        }
        if (windowSeen)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::_Exit(statusWithoutWindow);
}

constexpr int kDisplayLostStatus = 1;

} // namespace

int main(int argc, char** argv)
{
    plat::TerminationSignals termination([](int signal) { CloseMainWindow(128 + signal); });
    // Qt may end the program itself when its X connection breaks: the
    // capture's file is finished first, on the UI thread that calls exit.
    // Only the capture side runs then: exit has already taken the thread's
    // own storage, which Qt's widgets need.
    plat::xlib::SetLostHooks([] { CloseMainWindow(kDisplayLostStatus); }, [] { DeleteCurrentCapType(); });
    plat::SteadyClock clock;
    plat::FileRegistry registry(plat::DefaultRegistryPaths());
    plat::PosixSystem system;
    plat::QtDialogs dialogs;
    plat::XRandrDisplay display;
    std::unique_ptr<plat::IVideoCodecs> videoCodecs = plat::CreateAvVideoCodecs(&registry);
    std::unique_ptr<plat::IWave> wave = plat::CreatePulseWave();
    std::unique_ptr<plat::IHotKeys> hotKeys = plat::CreateX11HotKeys();
    plat::X11Engine engine;
    plat::DBusInhibit inhibit;
    std::unique_ptr<plat::IMouseButtons> mouseButtons = plat::CreateX11MouseButtons();

    plat::Platform& platform = plat::CurrentPlatform();
    platform.clock = &clock;
    platform.registry = &registry;
    platform.system = &system;
    platform.dialogs = &dialogs;
    platform.display = &display;
    platform.videoCodecs = videoCodecs.get();
    platform.wave = wave.get();
    platform.hotKeys = hotKeys.get();
    platform.engine = &engine;
    platform.inhibit = &inhibit;

    // What the settings load and save need beyond the registry; the main
    // window adds its form's members when it exists.
    SettingsEnv& env = InstalledSettingsEnv();
    env.registry = &registry;
    env.appDir = [] { return GetAppDir(); };
    env.documentsFolder = [&system] { return system.DocumentsDir(); };
    env.createDirTree = [](const std::string& path) { return CreateDirTree(path); };
    env.screenWidth = [] { return int32_t(plat::Screen().Width()); };
    env.screenHeight = [] { return int32_t(plat::Screen().Height()); };
    env.displayVendorId = [] { return GetDisplayVendorId(); };
    env.chooseDefaultCodecIfUncompressed = [](AVICOMPRESSOPTIONS& options) {
        ChooseDefaultCodec(options, DefaultCodecRule::OnlyIfUncompressed);
    };
    env.allocCompressParms = [](uint8_t*& field, uint32_t size) { AllocCompressParms(field, size); };
    env.setPcmFormat = [](uint8_t* block, uint32_t rate) { SetPcmFormat(block, kWaveFormatBlockBytes, rate); };
    env.setDefaultPcmFormat = [](uint8_t* block) { SetDefaultPcmFormat(block, kWaveFormatBlockBytes); };
    // The Windows Media and QuickTime defaults stay unset: those writers are
    // not built, so their settings keep the catalogue's values.

    // The click sound of a recording listens to the real buttons.
    SetMouseButtonsReader([&mouseButtons] { return mouseButtons->LeftOrRightDown(); });
    InstallAviCaptureTypes();
    SetMainWindowFactory([&registry](plat::TApplication& app) -> IMainWindowServices* {
        // A missing skin is a failed start: said clearly, before a window is
        // half made of it.
        if (const std::string missing = plat::FirstMissingPicture("OrvantaWin"); !missing.empty()) {
            // The splash goes first: it frees itself on a timer, and a box
            // it owned would go with it.
            if (QXSplashWin)
                QXSplashWin->Free();
            LoadLanguageFile();
            ShowInfoBox(LangStr("QX_Faults", "SkinMissing") + "\r\n\r\n" + missing);
            return nullptr;
        }
        TOrvantaWin* window = nullptr;
        app.CreateForm(window);
        // Told once: the settings store was read as far as it went.
        if (const std::string kept = registry.KeepDamagedAside(); !kept.empty())
            ShowInfoBox(LangStr("QX_Faults", "SettingsDamaged") + "\r\n\r\n" + kept);
        return &window->Services();
    });

    const int result = ProgramMain(uintptr_t(::getpid()), argc, argv);

    SetMouseButtonsReader({});
    platform = plat::Platform{};
    return plat::xlib::ConnectionLost() ? kDisplayLostStatus : termination.ExitStatus(result);
}
