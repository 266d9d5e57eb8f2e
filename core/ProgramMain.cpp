#include "core/ProgramMain.h"

#include "core/MainWindowServices.h"
#include "core/ProgramServices.h"
#include "core/RunState.h"
#include "core/SettingsStore.h"
#include "core/SplashWin.h"
#include "core/SystemInfo.h"
#include "platform/messages/Messages.h"
#include "platform/vcl/Application.h"

#include <exception>

uintptr_t AppInstanceHandle = 0;

bool CheckNamedMutex(NamedMutexHandle* handle)
{
    if (!handle)
        return false;
    handle->reset();
    plat::MutexAttempt attempt = plat::System().TryCreateNamedMutex(kSecondMutexName);
    if (attempt.status == plat::MutexStatus::HeldElsewhere)
        return false;
    *handle = std::move(attempt.mutex);
    return true;
}

void ActivateRunningInstance()
{
    // the running instance shows one of the two windows: the other one is not there to answer
    for (const char* windowClass : {kSiblingWindowClass, kMainWindowClass})
        (void)plat::System().SignalRunningInstance(windowClass);
}

void PostActivateToInstanceWindows()
{
    for (const char* windowClass : {kSiblingWindowClass, kMainWindowClass})
        for (plat::HWND hwnd : plat::FindWindowsByClass(windowClass))
            (void)plat::PostMessage(hwnd, WM_ACTIVATE_INSTANCE, 0, 0); // a window closing now needs no activation
}

// Never asked for: the program has the rights it needs (IsAdminUser), so
// there is nothing to restart with.
void RestartElevated() {}

namespace {

// False when the main window could not be made (the factory said why).
bool RunApplication(int& argc, char** argv)
{
    plat::TApplication& app = plat::Application();
    app.Initialize(argc, argv);
    app.SetTitle(GetProductCaption());
    ShowSplash();
    IMainWindowServices* services = ProgramServicesBundle().mainWindow.Get()(app);
    if (!services)
        return false;
    InstallMainWindowServices(services);
    app.Run();
    return true;
}

} // namespace

int ProgramMain(uintptr_t instanceHandle, int& argc, char** argv)
{
    AppInstanceHandle = instanceHandle;
    VistaOrLater = IsVistaOrLater();

    // Test and create in one step.
    plat::MutexAttempt first = plat::System().TryCreateNamedMutex(kInstanceMutexName);
    if (first.status == plat::MutexStatus::HeldElsewhere) {
        ActivateRunningInstance();
        return 0;
    }
    NamedMutexHandle instanceMutex = std::move(first.mutex);
    NamedMutexHandle secondMutex;
    if (!CheckNamedMutex(&secondMutex))
        return 0;

    // Requests from later copies arrive on the listener's thread and are
    // posted to our windows; before the main form exists they find none.
    std::unique_ptr<plat::IActivationListener> listener =
        plat::System().ListenForActivation(kMainWindowClass, PostActivateToInstanceWindows);

    // The only copy running: a recording noted as being written was left
    // unfinished by the last run, and gives back the space reserved ahead.
    (void)TrimUnfinishedRecording(); // logs what failed; the run goes on

    // A start that failed ends with a non-zero status.
    int status = 0;
    try {
        if (!RunApplication(argc, argv))
            status = 1;
    } catch (...) {
        status = 1;
        try {
            plat::Application().HandleException(std::current_exception());
        } catch (...) {
            // Nothing is left to show it with.
        }
    }

    // The forms go (the main form saves the settings) while the locks are
    // still ours, so a copy started right now reads the saved settings.
    InstallMainWindowServices(nullptr);
    try {
        plat::Application().DestroyForms();
    } catch (...) {
        // the forms' end (the settings' save among it) did not complete
        if (status == 0)
            status = 1;
        try {
            plat::Application().HandleException(std::current_exception());
        } catch (...) {
        }
    }
    // The settings were not saved: the user was told, and the status says it.
    if (status == 0 && SettingsSaveFailed())
        status = 2;
    listener.reset();
    instanceMutex.reset();
    secondMutex.reset();
    if (RestartAsAdminOnExit)
        RestartElevated();
    return status;
}
