/*
 * Draws the renderer's overlays (the video quad, a grid of render targets and the shadow maps) and
 * copies a texture back to the CPU on request. CreateVideoQuad sets up playback, AdvanceVideo
 * feeds it time, and RenderVideoAndDebug draws the quad, queues requested texture dumps and draws
 * the debug views on top. Debug views are made the first time their texture can be shown and are
 * kept in members until ReleaseVideoAndDebug drops them. Drawing is queued for the render thread,
 * whereas ServeReadBack makes the caller wait for its result.
 */
#include "Rendering/CRenderer.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Common/Math/Matrix4.h"
#include "Platform/Win32/Threads.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Materials/Transformer.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CCSMContext.h"
#include "Rendering/CDeferredContext.h"
#include "Rendering/CFogOfWarContext.h"
#include "Rendering/CForwardAlphaContext.h"
#include "Rendering/CPostEffectContext.h"
#include "Rendering/CVideoTexture.h"
#include "Rendering/DebugView.h"
#include "Rendering/SaveTexture.h"
#include "SoundManager/Video/VideoPlayer.h"

namespace
{
constexpr float GRID_STEP = 300.0f;
constexpr float GRID_CELL_SIZE = 256.0f;
// A cell's index modulo this is its column and the quotient is its row, so the table in
// DrawDebugGrid reads as rows of four.
constexpr std::size_t GRID_COLUMNS = 4;
constexpr float SHADOW_VIEW_SIZE = 384.0f;

// A texture object can exist before its device object does, so each level is tested. ServeReadBack
// uses this to put a request off until there is something to read.
bool OnDevice(const QelRenderer::Texture* texture)
{
    return texture != nullptr && texture->m_buffer != nullptr && texture->m_buffer->m_deviceObject != nullptr;
}

// One grid cell: its define string and, while its pass exists, the texture it shows. needsReady: created only
// once the texture is ready (the others are drawn as soon as the texture exists).
struct DebugCell
{
    const char* defines;
    QelRenderer::Texture* texture;
    bool needsReady;
};
}

// Does nothing while a player exists, so it can be called repeatedly. After ReleaseVideoAndDebug
// the whole set can be built again.
void CRenderer::CreateVideoQuad()
{
    if (m_renderThread == nullptr || m_videoPlayer != nullptr)
        return;
    // The texture comes first because the player is constructed on a reference to it and must not
    // outlive it.
    m_videoTexture = std::make_unique<CVideoTexture>(*m_renderThread);
    // The cursor and the sound system are the game's, made after the renderer: they are handed over later.
    m_videoPlayer = std::make_unique<CVideoPlayer>(*m_videoTexture);
    if (m_videoQuad != nullptr)
        return;
    QelRenderer::Property node;
    DeclareNode(node, {GetFrameTable() + FRAME_VIEWPORTOFFSET, 2});
    m_videoHolder = QelRenderer::NewTextureHolder();
    // If this fails the player still stays, and RenderVideoAndDebug tests the quad separately
    // before drawing.
    m_videoQuad = CreateScreenQuad(*this, &node, "FSQ_Video", 0, 0, {m_videoHolder}, {}, nullptr, true);
    if (m_videoQuad == nullptr)
        m_videoHolder = nullptr;  // the node's copy took the holder and went with the quad
}

