/*
 * Lays a textured strip over the ground along a smoothed curve. Build turns each pair of
 * neighbouring points into a cubic segment, Subdivide cuts it into short straight pieces, and
 * BuildTile picks the ground triangles near those pieces and hands the result to UploadPiece. The
 * segment list, running length and bounds are reset by Build, filled by Subdivide and read
 * afterwards, so the tile pass must follow the last subdivision. Setup belongs before Build, since
 * the width enters the bounds, the reach and the texture coordinates.
 */
#include "World/SplineMesh.h"

#include "World/CGround.h"
#include "World/SplineMath.h"

#include "Common/DebugOutput.h"
#include "Rendering/RendererHelpers.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
constexpr float MAX_PIECE_CHORD_SQUARED = 1.0f;
// A corner still counts up to 5 % of a piece's length beyond either end, so the areas of
// successive pieces overlap.
constexpr float PROJECTION_LOW = -0.05f;
constexpr float PROJECTION_HIGH = 1.05f;
constexpr float REACH_SQUARED = 1.21f;  // (1.1 widths)^2 per squared width
constexpr std::size_t FIRST_SEGMENT_CAPACITY = 8;

SplineMath::Point2 ToPoint(const float p[2])
{
    return {p[0], p[1]};
}
}

void SplineMesh::Setup(float width, const std::string& path)
{
    m_width = width;
    m_path = path.substr(0, PATH_SIZE - 1);
    m_textureSources = {};
    // The suffix is cut by length alone: "road_DFF.tga" leaves "road", while a path of 8
    // characters or fewer has no base and leaves the sources empty.
    if (m_path.size() <= FAMILY_SUFFIX_LENGTH)
        return;
    const std::string base = m_path.substr(0, m_path.size() - FAMILY_SUFFIX_LENGTH);
    m_textureSources = {base + "_DFF.tga -dxt5", base + "_NMP.tga -dxt5nm", base + "_SFC.tga -dxt5"};
    // Comes after the sources are filled, because the texture holders are made from them.
    CreateRenderObjects();
}

// The first half is laid before the second, so the records come in order along the curve.
void SplineMesh::Subdivide(const float p0[2], const float t0[2], const float p1[2], const float t1[2], float from,
                           float to)
{
    const auto at = [&](float t) { return SplineMath::BezierPoint2(ToPoint(p0), ToPoint(t0), ToPoint(p1), ToPoint(t1), t); };
    SplineMath::Point2 a = at(from);
    SplineMath::Point2 e = at(to);
    // The recursion lays the first half and the loop carries on with the second, so whatever lies
    // before "from" is already recorded. An evenly spaced straight segment of 3 units is halved to
    // 1.5 and then 0.75, giving 4 pieces.
    while ((e.x - a.x) * (e.x - a.x) + (e.y - a.y) * (e.y - a.y) >= MAX_PIECE_CHORD_SQUARED)
    {
        const float middle = 0.5f * (from + to);
        // A parameter range too narrow to halve further would loop without end.
        if (!(middle > from && middle < to))
            break;
        Subdivide(p0, t0, p1, t1, from, middle);
        from = middle;
        a = at(from);
        e = at(to);
    }
    const float length = std::sqrt((e.x - a.x) * (e.x - a.x) + (e.y - a.y) * (e.y - a.y));
    // Each record starts at the arc length where the previous one ended, also across the segments
    // of one build, which keeps v continuous along the strip.
    m_segments.push_back({a.x, a.y, e.x, e.y, m_runningLength, m_runningLength + length});
    m_runningLength += length;
    for (const SplineMath::Point2& p : {a, e})
    {
        m_boundsMin[0] = std::min(m_boundsMin[0], p.x - m_width);
        m_boundsMin[1] = std::min(m_boundsMin[1], p.y - m_width);
        m_boundsMax[0] = std::max(m_boundsMax[0], p.x + m_width);
        m_boundsMax[1] = std::max(m_boundsMax[1], p.y + m_width);
    }
}

