/*
 * Tests whether a unit or a point lies within a radius, comparing squared distances that include
 * height, so the circle acts as a sphere.
 */
#include "Battle/CArea.h"

#include "Battle/Unit/CActorUnit.h"

namespace
{
float SquaredDistance(const Math::LocalVector3& a, const Math::LocalVector3& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}
}

CAreaCircle::CAreaCircle(const Math::LocalVector3& centre, float radius) : m_radius(radius)
{
    SetPosition(centre);
}

bool CAreaCircle::ContainsUnit(const CActorUnit& unit) const
{
    // The radii add up, so touching is enough: area 3 and unit 1 still match at distance 4 (16 >=
    // 16).
    const float reach = unit.GetRadius() + m_radius;
    return reach * reach >= SquaredDistance(unit.GetPosition(), GetPosition());
}

bool CAreaCircle::ContainsPoint(const Math::LocalVector3& point) const
{
    return m_radius * m_radius >= SquaredDistance(point, GetPosition());
}
