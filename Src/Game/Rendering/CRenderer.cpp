/*
 * Starts and ends the game's drawing, and lets the main thread wait for the render thread in
 * between. Init fills the shader parameter tables, starts the device on the render thread,
 * registers the parameters and waits until the device is ready; CreateRenderContexts then makes
 * the passes and the frame material from that state, so it comes second. The waiting methods post
 * empty begin and end scene pairs, so that queued work moves on while the main thread polls.
 * Release takes it all down in a fixed order: drain the queues, drop what draws, end the threads,
 * then let go of the device.
 */
#include "Rendering/CRenderer.h"

#include <cstdarg>
#include <atomic>
#include <cstdio>
#include <memory>

#include "Common/DebugOutput.h"
#include "Config/CGameConfig.h"
#include "Platform/Win32/Threads.h"
#include "Platform/Win32/Timing.h"
#include "Platform/Win32/VideoStart.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Effects/ShaderDefineTable.h"
#include "QelRenderer/Io/DdsTexture.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/MaterialLibrary.h"
#include "QelRenderer/Threads/AssetLoader.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/ProcessThread.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CCSMContext.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CFogContext.h"
#include "Rendering/CFogOfWarContext.h"
#include "Rendering/CForwardAlphaContext.h"
#include "Rendering/COcclusionContext.h"
#include "Rendering/CPostEffectContext.h"
#include "Rendering/CRestoreContext.h"
#include "Rendering/CVideoTexture.h"
#include "Rendering/CWeatherContext.h"
#include "Rendering/CWater.h"
#include "Rendering/DebugView.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"
#include "SoundManager/Video/VideoPlayer.h"

namespace
{
constexpr std::int32_t FORMAT_FLOAT = 114;
constexpr std::int32_t FORMAT_FLOAT2 = 115;
constexpr std::int32_t FORMAT_FLOAT4 = 116;
constexpr std::int32_t FORMAT_MATRIX = 20002;
constexpr std::int32_t FORMAT_A8R8G8B8 = 21;
// Lanes 0 (uploads) and 2 (deletions).
constexpr std::uint32_t UPDATE_AND_RELEASE_LANES = 5;
// Bits are positions in FRAME_ENTRIES: 20 and 21 give 0x300000. Moving the wind entries means
// changing the FramePosition values with them.
constexpr std::uint32_t WIND_MASK = (1u << CRenderer::FRAME_WINDSPEED) | (1u << CRenderer::FRAME_WINDSTRENGTH);

struct ParameterEntry
{
    const char* name;
    std::int32_t type;
};

const ParameterEntry OBJECT_ENTRIES[] = {{"WORLD", FORMAT_MATRIX}, {"WORLDPOS", QelRenderer::FORMAT_FLOAT3}};

// The order is a contract: FramePosition and WIND_MASK address entries by index. The last three
// exist only in editor mode, because FillParameterTables stops after FRAME_COUNT (22) otherwise; a
// new entry for the game therefore goes before "BRUSHSIZE" and raises both counts.
const ParameterEntry FRAME_ENTRIES[] = {
    {"VIEW", FORMAT_MATRIX},
    {"PROJECTION", FORMAT_MATRIX},
    {"VIEWINV", FORMAT_MATRIX},
    {"CAMPOS", QelRenderer::FORMAT_FLOAT3},
    {"VIEWPORTOFFSET", FORMAT_FLOAT2},
    {"QUADOFFSET", FORMAT_FLOAT2},
    {"TIME", FORMAT_FLOAT},
    {"DAYTIME", FORMAT_FLOAT},
    {"SCREENSIZE", FORMAT_FLOAT2},
    {"WATERHEIGHT", FORMAT_FLOAT},
    {"WORLDBOUND", FORMAT_FLOAT4},
    {"CSMINDEX", QelRenderer::FORMAT_INT},
    {"LIGHTDIRECTION", QelRenderer::FORMAT_FLOAT3},
    {"SKYCOLOR", QelRenderer::FORMAT_FLOAT3},
    {"SUNCOLOR", FORMAT_FLOAT4},
    {"SHADOWCOLOR", QelRenderer::FORMAT_FLOAT3},
    {"HAZECOLOR", QelRenderer::FORMAT_FLOAT3},
    {"FOGCOLOR", QelRenderer::FORMAT_FLOAT3},
    {"FOGSTART", FORMAT_FLOAT},
    {"FOGEXTENT", FORMAT_FLOAT},
    {"WINDSPEED", FORMAT_FLOAT},
    {"WINDSTRENGTH", FORMAT_FLOAT},
    {"BRUSHSIZE", FORMAT_FLOAT},
    {"BRUSHFEATHER", FORMAT_FLOAT},
    {"SNAPXY", FORMAT_FLOAT},
};
// Catches a changed number of entries, but not a changed order.
static_assert(std::size(FRAME_ENTRIES) == CRenderer::EDITOR_FRAME_COUNT);

// Keeps the last decimal digit only, so 3 gives "3" and 12 gives "2".
std::string Digit(std::int32_t value)
{
    return std::to_string(value % 10);
}

// The wind parameters live on a material of their own: the caller's mask loses their bits.
QelRenderer::Material* NewMaterialFromMask(std::uint32_t& mask, std::span<const QelRenderer::InputElementDesc> source)
{
    // Room for 16 although the mask picks two; the same 16 is passed below as the limit.
    std::array<QelRenderer::InputElementDesc, 16> selected{};
    const std::uint32_t count = SelectParameterDescs(selected, WIND_MASK, source, 16);
    // Narrowed before the material is made, so the caller's mask has lost the wind bits even when
    // null is returned: ~0u comes back as 0xFFCFFFFF.
    mask &= ~WIND_MASK;
    QelRenderer::Material* material = QelRenderer::NewMaterial();
    if (material == nullptr)
        return nullptr;
    material->DeclareParameters(selected.data(), count);
    // This reference belongs to the caller; CRenderer keeps it in m_windMaterial and gives it back
    // in Release.
    material->AddRef();
    return material;
}
}

