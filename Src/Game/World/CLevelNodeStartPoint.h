#pragma once  // Src/Game/World/CLevelNodeStartPoint.h
#include "World/CLevelNode.h"
#include "World/IBattleLevel.h"

// Where one side's warband starts (type 6): its "Side" (1 the first warband, 2 the second), the side's camera
// position ("Camera") and orientation ("CamOrientation"). It lists itself in the level's start-point list.
class CLevelNodeStartPoint : public CLevelNode
{
public:
    CLevelNodeStartPoint(CLevel& level, const TiXmlElement& element);

    TiXmlElement Save() const override;
    // Lists the node in the level's start-point list again.
    void CreateObject() override;

    std::uint32_t GetSide() const { return m_side; }
    const Math::LocalVector3& GetCamera() const { return m_camera; }
    const Math::Quaternion& GetCameraOrientation() const { return m_cameraOrientation; }
    // What the battle reads: the node's ID, side, position, camera and orientation.
    const StartPointNode& GetBattleStartPoint() const;

private:
    std::uint32_t m_side = 0;
    Math::LocalVector3 m_camera;
    Math::Quaternion m_cameraOrientation;
    mutable StartPointNode m_battleStartPoint;
};
