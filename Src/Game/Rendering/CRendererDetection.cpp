// The first run's graphics auto-detection of the renderer owner: a preset from the known-adapter table or from a
// timed drawing test, saved, and a restart asked for.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <limits>

#include "Common/DebugOutput.h"
#include "Config/CGameConfig.h"
#include "Config/VideoPresets.h"
#include "Platform/D3D9/NullBackend.h"
#include "Platform/Win32/Threads.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"

namespace
{
constexpr std::int32_t FORMAT_FLOAT4 = 116;
// Every quad uses the same four corners, so this sets how often the same area is drawn: 3000
// triangles from 9000 indices.
constexpr std::uint32_t TEST_QUADS = 1500;
constexpr std::uint32_t TEST_TARGET_SIZE = 1024;
constexpr int TEST_RUNS = 4;
constexpr std::uint32_t LOW_PRESET_MAX_WIDTH = 1280;
// Wide enough for sizes that only approximate a ratio: 1366x768 is 1.7786 and 1280x720 is 1.7778,
// which differ by 0.0009 and match. 1360x768, at 1.7708, does not match 1280x720.
constexpr float LOW_PRESET_ASPECT_TOLERANCE = 0.001f;

// Polls every 100 ms until the query is done; a cancelled one ends the wait too (false then).
bool WaitForQuery(const QelRenderer::spQuery& query)
{
    // An empty query counts as a failed wait and returns without sleeping.
    if (!query)
        return false;
    // There is no time limit, so the caller is held until the query is done or cancelled.
    for (;;)
    {
        const std::int32_t status = query.GetStatus();
        if (status == QelRenderer::QueryBase::STATUS_DONE)
            return true;
        if (status == QelRenderer::QueryBase::STATUS_CANCELLED)
            return false;
        Win32::Sleep(100);
    }
}
}

// Names follow the preset numbers from 0. Anything out of range, such as the negative value that
// stands for no preset, gives an empty string.
const char* VideoPresetName(int preset)
{
    static const char* const NAMES[VIDEO_PRESET_COUNT] = {"very low", "low", "medium", "high", "very high"};
    return preset >= 0 && preset < VIDEO_PRESET_COUNT ? NAMES[preset] : "";
}

// Takes the first mode in list order that fits, not the largest, so the result depends on how the
// list is sorted. The outputs are left untouched when nothing matches.
bool FindLowPresetMode(const std::vector<QelRenderer::DisplayMode>& modes, std::uint32_t width,
                       std::uint32_t height, std::uint32_t& outWidth, std::uint32_t& outHeight)
{
    // An unknown size falls back to 1.6, the ratio of 1280x800.
    const float wanted = width != 0 && height != 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.6f;
    for (const QelRenderer::DisplayMode& mode : modes)
    {
        // A width of exactly 1280 is still accepted. The height test also prevents a division by
        // zero below.
        if (mode.width > LOW_PRESET_MAX_WIDTH || mode.height == 0)
            continue;
        const float aspect = static_cast<float>(mode.width) / static_cast<float>(mode.height);
        if (std::fabs(aspect - wanted) < LOW_PRESET_ASPECT_TOLERANCE)
        {
            outWidth = mode.width;
            outHeight = mode.height;
            return true;
        }
    }
    return false;
}

// Asks the adapter table first and draws the timed test only if that gives a negative preset.
// False means that neither way produced a preset; true means one was chosen, even if there is no
// host to ask for a restart.
bool CRenderer::RunAutoDetection()
{
    Log("[Renderer]config auto-detection...\n");
    CGameConfig& config = CGameConfig::Get();
    const int width = static_cast<int>(m_width);
    const int height = static_cast<int>(m_height);
    int preset = ChooseVideoPresetForAdapter(config, m_device->GetVendorId(), m_device->GetDeviceId(), width, height);
    if (preset < 0)
    {
        std::uint64_t sum = 0;
        std::uint64_t count = 0;
        for (int run = 0; run < TEST_RUNS; ++run)
        {
            // When the seam is set it replaces the drawing test, so scores can be supplied without
            // a GPU.
            const std::uint64_t measured = m_bandwidthSeam ? m_bandwidthSeam() : RunBandwidthTest();
            // Zero marks a failed run and is left out of the average: 400, 0, 500, 600 gives 1500
            // / 3 = 500.
            if (measured != 0)
            {
                sum += measured;
                ++count;
            }
        }
        if (count != 0)
        {
            const std::uint64_t average = sum / count;
            Log("[Renderer]average bandwidth score : %" PRIu64 "\n", average);
            Common::DebugPrint("Detected GPU bandwidth (%" PRIu64 " tests ok) : %" PRIu64 "\n", count, average);
            // The average is capped before it is narrowed to 32 bits. A plain cast would wrap
            // 5000000000 to 705032704, whereas the cap gives 4294967295.
            const std::uint64_t largest = std::numeric_limits<std::uint32_t>::max();
            preset = ChooseVideoPresetForBandwidth(config, static_cast<std::uint32_t>(average < largest ? average : largest),
                                                   width, height);
        }
    }
    if (preset < 0)
    {
        Log("[Renderer]failed!\n");
        Win32::MessageBoxA(0, "Graphic settings auto-detection failed!", "Error", Win32::MB_TOPMOST);
        return false;
    }
    Log("[Renderer]using config %s\n", VideoPresetName(preset));
    std::uint32_t lowWidth = 0;
    std::uint32_t lowHeight = 0;
    // Preset 1 is "low", the only one whose resolution is replaced here. Without a matching mode
    // the working copy is neither changed nor saved in this function.
    if (preset == 1 && FindLowPresetMode(m_device->GetDisplayModes(), m_width, m_height, lowWidth, lowHeight))
    {
        // The working copy may have been taken before the preset was chosen: it gets the chosen video section
        // first, so its save does not write the old one back.
        CGameConfig& working = CGameConfig::GetWorkingCopy();
        working.m_video = config.m_video;
        working.m_video.width = static_cast<std::int32_t>(lowWidth);
        working.m_video.height = static_cast<std::int32_t>(lowHeight);
        working.Save();
    }
    char message[256];
    std::snprintf(message, sizeof(message), "Graphic settings auto-detection successful (%s)",
                  VideoPresetName(preset));
    // The box blocks until it is closed, so the restart is requested only after the user has seen
    // the result.
    Win32::MessageBoxA(0, message, "Info", Win32::MB_TOPMOST);
    if (m_host != nullptr)
        m_host->RequestRestart();
    Log("[Renderer]restart needed\n");
    return true;
}

