/*
 * Turns the world's reveal circles into two byte maps, packs them into one texture and keeps a
 * top-down picture of the level. Init has to run first, because it makes the textures, the render
 * step and the maps. After that, Update goes before Render in a frame: Update recomputes the maps
 * when the world reports a change and prepares one track point, and Render redraws the level if
 * wanted, then draws that point, then the fog quad. The two share m_redraw, m_nextPoint and
 * m_pointDrawn, and redrawing the level rewinds the points so that they are replayed over the new
 * picture.
 */
#include "Rendering/CFogOfWarContext.h"

#include <algorithm>
#include <cstring>

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Database/DataSheetSerializer.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Scene/RenderStep.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"
#include "Rendering/PassSteps.h"
#include "Rendering/RendererHelpers.h"

namespace
{
constexpr std::int32_t FORMAT_A8R8G8B8 = 21;
constexpr std::uint16_t FOG_TEXTURE_FLAGS = 40;
const float NO_CLEAR[4] = {0.0f, 0.0f, 0.0f, 0.0f};
// Red with alpha 0, 0x00FF0000 (red, green, blue, alpha as the step packs them).
const float MINIMAP_CLEAR[4] = {1.0f, 0.0f, 0.0f, 0.0f};
const char TRACK_TEXTURE[] = "3D/Textures/Gui/Map_pointer_Tracks.tga -u8888";

// Tests the circle's bounding square, not the circle itself, so it may say yes too often but not
// no too often. With outer 10 at the origin, a rectangle starting at (9, 9) counts as reached
// although its corner is about 12.7 away; the leaf then finds factor 1 there and writes nothing.
bool Reaches(const float rect[4], const FogCircle& circle, float outer)
{
    return !(rect[0] > circle.x + outer || rect[2] < circle.x - outer || rect[1] > circle.y + outer ||
             rect[3] < circle.y - outer);
}

// The fade of one texel centre: 0 inside every circle's inner radius, 1 outside all outer radii.
float TexelFactor(float cx, float cy, std::span<const FogCircle> circles, const CFogOfWarContext::RadiusRule& rule)
{
    // Starting at 1 means fogged, which is also the answer for an empty circle list.
    float factor = 1.0f;
    for (const FogCircle& circle : circles)
    {
        const float inner = rule.innerAdd + rule.scale * circle.radius;
        const float outer = rule.outerAdd + rule.scale * circle.radius;
        const float dx = cx - circle.x;
        const float dy = cy - circle.y;
        // The fade is linear in the squared distance, which saves a root. Radius 10 under the rule
        // 1, -4, 0 gives inner 6 and outer 10; a texel 8 away gets (64 - 36) / (100 - 36) =
        // 0.4375. When both squares are equal, one of the first two branches catches the distance,
        // so the division is not reached with a zero divisor.
        const float d2 = dx * dx + dy * dy;
        const float inner2 = inner * inner;  // a negative inner radius is squared as it is
        const float outer2 = outer * outer;
        float value;
        if (d2 <= inner2)
            value = 0.0f;
        else if (d2 >= outer2)
            value = 1.0f;
        else
            value = (d2 - inner2) / (outer2 - inner2);
        // Overlapping circles do not add up: the one that reveals the texel most decides.
        factor = std::min(factor, value);
    }
    return factor;
}

// Writes the fade of a block's texels without reading what they held. Texels at factor 1 are left
// alone, so the caller has to fill the block with 255 beforehand or old values would show through
// as fog state.
void ComputeLeaf(const float rect[4], std::span<const FogCircle> circles, std::uint8_t* block, std::int32_t width,
                 std::int32_t height, std::int32_t stride, const CFogOfWarContext::RadiusRule& rule)
{
    const float sw = (rect[2] - rect[0]) / static_cast<float>(width);
    const float sh = (rect[3] - rect[1]) / static_cast<float>(height);
    for (std::int32_t j = 0; j < height; ++j)
    {
        std::uint8_t* row = block + static_cast<std::ptrdiff_t>(j) * stride;
        // Samples at texel centres: a rectangle from 0 to 256 over 256 rows has its first centre
        // at 0.5 and its last at 255.5.
        const float cy = rect[1] + sh / 2.0f + static_cast<float>(j) * sh;
        for (std::int32_t k = 0; k < width; ++k)
        {
            const float cx = rect[0] + sw / 2.0f + static_cast<float>(k) * sw;
            const float factor = TexelFactor(cx, cy, circles, rule);
            // The factor 255.999 spreads the fade over the full byte range and truncates: 0.4375
            // becomes 111, and a factor just below 1 becomes 255 without overflowing to 256.
            if (factor != 1.0f)
                row[k] = static_cast<std::uint8_t>(factor * 255.999f);
        }
    }
}
}

