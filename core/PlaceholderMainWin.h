#pragma once
// The main window until the real one is installed: an empty window of the
// main form's class that answers the main-window services with nothing,
// and comes forward when a second copy starts. UI thread only.

#include "core/MainWindowServices.h"
#include "platform/vcl/Form.h"

class TPlaceholderMainWin : public plat::TForm, public IMainWindowServices {
public:
    explicit TPlaceholderMainWin(plat::TComponent* owner);

    plat::TForm* MainForm() override { return this; }
    plat::HWND MainWindowHandle() const override { return Handle(); }
    void WMCaptureWaveDone(plat::TMessage& msg) override;
    void ClickStop() override {}
    plat::TControl* LensPan() override { return nullptr; }
    plat::TPicture* LogoPicture() override { return nullptr; }
    plat::TMenuItem* LanguageMenu() override { return nullptr; }
    void OnLanguageItemClick(plat::TObject*) override {}

    void WMActivateInstance(plat::TMessage& msg);
    int ActivationCount() const { return m_activations; }

private:
    int m_activations = 0;
};
