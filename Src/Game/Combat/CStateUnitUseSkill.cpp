/*
 * Carries one skill order from the walk up to the target through preparation, cast and maintenance
 * to its end. Enter clears the state, SetTargetUnit or SetTargetGround then supplies skill and
 * target, and Step runs the handler of the current phase. The launch itself comes from the
 * animation callbacks, or from the animation state when there is nothing to play, and m_launched
 * keeps it to one. Finish ends the order, and Exit reads the phase that was reached to settle
 * cooldown, upkeep and messages. A null m_target means a ground order unless m_targetGone is set.
 */
#include "Combat/CStateUnitUseSkill.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Battle/IBattleStatistics.h"
#include "Combat/CActorWeaponSlot.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/CActorAnimSequence.h"
#include "Combat/CStateUnitAnimSkill.h"
#include "Combat/CStateUnitCharge.h"
#include "Combat/Effects/CActorEffect.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Combat/SkillCosts.h"
#include "Combat/SkillLaunch.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_SkillFx.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "Events/BattleFlowEvents.h"
#include "Events/DescribeText.h"
#include "Events/SkillEffectEvents.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace
{
constexpr std::int32_t USAGE_UNIT = 2;
constexpr std::int32_t USAGE_GROUND = 3;
constexpr std::int32_t USAGE_SELF = 4;
constexpr std::int32_t RANGE_TYPE_STRAIGHT = 1;
constexpr std::int32_t RANGE_TYPE_PATH = 2;

// Skills of these two behaviours stay in PHASE_MAINTAIN after the launch and pay running costs
// there; the others are done once launched.
bool IsMaintained(const DataSheet_Skill& skill)
{
    return skill.m_behaviourTarget == 2 || skill.m_behaviourTarget == CStateUnitUseSkill::BEHAVIOUR_AREA_MAINTAINED;
}

bool IsHumanControlled(const CActorUnit& unit)
{
    const CActorWarband* warband = unit.GetWarband();
    const CActorController* controller = warband != nullptr ? warband->GetController() : nullptr;
    return controller != nullptr && controller->GetType() == 0;
}

CActorFxManager* FxManagerOf(const CActorUnit& unit)
{
    const CActorBattle* battle = unit.GetBattle();
    return battle != nullptr ? battle->GetFxManager() : nullptr;
}

// Gives null while the animation component is in another state, so callers need an answer for a
// missing skill animation.
CStateUnitAnimSkill* AnimSkillOf(const CActorUnit& unit)
{
    return dynamic_cast<CStateUnitAnimSkill*>(unit.GetAnimComponent()->GetCurrentState());
}

// The current slot's weapons, when its states may hide them: hidden and held so, or shown again.
void HoldWeaponsHidden(CActorUnit& unit, bool hidden)
{
    CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    if (slot == nullptr || !slot->CanHideWeapons())
        return;
    slot->SetWeaponsHidden(hidden);
    slot->SetWeaponMeshesVisible(!hidden);
}
}

const DataSheet_Skill* CStateUnitUseSkill::GetSkill() const
{
    return m_skill != nullptr ? m_skill->GetSkill() : nullptr;
}

// Must run before the target is set, since it wipes skill and target. Until a skill is given, Step
// does nothing.
void CStateUnitUseSkill::Enter(CState* /*previous*/)
{
    m_skill = nullptr;
    m_target = nullptr;
    m_targetPoint = {};
    m_phase = PHASE_APPROACH;
    m_phaseTimerMs = 0.0f;
    m_costTimerMs = 0.0f;
    m_prepared = false;
    m_launched = false;
    m_effectsStopped = false;
    m_targetGone = false;
    m_fx = {};
}

// Reads the skill through GetSkill, so m_skill must be set before the call.
void CStateUnitUseSkill::PostPrepared(const char* targetName, std::int32_t targetWarband) const
{
    auto* event = new CEventUseSkill;
    event->m_unit = &GetUnit();
    event->m_skill = GetSkill();
    event->m_phase = CEventUseSkill::PHASE_PREPARED;
    CopyEventName(event->m_targetName, targetName);
    event->m_targetWarband = targetWarband;
    event->Dispatch();
}

void CStateUnitUseSkill::SwitchSlotForSkill() const
{
    CActorUnit& unit = GetUnit();
    const DataSheet_Skill& skill = *GetSkill();
    const CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    // Without a current slot the mode is taken as 0 and compared like any other.
    const std::int32_t mode = slot != nullptr ? slot->GetMode() : 0;
    if ((skill.m_linkedToHandSlot && mode != CActorWeaponSlot::HAND_TO_HAND) ||
        (skill.m_linkedToRangeSlot && mode != CActorWeaponSlot::DISTANCE))
        unit.SwapWeaponSlot();
}

