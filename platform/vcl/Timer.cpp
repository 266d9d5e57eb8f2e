/*
 * Turns the timeouts of an owned QTimer into calls of OnTimer. The setters store their value and
 * go through Update, which stops the timer and starts it again only if the settings allow.
 * SetProperty leads values named in a form to those same setters, so their order does not matter.
 */
#include "platform/vcl/Timer.h"
#include "platform/vcl/PropertyTable.h"

#include "platform/vcl/FormLoader.h"

#include <QTimer>

namespace plat {

TTimer::TTimer(TComponent* owner) : TComponent(owner), m_timer(new QTimer)
{
    QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { Guarded([this] { Tick(); }); });
}

TTimer::~TTimer() { delete m_timer; }

void TTimer::SetEnabled(bool v)
{
    if (v == m_enabled)
        return;
    m_enabled = v;
    Update();
}

void TTimer::SetInterval(int ms)
{
    if (ms == m_intervalMs)
        return;
    // A negative interval becomes 0, which Update treats as not running.
    m_intervalMs = ms < 0 ? 0 : ms;
    Update();
}

// Assigning OnTimer directly would not start the timer; Update has to run after it.
void TTimer::SetOnTimer(TNotifyEvent handler)
{
    OnTimer = std::move(handler);
    Update();
}

bool TTimer::Running() const { return m_timer->isActive(); }

void TTimer::Update()
{
    m_timer->stop();
    if (m_enabled && m_intervalMs > 0 && OnTimer)
        m_timer->start(m_intervalMs);
}

void TTimer::Tick() { Fire(OnTimer, this); }

bool TTimer::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TTimer>;
    static const P props{
        {"Enabled", P::Bool(&TTimer::SetEnabled)},
        {"Interval", P::Int(&TTimer::SetInterval)},
        {"OnTimer",
         [](TTimer& t, const PropValue& value, LoadContext& c, const std::string& n) {
             t.SetOnTimer(c.Handler<TNotifyEvent>(value, n));
         }},
    };
    return props.Apply(*this, name, v, ctx) || TComponent::SetProperty(name, v, ctx);
}

} // namespace plat
