/*
 * Loads a tile node with an owner number, builds its model at once and, when a battle starts,
 * hands itself to the battle.
 */
#include "World/CLevelNodeControlPoint.h"

#include "World/ILevelBattleObjects.h"
#include "World/LevelXml.h"

#include <tinyxml.h>

CLevelNodeControlPoint::CLevelNodeControlPoint(CLevel& level, const TiXmlElement& element)
    : CLevelNodeTile(level, element, TYPE_CONTROL_POINT, false)
{
    m_animated = false;
    LevelXml::ReadUInt(element, "Owner", m_owner);
    CreateObject();
}

void CLevelNodeControlPoint::CreateObject()
{
    BuildModel(false);
}

TiXmlElement CLevelNodeControlPoint::Save() const
{
    // Calls the base Save directly, passing over the tile class, so the GUID is written here.
    TiXmlElement element = CLevelNode::Save();
    WriteGuid(element);
    LevelXml::WriteUInt(element, "Owner", m_owner);
    return element;
}

std::int32_t CLevelNodeControlPoint::GetOwnerWarband() const
{
    // Owner 1 gives index 0 and owner 2 gives 1, while 0 or 3 gives -1.
    return m_owner == 1 || m_owner == 2 ? static_cast<std::int32_t>(m_owner) - 1 : -1;
}

void CLevelNodeControlPoint::OnBattleStart(ILevelBattleObjects& battle)
{
    battle.MakeControlPoint(*this);
}
