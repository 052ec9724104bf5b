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
#include "Game/Rendering/GlWorldView.h"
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
        std::error_code error;
        m_view.Enter(std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path().string(),
                     "WorldOverGl");
        CGameConfig::Get().m_video.deferred = false;
        CGameConfig::Get().m_video.softShadow = false;
        CGameConfig::Get().m_video.fxaa = false;
        CGameConfig::Get().m_video.waterReflect = false;
        m_view.beforeFrame = [this] { BeforeFrame(); };
        m_view.Start();
        if (HasFatalFailure())
            return;
        m_renderer = m_view.renderer.get();
        m_world = m_view.world.get();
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
        m_view.Stop();
        m_view.Leave();
        m_renderer = nullptr;
        m_world = nullptr;
    }

    virtual void BeforeFrame() {}
    virtual bool IsSceneReady() { return true; }

    void Place(const Math::LocalVector3& position, const Math::LocalVector3& target) { m_view.Place(position, target); }

    // One game frame, waited for to its end.
    void Frame() { m_view.Frame(); }

    // Frames until the renderer's files and the scene's own loads are done, then a few more (at most a minute).
    bool RenderUntilReady() { return m_view.RenderUntilReady([this] { return IsSceneReady(); }); }

    static Rgb At(const std::vector<std::uint32_t>& texels, std::uint32_t x, std::uint32_t y)
    {
        const std::uint32_t argb = texels[std::size_t(y) * WIDTH + x];
        return {int((argb >> 16) & 0xFF), int((argb >> 8) & 0xFF), int(argb & 0xFF)};
    }

    // The picture once everything it draws with has arrived.
    std::vector<std::uint32_t> Picture() { return m_view.Picture([this] { return IsSceneReady(); }); }

    TestSupport::OffscreenVideo m_video;
    TestSupport::ScopedEnvironment m_backend{"VARNHOLD_D3D9", nullptr};
    GlWorldView m_view{WIDTH, HEIGHT};
    CRenderer* m_renderer = nullptr;
    CWorld* m_world = nullptr;
};
}
