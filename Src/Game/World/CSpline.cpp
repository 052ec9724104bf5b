/*
 * Keeps a curve's points and rebuilds what is laid along them. Rebuild stores the points, builds
 * the strip from them as they are, then has CentreOf make them relative to their centre for the
 * bent meshes. A device reset runs the same path with the stored points.
 */
#include "World/CSpline.h"

#include <algorithm>

void CSpline::OnDeviceReset()
{
    Rebuild(m_points, false);
}

void CSpline::CentreOf(std::span<const Math::LocalVector3> points, Math::LocalVector3& outCentre,
                       std::vector<Math::LocalVector3>& outRelative)
{
    // Without points the corners stay at +100000 and -100000, so the centre comes out as 0.
    Math::LocalVector3 low{BOUNDS_START, BOUNDS_START, BOUNDS_START};
    Math::LocalVector3 high{-BOUNDS_START, -BOUNDS_START, -BOUNDS_START};
    for (const Math::LocalVector3& p : points)
    {
        low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    outCentre = low.Add(high).Scale(0.5f);
    outRelative.clear();
    for (const Math::LocalVector3& p : points)
        outRelative.push_back(p.Subtract(outCentre));
}

void CSpline::Rebuild(std::span<const Math::LocalVector3> points, bool storeOnly)
{
    // OnDeviceReset passes m_points itself, and a vector must not be assigned from its own range.
    if (points.data() != m_points.data())
        m_points.assign(points.begin(), points.end());
    if (storeOnly)
        return;
    if (m_strip)
        m_strip->Build(m_points, m_smoothness, m_ground);
    CentreOf(m_points, m_centre, m_relativePoints);
    // The bent meshes are drawn from their source's drawable copy, which only a renderer makes; their collision
    // triangles come from CollectSplineMeshTriangles whatever the renderer.
    for (const std::unique_ptr<SplineMeshDesc>& desc : m_meshes)
    {
        if (desc && desc->meshData != nullptr && desc->meshData->HasGeometry())
            BuildSplineMesh(m_centre, *desc, m_relativePoints, m_smoothness);
    }
}
