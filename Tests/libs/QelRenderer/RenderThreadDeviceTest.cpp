// Tests/libs/QelRenderer/RenderThreadDeviceTest.cpp
#include <gtest/gtest.h>

#include <SDL.h>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Common/MessageQueue.h"
#include "Platform/D3D9/NullBackend.h"
#include "Platform/Havok/ThreadMemory.h"
#include "Platform/Win32/Windows.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/RenderStep.h"
#include "QelRenderer/Threads/DeviceWorkers.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/ProcessThread.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "ThreadsTestSupport.h"
#include "libs/QelRenderer/Device/RendererTestSupport.h"

namespace
{
using QelRenderer::BufferReference;
using QelRenderer::BufferUpdate;
using QelRenderer::QueryBase;
using QelRenderer::RenderThread;
using QelRenderer::spQuery;
using QelRenderer::Texture;
using ThreadsTest::WaitUntil;

// In memory a texel of this format is blue, green, red, alpha, which is the byte order the uploads
// and read-backs below rely on.
constexpr std::int32_t A8R8G8B8 = D3D9::D3DFMT_A8R8G8B8;

// Counts the close messages that reach a registered queue. The counter is atomic because the test
// polls it while another thread delivers the messages.
class RecordingQueue : public Common::IMessageQueue
{
public:
    bool OnMessage(Win32::HWND, Win32::UINT message, Win32::WPARAM, Win32::LPARAM) override
    {
        if (message == Win32::WM_CLOSE)
            closes.fetch_add(1);
        return true;
    }
    std::atomic<int> closes{0};
};

// Counts the frames the render thread advances. Sampling answers false, so no pose is ever
// supplied.
class CountingAnimManager : public QelRenderer::IAnimManager
{
public:
    void AdvanceRenderFrame() override { frames.fetch_add(1); }
    bool SampleForDraw(std::int32_t, std::int32_t) override { return false; }
    std::atomic<int> frames{0};
};

// A render thread that owns a device: gl under SDL's offscreen driver (false) or null headless (true).
class RenderThreadDevice : public testing::TestWithParam<bool>
{
protected:
    bool Headless() const { return GetParam(); }

