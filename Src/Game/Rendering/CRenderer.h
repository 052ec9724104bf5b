#pragma once  // Src/Game/Rendering/CRenderer.h
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Platform/Win32/Windows.h"
#include "QelRenderer/Device/RendererSettings.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "Rendering/CDeviceResetCallback.h"
#include "Rendering/CRenderContext.h"

namespace Common
{
struct Dt;
}
namespace QelRenderer
{
class CAnimManager;
class EffectCompiler;
class Material;
class MaterialLibrary;
class Renderer;
class RenderThread;
class Texture;
class TextureHolder;
}
class CRenderContext;
class CVideoPlayer;
class CVideoTexture;
struct DebugView;
struct ScreenQuad;
class CRestoreContext;
class COcclusionContext;
class CDeferredContext;
class CPostEffectContext;
class CFogOfWarContext;
class CCSMContext;
class CForwardAlphaContext;
class CFogContext;
class CWeatherContext;
class IRenderWorld;
namespace DataSheetSerializer
{
class ISerializer;
class ReadSerializer;
}
class IRendererHost;

// The game's one owner of what it draws with: the device layer and the render thread, the global shader
// parameters with the frame and wind materials, the shader defines, the ordered render passes and the frame.
// Main thread only (everything that reaches the device is posted to the render thread), except
// RequestFullscreenToggle.
class CRenderer : public CDeviceResetCallback
{
public:
    static constexpr std::size_t MAX_PARAMETERS = 64;
    static constexpr std::size_t MAX_CONTEXTS = 32;
    static constexpr std::uint32_t OBJECT_COUNT = 2;
    static constexpr std::uint32_t FRAME_COUNT = 22;
    static constexpr std::uint32_t EDITOR_FRAME_COUNT = 25;
    // Positions in the frame table; passes copy entries by them.
    enum FramePosition : std::uint32_t
    {
        FRAME_VIEW = 0,
        FRAME_PROJECTION = 1,
        FRAME_VIEWINV = 2,
        FRAME_CAMPOS = 3,
        FRAME_VIEWPORTOFFSET = 4,
        FRAME_QUADOFFSET = 5,
        FRAME_TIME = 6,
        FRAME_SCREENSIZE = 8,
        FRAME_WORLDBOUND = 10,
        FRAME_SHADOWCOLOR = 15,
        FRAME_WINDSPEED = 20,
        FRAME_WINDSTRENGTH = 21,
    };
    // Pause fade per millisecond.
    static constexpr float PAUSE_FADE_RATE = 0.003f;

    // Links into the device-reset list, logs the creation, sets the fallback model, the blur defaults and the
    // configuration's water reflection and mip skip. log: where the game log lines go (none: the debugger output).
    explicit CRenderer(std::function<void(const char*)> log = {});
    ~CRenderer() override;
    CRenderer(const CRenderer&) = delete;
    CRenderer& operator=(const CRenderer&) = delete;

    void SetHost(IRendererHost* host) { m_host = host; }
    void SetWorld(IRenderWorld* world) { m_world = world; }
    IRenderWorld* GetWorld() const { return m_world; }

    // Starts the device on the render thread. window 0 lets the render thread make the game window. On return
    // width and height hold the size the device got. False (nothing left running) when a device or render thread
    // exists already, or when the device does not come up (logged, with a message box).
    bool Init(std::uint32_t* width, std::uint32_t* height, Win32::HWND window, Win32::HINSTANCE instance,
              bool fullscreen, bool vsync, bool editor);
    // The first run's graphics auto-detection (Init runs it outside editor mode): the known-adapter table, else
    // four bandwidth tests, pick a preset, which is saved with full screen on (the "low" preset with a smaller
    // mode of the same aspect when the adapter lists one); a success message, the host's restart request and
    // true. Without a known adapter or any measured time: the failure message and false, nothing changed.
    bool RunAutoDetection();
    // One timed drawing test: 1500 full-screen quads into "BWtestRT" (1024 x 1024, made and deleted here); the
    // GPU time in milliseconds, 0 when the test gave none. Blocks for at least 1.2 s.
    std::uint64_t RunBandwidthTest();
    // Stands in for RunBandwidthTest inside the detection (tests); empty: the real test.
    void SetBandwidthTestSeam(std::function<std::uint64_t()> seam) { m_bandwidthSeam = std::move(seam); }
    // The passes, the frame material and the step modifiers. Once, after Init.
    void CreateRenderContexts();
    // Gives the render steps their shared modifiers (the motion actors set the declared parameters per actor).
    void RegisterStepModifiers();
    // One frame; the end-scene post's result. dt in whole milliseconds.
    bool Render(const Common::Dt& dt);
    // Posts empty frames until the render thread's update and deletion lanes are empty (DriveEmptyFrames).
    void FlushWorkers();
    // One frame of a loading screen that a long load keeps moving: unless an end of scene is still pending, a
    // begin scene (0, 0), the deferred pass's present, the end scene and one animation frame. False (nothing
    // posted) while one is in flight or without a render thread.
    bool RenderLoadingFrame();
    // Drives empty frames while pending answers true, at most maxTries times: each time one loading frame (none while
    // an end of scene is pending), then 5 ms of sleep, and waitLine [opt] logged. Filling is off meanwhile, so items waiting out a delay end after
    // their next run. True once pending answers false. Main thread.
    bool DriveEmptyFrames(const std::function<bool()>& pending, std::uint32_t maxTries, const char* waitLine);
    // Sends a marker around the loading, process and render threads three times and drives empty frames until it
    // has come back (about ten seconds at most), so that no load or template copy posted before still runs.
    void FlushDelayChain();

