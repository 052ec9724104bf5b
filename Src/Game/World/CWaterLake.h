#pragma once  // Src/Game/World/CWaterLake.h
#include "Common/Math/LocalVector3.h"
#include "Rendering/CDeviceResetCallback.h"

#include <cstdint>
#include <vector>

class CGround;
class IRenderWorld;
namespace QelRenderer
{
class EffectCompiler;
class Geometry;
class LOctreeRoot;
class Bucket;
class Link;
}

// A water surface of the level: rebuilt at its stored position after a device reset. Main thread only.
class CWaterSource : public CDeviceResetCallback
{
public:
    // The surface point above (x, y) of a grid vertex.
    class CVertexFinder
    {
    public:
        virtual ~CVertexFinder() = default;
        virtual Math::LocalVector3 FindVertex(float x, float y, std::uint32_t vertex) const = 0;
    };
    class CConstantZFinder final : public CVertexFinder
    {
    public:
        explicit CConstantZFinder(float z) : m_z(z) {}
        Math::LocalVector3 FindVertex(float x, float y, std::uint32_t /*vertex*/) const override { return {x, y, m_z}; }

    private:
        float m_z;
    };

    CWaterSource() = default;
    // Gives the Link back to the octree; leaves the device-reset list.
    ~CWaterSource() override;
    void OnDeviceReset() override { Build(m_sourcePosition); }
    virtual void Build(const Math::LocalVector3& position) = 0;

    const Math::LocalVector3& GetSourcePosition() const { return m_sourcePosition; }
    std::uint32_t GetMaterialId() const { return m_materialId; }

    // The world whose bucket, octree and water materials the surface draws with (none: nothing is drawn).
    void SetRenderWorld(IRenderWorld* world) { m_world = world; }
    QelRenderer::Geometry* GetGeometry() const { return m_geometry; }
    QelRenderer::Link* GetLink() const { return m_link; }

protected:
    // Hides the Link, if any.
    void Hide();

    IRenderWorld* m_world = nullptr;
    QelRenderer::Geometry* m_geometry = nullptr;  // the world bucket's
    QelRenderer::Link* m_link = nullptr;          // in m_octree, named "WaterSource"
    QelRenderer::LOctreeRoot* m_octree = nullptr;
    QelRenderer::EffectCompiler* m_effect = nullptr;  // "WaterLake", taken once
    Math::LocalVector3 m_sourcePosition;
    std::uint32_t m_materialId = 0;
};

// A flat lake at the height of its position, filling the hollow of the ground's height grid around it: the
// triangles reached from the one under the position through triangles that dip below the level. This half
// computes the mesh (vertices in grid order, 16-bit indices, summed face normals, positions centred on their box,
// texture coordinates the world X and Y). Main thread only.
class CWaterLake : public CWaterSource
{
public:
    static constexpr std::size_t FRONT_SIZE = 1024;
    static constexpr std::size_t FRONT_LIMIT = 1020;       // a front this full stops expanding
    static constexpr std::uint32_t MAX_FILL = 65536;       // triangles visited before the fill fails
    static constexpr std::size_t MAX_VERTICES = 65535;     // a 16-bit index names at most this many
    static constexpr float MIN_NORMAL_LENGTH = 0.000001f;

    struct Vertex
    {
        float position[3] = {};
        float normal[3] = {};
        float uv[2] = {};
    };
    struct Mesh
    {
        std::vector<Vertex> vertices;
        std::vector<std::uint16_t> indices;
        Math::LocalVector3 centre;
        float radius = 0.0f;
    };

    // The lake fills over this ground (none: nothing is built).
    void SetGround(const CGround* ground) { m_ground = ground; }
    // Stores the position, then fills and builds the mesh; an empty mesh when there is no ground or grid, the
    // position is outside the ground, its triangle is dry, the fill passes MAX_FILL triangles or covers every
    // triangle, or the lake would use more than MAX_VERTICES vertices (one log line).
    void Build(const Math::LocalVector3& position) override;

    // The mesh of the last build (empty when it built nothing) and how many builds reused the previous buffers'
    // sizes in place.
    const Mesh& GetMesh() const { return m_mesh; }
    std::uint32_t GetBuildCount() const { return m_buildCount; }
    std::uint32_t GetInPlaceCount() const { return m_inPlaceCount; }
    std::uint32_t GetBufferCount() const { return m_bufferCount; }

    // The fill alone over a gw x gh grid of heights (row-major) at the level from the start triangle: one byte per
    // triangle, 1 for the lake's. False (selection all 0) when the start is dry or the fill passes MAX_FILL.
    // [Limit: gw, gh >= 2, heights.size() == gw x gh, start < 2 (gw - 1)(gh - 1)]
    static bool Fill(const std::vector<float>& heights, std::uint32_t gw, std::uint32_t gh, float level,
                     std::uint32_t start, std::vector<std::uint8_t>& outSelection);
    // The three grid vertices of a triangle.
    static void TriangleVertices(std::uint32_t triangle, std::uint32_t gw, std::uint32_t out[3]);

private:
    void Clear();
    // With a running renderer: the mesh written into the geometry (made, rewritten in place at equal counts, or
    // given new buffers), the Link shown at the centre. Nothing without one.
    void Upload(bool sameCounts);
    bool ApplyMaterial(QelRenderer::Bucket& bucket);

    const CGround* m_ground = nullptr;
    Mesh m_mesh;
    // The sizes of the geometry last written (kept while a failed build hides the lake).
    std::size_t m_geometryVertices = 0;
    std::size_t m_geometryIndices = 0;
    std::uint32_t m_buildCount = 0;
    std::uint32_t m_inPlaceCount = 0;
    std::uint32_t m_bufferCount = 0;
};
