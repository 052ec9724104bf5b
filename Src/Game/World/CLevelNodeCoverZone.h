#pragma once  // Src/Game/World/CLevelNodeCoverZone.h
#include "World/CLevelNode.h"

#include "Common/Containers/CList.h"

#include <vector>

// A zone that gives cover (type 2): up to 64 points ("Points", offsets from the node that its orientation
// rotates), flattened to z 0.2 around their centre when the node is built, with the zone's radius and the
// closed outline the renderer draws. The battle makes a cover of each.
class CLevelNodeCoverZone : public CLevelNode
{
public:
    static constexpr std::uint32_t MAX_POINTS = 64;
    static constexpr float OUTLINE_Z = 0.2f;

    CLevelNodeCoverZone(CLevel& level, const TiXmlElement& element);

    TiXmlElement Save() const override;
    // Re-centres the points at z 0.2 scaled by scale about their centre and rebuilds the outline (the points
    // and the first one again). Nothing without points.
    void BuildOutline(float scale);

    const CList<Math::LocalVector3, MAX_POINTS>& GetPoints() const { return m_points; }
    // -1 before the outline is built: the farthest point from the centre, unscaled.
    float GetRadius() const { return m_radius; }
    const Math::LocalVector3& GetCentre() const { return m_centre; }
    const std::vector<Math::LocalVector3>& GetOutline() const { return m_outline; }

private:
    CList<Math::LocalVector3, MAX_POINTS> m_points;
    float m_radius = -1.0f;
    Math::LocalVector3 m_centre;
    std::vector<Math::LocalVector3> m_outline;
};
