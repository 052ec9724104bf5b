/*
 * Makes a lake by flooding the ground's height grid from a source point and drawing the wet
 * triangles as one mesh. Build copies the heights, Fill selects the connected triangles, the
 * corners in use are renumbered into a compact vertex list, and Upload passes the result to the
 * renderer. Triangles are known by number, two to a grid cell, and TriangleVertices and Neighbours
 * must agree on that numbering. The Link and geometry are kept between builds; a build that finds
 * no lake empties the mesh and hides the Link.
 */
#include "World/CWaterLake.h"

#include "World/CGround.h"
#include "World/CHeightMap.h"

#include "Common/DebugOutput.h"
#include "Common/Math/FixedVector3.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"

#include <cstring>

#include <cmath>
#include <limits>

namespace
{
constexpr std::int32_t FORMAT_FLOAT2 = 115;

QelRenderer::RenderThread* RunningRenderThread()
{
    CRenderer* renderer = GetCurrentRenderer();
    return renderer != nullptr ? renderer->GetRenderThread() : nullptr;
}

// One corner strictly below the level is enough, so triangles crossed by the shoreline belong to
// the lake. A corner exactly at the level does not count.
bool IsWet(const std::vector<float>& heights, std::uint32_t gw, float level, std::uint32_t triangle)
{
    std::uint32_t v[3];
    CWaterLake::TriangleVertices(triangle, gw, v);
    return level > heights[v[0]] || level > heights[v[1]] || level > heights[v[2]];
}

// The partner in the cell, then the horizontal and the vertical neighbour where they exist; the count of them.
std::uint32_t Neighbours(std::uint32_t t, std::uint32_t gw, std::uint32_t gh, std::uint32_t out[3])
{
    // Cells run row by row with gw - 1 in each. With gw = 4, triangle 9 is the second one of cell
    // 4, at column 1 and row 1, an even cell. Its neighbours are 8 in the same cell, 7 to the left
    // and, if there is a further row, 14.
    const std::uint32_t cell = t / 2;
    const std::uint32_t c = cell % (gw - 1);
    const std::uint32_t r = cell / (gw - 1);
    const bool odd = (r + c) % 2 == 1;
    const bool second = t % 2 == 1;
    const std::uint32_t row = 2 * (gw - 1);
    std::uint32_t count = 0;
    // Flipping the lowest bit swaps the two triangles of a cell, such as 8 and 9.
    out[count++] = t ^ 1u;
    // The second triangle of an odd cell and the first of an even one reach right; the others left.
    if (odd == second)
    {
        if (c != gw - 2)
            out[count++] = t + 2;
    }
    else if (c != 0)
        out[count++] = t - 2;
    // The first triangle of a cell borders the row before it, the second the row after it. Across
    // that edge lies the other half of the cell, hence the extra 1; sideways the half stays the
    // same, so 2 is enough.
    if (second)
    {
        if (r != gh - 2)
            out[count++] = t + row - 1;
    }
    else if (r != 0)
        out[count++] = t - row + 1;
    return count;
}
}

// Corner d and corner b lie in the same column, one row apart. Even cells are split from d to b +
// 1, odd ones from d + 1 to b, the alternation that Neighbours relies on. With gw = 4, triangle 9
// has d = 5 and b = 9 and gives 5, 10, 9. The corner order winds all four cases the same way, so
// their normals point to the same side.
void CWaterLake::TriangleVertices(std::uint32_t triangle, std::uint32_t gw, std::uint32_t out[3])
{
    const std::uint32_t cell = triangle / 2;
    const std::uint32_t c = cell % (gw - 1);
    const std::uint32_t r = cell / (gw - 1);
    const std::uint32_t d = r * gw + c;
    const std::uint32_t b = d + gw;
    const bool odd = (r + c) % 2 == 1;
    const bool second = triangle % 2 == 1;
    const std::uint32_t table[4][3] = {{b + 1, d, d + 1}, {d, b + 1, b}, {d + 1, b, d}, {b, d + 1, b + 1}};
    const std::uint32_t* chosen = table[(odd ? 2 : 0) + (second ? 1 : 0)];
    out[0] = chosen[0];
    out[1] = chosen[1];
    out[2] = chosen[2];
}

