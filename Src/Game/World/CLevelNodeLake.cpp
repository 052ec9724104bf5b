/*
 * Joins a water lake to a level node: the constructor sets its ground, world and material, and
 * PrepareCollision builds it later.
 */
#include "World/CLevelNodeLake.h"

#include "World/CLevel.h"
#include "World/CWorld.h"
#include "World/LevelXml.h"
#include "World/WorldContext.h"

#include <tinyxml.h>

CLevelNodeLake::CLevelNodeLake(CLevel& level, const TiXmlElement& element) : CLevelNode(level, element, TYPE_LAKE)
{
    SetGround(level.GetGround());
    SetRenderWorld(GetCurrentWorld());
    LevelXml::ReadUInt(element, "MATERIAL_ID", m_materialId);
}

TiXmlElement CLevelNodeLake::Save() const
{
    TiXmlElement element = CLevelNode::Save();
    LevelXml::WriteUInt(element, "MATERIAL_ID", m_materialId);
    return element;
}

// Builds from the position the node holds at this moment, so earlier moves are included.
void CLevelNodeLake::PrepareCollision()
{
    Build(m_position);
}
