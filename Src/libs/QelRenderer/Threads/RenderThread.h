#pragma once  // Src/libs/QelRenderer/Threads/RenderThread.h
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Common/Event.h"
#include "Common/Mutex.h"
#include "Common/Thread.h"
#include "Platform/Win32/Messages.h"
#include "QelRenderer/Core/PointerArray.h"
#include "QelRenderer/Device/DeviceResetListener.h"
#include "QelRenderer/Scene/DrawList.h"
#include "QelRenderer/Threads/PendingQueryMap.h"
#include "QelRenderer/Threads/WorkerBase.h"

namespace Common
{
class IMessageQueue;
}

namespace D3D9
{
class IDirect3DQuery9;
}

namespace QelRenderer
{
class Bucket;
class Camera;
class CameraPositionVisitor;
class EffectCompiler;
class RenderStep;
class IOSTreamBase;
class BufferReference;
class DrawGeometry;
class Geometry;
class InputLayoutMap;
struct GeometryDesc;
class CMographActor;
class CMotionActor;
class IAnimManager;
class spQuery;
class InitRendererWorker;
struct InputElementDesc;
class LoadingThread;
class MaterialLibrary;
class ProcessThread;
class Property;
class PropertyModifier;
class Texture;
class Link;
class UserDataVisitor;
class LOctreeRoot;
struct Node;
struct BufferUpdate;
struct RendererSettings;
struct TextureRegion;

// A one-texel read-back of a texture (the army painter's colour chart): ask with RequestTexelRead, then poll with
// PollTexelRead until the colour is ready. One thread at a time; the record it reads into is freed with it.
struct TexelRequest
{
    TexelRequest() = default;
    TexelRequest(const TexelRequest&) = delete;
    TexelRequest& operator=(const TexelRequest&) = delete;
    ~TexelRequest();

    spQuery query;
    BufferUpdate* update = nullptr;  // the last read
    float colour[3] = {};            // red, green, blue in 0..1
    std::uint8_t colourReady = 0;
    std::int32_t lastX = -1;
    std::int32_t lastY = -1;
};

// The renderer's front end and its render thread in one object, one per process. Any thread posts work items
// into six frame slots of three lanes (0 uploads and loads, 1 the frame's commands, 2 deletions); the render
// thread drains slot after slot, and an item whose IsBlocking is true closes a frame and moves posting to the next
// slot, so posters run at most two frames ahead and then wait. It owns the loading and process threads and the
// resource buckets.
//
// Threads: posting, queries, buckets and counts from any thread; the constructor, StartAndWait and the destructor
// on the owner's thread.
class RenderThread : public Common::CThread, public IDeviceResetListener
{
public:
    static constexpr std::int32_t SLOT_COUNT = 6;
    static constexpr std::int32_t LANE_COUNT = 3;

    // Starts the loading and process threads and makes the "Default" bucket. The render thread itself starts
    // with StartAndWait.
    RenderThread();
    // Waits for the loading and process threads (ended by ReleaseRenderer) and for the render thread when it
    // runs, then releases unrun: work items left in the slots (their queries become 4), the buckets still
    // listed. Owner's thread.
    ~RenderThread() override;

    // The process-wide render thread; null when none exists.
    static RenderThread* GetInstance();

    // The device layer the render thread will own (not owned here); before StartAndWait. True.
    bool SetRenderer(Renderer* renderer);
    // The settings the device is made with (kept by pointer; the caller keeps them alive); before StartAndWait.
    void SetInitParameters(RendererSettings* settings);
    // Starts the render thread (priority highest, the settings' affinity masks for the three threads) and waits
    // until it has tried to make the device, dispatching the calling thread's thread messages in the meantime; a
    // WM_QUIT taken there is posted again afterwards. False when the thread could not start (then without
    // waiting) or the device could not be made (the render thread has then ended). The argument is not used.
    bool StartAndWait(int unused);
    // Posts the end of the render thread (a frame-closing lane-2 item) and the stop items of the loading and
    // process threads that still run. True.
    bool ReleaseRenderer();

    // The material library, made on first use. Any thread.
    MaterialLibrary* GetMaterialLibrary();
    // Enters the modifier under the name when the library exists (nothing otherwise).
    void RegisterMaterial(const char* name, PropertyModifier* modifier);
    // The frame-wide Property every drawn tree carries: a shared Property of the default bucket whose static
    // parameter buffer is laid out by the frame parameters and whose one instance record by the object
    // parameters (none for a null table). Null without default bucket or when the pool is exhausted. Replaces
    // an earlier one (which stays in the bucket's pool).
    Property* CreateGlobalProperty(const InputElementDesc* frameParameters, std::uint32_t frameCount,
                                   const InputElementDesc* objectParameters = nullptr, std::uint32_t objectCount = 0);
    // Attaches a modifier (a frame material) to the global Property; nothing without one.
    void AttachGlobalModifier(PropertyModifier* modifier);
    Property* GetGlobalProperty() const { return m_globalProperty; }

