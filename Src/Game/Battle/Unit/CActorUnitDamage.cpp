// The blows a unit takes: the damage report, the agony test of a fatal blow, and the check point's restore.
#include "Battle/Unit/CActorUnit.h"

#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CStateUnitSupportStates.h"
#include "Battle/CActorBattle.h"
#include "Combat/Effects/CActorEffect.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Battle/Unit/UnitConditionComponents.h"
#include "Combat/AnimTimingTable.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/SkillLaunch.h"
#include "Combat/UnitAnimStates.h"

#include "Common/Sfmt.h"
#include "Database/GameDesignData.h"
#include "Events/CombatRollEvents.h"

#include <algorithm>

namespace
{
// The two modifiers pull in opposite directions: this one is read from the struck unit and raises
// its chance to hold out, while the next is read from the attacker and lowers it.
constexpr std::uint32_t MODIFIER_AGONY_CHANCE = 60;
constexpr std::uint32_t MODIFIER_AGONY_INFLICT = 62;
// Just above 100, so that a roll of exactly 100 still fails to reach a capped chance.
constexpr float MAX_AGONY_CHANCE = 100.01f;
constexpr float THEORETICAL_AGONY_BASE = 10.0f;
}

const CAnimTimingTable& CActorUnit::GetAnimTimings() const
{
    // Callers get a reference in either case and need no null test of their own.
    return m_animTimings != nullptr ? *m_animTimings : CAnimTimingTable::Empty();
}

void CActorUnit::TakeDamage(float damage, CActorUnit* attacker, bool flag, bool physical)
{
    // The pending flags are set by AgonyTest, so a unit already felled takes no second blow and is
    // not tested twice.
    if (m_battle == nullptr || m_battle->IsDead() || m_battle->IsRout() || !m_takeDamage || m_pendingAgony ||
        m_pendingDeath)
        return;
    // A blow wakes a sleeper: its sleep runs out at the effect manager's next look, whatever is left of it.
    if (m_basic->IsSleeping())
        if (CActorEffect* sleep = m_effects->FindEffectOfType(CActorEffect::TYPE_SLEEP))
            sleep->Expire();
    // Comes after the wake-up, so a blow ends a sleep even when it then does no damage.
    if (m_battle->IsAgony())
        return;
    // Weapon damage is not bounded below and a weak unit's characteristic term can outweigh its weapon: a
    // negative blow would heal.
    damage = std::max(damage, 0.0f);
    // Only the first attacker to bring the life down to 1 or less is kept here; a fall into agony
    // overwrites it in AgonyTest.
    if (m_life - damage <= 1.0f && m_lastAttacker == nullptr)
        m_lastAttacker = attacker;

    auto* event = new CEventTakeDamage;
    event->m_unit = this;
    event->m_attacker = attacker;
    event->m_damage = damage;
    // Must be read before AgonyTest, which may set the life to 1 or 0.
    event->m_lifeBefore = m_life;
    event->m_critical = flag;
    event->m_fellIntoAgony = false;
    // On true, AgonyTest has already written the life, so nothing is subtracted here. On false the
    // unit survives with at least 1: life 20 and damage 50 leave 1.
    if (AgonyTest(damage, attacker))
        event->m_fellIntoAgony = true;
    else
        m_life = std::max(1.0f, m_life - damage);
    event->Dispatch();
    // A helper that is hit works longer.
    if (const GameDesignData* design = GetGameDesignData())
    {
        CState* action = m_basic->GetCurrentState();
        if (auto* pickUp = dynamic_cast<CStateUnitPickUp*>(action))
        {
            float malus = design->m_firstAidTimeMalus;
            const CActorBattle* battle = GetBattle();
            if (battle != nullptr && battle->IsScenarioBattle() && GetWarbandIndex() == 0)
                malus += design->m_pickUpTimeMod.GetValue(battle->GetDifficulty());
            // The malus is a percentage of the damage: 40 damage at a malus of 50 adds a delay of
            // 20.
            pickUp->AddDelay(damage * malus / 100.0f);
        }
        else if (auto* firstAid = dynamic_cast<CStateUnitFirstAid*>(action))
        {
            firstAid->AddHitMalus(design->m_firstAidHitMalus * damage / 100.0f);
        }
    }
    // A distance unit caught in melee takes the range penalty from its attacker; without an attacker or either
    // unit's current slot it never applies.
    const CActorWeaponSlot* attackerSlot = attacker != nullptr ? attacker->GetCurrentWeaponSlot() : nullptr;
    const GameDesignData* design = GetGameDesignData();
    if (physical && design != nullptr && attackerSlot != nullptr && m_currentSlot != nullptr &&
        attackerSlot->GetMode() == CActorWeaponSlot::HAND_TO_HAND &&
        m_currentSlot->GetMode() == CActorWeaponSlot::DISTANCE)
        ApplySkillHit(MakeSkillCast(design->m_rangePenaltySkill), attacker, this, GetPosition(), false);
    // A unit falling into agony from this blow helps no one.
    if (!m_battle->IsAgony() && !m_pendingAgony && m_basic->IsIdle())
        AutoHelp(attacker);
}

