#pragma once
// What the install sequence needs of its front-end (the window, or standard
// error when there is no display). Called on the one thread of the launcher.
#include <string>

class LauncherUi {
public:
    virtual ~LauncherUi() = default;
    // A message with the launcher's caption; returns when acknowledged.
    virtual void ShowMessage(const std::string& text) = 0;
    // Shows the progress bar at `percent` (0..100).
    virtual void SetProgress(int percent) = 0;
    // Hides the progress bar and shows `text` in its place.
    virtual void ShowStatus(const std::string& text) = 0;
    // Keeps the front-end alive while a program runs; close requests are dropped.
    virtual void Pump() = 0;
    // Pauses for `ms` while staying alive.
    virtual void Wait(int ms) = 0;
    // A detail for the log (standard error), never shown in the window.
    virtual void Log(const std::string& text) = 0;
};