    // Queues the item in the slot of the post counter; waits, when called from another thread than the render
    // thread, while more than two frames are pending. Takes the calling thread's pending query. True.
    bool PostWork(RenderWorker* item);
    // The calling thread's pending query for its next post here; a pending one not taken yet becomes 4.
    void SetPendingQuery(QueryBase* query);
    // A new query made the calling thread's pending one here; null when memory is exhausted. Keep it in a handle.
    QueryBase* CreateQuery();
    // The same, pending on the loading thread.
    QueryBase* CreateLoadingQuery();
    // Items queued in the lanes of the mask (bit i for lane i), over the six slots. No lock.
    std::int32_t CountQueued(std::uint32_t laneMask) const;
    // Cancels the items of the next slot whose key is the given one: their work is skipped, their queries
    // become 4.
    void CancelByKey(std::uint64_t key);
    // While false, delayed items are released after one run instead of run again next frame.
    void SetEnabled(bool enabled) { m_enabled.store(enabled); }
    bool IsEnabled() const { return m_enabled.load(); }

    // The delay chain: the item passes the render, loading and process threads (3 - startCount times over, for
    // a start count of 0 to 2) before it is posted here.
    bool PostDelayRenderWork(RenderWorker* item, std::int32_t startCount);
    // Sends a process-thread item through the loading thread first.
    bool PostThroughLoadingAndProcess(ThreadWorker* item);
    // Posts the deletion of a bucket whose last reference went; Bucket::Release calls it.
    bool PostDeleteBucket(Bucket* bucket);
    // Has the render thread create the effect from the stream's bytes and set it up; nothing for an empty stream.
    bool PostEffectCompile(EffectCompiler* effect, IOSTreamBase* stream);
    // Mode 1: the bucket's effect library compiles its waiting effects; mode 0: it rebuilds its effects with value
    // as the reparse flag. No bucket: one item per listed bucket. True.
    bool PostRebuildShaders(Bucket* bucket, std::int32_t value, std::uint8_t mode);
    // The effects' device state of the default bucket, then of every other listed bucket, let go before a device
    // reset and made again after it. Render thread (the renderer calls them around its resets).
    void LoseDeviceResources();
    void RestoreDeviceResources();
    void OnDeviceLost() override { LoseDeviceResources(); }
    void OnDeviceRestored() override { RestoreDeviceResources(); }

