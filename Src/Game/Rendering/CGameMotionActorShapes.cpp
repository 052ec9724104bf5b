/*
 * Builds simple debug meshes (a box, a cylinder, a ring and a bounds box) and turns them into draw
 * geometry for the current render thread's default bucket. BuildShape works purely in memory: it
 * fills a Shape with vertices, indices and the draw settings that differ by kind. CreateDebugShape
 * then creates GPU geometry of matching size, posts the arrays to it, and combines it with a
 * Property and an effect. A null result means there was no bucket, the kind was unknown or the
 * geometry could not be created.
 */
#include "Rendering/CGameMotionActor.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Common/DebugOutput.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"

namespace
{
constexpr std::uint32_t RIM_POINTS = 32;
constexpr float CYLINDER_HEIGHT = 1.83f;

// Uploaded byte for byte, so the fields must follow the two-element layout in CreateDebugShape: 12
// bytes of position, then 4 of packed colour.
struct ShapeVertex
{
    float position[3];
    std::uint32_t colour;
};
static_assert(sizeof(ShapeVertex) == 16);

// The twelve triangles both boxes share over their own corner numbering.
constexpr std::uint16_t BOX_TRIANGLES[36] = {0, 1, 2, 2, 1, 3, 3, 4, 2, 2, 4, 5, 4, 5, 6, 6, 5, 7,
                                             7, 6, 0, 0, 6, 1, 1, 6, 3, 3, 6, 4, 7, 0, 5, 5, 0, 2};

// {alpha, red, green, blue} of the seven debug colours; an unknown index is red.
std::uint32_t DebugColour(std::int32_t index)
{
    static constexpr float TABLE[7][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}, {0, 0, 0}};
    const float* rgb = TABLE[index >= 0 && index < 7 ? index : 0];
    return ColorToRgba32(1.0f, rgb[0], rgb[1], rgb[2]);
}

// What BuildShape hands to CreateDebugShape. The defaults apply wherever a kind sets nothing else,
// and an empty index list is meaningful: it selects unindexed geometry.
struct Shape
{
    std::vector<ShapeVertex> vertices;
    std::vector<std::uint16_t> indices;
    float radius = 10.0f;
    const char* effect = "DefaultWF";
    std::vector<std::uint32_t> clearedSteps;
    const char* colourName = "COLOR";
};

void AddVertex(Shape& shape, float x, float y, float z, std::uint32_t colour)
{
    shape.vertices.push_back(ShapeVertex{{x, y, z}, colour});
}

// An unknown kind leaves the vertex list empty, which CreateDebugShape takes as nothing to draw.
Shape BuildShape(const MotionActorDesc& desc)
{
    Shape shape;
    const std::uint32_t colour = DebugColour(desc.debugColour);
    const float s = desc.size;
    switch (desc.kind)
    {
    case MotionActorDesc::KIND_DEBUG_BOX:
    {
        // The box stands on its origin instead of being centred on it: size 1 spans -1 to 1 in x
        // and y, and 0 to 2 in z. The corner order must suit BOX_TRIANGLES, whose first two
        // triangles make the side at y = -s from corners 0 to 3.
        const float corners[8][3] = {{-s, -s, 0}, {-s, -s, 2 * s}, {s, -s, 0}, {s, -s, 2 * s},
                                     {s, s, 2 * s}, {s, s, 0},     {-s, s, 2 * s}, {-s, s, 0}};
        for (const float(&corner)[3] : corners)
            AddVertex(shape, corner[0], corner[1], corner[2], colour);
        shape.indices.assign(std::begin(BOX_TRIANGLES), std::end(BOX_TRIANGLES));
        shape.effect = "VertexColor";
        shape.clearedSteps = {18};
        break;
    }
    case MotionActorDesc::KIND_DEBUG_CYLINDER:
    {
        const float step = 2.0f * (4.0f * std::atan(1.0f)) / static_cast<float>(RIM_POINTS);
        // Two layers of one centre and 32 rim points give 66 vertices: centre 0 and rim 1 to 32 at
        // the bottom, centre 33 and rim 34 to 65 at the top. The index code below depends on this
        // order.
        for (const float z : {0.0f, CYLINDER_HEIGHT})
        {
            AddVertex(shape, 0.0f, 0.0f, z, colour);
            for (std::uint32_t i = 0; i < RIM_POINTS; ++i)
                AddVertex(shape, s * std::cos(step * static_cast<float>(i)), s * std::sin(step * static_cast<float>(i)),
                          z, colour);
        }
        // Wraps the rim so that the last segment closes: with first = 1, k = 31 gives vertex 32
        // and k = 32 gives vertex 1 again.
        const auto rim = [](std::uint32_t first, std::uint32_t k) { return first + (k % RIM_POINTS); };
        const auto push = [&shape](std::uint32_t a, std::uint32_t b, std::uint32_t c)
        {
            shape.indices.push_back(static_cast<std::uint16_t>(a));
            shape.indices.push_back(static_cast<std::uint16_t>(b));
            shape.indices.push_back(static_cast<std::uint16_t>(c));
        };
        for (std::uint32_t k = 0; k < RIM_POINTS; ++k)
            push(0, rim(1, k), rim(1, k + 1));
        for (std::uint32_t k = 0; k < RIM_POINTS; ++k)
            push(RIM_POINTS + 1, rim(RIM_POINTS + 2, k), rim(RIM_POINTS + 2, k + 1));
        // Two triangles per segment join the rims. With the two caps that makes 32 + 32 + 64 = 128
        // triangles, or 384 indices.
        for (std::uint32_t k = 0; k < RIM_POINTS; ++k)
        {
            push(rim(1, k), rim(RIM_POINTS + 2, k), rim(RIM_POINTS + 2, k + 1));
            push(rim(1, k), rim(RIM_POINTS + 2, k + 1), rim(1, k + 1));
        }
        shape.clearedSteps = {18};
        break;
    }
    case MotionActorDesc::KIND_RING:
    {
        const float step = 2.0f * (4.0f * std::atan(1.0f)) / static_cast<float>(RIM_POINTS);
        for (std::uint32_t i = 0; i < RIM_POINTS; ++i)
            AddVertex(shape, s * std::cos(step * static_cast<float>(i)), s * std::sin(step * static_cast<float>(i)),
                      0.0f, colour);
        // Repeats point 0, since the ring has no indices that could lead back to it. The 33
        // vertices therefore end where they began.
        AddVertex(shape, s, 0.0f, 0.0f, colour);
        shape.radius = 5000.0f;
        shape.clearedSteps = {18, 3, 16};
        shape.colourName = "COLOR0";
        break;
    }
    case MotionActorDesc::KIND_BOUNDS_BOX:
    {
        // These corners are numbered differently from the debug box, yet BOX_TRIANGLES still
        // covers the six sides with the same winding. Reordering them would break faces.
        const float* lo = desc.boxMin;
        const float* hi = desc.boxMax;
        const float corners[8][3] = {{lo[0], lo[1], hi[2]}, {lo[0], hi[1], hi[2]}, {hi[0], lo[1], hi[2]},
                                     {hi[0], hi[1], hi[2]}, {hi[0], hi[1], lo[2]}, {hi[0], lo[1], lo[2]},
                                     {lo[0], hi[1], lo[2]}, {lo[0], lo[1], lo[2]}};
        for (const float(&corner)[3] : corners)
            AddVertex(shape, corner[0], corner[1], corner[2], colour);
        shape.indices.assign(std::begin(BOX_TRIANGLES), std::end(BOX_TRIANGLES));
        shape.clearedSteps = {3};
        break;
    }
    default:
        break;
    }
    return shape;
}
}

