/*
 * Keeps the units standing in one cover zone marked as under cover. The constructor brings the
 * node's points into world space once; each step then gathers the active units inside, takes cover
 * from listed units that no longer qualify and gives it to new ones. A step changes the unit's
 * mark and the cover's list together, so a listed unit is one that this zone has marked.
 */
#include "Battle/CActorCover.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CStateUnitFightStates.h"
#include "World/CLevelNodeCoverZone.h"

#include "Common/DebugOutput.h"

#include <algorithm>

namespace
{
bool FightsHandToHand(const CActorUnit& unit)
{
    const CActorUnitBasic* basic = unit.GetBasicComponent();
    return basic != nullptr && (basic->IsCurrentKind(CStateUnitAttackHandToHand::KIND) ||
                                basic->IsCurrentKind(CStateUnitDefendHandToHand::KIND));
}
}

CActorCover::CActorCover(CActorBattle& battle, const CLevelNodeCoverZone& node)
    : m_battle(battle), m_node(node), m_id(node.GetId())
{
    const auto& points = node.GetPoints();
    for (std::uint32_t i = 0; i < points.Count(); ++i)
    {
        const Math::LocalVector3 point = node.GetOrientation().Rotate(points.At(i)).Add(node.GetPosition());
        m_zone.InsertAt(m_zone.Count(), point);
        m_zonePoints.push_back(point);
    }
    m_candidates.reserve(2 * CActorWarband::MAX_ACTIVE);
}

bool CActorCover::IsInsideConvexPolygon(std::span<const Math::LocalVector3> polygon, const Math::LocalVector3& point)
{
    if (polygon.empty())
        return false;
    bool anyPositive = false;
    bool anyNegative = false;
    for (std::size_t i = 0; i < polygon.size(); ++i)
    {
        const Math::LocalVector3& from = polygon[i];
        // The remainder joins the last point back to the first, which closes the polygon.
        const Math::LocalVector3& to = polygon[(i + 1) % polygon.size()];
        // For the edge (0, 0) to (2, 0) and the point (1, 1) this is 2 * 1 - 0 * 1 = 2: positive,
        // so the point lies to the left.
        const float cross = (to.x - from.x) * (point.y - from.y) - (to.y - from.y) * (point.x - from.x);
        anyPositive = anyPositive || cross > 0.0f;
        anyNegative = anyNegative || cross < 0.0f;
        if (anyPositive && anyNegative)
            return false;
    }
    return true;
}

bool CActorCover::IsCandidate(const CActorUnit& unit) const
{
    const float radius = m_node.GetRadius();
    const Math::LocalVector3 offset = unit.GetPosition().Subtract(m_node.GetPosition());
    // Squared lengths are compared; squaring would hide a negative radius, so that is refused
    // separately.
    if (offset.x * offset.x + offset.y * offset.y + offset.z * offset.z > radius * radius || radius < 0.0f)
        return false;
    return IsInsideConvexPolygon(m_zonePoints, unit.GetPosition());
}

bool CActorCover::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    m_candidates.clear();
    for (std::int32_t w = 0; w < CActorBattle::MAX_WARBANDS; ++w)
    {
        const CActorWarband* warband = m_battle.GetWarband(w);
        if (warband == nullptr)
            continue;
        const auto& active = warband->GetActiveUnits();
        for (std::uint32_t i = 0; i < active.Count(); ++i)
        {
            if (IsCandidate(*active.At(i)))
                m_candidates.push_back(active.At(i));
        }
    }
    // Backwards, so that a removal does not move the entries still to be visited.
    for (std::uint32_t i = m_units.Count(); i-- > 0;)
    {
        CActorUnit* unit = m_units.At(i);
        const bool stays = std::find(m_candidates.begin(), m_candidates.end(), unit) != m_candidates.end();
        if (!stays || FightsHandToHand(*unit))
        {
            unit->SetUnderCover(false);
            m_units.RemoveAt(i);
        }
    }
    for (CActorUnit* unit : m_candidates)
    {
        // Where zones overlap, the unit stays with the zone that marked it first; the others pass
        // over it until it loses that cover.
        if (unit->IsUnderCover() || FightsHandToHand(*unit))
            continue;
        if (m_units.Count() >= MAX_UNITS)
        {
            Common::DebugPrint("CActorCover %u: %u units under cover, no more\n", m_id, MAX_UNITS);
            break;
        }
        unit->SetUnderCover(true);
        m_units.InsertAt(m_units.Count(), unit);
    }
    return true;
}

// Compares addresses only and leaves the unit's mark alone.
void CActorCover::ForgetUnit(const CActorUnit* gone)
{
    for (std::uint32_t i = m_units.Count(); i-- > 0;)
    {
        if (m_units.At(i) == gone)
            m_units.RemoveAt(i);
    }
}
