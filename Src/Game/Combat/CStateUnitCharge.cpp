/*
 * Runs a unit at its target and lands the charge. Enter starts the pursuit, Step moves the phase
 * from waiting to running to arrived by watching the move component, and Arrive applies the
 * effects and starts the strike animation, whose end reaches OnAnimationEnd and finishes the
 * order. The skill and critic result given to Begin are kept until Arrive, so launcher and target
 * effects share one roll. The unit's target must be set before Enter, which hands it to the move
 * component.
 */
#include "Combat/CStateUnitCharge.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Battle/ICameraShake.h"
#include "Combat/CActorWeaponSlot.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Combat/AnimationKeys.h"
#include "Combat/Effects/CActorEffect.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Combat/SkillLaunch.h"
#include "Combat/UnitAnimStates.h"

#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_CameraShakeEffect.h"
#include "Database/DataSheet_Skill.h"
#include "Database/GameDesignData.h"
#include "Events/BattleFlowEvents.h"
#include "Events/SkillEffectEvents.h"

#include <memory>

namespace
{
// A slot that may not hide its weapons is left untouched, both when hiding and when showing.
void HoldSlotHidden(CActorUnit& unit, bool hidden)
{
    CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    if (slot == nullptr || !slot->CanHideWeapons())
        return;
    slot->SetWeaponsHidden(hidden);
    slot->SetWeaponMeshesVisible(!hidden);
}

// A controller of type 0 counts as human; a unit without a warband or a controller does not.
bool IsHumanControlled(const CActorUnit& unit)
{
    const CActorWarband* warband = unit.GetWarband();
    const CActorController* controller = warband != nullptr ? warband->GetController() : nullptr;
    return controller != nullptr && controller->GetType() == 0;
}
}

// With a null skill no launcher effects are applied, and Arrive later skips the target effects
// too.
void CStateUnitCharge::Begin(const DataSheet_Skill* skill, bool critic)
{
    m_skill = skill;
    m_critic = critic;
    if (skill == nullptr)
        return;
    CActorUnit& unit = GetUnit();
    ApplyEffectLinks(MakeSkillCast(*skill), &unit, &unit, {}, skill->m_effectsLauncher, skill->m_canResistLauncher,
                     skill->m_transmitCriticLauncher, critic);
}

void CStateUnitCharge::Enter(CState* /*previous*/)
{
    CActorUnit& unit = GetUnit();
    const GameDesignData* design = unit.GetGameDesignData();
    // Without design data the unit runs right up to the target at its normal move speed.
    const float stopDistance = design != nullptr ? design->m_handToHandRadius : 0.0f;
    const float speed = design != nullptr ? design->m_chargeSpeed : unit.GetMoveSpeed();
    unit.GetMoveComponent()->FollowUnit(unit.GetTarget(), stopDistance, speed);
    m_phase = PHASE_WAITING;
    unit.RevealIfInvisible();
    HoldSlotHidden(unit, true);
}

void CStateUnitCharge::Exit(CState* /*next*/)
{
    HoldSlotHidden(GetUnit(), false);
}

bool CStateUnitCharge::Step(const Common::Dt& /*dt*/)
{
    CActorUnit& unit = GetUnit();
    const CActorUnit* target = unit.GetTarget();
    const bool moving = !unit.GetMoveComponent()->IsIdle();
    if (target != nullptr && !target->IsDead() && !target->IsHidden())
    {
        // The phase turns to running only once the move component has left idle. Otherwise a walk
        // that has not begun yet would look like an arrival.
        if (m_phase == PHASE_WAITING && moving)
        {
            CActorUnitAnim& anim = *unit.GetAnimComponent();
            if (!anim.IsCurrentKind(CStateUnitAnimCharge::KIND))
                anim.Request(std::make_unique<CStateUnitAnimCharge>(anim));
            m_phase = PHASE_RUNNING;
        }
        // Both tests use the same reading of the move component, so the start and the arrival
        // cannot fall in one step.
        if (m_phase == PHASE_RUNNING && !moving)
            Arrive();
        return true;
    }
    // The target is gone: the order is refused, and the player told while the unit still runs. The queue deletes
    // the refused order at its next step and the unit goes idle, so this is said once.
    if (moving && !unit.IsScripted() && unit.CanAct() && IsHumanControlled(unit))
        unit.PostActionFailed(EFailedAction::CantReachTarget);
    unit.GetQueue()->SetCommandStatus(GPCommandStatus::Refused);
    return true;
}

