#pragma once  // Src/Game/Rendering/CForwardAlphaContext.h
#include <cstdint>
#include <memory>
#include <vector>

#include "Rendering/CRenderContext.h"

namespace QelRenderer
{
struct RenderStepStats;
}

// What the deferred pass cannot draw: the transparent objects straight into "FINALSCENE", the mirrored scene for
// the sea's reflection into the half-size "REFLECTED" (blurred in place), the sky the sea sees into the
// 512 x 512 "WATERSKY", and the unit outlines. Main thread.
class CForwardAlphaContext : public CRenderContext
{
public:
    static constexpr std::int32_t FORWARD_ALPHA_ID = 2;
    static constexpr std::int32_t OUTLINE_ID = 8;
    static constexpr std::int32_t REFLECTED_ID = 10;
    static constexpr std::int32_t EYEFISH_SKY_ID = 11;
    static constexpr std::uint32_t WATER_SKY_SIZE = 512;

    // Makes "REFLECTED" at half the back buffer and "WATERSKY".
    explicit CForwardAlphaContext(CRenderer& renderer);
    ~CForwardAlphaContext() override;

    // The four steps, the blur material and the blur quad. True.
    bool Init(CRenderer& renderer) override;
    // Render thread: "REFLECTED" follows half the new size; "WATERSKY" keeps its size.
    bool OnResize(QelRenderer::RenderThread& thread, std::uint32_t width, std::uint32_t height) override;
    // Nothing when disabled or without octree or game camera: the sky redraw while wanted, the reflection when
    // it is on and the sea is built, the transparent objects, the outlines unless the view mode is 1.
    void Render(CRenderer& renderer) override;

    // The world replaced the sky model: "WATERSKY" is drawn until one draw has drawn every item.
    void RequestSkyRedraw() { m_skyRedraw = true; }
    bool IsSkyRedrawWanted() const { return m_skyRedraw; }

    QelRenderer::Texture* GetReflectedTarget() const { return m_reflected; }
    QelRenderer::Texture* GetWaterSkyTarget() const { return m_waterSky; }
    QelRenderer::RenderStep* GetReflectedStep() const { return m_reflectedStep.get(); }
    QelRenderer::RenderStep* GetSkyStep() const { return m_skyStep.get(); }
    QelRenderer::RenderStep* GetOutlineStep() const { return m_outlineStep.get(); }
    QelRenderer::RenderStepStats& GetSkyStats() { return *m_skyStats; }
    const ScreenQuad* GetBlurQuad() const { return m_blurQuad.get(); }
    std::uint32_t GetHalfWidth() const { return m_halfWidth; }
    std::uint32_t GetHalfHeight() const { return m_halfHeight; }
    // The names of the steps and quads the last Render posted, in order.
    const std::vector<const char*>& GetLastPosted() const { return m_posted; }

private:
    const CRenderer& m_renderer;
    std::unique_ptr<ScreenQuad> m_blurQuad;
    QelRenderer::Material* m_blurMaterial = nullptr;  // one reference
    float m_blurRadius = 0.0005f;
    float m_blurFalloff = 1.0f;
    QelRenderer::Texture* m_reflected = nullptr;
    QelRenderer::Texture* m_waterSky = nullptr;
    std::unique_ptr<QelRenderer::RenderStep> m_reflectedStep;
    std::unique_ptr<QelRenderer::RenderStep> m_skyStep;
    std::unique_ptr<QelRenderer::RenderStep> m_outlineStep;
    std::unique_ptr<QelRenderer::RenderStepStats> m_skyStats;
    bool m_skyRedraw = false;
    std::uint32_t m_halfWidth = 0;
    std::uint32_t m_halfHeight = 0;
    std::vector<const char*> m_posted;
};
