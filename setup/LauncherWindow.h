#pragma once
// The launcher's small window: the package title, Setup and Cancel, then a
// progress bar and a status line while the install runs.
#include "setup/lib/Installer.h"
#include "setup/lib/LauncherTexts.h"
#include "setup/lib/LauncherUi.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

class LauncherWindow : public QWidget, public LauncherUi {
public:
    LauncherWindow(const std::string& caption, const InstallContext& context, Attended attended);

    // Cancelled until Setup has run.
    LaunchOutcome outcome() const { return m_outcome; }
    bool installing() const { return m_installing; }

    // The Setup button.
    void runInstall();

    void ShowMessage(const std::string& text) override;
    void SetProgress(int percent) override;
    void ShowStatus(const std::string& text) override;
    void Pump() override;
    void Wait(int ms) override;
    void Log(const std::string& text) override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    InstallContext m_context;
    Attended m_attended;
    LaunchOutcome m_outcome = LaunchOutcome::Cancelled;
    bool m_installing = false;
    QLabel* m_title;
    QProgressBar* m_progress;
    QLabel* m_status;
    QPushButton* m_setup;
    QPushButton* m_cancel;
    QLabel* m_notice;
};

// A message box with the launcher's caption, or only the log line when
// nobody is there to press OK.
void ShowLauncherMessage(const std::string& text, Attended attended);
