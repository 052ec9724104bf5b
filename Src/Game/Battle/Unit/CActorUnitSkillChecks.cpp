// The questions asked before a unit uses a skill: may it use it now, on this unit, on this point, and is the
// target within the skill's reach.
#include "Battle/Unit/CActorUnit.h"

#include "Battle/CActorBattle.h"
#include "Combat/CActorWeaponSlot.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Combat/SkillCosts.h"

#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "Events/BattleFlowEvents.h"
#include "World/CLevelNavMesh.h"
#include "World/IBattleLevel.h"
#include "World/NavPath.h"

#include <cmath>

namespace
{
// Values of the record fields m_usage, m_behaviourTarget, m_rangeType and m_weaponCat that the
// rules below test for.
constexpr std::int32_t USAGE_TARGET = 2;
constexpr std::int32_t USAGE_ON_GROUND = 3;
constexpr std::int32_t USAGE_NO_TARGET = 4;
constexpr std::int32_t BEHAVIOUR_REACH_TARGET = 3;
constexpr std::int32_t RANGE_STRAIGHT = 1;
constexpr std::int32_t RANGE_WALKING = 2;
constexpr std::int32_t WEAPON_HAND_TO_HAND = 1;
constexpr std::int32_t WEAPON_DISTANCE = 2;

// A missing slot counts as unusable, so callers need no null test of their own.
bool IsSlotUsable(const CActorWeaponSlot* slot)
{
    return slot != nullptr && slot->IsUsable();
}

// The weapon's reach for a skill that borrows it: a distance weapon's range, a hand-to-hand weapon's the game's
// hand-to-hand radius; none for a unit without a primary weapon in its current slot.
const DataSheet_Weapon* CurrentPrimaryWeapon(const CActorUnit& unit)
{
    const CActorWeaponSlot* slot = unit.GetCurrentWeaponSlot();
    return slot != nullptr ? slot->GetPrimaryWeapon() : nullptr;
}
}

// Posts the code when asked and the controller plays here; false, so that a failing rule returns it.
bool CActorUnit::FailSkillCheck(EFailedAction code, bool report)
{
    // The report flag decides only whether a message is posted; the answer is false either way.
    if (report && IsControlledLocally())
        PostActionFailed(code);
    return false;
}

// The rules run in a fixed order and the first that fails gives the reported code, so moving one
// changes the message the player gets. A missing skill and a unit in agony or dead are refused
// without any message.
bool CActorUnit::CanUseSkill(const CActorUnitSkill* skill, bool report, bool asCaster)
{
    if (skill == nullptr || skill->GetSkill() == nullptr)
        return false;
    if (IsInAgony() || IsDead())
        return false;
    if (skill->IsWithdrawn())
        return FailSkillCheck(EFailedAction::WrongWeaponSlot, report);
    const DataSheet_Skill& record = *skill->GetSkill();
    if (!m_effects->IsCategoryAllowed(record.m_category))
        return FailSkillCheck(EFailedAction::SkillCatInterdict, report);
    if (m_silenced && record.m_isMagic)
        return FailSkillCheck(GetSilenceFailure(), report);
    // Magic skills pass without a usable weapon slot; the others need one.
    if (!IsSlotUsable(m_currentSlot) && !record.m_isMagic)
        return FailSkillCheck(GetDisarmFailure(), report);
    if (!skill->IsReady())
        return FailSkillCheck(EFailedAction::CooldownNotFinished, report);
    // Life is cut to whole points before the comparison: with 10.7 life a cost of 10 passes and a
    // cost of 10.5 is refused. The other resources below are compared uncut, and a cost equal to
    // what is left passes.
    if (ComputeSkillLifeCost(record) > std::trunc(m_life))
        return FailSkillCheck(EFailedAction::NotEnoughLife, report);
    if (ComputeSkillManaCost(record, this) > m_mana)
        return FailSkillCheck(EFailedAction::NotEnoughMana, report);
    if (ComputeSkillFaithCost(record, this) > m_faith)
        return FailSkillCheck(EFailedAction::NotEnoughFaith, report);
    if (ComputeSkillStaminaCost(record, this) > m_stamina)
        return FailSkillCheck(EFailedAction::NotEnoughStamina, report);
    // Of the skills that get this far, only a magic one can still fail the slot test here, the
    // rule above having refused the rest. The early return also skips the linked slot and fight
    // rules below.
    if (record.m_behaviourTarget == BEHAVIOUR_REACH_TARGET)
    {
        // A skill that carries the unit to its target needs its weapon and its legs, and nothing else.
        if (!IsSlotUsable(m_currentSlot))
            return FailSkillCheck(EFailedAction::Disarmed, report);
        if (!m_mobile)
            return FailSkillCheck(EFailedAction::Root, report);
        return true;
    }
    // These flags name slot 1 and slot 2 themselves, whichever slot is current. A skill with both
    // flags needs both slots usable.
    if ((record.m_linkedToHandSlot && !IsSlotUsable(m_slot1.get())) ||
        (record.m_linkedToRangeSlot && !IsSlotUsable(m_slot2.get())))
        return FailSkillCheck(EFailedAction::WrongWeaponSlot, report);
    // Without a battle the fight rule does not apply. In one, asCaster chooses which question the
    // battle answers: exploration apart from this caster, or whether saving is allowed.
    const CActorBattle* battle = GetBattle();
    if (!record.m_canBeUseOnFight && battle != nullptr &&
        !(asCaster ? battle->IsExplorationButForCaster(*this) : battle->IsSaveAllowed()))
        return FailSkillCheck(EFailedAction::CantUseSkillOnFight, report);
    return true;
}

