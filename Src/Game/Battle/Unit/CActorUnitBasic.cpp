/*
 * Drives what a unit is doing through a state machine, and supplies the base, idle and move states
 * with their answers to interrupts. Setters build a state and offer it to the machine, while
 * queries compare the kind of the current one. An idle unit looks for an enemy in reach at each
 * step and, failing that, asks for automatic help. An interrupt's reason selects one of three
 * queue handlers from a table that the state supplies. The move state borrows the animation
 * component's current sequence and must end it properly on leaving.
 */
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Combat/CActorAnimSequence.h"
#include "Combat/CStateUnitCharge.h"
#include "Combat/CStateUnitUseSkill.h"
#include "Combat/UnitAnimStates.h"

#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Combat/CActorWeaponSlot.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Battle/Unit/CStateUnitInfluencePoint.h"
#include "Battle/Unit/CStateUnitSupportStates.h"

#include "Common/Dt.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"

bool CActorUnitBasic::IsIdle() const
{
    return IsCurrentKind(CStateUnitIdle::KIND);
}

void CActorUnitBasic::SetIdle()
{
    ChangeToNew(new CStateUnitIdle(*this));
}

// Takes the state in both cases: the machine owns it once accepted, and a refused one is deleted
// here. The caller must not use the pointer afterwards.
void CActorUnitBasic::ChangeToNew(CState* state)
{
    if (!ChangeState(state))
        delete state;  // the machine refused it and logged why
}

bool CActorUnitBasic::IsPickingUp() const
{
    return IsCurrentKind(CStateUnitPickUp::KIND);
}

void CActorUnitBasic::SetPickUp()
{
    ChangeToNew(new CStateUnitPickUp(*this));
}

bool CActorUnitBasic::IsGivingFirstAid() const
{
    return IsCurrentKind(CStateUnitFirstAid::KIND);
}

void CActorUnitBasic::SetFirstAid()
{
    ChangeToNew(new CStateUnitFirstAid(*this));
}

bool CActorUnitBasic::IsUsingActivable() const
{
    return IsCurrentKind(CStateUnitUseActivable::KIND);
}

void CActorUnitBasic::SetUseActivable()
{
    ChangeToNew(new CStateUnitUseActivable(*this));
}

bool CActorUnitBasic::IsSleeping() const
{
    return IsCurrentKind(CStateUnitSleep::KIND);
}

bool CActorUnitBasic::IsMoving() const
{
    return IsCurrentKind(CStateUnitMove::KIND);
}

void CActorUnitBasic::SetMove()
{
    ChangeToNew(new CStateUnitMove(*this));
}

// Returns the state so that the caller can fill it in, or null on refusal. The machine owns it, so
// the pointer is good only while the state lives.
CStateUnitUseSkill* CActorUnitBasic::SetUseSkill()
{
    auto* state = new CStateUnitUseSkill(*this);
    if (!ChangeState(state))
    {
        delete state;  // the machine refused it and logged why
        return nullptr;
    }
    return state;
}

bool CActorUnitBasic::IsUsingSkill() const
{
    return IsCurrentKind(CStateUnitUseSkill::KIND);
}

CStateUnitUseSkill* CActorUnitBasic::GetUseSkill() const
{
    // The cast relies on the kind just compared, so no other state of this machine may share that
    // KIND.
    return IsUsingSkill() ? static_cast<CStateUnitUseSkill*>(GetCurrentState()) : nullptr;
}

bool CActorUnitBasic::IsCharging() const
{
    return IsCurrentKind(CStateUnitCharge::KIND);
}

void CActorUnitBasic::SetInfluencePoint()
{
    auto* state = new CStateUnitInfluencePoint(*this);
    if (!ChangeState(state))
        delete state;  // the machine refused it and logged why
}

// The queued commands and the command status stay as they are. The result is true even for a unit
// without a queue.
bool SuspendQueue(CActorUnit& unit)
{
    if (CActorQueuedList* queue = unit.GetQueue())
        queue->Suspend();
    return true;
}

// Makes the same three calls as ClearCancelAndSuspend, but suspends before clearing instead of
// last.
bool SuspendClearAndCancel(CActorUnit& unit)
{
    if (CActorQueuedList* queue = unit.GetQueue())
    {
        queue->Suspend();
        queue->ClearQueue();
        queue->SetCommandStatus(GPCommandStatus::Cancelled);
    }
    return true;
}

