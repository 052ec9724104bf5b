/*
 * Registers one render step aimed at the scene texture and then, each frame, draws the world's
 * octree through the game camera with that step. Init must have succeeded before Render does
 * anything, since the step it makes is one of Render's conditions.
 */
#include "Rendering/COcclusionContext.h"

#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"

bool COcclusionContext::Init(CRenderer& renderer)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    // Leaving before the step is made keeps m_step null, so after a failed Init Render returns at
    // its own test.
    if (thread == nullptr)
        return false;
    const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    QelRenderer::RenderStepParams params;
    params.name = "Occlusion";
    params.id = STEP_ID;
    params.target = renderer.GetSceneTexture();
    params.colour = clear;
    params.depth = 1.0f;
    m_step = std::make_unique<QelRenderer::RenderStep>();
    m_step->ConstructFromParams(params);
    thread->RegisterRenderStep(*m_step);
    return true;
}

void COcclusionContext::Render(CRenderer& renderer)
{
    IRenderWorld* world = renderer.GetWorld();
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    if (!m_enabled || world == nullptr || thread == nullptr || m_step == nullptr || world->GetOctree() == nullptr ||
        world->GetDisplayMode() == 2 || renderer.m_viewMode != 0 || world->GetDisplayMode() != 0)
        return;
    const PassCamera camera = renderer.GetGameCamera();
    if (camera.camera == nullptr)
        return;
    thread->DrawTree(world->GetOctree(), camera.camera, camera.visitor, *m_step, 1, 0, nullptr, nullptr);
}
