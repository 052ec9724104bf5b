/*
 * Draws a battle, or a world alone, for the runner, and can write the last frame as a PNG. Start
 * replaces the process-wide video settings, device choice, current renderer and fow link, and Stop
 * undoes this, even after a Start that failed halfway. In between, the caller places the camera,
 * waits for loading, then calls Step for the fixed steps and Frame for the frames, which both
 * Frame overloads pass to Advance. Without a device the object stays empty: steps do nothing and
 * frames just update the battle.
 */
#include "BattleRunner/BattleRunnerDraw.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorWarband.h"
#include "Battle/CFowInfoHolderManager.h"
#include "Battle/ICameraViewSink.h"
#include "Common/Dt.h"
#include "Common/XmlFile.h"
#include "Config/CGameConfig.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/Havok/ThreadMemory.h"
#include "Platform/Win32/Windows.h"
#include "Platform/Win32/Threads.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "QelRenderer/Threads/WorkerBase.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CGameCamera.h"
#include "Rendering/CGameMotionActor.h"
#include "Rendering/CRenderer.h"
#include "World/CWorld.h"

#include <stb_image_write.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace BattleRunner
{
namespace
{
constexpr std::int32_t READ_BACK_WAIT_TRIES = 2000;  // of 5 ms each

// Copies the device's current render target (the back buffer outside a pass) into the texels, A8R8G8B8 rows from
// the top; empty when the device refuses. Render thread.
class ReadBackWorker final : public QelRenderer::PooledWorker<ReadBackWorker, QelRenderer::Renderer>
{
public:
    // The texels are shared with ReadShot, so they stay valid for the worker even when ReadShot
    // has given up waiting and returned.
    ReadBackWorker(std::shared_ptr<std::vector<std::uint32_t>> texels, std::uint32_t width, std::uint32_t height)
        : m_texels(std::move(texels)), m_width(width), m_height(height)
    {
    }
    std::int32_t GetLane() const override { return 1; }
    // Failure is not told by the return value, which is true on each path, but by texels left
    // empty, which ReadShot checks.
    bool DoWork(QelRenderer::Renderer* renderer) override
    {
        D3D9::IDirect3DDevice9* device = renderer != nullptr ? renderer->GetDevice() : nullptr;
        if (device == nullptr)
            return true;
        D3D9::IDirect3DSurface9* target = nullptr;
        D3D9::IDirect3DSurface9* copy = nullptr;
        if (D3D9::FAILED(device->GetRenderTarget(0, &target)))
            return true;
        // GetRenderTargetData copies the target into a system memory surface that can be locked
        // for reading; that surface has to match the target's size and format.
        if (D3D9::SUCCEEDED(device->CreateOffscreenPlainSurface(m_width, m_height, D3D9::D3DFMT_A8R8G8B8,
                                                                D3D9::D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
            D3D9::SUCCEEDED(device->GetRenderTargetData(target, copy)))
        {
            D3D9::D3DLOCKED_RECT locked;
            if (copy->LockRect(&locked, nullptr, D3D9::D3DLOCK_READONLY) == D3D9::D3D_OK)
            {
                m_texels->resize(std::size_t(m_width) * m_height);
                // Copied row by row because Pitch may be more than the pixels need: a row of 100
                // pixels holds 400 bytes, but the next row may start later.
                for (std::uint32_t y = 0; y < m_height; ++y)
                    std::memcpy(m_texels->data() + std::size_t(y) * m_width,
                                static_cast<const std::uint8_t*>(locked.pBits) + std::size_t(y) * locked.Pitch,
                                std::size_t(m_width) * 4);
                copy->UnlockRect();
            }
        }
        if (copy != nullptr)
            copy->Release();
        // GetRenderTarget added a reference, which is given back here whether the copy worked or
        // not.
        target->Release();
        return true;
    }

private:
    std::shared_ptr<std::vector<std::uint32_t>> m_texels;
    std::uint32_t m_width;
    std::uint32_t m_height;
};
}

// The camera actor's view goes to the game camera.
class CRunnerDraw::ViewSink final : public ICameraViewSink
{
public:
    explicit ViewSink(CGameCamera& camera) : m_camera(camera) {}
    void SetView(const Math::FixedVector3& eye, const Math::FixedVector3& lookAt) override
    {
        m_camera.SetView(eye, lookAt);
    }

private:
    CGameCamera& m_camera;
};

CRunnerDraw::CRunnerDraw() = default;

CRunnerDraw::~CRunnerDraw()
{
    Stop();
}

// Works after a full Start, a failed one or none, and can be called twice, since the parts are
// undone under their own tests. The order follows the pointers: the camera actor uses the sink,
// the sink the camera, and the camera the renderer, so the users go first.
void CRunnerDraw::Stop()
{
    m_cameraActor.reset();
    // The old link is put back just when the present one is still this object's; one set later by
    // someone else stays.
    if (m_fow != nullptr && GetBattleContext().fow == m_fow.get())
        GetBattleContext().fow = m_previousFow;
    m_fow.reset();
    if (m_renderer != nullptr)
    {
        m_renderer->FlushWorkers();
        m_renderer->SetWorld(nullptr);
    }
    if (GetCurrentRenderer() == m_renderer.get())
        SetCurrentRenderer(nullptr);
    m_sink.reset();
    m_camera.reset();
    m_renderer.reset();
    if (m_ownsKitMemory)
        Havok::QuitThreadMemory();
    m_ownsKitMemory = false;
    if (m_started)
        CGameConfig::Get().m_video = m_savedVideo;
    m_started = false;
    if (m_deviceChosen)
    {
        // No saved value means the variable was not set, so it is removed again; a saved empty
        // string is set as empty.
        if (m_previousDevice)
            setenv("VARNHOLD_D3D9", m_previousDevice->c_str(), 1);
        else
            unsetenv("VARNHOLD_D3D9");
    }
    m_deviceChosen = false;
}

// What is changed is noted in a member (m_deviceChosen, m_started, m_ownsKitMemory), so a failing
// return does not restore the old state itself: Stop, which the destructor calls, finds what to
// put back.
bool CRunnerDraw::Start(DrawDevice device, const std::string& configPath, CWorld& world, std::string& error)
{
    error.clear();
    if (device == DrawDevice::None)
        return true;
    if (device == DrawDevice::Gl && Win32::IsHeadless())
    {
        error = "--draw gl needs a display (none, or VARNHOLD_HEADLESS is set)";
        return false;
    }
    // The device layer reads its choice from the environment; the previous value is back when drawing stops.
    const char* previous = std::getenv("VARNHOLD_D3D9");
    // Copied into a string, because the pointer from getenv may no longer hold after the setenv
    // below.
    m_previousDevice = previous != nullptr ? std::optional<std::string>(previous) : std::nullopt;
    m_deviceChosen = true;
    setenv("VARNHOLD_D3D9", device == DrawDevice::Null ? "null" : "gl", 1);

    m_savedVideo = CGameConfig::Get().m_video;
    m_started = true;
    TiXmlDocument shipped;
    if (Common::LoadXmlFile(configPath, shipped, "BattleRunner") != Common::XmlLoadResult::Ok)
    {
        error = "the shipped configuration \"" + configPath + "\" does not load";
        return false;
    }
    ConfigVideo video = m_savedVideo;
    CGameConfig::Get().ReadFrom(shipped.RootElement(), CGameConfig::SECTION_RESOLUTION, &video);
    // A frame size counts only with both sides above zero, and then replaces the configured one.
    // It is read here, so SetFrameSize must come before Start.
    if (m_frameWidth > 0 && m_frameHeight > 0)
    {
        video.width = static_cast<std::int32_t>(m_frameWidth);
        video.height = static_cast<std::int32_t>(m_frameHeight);
        video.fullscreen = false;
    }
    CGameConfig::Get().m_video = video;

    // The models' skeletons are made on this thread.
    m_ownsKitMemory = Havok::InitThreadMemory("BattleRunner");
    m_renderer = std::make_unique<CRenderer>();
    m_renderer->SetHost(this);
    // A negative size becomes 0; cast directly, -1 would turn into 4294967295.
    m_width = static_cast<std::uint32_t>(std::max(video.width, 0));
    m_height = static_cast<std::uint32_t>(std::max(video.height, 0));
    if (!m_renderer->Init(&m_width, &m_height, 0, nullptr, false, false, false))
    {
        error = "the renderer does not start";
        m_renderer.reset();
        return false;
    }
    // The callback asks the renderer for its size at each call instead of keeping a copy. The
    // captured pointer holds because Stop drops the camera before the renderer.
    CRenderer* renderer = m_renderer.get();
    m_camera = std::make_unique<CGameCamera>(
        [renderer]() { return CGameCamera::BackBuffer{renderer->GetWidth(), renderer->GetHeight()}; });
    m_sink = std::make_unique<ViewSink>(*m_camera);
    m_renderer->CreateRenderContexts();
    SetCurrentRenderer(m_renderer.get());
    m_renderer->SetWorld(&world);
    m_world = &world;
    // Before the battle: its local units add their reveal as they come on the field.
    m_fow = std::make_unique<CFowInfoHolderManager>();
    m_previousFow = GetBattleContext().fow;
    GetBattleContext().fow = m_fow.get();
    return true;
}

void CRunnerDraw::SetFrameSize(std::uint32_t width, std::uint32_t height)
{
    m_frameWidth = width;
    m_frameHeight = height;
}

void CRunnerDraw::Step(const Common::Dt& dt)
{
    if (m_fow != nullptr)
        m_fow->Step(dt);
}

QelRenderer::Camera* CRunnerDraw::GetCamera() const
{
    return m_camera != nullptr ? m_camera->GetCamera() : nullptr;
}

QelRenderer::CameraPositionVisitor* CRunnerDraw::GetCameraVisitor() const
{
    return m_camera != nullptr ? m_camera->GetVisitor() : nullptr;
}

void CRunnerDraw::UpdateProjection(float /*aspect*/)
{
    if (m_camera != nullptr)
        m_camera->UpdateProjection();
}

// With no local warband two equal points are passed, which the other overload takes as no view,
// leaving the camera actor as Init made it.
void CRunnerDraw::PlaceCamera(CActorBattle& battle)
{
    if (const CActorWarband* local = battle.GetLocalWarband())
        PlaceCamera(local->GetCameraPosition(), local->GetStartPosition());
    else
        PlaceCamera(Math::LocalVector3{}, Math::LocalVector3{});
}

void CRunnerDraw::PlaceCamera(const Math::LocalVector3& eye, const Math::LocalVector3& target)
{
    if (m_renderer == nullptr)
        return;
    // A new actor replaces the former one, so nothing of an earlier placement is left in it.
    m_cameraActor = std::make_unique<CActorCamera>();
    m_cameraActor->Init();
    m_cameraActor->SetViewSink(m_sink.get());
    if (eye.x != target.x || eye.y != target.y || eye.z != target.z)
    {
        m_cameraActor->SetEye(eye, true);
        m_cameraActor->SetTarget(target, true);
    }
}

void CRunnerDraw::Frame(CActorBattle& battle, const Common::Dt& dt)
{
    Advance(&battle, dt);
}

void CRunnerDraw::Frame(const Common::Dt& dt)
{
    Advance(nullptr, dt);
}

// The world, the battle and the camera are updated first and the renderer draws last, so a frame
// shows the state its own dt led to. With no renderer, the battle's update is what remains, as an
// undrawn run needs.
void CRunnerDraw::Advance(CActorBattle* battle, const Common::Dt& dt)
{
    if (m_renderer == nullptr)
    {
        if (battle != nullptr)
            battle->Update(dt);
        return;
    }
    m_clockMs += dt.ms;
    if (m_world != nullptr)
        m_world->Update(dt);
    if (battle != nullptr)
        battle->Update(dt);
    if (m_cameraActor != nullptr)
        m_cameraActor->Update(dt);
    CGameMotionActor::UpdateLoading();
    m_renderer->Render(dt);
}

bool CRunnerDraw::WaitForLoading(CActorBattle& battle, std::int32_t maxFrames)
{
    return WaitForLoadingOf(&battle, maxFrames);
}

bool CRunnerDraw::WaitForLoading(std::int32_t maxFrames)
{
    return WaitForLoadingOf(nullptr, maxFrames);
}

bool CRunnerDraw::WaitForLoadingOf(CActorBattle* battle, std::int32_t maxFrames)
{
    if (m_renderer == nullptr)
        return true;
    // The clock stands still: no step runs, and no animation or effect moves, so how many frames the loading
    // takes leaves no trace in the frames after it.
    const Common::Dt still(0);
    // The models too: each starts its animations once loaded, so every run starts them at the same frame. And the
    // buckets' effects: a model's effects compile past the loading thread, and a unit whose effect is not set up yet
    // is left out of the frames (the shot of a busy machine's second step lacked the units).
    QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
    const auto done = [this, thread] {
        return m_renderer->IsLoadingFinished() && (thread == nullptr || thread->GetBucketWorkCount() == 0) &&
               CGameMotionActor::GetNewestLoading() == nullptr;
    };
    bool loaded = done();
    // The wait is made of whole frames, since Advance is what calls UpdateLoading and Render. If
    // everything is loaded at the start, no frame is drawn; if it is not after maxFrames, the
    // answer is false.
    for (std::int32_t i = 0; i < maxFrames && !loaded; ++i)
    {
        Advance(battle, still);
        Win32::Sleep(5);
        loaded = done();
    }
    // As the game's loading ends a new battle: its fog of war starts unexplored.
    if (loaded)
        m_renderer->ResetFogOfWar(true);
    return loaded;
}

bool CRunnerDraw::ReadShot(std::vector<std::uint32_t>& outTexels, std::string& error)
{
    error.clear();
    if (m_renderer == nullptr)
    {
        error = "--shot needs --draw";
        return false;
    }
    QelRenderer::RenderThread* thread = m_renderer->GetRenderThread();
    auto texels = std::make_shared<std::vector<std::uint32_t>>();
    // The last frame's final scene presented again into the back buffer, then read before the frame closes.
    QelRenderer::spQuery query(thread->CreateQuery());
    thread->PostBeginScene(0.0f, 0.0f);
    if (CDeferredContext* deferred = m_renderer->GetDeferred())
        deferred->Present(*m_renderer);
    thread->PostWork(new ReadBackWorker(texels, m_renderer->GetWidth(), m_renderer->GetHeight()));
    thread->PostEndScene(false);
    // The query rides on the frame's first item; the frame has run once its end has.
    const auto ran = [&query] {
        return query.GetStatus() == QelRenderer::QueryBase::STATUS_DONE &&
               !QelRenderer::RenderThread::IsEndScenePending();
    };
    // 2000 tries of 5 ms are at least 10 seconds, so a render thread that does not get there ends
    // in an error, not in an endless wait.
    for (std::int32_t i = 0; i < READ_BACK_WAIT_TRIES && !ran(); ++i)
        Win32::Sleep(5);
    // Asked once more because the loop also ends when the tries run out. Empty texels after a
    // frame that ran mean that the worker got no copy.
    if (!ran() || texels->empty())
    {
        error = "the back buffer could not be read back";
        return false;
    }
    outTexels = std::move(*texels);
    return true;
}

bool CRunnerDraw::WriteShot(const std::string& file, std::string& error)
{
    std::vector<std::uint32_t> texels;
    if (!ReadShot(texels, error))
        return false;
    const std::uint32_t width = m_renderer->GetWidth();
    const std::uint32_t height = m_renderer->GetHeight();
    std::vector<std::uint8_t> rgb(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < texels.size(); ++i)
    {
        // Alpha is dropped and red comes first: 0xFF336699 gives the bytes 0x33, 0x66, 0x99. Pixel
        // i starts at byte i * 3.
        const std::uint32_t argb = texels[i];
        rgb[i * 3 + 0] = static_cast<std::uint8_t>((argb >> 16) & 0xFF);
        rgb[i * 3 + 1] = static_cast<std::uint8_t>((argb >> 8) & 0xFF);
        rgb[i * 3 + 2] = static_cast<std::uint8_t>(argb & 0xFF);
    }
    // stbi_write_png returns 0 on failure. The stride of width * 3 says that the rows follow each
    // other without padding.
    if (stbi_write_png(file.c_str(), static_cast<int>(width), static_cast<int>(height), 3, rgb.data(),
                       static_cast<int>(width * 3)) == 0)
    {
        error = "\"" + file + "\" cannot be written";
        return false;
    }
    return true;
}
}
