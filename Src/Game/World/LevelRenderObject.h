#pragma once  // Src/Game/World/LevelRenderObject.h
#include <cstdint>
#include <string>

namespace Math
{
struct FixedVector3;
}
namespace QelRenderer
{
class Bucket;
class EffectCompiler;
class Geometry;
class Link;
class LOctreeRoot;
class Material;
class Property;
class RenderThread;
class TextureHolder;
struct InputElementDesc;
}
class CRenderer;
class CWorld;

// How the level's render nodes (light points, fog volumes, decals) build their one render object: a material of a
// parameter declaration, texture holders, and a draw geometry of (shape, effect, property) on a new Link of the
// current world's octree. Later changes go through the material and the Link's commands. Main thread only.
namespace LevelRender
{
// What a render object needs: the current world with its octree and bucket, and the running renderer owner with
// its render thread. Incomplete (no render object made) in the battle runner, the data builder and the tests that
// run without a renderer.
struct Scene
{
    CWorld* world = nullptr;
    CRenderer* renderer = nullptr;
    QelRenderer::RenderThread* thread = nullptr;
    QelRenderer::LOctreeRoot* octree = nullptr;
    QelRenderer::Bucket* bucket = nullptr;

    bool IsComplete() const { return world != nullptr && thread != nullptr && octree != nullptr && bucket != nullptr; }
};
Scene Current();

// [opt] A new material laid out by the declaration, with one reference for the caller; null (one line naming who)
// when it cannot be made.
QelRenderer::Material* NewDeclaredMaterial(const QelRenderer::InputElementDesc* declaration, std::uint32_t count,
                                           const char* who);
// A holder of the deferred pass's target (CDeferredContext::Target) attached to the property; false without the
// pass or the target.
bool AttachDeferredTarget(const Scene& scene, QelRenderer::Property& property, int target);
// A holder of the bucket's texture of that source (path and cook options) under the parameter name, attached to
// the property, the holder's reference the property's; null when no holder can be made.
QelRenderer::TextureHolder* AttachTexture(const Scene& scene, QelRenderer::Property& property, const char* source,
                                          const char* name);
// A new Link of the scene's octree at the origin carrying one draw entry of (shape, effect, property), shown and
// placed. The property's modifiers pass to the draw entry. Null (one line naming who) when a part is missing; the
// property's references are then given back.
QelRenderer::Link* CreateLink(const Scene& scene, QelRenderer::Geometry* shape, QelRenderer::EffectCompiler* effect,
                              QelRenderer::Property& property, const char* who);
// Hides the Link and gives it back to its octree; null afterwards. Nothing for null.
void DestroyLink(QelRenderer::Link*& link);
// Drops the caller's reference of the material; null afterwards.
void ReleaseMaterial(QelRenderer::Material*& material);
// Whether the cooked file of a source path (without cook options) lies under the asset root; a path the asset
// mapper refuses is logged by it.
bool CookedFileExists(const std::string& assetRoot, const std::string& path);
}