// Depends on nothing but its arguments, so the same configuration gives the same list in the same
// order. "_USE_DEFERRED" is "1" whatever video.deferred says; that setting decides in
// CreateRenderContexts whether the "CSM" pass exists.
std::vector<std::pair<std::string, std::string>> MakeRendererDefines(const ConfigVideo& video, bool editor)
{
    std::vector<std::pair<std::string, std::string>> defines;
    defines.emplace_back("_USE_DEFERRED", "1");
    if (editor)
        defines.emplace_back(LANDSCAPE_GRID_DEFINE, "0");
    defines.emplace_back("_GROUND_QUALITY", Digit(video.groundQuality));
    defines.emplace_back("_TEXTURE_QUALITY", Digit(video.textureQuality));
    // Inverted: landscape quality 0 turns the define on, and every other quality turns it off.
    defines.emplace_back("_NO_CLIFF", video.landscapeQuality == 0 ? "1" : "0");
    defines.emplace_back("_USE_SOFT_SHADOW", video.softShadow ? "1" : "0");
    return defines;
}

CRenderer::CRenderer(std::function<void(const char*)> log) : m_log(std::move(log))
{
    Log("[Renderer]renderer creation\n");
    QelRenderer::SetFallbackModelPath("3D/Dummies/dummy.FBX");
    const CGameConfig& config = CGameConfig::Get();
    m_waterReflection = config.m_video.waterReflect;
    QelRenderer::g_MaxMipSkip.store(config.m_video.maxMipSkip);
}

CRenderer::~CRenderer()
{
    Release();
    // The fallback model is the loader's, process-wide: a renderer made later starts from none.
    QelRenderer::SetFallbackModelPath(nullptr);
}

void CRenderer::Log(const char* format, ...)
{
    // Longer lines are cut to 511 characters plus the terminator.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (m_log)
        m_log(line);
    else
        Common::DebugPrint("%s", line);
}

void CRenderer::FillParameterTables(bool editor)
{
    for (std::size_t i = 0; i < std::size(OBJECT_ENTRIES); ++i)
        m_objectParameters[i] = QelRenderer::InputElementDesc::Make(OBJECT_ENTRIES[i].name, OBJECT_ENTRIES[i].type);
    // Both modes share the first 22 entries, so the FramePosition values hold in either.
    m_frameCount = editor ? EDITOR_FRAME_COUNT : FRAME_COUNT;
    for (std::uint32_t i = 0; i < m_frameCount; ++i)
        m_frameParameters[i] = QelRenderer::InputElementDesc::Make(FRAME_ENTRIES[i].name, FRAME_ENTRIES[i].type);
}

