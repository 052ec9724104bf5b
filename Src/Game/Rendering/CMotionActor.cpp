#include "Rendering/CMotionActor.h"

#include "QelRenderer/Scene/Link.h"

CMotionActor::CMotionActor(CGameMotionActor* owner, QelRenderer::Link* link)
    : QelRenderer::CMotionActor(link), m_owner(owner), m_link(link)
{
}

void CMotionActor::SetTransform(float x, float y, float z, float qx, float qy, float qz, float qw)
{
    if (m_link == nullptr)
        return;
    // The Link's own position, read before the base places it, goes back in: only the animation's rotation stays.
    const Math::FixedVector3 at = m_link->GetPosition();
    QelRenderer::CMotionActor::SetTransform(x, y, z, qx, qy, qz, qw);
    const float position[3] = {static_cast<float>(at.x) / 1000000.0f, static_cast<float>(at.y) / 1000000.0f,
                               static_cast<float>(at.z) / 1000000.0f};
    const float rotation[4] = {qx, qy, qz, qw};
    ApplyTransformToLink(m_link, position, rotation);
}