// The usage is judged first: a skill that needs no target accepts any, even null, and a ground
// skill is refused whatever the target. The maximum range is not tested here; IsTargetInSkillRange
// does that.
bool CActorUnit::CanTargetWithSkill(const DataSheet_Skill* skill, const CActorUnit* target, bool report)
{
    if (skill == nullptr)
        return FailSkillCheck(EFailedAction::Undefined, report);
    if (skill->m_usage == USAGE_NO_TARGET)
        return true;
    if (skill->m_usage == USAGE_ON_GROUND)
        return FailSkillCheck(EFailedAction::GroundSkill, report);
    // The side rules below read the target's warband: a unit skill without a target is refused here.
    if (target == nullptr)
        return FailSkillCheck(EFailedAction::NeedTarget, report);
    if (!skill->m_canTargetSelf && target == this)
        return FailSkillCheck(EFailedAction::CantTargetSelf, report);
    // Sides are told apart by warband index alone. The unit is on its own side, so using a skill
    // on itself takes m_canTargetAlly as well as m_canTargetSelf.
    const bool sameSide = target->GetWarbandIndex() == GetWarbandIndex();
    if (!skill->m_canTargetAlly && sameSide)
        return FailSkillCheck(EFailedAction::CantTargetAlly, report);
    if (!skill->m_canTargetEnemy && !sameSide)
        return FailSkillCheck(EFailedAction::CantTargetEnemy, report);
    if (!skill->m_canTargetUnitKO && target->IsInAgony())
        return FailSkillCheck(EFailedAction::CantTargetKO, report);
    if (target->IsDead())
        return FailSkillCheck(EFailedAction::TargetAgonyOrDead, report);
    // A straight minimum is measured between edges: with m_rangeMin 3 and two radii of 0.5, a
    // visible target up to 4 away from centre to centre is too close. One out of sight is not,
    // since IsInRange also asks for line of sight. A walking minimum compares the length of the
    // path instead.
    if (skill->m_rangeMin > 0.0f &&
        ((skill->m_rangeType == RANGE_STRAIGHT && IsInRange(*this, target, skill->m_rangeMin, 0.0f)) ||
         (skill->m_rangeType == RANGE_WALKING && GetPathDistance(*target, *this) < skill->m_rangeMin)))
        return FailSkillCheck(EFailedAction::TargetTooClose, report);
    if (skill->m_behaviourTarget == BEHAVIOUR_REACH_TARGET)
    {
        const CActorBattle* battle = GetBattle();
        const IBattleLevel* level = battle != nullptr ? battle->GetLevel() : nullptr;
        const CLevelNavMesh* mesh = level != nullptr ? level->GetNavMesh() : nullptr;
        NavPath path;  // the search appends to what the path holds
        // Without a battle, level or mesh the path stays empty, and the target counts as out of
        // reach.
        if (mesh != nullptr)
            mesh->FindPath(target->GetPosition(), path, GetPosition(), false);
        // A path that stops short is refused too: its last point must lie within the target's
        // radius of the target's position.
        if (path.points.empty() || path.points.back().Distance(target->GetPosition()) > target->GetRadius())
            return FailSkillCheck(EFailedAction::CantReachTarget, report);
    }
    if (skill->m_usage == USAGE_TARGET && target->GetEffectManager() != nullptr &&
        target->GetEffectManager()->IsImmune(skill->m_category))
        return FailSkillCheck(EFailedAction::TargetImmun, report);
    return true;
}

