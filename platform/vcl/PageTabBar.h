#pragma once
// The tab bar of a page control. Single-line, it is Qt's own (a scrolling
// strip when the tabs do not fit). Multi-line, it lays the tabs out in as
// many rows as they need across the whole width, each row stretched to
// the width once there is more than one, and the row of the current tab
// next to the page (the rows above it rotate), so that every tab is on the
// screen. UI thread only.
#include <QTabBar>

#include <vector>

namespace plat {

class PageTabBar : public QTabBar {
public:
    explicit PageTabBar(QWidget* parent = nullptr);

    bool MultiRow() const { return m_multiRow; }
    void SetMultiRow(bool v);
    // Where tab `index` is drawn and takes clicks, in the bar's pixels;
    // empty for a hidden tab.
    QRect PlacedTabRect(int index) const;
    int RowCount() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    struct Placed {
        std::vector<QRect> rects; // by tab index
        int rows = 0;
        int rowHeight = 0;
    };
    // The rows for a bar `width` pixels wide.
    Placed Layout(int width) const;
    int LayoutWidth() const;

    bool m_multiRow = false;
};

} // namespace plat