// False means that the skill or the target is missing. A target out of range still gives true: the
// walk begins and StepApproach waits for it. StepWait calls this again to renew the walk.
bool CStateUnitUseSkill::SetTargetUnit(CActorUnitSkill* skill, CActorUnit* target)
{
    if (skill == nullptr || skill->GetSkill() == nullptr || target == nullptr)
    {
        Common::DebugPrint("CStateUnitUseSkill::SetTargetUnit: no skill or no target\n");
        return false;
    }
    m_skill = skill;
    m_target = target;
    m_targetPoint = {};
    PostPrepared(target->GetEventName(), target->GetWarbandIndex());
    // Comes before the range work because the stop distance below may be that of the current
    // slot's weapon.
    SwitchSlotForSkill();

    CActorUnit& unit = GetUnit();
    const DataSheet_Skill& record = *skill->GetSkill();
    if (unit.IsTargetInSkillRange(&record, target, 0.0f))
        return true;
    // For a path range the distance stays 0: the unit heads right for the target, and StepApproach
    // halts it once the skill can launch.
    float stopDistance = 0.0f;
    if (record.m_rangeType == RANGE_TYPE_STRAIGHT)
    {
        const CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
        const DataSheet_Weapon* weapon = slot != nullptr ? slot->GetPrimaryWeapon() : nullptr;
        // Either the equipped weapon's range, 0 without a weapon, or the skill's own maximum.
        stopDistance = record.m_useEquipedWeaponRange ? (weapon != nullptr ? weapon->m_range : 0.0f)
                                                      : record.m_rangeMax;
    }
    else if (record.m_rangeType != RANGE_TYPE_PATH)
        return true;  // no range rule to walk by
    unit.GetMoveComponent()->FollowUnit(target, stopDistance, unit.GetMoveSpeed());
    return true;
}

bool CStateUnitUseSkill::SetTargetGround(CActorUnitSkill* skill, const Math::LocalVector3& point)
{
    if (skill == nullptr || skill->GetSkill() == nullptr)
    {
        Common::DebugPrint("CStateUnitUseSkill::SetTargetGround: no skill\n");
        return false;
    }
    m_skill = skill;
    // The null target is what makes the range, launch and distance tests use the point instead.
    m_target = nullptr;
    m_targetPoint = point;
    PostPrepared("Ground", -1);
    SwitchSlotForSkill();

    CActorUnit& unit = GetUnit();
    if (!unit.IsGroundInSkillRange(skill->GetSkill(), point, 0.0f))
        unit.GetMoveComponent()->MoveTo(point, unit.GetMoveSpeed());
    return true;
}

bool CStateUnitUseSkill::IsInRange(float offset) const
{
    const CActorUnit& unit = GetUnit();
    if (m_target != nullptr)
        return unit.IsTargetInSkillRange(GetSkill(), m_target, offset);
    return unit.IsGroundInSkillRange(GetSkill(), m_targetPoint, offset);
}

// Also makes the skill's target the unit's target, even when the answer is no. The offset goes to
// the range test alone, so StepPrepare can apply a different tolerance from the approach.
bool CStateUnitUseSkill::CheckCanLaunch(float rangeOffset)
{
    CActorUnit& unit = GetUnit();
    if (m_skill == nullptr || GetSkill() == nullptr)
        return false;
    // Scripted units ask the same questions but without reporting a failure.
    const bool report = !unit.IsScripted();
    bool canLaunch = false;
    if (m_target != nullptr)
    {
        unit.SetTarget(m_target);
        // Range comes first and cuts the test short, so a unit still walking up does not run the
        // tests that can report a failure.
        canLaunch = IsInRange(rangeOffset) && unit.CanUseSkill(m_skill, report, true) &&
                    unit.CanTargetWithSkill(GetSkill(), m_target, report);
    }
    else
    {
        canLaunch = IsInRange(rangeOffset) && unit.CanUseSkill(m_skill, report, true) &&
                    unit.CanUseSkillOnGround(GetSkill(), m_targetPoint, report);
    }
    // A cut scene's unit casts where and when the cut scene says.
    return canLaunch || !unit.IsCombatant();
}

// Answers whether the minimum range rules the skill out. Both distances must be under the minimum
// for a path range: with a minimum of 5, a straight distance of 3 and a path of 8, the unit is not
// too close. A skill without a minimum, or with another range type, is not refused here.
bool CStateUnitUseSkill::IsTooClose() const
{
    const DataSheet_Skill& skill = *GetSkill();
    if (!(skill.m_rangeMin > 0.0f))
        return false;
    const CActorUnit& unit = GetUnit();
    const float straight = m_target != nullptr ? CActorUnit::GetEdgeDistance(unit, *m_target)
                                               : CActorUnit::GetPointEdgeDistance(m_targetPoint, unit);
    if (skill.m_rangeType == RANGE_TYPE_STRAIGHT)
        return straight < skill.m_rangeMin;
    if (skill.m_rangeType == RANGE_TYPE_PATH)
    {
        // A straight distance that is already long enough settles the answer without asking for a
        // path.
        if (!(straight < skill.m_rangeMin))
            return false;
        const float path = m_target != nullptr ? CActorUnit::GetPathDistance(unit, *m_target)
                                               : CActorUnit::GetPathLengthTo(unit, m_targetPoint);
        return path < skill.m_rangeMin;
    }
    return false;
}