// Floods outward in fronts from the start triangle and writes one byte per triangle, 1 for
// selected. It returns false with nothing selected when the start is dry or when more than
// MAX_FILL triangles enter the fronts. The grid must be at least 2 x 2 and the start a valid
// triangle number.
bool CWaterLake::Fill(const std::vector<float>& heights, std::uint32_t gw, std::uint32_t gh, float level,
                      std::uint32_t start, std::vector<std::uint8_t>& outSelection)
{
    outSelection.assign(static_cast<std::size_t>(2) * (gw - 1) * (gh - 1), 0);
    if (!IsWet(heights, gw, level, start))
        return false;
    std::vector<std::uint32_t> front;
    std::vector<std::uint32_t> next;
    front.reserve(FRONT_SIZE);
    next.reserve(FRONT_SIZE);
    outSelection[start] = 1;
    front.push_back(start);
    std::uint32_t total = 0;
    while (!front.empty())
    {
        total += static_cast<std::uint32_t>(front.size());
        if (total > MAX_FILL)
        {
            outSelection.assign(outSelection.size(), 0);
            return false;
        }
        next.clear();
        for (std::uint32_t t : front)
        {
            // Limits the next front: once it is full, the rest of this front stays selected but is
            // not expanded. As the test comes before up to three additions, the front can pass the
            // limit by at most 2.
            if (next.size() >= FRONT_LIMIT)
                break;
            std::uint32_t around[3];
            const std::uint32_t count = Neighbours(t, gw, gh, around);
            for (std::uint32_t i = 0; i < count; ++i)
            {
                if (outSelection[around[i]] == 0 && IsWet(heights, gw, level, around[i]))
                    next.push_back(around[i]);
            }
            // Neighbours are marked whether wet or dry, right after the test, so no triangle
            // enters a front twice and the total counts each one once.
            for (std::uint32_t i = 0; i < count; ++i)
                outSelection[around[i]] = 1;
        }
        front.swap(next);
    }
    // Visiting marked the dry triangles at the shore too.
    for (std::uint32_t t = 0; t < outSelection.size(); ++t)
    {
        if (outSelection[t] != 0 && !IsWet(heights, gw, level, t))
            outSelection[t] = 0;
    }
    return true;
}

CWaterSource::~CWaterSource()
{
    if (m_link != nullptr && m_octree != nullptr)
    {
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_octree);
        m_octree->DestroyLink(m_link);
    }
    m_link = nullptr;
}

// The Link is kept for the next lake; only its visibility and its placement in the octree change.
void CWaterSource::Hide()
{
    if (m_link == nullptr || m_octree == nullptr)
        return;
    m_link->Hide();
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_octree);
    m_octree->UpdateLinkPlacement(m_link);
}

// The geometry and its recorded counts stay, so a later lake of the same size can still rewrite
// the existing buffers.
void CWaterLake::Clear()
{
    m_mesh = Mesh{};
    Hide();
}

// The one draw entry: the lake geometry with "WaterLake" and a copy of the water material's draw state, whose
// modifiers the copy holds a reference on.
bool CWaterLake::ApplyMaterial(QelRenderer::Bucket& bucket)
{
    const QelRenderer::Property* material = m_world->GetWaterMaterialProperty(static_cast<std::int32_t>(m_materialId));
    QelRenderer::DrawGeometry* draw = bucket.CreateDrawGeometry(m_geometry, m_effect, material);
    if (draw == nullptr)
    {
        Common::DebugPrint("CWaterLake: no draw item for the lake\n");
        return false;
    }
    ReferenceSharedModifiers(draw->GetProperty());
    // The water material's values reach the effect only through the copy's own parameter buffers.
    if (!draw->GetProperty().BuildParameterBuffers(bucket))
        Common::DebugPrint("CWaterLake: the lake's material values have no buffers; it draws without them\n");
    // Removing the old entry and adding the new one happen under one lock, so code that takes the
    // same lock never finds the Link in between without an entry.
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_octree);
    m_link->ClearDrawEntries();
    QelRenderer::Node entry;
    entry.drawGeometry = draw;
    m_link->AddDrawEntry(entry);
    return true;
}

