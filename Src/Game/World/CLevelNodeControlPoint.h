#pragma once  // Src/Game/World/CLevelNodeControlPoint.h
#include "World/CLevelNodeTile.h"

// A point the warbands fight over (type 12): a prop of the tileset ("GUID") with its first owner ("Owner": 1 the
// first warband, 2 the second, anything else neutral). The battle makes its control point at battle start.
class CLevelNodeControlPoint : public CLevelNodeTile
{
public:
    CLevelNodeControlPoint(CLevel& level, const TiXmlElement& element);

    TiXmlElement Save() const override;
    // The tile's model of the prototype, not animated and drawn in every step its file gives.
    void CreateObject() override;
    // A control point prepares its collision only when asked for its navigation geometry.
    void PrepareCollision() override {}
    // Makes the battle's control point of this node.
    void OnBattleStart(ILevelBattleObjects& battle) override;

    std::uint32_t GetOwner() const { return m_owner; }
    // The warband index of the owner, -1 when neutral.
    std::int32_t GetOwnerWarband() const;

private:
    std::uint32_t m_owner = 0;
};
