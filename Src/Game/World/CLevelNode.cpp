/*
 * Reads the elements shared by level nodes into members and writes them back under the same names,
 * so a saved node loads alike. Construction also takes an ID and lists the node in its level, and
 * destruction undoes both. The ray and navigation methods are empty defaults for derived classes
 * to override.
 */
#include "World/CLevelNode.h"

#include "World/CLevel.h"
#include "World/LevelNodeIds.h"
#include "World/LevelXml.h"

#include <tinyxml.h>

CLevelNode::CLevelNode(CLevel& level, const TiXmlElement& element, std::int32_t type) : m_level(level), m_type(type)
{
    std::uint32_t id = 0;
    LevelXml::ReadUInt(element, "ID", id);
    m_id = id != 0 ? ReserveLevelNodeId(id) : NewLevelNodeId();
    LevelXml::ReadString(element, "Name", m_name, NAME_SIZE);
    LevelXml::ReadVector(element, "Position", m_position);
    LevelXml::ReadRotation(element, "Orientation", m_orientation);
    // The derived part is not constructed yet, so a virtual call made on the node during this call
    // reaches the base version.
    m_level.AddNode(this);
}

CLevelNode::~CLevelNode()
{
    ReleaseLevelNodeId(m_id);
    m_level.RemoveNode(this);
}

TiXmlElement CLevelNode::Save() const
{
    TiXmlElement element("LevelNode");
    element.SetAttribute("Type", m_type);
    LevelXml::WriteUInt(element, "ID", m_id);
    LevelXml::WriteText(element, "Name", m_name);
    LevelXml::WriteVector(element, "Position", m_position);
    LevelXml::WriteRotation(element, "Orientation", m_orientation);
    return element;
}

NodeRayHit CLevelNode::IntersectRay(const Math::Ray&) const
{
    return {};
}

void CLevelNode::CollectNavGeometry(std::vector<Math::LocalVector3>&, std::vector<std::int32_t>&)
{
}
