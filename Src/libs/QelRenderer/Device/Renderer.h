#pragma once  // Src/libs/QelRenderer/Device/Renderer.h
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "Platform/D3D9/D3D9.h"
#include "Platform/D3D9/D3DX9Effect.h"
#include "QelRenderer/Core/PointerArray.h"
#include "QelRenderer/Core/TMap.h"
#include "QelRenderer/Device/IDebug.h"
#include "QelRenderer/Device/DeviceResetListener.h"
#include "QelRenderer/Device/RendererSettings.h"
#include "QelRenderer/Resources/BufferChunk.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"

namespace Common
{
class IMessageQueue;
}

namespace QelRenderer
{
class BufferReference;
class Camera;
class DrawGeometry;
class EffectCompiler;
class Geometry;
class InputLayoutMap;
class Property;
struct InputLayoutMapData;
class InputLayout;
class Texture;
class TextureHolder;
struct BufferUpdate;
struct TextureRegion;
struct DeclarationNode;
struct DrawItem;

// A rectangle in fractions of the bound target's size.
struct ViewportRect
{
    float top = 0.0f;
    float left = 0.0f;
    float bottom = 1.0f;
    float right = 1.0f;
};

// A registered render target: its texture and the surfaces made for it.
struct RenderTargetEntry
{
    Texture* texture = nullptr;
    D3D9::IDirect3DSurface9* depth = nullptr;   // its own depth-stencil surface
    D3D9::IDirect3DSurface9* colour = nullptr;  // separate (multisampled) or depth-only colour surface
    bool usesDepth = false;
    bool ownDepth = false;
    bool debugView = false;  // shown as a thumbnail by EndFrame
};

// What LockBuffer hands out.
struct LockedBuffer
{
    std::uint8_t* data = nullptr;
    int rowPitch = 0;
    int slicePitch = 0;
};

// What other threads may read of the device: one copy taken whole under a lock when the device comes up, when
// a mode switch or reset has completed, and when the device goes.
struct DeviceSnapshot
{
    std::int32_t resetCount = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool fullscreen = false;
    bool ready = false;
};

// The device layer: the game window, the Direct3D 9 device and everything made on it (buffers' device objects,
// vertex declarations, render targets, event queries, the software cursor). One per process. Made by the game
// side, then used on the render thread alone: every operation must come from the thread that called Init (the
// game window belongs to it), except RegisterMessageQueue. Operations answer false (with one log line where
// the cause is known) on failure.
class Renderer
{
public:
    static constexpr const char* WINDOW_CLASS = "OS_APPRENDERER_WINDOW_CLASS";
    static constexpr const char* DEFAULT_TITLE = "Varnhold";
    static constexpr std::uint32_t EVENT_QUERY_SLOTS = 8;
    static constexpr std::uint32_t FRAME_TIMES = 32;
    static constexpr std::uint32_t MAX_DECLARATION_ELEMENTS = 23;
    static constexpr std::uint32_t SYSTEM_MEMORY_HEADER = 16;  // chunk and buffer before the payload

    // Usage bits the device reads beside those of BufferReference.
    enum DeviceUsage : std::uint32_t
    {
        USAGE_SYSTEM_MEMORY = 0x4,
        USAGE_CUBE = 0x80,
        USAGE_SEPARATE_TARGET = 0x100,
        USAGE_OFFSCREEN = 0x200,
        USAGE_INDEX16 = 0x400,
    };
    enum DeviceState : std::uint32_t
    {
        STATE_RELEASED = 0x18,
        STATE_UPDATED_READY = 0x801,
    };

    using Clock = std::uint64_t (*)();

    // Makes the system-memory chunk pool; no window and no device yet.
    Renderer();
    // Release must have run on the render thread before.
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    // Makes the window (unless the settings name one) and the device; copies the settings in, and back with the
    // size used. On failure everything made here is undone and false is returned.
    bool Init(RendererSettings* settings);
    // The game window of the class WINDOW_CLASS (a previous one and its class are destroyed first); 0 when that
    // or the registration or the creation fails.
    Win32::HWND CreateRenderWindow(const RendererSettings& settings);
    // Releases everything (the render thread's last call); safe to call again.
    void Release();