    // Prepares the renderer and the thread but does not start it, so that a test can script the
    // backend or post work first. A skip or a failed assertion returns early and leaves the later
    // members empty, which TearDown has to cope with.
    void SetUp() override
    {
        D3D9::ClearNullScript();
        if (const auto why = m_environment.Choose(GetParam()))
            GTEST_SKIP() << *why;
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0);
        // Set after the subsystem came up, so that TearDown does not quit one that was never
        // initialised.
        m_events = true;
        m_settings = TestSupport::WindowedSettings(320, 240);
        m_renderer = std::make_unique<QelRenderer::Renderer>();
        m_thread = std::make_unique<RenderThread>();
        m_thread->SetRenderer(m_renderer.get());
        // The thread is handed the address of the settings, so they are a member that outlives it.
        m_thread->SetInitParameters(&m_settings);
        m_resources.emplace(*m_renderer);
    }
    void TearDown() override
    {
        // The thread holds a plain pointer to the renderer and has to end first; the resources
        // were made from the renderer and go before it.
        Finish();
        m_resources.reset();
        m_renderer.reset();
        if (m_events)
        {
            // Events left in SDL's queue would otherwise be waiting for the next test.
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            SDL_QuitSubSystem(SDL_INIT_EVENTS);
        }
        D3D9::ClearNullScript();
    }
    // Tests call it early to check what is left once the threads have ended; the call from
    // TearDown then finds a null pointer and returns.
    void Finish()
    {
        if (m_thread == nullptr)
            return;
        m_thread->ReleaseRenderer();
        m_thread.reset();
    }
    // Posts a frame that carries a query and waits for it.
    bool RunFrame() { return ThreadsTest::RunFrame(*m_thread); }
    // Closes the frame being posted with an item of its own, so that its lanes 1 and 2 run.
    void CloseFrame()
    {
        ThreadsTest::ItemOptions closing;
        closing.lane = 1;
        closing.blocking = true;
        m_thread->PostWork(new ThreadsTest::RenderItem(m_trace, "frame", closing));
    }
    // A 4 x 4 texture uploaded through the render thread: texel (x, y) holds bytes (10x + y, 100 + x, 200 + y, 255).
    Texture* UploadedTexture()
    {
        // Made without the ready state, which the upload below brings.
        Texture* texture = m_resources->MakeTexture(A8R8G8B8, 4, 4, BufferReference::USAGE_TEXTURE_2D, 0);
        BufferUpdate* update = RenderThread::NewBufferUpdate(texture->m_buffer, 0, 0, 0, 0);
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 4; ++x)
            {
                // A row is 4 texels of 4 bytes. Texel (2, 1) starts at byte (1 * 4 + 2) * 4 = 24
                // and holds 21, 102, 201, 255.
                std::uint8_t* texel = update->data + (y * 4 + x) * 4;
                texel[0] = static_cast<std::uint8_t>(10 * x + y);
                texel[1] = static_cast<std::uint8_t>(100 + x);
                texel[2] = static_cast<std::uint8_t>(200 + y);
                texel[3] = 255;
            }
        // A new query waits for the next item this thread posts, so nothing else may be posted
        // between this line and the upload.
        spQuery query(m_thread->CreateQuery());
        m_thread->PostUpdateBuffer(update, true);
        EXPECT_TRUE(WaitUntil([&] { return query.GetStatus() == QueryBase::STATUS_DONE; }));
        return texture;
    }

    TestSupport::BackendEnvironment m_environment;
    bool m_events = false;
    QelRenderer::RendererSettings m_settings;
    std::unique_ptr<QelRenderer::Renderer> m_renderer;
    std::unique_ptr<RenderThread> m_thread;
    // Optional because it is built on a renderer that does not exist before SetUp, and has to go
    // before that renderer does.
    std::optional<TestSupport::RendererResources> m_resources;
    ThreadsTest::Trace m_trace;
};

TEST_P(RenderThreadDevice, AFrameClearsATargetThatIsReadBackAndTheWindowTakesMessages)
{
    ASSERT_TRUE(m_thread->StartAndWait(0));
    const Win32::HWND window = m_thread->WaitForWindow();
    EXPECT_NE(window, 0u);
    EXPECT_EQ(window, m_renderer->GetWindow());
    EXPECT_EQ(m_thread->GetRendererInfo(), m_renderer.get());

    Texture* target = m_resources->MakeTarget(A8R8G8B8, 64, 64);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    m_thread->PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
    m_thread->PostAddRenderTarget(target, false, false, false);
    // Setting the target with the clear flag does all the drawing of this frame; no geometry is
    // posted. The colour is given as red, green, blue, alpha.
    m_thread->PostSetRenderTarget(target, true, false, colour, 1.0f, false, false, 0);
    m_thread->PostSetRenderTarget(nullptr, false, false, colour, 1.0f, false, false, 0);
    m_thread->PostEndScene(false);
    QelRenderer::TextureRegion whole;
    whole.width = 64;
    whole.height = 64;
    // Passing no data makes room for the whole region: 64 * 64 texels of 4 bytes are 16384 bytes.
    BufferUpdate* readBack = RenderThread::NewTextureUpdate(target->m_buffer, whole, nullptr, 0, 0);
    ASSERT_EQ(readBack->size, 64 * 64 * 4);
    // Created directly before the retrieval so that it marks that item; the bytes may be read once
    // it is done.
    spQuery read(m_thread->CreateQuery());
    m_thread->PostRetrieveDeviceData(readBack);
    ASSERT_TRUE(WaitUntil([&] { return read.GetStatus() == QueryBase::STATUS_DONE; }));
    // The first, a middle and the last texel, to show that the clear covered the whole target. The
    // floats come back scaled by 255: 0.75 gives 191, 0.5 gives 128 and 0.25 gives 64, with a
    // tolerance of 1 for rounding.
    for (const int texel : {0, 64 * 32 + 32, 64 * 64 - 1})
    {
        const std::uint8_t* bytes = readBack->data + texel * 4;
        EXPECT_NEAR(bytes[0], 191, 1) << texel;  // blue
        EXPECT_NEAR(bytes[1], 128, 1) << texel;
        EXPECT_NEAR(bytes[2], 64, 1) << texel;  // red
    }
    // The retrieval leaves the update to its poster, so the test frees it after the last look at
    // its data.
    QelRenderer::FreeBufferUpdate(readBack);

    RecordingQueue queue;
    // The queue lives on this stack, so the Finish below ends the threads while it still exists.
    m_thread->RegisterMessageQueue(&queue);
    ASSERT_TRUE(Win32::PostMessageA(window, Win32::WM_CLOSE, 0, 0));
    EXPECT_TRUE(WaitUntil([&] { return queue.closes.load() == 1; }));

    // Posted before Finish, while the render thread is still there to delete the texture.
    m_thread->PostDeleteTexture(target);
    Finish();
    EXPECT_EQ(Havok::ThreadsWithMemory(), 0);  // the three threads have ended
    EXPECT_EQ(m_renderer->GetDevice(), nullptr);
    EXPECT_EQ(QelRenderer::Renderer::GetMessageQueue(), nullptr);
}