// Draws the same geometry in two frames, one to warm up and one between GPU fences, and returns
// the value the render thread stored in elapsed. Each failure returns 0, which RunAutoDetection
// does not count.
std::uint64_t CRenderer::RunBandwidthTest()
{
    QelRenderer::RenderThread* thread = m_renderThread.get();
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    if (bucket == nullptr)
        return 0;
    const QelRenderer::InputElementDesc layout[1] = {QelRenderer::InputElementDesc::Make("POSITION", FORMAT_FLOAT4)};
    QelRenderer::Geometry* geometry = bucket->CreateIndexedGeometry(layout, 1, 4, TEST_QUADS * 2, false);
    if (geometry == nullptr)
        return 0;
    const float vertices[4][4] = {
        {-1.0f, -1.0f, 0.5f, 1.0f}, {1.0f, -1.0f, 0.5f, 1.0f}, {1.0f, 1.0f, 0.5f, 1.0f}, {-1.0f, 1.0f, 0.5f, 1.0f}};
    std::vector<std::uint16_t> indices;
    indices.reserve(TEST_QUADS * 6);
    // Two triangles, 0-1-2 and 0-2-3, share the diagonal of the one quad. The four vertices are
    // enough for all repetitions.
    for (std::uint32_t i = 0; i < TEST_QUADS; ++i)
        indices.insert(indices.end(), {0, 1, 2, 0, 2, 3});
    if (!PostStreamUpload(*thread, geometry, 0, vertices, sizeof(vertices)) ||
        !PostStreamUpload(*thread, geometry, 1, indices.data(), indices.size() * sizeof(std::uint16_t)))
        return 0;
    // The corners lie 1.5 from the origin (the root of 1 + 1 + 0.25), so a radius of 2 encloses
    // them.
    geometry->SetRadius(2.0f);
    QelRenderer::Property node;
    QelRenderer::DrawGeometry* item =
        bucket->CreateDrawGeometry(geometry, bucket->GetEffect("BandwidthTest", nullptr, false), &node);
    if (item == nullptr)
        return 0;

    // A warm-up draw: the effect, the buffers and the query exist on the device before the timed one.
    D3D9::IDirect3DQuery9* query = nullptr;
    // The render thread fills this local through its address, as it later does with elapsed, so
    // the function has to wait for the posted work before returning.
    thread->PostCreateGpuFence(&query);
    thread->PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
    thread->PostRenderImmediate(*item);
    QelRenderer::spQuery warmedUp(thread->CreateQuery());
    thread->PostEndScene(false);
    // The result is not checked: after a cancelled warm-up the timed frame is still posted, and
    // its own wait decides the outcome.
    WaitForQuery(warmedUp);
    Win32::Sleep(1000);

    QelRenderer::Texture* target = CreateScreenTarget("BWtestRT", TEST_TARGET_SIZE, TEST_TARGET_SIZE);
    std::uint64_t elapsed = 0;
    thread->PostBeginScene(1.0f / 60.0f, 1.0f / 60.0f);
    // This first fence and wait let earlier GPU work finish before the timer begins. The second
    // pair, after the draw, closes the measured span, so the order of these steps must stay as it
    // is.
    thread->PostEndGpuFence(&query);
    thread->PostWaitGpuFence(&query, &elapsed);
    thread->PostBeginGpuTimer(&query, &elapsed);
    thread->PostRenderImmediate(*item);
    thread->PostEndGpuFence(&query);
    thread->PostWaitGpuFence(&query, &elapsed);
    thread->PostReleaseGpuQuery(&query);
    // Created after the timing steps and the query's release have been posted, so that its
    // completion covers them.
    QelRenderer::spQuery finished(thread->CreateQuery());
    thread->PostEndScene(false);
    // A frame that never ran leaves no time to read: the cell may be the begin's clock value.
    const bool measured = WaitForQuery(finished);
    if (target != nullptr)
        thread->PostDeleteTexture(target);
    // The null device draws nothing: the clock between its steps is no time of the GPU's.
    if (D3D9::GetNullCallLog(m_device->GetDevice()) != nullptr)
        return 0;
    return measured ? elapsed : 0;
}
