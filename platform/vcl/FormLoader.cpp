/*
 * Turns layout text into live components on a form. The text is parsed into a node tree, the
 * root's properties go to the form, and Build walks the children depth first, making, placing and
 * setting each one. Settings that depend on other components wait in the LoadContext until the
 * tree stands, then run in the order they were queued. The context also carries the current line,
 * so a PropError from a setter or a waiting setting becomes a FormLoadError that names its place.
 * The kind registry and the picture folder are shared by all loads and set up on first use.
 */
#include "platform/vcl/FormLoader.h"

#include "forms/FormResources.h"
#include "platform/vcl/Form.h"
#include "platform/vcl/FormLoader_Parser.h"

#include <map>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <QWidget>

namespace plat {

// ---- handler table

HandlerTable::HandlerTable(std::initializer_list<Entry> entries)
{
    for (const Entry& e : entries)
        Add(e);
}

void HandlerTable::Add(Entry e)
{
    m_entries.push_back(std::move(e));
}

// The first entry of a name wins when two are added. The pointer lasts until the next Add, which
// may move the entries.
const HandlerTable::Entry* HandlerTable::Find(std::string_view name) const
{
    for (const Entry& e : m_entries)
        if (e.name == name)
            return &e;
    return nullptr;
}

HandlerTable HandlerTable::AcceptingAny()
{
    HandlerTable t;
    t.m_acceptAny = true;
    return t;
}

// ---- load context

LoadContext::LoadContext(TForm& form, const HandlerTable& handlers, std::string fileName)
    : m_form(form), m_handlers(handlers), m_fileName(std::move(fileName))
{
}

std::any LoadContext::MakeHandler(const std::string& name, const std::string& eventName, const std::type_info& type)
{
    const HandlerTable::Entry* e = m_handlers.Find(name);
    if (!e)
        throw PropError("no handler '" + name + "' for " + eventName + " in the form's handler table");
    // This check is what lets the any_cast in Handler succeed; an entry without a type counts as a
    // misfit.
    if (!e->type || *e->type != type)
        throw PropError("handler '" + name + "' does not fit " + eventName + " (other parameters)");
    return e->make(m_form);
}

void LoadContext::DeferReference(const std::string& name, std::function<void(TComponent*)> fix)
{
    // The line is kept with the entry, as the current line has moved on by the time it runs.
    m_deferred.push_back({name, m_line, std::move(fix)});
}

std::string LoadContext::PicturePath(const PropValue& value) const
{
    const std::string& file = value.AsString();
    if (file.empty())
        throw PropError("a picture needs a file name");
    if (file[0] == '/')
        return file;
    return PictureFolder() + file;
}

void LoadContext::RunDeferred()
{
    // A fix must not defer anything itself: growing the vector would invalidate this loop.
    for (const Deferred& d : m_deferred) {
        m_line = d.line;
        // An empty name comes from Defer(), whose function needs no component.
        if (d.name.empty()) {
            d.fix(nullptr);
            continue;
        }
        TComponent* c = m_form.FindComponent(d.name);
        if (!c)
            throw PropError("no component '" + d.name + "' in this layout");
        d.fix(c);
    }
    m_deferred.clear();
}

// ---- picture folder

namespace {

std::string& PictureFolderSlot()
{
    static std::string folder = [] {
        char buf[4096];
        const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0)
            return std::string("./");
        // readlink does not terminate the text, so the length comes from its result. /opt/app/prog
        // then becomes /opt/app/ with the slash kept.
        std::string path(buf, static_cast<std::size_t>(n));
        return path.substr(0, path.rfind('/') + 1);
    }();
    return folder;
}

} // namespace

void SetPictureFolder(const std::string& folder)
{
    std::string f = folder;
    // Paths are joined by plain concatenation, so the slash must be there. An empty folder stays
    // empty, which makes names relative to the working directory.
    if (!f.empty() && f.back() != '/')
        f += '/';
    PictureFolderSlot() = f;
}

std::string PictureFolder() { return PictureFolderSlot(); }

// ---- kinds

void RegisterBuiltInKinds(std::map<std::string, ComponentFactory>& kinds); // Kinds.cpp

namespace {

std::map<std::string, ComponentFactory>& Kinds()
{
    // The built-in kinds go in before any added one, so registering the same name later replaces
    // the built-in.
    static std::map<std::string, ComponentFactory> kinds = [] {
        std::map<std::string, ComponentFactory> k;
        RegisterBuiltInKinds(k);
        return k;
    }();
    return kinds;
}

} // namespace

void RegisterComponentKind(const std::string& kind, ComponentFactory factory) { Kinds()[kind] = std::move(factory); }

bool IsComponentKind(const std::string& kind) { return Kinds().count(kind) != 0; }

std::vector<std::string> ComponentKinds()
{
    std::vector<std::string> names;
    for (const auto& k : Kinds())
        names.push_back(k.first);
    return names;
}

// ---- building

