#pragma once  // Src/Game/Rendering/CDeferredContext.h
#include <array>
#include <cstdint>
#include <memory>

#include "Rendering/CRenderContext.h"

// The G-buffer pass: draws the scene's depth, albedo and (with deferred shading) normals, lights them with the
// sun, composes the lit scene (tone mapping, colour transforms, the pause effect) into "SCENET", and at the end
// of the frame presents "FINALSCENE" to the back buffer through the gamma quad. Its targets are the ones the other
// passes, the step modifiers and the GUI draw into or read from.
class CDeferredContext : public CRenderContext
{
public:
    static constexpr std::int32_t ZPREPASS_ID = 13;
    static constexpr std::int32_t DEFERRED_ID = 5;
    static constexpr std::int32_t DECALS_ID = 15;
    static constexpr std::int32_t SHADOW_ID = 12;
    static constexpr std::int32_t LIGHT_ID = 14;
    static constexpr float DEFAULT_TONE_MAPPING = 0.7f;

    enum Target : int
    {
        TARGET_DEPTH,
        TARGET_ALBEDO,
        TARGET_NORMAL,
        TARGET_LIGHT,
        TARGET_SHADOW,
        TARGET_SCENE,
        TARGET_FINAL,
        TARGET_COUNT
    };
    enum Step : int
    {
        STEP_LIGHT_PRE_PASS,
        STEP_DECALS,
        STEP_ZPREPASS,
        STEP_DIR_LIGHT,
        STEP_SHADOW,
        STEP_SOFT_SHADOW,
        STEP_RENDER_SCENE,
        STEP_COUNT
    };

    // Creates the targets in the renderer's default bucket at its back-buffer size (the light and shadow targets
    // only with deferred shading), the blank normal texture and the "DIFFUSE" alias of the scene target.
    explicit CDeferredContext(CRenderer& renderer);
    ~CDeferredContext() override;

    // The quads, then the steps; true.
    bool Init(CRenderer& renderer) override;
    bool OnResize(QelRenderer::RenderThread& thread, std::uint32_t width, std::uint32_t height) override;
    // With an octree and a game camera, culls and draws "ZPrePass" with the whole chain of sub-steps.
    void Render(CRenderer& renderer) override;
    // Binds the back buffer without clearing and draws "FINALSCENE" through the gamma quad.
    virtual void Present(CRenderer& renderer);

    // "GAMMA" = log((g - 0.5) 0.75 + 0.5) / log(0.5); nothing before the gamma material exists.
    void SetGamma(float gamma);
    // Stores the exposure; "TONEMAPPINGSETTING" = (exposure, white, 0, 1) once the scene material exists.
    void SetToneMapping(float exposure);
    // A 3 x 3 matrix row by row into the upper-left block of a 4 x 4 identity: "COLORTRANSFORMB" for index 0,
    // "COLORTRANSFORMA" for index 1. Nothing without the scene material.
    void SetColorTransform(const float matrix[9], int index);
    // "HIGHCONTRAST" on the scene material, written by a render-thread worker.
    void SetHighContrast(float value);
    // "BLURRADIUS" and "BLURFALLOFF" on the shadow blur material when it exists.
    void SetBlur(float radius, float falloff);

    QelRenderer::Texture* GetTarget(Target target) const { return m_targets[target]; }
    QelRenderer::Texture* GetBlankNormal() const { return m_blankNormal; }
    QelRenderer::Texture* GetDiffuseAlias() const { return m_diffuseAlias; }
    // The step of that slot; null for the steps deferred shading off leaves out.
    QelRenderer::RenderStep* GetPassStep(Step step) const { return m_steps[step].get(); }
    QelRenderer::Material* GetGammaMaterial() const { return m_gammaMaterial; }
    QelRenderer::Material* GetSceneMaterial() const { return m_sceneMaterial; }
    QelRenderer::Material* GetBlurMaterial() const { return m_blurMaterial; }
    const ScreenQuad* GetGammaQuad() const { return m_gammaQuad.get(); }
    const ScreenQuad* GetSceneQuad() const { return m_sceneQuad.get(); }
    const ScreenQuad* GetLightQuad() const { return m_lightQuad.get(); }
    const ScreenQuad* GetShadowBlurQuad() const { return m_shadowBlurQuad.get(); }
    bool AreQuadsPending() const { return m_quadsPending; }
    float GetExposure() const { return m_exposure; }

private:
    void CreateScreenQuads(CRenderer& renderer);
    void CreateSteps(CRenderer& renderer);

    std::array<QelRenderer::Texture*, TARGET_COUNT> m_targets{};
    QelRenderer::Texture* m_blankNormal = nullptr;
    QelRenderer::Texture* m_diffuseAlias = nullptr;
    QelRenderer::Material* m_blurMaterial = nullptr;   // one reference
    QelRenderer::Material* m_sceneMaterial = nullptr;  // one reference
    QelRenderer::Material* m_gammaMaterial = nullptr;  // one reference
    std::unique_ptr<ScreenQuad> m_lightQuad;
    std::unique_ptr<ScreenQuad> m_shadowBlurQuad;
    std::unique_ptr<ScreenQuad> m_sceneQuad;
    std::unique_ptr<ScreenQuad> m_shadowPrePassQuad;  // made with the cascade pass
    std::unique_ptr<ScreenQuad> m_gammaQuad;
    std::array<std::unique_ptr<QelRenderer::RenderStep>, STEP_COUNT> m_steps;
    const CRenderer& m_renderer;
    QelRenderer::RenderThread* m_thread = nullptr;
    bool m_deferredShading = false;
    bool m_softShadow = false;
    bool m_quadsPending = true;
    float m_exposure = DEFAULT_TONE_MAPPING;
    float m_white = DEFAULT_TONE_MAPPING;
};
