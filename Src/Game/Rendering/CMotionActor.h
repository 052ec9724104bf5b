#pragma once  // Src/Game/Rendering/CMotionActor.h
#include "QelRenderer/Animation/CMotionActor.h"

class CGameMotionActor;

// The animated instance of a game motion actor. Its animation may turn the Link but never moves it: the Link keeps
// the position its owner queued. Owned by the animation manager once registered; main thread (the transform under
// the octree lock).
class CMotionActor : public QelRenderer::CMotionActor
{
public:
    CMotionActor(CGameMotionActor* owner, QelRenderer::Link* link);

    void SetTransform(float x, float y, float z, float qx, float qy, float qz, float qw) override;
    void OnTransform(float, float, float, float, float, float, float) override {}

    CGameMotionActor* GetOwner() const { return m_owner; }
    QelRenderer::Link* GetOwnLink() const { return m_link; }

private:
    CGameMotionActor* m_owner;
    QelRenderer::Link* m_link;
};
