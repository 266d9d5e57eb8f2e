// The producer's property bags: values kept as they were set, in order.
#include "platform/realmedia/RealMedia.h"

namespace plat::rm {

// Names match exactly, case included. A name already set keeps its place and only its value
// changes, so no name is held twice; a new name goes to the end.
HRESULT PropertyBag::Set(const std::string& name, Value value)
{
    if (name.empty())
        return E_INVALIDARG;
    for (auto& [n, v] : m_entries)
        if (n == name) {
            v = std::move(value);
            return S_OK;
        }
    m_entries.emplace_back(name, std::move(value));
    return S_OK;
}

// Null when the name is not in the bag. The pointer leads to the stored value itself, so a later
// Set of that name changes what it shows.
const PropertyBag::Value* PropertyBag::Get(const std::string& name) const
{
    for (const auto& [n, v] : m_entries)
        if (n == name)
            return &v;
    return nullptr;
}

// The typed getters convert nothing: a value of another type counts as absent. An interval stored
// as uint32_t 5 but read with Double(name, 10) gives 10.
std::string PropertyBag::Text(const std::string& name, const std::string& fallback) const
{
    const Value* v = Get(name);
    return v && std::holds_alternative<std::string>(*v) ? std::get<std::string>(*v) : fallback;
}
uint32_t PropertyBag::UInt(const std::string& name, uint32_t fallback) const
{
    const Value* v = Get(name);
    return v && std::holds_alternative<uint32_t>(*v) ? std::get<uint32_t>(*v) : fallback;
}
double PropertyBag::Double(const std::string& name, double fallback) const
{
    const Value* v = Get(name);
    return v && std::holds_alternative<double>(*v) ? std::get<double>(*v) : fallback;
}
bool PropertyBag::Bool(const std::string& name, bool fallback) const
{
    const Value* v = Get(name);
    return v && std::holds_alternative<bool>(*v) ? std::get<bool>(*v) : fallback;
}
BagPtr PropertyBag::Bag(const std::string& name) const
{
    const Value* v = Get(name);
    return v && std::holds_alternative<BagPtr>(*v) ? std::get<BagPtr>(*v) : nullptr;
}

} // namespace plat::rm
