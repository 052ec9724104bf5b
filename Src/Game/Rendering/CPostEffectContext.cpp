/*
 * Composes the final image from the deferred pass's output with up to four full-screen draws. The
 * constructor makes the quarter-size glow target, which CreateQuads then binds as a texture, so
 * the target has to come first. Init builds the quads and their two materials, and Render posts
 * them in a fixed order: scene, glow extraction, blur, addition. SetFxaa and SetGlow keep their
 * values in members, so a setting made before the quads exist is picked up when they are built.
 * OnResize brings the glow target and the quads' offsets to the new size.
 */
#include "Rendering/CPostEffectContext.h"

#include <vector>

#include "Config/CGameConfig.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"

namespace
{
using QelRenderer::InputElementDesc;

constexpr std::int32_t FORMAT_FLOAT = 114;
constexpr std::int32_t FORMAT_FLOAT4 = 116;
constexpr std::int32_t FORMAT_A8R8G8B8 = 21;
const float NO_CLEAR[4] = {0.0f, 0.0f, 0.0f, 0.0f};

// Null when the renderer has no deferred pass. CreateScreenQuad skips null textures, so a quad
// built then lacks that input but can still be made.
QelRenderer::Texture* DeferredTarget(const CRenderer& renderer, CDeferredContext::Target target)
{
    return renderer.GetDeferred() != nullptr ? renderer.GetDeferred()->GetTarget(target) : nullptr;
}
}

// The quarter sizes drop the remainder: 1920 x 1080 gives 480 x 270, and a width of 1366 gives
// 341. Without a render thread or default bucket the glow target stays null.
CPostEffectContext::CPostEffectContext(CRenderer& renderer)
    : m_renderer(renderer), m_fxaa(CGameConfig::Get().m_video.fxaa), m_quarterWidth(renderer.GetWidth() >> 2),
      m_quarterHeight(renderer.GetHeight() >> 2)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    if (bucket == nullptr)
        return;
    QelRenderer::TextureDesc desc;
    desc.SetPath(bucket->CopyString("GLOWINTENSITY"));
    desc.SetName(bucket->CopyString("GLOWINTENSITY"));
    m_glowTarget = bucket->CreateTexture(desc, FORMAT_A8R8G8B8, m_quarterWidth, m_quarterHeight, 1, true, true, false,
                                         false, false, false, false);
}

CPostEffectContext::~CPostEffectContext()
{
    if (m_glowMaterial != nullptr)
        m_glowMaterial->Release();
    if (m_sceneColourMaterial != nullptr)
        m_sceneColourMaterial->Release();
}

bool CPostEffectContext::Init(CRenderer& renderer)
{
    // A quad that cannot be made does not fail the pass: Init still reports success, and Render
    // tests each quad and its draw item before posting it.
    CreateQuads(renderer);
    return true;
}

