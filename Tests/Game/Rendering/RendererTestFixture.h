/*
 * Runs a CRenderer headless on the null D3D9 backend, so tests can look at its log, shader defines
 * and host calls without a graphics device. SetUp enters the build folder and clears process-wide
 * state, then the test calls Start to create and initialise the renderer, and Settle when it needs
 * the render thread to catch up. TearDown destroys the renderer first and only then puts the
 * shared state back.
 */
#pragma once  // Tests/Game/Rendering/RendererTestFixture.h
#include <gtest/gtest.h>

#include <SDL.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Config/CGameConfig.h"
#include "Platform/D3D9/NullBackend.h"
#include "Platform/Win32/OffscreenVideo.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelRenderer/Effects/ShaderDefineTable.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CDeviceResetCallback.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "Support/ScopedWorkingFolder.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

namespace RenderingTest
{
// Takes the running program's path from Linux's /proc and goes up two levels: /b/bin/tests gives
// /b. If the link can't be read, the result is an empty path and nothing is thrown.
inline std::filesystem::path BuildFolder()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path();
}

// The GUI system with the demo's "Text_02", its page read from the game's GUI texture folder.
inline bool LoadDemoFont(CRenderer& renderer)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::GetInstance(renderer.GetDevice(), renderer.GetRenderThread());
    // Both paths are relative, so the working folder must already be the build folder, as
    // CRendererTest::SetUp makes it.
    std::snprintf(gui->m_textureFolder, sizeof(gui->m_textureFolder), "%s", "Data/Gui/Textures");
    return gui->LoadFont("Text_02", "Data/Gui/Fonts/Varnhold_Text_02.fnt");
}

// The clock stands still unless a test sets it, there is no camera, and each aspect ratio the
// renderer reports is kept in order.
class FakeHost : public IRendererHost
{
public:
    bool IsEditor() const override { return false; }
    std::int64_t GetGameClock() const override { return clock; }
    void RequestRestart() override {}
    QelRenderer::Camera* GetCamera() const override { return nullptr; }
    QelRenderer::CameraPositionVisitor* GetCameraVisitor() const override { return nullptr; }
    void UpdateProjection(float aspect) override { aspects.push_back(aspect); }

    std::int64_t clock = 0;
    std::vector<float> aspects;
};

class CountingCallback : public CDeviceResetCallback
{
public:
    void OnDeviceReset() override { ++calls; }
    int calls = 0;
};

// A renderer owner on the null device in a headless run; the configuration's video section is put back after.
class CRendererTest : public testing::Test
{
protected:
    // Set on construction, ahead of SetUp, so both variables are in place before a renderer can be
    // created.
    CRendererTest() : m_headless("VARNHOLD_HEADLESS", "1"), m_backend("VARNHOLD_D3D9", "null") {}

    void SetUp() override
    {
        D3D9::ClearNullScript();
        m_savedVideo = CGameConfig::Get().m_video;
        m_folder.emplace(BuildFolder().string());
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        QelRenderer::ShaderDefineTable::GetInstance().Clear();
    }

    void TearDown() override
    {
        // Goes first, while the host, the log and the SDL events it was started with still exist.
        m_renderer.reset();
        // Events left in the queue would otherwise be there for whatever uses SDL next.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        D3D9::ClearNullScript();
        QelRenderer::ShaderDefineTable::GetInstance().Clear();
        CGameConfig::Get().m_video = m_savedVideo;
    }

    bool Start(std::uint32_t width = 320, std::uint32_t height = 240, bool editor = false)
    {
        m_renderer = std::make_unique<CRenderer>([this](const char* line) { m_log.emplace_back(line); });
        m_renderer->SetHost(&m_host);
        m_width = width;
        m_height = height;
        // The size is passed by address, so a test can read in m_width and m_height what Init left
        // there.
        return m_renderer->Init(&m_width, &m_height, 0, nullptr, false, false, editor);
    }

    // Counts only lines equal to the whole text, not those that contain it.
    std::size_t CountLog(const std::string& line) const { return std::count(m_log.begin(), m_log.end(), line); }

    bool HasDefine(const char* name, const char* value) const
    {
        // The first entry with the name decides; a missing name and a different value both give
        // false.
        for (const auto& [n, v] : QelRenderer::ShaderDefineTable::GetInstance().GetDefines())
            if (n == name)
                return v == value;
        return false;
    }

    // Runs frames until the render thread has drawn everything posted so far.
    void Settle()
    {
        QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
        QelRenderer::spQuery query(thread->CreateQuery());
        thread->PostEndScene(false);
        // On a timeout the assertion leaves only Settle: the calling test goes on unless it checks
        // for a fatal failure.
        ASSERT_TRUE(ThreadsTest::WaitUntil([&] { return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE; }));
    }

    TestSupport::ScopedEnvironment m_headless;
    TestSupport::ScopedEnvironment m_backend;
    std::optional<TestSupport::ScopedWorkingFolder> m_folder;
    ConfigVideo m_savedVideo;
    FakeHost m_host;
    std::vector<std::string> m_log;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    // Declared last and so destroyed first, before the host and log it points to.
    std::unique_ptr<CRenderer> m_renderer;
};
}
