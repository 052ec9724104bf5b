#pragma once  // Tests/Game/Rendering/WorldGlFixture.h
#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Config/CGameConfig.h"
#include "Platform/D3D9/D3D9TestSupport.h"
#include "Platform/Havok/ThreadMemory.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "QelRenderer/Effects/ShaderDefineTable.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "Support/ScopedWorkingFolder.h"
#include "Game/Rendering/GlFrameSupport.h"
#include "World/CWorld.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

namespace RenderingTest
{
struct Rgb
{
    int r = 0;
    int g = 0;
    int b = 0;
    int Distance(const Rgb& other) const
    {
        return std::max({std::abs(r - other.r), std::abs(g - other.g), std::abs(b - other.b)});
    }
};

inline std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A running renderer owner on the gl backend under SDL's offscreen driver over an initialised world, its camera
// placed by the test; skipped only without an OpenGL 3.3 core context.
// Deferred shading, soft shadows, FXAA and water reflections are off, so a G-buffer colour is presented as it is.
// IsSceneReady is what a test adds to the renderer's own loads before a picture is taken.
class WorldOverGl : public testing::Test
{
protected:
    static constexpr std::uint32_t WIDTH = 160;
    static constexpr std::uint32_t HEIGHT = 120;

    void SetUp() override
    {
        if (const auto why = TestSupport::GlUnavailable())
            GTEST_SKIP() << *why;
        m_savedVideo = CGameConfig::Get().m_video;
        std::error_code error;
        m_folder.emplace(std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path().string());
        QelRenderer::ShaderDefineTable::GetInstance().Clear();
        m_ownsKitMemory = Havok::InitThreadMemory("WorldOverGl");
        CGameConfig::Get().m_video.deferred = false;
        CGameConfig::Get().m_video.softShadow = false;
        CGameConfig::Get().m_video.fxaa = false;
        CGameConfig::Get().m_video.waterReflect = false;
        m_camera = QelRenderer::Camera::Create();
        m_camera->AddRef();
        m_camera->SetAspect(float(WIDTH) / float(HEIGHT));
        m_camera->SetClipRange(0.5f, 1000.0f, false, true);
        m_host.camera = m_camera;
        m_host.visitor = &m_visitor;
        m_renderer = std::make_unique<CRenderer>([](const char*) {});
        m_renderer->SetHost(&m_host);
        std::uint32_t width = WIDTH;
        std::uint32_t height = HEIGHT;
        ASSERT_TRUE(m_renderer->Init(&width, &height, 0, nullptr, false, false, false));
        ASSERT_EQ(width, WIDTH);
        TestSupport::KeepGlDriverLoaded();
        m_renderer->CreateRenderContexts();
        ASSERT_NE(m_renderer->GetDeferred(), nullptr);
        SetCurrentRenderer(m_renderer.get());
        m_world = std::make_unique<CWorld>();
        m_renderer->SetWorld(m_world.get());
        m_world->Init();
        ASSERT_NE(m_world->GetOctree(), nullptr);
        RevealAll();
    }

    // One reveal circle over the whole field: no fog of war lies over the picture. A level load sets its own.
    void RevealAll()
    {
        m_world->GetFowInfo().bounds = {-256.0f, -256.0f, 256.0f, 256.0f};
        const FogCircle seesAll{0.0f, 0.0f, 1000.0f};
        m_world->GetFowInfo().SetCircles({&seesAll, 1});
    }

    void TearDown() override
    {
        m_world.reset();
        if (m_renderer)
            m_renderer->SetWorld(nullptr);
        SetCurrentRenderer(nullptr);
        m_renderer.reset();
        if (m_camera != nullptr)
            m_camera->Release();
        if (m_ownsKitMemory)
            Havok::QuitThreadMemory();
        if (m_folder)
            CGameConfig::Get().m_video = m_savedVideo;
        QelRenderer::ShaderDefineTable::GetInstance().Clear();
    }

    virtual void BeforeFrame() {}
    virtual bool IsSceneReady() { return true; }

    void Place(const Math::LocalVector3& position, const Math::LocalVector3& target)
    {
        m_visitor.SetPosition(Math::FixedVector3::FromLocal(position));
        m_visitor.SetTarget(Math::FixedVector3::FromLocal(target));
    }

    // One game frame, waited for to its end.
    void Frame()
    {
        BeforeFrame();
        m_renderer->Render(Common::Dt(16));
        QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
        QelRenderer::spQuery query(thread->CreateQuery());
        thread->PostEndScene(false);
        ASSERT_TRUE(ThreadsTest::WaitUntil([&] {
            return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE &&
                   !QelRenderer::RenderThread::IsEndScenePending();
        }));
    }

    // Frames until the renderer's files and the scene's own loads are done, then a few more (at most a minute).
    bool RenderUntilReady()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int readyFrames = 0;
        while (std::chrono::steady_clock::now() < deadline && readyFrames < 4)
        {
            Frame();
            const bool ready = m_renderer->IsLoadingFinished() && IsSceneReady();
            readyFrames = ready ? readyFrames + 1 : 0;
            if (!ready)
                SDL_Delay(5);
        }
        return readyFrames >= 4;
    }

    static Rgb At(const std::vector<std::uint32_t>& texels, std::uint32_t x, std::uint32_t y)
    {
        const std::uint32_t argb = texels[std::size_t(y) * WIDTH + x];
        return {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF)};
    }

    // The picture once everything it draws with has arrived.
    std::vector<std::uint32_t> Picture()
    {
        EXPECT_TRUE(RenderUntilReady());
        std::vector<std::uint32_t> texels = ReadPresentedBackBuffer(*m_renderer, m_trace, WIDTH, HEIGHT);
        EXPECT_EQ(texels.size(), std::size_t(WIDTH) * HEIGHT);
        texels.resize(std::size_t(WIDTH) * HEIGHT);
        return texels;
    }

    TestSupport::OffscreenVideo m_video;
    TestSupport::ScopedEnvironment m_backend{"VARNHOLD_D3D9", nullptr};
    std::optional<TestSupport::ScopedWorkingFolder> m_folder;
    ConfigVideo m_savedVideo;
    ThreadsTest::Trace m_trace;
    bool m_ownsKitMemory = false;
    QelRenderer::Camera* m_camera = nullptr;
    QelRenderer::CameraPositionVisitor m_visitor;
    CameraHost m_host;
    std::unique_ptr<CRenderer> m_renderer;
    std::unique_ptr<CWorld> m_world;
};
}