// Fills m_readBackPixels with RGB floats from 0 to 1, one row at a time, and blocks the calling
// thread while a row's query is pending.
void CRenderer::ReadBackTexture(QelRenderer::Texture* texture)
{
    if (texture == nullptr || texture->m_buffer == nullptr || m_renderThread == nullptr)
        return;
    const std::uint32_t width = texture->GetWidth();
    const std::uint32_t height = texture->GetHeight();
    m_readBackWidth = width;
    m_readBackHeight = height;
    // Resizing does not clear what is already there, so a row that cannot be read shows either
    // zeros or pixels of an earlier read-back.
    m_readBackPixels.resize(static_cast<std::size_t>(width) * height);
    const std::uint32_t bytesPerPixel = texture->m_buffer->GetStride();
    for (std::uint32_t r = 0; r < height; ++r)
    {
        // One row as a region: the device copies a render target's rows through a surface of the region's size.
        QelRenderer::TextureRegion row;
        row.y = r;
        row.width = width;
        row.height = 1;
        QelRenderer::BufferUpdate* update =
            QelRenderer::RenderThread::NewTextureUpdate(texture->m_buffer, row, nullptr, 0, 0);
        QelRenderer::spQuery query(update != nullptr ? m_renderThread->CreateQuery() : nullptr);
        // Running out of memory ends the whole read-back: rows already converted stay, and the
        // remaining ones are left as the resize left them.
        if (update == nullptr || !query)
        {
            QelRenderer::FreeBufferUpdate(update);
            Log("[Renderer]read-back of %ux%u stopped at row %u: out of memory\n", width, height, r);
            return;
        }
        m_renderThread->PostRetrieveDeviceData(update);
        // A read that is cancelled never completes: its row keeps what it held.
        std::int32_t status = query.GetStatus();
        // Each poll that finds the query pending costs at least 10 ms. A texture of 1080 rows with
        // one sleep per row therefore takes about 11 seconds.
        while (status != QelRenderer::QueryBase::STATUS_DONE && status != QelRenderer::QueryBase::STATUS_CANCELLED)
        {
            Win32::Sleep(10);
            status = query.GetStatus();
        }
        // Only 3 and 4 byte pixels are converted, and the update must hold a full row: 1280 pixels
        // of 4 bytes need 5120. The product is taken in 64 bits so that it cannot wrap.
        if (status == QelRenderer::QueryBase::STATUS_DONE && (bytesPerPixel == 3 || bytesPerPixel == 4) &&
            static_cast<std::uint64_t>(update->size) >= std::uint64_t(width) * bytesPerPixel)
        {
            std::array<float, 3>* out = m_readBackPixels.data() + static_cast<std::size_t>(r) * width;
            for (std::uint32_t c = 0; c < width; ++c)
            {
                const std::uint8_t* texel = update->data + static_cast<std::size_t>(c) * bytesPerPixel;
                // The bytes lie in blue, green, red order and are swapped here: 0, 128, 255
                // becomes 1.0, 0.502, 0.0. A fourth byte is ignored.
                out[c] = {texel[2] / 255.0f, texel[1] / 255.0f, texel[0] / 255.0f};
            }
        }
        QelRenderer::FreeBufferUpdate(update);
    }
}

// Returns null without a render thread or default bucket, so callers test the result before
// drawing. The caller owns the view.
std::unique_ptr<DebugView> CRenderer::CreateDebugView(const char* effect, const char* defines,
                                                      QelRenderer::Texture* texture)
{
    QelRenderer::Bucket* bucket = m_renderThread != nullptr ? m_renderThread->GetDefaultBucket() : nullptr;
    if (bucket == nullptr)
        return nullptr;
    return std::unique_ptr<DebugView>(DebugView::Create(*m_renderThread, bucket->GetEffect(effect, defines, false),
                                                        texture));
}

std::unique_ptr<DebugView> CRenderer::CreateNamedDebugView(const char* defines, QelRenderer::Texture* texture)
{
    return CreateDebugView("DebugRenderTarget", defines, texture);
}

// Queues one view with its origin at position, scaled by size on all three axes. An incomplete
// view, or a missing GUI system, is skipped silently because the projection comes from the GUI's
// draw context.
void CRenderer::DrawDebugView(DebugView& view, const float position[3], float size)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    if (m_renderThread == nullptr || gui == nullptr || view.geometry == nullptr || view.node == nullptr)
        return;
    Math::Matrix4 world;
    for (int i = 0; i < 3; ++i)
    {
        // Scale goes on the diagonal and translation in the last column. Cell 5 of the grid gets
        // 256 on the diagonal and 300, 300, 0 in that column.
        world.m[i][i] = size;
        world.m[i][3] = position[i];
    }
    // Opens the scissor to the full renderer size, so a smaller rectangle set by earlier drawing
    // does not cut the view.
    m_renderThread->PostSetScissorTest(0, 0, static_cast<int>(m_width), static_cast<int>(m_height));
    // The transform is posted ahead of the draw that depends on it. Without a work item the draw
    // is still posted, with whatever transform the view had.
    if (QelRenderer::TransformerVisitorWorker* item = QelRenderer::NewTransformerVisitorWorker())
    {
        item->Set(view.transformer, QelRenderer::TransformerVisitor(world, gui->GetDrawContext().m_projection),
                  m_renderThread->GetDefaultBucket());
        m_renderThread->PostWork(item);
    }
    QelRenderer::DrawGeometry draw;
    draw.Construct(view.geometry, nullptr, view.node, 0, static_cast<std::int32_t>(DebugView::TRIANGLE_COUNT));
    m_renderThread->PostRenderImmediate(draw);
}

