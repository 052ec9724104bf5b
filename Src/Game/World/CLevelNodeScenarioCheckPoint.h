#pragma once  // Src/Game/World/CLevelNodeScenarioCheckPoint.h
#include "World/CLevelNode.h"

// A check point of a scenario (type 26): a circle of "Radius" around the node and three marker offsets
// ("Plot1Pos", "Plot2Pos", "Plot3Pos"). The battle makes its check point at battle start.
class CLevelNodeScenarioCheckPoint : public CLevelNode
{
public:
    CLevelNodeScenarioCheckPoint(CLevel& level, const TiXmlElement& element);

    TiXmlElement Save() const override;
    // Makes the battle's check point of this node.
    void OnBattleStart(ILevelBattleObjects& battle) override;

    float GetRadius() const { return m_radius; }
    const Math::LocalVector3& GetPlot(std::size_t index) const { return m_plots[index]; }  // [Limit: index < 3]

private:
    float m_radius = 0.0f;
    Math::LocalVector3 m_plots[3] = {{2.0f, 0.0f, 0.0f}, {0.0f, 2.0f, 0.0f}, {2.0f, 2.0f, 0.0f}};
};
