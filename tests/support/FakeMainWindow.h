#pragma once
// A main window's services for tests that need only its logo picture.
#include "core/MainWindowServices.h"
#include "platform/vcl/Graphics.h"

namespace testsupport {

struct FakeMainWindow : IMainWindowServices {
    plat::TPicture logo;
    plat::HWND MainWindowHandle() const override { return 0; }
    plat::TControl* LensPan() override { return nullptr; }
    plat::TPicture* LogoPicture() override { return &logo; }
};

} // namespace testsupport
