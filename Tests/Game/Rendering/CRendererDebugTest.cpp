#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "Common/Dt.h"
#include "MediaCheck/VideoSnapshot.h"
#include "Platform/D3D9/D3D9TestSupport.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Io/DdsTexture.h"
#include "QelRenderer/Io/RenderThreadPoster.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Materials/Transformer.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Threads/Bucket.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CFogOfWarContext.h"
#include "Rendering/CForwardAlphaContext.h"
#include "Rendering/CPostEffectContext.h"
#include "Rendering/CVideoTexture.h"
#include "Rendering/DebugView.h"
#include "Rendering/SaveTexture.h"
#include "SoundManager/Video/VideoImageTexture.h"
#include "SoundManager/Video/VideoPlayer.h"
#include "Support/TempFolder.h"
#include "Game/Rendering/RendererTestFixture.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"

namespace
{
using namespace RenderingTest;

constexpr std::int32_t A8R8G8B8 = 21;

std::string IntroVideo()
{
    return (BuildFolder() / "Data" / "Videos" / "Intro_en.ogv").string();
}

struct Shown
{
    std::vector<std::uint32_t> picture;
    std::uint32_t posts = 0;
};

// What a player over a CPU image shows after the updates: the renderer's player must show the same. The picture
// depends on the clock reached alone.
Shown PictureAfter(int updates, std::int32_t ms)
{
    CVideoImageTexture image;
    CVideoPlayer player(image);
    player.Play(IntroVideo());
    for (int i = 0; i < updates; ++i)
        player.Update(Common::Dt(ms));
    return {image.GetImage(), image.GetPostCount()};
}

class CRendererDebugTest : public CRendererTest
{
protected:
    QelRenderer::Texture* PlainTexture(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& texels)
    {
        QelRenderer::Bucket* bucket = m_renderer->GetRenderThread()->GetDefaultBucket();
        QelRenderer::TextureDesc desc;
        desc.SetPath(bucket->CopyString("PLAIN"));
        desc.SetName(bucket->CopyString("PLAIN"));
        QelRenderer::Texture* texture =
            bucket->CreateTexture(desc, A8R8G8B8, width, height, 1, false, false, false, false, false, false, false);
        if (texture != nullptr && !texels.empty())
        {
            QelRenderer::RenderThreadPoster poster(*m_renderer->GetRenderThread());
            QelRenderer::UploadTextureData(poster, texture, texels.data(), width, height, A8R8G8B8);
        }
        return texture;
    }

    // A 4 x 4 target cleared to bytes (51, 102, 204).
    QelRenderer::Texture* ClearedTarget()
    {
        QelRenderer::Texture* target = m_renderer->CreateScreenTarget("READBACK", 4, 4);
        const float colour[4] = {51 / 255.0f, 102 / 255.0f, 204 / 255.0f, 1.0f};
        QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
        thread->PostBeginScene(0.0f, 0.0f);
        thread->PostSetRenderTarget(target, true, false, colour, 1.0f, false, false, 0);
        thread->PostSetRenderTarget(nullptr, false, false, colour, 1.0f, false, false, 0);
        Settle();
        return target;
    }