TEST_P(RenderThreadDevice, AQuitTakenWhileWaitingForTheDeviceIsPostedAgain)
{
    if (Headless())
        GTEST_SKIP() << "the headless window is made without the video lock, so its start-up cannot be held";
    // The device's window waits for the video lock, so the start-up wait runs its message loop meanwhile.
    ThreadsTest::Gate held;
    // Holds the video lock for 350 ms, which keeps the device's window from being made and the
    // start-up wait busy with messages.
    std::thread holder([&] {
        const Win32::VideoLock lock;
        held.Open();
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
    });
    // Without this wait the start could win the race for the lock and finish before any message
    // had to be handled.
    held.WaitOpen();
    Win32::PostQuitMessage(7);
    // A second message behind the quit, to show that the wait goes on dispatching after it has
    // taken the quit.
    ASSERT_TRUE(Win32::PostThreadMessageA(Win32::GetCurrentThreadId(), Win32::WM_USER, 1, 2));
    const bool started = m_thread->StartAndWait(0);
    holder.join();
    EXPECT_TRUE(started);
    Win32::MSG message;
    // The wait must hand the quit back with its exit code, so that the caller's own message loop
    // still sees it.
    ASSERT_TRUE(Win32::PeekMessageA(&message, Win32::THREAD_MESSAGES_ONLY, 0, 0, Win32::PM_REMOVE));
    EXPECT_EQ(message.message, Win32::WM_QUIT);  // the user message was dispatched by the wait
    EXPECT_EQ(message.wParam, 7u);
    // The queue is empty now: the quit was posted again once, and the user message did not come
    // back.
    EXPECT_FALSE(Win32::PeekMessageA(&message, Win32::THREAD_MESSAGES_ONLY, 0, 0, Win32::PM_REMOVE));
}

