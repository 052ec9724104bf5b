/*
 * Each call goes straight to the camera with its arguments unchanged, and the far-distance results
 * are the camera's own.
 */
#include "Shell/CGameCameraLinks.h"

#include "Rendering/CGameCamera.h"

void CGameCameraLinks::SetView(const Math::FixedVector3& eye, const Math::FixedVector3& lookAt)
{
    m_camera.SetView(eye, lookAt);
}

bool CGameCameraLinks::PushFarDistance(float farDistance)
{
    return m_camera.PushFarDistance(farDistance);
}

bool CGameCameraLinks::PopFarDistance()
{
    return m_camera.PopFarDistance();
}