// Builds the two materials and four quads, each only while its member is null, so a repeated call
// adds what is missing and never replaces what exists.
void CPostEffectContext::CreateQuads(CRenderer& renderer)
{
    const InputElementDesc* frameTable = renderer.GetFrameTable();
    const InputElementDesc viewportOffset = frameTable[CRenderer::FRAME_VIEWPORTOFFSET];
    const InputElementDesc quadOffset = frameTable[CRenderer::FRAME_QUADOFFSET];
    QelRenderer::Texture* scene = renderer.GetSceneTexture();

    if (m_sceneQuad == nullptr)
    {
        const InputElementDesc colourEntries[] = {InputElementDesc::Make("USEBLOOM", QelRenderer::FORMAT_INT),
                                                  InputElementDesc::Make("SKYCOLOR", QelRenderer::FORMAT_FLOAT3)};
        if (m_sceneColourMaterial == nullptr)
        {
            m_sceneColourMaterial = QelRenderer::NewMaterial();
            if (m_sceneColourMaterial != nullptr)
            {
                m_sceneColourMaterial->AddRef();
                m_sceneColourMaterial->DeclareParameters(colourEntries, 2);
                const std::int32_t useBloom = m_bloom ? 1 : 0;
                if (m_sceneColourMaterial->GetBlock().GetLayout() != nullptr)
                    m_sceneColourMaterial->SetParameter("USEBLOOM", &useBloom, 1, 0, sizeof(useBloom));
            }
        }
        const InputElementDesc declarations[] = {colourEntries[0],
                                                 colourEntries[1],
                                                 InputElementDesc::Make("SUNCOLOR", FORMAT_FLOAT4),
                                                 InputElementDesc::Make("SHADOWCOLOR", QelRenderer::FORMAT_FLOAT3),
                                                 InputElementDesc::Make("SPECULARCOLOR", QelRenderer::FORMAT_FLOAT3),
                                                 viewportOffset,
                                                 quadOffset};
        QelRenderer::Property node;
        DeclareNode(node, declarations);
        m_sceneQuad = CreateScreenQuad(renderer, &node, "RenderScene", 0, 0, {m_sceneColourMaterial},
                                       {scene, renderer.GetShadowMapTexture()}, FxaaDefines(m_fxaa), false);
    }

    // One list serves the glow material and the nodes of the extraction and blur quads, so the
    // declared names and formats agree in all three places.
    const std::vector<InputElementDesc> glowEntries = {InputElementDesc::Make("BLURRADIUS", FORMAT_FLOAT),
                                                       InputElementDesc::Make("BLURFALLOFF", FORMAT_FLOAT),
                                                       InputElementDesc::Make("RENDERGLOWINTENSITY", FORMAT_FLOAT),
                                                       InputElementDesc::Make("RENDERGLOWSPEC", FORMAT_FLOAT),
                                                       viewportOffset,
                                                       quadOffset};
    if (m_glowMaterial == nullptr)
    {
        m_glowMaterial = QelRenderer::NewMaterial();
        if (m_glowMaterial != nullptr)
        {
            m_glowMaterial->AddRef();
            m_glowMaterial->DeclareParameters(glowEntries.data(), static_cast<std::uint32_t>(glowEntries.size()));
            // Passes the stored values back through the setter, which writes the defaults, or
            // whatever SetGlow received earlier, into the new material.
            SetGlow(m_glowBlurRadius, m_glowBlurFalloff, m_glowIntensity, m_glowSpecular);
        }
    }
    if (m_glowIntensityQuad == nullptr)
    {
        QelRenderer::Property node;
        DeclareNode(node, glowEntries);
        // Drawn into the quarter-size target, so its quad offset is computed from the quarter
        // size: at 480 wide, half a pixel is 0.5 / 480, about 0.00104.
        m_glowIntensityQuad = CreateScreenQuad(
            renderer, &node, "RenderGlowIntensity", m_quarterWidth, m_quarterHeight,
            {m_glowMaterial, renderer.GetFrameMaterial()},
            {scene, DeferredTarget(renderer, CDeferredContext::TARGET_DEPTH),
             DeferredTarget(renderer, CDeferredContext::TARGET_ALBEDO),
             DeferredTarget(renderer, CDeferredContext::TARGET_NORMAL)},
            nullptr, false);
    }
    if (m_glowAddQuad == nullptr)
        m_glowAddQuad = CreateScreenQuad(renderer, nullptr, "GlowFinalAdd", 0, 0, {}, {m_glowTarget}, nullptr, false);
    if (m_glowBlurQuad == nullptr)
    {
        QelRenderer::Property node;
        DeclareNode(node, glowEntries);
        // The defines tie the effect's samplers to texture names: GLOWINTENSITY is the name the
        // constructor gives the glow target, so a rename must be made in both places.
        m_glowBlurQuad =
            CreateScreenQuad(renderer, &node, "Blur", m_quarterWidth, m_quarterHeight, {m_glowMaterial},
                             {m_glowTarget, renderer.GetScratchTarget(2)},
                             "BLUR_SAMPLER=GLOWINTENSITY;TEMPBLUR_SAMPLER=TEMPSCREEN_DIV4;USE_BLUR_COLOR=1", false);
    }
}

bool CPostEffectContext::OnResize(QelRenderer::RenderThread& thread, std::uint32_t width, std::uint32_t height)
{
    // The glow target and the quads drawn into it take a quarter of the new size, 1280 x 720
    // giving 320 x 180. The target is null when the constructor had no bucket.
    m_quarterWidth = width >> 2;
    m_quarterHeight = height >> 2;
    if (m_glowTarget != nullptr)
        thread.PostResizeTexture(m_glowTarget, m_quarterWidth, m_quarterHeight);
    for (ScreenQuad* quad : {m_glowIntensityQuad.get(), m_glowBlurQuad.get()})
        if (quad != nullptr)
            SetScreenQuadOffsets(m_renderer, m_quarterWidth, m_quarterHeight, *quad);
    // These two draw into the final scene and take the full size. SetScreenQuadOffsets also reads
    // the renderer's own width and height for VIEWPORTOFFSET, so the renderer must already report
    // the new size when this is called.
    for (ScreenQuad* quad : {m_glowAddQuad.get(), m_sceneQuad.get()})
        if (quad != nullptr)
            SetScreenQuadOffsets(m_renderer, width, height, *quad);
    return true;
}