// The counterpart of CanTargetWithSkill for a point. Any usage other than ground or no target is
// refused here, and the maximum range is left to IsGroundInSkillRange.
bool CActorUnit::CanUseSkillOnGround(const DataSheet_Skill* skill, const Math::LocalVector3& point, bool report)
{
    if (skill == nullptr)
        return FailSkillCheck(EFailedAction::Undefined, report);
    if (skill->m_usage == USAGE_NO_TARGET)
        return true;
    if (skill->m_usage != USAGE_ON_GROUND)
        return FailSkillCheck(EFailedAction::NeedTarget, report);
    if (skill->m_rangeMin > 0.0f &&
        ((skill->m_rangeType == RANGE_STRAIGHT && IsPointInRange(*this, point, skill->m_rangeMin, 0.0f)) ||
         (skill->m_rangeType == RANGE_WALKING && GetPathLengthTo(*this, point) < skill->m_rangeMin)))
        return FailSkillCheck(EFailedAction::TargetTooClose, report);
    return true;
}

// Asks about distance and sight only and posts no message. The order is weapon reach, minimum
// range, then maximum range. The margin is added to each straight reach, but not to the path
// lengths.
bool CActorUnit::IsTargetInSkillRange(const DataSheet_Skill* skill, const CActorUnit* target, float margin) const
{
    if (skill == nullptr || target == nullptr)
        return false;
    if (skill->m_useEquipedWeaponRange)
    {
        const DataSheet_Weapon* weapon = CurrentPrimaryWeapon(*this);
        const GameDesignData* design = GetGameDesignData();
        // A unit without a primary weapon, or with one of another category, gets no limit from
        // this block.
        if (weapon != nullptr && weapon->m_weaponCat == WEAPON_DISTANCE &&
            !IsInRange(*this, target, weapon->m_range, margin))
            return false;
        // Without design data the radius is 0, so the two units must touch, give or take the
        // margin.
        if (weapon != nullptr && weapon->m_weaponCat == WEAPON_HAND_TO_HAND &&
            !IsInRange(*this, target, design != nullptr ? design->m_handToHandRadius : 0.0f, margin))
            return false;
    }
    // The margin widens the zone that is too close as well: a minimum of 2, a margin of 0.5 and
    // two radii of 0.5 refuse a visible straight target up to 3.5 away. A walking skill is refused
    // only if the path is short too.
    if (skill->m_rangeMin > 0.0f && IsInRange(*this, target, skill->m_rangeMin, margin) &&
        (skill->m_rangeType == RANGE_STRAIGHT ||
         (skill->m_rangeType == RANGE_WALKING && GetPathDistance(*target, *this) < skill->m_rangeMin)))
        return false;
    // The weapon's reach stands in for m_rangeMax, which is not read for such a skill.
    if (skill->m_useEquipedWeaponRange)
        return true;
    // A maximum of 0 or less sets no upper limit, and neither does a range type other than these
    // two.
    if (skill->m_rangeMax > 0.0f && (skill->m_rangeType == RANGE_STRAIGHT || skill->m_rangeType == RANGE_WALKING))
    {
        if (!IsInRange(*this, target, skill->m_rangeMax, margin))
            return false;
        // A walking skill must pass both tests; the straight one comes first, so a far target is
        // refused without a path search.
        if (skill->m_rangeType == RANGE_WALKING && GetPathDistance(*target, *this) > skill->m_rangeMax)
            return false;
    }
    return true;
}

// Differs from the test on a unit in two ways: a skill without a target is always in range, and a
// skill that borrows the weapon's range needs a primary weapon, whose m_range counts whatever its
// category.
bool CActorUnit::IsGroundInSkillRange(const DataSheet_Skill* skill, const Math::LocalVector3& point,
                                      float margin) const
{
    if (skill == nullptr)
        return false;
    if (skill->m_usage == USAGE_NO_TARGET)
        return true;
    if (skill->m_useEquipedWeaponRange)
    {
        const DataSheet_Weapon* weapon = CurrentPrimaryWeapon(*this);
        if (weapon == nullptr || !IsPointInRange(*this, point, weapon->m_range, margin))
            return false;
    }
    if (skill->m_rangeMin > 0.0f && IsPointInRange(*this, point, skill->m_rangeMin, margin) &&
        (skill->m_rangeType == RANGE_STRAIGHT ||
         (skill->m_rangeType == RANGE_WALKING && GetPathLengthTo(*this, point) < skill->m_rangeMin)))
        return false;
    if (skill->m_useEquipedWeaponRange)
        return true;
    if (skill->m_rangeMax > 0.0f && (skill->m_rangeType == RANGE_STRAIGHT || skill->m_rangeType == RANGE_WALKING))
    {
        if (!IsPointInRange(*this, point, skill->m_rangeMax, margin))
            return false;
        if (skill->m_rangeType == RANGE_WALKING && GetPathLengthTo(*this, point) > skill->m_rangeMax)
            return false;
    }
    return true;
}
