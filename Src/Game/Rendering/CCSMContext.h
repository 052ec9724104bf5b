#pragma once  // Src/Game/Rendering/CCSMContext.h
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Common/Math/FixedVector3.h"
#include "Common/Math/Quaternion.h"
#include "QelRenderer/Scene/PropertyModifier.h"
#include "Rendering/CRenderContext.h"

namespace QelRenderer
{
struct RenderStepStats;
}
class CCSMModifier;
class CGameCamera;

// The sun's cascaded shadow maps: the view in front of the game camera cut into depth slices, each drawn from the
// light into its own rectangle of the "CSM" texture. Setup makes the texture and per cascade one "ShadowDepth"
// step, light camera and camera visitor; every frame the splits are computed and each cascade drawn (cascade 0
// every frame, the others on odd frames). Main thread, except GetFarVector (any thread).
class CCSMContext : public CRenderContext
{
public:
    static constexpr std::int32_t MAX_CASCADES = 4;
    static constexpr std::int32_t SHADOW_DEPTH_ID = 3;
    using Viewport = std::array<float, 4>;  // top, left, bottom, right, fractions of the texture

    CCSMContext();
    // Every cascade's step, camera reference and visitor; the modifier's reference.
    ~CCSMContext() override;

    // Two cascades at the configured shadow quality: the texture, steps, cameras, visitors and the modifier;
    // publishes the first cascade's visitor. Once, after construction.
    void Setup(CRenderer& renderer);
    // The splits of [nearValue, farValue]: three quarters logarithmic, one quarter uniform; far splits past the
    // cascade count stay farValue.
    void ComputeSplits(float nearValue, float farValue);
    // The rectangles of the cascade count's layout; zero past the count.
    void ComputeViewports();
    // Nothing when disabled, without octree or game camera: the splits of 10 to 50, the far vector published,
    // the frame counted, then the cascades drawn.
    void Render(CRenderer& renderer) override;

    // The resolution of one cascade for a shadow quality: 0 to 3 give 256 to 2048, anything else 512.
    static std::int32_t ResolutionForQuality(std::int32_t quality);

    void SetCascadeCount(std::int32_t count) { m_cascadeCount = count > MAX_CASCADES ? MAX_CASCADES : count; }
    std::int32_t GetCascadeCount() const { return m_cascadeCount; }
    std::int32_t GetResolution() const { return m_resolution; }
    std::int32_t GetAtlasWidth() const { return m_atlasWidth; }
    std::int32_t GetAtlasHeight() const { return m_atlasHeight; }
    std::int32_t GetFrameCounter() const { return m_frameCounter; }
    const Viewport& GetViewport(std::int32_t cascade) const { return m_viewports[cascade]; }
    float GetNearSplit(std::int32_t cascade) const { return m_nearSplits[cascade]; }
    float GetFarSplit(std::int32_t cascade) const { return m_farSplits[cascade]; }
    // The far splits as last published by Render, copied whole under the lock. Any thread.
    std::array<float, 4> GetFarVector() const;
    QelRenderer::Texture* GetShadowTexture() const { return m_shadowTexture; }
    QelRenderer::RenderStep* GetCascadeStep(std::int32_t cascade) const { return m_steps[cascade].get(); }
    QelRenderer::Camera* GetCascadeCamera(std::int32_t cascade) const { return m_cameras[cascade]; }
    CCSMModifier* GetModifier() const { return m_modifier; }
    void SetAntiFlicker(std::int32_t mode) { m_antiFlicker = mode; }
    std::int32_t GetAntiFlicker() const { return m_antiFlicker; }

private:
    std::int32_t m_cascadeCount = 0;
    QelRenderer::Texture* m_shadowTexture = nullptr;
    std::array<std::unique_ptr<QelRenderer::RenderStep>, MAX_CASCADES> m_steps;
    std::array<QelRenderer::Camera*, MAX_CASCADES> m_cameras{};  // one reference each
    std::array<std::unique_ptr<QelRenderer::CameraPositionVisitor>, MAX_CASCADES> m_visitors;
    std::int32_t m_atlasWidth = 0;
    std::int32_t m_atlasHeight = 0;
    std::int32_t m_resolution = 0;
    std::int32_t m_frameCounter = 0;
    std::array<Viewport, MAX_CASCADES> m_viewports{};
    mutable std::mutex m_farMutex;
    std::array<float, 4> m_farVector{};  // under m_farMutex: the render thread's modifier reads it
    std::array<float, 4> m_nearSplits{};
    std::array<float, 4> m_farSplits{};
    CCSMModifier* m_modifier = nullptr;  // one reference
    std::int32_t m_antiFlicker = 1;
};