// A target in agony is kept if the skill may target such units, and a hidden one if it belongs to
// the unit's own warband. Ground orders have no target to lose, except when m_targetGone says that
// there was one.
bool CStateUnitUseSkill::IsTargetLost() const
{
    if (m_targetGone)
        return true;
    if (m_target == nullptr)
        return false;
    if (m_target->IsDead())
        return true;
    if (m_target->IsInAgony() && !GetSkill()->m_canTargetUnitKO)
        return true;
    return m_target->GetWarbandIndex() != GetUnit().GetWarbandIndex() && m_target->IsHidden();
}

bool CStateUnitUseSkill::Step(const Common::Dt& dt)
{
    if (m_skill == nullptr || GetSkill() == nullptr)
        return true;  // not given a skill yet
    // Tested before the phases, so a lost target ends the order during approach, cast and
    // maintenance alike. The phase is left as it is for Exit to settle.
    if (IsTargetLost())
    {
        Finish();
        return true;
    }
    // One handler runs in a step; a phase that it sets is acted on at the next step. Phases
    // without a case here do nothing.
    switch (m_phase)
    {
    case PHASE_APPROACH:
        StepApproach();
        break;
    case PHASE_WAIT:
        StepWait(dt);
        break;
    case PHASE_PREPARE:
        StepPrepare(dt);
        break;
    case PHASE_CAST:
        StepCast(dt);
        break;
    case PHASE_MAINTAIN:
        StepMaintain(dt);
        break;
    case PHASE_INTERRUPTED:
        Finish();
        break;
    default:
        break;
    }
    return true;
}

// Tries to launch at each step of the walk. If that fails, a unit still moving carries on; one
// that has stopped either ends the order as too close or goes to the waiting phase.
void CStateUnitUseSkill::StepApproach()
{
    CActorUnit& unit = GetUnit();
    const DataSheet_Skill& skill = *GetSkill();
    if (CheckCanLaunch(0.0f))
    {
        unit.RevealIfInvisible();
        // Halts the walk at the first point from which the skill can launch, even if the move
        // component would go further.
        unit.GetMoveComponent()->SetMode(CActorUnitMove::MODE_NONE);
        unit.GetMoveComponent()->SetIdle();
        m_prepared = true;
        m_phase = PHASE_PREPARE;
        // The record holds seconds and the timers count milliseconds: 1.5 becomes 1500.
        m_phaseTimerMs = skill.m_preparationTime * 1000.0f;
        if (skill.m_behaviourTarget == BEHAVIOUR_CHARGE)
        {
            // A charge has its own action state, so none of the weapon hiding, animation and
            // effects below may run for it.
            StartChargeSkill();
            return;
        }
        // A skill linked to a weapon slot keeps its weapons in view; for the others they are
        // hidden until Exit.
        HoldWeaponsHidden(unit, !skill.m_linkedToHandSlot && !skill.m_linkedToRangeSlot);
        CActorUnitAnim& anim = *unit.GetAnimComponent();
        // A skill animation that is still current is filled again for the new skill; otherwise a
        // new state is requested.
        if (CStateUnitAnimSkill* existing = AnimSkillOf(unit))
            existing->Setup();
        else
            anim.Request(std::make_unique<CStateUnitAnimSkill>(anim));
        // The setup may have launched and ended the skill at once (no animation), and a follow-up order may have
        // left the state already: no warm-up then.
        if (skill.m_skillFx != nullptr && !IsLeaving())
        {
            StartFxGroup(FX_WARMUP, skill.m_skillFx->m_warmupFx, unit);
            PlayBattleSoundOn(SoundOf(CActorUnitSkill::Sound::Warmup), &unit);
        }
        return;
    }
    if (!unit.GetMoveComponent()->IsIdle())
        return;
    if (IsTooClose())
    {
        m_phase = PHASE_TOO_CLOSE;
        Finish();
        return;
    }
    m_phase = PHASE_WAIT;
    m_phaseTimerMs = WAIT_MS;
}

// Pauses after a walk that ended without a launch, then tests the distance again. A target still
// out of range sends the order back to the approach.
void CStateUnitUseSkill::StepWait(const Common::Dt& dt)
{
    m_phaseTimerMs -= static_cast<float>(dt.ms);
    if (m_phaseTimerMs > 0.0f)
        return;
    if (IsTooClose())
    {
        m_phase = PHASE_TOO_CLOSE;
        Finish();
        return;
    }
    bool inRange = false;
    if (m_target == nullptr)
        inRange = IsInRange(0.0f);
    else
    {
        // The range is read before SetTargetUnit, which may swap the weapon slot and start a new
        // walk.
        inRange = IsInRange(0.0f);
        SetTargetUnit(m_skill, m_target);
    }
    if (inRange)
        m_phaseTimerMs = WAIT_MS;
    else
        m_phase = PHASE_APPROACH;
}

// Counts the preparation down and then moves to the cast. The launch is not made here but by the
// animation callbacks.
void CStateUnitUseSkill::StepPrepare(const Common::Dt& dt)
{
    m_phaseTimerMs -= static_cast<float>(dt.ms);
    if (m_phaseTimerMs > 0.0f)
        return;
    const DataSheet_Skill& skill = *GetSkill();
    const GameDesignData* design = GetUnit().GetGameDesignData();
    const float castOffset = design != nullptr ? design->m_castOffset : 0.0f;
    // After a real preparation the target may have moved or the means may be spent, so the launch
    // is tested again with the cast offset. Without a preparation time the approach has only just
    // made this test.
    if (skill.m_preparationTime != 0.0f && !CheckCanLaunch(castOffset))
    {
        // A broken cast starts no cooldown in Exit, unlike an interrupted one.
        m_phase = PHASE_BROKEN;
        Finish();
        return;
    }
    m_phase = PHASE_CAST;
    float castMs = 0.0f;
    // If the skill animation is not current, the timer keeps its run-out value.
    if (GetCastMomentMs(castMs))
        m_phaseTimerMs = castMs;
}

