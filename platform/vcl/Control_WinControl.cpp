// TWinControl: a control that holds others, with their alignment, focus
// events and the key presses of its editors (Control.h).
#include "platform/vcl/Control.h"

#include "platform/vcl/PropertyTable.h"

#include <QKeyEvent>
#include <QWidget>

#include <algorithm>

namespace plat {

TWinControl::TWinControl(TComponent* owner, QWidget* widget) : TControl(owner, widget) {}

// Runs before the TControl destructor, which destroys owned components. With their parent cleared
// here, those children do not call RemoveControl on an object whose TWinControl part is already
// gone.
TWinControl::~TWinControl()
{
    // Children owned elsewhere lose their parent, not their life.
    for (TControl* c : m_controls)
        c->m_parent = nullptr;
    m_controls.clear();
}

void TWinControl::InsertControl(TControl* c)
{
    m_controls.push_back(c);
    if (QWidget* w = c->Widget()) {
        // Qt moves a widget to (0, 0) when it gets a new parent, so the geometry is saved and put
        // back.
        const QRect geo = w->geometry();
        w->setParent(ClientWidget());
        w->setGeometry(geo);
        // Qt also hides a widget that changes parent; this shows it again if the control's own
        // flag says so.
        w->setVisible(c->Visible());
    }
}

// Touches only the list; the widget is moved by whoever calls this. A control not in the list is
// ignored.
void TWinControl::RemoveControl(TControl* c)
{
    auto it = std::find(m_controls.begin(), m_controls.end(), c);
    if (it != m_controls.end())
        m_controls.erase(it);
}

bool TWinControl::CanHold(const TControl*) const { return true; }

QRect TWinControl::ClientRectForAlign() const
{
    QWidget* w = ClientWidget();
    return w ? w->contentsRect() : QRect();
}

void TWinControl::Realign()
{
    // Placing a child can lead back here through resize events or SetBounds; the outer run
    // finishes the layout.
    if (m_realigning)
        return;
    m_realigning = true;
    QRect r = ClientRectForAlign();
    // Taken before the passes shrink r, because anchors compare whole parent sizes.
    const QSize parentSize = r.size();
    // Sets the geometry directly: SetBounds would overwrite the child's anchor reference. Nested
    // containers are laid out at once, since a hidden widget gets its resize event late.
    auto place = [](TControl* c, const QRect& g) {
        if (c->Widget())
            c->Widget()->setGeometry(g);
        if (auto* w = dynamic_cast<TWinControl*>(c))
            w->Realign();
    };
    // Top and bottom take the full width before left and right share what remains. In a 200 x 100
    // area, a top child 20 high leaves 200 x 80 from y = 20; a left child 50 wide then leaves 150
    // x 80 from (50, 20) for alClient.
    for (TAlign pass : {alTop, alBottom, alLeft, alRight}) {
        for (TControl* c : m_controls) {
            if (c->Align() != pass || !c->Visible())
                continue;
            switch (pass) {
            case alTop:
                place(c, QRect(r.left(), r.top(), r.width(), c->Height()));
                r.setTop(r.top() + c->Height());
                break;
            case alBottom:
                // QRect's bottom is the last row inside, hence the + 1. With rows 0 to 99 and a
                // child 20 high, it starts at 80 and the bottom moves up to 79. The right side
                // works the same way.
                place(c, QRect(r.left(), r.bottom() + 1 - c->Height(), r.width(), c->Height()));
                r.setBottom(r.bottom() - c->Height());
                break;
            case alLeft:
                place(c, QRect(r.left(), r.top(), c->Width(), r.height()));
                r.setLeft(r.left() + c->Width());
                break;
            case alRight:
                place(c, QRect(r.right() + 1 - c->Width(), r.top(), c->Width(), r.height()));
                r.setRight(r.right() - c->Width());
                break;
            default:
                break;
            }
        }
    }
    // Several alClient children all get the same remaining rectangle and lie on top of each other.
    for (TControl* c : m_controls)
        if (c->Align() == alClient && c->Visible())
            place(c, r);
    for (TControl* c : m_controls) {
        // Left and top anchors alone need no move, and without a recorded parent size there is
        // nothing to compare with.
        if (c->Align() != alNone || c->Anchors() == (akLeft | akTop) || c->m_anchorParent.isEmpty())
            continue;
        // Starts from the recorded bounds, not the present ones, so repeated resizes do not add up
        // and the old parent size gives the old place back.
        QRect g = c->m_anchorRect;
        // If the parent was 300 wide and is now 340, dx is 40. A control at x = 10 and 100 wide
        // becomes 140 wide with both side anchors, or moves to x = 50 with only the right one.
        const int dx = parentSize.width() - c->m_anchorParent.width();
        const int dy = parentSize.height() - c->m_anchorParent.height();
        const int a = c->Anchors();
        if ((a & akRight) && (a & akLeft))
            g.setWidth(g.width() + dx);
        else if (a & akRight)
            g.translate(dx, 0);
        if ((a & akBottom) && (a & akTop))
            g.setHeight(g.height() + dy);
        else if (a & akBottom)
            g.translate(0, dy);
        place(c, g);
    }
    m_realigning = false;
}

bool TWinControl::WidgetEvent(QEvent* e)
{
    if (e->type() == QEvent::Resize) {
        // Children are placed first, so Resized and OnResize see the finished layout.
        Realign();
        Resized();
        Fire(OnResize, this);
    } else if (e->type() == QEvent::FocusIn) {
        Fire(OnEnter, this);
    } else if (e->type() == QEvent::FocusOut) {
        Fire(OnExit, this);
    }
    return TControl::WidgetEvent(e);
}

namespace {

// The character a key press gives the OnKeyPress handler; 0 for none.
char KeyPressChar(const QKeyEvent* ke)
{
    if (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter)
        return 13;
    if (ke->key() == Qt::Key_Escape)
        return 27;
    if (ke->key() == Qt::Key_Backspace)
        return 8;
    // Arrow and function keys bring no text and give 0; so does a character outside ASCII, which
    // reaches the editor without the handler being asked.
    if (ke->text().size() == 1 && ke->text()[0].unicode() < 128)
        return static_cast<char>(ke->text()[0].unicode());
    return 0;
}

// Asks the owner's OnKeyPress before the editor gets a key. Enter and Escape come twice, as a
// shortcut look-up and then as a key press, so the answer to the first is kept for the second. The
// filter belongs to the editor, while m_owner is a plain pointer that must stay valid as long as
// keys arrive.
class KeyFilter : public QObject {
public:
    KeyFilter(TWinControl* owner, QWidget* editor) : QObject(editor), m_owner(owner) {}

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (!m_owner->OnKeyPress)
            return false;
        if (e->type() == QEvent::ShortcutOverride) {
            // The window's shortcuts (the default and the cancel button)
            // are looked up before the editor sees the key: Enter and Escape
            // go to the handler here, and a key it swallows presses no
            // button either.
            auto* ke = static_cast<QKeyEvent*>(e);
            char key = KeyPressChar(ke);
            if (key != 13 && key != 27)
                return false;
            Guarded([&] { m_owner->OnKeyPress(m_owner, key); });
            m_askedKey = ke->key();
            m_swallowAsked = key == 0;
            // Accepting makes Qt send the key as a normal press instead of using it as a shortcut.
            // That press then matches m_askedKey below and is eaten, so neither button nor editor
            // gets it.
            if (m_swallowAsked)
                e->accept();
            return m_swallowAsked;
        }
        if (e->type() == QEvent::KeyPress) {
            auto* ke = static_cast<QKeyEvent*>(e);
            if (m_askedKey != 0 && ke->key() == m_askedKey) {
                // The handler saw this key at the shortcut look-up.
                m_askedKey = 0;
                return m_swallowAsked;
            }
            // A different key arrived, so the remembered one went to a shortcut and its press
            // never came; forget it.
            m_askedKey = 0;
            char key = KeyPressChar(ke);
            if (key == 0)
                return false;
            Guarded([&] { m_owner->OnKeyPress(m_owner, key); });
            // A handler that clears the key swallows it; other changes are
            // not passed on (the editors only need the swallow).
            return key == 0;
        }
        return false;
    }

private:
    TWinControl* m_owner;
    // Qt key code the handler was already asked about, 0 for none.
    int m_askedKey = 0;
    bool m_swallowAsked = false;
};

} // namespace

// Call it once per editor: each call adds another filter, and the handler would run for each of
// them.
void TWinControl::WatchKeys(QWidget* editor)
{
    editor->installEventFilter(new KeyFilter(this, editor));
}

bool TWinControl::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
{
    using P = PropertyTable<TWinControl>;
    static const P props{
        {"OnEnter", P::Event(&TWinControl::OnEnter)},
        {"OnExit", P::Event(&TWinControl::OnExit)},
        {"OnKeyPress", P::Event(&TWinControl::OnKeyPress)},
        // focus order follows creation order; accepted for the layouts' sake
        {"TabStop", P::IgnoredInt()},
        {"TabOrder", P::IgnoredInt()},
    };
    return props.Apply(*this, name, v, ctx) || TControl::SetProperty(name, v, ctx);
}
} // namespace plat
