/*
 * Plays a display from values a test has set: queries return them, and mode changes are logged and
 * answered as scripted. Watches list themselves with the display while they live, and
 * ChangeComposition runs their handlers.
 */
#include "platform/display/RecordingDisplay.h"

namespace plat {

bool RecordingDisplay::CurrentMode(DisplayMode& out)
{
    if (!m_readable)
        return false;
    out = m_current;
    return true;
}

bool RecordingDisplay::ModeAt(int index, DisplayMode& out)
{
    if (index < 0 || size_t(index) >= m_modes.size())
        return false;
    out = m_modes[size_t(index)];
    return true;
}

DisplayChange RecordingDisplay::ChangeMode(const DisplayMode& mode)
{
    m_changes.push_back(mode);
    // Restart updates the current mode too; only Failed leaves it as it was.
    if (m_answer != DisplayChange::Failed)
        m_current = mode;
    return m_answer;
}

CompositionApi RecordingDisplay::BindComposition()
{
    ++m_binds;
    return m_composition;
}

class RecordingDisplay::Watch : public CompositionWatch {
public:
    Watch(RecordingDisplay& owner, std::function<void()> onChange) : m_owner(owner), onChange(std::move(onChange))
    {
        m_owner.m_watches.push_back(this);
    }
    // Reaches back into the display, which must therefore outlive its watches.
    ~Watch() override { std::erase(m_owner.m_watches, this); }

    RecordingDisplay& m_owner;
    std::function<void()> onChange;
};

std::unique_ptr<CompositionWatch> RecordingDisplay::WatchComposition(std::function<void()> onChange)
{
    return std::make_unique<Watch>(*this, std::move(onChange));
}

void RecordingDisplay::ChangeComposition()
{
    // Walks a copy, because a handler that makes a new watch grows m_watches. That watch first
    // runs at the next change.
    for (Watch* w : std::vector<Watch*>(m_watches))
        if (w->onChange)
            w->onChange();
}

} // namespace plat