// The parameter is the headless flag, so the suite runs once per backend and the names show which
// one failed.
INSTANTIATE_TEST_SUITE_P(Backends, RenderThreadDevice, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Null" : "Gl"; });

using QelRenderer::Renderer;

// The null backend's scripted device.
class RenderThreadNullDevice : public RenderThreadDevice
{
};

// A device that cannot be made must fail the start, end the thread by itself and still free the
// work that was queued.
TEST_P(RenderThreadNullDevice, AFailedDeviceEndsTheRenderThreadAndLeavesNothingBehind)
{
    D3D9::EditNullScript([](D3D9::NullScript& script) { script.createDevice = D3D9::D3DERR_NOTAVAILABLE; });
    std::atomic<int> destroyed{0};
    ThreadsTest::ItemOptions options;
    options.destroyed = &destroyed;
    // Posted before the start, so it sits in the queue when the device fails.
    m_thread->PostWork(new ThreadsTest::RenderItem(m_trace, "never", options));
    EXPECT_FALSE(m_thread->StartAndWait(0));
    // No release has been posted yet, so the thread has to end of its own accord.
    EXPECT_TRUE(m_thread->Wait(10000));
    EXPECT_EQ(m_renderer->GetWindow(), 0u);
    Finish();
    // Checked after Finish, since the item may stay queued until the thread object is destroyed.
    // It was freed once and never ran.
    EXPECT_EQ(destroyed.load(), 1);
    EXPECT_TRUE(m_trace.Entries().empty());
}

TEST_P(RenderThreadNullDevice, ALostDeviceIsResetAtItsSizeBeforeTheSceneBegins)
{
    ASSERT_TRUE(m_thread->StartAndWait(0));
    // A complete frame first, so that the reset count read next is a settled starting value.
    ASSERT_TRUE(RunFrame());
    const std::int32_t resets = m_renderer->GetResetCount();
    // In Direct3D 9 this code means that the device was lost and can now be reset.
    D3D9::EditNullScript([](D3D9::NullScript& script) { script.cooperativeLevel = D3D9::D3DERR_DEVICENOTRESET; });
    spQuery begun(m_thread->CreateQuery());
    m_thread->PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
    bool inScene = false;
    ThreadsTest::ItemOptions look;
    look.lane = 1;
    // Runs on the render thread in lane 1, behind the scene's beginning. The test reads the flag
    // after the closing item, posted later in the same lane, has been traced.
    look.work = [&] { inScene = m_renderer->IsInScene(); };
    m_thread->PostWork(new ThreadsTest::RenderItem(m_trace, "look", look));
    CloseFrame();
    ASSERT_TRUE(WaitUntil([&] { return m_trace.Count("frame") == 1; }));
    EXPECT_EQ(begun.GetStatus(), QueryBase::STATUS_DONE);
    // Exactly one reset, and the back buffer checked below keeps its width of 320.
    EXPECT_EQ(m_renderer->GetResetCount(), resets + 1);
    EXPECT_TRUE(inScene);
    EXPECT_EQ(m_renderer->GetBackBufferWidth(), 320u);
    EXPECT_TRUE(RunFrame());
}

TEST_P(RenderThreadNullDevice, ARefusedModeEndsTheDeviceUpdateBackAtThePreviousSize)
{
    ASSERT_TRUE(m_thread->StartAndWait(0));
    ASSERT_TRUE(RunFrame());
    // Makes the device refuse the new mode, so the update has to fall back.
    D3D9::EditNullScript([](D3D9::NullScript& script) { script.reset = D3D9::D3DERR_INVALIDCALL; });
    // Capturing starts before the post, since the render thread may print as soon as the frame is
    // closed.
    testing::internal::CaptureStderr();
    spQuery update(m_thread->CreateQuery());
    m_thread->PostUpdateDevice(800, 600, 1, 2);
    CloseFrame();
    const bool done = WaitUntil([&] { return update.GetStatus() == QueryBase::STATUS_DONE; });
    // Fetched before the assertion, so that the capture has ended even if the wait ran out.
    const std::string output = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done);
    const std::string line = "UpdateDeviceWorker: the device refused 800 x 600";
    EXPECT_NE(output.find(line), std::string::npos) << output;
    // The first and the last occurrence are the same, so the refusal is reported once.
    EXPECT_EQ(output.find(line), output.rfind(line));
    EXPECT_EQ(m_renderer->GetBackBufferWidth(), 320u);
    EXPECT_EQ(m_renderer->GetBackBufferHeight(), 240u);
    // With the script cleared, the device accepts resets again.
    D3D9::ClearNullScript();
    // The thread runs on, and an accepted mode is taken.
    spQuery accepted(m_thread->CreateQuery());
    m_thread->PostUpdateDevice(640, 480, 1, 2);
    CloseFrame();
    ASSERT_TRUE(WaitUntil([&] { return accepted.GetStatus() == QueryBase::STATUS_DONE; }));
    EXPECT_EQ(m_renderer->GetBackBufferWidth(), 640u);
    EXPECT_TRUE(RunFrame());
}