// Cancels the command status but keeps the queued entries, unlike the two variants that also
// clear.
bool SuspendAndCancel(CActorUnit& unit)
{
    if (CActorQueuedList* queue = unit.GetQueue())
    {
        queue->Suspend();
        queue->SetCommandStatus(GPCommandStatus::Cancelled);
    }
    return true;
}

bool ClearCancelAndSuspend(CActorUnit& unit)
{
    if (CActorQueuedList* queue = unit.GetQueue())
    {
        queue->ClearQueue();
        queue->SetCommandStatus(GPCommandStatus::Cancelled);
        queue->Suspend();
    }
    return true;
}

void HideWeapons(CActorUnit& unit)
{
    CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    if (slot != nullptr && slot->CanHideWeapons())
    {
        // The meshes change before the flag here and after it in ShowWeapons, so the two mirror
        // each other.
        slot->SetWeaponMeshesVisible(false);
        slot->SetWeaponsHidden(true);
    }
}

void ShowWeapons(CActorUnit& unit)
{
    CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    if (slot != nullptr && slot->CanHideWeapons())
    {
        slot->SetWeaponsHidden(false);
        slot->SetWeaponMeshesVisible(true);
    }
}

bool ClearAndCancel(CActorUnit& unit)
{
    if (CActorQueuedList* queue = unit.GetQueue())
    {
        queue->ClearQueue();
        queue->SetCommandStatus(GPCommandStatus::Cancelled);
    }
    // False because the queue is emptied without being suspended.
    return false;
}

bool CStateUnit::Step(const Common::Dt& /*dt*/)
{
    return true;
}

bool CStateUnit::Update(const Common::Dt& /*dt*/)
{
    return true;
}

// A state that does not override this leaves the queue untouched and reports it as not suspended.
bool CStateUnit::OnInterrupt(std::uint32_t /*reason*/)
{
    return false;
}

void CStateUnit::OnAttackStrike(std::int32_t /*first*/, std::int32_t /*second*/)
{
}

void CStateUnit::OnSequenceTransition(CActorAnimSequence*, std::int32_t, std::int32_t)
{
}

void CStateUnit::OnSequenceEntryStart(CActorAnimSequence*, std::int32_t, std::int32_t)
{
}

void CStateUnit::OnSequenceEntryEnd(CActorAnimSequence*, std::int32_t, std::int32_t)
{
}

void CStateUnit::OnSequenceSignal(CActorAnimSequence*, std::int32_t, std::int32_t)
{
}

void CStateUnit::OnAnimationEnd(CActorAnimSequence*, std::int32_t, std::int32_t)
{
}

void CStateUnitIdle::Enter(CState* /*previous*/)
{
    CActorUnit& unit = GetUnit();
    // The step asks for automatic help only while there is no target, so an old one left here
    // would block it.
    unit.SetTarget(nullptr);

    CActorUnitMove* move = unit.GetMoveComponent();
    if (move->GetMode() != CActorUnitMove::MODE_NONE)
        move->SetMode(CActorUnitMove::MODE_NONE);

    // Stop also resets the strike hand and the special-attack count: leave them alone when not attacking.
    CActorUnitAttack* attack = unit.GetAttackComponent();
    if (attack->GetMode() != CActorUnitAttack::MODE_NONE)
        attack->Stop();

    // A fresh request would restart the idle animation's clock.
    CActorUnitAnim* anim = unit.GetAnimComponent();
    if (!anim->IsIdle())
        anim->RequestIdle();
}