// Has to run before effects are requested, since the defines are process-wide and go into the
// effects compiled after them. Init calls it just before it fetches "Default", and Release clears
// the table again.
void CRenderer::SetDefines(bool editor) const
{
    QelRenderer::ShaderDefineTable& table = QelRenderer::ShaderDefineTable::GetInstance();
    for (const auto& [name, value] : MakeRendererDefines(CGameConfig::Get().m_video, editor))
        table.SetDefine(name.c_str(), value.c_str());
}

// The order of the steps matters: the settings and the animation manager are handed to the render
// thread before it starts, the size is read back once the device exists, and parameters and
// defines are in place before the first effect is fetched.
bool CRenderer::Init(std::uint32_t* width, std::uint32_t* height, Win32::HWND window, Win32::HINSTANCE instance,
                     bool fullscreen, bool vsync, bool editor)
{
    Log("[Renderer]renderer init: %ix%i fullscreen:%s vsync:%s\n", static_cast<int>(*width),
        static_cast<int>(*height), fullscreen ? "on" : "off", vsync ? "on" : "off");
    // One renderer starts one device. The failure path below clears both pointers, so Init can be
    // called again after a failed start.
    if (m_device != nullptr || m_renderThread != nullptr)
        return false;
    FillParameterTables(editor);
    const bool detect = !editor && CGameConfig::Get().IsFirstRun();
    if (detect)
        Win32::MessageBoxA(0, "Start graphic settings auto-detection", "Info", Win32::MB_TOPMOST);

    const CGameConfig& config = CGameConfig::Get();
    m_deferredShading = config.m_video.deferred;
    m_softShadow = config.m_video.softShadow;
    m_width = *width;
    m_height = *height;
    m_fullscreen.store(fullscreen);
    m_settings = QelRenderer::RendererSettings{};
    m_settings.fullscreen = fullscreen ? 1 : 0;
    m_settings.vsync = vsync ? 1 : 0;
    // Also serves as the editor flag: IsEditor reads this field back, so changing it changes which
    // passes and parameters count as the editor's.
    m_settings.largestBackBuffer = editor ? 1 : 0;
    m_settings.externalWindow = window;
    m_settings.windowStyle = editor ? 0 : (Win32::WS_CAPTION | Win32::WS_SYSMENU);
    m_settings.instance = instance;
    m_settings.width = *width;
    m_settings.height = *height;
    m_settings.gameFlag = editor ? 0 : 1;
    m_settings.perfHud = 1;
    const char title[] = "Varnhold";
    // Widens the title one character at a time and stops before the terminator: sizeof(title) is
    // 9, so 8 characters are copied. The end of the string comes from the freshly initialised
    // settings.
    for (std::size_t i = 0; i + 1 < sizeof(title); ++i)
        m_settings.title[i] = static_cast<char16_t>(title[i]);

    Log("[Renderer]create render thread...\n");
    m_device = std::make_unique<QelRenderer::Renderer>();
    m_renderThread = std::make_unique<QelRenderer::RenderThread>();
    // The thread gets plain pointers to the device, the settings and the animation manager.
    // CRenderer owns all three and has to keep them alive for as long as the thread runs.
    m_renderThread->SetRenderer(m_device.get());
    m_renderThread->SetInitParameters(&m_settings);
    m_animManager = std::make_unique<QelRenderer::CAnimManager>();
    m_renderThread->SetAnimManager(m_animManager.get());
    if (!m_renderThread->StartAndWait(0))
    {
        const std::string videoFailure = Win32::GetVideoStartFailure();
        if (!videoFailure.empty())
            Log("[Renderer]%s\n", videoFailure.c_str());
        Log("[Renderer]Cannot initialize device!\n");
        Win32::MessageBoxA(0, "Video cannot be initialized.\nPlease contact the support.", "Error",
                           Win32::MB_TOPMOST | Win32::MB_SETFOREGROUND);
        // The render thread has ended; the loading and process threads still run until told to stop.
        m_renderThread->ReleaseRenderer();
        // The thread object goes before the animation manager and the device, because it was given
        // pointers to both.
        m_renderThread.reset();
        m_animManager.reset();
        m_device->Release();
        m_device.reset();
        return false;
    }
    // The device may have got another size than the one asked for. The snapshot's size replaces
    // the requested one in the members, the settings and the caller's variables.
    const QelRenderer::DeviceSnapshot device = m_device->GetDeviceSnapshot();
    m_resetCount = device.resetCount;
    SetFrameSize(device.width, device.height);
    m_settings.width = device.width;
    m_settings.height = device.height;
    *width = m_width;
    *height = m_height;
    // A successful detection has already asked the host for a restart, so this start goes no
    // further. The device and the threads stay with the renderer until Release.
    if (detect && RunAutoDetection())
        return false;

    m_materialLibrary = m_renderThread->GetMaterialLibrary();
    // Starts with every entry selected; the next call takes the two wind parameters out. Of the 22
    // entries 20 are then registered globally, or 23 of 25 in the editor.
    std::uint32_t mask = ~0u;
    m_windMaterial = NewMaterialFromMask(mask, {m_frameParameters.data(), m_frameCount});
    m_registeredCount = SelectParameterDescs(m_registeredParameters, mask, {m_frameParameters.data(), m_frameCount},
                                             MAX_PARAMETERS);
    m_renderThread->CreateGlobalProperty(m_registeredParameters.data(), m_registeredCount, m_objectParameters.data(),
                                         OBJECT_COUNT);
    SetDefines(editor);
    if (QelRenderer::Bucket* bucket = m_renderThread->GetDefaultBucket())
        m_defaultEffect = bucket->GetEffect("Default", nullptr, false);

    // The frames are what gives the render thread something to run while the device gets ready;
    // their step of 1/60 s is a nominal value, not measured time.
    while (!m_device->GetDeviceSnapshot().ready)
    {
        Log("[Renderer]waiting for renderer to be ready...\n");
        m_renderThread->PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
        m_renderThread->PostEndScene(false);
        Win32::Sleep(20);
    }
    Log("[Renderer]done.\n");
    // Last, because a screen quad's node is built from the registered frame parameters.
    CreateVideoQuad();
    return true;
}

