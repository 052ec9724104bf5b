/*
 * Lays copies of a source mesh end to end along a Bezier curve, bending each vertex to follow it.
 * A mesh's collision triangles and bounds are loaded once per file name and shared through a
 * cache. For a curve, segment records with running arc lengths are built first, then the copy
 * count is taken from the total length, and CurveDeformer maps each point of each copy onto the
 * curve. The same mapping serves the collision triangles gathered here and any other caller of the
 * Deformer interface.
 */
#include "World/CMeshSplineData.h"

#include "World/SplineMath.h"
#include "World/TilePrototype.h"

#include "Common/Crc32.h"
#include "Common/DebugOutput.h"

#include <algorithm>
#include <cmath>

namespace
{
// A 16-bit index list reaches vertex 65,535 at most.
constexpr std::size_t MAX_COPIED_VERTICES = 65536;
// The spline length routine's tolerance and parameter range.
constexpr float LENGTH_TOLERANCE = 1.0f;
}

CMeshSplineData::CMeshSplineData(const std::string& fileName, const std::string& assetRoot)
{
    const std::string kept = fileName.substr(0, PATH_SIZE - 1);
    // The prototype is local to this constructor, so the triangle points are copied into
    // m_positions rather than referenced through its record.
    TilePrototype source(Common::HashString(kept.c_str()), kept);
    const PropCollision* record = source.LoadCollision(assetRoot);
    if (record == nullptr || !record->hasTriangles)
        return;
    for (const std::vector<PropTriangle>* set : {&record->firstSet, &record->secondSet})
    {
        for (const PropTriangle& triangle : *set)
            m_positions.insert(m_positions.end(), std::begin(triangle.points), std::end(triangle.points));
    }
    if (m_positions.empty())
    {
        Common::DebugPrint("CMeshSplineData: %s has no collision triangles; it is not laid along splines\n",
                           kept.c_str());
        return;
    }
    // The box starts inside out, minimum at 1000 and maximum at -1000, so the first point within
    // that range replaces both ends on every axis.
    m_boundsMin = {BOUNDS_START, BOUNDS_START, BOUNDS_START};
    m_boundsMax = {-BOUNDS_START, -BOUNDS_START, -BOUNDS_START};
    for (const Math::LocalVector3& p : m_positions)
    {
        m_boundsMin = {std::min(m_boundsMin.x, p.x), std::min(m_boundsMin.y, p.y), std::min(m_boundsMin.z, p.z)};
        m_boundsMax = {std::max(m_boundsMax.x, p.x), std::max(m_boundsMax.y, p.y), std::max(m_boundsMax.z, p.z)};
    }
    m_boundsValid = true;
    LoadDrawable(kept);
}

// Only the hash is compared, so two names with equal hashes would share an entry. An entry whose
// file gave no valid bounds is cached too, which keeps a bad file from being read again on every
// request; callers test HasValidBounds.
CMeshSplineData* GetMeshSplineData(const std::string& fileName, MeshSplineDataCache& cache,
                                   const std::string& assetRoot)
{
    const std::string kept = fileName.substr(0, CMeshSplineData::PATH_SIZE - 1);
    const std::uint32_t key = Common::HashString(kept.c_str());
    if (CMeshSplineData* const* found = cache.Find(key))
        return *found;
    auto* data = new CMeshSplineData(kept, assetRoot);
    cache.Set(key, data);
    return data;
}

// Descriptors hold plain pointers to these entries in meshData, so none may use its mesh data
// after this call.
void DestroyMeshSplineData(MeshSplineDataCache& cache)
{
    for (const auto& pair : cache.Pairs())
        delete pair.m_value;
    cache.Clear();
}

void InitSplineMeshDesc(const Math::LocalVector3& scale, SplineMeshDesc& desc, const std::string& fileName, float gap,
                        float offset, MeshSplineDataCache* cache, const std::string& assetRoot)
{
    desc.fileName = fileName.substr(0, CMeshSplineData::PATH_SIZE - 1);
    desc.scale = scale;
    desc.gap = gap;
    desc.offset = offset;
    desc.meshData = cache != nullptr ? GetMeshSplineData(desc.fileName, *cache, assetRoot) : nullptr;
}