    // The device work kinds. Each posts one item (nothing for a null object where noted) and answers true.
    // Writes the record into its buffer; with a query it first becomes the caller's pending one.
    bool PostUpdateBuffer(BufferUpdate* update, bool ready, QueryBase* query = nullptr);
    bool PostUpdateBufferStatus(BufferReference* buffer, std::uint32_t state);
    // Frees the record on the render thread.
    bool PostReleaseBufferData(BufferUpdate* update);
    // Drops one reference of the buffer (nothing for null).
    bool PostDeleteBuffer(BufferReference* buffer);
    // The calling thread is the render thread.
    bool IsRenderThread() const;
    // The render thread object is being destroyed: posted items would never run.
    bool IsClosing() const { return m_closing.load(); }
    // Scene work: attach (or detach) a modifier to a Property, the bucket keeping the modifier; delete a
    // geometry's streams (and a geometry made outside a pool); swap a geometry's streams for new ones (their
    // references move to the item; nothing posted, false, for more than 3 streams or a count that differs);
    // set a Property's cached textures-ready bit (a bucket given, the item holds it until it goes). Nothing for a
    // null target.
    bool PostAttachPropertyModifier(Property* property, PropertyModifier* modifier, Bucket* bucket, bool detach);
    bool PostDeleteGeometry(Geometry* geometry);
    bool PostReplaceBuffers(Geometry* geometry, BufferReference* const* buffers, std::int32_t count);
    bool PostSetTexturesReadyCache(Property* property, bool ready, Bucket* bucket = nullptr);
    // Work on a Link's draw entries (nothing for a null Link): an entry's primitive and (non-zero) vertex counts;
    // a modifier attached to or detached from the entries' Properties (bucket null: the default bucket); entries
    // shown or hidden by a name pattern or by index.
    bool PostChangeGeometryCount(Link* link, std::int32_t entry, std::int32_t primitiveCount,
                                 std::int32_t vertexCount);
    bool PostAttachLinkPropertyModifier(Link* link, PropertyModifier* modifier, Bucket* bucket,
                                        const char* entryName, const char* excludedPrefix, bool detach,
                                        bool markShared, bool firstOnly);
    bool PostSetNodeVisibilityByName(Link* link, const char* pattern, bool show);
    bool PostSetNodeVisibility(Link* link, std::int32_t entry, bool show);
    // The source Link's draw entries copied into the target (see AttachLinkToLinkWorker; bucket null: the default
    // bucket); nothing for a null Link. filter and stepMasks may be empty.
    bool PostAttachLinkToLink(Link* source, Link* target, bool keepVisible, PropertyModifier* const* modifiers,
                              std::int32_t count, const char* prefix, Bucket* bucket, LOctreeRoot* octree,
                              std::function<bool(Node&, PropertyModifier*, std::int32_t)> filter,
                              std::function<void(Node&, std::uint32_t&, std::uint32_t&)> stepMasks);
    // The octree's queued work cancelled, the listed Links destroyed, the octree cleared and deleted; delayed: the
    // item first passes the loading, process and render threads three times over. Nothing for a null octree.
    bool PostDeleteOctree(LOctreeRoot* octree, std::vector<Link*> links, bool delayed);
    // Draws a copy of the DrawGeometry on the render thread at once.
    bool PostRenderImmediate(const DrawGeometry& draw);
    // Draws a copy of the step (and its sub-steps) over an empty list at once.
    bool PostRenderStepImmediate(const RenderStep& step);
    // Enters the step's name hash and id in the device's step map (on the render thread).
    bool RegisterRenderStep(const RenderStep& step);
    // Places the camera object with a copy of the visitor's CameraPositionVisitor part on the render thread.
    bool PostCameraPosition(Camera* camera, const CameraPositionVisitor& visitor);
    // The camera is reference-counted: the caller holds a reference for as long as posted work may use it.
    // Culls the octree from the camera (a copy, placed by the visitor when given) on the calling thread, then
    // posts the drawing of the step tree over the culled list with a copy of the camera (the visitor applied)
    // and of the frame-wide Property; the camera object itself is placed by the visitor on the render thread.
    // The small-entry count goes into the step's statistics. cullCells 0: every cell untested. False, and
    // nothing done, while the render thread is not running.
    bool DrawTree(LOctreeRoot* octree, Camera* camera, CameraPositionVisitor* visitor, const RenderStep& step,
                  std::uint8_t cullCells, std::uint32_t unused, ILinkDrawCallback* callback, LinkFilter filter);
    DrawListPool& GetDrawListPool() { return *m_drawLists; }
    IAnimManager* GetAnimManager() const { return m_animManager; }
    // Hands a Property's parameter-block tree to the render thread, which deletes its blocks and frees it.
    bool PostDeleteParameterBlocks(InputLayoutMap* tree);
    // The device drops the texture's buffer (nothing for null).
    bool PostDeleteTexture(Texture* texture);
    // The same for a texture whose file may still be on its way: the deletion passes the delay chain, so it runs
    // after the upload that the texture's load, queued on the loading and process threads before it, posts. The
    // texture's bucket (null: none) is kept until then.
    bool PostDeleteLoadedTexture(Texture* texture, Bucket* bucket);
    bool PostResizeTexture(Texture* texture, std::uint32_t width, std::uint32_t height);
    bool PostAddRenderTarget(Texture* texture, bool usesDepth, bool ownDepth, bool debugView);
    // Binds the texture (null: the back buffer) at the index; index 0 also clears with the colour (red, green,
    // blue, alpha in 0..1) and depth as the flags ask.
    bool PostSetRenderTarget(Texture* texture, bool clearColour, bool clearDepth, const float colour[4], float depth,
                             bool keepViewport, bool resolveOnLeave, std::uint32_t index);
    bool PostSetScissorTest(int left, int top, int right, int bottom);
    bool PostSetCursor(Texture* texture, int hotspotX, int hotspotY, bool visible);
    // width, height 0: unchanged; windowed 0 full screen, 1 windowed, 2 unchanged; novsync 0, 1, 2 likewise.
    bool PostUpdateDevice(std::uint32_t width, std::uint32_t height, std::uint32_t windowed, std::uint32_t novsync);
    bool PostBeginScene(float frameTime, float smoothedFrameTime);
    // Closes the frame.
    bool PostEndScene(bool screenshot);
    // True while an end-of-scene item exists (posted and not yet run).
    static bool IsEndScenePending();
    bool IsInScene() const { return m_inScene.load(); }
    void SetAnimManager(IAnimManager* animManager) { m_animManager = animManager; }
    // Posts the animation file's loading into the set: read on the loading thread, Load on the process thread
    // (which writes "Failed to load\n" when it fails); the caller's pending loading query goes with it. False
    // without loading thread or set.
    bool LoadMographActor(CMographActor* set, const char* fileName);
    // [opt] registers the Link's animated instance with the animation manager (null without one).
    CMographActor* LoadAnimatedActor(const char* fileName, Link* link, CMotionActor* actor, spQuery& outQuery);
    // The device event query in the poster's slot, and the millisecond cell of the timer pair.
    bool PostCreateGpuFence(D3D9::IDirect3DQuery9** slot);
    bool PostWaitGpuFence(D3D9::IDirect3DQuery9** slot, std::uint64_t* cell);
    bool PostBeginGpuTimer(D3D9::IDirect3DQuery9** slot, std::uint64_t* cell);
    bool PostEndGpuFence(D3D9::IDirect3DQuery9** slot);
    bool PostReleaseGpuQuery(D3D9::IDirect3DQuery9** slot);
    // Fills the record from the device (closing a frame); the record stays the caller's.
    bool PostRetrieveDeviceData(BufferUpdate* update);

