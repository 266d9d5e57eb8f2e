// OrvantaZq's composition root: the real backends into the platform bundle
// and every seam into the program-services bundle, each exactly once. Add a
// service here as one assignment in its group; a slot the program must have
// is a RequiredSlot in core/ProgramServices.h, so the start-up check and
// tests/app/ProgramWiringTest fail while it is left out. The entry itself
// (main) is in Entry.cpp, so that the wiring test links this file as shipped.
#include "app/ShippedProgram.h"

#include "capture/AudioFormatUtil.h"
#include "capture/CapTypeAviClass.h"
#include "capture/CapTypeMovClass.h"
#include "capture/CapTypeRmClass.h"
#include "capture/CapTypeRootClass.h"
#include "capture/CapTypeWmvClass.h"
#include "capture/CaptureOwner.h"
#include "capture/CaptureStart.h"
#include "core/Folders.h"
#include "core/LanguageFile.h"
#include "core/MainWindowServices.h"
#include "core/MessageBoxes.h"
#include "core/ProgramServices.h"
#include "core/Settings.h"
#include "core/SplashWin.h"
#include "core/SystemInfo.h"
#include "mainwin/OrvantaWin.h"
#include "media/AVIOutStm.h"
#include "media/AviSelectVideoCodecWin.h"
#include "media/CodecConfigureWin.h"
#include "media/CompressOptions.h"
#include "media/QtEncoderClass.h"
#include "media/WmFormatUtil.h"
#include "options/OptionWinOpener.h"
#include "platform/Platform.h"
#include "platform/display/Inhibit.h"
#include "platform/display/ScreenCopy.h"
#include "platform/display/XRandrDisplay.h"
#include "platform/engine/EngineTexts.h"
#include "platform/engine/X11Engine.h"
#include "platform/hotkeys/HotKeys.h"
#include "platform/hotkeys/MouseButtons.h"
#include "platform/messages/Clock.h"
#include "platform/mixer/Mixer.h"
#include "platform/registry/FileRegistry.h"
#include "platform/system/PosixSystem.h"
#include "platform/vcl/Application.h"
#include "platform/vcl/Dialogs.h"
#include "platform/vcl/FormLoader.h"
#include "platform/vfw/VideoCodecs.h"
#include "platform/wave/Wave.h"
#include "platform/wmformat/WmFormat.h"
#include "platform/xlib/XErrors.h"

#include <memory>

namespace {

// What the engine tells the user is read from the language file when it is
// shown (the file opens later, and may be switched).
struct LanguageEngineTexts final : plat::IEngineTexts {
    std::string Text(std::string_view key) override { return LangStr("QX_Engine", key); }
};

// Qt may end the program itself when its X connection breaks: the capture's
// file is finished first, on the UI thread that calls exit. Only the capture
// side runs then: exit has already taken the thread's own storage, which
// Qt's widgets need.
struct LostDisplay final : plat::xlib::IConnectionLoss {
    std::function<void()> closeMainWindow;
    void OnLost() override { closeMainWindow(); }
    void AtExit() override { DeleteCurrentCapType(); }
};

} // namespace

struct ShippedProgram::Backends {
    plat::SteadyClock clock;
    plat::FileRegistry registry{plat::DefaultRegistryPaths()};
    plat::PosixSystem system;
    plat::QtDialogs dialogs;
    plat::XRandrDisplay display;
    // The settings and about windows of the compressors.
    CodecDialogsWin codecDialogs;
    std::unique_ptr<plat::IVideoCodecs> videoCodecs = plat::CreateAvVideoCodecs(&registry);
    std::unique_ptr<plat::IWave> wave = plat::CreatePulseWave();
    std::unique_ptr<plat::IMixer> mixer = plat::CreatePulseMixer();
    std::unique_ptr<plat::IHotKeys> hotKeys = plat::CreateX11HotKeys();
    plat::X11Engine engine;
    LanguageEngineTexts engineTexts;
    plat::DBusInhibit inhibit;
    LostDisplay lostDisplay;
    std::unique_ptr<plat::IMouseButtons> mouseButtons = plat::CreateX11MouseButtons();
    std::unique_ptr<plat::wm::IWmFormat> wmFormat = plat::wm::CreateAvWmFormat();
    OptionWinOpener optionWindow;
    // Last, so that it goes first: a capture it still owns needs the backends.
    TCaptureOwner captures;
};

