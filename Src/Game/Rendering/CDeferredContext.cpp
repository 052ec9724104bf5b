/*
 * Builds the deferred frame and draws it as one chain of render steps. The constructor makes the
 * render targets; Init then builds the screen quads and after them the steps, since a step takes
 * over the draw of its quad. Render submits the octree once with the z pre-pass step, and
 * G-buffer, decals, shadow, light and scene composition hang below it as sub-steps. Present is a
 * separate call that puts the final target through the gamma quad. The setters change materials
 * that the quads share. Without deferred shading the shadow and light targets, quads and steps are
 * left out.
 */
#include "Rendering/CDeferredContext.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "Common/DebugOutput.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Scene/SceneWorkers.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CCSMContext.h"
#include "Rendering/CFogOfWarContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"

namespace
{
using QelRenderer::InputElementDesc;

constexpr std::int32_t FORMAT_FLOAT = 114;
constexpr std::int32_t FORMAT_FLOAT4 = 116;
// The same number as FORMAT_FLOAT: this name is used for a texture format, the other for a shader
// parameter.
constexpr std::int32_t FORMAT_R32F = 114;
constexpr std::int32_t FORMAT_A16B16G16R16F = 113;
constexpr std::int32_t FORMAT_A8R8G8B8 = 21;
constexpr std::uint32_t CSMINDEX_POSITION = 11;  // "CSMINDEX" in the frame table
constexpr std::uint32_t BLANK_SIDE = 8;
// A plain 2D texture (texture and 2D-texture usage bits), not a render target.
constexpr std::uint32_t BLANK_USAGE = QelRenderer::BufferReference::USAGE_TEXTURE |
                                      QelRenderer::BufferReference::USAGE_TEXTURE_2D;
constexpr const char* PAUSE_NORMAL = "3D/Textures/Gui/Pause_Active_Normal.tga -dxt5";
constexpr const char* PAUSE_OVERLAY = "3D/Textures/Gui/Pause_Active_Overlay.tga -dxt5";
constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
const float CLEAR_BLACK[4] = {0.0f, 0.0f, 0.0f, 0.0f};
const float CLEAR_WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// One render target's recipe. The constructor turns each row into a texture of the renderer's
// size, and skips the deferredOnly rows when deferred shading is off.
struct TargetSpec
{
    const char* name;
    std::int32_t format;
    bool usesDepth;
    bool deferredOnly;
};

// The row number is the index into m_targets, so the rows must keep the order of the TARGET_
// constants.
const TargetSpec TARGET_SPECS[CDeferredContext::TARGET_COUNT] = {
    {"GDEPTH", FORMAT_R32F, true, false},
    {"GALBEDO", FORMAT_A8R8G8B8, true, false},
    {"GNORMAL", FORMAT_A8R8G8B8, true, false},
    {"LIGHTACCU", FORMAT_A16B16G16R16F, true, true},
    {"SHADOWMAP", FORMAT_A8R8G8B8, false, true},
    {"SCENET", FORMAT_A8R8G8B8, true, false},
    {"FINALSCENE", FORMAT_A8R8G8B8, true, false},
};

// Path and name are separate because they can differ: the scene target's path "SCENET" is used
// again with the name "DIFFUSE".
QelRenderer::TextureDesc NamedDesc(QelRenderer::Bucket& bucket, const char* path, const char* name)
{
    QelRenderer::TextureDesc desc;
    desc.SetPath(bucket.CopyString(path));
    desc.SetName(bucket.CopyString(name));
    return desc;
}

InputElementDesc Frame(const CRenderer& renderer, CRenderer::FramePosition position)
{
    // Taking the entry from the frame table keeps the declarations of a frame parameter identical
    // in all quads.
    return renderer.GetFrameTable()[position];
}

// A material declaring the parameters, with one reference; null without memory.
QelRenderer::Material* NewDeclaredMaterial(const std::vector<InputElementDesc>& declarations)
{
    QelRenderer::Material* material = QelRenderer::NewMaterial();
    if (material == nullptr)
        return nullptr;
    material->AddRef();
    // Has to happen before a value is set: SetMatrix ignores a material without a layout.
    material->DeclareParameters(declarations.data(), static_cast<std::uint32_t>(declarations.size()));
    return material;
}

void SetMatrix(QelRenderer::Material* material, const char* name, const float matrix[16])
{
    if (material == nullptr || material->GetBlock().GetLayout() == nullptr)
        return;
    material->SetParameter(name, matrix, 1, 0, 16 * sizeof(float));
}

void ReleaseMaterial(QelRenderer::Material*& material)
{
    if (material != nullptr)
        material->Release();
    material = nullptr;
}
}