void CRenderer::SetFrameSize(std::uint32_t width, std::uint32_t height)
{
    m_width = width;
    m_height = height;
}

PassCamera CRenderer::GetGameCamera() const
{
    if (m_host == nullptr)
        return {};
    return {m_host->GetCamera(), m_host->GetCameraVisitor()};
}

// Takes the pass into the list that owns it and fixes its place in the frame. A pass beyond
// MAX_CONTEXTS gets its name but stays out of the list, so the Init loop below does not reach it;
// at most nine are added here.
void CRenderer::AddContext(CRenderContext* context, const char* name)
{
    context->SetName(name);
    if (m_contexts.size() < MAX_CONTEXTS)
        m_contexts.push_back(context);
    else
        Common::DebugPrint("CRenderer: no room for the pass \"%s\"\n", name);
}

// The order of the AddContext calls is the order in which passes are initialised, updated and
// rendered, so moving one changes the frame. A second call does nothing while the list holds
// passes.
void CRenderer::CreateRenderContexts()
{
    if (m_renderThread == nullptr || !m_contexts.empty())
        return;
    m_restore = new CRestoreContext();
    AddContext(m_restore, "Restore");
    // Without deferred shading m_csm stays null, and users of GetCSM have to check for that.
    if (m_deferredShading)
    {
        m_csm = new CCSMContext();
        m_csm->Setup(*this);
        AddContext(m_csm, "CSM");
    }
    m_fogOfWar = new CFogOfWarContext(*this);
    AddContext(m_fogOfWar, "FogOfWar");
    // Full, half and quarter size, with the shifts rounding down: 1366 x 768 gives 683 x 384 and
    // 341 x 192.
    m_scratchTargets[0] = CreateScreenTarget("TEMPSCREEN_DIV1", m_width, m_height);
    m_scratchTargets[1] = CreateScreenTarget("TEMPSCREEN_DIV2", m_width >> 1, m_height >> 1);
    m_scratchTargets[2] = CreateScreenTarget("TEMPSCREEN_DIV4", m_width >> 2, m_height >> 2);
    m_deferred = new CDeferredContext(*this);
    AddContext(m_deferred, "Deferred");
    // These three are borrowed from the deferred pass, which is why Release only clears the
    // pointers once the passes are gone.
    m_sceneTexture = m_deferred->GetTarget(CDeferredContext::TARGET_SCENE);
    m_shadowMapTexture = m_deferred->GetTarget(CDeferredContext::TARGET_SHADOW);
    m_depthTexture = m_deferred->GetTarget(CDeferredContext::TARGET_DEPTH);
    m_occlusion = new COcclusionContext();
    AddContext(m_occlusion, "Occlusion");
    m_postEffects = new CPostEffectContext(*this);
    AddContext(m_postEffects, "PostProcess");
    m_forwardAlpha = new CForwardAlphaContext(*this);
    AddContext(m_forwardAlpha, "ForwardAlpha");
    m_fog = new CFogContext(*this);
    AddContext(m_fog, "Fog");
    m_weather = new CWeatherContext();
    AddContext(m_weather, "Weather");

    m_frameMaterial = QelRenderer::NewMaterial();
    if (m_frameMaterial != nullptr)
    {
        // The renderer's own reference, given back in Release.
        m_frameMaterial->AddRef();
        m_frameMaterial->DeclareParameters(m_registeredParameters.data(), m_registeredCount);
        // Half a pixel in units of the whole screen: at 1280 x 720 about 0.00039 and 0.00069.
        const float viewportOffset[2] = {0.5f / static_cast<float>(m_width), 0.5f / static_cast<float>(m_height)};
        const float screenSize[2] = {static_cast<float>(m_width), static_cast<float>(m_height)};
        const float white[3] = {1.0f, 1.0f, 1.0f};
        // A starting square of 32 x 32 around the origin, which holds until SetWorldBound brings
        // the real bounds.
        const float bound[4] = {-16.0f, -16.0f, 16.0f, 16.0f};
        SetMaterialFloat2(viewportOffset, m_frameMaterial, "VIEWPORTOFFSET");
        SetMaterialFloat2(screenSize, m_frameMaterial, "SCREENSIZE");
        SetMaterialFloat(0.0f, m_frameMaterial, "WATERHEIGHT");
        SetMaterialFloat3(white, m_frameMaterial, "SKYCOLOR");
        SetMaterialFloat4(bound, m_frameMaterial, "WORLDBOUND");
        // "SNAPXY" is one of the three editor entries; the game's table does not declare it.
        if (IsEditor())
            SetMaterialFloat(1.0f, m_frameMaterial, "SNAPXY");
        m_renderThread->AttachGlobalModifier(m_frameMaterial);
    }
    // A separate loop after all passes exist, so that one pass's Init can reach the others through
    // the renderer.
    for (CRenderContext* context : m_contexts)
        context->Init(*this);
    // After the loop, because the passes build their steps in Init.
    RegisterStepModifiers();
}

