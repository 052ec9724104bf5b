#pragma once  // Src/Game/Shell/CGameCameraLinks.h
#include "Battle/ICameraViewSink.h"
#include "Script/ScriptServices.h"

class CGameCamera;

// The game camera as the layers below the game see it: the camera actor hands it the view, the scripts keep its
// far distances aside. Not owning; the camera must outlive it. Main thread.
class CGameCameraLinks final : public ICameraViewSink, public IScriptGameCamera
{
public:
    explicit CGameCameraLinks(CGameCamera& camera) : m_camera(camera) {}

    void SetView(const Math::FixedVector3& eye, const Math::FixedVector3& lookAt) override;
    bool PushFarDistance(float farDistance) override;
    bool PopFarDistance() override;

private:
    CGameCamera& m_camera;
};