    void ExpectPixel(std::size_t index, float red, float green, float blue)
    {
        const std::array<float, 3>& pixel = m_renderer->GetReadBackPixels()[index];
        EXPECT_FLOAT_EQ(pixel[0], red) << index;
        EXPECT_FLOAT_EQ(pixel[1], green) << index;
        EXPECT_FLOAT_EQ(pixel[2], blue) << index;
    }
};

TEST_F(CRendererDebugTest, TheFrameReadsATargetAskedForOnceAsRedGreenBlueOver255)
{
    ASSERT_TRUE(Start(320, 240));
    QelRenderer::Texture* target = ClearedTarget();
    ASSERT_NE(target, nullptr);
    m_renderer->m_readBackTexture = target;
    m_renderer->Render(Common::Dt(16));
    ASSERT_EQ(m_renderer->GetReadBackWidth(), 4u);
    ASSERT_EQ(m_renderer->GetReadBackHeight(), 4u);
    ASSERT_EQ(m_renderer->GetReadBackPixels().size(), 16u);
    for (std::size_t i = 0; i < 16; ++i)
        ExpectPixel(i, 51 / 255.0f, 102 / 255.0f, 204 / 255.0f);
    // The same texture is not read again while it stays the one asked for.
    const std::int32_t posts = m_renderer->GetRenderThread()->GetPostCounter();
    m_renderer->Render(Common::Dt(16));
    EXPECT_EQ(m_renderer->GetRenderThread()->GetPostCounter(), posts + 1);  // the frame's end scene alone
}

TEST_F(CRendererDebugTest, EachRowComesFromItsOwnPlaceAndAZeroWidthReadsNothing)
{
    ASSERT_TRUE(Start(320, 240));
    std::vector<std::uint32_t> texels(16);
    for (std::uint32_t i = 0; i < 16; ++i)
        texels[i] = 0xFF000000u | (i * 16u) << 16 | (255u - i) << 8 | i;
    QelRenderer::Texture* texture = PlainTexture(4, 4, texels);
    Settle();
    m_renderer->ReadBackTexture(texture);
    ASSERT_EQ(m_renderer->GetReadBackPixels().size(), 16u);
    for (std::uint32_t i = 0; i < 16; ++i)
        ExpectPixel(i, (i * 16) / 255.0f, (255 - i) / 255.0f, i / 255.0f);

    QelRenderer::Texture* empty = PlainTexture(0, 0, {});
    const std::int32_t posts = m_renderer->GetRenderThread()->GetPostCounter();
    m_renderer->ReadBackTexture(empty);
    EXPECT_TRUE(m_renderer->GetReadBackPixels().empty());
    EXPECT_EQ(m_renderer->GetReadBackWidth(), 0u);
    EXPECT_EQ(m_renderer->GetRenderThread()->GetPostCounter(), posts);
}

// The first row's read is cancelled while the render thread is held: the read-back does not wait for it for ever,
// leaves that row as it was and reads the others.
TEST_F(CRendererDebugTest, ACancelledRowEndsItsWaitAndStaysUnconverted)
{
    ASSERT_TRUE(Start(320, 240));
    QelRenderer::Texture* target = ClearedTarget();
    QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
    ThreadsTest::Trace trace;
    ThreadsTest::Gate gate;
    ThreadsTest::ItemOptions hold;
    hold.lane = 1;
    hold.blocking = true;
    hold.gate = &gate;
    thread->PostWork(new ThreadsTest::RenderItem(trace, "hold", hold));
    ASSERT_TRUE(gate.WaitEntered());
    auto reading = std::async(std::launch::async, [&] { m_renderer->ReadBackTexture(target); });
    // The row's read waits in the slot after the held one, which is the one a cancel reaches.
    const bool queued = ThreadsTest::WaitUntil([&] { return thread->CountQueued(1) > 0; });
    thread->CancelByKey(0);
    gate.Open();
    ASSERT_TRUE(queued);
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_EQ(m_renderer->GetReadBackPixels().size(), 16u);
    for (std::size_t i = 0; i < 4; ++i)
        ExpectPixel(i, 0.0f, 0.0f, 0.0f);
    for (std::size_t i = 4; i < 16; ++i)
        ExpectPixel(i, 51 / 255.0f, 102 / 255.0f, 204 / 255.0f);
}

TEST_F(CRendererDebugTest, TwoViewsDrawnInOneFrameKeepTheirOwnMatricesAndTextures)
{
    ASSERT_TRUE(Start(320, 240));
    QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
    QelGui::GuiSystem* gui = QelGui::GuiSystem::GetInstance(m_renderer->GetDevice(), thread);
    ASSERT_NE(gui, nullptr);
    gui->SetScreenSize(320, 240);
    QelRenderer::Texture* first = m_renderer->CreateScreenTarget("FIRST", 8, 8);
    QelRenderer::Texture* second = m_renderer->CreateScreenTarget("SECOND", 8, 8);
    std::unique_ptr<DebugView> a = m_renderer->CreateNamedDebugView("DEBUG_SAMPLER=SCENET", first);
    std::unique_ptr<DebugView> b = m_renderer->CreateDebugView("DebugRenderTarget", "DEBUG_SAMPLER=GLOWINTENSITY", second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->holder->GetHeldTexture(), first);
    EXPECT_EQ(b->holder->GetHeldTexture(), second);
    EXPECT_NE(a->node->GetEffect(), nullptr);
    thread->PostBeginScene(0.0f, 0.0f);
    const float topLeft[3] = {0.0f, 0.0f, 0.0f};
    const float lower[3] = {300.0f, 200.0f, 0.5f};
    m_renderer->DrawDebugView(*a, topLeft, 256.0f);
    m_renderer->DrawDebugView(*b, lower, 128.0f);
    Settle();
    const Math::Matrix4& worldA = a->transformer->GetWorld();
    const Math::Matrix4& worldB = b->transformer->GetWorld();
    EXPECT_EQ(worldA.m[0][0], 256.0f);
    EXPECT_EQ(worldA.m[2][2], 256.0f);
    EXPECT_EQ(worldA.m[0][3], 0.0f);
    EXPECT_EQ(worldB.m[1][1], 128.0f);
    EXPECT_EQ(worldB.m[0][3], 300.0f);
    EXPECT_EQ(worldB.m[1][3], 200.0f);
    EXPECT_EQ(worldB.m[2][3], 0.5f);
    EXPECT_EQ(worldB.m[3][3], 1.0f);
    EXPECT_EQ(a->transformer->GetProjection(), gui->GetDrawContext().m_projection);
    EXPECT_EQ(b->transformer->GetProjection(), gui->GetDrawContext().m_projection);
}

// The shadow views come with the first frame that shows them, and only with deferred shading: "DebugCSM" over the
// cascaded shadow pass's "CSM", and the view of the shadow map the deferred pass then makes.
TEST_F(CRendererDebugTest, TheShadowViewsShowTheCascadesAndTheShadowMapWithDeferredShading)
{
    for (const bool deferred : {true, false})
    {
        SCOPED_TRACE(deferred);
        CGameConfig::Get().m_video.deferred = deferred;
        ASSERT_TRUE(Start(320, 240));
        m_renderer->CreateRenderContexts();
        m_renderer->Render(Common::Dt(16));
        EXPECT_EQ(m_renderer->GetCascadeDebugView(), nullptr);
        m_renderer->m_showShadowDebugViews = true;
        m_renderer->Render(Common::Dt(16));
        Settle();
        EXPECT_EQ(m_renderer->GetCascadeDebugView() != nullptr, deferred);
        EXPECT_EQ(m_renderer->GetShadowMapDebugView() != nullptr, deferred);
        m_renderer.reset();
    }
}

TEST_F(CRendererDebugTest, ASavedTextureIsADdsFileAndADumpWithoutItsTargetsPostsNothing)
{
    ASSERT_TRUE(Start(320, 240));
    QelRenderer::Texture* target = ClearedTarget();
    TestSupport::TempFolder folder;
    const std::string path = folder / "target.dds";
    QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
    thread->PostWork(new QelRenderer::CSaveTexture(path.c_str(), target));
    Settle();
    std::ifstream file(path, std::ios::binary);
    char magic[4] = {};
    file.read(magic, 4);
    EXPECT_EQ(std::string(magic, 4), "DDS ");

    // Without the deferred pass there is no target to dump: the request is served by writing nothing.
    std::filesystem::remove("deferred_depth.dds");
    std::filesystem::remove("deferred_light.dds");
    m_renderer->m_dumpDeferred = true;
    m_renderer->Render(Common::Dt(16));
    EXPECT_FALSE(m_renderer->m_dumpDeferred);
    m_renderer->m_showDebugViews = true;
    m_renderer->Render(Common::Dt(16));
    Settle();
    EXPECT_FALSE(std::filesystem::exists("deferred_depth.dds"));
    EXPECT_FALSE(std::filesystem::exists("deferred_light.dds"));
    for (std::size_t cell = 0; cell < CRenderer::DEBUG_VIEW_CELLS; ++cell)
        EXPECT_EQ(m_renderer->GetDebugView(cell), nullptr) << cell;
}

// With the passes made, each grid cell views its pass's target (the tenth cell stays empty), a dump saves the depth
// and, with deferred shading on, the light accumulation (without it there is no light target, and its cells and
// file stay empty), and a minimap save writes the fog-of-war pass's minimap.
TEST_F(CRendererDebugTest, TheGridViewsThePassesTargetsAndTheDumpAndMinimapSaveWriteTheTargetsThatExist)
{
    for (const bool deferredShading : {true, false})
    {
        SCOPED_TRACE(deferredShading);
        CGameConfig::Get().m_video.deferred = deferredShading;
        ASSERT_TRUE(Start(320, 240));
        m_renderer->CreateRenderContexts();
        const CDeferredContext* deferred = m_renderer->GetDeferred();
        ASSERT_NE(deferred, nullptr);
        ASSERT_NE(m_renderer->GetFogOfWar(), nullptr);
        ASSERT_NE(m_renderer->GetForwardAlpha(), nullptr);
        ASSERT_NE(m_renderer->GetPostEffects(), nullptr);
        QelRenderer::Texture* light = deferred->GetTarget(CDeferredContext::TARGET_LIGHT);
        ASSERT_EQ(m_renderer->IsDeferredShading(), deferredShading);
        EXPECT_EQ(light != nullptr, deferredShading);
        const std::array<QelRenderer::Texture*, CRenderer::DEBUG_VIEW_CELLS> expected = {
            deferred->GetTarget(CDeferredContext::TARGET_DEPTH),  deferred->GetTarget(CDeferredContext::TARGET_ALBEDO),
            deferred->GetTarget(CDeferredContext::TARGET_NORMAL), deferred->GetTarget(CDeferredContext::TARGET_NORMAL),
            light,
            light,
            m_renderer->GetSceneTexture(),
            m_renderer->GetFogOfWar()->GetMinimapTexture(),
            m_renderer->GetForwardAlpha()->GetReflectedTarget(),
            m_renderer->GetForwardAlpha()->GetWaterSkyTarget(),
            nullptr,
            m_renderer->GetPostEffects()->GetGlowTarget(),
        };
        std::filesystem::remove("deferred_depth.dds");
        std::filesystem::remove("deferred_light.dds");
        m_renderer->m_showDebugViews = true;
        m_renderer->m_dumpDeferred = true;
        for (int frame = 0; frame < 3; ++frame)
            m_renderer->Render(Common::Dt(16));
        Settle();
        for (std::size_t cell = 0; cell < expected.size(); ++cell)
        {
            const DebugView* view = m_renderer->GetDebugView(cell);
            if (expected[cell] == nullptr)
            {
                EXPECT_EQ(view, nullptr) << cell;
                continue;
            }
            ASSERT_NE(view, nullptr) << cell;
            EXPECT_EQ(view->holder->GetHeldTexture(), expected[cell]) << cell;
        }
        EXPECT_TRUE(std::filesystem::exists("deferred_depth.dds"));
        EXPECT_EQ(std::filesystem::exists("deferred_light.dds"), light != nullptr);
        std::filesystem::remove("deferred_depth.dds");
        std::filesystem::remove("deferred_light.dds");

        // A minimap save is served by the next frame, after its end scene.
        TestSupport::TempFolder folder;
        const std::string minimap = folder / "minimap.dds";
        m_renderer->m_minimapFileName = minimap;
        m_renderer->m_saveMinimapRequested = true;
        m_renderer->Render(Common::Dt(16));
        EXPECT_FALSE(m_renderer->m_saveMinimapRequested);
        Settle();
        EXPECT_TRUE(std::filesystem::exists(minimap));
        m_renderer.reset();
    }
}

// The player is the renderer's from Init on; each picture goes into "OGGVIDEO" (format 22, dynamic, the video's
// size) and reads back as the media check's player holds it: Y', Cb, Cr in red, green, blue.
TEST_F(CRendererDebugTest, TheIntroVideoReachesTheVideoTextureAsTheMediaChecksPlayerHoldsIt)
{
    ASSERT_TRUE(Start(320, 240));
    CVideoPlayer* player = m_renderer->GetVideoPlayer();
    ASSERT_NE(player, nullptr);
    ASSERT_NE(m_renderer->GetVideoTextureHolder(), nullptr);
    player->Play(IntroVideo());
    for (int i = 0; i < 10; ++i)
        m_renderer->Render(Common::Dt(100));
    EXPECT_TRUE(player->IsPlaying());
    QelRenderer::Texture* texture = m_renderer->GetVideoTexture()->GetTexture();
    ASSERT_NE(texture, nullptr);
    EXPECT_STREQ(texture->m_desc.GetName(), "OGGVIDEO");
    EXPECT_EQ(texture->GetWidth(), 320u);
    EXPECT_EQ(texture->GetHeight(), 240u);
    EXPECT_EQ(texture->m_buffer->m_dynamic, 1);
    EXPECT_EQ(texture->m_buffer->GetStride(), 4u);
    const Shown shown = PictureAfter(10, 100);
    EXPECT_EQ(m_renderer->GetVideoTexture()->GetPostCount(), shown.posts);
    Settle();
    m_renderer->ReadBackTexture(texture);
    const std::vector<std::uint32_t>& expected = shown.picture;
    ASSERT_EQ(m_renderer->GetReadBackPixels().size(), expected.size());
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const std::array<float, 3>& pixel = m_renderer->GetReadBackPixels()[i];
        const std::uint32_t texel = static_cast<std::uint32_t>(pixel[0] * 255.0f + 0.5f) << 16 |
                                    static_cast<std::uint32_t>(pixel[1] * 255.0f + 0.5f) << 8 |
                                    static_cast<std::uint32_t>(pixel[2] * 255.0f + 0.5f);
        wrong += texel != (expected[i] & 0xFFFFFFu) ? 1 : 0;
    }
    EXPECT_EQ(wrong, 0u);
    player->Stop();
}