    // {min x, min y, max x, max y} into "WORLDBOUND" of the frame material and the fog-of-war pass's bounds.
    void SetWorldBound(const float bound[4]);
    // The fog-of-war pass's reset, save and load (CFogOfWarContext); nothing (Load: false) without the pass.
    void ResetFogOfWar(bool explored);
    void SaveFogOfWar(DataSheetSerializer::ISerializer& writer) const;
    bool LoadFogOfWar(DataSheetSerializer::ReadSerializer& reader);
    void SetWaterReflection(bool on);
    bool GetWaterReflection() const { return m_waterReflection; }
    // The scene the frame shows: 0 a battle or a menu, 2 the army painter's and the campaign warband's scene, 3 the
    // faction units' scene. It is the view mode the passes read: a side screen's scene has no exploration fog.
    void SetSceneMode(std::int32_t mode) { m_viewMode = mode; }
    std::int32_t GetSceneMode() const { return m_viewMode; }
    void SetBlur(float radius, float falloff);
    float GetBlurRadius() const { return m_blurRadius; }
    float GetBlurFalloff() const { return m_blurFalloff; }
    // False while loads are in flight on the loading thread or its work manager has work.
    bool IsLoadingFinished() const;
    // A render target of format 21 (A8R8G8B8) in the default bucket, no mip chain; null without one.
    QelRenderer::Texture* CreateScreenTarget(const char* name, std::uint32_t width, std::uint32_t height);

    // Alt+Enter; any thread. Nothing when windowed and the adapter has no mode of the current size.
    void RequestFullscreenToggle();
    // The frame's device reset: the device update, the passes, the frame material, the camera and the GUI.
    void ApplyDeviceReset();
    void OnDeviceReset() override;

    QelRenderer::RenderThread* GetRenderThread() const { return m_renderThread.get(); }
    QelRenderer::Renderer* GetDevice() const { return m_device.get(); }
    // The render thread's animation manager; null before Init and after the release.
    QelRenderer::CAnimManager* GetAnimManager() const { return m_animManager.get(); }
    std::uint32_t GetWidth() const { return m_width; }
    // The back buffer's size as the game reads it (set by the start-up and every resize; nothing is resized).
    void SetFrameSize(std::uint32_t width, std::uint32_t height);
    std::uint32_t GetHeight() const { return m_height; }
    bool IsFullscreen() const { return m_fullscreen.load(); }
    bool IsDeferredShading() const { return m_deferredShading; }
    bool IsSoftShadow() const { return m_softShadow; }
    bool IsEditor() const { return m_settings.largestBackBuffer != 0; }
    const QelRenderer::RendererSettings& GetSettings() const { return m_settings; }
    // The frame table as declared (22 entries, 25 in editor mode) and as registered.
    const QelRenderer::InputElementDesc* GetFrameTable() const { return m_frameParameters.data(); }
    std::uint32_t GetFrameCount() const { return m_frameCount; }
    std::span<const QelRenderer::InputElementDesc> GetRegisteredFrameTable() const
    {
        return {m_registeredParameters.data(), m_registeredCount};
    }
    const QelRenderer::InputElementDesc* GetObjectTable() const { return m_objectParameters.data(); }
    QelRenderer::Material* GetFrameMaterial() const { return m_frameMaterial; }
    QelRenderer::Material* GetWindMaterial() const { return m_windMaterial; }
    QelRenderer::EffectCompiler* GetDefaultEffect() const { return m_defaultEffect; }
    const std::vector<CRenderContext*>& GetContexts() const { return m_contexts; }
    CDeferredContext* GetDeferred() const { return m_deferred; }
    CPostEffectContext* GetPostEffects() const { return m_postEffects; }
    CFogOfWarContext* GetFogOfWar() const { return m_fogOfWar; }
    // Only with deferred shading.
    CCSMContext* GetCSM() const { return m_csm; }
    CForwardAlphaContext* GetForwardAlpha() const { return m_forwardAlpha; }
    CFogContext* GetFog() const { return m_fog; }
    CWeatherContext* GetWeather() const { return m_weather; }
    QelRenderer::Texture* GetSceneTexture() const { return m_sceneTexture; }
    QelRenderer::Texture* GetShadowMapTexture() const { return m_shadowMapTexture; }
    QelRenderer::Texture* GetDepthTexture() const { return m_depthTexture; }
    QelRenderer::Texture* GetScratchTarget(int index) const { return m_scratchTargets[index]; }
    float GetPauseFade() const { return m_pauseFade; }
    // The game-time step of the last frame, in seconds.
    float GetGameTimeStep() const { return m_gameTimeStep; }
    bool IsResetRequested() const { return m_resetRequested.load(); }
    // The game camera through the host; empty without host or camera.
    PassCamera GetGameCamera() const;

