#pragma once  // Src/Game/Rendering/RendererViews.h
#include <cstdint>

namespace QelRenderer
{
class Bucket;
class Camera;
class CameraPositionVisitor;
class Geometry;
class LOctreeRoot;
class Property;
}
class GrassField;
class CWater;

// A revealed circle of the fog of war in the ground plane, world units.
struct FogCircle
{
    float x = 0.0f;
    float y = 0.0f;
    float radius = 0.0f;
};

// What the renderer owner reads of the world above it. Main thread.
class IRenderWorld
{
public:
    virtual ~IRenderWorld() = default;
    // The level's octree and bucket; null while no level is loaded.
    virtual QelRenderer::LOctreeRoot* GetOctree() const = 0;
    virtual QelRenderer::Bucket* GetBucket() const = 0;
    // 0 normal; 2 suppresses the occlusion pass.
    virtual std::int32_t GetDisplayMode() const = 0;
    // The fog maps are recomputed and uploaded again at the next update.
    virtual void SetFogChanged() = 0;
    // The light settings: colours as red, green, blue; the light vector as last set, not normalised.
    virtual void GetSkyColor(float out[3]) const = 0;
    virtual void GetSunColor(float out[3]) const = 0;
    virtual void GetShadowColor(float out[3]) const = 0;
    virtual void GetLightDirection(float out[3]) const = 0;
    // The level's sea; null while the world has none.
    virtual CWater* GetWater() const = 0;
    // The ground's terrain size in world units (0 while no ground is built) and its bilinear height at a world
    // point (0 without a built ground).
    virtual std::uint32_t GetTerrainWidth() const = 0;
    virtual std::uint32_t GetTerrainDepth() const = 0;
    virtual float GetTerrainHeight(float x, float y) const = 0;
    // The draw state of the world's water material of that number, made on first use; null while it cannot be made.
    virtual const QelRenderer::Property* GetWaterMaterialProperty(std::int32_t id) = 0;
    // [opt] The unit quad of the world's bucket that the sea and the overlays share, made on first use; null
    // without one.
    virtual QelRenderer::Geometry* CreateQuadMesh() = 0;
    // The world's grass; null while it has none.
    virtual GrassField* GetGrass() const = 0;
    // The fog of war: the rectangle the maps cover {min x, min y, max x, max y}, the revealed circles, and the
    // flag that they changed since the fog-of-war pass last read them. A world without fog of war has an empty
    // rectangle, no circles and never a change.
    virtual void GetFogRect(float out[4]) const
    {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
    }
    virtual const FogCircle* GetFogCircles() const { return nullptr; }
    virtual std::uint32_t GetFogCircleCount() const { return 0; }
    virtual bool IsFogChanged() const { return false; }
    virtual void ClearFogChanged() {}
};

// What the renderer owner reads of the game object. Main thread.
class IRendererHost
{
public:
    virtual ~IRendererHost() = default;
    virtual bool IsEditor() const = 0;
    // The game clock in milliseconds; it stands still while a battle is paused.
    virtual std::int64_t GetGameClock() const = 0;
    virtual void RequestRestart() = 0;
    // The game camera's renderer camera and its placement; null while the game has no camera.
    virtual QelRenderer::Camera* GetCamera() const = 0;
    virtual QelRenderer::CameraPositionVisitor* GetCameraVisitor() const = 0;
    // The camera's projection for the new aspect (width / height).
    virtual void UpdateProjection(float aspect) = 0;
};

class CRenderer;

// The frame's game clock in milliseconds, published by the renderer owner before it posts a frame's work, so that
// render-thread writers (the weapon trail) read it whole while the main thread moves on. Any thread.
void PublishFrameGameClock(std::int64_t milliseconds);
std::int64_t GetFrameGameClock();

// The running renderer owner, or none: set by the game object and by tests. Main thread only.
CRenderer* GetCurrentRenderer();
void SetCurrentRenderer(CRenderer* renderer);
