#pragma once  // Tests/Game/Rendering/GlWorldView.h
#include <gtest/gtest.h>

#include <SDL.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Config/CGameConfig.h"
#include "Game/Rendering/GlFrameSupport.h"
#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/Havok/ThreadMemory.h"
#include "QelRenderer/Effects/ShaderDefineTable.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CRenderer.h"
#include "Support/ScopedWorkingFolder.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"
#include "Support/Waits.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

namespace RenderingTest
{
// A running renderer owner on the gl backend over an initialised world, the current one while it lives, seen
// through a camera the test places. Enter, then the caller's video settings, then Start; Stop, then Leave.
class GlWorldView
{
public:
    GlWorldView(std::uint32_t width, std::uint32_t height) : m_width(width), m_height(height) {}
    GlWorldView(const GlWorldView&) = delete;
    GlWorldView& operator=(const GlWorldView&) = delete;
    ~GlWorldView()
    {
        Stop();
        Leave();
    }

    // Works in the folder holding Data/ with no global shader define and the collision kit's memory on this
    // thread; the video settings are kept to be put back by Leave.
    void Enter(const std::string& folder, const char* name)
    {
        m_savedVideo = CGameConfig::Get().m_video;
        m_folder.emplace(folder);
        QelRenderer::ShaderDefineTable::GetInstance().Clear();
        m_ownsKitMemory = Havok::InitThreadMemory(name);
    }

    void Leave()
    {
        if (m_ownsKitMemory)
            Havok::QuitThreadMemory();
        m_ownsKitMemory = false;
        if (m_folder)
            CGameConfig::Get().m_video = m_savedVideo;
        m_folder.reset();
        QelRenderer::ShaderDefineTable::GetInstance().Clear();
    }

    // Starts the renderer at the view's size with its render contexts, then makes and initialises the world.
    void Start()
    {
        m_camera = QelRenderer::Camera::Create();
        m_camera->AddRef();
        m_camera->SetAspect(float(m_width) / float(m_height));
        m_camera->SetClipRange(0.5f, 1000.0f, false, true);
        m_host.camera = m_camera;
        m_host.visitor = &visitor;
        renderer = std::make_unique<CRenderer>([](const char*) {});
        renderer->SetHost(&m_host);
        std::uint32_t width = m_width;
        std::uint32_t height = m_height;
        ASSERT_TRUE(renderer->Init(&width, &height, 0, nullptr, false, false, false));
        ASSERT_EQ(width, m_width);
        TestSupport::KeepGlDriverLoaded();
        renderer->CreateRenderContexts();
        ASSERT_NE(renderer->GetDeferred(), nullptr);
        SetCurrentRenderer(renderer.get());
        world = std::make_unique<CWorld>();
        m_previousWorld = GetCurrentWorld();
        SetCurrentWorld(world.get());  // the level's nodes make their render objects in the current world
        renderer->SetWorld(world.get());
        world->Init();
        ASSERT_NE(world->GetOctree(), nullptr);
    }

    void Stop()
    {
        if (world != nullptr)
        {
            world.reset();
            SetCurrentWorld(m_previousWorld);
        }
        if (renderer)
            renderer->SetWorld(nullptr);
        if (renderer)
            SetCurrentRenderer(nullptr);
        renderer.reset();
        if (m_camera != nullptr)
            m_camera->Release();
        m_camera = nullptr;
    }

    void Place(const Math::LocalVector3& position, const Math::LocalVector3& target)
    {
        visitor.SetPosition(Math::FixedVector3::FromLocal(position));
        visitor.SetTarget(Math::FixedVector3::FromLocal(target));
    }

    // One game frame of dt: the test's own step, the loading actors, then the renderer's frame, waited for to its
    // end.
    void Frame(Common::Dt dt = Common::Dt(16))
    {
        if (beforeFrame)
            beforeFrame();
        CGameMotionActor::UpdateLoading();
        renderer->Render(dt);
        QelRenderer::RenderThread* thread = renderer->GetRenderThread();
        QelRenderer::spQuery query(thread->CreateQuery());
        thread->PostEndScene(false);
        ASSERT_TRUE(ThreadsTest::WaitUntil(
            [&] {
                return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE &&
                       !QelRenderer::RenderThread::IsEndScenePending();
            },
            "the end of the world view's frame"));
    }

    // Frames until the renderer's files have arrived and ready() holds, four frames in a row (false, named, after
    // the hang limit); time runs only once the files are in.
    bool RenderUntilReady(const std::function<bool()>& ready)
    {
        TestSupport::HangDeadline deadline("the world view's files and what it waits for to be ready");
        int readyFrames = 0;
        while (readyFrames < 4 && !deadline.Passed())
        {
            // The renderer's time (water, animations) stands while files load, so the picture drawn is the same
            // however many frames the loading took.
            Frame(renderer->IsLoadingFinished() ? Common::Dt(16) : Common::Dt(0));
            const bool now = renderer->IsLoadingFinished() && ready();
            readyFrames = now ? readyFrames + 1 : 0;
            if (!now)
                SDL_Delay(5);
        }
        return readyFrames >= 4;
    }

    // The presented picture (ARGB, rows top-down) once everything it draws with has arrived.
    std::vector<std::uint32_t> Picture(const std::function<bool()>& ready)
    {
        EXPECT_TRUE(RenderUntilReady(ready));
        std::vector<std::uint32_t> texels = ReadPresentedBackBuffer(*renderer, m_trace, m_width, m_height);
        EXPECT_EQ(texels.size(), std::size_t(m_width) * m_height);
        texels.resize(std::size_t(m_width) * m_height);
        return texels;
    }

    // The game clock the renderer reads (the trails' samples keep to it); 0 until set.
    void SetGameClock(std::int64_t milliseconds) { m_host.gameClock = milliseconds; }

    std::unique_ptr<CRenderer> renderer;
    std::unique_ptr<CWorld> world;
    QelRenderer::CameraPositionVisitor visitor;
    std::function<void()> beforeFrame;  // run at the start of each Frame

private:
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::optional<TestSupport::ScopedWorkingFolder> m_folder;
    ConfigVideo m_savedVideo;
    bool m_ownsKitMemory = false;
    QelRenderer::Camera* m_camera = nullptr;
    CameraHost m_host;
    ThreadsTest::Trace m_trace;
    CWorld* m_previousWorld = nullptr;
};
}