// The answers say whether the command queue was suspended.
// The first enemy that qualifies wins: there is no search for the nearest one.
bool CStateUnitIdle::Step(const Common::Dt& dt)
{
    CStateUnit::Step(dt);
    CActorUnit& unit = GetUnit();
    if (unit.IsScripted() || !unit.IsAutoHelpOn() || !unit.GetStance() || !unit.IsReady() || unit.IsTotem())
        return true;
    const CActorWarband* warband = unit.GetWarband();
    const CActorWarband* enemies = warband != nullptr ? warband->GetOpponent() : nullptr;
    CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    if (enemies == nullptr || slot == nullptr || !slot->IsUsable())
        return true;
    const GameDesignData* design = unit.GetGameDesignData();
    const DataSheet_Weapon* weapon = slot->GetPrimaryWeapon();
    for (std::uint32_t i = 0; i < enemies->GetActiveUnits().Count(); ++i)
    {
        CActorUnit* enemy = enemies->GetActiveUnits().At(i);
        if (enemy == nullptr || enemy->IsDead() || enemy->IsHidden() || enemy->IsInAgony())
            continue;
        // A distance slot measures with its primary weapon's range and finds nobody without a
        // weapon. Any other slot uses the design radius between edges, limit included: with a
        // radius of 3, an enemy at exactly 3 qualifies.
        if (slot->GetMode() == CActorWeaponSlot::DISTANCE)
        {
            if (weapon != nullptr && CActorUnit::IsInRange(*enemy, &unit, weapon->m_range, 0.0f))
            {
                // Set before the change of state, so the defend state already finds its target
                // when it is entered.
                unit.SetTarget(enemy);
                GetComponent().SetDefendDistance();
                // The line above asks the machine to leave idle, so the step ends at once and
                // looks at no further enemy.
                return true;
            }
        }
        else if (design != nullptr && CActorUnit::GetEdgeDistance(*enemy, unit) <= design->m_handToHandRadius)
        {
            unit.SetTarget(enemy);
            GetComponent().SetDefendHandToHand();
            return true;
        }
    }
    // Reached only when no enemy qualified by itself; help may then pick one that an ally is
    // fighting.
    if (unit.GetTarget() == nullptr)
        unit.AutoHelp(nullptr);
    return true;
}

bool CStateUnitIdle::OnInterrupt(std::uint32_t reason)
{
    // The entries are matched to the handlers by position alone, and all have the same signature,
    // so swapping two would still compile and change the answers.
    static constexpr InterruptAnswers ANSWERS{SuspendQueue, SuspendClearAndCancel, ClearAndCancel};
    return AnswerInterrupt(GetUnit(), reason, ANSWERS);
}

// Sorts the reasons into three groups, so a state chooses one handler for each group and not for
// each reason. A reason without a case here runs no handler at all.
bool AnswerInterrupt(CActorUnit& unit, std::uint32_t reason, const InterruptAnswers& answers)
{
    switch (reason)
    {
    case INTERRUPT_STUN:
    case INTERRUPT_REVERSED:
    case INTERRUPT_STUN_ALIAS:
        return answers.hold(unit);
    case INTERRUPT_SLEEP:
    case INTERRUPT_FEAR:
    case INTERRUPT_PROVOKED:
    case INTERRUPT_AGONY:
        return answers.takeover(unit);
    case INTERRUPT_ROUT:
    case INTERRUPT_DEATH:
        return answers.loss(unit);
    default:
        return false;  // disarm, hinder and silence leave the queue alone
    }
}

void CStateUnitMove::Enter(CState* /*previous*/)
{
    CActorUnit& unit = GetUnit();
    // Checked only on entry: a walk that turns into a run later does not hide the weapons here.
    if (unit.GetMoveComponent()->IsRunning())
        HideWeapons(unit);
}

bool CStateUnitMove::Step(const Common::Dt& /*dt*/)
{
    CActorUnit& unit = GetUnit();
    // The movement component dropping to no mode is the sign that the walk is over. This state
    // does not leave by itself; it only reports the command as finished, and it needs a unit with
    // a queue.
    if (unit.GetMoveComponent()->GetMode() == CActorUnitMove::MODE_NONE)
        unit.GetQueue()->FinishCurrentCommand();
    return true;
}

// Whatever ends the move, the walk stops and the weapons come back.
void CStateUnitMove::Exit(CState* /*next*/)
{
    CActorUnit& unit = GetUnit();
    unit.GetMoveComponent()->SetIdle();
    CActorUnitAnim* anim = unit.GetAnimComponent();
    CActorAnimSequence* sequence = anim->GetCurrentSequence();
    // Only a sequence playing under the move animation state is ended. In another animation state
    // the current sequence belongs to something else and plays on.
    if (anim->IsCurrentKind(CStateUnitAnimMove::KIND) && sequence != nullptr)
    {
        // Marked as finished so that the animation component's next unfrozen step moves it to the
        // fading list. That step sends no end signal, hence the explicit one below.
        sequence->SetFinished(true);
        sequence->SignalAnimEnd();
        sequence->StopAnimations();
    }
    // Called without asking whether Enter hid them, because the unit may have stopped running
    // since.
    ShowWeapons(unit);
}
