#include "platform/vcl/Timer.h"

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
    m_intervalMs = ms < 0 ? 0 : ms;
    Update();
}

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
    if (name == "Enabled")
        SetEnabled(v.AsBool());
    else if (name == "Interval")
        SetInterval(v.AsInt32());
    else if (name == "OnTimer")
        SetOnTimer(ctx.Handler<TNotifyEvent>(v, name));
    else
        return TComponent::SetProperty(name, v, ctx);
    return true;
}

} // namespace plat