void CStateUnitCharge::ShakeCamera() const
{
    ICameraShake* camera = GetBattleContext().cameraShake;
    CDataSheetManager* sheets = GetBattleContext().sheets;
    if (camera == nullptr)
        return;  // a battle without a camera (the runner, tests) shakes nothing
    const DataSheet_CameraShakeEffect* record =
        sheets != nullptr ? sheets->GetDataSheet<DataSheet_CameraShakeEffect>(SHAKE_RECORD) : nullptr;
    // A missing sheet manager, record or file name does not cancel the shake; it is asked for with
    // a null name.
    camera->Shake(record != nullptr && record->m_shakeFile != nullptr ? record->m_shakeFile.get() : nullptr);
}

void CStateUnitCharge::Arrive()
{
    // Set first, so that Step cannot call Arrive a second time and OnAnimationEnd accepts the end
    // of the strike.
    m_phase = PHASE_ARRIVED;
    CActorUnit& unit = GetUnit();
    ShakeCamera();
    auto* event = new CEventCharge;
    event->m_unit = &unit;
    event->Dispatch();
    CActorEffectManager& effects = *unit.GetEffectManager();
    if (unit.IsInvisible() && effects.FindEffectOfType(CActorEffect::TYPE_INVISIBILITY) != nullptr)
        effects.RemoveEffectsOfType(CActorEffect::TYPE_INVISIBILITY, false);
    effects.RemoveEffectsOfType(CActorEffect::TYPE_DETECTION, false);
    CActorUnit* target = unit.GetTarget();
    // The target may be gone or the skill null by now; the camera, the event and the strike do not
    // depend on them.
    if (m_skill != nullptr && target != nullptr)
    {
        // The target effects go on first, then either the ally or the enemy effects. With
        // m_targetEffectExcludeOthers set, the target effects are the only ones.
        const DataSheet_Skill& skill = *m_skill;
        const SkillCast cast = MakeSkillCast(skill);
        ApplyEffectLinks(cast, &unit, target, {}, skill.m_effectsTarget, skill.m_canResistTarget,
                         skill.m_transmitCriticTarget, m_critic);
        // By warband alone: neither the dead-target nor the launcher rule of the areas applies here.
        if (!skill.m_targetEffectExcludeOthers && target->GetWarbandIndex() == unit.GetWarbandIndex())
            ApplyEffectLinks(cast, &unit, target, {}, skill.m_effectsAlly, skill.m_canResistAlly,
                             skill.m_transmitCriticAlly, m_critic);
        else if (!skill.m_targetEffectExcludeOthers)
            ApplyEffectLinks(cast, &unit, target, {}, skill.m_effectsEnemy, skill.m_canResistEnemy,
                             skill.m_transmitCriticEnemy, m_critic);
    }
    // Comes last because the end of this strike is what finishes the order.
    if (auto* anim = dynamic_cast<CStateUnitAnimCharge*>(unit.GetAnimComponent()->GetCurrentState()))
        anim->PlayChargeStrike();
}

bool CStateUnitCharge::OnInterrupt(std::uint32_t reason)
{
    if (reason > INTERRUPT_DEATH || reason == INTERRUPT_DISARM || reason == INTERRUPT_SILENCE_ALIAS ||
        reason == INTERRUPT_HINDER || reason == INTERRUPT_SILENCE)
        return false;
    // The waiting orders are cleared along with the cancelled charge, so the unit does not go on
    // to the next one.
    CActorQueuedList& queue = *GetUnit().GetQueue();
    queue.Suspend();
    queue.ClearQueue();
    queue.SetCommandStatus(GPCommandStatus::Cancelled);
    return true;
}

void CStateUnitCharge::OnAnimationEnd(CActorAnimSequence* /*sequence*/, std::int32_t first, std::int32_t /*second*/)
{
    // Other animations can end while this state is active, such as the charge loop; only the
    // strike after an arrival may finish the order.
    if (m_phase != PHASE_ARRIVED || first != static_cast<std::int32_t>(AnimationKeys::CHARGE_STRIKE))
        return;
    CActorUnit& unit = GetUnit();
    const CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    // A missing slot is treated like a distance slot and also leads to the swap.
    if (slot == nullptr || slot->GetMode() != CActorWeaponSlot::HAND_TO_HAND)
        unit.SwapWeaponSlot();
    unit.GetQueue()->FinishCurrentCommand();
}