    // Presents the last frame and opens the next scene. False when the device is lost or no scene is open.
    bool PresentAndBeginScene(float frameTime, float smoothedFrameTime);
    bool IsDeviceResettable();
    // width, height 0: unchanged; windowed 0 full screen, 1 windowed, 2 unchanged; novsync 0 on, 1 off, 2
    // unchanged. Releases default-pool objects, queries and target surfaces and resets. False when Reset fails
    // (the reset counter still rises).
    bool SwitchDeviceMode(std::uint32_t width, std::uint32_t height, std::uint32_t windowed, std::uint32_t novsync);
    // The debug thumbnails, the throttle, the software cursor, the frame's event query, EndScene and the frame
    // rate.
    void EndFrame();
    // The front buffer as the first free "screen%03d.jpg" of the working folder. False when all 999 names are
    // taken (nothing is overwritten) or the device fails.
    bool SaveScreenshot();
    // Stores the cursor's texture (its device object made) and hot spot when a ready texture is given, and the
    // visible flag. False without device or when the texture's object cannot be made.
    bool SetSoftwareCursor(Texture* texture, int hotspotX, int hotspotY, bool visible);
    // The holder's texture (none held: only the visible flag is stored).
    bool SetSoftwareCursor(const TextureHolder& holder, int hotspotX, int hotspotY, bool visible);

    // Event queries for the work items that wait on the graphics processor. Null / false without device.
    D3D9::IDirect3DQuery9* CreateGpuFence();
    bool IssueGpuFenceEnd(D3D9::IDirect3DQuery9* fence);
    bool IssueGpuFenceBegin(D3D9::IDirect3DQuery9* fence);
    // Spins until the fence has passed.
    void WaitGpuFence(D3D9::IDirect3DQuery9* fence);

    // The present parameters a device of the settings is made with in the window (the refresh rate comes from the
    // display modes afterwards).
    static D3D9::D3DPRESENT_PARAMETERS PresentParametersFor(const RendererSettings& settings, Win32::HWND window);

    // The game window's procedure: the client area's WM_SETCURSOR blanks the system cursor and answers 1; every
    // other message goes to the registered queue, then to DefWindowProcA.
    static Win32::LRESULT RenderWindowProc(Win32::HWND window, Win32::UINT message, Win32::WPARAM wParam,
                                           Win32::LPARAM lParam);
    // The first queue registered stays (false for a later one) until Release clears it. Any thread.
    static bool RegisterMessageQueue(Common::IMessageQueue* queue);
    static Common::IMessageQueue* GetMessageQueue();

    // Render steps (name hash to bit index) that effect annotations look up.
    void SetRenderStep(std::uint32_t nameHash, std::uint32_t bit) { m_renderSteps.Set(nameHash, bit); }
    bool FindRenderStep(std::uint32_t nameHash, std::uint32_t* bitOut) const;

    // Accessors.
    D3D9::IDirect3DDevice9* GetDevice() const { return m_device; }
    bool IsDeviceReady() const { return m_device != nullptr; }
    Win32::HWND GetWindow() const { return m_window; }
    const std::vector<DisplayMode>& GetDisplayModes() const { return m_displayModes; }
    std::uint16_t GetVendorId() const { return m_vendorId; }
    std::uint16_t GetDeviceId() const { return m_deviceId; }
    std::int32_t GetResetCount() const { return m_resetCount.load(); }
    // Copies the device's reset counter, back-buffer size, mode and readiness into the snapshot. Render thread.
    void PublishDeviceState();
    // The last snapshot. Any thread.
    DeviceSnapshot GetDeviceSnapshot() const;
    // The listener SwitchDeviceMode tells before its Reset and after a successful one (null: none).
    void SetDeviceResetListener(IDeviceResetListener* listener) { m_resetListener = listener; }
    float GetFramesPerSecond() const { return m_framesPerSecond; }
    std::int32_t GetFrameCounter() const { return m_frameCounter; }
    bool IsInScene() const { return m_inScene; }
    std::uint32_t GetBackBufferWidth() const { return m_presentParameters.BackBufferWidth; }
    std::uint32_t GetBackBufferHeight() const { return m_presentParameters.BackBufferHeight; }
    bool IsFullScreen() const { return m_settings.fullscreen != 0; }
    const RendererSettings& GetSettings() const { return m_settings; }
    const D3D9::D3DPRESENT_PARAMETERS& GetPresentParameters() const { return m_presentParameters; }
    bool HasHardwareDepthTextures() const { return m_hardwareDepthTextures; }
    bool HasNullTargetFormat() const { return m_nullTargetFormat; }
    const IDebug* GetDebug() const { return m_debug.get(); }
    // The adapter, device type and behaviour flags the device was made with.
    std::uint32_t GetAdapter() const { return m_adapter; }
    D3D9::D3DDEVTYPE GetDeviceType() const { return m_deviceType; }
    D3D9::DWORD GetBehaviourFlags() const { return m_behaviourFlags; }
    std::int32_t GetSystemChunksInUse() { return m_systemChunks.GetChunksInUse(); }
    float GetFrameTime() const { return m_frameTimes[0]; }
    std::uint32_t GetPendingQueries() const { return m_pendingQueries; }
    std::uint32_t GetMostPendingQueries() const { return m_mostPendingQueries; }
    // The frame's event-query slots (null: free); tests fill them to see a frame with no free slot.
    std::array<D3D9::IDirect3DQuery9*, EVENT_QUERY_SLOTS>& EventQueries() { return m_eventQueries; }
    // The clock of the frame rate (milliseconds; Common::GetTimeMs unless a test injects one).
    void SetClock(Clock clock) { m_clock = clock; }
    // Device-format checks, for tests of a device without them.
    void SetHardwareDepthTextures(bool supported) { m_hardwareDepthTextures = supported; }

