#pragma once  // Tests/Game/Rendering/FakeWorld.h
#include <cstring>
#include <memory>
#include <vector>

#include "QelRenderer/Scene/LOctreeRoot.h"
#include "Rendering/RendererViews.h"

namespace RenderingTest
{
// The world as the passes read it: an octree of its own (or none), a display mode, the sun and the fog of war's
// rectangle, circles and change flag, all set by the test.
class FakeWorld : public IRenderWorld
{
public:
    // Without an octree the pointer stays null, which lets a test run a pass on a world that has
    // no scene.
    explicit FakeWorld(bool withOctree) : octree(withOctree ? std::make_unique<QelRenderer::LOctreeRoot>(512.0f, 4)
                                                            : nullptr)
    {
    }
    // The world keeps ownership; the pointer is valid as long as the world lives.
    QelRenderer::LOctreeRoot* GetOctree() const override { return octree.get(); }
    QelRenderer::Bucket* GetBucket() const override { return nullptr; }
    std::int32_t GetDisplayMode() const override { return displayMode; }
    void SetFogChanged() override { changed = true; }
    void GetSkyColor(float out[3]) const override { out[0] = out[1] = out[2] = 1.0f; }
    void GetSunColor(float out[3]) const override { out[0] = out[1] = out[2] = 1.0f; }
    void GetShadowColor(float out[3]) const override { out[0] = out[1] = out[2] = 0.0f; }
    // Copies the vector as set, without normalising it; the default is not of unit length.
    void GetLightDirection(float out[3]) const override { std::memcpy(out, light, sizeof(light)); }
    CWater* GetWater() const override { return nullptr; }
    std::uint32_t GetTerrainWidth() const override { return 0; }
    std::uint32_t GetTerrainDepth() const override { return 0; }
    float GetTerrainHeight(float, float) const override { return 0.0f; }
    const QelRenderer::Property* GetWaterMaterialProperty(std::int32_t) override { return nullptr; }
    QelRenderer::Geometry* CreateQuadMesh() override { return nullptr; }
    GrassField* GetGrass() const override { return nullptr; }
    void GetFogRect(float out[4]) const override { std::memcpy(out, fogRect, sizeof(fogRect)); }
    // Points into the vector, so adding or removing circles can invalidate it. Read it together
    // with the count, which is 0 when there are none.
    const FogCircle* GetFogCircles() const override { return circles.data(); }
    std::uint32_t GetFogCircleCount() const override { return static_cast<std::uint32_t>(circles.size()); }
    bool IsFogChanged() const override { return changed; }
    void ClearFogChanged() override { changed = false; }

    std::unique_ptr<QelRenderer::LOctreeRoot> octree;
    std::int32_t displayMode = 0;
    float light[3] = {0.3f, 0.2f, 1.0f};
    float fogRect[4] = {-128.0f, -128.0f, 128.0f, 128.0f};
    std::vector<FogCircle> circles;
    bool changed = false;
};
}
