/*
 * Keeps a polygon of points around a node and a renderer line strip that shows its edge. The
 * constructor collects the points and calls BuildOutline, which rewrites them flattened, works out
 * centre and radius, and replaces the drawn link. Points stay relative to the node, so moving or
 * turning it only updates the link's transform and needs no rebuild.
 */
#include "World/CLevelNodeCoverZone.h"

#include "World/LevelXml.h"

#include "Common/Math/FixedVector3.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/ActorMaterials.h"

#include <algorithm>
#include <cmath>
#include <tinyxml.h>

CLevelNodeCoverZone::CLevelNodeCoverZone(CLevel& level, const TiXmlElement& element)
    : CLevelNode(level, element, TYPE_COVER_ZONE)
{
    // Each point is its own "Points" element, so the loop walks the siblings of that name and
    // document order becomes the order of the outline.
    for (const TiXmlElement* point = element.FirstChildElement("Points"); point != nullptr;
         point = point->NextSiblingElement("Points"))
    {
        Math::LocalVector3 value;
        LevelXml::ReadVector(point, value);
        m_points.InsertAt(m_points.Count(), value);  // a 65th point is dropped by the list
    }
    BuildOutline(1.0f);
}

CLevelNodeCoverZone::~CLevelNodeCoverZone()
{
    DestroyOutlineLink();
}

void CLevelNodeCoverZone::DestroyOutlineLink()
{
    if (m_outlineLink == nullptr)
        return;
    m_outlineLink->Hide();
    if (QelRenderer::LOctreeRoot* octree = m_outlineLink->GetOctree())
    {
        // The octree is locked while the link is taken out of it, and the lock is held until the
        // end of this block.
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*octree);
        octree->DestroyLink(m_outlineLink);
    }
    // Cleared so that a later call, from a rebuild or the destructor, returns at once.
    m_outlineLink = nullptr;
}

void CLevelNodeCoverZone::SetPosition(const Math::LocalVector3& position)
{
    CLevelNode::SetPosition(position);
    if (m_outlineLink != nullptr)
        m_outlineLink->SetPosition(Math::FixedVector3::FromLocal(position));
}

void CLevelNodeCoverZone::SetOrientation(const Math::Quaternion& orientation)
{
    CLevelNode::SetOrientation(orientation);
    if (m_outlineLink != nullptr)
        m_outlineLink->SetRotation(orientation);
}

TiXmlElement CLevelNodeCoverZone::Save() const
{
    TiXmlElement element = CLevelNode::Save();
    // The constructor doesn't read this count back; it goes by the "Points" elements themselves.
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
    DestroyOutlineLink();
    // Starts below every possible distance, so the first point always replaces it, even one lying
    // on the centre with distance 0.
    m_radius = -1.0f;
    m_outline.clear();
    float sumX = 0.0f;
    float sumY = 0.0f;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        sumX += m_points.At(i).x;
        sumY += m_points.At(i).y;
    }
    // The centre is the mean of the corners: (0,0), (4,0), (4,2) and (0,2) sum to 8 and 4, which
    // gives (2,1).
    m_centre = {sumX / static_cast<float>(count), sumY / static_cast<float>(count), 0.0f};
    std::vector<Math::LocalVector3> placed;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const float dx = m_points.At(i).x - m_centre.x;
        const float dy = m_points.At(i).y - m_centre.y;
        // With centre (2,1) and scale 2, the point (0,0) has the offset (-2,-1) and lands on
        // (-2,-1).
        placed.push_back({m_centre.x + scale * dx, m_centre.y + scale * dy, OUTLINE_Z});
        m_radius = std::max(m_radius, std::sqrt(dx * dx + dy * dy));
    }
    // The scaled points replace the stored ones, so scales multiply over calls: two calls with 2
    // spread the points four times as far. Save then writes these points too.
    m_points.Clear();
    for (const Math::LocalVector3& point : placed)
        m_points.InsertAt(m_points.Count(), point);
    m_outline = placed;
    // Repeating the first point closes the strip. The early return for zero points guarantees that
    // there is one.
    m_outline.push_back(placed.front());

    std::vector<float> strip;
    for (const Math::LocalVector3& point : m_outline)
        strip.insert(strip.end(), {point.x, point.y, point.z});
    m_outlineLink = CreateVertexColorMesh(reinterpret_cast<const float(*)[3]>(strip.data()),
                                          static_cast<std::uint32_t>(m_outline.size()), OUTLINE_COLOUR);
    if (m_outlineLink != nullptr)
    {
        // The strip's vertices are offsets from the node, so a new link must be given the node's
        // current position and rotation.
        m_outlineLink->SetPosition(Math::FixedVector3::FromLocal(m_position));
        m_outlineLink->SetRotation(m_orientation);
    }
}
