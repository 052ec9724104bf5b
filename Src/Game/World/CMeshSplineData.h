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
class BufferReference;
class DrawGeometry;
class InputLayout;
class EffectCompiler;
class Geometry;
class Link;
class Property;
}

// What bending a source mesh along a spline needs of it: the bounds of its collision triangles (the mesh runs
// along its y axis, x across the curve, z up) and the triangles themselves. They are read from the cooked file on
// the main thread, so a level's navigation input is the same with and without a renderer. With a running renderer
// and a current world the source is also loaded as a hidden Link of the world's octree and its "UnifiedShader"
// draw item's buffers are read back: the drawable copy the bent meshes are made of. Cached per file name by the
// world; lives until the world unloads. Main thread only.
class CMeshSplineData
{
public:
    static constexpr std::size_t PATH_SIZE = 256;
    static constexpr float BOUNDS_START = 1000.0f;

    // One stream of the source geometry read back: its buffer (the source's), its records and their size.
    struct SourceStream
    {
        QelRenderer::BufferReference* buffer = nullptr;
        std::vector<std::uint8_t> bytes;
        std::uint32_t count = 0;
        std::uint32_t stride = 0;
        bool index = false;
    };

    // Reads "<assetRoot>Data/<fileName as cooked>"; a file that is missing, refused or without collision triangles
    // leaves the bounds invalid (logged by the reader). With valid bounds and a renderer, makes the drawable copy;
    // a load or read-back that fails or is cancelled leaves none (one log line).
    CMeshSplineData(const std::string& fileName, const std::string& assetRoot);
    // Gives the source Link back to the octree.
    virtual ~CMeshSplineData();
    CMeshSplineData(const CMeshSplineData&) = delete;
    CMeshSplineData& operator=(const CMeshSplineData&) = delete;

    bool HasValidBounds() const { return m_boundsValid; }
    const Math::LocalVector3& GetBoundsMin() const { return m_boundsMin; }
    const Math::LocalVector3& GetBoundsMax() const { return m_boundsMax; }
    float GetMeshLength() const { return m_boundsMax.y - m_boundsMin.y; }
    // The positions of the collision triangles, three per triangle, first set then second, local to the mesh.
    const std::vector<Math::LocalVector3>& GetCollisionPositions() const { return m_positions; }
    // The drawable copy: the source's "UnifiedShader" draw item (geometry, effect, Property, primitive count) and
    // its streams read back, the index stream 16-bit. Only with a renderer.
    bool HasGeometry() const { return m_geometry != nullptr && m_vertexCount > 0; }
    QelRenderer::Geometry* GetGeometry() const { return m_geometry; }
    QelRenderer::EffectCompiler* GetEffect() const { return m_effect; }
    const QelRenderer::Property* GetProperty() const { return m_property; }
    std::int32_t GetPrimitiveCount() const { return m_primitiveCount; }
    const std::vector<SourceStream>& GetStreams() const { return m_streams; }
    // The records of the first vertex stream.
    std::uint32_t GetVertexCount() const { return m_vertexCount; }
    QelRenderer::Link* GetSourceLink() const { return m_sourceLink; }

private:
    void LoadDrawable(const std::string& fileName);

    Math::LocalVector3 m_boundsMin;
    Math::LocalVector3 m_boundsMax;
    std::vector<Math::LocalVector3> m_positions;
    bool m_boundsValid = false;
    QelRenderer::Link* m_sourceLink = nullptr;  // the world octree's, hidden
    QelRenderer::EffectCompiler* m_effect = nullptr;
    const QelRenderer::Property* m_property = nullptr;  // the source draw item's
    QelRenderer::Geometry* m_geometry = nullptr;        // the source draw item's
    std::int32_t m_primitiveCount = 0;
    std::uint32_t m_vertexCount = 0;
    std::vector<SourceStream> m_streams;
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
    QelRenderer::Link* link = nullptr;                  // the world octree's, "MeshSpline"
    QelRenderer::DrawGeometry* drawGeometry = nullptr;  // the world bucket's
    CMeshSplineData* meshData = nullptr;  // the cache's; none without a cache
    std::uint32_t copies = 0;            // the copies the buffers hold
    std::vector<QelRenderer::BufferReference*> buffers;  // the draw geometry's streams, as last posted

    SplineMeshDesc() = default;
    // Gives the Link back to the octree.
    ~SplineMeshDesc();
    SplineMeshDesc(const SplineMeshDesc&) = delete;
    SplineMeshDesc& operator=(const SplineMeshDesc&) = delete;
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

// Builds or rebuilds the descriptor's bent mesh with a renderer: N copies of the drawable copy deformed along the
// curve of the points (relative to centre) with tangent scale k, drawn by a "MeshSpline" Link at centre. Without
// valid bounds, with fewer than two points or when no copy can be laid, the Link (if any) is hidden.
void BuildSplineMesh(const Math::LocalVector3& centre, SplineMeshDesc& desc, std::span<const Math::LocalVector3> points,
                     float k);
// Writes the copies of the source's vertex stream into destination (copies x the stream's bytes), each vertex's
// "POSITION" (three floats) deformed and its "NORMAL", "TANGENT" and "BINORMAL" (four half floats, the first
// three turned) as directions, the elements as the layout places them; grows the bounds by every deformed
// position. [Limit: destination.size() >= copies x source.bytes.size()]
void DeformMeshCopies(const CMeshSplineData::SourceStream& source, const QelRenderer::InputLayout* layout,
                      std::uint32_t copies, const Deformer& deformer, std::span<std::uint8_t> destination,
                      Math::LocalVector3& boundsMin, Math::LocalVector3& boundsMax);