void SplineMesh::Build(std::span<const Math::LocalVector3> points, float smoothness, CGround* ground)
{
    // Cleared ahead of the early returns, so a refused build reports 0 pieces even though the
    // pieces keep their content.
    m_builtPieces = 0;
    if (points.size() < 2)
    {
        HidePieces();
        return;
    }
    if (ground == nullptr || !ground->IsBuilt())
        return;
    // The negated form also turns a NaN width away.
    if (!(m_width > 0.0f))
    {
        Common::DebugPrint("SplineMesh: width %f is not above 0; no strip\n", m_width);
        return;
    }
    // Summed in double and checked before any subdivision, because the number of records grows
    // with the curve's length. The negated comparison below also refuses NaN coordinates.
    double chordSum = 0.0;
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
        chordSum += std::hypot(static_cast<double>(points[i + 1].x) - points[i].x,
                               static_cast<double>(points[i + 1].y) - points[i].y);
    if (!(chordSum <= MAX_CHORD_SUM))
    {
        Common::DebugPrint("SplineMesh: the curve's chords add up to %g units, more than %g; no strip\n", chordSum,
                           static_cast<double>(MAX_CHORD_SUM));
        return;
    }
    m_segments.clear();
    m_segments.reserve(FIRST_SEGMENT_CAPACITY);
    m_runningLength = 0.0f;
    // Inverted limits, so the first recorded piece sets both sides.
    m_boundsMin[0] = m_boundsMin[1] = std::numeric_limits<float>::max();
    m_boundsMax[0] = m_boundsMax[1] = -std::numeric_limits<float>::max();
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
    {
        SplineMath::Point2 p;
        SplineMath::Point2 q;
        SplineMath::Point2 di;
        SplineMath::Point2 dj;
        SplineMath::SplineTangent2(points, i, p, di);
        SplineMath::SplineTangent2(points, i + 1, q, dj);
        // The floor keeps the tangent scale above 0 for coinciding points when the smoothness is
        // positive. With smoothness 1 an offset is a third of the chord: 6 units apart gives 2.
        const float chord = std::max(std::hypot(q.x - p.x, q.y - p.y), MIN_CHORD);
        const float scale = chord / 3.0f * smoothness;
        const float p0[2] = {p.x, p.y};
        const float p1[2] = {q.x, q.y};
        const float t0[2] = {di.x * scale, di.y * scale};
        // Negated because the offset at the far end points back into the segment, while dj points
        // onward. The next segment starts with the same direction, so the curve has no kink at the
        // shared point.
        const float t1[2] = {-dj.x * scale, -dj.y * scale};
        Subdivide(p0, t0, p1, t1, 0.0f, 1.0f);
    }
    const float half = static_cast<float>(CGround::TILE_SIZE) / 2.0f;
    const std::vector<CGround::Tile>& tiles = ground->GetTiles();
    // Pieces are packed from the front: a tile that yields no triangles leaves its slot to the
    // next one. A slot can therefore serve another tile after a rebuild, and tiles met after
    // MAX_PIECES are left out.
    for (std::size_t t = 0; t < tiles.size() && m_builtPieces < MAX_PIECES; ++t)
    {
        const CGround::Tile& tile = tiles[t];
        if (tile.centreX + half < m_boundsMin[0] || tile.centreX - half > m_boundsMax[0] ||
            tile.centreY + half < m_boundsMin[1] || tile.centreY - half > m_boundsMax[1])
            continue;
        if (BuildTile(*ground, t, m_pieces[m_builtPieces]))
            ++m_builtPieces;
    }
    // The same scale as v in BuildTile, so v reaches this value at the curve's end: 100 units at a
    // half-width of 2 give 25.
    m_splineLength = m_runningLength / (2.0f * m_width);
    SetMaterialFloat(m_splineLength, m_material, "SPLINE_LENGTH");
}

