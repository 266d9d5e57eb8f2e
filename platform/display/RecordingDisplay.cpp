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
    if (m_answer != DisplayChange::Failed)
        m_current = mode;
    return m_answer;
}

CompositionApi RecordingDisplay::BindComposition()
{
    ++m_binds;
    return m_composition;
}

} // namespace plat
