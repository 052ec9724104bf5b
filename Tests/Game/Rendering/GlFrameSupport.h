#pragma once  // Tests/Game/Rendering/GlFrameSupport.h
#include <cstdint>
#include <vector>

#include "Platform/D3D9/D3D9TestSupport.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

namespace RenderingTest
{
// The game as the frame asks it: the camera and its placement the test sets, the projection over the camera.
class CameraHost : public IRendererHost
{
public:
    bool IsEditor() const override { return false; }
    std::int64_t GetGameClock() const override { return gameClock; }
    void RequestRestart() override {}
    QelRenderer::Camera* GetCamera() const override { return camera; }
    QelRenderer::CameraPositionVisitor* GetCameraVisitor() const override { return visitor; }
    void UpdateProjection(float aspect) override
    {
        camera->SetAspect(aspect);
        camera->SetClipRange(0.5f, 1000.0f, false, true);
    }
    QelRenderer::Camera* camera = nullptr;
    QelRenderer::CameraPositionVisitor* visitor = nullptr;
    std::int64_t gameClock = 0;  // milliseconds; stands unless a test moves it
};

// The back buffer as the deferred pass presents the last frame's final scene, read on the render thread of a
// running renderer owner on the gl backend; empty when the read never ran.
inline std::vector<std::uint32_t> ReadPresentedBackBuffer(CRenderer& renderer, ThreadsTest::Trace& trace,
                                                          std::uint32_t width, std::uint32_t height)
{
    std::vector<std::uint32_t> texels;
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    QelRenderer::Renderer* device = renderer.GetDevice();
    ThreadsTest::ItemOptions options;
    options.lane = 1;
    options.work = [&] { texels = TestSupport::ReadRenderTarget(device->GetDevice(), width, height); };
    QelRenderer::spQuery query(thread->CreateQuery());
    thread->PostBeginScene(0.016f, 0.016f);
    renderer.GetDeferred()->Present(renderer);
    thread->PostWork(new ThreadsTest::RenderItem(trace, "read back buffer", options));
    thread->PostEndScene(false);
    const bool done = ThreadsTest::WaitUntil([&] {
        return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE &&
               !QelRenderer::RenderThread::IsEndScenePending();
    });
    return done ? texels : std::vector<std::uint32_t>{};
}
}