void CStateUnitUseSkill::StepCast(const Common::Dt& dt)
{
    // This timer serves GetProgress alone: nothing here happens when it reaches 0, because the
    // animation callbacks make the launch.
    m_phaseTimerMs -= static_cast<float>(dt.ms);
    StopBattleSound(SoundOf(CActorUnitSkill::Sound::Warmup), false);
    const DataSheet_SkillFx* fx = GetSkill()->m_skillFx;
    // Without cast effects nothing is held, so the sound is asked for every step; its record's instance rules
    // decide whether another one starts.
    if (fx != nullptr && !HasFx(FX_CAST))
    {
        StartFxGroup(FX_CAST, fx->m_castFx, GetUnit());
        PlayBattleSoundOn(SoundOf(CActorUnitSkill::Sound::Cast), &GetUnit());
    }
}

// Keeps a launched skill going until its time runs out, the target leaves the range or a cost
// cannot be paid. The order of the tests matters: no upkeep is taken in a step that ends the
// skill.
void CStateUnitUseSkill::StepMaintain(const Common::Dt& dt)
{
    CActorUnit& unit = GetUnit();
    const DataSheet_Skill& skill = *GetSkill();
    StopBattleSound(SoundOf(CActorUnitSkill::Sound::Warmup), false);
    // The held channel handles mark the change from warm-up and cast effects as done, so running
    // effects are not started over.
    if (skill.m_skillFx != nullptr && !HasFx(FX_CHANNEL))
    {
        StopFxGroup(FX_WARMUP, FX_STOP_FADE_S);
        StopFxGroup(FX_CAST, CAST_FX_STOP_FADE_S);
        StartFxGroup(FX_CHANNEL, skill.m_skillFx->m_channelFx, unit);
        PlayBattleSoundOn(SoundOf(CActorUnitSkill::Sound::Channel), &unit);
    }
    m_phaseTimerMs -= static_cast<float>(dt.ms);
    if (!(m_phaseTimerMs > 0.0f))
    {
        EndMaintainedAndFinish();
        return;
    }
    const GameDesignData* design = unit.GetGameDesignData();
    const float offset = design != nullptr ? design->m_maintainOffset : 0.0f;
    // The range matters for unit and ground skills only; a skill on the unit itself has nothing to
    // move away from.
    if ((skill.m_usage == USAGE_UNIT && !unit.IsTargetInSkillRange(&skill, m_target, offset)) ||
        (skill.m_usage == USAGE_GROUND && !unit.IsGroundInSkillRange(&skill, m_targetPoint, offset)))
    {
        EndMaintainedAndFinish();
        return;
    }
    // Launch sets this timer to a full period, so the first upkeep falls due one period after the
    // launch costs.
    m_costTimerMs -= static_cast<float>(dt.ms);
    if (m_costTimerMs > 0.0f)
        return;
    const float life = ComputeSkillMaintainedLifeCost(skill);
    const float mana = ComputeSkillMaintainedManaCost(skill);
    const float stamina = ComputeSkillMaintainedStaminaCost(skill);
    const float faith = ComputeSkillMaintainedFaithCost(skill);
    // Life must stay above its cost while the others may fall to exactly 0: with a cost of 10, 10
    // life ends the skill but 10 mana pays.
    if (unit.GetLife() <= life || unit.GetMana() < mana || unit.GetStamina() < stamina || unit.GetFaith() < faith)
    {
        EndMaintainedAndFinish();
        return;
    }
    unit.SpendLife(life);
    unit.SpendMana(mana);
    unit.SpendStamina(stamina);
    unit.SpendFaith(faith);
    // The period is added to the overrun, not set anew: with 1000 ms, a timer at -20 goes to 980,
    // which keeps the payments on their rhythm.
    m_costTimerMs += skill.m_maintainCostFrequency * 1000.0f;
}

void CStateUnitUseSkill::EndMaintainedAndFinish()
{
    // The upkeep must be over before Finish, which may leave the state: Exit would otherwise find
    // PHASE_MAINTAIN and end it a second time.
    m_phase = PHASE_DONE;
    EndMaintained();
    Finish();
}

// On false outMs is left untouched.
bool CStateUnitUseSkill::GetCastMomentMs(float& outMs) const
{
    const CStateUnitAnimSkill* anim = AnimSkillOf(GetUnit());
    if (anim == nullptr)
        return false;
    outMs = anim->GetCastMoment() * 1000.0f;
    return true;
}

// Gives no value when the skill animation is not current. The callbacks treat that differently: an
// end is ignored, while a transition or a signal launches and finishes.
std::optional<CStateUnitUseSkill::AnimKeys> CStateUnitUseSkill::GetAnimKeys() const
{
    const CStateUnitAnimSkill* anim = AnimSkillOf(GetUnit());
    if (anim == nullptr)
        return std::nullopt;
    return AnimKeys{anim->GetPreparationKey(), anim->GetCastKey(), anim->GetMaintainKey()};
}

