#pragma once  // Tests/libs/QelRenderer/DeviceThreadTest.h
#include <gtest/gtest.h>

#include <SDL.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "Platform/D3D9/NullBackend.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"
#include "libs/QelRenderer/ThreadsTestSupport.h"

namespace ThreadsTest
{
// The build folder, which holds the built Data folder.
inline std::filesystem::path BuildFolder()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).parent_path().parent_path();
}

// A render thread with its device working in the build folder: null headless (true) or gl under SDL's offscreen
// driver (false, skipped with the reason when no context can be made).
class DeviceThreadTest : public testing::TestWithParam<bool>
{
protected:
    D3D9::NullCallRecordingScope m_recording;  // on the null device the tests read its call log

    // requiredFile: a file of the built Data folder the tests read (asserted to exist).
    void StartThread(const char* requiredFile)
    {
        D3D9::ClearNullScript();
        if (const auto why = m_environment.Choose(GetParam()))
            GTEST_SKIP() << *why;
        ASSERT_TRUE(std::filesystem::exists(BuildFolder() / requiredFile)) << "build the DemoData target first";
        m_folder.emplace(BuildFolder().string());
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        m_events = true;
        m_settings = TestSupport::WindowedSettings(320, 240);
        m_renderer = std::make_unique<QelRenderer::Renderer>();
        m_thread = std::make_unique<QelRenderer::RenderThread>();
        m_thread->SetRenderer(m_renderer.get());
        m_thread->SetInitParameters(&m_settings);
        ASSERT_TRUE(m_thread->StartAndWait(0));
    }

    void TearDown() override
    {
        if (m_thread != nullptr)
        {
            m_thread->ReleaseRenderer();
            m_thread.reset();
        }
        m_renderer.reset();
        if (m_events)
        {
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            SDL_QuitSubSystem(SDL_INIT_EVENTS);
        }
        D3D9::ClearNullScript();
    }

    bool RunFrame() { return ThreadsTest::RunFrame(*m_thread); }

    // Drops the bucket's last reference: the render thread releases its resources with the device.
    void ReleaseBucket(QelRenderer::Bucket* bucket)
    {
        m_thread->RemoveBucket(bucket);
        EXPECT_TRUE(RunFrame());
        EXPECT_TRUE(RunFrame());
    }

    TestSupport::BackendEnvironment m_environment;
    std::optional<TestSupport::ScopedWorkingFolder> m_folder;
    bool m_events = false;
    QelRenderer::RendererSettings m_settings;
    std::unique_ptr<QelRenderer::Renderer> m_renderer;
    std::unique_ptr<QelRenderer::RenderThread> m_thread;
};
}
