/*
 * Draws the sun's shadow cascades into one shared texture and gives the receivers what they need
 * to read it. Setup builds everything once; after that each Render call computes the splits,
 * publishes the far ones under a mutex, moves the modifier's stamp and submits the octree for each
 * cascade due that frame. On the render thread the modifier later reads the same light cameras and
 * viewports to write the receivers' parameters. The context holds references to the cameras and
 * the modifier.
 */
#include "Rendering/CCSMContext.h"

#include <cmath>
#include <cstring>
#include <new>

#include "Common/Math/Matrix4.h"
#include "Config/CGameConfig.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CSMCameraVistor.h"
#include "QelRenderer/Scene/RenderStep.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CGameCamera.h"
#include "Rendering/CRenderer.h"
#include "Rendering/PassSteps.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"

namespace
{
constexpr std::int32_t FORMAT_FLOAT = 114;
const float WHITE[4] = {1.0f, 1.0f, 1.0f, 1.0f};

QelRenderer::CameraPositionVisitor* g_firstVisitor = nullptr;
}

QelRenderer::RenderStepStats& GetCSMStatistics()
{
    // Built on the first call and kept until the process ends, so the address Setup gives to the
    // last cascade's step stays valid.
    static QelRenderer::RenderStepStats stats;
    return stats;
}

QelRenderer::CameraPositionVisitor* GetCSMCameraVisitor()
{
    return g_firstVisitor;
}

Math::FixedVector3 GetCameraPosition(const CGameCamera& camera)
{
    return camera.GetVisitor() != nullptr ? camera.GetVisitor()->position : Math::FixedVector3{};
}

Math::FixedVector3 GetCameraTarget(const CGameCamera& camera)
{
    return camera.GetVisitor() != nullptr ? camera.GetVisitor()->target : Math::FixedVector3{};
}

void Normalize2(float vector[2])
{
    // The length is taken before either component changes: (3, 4) becomes (0.6, 0.8). A zero
    // vector is not allowed, since 0 / 0 gives NaN.
    const float length = std::sqrt(vector[0] * vector[0] + vector[1] * vector[1]);
    vector[0] /= length;
    vector[1] /= length;
}

std::array<float, 2> RotateVector2(const Math::Quaternion& rotation, float x, float y)
{
    // The turned z is dropped, so a rotation that tips the vector out of the xy plane shortens the
    // result. A half turn about z takes (1, 2) to (-1, -2).
    const Math::LocalVector3 turned = rotation.Rotate({x, y, 0.0f});
    return {turned.x, turned.y};
}

CCSMContext::CCSMContext() = default;

CCSMContext::~CCSMContext()
{
    // Runs over every slot, not just m_cascadeCount of them, because SetCascadeCount can change
    // the count after Setup; unused slots are null.
    for (std::int32_t i = 0; i < MAX_CASCADES; ++i)
    {
        m_steps[i].reset();
        if (m_cameras[i] != nullptr)
            m_cameras[i]->Release();
        m_cameras[i] = nullptr;
        // Compared before the reset, while the address is still known; otherwise g_firstVisitor
        // would be left pointing at a freed visitor. A pointer published by another context is
        // left alone.
        if (g_firstVisitor == m_visitors[i].get())
            g_firstVisitor = nullptr;
        m_visitors[i].reset();
    }
    if (m_modifier != nullptr)
        m_modifier->Release();
}

std::int32_t CCSMContext::ResolutionForQuality(std::int32_t quality)
{
    switch (quality)
    {
    case 0:
        return 256;
    case 1:
        return 512;
    case 2:
        return 1024;
    case 3:
        return 2048;
    default:
        return 512;
    }
}

