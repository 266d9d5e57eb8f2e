// OrvantaZq: fills the platform with the real backends and runs the program.
#include "capture/AudioFormatUtil.h"
#include "capture/CapTypeAviClass.h"
#include "capture/CapTypeRootClass.h"
#include "core/Folders.h"
#include "core/MainWindowServices.h"
#include "core/ProgramMain.h"
#include "core/Settings.h"
#include "core/SystemInfo.h"
#include "mainwin/OrvantaWin.h"
#include "media/CompressOptions.h"
#include "options/OptionWinOpener.h"
#include "platform/Platform.h"
#include "platform/display/Inhibit.h"
#include "platform/display/XRandrDisplay.h"
#include "platform/engine/X11Engine.h"
#include "platform/hotkeys/HotKeys.h"
#include "platform/hotkeys/MouseButtons.h"
#include "platform/messages/Clock.h"
#include "platform/registry/FileRegistry.h"
#include "platform/system/PosixSystem.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vfw/VideoCodecs.h"
#include "platform/wave/Wave.h"

#include <unistd.h>

#include <memory>

int main(int argc, char** argv)
{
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
    SetMainWindowFactory([](plat::TApplication& app) -> IMainWindowServices* {
        TOrvantaWin* window = nullptr;
        app.CreateForm(window);
        return &window->Services();
    });

    // The options window, opened by the main window's options command.
    OptionWinOpener optionWindow;
    InstallOptionWindowServices(&optionWindow);

    const int result = ProgramMain(uintptr_t(::getpid()), argc, argv);

    InstallOptionWindowServices(nullptr);
    SetMouseButtonsReader({});
    platform = plat::Platform{};
    return result;
}
