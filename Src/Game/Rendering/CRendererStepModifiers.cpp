/*
 * Tells the render thread which extra parameters and textures go with each named step. Each
 * registration builds a material or texture holder, fills it, hands it to RegisterMaterial under
 * the step's name and then drops the local reference. The textures are the renderer's depth and
 * scene textures and a normal texture from the deferred context, as they stand when
 * RegisterStepModifiers runs. If one of them is replaced, the registration has to run again to
 * pick up the new one.
 */
#include "Rendering/CRenderer.h"

#include <initializer_list>
#include <vector>

#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CDeferredContext.h"

namespace
{
using QelRenderer::InputElementDesc;

constexpr std::int32_t FORMAT_FLOAT = 114;
// Shared by both trail arrays, so that each transform has a time at the same index.
constexpr std::uint32_t TRAIL_POINTS = 20;

// An abstract material declaring the entries, with the textures; the render thread's library takes its reference.
void RegisterAbstract(QelRenderer::RenderThread& thread, const char* step,
                      const std::vector<InputElementDesc>& declarations,
                      std::initializer_list<QelRenderer::Texture*> textures)
{
    // The local reference taken below keeps the material alive while it is filled and registered;
    // the matching Release leaves it to the library.
    QelRenderer::AbstractMaterial* material = QelRenderer::AbstractMaterial::Create();
    if (material == nullptr)
        return;
    material->AddRef();
    material->AddParameters(declarations.data(), static_cast<std::uint32_t>(declarations.size()));
    // Null textures are skipped, so callers can pass one that may not exist without checking it
    // first.
    for (QelRenderer::Texture* texture : textures)
        if (texture != nullptr)
            material->AddTexture(texture);
    thread.RegisterMaterial(step, material);
    material->Release();
}

// Same reference pattern as RegisterAbstract, but with a plain material that declares no
// parameters of its own.
void RegisterMaterial(QelRenderer::RenderThread& thread, const char* step,
                      std::initializer_list<QelRenderer::Texture*> textures)
{
    QelRenderer::Material* material = QelRenderer::NewMaterial();
    if (material == nullptr)
        return;
    material->AddRef();
    for (QelRenderer::Texture* texture : textures)
        if (texture != nullptr)
            material->AddTexture(texture);
    thread.RegisterMaterial(step, material);
    material->Release();
}
}

void CRenderer::RegisterStepModifiers()
{
    if (m_renderThread == nullptr)
        return;
    QelRenderer::RenderThread& thread = *m_renderThread;
    const InputElementDesc outline = InputElementDesc::Make("OUTLINE_COLOR", QelRenderer::FORMAT_FLOAT3);
    const InputElementDesc hover = InputElementDesc::Make("HOVER_HIGHLIGHT", FORMAT_FLOAT);
    // The finished list has nine entries: the outline, six paint colours, the hover highlight and
    // PETRIFY.
    std::vector<InputElementDesc> painter = {outline};
    for (const char* paint : {"PAINTCOLOR10", "PAINTCOLOR11", "PAINTCOLOR20", "PAINTCOLOR21", "PAINTCOLOR30",
                              "PAINTCOLOR31"})
        painter.push_back(InputElementDesc::Make(paint, QelRenderer::FORMAT_FLOAT3));
    painter.push_back(hover);
    painter.push_back(InputElementDesc::Make("PETRIFY", FORMAT_FLOAT));
    RegisterAbstract(thread, "ArmyPainter", painter, {m_sceneTexture});
    RegisterAbstract(thread, "UnifiedShader", {outline}, {});

    // The sky gets a texture holder with the depth texture in place of a material. If none can be
    // made, this step alone is left out and the others still register.
    if (QelRenderer::TextureHolder* sky = QelRenderer::NewTextureHolder())
    {
        sky->AddRef();
        sky->SetTexture(m_depthTexture, false, 0);
        thread.RegisterMaterial("SkyDome", sky);
        sky->Release();
    }
    // Particles read the normals only where deferred shading draws them; elsewhere the blank ones stand in.
    QelRenderer::Texture* normals = nullptr;
    // The choice follows m_deferredShading at the time of the call. Without a deferred context
    // normals stays null, and ParticleAll is registered with the depth texture alone.
    if (m_deferred != nullptr)
        normals = m_deferredShading ? m_deferred->GetTarget(CDeferredContext::TARGET_NORMAL)
                                    : m_deferred->GetBlankNormal();
    RegisterMaterial(thread, "ParticleAll", {m_depthTexture, normals});
    // The four water steps each get a material of their own with the same two textures.
    for (const char* water : {"Water", "WaterLake", "WaterRiver", "WaterSea"})
        RegisterMaterial(thread, water, {m_depthTexture, m_sceneTexture});
    RegisterMaterial(thread, "DecalNMap", {m_depthTexture});
    RegisterAbstract(thread, "UnifiedShaderAttach",
                     {InputElementDesc::Make("BONEMAT", QelRenderer::FORMAT_FLOAT4X4), hover}, {m_sceneTexture});
    // The transforms and times are arrays of 20 elements; the current time and the opacity are
    // single values for the whole trail.
    RegisterAbstract(thread, "WeaponTrail",
                     {InputElementDesc::Make("TRAILTRANSFORMS", QelRenderer::FORMAT_FLOAT4X2, TRAIL_POINTS),
                      InputElementDesc::Make("TRAILTIMES", FORMAT_FLOAT, TRAIL_POINTS),
                      InputElementDesc::Make("CURRENTTIME", FORMAT_FLOAT),
                      InputElementDesc::Make("OPACITY", FORMAT_FLOAT)},
                     {});
}
