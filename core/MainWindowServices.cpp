#include "core/MainWindowServices.h"

#include <atomic>

namespace {
std::atomic<IMainWindowServices*> g_mainWindow{nullptr};
}

IMainWindowServices* MainWindowServices() { return g_mainWindow.load(); }
void InstallMainWindowServices(IMainWindowServices* services) { g_mainWindow.store(services); }
