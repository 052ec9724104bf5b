#pragma once  // Src/Game/World/CLevelNodeCoverZone.h
#include "World/CLevelNode.h"

#include "Common/Containers/CList.h"

#include <vector>

namespace QelRenderer
{
class Link;
}

// A zone that gives cover (type 2): up to 64 points ("Points", offsets from the node that its orientation
// rotates), flattened to z 0.2 around their centre when the node is built, with the zone's radius and the
// closed outline the renderer draws (an opaque red line strip at the node, with a running renderer owner). The
// battle makes a cover of each.
class CLevelNodeCoverZone : public CLevelNode
{
public:
    static constexpr std::uint32_t MAX_POINTS = 64;
    static constexpr float OUTLINE_Z = 0.2f;
    static constexpr std::uint32_t OUTLINE_COLOUR = 0xFFFF0000u;  // alpha, red, green, blue

    CLevelNodeCoverZone(CLevel& level, const TiXmlElement& element);
    ~CLevelNodeCoverZone() override;
    CLevelNodeCoverZone(const CLevelNodeCoverZone&) = delete;
    CLevelNodeCoverZone& operator=(const CLevelNodeCoverZone&) = delete;

    TiXmlElement Save() const override;
    // Also move or turn the drawn outline.
    void SetPosition(const Math::LocalVector3& position) override;
    void SetOrientation(const Math::Quaternion& orientation) override;
    // Re-centres the points at z 0.2 scaled by scale about their centre and rebuilds the outline (the points
    // and the first one again), the drawn one replaced. Nothing without points.
    void BuildOutline(float scale);

    const CList<Math::LocalVector3, MAX_POINTS>& GetPoints() const { return m_points; }
    // -1 before the outline is built: the farthest point from the centre, unscaled.
    float GetRadius() const { return m_radius; }
    const Math::LocalVector3& GetCentre() const { return m_centre; }
    const std::vector<Math::LocalVector3>& GetOutline() const { return m_outline; }
    // The drawn outline; none without a running renderer owner.
    QelRenderer::Link* GetOutlineLink() const { return m_outlineLink; }

private:
    void DestroyOutlineLink();

    CList<Math::LocalVector3, MAX_POINTS> m_points;
    float m_radius = -1.0f;
    Math::LocalVector3 m_centre;
    std::vector<Math::LocalVector3> m_outline;
    QelRenderer::Link* m_outlineLink = nullptr;  // in its octree
};