CFogOfWarContext::CFogOfWarContext(CRenderer& renderer) : m_renderer(renderer)
{
}

CFogOfWarContext::~CFogOfWarContext()
{
    if (m_minimapCamera != nullptr)
        m_minimapCamera->Release();
}

bool CFogOfWarContext::Init(CRenderer& renderer)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    // A second Init keeps the existing textures, since m_minimap is already set.
    if (bucket != nullptr && m_minimap == nullptr)
    {
        // In editor mode m_fogTexture stays null. The maps are still computed there, and Upload
        // returns early.
        if (!renderer.IsEditor())
        {
            QelRenderer::TextureDesc desc = NamedTextureDesc(*bucket, "FOGOFWAR", "FOGOFWAR");
            desc.SetValue(FOG_TEXTURE_FLAGS);
            m_fogTexture = bucket->CreateTexture(desc, FORMAT_A8R8G8B8, MAP_SIZE, MAP_SIZE, 1, false, false, false,
                                                 true, false, false, false);
            // A plain 2D texture the device makes on the first upload.
            if (m_fogTexture != nullptr && m_fogTexture->m_buffer != nullptr)
                m_fogTexture->m_buffer->m_usage =
                    QelRenderer::BufferReference::USAGE_TEXTURE | QelRenderer::BufferReference::USAGE_TEXTURE_2D;
        }
        // A depth buffer of its own: the back buffer's is not square, and a target draws only where both overlap.
        m_minimap = bucket->CreateTexture(NamedTextureDesc(*bucket, "DIFFUSE", "DIFFUSE"), FORMAT_A8R8G8B8, MINIMAP_SIZE,
                                          MINIMAP_SIZE, 1, true, true, true, false, false, false, false);
    }
    if (m_minimapCamera == nullptr)
    {
        m_minimapCamera = QelRenderer::Camera::Create();
        // This reference is the one the destructor gives back.
        if (m_minimapCamera != nullptr)
            m_minimapCamera->AddRef();
    }
    SetMapBounds(-17.0f, 17.0f, -17.0f, 17.0f);
    if (m_stats == nullptr)
        m_stats = std::make_unique<QelRenderer::RenderStepStats>();
    // The step holds a raw pointer to m_stats, so the counters are created before it and stay
    // owned here. Render reads them to learn whether the level was drawn completely.
    m_step = MakePassStep("MiniMap", MINIMAP_ID, m_minimap, MINIMAP_CLEAR, true);
    m_step->SetStats(m_stats.get());
    if (thread != nullptr)
        thread->RegisterRenderStep(*m_step);
    // Built after the textures because the quad is given m_fogTexture at creation.
    if (m_alphaQuad == nullptr && thread != nullptr)
        m_alphaQuad = CreateScreenQuad(renderer, nullptr, "FSQ_MiniMapAlpha", 0, 0, {}, {m_fogTexture}, nullptr,
                                       false);
    m_maps.assign(2 * MAP_BYTES, 0);
    std::fill(m_maps.begin() + MAP_BYTES, m_maps.end(), std::uint8_t{255});
    Upload();
    return true;
}

