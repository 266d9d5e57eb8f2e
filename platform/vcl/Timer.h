#pragma once
// TTimer over a QTimer. It runs while Enabled, Interval > 0 and OnTimer is
// assigned, as the class library's timer does; setting Enabled to the value
// it has changes nothing, a new Interval restarts it. Ticks arrive on the UI
// thread through the event loop.
#include "platform/vcl/Component.h"

class QTimer;

namespace plat {

class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* owner);
    ~TTimer() override;
    const char* ClassName() const override { return "TTimer"; }

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool v);
    int Interval() const { return m_intervalMs; }
    void SetInterval(int ms);
    // Whether the Qt timer is counting now.
    bool Running() const;
    // Runs OnTimer as a tick would (tests drive timers with it).
    void Tick();

    TNotifyEvent OnTimer;
    void SetOnTimer(TNotifyEvent handler);

    bool SetProperty(const std::string& name, const PropValue& value, LoadContext& ctx) override;

private:
    void Update();
    QTimer* m_timer;
    bool m_enabled = true;
    int m_intervalMs = 1000;
};

} // namespace plat
