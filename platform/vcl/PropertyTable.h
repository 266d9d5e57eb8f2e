#pragma once
// The layout properties of one control kind as a table: name -> setter.
// A kind's SetProperty applies its own table and hands every other name to
// its base kind:
//
//     bool TTrackBar::SetProperty(const std::string& name, const PropValue& v, LoadContext& ctx)
//     {
//         using P = PropertyTable<TTrackBar>;
//         static const P props{
//             {"Min", P::Int(&TTrackBar::SetMin)},
//             {"OnChange", P::Event(&TTrackBar::OnChange)},
//         };
//         return props.Apply(*this, name, v, ctx) || TWinControl::SetProperty(name, v, ctx);
//     }
//
// UI thread only (layouts load there).
#include "platform/vcl/FormLoader.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace plat {

template <class T>
class PropertyTable {
public:
    using Setter = std::function<void(T&, const PropValue&, LoadContext&, const std::string& name)>;

    PropertyTable(std::initializer_list<std::pair<const char*, Setter>> rows) : m_rows(rows) {}

    // True when `name` is in the table (its setter ran, and threw on a bad value).
    bool Apply(T& control, const std::string& name, const PropValue& v, LoadContext& ctx) const
    {
        for (const auto& [rowName, set] : m_rows)
            if (name == rowName) {
                set(control, v, ctx, name);
                return true;
            }
        return false;
    }

    static Setter Int(void (T::*f)(int))
    {
        return [f](T& c, const PropValue& v, LoadContext&, const std::string&) { (c.*f)(v.AsInt32()); };
    }
    static Setter Bool(void (T::*f)(bool))
    {
        return [f](T& c, const PropValue& v, LoadContext&, const std::string&) { (c.*f)(v.AsBool()); };
    }
    static Setter Strings(void (T::*f)(const std::vector<std::string>&))
    {
        return [f](T& c, const PropValue& v, LoadContext&, const std::string&) { (c.*f)(v.AsStrings()); };
    }
    static Setter Text(void (T::*f)(const std::string&))
    {
        return [f](T& c, const PropValue& v, LoadContext&, const std::string&) { (c.*f)(v.AsString()); };
    }
    static Setter Color(void (T::*f)(std::int32_t))
    {
        return [f](T& c, const PropValue& v, LoadContext&, const std::string&) { (c.*f)(v.AsColor()); };
    }
    static Setter Flags(void (T::*f)(int), std::vector<std::pair<const char*, int>> names)
    {
        return [f, names](T& c, const PropValue& v, LoadContext&, const std::string&) { (c.*f)(v.AsFlags(names)); };
    }
    template <class E>
    static Setter Enum(void (T::*f)(E), std::vector<std::pair<const char*, int>> names)
    {
        return [f, names](T& c, const PropValue& v, LoadContext&, const std::string&) {
            (c.*f)(static_cast<E>(v.AsEnum(names)));
        };
    }
    template <class Ev>
    static Setter Event(Ev T::*member)
    {
        return [member](T& c, const PropValue& v, LoadContext& ctx, const std::string& name) {
            c.*member = ctx.Handler<Ev>(v, name);
        };
    }
    // A property the layouts may give that changes nothing here; its value
    // must still have the right shape.
    static Setter IgnoredInt()
    {
        return [](T&, const PropValue& v, LoadContext&, const std::string&) { v.AsInt(); };
    }
    static Setter IgnoredBool()
    {
        return [](T&, const PropValue& v, LoadContext&, const std::string&) { v.AsBool(); };
    }

private:
    std::vector<std::pair<const char*, Setter>> m_rows;
};

} // namespace plat