// Brings m_mesh to the renderer in one of three ways: a first lake creates the geometry and its
// material, changed counts get new buffers, and equal counts overwrite the present ones. Without a
// render thread, bucket or octree it returns early, and the mesh is still kept in main memory.
void CWaterLake::Upload(bool sameCounts)
{
    QelRenderer::RenderThread* thread = RunningRenderThread();
    QelRenderer::Bucket* bucket = m_world != nullptr ? m_world->GetBucket() : nullptr;
    QelRenderer::LOctreeRoot* octree = m_world != nullptr ? m_world->GetOctree() : nullptr;
    if (thread == nullptr || bucket == nullptr || octree == nullptr)
        return;
    if (m_link == nullptr)
    {
        m_link = octree->CreateLink();
        if (m_link == nullptr)
        {
            Common::DebugPrint("CWaterLake: no Link for the lake\n");
            return;
        }
        // Remembered so that Hide and the destructor can reach the octree without going through
        // the world.
        m_octree = octree;
        m_link->SetName(*bucket, "WaterSource");
    }
    if (m_effect == nullptr)
        m_effect = thread->GetDefaultBucket()->GetEffect("WaterLake", "", false);
    // The vertices are copied as raw bytes, so the struct must match the layout below: 12 for the
    // position, 12 for the normal and 8 for the texture coordinates.
    static_assert(sizeof(Vertex) == 32);
    const std::uint32_t n = static_cast<std::uint32_t>(m_mesh.vertices.size());
    const std::uint32_t m = static_cast<std::uint32_t>(m_mesh.indices.size() / 3);
    const std::size_t vertexBytes = m_mesh.vertices.size() * sizeof(Vertex);
    const std::size_t indexBytes = m_mesh.indices.size() * sizeof(std::uint16_t);
    if (m_geometry == nullptr || !sameCounts)
    {
        if (m_geometry == nullptr)
        {
            const QelRenderer::InputElementDesc layout[3] = {
                QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
                QelRenderer::InputElementDesc::Make("NORMAL", QelRenderer::FORMAT_FLOAT3),
                QelRenderer::InputElementDesc::Make("TEXCOORD0", FORMAT_FLOAT2),
            };
            m_geometry = bucket->CreateIndexedGeometry(layout, 3, n, m, true);
            if (m_geometry == nullptr || !ApplyMaterial(*bucket))
            {
                Common::DebugPrint("CWaterLake: no geometry for the lake\n");
                return;
            }
            PostStreamUpload(*thread, m_geometry, 0, m_mesh.vertices.data(), vertexBytes);
            PostStreamUpload(*thread, m_geometry, 1, m_mesh.indices.data(), indexBytes);
        }
        else
        {
            // In stream order, vertices before indices: 4 vertices and 2 triangles give 4 and 6.
            // The count change further down takes triangles instead, so it gets m and not 3 * m.
            const std::uint32_t counts[2] = {n, 3 * m};
            QelRenderer::BufferReference* fresh[2] = {};
            if (!thread->CreateBuffersLike(m_geometry, counts, fresh, 2))
            {
                Common::DebugPrint("CWaterLake: no buffers for %u vertices and %u triangles\n", n, m);
                return;
            }
            const void* sources[2] = {m_mesh.vertices.data(), m_mesh.indices.data()};
            const std::size_t sizes[2] = {vertexBytes, indexBytes};
            for (int i = 0; i < 2; ++i)
            {
                QelRenderer::BufferUpdate* update = thread->NewBufferUpdate(fresh[i], 0, 0, 0, 0);
                // An update smaller than the data would be overrun by the copy, so it is freed and
                // not posted.
                if (update != nullptr && static_cast<std::size_t>(update->size) >= sizes[i])
                {
                    std::memcpy(update->data, sources[i], sizes[i]);
                    thread->PostUpdateBuffer(update, true);
                }
                else
                    QelRenderer::FreeBufferUpdate(update);
            }
            // Posted after the uploads, so the new buffers have their contents requested before
            // they take the place of the old ones.
            thread->PostReplaceBuffers(m_geometry, fresh, 2);
            thread->PostChangeGeometryCount(m_link, 0, static_cast<std::int32_t>(m),
                                            static_cast<std::int32_t>(n));
        }
    }
    else
    {
        PostStreamUpload(*thread, m_geometry, 0, m_mesh.vertices.data(), vertexBytes);
        PostStreamUpload(*thread, m_geometry, 1, m_mesh.indices.data(), indexBytes);
    }
    // All three ways end here. The vertices are relative to the mesh's centre, so the Link has to
    // be moved there each time, even when the buffers were only rewritten.
    m_geometry->SetRadius(m_mesh.radius);
    m_link->SetPosition(Math::FixedVector3::FromLocal(m_mesh.centre));
    m_link->Show();
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*m_octree);
    m_octree->UpdateLinkPlacement(m_link);
}

