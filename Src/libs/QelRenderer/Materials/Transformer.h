#pragma once  // Src/libs/QelRenderer/Materials/Transformer.h
#include <cstdint>

#include "Common/Math/Matrix4.h"
#include "QelRenderer/Scene/PropertyModifier.h"
#include "QelRenderer/Scene/SceneWorkers.h"

namespace QelRenderer
{
// Feeds a draw its "WORLD" and "PROJECTION" float4x4 parameters from two matrices held by value (identity when
// made), copied as stored. Made with NewTransformer; the matrices change on the render thread through a
// TransformerVisitor.
class Transformer : public PropertyModifier
{
public:
    static constexpr std::uint32_t MATRIX_BYTES = 64;

    // The name hash of "QelRenderer::Transformer", cached.
    static std::uint32_t GetClassTypeId();
    std::uint32_t GetTypeId() const override { return GetClassTypeId(); }

    // Registers a copy command for each of "WORLD" and "PROJECTION" the target's layout holds; true when at
    // least one was registered.
    bool WriteParameters(void* context, const ParameterTarget& target, std::uintptr_t word0,
                         std::uintptr_t word1) override;
    // Nothing of its own is stored: the matrices are set anew before each draw. Flushes the pending objects.
    bool Serialize(Serializer& serializer) override;
    bool Accept(PropertyVisitor& visitor) override;

    // Stores both matrices and marks the modifier changed.
    void SetMatrices(const Math::Matrix4& world, const Math::Matrix4& projection);
    const Math::Matrix4& GetWorld() const { return m_world; }
    const Math::Matrix4& GetProjection() const { return m_projection; }

    // userWord 0 writes WORLD, 1 PROJECTION.
    void WriteMatrix(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);

private:
    Math::Matrix4 m_world;
    Math::Matrix4 m_projection;
};

// Sets its two matrices on the transformers it visits; every other modifier is left alone. Its work item runs in
// lane 1, in order with the frame's draws, so that one buffer drawn twice in a frame takes each draw's matrices.
class TransformerVisitor : public PropertyVisitor
{
public:
    static constexpr std::int32_t WORK_LANE = 1;

    TransformerVisitor() = default;
    TransformerVisitor(const Math::Matrix4& world, const Math::Matrix4& projection)
        : m_world(world), m_projection(projection)
    {
    }
    bool VisitModifier(PropertyModifier* modifier) override;

    Math::Matrix4 m_world;
    Math::Matrix4 m_projection;
};

using TransformerVisitorWorker = VisitorWorker<TransformerVisitor, PropertyModifier>;

// 16-byte aligned, both matrices identity; null without memory.
Transformer* NewTransformer();
// An empty worker for Set; null without memory.
TransformerVisitorWorker* NewTransformerVisitorWorker();
}
