#pragma once  // Src/Game/World/IBattleLevel.h
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"

#include <cstdint>

class CLevelNavMesh;
class CLevelNode;
class ILevelBattleObjects;
class ILevelUnit;
class IScenarioNode;

// A start point of the level: where one side's units are placed, and where its camera starts.
struct StartPointNode
{
    std::uint32_t guid = 0;
    std::int32_t side = 0;  // 1: warband 0, 2: warband 1
    Math::LocalVector3 position;
    Math::LocalVector3 cameraPosition;
    Math::Quaternion rotation;
};

// What a battle asks of the level it is fought on: the ground height, lines of sight, the start points, the
// navigation mesh, the scenario node and the battle-start and battle-end passes over the nodes. CLevel implements
// it; the tests fake it. Main thread only; the level outlives the battle.
class IBattleLevel
{
public:
    // The height of a level without ground, and what a battle without a level stands on.
    static constexpr float NO_GROUND_HEIGHT = -1.0f;

    // Every node of the level, of any type (start points included).
    virtual std::uint32_t GetNodeCount() const = 0;
    // The node at a position of the node list, or none where the level keeps no node object there.
    // [Limit: position < GetNodeCount()]
    virtual const CLevelNode* GetLevelNode(std::uint32_t position) const = 0;
    // The start points in level order. [Limit: index < GetStartPointCount()] The references stay valid while
    // the level's nodes do.
    virtual std::uint32_t GetStartPointCount() const = 0;
    virtual const StartPointNode& GetStartPoint(std::uint32_t index) const = 0;
    // The ground height under x, y (raised to the top of level objects up to stepHeight above the position).
    virtual float GetHeight(const Math::LocalVector3& position, float stepHeight) const = 0;
    // Whether nothing of the level hides one unit from the other, or the unit from the point.
    virtual bool HasLineOfSight(const ILevelUnit& unit, const ILevelUnit& other) const = 0;
    virtual bool HasLineOfSightToPoint(const Math::LocalVector3& point, const ILevelUnit& unit) const = 0;
    // The level's navigation mesh, or none (the battle's crowd then takes no agents).
    virtual CLevelNavMesh* GetNavMesh() const = 0;
    // The level's scenario node, or none.
    virtual IScenarioNode* GetScenarioNode() const = 0;
    // Every node's battle-start hook, called by the battle while it is built (the nodes make its objects through
    // it), and the battle-end pass, first thing when it is destroyed.
    virtual void OnBattleStart(ILevelBattleObjects& battle) = 0;
    virtual void OnBattleEnd() = 0;

protected:
    ~IBattleLevel() = default;
};
