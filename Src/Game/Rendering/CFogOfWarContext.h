#pragma once  // Src/Game/Rendering/CFogOfWarContext.h
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "Rendering/CRenderContext.h"
#include "Rendering/RendererViews.h"

namespace DataSheetSerializer
{
class ISerializer;
class ReadSerializer;
}
namespace QelRenderer
{
class DrawGeometry;
struct RenderStepStats;
}

// The fog of war: two 256 x 256 density maps of the level (0 revealed, 255 fogged), the current one (what the
// units see now) and the explored one (what any unit has ever seen), computed from the world's reveal circles
// and handed to the shaders as "FOGOFWAR" (second byte of a texel explored, third current). It also draws the
// minimap: the level seen from above into the 1024 x 1024 "DIFFUSE" target, the track points over it, the fog
// over that. Main thread.
class CFogOfWarContext : public CRenderContext
{
public:
    static constexpr std::int32_t MAP_SIZE = 256;
    static constexpr std::size_t MAP_BYTES = 65536;
    static constexpr std::int32_t MINIMAP_ID = 20;
    static constexpr std::uint32_t MINIMAP_SIZE = 1024;
    // A saved block: the explored map, the point count, 8 bytes per point.
    static constexpr std::size_t POINT_BYTES = 8;

    // How a circle of radius r becomes a fade: fully revealed within scale r + innerAdd, fogged from
    // scale r + outerAdd on.
    struct RadiusRule
    {
        float scale = 1.0f;
        float innerAdd = 0.0f;
        float outerAdd = 0.0f;
    };
    struct PathPoint
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    explicit CFogOfWarContext(CRenderer& renderer);
    ~CFogOfWarContext() override;

    // The textures (no "FOGOFWAR" in editor mode), the minimap camera at the default bounds, the step, the fog
    // alpha quad and the maps (current all 0, explored all 255, uploaded). True.
    bool Init(CRenderer& renderer) override;
    // Draws the next track point into its quad; recomputes the maps when the world flags a change (and clears
    // the flag).
    void Update(const Common::Dt& dt) override;
    // Nothing when disabled or without octree: the minimap redraw, the track point, the fog over the minimap.
    void Render(CRenderer& renderer) override;

    // The minimap camera over {b0, b1, b2, b3} = {min x, min y, max x, max y}; the minimap is redrawn.
    void SetMapBounds(float b0, float b1, float b2, float b3);
    // Appends the point unless one lies closer than minDistance; false when dropped.
    bool AddPathPoint(float x, float y, float minDistance);
    // The minimap is redrawn; with clearExplored the points are dropped and the explored map is all 255.
    void Reset(bool clearExplored);
    // The explored map, the point count (32-bit) and the points.
    void Save(DataSheetSerializer::ISerializer& writer) const;
    // Reads a block written by Save. A truncated block or a count below 0 or past the bytes left refuses the
    // block (false, one log line) and changes nothing; else the explored map and the points are replaced and the
    // minimap is redrawn.
    bool Load(DataSheetSerializer::ReadSerializer& reader);

    // Fills the current map (255 when active, else 0); when active, lowers the explored map to the circles'
    // explored fade and computes the current map; uploads. Active: circles given and enabled.
    void UpdateFogMaps(std::span<const FogCircle> circles, const float rect[4], bool enabled);
    // Lowers the bytes of a width x height block (rows stride bytes apart) over the rectangle {x0, y0, x1, y1}
    // to each circle's fade by the rule, splitting down to 4 x 4 leaves and skipping the blocks no circle reaches.
    static void ComputeFogMap(const float rect[4], std::span<const FogCircle> circles, std::uint8_t* block,
                              std::int32_t width, std::int32_t height, std::int32_t stride, const RadiusRule& rule);
    // The same result texel by texel without the split (for comparison).
    static void ComputeFogMapPerTexel(const float rect[4], std::span<const FogCircle> circles, std::uint8_t* block,
                                      std::int32_t width, std::int32_t height, std::int32_t stride,
                                      const RadiusRule& rule);

    // The rules of the level (defaults: current 1, -4, 0 and explored 2.5, 0, 8).
    void SetRadiusRules(const RadiusRule& current, const RadiusRule& explored);
    const RadiusRule& GetCurrentRule() const { return m_currentRule; }
    const RadiusRule& GetExploredRule() const { return m_exploredRule; }

    std::span<const std::uint8_t> GetCurrentMap() const { return {m_maps.data(), MAP_BYTES}; }
    std::span<const std::uint8_t> GetExploredMap() const { return {m_maps.data() + MAP_BYTES, MAP_BYTES}; }
    const std::vector<PathPoint>& GetPathPoints() const { return m_points; }
    std::size_t GetNextPoint() const { return m_nextPoint; }
    bool IsPointDrawn() const { return m_pointDrawn; }
    bool IsRedrawWanted() const { return m_redraw; }
    QelRenderer::Texture* GetFogTexture() const { return m_fogTexture; }
    QelRenderer::Texture* GetMinimapTexture() const { return m_minimap; }
    QelRenderer::Camera* GetMinimapCamera() const { return m_minimapCamera; }
    const QelRenderer::CameraPositionVisitor& GetMinimapVisitor() const { return m_minimapVisitor; }
    QelRenderer::RenderStepStats& GetMinimapStats() { return *m_stats; }
    const ScreenQuad* GetAlphaQuad() const { return m_alphaQuad.get(); }
    QelRenderer::DrawGeometry* GetPointItem() const { return m_pointItem; }

private:
    void Upload();
    void DrawPathPoint(const PathPoint& point);

    CRenderer& m_renderer;
    bool m_redraw = true;
    std::vector<PathPoint> m_points;
    std::size_t m_nextPoint = 0;
    bool m_pointDrawn = false;
    std::vector<std::uint8_t> m_maps;  // current map, then explored map
    RadiusRule m_currentRule{1.0f, -4.0f, 0.0f};
    RadiusRule m_exploredRule{2.5f, 0.0f, 8.0f};
    QelRenderer::Camera* m_minimapCamera = nullptr;  // one reference
    QelRenderer::CameraPositionVisitor m_minimapVisitor;
    QelRenderer::Texture* m_fogTexture = nullptr;
    QelRenderer::Texture* m_minimap = nullptr;
    QelRenderer::DrawGeometry* m_pointItem = nullptr;
    QelRenderer::Geometry* m_pointGeometry = nullptr;
    std::unique_ptr<ScreenQuad> m_alphaQuad;
    std::unique_ptr<QelRenderer::RenderStepStats> m_stats;
};