// Null means either an index past the end or a cell whose view has not been made yet.
const DebugView* CRenderer::GetDebugView(std::size_t cell) const
{
    return cell < m_debugViews.size() ? m_debugViews[cell].get() : nullptr;
}

void CRenderer::AdvanceVideo(const Common::Dt& dt)
{
    if (m_videoPlayer != nullptr)
        m_videoPlayer->Update(dt);
}

void CRenderer::ServeReadBack()
{
    // Requests are told apart by pointer, so the same texture is read once and not again until a
    // different one has been served. A request whose texture is not on the device yet stays
    // pending and is tested again on the next call.
    if (m_readBackTexture != m_lastReadBack && OnDevice(m_readBackTexture))
    {
        // Recorded before the read, so a read-back that stops early is not retried on the next
        // call.
        m_lastReadBack = m_readBackTexture;
        ReadBackTexture(m_readBackTexture);
    }
}

// The order matters for what ends up on top: video first, then the grid, then the shadow views.
void CRenderer::RenderVideoAndDebug()
{
    if (m_videoPlayer != nullptr && m_videoPlayer->IsPlaying() && m_videoQuad != nullptr &&
        m_videoQuad->draw != nullptr)
    {
        const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        m_renderThread->PostSetRenderTarget(nullptr, true, false, black, 1.0f, false, false, 0);
        m_renderThread->PostRenderImmediate(*m_videoQuad->draw);
    }
    if (m_dumpDeferred)
    {
        // The flag is cleared at once, which makes a dump a one-time request even when neither
        // texture exists.
        m_dumpDeferred = false;
        // A target its pass did not make (no light accumulation without deferred shading) is not saved.
        QelRenderer::Texture* light =
            m_deferred != nullptr ? m_deferred->GetTarget(CDeferredContext::TARGET_LIGHT) : nullptr;
        if (m_depthTexture != nullptr)
            m_renderThread->PostWork(new QelRenderer::CSaveTexture("deferred_depth.dds", m_depthTexture));
        if (light != nullptr)
            m_renderThread->PostWork(new QelRenderer::CSaveTexture("deferred_light.dds", light));
    }
    if (m_showDebugViews)
        DrawDebugGrid();
    if (m_showShadowDebugViews)
        DrawShadowDebugViews();
}