// Works before the camera exists too: the visitor and the redraw state are set either way.
void CFogOfWarContext::SetMapBounds(float b0, float b1, float b2, float b3)
{
    if (m_minimapCamera != nullptr)
    {
        // The window is given directly: near 1, far 800, orthographic over the level's bound.
        QelRenderer::ProjectionValues values;
        values.nearPlane = 1.0f;
        values.farPlane = 800.0f;
        values.left = b0;
        values.right = b2;
        values.top = b3;
        values.bottom = b1;
        values.orthographic = 1;
        m_minimapCamera->SetFieldOfView(45.0f);
        m_minimapCamera->SetAspect(1.0f);
        m_minimapCamera->SetLightCamera(m_minimapCamera->GetPosition(), m_minimapCamera->GetView(), values,
                                        values.BuildMatrix(), m_minimapCamera->GetCsmIndex());
    }
    const float cx = (b0 + b2) * 0.5f;
    const float cy = (b3 + b1) * 0.5f;
    // The eye hangs 400 above the centre and looks down at height 0, shifted by 0.1 in y so that
    // the view direction is not exactly vertical. Bounds 0, 0, 100, 60 put it at (50, 29.9, 400).
    // With near 1 and far 800, heights from about 399 down to about -400 are in view.
    m_minimapVisitor.SetPosition(Math::FixedVector3::FromLocal({cx, cy - 0.1f, 400.0f}));
    m_minimapVisitor.SetTarget(Math::FixedVector3::FromLocal({cx, cy, 0.0f}));
    m_redraw = true;
    // The redraw wipes the track, so the points start again from the first.
    m_nextPoint = 0;
}

// Compares squared distances against the whole list. The test is strict: with minDistance 2, a
// point exactly 2 away is kept, and with minDistance 0 even a duplicate is appended. Update picks
// the new point up later through m_nextPoint.
bool CFogOfWarContext::AddPathPoint(float x, float y, float minDistance)
{
    const float limit = minDistance * minDistance;
    for (const PathPoint& point : m_points)
    {
        const float dx = point.x - x;
        const float dy = point.y - y;
        if (dx * dx + dy * dy < limit)
            return false;
    }
    // Capacity grows 8, 16, 32 and so on.
    if (m_points.size() == m_points.capacity())
        m_points.reserve(std::max<std::size_t>(8, m_points.capacity() * 2));
    m_points.push_back({x, y});
    return true;
}

// Changes the maps in memory without uploading them; the texture follows at the end of the next
// UpdateFogMaps. Before Init the maps are empty, hence the size test.
void CFogOfWarContext::Reset(bool clearExplored)
{
    m_redraw = true;
    m_nextPoint = 0;
    if (!clearExplored)
        return;
    m_points.clear();
    if (m_maps.size() == 2 * MAP_BYTES)
        std::fill(m_maps.begin() + MAP_BYTES, m_maps.end(), std::uint8_t{255});
}

void CFogOfWarContext::Save(DataSheetSerializer::ISerializer& writer) const
{
    std::vector<std::uint8_t> explored(GetExploredMap().begin(), GetExploredMap().end());
    if (explored.size() != MAP_BYTES)
        explored.assign(MAP_BYTES, 255);  // before Init: nothing explored
    writer.SerializeBytes(explored.data(), static_cast<std::int32_t>(MAP_BYTES));
    std::int32_t count = static_cast<std::int32_t>(m_points.size());
    writer.SerializeInt32(&count);
    // The serializer takes writable pointers while this method is const, so the values go through
    // local copies. The order x then y has to match Load.
    for (const PathPoint& point : m_points)
    {
        float x = point.x;
        float y = point.y;
        writer.SerializeFloat(&x);
        writer.SerializeFloat(&y);
    }
}