TEST_P(RenderThreadNullDevice, BuffersAndUpdatesAreMadeForTheirLayoutAndARefusedUpdateIsFreed)
{
    ASSERT_TRUE(m_thread->StartAndWait(0));
    const QelRenderer::InputElementDesc declaration[] = {QelRenderer::InputElementDesc::Make("POSITION", 10115)};
    BufferReference* buffer = m_thread->CreateBuffer(4, BufferReference::USAGE_VERTEX, declaration, 1);
    BufferReference* other = m_thread->CreateBuffer(2, BufferReference::USAGE_VERTEX, declaration, 1);
    ASSERT_NE(buffer, nullptr);
    // Four vertices in 48 bytes, so the declaration makes a vertex of 12 bytes.
    EXPECT_EQ(buffer->m_byteSize, 48u);
    EXPECT_EQ(buffer->m_layout, other->m_layout);  // the registry's shared layout
    QelRenderer::FreeBufferReference(other);
    buffer->AddRef();
    // A size and offset of zero stand for the whole buffer, as the resulting size of 48 shows.
    BufferUpdate* whole = RenderThread::NewBufferUpdate(buffer, 0, 0, 0, 0);
    EXPECT_EQ(whole->size, 48);
    std::fill(whole->data, whole->data + 48, 7);
    // The false leaves the buffer updated but not ready, which the state check further down relies
    // on.
    m_thread->PostUpdateBuffer(whole, false);
    // 16 bytes from offset 40 would end at 56, which is 8 past the end of the 48-byte buffer.
    BufferUpdate* past = RenderThread::NewBufferUpdate(buffer, 16, 40, 0, 0);
    testing::internal::CaptureStderr();
    // The refused update must still finish its query, or a caller waiting for it would hang.
    spQuery refused(m_thread->CreateQuery());
    m_thread->PostUpdateBuffer(past, true, refused.Get());
    const bool done = WaitUntil([&] { return refused.GetStatus() == QueryBase::STATUS_DONE; });
    const std::string output = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done);
    EXPECT_NE(output.find("UpdateBufferWorker: an update of 16 bytes at 40 was not applied; freed"),
              std::string::npos)
        << output;
    // The refused update asked for the ready state, but the buffer stays at updated, so a failed
    // copy does not promote it.
    EXPECT_EQ(buffer->m_state & 0xFFFu, BufferReference::STATE_UPDATED);  // the first one, without ready
    m_thread->PostUpdateBufferStatus(buffer, BufferReference::STATE_READY);
    spQuery deleted(m_thread->CreateQuery());
    m_thread->PostDeleteBuffer(buffer);
    // Closing the frame lets its lanes 1 and 2 run, so that the deletion does not wait for a frame
    // end that never comes.
    CloseFrame();
    ASSERT_TRUE(WaitUntil([&] { return deleted.GetStatus() == QueryBase::STATUS_DONE; }));
}