QelRenderer::Texture* CRenderer::CreateScreenTarget(const char* name, std::uint32_t width, std::uint32_t height)
{
    QelRenderer::Bucket* bucket = m_renderThread != nullptr ? m_renderThread->GetDefaultBucket() : nullptr;
    if (bucket == nullptr)
        return nullptr;
    QelRenderer::TextureDesc desc;
    // The name is copied into the bucket, so the descriptor does not depend on how long the
    // caller's string lives.
    desc.SetPath(bucket->CopyString(name));
    desc.SetName(bucket->CopyString(name));
    return bucket->CreateTexture(desc, FORMAT_A8R8G8B8, width, height, 1, true, true, false, false, false, false,
                                 false);
}

void CRenderer::FlushWorkers()
{
    if (m_renderThread == nullptr)
        return;  // never started: nothing can be queued
    // UINT32_MAX tries of at least 5 ms each come to more than 248 days, so in practice this waits
    // until both lanes are empty.
    DriveEmptyFrames([this] { return m_renderThread->CountQueued(UPDATE_AND_RELEASE_LANES) > 0; }, UINT32_MAX,
                     "waiting for update and release workers to finish...\n");
}

// pending is asked before the try is counted, so it can be asked maxTries + 1 times. With maxTries
// 2, two frames' worth of waiting pass, and a third true answer ends the loop with false; with 0
// it is asked once and nothing is driven.
bool CRenderer::DriveEmptyFrames(const std::function<bool()>& pending, std::uint32_t maxTries, const char* waitLine)
{
    if (m_renderThread == nullptr)
        return !pending();
    // Filling is off meanwhile: an item that would wait out a delay ends after its run instead.
    m_renderThread->SetEnabled(false);
    bool done = true;
    for (std::uint32_t tries = 0; pending(); ++tries)
    {
        if (tries >= maxTries)
        {
            done = false;
            break;
        }
        // Posts nothing while an end of scene is still pending, yet the try counts all the same.
        RenderLoadingFrame();
        Win32::Sleep(5);
        if (waitLine != nullptr)
            Common::DebugPrint("%s", waitLine);
    }
    // Reached on success and on giving up alike, so filling does not stay off after a timeout. It
    // is switched on regardless of its state before the call.
    m_renderThread->SetEnabled(true);
    return done;
}