// Returns true when the unit falls, whether into agony or straight to death. The event goes out
// for every blow tested, with roll and chance left at 0 when the blow was not fatal.
bool CActorUnit::AgonyTest(float damage, CActorUnit* attacker)
{
    auto* event = new CEventAgonyTest;
    event->m_unit = this;
    // At most 1 exactly when the damage reaches the life: life 20 and damage 50 give -29, reported
    // below as 29.
    const float overflow = m_life - damage + 1.0f;
    float roll = 0.0f;
    float chance = 0.0f;
    float inflict = 0.0f;
    bool result = false;
    if (overflow <= 1.0f)
    {
        const float force = attacker != nullptr ? attacker->GetForce() : 0.0f;
        inflict = attacker != nullptr ? attacker->GetModifier(MODIFIER_AGONY_INFLICT) : 0.0f;
        const GameDesignData* design = GetGameDesignData();
        const float agonyConst = design != nullptr ? design->m_agonyConst : 0.0f;
        // This is the chance to hold out, not to fall. With bravery 20, force 15, overflow -29, a
        // constant of 10 and no modifiers: 40 - 15 - 2.9 + 10 = 32.1, so a roll of 50 fells the
        // unit.
        chance = 2.0f * GetBravery() - force + overflow / 10.0f + GetModifier(MODIFIER_AGONY_CHANCE) - inflict +
                 agonyConst;
        if (chance >= MAX_AGONY_CHANCE)
            chance = MAX_AGONY_CHANCE;
        else if (chance <= 0.0f)
            chance = 0.0f;
        roll = RandomUnitFloat() * 100.0f;
        // The equality matters at the lower bound: a chance of 0 falls even on a roll of 0.
        result = chance <= roll;
    }
    event->m_roll = roll;
    event->m_agonyDamages = -overflow;
    event->m_fellIntoAgony = result;
    event->m_chance = chance;
    event->m_inflictModifier = inflict;
    if (result)
    {
        event->m_theoreticalAgonyTime = GetConstitution() + THEORETICAL_AGONY_BASE;
        // Only the life and a pending flag are set here; the battle state itself is not changed in
        // this function.
        if (m_mayFallIntoAgony && !m_totem)
        {
            m_life = 1.0f;
            m_lastAttacker = attacker;
            m_pendingAgony = true;
        }
        else
        {
            m_life = 0.0f;
            m_pendingDeath = true;
        }
    }
    event->Dispatch();
    return result;
}

// Needs the battle, mental and physic components in place, as none is tested for null.
void CActorUnit::RestoreAtCheckPoint()
{
    SetKoLook(true);
    m_silenced = false;
    m_fallen = false;
    m_life = m_maxLife;
    m_stamina = m_maxStamina;
    m_mana = m_maxMana;
    m_faith = m_maxFaith;
    if (m_battle->IsAgony())
    {
        // The cast is unchecked and relies on IsAgony() holding only while the agony state is the
        // current one.
        auto* agony = static_cast<CStateUnitBattleAgony*>(m_battle->GetCurrentState());
        agony->BeginRevival();
    }
    else if (!m_battle->IsAvailable())
    {
        m_battle->SetAvailable();
    }
    if (!m_mental->IsAvailable())
        m_mental->SetAvailable();
    if (!m_physic->IsAvailable())
        m_physic->SetAvailable();
    m_knockedOut = false;
}
