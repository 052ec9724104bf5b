#pragma once  // Src/Game/World/CMeshSplineData.h
#include "Common/Containers/SortedKeyMap.h"
#include "Common/Math/LocalVector3.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace QelRenderer
{
class DrawGeometry;
class Link;
}

// What bending a source mesh along a spline needs of it: the bounds of its collision triangles (the mesh runs
// along its y axis, x across the curve, z up) and the triangles themselves. They are read from the cooked file on
// the main thread, so a level's navigation input is the same with and without a renderer. Cached per file name by
// the world; lives until the world unloads. Main thread only.
class CMeshSplineData
{
public:
    static constexpr std::size_t PATH_SIZE = 256;
    static constexpr float BOUNDS_START = 1000.0f;

    // Reads "<assetRoot>Data/<fileName as cooked>"; a file that is missing, refused or without collision triangles
    // leaves the bounds invalid (logged by the reader).
    CMeshSplineData(const std::string& fileName, const std::string& assetRoot);
    virtual ~CMeshSplineData() = default;
    CMeshSplineData(const CMeshSplineData&) = delete;
    CMeshSplineData& operator=(const CMeshSplineData&) = delete;

    bool HasValidBounds() const { return m_boundsValid; }
    const Math::LocalVector3& GetBoundsMin() const { return m_boundsMin; }
    const Math::LocalVector3& GetBoundsMax() const { return m_boundsMax; }
    float GetMeshLength() const { return m_boundsMax.y - m_boundsMin.y; }
    // The positions of the collision triangles, three per triangle, first set then second, local to the mesh.
    const std::vector<Math::LocalVector3>& GetCollisionPositions() const { return m_positions; }
    // The drawable copy (the source's "UnifiedShader" geometry read back) exists only with a renderer; this build
    // keeps none, so the mesh is not drawn (see the report of the render side).
    bool HasGeometry() const { return false; }

private:
    Math::LocalVector3 m_boundsMin;
    Math::LocalVector3 m_boundsMax;
    std::vector<Math::LocalVector3> m_positions;
    bool m_boundsValid = false;
};

// Keyed by Common::HashString of the file name (cut to 255 characters); owns its entries.
using MeshSplineDataCache = SortedKeyMap<CMeshSplineData*>;

// The cached entry of the file, or a new one inserted.
CMeshSplineData* GetMeshSplineData(const std::string& fileName, MeshSplineDataCache& cache,
                                   const std::string& assetRoot);
// Deletes every entry and empties the cache.
void DestroyMeshSplineData(MeshSplineDataCache& cache);

// One mesh laid along a spline.
struct SplineMeshDesc
{
    std::string fileName;
    Math::LocalVector3 scale{1.0f, 1.0f, 1.0f};  // x across, y along, z up
    float gap = 0.0f;                           // length added to each copy
    float offset = 0.0f;                        // sideways offset from the curve
    QelRenderer::Link* link = nullptr;
    QelRenderer::DrawGeometry* drawGeometry = nullptr;
    CMeshSplineData* meshData = nullptr;  // the cache's; none without a cache
};

// Fills the descriptor and takes its mesh data from the cache (none when cache is none).
void InitSplineMeshDesc(const Math::LocalVector3& scale, SplineMeshDesc& desc, const std::string& fileName, float gap,
                        float offset, MeshSplineDataCache* cache, const std::string& assetRoot);

// One per control point.
struct SplineSegmentRecord
{
    Math::LocalVector3 inTangent;   // minus the scaled tangent here (not read at the first point)
    Math::LocalVector3 outTangent;  // the scaled tangent here (not read at the last point)
    float start = 0.0f;             // arc length up to this point
};

// The records of the points with tangent scale k and the curve's total length. Two equal neighbours give a
// segment of length 0. [Limit: points.size() >= 2]
void BuildSplineSegments(std::span<const Math::LocalVector3> points, float k, std::vector<SplineSegmentRecord>& out,
                         float& outTotalLength);

// The number of copies of the descriptor's mesh over totalLength: floor(totalLength / (scale.y x length) + 1),
// cut so that copies x vertexCount stays within 65,536. 0 (one log line) when scale.y x length or length + gap
// is not above 0, or the result is not finite.
std::uint32_t CountSplineMeshCopies(float totalLength, const SplineMeshDesc& desc, std::size_t vertexCount);

class Deformer
{
public:
    virtual ~Deformer() = default;
    virtual Math::LocalVector3 DeformPosition(std::uint32_t copy, std::uint32_t copies,
                                              const Math::LocalVector3& position) const = 0;
    virtual Math::LocalVector3 DeformDirection(std::uint32_t copy, std::uint32_t copies,
                                               const Math::LocalVector3& position,
                                               const Math::LocalVector3& direction) const = 0;
};

// Maps a point of the copy-th of copies copies of a source mesh onto the curve of the points. Keeps references to
// the points, records and mesh data. [Limit: points.size() >= 2, segments.size() == points.size(), meshData has
// valid bounds with a positive length + gap]
class CurveDeformer final : public Deformer
{
public:
    static constexpr std::size_t ARC_TABLE_SIZE = 512;

    CurveDeformer(std::span<const Math::LocalVector3> points, std::span<const SplineSegmentRecord> segments,
                  float totalLength, float gap, float offset, const CMeshSplineData& meshData,
                  const Math::LocalVector3& scale);

    Math::LocalVector3 DeformPosition(std::uint32_t copy, std::uint32_t copies,
                                      const Math::LocalVector3& position) const override;
    Math::LocalVector3 DeformDirection(std::uint32_t copy, std::uint32_t copies, const Math::LocalVector3& position,
                                       const Math::LocalVector3& direction) const override;
    std::uint16_t GetArcEntry(std::size_t k) const { return m_arcTable[k]; }

private:
    struct Frame
    {
        Math::LocalVector3 point;
        Math::LocalVector3 tangent;
        Math::LocalVector3 side;
    };
    Frame FrameOf(std::uint32_t copy, std::uint32_t copies, const Math::LocalVector3& position) const;

    std::array<std::uint16_t, ARC_TABLE_SIZE> m_arcTable{};
    float m_totalLength;
    float m_gap;
    float m_offset;
    std::span<const Math::LocalVector3> m_points;
    std::span<const SplineSegmentRecord> m_segments;
    const CMeshSplineData& m_meshData;
    Math::LocalVector3 m_scale;
};

// Appends the descriptor's collision triangles bent along the curve of points (world positions) with tangent
// scale k: three positions per triangle, and their running numbers (after the list's earlier size) as indices.
// Nothing without valid bounds, with fewer than two points, or when no copy can be laid.
void CollectSplineMeshTriangles(std::vector<Math::LocalVector3>& positions, const SplineMeshDesc& desc,
                                std::span<const Math::LocalVector3> points, float k,
                                std::vector<std::int32_t>& indices);

// The source's indices, then copies - 1 more slices each holding the slice before it plus vertexCount.
// [Limit: destination.size() >= copies x source.size()]
void ReplicateIndexBuffer(std::span<const std::uint16_t> source, std::uint32_t copies,
                          std::span<std::uint16_t> destination, std::uint32_t vertexCount);
