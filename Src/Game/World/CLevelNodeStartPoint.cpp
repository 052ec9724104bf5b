/*
 * Reads a side, a camera and the node's placement, lists the node with its level, and gives the
 * battle a plain record of them.
 */
#include "World/CLevelNodeStartPoint.h"

#include "World/CLevel.h"
#include "World/LevelXml.h"

#include <tinyxml.h>

CLevelNodeStartPoint::CLevelNodeStartPoint(CLevel& level, const TiXmlElement& element)
    : CLevelNode(level, element, TYPE_START_POINT)
{
    LevelXml::ReadUInt(element, "Side", m_side);
    LevelXml::ReadVector(element, "Camera", m_camera);
    LevelXml::ReadRotation(element, "CamOrientation", m_cameraOrientation);
    m_level.AddStartPoint(this);
}

TiXmlElement CLevelNodeStartPoint::Save() const
{
    TiXmlElement element = CLevelNode::Save();
    LevelXml::WriteUInt(element, "Side", m_side);
    LevelXml::WriteVector(element, "Camera", m_camera);
    LevelXml::WriteRotation(element, "CamOrientation", m_cameraOrientation);
    return element;
}

void CLevelNodeStartPoint::CreateObject()
{
    m_level.AddStartPoint(this);
}

// Refills the one mutable record from the node's current values on each call, so a moved node
// reports its new place. The reference stays valid with the node, but a later call overwrites what
// it shows. The rotation is the node's own, not the camera's.
const StartPointNode& CLevelNodeStartPoint::GetBattleStartPoint() const
{
    m_battleStartPoint.guid = m_id;
    m_battleStartPoint.side = static_cast<std::int32_t>(m_side);
    m_battleStartPoint.position = m_position;
    m_battleStartPoint.cameraPosition = m_camera;
    m_battleStartPoint.rotation = m_orientation;
    return m_battleStartPoint;
}
