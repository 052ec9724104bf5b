#pragma once  // Src/Game/Rendering/CWater.h
#include <array>
#include <cstdint>

#include "Rendering/CDeviceResetCallback.h"

namespace QelRenderer
{
class Geometry;
class LOctreeRoot;
class Link;
}
class IRenderWorld;

// The level's sea: one horizontal quad over the whole terrain at the water height, drawn with "WaterSea" and the
// world's water material 0, with or without reflection. Built once per level when the ground's size is known;
// scripts move its height afterwards. In editor mode its buffers are dynamic and a device reset rewrites them.
// Main thread only.
class CWater : public CDeviceResetCallback
{
public:
    struct Vertex
    {
        float position[3] = {};
        float normal[3] = {0.0f, 0.0f, 1.0f};
        float uv[2] = {};
    };
    static constexpr std::uint16_t INDICES[6] = {0, 1, 2, 0, 2, 3};

    CWater() = default;
    ~CWater() override;
    CWater(const CWater&) = delete;
    CWater& operator=(const CWater&) = delete;

    // The first call makes the quad over the world's terrain at the height, or reshapes a quad made before;
    // later calls do nothing (UpdateMesh reshapes).
    void Build(IRenderWorld& world, float height);
    // Stores the height; once built also "WATERHEIGHT", the four vertices over the terrain (half its width and depth
    // on each side of the origin), the Link shown at (0, 0, height) and the culling radius.
    void UpdateMesh(const IRenderWorld& world, float height);
    // The Link's one draw entry replaced by the sea drawn with reflection on or off. Nothing without a Link.
    void SetReflection(bool on);
    // Moves a built sea to the height without rewriting its vertices; nothing before the first Build.
    void SetHeight(float height);
    void OnDeviceReset() override;

    bool IsBuilt() const { return m_built; }
    float GetHeight() const { return m_height; }
    QelRenderer::Geometry* GetGeometry() const { return m_geometry; }
    QelRenderer::Link* GetLink() const { return m_link; }
    // The vertices last written to the geometry.
    const std::array<Vertex, 4>& GetVertices() const { return m_vertices; }

private:
    void Create(IRenderWorld& world, float height);
    void WriteIndices();

    bool m_built = false;
    float m_height = 0.0f;
    QelRenderer::Geometry* m_geometry = nullptr;  // the world bucket's
    QelRenderer::Link* m_link = nullptr;          // in m_octree
    QelRenderer::LOctreeRoot* m_octree = nullptr;
    IRenderWorld* m_world = nullptr;  // the world that owns the sea
    std::array<Vertex, 4> m_vertices{};
};
