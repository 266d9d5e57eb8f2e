#pragma once
// TTrayIcon over QSystemTrayIcon. Where the desktop has no tray the icon
// keeps its properties and simply never shows (Shown() stays false).
// Animate cycles IconIndex over Icons every AnimateInterval ms.
#include "platform/vcl/Component.h"

#include <string>

class QSystemTrayIcon;
class QTimer;

namespace plat {

class TImageList;
class TPopupMenu;

class TTrayIcon : public TComponent {
public:
    explicit TTrayIcon(TComponent* owner);
    ~TTrayIcon() override;
    const char* ClassName() const override { return "TTrayIcon"; }

    bool Visible() const { return m_visible; }
    void SetVisible(bool v);
    // Whether the icon is really on screen.
    bool Shown() const;
    const std::string& Hint() const { return m_hint; }
    void SetHint(const std::string& hint);
    TImageList* Icons() const { return m_icons; }
    void SetIcons(TImageList* icons);
    int IconIndex() const { return m_iconIndex; }
    void SetIconIndex(int index);
    bool Animate() const { return m_animate; }
    void SetAnimate(bool v);
    int AnimateInterval() const { return m_animateMs; }
    void SetAnimateInterval(int ms);
    TPopupMenu* PopupMenu() const { return m_popup; }
    void SetPopupMenu(TPopupMenu* menu) { m_popup = menu; }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;

    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

private:
    void UpdateIcon();
    void Step();

    QSystemTrayIcon* m_tray = nullptr; // null without a tray
    QTimer* m_animTimer = nullptr;
    TImageList* m_icons = nullptr;
    TPopupMenu* m_popup = nullptr;
    std::string m_hint;
    bool m_visible = false;
    bool m_animate = false;
    int m_animateMs = 1000;
    int m_iconIndex = 0;
};

} // namespace plat
