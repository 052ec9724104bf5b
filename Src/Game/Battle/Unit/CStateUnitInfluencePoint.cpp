#include "Battle/Unit/CStateUnitInfluencePoint.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorControlPoint.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitMove.h"

#include "Common/Dt.h"
#include "Database/GameDesignData.h"

CActorControlPoint* CStateUnitInfluencePoint::FindPoint() const
{
    const CActorBattle* battle = GetUnit().GetBattle();
    return battle != nullptr ? battle->FindControlPoint(m_controlPointId) : nullptr;
}

void CStateUnitInfluencePoint::Enter(CState* /*previous*/)
{
    CActorUnit& unit = GetUnit();
    m_controlPointId = unit.GetActivableId();
    const GameDesignData* design = unit.GetGameDesignData();
    m_tickPeriod = design != nullptr ? design->m_ticksTimeInfluence : 0.0f;
    m_tickElapsedMs = 0.0f;
    const CActorControlPoint* point = FindPoint();
    if (point == nullptr)
    {
        unit.GetQueue()->SetCommandStatus(GPCommandStatus::Refused);
        return;
    }
    unit.GetMoveComponent()->MoveTo(point->GetPosition(), unit.GetMoveSpeed());
    unit.BreakInvisibility();
}

bool CStateUnitInfluencePoint::Step(const Common::Dt& dt)
{
    CActorUnit& unit = GetUnit();
    CActorControlPoint* point = FindPoint();
    if (point == nullptr)
    {
        unit.GetQueue()->SetCommandStatus(GPCommandStatus::Refused);
        return true;
    }
    if (unit.GetMoveComponent()->GetMode() != CActorUnitMove::MODE_NONE)
    {
        if (point->IsBusy())
            unit.GetQueue()->SetCommandStatus(GPCommandStatus::Refused);
        return true;
    }
    if (!point->IsBusy())
    {
        point->Occupy(&unit);
    }
    else if (point->GetInfluencer() != &unit)
    {
        // Another unit took the point on the step this one arrived: ticking it too would double the holder's
        // influence, so the order is refused as for a point taken while walking.
        unit.GetQueue()->SetCommandStatus(GPCommandStatus::Refused);
        return true;
    }
    // The clock is tested before it grows: a tick comes every period / step + 1 steps.
    if (m_tickPeriod * 1000.0f <= m_tickElapsedMs)
    {
        m_tickElapsedMs = 0.0f;
        point->InfluenceTick();
    }
    else
    {
        m_tickElapsedMs += static_cast<float>(dt.ms);
    }
    if (point->GetCaptured() == 1 && point->GetOwner() == unit.GetWarbandIndex())
        unit.GetQueue()->FinishCurrentCommand();
    return true;
}

void CStateUnitInfluencePoint::Exit(CState* /*next*/)
{
    if (CActorControlPoint* point = FindPoint())
        point->Release(&GetUnit());
}
