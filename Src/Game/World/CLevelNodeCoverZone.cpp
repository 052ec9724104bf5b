#include "World/CLevelNodeCoverZone.h"

#include "World/LevelXml.h"

#include <algorithm>
#include <cmath>
#include <tinyxml.h>

CLevelNodeCoverZone::CLevelNodeCoverZone(CLevel& level, const TiXmlElement& element)
    : CLevelNode(level, element, TYPE_COVER_ZONE)
{
    for (const TiXmlElement* point = element.FirstChildElement("Points"); point != nullptr;
         point = point->NextSiblingElement("Points"))
    {
        Math::LocalVector3 value;
        LevelXml::ReadVector(point, value);
        m_points.InsertAt(m_points.Count(), value);  // a 65th point is dropped by the list
    }
    BuildOutline(1.0f);
}

TiXmlElement CLevelNodeCoverZone::Save() const
{
    TiXmlElement element = CLevelNode::Save();
    LevelXml::WriteUInt(element, "CoverZoneNbPoints", m_points.Count());
    for (std::uint32_t i = 0; i < m_points.Count(); ++i)
        LevelXml::WriteVector(element, "Points", m_points.At(i));
    return element;
}

void CLevelNodeCoverZone::BuildOutline(float scale)
{
    const std::uint32_t count = m_points.Count();
    if (count == 0)
        return;
    m_radius = -1.0f;
    m_outline.clear();
    float sumX = 0.0f;
    float sumY = 0.0f;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        sumX += m_points.At(i).x;
        sumY += m_points.At(i).y;
    }
    m_centre = {sumX / static_cast<float>(count), sumY / static_cast<float>(count), 0.0f};
    std::vector<Math::LocalVector3> placed;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const float dx = m_points.At(i).x - m_centre.x;
        const float dy = m_points.At(i).y - m_centre.y;
        placed.push_back({m_centre.x + scale * dx, m_centre.y + scale * dy, OUTLINE_Z});
        m_radius = std::max(m_radius, std::sqrt(dx * dx + dy * dy));
    }
    m_points.Clear();
    for (const Math::LocalVector3& point : placed)
        m_points.InsertAt(m_points.Count(), point);
    m_outline = placed;
    m_outline.push_back(placed.front());
}
