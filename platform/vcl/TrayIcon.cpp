/*
 * Keeps the settings of a tray icon and passes them on to a QSystemTrayIcon where the desktop has
 * a tray. Changes of picture meet in UpdateIcon, which also shows an icon that was made visible
 * before it had one. A separate timer drives the animation through Step, and clicks on the icon
 * come back as events or open the popup menu.
 */
#include "platform/vcl/TrayIcon.h"
#include "platform/vcl/PropertyTable.h"

#include "platform/vcl/FormLoader.h"
#include "platform/vcl/ImageList.h"
#include "platform/vcl/Menu.h"

#include <QCursor>
#include <QSystemTrayIcon>
#include <QTimer>

namespace plat {

TTrayIcon::TTrayIcon(TComponent* owner) : TComponent(owner), m_animTimer(new QTimer)
{
    QObject::connect(m_animTimer, &QTimer::timeout, m_animTimer, [this] { Guarded([this] { Step(); }); });
    // Without a tray m_tray stays null for the object's life, so the other methods test it before
    // use.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon;
        QObject::connect(m_tray, &QSystemTrayIcon::activated, m_tray, [this](QSystemTrayIcon::ActivationReason reason) {
            Guarded([this, reason] {
                if (reason == QSystemTrayIcon::Trigger)
                    Fire(OnClick, this);
                else if (reason == QSystemTrayIcon::DoubleClick)
                    Fire(OnDblClick, this);
                else if (reason == QSystemTrayIcon::Context && m_popup)
                    m_popup->Popup(QCursor::pos());
            });
        });
    }
}

TTrayIcon::~TTrayIcon()
{
    delete m_tray;
    delete m_animTimer;
}

void TTrayIcon::SetVisible(bool v)
{
    // Stored before UpdateIcon, which reads it: when hiding, it must not show the icon again.
    m_visible = v;
    if (m_tray) {
        // The picture is set first so that the null test below sees the current one.
        UpdateIcon();
        // Qt refuses to show an icon without a picture.
        m_tray->setVisible(v && !m_tray->icon().isNull());
    }
}

bool TTrayIcon::Shown() const { return m_tray && m_tray->isVisible(); }

void TTrayIcon::SetHint(const std::string& hint)
{
    m_hint = hint;
    if (m_tray)
        m_tray->setToolTip(QString::fromStdString(hint));
}

void TTrayIcon::SetIcons(TImageList* icons)
{
    m_icons = icons;
    UpdateIcon();
}

void TTrayIcon::SetIconIndex(int index)
{
    m_iconIndex = index;
    UpdateIcon();
}

void TTrayIcon::SetAnimate(bool v)
{
    m_animate = v;
    if (v && m_animateMs > 0)
        m_animTimer->start(m_animateMs);
    else
        m_animTimer->stop();
}

void TTrayIcon::SetAnimateInterval(int ms)
{
    m_animateMs = ms;
    // Applies the new interval by way of SetAnimate: a running animation restarts with it, one
    // that is off stays off, and 0 or less stops it.
    SetAnimate(m_animate);
}

void TTrayIcon::Step()
{
    // Also keeps the remainder below from dividing by zero.
    if (!m_icons || m_icons->Count() == 0)
        return;
    // Wraps after the last picture: with 4 pictures, index 3 gives (3 + 1) % 4 = 0.
    SetIconIndex((m_iconIndex + 1) % m_icons->Count());
}

void TTrayIcon::UpdateIcon()
{
    if (!m_tray || !m_icons)
        return;
    m_tray->setIcon(m_icons->Icon(m_iconIndex));
    // A form may set Visible before Icons; the icon then appears here, once its picture arrives.
    if (m_visible && !m_tray->isVisible() && !m_tray->icon().isNull())
        m_tray->show();
}

bool TTrayIcon::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TTrayIcon>;
    static const P props{
        {"Visible", P::Bool(&TTrayIcon::SetVisible)},
        {"Hint", P::Text(&TTrayIcon::SetHint)},
        {"Icons",
         [](TTrayIcon& t, const PropValue& value, LoadContext& c, const std::string&) {
             c.Reference<TImageList>(value, [&t](TImageList* l) { t.SetIcons(l); });
         }},
        {"IconIndex", P::Int(&TTrayIcon::SetIconIndex)},
        {"Animate", P::Bool(&TTrayIcon::SetAnimate)},
        {"AnimateInterval", P::Int(&TTrayIcon::SetAnimateInterval)},
        {"PopupMenu",
         [](TTrayIcon& t, const PropValue& value, LoadContext& c, const std::string&) {
             c.Reference<TPopupMenu>(value, [&t](TPopupMenu* m) { t.SetPopupMenu(m); });
         }},
        {"OnClick", P::Event(&TTrayIcon::OnClick)},
        {"OnDblClick", P::Event(&TTrayIcon::OnDblClick)},
    };
    return props.Apply(*this, name, v, ctx) || TComponent::SetProperty(name, v, ctx);
}

} // namespace plat