// Belongs after Init, which refills both maps and would overwrite a loaded one. As in Reset, the
// texture is not uploaded here.
bool CFogOfWarContext::Load(DataSheetSerializer::ReadSerializer& reader)
{
    // Everything is read into scratch space first, so that a refused block leaves the maps and points as they were.
    std::vector<std::uint8_t> explored(MAP_BYTES);
    if (reader.Remaining() < MAP_BYTES)
    {
        Common::DebugPrint("[Renderer]fog of war: the block holds %zu bytes, not the %zu of the explored map\n",
                           reader.Remaining(), MAP_BYTES);
        return false;
    }
    reader.SerializeBytes(explored.data(), static_cast<std::int32_t>(MAP_BYTES));
    std::int32_t count = 0;
    reader.SerializeInt32(&count);
    // Dividing the bytes left avoids an overflow that multiplying the count could cause. With 20
    // bytes left, 20 / 8 = 2, so a count of 3 is refused. The test also bounds the allocation
    // below by data that is really there.
    if (reader.HasFailed() || count < 0 || reader.Remaining() / POINT_BYTES < static_cast<std::size_t>(count))
    {
        Common::DebugPrint("[Renderer]fog of war: a point count of %i does not fit the %zu bytes left\n",
                           static_cast<int>(count), reader.Remaining());
        return false;
    }
    std::vector<PathPoint> points(static_cast<std::size_t>(count));
    for (PathPoint& point : points)
    {
        reader.SerializeFloat(&point.x);
        reader.SerializeFloat(&point.y);
    }
    if (reader.HasFailed())
    {
        Common::DebugPrint("[Renderer]fog of war: the points cannot be read\n");
        return false;
    }
    // From here on nothing can be refused, so the members may change.
    if (m_maps.size() != 2 * MAP_BYTES)
        m_maps.assign(2 * MAP_BYTES, 0);
    std::copy(explored.begin(), explored.end(), m_maps.begin() + MAP_BYTES);
    m_points = std::move(points);
    m_redraw = true;
    m_nextPoint = 0;
    return true;
}

// Takes effect at the next UpdateFogMaps. What the explored map already shows as revealed stays
// so, even under a narrower rule.
void CFogOfWarContext::SetRadiusRules(const RadiusRule& current, const RadiusRule& explored)
{
    m_currentRule = current;
    m_exploredRule = explored;
}

void CFogOfWarContext::Update(const Common::Dt& /*dt*/)
{
    // One point per call, because there is a single quad whose vertices are overwritten for the
    // next point. A Render has to come between two Updates, or the earlier point would be lost
    // from the picture. Here m_pointDrawn means that a quad is waiting for Render.
    if (m_nextPoint < m_points.size())
    {
        DrawPathPoint(m_points[m_nextPoint]);
        ++m_nextPoint;
        m_pointDrawn = true;
    }
    IRenderWorld* world = m_renderer.GetWorld();
    if (world == nullptr || !world->IsFogChanged())
        return;
    float rect[4];
    world->GetFogRect(rect);
    const FogCircle* circles = world->GetFogCircles();
    // A null circle array is turned into an empty span, which makes the maps inactive.
    const std::uint32_t count = circles != nullptr ? world->GetFogCircleCount() : 0;
    UpdateFogMaps({circles, count}, rect, world->GetDisplayMode() == 0);
    world->ClearFogChanged();
}

void CFogOfWarContext::UpdateFogMaps(std::span<const FogCircle> circles, const float rect[4], bool enabled)
{
    if (m_maps.size() != 2 * MAP_BYTES)
        return;
    const bool active = !circles.empty() && enabled;
    std::uint8_t* current = m_maps.data();
    std::uint8_t* explored = m_maps.data() + MAP_BYTES;
    // Inactive means the current map is fully revealed, while the explored map keeps what it had.
    std::fill(current, current + MAP_BYTES, active ? std::uint8_t{255} : std::uint8_t{0});
    if (active)
    {
        // The current map serves as scratch space for the explored fade first. Taking the minimum
        // means explored texels can go down but not back up: 40 stays 40 when the new fade is 200.
        // The refill with 255 is then needed before the real current fade, as the computation
        // skips fogged texels.
        ComputeFogMap(rect, circles, current, MAP_SIZE, MAP_SIZE, MAP_SIZE, m_exploredRule);
        for (std::size_t i = 0; i < MAP_BYTES; ++i)
            explored[i] = std::min(explored[i], current[i]);
        std::fill(current, current + MAP_BYTES, std::uint8_t{255});
        ComputeFogMap(rect, circles, current, MAP_SIZE, MAP_SIZE, MAP_SIZE, m_currentRule);
    }
    Upload();
}