namespace {

using layout::Node;

[[noreturn]] void FailAt(const LoadContext& ctx, int line, const std::string& what)
{
    throw FormLoadError(ctx.FileName() + ":" + std::to_string(line) + ": " + what);
}

void ApplyProps(TComponent& c, const std::string& label, const std::vector<PropItem::Prop>& props, LoadContext& ctx)
{
    for (std::size_t i = 0; i < props.size(); ++i) {
        const PropItem::Prop& p = props[i];
        // Of two equal names the second is reported, after the first has already been applied.
        for (std::size_t j = 0; j < i; ++j)
            if (props[j].name == p.name)
                FailAt(ctx, p.line, "'" + p.name + "' of " + label + " is set twice");
        ctx.SetLine(p.line);
        bool known = false;
        try {
            known = c.SetProperty(p.name, p.value, ctx);
        } catch (const PropError& e) {
            FailAt(ctx, p.line, p.name + " of " + label + ": " + e.what());
        }
        if (!known)
            FailAt(ctx, p.line, std::string("a ") + c.ClassName() + " has no property '" + p.name + "'");
    }
}

// Components are created with the form as owner, whatever their parent, so a name must be unique
// over the whole layout. When a step fails, nothing is undone here: what was built so far stays
// with the form.
void Build(const Node& n, TComponent* parent, TForm& form, LoadContext& ctx)
{
    auto it = Kinds().find(n.kind);
    if (it == Kinds().end())
        FailAt(ctx, n.line, "unknown kind '" + n.kind + "'");
    if (!n.name.empty() && form.FindComponent(n.name))
        FailAt(ctx, n.line, "a second component named '" + n.name + "'");
    TComponent* c = it->second(&form);
    c->SetName(n.name);
    // The widget carries the name too (platform/vcl/LayoutDump.h).
    if (auto* control = dynamic_cast<TControl*>(c); control && control->Widget())
        control->Widget()->setObjectName(QString::fromStdString(n.name));
    const std::string label = n.name.empty() ? n.kind : n.name;
    ctx.SetLine(n.line);
    try {
        c->PlaceIn(parent);
    } catch (const PropError& e) {
        FailAt(ctx, n.line, label + ": " + e.what());
    }
    ApplyProps(*c, label, n.props, ctx);
    for (const Node& child : n.children)
        Build(child, c, form, ctx);
    // Runs once the children are built but before deferred references are resolved; only the
    // form's own Loaded() comes after those.
    c->Loaded();
}

} // namespace

void LoadFormLayout(TForm& form, std::string_view text, const std::string& fileName, const HandlerTable& handlers)
{
    // Parsing finishes before the form is touched, so a syntax error leaves it as it was.
    const Node root = layout::Parse(text, fileName);
    LoadContext ctx(form, handlers, fileName);
    if (root.kind != "TForm")
        FailAt(ctx, root.line, "the root object must be a TForm, not '" + root.kind + "'");
    form.SetName(root.name);
    ApplyProps(form, root.name.empty() ? "the form" : root.name, root.props, ctx);
    for (const Node& child : root.children)
        Build(child, &form, form, ctx);
    try {
        ctx.RunDeferred();
    } catch (const PropError& e) {
        // RunDeferred has set the line to that of the entry that failed.
        FailAt(ctx, ctx.Line(), e.what());
    }
    form.Loaded();
}

void LoadFormResource(TForm& form, const std::string& name, const HandlerTable& handlers)
{
    const std::string text = ReadFormResource(name);
    // An empty text is taken as a missing layout.
    if (text.empty())
        throw FormLoadError(name + ".form: no such form layout");
    LoadFormLayout(form, text, name + ".form", handlers);
}

namespace {
// The first picture of the layout for which `bad` holds.
template <class Bad> std::string FirstPictureThat(const std::string& formName, Bad bad)
{
    const std::string text = ReadFormResource(formName);
    // Each ".png'" closes a quoted file name; its opening quote is the one before.
    for (size_t end = text.find(".png'"); end != std::string::npos; end = text.find(".png'", end + 1)) {
        const size_t open = text.rfind('\'', end);
        if (open == std::string::npos)
            continue;
        // For 'a.png' at the very start of the text, end is 2 and open is 0, so substr(1, 5)
        // yields a.png.
        const std::string path = PictureFolder() + text.substr(open + 1, end + 4 - open - 1);
        if (bad(path))
            return path;
    }
    return {};
}
} // namespace

std::string FirstMissingPicture(const std::string& formName)
{
    return FirstPictureThat(formName, [](const std::string& path) { return ::access(path.c_str(), R_OK) != 0; });
}

std::string FirstDamagedPicture(const std::string& formName)
{
    return FirstPictureThat(formName, [](const std::string& path) {
        QImage image;
        // A file that cannot be accessed is not counted as damaged; FirstMissingPicture reports
        // it.
        return ::access(path.c_str(), R_OK) == 0 && !image.load(QString::fromStdString(path));
    });
}

} // namespace plat
