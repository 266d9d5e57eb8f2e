/*
 * Keeps the installed options-window services in one atomic pointer, null until something is
 * installed.
 */
#include "core/OptionWindowServices.h"

#include <atomic>

namespace {
std::atomic<IOptionWindowServices*> g_optionWindow{nullptr};
}

IOptionWindowServices* OptionWindowServices() { return g_optionWindow.load(); }
void InstallOptionWindowServices(IOptionWindowServices* services) { g_optionWindow.store(services); }
