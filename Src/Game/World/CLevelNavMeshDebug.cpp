/*
 * Turns the detail meshes kept by the last rebuild into one drawable link for the editor. Each
 * kept mesh is flattened into a list of separate coloured triangles in game axes, uploaded as its
 * own geometry and wrapped in a draw entry. Once the entries are complete, a single link is
 * created, filled, shown and placed in the octree under the octree's lock. The old link goes
 * first, even when no scene is there to build a new one.
 */
#include "World/CLevelNavMesh.h"

#include "World/LevelRenderObject.h"

#include "Common/DebugOutput.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "Rendering/RendererHelpers.h"

#include <recastnavigation/Recast.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
struct DebugVertex
{
    float position[3];
    std::uint8_t color[4];
};
// Twelve bytes of position and four of colour must match the two-element layout given to
// CreateIndexedGeometry; padding would shift every vertex after the first.
static_assert(sizeof(DebugVertex) == 16);
// Indices are 16-bit and no corner is shared, so this allows 21845 triangles, the last index being
// 65534.
constexpr std::size_t MAX_DEBUG_VERTICES = 65535;
}

void CLevelNavMesh::DebugMeshColor(std::uint32_t index, std::uint8_t outColor[4])
{
    // Index 7 gives 2 * 67 + 441 + 64 = 639, so red 127; it is odd, so green 159; blue is 66 + 266
    // + 64 = 396, so 140.
    outColor[0] = static_cast<std::uint8_t>(((index / 3) * 67 + 63 * index + 64) % 256);
    outColor[1] = static_cast<std::uint8_t>(index % 2 == 1 ? 159 : 64);
    outColor[2] = static_cast<std::uint8_t>(((index / 5) * 66 + 38 * index + 64) % 256);
    outColor[3] = 100;
}

void CLevelNavMesh::BuildDebugMesh()
{
    LevelRender::DestroyLink(m_debugLink);
    const LevelRender::Scene scene = LevelRender::Current();
    if (!scene.IsComplete())
        return;
    const QelRenderer::InputElementDesc layout[2] = {
        QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("COLOR", QelRenderer::FORMAT_COLOUR32),
    };
    QelRenderer::EffectCompiler* effect = scene.bucket->GetEffect("VertexColor", nullptr, false);
    std::vector<QelRenderer::Node> entries;
    for (std::uint32_t i = 0; i < m_detailMeshes.Count(); ++i)
    {
        const rcPolyMeshDetail* detail = m_detailMeshes.At(i);
        std::vector<DebugVertex> vertices;
        DebugVertex vertex{};
        DebugMeshColor(i, vertex.color);
        for (int m = 0; detail != nullptr && m < detail->nmeshes; ++m)
        {
            // Recast stores four numbers per submesh: first vertex, vertex count, first triangle,
            // triangle count.
            const unsigned int* sub = &detail->meshes[m * 4];
            for (unsigned int t = 0; t < sub[3]; ++t)
            {
                // A triangle takes four bytes: three corners counted from the submesh's first
                // vertex, then edge flags, which are not needed here.
                const unsigned char* triangle = &detail->tris[(sub[2] + t) * 4];
                for (int k = 0; k < 3; ++k)
                {
                    const Math::LocalVector3 point = FromMesh(&detail->verts[(sub[0] + triangle[k]) * 3]);
                    vertex.position[0] = point.x;
                    vertex.position[1] = point.y;
                    vertex.position[2] = point.z;
                    vertices.push_back(vertex);
                }
            }
        }
        // A null or empty mesh is skipped but still uses up its index, so the colours of the
        // others do not move.
        if (vertices.empty())
            continue;
        if (vertices.size() > MAX_DEBUG_VERTICES)
        {
            Common::DebugPrint("BuildDebugMesh: detail mesh %u has %zu points; it is not drawn\n", i, vertices.size());
            continue;
        }
        const auto count = static_cast<std::uint32_t>(vertices.size());
        QelRenderer::Geometry* geometry = scene.bucket->CreateIndexedGeometry(layout, 2, count, count / 3, false);
        if (geometry == nullptr)
            continue;
        std::vector<std::uint16_t> indices(count);
        for (std::uint32_t k = 0; k < count; ++k)
            indices[k] = static_cast<std::uint16_t>(k);
        // Vertices hold level positions, so the radius is measured from the origin and reaches the
        // farthest corner.
        float radius = 0.0f;
        for (const DebugVertex& v : vertices)
            radius = std::max(radius, std::sqrt(v.position[0] * v.position[0] + v.position[1] * v.position[1] +
                                                v.position[2] * v.position[2]));
        PostStreamUpload(*scene.thread, geometry, 0, vertices.data(), vertices.size() * sizeof(DebugVertex));
        PostStreamUpload(*scene.thread, geometry, 1, indices.data(), indices.size() * sizeof(std::uint16_t));
        geometry->SetRadius(radius);
        QelRenderer::Property empty;
        QelRenderer::Node entry;
        entry.drawGeometry = scene.bucket->CreateDrawGeometry(geometry, effect, &empty);
        if (entry.drawGeometry != nullptr)
            entries.push_back(entry);
    }
    m_debugLink = scene.octree->CreateLink();
    if (m_debugLink == nullptr)
        return;
    m_debugLink->SetName(*scene.bucket, "WalkableNavMesh");
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*scene.octree);
    for (const QelRenderer::Node& entry : entries)
        m_debugLink->AddDrawEntry(entry);
    m_debugLink->Show();
    scene.octree->UpdateLinkPlacement(m_debugLink);
}