// Works out the lake anew from the source position, whose z is the water level. The position and
// the build count are recorded even if no lake results. Each early exit goes through Clear, so an
// earlier lake does not stay visible.
void CWaterLake::Build(const Math::LocalVector3& position)
{
    m_sourcePosition = position;
    ++m_buildCount;
    const CHeightMap* map = m_ground != nullptr ? m_ground->GetHeightMap() : nullptr;
    // A grid narrower than 2 has no cells, and the triangle numbering divides by gw - 1.
    if (map == nullptr || map->GetGridWidth() < 2 || map->GetGridHeight() < 2)
    {
        Clear();
        return;
    }
    const std::uint32_t gw = map->GetGridWidth();
    const std::uint32_t gh = map->GetGridHeight();
    const float width = static_cast<float>(m_ground->GetWidth());
    const float height = static_cast<float>(m_ground->GetHeight());
    // The ground is centred on the origin, so x runs from -width / 2 to width / 2: with a width of
    // 200, x = 50 gives u = 0.75.
    const float u = (position.x + width / 2.0f) / width;
    const float v = (position.y + height / 2.0f) / height;
    // Written as a negated range test so that a NaN, as from 0 / 0 on a ground without size, is
    // refused too.
    if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f))
    {
        Common::DebugPrint("CWaterLake: the lake at (%f, %f) lies outside the %u x %u ground; nothing drawn\n",
                           position.x, position.y, m_ground->GetWidth(), m_ground->GetHeight());
        Clear();
        return;
    }
    // The high edges belong to the last cell.
    const std::uint32_t c = std::min(static_cast<std::uint32_t>(u * static_cast<float>(gw - 1)), gw - 2);
    // With gh = 5, v = 0.6 gives row 2, while v = 1 would give row 4 and is held at 3.
    const std::uint32_t r = std::min(static_cast<std::uint32_t>(v * static_cast<float>(gh - 1)), gh - 2);
    // Stored row by row, the same order in which TriangleVertices numbers the corners.
    std::vector<float> heights(static_cast<std::size_t>(gw) * gh);
    for (std::uint32_t j = 0; j < gh; ++j)
    {
        for (std::uint32_t i = 0; i < gw; ++i)
            heights[static_cast<std::size_t>(j) * gw + i] = map->GetHeightAt(i, j);
    }
    const float level = position.z;
    std::vector<std::uint8_t> selection;
    // The flood starts from the first triangle of the source's cell, whichever half the point lies
    // in. With gw = 5, column 3 and row 2 give triangle 2 * (3 + 4 * 2) = 22.
    if (!Fill(heights, gw, gh, level, 2 * (c + (gw - 1) * r), selection))
    {
        Clear();
        return;
    }
    std::size_t selected = 0;
    for (std::uint8_t mark : selection)
        selected += mark;
    // If all triangles are wet, the water has no shore on this ground, and no lake is drawn.
    if (selected == selection.size())
    {
        Clear();
        return;
    }
    // Maps grid corners to mesh vertices in two passes: corners in use go from -1 to 0, then each
    // 0 gets the next free number in grid order. If only corners 5, 6 and 9 are used, they become
    // 0, 1 and 2.
    std::vector<std::int32_t> numbers(heights.size(), -1);
    for (std::uint32_t t = 0; t < selection.size(); ++t)
    {
        if (selection[t] == 0)
            continue;
        std::uint32_t corners[3];
        TriangleVertices(t, gw, corners);
        for (std::uint32_t corner : corners)
            numbers[corner] = 0;
    }
    std::size_t used = 0;
    for (std::int32_t& number : numbers)
    {
        if (number == 0)
            number = static_cast<std::int32_t>(used++);
    }
    if (used == 0 || selected == 0)
    {
        Clear();
        return;
    }
    if (used > MAX_VERTICES)
    {
        Common::DebugPrint("CWaterLake: the lake at (%f, %f) needs %zu vertices, more than 16-bit indices name; "
                           "nothing drawn\n",
                           position.x, position.y, used);
        Clear();
        return;
    }
    Mesh mesh;
    mesh.vertices.resize(used);
    const CConstantZFinder finder(level);
    Math::LocalVector3 low{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::max()};
    // The box starts inside out, so the first vertex sets both corners.
    Math::LocalVector3 high{-low.x, -low.y, -low.z};
    for (std::uint32_t j = 0; j < gh; ++j)
    {
        for (std::uint32_t i = 0; i < gw; ++i)
        {
            const std::uint32_t index = j * gw + i;
            if (numbers[index] < 0)
                continue;
            // The reverse of the mapping to u and v: with a width of 200 and gw = 5, column 3 lies
            // at x = -100 + 3 * 200 / 4 = 50.
            const float y = -height / 2.0f + static_cast<float>(j) * height / static_cast<float>(gh - 1);
            const float x = -width / 2.0f + static_cast<float>(i) * width / static_cast<float>(gw - 1);
            const Math::LocalVector3 p = finder.FindVertex(x, y, index);
            Vertex& vertex = mesh.vertices[static_cast<std::size_t>(numbers[index])];
            vertex.position[0] = p.x;
            vertex.position[1] = p.y;
            vertex.position[2] = p.z;
            // Taken before the centre is subtracted, so the texture coordinates follow the place
            // on the ground and do not shift when the lake's centre does.
            vertex.uv[0] = p.x;
            vertex.uv[1] = p.y;
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
    }
    mesh.centre = low.Add(high).Scale(0.5f);
    for (Vertex& vertex : mesh.vertices)
    {
        vertex.position[0] -= mesh.centre.x;
        vertex.position[1] -= mesh.centre.y;
        vertex.position[2] -= mesh.centre.z;
    }
    mesh.indices.reserve(selected * 3);
    const auto at = [&](std::uint16_t i) {
        const Vertex& v = mesh.vertices[i];
        return Math::LocalVector3{v.position[0], v.position[1], v.position[2]};
    };
    for (std::uint32_t t = 0; t < selection.size(); ++t)
    {
        if (selection[t] == 0)
            continue;
        std::uint32_t corners[3];
        TriangleVertices(t, gw, corners);
        std::uint16_t renumbered[3];
        for (int k = 0; k < 3; ++k)
        {
            renumbered[k] = static_cast<std::uint16_t>(numbers[corners[k]]);
            mesh.indices.push_back(renumbered[k]);
        }
        Math::LocalVector3 normal =
            Math::Cross(at(renumbered[1]).Subtract(at(renumbered[0])), at(renumbered[2]).Subtract(at(renumbered[0])));
        const float length = normal.Length();
        // Each triangle adds a normal of length 1, so large and small ones weigh the same at a
        // shared vertex. A nearly degenerate triangle adds nothing, which avoids dividing by a
        // length close to zero.
        normal = length > MIN_NORMAL_LENGTH ? normal.Scale(1.0f / length) : Math::LocalVector3{};
        for (std::uint16_t k : renumbered)
        {
            mesh.vertices[k].normal[0] += normal.x;
            mesh.vertices[k].normal[1] += normal.y;
            mesh.vertices[k].normal[2] += normal.z;
        }
    }
    for (Vertex& vertex : mesh.vertices)
    {
        const float length = std::sqrt(vertex.normal[0] * vertex.normal[0] + vertex.normal[1] * vertex.normal[1] +
                                       vertex.normal[2] * vertex.normal[2]);
        // Scaling the sum back to length 1 gives the averaged direction; a sum of zero is left as
        // it is.
        if (length > 0.0f)
        {
            for (float& component : vertex.normal)
                component /= length;
        }
    }
    // Half the diagonal of the box; moving the vertices to the centre did not change its size. A
    // box of 60 x 80 x 0 gives 50.
    mesh.radius = high.Subtract(low).Length() / 2.0f;
    // Equal counts rewrite the geometry's buffers in place; other counts take new buffers.
    const bool sameCounts = mesh.vertices.size() == m_geometryVertices && mesh.indices.size() == m_geometryIndices;
    if (sameCounts)
        ++m_inPlaceCount;
    else
        ++m_bufferCount;
    // The counts are read before the mesh is moved away, and m_mesh is set before Upload, which
    // takes its data from there.
    m_geometryVertices = mesh.vertices.size();
    m_geometryIndices = mesh.indices.size();
    m_mesh = std::move(mesh);
    Upload(sameCounts);
}