// The game renderer on gl under SDL's offscreen driver: the intro video through the renderer's player, at 1.0 s of
// video clock, drawn letterboxed into a 320 x 240 back buffer (the picture in rows 30 to 209).
class CRendererGlVideo : public testing::Test
{
protected:
    void SetUp() override
    {
        if (const auto why = TestSupport::GlUnavailable())
            GTEST_SKIP() << *why;
        m_folder.emplace(BuildFolder().string());
        QelRenderer::ShaderDefineTable::GetInstance().Clear();
        m_renderer = std::make_unique<CRenderer>([](const char*) {});
        std::uint32_t width = WIDTH;
        std::uint32_t height = HEIGHT;
        ASSERT_TRUE(m_renderer->Init(&width, &height, 0, nullptr, false, false, false));
        ASSERT_EQ(width, WIDTH);
        TestSupport::KeepGlDriverLoaded();
        m_renderer->CreateRenderContexts();
    }
    void TearDown() override { m_renderer.reset(); }

    // The back buffer as the frame left it, read on the render thread before anything presents it.
    std::vector<std::uint32_t> BackBuffer()
    {
        std::vector<std::uint32_t> texels;
        QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
        QelRenderer::Renderer* device = m_renderer->GetDevice();
        ThreadsTest::ItemOptions read;
        read.lane = 1;
        read.work = [&] { texels = TestSupport::ReadRenderTarget(device->GetDevice(), WIDTH, HEIGHT); };
        QelRenderer::spQuery done(thread->CreateQuery());
        thread->PostWork(new ThreadsTest::RenderItem(m_trace, "read", read));
        thread->PostEndScene(false);
        EXPECT_TRUE(ThreadsTest::WaitUntil([&] { return done.GetStatus() == QelRenderer::QueryBase::STATUS_DONE; }));
        return texels;
    }