// Copies the tile's vertices, marks the triangles near any curve piece, writes their texture
// frame, then packs the vertices in use. Returns false with the piece untouched when nothing was
// marked.
bool SplineMesh::BuildTile(CGround& ground, std::size_t tileIndex, Piece& piece)
{
    std::vector<CGround::Vertex> groundVertices;
    ground.UploadTile(tileIndex, groundVertices, nullptr, nullptr);
    const CGround::Tile& tile = ground.GetTiles()[tileIndex];
    std::vector<Vertex> vertices(groundVertices.size());
    for (std::size_t i = 0; i < vertices.size(); ++i)
    {
        vertices[i].position[0] = groundVertices[i].x;
        vertices[i].position[1] = groundVertices[i].y;
        vertices[i].position[2] = groundVertices[i].z;
        vertices[i].normal[0] = groundVertices[i].normalX;
        vertices[i].normal[1] = groundVertices[i].normalY;
    }
    const std::uint32_t cells = CGround::DENSITY * CGround::TILE_SIZE;
    // Built once and shared by all strips, as the grid size is constant. The loops below rely on
    // two triangles per cell, cells in row order.
    static const std::vector<std::uint16_t> tileIndices = BuildGroundTileIndices(cells);
    const std::size_t triangleCount = tileIndices.size() / 3;
    std::vector<std::uint8_t> selected(triangleCount, 0);
    const float h = static_cast<float>(CGround::TILE_SIZE) / 2.0f;
    const float n = static_cast<float>(cells);
    const float w = m_width;
    for (const Segment& segment : m_segments)
    {
        // The piece's box in tile coordinates, widened by the half-width, to compare with the
        // tile's extent of -h to h.
        float xMin = std::min(segment.startX, segment.endX) - w - tile.centreX;
        float xMax = std::max(segment.startX, segment.endX) + w - tile.centreX;
        float yMin = std::min(segment.startY, segment.endY) - w - tile.centreY;
        float yMax = std::max(segment.startY, segment.endY) + w - tile.centreY;
        if (xMax < -h || xMin > h || yMax < -h || yMin > h)
            continue;
        const float length = segment.endLength - segment.startLength;
        const float dx = length > 0.0f ? (segment.endX - segment.startX) / length : 0.0f;
        const float dy = length > 0.0f ? (segment.endY - segment.startY) / length : 0.0f;
        // Clamped before the conversion to cells, since casting a negative float to an unsigned
        // type is undefined.
        xMin = std::max(xMin, -h);
        xMax = std::min(xMax, h);
        yMin = std::max(yMin, -h);
        yMax = std::min(yMax, h);
        // Maps -h to 0, the centre to n / 2 and h to n. The + 1 on the upper bounds makes them
        // exclusive while keeping the last touched cell.
        const auto cell = [&](float v) { return static_cast<std::uint32_t>(n * (v + h) / (2.0f * h)); };
        const std::uint32_t c0 = std::min(cell(xMin), cells);
        const std::uint32_t c1 = std::min(cell(xMax) + 1, cells);
        const std::uint32_t r0 = std::min(cell(yMin), cells);
        const std::uint32_t r1 = std::min(cell(yMax) + 1, cells);
        const SplineMath::Point2 a{segment.startX, segment.startY};
        const SplineMath::Point2 e{segment.endX, segment.endY};
        for (std::uint32_t r = r0; r < r1; ++r)
        {
            for (std::uint32_t c = c0; c < c1; ++c)
            {
                for (std::size_t triangle = 2 * (r * cells + c); triangle < 2 * (r * cells + c) + 2; ++triangle)
                {
                    SplineMath::SegmentProjection projections[3];
                    bool taken = false;
                    for (std::size_t corner = 0; corner < 3; ++corner)
                    {
                        const Vertex& v = vertices[tileIndices[3 * triangle + corner]];
                        SplineMath::ProjectOnSegment2(a, e, {tile.centreX + v.position[0], tile.centreY + v.position[1]},
                                                      projections[corner]);
                        const SplineMath::SegmentProjection& p = projections[corner];
                        // One corner in reach takes the whole triangle, so the projections of all
                        // three are kept for the writes below. A zero-length piece reports a
                        // squared distance of 1000000 and is taken only at widths above about 909.
                        taken = taken || (p.t > PROJECTION_LOW && p.t < PROJECTION_HIGH &&
                                          p.distanceSquared < REACH_SQUARED * w * w);
                    }
                    if (!taken)
                        continue;
                    selected[triangle] = 1;
                    for (std::size_t corner = 0; corner < 3; ++corner)
                    {
                        Vertex& v = vertices[tileIndices[3 * triangle + corner]];
                        const SplineMath::SegmentProjection& p = projections[corner];
                        // A vertex reached by several pieces keeps the values of the last one
                        // along the curve. The binormal runs along the piece, the tangent to its
                        // left.
                        v.binormal[0] = dx;
                        v.binormal[1] = dy;
                        v.binormal[2] = 0.0f;
                        v.tangent[0] = -dy;
                        v.tangent[1] = dx;
                        v.tangent[2] = 0.0f;
                        // At a half-width of 2, a point 1 unit to the left gets u = (0.5 + 1) / 2
                        // = 0.75, one as far to the right 0.25. Corners out of reach may fall
                        // outside 0 to 1.
                        v.uv[0] = (p.side * std::sqrt(p.distanceSquared) / w + 1.0f) / 2.0f;
                        v.uv[1] = (segment.startLength + p.t * length) / (2.0f * w);
                    }
                }
            }
        }
    }
    // The used vertices keep the tile's order under their new numbers.
    std::vector<std::int32_t> numbers(vertices.size(), -1);
    // In "numbers", -1 means unused and 0 marks a vertex in use, until the next loop replaces the
    // mark with the final number.
    for (std::size_t triangle = 0; triangle < triangleCount; ++triangle)
    {
        if (selected[triangle] != 0)
        {
            for (std::size_t corner = 0; corner < 3; ++corner)
                numbers[tileIndices[3 * triangle + corner]] = 0;
        }
    }
    std::vector<Vertex> used;
    for (std::size_t i = 0; i < vertices.size(); ++i)
    {
        if (numbers[i] == 0)
        {
            numbers[i] = static_cast<std::int32_t>(used.size());
            used.push_back(vertices[i]);
        }
    }
    if (used.empty())
        return false;
    std::vector<std::uint16_t> indices;
    for (std::size_t triangle = 0; triangle < triangleCount; ++triangle)
    {
        if (selected[triangle] != 0)
        {
            // The 16 bits suffice: packing never raises a vertex's number, and the tile's own
            // indices are 16-bit already.
            for (std::size_t corner = 0; corner < 3; ++corner)
                indices.push_back(static_cast<std::uint16_t>(numbers[tileIndices[3 * triangle + corner]]));
        }
    }
    // Set before the upload, which looks up the tile's position through it.
    piece.tile = static_cast<std::uint32_t>(tileIndex);
    piece.vertices = std::move(used);
    piece.indices = std::move(indices);
    UploadPiece(piece, ground);
    return true;
}