    // Device resources.
    bool CreateDeviceObject(BufferReference* buffer);
    bool ReleaseDeviceObject(BufferReference* buffer);
    // Releases the object and leaves the default-pool list; the buffer stays.
    void ReleaseDefaultPoolObject(BufferReference* buffer);
    // Releases the object, leaves the default-pool list and gives the reference back to the pool.
    void DestroyBuffer(BufferReference* buffer);
    // offsetOrLevel: a byte offset for buffers, a mip level for textures; size: bytes from the offset (0: to the
    // end); region: a texture's sub-rectangle, null or whole for the whole level. False (out cleared) when there
    // is no object or the lock fails.
    bool LockBuffer(BufferReference* buffer, std::uint32_t offsetOrLevel, std::uint32_t size, std::uint32_t face,
                    const TextureRegion* region, bool read, bool noOverwrite, LockedBuffer* out);
    void UnlockBuffer(BufferReference* buffer, std::uint32_t level, std::uint32_t face);
    // Copies the record into the buffer's object (made when needed), sets the state 0x801 with ready, else 0x800,
    // and frees the record. False (the record stays the caller's, the buffer unchanged) when the object cannot be
    // made or the update does not fit the buffer or level (one log line).
    bool ApplyBufferUpdate(BufferUpdate* update, bool ready);
    // Fills the record's payload from the object; without object the payload is zeroed and false returned.
    bool ReadBackBuffer(BufferUpdate* update);
    // The declaration of the vertex streams (and of the instance layout after them), built once per combination.
    // Null (logged once per combination) for formats that cannot feed a shader or more than 23 elements.
    D3D9::IDirect3DVertexDeclaration9* GetVertexDeclaration(std::span<BufferReference* const> streams,
                                                            InputLayout* instanceLayout);
    void ReleaseDeclarations();
    // The declaration of a geometry's vertex streams (and of the instance layout after them).
    D3D9::IDirect3DVertexDeclaration9* GetVertexDeclaration(const Geometry& geometry, InputLayout* instanceLayout);

    // Binds the geometry's streams: its vertex streams to stream numbers 0, 1, ... with their strides and its
    // index stream. With setDeclaration, the declaration first (with the instance buffer's layout when
    // instanceCount is not 0). With instanceCount n, the vertex streams repeat n times and the instance buffer
    // follows as the next stream from record firstInstance. False (one log line) when the declaration is missing
    // or a stream is not ready.
    bool SetGeometryStreams(const Geometry& geometry, BufferReference* instanceBuffer, std::uint32_t firstInstance,
                            bool setDeclaration, std::uint32_t instanceCount);
    // The draw geometry's range as a plain or an indexed draw; false (nothing drawn, one log line) for a range
    // past the geometry's vertices or indices.
    bool DrawPrimitives(const DrawGeometry& draw);
    bool DrawIndexedPrimitives(const DrawGeometry& draw);
    // Every stream of the geometry and the one after it back to frequency 1.
    void ResetStreamFrequencies(const Geometry& geometry);

