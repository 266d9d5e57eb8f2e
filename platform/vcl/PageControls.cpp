// The page family: tab sheets, page controls and the tab control.
#include "platform/vcl/ComControls.h"

#include "platform/vcl/PropertyTable.h"

#include "platform/vcl/FormLoader.h"

#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace plat {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
} // namespace

// ---- TTabSheet

TTabSheet::TTabSheet(TComponent* owner) : TWinControl(owner, new QWidget) {}

TPageControl* TTabSheet::PageControl() const { return dynamic_cast<TPageControl*>(Parent()); }

int TTabSheet::PageIndex() const
{
    TPageControl* pc = PageControl();
    return pc ? pc->IndexOfPage(this) : -1;
}

void TTabSheet::SetCaption(const std::string& text)
{
    TWinControl::SetCaption(text);
    if (TPageControl* pc = PageControl())
        pc->Tabs()->setTabText(PageIndex(), Q(text));
}

void TTabSheet::SetTabVisible(bool v)
{
    m_tabVisible = v;
    if (TPageControl* pc = PageControl()) {
        const QSignalBlocker block(pc->Tabs());
        pc->Tabs()->setTabVisible(PageIndex(), v);
    }
}

void TTabSheet::PlaceIn(TComponent* parent)
{
    if (!dynamic_cast<TPageControl*>(parent))
        throw PropError(std::string("a TTabSheet can only sit in a TPageControl, not in a ") + (parent ? parent->ClassName() : "nothing"));
    TWinControl::PlaceIn(parent);
}

bool TTabSheet::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TTabSheet>;
    static const P props{
        {"TabVisible", P::Bool(&TTabSheet::SetTabVisible)},
        {"ImageIndex", P::IgnoredInt()},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TPageControl

TPageControl::TPageControl(TComponent* owner) : TWinControl(owner, new QTabWidget)
{
    SetMouseClicks(false);
    QObject::connect(Tabs(), &QTabWidget::currentChanged, SignalContext(), [this](int) {
        if (!m_quiet)
            Guarded([this] { Fire(OnChange, this); });
    });
}

QTabWidget* TPageControl::Tabs() const { return static_cast<QTabWidget*>(Widget()); }

bool TPageControl::CanHold(const TControl* child) const { return dynamic_cast<const TTabSheet*>(child) != nullptr; }

void TPageControl::InsertControl(TControl* c)
{
    TWinControl::InsertControl(c);
    if (auto* sheet = dynamic_cast<TTabSheet*>(c)) {
        m_pages.push_back(sheet);
        m_quiet = true;
        Tabs()->addTab(sheet->Widget(), Q(sheet->Caption()));
        Tabs()->setTabVisible(static_cast<int>(m_pages.size()) - 1, sheet->TabVisible());
        m_quiet = false;
    }
}

void TPageControl::RemoveControl(TControl* c)
{
    auto it = std::find(m_pages.begin(), m_pages.end(), c);
    if (it != m_pages.end()) {
        m_quiet = true;
        Tabs()->removeTab(static_cast<int>(it - m_pages.begin()));
        m_quiet = false;
        m_pages.erase(it);
    }
    TWinControl::RemoveControl(c);
}

TTabSheet* TPageControl::Pages(int index) const
{
    return index >= 0 && index < PageCount() ? m_pages[static_cast<std::size_t>(index)] : nullptr;
}

int TPageControl::IndexOfPage(const TTabSheet* page) const
{
    auto it = std::find(m_pages.begin(), m_pages.end(), page);
    return it == m_pages.end() ? -1 : static_cast<int>(it - m_pages.begin());
}

TTabSheet* TPageControl::ActivePage() const { return Pages(ActivePageIndex()); }

void TPageControl::SetActivePage(TTabSheet* page)
{
    const int index = IndexOfPage(page);
    if (index >= 0)
        SetActivePageIndex(index);
}

int TPageControl::ActivePageIndex() const { return Tabs()->currentIndex(); }

void TPageControl::SetActivePageIndex(int index)
{
    if (index < 0 || index >= PageCount())
        return;
    m_quiet = true;
    Tabs()->setCurrentIndex(index);
    m_quiet = false;
}

bool TPageControl::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TPageControl>;
    static const P props{
        {"ActivePage",
         [](TPageControl& c, const PropValue& v, LoadContext& ctx, const std::string&) {
             ctx.Reference<TTabSheet>(v, [&c](TTabSheet* s) { c.SetActivePage(s); });
         }},
        {"MultiLine", P::Bool(&TPageControl::SetMultiLine)},
        {"OnChange", P::Event(&TPageControl::OnChange)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

// ---- TTabControl

TTabControl::TTabControl(TComponent* owner) : TWinControl(owner, new QWidget)
{
    SetMouseClicks(false);
    m_bar = new QTabBar(Widget());
    m_bar->setDrawBase(true);
    QObject::connect(m_bar, &QTabBar::currentChanged, SignalContext(), [this](int) {
        if (!m_quiet)
            Guarded([this] { Fire(OnChange, this); });
    });
    Resized();
}

int TTabControl::TabCount() const { return m_bar->count(); }
std::string TTabControl::Tab(int index) const { return S(m_bar->tabText(index)); }

void TTabControl::SetTabs(const std::vector<std::string>& tabs)
{
    m_quiet = true;
    while (m_bar->count() > 0)
        m_bar->removeTab(0);
    for (const std::string& t : tabs)
        m_bar->addTab(Q(t));
    m_quiet = false;
    Resized();
    Realign();
}

int TTabControl::TabIndex() const { return m_bar->currentIndex(); }

void TTabControl::SetTabIndex(int index)
{
    if (index < 0 || index >= TabCount())
        return;
    m_quiet = true;
    m_bar->setCurrentIndex(index);
    m_quiet = false;
}

void TTabControl::Resized()
{
    m_bar->setGeometry(0, 0, Width(), m_bar->sizeHint().height());
    m_bar->raise();
}

QRect TTabControl::ClientRectForAlign() const
{
    const int top = m_bar->sizeHint().height();
    return QRect(2, top + 2, std::max(Width() - 4, 0), std::max(Height() - top - 4, 0));
}

bool TTabControl::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TTabControl>;
    static const P props{
        {"Tabs", P::Strings(&TTabControl::SetTabs)},
        {"TabIndex", P::Int(&TTabControl::SetTabIndex)},
        {"OnChange", P::Event(&TTabControl::OnChange)},
    };
    return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
}

} // namespace plat