TEST_P(RenderThreadNullDevice, ATexelIsReadBackOnceItsQueryIsDone)
{
    ASSERT_TRUE(m_thread->StartAndWait(0));
    Texture* texture = UploadedTexture();
    ASSERT_TRUE(texture->IsReady());
    QelRenderer::TexelRequest request;
    // Coordinates run from 0 up to but not including 1: in a texture 4 wide, 1.0 * 4 = 4 is one
    // past the last column. The negative coordinate on the next line is refused too.
    EXPECT_FALSE(m_thread->RequestTexelRead(request, texture, 1.0f, 0.25f));
    EXPECT_FALSE(m_thread->RequestTexelRead(request, texture, 0.5f, -0.01f));
    // 0.5 * 4 = 2 and 0.25 * 4 = 1 choose texel (2, 1).
    ASSERT_TRUE(m_thread->RequestTexelRead(request, texture, 0.5f, 0.25f));
    EXPECT_EQ(request.query.GetStatus(), QueryBase::STATUS_NEW);
    EXPECT_FALSE(m_thread->RequestTexelRead(request, texture, 0.75f, 0.75f));  // its query is still new
    m_thread->PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);  // takes the request's query
    m_thread->PostEndScene(false);
    // The colour reaches the request through PollTexelRead, so the waiting side has to call it
    // again on each try.
    ASSERT_TRUE(WaitUntil([&] {
        RenderThread::PollTexelRead(request);
        return request.colourReady == 1;
    }));
    // Texel (2, 1) was uploaded as the bytes 21, 102, 201. The request's colour starts with red,
    // so the order is turned round and each byte is divided by 255.
    EXPECT_FLOAT_EQ(request.colour[0], 201.0f / 255.0f);
    EXPECT_FLOAT_EQ(request.colour[1], 102.0f / 255.0f);
    EXPECT_FLOAT_EQ(request.colour[2], 21.0f / 255.0f);
    // 0.6 * 4 = 2.4 and 0.3 * 4 = 1.2 fall in the texel that was just read, so no new read is
    // started.
    EXPECT_FALSE(m_thread->RequestTexelRead(request, texture, 0.6f, 0.3f));  // the same texel (2, 1)

    // Nothing is uploaded to this one, so it never becomes ready and reads from it are refused.
    Texture* notReady = m_resources->MakeTexture(A8R8G8B8, 4, 4, BufferReference::USAGE_TEXTURE_2D, 0);
    QelRenderer::TexelRequest other;
    EXPECT_FALSE(m_thread->RequestTexelRead(other, notReady, 0.5f, 0.5f));
    m_thread->PostDeleteTexture(texture);
    m_thread->PostDeleteTexture(notReady);
}

TEST_P(RenderThreadNullDevice, FramesAdvanceTheAnimationManagerAndGpuFencesTimeTheDevice)
{
    ASSERT_TRUE(m_thread->StartAndWait(0));
    CountingAnimManager animManager;
    m_thread->SetAnimManager(&animManager);
    ThreadsTest::Gate gate;
    ThreadsTest::ItemOptions blocked;
    blocked.gate = &gate;
    // Holds the render thread, so the scene posted below cannot run and its end is certain to be
    // pending.
    m_thread->PostWork(new ThreadsTest::RenderItem(m_trace, "gate", blocked));
    ASSERT_TRUE(gate.WaitEntered());
    m_thread->PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
    // The flag follows the posts: it changes here although the render thread is still held at the
    // gate.
    EXPECT_TRUE(m_thread->IsInScene());
    m_thread->PostEndScene(false);
    EXPECT_FALSE(m_thread->IsInScene());
    EXPECT_TRUE(RenderThread::IsEndScenePending());
    gate.Open();
    ASSERT_TRUE(RunFrame());
    EXPECT_FALSE(RenderThread::IsEndScenePending());
    // One frame ended by the scene above and one by RunFrame.
    EXPECT_EQ(animManager.frames.load(), 2);

    // The posts take the addresses of these two locals, so the test must not leave before the
    // frame that uses them has run; RunFrame waits for that.
    D3D9::IDirect3DQuery9* fence = nullptr;
    std::uint64_t elapsed = 0;
    m_thread->PostCreateGpuFence(&fence);
    m_thread->PostBeginGpuTimer(&fence, &elapsed);
    m_thread->PostEndGpuFence(&fence);
    m_thread->PostWaitGpuFence(&fence, &elapsed);
    ASSERT_TRUE(RunFrame());
    EXPECT_NE(fence, nullptr);
    EXPECT_LT(elapsed, 10000u);
    spQuery released(m_thread->CreateQuery());
    m_thread->PostReleaseGpuQuery(&fence);
    CloseFrame();
    ASSERT_TRUE(WaitUntil([&] { return released.GetStatus() == QueryBase::STATUS_DONE; }));
    // The release clears the pointer through the address it was given.
    EXPECT_EQ(fence, nullptr);
    // The manager is a local, so the thread has to let go of it before it is destroyed.
    m_thread->SetAnimManager(nullptr);
}

