#pragma once  // Src/libs/QelRenderer/Scene/ObjectFactory.h
#include <cstdint>

namespace QelRenderer
{
class PropertyModifier;

// Makes scene objects by type id when a file is read: one process-wide sorted map from a class's type id to its
// creator. The map is filled once, by the first access to SerializationManager::Get, and only read afterwards.
// Any thread.
class ObjectFactory
{
public:
    static constexpr std::int32_t ONE = -1;

    // count ONE: one object; else an array of count objects in one block (0: an empty block).
    using CreateFunction = void* (*)(std::int32_t count);
    using DestroyFunction = void (*)(void* objects, std::int32_t count);
    struct Creator
    {
        CreateFunction create = nullptr;
        DestroyFunction destroy = nullptr;
    };

    // Replaces an earlier creator of the id. Only during SerializationManager's first access.
    static void Register(std::uint32_t typeId, const Creator& creator);
    static bool HasCreator(std::uint32_t typeId);
    // count ONE: a PropertyModifier* of the class (reference count 0); else the array, 16-byte aligned. Null
    // (logged) for an id without creator or without memory.
    static void* Create(std::uint32_t typeId, std::int32_t count);
    // One object made with count ONE; null is ignored.
    static PropertyModifier* CreateModifier(std::uint32_t typeId);
    // Frees what Create made with that count; a single object that still has references is left to its last
    // Release. False for an id without creator.
    static bool Destroy(std::uint32_t typeId, void* objects, std::int32_t count);

    // Creator of a class default-constructed by new (the classes are 16-byte aligned).
    template <typename T>
    static Creator CreatorOf()
    {
        return Creator{&CreateOf<T>, &DestroyOf<T>};
    }

private:
    template <typename T>
    static void* CreateOf(std::int32_t count);
    template <typename T>
    static void DestroyOf(void* objects, std::int32_t count);
};
}