void CStateUnitUseSkill::PayLaunchCosts() const
{
    CActorUnit& unit = GetUnit();
    // A unit that is not a combatant casts for free.
    if (!unit.IsCombatant())
        return;
    const DataSheet_Skill& skill = *GetSkill();
    unit.SpendLife(ComputeSkillLifeCost(skill));
    unit.SpendMana(ComputeSkillManaCost(skill, &unit));
    unit.SpendStamina(ComputeSkillStaminaCost(skill, &unit));
    unit.SpendFaith(ComputeSkillFaithCost(skill, &unit));
}

// Runs at the launch and, through Exit, also for an interrupted or broken cast, so a failed
// attempt ends them too.
void CStateUnitUseSkill::EndInvisibilityAndDetection() const
{
    CActorUnit& unit = GetUnit();
    if (unit.IsInvisible())
        unit.EndInvisibilityAfterSkill(GetSkill());
    unit.GetEffectManager()->RemoveEffectsOfType(CActorEffect::TYPE_DETECTION, false);
}

// A cast can be reported by its signal, by the transition out of it and by its end. The first
// report launches; the flag makes the later ones do nothing.
void CStateUnitUseSkill::LaunchOnce()
{
    if (m_launched || m_skill == nullptr || GetSkill() == nullptr)
        return;
    m_launched = true;
    Launch();
}

// Finish runs even if the launch was made earlier, for instance by the signal in the middle of the
// cast.
void CStateUnitUseSkill::LaunchAndFinish()
{
    LaunchOnce();
    Finish();
}

// Makes the skill happen: costs, phase, cooldown, end of invisibility, then the effects. The
// callers go through LaunchOnce, which checks skill and flag; called directly it would need a
// valid skill.
void CStateUnitUseSkill::Launch()
{
    m_launched = true;
    CActorUnit& unit = GetUnit();
    const DataSheet_Skill& skill = *GetSkill();
    PayLaunchCosts();
    // The phase is settled before the effects go out, so if they interrupt this unit, OnInterrupt
    // sees a maintained or a done skill and not a cast in progress.
    if (IsMaintained(skill))
    {
        m_phase = PHASE_MAINTAIN;
        m_phaseTimerMs = skill.m_skillMaintainDuration * 1000.0f;
        m_costTimerMs = skill.m_maintainCostFrequency * 1000.0f;
    }
    else
        m_phase = PHASE_DONE;
    m_skill->StartCooldown(ComputeSkillCooldownMs(&unit, skill, false));
    EndInvisibilityAndDetection();
    // Rolled once here and passed on, so the whole launch shares one result.
    const bool critic = RollCritic(unit, skill);
    LaunchSkill(MakeSkillCast(skill), m_target, m_targetPoint, critic, true, &unit);

    // Counted only for skills with a statistic key, used by unscripted units outside network
    // battles.
    if (skill.m_statKey != nullptr && skill.m_statKey[0] != '\0' && !unit.IsScripted())
    {
        const CActorBattle* battle = unit.GetBattle();
        IBattleStatistics* statistics = GetBattleContext().statistics;
        if (battle != nullptr && !battle->IsNetworkBattle() && statistics != nullptr)
            statistics->UpdateIntStat(skill.m_statKey.get(), 1, true);
    }
    StartBehaviourFx();
    PlayBehaviourSound();
}

void CStateUnitUseSkill::StartBehaviourFx()
{
    const DataSheet_Skill& skill = *GetSkill();
    if (skill.m_skillFx == nullptr || skill.m_skillFx->m_behaviourFx == nullptr || skill.m_isProjectile)
        return;  // projectile skills show theirs at impact
    const std::int32_t behaviour = skill.m_behaviourTarget;
    // Behaviours 1 to 5 show on the targeted unit and self skills on the caster; a ground skill
    // starts nothing here.
    if (skill.m_usage == USAGE_UNIT && behaviour >= 1 && behaviour <= 5 && m_target != nullptr)
        StartFxGroup(FX_BEHAVIOUR, skill.m_skillFx->m_behaviourFx, *m_target);
    else if (skill.m_usage == USAGE_SELF)
        StartFxGroup(FX_BEHAVIOUR, skill.m_skillFx->m_behaviourFx, GetUnit());
}