    // Draws the sorted items [first, last) by effect groups: each group with its own effect, or, with a step
    // shader, runs of groups that do not use their own shader with the step shader. Geometry groups of more than
    // 4 items whose effect and Property allow it are drawn instanced, the others in batches.
    void DrawRenderList(const struct DrawItem* items, std::size_t first, std::size_t last, EffectCompiler* stepShader);
    // One draw geometry with its effect's "Default" technique; false when its effect is not ready or a step fails.
    // An item without geometry runs the passes (their states apply) and draws nothing.
    bool DrawItem(DrawGeometry& draw);
    // The Property the running work item draws for (null: none). While a tree is drawn it is the work item's
    // copy of the frame-wide Property, and its first Camera modifier is the current camera: each effect group
    // of a draw list gets its frame parameters, and each item the camera's "WORLD" and "WORLDPOS" (the item's
    // own modifiers are set after them, so theirs win).
    void SetCurrentProperty(Property* property) { m_currentProperty = property; }
    Property* GetCurrentProperty() const { return m_currentProperty; }
    // The first Camera modifier of the current Property; null without one.
    Camera* FindCurrentCamera() const;
    // What the writers of an upload read: the frame, its two times, the item (null: none) and the current
    // camera.
    ParameterWriteContext MakeWriteContext(const struct DrawItem* item) const;
    // Draws made by the draw lists and DrawItem since the renderer was made.
    std::uint64_t GetDrawCount() const { return m_drawCount; }

    // The recorded parameter blocks of one effect layout in a Property's block tree: block 0 of its static
    // buffer, block 1 of its per-frame buffer (null: to be recorded, NO_BLOCK: recorded nothing), and the
    // effect they belong to.
    struct ParameterBlockPair
    {
        D3D9::D3DXHANDLE blocks[2];
    };
    static inline const D3D9::D3DXHANDLE NO_BLOCK = reinterpret_cast<D3D9::D3DXHANDLE>(~std::uintptr_t(0));
    // Brings the Property's buffers up to date and sets their parameters and its textures on the effect; with
    // useBlocks, records them into the Property's blocks for the effect's layout and replays them while nothing
    // changed (nodeOut: the node, null without one). False (the draw is skipped) when the effect is not made, a
    // texture is not ready or a buffer cannot be read. With an item, the per-frame buffer is written again for it,
    // its writers seeing the item and its Link (a skinned item's palette is its own Link's).
    bool CommitParameters(Property& property, EffectCompiler& effect, bool useBlocks,
                          InputLayoutMapData** nodeOut = nullptr, const struct DrawItem* item = nullptr);
    // Replays the valid blocks of the node (found for the effect's layout when null). True without a layout or
    // tree; false when the node holds no pair.
    bool ApplyParameterBlocks(Property& property, EffectCompiler& effect, InputLayoutMapData* node);
    // Deletes both blocks of every node of the tree (with the node's effect) and gives the pairs back.
    static void DeleteParameterBlocks(InputLayoutMap* tree);
    // Gives the tree's pairs back without touching the blocks (their effects may be gone; an effect frees its
    // blocks with itself).
    static void ReleaseParameterBlockPairs(InputLayoutMap* tree);
    // Pairs of the process-wide pool now handed out.
    static std::int32_t ParameterBlockPairsInUse();