QelRenderer::DrawGeometry* CreateDebugShape(const MotionActorDesc& desc)
{
    CRenderer* renderer = GetCurrentRenderer();
    QelRenderer::RenderThread* thread = renderer != nullptr ? renderer->GetRenderThread() : nullptr;
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    const Shape shape = BuildShape(desc);
    // The bucket is tested only here because BuildShape needs no renderer.
    if (bucket == nullptr || shape.vertices.empty())
        return nullptr;
    const QelRenderer::InputElementDesc layout[2] = {
        QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make(shape.colourName, QelRenderer::FORMAT_COLOUR32),
    };
    const auto vertexCount = static_cast<std::uint32_t>(shape.vertices.size());
    // The indexed call takes a triangle count, not an index count: a box passes 36 / 3 = 12.
    QelRenderer::Geometry* geometry =
        shape.indices.empty()
            ? bucket->CreateVertexGeometry(layout, 2, vertexCount, false)
            : bucket->CreateIndexedGeometry(layout, 2, vertexCount, static_cast<std::uint32_t>(shape.indices.size() / 3),
                                            false);
    if (geometry == nullptr)
        return nullptr;
    bool filled = PostStreamUpload(*thread, geometry, 0, shape.vertices.data(), shape.vertices.size() * sizeof(ShapeVertex));
    // Stream 0 holds the vertices and stream 1 the indices. The upload stands left of && so that
    // the indices are still posted when the vertices failed; a failure is logged and the shape is
    // returned all the same.
    if (!shape.indices.empty())
        filled = PostStreamUpload(*thread, geometry, 1, shape.indices.data(), shape.indices.size() * sizeof(std::uint16_t)) &&
                 filled;
    if (!filled)
        Common::DebugPrint("CreateDebugShape: the buffers of kind %d cannot be filled\n", static_cast<int>(desc.kind));
    geometry->SetRadius(shape.radius);

    QelRenderer::Property property;
    for (std::uint32_t bit : shape.clearedSteps)
        property.ClearStepBit(bit);
    // Only the ring takes modifiers from the description. Its parameters need a material of their
    // own to carry them, which is attached before the caller's modifier.
    if (desc.kind == MotionActorDesc::KIND_RING)
    {
        if (desc.ringParameters != nullptr && desc.ringParameterCount > 0)
        {
            if (QelRenderer::AbstractMaterial* declaration = QelRenderer::AbstractMaterial::Create())
            {
                declaration->AddParameters(desc.ringParameters, static_cast<std::uint32_t>(desc.ringParameterCount));
                property.AttachModifier(declaration);
            }
        }
        if (desc.ringModifier != nullptr)
            property.AttachModifier(desc.ringModifier);
    }
    // An override given for another kind is ignored, and the effect chosen by BuildShape is used.
    QelRenderer::EffectCompiler* effect = desc.kind == MotionActorDesc::KIND_RING && desc.effectOverride != nullptr
                                              ? desc.effectOverride
                                              : bucket->GetEffect(shape.effect, nullptr, false);
    return bucket->CreateDrawGeometry(geometry, effect, &property);
}
