#pragma once
// An options window on the test's thread with its outside parts recorded:
// in-memory registry, scripted dialogs, a program folder of its own with a
// language file, hot keys and the engine's display through recorders.
#include "core/LanguageFile.h"
#include "core/RunState.h"
#include "core/Settings.h"
#include "core/SettingsCatalogue.h"
#include "options/OptionWin.h"
#include "options/pages/AsfPages.h"
#include "options/pages/AudioPages.h"
#include "options/pages/AviPage.h"
#include "options/pages/HotKeyPages.h"
#include "options/pages/LogoPages.h"
#include "options/pages/Page3D.h"
#include "options/pages/PresetPage.h"
#include "options/pages/SizeImagePages.h"
#include "options/pages/VideoPage.h"
#include "options/pages/MousePages.h"
#include "options/pages/MovRmPages.h"
#include "platform/Platform.h"
#include "platform/display/RecordingDisplay.h"
#include "platform/registry/MemoryRegistry.h"
#include "platform/system/RecordingSystem.h"
#include "platform/vcl/ComControls.h"
#include "platform/vcl/DialogsFake.h"
#include "platform/vcl/StdControls.h"
#include "platform/wave/FakeWave.h"
#include "platform/wmformat/WmFormat.h"
#include "platform/vcl/Timer.h"
#include "platform/vcl/Application.h"
#include "support/NoLinesMixer.h"
#include "support/TestSupport.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

namespace opttest {

// Every setting of the catalogue as bytes, to compare whole records.
inline std::vector<std::string> SettingsRecord()
{
    std::vector<std::string> out;
    for (const SettingRow& row : SettingsCatalogue()) {
        std::string v = std::string(row.setting) + "=";
        std::visit(
            [&](auto&& var) {
                using T = std::decay_t<decltype(var)>;
                if constexpr (std::is_same_v<T, std::string*>)
                    v += *var;
                else if constexpr (std::is_same_v<T, WaveBlockVar>)
                    v.append(reinterpret_cast<const char*>(var.block), kWaveFormatBlockBytes);
                else if constexpr (std::is_same_v<T, CodecStateVar>)
                    v += "codec";
                else if constexpr (std::is_same_v<T, AVICOMPRESSOPTIONS*>)
                    v += std::to_string(var->fccHandler);
                else
                    v += std::to_string(*var);
            },
            row.var);
        out.push_back(v);
    }
    return out;
}

// A Windows Media runtime without a codec list: the codec and format lists
// stay empty, unless a test installs a runtime of its own.
struct NoWmCodecList final : plat::wm::IWmFormat {
    std::unique_ptr<plat::wm::IWMCodecInfo3> CreateCodecInfo() override { return nullptr; }
    std::unique_ptr<plat::wm::IWMWriter> CreateWriter() override { return nullptr; }
    std::unique_ptr<plat::wm::IWMMetadataEditor> CreateEditor() override { return nullptr; }
};

struct OptionWinRig {
    plat::MemoryRegistry registry;
    plat::RecordingSystem system;
    plat::FakeDialogs dialogs;
    plat::FakeWave wave;
    testsupport::NoLinesMixer mixer;
    plat::RecordingDisplay display;
    NoWmCodecList wmFormat;
    plat::ScopedPlatform platform{plat::Platform{.registry = &registry,
                                                 .system = &system,
                                                 .dialogs = &dialogs,
                                                 .wave = &wave,
                                                 .mixer = &mixer,
                                                 .display = &display,
                                                 .wmFormat = &wmFormat}};
    testsupport::TempDir home;
    int registered = 0, unregistered = 0;
    std::vector<std::array<int32_t, 3>> osd;
    std::vector<std::string> opened;
    TOptionWin* win = nullptr;

    // `language`: the text of Language/Test.ini; none when empty.
    explicit OptionWinRig(const std::string& language = "[Information]\nLanguage=Test\n")
    {
        plat::RecordingSystem::Folders folders;
        folders.exe = home.str() + "/app/";
        folders.documents = home.str() + "/";
        folders.config = home.str() + "/config/";
        folders.runtime = home.str() + "/run/";
        folders.temp = home.str() + "/tmp/";
        system.SetFolders(folders);
        std::filesystem::create_directories(folders.exe + "Language");
        std::filesystem::create_directories(folders.temp);
        ResetSettingsToDefaults();
        VistaOrLater = true;
        CloseLanguageFile();
        if (!language.empty()) {
            std::ofstream(folders.exe + "Language/Test.ini") << language;
            LanguageFile = folders.exe + "Language/Test.ini";
            LoadLanguageFile();
        }
    }
    ~OptionWinRig()
    {
        Close();
        CloseLanguageFile();
        ResetSettingsToDefaults();
    }

    OptionWinHooks Hooks()
    {
        OptionWinHooks h;
        h.registerHotKeys = [this] {
            ++registered;
            return true;
        };
        h.unregisterHotKeys = [this] { ++unregistered; };
        h.engineSetOsd = [this](int32_t c, int32_t x, int32_t y) { osd.push_back({c, x, y}); };
        h.openAddress = [this](const std::string& a) { opened.push_back(a); };
        return h;
    }

    // Builds the window; `main`/`sub` as the opener chooses them; shown and
    // its first timer run.
    TOptionWin& Open(const std::string& main = {}, const std::string& sub = {})
    {
        win = new TOptionWin(nullptr, Hooks());
        win->ChoosePage(main, sub);
        win->FormShow(win);
        win->FirstTimerTimer(nullptr);
        return *win;
    }
    // OK as the button does; false when the window refused.
    bool Ok()
    {
        win->OkClick(win->Ok);
        return win->Ok->Tag() == 1;
    }
    void Close()
    {
        if (win)
            win->Free();
        win = nullptr;
    }
    // The settings of a new user, as the program's first start loads them
    // from the empty registry (corrections and first-start steps included).
    // No compressor is chosen: the AVI compressor stays the uncompressed
    // one, as on a machine without an MPEG-4 codec.
    void FreshInstall()
    {
        SettingsEnv env;
        env.registry = &registry;
        env.appDir = [this] { return home.str() + "/app/"; };
        env.documentsFolder = [this] { return home.str() + "/"; };
        LoadSettings(env);
    }
    // A page the user picks: the page controls' change as a click runs it.
    void Show(const std::string& main, const std::string& sub = {})
    {
        win->ChoosePage(main, sub);
        win->PageCtlChange(win->PageCtl);
    }
    template <class T>
    T* C(const std::string& name)
    {
        return win->C<T>(name);
    }
};

// The shipped English texts, for windows a person looks at.
inline std::string EnglishTexts()
{
    const auto file = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Language" / "English.ini";
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void PumpFor(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until)
        plat::Application().ProcessMessages();
}

} // namespace opttest