void CStateUnitUseSkill::PlayBehaviourSound()
{
    const DataSheet_Skill& skill = *GetSkill();
    if (skill.m_skillFx == nullptr)
        return;
    const bool withFx = skill.m_skillFx->m_behaviourFx != nullptr;
    // Without behaviour effects a projectile plays nothing here; with them only a projectile on a unit does not.
    if (skill.m_isProjectile && (!withFx || skill.m_usage == USAGE_UNIT))
        return;
    Sdk::CSoundTicket* ticket = SoundOf(CActorUnitSkill::Sound::Behaviour);
    const std::int32_t behaviour = skill.m_behaviourTarget;
    switch (skill.m_usage)
    {
    case USAGE_UNIT:
        // The effects' behaviours 1 to 5 go on the target; behaviour 5 (a skill area) sounds from its area.
        if (behaviour >= 1 && behaviour <= (withFx ? 5 : 4))
        {
            if (behaviour != 5 && m_target != nullptr)
                PlayBattleSoundOn(ticket, m_target);
        }
        else if (behaviour != 5)
            // An order on a unit carries no point: its launch centres on the target, and so does the sound.
            PlayBattleSoundAt(ticket, m_target != nullptr ? m_target->GetPosition() : m_targetPoint);
        break;
    case USAGE_GROUND:
        PlayBattleSoundAt(ticket, m_targetPoint);
        break;
    case USAGE_SELF:
        PlayBattleSoundOn(ticket, &GetUnit());
        break;
    default:
        break;
    }
}

Sdk::CSoundTicket* CStateUnitUseSkill::SoundOf(CActorUnitSkill::Sound sound) const
{
    return m_skill != nullptr ? m_skill->GetSoundTicket(sound) : nullptr;
}

// Ends the current order and, if nothing else is queued, goes on to attack the skill's target. It
// does not change the phase, so a caller sets that first.
void CStateUnitUseSkill::Finish()
{
    CActorUnit& unit = GetUnit();
    const DataSheet_Skill* skill = GetSkill();
    CActorQueuedList& queue = *unit.GetQueue();
    // The order is finished only while this state is current and not being left; otherwise the
    // call could finish an order that belongs to the next state. A charge skill's order is
    // finished by the charge state.
    if (GetOwner() != nullptr && GetOwner()->GetCurrentState() == this && !IsLeaving() &&
        (skill == nullptr || skill->m_behaviourTarget != BEHAVIOUR_CHARGE))
        queue.FinishCurrentCommand();
    // The follow-up attack needs a living target of another warband that is not in agony, an empty
    // queue and an unscripted unit.
    if (m_target != nullptr && m_target != &unit && m_target->GetWarbandIndex() != unit.GetWarbandIndex() &&
        !m_target->IsDead() && !m_target->IsInAgony() && queue.NumQueued() == 0 && !unit.IsScripted())
        queue.AddCommand(std::make_unique<CmdAttack>(&unit, m_target, true));
}

void CStateUnitUseSkill::EndMaintained()
{
    CActorUnit& unit = GetUnit();
    const DataSheet_Skill& skill = *GetSkill();
    // A maintained area lives in the battle and is removed there; for the other maintained skill
    // the effects are taken off the target.
    if (skill.m_behaviourTarget == BEHAVIOUR_AREA_MAINTAINED)
    {
        if (CActorBattle* battle = unit.GetBattle())
            battle->RemoveSkillAreasOf(&unit, &skill);
    }
    else
        RemoveSkillEffects(skill, &unit, m_target);
    // Keeps Exit from ending the upkeep again.
    m_phase = PHASE_DONE;
}

// Changes the phase but not the order, which Step finishes for PHASE_INTERRUPTED. Nothing changes
// while the unit approaches or waits, or once the skill is done. A skill without preparation time
// that is caught in PHASE_PREPARE counts as broken, so it gets no cooldown.
void CStateUnitUseSkill::Interrupt()
{
    if (m_skill == nullptr || GetSkill() == nullptr)
        return;
    if (m_phase == PHASE_MAINTAIN)
        EndMaintained();
    else if (m_phase == PHASE_PREPARE && GetSkill()->m_preparationTime == 0.0f)
        m_phase = PHASE_BROKEN;
    else if (m_phase != PHASE_APPROACH && m_phase != PHASE_WAIT && m_phase != PHASE_DONE)
        m_phase = PHASE_INTERRUPTED;
}

bool CStateUnitUseSkill::OnInterrupt(std::uint32_t reason)
{
    // Reasons beyond death, and a state that has no skill yet, are ignored.
    if (reason > INTERRUPT_DEATH || m_skill == nullptr || GetSkill() == nullptr)
        return false;
    CActorUnit& unit = GetUnit();
    CActorQueuedList& queue = *unit.GetQueue();
    const DataSheet_Skill& skill = *GetSkill();
    // Ends the cast as an interruption; the unit is told only when it really was interrupted.
    const auto interruption = [this, &unit]
    {
        // Ending an upkeep or breaking an unprepared cast posts no event, and a finished skill is
        // left alone.
        if (m_phase == PHASE_MAINTAIN)
            EndMaintained();
        else if (m_phase == PHASE_PREPARE && GetSkill()->m_preparationTime == 0.0f)
            m_phase = PHASE_BROKEN;
        else if (m_phase != PHASE_DONE)
        {
            m_phase = PHASE_INTERRUPTED;
            auto* event = new CEventSkillInterruption;
            event->m_unit = &unit;
            event->Dispatch();
        }
    };
    const auto cancelStopAndInterrupt = [&]
    {
        queue.SetCommandStatus(GPCommandStatus::Cancelled);
        StopSkillFx();
        interruption();
    };
    switch (reason)
    {
    case INTERRUPT_STUN:
    case INTERRUPT_REVERSED:
    case INTERRUPT_STUN_ALIAS:
        // The waiting orders survive a stun: the queue is suspended but not cleared, unlike in the
        // default case.
        interruption();
        queue.Suspend();
        queue.SetCommandStatus(GPCommandStatus::Cancelled);
        StopSkillFx();
        return true;
    case INTERRUPT_DISARM:
    {
        const CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
        // Being disarmed stops a skill only if the slot has really become unusable and the skill
        // is not magic.
        if ((slot != nullptr && slot->IsUsable()) || skill.m_isMagic)
            return false;
        cancelStopAndInterrupt();
        return false;
    }
    case INTERRUPT_SILENCE_ALIAS:  // an interdiction
        // An interdiction stops the cast only if it covers the category of this skill.
        if (unit.GetEffectManager()->IsCategoryAllowed(skill.m_category))
            return false;
        cancelStopAndInterrupt();
        return false;
    case INTERRUPT_HINDER:
        return false;
    case INTERRUPT_SILENCE:
        cancelStopAndInterrupt();
        return false;
    case INTERRUPT_ROUT:
    case INTERRUPT_DEATH:
        // Rout and death drop the waiting orders but, unlike the default case, do not suspend the
        // queue.
        queue.ClearQueue();
        cancelStopAndInterrupt();
        return false;
    default:  // sleep or charm, fear, provocation, agony
        queue.Suspend();
        queue.ClearQueue();
        cancelStopAndInterrupt();
        return true;
    }
}