    // The video player over the "OGGVIDEO" texture and its full-screen quad "FSQ_Video" (letterboxed), whose
    // texture holder the video screen points at the player's texture. Made once, at the end of Init.
    void CreateVideoQuad();
    CVideoPlayer* GetVideoPlayer() const { return m_videoPlayer.get(); }
    CVideoTexture* GetVideoTexture() const { return m_videoTexture.get(); }
    QelRenderer::TextureHolder* GetVideoTextureHolder() const { return m_videoHolder; }

    // Reads the texture's level 0 row by row into the read-back pixels, blocking until each row has come back
    // (or its read was cancelled, which leaves that row as it was). Nothing for a texture of width or height 0.
    void ReadBackTexture(QelRenderer::Texture* texture);
    // The last read-back as (red, green, blue) in 0..1, rows of GetReadBackWidth.
    const std::vector<std::array<float, 3>>& GetReadBackPixels() const { return m_readBackPixels; }
    std::uint32_t GetReadBackWidth() const { return m_readBackWidth; }
    std::uint32_t GetReadBackHeight() const { return m_readBackHeight; }
    // A textured quad of the effect (with the define string) that shows the texture on screen; null when a part
    // of it cannot be made. The named form uses "DebugRenderTarget".
    std::unique_ptr<DebugView> CreateDebugView(const char* effect, const char* defines, QelRenderer::Texture* texture);
    std::unique_ptr<DebugView> CreateNamedDebugView(const char* defines, QelRenderer::Texture* texture);
    // Draws the view at once at the screen position (pixels) with the side in pixels, through the GUI's screen
    // projection; nothing without a GUI system.
    void DrawDebugView(DebugView& view, const float position[3], float size);
    // The view of the grid cell (0 to 11, in reading order; 10 always stays empty); null while there is none.
    const DebugView* GetDebugView(std::size_t cell) const;
    // The shadow debug views: "DebugCSM" over the cascades' "CSM" and the shadow map's; null until shown.
    const DebugView* GetCascadeDebugView() const { return m_csmDebugView.get(); }
    const DebugView* GetShadowMapDebugView() const { return m_shadowMapDebugView.get(); }

    // Set directly by the screens and the battle that own them; read and cleared by the frame.
    bool m_screenshotRequested = false;
    bool m_dumpDeferred = false;
    bool m_showDebugViews = false;
    bool m_showShadowDebugViews = false;
    // Saves the fog-of-war pass's minimap texture under the file name after the next frame's end scene.
    bool m_saveMinimapRequested = false;
    std::string m_minimapFileName;
    // 0 in battle; screens of their own set 2 or 3 (SetSceneMode). Any other than 0 suppresses the occlusion pass,
    // the exploration fog and the minimap's fog overlay; 1 also the outlines.
    std::int32_t m_viewMode = 0;
    bool m_paused = false;
    // Only a system pause shows the pause effect's overlay.
    bool m_pauseDisplay = false;
    // A battle's cut scene plays.
    bool m_cutScene = false;
    bool m_landscapeGridRequested = false;
    bool m_landscapeGridWanted = false;
    // Read back by the next frame when it differs from the last one read and is on the device.
    QelRenderer::Texture* m_readBackTexture = nullptr;

    static constexpr std::size_t DEBUG_VIEW_CELLS = 12;

private:
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FillParameterTables(bool editor);
    void SetDefines(bool editor) const;
    // ApplyDeviceReset's steps after the device update: passes, frame material, camera and GUI at the size.
    void ResizeFrame(std::uint32_t width, std::uint32_t height);
    void PostEmptyFrame(float frameTime, bool present);
    void AddContext(CRenderContext* context, const char* name);
    // In the fixed order: deferred, occlusion, post effects, restore.
    void DeletePasses();
    void Release();
    // Sleeps while pending() holds; past a second the log names what (once) and then how long it took.
    void WaitForRelease(const std::function<bool()>& pending, const char* what);
    // The frame's start: the video advances and a texture asked for is read back.
    void AdvanceVideo(const Common::Dt& dt);
    void ServeReadBack();
    // The frame's debug services after the GUI: the video, the dump, the view grid and the shadow views.
    void RenderVideoAndDebug();
    void DrawDebugGrid();
    void DrawShadowDebugViews();
    void ReleaseVideoAndDebug();