// Halves the longer side, or the height when both are equal, until both sides are below 8: 256 x
// 256 becomes 256 x 128, then 128 x 128, and so on to 4 x 4. A block out of reach is left
// untouched, which is right only because it was filled with 255 before.
void CFogOfWarContext::ComputeFogMap(const float rect[4], std::span<const FogCircle> circles, std::uint8_t* block,
                                     std::int32_t width, std::int32_t height, std::int32_t stride,
                                     const RadiusRule& rule)
{
    bool reached = false;
    for (const FogCircle& circle : circles)
        if (Reaches(rect, circle, rule.outerAdd + rule.scale * circle.radius))
        {
            reached = true;
            break;
        }
    if (!reached || width <= 0 || height <= 0)
        return;
    if (width >= 8 || height >= 8)
    {
        if (width > height)
        {
            // The rectangle is cut in the middle and the texels at width / 2, so both halves keep
            // the same texel size when the side is even, as 256 is at each split.
            const float mid = rect[0] + (rect[2] - rect[0]) * 0.5f;
            const float left[4] = {rect[0], rect[1], mid, rect[3]};
            const float right[4] = {mid, rect[1], rect[2], rect[3]};
            const std::int32_t half = width / 2;
            ComputeFogMap(left, circles, block, half, height, stride, rule);
            ComputeFogMap(right, circles, block + half, width - half, height, stride, rule);
        }
        else
        {
            const float mid = rect[1] + (rect[3] - rect[1]) * 0.5f;
            const float low[4] = {rect[0], rect[1], rect[2], mid};
            const float high[4] = {rect[0], mid, rect[2], rect[3]};
            const std::int32_t half = height / 2;
            ComputeFogMap(low, circles, block, width, half, stride, rule);
            // The upper half starts half rows further on; the stride stays that of the whole map,
            // not of the block.
            ComputeFogMap(high, circles, block + static_cast<std::ptrdiff_t>(half) * stride, width, height - half,
                          stride, rule);
        }
        return;
    }
    ComputeLeaf(rect, circles, block, width, height, stride, rule);
}

void CFogOfWarContext::ComputeFogMapPerTexel(const float rect[4], std::span<const FogCircle> circles,
                                             std::uint8_t* block, std::int32_t width, std::int32_t height,
                                             std::int32_t stride, const RadiusRule& rule)
{
    if (width > 0 && height > 0)
        ComputeLeaf(rect, circles, block, width, height, stride, rule);
}

void CFogOfWarContext::Upload()
{
    QelRenderer::RenderThread* thread = m_renderer.GetRenderThread();
    if (m_fogTexture == nullptr || m_fogTexture->m_buffer == nullptr || thread == nullptr ||
        m_maps.size() != 2 * MAP_BYTES)
        return;
    QelRenderer::TextureRegion whole;
    QelRenderer::BufferUpdate* update =
        QelRenderer::RenderThread::NewTextureUpdate(m_fogTexture->m_buffer, whole, nullptr, 0, 0);
    // Each texel takes 4 bytes, so the record must hold 4 * 65536 = 262144. A smaller one is freed
    // here instead of being posted.
    if (update == nullptr || static_cast<std::size_t>(update->size) < 4 * MAP_BYTES)
    {
        QelRenderer::FreeBufferUpdate(update);
        Common::DebugPrint("[Renderer]fog of war: no update for \"FOGOFWAR\"\n");
        return;
    }
    // A fresh record is not zero-filled: the two bytes the shaders do not read are written as 0 too.
    const std::uint8_t* current = m_maps.data();
    const std::uint8_t* explored = m_maps.data() + MAP_BYTES;
    for (std::size_t i = 0; i < MAP_BYTES; ++i)
    {
        std::uint8_t* texel = update->data + 4 * i;
        texel[0] = 0;
        texel[1] = explored[i];
        texel[2] = current[i];
        texel[3] = 0;
    }
    thread->PostUpdateBuffer(update, true);
}