    static constexpr std::uint32_t WIDTH = 320;
    static constexpr std::uint32_t HEIGHT = 240;
    TestSupport::OffscreenVideo m_video;
    TestSupport::ScopedEnvironment m_backend{"VARNHOLD_D3D9", nullptr};
    std::optional<TestSupport::ScopedWorkingFolder> m_folder;
    ThreadsTest::Trace m_trace;
    std::unique_ptr<CRenderer> m_renderer;
};

TEST_F(CRendererGlVideo, EachQuartersCentreShowsTheMediaChecksColourOfThePicture)
{
    CVideoPlayer* player = m_renderer->GetVideoPlayer();
    ASSERT_NE(player, nullptr);
    player->Play(IntroVideo());
    // What the video screen does on entering: the quad shows the player's texture.
    m_renderer->Render(Common::Dt(0));
    QelRenderer::Texture* texture = m_renderer->GetVideoTexture()->GetTexture();
    ASSERT_NE(texture, nullptr);
    QelRenderer::PostSetTexture(m_renderer->GetVideoTextureHolder(), *m_renderer->GetRenderThread(),
                                QelRenderer::TextureHolderVisitor(texture), nullptr);
    for (int i = 0; i < 10; ++i)
        m_renderer->Render(Common::Dt(100));
    ASSERT_FLOAT_EQ(player->GetClock(), 1.0f);
    const std::vector<std::uint32_t> screen = BackBuffer();
    ASSERT_EQ(screen.size(), std::size_t(WIDTH) * HEIGHT);
    const std::vector<std::uint32_t> picture = PictureAfter(10, 100).picture;
    ASSERT_EQ(picture.size(), std::size_t(320) * 240);

    // Letterboxed at 320 x 240: the quad's half height is 0.75, so picture row v lands on screen row 30 + 0.75 v.
    // Screen pixel centres sample the picture between two rows; the expected colour converts that linear blend of
    // Y', Cb and Cr (the shader converts after the filter, and the matrix is linear). What is left is the filter's
    // and the conversion's rounding in 8 bits, up to 3 levels seen with Mesa's software renderer.
    constexpr int TOLERANCE = 5;  // levels of 255 per channel
    const std::uint32_t columns[2] = {80, 240};
    const std::uint32_t rows[2] = {75, 165};
    for (std::uint32_t sy : rows)
        for (std::uint32_t sx : columns)
        {
            const double u = (sx + 0.5) / WIDTH * 320.0 - 0.5;
            const double v = (sy + 0.5 - 30.0) / 180.0 * 240.0 - 0.5;
            const auto x0 = static_cast<std::uint32_t>(u);
            const auto y0 = static_cast<std::uint32_t>(v);
            const double fx = u - x0;
            const double fy = v - y0;
            std::uint32_t blended = 0;
            for (int shift : {16, 8, 0})
            {
                auto at = [&](std::uint32_t x, std::uint32_t y) { return (picture[y * 320 + x] >> shift) & 0xFF; };
                const double value = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                                     fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
                blended |= static_cast<std::uint32_t>(value + 0.5) << shift;
            }
            const MediaCheck::Rgb want = MediaCheck::VideoPixelToRgb(blended);
            const std::uint32_t got = screen[std::size_t(sy) * WIDTH + sx];
            SCOPED_TRACE(std::to_string(sx) + ", " + std::to_string(sy));
            EXPECT_NEAR(static_cast<int>((got >> 16) & 0xFF), want.r, TOLERANCE);
            EXPECT_NEAR(static_cast<int>((got >> 8) & 0xFF), want.g, TOLERANCE);
            EXPECT_NEAR(static_cast<int>(got & 0xFF), want.b, TOLERANCE);
        }
    // Above the letterboxed picture the back buffer is cleared to black.
    EXPECT_EQ(screen[std::size_t(10) * WIDTH + 160] & 0xFFFFFFu, 0u);
    player->Stop();
}
}