// The frame the culls sample poses for and the frame the render thread reads them at must stay one: frames ended
// without drawing (the ones posted while loading or while waiting for the delay chain) move both alike, however
// many of them the wait took. Were only the render thread's to move, it would read a pose slot of another frame,
// one the culls may be writing.
TEST_P(RenderThreadNullDevice, EveryPostedFrameEndMovesTheSampledAndTheDrawnFrameAlike)
{
    ASSERT_TRUE(m_thread->StartAndWait(0));
    QelRenderer::CAnimManager animManager;
    m_thread->SetAnimManager(&animManager);
    // Four empty frames plus the one of RunFrame make the five expected below. RunFrame also waits
    // for the render thread, so the two counters can be compared.
    for (int empty = 0; empty < 4; ++empty)
    {
        m_thread->PostBeginScene(0.0f, 0.0f);
        m_thread->PostEndScene(false);
    }
    ASSERT_TRUE(RunFrame());
    EXPECT_EQ(animManager.GetMainFrame(), QelRenderer::CAnimManager::FIRST_FRAME + 5);
    EXPECT_EQ(animManager.GetRenderFrame(), animManager.GetMainFrame());
    m_thread->SetAnimManager(nullptr);
}

TEST_P(RenderThreadNullDevice, AnUnreferencedBufferIsDeletedOnceTheThreeThreadsHavePassed)
{
    ASSERT_TRUE(m_thread->StartAndWait(0));
    const QelRenderer::InputElementDesc declaration[] = {QelRenderer::InputElementDesc::Make("POSITION", 10115)};
    BufferReference* buffer = m_thread->CreateBuffer(4, BufferReference::USAGE_VERTEX, declaration, 1);
    spQuery uploaded(m_thread->CreateQuery());
    m_thread->PostUpdateBuffer(RenderThread::NewBufferUpdate(buffer, 0, 0, 0, 0), true);
    // The upload has to be over first, so that the deletion concerns a buffer with a device object
    // and no work of its own left.
    ASSERT_TRUE(WaitUntil([&] { return uploaded.GetStatus() == QueryBase::STATUS_DONE; }));
    ASSERT_NE(buffer->m_deviceObject, nullptr);
    const std::int32_t before = QelRenderer::BufferReferencesInUse();
    ThreadsTest::Gate gate;
    ThreadsTest::ItemOptions blocked;
    blocked.gate = &gate;
    // Blocks the process thread, the station between the loading thread and the render thread, to
    // show that the release passes through it.
    m_thread->GetProcessThread()->PostWork(new ThreadsTest::WorkerItem(m_trace, "gate", blocked));
    ASSERT_TRUE(gate.WaitEntered());
    m_thread->GetLoadingThread()->PostDelayReleaseBufferReference(buffer);
    // Time enough for a deletion that did not wait to show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(QelRenderer::BufferReferencesInUse(), before);  // held behind the process thread's work
    gate.Open();
    // The deletion reaches lane 2 of some later frame.
    EXPECT_TRUE(WaitUntil([&] {
        // The frame in which the deletion arrives is not known, so each try closes one more.
        CloseFrame();
        return QelRenderer::BufferReferencesInUse() == before - 1;
    }));
}