void CCSMContext::Setup(CRenderer& renderer)
{
    m_antiFlicker = QelRenderer::CSMCameraVistor::FLICKER_EXACT;
    SetCascadeCount(2);
    m_resolution = ResolutionForQuality(CGameConfig::Get().m_video.shadowQuality);
    ComputeViewports();
    // Follows the layout of ComputeViewports: two cascades are stacked, three or four need two
    // columns. Two cascades at quality 2 make 1024 x 2048.
    m_atlasWidth = m_cascadeCount >= 3 ? 2 * m_resolution : m_resolution;
    m_atlasHeight = m_cascadeCount >= 2 ? 2 * m_resolution : m_resolution;

    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    QelRenderer::Bucket* bucket = thread != nullptr ? thread->GetDefaultBucket() : nullptr;
    // Without a bucket the steps, cameras and modifier stay null.
    if (bucket == nullptr)
        return;
    m_shadowTexture = bucket->CreateTexture(NamedTextureDesc(*bucket, "CSM", "CSM"), FORMAT_FLOAT, static_cast<std::uint32_t>(m_atlasWidth),
                                            static_cast<std::uint32_t>(m_atlasHeight), 1, true, true, true, false,
                                            false, false, false);
    QelRenderer::EffectCompiler* depth = bucket->GetEffect("Depth", nullptr, false);
    for (std::int32_t i = 0; i < m_cascadeCount; ++i)
    {
        m_steps[i] = MakePassStep("ShadowDepth", SHADOW_DEPTH_ID, m_shadowTexture, WHITE, true, depth);
        m_cameras[i] = QelRenderer::Camera::Create();
        if (m_cameras[i] != nullptr)
            m_cameras[i]->AddRef();
        m_visitors[i] = std::make_unique<QelRenderer::CameraPositionVisitor>();
        const Viewport& v = m_viewports[i];
        m_steps[i]->SetViewport(v[0], v[1], v[2], v[3]);
        if (i == m_cascadeCount - 1)
            m_steps[i]->SetStats(&GetCSMStatistics());
        thread->RegisterRenderStep(*m_steps[i]);
    }
    g_firstVisitor = m_visitors[0].get();
    m_modifier = NewCSMModifier();
    if (m_modifier != nullptr)
    {
        m_modifier->AddRef();
        // One slot more than the maximum, zero-filled, so the list ends in null even with four
        // cascades; the modifier stops copying at the first null.
        QelRenderer::Camera* cameras[MAX_CASCADES + 1] = {};
        for (std::int32_t i = 0; i < m_cascadeCount; ++i)
            cameras[i] = m_cameras[i];
        m_modifier->Setup(m_cascadeCount, m_resolution, this, cameras, m_viewports.data());
    }
}

void CCSMContext::ComputeSplits(float nearValue, float farValue)
{
    m_farSplits.fill(farValue);
    const float count = static_cast<float>(m_cascadeCount);
    auto split = [&](float t)
    {
        // nearValue must be above zero, as it divides here. For 10 to 50 and two cascades, t = 0.5
        // gives 22.36 logarithmic and 30 uniform, blended to 22.36 + 0.25 * 7.64 = 24.27, so the
        // slices are 10 to 24.27 and 24.27 to 50.
        const float logarithmic = nearValue * std::pow(farValue / nearValue, t);
        const float uniform = nearValue + t * (farValue - nearValue);
        return logarithmic + 0.25f * (uniform - logarithmic);
    };
    for (std::int32_t i = 0; i < m_cascadeCount; ++i)
    {
        // A far split uses the same t as the next near split, so the slices meet without gap or
        // overlap.
        m_nearSplits[i] = split(static_cast<float>(i) / count);
        m_farSplits[i] = split(static_cast<float>(i + 1) / count);
    }
}

