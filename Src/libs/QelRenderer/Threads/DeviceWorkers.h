#pragma once  // Src/libs/QelRenderer/Threads/DeviceWorkers.h
#include <atomic>
#include <cstdint>

#include "Platform/D3D9/D3D9.h"
#include "QelRenderer/Threads/WorkerBase.h"

namespace QelRenderer
{
class Bucket;
class BufferReference;
class CMographActor;
class CMotionActor;
class IAnimManager;
class Link;
class spQuery;
class Texture;
struct BufferUpdate;
struct RendererSettings;

// The render thread's work kinds that drive the device. Each runs on the render thread with the device layer as
// context; without one (a render thread started with no device) it only frees what it owns.

// Makes the device; run by the render thread itself before its loop, never posted.
class InitRendererWorker : public PooledWorker<InitRendererWorker, Renderer>
{
public:
    explicit InitRendererWorker(RendererSettings* settings) : m_settings(settings) {}
    std::int32_t GetLane() const override { return 0; }
    // Renderer::Init's result; false without a device layer.
    bool DoWork(Renderer* renderer) override;
    RendererSettings* GetSettings() const { return m_settings; }

private:
    RendererSettings* m_settings;
};

// Writes an update record into its buffer (ready or not) and frees the record; a record the device refuses is
// freed here too (one log line).
class UpdateBufferWorker : public PooledWorker<UpdateBufferWorker, Renderer>
{
public:
    UpdateBufferWorker(BufferUpdate* update, bool ready) : m_update(update), m_ready(ready) {}
    ~UpdateBufferWorker() override;
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(Renderer* renderer) override;

private:
    BufferUpdate* m_update;
    bool m_ready;
};

// Sets a buffer's state to the value with the updated bit.
class UpdateBufferStatusWorker : public PooledWorker<UpdateBufferStatusWorker, Renderer>
{
public:
    UpdateBufferStatusWorker(BufferReference* buffer, std::uint32_t state) : m_buffer(buffer), m_state(state) {}
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(Renderer* renderer) override;

private:
    BufferReference* m_buffer;
    std::uint32_t m_state;
};

// Frees an update record.
class ReleaseBufferWorker : public PooledWorker<ReleaseBufferWorker, Renderer>
{
public:
    explicit ReleaseBufferWorker(BufferUpdate* update) : m_update(update) {}
    ~ReleaseBufferWorker() override;
    std::int32_t GetLane() const override { return 2; }
    bool DoWork(Renderer*) override { return true; }

private:
    BufferUpdate* m_update;
};

// Drops one reference of a buffer (release flag), or has the device delete it.
class DeleteBufferWorker : public PooledWorker<DeleteBufferWorker, Renderer>
{
public:
    DeleteBufferWorker(BufferReference* buffer, bool release) : m_buffer(buffer), m_release(release) {}
    std::int32_t GetLane() const override { return 2; }
    bool DoWork(Renderer* renderer) override;

private:
    BufferReference* m_buffer;
    bool m_release;
};

// Has the device delete a buffer that no one references any more.
class ReleaseBufferReferenceHandleWorker : public PooledWorker<ReleaseBufferReferenceHandleWorker, Renderer>
{
public:
    explicit ReleaseBufferReferenceHandleWorker(BufferReference* buffer) : m_buffer(buffer) {}
    std::int32_t GetLane() const override { return 2; }
    bool DoWork(Renderer* renderer) override;

private:
    BufferReference* m_buffer;
};

// The device drops a texture's buffer reference. The texture lives in its bucket's pool: a bucket handed in is
// held until the item has gone, so a deletion that travels the delay chain never runs after the bucket's own.
class DeleteTextureWorker : public PooledWorker<DeleteTextureWorker, Renderer>
{
public:
    explicit DeleteTextureWorker(Texture* texture, Bucket* bucket = nullptr);
    ~DeleteTextureWorker() override;
    std::int32_t GetLane() const override { return 2; }
    bool DoWork(Renderer* renderer) override;

private:
    Texture* m_texture;
    Bucket* m_bucket;
};

class ResizeTextureWorker : public PooledWorker<ResizeTextureWorker, Renderer>
{
public:
    ResizeTextureWorker(Texture* texture, std::uint32_t width, std::uint32_t height)
        : m_texture(texture), m_width(width), m_height(height)
    {
    }
    std::int32_t GetLane() const override { return 1; }
    bool DoWork(Renderer* renderer) override;

private:
    Texture* m_texture;
    std::uint32_t m_width;
    std::uint32_t m_height;
};

// Registers a texture as a render target: uses depth, own depth, shown as a debug thumbnail.
class AddRenderTargetWorker : public PooledWorker<AddRenderTargetWorker, Renderer>
{
public:
    AddRenderTargetWorker(Texture* texture, bool usesDepth, bool ownDepth, bool debugView)
        : m_texture(texture), m_usesDepth(usesDepth), m_ownDepth(ownDepth), m_debugView(debugView)
    {
    }
    std::int32_t GetLane() const override { return 1; }
    bool DoWork(Renderer* renderer) override;

private:
    Texture* m_texture;
    bool m_usesDepth;
    bool m_ownDepth;
    bool m_debugView;
};

// Binds a target (null: the back buffer) at an index; at index 0 also clears it.
class SetRenderTargetWorker : public PooledWorker<SetRenderTargetWorker, Renderer>
{
public:
    struct Target
    {
        Texture* texture = nullptr;
        bool clearColour = false;
        bool clearDepth = false;
        float colour[4] = {};  // red, green, blue, alpha in 0..1
        float depth = 1.0f;
        bool keepViewport = false;
        bool resolveOnLeave = false;
        std::uint32_t index = 0;
    };
    explicit SetRenderTargetWorker(const Target& target) : m_target(target) {}
    std::int32_t GetLane() const override { return 1; }
    bool DoWork(Renderer* renderer) override;

private:
    Target m_target;
};

// The scissor rectangle in pixels; an empty one turns the test off.
class SetScissorTestWorker : public PooledWorker<SetScissorTestWorker, Renderer>
{
public:
    SetScissorTestWorker(int left, int top, int right, int bottom) : m_rect{left, top, right, bottom} {}
    std::int32_t GetLane() const override { return 1; }
    bool DoWork(Renderer* renderer) override;

private:
    int m_rect[4];
};

class SetCursorWorker : public PooledWorker<SetCursorWorker, Renderer>
{
public:
    SetCursorWorker(Texture* texture, int hotspotX, int hotspotY, bool visible)
        : m_texture(texture), m_hotspot{hotspotX, hotspotY}, m_visible(visible)
    {
    }
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(Renderer* renderer) override;

private:
    Texture* m_texture;
    int m_hotspot[2];
    bool m_visible;
};

// Switches the device to another mode, waiting while the device is lost. A mode the device refuses while it
// could be reset is given up (one log line) and the device goes back to the mode it had.
class UpdateDeviceWorker : public PooledWorker<UpdateDeviceWorker, Renderer>
{
public:
    UpdateDeviceWorker(RenderThread* renderThread, std::uint32_t width, std::uint32_t height, std::uint32_t windowed,
                       std::uint32_t novsync)
        : m_renderThread(renderThread), m_mode{width, height, windowed, novsync}
    {
    }
    std::int32_t GetLane() const override { return 1; }
    bool DoWork(Renderer* renderer) override;

private:
    RenderThread* m_renderThread;
    std::uint32_t m_mode[4];
};

// Presents the last frame and begins the next scene; a lost device is reset at its size first.
class BeginSceneWorker : public PooledWorker<BeginSceneWorker, Renderer>
{
public:
    BeginSceneWorker(RenderThread* renderThread, float frameTime, float smoothedFrameTime)
        : m_renderThread(renderThread), m_times{frameTime, smoothedFrameTime}
    {
    }
    std::int32_t GetLane() const override { return 1; }
    bool DoWork(Renderer* renderer) override;

private:
    RenderThread* m_renderThread;
    float m_times[2];
};

// What the frame's end tells the animation manager.
class IAnimManager
{
public:
    virtual ~IAnimManager() = default;
    // After each frame is drawn, on the render thread.
    virtual void AdvanceRenderFrame() = 0;
    // Each time a frame's end is posted, on the posting thread: the frame the next culls sample for. Advanced
    // there rather than by each poster, so that every posted end, an empty frame's too, moves both counts alike.
    virtual void AdvanceFrame() {}
    // The cull of a frame asks for the pose of the Link's animation instance (the Link's id and instance), on
    // the thread that culls; true when a pose was sampled.
    virtual bool SampleForDraw(std::int32_t linkId, std::int32_t animInstance) = 0;
    // Registers an animated instance of the Link with the animation file's set (the render thread's
    // LoadAnimatedActor); outQuery takes the set's ready query. Main thread. A manager that keeps no sets (the
    // counting ones of the tests) registers nothing: null.
    virtual CMographActor* Register(RenderThread*, const char*, Link*, CMotionActor*, spQuery&) { return nullptr; }
};

// Ends the frame (closing it), saves a screenshot when asked, advances the animation manager's frame.
class EndSceneWorker : public PooledWorker<EndSceneWorker, Renderer>
{
public:
    EndSceneWorker(IAnimManager* animManager, RenderThread* renderThread, bool screenshot);
    ~EndSceneWorker() override;
    bool IsBlocking() const override { return true; }
    std::int32_t GetLane() const override { return 1; }
    bool DoWork(Renderer* renderer) override;
    // End-of-scene items that exist now, posted or not yet run.
    static std::int32_t Pending() { return s_existing.load(); }

private:
    IAnimManager* m_animManager;
    RenderThread* m_renderThread;
    bool m_screenshot;
    static std::atomic<std::int32_t> s_existing;
};

// Copies a buffer's content back into an update record the poster keeps. Closes a frame.
class RetrieveDeviceDataWorker : public PooledWorker<RetrieveDeviceDataWorker, Renderer>
{
public:
    explicit RetrieveDeviceDataWorker(BufferUpdate* update) : m_update(update) {}
    bool IsBlocking() const override { return true; }
    std::int32_t GetLane() const override { return 0; }
    bool DoWork(Renderer* renderer) override;

private:
    BufferUpdate* m_update;
};

// The five steps over a device event query in a slot the poster keeps: create it, issue its begin (noting the
// time in the cell), issue its end, wait for it (the cell becomes the time since the begin), release it.
enum class GpuFenceStep
{
    Create,
    Begin,
    End,
    Wait,
    Release,
};
bool RunGpuFenceStep(GpuFenceStep step, Renderer* renderer, D3D9::IDirect3DQuery9** slot, std::uint64_t* cell);

template <GpuFenceStep STEP>
class GpuFenceWorker : public PooledWorker<GpuFenceWorker<STEP>, Renderer>
{
public:
    GpuFenceWorker(D3D9::IDirect3DQuery9** slot, std::uint64_t* cell) : m_slot(slot), m_cell(cell) {}
    std::int32_t GetLane() const override { return 1; }
    bool DoWork(Renderer* renderer) override { return RunGpuFenceStep(STEP, renderer, m_slot, m_cell); }

private:
    D3D9::IDirect3DQuery9** m_slot;
    std::uint64_t* m_cell;
};

using CreateEventQueryWorker = GpuFenceWorker<GpuFenceStep::Create>;
using SetBeginStateQueryWorker = GpuFenceWorker<GpuFenceStep::Begin>;
using SetEndStateQueryWorker = GpuFenceWorker<GpuFenceStep::End>;
using WaitForQueryWorker = GpuFenceWorker<GpuFenceStep::Wait>;
using ReleaseQueryWorker = GpuFenceWorker<GpuFenceStep::Release>;
}
