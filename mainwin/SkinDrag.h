#pragma once
// Dragging the frameless main window by its body: a left press on a point
// that is not a button arms the drag, and the window moves once the pointer
// has gone past the desktop's drag distance. A press that does not move
// stays a click, so the circular indicator (a panel, not a button) keeps its
// command. UI thread.

#include <QObject>
#include <QPoint>

class TOrvantaWin;

class SkinDragFilter : public QObject {
public:
    explicit SkinDragFilter(TOrvantaWin& form);
    ~SkinDragFilter() override;

    bool eventFilter(QObject* watched, QEvent* event) override;

    // Whether a press armed the drag and it has not started or ended yet.
    bool Armed() const { return m_armed; }
    // How many window moves were started (tests).
    int MovesStarted() const { return m_moves; }

private:
    bool OnForm(QObject* watched) const;

    TOrvantaWin& m_form;
    bool m_armed = false;
    QPoint m_pressPos;
    int m_moves = 0;
};