void CCSMContext::ComputeViewports()
{
    m_viewports = {};
    switch (m_cascadeCount)
    {
    case 1:
        m_viewports[0] = {0.0f, 0.0f, 1.0f, 1.0f};
        break;
    case 2:
        m_viewports[0] = {0.0f, 0.0f, 0.5f, 1.0f};
        m_viewports[1] = {0.5f, 0.0f, 1.0f, 1.0f};
        break;
    case 3:
        m_viewports[0] = {0.0f, 0.0f, 0.5f, 1.0f};
        m_viewports[1] = {0.5f, 0.0f, 1.0f, 0.5f};
        m_viewports[2] = {0.5f, 0.5f, 1.0f, 1.0f};
        break;
    case 4:
        m_viewports[0] = {0.0f, 0.0f, 0.5f, 0.5f};
        m_viewports[1] = {0.0f, 0.5f, 0.5f, 1.0f};
        m_viewports[2] = {0.5f, 0.0f, 1.0f, 0.5f};
        m_viewports[3] = {0.5f, 0.5f, 1.0f, 1.0f};
        break;
    default:
        break;
    }
}

std::array<float, 4> CCSMContext::GetFarVector() const
{
    std::lock_guard<std::mutex> lock(m_farMutex);
    return m_farVector;
}

void CCSMContext::Render(CRenderer& renderer)
{
    QelRenderer::RenderThread* thread = renderer.GetRenderThread();
    IRenderWorld* world = renderer.GetWorld();
    const PassCamera game = renderer.GetGameCamera();
    if (!m_enabled || thread == nullptr || world == nullptr || world->GetOctree() == nullptr ||
        game.camera == nullptr || game.visitor == nullptr)
        return;
    ComputeSplits(10.0f, 50.0f);
    {
        // The frame material declares no "CSMFAR": the receivers get the splits through the modifier.
        std::lock_guard<std::mutex> lock(m_farMutex);
        m_farVector = m_farSplits;
    }
    // Counted before the loop, so the first frame is number 1, which is odd, and draws all
    // cascades; frame 2 draws cascade 0 alone.
    ++m_frameCounter;
    if (m_modifier != nullptr)
        m_modifier->MarkFrameChanged();
    // Toward the sun, as the world holds it and the sun's shader lights by it.
    float light[3];
    world->GetLightDirection(light);
    const QelRenderer::ProjectionValues projection = game.camera->GetProjectionValues();
    for (std::int32_t i = 0; i < m_cascadeCount; ++i)
    {
        if (i != 0 && (m_frameCounter & 1) == 0)
            continue;
        if (m_steps[i] == nullptr || m_cameras[i] == nullptr)
            continue;
        QelRenderer::CSMCameraVistor visitor;
        visitor.lightDirection = {light[0], light[1], light[2]};
        visitor.cameraPosition = game.visitor->position.ToLocal();
        visitor.cameraTarget = game.visitor->target.ToLocal();
        visitor.fieldOfView = game.camera->GetFieldOfView();
        visitor.aspect = game.camera->GetAspect();
        visitor.cameraFar = projection.farPlane;
        visitor.splitNear = m_nearSplits[i];
        visitor.splitFar = m_farSplits[i];
        visitor.antiFlicker = m_antiFlicker;
        visitor.resolution = m_resolution;
        visitor.cascadeIndex = i;
        thread->DrawTree(world->GetOctree(), m_cameras[i], &visitor, *m_steps[i], 1, 1, nullptr, nullptr);
    }
}

CCSMModifier* NewCSMModifier()
{
    return new (std::nothrow) CCSMModifier();
}

std::uint32_t CCSMModifier::GetTypeId() const
{
    static const std::uint32_t ID = QelRenderer::NameHash("CCSMModifier");
    return ID;
}

std::int32_t CCSMModifier::GetChangeStamp(std::int32_t /*kind*/) const
{
    // The sum moves when either the base counter or the frame stamp moves. Relaxed order only
    // makes the count atomic; the far splits are guarded by their own mutex.
    return GetChangeCounter() + m_frameStamp.load(std::memory_order_relaxed);
}