    std::function<void(const char*)> m_log;
    std::function<std::uint64_t()> m_bandwidthSeam;
    IRendererHost* m_host = nullptr;
    IRenderWorld* m_world = nullptr;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::atomic<bool> m_fullscreen{false};
    std::atomic<bool> m_resetRequested{false};
    std::int32_t m_resetCount = 0;
    bool m_deferredShading = false;
    bool m_softShadow = false;
    bool m_waterReflection = false;
    float m_pauseFade = 0.0f;
    float m_gameTimeStep = 0.0f;
    bool m_firstFrame = true;
    std::int64_t m_previousGameClock = 0;
    std::unique_ptr<QelRenderer::Renderer> m_device;
    std::unique_ptr<QelRenderer::RenderThread> m_renderThread;
    std::unique_ptr<QelRenderer::CAnimManager> m_animManager;
    QelRenderer::RendererSettings m_settings;
    QelRenderer::EffectCompiler* m_defaultEffect = nullptr;
    QelRenderer::MaterialLibrary* m_materialLibrary = nullptr;
    QelRenderer::Material* m_frameMaterial = nullptr;  // one reference
    QelRenderer::Material* m_windMaterial = nullptr;   // one reference
    QelRenderer::Texture* m_sceneTexture = nullptr;
    QelRenderer::Texture* m_shadowMapTexture = nullptr;
    QelRenderer::Texture* m_depthTexture = nullptr;
    std::array<QelRenderer::Texture*, 3> m_scratchTargets{};
    std::vector<CRenderContext*> m_contexts;  // owned, in creation order
    CRestoreContext* m_restore = nullptr;
    COcclusionContext* m_occlusion = nullptr;
    CDeferredContext* m_deferred = nullptr;
    CPostEffectContext* m_postEffects = nullptr;
    CFogOfWarContext* m_fogOfWar = nullptr;
    CCSMContext* m_csm = nullptr;
    CForwardAlphaContext* m_forwardAlpha = nullptr;
    CFogContext* m_fog = nullptr;
    CWeatherContext* m_weather = nullptr;
    std::array<QelRenderer::InputElementDesc, MAX_PARAMETERS> m_objectParameters{};
    std::array<QelRenderer::InputElementDesc, MAX_PARAMETERS> m_frameParameters{};
    std::array<QelRenderer::InputElementDesc, MAX_PARAMETERS> m_registeredParameters{};
    std::uint32_t m_frameCount = 0;
    std::uint32_t m_registeredCount = 0;
    float m_blurFalloff = 1.0f;
    float m_blurRadius = 0.001f;
    std::unique_ptr<CVideoTexture> m_videoTexture;
    std::unique_ptr<CVideoPlayer> m_videoPlayer;
    std::unique_ptr<ScreenQuad> m_videoQuad;
    QelRenderer::TextureHolder* m_videoHolder = nullptr;  // attached to the video quad's node
    QelRenderer::Texture* m_lastReadBack = nullptr;
    std::vector<std::array<float, 3>> m_readBackPixels;
    std::uint32_t m_readBackWidth = 0;
    std::uint32_t m_readBackHeight = 0;
    std::array<std::unique_ptr<DebugView>, DEBUG_VIEW_CELLS> m_debugViews;
    std::unique_ptr<DebugView> m_shadowMapDebugView;
    std::unique_ptr<DebugView> m_csmDebugView;
};

// The editor's define of the landscape grid: "0" from Init, "1" or "0" from the grid switch.
constexpr const char* LANDSCAPE_GRID_DEFINE = "_USE_LANDSCAPE_GRID";
// The global shader defines of Init for a video configuration, in setting order ("_USE_DEFERRED" first; the
// editor adds LANDSCAPE_GRID_DEFINE). The data builder cooks the effects for the same lists, and for the editor's
// with the grid on.
struct ConfigVideo;
std::vector<std::pair<std::string, std::string>> MakeRendererDefines(const ConfigVideo& video, bool editor);

// The name of a video preset (0 "very low" ... 4 "very high"; empty outside).
const char* VideoPresetName(int preset);
// The first mode of the list no wider than 1280 whose aspect is within 0.001 of width / height (1.6 when either is
// 0); false (outputs untouched) when none is.
bool FindLowPresetMode(const std::vector<QelRenderer::DisplayMode>& modes, std::uint32_t width,
                       std::uint32_t height, std::uint32_t& outWidth, std::uint32_t& outHeight);
