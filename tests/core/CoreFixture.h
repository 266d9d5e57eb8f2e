#pragma once
// A program folder of its own and the test backends for the core's tests:
// the recording system (its program folder is the temp folder), scripted
// dialogs, an in-memory registry and the recording display.

#include "support/TestSupport.h"
#include "core/LanguageFile.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "platform/display/RecordingDisplay.h"
#include "platform/registry/MemoryRegistry.h"
#include "platform/system/RecordingSystem.h"
#include "platform/vcl/DialogsFake.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

class CoreFixture : public ::testing::Test {
protected:
    CoreFixture()
    {
        plat::RecordingSystem::Folders folders;
        folders.exe = appDir.str() + "/";
        folders.temp = appDir.str() + "/tmp/";
        system.SetFolders(folders);
        std::filesystem::create_directories(appDir.path() / "Language");
        scoped = std::make_unique<plat::ScopedPlatform>(plat::Platform{
            .registry = &registry, .system = &system, .dialogs = &dialogs, .display = &display});
        CloseLanguageFile();
        LanguageFile.clear();
    }
    ~CoreFixture() override
    {
        CloseLanguageFile();
        LanguageFile.clear();
    }

    std::string AppDir() const { return appDir.str() + "/"; }
    std::string LangDir() const { return AppDir() + "Language/"; }
    void WriteLanguage(const std::string& name, const std::string& text)
    {
        testsupport::WriteFileBytes(LangDir() + name, text);
    }

    testsupport::TempDir appDir;
    plat::RecordingSystem system;
    plat::FakeDialogs dialogs;
    plat::MemoryRegistry registry;
    plat::RecordingDisplay display;
    std::unique_ptr<plat::ScopedPlatform> scoped;
};
