#include "capture/CapAudioThrdClass.h"

#include "platform/vcl/Form.h"

TCapAudioThrdClass::TCapAudioThrdClass(Handler handler) : m_handler(std::move(handler))
{
    m_window = std::make_unique<plat::ThreadWindow>(
        "CapAudioThrdWindow",
        [this](plat::HWND h, plat::UINT msg, plat::WPARAM w, plat::LPARAM l) { return WindowProc(h, msg, w, l); },
        WM_THREADWND_CLOSE);
}

TCapAudioThrdClass::~TCapAudioThrdClass() { Stop(); }

void TCapAudioThrdClass::Stop()
{
    m_handlerOn = false;
    if (m_window)
        m_window->Stop();
}

plat::LRESULT TCapAudioThrdClass::WindowProc(plat::HWND, plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam)
{
    if (msg == WM_CAPAUDIO_DATA) {
        if (m_handlerOn && m_handler) {
            plat::TMessage record;
            record.WParam = wParam;
            record.LParam = lParam;
            m_handler(record);
        }
        return 0;
    }
    return 0;
}

void StartCapAudioThread(std::unique_ptr<TCapAudioThrdClass>& slot, TCapAudioThrdClass::Handler handler)
{
    StopCapAudioThread(slot);
    slot = std::make_unique<TCapAudioThrdClass>(std::move(handler));
}

void StopCapAudioThread(std::unique_ptr<TCapAudioThrdClass>& slot)
{
    if (!slot)
        return;
    slot->Stop();
    slot.reset();
}