CDeferredContext::CDeferredContext(CRenderer& renderer)
    : m_renderer(renderer), m_thread(renderer.GetRenderThread()), m_deferredShading(renderer.IsDeferredShading()),
      m_softShadow(renderer.IsSoftShadow())
{
    m_options[3] = 1;
    // Without a render thread or bucket the object is left without targets; CreateScreenQuads and
    // CreateSteps return early for the same reason.
    QelRenderer::Bucket* bucket = m_thread != nullptr ? m_thread->GetDefaultBucket() : nullptr;
    if (bucket == nullptr)
        return;
    for (int i = 0; i < TARGET_COUNT; ++i)
    {
        const TargetSpec& spec = TARGET_SPECS[i];
        // The slot stays empty, so code that runs in both modes tests it before use, as OnResize
        // does.
        if (spec.deferredOnly && !m_deferredShading)
            continue;
        m_targets[i] = bucket->CreateTexture(NamedDesc(*bucket, spec.name, spec.name), spec.format,
                                             renderer.GetWidth(), renderer.GetHeight(), 1, true, spec.usesDepth,
                                             false, false, false, false, false);
    }
    // Stands in for the normals where deferred shading is off: zero normals, nothing lit.
    m_blankNormal = bucket->CreateTexture(NamedDesc(*bucket, "GNORMAL", "GNORMAL"), FORMAT_A8R8G8B8, BLANK_SIDE,
                                          BLANK_SIDE, 1, false, false, false, false, false, false, false);
    if (m_blankNormal != nullptr && m_blankNormal->m_buffer != nullptr)
    {
        m_blankNormal->m_buffer->m_usage = BLANK_USAGE;
        if (QelRenderer::BufferUpdate* update = QelRenderer::RenderThread::NewBufferUpdate(m_blankNormal->m_buffer,
                                                                                           0, 0, 0, 0))
        {
            std::memset(update->data, 0, static_cast<std::size_t>(update->size));
            m_thread->PostUpdateBuffer(update, true);
        }
    }
    // A second texture over the scene target's buffer, named "DIFFUSE", lets an effect that
    // samples by that name read the scene without a copy.
    if (QelRenderer::Texture* scene = m_targets[TARGET_SCENE]; scene != nullptr && scene->m_buffer != nullptr)
        m_diffuseAlias = bucket->CloneTexture(NamedDesc(*bucket, "SCENET", "DIFFUSE"), scene->m_buffer);
}

CDeferredContext::~CDeferredContext()
{
    ReleaseMaterial(m_blurMaterial);
    ReleaseMaterial(m_sceneMaterial);
    ReleaseMaterial(m_gammaMaterial);
    if (m_thread != nullptr && m_blankNormal != nullptr)
        m_thread->PostDeleteTexture(m_blankNormal);
}

bool CDeferredContext::Init(CRenderer& renderer)
{
    // The order matters: CreateSteps copies each quad's draw pointer, so steps built first would
    // have no geometry. A later call would not mend that, as CreateSteps returns once m_step
    // exists.
    CreateScreenQuads(renderer);
    CreateSteps(renderer);
    return true;
}

