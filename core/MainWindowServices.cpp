#include "core/MainWindowServices.h"

#include <atomic>

namespace {
std::atomic<IMainWindowServices*> g_mainWindow{nullptr};
MainWindowFactory g_mainWindowFactory;
}

IMainWindowServices* MainWindowServices() { return g_mainWindow.load(); }
void InstallMainWindowServices(IMainWindowServices* services) { g_mainWindow.store(services); }
void SetMainWindowFactory(MainWindowFactory factory) { g_mainWindowFactory = std::move(factory); }
const MainWindowFactory& InstalledMainWindowFactory() { return g_mainWindowFactory; }