    // Render targets.
    static std::uint64_t RenderTargetKey(const Texture* texture);
    // Registers the texture as a target and binds it at slot 0.
    void AddRenderTarget(Texture* texture, bool usesDepth, bool ownDepth, bool debugView);
    void AddRenderTarget(const TextureHolder& holder, bool usesDepth, bool ownDepth, bool debugView);
    // An unregistered key is the back buffer.
    bool SetRenderTarget(std::uint64_t key, std::uint32_t slot, bool keepViewport, bool resolveOnLeave);
    // Null, or a holder without texture, is the back buffer.
    bool SetRenderTarget(Texture* texture, std::uint32_t slot, bool keepViewport, bool resolveOnLeave);
    bool SetRenderTarget(const TextureHolder& holder, std::uint32_t slot, bool keepViewport, bool resolveOnLeave);
    // Copies the current target into the texture (null, or a holder without texture: the back buffer), whole or
    // the overlapping part.
    void ResolveRenderTarget(Texture* destination, bool whole);
    void ResolveRenderTarget(const TextureHolder& destination, bool whole);
    void SetViewportRect(const ViewportRect& rect);
    void SetScissorFromRect(const ViewportRect& rect);
    void ResetScissor();
    std::uint32_t GetCurrentTarget() const { return m_currentTarget; }
    const ViewportRect& GetViewportRect() const { return m_viewportRect; }
    const std::vector<RenderTargetEntry>& GetRenderTargets() const { return m_targets; }
    // colour: red, green, blue, alpha in 0..1.
    void Clear(const float colour[4], float depth, bool clearColour, bool clearDepth);
    void Clear(D3D9::D3DCOLOR colour, float depth, bool clearColour, bool clearDepth);
    void SetColorWriteMask(D3D9::DWORD mask);
    void SetDepthBias(float bias, float slope);
    void SetScissorPixels(int left, int top, int right, int bottom);
    void ResetDeviceState(bool streams, bool textures);

    // A buffer reference from the process-wide pool: dynamic 0, no size, no object, state 0x8.
    BufferReference* NewBuffer(std::uint32_t byteSize, std::uint32_t usage, InputLayout* layout);
    void ReleaseTexture(Texture* texture);
    void ResizeTexture(Texture* texture, std::uint32_t width, std::uint32_t height);
    bool SaveTextureToFile(Texture* texture, const char* path);
    // start, start + step, ... (count values) in a scratch array that only grows; valid until the next call.
    const std::uint32_t* FillIndexArray(std::uint32_t start, std::uint32_t count, std::uint32_t step);
    const PointerArray<BufferReference>& GetDefaultPoolBuffers() const { return m_defaultPool; }

private:
    static void DestroyThroughRenderer(BufferReference* buffer);
    bool ReadDesktopMode(std::uint32_t* widthOut, std::uint32_t* heightOut);
    void BuildDisplayModes(std::uint32_t adapter);
    std::uint32_t RefreshRateFor(std::uint32_t width, std::uint32_t height) const;
    void ReleaseObjects();
    void ReleaseEventQueries();
    void ReleaseTargetSurfaces();
    void TakeBackBufferSurfaces();
    void DrawScreenQuad(float left, float top, float size, D3D9::IDirect3DBaseTexture9* texture);
    void DrawDebugThumbnails();
    void DrawSoftwareCursor();
    D3D9::IDirect3DBaseTexture9* TextureObject(BufferReference* buffer) const;
    D3D9::IDirect3DSurface9* LevelZeroSurface(BufferReference* buffer) const;
    void TargetSize(std::uint32_t index, std::uint32_t* widthOut, std::uint32_t* heightOut) const;
    bool UpdateFits(const BufferUpdate& update) const;
    std::uint32_t RefreshParameterBuffers(Property& property, const struct DrawItem* item = nullptr);
    struct BatchEntry
    {
        Property* property;
        InputLayoutMapData* node;
        std::size_t first;
        std::size_t end;
        std::uint32_t count;
    };
    struct InstancedEntry
    {
        DrawGeometry* draw;
        std::size_t first;
        std::size_t end;
        std::uint32_t instances;
        bool perItem;  // a generator group: each item writes its own count of records
    };
    void DrawRange(std::size_t first, std::size_t end, EffectCompiler& effect);
    void FlushBatchList(EffectCompiler& effect);
    void FlushInstancedList();
    void DrawInstancedEntry(EffectCompiler& effect, const InstancedEntry& entry);
    bool EnsureInstanceBuffer(EffectCompiler& effect, std::uint32_t count);
    void DrawGeometryRange(const DrawGeometry& draw);
    // The current camera's writers into the current Property's object record for the item, set on the effect.
    bool SetCameraItemParameters(EffectCompiler& effect, const struct DrawItem& item);
    // Into one record of another layout (an instance record).
    void WriteCameraRecord(InputLayout* layout, std::uint8_t* record, const struct DrawItem& item);
    // The update of the item's geometry generators, once per frame and Link, into its Property's instance buffer.
    void UpdateItemGenerators(const struct DrawItem& item);
    // The item's count of instance records of a generator group: the generators' fill, then the camera's
    // "WORLD" and "WORLDPOS" of the item in each record.
    void WriteGeneratorRecords(InputLayout* layout, std::uint8_t* records, std::uint32_t count,
                               const struct DrawItem& item);
    // SetGeometryStreams with the declaration already found (null: the bound one stays).
    bool BindGeometryStreams(const Geometry& geometry, BufferReference* instanceBuffer, std::uint32_t firstInstance,
                             D3D9::IDirect3DVertexDeclaration9* declaration, std::uint32_t instanceCount);
    std::uint32_t SetBufferParameters(EffectCompiler& effect, BufferReference* buffer);
    std::uint32_t SetPropertyTextures(EffectCompiler& effect, Property& property);