// Each material and quad is built only while its pointer is null, so a repeated call fills gaps
// and leaves the rest alone. m_quadsPending is cleared only once a bucket was there to build from.
void CDeferredContext::CreateScreenQuads(CRenderer& renderer)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    if (bucket == nullptr)
        return;
    QelRenderer::Camera* camera = renderer.GetGameCamera().camera;
    QelRenderer::Material* frame = renderer.GetFrameMaterial();
    QelRenderer::Texture* final = m_targets[TARGET_FINAL];

    if (m_gammaMaterial == nullptr)
    {
        m_gammaMaterial = NewDeclaredMaterial({InputElementDesc::Make("GAMMA", FORMAT_FLOAT)});
        // The value SetGamma gives for a setting of 0.5.
        SetMaterialFloat(1.0f, m_gammaMaterial, "GAMMA");
    }
    if (m_gammaQuad == nullptr && final != nullptr)
    {
        const InputElementDesc declarations[] = {Frame(renderer, CRenderer::FRAME_VIEWPORTOFFSET),
                                                 Frame(renderer, CRenderer::FRAME_QUADOFFSET),
                                                 InputElementDesc::Make("GAMMA", FORMAT_FLOAT)};
        QelRenderer::Property node;
        DeclareNode(node, declarations);
        m_gammaQuad = CreateScreenQuad(renderer, &node, "FSQ_Gamma", final->GetWidth(), final->GetHeight(),
                                       {m_gammaMaterial}, {final}, nullptr, false);
    }

    const InputElementDesc sceneEntries[] = {
        InputElementDesc::Make("COLORTRANSFORMA", QelRenderer::FORMAT_FLOAT4X4),
        InputElementDesc::Make("COLORTRANSFORMB", QelRenderer::FORMAT_FLOAT4X4),
        InputElementDesc::Make("TONEMAPPINGSETTING", FORMAT_FLOAT4),
        InputElementDesc::Make("HIGHCONTRAST", FORMAT_FLOAT)};
    if (m_sceneMaterial == nullptr)
    {
        m_sceneMaterial = NewDeclaredMaterial({std::begin(sceneEntries), std::end(sceneEntries)});
        SetMatrix(m_sceneMaterial, "COLORTRANSFORMA", IDENTITY);
        SetMatrix(m_sceneMaterial, "COLORTRANSFORMB", IDENTITY);
        SetMaterialFloat(0.0f, m_sceneMaterial, "HIGHCONTRAST");
        // Both fields are set before SetToneMapping, which writes them together but takes only the
        // exposure as an argument.
        m_exposure = DEFAULT_TONE_MAPPING;
        m_white = DEFAULT_TONE_MAPPING;
        SetToneMapping(m_exposure);
    }
    if (m_sceneQuad == nullptr)
    {
        std::vector<InputElementDesc> declarations(std::begin(sceneEntries), std::end(sceneEntries));
        for (CRenderer::FramePosition position :
             {CRenderer::FRAME_QUADOFFSET, CRenderer::FRAME_VIEWPORTOFFSET, CRenderer::FRAME_VIEW,
              CRenderer::FRAME_PROJECTION, CRenderer::FRAME_CAMPOS, CRenderer::FRAME_WORLDBOUND,
              CRenderer::FRAME_SHADOWCOLOR})
            declarations.push_back(Frame(renderer, position));
        QelRenderer::Property node;
        DeclareNode(node, declarations);
        QelRenderer::Texture* pauseNormal = bucket->GetTexture(NamedDesc(*bucket, PAUSE_NORMAL, "PAUSENORMAL"));
        QelRenderer::Texture* pauseOverlay = bucket->GetTexture(NamedDesc(*bucket, PAUSE_OVERLAY, "PAUSEOVERLAY"));
        // The fog-of-war map comes last.
        QelRenderer::Texture* fogOfWar =
            renderer.GetFogOfWar() != nullptr ? renderer.GetFogOfWar()->GetFogTexture() : nullptr;
        // The define and the texture list belong together: with _NO_DEFERRED=1 the shadow and
        // light targets are absent from the list, since the constructor did not create them.
        if (m_deferredShading)
            m_sceneQuad = CreateScreenQuad(renderer, &node, "RenderSceneDeferred", 0, 0,
                                           {frame, camera, m_sceneMaterial},
                                           {m_targets[TARGET_ALBEDO], m_targets[TARGET_NORMAL],
                                            m_targets[TARGET_DEPTH], pauseNormal, pauseOverlay,
                                            m_targets[TARGET_SHADOW], m_targets[TARGET_LIGHT], fogOfWar},
                                           "_NO_DEFERRED=0", false);
        else
            m_sceneQuad = CreateScreenQuad(renderer, &node, "RenderSceneDeferred", 0, 0,
                                           {frame, camera, m_sceneMaterial},
                                           {m_targets[TARGET_ALBEDO], m_targets[TARGET_NORMAL],
                                            m_targets[TARGET_DEPTH], pauseNormal, pauseOverlay, fogOfWar},
                                           "_NO_DEFERRED=1", false);
    }
    // What follows serves only shadows and lighting, so without deferred shading the work is
    // finished here and the flag has to be cleared on this path too.
    if (!m_deferredShading)
    {
        m_quadsPending = false;
        return;
    }

    // The cascade context has to be set up by now. An existing quad is not rebuilt, so a null
    // texture or modifier taken here would stay in it.
    const CCSMContext* csm = renderer.GetCSM();
    QelRenderer::Texture* cascades = csm != nullptr ? csm->GetShadowTexture() : nullptr;
    QelRenderer::PropertyModifier* cascadeModifier = csm != nullptr ? csm->GetModifier() : nullptr;
    const std::vector<InputElementDesc> blurEntries = {InputElementDesc::Make("BLURRADIUS", FORMAT_FLOAT),
                                                       InputElementDesc::Make("BLURFALLOFF", FORMAT_FLOAT),
                                                       InputElementDesc::Make("SHADOWSAMPLERSIZE", FORMAT_FLOAT4),
                                                       Frame(renderer, CRenderer::FRAME_VIEWPORTOFFSET),
                                                       Frame(renderer, CRenderer::FRAME_QUADOFFSET)};
    if (m_blurMaterial == nullptr)
    {
        m_blurMaterial = NewDeclaredMaterial(blurEntries);
        SetBlur(renderer.GetBlurRadius(), renderer.GetBlurFalloff());
        // The size test keeps the reciprocals finite when the atlas has no size. For an atlas of
        // 1024 x 2048 the vector is 1024, 2048, 1/1024, 1/2048: the size and the step of one
        // texel.
        if (csm != nullptr && csm->GetAtlasWidth() > 0 && csm->GetAtlasHeight() > 0)
        {
            const float w = static_cast<float>(csm->GetAtlasWidth());
            const float h = static_cast<float>(csm->GetAtlasHeight());
            const float size[4] = {w, h, 1.0f / w, 1.0f / h};
            SetMaterialFloat4(size, m_blurMaterial, "SHADOWSAMPLERSIZE");
        }
    }
    QelRenderer::Texture* shadow = m_targets[TARGET_SHADOW];
    if (m_shadowBlurQuad == nullptr && shadow != nullptr)
    {
        QelRenderer::Property node;
        DeclareNode(node, blurEntries);
        // The general "Blur" effect is steered by defines: BLUR_SAMPLER names the target to blur,
        // SHADOWMAP, and TEMPBLUR_SAMPLER the intermediate one. The depth target is passed as
        // well, next to PRESERVE_EDGE=1.
        m_shadowBlurQuad = CreateScreenQuad(
            renderer, &node, "Blur", shadow->GetWidth(), shadow->GetHeight(), {m_blurMaterial},
            {shadow, renderer.GetScratchTarget(0), m_targets[TARGET_DEPTH]},
            "BLUR_SAMPLER=SHADOWMAP;TEMPBLUR_SAMPLER=TEMPSCREEN_DIV1;PRESERVE_EDGE=1", false);
    }
    if (m_shadowPrePassQuad == nullptr)
    {
        // Arrays of four match CCSMContext::MAX_CASCADES, and the names are those the cascade
        // modifier writes. It fills one element per cascade, so with two cascades it does not
        // write elements 2 and 3.
        const InputElementDesc declarations[] = {
            InputElementDesc::Make("CSMMATRIX", QelRenderer::FORMAT_FLOAT4X4, 4),
            InputElementDesc::Make("SHADOWVIEWPORT", FORMAT_FLOAT4, 4),
            InputElementDesc::Make("SHADOWSAMPLERSIZE", FORMAT_FLOAT4),
            InputElementDesc::Make("SHADOWFAR", FORMAT_FLOAT4),
            renderer.GetFrameTable()[CSMINDEX_POSITION],
            Frame(renderer, CRenderer::FRAME_VIEW),
            Frame(renderer, CRenderer::FRAME_PROJECTION),
            Frame(renderer, CRenderer::FRAME_CAMPOS),
            Frame(renderer, CRenderer::FRAME_QUADOFFSET),
            Frame(renderer, CRenderer::FRAME_VIEWPORTOFFSET)};
        QelRenderer::Property node;
        DeclareNode(node, declarations);
        // SHADOWSAMPLERSIZE comes from the blur material, which is why that material is attached
        // to a quad that does no blurring.
        m_shadowPrePassQuad = CreateScreenQuad(renderer, &node, "ShadowPrePassDeferred", 0, 0,
                                               {frame, camera, cascadeModifier, m_blurMaterial},
                                               {m_targets[TARGET_NORMAL], m_targets[TARGET_DEPTH], cascades},
                                               nullptr, false);
    }
    if (m_lightQuad == nullptr)
    {
        // Starts from the whole frame table instead of chosen entries and adds the same four
        // cascade parameters as the pre-pass quad.
        std::vector<InputElementDesc> declarations(renderer.GetFrameTable(),
                                                   renderer.GetFrameTable() + CRenderer::FRAME_COUNT);
        declarations.push_back(InputElementDesc::Make("CSMMATRIX", QelRenderer::FORMAT_FLOAT4X4, 4));
        declarations.push_back(InputElementDesc::Make("SHADOWVIEWPORT", FORMAT_FLOAT4, 4));
        declarations.push_back(InputElementDesc::Make("SHADOWSAMPLERSIZE", FORMAT_FLOAT4));
        declarations.push_back(InputElementDesc::Make("SHADOWFAR", FORMAT_FLOAT4));
        QelRenderer::Property node;
        DeclareNode(node, declarations);
        m_lightQuad = CreateScreenQuad(renderer, &node, "DeferredDirectionalLight", 0, 0,
                                       {frame, camera, cascadeModifier, m_blurMaterial},
                                       {m_targets[TARGET_ALBEDO], m_targets[TARGET_NORMAL], m_targets[TARGET_DEPTH],
                                        cascades, shadow},
                                       nullptr, false);
    }
    m_quadsPending = false;
}

