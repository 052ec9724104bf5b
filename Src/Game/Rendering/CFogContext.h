#pragma once  // Src/Game/Rendering/CFogContext.h
#include <cstdint>
#include <memory>
#include <vector>

#include "Rendering/CRenderContext.h"

// The level's fog over the final scene: a height-based global fog and the level's volumetric fog objects after
// the scene's depth ("FinalZ" with its sub-steps "GlobalFog" then "VolumetricFog"), then the exploration fog
// from the fog-of-war maps. It owns the frame-wide "FOGSTART" and "FOGEXTENT". Main thread.
class CFogContext : public CRenderContext
{
public:
    static constexpr std::int32_t FINAL_Z_ID = 4;
    static constexpr std::int32_t FOG_ID = 9;

    explicit CFogContext(CRenderer& renderer);
    ~CFogContext() override;

    // The steps, the quads and the default fog values. True.
    bool Init(CRenderer& renderer) override;
    // Render thread: both quads' offsets for the size.
    bool OnResize(QelRenderer::RenderThread& thread, std::uint32_t width, std::uint32_t height) override;
    // With volumetric fog on, octree and game camera: "FinalZ" and its sub-steps; outside editor mode with view
    // mode 0 and display mode 0 also "ExplorationFog". The enabled flag is not consulted.
    void Render(CRenderer& renderer) override;

    // "FOGSTART" and "FOGEXTENT" on the frame material, "GLOBALFOG_FADEDIST", "GLOBALFOG_MAXALPHA" and
    // "GLOBALFOG_HEIGHT" on the global-fog material; each value goes to the render thread as its own visitor, in
    // this order; nothing for a material that does not exist.
    void SetFog(float height, float maxAlpha, float fadeDistance, float fogStart, float fogExtent);

    QelRenderer::Material* GetGlobalFogMaterial() const { return m_globalFogMaterial; }
    const ScreenQuad* GetGlobalFogQuad() const { return m_globalFogQuad.get(); }
    const ScreenQuad* GetExplorationFogQuad() const { return m_explorationFogQuad.get(); }
    QelRenderer::RenderStep* GetGlobalFogStep() const { return m_globalFogStep.get(); }
    QelRenderer::RenderStep* GetExplorationFogStep() const { return m_explorationFogStep.get(); }
    void SetVolumetricFog(bool on) { m_volumetricFog = on; }
    // The names of the steps the last Render posted, in order.
    const std::vector<const char*>& GetLastPosted() const { return m_posted; }

private:
    void CreateQuads(CRenderer& renderer);

    const CRenderer& m_renderer;
    std::unique_ptr<QelRenderer::RenderStep> m_volumetricStep;
    std::unique_ptr<QelRenderer::RenderStep> m_globalFogStep;
    std::unique_ptr<QelRenderer::RenderStep> m_explorationFogStep;
    std::unique_ptr<ScreenQuad> m_globalFogQuad;
    std::unique_ptr<ScreenQuad> m_explorationFogQuad;
    bool m_volumetricFog = true;
    QelRenderer::Material* m_globalFogMaterial = nullptr;  // one reference
    std::vector<const char*> m_posted;
};