ShippedProgram::ShippedProgram(std::function<void()> closeMainWindow) : m_backends(std::make_unique<Backends>())
{
    Backends& b = *m_backends;
    b.lostDisplay.closeMainWindow = std::move(closeMainWindow);

    plat::Platform& platform = plat::CurrentPlatform();
    platform.clock = &b.clock;
    platform.registry = &b.registry;
    platform.system = &b.system;
    // Forms and cursors take their pictures from the program's data folder,
    // which is not the executable's once the program is installed.
    plat::SetPictureFolder(GetAppDir());
    // The desktop's opener ends later than it starts: an end that opened
    // nothing is told then (from its reaping thread, shown on the UI thread).
    b.system.SetOpenFailureHandler([](const std::string& target) {
        ShowInfoBox(LangStr("QX_Faults", "OpenerFailed") + "\r\n\r\n" + target);
    });
    platform.dialogs = &b.dialogs;
    platform.display = &b.display;
    platform.videoCodecs = b.videoCodecs.get();
    platform.codecDialogs = &b.codecDialogs;
    platform.wave = b.wave.get();
    platform.mixer = b.mixer.get();
    platform.hotKeys = b.hotKeys.get();
    platform.engine = &b.engine;
    platform.engineTexts = &b.engineTexts;
    platform.inhibit = &b.inhibit;
    platform.wmFormat = b.wmFormat.get();
    platform.connectionLoss = &b.lostDisplay;

    ProgramServices& services = ProgramServicesBundle();

    // What the settings load and save need beyond the registry; the main
    // window adds its form's members when it exists. The current folder is
    // the process's own (the hooks' fall-back).
    SettingsEnv& env = services.settings;
    env.registry = &b.registry;
    env.appDir = [] { return GetAppDir(); };
    env.documentsFolder = [&b] { return b.system.DocumentsDir(); };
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
    InstallWmDefaultChoosers(env);
    // The main form's position and menu bar, while the form exists.
    InstallMainFormSettingsHooks(env);
    // The MOV codecs a first start records with: the encoder's defaults
    // among what encodes here.
    env.movDefaultCodec = [](int32_t kind, std::string& name) {
        if (!QtAvailable)
            QtSdkStartup();
        TQtMp3EncoderClass encoder;
        return encoder.GetDefaultCodec(kind, &name);
    };

    // Compressed AVI streams encode through the installed compressors.
    services.aviFrameEncoder = [] { return MakeVideoEncoderClassAdapter(); };
    // The capture-speed test copies from the X display of $DISPLAY.
    services.screenCopy = [](std::string& why) { return plat::OpenX11ScreenCopy("", why); };

    // The click sound of a recording listens to the real buttons.
    services.mouseButtons = [&b] { return b.mouseButtons->LeftOrRightDown(); };

    // The recordings: the current capture object is the owner's.
    services.captures = &b.captures;

    // Capture types. A type whose factory is not installed says at Start
    // that it is not available.
    services.aviType = MakeAviCaptureType;
    services.avi2Type = MakeAvi2CaptureType;
    services.wmvType = MakeWmvCaptureType;
    services.movType = MakeMovCaptureType;
    services.rmType = MakeRmCaptureType;

    services.aviSaveOptionsDialog = [](plat::HWND, AVICOMPRESSOPTIONS& options) { ShowAviSelectVideoCodecWin(nullptr, options); };

    services.mainWindow = [&b](plat::TApplication& app) -> IMainWindowServices* {
        // A missing or damaged skin is a failed start: said clearly, before a window is
        // half made of it.
        for (const auto& [key, picture] :
             {std::pair{"SkinMissing", plat::FirstMissingPicture("OrvantaWin")},
              std::pair{"SkinDamaged", plat::FirstDamagedPicture("OrvantaWin")}}) {
            if (picture.empty())
                continue;
            // The splash goes first: it frees itself on a timer, and a box
            // it owned would go with it.
            if (QXSplashWin)
                QXSplashWin->Free();
            LoadLanguageFile();
            ShowInfoBox(LangStr("QX_Faults", key) + "\r\n\r\n" + picture);
            return nullptr;
        }
        TOrvantaWin* window = nullptr;
        app.CreateForm(window);
        // Told once: the settings store was read as far as it went.
        if (const std::string kept = b.registry.KeepDamagedAside(); !kept.empty())
            ShowInfoBox(LangStr("QX_Faults", "SettingsDamaged") + "\r\n\r\n" + kept);
        return &window->Services();
    };
    // The options window, opened by the main window's options command.
    services.optionWindow = &b.optionWindow;
}

ShippedProgram::~ShippedProgram()
{
    // A capture still current is finished while its backends are there.
    m_backends->captures.DeleteCurrent();
    QtSdkShutdown();
    ProgramServicesBundle().Clear();
    plat::CurrentPlatform() = plat::Platform{};
}