void CStateUnitUseSkill::OnAnimationEnd(CActorAnimSequence* sequence, std::int32_t first, std::int32_t /*second*/)
{
    // An end reported for a sequence that has been replaced says nothing about this cast and is
    // ignored.
    if (sequence == nullptr || sequence != GetUnit().GetAnimComponent()->GetCurrentSequence())
        return;
    const std::optional<AnimKeys> keys = GetAnimKeys();
    if (!keys)
        return;
    // A sequence that ends on its preparation had no cast after it, so this is the last chance to
    // launch.
    if (first == keys->cast || first == keys->preparation)
        LaunchAndFinish();
    else if (first == keys->maintain)
        Finish();
}

void CStateUnitUseSkill::OnSequenceTransition(CActorAnimSequence* /*sequence*/, std::int32_t first,
                                              std::int32_t second)
{
    const std::optional<AnimKeys> keys = GetAnimKeys();
    if (!keys)
    {
        LaunchAndFinish();
        return;
    }
    // Leaving the preparation for the cast does not launch, since the cast has its own moment.
    // Going from the preparation straight to the maintenance does, as does leaving the cast.
    if (first == keys->cast || (first == keys->preparation && second != keys->cast) ||
        keys->cast == CStateUnitAnimSkill::NO_KEY)
        LaunchOnce();
}

// Setup gives the cast entry a signal time when its moment falls before its end, so this is the
// usual launch for a tagged cast. For an untagged one the transition or the end launches.
void CStateUnitUseSkill::OnSequenceSignal(CActorAnimSequence* /*sequence*/, std::int32_t first,
                                          std::int32_t /*second*/)
{
    const std::optional<AnimKeys> keys = GetAnimKeys();
    if (!keys)
    {
        LaunchAndFinish();
        return;
    }
    if (first == keys->cast || keys->cast == CStateUnitAnimSkill::NO_KEY)
        LaunchOnce();
}

// Starts up to three effects, one for each placement of the record, and keeps the handles of those
// that started. The cast and channel callers test HasFx first, because a new start would overwrite
// the handles of running effects.
void CStateUnitUseSkill::StartFxGroup(FxGroup group, const DataSheet_Fx* fx, CActorUnit& on)
{
    CActorFxManager* manager = FxManagerOf(GetUnit());
    if (manager == nullptr || fx == nullptr)
        return;
    const DataSheet_FxPosition* placements[3] = {&fx->m_fx1, &fx->m_fx2, &fx->m_fx3};
    for (std::size_t i = 0; i < 3; ++i)
    {
        if (CFx* started = manager->StartFxOnObject(fx, *placements[i], &on, true, &on))
            m_fx[group][i] = started->GetHandle();
    }
}

void CStateUnitUseSkill::StopFxGroup(FxGroup group, float fade)
{
    CActorFxManager* manager = FxManagerOf(GetUnit());
    for (FxHandle& handle : m_fx[group])
    {
        if (manager != nullptr && handle)
            manager->StopFx(handle, fade);
        // Cleared even without a manager, so that HasFx no longer reports the group.
        handle = {};
    }
}

bool CStateUnitUseSkill::HasFx(FxGroup group) const
{
    const auto& handles = m_fx[group];
    return std::any_of(handles.begin(), handles.end(), [](FxHandle handle) { return static_cast<bool>(handle); });
}

void CStateUnitUseSkill::StopSkillFx()
{
    // An interruption stops the effects and Exit calls this again; the flag makes the second call
    // do nothing until Enter clears it.
    if (m_effectsStopped)
        return;
    m_effectsStopped = true;
    for (std::uint32_t group = 0; group < FX_GROUPS; ++group)
        StopFxGroup(static_cast<FxGroup>(group), FX_STOP_FADE_S);
    StopBattleSound(SoundOf(CActorUnitSkill::Sound::Warmup), false);
    StopBattleSound(SoundOf(CActorUnitSkill::Sound::Channel), false);
    // A strike on one unit, and a passing area, let their sound play out.
    const DataSheet_Skill* skill = GetSkill();
    if (skill != nullptr && skill->m_behaviourTarget != 1 && skill->m_behaviourTarget != 4)
        StopBattleSound(SoundOf(CActorUnitSkill::Sound::Behaviour), false);
}

