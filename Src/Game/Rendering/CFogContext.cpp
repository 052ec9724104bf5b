/*
 * Builds the fog passes once and then posts them per frame over the deferred context's final
 * target. Init makes the steps and has CreateQuads build the two screen quads, whose draws become
 * the geometry of the global and exploration steps. Fog values travel separately: SetFog queues
 * them to the render thread as material writes, so Render itself passes no fog numbers. Render
 * depends on a completed Init and chooses between two independent branches, one drawing the octree
 * through the depth step and one posting the exploration step alone.
 */
#include "Rendering/CFogContext.h"

#include <new>

#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Scene/RenderStep.h"
#include "QelRenderer/Scene/SceneWorkers.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CFogOfWarContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/PassSteps.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"

namespace
{
using QelRenderer::InputElementDesc;

constexpr std::int32_t FORMAT_FLOAT = 114;
// Positions in the renderer's frame table.
enum : std::uint32_t
{
    FRAME_DAYTIME = 7,
    FRAME_LIGHTDIRECTION = 12,
    FRAME_SKYCOLOR = 13,
    FRAME_HAZECOLOR = 16,
    FRAME_FOGCOLOR = 17,
    FRAME_FOGSTART = 18,
    FRAME_FOGEXTENT = 19,
};

// Without a deferred context this yields null, and Init then builds its steps and quads with null
// textures, so that context has to exist before Init runs.
QelRenderer::Texture* DeferredTarget(const CRenderer& renderer, CDeferredContext::Target target)
{
    return renderer.GetDeferred() != nullptr ? renderer.GetDeferred()->GetTarget(target) : nullptr;
}
}

CFogContext::CFogContext(CRenderer& renderer) : m_renderer(renderer)
{
}

CFogContext::~CFogContext()
{
    // Gives back the reference taken in CreateQuads; the pointer is still null when Init found no
    // render thread or the material could not be created.
    if (m_globalFogMaterial != nullptr)
        m_globalFogMaterial->Release();
}

bool CFogContext::Init(CRenderer& renderer)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    // Having no render thread still counts as success: no step is made, and Render later
    // recognises this state by the null m_step.
    if (thread == nullptr)
        return true;
    QelRenderer::Texture* final = DeferredTarget(renderer, CDeferredContext::TARGET_FINAL);
    m_step = MakePassStep("FinalZ", FINAL_Z_ID, DeferredTarget(renderer, CDeferredContext::TARGET_DEPTH), nullptr,
                          false);
    thread->RegisterRenderStep(*m_step);
    m_volumetricStep = MakePassStep("VolumetricFog", FOG_ID, final, nullptr, false);
    thread->RegisterRenderStep(*m_volumetricStep);
    // Has to come before the SetDrawGeometry calls below, which take their draw from the finished
    // quads.
    CreateQuads(renderer);
    m_globalFogStep = MakePassStep("GlobalFog", FOG_ID, final, nullptr, false);
    if (m_globalFogQuad != nullptr)
        m_globalFogStep->SetDrawGeometry(m_globalFogQuad->draw);
    m_explorationFogStep = MakePassStep("ExplorationFog", FOG_ID, final, nullptr, false);
    if (m_explorationFogQuad != nullptr)
        m_explorationFogStep->SetDrawGeometry(m_explorationFogQuad->draw);
    // The order of these two calls sets the order of the sub-steps: the global fog goes down first
    // and the volumetric objects are drawn over it.
    m_step->AddSubStep(*m_globalFogStep);
    m_step->AddSubStep(*m_volumetricStep);
    return true;
}

