#include "platform/vcl/FormLoader.h"

#include "forms/FormResources.h"
#include "platform/vcl/Form.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <map>
#include <mutex>
#include <unistd.h>

#include <QImage>
#include <QString>
#include <QWidget>

namespace plat {

// ---- values

PropValue PropValue::Int(std::int64_t v)
{
    PropValue p;
    p.m_type = Type::Int;
    p.m_int = v;
    return p;
}

PropValue PropValue::String(std::string v)
{
    PropValue p;
    p.m_type = Type::String;
    p.m_text = std::move(v);
    return p;
}

PropValue PropValue::Ident(std::string v)
{
    PropValue p;
    p.m_type = Type::Ident;
    p.m_text = std::move(v);
    return p;
}

PropValue PropValue::Set(std::vector<std::string> v)
{
    PropValue p;
    p.m_type = Type::Set;
    p.m_set = std::move(v);
    return p;
}

PropValue PropValue::List(std::vector<PropValue> v)
{
    PropValue p;
    p.m_type = Type::List;
    p.m_list = std::move(v);
    return p;
}

PropValue PropValue::Collection(std::vector<PropItem> v)
{
    PropValue p;
    p.m_type = Type::Collection;
    p.m_items = std::make_shared<std::vector<PropItem>>(std::move(v));
    return p;
}

std::string PropValue::Describe() const
{
    switch (m_type) {
    case Type::Int:
        return "the number " + std::to_string(m_int);
    case Type::String:
        return "the string '" + m_text + "'";
    case Type::Ident:
        return "'" + m_text + "'";
    case Type::Set:
        return "a set";
    case Type::List:
        return "a list";
    case Type::Collection:
        return "a collection";
    }
    return "a value";
}

std::int64_t PropValue::AsInt() const
{
    if (m_type != Type::Int)
        throw PropError("a number is expected, not " + Describe());
    return m_int;
}

int PropValue::AsInt32() const
{
    const std::int64_t v = AsInt();
    // Colour-like values are written as unsigned 32-bit hex.
    if (v < INT_MIN || v > static_cast<std::int64_t>(UINT_MAX))
        throw PropError("the number " + std::to_string(v) + " is out of range");
    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
}

bool PropValue::AsBool() const
{
    if (m_type == Type::Ident) {
        if (SameText(m_text, "True"))
            return true;
        if (SameText(m_text, "False"))
            return false;
    }
    throw PropError("True or False is expected, not " + Describe());
}

const std::string& PropValue::AsString() const
{
    if (m_type != Type::String)
        throw PropError("a quoted string is expected, not " + Describe());
    return m_text;
}

const std::string& PropValue::AsIdent() const
{
    if (m_type != Type::Ident)
        throw PropError("a name is expected, not " + Describe());
    return m_text;
}

const std::vector<std::string>& PropValue::AsSet() const
{
    if (m_type != Type::Set)
        throw PropError("a set [...] is expected, not " + Describe());
    return m_set;
}

const std::vector<PropValue>& PropValue::AsList() const
{
    if (m_type != Type::List)
        throw PropError("a list (...) is expected, not " + Describe());
    return m_list;
}

std::vector<std::string> PropValue::AsStrings() const
{
    if (m_type == Type::String)
        return {m_text};
    std::vector<std::string> out;
    for (const PropValue& v : AsList())
        out.push_back(v.AsString());
    return out;
}

const std::vector<PropItem>& PropValue::AsCollection() const
{
    if (m_type != Type::Collection)
        throw PropError("a collection <...> is expected, not " + Describe());
    return *m_items;
}

std::int32_t PropValue::AsColor() const
{
    static const std::vector<std::pair<const char*, int>> names = {
        {"clBlack", 0x000000},
        {"clMaroon", 0x000080},
        {"clGreen", 0x008000},
        {"clOlive", 0x008080},
        {"clNavy", 0x800000},
        {"clPurple", 0x800080},
        {"clTeal", 0x808000},
        {"clGray", 0x808080},
        {"clSilver", 0xC0C0C0},
        {"clRed", 0x0000FF},
        {"clLime", 0x00FF00},
        {"clYellow", 0x00FFFF},
        {"clBlue", 0xFF0000},
        {"clFuchsia", 0xFF00FF},
        {"clAqua", 0xFFFF00},
        {"clWhite", 0xFFFFFF},
        {"clDefault", 0x20000000},
        {"clNone", 0x1FFFFFFF},
        {"clBtnFace", static_cast<int>(0xFF00000Fu)},
        {"clWindow", static_cast<int>(0xFF000005u)},
        {"clWindowText", static_cast<int>(0xFF000008u)},
        {"clBtnText", static_cast<int>(0xFF000012u)},
        {"clHighlight", static_cast<int>(0xFF00000Du)},
        {"clHighlightText", static_cast<int>(0xFF00000Eu)},
        {"clGrayText", static_cast<int>(0xFF000011u)},
        {"clInfoBk", static_cast<int>(0xFF000018u)},
        {"clMenu", static_cast<int>(0xFF000004u)},
    };
    if (m_type == Type::Int)
        return AsInt32();
    return AsEnum(names);
}

int PropValue::AsEnum(const std::vector<std::pair<const char*, int>>& names) const
{
    if (m_type == Type::Ident)
        for (const auto& [name, value] : names)
            if (SameText(m_text, name))
                return value;
    std::string allowed;
    for (const auto& n : names)
        allowed += (allowed.empty() ? "" : ", ") + std::string(n.first);
    throw PropError("one of " + allowed + " is expected, not " + Describe());
}

int PropValue::AsFlags(const std::vector<std::pair<const char*, int>>& names) const
{
    int flags = 0;
    for (const std::string& member : AsSet())
        flags |= PropValue::Ident(member).AsEnum(names);
    return flags;
}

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
    if (!e->type || *e->type != type)
        throw PropError("handler '" + name + "' does not fit " + eventName + " (other parameters)");
    return e->make(m_form);
}

