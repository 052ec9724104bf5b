/*
 * Maps name hashes to reference-counted modifiers and attaches them to a Property by group.
 * Registering fills three maps under one lock: the modifier, its group and its text. AttachGroup
 * then walks a group's hashes and looks each one up, so a replaced modifier is picked up by later
 * attachments.
 */
#include "QelRenderer/Materials/MaterialLibrary.h"

#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Scene/Property.h"

namespace QelRenderer
{
namespace
{
using Lock = Common::MT::CScopeLock<Common::CMutex>;
}

std::uint32_t MaterialLibrary::HashOf(const char* name)
{
    return name != nullptr ? NameHash(name) : 0u;
}

void MaterialLibrary::RegisterMaterial(const char* name, PropertyModifier* modifier)
{
    if (modifier == nullptr)
        return;
    const std::uint32_t hash = HashOf(name);
    Lock lock(m_lock);
    // Taking the new reference first keeps a modifier alive when it is registered again under its
    // own name.
    modifier->AddRef();
    auto found = m_materials.find(hash);
    if (found != m_materials.end())
    {
        PropertyModifier* old = found->second;
        found->second = modifier;
        old->Release();
    }
    else
    {
        m_materials.emplace(hash, modifier);
        // A new name founds a group holding just itself; a replacement leaves the group as it is.
        m_groups[hash].push_back(hash);
    }
    m_names[hash] = name != nullptr ? name : "";
}

bool MaterialLibrary::AttachGroup(const char* name, Property* property)
{
    return AttachGroup(HashOf(name), property);
}

bool MaterialLibrary::AttachGroup(std::uint32_t groupHash, Property* property)
{
    Lock lock(m_lock);
    auto group = m_groups.find(groupHash);
    if (group == m_groups.end() || property == nullptr)
        return false;
    for (std::uint32_t member : group->second)
    {
        auto material = m_materials.find(member);
        if (material != m_materials.end())
            property->AttachModifier(material->second);
    }
    return true;
}

void MaterialLibrary::Clear()
{
    Lock lock(m_lock);
    m_groups.clear();
    for (auto& [hash, modifier] : m_materials)
        modifier->Release();
    m_materials.clear();
    m_names.clear();
}

// No reference is added for the caller.
PropertyModifier* MaterialLibrary::Find(const char* name)
{
    Lock lock(m_lock);
    auto found = m_materials.find(HashOf(name));
    return found != m_materials.end() ? found->second : nullptr;
}

const char* MaterialLibrary::GetName(std::uint32_t hash)
{
    Lock lock(m_lock);
    auto found = m_names.find(hash);
    // The text belongs to the map, so Clear or registering the name again can invalidate the
    // pointer.
    return found != m_names.end() ? found->second.c_str() : nullptr;
}

std::uint32_t MaterialLibrary::Count()
{
    Lock lock(m_lock);
    return static_cast<std::uint32_t>(m_materials.size());
}
}
