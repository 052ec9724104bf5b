/*
 * Answers level queries with constants and the test's own counts, so position, step height and
 * units have no effect on a result.
 */
#include "Support/FlatGroundLevel.h"

std::uint32_t FlatGroundLevel::GetNodeCount() const
{
    // Two start points and three other nodes give 5.
    return GetStartPointCount() + m_otherNodes;
}

std::uint32_t FlatGroundLevel::GetStartPointCount() const
{
    return static_cast<std::uint32_t>(m_startPoints.size());
}

float FlatGroundLevel::GetHeight(const Math::LocalVector3&, float) const
{
    return m_groundHeight;
}

bool FlatGroundLevel::HasLineOfSight(const ILevelUnit&, const ILevelUnit&) const
{
    return true;
}

bool FlatGroundLevel::HasLineOfSightToPoint(const Math::LocalVector3&, const ILevelUnit&) const
{
    return true;
}
