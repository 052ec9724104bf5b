/*
 * Builds two position-only meshes for the world, a sphere of radius 1 and a cube of side 1, and
 * hands them out as renderer geometries. The sphere starts as an icosahedron, is split once and
 * then pushed out to the radius; the cube is a fixed table. Both end in PostPositionMesh, which
 * creates the geometry in the world's bucket and posts its vertex and index data to the render
 * thread. Finished geometries stay in the world's members, the sphere under its key, and are
 * reused; a failed creation is not remembered, so the next call tries again.
 */
#include "World/CWorld.h"

#include "Common/DebugOutput.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
// The split icosahedron has 12 corners and 30 edge midpoints, 42 vertices in all; PostPositionMesh
// fills the other 18 slots with zeros, which no index refers to.
constexpr std::uint32_t SPHERE_VERTEX_SLOTS = 60;
// Exactly the 20 icosahedron faces times 4. A smaller value would make SubdivideTriangles leave
// the mesh unsplit without any message.
constexpr std::uint32_t SPHERE_TRIANGLES = 80;
constexpr float BOX_RADIUS = 50.0f;

using Point = std::array<float, 3>;
using Triangle = std::array<std::uint16_t, 3>;

// Every edge gets a midpoint vertex numbered after the highest vertex in the order of the sorted edge keys; each
// triangle becomes four, written from the last to the first. Nothing when the capacities are too small.
void SubdivideTriangles(std::vector<Point>& vertices, std::vector<Triangle>& triangles, std::size_t vertexCapacity,
                        std::size_t triangleCapacity)
{
    if (triangleCapacity < triangles.size() * 4)
        return;
    std::vector<std::uint32_t> edges;
    std::uint16_t highest = 0;
    for (const Triangle& t : triangles)
    {
        for (int k = 0; k < 3; ++k)
        {
            const std::uint16_t a = t[k];
            const std::uint16_t b = t[(k + 1) % 3];
            // The smaller index goes into the high half, so an edge shared by two triangles gives
            // the same key from either direction and std::unique leaves one midpoint for it.
            edges.push_back((std::uint32_t(std::min(a, b)) << 16) | std::max(a, b));
            // Taking only the edge's first end is enough, since each corner of a triangle is the
            // first end of one of its three edges.
            highest = std::max(highest, a);
        }
    }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    if (vertexCapacity < edges.size() + highest + 1u)
        return;
    // All growth happens here, before the loop takes references into the vector; growing inside
    // the loop could leave them dangling.
    vertices.resize(highest + 1u + edges.size());
    for (std::size_t k = 0; k < edges.size(); ++k)
    {
        const Point& a = vertices[edges[k] >> 16];
        const Point& b = vertices[edges[k] & 0xFFFFu];
        vertices[highest + 1 + k] = {(a[0] + b[0]) * 0.5f, (a[1] + b[1]) * 0.5f, (a[2] + b[2]) * 0.5f};
    }
    const auto midpoint = [&](std::uint16_t a, std::uint16_t b) {
        const std::uint32_t key = (std::uint32_t(std::min(a, b)) << 16) | std::max(a, b);
        // A midpoint's index is its edge's rank in the sorted keys after the highest corner. On
        // the icosahedron the corners end at 11 and the lowest key is edge 0-3, so that midpoint
        // is 12, edge 0-5 gives 13 and edge 0-6 gives 14.
        return static_cast<std::uint16_t>(highest + 1 + (std::lower_bound(edges.begin(), edges.end(), key) - edges.begin()));
    };
    std::vector<Triangle> result(triangles.size() * 4);
    for (std::size_t i = triangles.size(); i-- > 0;)
    {
        const auto [a, b, c] = triangles[i];
        const std::uint16_t ab = midpoint(a, b), bc = midpoint(b, c), ac = midpoint(a, c);
        // Three corner triangles and the middle one, all wound like the original. Face {0, 5, 6}
        // starts with {0, 13, 14}.
        result[4 * i] = {a, ab, ac};
        result[4 * i + 1] = {b, bc, ab};
        result[4 * i + 2] = {c, ac, bc};
        result[4 * i + 3] = {ab, bc, ac};
    }
    triangles = std::move(result);
}