void CPostEffectContext::Render(CRenderer& renderer)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    IRenderWorld* world = renderer.GetWorld();
    if (!m_enabled || thread == nullptr || world == nullptr || world->GetOctree() == nullptr)
        return;
    float sky[3];
    world->GetSkyColor(sky);
    SetMaterialFloat3(sky, m_sceneColourMaterial, "SKYCOLOR");
    QelRenderer::Texture* final = DeferredTarget(renderer, CDeferredContext::TARGET_FINAL);
    thread->PostSetRenderTarget(final, false, false, NO_CLEAR, 0.0f, false, false, 0);
    if (m_sceneQuad != nullptr && m_sceneQuad->draw != nullptr)
        thread->PostRenderImmediate(*m_sceneQuad->draw);
    if (!m_glow)
        return;
    // The three glow draws depend on each other: extraction fills the glow target, the blur works
    // on that content in the same target, and the addition puts the result over the scene quad's
    // output. In another order unblurred or last frame's glow would be added.
    thread->PostSetRenderTarget(m_glowTarget, false, false, NO_CLEAR, 0.0f, false, false, 0);
    if (m_glowIntensityQuad != nullptr && m_glowIntensityQuad->draw != nullptr)
        thread->PostRenderImmediate(*m_glowIntensityQuad->draw);
    thread->PostSetRenderTarget(m_glowTarget, false, false, NO_CLEAR, 0.0f, false, false, 0);
    if (m_glowBlurQuad != nullptr && m_glowBlurQuad->draw != nullptr)
        thread->PostRenderImmediate(*m_glowBlurQuad->draw);
    thread->PostSetRenderTarget(final, false, false, NO_CLEAR, 0.0f, false, false, 0);
    if (m_glowAddQuad != nullptr && m_glowAddQuad->draw != nullptr)
        thread->PostRenderImmediate(*m_glowAddQuad->draw);
}

void CPostEffectContext::SetFxaa(bool on)
{
    // Stored before the test below, so a switch made while there is no scene quad still reaches
    // CreateQuads, which picks the defines from m_fxaa.
    m_fxaa = on;
    QelRenderer::RenderThread* thread = m_renderer.GetRenderThread();
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    if (m_sceneQuad == nullptr || m_sceneQuad->draw == nullptr || bucket == nullptr)
        return;
    // The quad is not rebuilt; its draw item's property just gets another variant of the effect.
    m_sceneQuad->draw->GetProperty().SetEffect(bucket->GetEffect("RenderScene", FxaaDefines(on), false));
}

void CPostEffectContext::SetGlow(float radius, float falloff, float intensity, float specular)
{
    // The members are kept because CreateQuads feeds them to the glow material when it makes it.
    m_glowBlurRadius = radius;
    m_glowBlurFalloff = falloff;
    m_glowIntensity = intensity;
    m_glowSpecular = specular;
    SetMaterialFloat(radius, m_glowMaterial, "BLURRADIUS");
    SetMaterialFloat(falloff, m_glowMaterial, "BLURFALLOFF");
    SetMaterialFloat(intensity, m_glowMaterial, "RENDERGLOWINTENSITY");
    SetMaterialFloat(specular, m_glowMaterial, "RENDERGLOWSPEC");
}

void CPostEffectContext::SetBloom(float luminance, float middleGrey, float whiteCutOff, float blurRadius,
                                  float blurFalloff)
{
    SetMaterialFloat(luminance, m_bloomMaterial, "BLOOMLUMINANCE");
    SetMaterialFloat(middleGrey, m_bloomMaterial, "BLOOMMIDDLEGRAY");
    SetMaterialFloat(whiteCutOff, m_bloomMaterial, "BLOOMWHITECUTEOFF");
    SetMaterialFloat(blurRadius, m_bloomMaterial, "BLOOMBLURRADIUS");
    SetMaterialFloat(blurFalloff, m_bloomMaterial, "BLOOMBLURFALLOFF");
}