void CFogOfWarContext::DrawPathPoint(const PathPoint& point)
{
    QelRenderer::RenderThread* thread = m_renderer.GetRenderThread();
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    IRenderWorld* world = m_renderer.GetWorld();
    if (bucket == nullptr || world == nullptr)
        return;
    // The geometry, texture and effect are made on the first point and reused; later calls replace
    // the vertices alone.
    if (m_pointItem == nullptr)
    {
        const QelRenderer::InputElementDesc layout[2] = {
            QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
            QelRenderer::InputElementDesc::Make("TEXCOORD", 115),
        };
        m_pointGeometry = bucket->CreateIndexedGeometry(layout, 2, 4, 2, true);
        if (m_pointGeometry == nullptr)
            return;
        // Two triangles sharing the diagonal from corner 1 to corner 3, with the corners going
        // round from left low.
        const std::uint16_t indices[6] = {0, 1, 3, 1, 2, 3};
        PostStreamUpload(*thread, m_pointGeometry, 1, indices, sizeof(indices));
        m_pointGeometry->SetRadius(1.0f);
        QelRenderer::Property node;
        if (QelRenderer::TextureHolder* holder = QelRenderer::NewTextureHolder())
        {
            holder->SetTexture(bucket->GetTexture(NamedTextureDesc(*bucket, TRACK_TEXTURE, "DIFFUSE")), false, 0);
            node.AttachModifier(holder);
        }
        m_pointItem = bucket->CreateDrawGeometry(m_pointGeometry, bucket->GetEffect("MiniMapPathPoint", nullptr, false),
                                                 &node);
        if (m_pointItem == nullptr)
            return;
    }
    float rect[4];
    world->GetFogRect(rect);
    const float w = rect[2] - rect[0];
    const float h = rect[3] - rect[1];
    // Gives the place within the fog rectangle as 0 to 1, and 0 for a rectangle without extent.
    // With x from 0 to 100, a point at 50 spans 0.49 to 0.51. At the border the quad is clamped
    // while its texture coordinates stay 0 to 1, so the image is squeezed, not cut.
    auto fraction = [](float value, float origin, float size)
    { return size != 0.0f ? std::clamp((value - origin) / size, 0.0f, 1.0f) : 0.0f; };
    const float left = fraction(point.x - 1.0f, rect[0], w);
    const float right = fraction(point.x + 1.0f, rect[0], w);
    const float low = fraction(point.y - 1.0f, rect[1], h);
    const float high = fraction(point.y + 1.0f, rect[1], h);
    const float vertices[4][5] = {
        {left, low, 0.0f, 0.0f, 0.0f},
        {right, low, 0.0f, 1.0f, 0.0f},
        {right, high, 0.0f, 1.0f, 1.0f},
        {left, high, 0.0f, 0.0f, 1.0f},
    };
    PostStreamUpload(*thread, m_pointGeometry, 0, vertices, sizeof(vertices));
}

void CFogOfWarContext::Render(CRenderer& renderer)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    IRenderWorld* world = renderer.GetWorld();
    if (!m_enabled || thread == nullptr || world == nullptr || world->GetOctree() == nullptr || m_step == nullptr)
        return;
    // The counters tell how an earlier draw went: 37 of 40 items means the level is drawn again
    // this frame, 40 of 40 ends the redraw. Zero items does not count as complete, so an empty
    // result keeps trying.
    const std::int32_t items = m_stats->items.load();
    const bool drewAll = items != 0 && m_stats->drawn.load() == items;
    if (m_redraw && !drewAll)
    {
        thread->DrawTree(world->GetOctree(), m_minimapCamera, &m_minimapVisitor, *m_step, 0, 0, nullptr, nullptr);
        // The new picture covers the track, so a waiting point is dropped and the replay starts at
        // the first.
        m_nextPoint = 0;
        m_pointDrawn = false;
    }
    else
    {
        // Zeroing the counters here keeps an old complete count from ending the next redraw before
        // it has drawn anything.
        m_redraw = false;
        m_stats->items.store(0);
        m_stats->drawn.store(0);
    }
    if (m_pointDrawn)
    {
        m_pointDrawn = false;
        // Points are added one at a time, so the level and the earlier points in this target have
        // to survive.
        thread->PostSetRenderTarget(m_minimap, false, false, NO_CLEAR, 0.0f, false, false, 0);
        if (m_pointItem != nullptr)
            thread->PostRenderImmediate(*m_pointItem);
    }
    // The fog quad comes last and is posted again each frame these modes hold, since the fog can
    // change without a redraw of the level.
    if (renderer.m_viewMode == 0 && world->GetDisplayMode() == 0)
    {
        thread->PostSetRenderTarget(m_minimap, false, false, NO_CLEAR, 0.0f, false, false, 0);
        if (m_alphaQuad != nullptr && m_alphaQuad->draw != nullptr)
            thread->PostRenderImmediate(*m_alphaQuad->draw);
    }
}
