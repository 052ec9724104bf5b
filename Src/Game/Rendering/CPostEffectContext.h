#pragma once  // Src/Game/Rendering/CPostEffectContext.h
#include <cstdint>
#include <memory>

#include "Rendering/CRenderContext.h"

// Turns the deferred pass's scene into the final scene: "SCENET" drawn into "FINALSCENE" through "RenderScene"
// (with or without FXAA), and a glow: the scene's bright parts extracted into a quarter-size target, blurred and
// added back onto the final scene.
class CPostEffectContext : public CRenderContext
{
public:
    // Makes the quarter-size "GLOWINTENSITY" target; FXAA from the configuration.
    explicit CPostEffectContext(CRenderer& renderer);
    ~CPostEffectContext() override;

    bool Init(CRenderer& renderer) override;
    bool OnResize(QelRenderer::RenderThread& thread, std::uint32_t width, std::uint32_t height) override;
    // Nothing when disabled or without an octree: the scene quad into "FINALSCENE", then, with glow on, the glow
    // extracted, blurred and added.
    void Render(CRenderer& renderer) override;

    // Stores the switch and fetches "RenderScene" again for the scene quad with "USE_FXAA" 1 or 0.
    void SetFxaa(bool on);
    // Stores the four values; on the glow material once it exists.
    void SetGlow(float radius, float falloff, float intensity, float specular);
    // The pass makes no bloom material: nothing reaches a quad.
    void SetBloom(float luminance, float middleGrey, float whiteCutOff, float blurRadius, float blurFalloff);

    bool IsFxaa() const { return m_fxaa; }
    bool IsGlow() const { return m_glow; }
    void SetGlowEnabled(bool on) { m_glow = on; }
    QelRenderer::Texture* GetGlowTarget() const { return m_glowTarget; }
    QelRenderer::Material* GetGlowMaterial() const { return m_glowMaterial; }
    QelRenderer::Material* GetSceneColourMaterial() const { return m_sceneColourMaterial; }
    const ScreenQuad* GetGlowIntensityQuad() const { return m_glowIntensityQuad.get(); }
    const ScreenQuad* GetGlowBlurQuad() const { return m_glowBlurQuad.get(); }
    const ScreenQuad* GetGlowAddQuad() const { return m_glowAddQuad.get(); }
    const ScreenQuad* GetSceneQuad() const { return m_sceneQuad.get(); }
    std::uint32_t GetQuarterWidth() const { return m_quarterWidth; }
    std::uint32_t GetQuarterHeight() const { return m_quarterHeight; }

private:
    void CreateQuads(CRenderer& renderer);
    static const char* FxaaDefines(bool on) { return on ? "USE_FXAA=1" : "USE_FXAA=0"; }

    std::unique_ptr<ScreenQuad> m_glowIntensityQuad;
    std::unique_ptr<ScreenQuad> m_glowBlurQuad;
    std::unique_ptr<ScreenQuad> m_glowAddQuad;
    std::unique_ptr<ScreenQuad> m_sceneQuad;
    QelRenderer::Material* m_glowMaterial = nullptr;         // one reference
    QelRenderer::Material* m_sceneColourMaterial = nullptr;  // one reference
    QelRenderer::Material* m_bloomMaterial = nullptr;        // never made
    const CRenderer& m_renderer;
    float m_glowBlurRadius = 0.002f;
    float m_glowBlurFalloff = 1.0f;
    float m_glowIntensity = 2.0f;
    float m_glowSpecular = 1.0f;
    bool m_glow = true;
    bool m_fxaa = false;
    bool m_bloom = false;
    std::uint32_t m_quarterWidth = 0;
    std::uint32_t m_quarterHeight = 0;
    QelRenderer::Texture* m_glowTarget = nullptr;
};
