/*
 * Turns the circle around a scenario node into a trigger that revives and restores a warband. The
 * constructor starts the marker and then the shape; from there the area's enter and leave
 * callbacks keep each unit's check-point flag and hand a free, unscripted unit to Pass.
 * m_notPassed guards Pass, so the point is passed once until SetState(true) arms it again. An
 * empty m_marker means that no marker effect is held.
 */
#include "Battle/CActorScenarioCheckPoint.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "World/CLevelNodeScenarioCheckPoint.h"
#include "World/IScenarioNode.h"

#include "Common/DebugOutput.h"
#include "Database/DataSheet_WarBand.h"

#include <vector>

CActorScenarioCheckPoint::CActorScenarioCheckPoint(CActorBattle& battle, const CLevelNodeScenarioCheckPoint& node)
    : CActorArea(&battle), m_owner(battle), m_position(node.GetPosition())
{
    StartMarker(MARKER_FX);
    for (std::size_t i = 0; i < m_respawn.size(); ++i)
        m_respawn[i] = m_position.Add(node.GetPlot(i));
    // Comes last because units already inside enter during this call, and Pass then reads the
    // respawn positions and releases the marker.
    SetShape(std::make_unique<CAreaCircle>(m_position, node.GetRadius()), nullptr, true, false, true);
}

CActorScenarioCheckPoint::~CActorScenarioCheckPoint()
{
    ReleaseMarker();
}

void CActorScenarioCheckPoint::StartMarker(const char* layout)
{
    CActorFxManager* fx = m_owner.GetFxManager();
    // Without an effect manager, or when no effect is made, the handle stays empty and
    // SetState(true) can try again later.
    CFx* marker = fx != nullptr ? fx->CreateFx(nullptr, Math::Quaternion{}, layout, 1, false, m_position, true, nullptr)
                                : nullptr;
    m_marker = marker != nullptr ? marker->GetHandle() : FxHandle{};
}

void CActorScenarioCheckPoint::ReleaseMarker()
{
    if (CActorFxManager* fx = m_owner.GetFxManager(); fx != nullptr && m_marker)
        fx->StopFx(m_marker, 0.0f);
    m_marker = {};
}

void CActorScenarioCheckPoint::SetState(bool notPassed)
{
    m_notPassed = notPassed;
    // The handle test keeps a repeated SetState(true) from starting a second marker over the one
    // still held.
    if (notPassed && !m_marker)
        StartMarker(RESTARTED_MARKER_FX);
    else if (!notPassed)
        ReleaseMarker();
}

void CActorScenarioCheckPoint::OnUnitEntered(CActorUnit& unit)
{
    unit.SetInCheckPoint(true);
    if (unit.IsScripted())
        return;
    if (m_notPassed && unit.IsFree())
        Pass(unit);
}

void CActorScenarioCheckPoint::OnUnitLeft(CActorUnit& unit)
{
    if (!unit.IsScripted())
        unit.SetInCheckPoint(false);
}

void CActorScenarioCheckPoint::Pass(CActorUnit& unit)
{
    Common::DebugPrint("enter check point\n");
    // Cleared before the restores and revivals, so that an entry reported while they run cannot
    // pass the point again.
    m_notPassed = false;
    ReleaseMarker();
    CActorWarband* warband = unit.GetWarband();
    if (warband == nullptr)
        return;
    // Copied first: a restore may change the active list.
    const auto active = warband->GetActiveUnits();
    for (std::uint32_t i = 0; i < active.Count(); ++i)
        active.At(i)->RestoreAtCheckPoint();

    std::vector<CActorUnit*> revived;
    if (const IScenarioNode* scenario = m_owner.GetScenarioNode())
    {
        const Math::LocalVector3 lifted = m_position.Add(Math::LocalVector3{0.0f, RESPAWN_LIFT, 0.0f});
        for (std::int32_t slot = 0; slot < IScenarioNode::SLOT_COUNT; ++slot)
        {
            const std::int32_t index = scenario->GetSlotUnitIndex(slot);
            // A negative slot index names no unit, and it must be caught before the cast to
            // unsigned.
            CActorUnit* dead = index >= 0 ? warband->GetUnitByIndex(static_cast<std::uint32_t>(index)) : nullptr;
            if (dead == nullptr || !dead->IsDead())
                continue;
            warband->AddUnit(dead, lifted, true, true, Math::Quaternion{});
            revived.push_back(dead);
        }
    }
    // Positions go out in order of revival, not by slot: if only slot 2 held a dead unit, it is
    // moved to m_respawn[0].
    for (std::size_t i = 0; i < revived.size() && i < m_respawn.size(); ++i)
        revived[i]->SetPosition(m_respawn[i], false);

    warband->GiveCheckPointXp(1);

    const CActorWarband* local = m_owner.GetLocalWarband();
    const DataSheet_WarBand* record = local != nullptr ? local->GetSheet() : nullptr;
    const BattleContext& context = GetBattleContext();
    // The save takes its name from the local warband's record, whichever warband passed the point;
    // without that record or a save hook, nothing is saved.
    if (record != nullptr && context.saveGame)
        context.saveGame(AUTOSAVE_NAME, record->GetName());  // a failed save is logged there; the battle goes on
}