// An indexed geometry of positions in the bucket, its two streams posted; null when it cannot be made.
QelRenderer::Geometry* PostPositionMesh(QelRenderer::Bucket& bucket, QelRenderer::RenderThread& thread,
                                        const std::vector<Point>& vertices, std::uint32_t vertexSlots,
                                        const std::vector<Triangle>& triangles, float radius, const char* what)
{
    const QelRenderer::InputElementDesc layout[1] = {
        QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3)};
    QelRenderer::Geometry* geometry =
        bucket.CreateIndexedGeometry(layout, 1, vertexSlots, static_cast<std::uint32_t>(triangles.size()), false);
    if (geometry == nullptr)
    {
        Common::DebugPrint("CWorld: the %s cannot be made\n", what);
        return nullptr;
    }
    // The upload covers every slot the geometry was created with, so the copy is padded to
    // vertexSlots; a longer list would be cut.
    std::vector<Point> filled = vertices;
    filled.resize(vertexSlots, Point{0.0f, 0.0f, 0.0f});
    // A failed post is only logged and the geometry is still returned. When stream 0 fails, stream
    // 1 is not tried.
    if (!PostStreamUpload(thread, geometry, 0, filled.data(), filled.size() * sizeof(Point)) ||
        !PostStreamUpload(thread, geometry, 1, triangles.data(), triangles.size() * sizeof(Triangle)))
        Common::DebugPrint("CWorld: the %s's buffers cannot be filled\n", what);
    geometry->SetRadius(radius);
    return geometry;
}
}

void CWorld::BuildUnitSphere(std::vector<std::array<float, 3>>& outVertices,
                             std::vector<std::array<std::uint16_t, 3>>& outTriangles)
{
    const float phi = (std::sqrt(5.0f) + 1.0f) / 2.0f;
    outVertices = {{-phi, 1, 0}, {phi, 1, 0}, {phi, -1, 0}, {-phi, -1, 0}, {0, -phi, 1}, {0, phi, 1},
                   {0, phi, -1}, {0, -phi, -1}, {1, 0, -phi}, {1, 0, phi}, {-1, 0, phi}, {-1, 0, -phi}};
    outTriangles = {{0, 5, 6}, {1, 6, 5}, {2, 4, 7}, {3, 7, 4}, {4, 9, 10}, {5, 10, 9}, {6, 8, 11},
                    {7, 11, 8}, {8, 1, 2}, {9, 2, 1}, {10, 0, 3}, {11, 3, 0}, {5, 9, 1}, {5, 0, 10},
                    {9, 4, 2}, {3, 4, 10}, {6, 1, 8}, {6, 11, 0}, {8, 2, 7}, {11, 7, 3}};
    SubdivideTriangles(outVertices, outTriangles, SPHERE_VERTEX_SLOTS, SPHERE_TRIANGLES);
    // Midpoints lie inside the sphere until this step: corners 0 and 3 average to (-phi, 0, 0), of
    // length about 1.618, which becomes (-1, 0, 0).
    for (Point& p : outVertices)
    {
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        for (float& c : p)
            c /= length;
    }
}

QelRenderer::Geometry* CWorld::GetSharedGeometry(std::uint32_t key)
{
    // The key only selects the cache entry; every key gets the same sphere shape, as a geometry of
    // its own.
    if (const auto found = m_sharedGeometries.find(key); found != m_sharedGeometries.end())
        return found->second;
    CRenderer* renderer = GetCurrentRenderer();
    QelRenderer::RenderThread* thread = renderer != nullptr ? renderer->GetRenderThread() : nullptr;
    if (m_bucket == nullptr || thread == nullptr)
        return nullptr;
    std::vector<Point> vertices;
    std::vector<Triangle> triangles;
    BuildUnitSphere(vertices, triangles);
    QelRenderer::Geometry* sphere =
        PostPositionMesh(*m_bucket, *thread, vertices, SPHERE_VERTEX_SLOTS, triangles, 1.0f, "shared sphere");
    if (sphere != nullptr)
        m_sharedGeometries[key] = sphere;
    return sphere;
}

QelRenderer::Geometry* CWorld::CreateBoxMesh()
{
    CRenderer* renderer = GetCurrentRenderer();
    QelRenderer::RenderThread* thread = renderer != nullptr ? renderer->GetRenderThread() : nullptr;
    // An existing box is returned even when there is no renderer now; without one and without a
    // box the result is null.
    if (m_boxMesh != nullptr || m_bucket == nullptr || thread == nullptr)
        return m_boxMesh;
    const std::vector<Point> vertices = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},
                                         {-0.5f, 0.5f, -0.5f},  {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f},
                                         {0.5f, 0.5f, 0.5f},    {-0.5f, 0.5f, 0.5f}};
    const std::vector<Triangle> triangles = {{3, 2, 1}, {1, 0, 3}, {1, 2, 6}, {6, 5, 1}, {2, 3, 7}, {7, 6, 2},
                                             {3, 0, 4}, {4, 7, 3}, {0, 1, 5}, {5, 4, 0}, {6, 7, 4}, {4, 5, 6}};
    m_boxMesh = PostPositionMesh(*m_bucket, *thread, vertices, 8, triangles, BOX_RADIUS, "box mesh");
    return m_boxMesh;
}