    // Window and device.
    bool m_inScene = false;
    Win32::HWND m_window = 0;
    bool m_ownWindow = false;
    bool m_classRegistered = false;
    std::int32_t m_frameCounter = 0;
    float m_frameTimes[2] = {1.0f / 60.0f, 1.0f / 60.0f};
    float m_framesPerSecond = 0.0f;
    BufferReference* m_cursorTexture = nullptr;
    int m_cursorHotspot[2] = {};
    bool m_cursorVisible = false;
    std::vector<DisplayMode> m_displayModes;  // capacity doubling from 8
    std::uint16_t m_vendorId = 0xFFFF;
    std::uint16_t m_deviceId = 0xFFFF;
    bool m_hardwareDepthTextures = true;
    bool m_nullTargetFormat = true;
    RendererSettings m_settings;
    std::uint32_t m_desktopWidth = 0;
    std::uint32_t m_desktopHeight = 0;
    std::unique_ptr<IDebug> m_debug;
    std::uint32_t m_adapter = 0;
    D3D9::D3DDEVTYPE m_deviceType = D3D9::D3DDEVTYPE_HAL;
    D3D9::DWORD m_behaviourFlags = 0;
    D3D9::IDirect3D9* m_d3d = nullptr;
    D3D9::IDirect3DDevice9* m_device = nullptr;
    std::atomic<std::int32_t> m_resetCount{0};
    mutable std::mutex m_snapshotLock;
    DeviceSnapshot m_snapshot;
    IDeviceResetListener* m_resetListener = nullptr;
    std::int32_t m_maxQueuedFrames = 1;
    D3D9::IDirect3DSurface9* m_backBuffer = nullptr;
    D3D9::IDirect3DSurface9* m_backDepth = nullptr;
    D3D9::D3DPRESENT_PARAMETERS m_presentParameters;
    std::array<D3D9::IDirect3DQuery9*, EVENT_QUERY_SLOTS> m_eventQueries{};
    std::uint32_t m_pendingQueries = 0;
    std::uint32_t m_mostPendingQueries = 0;
    TMap<std::uint32_t, std::uint32_t> m_renderSteps;
    std::array<std::uint64_t, FRAME_TIMES> m_frameEnds{};
    std::uint32_t m_nextFrameEnd = 0;
    Clock m_clock;

    // Device resources.
    std::unique_ptr<DeclarationNode> m_declarations;
    TMap<std::uint64_t, std::uint32_t> m_targetIndices;  // key to 1-based index
    std::vector<RenderTargetEntry> m_targets;
    std::uint32_t m_currentTarget = 0;
    ViewportRect m_viewportRect;
    bool m_resolveOnLeave = false;
    PointerArray<BufferReference> m_defaultPool;
    BufferChunkAllocator m_systemChunks{BufferChunkAllocator::SYSTEM_MEMORY_CHUNK};
    std::vector<std::uint32_t> m_indexArray;
    std::vector<BufferReference*> m_streamScratch;  // a geometry's vertex streams, for its declaration

    // Draw lists.
    const struct DrawItem* m_items = nullptr;
    std::vector<BatchEntry> m_batchList;
    bool m_batchSkinned = false;
    std::vector<InstancedEntry> m_instancedList;
    EffectCompiler* m_instancedEffect = nullptr;
    bool m_instancedSkinned = false;
    const Property* m_lastProperty = nullptr;
    std::uint64_t m_drawCount = 0;
    Property* m_currentProperty = nullptr;
    Camera* m_currentCamera = nullptr;  // while a draw list is drawn

    static std::atomic<Common::IMessageQueue*> s_messageQueue;
    static std::atomic<Renderer*> s_instance;
};
}