void CDeferredContext::CreateSteps(CRenderer& renderer)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    // m_step doubles as the mark that the steps exist, so a second call neither rebuilds nor
    // registers them again.
    if (bucket == nullptr || m_step != nullptr)
        return;
    // Fills the descriptor of one step. A null clear keeps the target's colours, and a null quad
    // leaves the step without geometry of its own, for steps that draw the world's items. The
    // parameter called camera takes an effect compiler, such as the one for "ZPrePass".
    const auto make = [&](const char* name, std::int32_t id, std::initializer_list<QelRenderer::Texture*> targets,
                          const float* clear, bool clearDepth, const ScreenQuad* quad,
                          QelRenderer::EffectCompiler* camera = nullptr)
    {
        QelRenderer::RenderStepDesc desc;
        desc.name = name;
        desc.id = id;
        desc.camera = camera;
        int slot = 0;
        for (QelRenderer::Texture* target : targets)
            desc.targets[slot++] = target;
        desc.clearColour = clear != nullptr ? 1 : 0;
        // The colour arrays hold alpha last while ColorToRgba32 is given it first, hence index 3
        // before 0, 1 and 2.
        desc.colour = clear != nullptr ? ColorToRgba32(clear[3], clear[0], clear[1], clear[2]) : 0;
        desc.clearDepthStencil = clearDepth ? 1 : 0;
        desc.depth = 1.0f;
        desc.drawGeometry = quad != nullptr ? quad->draw : nullptr;
        auto step = std::make_unique<QelRenderer::RenderStep>();
        step->ConstructFromDesc(desc);
        return step;
    };
    QelRenderer::Texture* albedo = m_targets[TARGET_ALBEDO];
    QelRenderer::Texture* normals = m_deferredShading ? m_targets[TARGET_NORMAL] : nullptr;

    // The z pre-pass draws the scene's items through the "ZPrePass" effect, which writes their depth.
    m_steps[STEP_ZPREPASS] = make("ZPrePass", ZPREPASS_ID, {m_targets[TARGET_DEPTH]}, CLEAR_BLACK, true, nullptr,
                                  bucket->GetEffect("ZPrePass", nullptr, false));
    // Clears the colour targets but not the depth: the z pre-pass has just filled it, and that is
    // the only step built by make that clears it.
    m_step = make("Deferred", DEFERRED_ID, {albedo, normals}, CLEAR_BLACK, false, nullptr);
    // Without deferred shading no light step follows and the albedo is the scene: the items draw their own, lit
    // techniques there instead of the unlit G-buffer variants their effects name for this step.
    m_step->SetTakesStepVariants(m_deferredShading);
    // No clear at all, as decals go on top of the albedo and normals the previous step has drawn.
    m_steps[STEP_DECALS] = make("Decals", DECALS_ID, {albedo, normals}, nullptr, false, nullptr);
    if (m_deferredShading)
    {
        // White is unshadowed: the pre-pass quad leaves it where no cascade holds the point.
        m_steps[STEP_SHADOW] = make("Shadow", SHADOW_ID, {m_targets[TARGET_SHADOW]}, CLEAR_WHITE, false,
                                    m_shadowPrePassQuad.get());
        // Exists only when deferred shading and soft shadows are both on; the chain below skips
        // the empty slot otherwise.
        if (m_softShadow)
            m_steps[STEP_SOFT_SHADOW] = make("SoftShadow", SHADOW_ID, {m_targets[TARGET_FINAL]}, CLEAR_WHITE, false,
                                             m_shadowBlurQuad.get());
        // The directional light clears the light target, so it has to run before "LightPrePass",
        // which draws into the same one.
        m_steps[STEP_DIR_LIGHT] = make("DirLight", LIGHT_ID, {m_targets[TARGET_LIGHT]}, CLEAR_BLACK, false,
                                       m_lightQuad.get());
        QelRenderer::RenderStepParams params;
        params.name = "LightPrePass";
        params.id = LIGHT_ID;
        params.target = m_targets[TARGET_LIGHT];
        m_steps[STEP_LIGHT_PRE_PASS] = std::make_unique<QelRenderer::RenderStep>();
        m_steps[STEP_LIGHT_PRE_PASS]->ConstructFromParams(params);
    }
    m_steps[STEP_RENDER_SCENE] = make("RenderScene", DEFERRED_ID, {m_targets[TARGET_SCENE]}, CLEAR_BLACK, false,
                                      m_sceneQuad.get());

    // Only the steps built without a quad are registered; the full-screen ones are reached through
    // the chain alone.
    thread->RegisterRenderStep(*m_steps[STEP_ZPREPASS]);
    thread->RegisterRenderStep(*m_step);
    thread->RegisterRenderStep(*m_steps[STEP_DECALS]);
    if (m_steps[STEP_LIGHT_PRE_PASS] != nullptr)
        thread->RegisterRenderStep(*m_steps[STEP_LIGHT_PRE_PASS]);

    // Sub-steps are copies: the chain is put together once every step is complete.
    QelRenderer::RenderStep& chain = *m_steps[STEP_ZPREPASS];
    chain.AddSubStep(*m_step);
    chain.AddSubStep(*m_steps[STEP_DECALS]);
    // The order follows the data: the shadow target is filled before the light reads it, and the
    // light before the scene is composed. Without deferred shading these four slots are empty and
    // the chain is z pre-pass, G-buffer, decals, scene.
    for (Step step : {STEP_SHADOW, STEP_SOFT_SHADOW, STEP_DIR_LIGHT, STEP_LIGHT_PRE_PASS})
        if (m_steps[step] != nullptr)
            chain.AddSubStep(*m_steps[step]);
    chain.AddSubStep(*m_steps[STEP_RENDER_SCENE]);
}