namespace
{
// Raises its flag when the delay chain has carried it through; the flag outlives a wait that gave up.
class DelayChainMarker final : public QelRenderer::PooledWorker<DelayChainMarker, QelRenderer::Renderer>
{
public:
    explicit DelayChainMarker(std::shared_ptr<std::atomic<bool>> passed) : m_passed(std::move(passed)) {}
    std::int32_t GetLane() const override { return 2; }
    bool DoWork(QelRenderer::Renderer*) override
    {
        // The main thread polls this flag while the work runs elsewhere, hence the atomic.
        m_passed->store(true);
        return true;
    }

private:
    std::shared_ptr<std::atomic<bool>> m_passed;
};
}

// Leaves filling on, unlike DriveEmptyFrames: with it off, items waiting out a delay end after
// their run, and the marker has to make its whole trip.
void CRenderer::FlushDelayChain()
{
    if (m_renderThread == nullptr)
        return;
    auto passed = std::make_shared<std::atomic<bool>>(false);
    // If the marker could not be posted, nothing would raise the flag, so there is no point in
    // waiting.
    if (!m_renderThread->PostDelayRenderWork(new DelayChainMarker(passed), 0))
        return;
    // 2000 tries of 5 ms make the ten-second limit. Giving up is logged and the caller carries on.
    for (int tries = 0; !passed->load() && tries < 2000; ++tries)
    {
        PostEmptyFrame(0.0f, false);
        Win32::Sleep(5);
    }
    if (!passed->load())
        Common::DebugPrint("[Renderer]the delay chain did not come back; going on\n");
}

bool CRenderer::RenderLoadingFrame()
{
    if (m_renderThread == nullptr || QelRenderer::RenderThread::IsEndScenePending())
        return false;
    // A step of 0 keeps time standing still during a load.
    PostEmptyFrame(0.0f, true);
    return true;
}

// Expects a render thread: both callers check for one first. The present is skipped until
// CreateRenderContexts has made the deferred pass.
void CRenderer::PostEmptyFrame(float frameTime, bool present)
{
    m_renderThread->PostBeginScene(frameTime, frameTime);
    if (present && m_deferred != nullptr)
        m_deferred->Present(*this);
    m_renderThread->PostEndScene(m_screenshotRequested);
}

void CRenderer::SetWorldBound(const float bound[4])
{
    SetMaterialFloat4(bound, m_frameMaterial, "WORLDBOUND");
    if (m_fogOfWar != nullptr)
        m_fogOfWar->SetMapBounds(bound[0], bound[1], bound[2], bound[3]);
}

void CRenderer::ResetFogOfWar(bool explored)
{
    if (m_fogOfWar != nullptr)
        m_fogOfWar->Reset(explored);
}

void CRenderer::SaveFogOfWar(DataSheetSerializer::ISerializer& writer) const
{
    if (m_fogOfWar != nullptr)
        m_fogOfWar->Save(writer);
}

bool CRenderer::LoadFogOfWar(DataSheetSerializer::ReadSerializer& reader)
{
    // Without the pass the reader is not touched, so its position stays where it was.
    return m_fogOfWar != nullptr && m_fogOfWar->Load(reader);
}

void CRenderer::SetWaterReflection(bool on)
{
    if (on == m_waterReflection)
        return;
    // The choice is kept even when there is no world or no water to apply it to.
    m_waterReflection = on;
    if (CWater* water = m_world != nullptr ? m_world->GetWater() : nullptr)
        water->SetReflection(on);
}