// Gives the shadow receivers what they need to read the "CSM" texture: per cascade "CSMMATRIX" (light clip space
// biased into the cascade's rectangle) and "SHADOWVIEWPORT" (centre and half extent), and the far splits as
// "SHADOWFAR". Written on the render thread while drawing.
class CCSMModifier : public QelRenderer::PropertyModifier
{
public:
    ~CCSMModifier() override = default;
    std::uint32_t GetTypeId() const override;
    // Stores count and resolution and the context, and copies the cameras (up to the null entry, at most four)
    // with one viewport each.
    void Setup(std::int32_t cascadeCount, std::int32_t resolution, const CCSMContext* context,
               QelRenderer::Camera* const* cameras, const CCSMContext::Viewport* viewports);
    // The parameters the layout has (the others are skipped); true.
    bool WriteParameters(void* context, const QelRenderer::ParameterTarget& target, std::uintptr_t word0,
                         std::uintptr_t word1) override;
    bool Accept(QelRenderer::PropertyVisitor& visitor) override;

    // The same for both kinds, so the values stay in a Property's static buffer; it moves with MarkFrameChanged.
    std::int32_t GetChangeStamp(std::int32_t kind) const override;
    // What the receivers are given has moved: the pass places the cascade cameras and publishes the far splits
    // every frame, while a Property writes a modifier again only once its stamp has moved. Any thread.
    void MarkFrameChanged() { m_frameStamp.fetch_add(1, std::memory_order_relaxed); }

    // The matrix of one cascade: bias x projection x view x the camera's origin-relative world matrix.
    static Math::Matrix4 CascadeMatrix(const QelRenderer::Camera& camera, const CCSMContext::Viewport& viewport);

    std::int32_t GetCascadeCount() const { return m_cascadeCount; }
    std::int32_t GetCameraCount() const { return m_cameraCount; }

private:
    std::array<QelRenderer::Camera*, CCSMContext::MAX_CASCADES> m_cameras{};
    std::array<CCSMContext::Viewport, CCSMContext::MAX_CASCADES> m_viewports{};
    const CCSMContext* m_context = nullptr;
    std::int32_t m_cascadeCount = 0;
    std::int32_t m_resolution = 0;
    std::int32_t m_cameraCount = 0;
    std::atomic<std::int32_t> m_frameStamp{0};
};

// A new modifier with its fields zero (no reference taken); null when memory is exhausted.
CCSMModifier* NewCSMModifier();

// The first cascade's camera visitor of the running cascade pass, for the screens that place it themselves;
// null while none exists. Main thread.
QelRenderer::CameraPositionVisitor* GetCSMCameraVisitor();

// The game camera's position and look-at target.
Math::FixedVector3 GetCameraPosition(const CGameCamera& camera);
Math::FixedVector3 GetCameraTarget(const CGameCamera& camera);

// Divides both components by the vector's length.
void Normalize2(float vector[2]);

// The 2D vector (x, y) turned by the quaternion as the pure quaternion (x, y, 0, 0): q v q*, its x and y (an
// offset under a rotated parent). [Limit: unit quaternion] otherwise the vector is scaled too.
std::array<float, 2> RotateVector2(const Math::Quaternion& rotation, float x, float y);

// The process-wide draw statistics of the last cascade's step.
QelRenderer::RenderStepStats& GetCSMStatistics();
