#pragma once  // Src/Game/Battle/CActorCover.h
#include "Common/Containers/CList.h"
#include "Common/Math/LocalVector3.h"
#include "StateMachine/CActor.h"

#include <cstdint>
#include <span>
#include <vector>

class CActorBattle;
class CActorUnit;
class CLevelNodeCoverZone;

// A cover zone of the level: its polygon in world space and the units it covers. A unit within the node's radius
// whose x, y lie inside the polygon is under cover, unless it fights hand to hand (attacking or defending), which
// takes the cover away at the next step. Made by the battle for each cover-zone node, owned and stepped by it.
// Main thread only.
class CActorCover final : public CActor
{
public:
    static constexpr std::uint32_t MAX_POINTS = 128;
    static constexpr std::uint32_t MAX_UNITS = 128;

    // The node's points turned by its orientation and moved to its position. The node must outlive the cover.
    CActorCover(CActorBattle& battle, const CLevelNodeCoverZone& node);

    // Units that left the zone or fight hand to hand lose their cover; units inside that are not yet under
    // cover get it. True.
    bool Step(const Common::Dt& dt) override;
    // The unit is about to be deleted: the cover lets go of it.
    void ForgetUnit(const CActorUnit* gone);

    std::uint32_t GetId() const { return m_id; }
    const CList<Math::LocalVector3, MAX_POINTS>& GetZone() const { return m_zone; }
    const CList<CActorUnit*, MAX_UNITS>& GetUnitsInCover() const { return m_units; }

    // Whether x, y of the point lie inside the convex polygon (its edges included), whichever way it turns: the
    // cross products of every edge with the point have one sign, 0 counting with either. An empty polygon holds
    // no point.
    static bool IsInsideConvexPolygon(std::span<const Math::LocalVector3> polygon, const Math::LocalVector3& point);

private:
    bool IsCandidate(const CActorUnit& unit) const;

    CActorBattle& m_battle;
    const CLevelNodeCoverZone& m_node;
    std::uint32_t m_id = 0;
    CList<Math::LocalVector3, MAX_POINTS> m_zone;
    std::vector<Math::LocalVector3> m_zonePoints;  // the same, in one block for the inside test
    CList<CActorUnit*, MAX_UNITS> m_units;
    std::vector<CActorUnit*> m_candidates;  // room reserved once
};