void CRenderer::DrawDebugGrid()
{
    // In reading order; the cells of a pass that was not made, or of a target it did not make, stay empty.
    const auto deferred = [this](CDeferredContext::Target target) {
        return m_deferred != nullptr ? m_deferred->GetTarget(target) : nullptr;
    };
    QelRenderer::Texture* minimap = m_fogOfWar != nullptr ? m_fogOfWar->GetMinimapTexture() : nullptr;
    QelRenderer::Texture* reflected = m_forwardAlpha != nullptr ? m_forwardAlpha->GetReflectedTarget() : nullptr;
    QelRenderer::Texture* waterSky = m_forwardAlpha != nullptr ? m_forwardAlpha->GetWaterSkyTarget() : nullptr;
    QelRenderer::Texture* glow = m_postEffects != nullptr ? m_postEffects->GetGlowTarget() : nullptr;
    // The position in this table is both the place on screen and the index GetDebugView takes, so
    // moving an entry changes both. The null entry holds place 10 open and keeps the glow in cell
    // 11.
    const std::array<DebugCell, DEBUG_VIEW_CELLS> cells = {{
        {"DEBUG_SAMPLER=GDEPTH;COLOR_FUNC=UseDepth", deferred(CDeferredContext::TARGET_DEPTH), true},
        {"DEBUG_SAMPLER=GALBEDO", deferred(CDeferredContext::TARGET_ALBEDO), false},
        {"DEBUG_SAMPLER=GNORMAL;COLOR_FUNC=UseNMap", deferred(CDeferredContext::TARGET_NORMAL), true},
        {"DEBUG_SAMPLER=GNORMAL;COLOR_FUNC=UseB", deferred(CDeferredContext::TARGET_NORMAL), false},
        {"DEBUG_SAMPLER=LIGHTACCU", deferred(CDeferredContext::TARGET_LIGHT), false},
        {"DEBUG_SAMPLER=LIGHTACCU;COLOR_FUNC=UseA", deferred(CDeferredContext::TARGET_LIGHT), true},
        {"DEBUG_SAMPLER=SCENET", m_sceneTexture, true},
        {"DEBUG_SAMPLER=DIFFUSE;COLOR_FUNC=UseRGBMulA", minimap, true},
        {"DEBUG_SAMPLER=REFLECTED", reflected, true},
        {"DEBUG_SAMPLER=WATERSKY", waterSky, true},
        {nullptr, nullptr, false},
        {"DEBUG_SAMPLER=GLOWINTENSITY", glow, true},
    }};
    for (std::size_t cell = 0; cell < cells.size(); ++cell)
    {
        const DebugCell& entry = cells[cell];
        std::unique_ptr<DebugView>& slot = m_debugViews[cell];
        // A missing or unready texture leaves the cell empty; the next frame tries again.
        if (slot == nullptr && entry.texture != nullptr && (!entry.needsReady || entry.texture->IsReady()))
            slot = CreateNamedDebugView(entry.defines, entry.texture);
        // A view made earlier is drawn without looking at entry.texture again; the table's texture
        // matters only while the slot is empty.
        if (slot == nullptr)
            continue;
        // Cell 6 is column 2, row 1 and lands at 600, 300; cell 11 lands at 900, 600.
        const float position[3] = {GRID_STEP * static_cast<float>(cell % GRID_COLUMNS),
                                   GRID_STEP * static_cast<float>(cell / GRID_COLUMNS), 0.0f};
        DrawDebugView(*slot, position, GRID_CELL_SIZE);
    }
}

// Each of the two views is created on its own, so one shows even when the other's texture does not
// exist.
void CRenderer::DrawShadowDebugViews()
{
    QelRenderer::Texture* cascades = m_csm != nullptr ? m_csm->GetShadowTexture() : nullptr;
    if (m_csmDebugView == nullptr && cascades != nullptr)
        m_csmDebugView = CreateDebugView("DebugCSM", "DEBUG_SAMPLER=CSM", cascades);
    if (m_csmDebugView != nullptr)
    {
        const float position[3] = {0.0f, 300.0f, 0.0f};
        DrawDebugView(*m_csmDebugView, position, SHADOW_VIEW_SIZE);
    }
    if (m_shadowMapDebugView == nullptr && m_shadowMapTexture != nullptr)
        m_shadowMapDebugView = CreateNamedDebugView("DEBUG_SAMPLER=SHADOWMAP", m_shadowMapTexture);
    if (m_shadowMapDebugView != nullptr)
    {
        const float position[3] = {400.0f, 300.0f, 0.0f};
        DrawDebugView(*m_shadowMapDebugView, position, SHADOW_VIEW_SIZE);
    }
}

void CRenderer::ReleaseVideoAndDebug()
{
    // The player first: it stops writing into the texture, which goes last.
    m_videoPlayer.reset();
    // The slots remain and become null, so DrawDebugGrid makes fresh views if it runs again.
    for (std::unique_ptr<DebugView>& view : m_debugViews)
        view.reset();
    m_shadowMapDebugView.reset();
    m_csmDebugView.reset();
    m_videoQuad.reset();
    m_videoHolder = nullptr;
    m_videoTexture.reset();
}
