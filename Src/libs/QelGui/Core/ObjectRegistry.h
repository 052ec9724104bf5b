#pragma once  // Src/libs/QelGui/Core/ObjectRegistry.h
#include "Common/Containers/CList.h"
#include "Common/Containers/SortedKeyMap.h"

#include <cstdint>

namespace QelGui
{
class BaseObj;
class Node;
struct Look;

// The three roots of the object tree, the map from full-path hashes to objects and the looks. Main thread.
class ObjectRegistry
{
public:
    static constexpr std::uint32_t ROOT_COUNT = 3;
    static constexpr std::uint32_t DRAWN_ROOT = 0;  // everything drawn
    static constexpr std::uint32_t POINTER_ROOT = 1;  // pointer images
    static constexpr std::uint32_t LOOK_ROOT = 2;  // look prototypes: never found by path
    static constexpr std::uint32_t LOOK_CAPACITY = 128;
    static const char* const ROOT_NAMES[ROOT_COUNT];

    // Makes the roots "DrawnObjRoot", "PointerObjRoot" and "LookRoot" (layers 0, 1, 2), entered in the map.
    ObjectRegistry();
    // Frees the looks and then every root's subtree and the roots, without firing events.
    ~ObjectRegistry();
    ObjectRegistry(const ObjectRegistry&) = delete;
    ObjectRegistry& operator=(const ObjectRegistry&) = delete;

    Node* GetRoot(std::uint32_t index) const { return index < ROOT_COUNT ? m_roots[index] : nullptr; }
    // The root index of object, or -1.
    std::int32_t RootIndexOf(const BaseObj* object) const;

    // Sets the entry of the object's path hash to it (replacing what was there).
    void Enter(BaseObj* object);
    // The map's value for a hash (null when absent or cleared); index [opt] receives its pair index.
    BaseObj* Lookup(std::uint32_t pathHash) const;
    // Clears the entry of object's hash when it holds object; the key stays. False when it holds another.
    bool ClearEntryOf(const BaseObj* object);
    const SortedKeyMap<BaseObj*>& GetPathMap() const { return m_pathMap; }

    // Appends the look; false (and nothing) when the list is full.
    bool AddLook(Look* look);
    Look* FindLook(const char* name) const;
    std::uint32_t GetLookCount() const { return m_looks.Count(); }

private:
    static void DeleteSubtree(BaseObj* object);

    Node* m_roots[ROOT_COUNT] = {};
    SortedKeyMap<BaseObj*> m_pathMap;
    CList<Look*, LOOK_CAPACITY> m_looks;
};
}
