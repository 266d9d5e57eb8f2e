// TGraphicControl and TPaintBox: controls without a window of their own
// that paint themselves (Control.h).
#include "platform/vcl/Control.h"

#include "platform/vcl/PropertyTable.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

namespace plat {

namespace {
class GraphicWidget : public QWidget {
public:
    // With this off, Qt prepares the background before each paint event, so Paint may leave parts
    // of the area undrawn.
    GraphicWidget() { setAttribute(Qt::WA_OpaquePaintEvent, false); }
};
} // namespace

TGraphicControl::TGraphicControl(TComponent* owner) : TControl(owner, new GraphicWidget) {}

void TGraphicControl::Paint(QPainter&) {}

bool TGraphicControl::WidgetEvent(QEvent* e)
{
    if (e->type() == QEvent::Paint) {
        // The painter lives only inside this block and is finished before the event returns.
        QPainter p(Widget());
        Paint(p);
        // Eaten, so the widget's own paint handling does not run after Paint.
        return true;
    }
    return TControl::WidgetEvent(e);
}

void TPaintBox::Paint(QPainter& painter)
{
    // The painter belongs to the caller's paint event, so the pointer is lent to the handler and
    // taken back afterwards.
    m_painter = &painter;
    Fire(OnPaint, this);
    m_painter = nullptr;
}

bool TPaintBox::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TPaintBox>;
    static const P props{
        {"OnPaint", P::Event(&TPaintBox::OnPaint)},
    };
    return props.Apply(*this, name, v, ctx) || TGraphicControl::SetProperty(name, v, ctx);
}

} // namespace plat
