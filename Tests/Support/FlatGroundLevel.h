#pragma once  // Tests/Support/FlatGroundLevel.h
#include "World/IBattleLevel.h"

#include <vector>

// The tests' level: flat ground at one height, hiding nothing, with start points (and a count of other nodes)
// given in code, no navigation mesh, no scenario node, and counts of the battle-start and battle-end passes. Main thread only.
class FlatGroundLevel : public IBattleLevel
{
public:
    explicit FlatGroundLevel(float groundHeight = 0.0f) : m_groundHeight(groundHeight) {}
    virtual ~FlatGroundLevel() = default;

    // Appends a start point; it counts as a node of the level.
    void AddStartPoint(const StartPointNode& node) { m_startPoints.push_back(node); }
    // Nodes of other kinds that the level holds besides its start points.
    void SetOtherNodeCount(std::uint32_t count) { m_otherNodes = count; }

    std::uint32_t GetNodeCount() const override;
    std::uint32_t GetStartPointCount() const override;
    const StartPointNode& GetStartPoint(std::uint32_t index) const override { return m_startPoints[index]; }
    float GetHeight(const Math::LocalVector3& position, float stepHeight) const override;
    bool HasLineOfSight(const ILevelUnit& unit, const ILevelUnit& other) const override;
    bool HasLineOfSightToPoint(const Math::LocalVector3& point, const ILevelUnit& unit) const override;
    CLevelNavMesh* GetNavMesh() const override { return nullptr; }
    IScenarioNode* GetScenarioNode() const override { return nullptr; }
    const CLevelNode* GetLevelNode(std::uint32_t) const override { return nullptr; }
    void OnBattleStart(ILevelBattleObjects&) override { ++battleStarts; }
    void OnBattleEnd() override { ++battleEnds; }

    int battleStarts = 0;
    int battleEnds = 0;

private:
    float m_groundHeight;
    std::vector<StartPointNode> m_startPoints;
    std::uint32_t m_otherNodes = 0;
};