TEST_P(RenderThreadNullDevice, DrawTreeFromTwoPassesAFrameGivesEveryListBackAndPlacesTheCamera)
{
    QelRenderer::LOctreeRoot octree(512.0f, 6);
    // Deques, because adding at the end leaves earlier elements where they are: the draws keep
    // pointers to the geometries and the Links keep pointers to the draws.
    std::deque<QelRenderer::Geometry> geometries;
    std::deque<QelRenderer::DrawGeometry> draws;
    for (int i = 0; i < 40; ++i)
    {
        geometries.emplace_back().SetRadius(2.0f);
        draws.emplace_back().Construct(&geometries.back(), nullptr, nullptr, 0, 0);
        QelRenderer::Link* link = octree.CreateLink();
        link->ClearFlags(QelRenderer::Link::FLAG_NOT_LOADED);
        QelRenderer::Node entry;
        entry.drawGeometry = &draws.back();
        // The entry is added under the octree's lock, which is given up again before the Link is
        // moved.
        octree.Lock();
        link->AddDrawEntry(entry);
        octree.Unlock();
        // Eight columns 20 apart, from x = -70 to x = 70, with y rising by 10 per Link from 0 to
        // 390, which puts them ahead of the camera.
        link->SetPosition(Math::FixedVector3::FromLocal({float(i % 8) * 20.0f - 70.0f, float(i) * 10.0f, 0.0f}));
    }
    QelRenderer::Camera* camera = QelRenderer::Camera::Create();
    camera->AddRef();
    QelRenderer::CameraPositionVisitor visitor;
    visitor.SetPosition(Math::FixedVector3::FromLocal({0.0f, -50.0f, 20.0f}));
    visitor.SetTarget(Math::FixedVector3::FromLocal({0.0f, 100.0f, 0.0f}));
    QelRenderer::RenderStep opaque;
    opaque.SetId(1);
    QelRenderer::RenderStepStats stats;
    opaque.SetStats(&stats);
    QelRenderer::RenderStep shadows;
    shadows.SetId(2);
    // Refused before the start, when no thread could take the pass.
    EXPECT_FALSE(m_thread->DrawTree(&octree, camera, &visitor, opaque, 1, 0, nullptr, nullptr));  // not running

    ASSERT_TRUE(m_thread->StartAndWait(0));
    ASSERT_TRUE(ThreadsTest::CreateCameraProperty(*m_thread));
    // 200 passes in all, so lists must be given back and used again while the frames run.
    for (int n = 0; n < 100; ++n)
    {
        m_thread->PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
        ASSERT_TRUE(m_thread->DrawTree(&octree, camera, &visitor, opaque, 1, 0, nullptr, nullptr));
        ASSERT_TRUE(m_thread->DrawTree(&octree, camera, &visitor, shadows, 0, 0, nullptr, nullptr));
        m_thread->PostEndScene(false);
    }
    ASSERT_TRUE(RunFrame());
    QelRenderer::DrawListPool& pool = m_thread->GetDrawListPool();
    // The lists may come back after the last frame has run, so the count is polled and not read
    // once.
    EXPECT_TRUE(WaitUntil([&] { return pool.GetFreeCount() == QelRenderer::DrawListPool::LIST_COUNT; }));
    EXPECT_GT(pool.GetLeastFree(), 0u);  // the passes never waited for all of them
    EXPECT_EQ(camera->GetPosition(), visitor.position);
    // The view runs from (0, -50, 20) to (0, 100, 0), that is (0, 150, -20) with a length of about
    // 151.3. 150 / 151.3 = 0.99, and the sign is negative because this row points against the view
    // direction.
    EXPECT_NEAR(camera->GetView().m[2][1], -0.99f, 0.01f);  // looking along +y, slightly down
    EXPECT_EQ(stats.small.load(), 0);
    // Ends the threads while the octree, the draws and the camera still exist; the test's own
    // camera reference goes after that.
    Finish();
    camera->Release();
}

INSTANTIATE_TEST_SUITE_P(Null, RenderThreadNullDevice, testing::Values(true));
}
