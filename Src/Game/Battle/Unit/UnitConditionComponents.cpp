#include "Battle/Unit/UnitConditionComponents.h"

#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"

#include "Common/Dt.h"

bool CActorUnitPhysic::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    // Checked after the step, so a condition that began in it already holds the mind back.
    if (IsAvailable())
    {
        CActorUnitMental* mental = m_owner.GetMentalComponent();
        if (mental != nullptr)
            mental->Step(dt);
    }
    return true;
}

bool CActorUnitPhysic::IsAvailable() const
{
    return IsCurrentKind(CStateUnitPhysicAvailable::KIND);
}

void CActorUnitPhysic::SetAvailable()
{
    auto* state = new CStateUnitPhysicAvailable(*this);
    if (!ChangeState(state))
        delete state;  // the machine refused it and logged why
}

bool CActorUnitMental::Step(const Common::Dt& dt)
{
    CActor::Step(dt);
    CActorUnitBasic* basic = m_owner.GetBasicComponent();
    if (basic == nullptr)
        return true;
    // A provoked unit only fights its provoker: no other action state runs.
    if (IsAvailable() || (IsProvoked() && basic->IsDefendingHandToHand()))
        basic->Step(dt);
    return true;
}

bool CActorUnitMental::IsAvailable() const
{
    return IsCurrentKind(CStateUnitMentalAvailable::KIND);
}

void CActorUnitMental::SetAvailable()
{
    auto* state = new CStateUnitMentalAvailable(*this);
    if (!ChangeState(state))
        delete state;  // the machine refused it and logged why
}

bool CStateUnitPhysic::Step(const Common::Dt& /*dt*/)
{
    return true;
}

bool CStateUnitPhysic::Update(const Common::Dt& /*dt*/)
{
    return true;
}

bool CStateUnitMental::Step(const Common::Dt& /*dt*/)
{
    return true;
}

bool CStateUnitMental::Update(const Common::Dt& /*dt*/)
{
    return true;
}