void LoadContext::DeferReference(const std::string& name, std::function<void(TComponent*)> fix)
{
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
    for (const Deferred& d : m_deferred) {
        m_line = d.line;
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
        std::string path(buf, static_cast<std::size_t>(n));
        return path.substr(0, path.rfind('/') + 1);
    }();
    return folder;
}

} // namespace

void SetPictureFolder(const std::string& folder)
{
    std::string f = folder;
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

// ---- parser

namespace {

struct Token {
    enum Kind { End, Ident, Int, String, Symbol } kind = End;
    std::string text; // identifier, string bytes, or the symbol
    std::int64_t value = 0;
    int line = 1;
};

class Lexer {
public:
    Lexer(std::string_view text, const std::string& file) : m_text(text), m_file(file) {}

    Token Next()
    {
        SkipBlanks();
        Token t;
        t.line = m_line;
        if (m_pos >= m_text.size())
            return t;
        const char c = m_text[m_pos];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            t.kind = Token::Ident;
            while (m_pos < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_' ||
                                             m_text[m_pos] == '.'))
                t.text += m_text[m_pos++];
            return t;
        }
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '$') {
            t.kind = Token::Int;
            t.value = ReadNumber();
            return t;
        }
        if (c == '\'' || c == '#') {
            t.kind = Token::String;
            t.text = ReadStringPart();
            return t;
        }
        if (std::string_view("=:[](),<>+-").find(c) != std::string_view::npos) {
            t.kind = Token::Symbol;
            t.text = std::string(1, c);
            ++m_pos;
            return t;
        }
        Fail(m_line, std::string("unexpected character '") + c + "'");
    }

    [[noreturn]] void Fail(int line, const std::string& what) const
    {
        throw FormLoadError(m_file + ":" + std::to_string(line) + ": " + what);
    }