void CRenderer::SetBlur(float radius, float falloff)
{
    m_blurRadius = radius;
    m_blurFalloff = falloff;
    if (m_deferred != nullptr)
        m_deferred->SetBlur(radius, falloff);
}

bool CRenderer::IsLoadingFinished() const
{
    if (m_renderThread == nullptr)
        return true;
    // Two places can hold unfinished loads: the count of those in flight and the loading thread's
    // own queue. Both have to be empty.
    if (m_renderThread->GetPendingLoadCount() > 0)
        return false;
    const QelRenderer::LoadingThread* loading = m_renderThread->GetLoadingThread();
    return loading == nullptr || !loading->HasWork();
}

// The game's end waits here; one that takes over a second says once what it is waiting for, so a slow or stuck
// end can be told apart in the log.
void CRenderer::WaitForRelease(const std::function<bool()>& pending, const char* what)
{
    constexpr Win32::DWORD REPORT_AFTER_MS = 1000;
    const Win32::DWORD start = Win32::GetTickCount();
    bool reported = false;
    while (pending())
    {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
        // gives 32 ms.
        const Win32::DWORD waited = Win32::GetTickCount() - start;
        if (!reported && waited > REPORT_AFTER_MS)
        {
            Log("[Renderer]release: still waiting for %s after %lu ms\n", what, static_cast<unsigned long>(waited));
            reported = true;
        }
        Win32::Sleep(10);
    }
    if (reported)
        Log("[Renderer]release: %s took %lu ms\n", what, static_cast<unsigned long>(Win32::GetTickCount() - start));
}

// Works from any stage Init reached, since what may be missing is checked for null first. The
// pointers are cleared as it goes, so nothing is released twice.
void CRenderer::Release()
{
    // Posted items may still use the passes' steps, quads and materials: the render thread is drained first.
    if (m_renderThread != nullptr)
        FlushWorkers();
    if (QelGui::GuiSystem::Current() != nullptr)
        QelGui::GuiSystem::DestroyInstance();
    // Fetched from the default bucket without taking a reference, so only the pointer is dropped.
    m_defaultEffect = nullptr;
    ReleaseVideoAndDebug();
    DeletePasses();
    m_contexts.clear();
    m_deferred = nullptr;
    m_occlusion = nullptr;
    m_postEffects = nullptr;
    m_restore = nullptr;
    m_fogOfWar = nullptr;
    m_csm = nullptr;
    m_forwardAlpha = nullptr;
    m_fog = nullptr;
    m_weather = nullptr;
    m_sceneTexture = nullptr;
    m_shadowMapTexture = nullptr;
    m_depthTexture = nullptr;
    if (m_renderThread != nullptr)
    {
        m_renderThread->ReleaseRenderer();
        // Wait(0) returns at once, which lets WaitForRelease do the sleeping and the reporting.
        WaitForRelease([this] { return !m_renderThread->Wait(0); }, "the render thread to release the device");
        // Detached only after the render thread has ended, and before the manager is deleted
        // below.
        m_renderThread->SetAnimManager(nullptr);
        // The render thread's end asked the loading and process threads to stop after the work queued before; an
        // animation file still read there fills a set that the manager is about to delete.
        const QelRenderer::ThreadedWorkManager* loading = m_renderThread->GetLoadingThread();
        const QelRenderer::ThreadedWorkManager* process = m_renderThread->GetProcessThread();
        WaitForRelease([loading] { return loading != nullptr && loading->IsRunning(); }, "the loading thread to end");
        WaitForRelease([process] { return process != nullptr && process->IsRunning(); }, "the process thread to end");
    }
    // The sets own the motion actors left registered; nothing draws them any more.
    if (m_animManager != nullptr)
        m_animManager->Clear();
    m_animManager.reset();
    if (m_windMaterial != nullptr)
        m_windMaterial->Release();
    m_windMaterial = nullptr;
    if (m_frameMaterial != nullptr)
        m_frameMaterial->Release();
    m_frameMaterial = nullptr;
    // Goes before the device, to which it still holds a pointer.
    m_renderThread.reset();
    if (m_device != nullptr)
        m_device->Release();
    m_device.reset();
    // The global defines are process-wide too; they were this renderer's settings, and effects compiled after it
    // (the tools', a renderer made later) must not inherit them.
    QelRenderer::ShaderDefineTable::GetInstance().Clear();
}
