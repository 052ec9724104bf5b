#pragma once  // Src/Game/Events/CombatRollEvents.h
#include "Events/CEventPool.h"
#include "Events/DescribeText.h"

#include <cstdint>

// The rolls and outcomes of fighting. A unit in a log text is "<name> <warband index>". Values a text takes from a
// unit (characteristics, modifiers, life) or from the game design record are read when the event is described,
// inside its dispatch; a unit that is none reads 0, and without data sheets or "main.gd" the constants print 0.
// Name fields are filled through SetTargetName/SetEffectName, which cut them to fit. Main thread only.

// A weapon attack's hit and critic rolls, posted once per attack before any of its damage is applied. Subject:
// the attacker.
class CEventHitChance : public CUnitEventInfo<CEventHitChance>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::HitChance;
    static constexpr const char* TYPE_NAME = "Hit";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    float m_weaponAccuracy = 0.0f;
    bool m_specialAttack = false;  // a weapon special attack always hits
    IEventUnit* m_target = nullptr;  // the defender; not owned
    float m_directDodge = 0.0f;  // the defender's modifier 53
    bool m_targetInAgony = false;  // a defender in agony is always hit
    bool m_underCover = false;
    float m_underCoverMalus = 0.0f;
    float m_heightBonus = 0.0f;
    float m_hitChance = 0.0f;  // percent
    float m_hitRoll = 0.0f;  // d100
    bool m_hit = false;
    float m_criticChance = 0.0f;  // percent
    float m_criticRoll = 0.0f;
    bool m_critic = false;
};

// The damage of one melee hit, posted after the target has taken it. Subject: the attacker.
class CEventDamage : public CUnitEventInfo<CEventDamage>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::Damage;
    static constexpr const char* TYPE_NAME = "Damage";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;
    // Copies the target's name, cut at 31 characters; null gives "".
    void SetTargetName(const char* name) { CopyEventName(m_targetName, name); }

    float m_weaponDamage = 0.0f;
    float m_heightDamageCoef = 0.0f;
    float m_linkedCharacteristic = 0.0f;
    float m_bonus = 0.0f;  // added inside the product
    float m_criticCoef = 0.0f;  // 1 for a normal hit
    float m_armorDamageModifier = 0.0f;
    float m_result = 0.0f;
    float m_secondBonus = 0.0f;  // added after the product
    char m_targetName[32] = {};
    std::int32_t m_targetWarband = 0;
    float m_targetLife = 0.0f;  // before the damage
};

// One blow a unit takes, posted by its damage operation after that blow's agony test and after its life changed.
// Subject: the unit hit.
class CEventTakeDamage : public CUnitEventInfo<CEventTakeDamage>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::TakeDamage;
    static constexpr const char* TYPE_NAME = "TakeDamage";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    IEventUnit* m_attacker = nullptr;  // [opt] none for a blow of no one; not owned
    float m_damage = 0.0f;
    float m_lifeBefore = 0.0f;
    bool m_fellIntoAgony = false;
    bool m_critical = false;  // its critic coefficient was not 1
};

// One damaging tick of a damage effect. Subject: the unit the effect hurts. The weapon, critic and resist parts
// are for physical damage only; what the poster leaves out stays 0.
class CEventDamageEffect : public CUnitEventInfo<CEventDamageEffect>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::DamageEffect;
    static constexpr const char* TYPE_NAME = "DamageEffect";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;
    // Copies the name of the effect's skill record, cut at 63 characters; null gives "".
    void SetEffectName(const char* name) { CopyEventName(m_effectName, name); }

    char m_effectName[64] = {};
    bool m_magic = false;  // otherwise physical
    float m_damageDone = 0.0f;
    float m_computedEffectValue = 0.0f;
    float m_targetArmorDamageModifier = 0.0f;
    float m_targetBaseArmorDamageModifier = 0.0f;
    float m_targetDamageModifier = 0.0f;
    float m_launcherDamageModifier = 0.0f;
    float m_weaponBaseDamage = 0.0f;
    float m_weaponComputedDamage = 0.0f;
    float m_criticEffect = 0.0f;
    float m_resistEffect = 0.0f;
};

// The agony test of every blow the damage operation applies, fatal or not. Subject: the unit hit. For a blow that
// leaves life above 0 only the agony damages are set.
class CEventAgonyTest : public CUnitEventInfo<CEventAgonyTest>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::AgonyTest;
    static constexpr const char* TYPE_NAME = "AgonyTest";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    float m_roll = 0.0f;  // a random value times 100
    float m_agonyDamages = 0.0f;  // damage - life - 1: below -1 when the unit keeps some life
    bool m_fellIntoAgony = false;
    float m_chance = 0.0f;  // of coming through without agony
    float m_inflictModifier = 0.0f;  // the attacker's modifier 62, 0 without attacker
    float m_theoreticalAgonyTime = 0.0f;  // Constitution + 10
};

// The end of a unit's agony, posted once as it leaves that state. Subject: that unit.
class CEventAgonyEnd : public CUnitEventInfo<CEventAgonyEnd>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::AgonyEnd;
    static constexpr const char* TYPE_NAME = "AgonyEnd";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    bool m_unitSaved = false;  // it lives on
    float m_realDuration = 0.0f;
};

// A skill's critic test, once per test. Subject: the skill's launcher.
class CEventCriticTest : public CUnitEventInfo<CEventCriticTest>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::CriticTest;
    static constexpr const char* TYPE_NAME = "CriticTest";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;
    // Copies the name of the launcher's current target, cut at 31 characters; null gives "".
    void SetTargetName(const char* name) { CopyEventName(m_targetName, name); }

    char m_targetName[32] = {};
    std::int32_t m_targetWarband = 0;
    bool m_hasTarget = false;
    bool m_canCritic = false;
    float m_roll = 0.0f;  // d100
    float m_chance = 0.0f;  // percent
    bool m_critic = false;
};

// A skill's resist test, once per test. Subject: the unit trying to resist.
class CEventResistTest : public CUnitEventInfo<CEventResistTest>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::ResistTest;
    static constexpr const char* TYPE_NAME = "ResistTest";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    IEventUnit* m_launcher = nullptr;  // [opt] none when the launcher is gone; not owned
    float m_roll = 0.0f;  // d100
    float m_chance = 0.0f;  // percent
    bool m_resisted = false;
    float m_skillModifier = 0.0f;  // the resisting unit's modifier for the skill's category
};

// A unit died, posted once by its dead state. Subject: that unit.
class CEventDeath : public CUnitEventInfo<CEventDeath>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::Death;
    static constexpr const char* TYPE_NAME = "Death";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;
};

// Life given back to a unit, posted by its heal operation once the life is raised. Subject: the unit healed.
class CEventHeal : public CUnitEventInfo<CEventHeal>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::Heal;
    static constexpr const char* TYPE_NAME = "Heal";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    float m_amount = 0.0f;
};

// A unit routs, posted once as it enters its rout state (which always leaves dead clear). Subject: that unit.
class CEventRout : public CUnitEventInfo<CEventRout>
{
public:
    static constexpr EventTypeId TYPE_ID = EventTypeId::Rout;
    static constexpr const char* TYPE_NAME = "Rout";
    std::int32_t Describe(char* buffer, std::int32_t size) const override;

    bool m_dead = false;  // the rout ended in death; clear: it came from the player's action
};
