// The layout's property values and their conversions (FormLoader.h).
#include "platform/vcl/FormLoader.h"

#include <cctype>
#include <climits>

namespace plat {

// Builds typed layout values and converts them to what a property needs. Each factory sets m_type
// and the one field that belongs to it, and the As methods check m_type before they read that
// field. A mismatch throws a PropError whose text comes from Describe. The richer conversions rest
// on the simple ones: AsColor uses AsInt32 or AsEnum, and AsFlags uses AsSet and AsEnum. Accessors
// that return a reference point into the value, so the value must outlive the use.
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
    // The items sit behind a shared pointer; AsCollection dereferences it and relies on its being
    // filled together with the type.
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

// Takes -2^31 to 2^32 - 1, the signed and unsigned 32-bit ranges together. Numbers above INT_MAX
// keep their bit pattern: $FF00000F is 4278190095 and comes out as -16777201.
int PropValue::AsInt32() const
{
    const std::int64_t v = AsInt();
    // Colour-like values are written as unsigned 32-bit hex.
    if (v < INT_MIN || v > static_cast<std::int64_t>(UINT_MAX))
        throw PropError("the number " + std::to_string(v) + " is out of range");
    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(v)));
}

// Only the bare words count; the numbers 0 and 1 and a quoted 'True' are refused.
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

// A single string counts as a list of one, so a one-line text needs no parentheses. One element
// that is not a string fails the whole conversion.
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
    // Red is in the lowest byte and blue in the third, so clRed is 0x0000FF. The entries with 0xFF
    // on top exceed INT_MAX, hence the unsigned literals and casts.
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
    // Numbers skip the table, so a colour without a name can be given as hex; anything else must
    // be one of the names.
    if (m_type == Type::Int)
        return AsInt32();
    return AsEnum(names);
}

// The first matching name wins. A value that is not a name goes straight to the error, which lists
// the allowed names for the writer of the layout.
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

// With names A = 1 and B = 4, [A, B] gives 5. An empty set gives 0, and a repeated member changes
// nothing because the bits are ORed.
int PropValue::AsFlags(const std::vector<std::pair<const char*, int>>& names) const
{
    int flags = 0;
    // Wrapping the member as an Ident lets AsEnum do the lookup, so an unknown member gets the
    // same error with the allowed names.
    for (const std::string& member : AsSet())
        flags |= PropValue::Ident(member).AsEnum(names);
    return flags;
}

} // namespace plat