// Gives a value and a total in milliseconds. Preparation and maintenance give the time left, which
// falls; the cast gives the time passed: with a cast moment of 600 and 450 left on the timer, 150
// of 600. The remaining phases give 1 of 1.
void CStateUnitUseSkill::GetProgress(float& outDone, float& outTotal) const
{
    outDone = 1.0f;
    outTotal = 1.0f;
    const CStateUnitAnimSkill* anim = AnimSkillOf(GetUnit());
    const float preparationS = anim != nullptr ? anim->GetPreparationLength() : 0.0f;
    const float castS = anim != nullptr ? anim->GetCastMoment() : 0.0f;
    const float maintainS = anim != nullptr ? anim->GetMaintainLength() : 0.0f;
    switch (m_phase)
    {
    case PHASE_PREPARE:
        outDone = m_phaseTimerMs;
        outTotal = preparationS * 1000.0f;
        break;
    case PHASE_CAST:
        outTotal = castS * 1000.0f;
        outDone = outTotal - m_phaseTimerMs;
        break;
    case PHASE_MAINTAIN:
        outDone = m_phaseTimerMs;
        outTotal = maintainS * 1000.0f;
        break;
    default:
        break;
    }
    // The timers can run below 0, hence the clamp. The total can be 0, so a caller must test it
    // before dividing.
    outDone = std::max(outDone, 0.0f);
    outTotal = std::max(outTotal, 0.0f);
}

// Settles the skill by the phase in which the state is left, then stops effects and shows the
// weapons again. It runs for a finished order as well as for one pushed out by another state.
void CStateUnitUseSkill::Exit(CState* /*next*/)
{
    CActorUnit& unit = GetUnit();
    const DataSheet_Skill* skill = GetSkill();
    if (skill != nullptr)
    {
        // Covers a maintained skill that is left without its normal end, which would otherwise
        // keep its effects or area.
        if (m_phase == PHASE_MAINTAIN)
            EndMaintained();
        if (m_phase == PHASE_INTERRUPTED)
        {
            const GameDesignData* design = unit.GetGameDesignData();
            const float penalty = design != nullptr ? design->m_interrptionCdPenalty : 1.0f;
            // An interrupted skill cools down although it did not finish, scaled by the design
            // data: 10000 ms with a factor of 0.5 gives 5000. Without design data the full
            // cooldown applies.
            m_skill->StartCooldown(ComputeSkillCooldownMs(&unit, *skill, false) * penalty);
            EndInvisibilityAndDetection();
        }
        else if (m_phase == PHASE_BROKEN)
        {
            // The skill never went: it stays ready, with no cooldown.
            EndInvisibilityAndDetection();
            if (!unit.IsScripted() && IsHumanControlled(unit))
                unit.PostActionFailed(EFailedAction::SkillConditionsFail);
        }
    }
    m_prepared = false;
    StopSkillFx();
    CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    if (slot != nullptr && slot->CanHideWeapons())
        HoldWeaponsHidden(unit, false);
}

// Launches the skill as a charge: event, costs and cooldown are handled here, and the charge state
// takes over the running and the order.
void CStateUnitUseSkill::StartChargeSkill()
{
    const DataSheet_Skill* skill = GetSkill();
    if (skill == nullptr || skill->m_behaviourTarget != BEHAVIOUR_CHARGE)
        return;
    CActorUnit& unit = GetUnit();
    auto* event = new CEventUseSkill;
    event->m_unit = &unit;
    event->m_skill = skill;
    event->m_phase = CEventUseSkill::PHASE_LAUNCHED;
    if (m_target != nullptr)
    {
        CopyEventName(event->m_targetName, m_target->GetEventName());
        event->m_targetWarband = m_target->GetWarbandIndex();
    }
    PayLaunchCosts();
    event->Dispatch();
    // Must come before the change of state, since the charge's Enter follows the unit's current
    // target.
    unit.SetTarget(m_target);
    m_skill->StartCooldown(ComputeSkillCooldownMs(&unit, *skill, false));
    CActorUnitBasic& basic = *unit.GetBasicComponent();
    // Once accepted, the charge belongs to the action machine.
    auto* charge = new CStateUnitCharge(basic);
    if (!basic.ChangeState(charge))
    {
        delete charge;  // the machine refused it and logged why
        return;
    }
    // Rolled once; the charge keeps the result for the effects on arrival.
    const bool critic = RollCritic(unit, *skill);
    charge->Begin(skill, critic);
}

// Drops the pointer to a unit that is going away. Clearing it alone would turn the order into one
// on the ground, so the flag records the loss and the next Step finishes the order.
void CStateUnitUseSkill::ForgetUnit(const CActorUnit* gone)
{
    if (gone != nullptr && m_target == gone)
    {
        m_target = nullptr;
        m_targetGone = true;
    }
}