    // A buffer of count records of the declaration's shared layout; null when memory is exhausted.
    BufferReference* CreateBuffer(std::uint32_t count, std::uint32_t usage, const InputElementDesc* declaration,
                                  std::uint32_t elementCount);
    // Geometry streams. SetGeometryBuffers takes a reference on each buffer of the description and installs them
    // (the old streams are the caller's to give back). GetGeometryBuffer: the stream or null. GetStreamUpdate: the
    // stream's whole-buffer record, made on first use and kept (freed) with the geometry. NewStreamUpdate: a new
    // record of count records from record first (0 and 0: the whole stream), the caller's to post. Null past the
    // streams, for a range past the stream or without memory.
    static bool SetGeometryBuffers(Geometry* geometry, const GeometryDesc& desc);
    static BufferReference* GetGeometryBuffer(const Geometry* geometry, std::int32_t index);
    static BufferUpdate* GetStreamUpdate(Geometry* geometry, std::int32_t index);
    static BufferUpdate* NewStreamUpdate(Geometry* geometry, std::int32_t index, std::uint32_t first,
                                         std::uint32_t count);
    // New streams installed with a reference each: a vertex stream of the declaration and a 16-bit index stream
    // ("INDICE", 3 per triangle); one vertex stream; or, for a geometry of at most 3 streams, buffers like its
    // streams (layout, usage, dynamic value) of the given record counts, each with a reference, into out.
    // False (nothing installed) when a buffer cannot be made.
    bool CreateIndexedBuffers(Geometry* geometry, std::uint32_t vertexCount, std::uint32_t triangleCount,
                              const InputElementDesc* declaration, std::uint32_t elementCount);
    bool CreateVertexBuffer(Geometry* geometry, std::uint32_t count, const InputElementDesc* declaration,
                            std::uint32_t elementCount);
    bool CreateBuffersLike(const Geometry* geometry, const std::uint32_t* counts, BufferReference** out,
                           std::int32_t n);
    // An update record of size bytes (0: the buffer's whole size) at the offset, level and face; null when memory
    // is exhausted.
    static BufferUpdate* NewBufferUpdate(BufferReference* buffer, std::int32_t size, std::int32_t offset,
                                         std::uint16_t level, std::uint16_t face);
    // A record for the source region's texels (a stride of 0 gives the whole buffer) whose region is the
    // destination region, or the source region without one.
    static BufferUpdate* NewTextureUpdate(BufferReference* buffer, const TextureRegion& source,
                                          const TextureRegion* destination, std::uint16_t level, std::uint16_t face);
    // Asks for the texel at (u, v) in [0, 1): false, and nothing done, while the request's query is new, outside
    // the range, for the texel last asked, or when the texture is not on the device yet.
    bool RequestTexelRead(TexelRequest& request, const Texture* texture, float u, float v);
    // Once the read is done: the colour (bytes 2, 1, 0 of the texel over 255) and colourReady 1.
    static void PollTexelRead(TexelRequest& request);

    // The game's message queue for the game window's messages; the first one registered stays. Needs the
    // renderer set.
    void RegisterMessageQueue(Common::IMessageQueue* queue);
    // Sleeps in 20 ms steps until the game window exists, then returns it.
    Win32::HWND WaitForWindow() const;
    // The device layer; null without one.
    Renderer* GetRendererInfo() const { return m_renderer.load(); }

