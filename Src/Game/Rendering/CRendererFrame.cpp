/*
 * Runs one frame by posting work to the render thread, and carries size and fullscreen changes to
 * the device, the passes, the projection and the GUI. Render settles the device state first, then
 * updates every context, opens the scene, lets each context render in list order, draws the GUI,
 * presents and closes the scene. A fullscreen toggle just sets flags for the next Render to pick
 * up. Since the device may end up at another size than requested, Render compares its reset count
 * with the last one seen and resizes again if needed.
 */
#include "Rendering/CRenderer.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Input/PointerManager.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Effects/ShaderDefineTable.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CCSMContext.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CFogContext.h"
#include "Rendering/CFogOfWarContext.h"
#include "Rendering/CForwardAlphaContext.h"
#include "Rendering/COcclusionContext.h"
#include "Rendering/CPostEffectContext.h"
#include "Rendering/CRestoreContext.h"
#include "Rendering/CWeatherContext.h"
#include "Rendering/GrassField.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"
#include "Rendering/RenderPassTimes.h"
#include "Rendering/SaveTexture.h"

#include <chrono>
#include <vector>

namespace
{
// One total per context in nanoseconds, in the order of m_contexts: the time spent in its Update
// plus the time spent in its Render, not the time the device needs for the drawing.
std::vector<std::int64_t> s_passTimes;  // main thread

// The steady clock does not move when the system time is changed, so a duration cannot come out
// negative.
std::int64_t NanosecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
}
float Clamp01(float value)
{
    if (value >= 1.0f)
        return 1.0f;
    if (value <= 0.0f)
        return 0.0f;
    return value;
}
}

// Returns false without a render thread, otherwise what PostEndScene reports.
bool CRenderer::Render(const Common::Dt& dt)
{
    if (m_renderThread == nullptr)
        return false;
    AdvanceVideo(dt);
    if (m_animManager != nullptr)
    {
        // Stepping places animated Links, which is octree work.
        QelRenderer::LOctreeRoot* octree = m_world != nullptr ? m_world->GetOctree() : nullptr;
        // The lock has to span the whole Step. Without a world there is no octree to guard, and
        // the animations step unlocked.
        if (octree != nullptr)
            octree->Lock();
        m_animManager->Step(static_cast<float>(dt.ms));
        if (octree != nullptr)
            octree->Unlock();
    }
    ServeReadBack();
    // Reading and clearing the flag in one atomic step means a request raised at the same moment
    // is either served now or kept for the next frame, not lost.
    if (m_resetRequested.exchange(false))
        ApplyDeviceReset();

    const QelRenderer::DeviceSnapshot device = m_device->GetDeviceSnapshot();
    // The count differs from the stored one once per reset seen, so the settings are refreshed and
    // the callbacks run then and not on every frame.
    if (device.resetCount != m_resetCount)
    {
        m_resetCount = device.resetCount;
        m_settings.width = device.width;
        m_settings.height = device.height;
        m_settings.fullscreen = device.fullscreen ? 1 : 0;
        // A mode the device refused leaves it at another size than asked: the passes follow the device.
        if (device.width != 0 && device.height != 0 && (device.width != m_width || device.height != m_height))
        {
            Log("[Renderer]device kept %ux%u, not %ux%u\n", device.width, device.height, m_width, m_height);
            m_fullscreen.store(device.fullscreen);
            ResizeFrame(device.width, device.height);
        }
        // The callbacks come after the resize, so they find the passes and the frame size already
        // matching the device.
        CDeviceResetCallback::NotifyAll();
    }

    if (m_landscapeGridRequested)
    {
        m_landscapeGridRequested = false;
        // The define must be set before the rebuild is posted, or the shaders would be rebuilt
        // with the old value.
        QelRenderer::ShaderDefineTable::GetInstance().SetDefine(
            LANDSCAPE_GRID_DEFINE, m_landscapeGridWanted ? "1" : "0");
        m_renderThread->PostRebuildShaders(nullptr, 1, 0);
    }

    const float fadeStep = static_cast<float>(dt.ms) * PAUSE_FADE_RATE;
    // Moves towards 1 while paused and back towards 0 otherwise. With a step of 0.1, a paused fade
    // of 0.95 reaches 1.05 and is held at 1.
    m_pauseFade = Clamp01(m_paused ? m_pauseFade + fadeStep : m_pauseFade - fadeStep);
    if (m_deferred != nullptr)
        m_deferred->SetHighContrast(m_pauseFade);
    if (GrassField* grass = m_world != nullptr ? m_world->GetGrass() : nullptr)
    {
        const PassCamera camera = GetGameCamera();
        grass->PostPrepare(*m_renderThread, camera.camera, camera.visitor);
    }

    const std::int64_t gameClock = m_host != nullptr ? m_host->GetGameClock() : 0;
    // The clock difference is scaled by 0.001: from 3000 to 3016 the step is 0.016. The first
    // frame has no earlier clock to subtract, so it uses 0 instead of the whole clock value.
    m_gameTimeStep = m_firstFrame ? 0.0f : static_cast<float>(gameClock - m_previousGameClock) * 0.001f;
    m_firstFrame = false;
    m_previousGameClock = gameClock;
    PublishFrameGameClock(gameClock);

    // Zeroed here because both loops below add to the same entry.
    s_passTimes.assign(m_contexts.size(), 0);
    // Every context updates before the scene opens, so one context's Render can rely on the Update
    // of those after it in the list.
    for (std::size_t i = 0; i < m_contexts.size(); ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        m_contexts[i]->Update(dt);
        s_passTimes[i] += NanosecondsSince(start);
    }
    m_renderThread->PostBeginScene(static_cast<float>(dt.ms) * 0.001f, m_gameTimeStep);
    for (std::size_t i = 0; i < m_contexts.size(); ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        m_contexts[i]->Render(*this);
        s_passTimes[i] += NanosecondsSince(start);
    }

    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
    {
        const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        QelRenderer::Texture* final = m_deferred != nullptr ? m_deferred->GetTarget(CDeferredContext::TARGET_FINAL)
                                                            : nullptr;
        // The GUI goes into the deferred context's final target, ahead of Present; without that
        // context the target passed is null.
        m_renderThread->PostSetRenderTarget(final, false, false, white, 1.0f, false, false, 0);
        // The flag brackets the pointer handling and UpdateFrame, and must be cleared again on
        // every path out of this block.
        gui->m_updating = 1;
        if (QelGui::PointerManager* pointers = gui->GetPointerManager(); pointers != nullptr &&
                                                                         pointers->GetRoot() == nullptr)
        {
            // With no root in the pointer manager, the moved list is replaced by all current
            // pointers, whether they moved or not.
            pointers->GetMovedPointers().Clear();
            pointers->GetMovedPointers().AppendAll(pointers->GetPointers());
        }
        gui->UpdateFrame();
        gui->m_updating = 0;
    }
    // The present fills the back buffer; the video and the debug views draw over it.
    if (m_deferred != nullptr)
        m_deferred->Present(*this);
    RenderVideoAndDebug();

    // The screenshot flag is handed over before it is cleared, so one request covers one frame.
    const bool ended = m_renderThread->PostEndScene(m_screenshotRequested);
    m_screenshotRequested = false;
    if (m_saveMinimapRequested)
    {
        // Cleared before the texture is looked up: a request made while there is no minimap is
        // dropped, not retried.
        m_saveMinimapRequested = false;
        QelRenderer::Texture* minimap = m_fogOfWar != nullptr ? m_fogOfWar->GetMinimapTexture() : nullptr;
        if (minimap != nullptr)
            m_renderThread->PostWork(new QelRenderer::CSaveTexture(m_minimapFileName.c_str(), minimap));
    }
    return ended;
}

