#pragma once
// The test display: a mode list and a current mode that a test sets, change
// requests recorded and answered as scripted. A successful change makes the
// requested mode current. Single-threaded like the UI it stands in for.

#include "platform/display/Display.h"

#include <functional>
#include <memory>
#include <vector>

namespace plat {

class RecordingDisplay : public IDisplay {
public:
    [[nodiscard]] bool CurrentMode(DisplayMode& out) override;
    [[nodiscard]] bool ModeAt(int index, DisplayMode& out) override;
    [[nodiscard]] DisplayChange ChangeMode(const DisplayMode& mode) override;
    CompositionApi BindComposition() override;
    std::unique_ptr<CompositionWatch> WatchComposition(std::function<void()> onChange) override;
    // Runs the handler of every watch that lives, as a compositing manager
    // coming or going would.
    void ChangeComposition();

    void SetModes(std::vector<DisplayMode> modes) { m_modes = std::move(modes); }
    void SetCurrent(const DisplayMode& mode) { m_current = mode; m_readable = true; }
    void SetCurrentReadable(bool readable) { m_readable = readable; }
    void SetChangeAnswer(DisplayChange answer) { m_answer = answer; }
    void SetComposition(CompositionApi api) { m_composition = api; }

    const std::vector<DisplayMode>& Changes() const { return m_changes; }
    int CompositionBinds() const { return m_binds; }

private:
    class Watch;
    std::vector<Watch*> m_watches;
    std::vector<DisplayMode> m_modes;
    DisplayMode m_current;
    bool m_readable = true;
    DisplayChange m_answer = DisplayChange::Successful;
    CompositionApi m_composition;
    std::vector<DisplayMode> m_changes;
    int m_binds = 0;
};

} // namespace plat