bool CDeferredContext::OnResize(QelRenderer::RenderThread& thread, std::uint32_t width, std::uint32_t height)
{
    // The light and shadow slots can be null. The blank normals keep their 8 x 8 texels and the
    // cascade atlas follows the shadow quality, so neither is resized here.
    for (Target target : {TARGET_DEPTH, TARGET_ALBEDO, TARGET_NORMAL, TARGET_LIGHT, TARGET_SHADOW, TARGET_SCENE})
        if (m_targets[target] != nullptr)
            thread.PostResizeTexture(m_targets[target], width, height);
    // The offsets depend on the screen size, so the quads are updated along with the targets; the
    // gamma quad follows below with the final target it reads.
    for (ScreenQuad* quad : {m_lightQuad.get(), m_shadowBlurQuad.get(), m_sceneQuad.get(), m_shadowPrePassQuad.get()})
        if (quad != nullptr)
            SetScreenQuadOffsets(m_renderer, width, height, *quad);
    if (m_targets[TARGET_FINAL] != nullptr)
        thread.PostResizeTexture(m_targets[TARGET_FINAL], width, height);
    if (m_gammaQuad != nullptr)
        SetScreenQuadOffsets(m_renderer, width, height, *m_gammaQuad);
    return true;
}

void CDeferredContext::Render(CRenderer& renderer)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    IRenderWorld* world = renderer.GetWorld();
    if (!m_enabled || thread == nullptr || world == nullptr || world->GetOctree() == nullptr ||
        m_steps[STEP_ZPREPASS] == nullptr)
        return;
    const PassCamera camera = renderer.GetGameCamera();
    if (camera.camera == nullptr)
        return;
    // One submission covers the whole chain, because the step passed in carries the others as
    // sub-steps.
    thread->DrawTree(world->GetOctree(), camera.camera, camera.visitor, *m_steps[STEP_ZPREPASS], 1, 0, nullptr,
                     nullptr);
}

