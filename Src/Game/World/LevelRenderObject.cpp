/*
 * Builds and removes what a level object needs to be drawn: a material, textures attached to a
 * property, and a link in the octree. Current gathers the world, renderer, octree and bucket into
 * a Scene, which the attach and link functions take as their source. CreateLink joins shape,
 * effect and property into one shown link. Failures come back as null or false, and DestroyLink
 * and ReleaseMaterial clear the caller's pointer.
 */
#include "World/LevelRenderObject.h"

#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Common/AssetPathMapper.h"
#include "Common/DebugOutput.h"
#include "Platform/Win32/Files.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CRenderer.h"

namespace LevelRender
{
Scene Current()
{
    Scene scene;
    scene.world = GetCurrentWorld();
    scene.renderer = GetCurrentRenderer();
    // Without a renderer or a world the dependent pointers are not filled in, so users of a Scene
    // test what they need.
    scene.thread = scene.renderer != nullptr ? scene.renderer->GetRenderThread() : nullptr;
    if (scene.world != nullptr)
    {
        scene.octree = scene.world->GetOctree();
        scene.bucket = scene.world->GetBucket();
    }
    return scene;
}

QelRenderer::Material* NewDeclaredMaterial(const QelRenderer::InputElementDesc* declaration, std::uint32_t count,
                                           const char* who)
{
    QelRenderer::Material* material = QelRenderer::NewMaterial();
    if (material == nullptr)
    {
        Common::DebugPrint("%s: no material can be made\n", who);
        return nullptr;
    }
    // This reference is the caller's, given back through ReleaseMaterial. A failed declaration is
    // only logged and the material is still returned, so null means that none could be made.
    material->AddRef();
    if (!material->DeclareParameters(declaration, count))
        Common::DebugPrint("%s: the material's parameters cannot be declared\n", who);
    return material;
}

bool AttachDeferredTarget(const Scene& scene, QelRenderer::Property& property, int target)
{
    CDeferredContext* deferred = scene.renderer != nullptr ? scene.renderer->GetDeferred() : nullptr;
    QelRenderer::Texture* texture =
        deferred != nullptr ? deferred->GetTarget(static_cast<CDeferredContext::Target>(target)) : nullptr;
    // The holder is made last, once the texture is known to exist, so a failure leaves nothing to
    // free and the property untouched.
    QelRenderer::TextureHolder* holder = texture != nullptr ? QelRenderer::NewTextureHolder() : nullptr;
    if (holder == nullptr)
        return false;
    holder->SetTexture(texture, false, 0);
    property.AttachModifier(holder);
    return true;
}

QelRenderer::TextureHolder* AttachTexture(const Scene& scene, QelRenderer::Property& property, const char* source,
                                          const char* name)
{
    QelRenderer::TextureHolder* holder = scene.bucket != nullptr ? QelRenderer::NewTextureHolder() : nullptr;
    if (holder == nullptr)
        return nullptr;
    QelRenderer::TextureDesc desc;
    desc.SetPath(source);
    desc.SetName(name);
    // The texture is not tested, so a returned holder says that it was attached, not that its
    // image could be loaded.
    holder->SetTexture(scene.bucket->GetTexture(desc), false, 0);
    property.AttachModifier(holder);
    return holder;
}

QelRenderer::Link* CreateLink(const Scene& scene, QelRenderer::Geometry* shape, QelRenderer::EffectCompiler* effect,
                              QelRenderer::Property& property, const char* who)
{
    // The parameter buffers come first, because the draw geometry is created from the property
    // that holds them. Each later step runs only if the one before succeeded, and a single check
    // below handles every failure.
    const bool built = scene.IsComplete() && property.BuildParameterBuffers(*scene.bucket);
    QelRenderer::DrawGeometry* draw =
        built && shape != nullptr && effect != nullptr ? scene.bucket->CreateDrawGeometry(shape, effect, &property)
                                                       : nullptr;
    QelRenderer::Link* link = draw != nullptr ? scene.octree->CreateLink() : nullptr;
    if (link == nullptr)
    {
        Common::DebugPrint("%s: its render object cannot be made\n", who);
        if (draw == nullptr && scene.bucket != nullptr)
            property.ReleaseBuffers(*scene.bucket);  // nobody took its references
        return nullptr;
    }
    QelRenderer::Node entry;
    entry.drawGeometry = draw;
    // Held until the return, so the draw entry, the visibility and the placement change under one
    // lock of the octree.
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*scene.octree);
    link->AddDrawEntry(entry);
    link->Show();
    scene.octree->UpdateLinkPlacement(link);
    return link;
}

void DestroyLink(QelRenderer::Link*& link)
{
    if (link == nullptr)
        return;
    link->Hide();
    // The octree is asked of the link, not of the current world, so the link goes back to its own
    // tree even if another world is current by then.
    if (QelRenderer::LOctreeRoot* octree = link->GetOctree())
        octree->DestroyLink(link);
    link = nullptr;
}

void ReleaseMaterial(QelRenderer::Material*& material)
{
    if (material != nullptr)
        material->Release();
    material = nullptr;
}

bool CookedFileExists(const std::string& assetRoot, const std::string& path)
{
    AssetRequest request;
    request.Set(path.c_str(), 0, 0, nullptr);
    if (!AssetPathMapper::GetInstance().MapAssetPath(request))
        return false;  // logged by the mapper
    // The check runs on the mapped path, not the one passed in. Root and path are joined as they
    // stand, with no separator added.
    return Win32::GetFileAttributesA(assetRoot + request.m_path) != Win32::INVALID_FILE_ATTRIBUTES;
}
}