// Two passes: the tangents at both ends of every segment must exist before its length can be
// measured. The loops test i + 1 against the size, so an empty list does not wrap below zero and
// gives a total of 0.
void BuildSplineSegments(std::span<const Math::LocalVector3> points, float k, std::vector<SplineSegmentRecord>& out,
                         float& outTotalLength)
{
    out.assign(points.size(), SplineSegmentRecord{});
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
    {
        Math::LocalVector3 position;
        Math::LocalVector3 here;
        Math::LocalVector3 there;
        SplineMath::SplineTangent3(points, i, position, here);
        SplineMath::SplineTangent3(points, i + 1, position, there);
        // A third of the chord, times k, scales the tangents: points 30 apart with k = 1 give a
        // factor of 10. A middle point can therefore have in and out tangents of different
        // lengths, since each uses its own segment's chord.
        const float scale = points[i].Distance(points[i + 1]) / 3.0f * k;
        out[i].outTangent = here.Scale(scale);
        // Negated because this tangent leads from the end point back into the segment.
        out[i + 1].inTangent = there.Scale(-scale);
    }
    for (std::size_t i = 0; i + 1 < points.size(); ++i)
    {
        // Each start is a running sum: segments of length 10 and 20 give starts 0, 10 and 30, and
        // the last one is the total.
        out[i + 1].start = out[i].start + SplineMath::BezierLength(points[i], out[i].outTangent, points[i + 1],
                                                                   out[i + 1].inTangent, LENGTH_TOLERANCE, 0.0f, 1.0f);
    }
    outTotalLength = out.empty() ? 0.0f : out.back().start;
}

std::uint32_t CountSplineMeshCopies(float totalLength, const SplineMeshDesc& desc, std::size_t vertexCount)
{
    if (desc.meshData == nullptr)
        return 0;
    const float length = desc.meshData->GetMeshLength();
    const float step = desc.scale.y * length;
    if (!std::isfinite(totalLength))
    {
        Common::DebugPrint("SplineMesh: %s: the curve's length is not finite; no mesh\n", desc.fileName.c_str());
        return 0;
    }
    // Written as negated comparisons so that NaN is refused as well as zero and negative values.
    // The second test protects FrameOf, which divides by length + gap.
    if (!(step > 0.0f) || !(length + desc.gap > 0.0f))
    {
        Common::DebugPrint("SplineMesh: %s: a copy of length %f (scale %f, gap %f) cannot be laid; no mesh\n",
                           desc.fileName.c_str(), length, desc.scale.y, desc.gap);
        return 0;
    }
    // The gap does not enter the count. A curve of 25 with a step of 10 gives floor(3.5) = 3
    // copies, and one of exactly 20 also gives 3.
    const double copies = std::floor(static_cast<double>(totalLength) / step + 1.0);
    // Whole copies only: 1,000 vertices allow 65, and a mesh above 65,536 vertices allows none. A
    // vertexCount of 0 lifts the limit.
    const double limit = vertexCount > 0 ? static_cast<double>(MAX_COPIED_VERTICES / vertexCount) : copies;
    if (copies > limit)
    {
        Common::DebugPrint("SplineMesh: %s: %.0f copies of %zu vertices pass the 16-bit indices; %.0f laid\n",
                           desc.fileName.c_str(), copies, vertexCount, limit);
        return static_cast<std::uint32_t>(limit);
    }
    return copies > 0.0 ? static_cast<std::uint32_t>(copies) : 0u;
}

// The table stops at the last segment (n - 2): its record n - 1 is the segment's end, and no record lies past it.
CurveDeformer::CurveDeformer(std::span<const Math::LocalVector3> points, std::span<const SplineSegmentRecord> segments,
                             float totalLength, float gap, float offset, const CMeshSplineData& meshData,
                             const Math::LocalVector3& scale)
    : m_totalLength(totalLength), m_gap(gap), m_offset(offset), m_points(points), m_segments(segments),
      m_meshData(meshData), m_scale(scale)
{
    // Unsigned arithmetic, so fewer than two points would wrap to a huge value.
    const std::size_t last = points.size() - 2;
    std::size_t i = 0;
    for (std::size_t k = 0; k < ARC_TABLE_SIZE; ++k)
    {
        // Entry k stands for the distance totalLength x k / 511, and i moves on by at most one
        // segment per entry. With starts 0, 10 and 30, entries 0 to 170 hold segment 0 and entries
        // from 171 hold segment 1.
        const float reach = totalLength * static_cast<float>(k) / static_cast<float>(ARC_TABLE_SIZE - 1);
        if (i < last && reach > segments[i + 1].start)
            ++i;
        m_arcTable[k] = static_cast<std::uint16_t>(i);
    }
}

