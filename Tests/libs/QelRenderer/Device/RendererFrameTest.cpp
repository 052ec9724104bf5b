// Tests/libs/QelRenderer/Device/RendererFrameTest.cpp
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "QelRenderer/Resources/BufferReference.h"
#include "Platform/Win32/InputEvents.h"
#include "Support/TempFolder.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"

namespace
{
using namespace QelRenderer;
using namespace D3D9;

// Runs the renderer through whole frames on the scripted null device and judges them by what
// reached it: counted calls, recorded draws with their vertices and states, and the renderer's
// counters. The fixture starts a 1280 x 720 window and hands the renderer a clock that reads one
// shared variable, so a test moves time by hand. A frame is a present that opens a scene followed
// by the end of the frame. Tests clear the log just before the frame they examine. The screenshot
// tests add a temporary working folder and decode the file that was written.
std::uint64_t g_now = 0;
// Time in milliseconds stands still until a test adds to g_now. Nothing sets it back between
// tests, so a test that measures time first gives it a value of its own.
std::uint64_t InjectedClock()
{
    return g_now;
}

// Mirrors the vertex layout of D3DFVF_XYZRHW | D3DFVF_TEX1: four position floats and two texture
// coordinates, 6 * 4 = 24 bytes. A member added or reordered here would make the recorded bytes
// read wrongly.
struct ScreenVertex
{
    float x, y, z, rhw, u, v;
};

// Copies the recorded bytes instead of casting the pointer, which avoids alignment trouble. The
// count is rounded down, so 144 bytes give 6 vertices and a partial vertex at the end would be
// dropped; callers that index the result check its size or the number of draws.
std::vector<ScreenVertex> VerticesOf(const NullDrawRecord& draw)
{
    std::vector<ScreenVertex> vertices(draw.vertices.size() / sizeof(ScreenVertex));
    std::memcpy(vertices.data(), draw.vertices.data(), vertices.size() * sizeof(ScreenVertex));
    return vertices;
}

class RendererFrame : public TestSupport::NullRendererTest
{
protected:
    void SetUp() override
    {
        NullRendererTest::SetUp();
        // The expected thumbnail and screenshot coordinates in the tests below derive from this
        // size.
        InitRenderer(TestSupport::WindowedSettings(1280, 720));
        m_renderer->SetClock(&InjectedClock);
    }
    // Both halves are needed: while a scene is still open, PresentAndBeginScene succeeds without
    // starting a new frame, so without EndFrame the frame counter would stand still. The 0.02
    // passed here is what GetFrameTime later returns.
    void Frame()
    {
        m_renderer->PresentAndBeginScene(0.02f, 0.02f);
        m_renderer->EndFrame();
    }
};

TEST_F(RendererFrame, WithEverySlotBusyNoQueryIsIssuedAndTheThrottleWaitsForThePendingOnes)
{
    // Keeps a query pending for its first three polls, so that the throttle has something to wait
    // for.
    EditNullScript([](NullScript& script) { script.queryPendingPolls = 3; });
    // The loop variable is a reference to the renderer's own slot, so the queries made here become
    // the renderer's. The test doesn't release them; it expects the slots to be null after the
    // frame.
    for (IDirect3DQuery9*& slot : m_renderer->EventQueries())
    {
        ASSERT_EQ(m_renderer->GetDevice()->CreateQuery(D3DQUERYTYPE_EVENT, &slot), D3D_OK);
        slot->Issue(D3DISSUE_END);
    }
    // Taken after the slots are filled, so that a query made by the frame itself would show as a
    // higher count.
    const unsigned created = CallLog().Count("CreateQuery");
    Frame();
    EXPECT_EQ(CallLog().Count("CreateQuery"), created);
    // Eight is the number of slots filled above. The throttle then polls until at most one is
    // still pending.
    EXPECT_EQ(m_renderer->GetMostPendingQueries(), 8u);
    EXPECT_LE(m_renderer->GetPendingQueries(), 1u);
    for (IDirect3DQuery9* query : m_renderer->EventQueries())
        EXPECT_EQ(query, nullptr);  // all done by the time the throttle let the frame go

    // A frame with a free slot issues its query; the next frame's throttle lets one stay pending.
    Frame();
    // The first frame emptied the slots, so this one finds slot 0 free and creates exactly one
    // query there.
    EXPECT_EQ(CallLog().Count("CreateQuery"), created + 1);
    EXPECT_NE(m_renderer->EventQueries()[0], nullptr);
    Frame();
    EXPECT_EQ(m_renderer->GetPendingQueries(), 1u);
    EXPECT_FALSE(m_renderer->IsInScene());
    EXPECT_EQ(m_renderer->GetFrameCounter(), 3);
}

TEST_F(RendererFrame, TheFrameRateSpansThirtyTwoFrames)
{
    // 33 frames spaced 20 ms apart span 32 intervals: 1000 to 1640, so 32000 / 640 = 50 frames per
    // second.
    g_now = 1000;
    Frame();  // fills the first slot
    for (int i = 0; i < 32; ++i)
    {
        g_now += 20;
        Frame();
    }
    EXPECT_FLOAT_EQ(m_renderer->GetFramesPerSecond(), 50.0f);
    g_now += 30;  // the oldest frame is now 1020, the newest 1670: 32000 / 650 = 49.23
    Frame();
    EXPECT_FLOAT_EQ(m_renderer->GetFramesPerSecond(), 49.2f);
    // Enough frames at one time to push out the older ones. The span is then zero, and the rate
    // must come out as 0 instead of a division by zero.
    for (int i = 0; i < 33; ++i)
        Frame();  // all within one millisecond
    EXPECT_EQ(m_renderer->GetFramesPerSecond(), 0.0f);
    // The frame time is the value given to PresentAndBeginScene, not one measured with the clock.
    EXPECT_FLOAT_EQ(m_renderer->GetFrameTime(), 0.02f);
}

TEST_F(RendererFrame, DebugTargetsAreStackedAsThumbnailsOnTheRightEdge)
{
    Texture* targets[3];
    for (Texture*& target : targets)
    {
        target = m_resources->MakeTarget(21, 64, 64);
        m_renderer->AddRenderTarget(target, false, false, true);
    }
    m_renderer->AddRenderTarget(m_resources->MakeTarget(21, 64, 64), false, false, false);  // not shown
    // Adding a target also makes it the current one; this goes back to the back buffer, where the
    // thumbnails are drawn.
    m_renderer->SetRenderTarget(nullptr, 0, false, false);
    CallLog().Clear();
    Frame();
    ASSERT_EQ(CallLog().draws.size(), 3u);
    // Three thumbnails share the height of 720, so the side is 720 / 3 = 240 and the left edge is
    // 1280 - 240 = 1040. Number i covers the lines from 240 * i to 240 * (i + 1). Of the six
    // vertices, 0 is the top left corner and 4 the bottom right.
    for (int i = 0; i < 3; ++i)
    {
        const NullDrawRecord& draw = CallLog().draws[i];
        const std::vector<ScreenVertex> quad = VerticesOf(draw);
        ASSERT_EQ(quad.size(), 6u);
        EXPECT_EQ(draw.fvf, D3DFVF_XYZRHW | D3DFVF_TEX1);
        EXPECT_EQ(draw.call.stride, 24u);
        EXPECT_EQ(quad[0].x, 1040.0f);
        EXPECT_EQ(quad[0].y, 240.0f * i);
        EXPECT_EQ(quad[4].x, 1280.0f);
        EXPECT_EQ(quad[4].y, 240.0f * (i + 1));
        EXPECT_EQ(draw.textures[0], targets[i]->m_buffer->m_deviceObject);
        EXPECT_EQ(draw.RenderState(D3DRS_ALPHABLENDENABLE), 0u);
        EXPECT_EQ(draw.RenderState(D3DRS_ZENABLE), D3DZB_FALSE);
        EXPECT_EQ(draw.RenderState(D3DRS_CULLMODE), D3DCULL_NONE);
    }
    EXPECT_EQ(Device().State().textures[0], nullptr);  // unbound after the frame
}

TEST_F(RendererFrame, ASingleThumbnailIsAtMostFiveHundredAndTwelvePixels)
{
    m_renderer->AddRenderTarget(m_resources->MakeTarget(21, 64, 64), false, false, true);
    m_renderer->SetRenderTarget(nullptr, 0, false, false);
    CallLog().Clear();
    Frame();
    ASSERT_EQ(CallLog().draws.size(), 1u);
    const std::vector<ScreenVertex> quad = VerticesOf(CallLog().draws[0]);
    // One target alone could take all 720 lines, but the side stops at 512, so the left edge is
    // 1280 - 512 = 768.
    EXPECT_EQ(quad[0].x, 768.0f);
    EXPECT_EQ(quad[0].y, 0.0f);
    EXPECT_EQ(quad[4].y, 512.0f);
}

TEST_F(RendererFrame, TheSoftwareCursorIsDrawnAtThePositionLessTheHotSpotAndHalfAPixel)
{
    Texture* cursor = m_resources->MakeTexture(21, 32, 32, BufferReference::USAGE_TEXTURE_2D, 0);
    EXPECT_TRUE(m_renderer->SetSoftwareCursor(cursor, 5, 7, true));  // not ready: only the flag
    CallLog().Clear();
    Frame();
    EXPECT_TRUE(CallLog().draws.empty());

    // With the buffer ready, the same call now takes the texture, and the next frame draws it.
    cursor->m_buffer->MarkReady();
    ASSERT_TRUE(m_renderer->SetSoftwareCursor(cursor, 5, 7, true));
    ASSERT_NE(cursor->m_buffer->m_deviceObject, nullptr);
    EXPECT_EQ(cursor->m_buffer->GetReferences(), 2);  // the cursor holds its texture
    // Read the way the expected position needs it, in client coordinates. The pointer has to stay
    // put between here and the frame.
    Win32::POINT position{};
    Win32::GetCursorPos(&position);
    Win32::ScreenToClient(m_renderer->GetWindow(), &position);
    CallLog().Clear();
    Frame();
    ASSERT_EQ(CallLog().draws.size(), 1u);
    const NullDrawRecord& draw = CallLog().draws[0];
    const std::vector<ScreenVertex> quad = VerticesOf(draw);
    // Direct3D 9 puts pixel centres at whole coordinates, so the half pixel makes texels fall
    // exactly on pixels. The cursor is drawn unscaled, 32 wide.
    EXPECT_EQ(quad[0].x, float(position.x - 5) - 0.5f);
    EXPECT_EQ(quad[0].y, float(position.y - 7) - 0.5f);
    EXPECT_EQ(quad[4].x - quad[0].x, 32.0f);
    EXPECT_EQ(draw.RenderState(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(draw.RenderState(D3DRS_SRCBLEND), D3DBLEND_SRCALPHA);
    EXPECT_EQ(draw.RenderState(D3DRS_DESTBLEND), D3DBLEND_INVSRCALPHA);
    EXPECT_EQ(draw.textures[0], cursor->m_buffer->m_deviceObject);

    // A null texture takes the cursor away, and the next frame draws nothing.
    EXPECT_TRUE(m_renderer->SetSoftwareCursor(nullptr, 0, 0, false));
    CallLog().Clear();
    Frame();
    EXPECT_TRUE(CallLog().draws.empty());

    Renderer withoutDevice;
    EXPECT_FALSE(withoutDevice.SetSoftwareCursor(cursor, 0, 0, true));
}

TEST_F(RendererFrame, FencesPassOnceTheGraphicsProcessorIsDone)
{
    EditNullScript([](NullScript& script) { script.queryPendingPolls = 4; });
    IDirect3DQuery9* fence = m_renderer->CreateGpuFence();
    ASSERT_NE(fence, nullptr);
    EXPECT_EQ(fence->GetData(nullptr, 0, D3DGETDATA_FLUSH), D3D_OK);  // begun only
    // From here the fence stays pending for four polls, which WaitGpuFence has to sit through
    // before the check after it can succeed.
    ASSERT_TRUE(m_renderer->IssueGpuFenceEnd(fence));
    m_renderer->WaitGpuFence(fence);
    EXPECT_EQ(fence->GetData(nullptr, 0, D3DGETDATA_FLUSH), D3D_OK);
    EXPECT_TRUE(m_renderer->IssueGpuFenceBegin(fence));
    // The fence belongs to the caller, who has to release it.
    fence->Release();
}

TEST_F(RendererFrame, PresentBeginsAFrameAndALostDeviceIsReportedUntilItCanBeReset)
{
    EXPECT_TRUE(m_renderer->PresentAndBeginScene(0.5f, 0.25f));
    EXPECT_TRUE(m_renderer->IsInScene());
    EXPECT_EQ(m_renderer->GetFrameCounter(), 1);
    EXPECT_TRUE(m_renderer->PresentAndBeginScene(0.1f, 0.1f));  // already in a scene: no new frame
    EXPECT_EQ(m_renderer->GetFrameCounter(), 1);
    // The second call left the first call's 0.5 in place.
    EXPECT_FLOAT_EQ(m_renderer->GetFrameTime(), 0.5f);
    m_renderer->EndFrame();
    EditNullScript([](NullScript& script) { script.cooperativeLevel = D3DERR_DEVICELOST; });
    EXPECT_FALSE(m_renderer->PresentAndBeginScene(0.1f, 0.1f));
    EXPECT_FALSE(m_renderer->IsDeviceResettable());
    // A lost device can't be reset until it reports this state instead.
    EditNullScript([](NullScript& script) { script.cooperativeLevel = D3DERR_DEVICENOTRESET; });
    EXPECT_TRUE(m_renderer->IsDeviceResettable());
    m_renderer->EndFrame();
    testing::internal::CaptureStderr();
    // The mode switch brings the device back: the script isn't edited again, yet the next present
    // succeeds. Its stderr output is captured to keep the test log quiet.
    EXPECT_TRUE(m_renderer->SwitchDeviceMode(0, 0, 2, 2));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(m_renderer->PresentAndBeginScene(0.1f, 0.1f));
}

// Screenshots go to the working folder; each test has a fresh one.
class RendererScreenshot : public RendererFrame
{
protected:
    // Has to be declared before m_working, which uses its path and, being destroyed first, leaves
    // the folder before it is removed.
    TestSupport::TempFolder m_folder;
    TestSupport::ScopedWorkingFolder m_working{m_folder.Path()};
};

TEST_F(RendererScreenshot, TheFirstFreeNameGetsTheFrontBufferAsAJpeg)
{
    TestSupport::TempFolder::WriteFile("screen000.jpg", "taken");
    TestSupport::TempFolder::WriteFile("screen001.jpg", "taken");
    ASSERT_TRUE(m_renderer->PresentAndBeginScene(0.02f, 0.02f));
    m_renderer->Clear(D3DCOLOR_ARGB(255, 200, 40, 90), 1.0f, true, true);
    m_renderer->EndFrame();
    // The screenshot reads the front buffer, so the cleared frame has to be presented before it
    // can be saved.
    ASSERT_TRUE(m_renderer->PresentAndBeginScene(0.02f, 0.02f));
    ASSERT_TRUE(m_renderer->SaveScreenshot());
    EXPECT_EQ(TestSupport::TempFolder::ReadFile("screen001.jpg"), "taken");
    const TestSupport::RgbImage image = TestSupport::DecodeJpeg(TestSupport::TempFolder::ReadFile("screen002.jpg"));
    // Windowed: the window's rectangle of the headless 1280 x 720 screen, which the window fills.
    ASSERT_EQ(image.width, 1280);
    ASSERT_EQ(image.height, 720);
    for (const auto& [x, y] : {std::pair{10, 10}, std::pair{640, 360}, std::pair{1270, 710}})
    {
        // JPEG is lossy, so a channel may be off by up to 6.
        EXPECT_NEAR(image.At(x, y)[0], 200, 6);
        EXPECT_NEAR(image.At(x, y)[1], 40, 6);
        EXPECT_NEAR(image.At(x, y)[2], 90, 6);
    }
}

TEST_F(RendererScreenshot, WithEveryNameTakenNothingIsOverwritten)
{
    // Takes screen000 to screen998. The search is expected to give up there, leaving screen999
    // unused even though it is free.
    for (int i = 0; i < 999; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "screen%03d.jpg", i);
        TestSupport::TempFolder::WriteFile(name, "kept");
    }
    ASSERT_TRUE(m_renderer->PresentAndBeginScene(0.02f, 0.02f));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(m_renderer->SaveScreenshot());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no screenshot written"), std::string::npos) << log;
    EXPECT_EQ(TestSupport::TempFolder::ReadFile("screen998.jpg"), "kept");
    EXPECT_FALSE(std::filesystem::exists("screen999.jpg"));
}
}
