/*
 * Holds the base of the object tree: three root nodes, a map from full-path hashes to objects, and
 * the looks. The constructor makes the roots and enters them in the map; other objects come in
 * through Enter and are found with Lookup. Clearing an entry nulls its value and keeps the key, so
 * Lookup answers null for cleared and absent hashes alike.
 */
#include "QelGui/Core/ObjectRegistry.h"

#include "QelGui/Core/Look.h"
#include "QelGui/Core/Node.h"

#include <cstring>

namespace QelGui
{
const char* const ObjectRegistry::ROOT_NAMES[ROOT_COUNT] = {"DrawnObjRoot", "PointerObjRoot", "LookRoot"};

ObjectRegistry::ObjectRegistry()
{
    for (std::uint32_t i = 0; i < ROOT_COUNT; ++i)
    {
        m_roots[i] = new Node(ROOT_NAMES[i], nullptr, nullptr, nullptr);
        m_roots[i]->CopyFrom(nullptr);
        m_roots[i]->SetLayer(i);
        Enter(m_roots[i]);
    }
}

ObjectRegistry::~ObjectRegistry()
{
    // A look's node hangs in the object tree, so it is freed by the subtree pass below and not
    // with the look.
    for (std::uint32_t i = 0; i < m_looks.Count(); ++i)
        delete m_looks.At(i);
    m_looks.Clear();
    for (Node*& root : m_roots)
    {
        DeleteSubtree(root);
        root = nullptr;
    }
    m_pathMap.Clear();
}

void ObjectRegistry::DeleteSubtree(BaseObj* object)
{
    const BaseObj::Children& children = object->GetChildren();
    // Children go first: the list being walked is read from object, which must outlive the loop.
    for (std::uint32_t i = 0; i < children.Count(); ++i)
        DeleteSubtree(children.At(i));
    delete object;
}

std::int32_t ObjectRegistry::RootIndexOf(const BaseObj* object) const
{
    for (std::uint32_t i = 0; i < ROOT_COUNT; ++i)
    {
        if (object != nullptr && m_roots[i] == object)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

void ObjectRegistry::Enter(BaseObj* object)
{
    if (object != nullptr)
        m_pathMap.Set(object->GetPathHash(), object);
}

BaseObj* ObjectRegistry::Lookup(std::uint32_t pathHash) const
{
    BaseObj* const* value = m_pathMap.Find(pathHash);
    return value != nullptr ? *value : nullptr;
}

bool ObjectRegistry::ClearEntryOf(const BaseObj* object)
{
    BaseObj** value = m_pathMap.Find(object->GetPathHash());
    if (value == nullptr)
        return true;
    // A later Enter under the same hash may have replaced this object, and that newer entry must
    // survive.
    if (*value != object)
        return false;
    *value = nullptr;
    return true;
}

bool ObjectRegistry::AddLook(Look* look)
{
    if (m_looks.Count() >= LOOK_CAPACITY)
        return false;
    m_looks.InsertAt(m_looks.Count(), look);
    return true;
}

Look* ObjectRegistry::FindLook(const char* name) const
{
    return m_looks.FindByName(name);
}
}
