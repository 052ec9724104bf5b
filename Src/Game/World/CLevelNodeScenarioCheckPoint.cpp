/*
 * Reads a radius and three marker offsets from the level element, saves them under the same names,
 * and passes itself to the battle at battle start.
 */
#include "World/CLevelNodeScenarioCheckPoint.h"

#include "World/ILevelBattleObjects.h"
#include "World/LevelXml.h"

#include <tinyxml.h>

namespace
{
// Reading and saving share this table, and its index is the index into m_plots: entry 0,
// "Plot1Pos", belongs to m_plots[0].
const char* const PLOT_NAMES[3] = {"Plot1Pos", "Plot2Pos", "Plot3Pos"};
}

CLevelNodeScenarioCheckPoint::CLevelNodeScenarioCheckPoint(CLevel& level, const TiXmlElement& element)
    : CLevelNode(level, element, TYPE_CHECK_POINT)
{
    LevelXml::ReadFloat(element, "Radius", m_radius);
    for (std::size_t i = 0; i < 3; ++i)
        LevelXml::ReadVector(element, PLOT_NAMES[i], m_plots[i]);
}

TiXmlElement CLevelNodeScenarioCheckPoint::Save() const
{
    TiXmlElement element = CLevelNode::Save();
    LevelXml::WriteFloat(element, "Radius", m_radius);
    for (std::size_t i = 0; i < 3; ++i)
        LevelXml::WriteVector(element, PLOT_NAMES[i], m_plots[i]);
    return element;
}

void CLevelNodeScenarioCheckPoint::OnBattleStart(ILevelBattleObjects& battle)
{
    battle.MakeCheckPoint(*this);
}