private:
    void SkipBlanks()
    {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '/') {
                while (m_pos < m_text.size() && m_text[m_pos] != '\n')
                    ++m_pos;
            } else {
                break;
            }
        }
    }

    std::int64_t ReadNumber()
    {
        int base = 10;
        if (m_text[m_pos] == '$') {
            base = 16;
            ++m_pos;
        } else if (m_text[m_pos] == '0' && m_pos + 1 < m_text.size() && (m_text[m_pos + 1] == 'x' || m_text[m_pos + 1] == 'X')) {
            base = 16;
            m_pos += 2;
        }
        std::int64_t v = 0;
        std::size_t digits = 0;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (base == 16 && std::isxdigit(static_cast<unsigned char>(c)))
                d = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
            else
                break;
            v = v * base + d;
            if (v > (std::int64_t(1) << 40))
                Fail(m_line, "number too large");
            ++digits;
            ++m_pos;
        }
        if (digits == 0)
            Fail(m_line, "a number has no digits");
        if (m_pos < m_text.size() && (std::isalpha(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '.'))
            Fail(m_line, "numbers are whole decimal or $hex numbers");
        return v;
    }

    // One run of quoted pieces and #codes written without blanks ('a'#13'b').
    std::string ReadStringPart()
    {
        std::string out;
        while (m_pos < m_text.size()) {
            if (m_text[m_pos] == '\'') {
                ++m_pos;
                for (;;) {
                    if (m_pos >= m_text.size() || m_text[m_pos] == '\n')
                        Fail(m_line, "a string is not closed on its line");
                    if (m_text[m_pos] == '\'') {
                        if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == '\'') {
                            out += '\'';
                            m_pos += 2;
                            continue;
                        }
                        ++m_pos;
                        break;
                    }
                    out += m_text[m_pos++];
                }
            } else if (m_text[m_pos] == '#') {
                ++m_pos;
                const std::int64_t code = ReadNumber();
                if (code > 0x10FFFF)
                    Fail(m_line, "character code out of range");
                AppendUtf8(out, static_cast<std::uint32_t>(code));
            } else {
                break;
            }
        }
        return out;
    }

    static void AppendUtf8(std::string& out, std::uint32_t cp)
    {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::string_view m_text;
    const std::string& m_file;
    std::size_t m_pos = 0;
    int m_line = 1;
};

struct Node {
    std::string name;
    std::string kind;
    int line = 0;
    std::vector<PropItem::Prop> props;
    std::vector<Node> children;
};

class Parser {
public:
    Parser(std::string_view text, const std::string& file) : m_lex(text, file) { Advance(); }

    Node ParseRoot()
    {
        if (m_tok.kind == Token::End)
            m_lex.Fail(m_tok.line, "the layout is empty");
        Node root = ParseObject();
        if (m_tok.kind != Token::End)
            m_lex.Fail(m_tok.line, "text after the last 'end'");
        return root;
    }

private:
    void Advance() { m_tok = m_lex.Next(); }

    bool IsWord(const char* w) const { return m_tok.kind == Token::Ident && SameText(m_tok.text, w); }
    bool IsSymbol(char c) const { return m_tok.kind == Token::Symbol && m_tok.text[0] == c; }

    std::string ExpectIdent(const char* what)
    {
        if (m_tok.kind != Token::Ident)
            m_lex.Fail(m_tok.line, std::string(what) + " is expected");
        std::string s = m_tok.text;
        Advance();
        return s;
    }

    void ExpectSymbol(char c)
    {
        if (!IsSymbol(c))
            m_lex.Fail(m_tok.line, std::string("'") + c + "' is expected");
        Advance();
    }

    Node ParseObject()
    {
        if (!IsWord("object"))
            m_lex.Fail(m_tok.line, "'object' is expected");
        Node n;
        n.line = m_tok.line;
        Advance();
        std::string first = ExpectIdent("a name or kind");
        if (IsSymbol(':')) {
            Advance();
            n.name = first;
            n.kind = ExpectIdent("a kind");
        } else {
            n.kind = first;
        }
        if (n.name.find('.') != std::string::npos || n.kind.find('.') != std::string::npos)
            m_lex.Fail(n.line, "names and kinds have no dots");
        for (;;) {
            if (m_tok.kind == Token::End)
                m_lex.Fail(n.line, "object '" + (n.name.empty() ? n.kind : n.name) + "' has no 'end'");
            if (IsWord("end")) {
                Advance();
                break;
            }
            if (IsWord("object")) {
                n.children.push_back(ParseObject());
                continue;
            }
            n.props.push_back(ParseProp());
        }
        return n;
    }

