// The GUI actor's fade overlay drawn by the GUI on the gl backend under SDL's offscreen driver, over the demo data,
// read back from each frame before it ends.
#include "Flow/CActorGui.h"
#include "Flow/IGuiActorHost.h"

#include "Platform/D3D9/D3D9TestSupport.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/Widgets/ImageObj.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "libs/QelRenderer/DeviceThreadTest.h"
#include "Support/Waits.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace
{
constexpr std::uint32_t WIDTH = 320;
constexpr std::uint32_t HEIGHT = 240;

class Host : public IGuiActorHost
{
public:
    const char* GetLanguage() const override { return "en"; }
    std::uint32_t GetScreenWidth() const override { return WIDTH; }
    void RequestScreenshot() override {}
};

class ActorGuiGl : public ThreadsTest::DeviceThreadTest
{
protected:
    void SetUp() override
    {
        StartThread("Data/Gui/Textures/Components_1.dds");
        if (IsSkipped() || HasFatalFailure())
            return;
        TestSupport::KeepGlDriverLoaded();
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, m_thread.get());
        m_gui->SetScreenSize(WIDTH, HEIGHT);
        std::snprintf(m_gui->m_textureFolder, sizeof(m_gui->m_textureFolder), "%s", "Data/Gui/Textures");
        m_actor = std::make_unique<CActorGui>(CActorGui::Services{nullptr, &m_host, nullptr, nullptr});
        ASSERT_TRUE(m_actor->Init());
    }
    void TearDown() override
    {
        m_actor.reset();
        if (m_gui != nullptr)
            QelGui::GuiSystem::DestroyInstance();
        DeviceThreadTest::TearDown();
    }

    // One frame over a white back buffer, the GUI drawn as the renderer owner draws it; the centre pixel read back
    // before the frame ends.
    std::uint32_t Frame(std::uint32_t ms)
    {
        m_thread->PostBeginScene(ms / 1000.0f, ms / 1000.0f);
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        m_thread->PostSetRenderTarget(nullptr, true, true, white, 1.0f, false, false, 0);
        m_gui->GetDrawContext().m_frameTime = ms;
        m_gui->m_updating = 1;
        m_gui->UpdateFrame();
        m_gui->m_updating = 0;
        std::vector<std::uint32_t> texels;
        ThreadsTest::ItemOptions read;
        read.lane = 1;
        QelRenderer::Renderer* device = m_renderer.get();
        read.work = [&texels, device] { texels = TestSupport::ReadRenderTarget(device->GetDevice(), WIDTH, HEIGHT); };
        m_thread->PostWork(new ThreadsTest::RenderItem(m_trace, "read", read));
        QelRenderer::spQuery done(m_thread->CreateQuery());
        m_thread->PostEndScene(false);
        EXPECT_TRUE(ThreadsTest::WaitUntil([&] { return done.GetStatus() == QelRenderer::QueryBase::STATUS_DONE; }));
        return texels.size() == std::size_t(WIDTH) * HEIGHT ? texels[std::size_t(HEIGHT / 2) * WIDTH + WIDTH / 2]
                                                             : 0xDEADBEEFu;
    }
    // The overlay's texture and the GUI's image effect are on the device.
    bool Ready()
    {
        QelGui::GuiTexture* texture = m_gui->FindTexture("Components_1_texture");
        const bool ready = texture != nullptr && texture->IsReady();
        m_gui->GiveBackTexture(texture);
        return ready && m_gui->GetImageEffect()->GetEffect() != nullptr;
    }
    static int Red(std::uint32_t texel) { return static_cast<int>((texel >> 16) & 0xFF); }

    ThreadsTest::Trace m_trace;
    QelGui::GuiSystem* m_gui = nullptr;
    Host m_host;
    std::unique_ptr<CActorGui> m_actor;
};

TEST_P(ActorGuiGl, FadeToBlackOfHalfASecondTurnsAWhiteFrameBlackWithinHalfASecondOfFrames)
{
    TestSupport::HangDeadline deadline("the GUI actor's overlay to be ready");
    while (!Ready() && !deadline.Passed())
    {
        Frame(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(Ready());
    // The overlay is transparent until asked.
    EXPECT_EQ(Frame(20) & 0xFFFFFFu, 0xFFFFFFu);

    m_actor->FadeToBlack(0.5f);
    std::vector<int> reds;
    for (int i = 0; i < 25; ++i)
        reds.push_back(Red(Frame(20)));
    // Half-way the cubic ease has covered an eighth: 255 x 7/8 is about 223.
    EXPECT_NEAR(reds[11], 223, 12);
    for (std::size_t i = 1; i < reds.size(); ++i)
        EXPECT_LE(reds[i], reds[i - 1]) << i;
    EXPECT_LE(reds.back(), 1);
    EXPECT_NEAR(m_actor->GetFadeObject()->m_alpha, 1.0f, 1e-5f);
}

// The gl backend only: the null device draws nothing to read back.
INSTANTIATE_TEST_SUITE_P(ActorGui, ActorGuiGl, testing::Values(false), [](const auto&) { return std::string("gl"); });
}
