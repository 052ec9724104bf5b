// Src/libs/QelRenderer/Device/VertexDeclarationCache.cpp
#include "QelRenderer/Device/VertexDeclarationCache.h"

namespace QelRenderer
{
DeclarationNode::~DeclarationNode()
{
    // The whole subtree is released first; the children's destructors then repeat the walk and
    // find null declarations.
    ReleaseDeclarations();
    for (const auto& pair : m_next.Pairs())
        delete pair.value;
    for (const auto& pair : m_instances.Pairs())
        delete pair.value;
}

DeclarationNode* DeclarationNode::Child(TMap<std::uint64_t, DeclarationNode*>& map, const InputLayout* layout)
{
    // Shared layouts are unique per declaration, so their addresses key the tree.
    const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(layout));
    if (DeclarationNode** found = map.Find(key))
        return *found;
    auto* node = new DeclarationNode;
    // A new node enters the map with no declaration, so the caller has to build one; later calls
    // with this layout get the same node.
    map.Set(key, node);
    return node;
}

DeclarationNode* DeclarationNode::Next(const InputLayout* layout)
{
    return Child(m_next, layout);
}

DeclarationNode* DeclarationNode::Instance(const InputLayout* layout)
{
    return Child(m_instances, layout);
}

void DeclarationNode::ReleaseDeclarations()
{
    for (const auto& pair : m_next.Pairs())
        pair.value->ReleaseDeclarations();
    for (const auto& pair : m_instances.Pairs())
        pair.value->ReleaseDeclarations();
    if (declaration != nullptr)
        declaration->Release();
    // Clearing the pointer makes a second call harmless and lets CountDeclarations see the node as
    // empty. The refused flag is left as it was, so a refused combination stays refused after a
    // release.
    declaration = nullptr;
}

std::uint32_t DeclarationNode::CountDeclarations() const
{
    std::uint32_t count = declaration != nullptr ? 1 : 0;
    for (const auto& pair : m_next.Pairs())
        count += pair.value->CountDeclarations();
    for (const auto& pair : m_instances.Pairs())
        count += pair.value->CountDeclarations();
    return count;
}
}
