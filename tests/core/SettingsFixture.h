/*
 * Connects a SettingsEnv to members of the test object, so that a load or save reads and moves the
 * fake form, records its folder requests and works on the registry in memory. SetUp resets the
 * global settings variables before it fills env, and TearDown resets them again, because they
 * outlive the test object. A test plants values with the Store helpers, runs the code under test,
 * then checks the variables or the raw bytes that the Stored helpers return.
 */
#pragma once
// A settings test bench: an in-memory registry, a program folder and a
// documents folder in a temp dir, a fake main form and screen, and scripted
// message boxes (a save that fails tells the user with one).
#include "core/RunState.h"
#include "core/Settings.h"
#include "core/SettingsCatalogue.h"
#include "platform/Platform.h"
#include "platform/registry/MemoryRegistry.h"
#include "platform/vcl/DialogsFake.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class SettingsFixture : public ::testing::Test {
public:
    struct Form {
        int32_t top = 0;
        int32_t left = 0;
        int32_t width = 400;
        bool menu = true;
    };

    void SetUp() override
    {
        ResetSettingsToDefaults();
        VistaOrLater = true;
        ProcessorClass = 1;
        // app ends in a slash and docs does not, so tests append "mine.wav" to one and "/Capture
        // Data" to the other.
        app = tmp.str() + "/app/";
        docs = tmp.str() + "/docs";
        std::filesystem::create_directories(app + "Language");
        env.registry = &reg;
        // The callbacks capture this and read the members when called, so a test can still change
        // app, docs or form after SetUp.
        env.appDir = [this] { return app; };
        env.documentsFolder = [this] { return docs; };
        env.createDirTree = [this](const std::string& p) {
            createdDirs.push_back(p);
            return true;
        };
        env.currentDir = [] { return std::string("/work/cwd"); };
        env.setCurrentDir = [this](const std::string& p) {
            currentDirSet = p;
            return true;
        };
        env.screenWidth = [] { return 1920; };
        env.screenHeight = [] { return 1080; };
        env.formTop = [this] { return form.top; };
        env.formLeft = [this] { return form.left; };
        env.formWidth = [this] { return form.width; };
        env.formHasMenu = [this] { return form.menu; };
        env.setFormTop = [this](int32_t v) { form.top = v; };
        env.setFormLeft = [this](int32_t v) { form.left = v; };
        env.removeFormMenu = [this] { form.menu = false; };
    }

    void TearDown() override
    {
        ResetSettingsToDefaults();
        VistaOrLater = true;
        ProcessorClass = 0;
    }

    static std::string Name(const char* setting)
    {
        // An unknown setting name fails the test here, and the "?" avoids reading through a null
        // row.
        const SettingRow* row = FindSetting(setting);
        EXPECT_NE(row, nullptr) << setting;
        return row ? row->valueName : std::string("?");
    }

    void Store(const char* setting, uint32_t v)
    {
        reg.PreloadDWord(plat::RegRoot::CurrentUser, kSettingsKey, Name(setting), v);
    }
    void StoreText(const char* setting, const std::string& v)
    {
        reg.PreloadString(plat::RegRoot::CurrentUser, kSettingsKey, Name(setting), v);
    }
    void StoreBytes(const char* setting, const std::vector<uint8_t>& v)
    {
        reg.PreloadBinary(plat::RegRoot::CurrentUser, kSettingsKey, Name(setting), v);
    }
    void StoreVersion(uint32_t v)
    {
        reg.PreloadDWord(plat::RegRoot::CurrentUser, kSettingsKey, kSettingsVersionValueName, v);
    }
    // The stored bytes of a value; empty when it is missing.
    std::vector<uint8_t> Stored(const std::string& valueName, plat::RegType* type = nullptr)
    {
        std::vector<uint8_t> data;
        const plat::RegType t = reg.Peek(plat::RegRoot::CurrentUser, kSettingsKey, valueName, &data);
        if (type)
            *type = t;
        return data;
    }
    uint32_t StoredDWord(const char* setting)
    {
        const auto d = Stored(Name(setting));
        EXPECT_EQ(d.size(), 4u) << setting;
        // The lowest byte comes first: 28 23 00 00 gives 0x2328, which is 9000. The top byte is
        // widened before its shift, since shifting an int by 24 could reach the sign bit.
        return d.size() == 4 ? uint32_t(d[0] | d[1] << 8 | d[2] << 16 | uint32_t(d[3]) << 24) : 0xDEADBEEF;
    }
    std::string MakeFile(const std::string& path)
    {
        // The temporary stream closes at the end of this statement, so the file is on disk before
        // the path is returned.
        std::ofstream(path) << "x";
        return path;
    }

    static std::vector<uint8_t> PcmBlock(uint32_t rate)
    {
        std::vector<uint8_t> b(kWaveFormatBlockBytes, 0);
        auto put = [&](size_t at, uint32_t v, int n) {
            for (int i = 0; i < n; ++i)
                b[at + i] = uint8_t(v >> (8 * i));
        };
        // PCM, two channels of 16 bits: 4 bytes a frame, so a rate of 22050 gives 88200 bytes a
        // second. The rest of the block stays zero.
        put(0, 1, 2), put(2, 2, 2), put(4, rate, 4), put(8, 4 * rate, 4), put(12, 4, 2), put(14, 16, 2);
        return b;
    }
    static std::vector<uint8_t> Block(const uint8_t* p, size_t n = kWaveFormatBlockBytes)
    {
        return std::vector<uint8_t>(p, p + n);
    }

    plat::MemoryRegistry reg;
    // Must stay declared before platform, which holds its address; members are destroyed in
    // reverse order, so the platform scope ends first.
    plat::FakeDialogs dialogs;
    plat::ScopedPlatform platform{plat::Platform{.dialogs = &dialogs}};
    testsupport::TempDir tmp;
    std::string app;
    std::string docs;
    Form form;
    std::vector<std::string> createdDirs;
    std::string currentDirSet;
    SettingsEnv env;
};
