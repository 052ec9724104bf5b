#pragma once  // Src/libs/QelRenderer/Device/VertexDeclarationCache.h
#include <cstdint>

#include "Platform/D3D9/D3D9.h"
#include "QelRenderer/Core/TMap.h"

namespace QelRenderer
{
class InputLayout;

// A node of the vertex-declaration cache: the root is keyed by a geometry's first stream layout, the node of
// stream k holds the nodes of stream k + 1, and a last, optional level holds the instance layouts apart (so a
// geometry of streams A, B with instances C never meets one of streams A, B, C). Each node holds at most one
// declaration. Owns its children; render thread.
struct DeclarationNode
{
    DeclarationNode() = default;
    ~DeclarationNode();
    DeclarationNode(const DeclarationNode&) = delete;
    DeclarationNode& operator=(const DeclarationNode&) = delete;

    // The child for the next stream's (or the instance's) layout, made when missing.
    DeclarationNode* Next(const InputLayout* layout);
    DeclarationNode* Instance(const InputLayout* layout);
    // Releases every declaration below and in this node, depth first; the nodes stay.
    void ReleaseDeclarations();
    std::uint32_t CountDeclarations() const;

    D3D9::IDirect3DVertexDeclaration9* declaration = nullptr;
    bool refused = false;  // no declaration can be built for this combination (logged once)

private:
    static DeclarationNode* Child(TMap<std::uint64_t, DeclarationNode*>& map, const InputLayout* layout);

    TMap<std::uint64_t, DeclarationNode*> m_next;
    TMap<std::uint64_t, DeclarationNode*> m_instances;
};
}