// Each quad is built only while its pointer is null, so a repeated call leaves an existing quad
// alone and fills in just a missing one. The default fog values are posted only along with a new
// global quad, so they don't overwrite later level settings while that quad exists.
void CFogContext::CreateQuads(CRenderer& renderer)
{
    const InputElementDesc* frame = renderer.GetFrameTable();
    QelRenderer::Camera* camera = renderer.GetGameCamera().camera;
    QelRenderer::Material* frameMaterial = renderer.GetFrameMaterial();
    QelRenderer::Texture* depth = DeferredTarget(renderer, CDeferredContext::TARGET_DEPTH);
    const InputElementDesc fogEntries[] = {InputElementDesc::Make("GLOBALFOG_FADEDIST", FORMAT_FLOAT),
                                           InputElementDesc::Make("GLOBALFOG_MAXALPHA", FORMAT_FLOAT),
                                           InputElementDesc::Make("GLOBALFOG_HEIGHT", FORMAT_FLOAT)};
    if (m_globalFogQuad == nullptr)
    {
        if (m_globalFogMaterial == nullptr)
        {
            // Creation can fail; SetFog then skips the three global-fog values but still writes
            // the two on the frame material.
            m_globalFogMaterial = QelRenderer::NewMaterial();
            if (m_globalFogMaterial != nullptr)
            {
                m_globalFogMaterial->AddRef();
                // The parameters are declared before SetFog below posts values to them by name.
                // The same three entries are repeated in the quad's declarations, so a new fog
                // parameter belongs in both lists.
                m_globalFogMaterial->DeclareParameters(fogEntries, 3);
            }
        }
        // The defaults: a level without fog settings keeps them.
        SetFog(2.0f, 0.7f, 32.0f, 20.0f, 110.0f);
        const float white[3] = {1.0f, 1.0f, 1.0f};
        SetMaterialFloat3(white, frameMaterial, "FOGCOLOR");
        const InputElementDesc declarations[] = {
            frame[CRenderer::FRAME_VIEW],           frame[CRenderer::FRAME_PROJECTION],
            frame[CRenderer::FRAME_CAMPOS],         frame[CRenderer::FRAME_TIME],
            frame[FRAME_SKYCOLOR],                  frame[FRAME_LIGHTDIRECTION],
            frame[FRAME_DAYTIME],                   frame[FRAME_HAZECOLOR],
            frame[CRenderer::FRAME_VIEWPORTOFFSET], frame[CRenderer::FRAME_QUADOFFSET],
            frame[CRenderer::FRAME_WORLDBOUND],     frame[FRAME_FOGSTART],
            frame[FRAME_FOGEXTENT],                 frame[FRAME_FOGCOLOR],
            fogEntries[0],                          fogEntries[1],
            fogEntries[2]};
        QelRenderer::Property node;
        DeclareNode(node, declarations);
        m_globalFogQuad = CreateScreenQuad(renderer, &node, "GlobalFog", 0, 0,
                                           {m_globalFogMaterial, frameMaterial, camera}, {depth}, nullptr, false);
    }
    if (m_explorationFogQuad == nullptr)
    {
        const InputElementDesc declarations[] = {
            frame[CRenderer::FRAME_VIEW],           frame[CRenderer::FRAME_PROJECTION],
            frame[CRenderer::FRAME_CAMPOS],         frame[CRenderer::FRAME_VIEWPORTOFFSET],
            frame[CRenderer::FRAME_QUADOFFSET],     frame[CRenderer::FRAME_WORLDBOUND]};
        QelRenderer::Property node;
        DeclareNode(node, declarations);
        const CFogOfWarContext* fogOfWar = renderer.GetFogOfWar();
        // The fog-of-war texture is read once, here, so that context must already have it;
        // otherwise the quad is built with null in its second texture slot.
        m_explorationFogQuad = CreateScreenQuad(renderer, &node, "FSQ_FogExplo", 0, 0, {frameMaterial, camera},
                                                {depth, fogOfWar != nullptr ? fogOfWar->GetFogTexture() : nullptr},
                                                nullptr, false);
    }
}

bool CFogContext::OnResize(QelRenderer::RenderThread& /*thread*/, std::uint32_t width, std::uint32_t height)
{
    // Either quad may be missing, for instance when Init ran without a render thread.
    for (ScreenQuad* quad : {m_globalFogQuad.get(), m_explorationFogQuad.get()})
        if (quad != nullptr)
            SetScreenQuadOffsets(m_renderer, width, height, *quad);
    return true;
}

void CFogContext::SetFog(float height, float maxAlpha, float fadeDistance, float fogStart, float fogExtent)
{
    QelRenderer::RenderThread* thread = m_renderer.GetRenderThread();
    if (thread == nullptr)
        return;
    using Worker = QelRenderer::VisitorWorker<QelRenderer::MaterialVisitor, QelRenderer::PropertyModifier>;
    // Queues one float as a worker for the render thread instead of writing the material directly
    // from the calling thread.
    auto post = [thread](QelRenderer::Material* material, const char* name, float value)
    {
        if (material == nullptr)
            return;
        const QelRenderer::MaterialVisitor visitor(name, &value, 1, 1, 0, 0.0f, false);
        // If the allocation fails, this value is dropped without an error and the remaining ones
        // are still posted.
        if (Worker* item = new (std::nothrow) Worker(material, visitor, thread->GetDefaultBucket()))
            thread->PostWork(item);
    };
    QelRenderer::Material* frame = m_renderer.GetFrameMaterial();
    // The posting order differs from the parameter order: the defaults (2, 0.7, 32, 20, 110) go
    // out as 20, 110, 32, 0.7, 2.
    post(frame, "FOGSTART", fogStart);
    post(frame, "FOGEXTENT", fogExtent);
    post(m_globalFogMaterial, "GLOBALFOG_FADEDIST", fadeDistance);
    post(m_globalFogMaterial, "GLOBALFOG_MAXALPHA", maxAlpha);
    post(m_globalFogMaterial, "GLOBALFOG_HEIGHT", height);
}

void CFogContext::Render(CRenderer& renderer)
{
    // Cleared before the early return, so a frame that draws nothing reports an empty list instead
    // of the previous frame's names.
    m_posted.clear();
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    IRenderWorld* world = renderer.GetWorld();
    // Testing m_step also covers m_explorationFogStep, because Init creates both or neither.
    if (thread == nullptr || world == nullptr || m_step == nullptr)
        return;
    const PassCamera camera = renderer.GetGameCamera();
    if (m_volumetricFog && world->GetOctree() != nullptr && camera.camera != nullptr)
    {
        thread->DrawTree(world->GetOctree(), camera.camera, camera.visitor, *m_step, 1, 0, nullptr, nullptr);
        // Only the parent step's name is recorded; its sub-steps do not appear in the list.
        m_posted.push_back(m_step->GetName());
    }
    // Doesn't depend on the branch above: with volumetric fog off or no octree, the exploration
    // fog is still posted.
    if (!renderer.IsEditor() && renderer.m_viewMode == 0 && world->GetDisplayMode() == 0)
    {
        thread->PostRenderStepImmediate(*m_explorationFogStep);
        m_posted.push_back(m_explorationFogStep->GetName());
    }
}