void CCSMModifier::Setup(std::int32_t cascadeCount, std::int32_t resolution, const CCSMContext* context,
                         QelRenderer::Camera* const* cameras, const CCSMContext::Viewport* viewports)
{
    m_cascadeCount = cascadeCount;
    m_resolution = resolution;
    m_context = context;
    m_cameraCount = 0;
    // The bound is tested before the element is read. The camera pointers are borrowed without a
    // reference, as is m_context, so both must outlive their use here.
    while (cameras != nullptr && m_cameraCount < CCSMContext::MAX_CASCADES && cameras[m_cameraCount] != nullptr)
    {
        m_cameras[m_cameraCount] = cameras[m_cameraCount];
        m_viewports[m_cameraCount] = viewports[m_cameraCount];
        ++m_cameraCount;
    }
}

Math::Matrix4 CCSMModifier::CascadeMatrix(const QelRenderer::Camera& camera, const CCSMContext::Viewport& viewport)
{
    // The viewport is top, left, bottom, right, so u comes from entries 1 and 3 and v from 0 and
    // 2. For {0.5, 0, 1, 1}, du = 0.5, dv = 0.25, cu = 0.5 and cv = 0.75.
    const float du = (viewport[3] - viewport[1]) / 2.0f;
    const float dv = (viewport[2] - viewport[0]) / 2.0f;
    const float cu = viewport[1] + du;
    const float cv = viewport[0] + dv;
    Math::Matrix4 bias;
    // Maps clip x and y from -1..1 into the rectangle and leaves depth unchanged. Clip y points up
    // and texture v down, hence the minus: in that example clip (-1, 1) lands on u = 0, v = 0.5,
    // the rectangle's top left corner.
    bias.m = {{{du, 0.0f, 0.0f, cu}, {0.0f, -dv, 0.0f, cv}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f}}};
    const Math::Matrix4 world = OriginRelativeWorldMatrix(camera);
    return Math::MultiplyMatrix4(
        Math::MultiplyMatrix4(Math::MultiplyMatrix4(bias, camera.GetProjection()), camera.GetView()), world);
}

bool CCSMModifier::WriteParameters(void* /*context*/, const QelRenderer::ParameterTarget& target,
                                   std::uintptr_t /*word0*/, std::uintptr_t /*word1*/)
{
    if (m_context != nullptr)
        if (std::uint8_t* far = ParameterIn(target, "SHADOWFAR", 4 * sizeof(float)))
        {
            const std::array<float, 4> values = m_context->GetFarVector();
            std::memcpy(far, values.data(), sizeof(values));
        }
    // The smaller count wins, so the loop reads only cameras that Setup copied.
    const std::int32_t count = std::min(m_cascadeCount, m_cameraCount);
    for (std::int32_t i = 0; i < count; ++i)
    {
        const CCSMContext::Viewport& v = m_viewports[i];
        const float du = (v[3] - v[1]) / 2.0f;
        const float dv = (v[2] - v[0]) / 2.0f;
        const std::uint32_t index = static_cast<std::uint32_t>(i);
        // The size asked for reaches to the end of element i, because the write lands there:
        // cascade 1 asks for 32 bytes and fills bytes 16 to 31.
        if (std::uint8_t* viewport = ParameterIn(target, "SHADOWVIEWPORT", (index + 1) * 4 * sizeof(float)))
        {
            const float values[4] = {v[1] + du, v[0] + dv, du, dv};
            std::memcpy(viewport + index * sizeof(values), values, sizeof(values));
        }
        if (std::uint8_t* matrix = ParameterIn(target, "CSMMATRIX", (index + 1) * 16 * sizeof(float)))
        {
            const Math::Matrix4 value = CascadeMatrix(*m_cameras[i], v);
            std::memcpy(matrix + index * 16 * sizeof(float), value.m.data(), 16 * sizeof(float));
        }
    }
    return true;
}

bool CCSMModifier::Accept(QelRenderer::PropertyVisitor& visitor)
{
    return visitor.VisitModifier(this);
}