void CDeferredContext::Present(CRenderer& renderer)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    if (m_gammaQuad == nullptr || m_gammaQuad->draw == nullptr || thread == nullptr)
        return;
    // Render ends in the scene target while the gamma quad samples the final target, so the
    // picture has to be in the final target before this call. The target change is posted ahead of
    // the draw that relies on it.
    thread->PostSetRenderTarget(nullptr, false, false, CLEAR_WHITE, 1.0f, false, false, 0);
    thread->PostRenderImmediate(*m_gammaQuad->draw);
}

void CDeferredContext::SetGamma(float gamma)
{
    // Solves 0.5 ^ value = 0.75 * gamma + 0.125. A gamma of 0 gives 3, 0.5 gives 1 and 1 gives
    // about 0.19, so a higher setting lowers the value. The logarithm needs gamma above -1/6.
    const float value = std::log((gamma - 0.5f) * 0.75f + 0.5f) / std::log(0.5f);
    SetMaterialFloat(value, m_gammaMaterial, "GAMMA");
}

void CDeferredContext::SetToneMapping(float exposure)
{
    m_exposure = exposure;
    // The stored white value is sent along with the new exposure, because the four components are
    // written as one parameter.
    const float setting[4] = {m_exposure, m_white, 0.0f, 1.0f};
    SetMaterialFloat4(setting, m_sceneMaterial, "TONEMAPPINGSETTING");
}