void CRenderer::RequestFullscreenToggle()
{
    if (m_device == nullptr)
        return;
    // Entering fullscreen needs a display mode of the current size; without one the request is
    // ignored. Going back to a window needs no such check.
    if (!m_fullscreen.load() && !FindDisplayMode(m_device->GetDisplayModes(), m_width, m_height))
        return;
    // The new mode is stored before the request is raised, so whoever sees the request also reads
    // the new mode.
    m_fullscreen.store(!m_fullscreen.load());
    m_resetRequested.store(true);
}

// Posts the change and resizes the passes at once for the requested size. If the device settles on
// another size, Render notices it through the reset count and calls ResizeFrame again.
void CRenderer::ApplyDeviceReset()
{
    const bool fullscreen = m_fullscreen.load();
    Log("[Renderer]device reset query: %ix%i %s...\n", static_cast<int>(m_width), static_cast<int>(m_height),
        fullscreen ? "fullscreen" : "windowed");
    // The third argument is the windowed flag, hence the inversion of fullscreen.
    m_renderThread->PostUpdateDevice(m_width, m_height, fullscreen ? 0 : 1, 2);
    ResizeFrame(m_width, m_height);
}

void CRenderer::ResizeFrame(std::uint32_t width, std::uint32_t height)
{
    SetFrameSize(width, height);
    for (CRenderContext* context : m_contexts)
        context->OnResize(*m_renderThread, width, height);
    // The contexts have been told about a zero size, but everything below divides by the width and
    // height.
    if (width == 0 || height == 0)
        return;
    const float screenSize[2] = {static_cast<float>(width), static_cast<float>(height)};
    // Half a pixel in units of the frame: at a width of 1000 the offset is 0.0005.
    const float viewportOffset[2] = {0.5f / static_cast<float>(width), 0.5f / static_cast<float>(height)};
    SetMaterialFloat2(screenSize, m_frameMaterial, "SCREENSIZE");
    SetMaterialFloat2(viewportOffset, m_frameMaterial, "VIEWPORTOFFSET");
    if (m_host != nullptr)
        m_host->UpdateProjection(static_cast<float>(width) / static_cast<float>(height));
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
        gui->SetScreenSize(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
}

void CRenderer::OnDeviceReset()
{
    Log("[Renderer]device reset done!\n");
    if (m_fogOfWar != nullptr)
        m_fogOfWar->Reset(false);
    if (m_world != nullptr)
        m_world->SetFogChanged();
    if (QelGui::GuiSystem* gui = QelGui::GuiSystem::Current())
    {
        // The GUI takes its size in 16 bits, so each side must stay below 65536.
        gui->SetScreenSize(static_cast<std::uint16_t>(m_width), static_cast<std::uint16_t>(m_height));
        ++gui->m_textGeneration;
    }
}

// Each pointer is nulled after its delete, so the null checks elsewhere treat the pass as absent
// and a second call does nothing.
void CRenderer::DeletePasses()
{
    delete m_deferred;
    m_deferred = nullptr;
    delete m_fogOfWar;
    m_fogOfWar = nullptr;
    delete m_occlusion;
    m_occlusion = nullptr;
    delete m_postEffects;
    m_postEffects = nullptr;
    delete m_fog;
    m_fog = nullptr;
    delete m_csm;
    m_csm = nullptr;
    delete m_restore;
    m_restore = nullptr;
    delete m_forwardAlpha;
    m_forwardAlpha = nullptr;
    delete m_weather;
    m_weather = nullptr;
}

// The span looks into s_passTimes itself, so it holds until the next Render refills the vector;
// copy the values to keep them longer.
std::span<const std::int64_t> GetLastFramePassTimes()
{
    return s_passTimes;
}
