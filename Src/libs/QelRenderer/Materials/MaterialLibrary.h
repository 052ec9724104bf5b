#pragma once  // Src/libs/QelRenderer/Materials/MaterialLibrary.h
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Common/Mutex.h"

namespace QelRenderer
{
class Property;
class PropertyModifier;

// The render thread's named modifiers (materials, abstract materials, texture holders) through which the game
// pushes frame-wide values to draws: a modifier per name hash (one reference each) and groups of names that are
// attached to Properties together. Any thread, under the library's lock.
class MaterialLibrary
{
public:
    MaterialLibrary() = default;
    MaterialLibrary(const MaterialLibrary&) = delete;
    MaterialLibrary& operator=(const MaterialLibrary&) = delete;
    ~MaterialLibrary() { Clear(); }

    // Registers the modifier under the name's hash (0 for null); one already there is replaced (the new one is
    // referenced before the old one is released). The name is copied. Null modifiers are ignored.
    void RegisterMaterial(const char* name, PropertyModifier* modifier);
    // Attaches every member of the group to the Property; false for an unknown group or a null Property.
    bool AttachGroup(const char* name, Property* property);
    bool AttachGroup(std::uint32_t groupHash, Property* property);
    // Releases every modifier and empties the library.
    void Clear();

    PropertyModifier* Find(const char* name);
    // The name as registered; null when none is registered under the hash.
    const char* GetName(std::uint32_t hash);
    std::uint32_t Count();

    static std::uint32_t HashOf(const char* name);

private:
    Common::CMutex m_lock;
    std::map<std::uint32_t, PropertyModifier*> m_materials;
    std::map<std::uint32_t, std::vector<std::uint32_t>> m_groups;
    std::map<std::uint32_t, std::string> m_names;
};
}