void CDeferredContext::SetColorTransform(const float matrix[9], int index)
{
    if (m_sceneMaterial == nullptr)
        return;
    float transform[16];
    // The identity supplies the fourth row and column. Entries move from stride 3 to stride 4:
    // matrix[5], row 1 and column 2, ends up in transform[6].
    std::memcpy(transform, IDENTITY, sizeof(transform));
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            transform[row * 4 + column] = matrix[row * 3 + column];
    // Index 0 selects B; any other index selects A.
    SetMatrix(m_sceneMaterial, index == 0 ? "COLORTRANSFORMB" : "COLORTRANSFORMA", transform);
}

void CDeferredContext::SetHighContrast(float value)
{
    // Before the scene material exists the value is dropped, not kept for later.
    if (m_sceneMaterial == nullptr || m_thread == nullptr)
        return;
    using Worker = QelRenderer::VisitorWorker<QelRenderer::MaterialVisitor, QelRenderer::PropertyModifier>;
    const QelRenderer::MaterialVisitor visitor("HIGHCONTRAST", &value, 1, 1, 0, 0.0f, false);
    // The change goes through a work item posted to the render thread instead of a direct write.
    // If the item cannot be allocated, the old value stays.
    if (Worker* item = new (std::nothrow) Worker(m_sceneMaterial, visitor, m_thread->GetDefaultBucket()))
        m_thread->PostWork(item);
}

void CDeferredContext::SetBlur(float radius, float falloff)
{
    // Both values live in the blur material, which is created only with deferred shading.
    SetMaterialFloat(radius, m_blurMaterial, "BLURRADIUS");
    SetMaterialFloat(falloff, m_blurMaterial, "BLURFALLOFF");
}