    // A new bucket in the first free place of the list (its index), holding the list's reference.
    Bucket* CreateBucket(const char* name);
    // Takes the bucket out of the list and drops the list's reference.
    void RemoveBucket(Bucket* bucket);
    // Null: the default bucket; else the first listed bucket of exactly that name, or null.
    Bucket* FindBucket(const char* name);
    Bucket* GetDefaultBucket() const { return m_defaultBucket; }
    // The visitor that Links hand their user data to when a template is attached and on the first cull; null
    // by default (nothing is handed on). Set before scenes are loaded; not owned.
    UserDataVisitor* GetUserDataVisitor() const { return m_userDataVisitor.load(); }
    void SetUserDataVisitor(UserDataVisitor* visitor) { m_userDataVisitor.store(visitor); }

    // Loads in flight on the loading thread; 0 without one.
    std::int32_t GetPendingLoadCount() const;
    // What the buckets still have on the way: loads anywhere between the loading thread and their setup on this
    // thread (an effect counts until its compile has been answered), and effects waiting for their first compile.
    std::int32_t GetBucketWorkCount() const;
    LoadingThread* GetLoadingThread() const { return m_loadingThread.get(); }
    ProcessThread* GetProcessThread() const { return m_processThread.get(); }
    Renderer* GetRenderer() const { return m_renderer.load(); }

    std::int32_t GetPendingFrames() const { return m_pendingFrames.load(); }
    std::int32_t GetPostCounter() const { return m_postCounter.load(); }
    std::int32_t GetExecutionCounter() const { return m_executionCounter.load(); }
    // Work items this thread has run since it was made.
    std::uint32_t GetExecutedCount() const { return m_executedCount.load(); }

protected:
    std::uint32_t Run() override;

private:
    struct FrameSlot
    {
        Common::CMutex mutex;
        PointerArray<RenderWorker> lanes[LANE_COUNT];
        std::atomic<std::int32_t> counts[LANE_COUNT] = {};
    };

    // Runs the items in order; false once the renderer's release has run among them.
    bool ExecuteList(const PointerArray<RenderWorker>& list);
    void RepostToNextSlot(RenderWorker* item);
    bool PostWorkAndWait(FrameSlot& slot, RenderWorker* item, bool lock);
    // Moves a lane's items into the list and empties the lane. The slot's mutex is held by the caller.
    static void TakeLane(FrameSlot& slot, std::int32_t lane, PointerArray<RenderWorker>& into);
    // One message of the game window; skipped when it belongs to a host.
    void PumpOneMessage();
    void SleepStep() const;
    void DrainDeletionLanes();

    std::atomic<Renderer*> m_renderer{nullptr};
    std::atomic<UserDataVisitor*> m_userDataVisitor{nullptr};
    std::unique_ptr<InitRendererWorker> m_initWorker;
    IAnimManager* m_animManager = nullptr;
    std::atomic<bool> m_inScene{false};
    // The game window as the render thread made it; posters read it to pump.
    std::atomic<Win32::HWND> m_window{0};
    std::unique_ptr<LoadingThread> m_loadingThread;
    std::unique_ptr<ProcessThread> m_processThread;
    Common::CMutex m_pendingQueryLock;
    PendingQueryMap m_pendingQueries;
    std::atomic<bool> m_enabled{true};
    Bucket* m_defaultBucket = nullptr;
    Property* m_globalProperty = nullptr;
    std::unique_ptr<DrawListPool> m_drawLists = std::make_unique<DrawListPool>();
    Common::CMutex m_materialLibraryLock;
    std::unique_ptr<MaterialLibrary> m_materialLibrary;
    mutable Common::CMutex m_bucketLock;
    std::vector<Bucket*> m_buckets;
    std::atomic<std::int32_t> m_pendingFrames{0};
    std::int32_t m_maxFramesAhead = 2;
    std::atomic<std::int32_t> m_postCounter{0};
    std::atomic<std::int32_t> m_executionCounter{0};
    FrameSlot m_slots[SLOT_COUNT];
    Common::CEvent m_startedEvent;
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_deviceReady{false};
    std::atomic<bool> m_closing{false};
    bool m_externalWindow = false;
    std::atomic<std::uint32_t> m_executedCount{0};
    // The render thread's private copies of a slot's lanes; storage kept between frames.
    PointerArray<RenderWorker> m_running[LANE_COUNT];
};
}
