/*
 * Keeps one renderer camera's projection matched to a back-buffer size asked for through a
 * callback, so no size is stored here. The constructor makes the camera and its visitor and sets
 * the projection once; later size or zoom changes take effect only when UpdateProjection runs
 * again. SetView writes to the visitor alone, and WorldToScreen joins that view with the camera's
 * projection values. The camera pointer may be null, and methods that use it test for that first.
 */
#include "Rendering/CGameCamera.h"

#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Scene/Frustum.h"

#include "Common/DebugOutput.h"

namespace
{
// Below this much wider than 4:3 a screen counts as 4:3.
constexpr float ASPECT_4_3 = 1.33333f;
constexpr float WIDE_ASPECT_MARGIN = 0.1f;
}

CGameCamera::CGameCamera(std::function<BackBuffer()> backBuffer)
    : m_camera(QelRenderer::Camera::Create()), m_visitor(std::make_unique<QelRenderer::CameraPositionVisitor>()),
      m_backBuffer(std::move(backBuffer))
{
    if (m_camera == nullptr)
    {
        Common::DebugPrint("CGameCamera: no renderer camera could be made\n");
        return;
    }
    m_camera->AddRef();
    UpdateProjection();
}

CGameCamera::~CGameCamera()
{
    m_visitor.reset();
    if (m_camera != nullptr)
        m_camera->Release();
    m_camera = nullptr;
}

CGameCamera::BackBuffer CGameCamera::ReadBackBuffer() const
{
    return m_backBuffer ? m_backBuffer() : BackBuffer{};
}

void CGameCamera::UpdateProjection()
{
    if (m_camera == nullptr)
        return;
    const BackBuffer size = ReadBackBuffer();
    if (size.height != 0)
    {
        const float aspect = static_cast<float>(size.width) / static_cast<float>(size.height);
        // 1400 x 1000 gives 1.4, which is 0.067 over 4:3 and still takes 54 degrees; 1920 x 1080
        // gives 1.778, 0.444 over, and takes 45.
        const float fieldOfView = aspect - ASPECT_4_3 < WIDE_ASPECT_MARGIN ? NARROW_FIELD_OF_VIEW : WIDE_FIELD_OF_VIEW;
        m_camera->SetAspect(aspect);
        m_camera->SetFieldOfView(fieldOfView * m_zoomFactor);
    }
    // Outside the height test, so the clip range is set even while the back buffer has no height.
    m_camera->SetClipRange(m_near, FAR_DISTANCE, false, true);
}

Math::Ray CGameCamera::ScreenToWorldRay(float pixelX, float pixelY) const
{
    const BackBuffer size = ReadBackBuffer();
    if (m_camera == nullptr || size.width == 0 || size.height == 0)
        return {};
    // The pick ray takes fractions of the screen, so pixel 960 of a width of 1920 goes in as 0.5;
    // the zero test above guards these divisions.
    return m_camera->ComputePickRay(pixelX / static_cast<float>(size.width), pixelY / static_cast<float>(size.height));
}

void CGameCamera::WorldToScreen(const Math::FixedVector3& point, float& outPixelX, float& outPixelY) const
{
    outPixelX = 0.0f;
    outPixelY = 0.0f;
    if (m_camera == nullptr)
        return;
    const BackBuffer size = ReadBackBuffer();
    const QelRenderer::CameraPositionVisitor::ScreenPoint screen =
        m_visitor->ProjectToScreen(m_camera->GetProjectionValues(), point);
    outPixelX = screen.x * static_cast<float>(size.width);
    outPixelY = screen.y * static_cast<float>(size.height);
}

void CGameCamera::SetView(const Math::FixedVector3& eye, const Math::FixedVector3& lookAt)
{
    m_visitor->SetPosition(eye);
    m_visitor->SetTarget(lookAt);
    // The projection to the screen reads the visitor's own view: it follows the look-at the camera will take.
    m_visitor->SetView(QelRenderer::LookAtRotation(QelRenderer::FixedDifference(lookAt, eye), m_visitor->up,
                                                   m_visitor->rightHanded != 0));
}

bool CGameCamera::PushFarDistance(float farDistance)
{
    if (m_camera == nullptr || m_savedFarCount >= MAX_SAVED_FAR)
        return false;
    // Both planes are read back from the camera, so the near plane in use survives the change.
    // With 180 in use, pushing 60 stores 180 and the next pop restores it.
    const QelRenderer::ProjectionValues values = m_camera->GetProjectionValues();
    m_savedFar[m_savedFarCount++] = values.farPlane;
    m_camera->SetClipRange(values.nearPlane, farDistance, false, true);
    return true;
}

bool CGameCamera::PopFarDistance()
{
    if (m_camera == nullptr || m_savedFarCount == 0)
        return false;
    const QelRenderer::ProjectionValues values = m_camera->GetProjectionValues();
    --m_savedFarCount;
    m_camera->SetClipRange(values.nearPlane, m_savedFar[m_savedFarCount], false, true);
    return true;
}