CurveDeformer::Frame CurveDeformer::FrameOf(std::uint32_t copy, std::uint32_t copies,
                                            const Math::LocalVector3& position) const
{
    const float n = static_cast<float>(copies);
    // Turns copy and y into a fraction of the whole curve. Every copy gets an equal 1/n share and
    // is stretched to fill it, with half the gap left at each end; scale.y affects only the count.
    // For copy 1 of 4, length 8 and gap 2, y runs from 0.25 + 0.1 / 4 = 0.275 to 0.475, which on a
    // curve of 40 is 11 to 19.
    const float h = static_cast<float>(copy) / n + ((position.y - m_meshData.GetBoundsMin().y) + m_gap / 2.0f) /
                                                       (m_meshData.GetMeshLength() + m_gap) * (1.0f / n);
    const float s = m_totalLength * h;
    const float slot = std::max(h, 0.0f) * static_cast<float>(ARC_TABLE_SIZE);
    // Clamped before use as an index: h = 1 gives slot 512, one past the table, and takes entry
    // 511.
    const std::size_t entry = slot < static_cast<float>(ARC_TABLE_SIZE - 1) ? static_cast<std::size_t>(slot)
                                                                           : ARC_TABLE_SIZE - 1;
    const std::size_t i = m_arcTable[entry];
    const float span = m_segments[i + 1].start - m_segments[i].start;
    // The share of the segment's arc length serves directly as the Bezier parameter. A segment
    // between equal points has span 0 and uses u = 0 instead of dividing by it.
    const float u = span > 0.0f ? (s - m_segments[i].start) / span : 0.0f;
    const Math::LocalVector3& p0 = m_points[i];
    const Math::LocalVector3& p1 = m_points[i + 1];
    Frame frame;
    frame.point = SplineMath::BezierPoint3(p0, m_segments[i].outTangent, p1, m_segments[i + 1].inTangent, u);
    Math::LocalVector3 tangent =
        SplineMath::BezierDirection(p0, m_segments[i].outTangent, p1, m_segments[i + 1].inTangent, u);
    // Flattening the tangent keeps the mesh upright on slopes; height then comes only from the
    // curve point and the vertex's own z.
    tangent.z = 0.0f;
    const float length = tangent.Length();
    // A curve going straight up has no horizontal direction: the mesh keeps its own y axis.
    frame.tangent = length > 0.0f && std::isfinite(length) ? tangent.Scale(1.0f / length)
                                                           : Math::LocalVector3{0.0f, 1.0f, 0.0f};
    // The tangent turned a quarter to the right seen from above: tangent (0, 1) gives side (1, 0),
    // so a curve along y leaves the mesh's axes as they were.
    frame.side = {frame.tangent.y, -frame.tangent.x, 0.0f};
    return frame;
}

// The position's y is used up in choosing the frame; x and z are then laid out from the curve
// point. The offset is not scaled: x = 3, scale.x = 2 and offset 1 put the point 7 along the side.
Math::LocalVector3 CurveDeformer::DeformPosition(std::uint32_t copy, std::uint32_t copies,
                                                 const Math::LocalVector3& position) const
{
    const Frame frame = FrameOf(copy, copies, position);
    return frame.point.Add(frame.side.Scale(m_scale.x * position.x + m_offset))
        .Add({0.0f, 0.0f, m_scale.z * position.z});
}

// The position only selects the frame. Scale and offset are left out and the frame's axes are
// perpendicular unit vectors, so a direction is turned but keeps its length.
Math::LocalVector3 CurveDeformer::DeformDirection(std::uint32_t copy, std::uint32_t copies,
                                                  const Math::LocalVector3& position,
                                                  const Math::LocalVector3& direction) const
{
    const Frame frame = FrameOf(copy, copies, position);
    return frame.side.Scale(direction.x).Add(frame.tangent.Scale(direction.y)).Add({0.0f, 0.0f, direction.z});
}

void CollectSplineMeshTriangles(std::vector<Math::LocalVector3>& positions, const SplineMeshDesc& desc,
                                std::span<const Math::LocalVector3> points, float k,
                                std::vector<std::int32_t>& indices)
{
    if (desc.meshData == nullptr || !desc.meshData->HasValidBounds() || points.size() < 2)
        return;
    std::vector<SplineSegmentRecord> segments;
    float totalLength = 0.0f;
    BuildSplineSegments(points, k, segments, totalLength);
    const std::vector<Math::LocalVector3>& source = desc.meshData->GetCollisionPositions();
    // The source holds three positions per triangle without sharing, so its size is the vertex
    // count, and the 65,536 limit applies here even though these indices are 32-bit.
    const std::uint32_t copies = CountSplineMeshCopies(totalLength, desc, source.size());
    if (copies == 0)
        return;
    const CurveDeformer deformer(points, segments, totalLength, desc.gap, desc.offset, *desc.meshData, desc.scale);
    positions.reserve(positions.size() + copies * source.size());
    for (std::uint32_t copy = 0; copy < copies; ++copy)
    {
        for (const Math::LocalVector3& position : source)
        {
            // Taken before the push, so the index is that of the position about to be added,
            // counting what the caller already had in the list.
            indices.push_back(static_cast<std::int32_t>(positions.size()));
            positions.push_back(deformer.DeformPosition(copy, copies, position));
        }
    }
}

void ReplicateIndexBuffer(std::span<const std::uint16_t> source, std::uint32_t copies,
                          std::span<std::uint16_t> destination, std::uint32_t vertexCount)
{
    const std::size_t count = source.size();
    std::copy(source.begin(), source.end(), destination.begin());
    // Must run forward, as each slice is read from the one just written. Source 0, 1, 2 with
    // vertexCount 3 and three copies becomes 0 to 8. The values fit 16 bits while copies x
    // vertexCount stays within 65,536.
    for (std::size_t i = count; i < count * copies; ++i)
        destination[i] = static_cast<std::uint16_t>(destination[i - count] + vertexCount);
}