    PropItem::Prop ParseProp()
    {
        PropItem::Prop p;
        p.line = m_tok.line;
        p.name = ExpectIdent("a property name");
        ExpectSymbol('=');
        p.value = ParseValue();
        return p;
    }

    PropValue ParseValue()
    {
        const int line = m_tok.line;
        if (m_tok.kind == Token::Int) {
            const std::int64_t v = m_tok.value;
            Advance();
            return PropValue::Int(v);
        }
        if (IsSymbol('-')) {
            Advance();
            if (m_tok.kind != Token::Int)
                m_lex.Fail(line, "a number is expected after '-'");
            const std::int64_t v = -m_tok.value;
            Advance();
            return PropValue::Int(v);
        }
        if (m_tok.kind == Token::String) {
            std::string s = m_tok.text;
            Advance();
            while (IsSymbol('+')) {
                Advance();
                if (m_tok.kind != Token::String)
                    m_lex.Fail(m_tok.line, "a string is expected after '+'");
                s += m_tok.text;
                Advance();
            }
            return PropValue::String(std::move(s));
        }
        if (m_tok.kind == Token::Ident) {
            std::string s = m_tok.text;
            Advance();
            return PropValue::Ident(std::move(s));
        }
        if (IsSymbol('[')) {
            Advance();
            std::vector<std::string> members;
            while (!IsSymbol(']')) {
                members.push_back(ExpectIdent("a set member"));
                if (IsSymbol(','))
                    Advance();
                else if (!IsSymbol(']'))
                    m_lex.Fail(m_tok.line, "',' or ']' is expected");
            }
            Advance();
            return PropValue::Set(std::move(members));
        }
        if (IsSymbol('(')) {
            Advance();
            std::vector<PropValue> values;
            while (!IsSymbol(')')) {
                if (m_tok.kind == Token::End)
                    m_lex.Fail(line, "a list is not closed");
                values.push_back(ParseValue());
            }
            Advance();
            return PropValue::List(std::move(values));
        }
        if (IsSymbol('<')) {
            Advance();
            std::vector<PropItem> items;
            while (!IsSymbol('>')) {
                if (!IsWord("item"))
                    m_lex.Fail(m_tok.line, "'item' or '>' is expected");
                PropItem item;
                item.line = m_tok.line;
                Advance();
                while (!IsWord("end")) {
                    if (m_tok.kind == Token::End)
                        m_lex.Fail(item.line, "an item has no 'end'");
                    item.props.push_back(ParseProp());
                }
                Advance();
                items.push_back(std::move(item));
            }
            Advance();
            return PropValue::Collection(std::move(items));
        }
        m_lex.Fail(line, "a value is expected");
    }

    Lexer m_lex;
    Token m_tok;
};

[[noreturn]] void FailAt(const LoadContext& ctx, int line, const std::string& what)
{
    throw FormLoadError(ctx.FileName() + ":" + std::to_string(line) + ": " + what);
}

void ApplyProps(TComponent& c, const std::string& label, const std::vector<PropItem::Prop>& props, LoadContext& ctx)
{
    for (std::size_t i = 0; i < props.size(); ++i) {
        const PropItem::Prop& p = props[i];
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
    c->Loaded();
}

} // namespace

void LoadFormLayout(TForm& form, std::string_view text, const std::string& fileName, const HandlerTable& handlers)
{
    Parser parser(text, fileName);
    const Node root = parser.ParseRoot();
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
        FailAt(ctx, ctx.Line(), e.what());
    }
    form.Loaded();
}

void LoadFormResource(TForm& form, const std::string& name, const HandlerTable& handlers)
{
    const std::string text = ReadFormResource(name);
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
        return ::access(path.c_str(), R_OK) == 0 && !image.load(QString::fromStdString(path));
    });
}

} // namespace plat
