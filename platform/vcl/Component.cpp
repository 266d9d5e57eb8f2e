/*
 * Keeps the tree of owned components: a constructor adds the object to its owner's list, and the
 * destructor deletes what it owns and then leaves that list. Name look-up and the Tag property
 * also live here, as the last stop for derived kinds.
 */
#include "platform/vcl/Component.h"

#include "platform/vcl/FormLoader.h"

#include <algorithm>
#include <cctype>

namespace plat {

TComponent::TComponent(TComponent* owner) : m_owner(owner)
{
    if (m_owner)
        m_owner->m_components.push_back(this);
}

TComponent::~TComponent()
{
    DestroyComponents();
    if (m_owner)
        m_owner->RemoveOwned(this);
}

void TComponent::DestroyComponents()
{
    m_destroying = true;
    while (!m_components.empty()) {
        TComponent* last = m_components.back();
        m_components.pop_back();
        // Already off the list and now without an owner, the component's destructor has no list to
        // search.
        last->m_owner = nullptr;
        delete last;
    }
    m_destroying = false;
}

void TComponent::RemoveOwned(TComponent* c)
{
    auto it = std::find(m_components.begin(), m_components.end(), c);
    if (it != m_components.end())
        m_components.erase(it);
}

TComponent* TComponent::FindComponent(std::string_view name) const
{
    // Unnamed components have empty names, so an empty search would match the first of them.
    if (name.empty())
        return nullptr;
    for (TComponent* c : m_components)
        if (SameText(c->Name(), name))
            return c;
    return nullptr;
}

bool TComponent::SetProperty(const std::string& name, const PropValue& value, LoadContext&)
{
    if (name == "Tag") {
        m_tag = value.AsInt32();
        return true;
    }
    return false;
}

void TComponent::PlaceIn(TComponent*)
{
    // Non-visual components may be declared anywhere; the form owns them.
}

bool SameText(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // The casts matter because tolower is undefined for negative char values.
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace plat
