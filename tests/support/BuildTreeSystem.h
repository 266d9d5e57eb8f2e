#pragma once
// The system layer for tests that reach the program's folders: a recording
// system (nothing is started, nothing leaves the process) whose program
// folder is the test binary's own, where the build puts Language/, the
// sounds and the pictures, and whose temporary folder is the user's real
// private one, so that what is written there can be read back.

#include "platform/Platform.h"
#include "platform/system/Folders.h"
#include "platform/system/RecordingSystem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

namespace testsupport {

class BuildTreeSystem : public plat::RecordingSystem {
public:
    BuildTreeSystem()
    {
        Folders folders;
        folders.exe = plat::ExecutableDir();
        folders.temp = plat::ResolveTempDir(plat::TempBaseDir(), ::getuid());
        SetFolders(folders);
    }
};

// A BuildTreeSystem installed for the whole test program, for files whose
// tests all reach the program's folders and install no system of their own:
//   const auto* const kSystem = testsupport::InstallBuildTreeSystem();
class BuildTreeSystemEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_scope.emplace(plat::Platform{.system = &m_system}); }
    void TearDown() override { m_scope.reset(); }

private:
    BuildTreeSystem m_system;
    std::optional<plat::ScopedPlatform> m_scope;
};

inline ::testing::Environment* InstallBuildTreeSystem()
{
    return ::testing::AddGlobalTestEnvironment(new BuildTreeSystemEnvironment);
}

} // namespace testsupport
