// The numbers of a unit: characteristics, resources, regeneration, speeds, modifiers, armour and the distance
// tests. Everything is single-precision float and recomputed from the record, the equipment, the game design
// data and the modifier array on each call; only the current resources and their maxima are kept.
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/Effects/CActorEffect.h"
#include "Combat/Effects/CActorEffectManager.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "World/IBattleLevel.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Combat/SkillCosts.h"
#include "Database/DataSheet_Armor.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "Events/CombatRollEvents.h"

#include <algorithm>
#include <array>

namespace
{
// The damage types run from 1 to 9, one for each row of DAMAGE_TYPES; a new type needs a new row
// and a higher last value.
constexpr std::int32_t FIRST_DAMAGE_TYPE = 1;
constexpr std::int32_t LAST_DAMAGE_TYPE = 9;
// The highest index into the faith rates by number of allies: GetFaithRegen fills exactly one more
// entry than this.
constexpr std::int32_t FAITH_ALLIES_CAP = 3;
constexpr float WALK_PER_VIVACITY = 0.05f;
constexpr float AVERAGE_VIVACITY = 10.0f;
// The armour term a unit starts from when it has no armour or there is no design data.
constexpr float NEUTRAL_ARMOR_TERM = 1.0f;

// Modifier indices of one damage type, and the armour and weapon field that resists it.
struct DamageTypeModifiers
{
    // The first six fields are indices for GetModifier. The resist ones are read from the unit
    // that is hit, the penetration ones from its attacker, and the bonus ones by
    // GetDamageTypeModifier.
    std::uint32_t resistSpecific;
    std::uint32_t resistGeneral;
    std::uint32_t penetrationSpecific;
    std::uint32_t penetrationGeneral;
    std::uint32_t bonusGeneral;
    std::uint32_t bonusSpecific;
    // Pointers to members, so that GetArmorModifier can read the right field for any type without
    // a switch.
    float DataSheet_Armor::*armorField;
    float DataSheet_Weapon::*weaponField;
};

// Indexed by damage type - 1: Edge, Blunt, Pierce, Fire, Lightning, Ice, Nature, Poison, Darkness.
const std::array<DamageTypeModifiers, 9> DAMAGE_TYPES = {{
    {11, 9, 23, 21, 32, 34, &DataSheet_Armor::m_edgeArmorModifier, &DataSheet_Weapon::m_edgeArmorModifier},
    {10, 9, 22, 21, 32, 33, &DataSheet_Armor::m_bluntArmorModifier, &DataSheet_Weapon::m_bluntArmorModifier},
    {12, 9, 24, 21, 32, 35, &DataSheet_Armor::m_pierceArmorModifier, &DataSheet_Weapon::m_pierceArmorModifier},
    {14, 13, 26, 25, 36, 37, &DataSheet_Armor::m_fireArmorModifier, &DataSheet_Weapon::m_fireArmorModifier},
    {16, 13, 28, 25, 36, 39, &DataSheet_Armor::m_lightningArmorModifier,
     &DataSheet_Weapon::m_lightningArmorModifier},
    {15, 13, 27, 25, 36, 38, &DataSheet_Armor::m_iceArmorModifier, &DataSheet_Weapon::m_iceArmorModifier},
    {19, 13, 31, 25, 36, 42, &DataSheet_Armor::m_natureArmorModifier, &DataSheet_Weapon::m_natureArmorModifier},
    {17, 13, 29, 25, 36, 40, &DataSheet_Armor::m_poisonArmorModifier, &DataSheet_Weapon::m_poisonArmorModifier},
    {18, 13, 30, 25, 36, 41, &DataSheet_Armor::m_darknessArmorModifier,
     &DataSheet_Weapon::m_darknessArmorModifier},
}};

// Type 4 gives row 3, Fire. A number outside 1 to 9 gives null, which callers must test for.
const DamageTypeModifiers* FindDamageType(std::int32_t damageType)
{
    if (damageType < FIRST_DAMAGE_TYPE || damageType > LAST_DAMAGE_TYPE)
        return nullptr;
    return &DAMAGE_TYPES[static_cast<std::size_t>(damageType - FIRST_DAMAGE_TYPE)];
}

// The record's own points and the points given to the unit are added as integers. Without a record
// the sum is 0, and the getters below still add their modifier to it.
float Characteristic(const DataSheet_Unit* record, std::int32_t DataSheet_Unit::*base,
                     std::int32_t DataSheet_Unit::*given)
{
    if (record == nullptr)
        return 0.0f;
    return static_cast<float>(record->*base + record->*given);
}

// (Level - 1) x multiplier + base, the level counted from the record.
float LevelValue(const DataSheet_Unit* record, float DataSheet_Unit::*base, float DataSheet_Unit::*multi)
{
    if (record == nullptr)
        return 0.0f;
    // Level 1 gives the base alone. A base of 100 and a multiplier of 10 give 140 at level 5: 4 x
    // 10 + 100.
    return static_cast<float>(record->m_level - 1) * (record->*multi) + record->*base;
}

// value + min(maximum - value, perSecond x elapsed seconds), only while the value is below its maximum; the rate
// (the faith rate counts the allies near) is asked for only then.
void RegenerateBelowMax(const CActorUnit& unit, float& value, float maximum, float (CActorUnit::*perSecond)() const,
                        const Common::Dt& dt)
{
    // The smaller of the two amounts keeps the value from passing its maximum: at 99.95 of 100, a
    // rate of 8 over 16 ms would add 0.128, but only 0.05 is taken.
    if (value < maximum)
        value += std::min(maximum - value, (unit.*perSecond)() * static_cast<float>(dt.ms) * 0.001f);
}
}

// The characteristics use modifiers 2 to 8, the same numbers as the kinds in GetCharacteristic.
// The sum is not clamped, so a large negative modifier can bring it below 0.
float CActorUnit::GetForce() const
{
    return Characteristic(m_record, &DataSheet_Unit::m_characForce, &DataSheet_Unit::m_characForceGivenPoints) +
           GetModifier(2);
}

float CActorUnit::GetConstitution() const
{
    return Characteristic(m_record, &DataSheet_Unit::m_characConstitution,
                          &DataSheet_Unit::m_characConstitutionGivenPoints) +
           GetModifier(3);
}

float CActorUnit::GetAgility() const
{
    return Characteristic(m_record, &DataSheet_Unit::m_characAgility, &DataSheet_Unit::m_characAgilityGivenPoints) +
           GetModifier(4);
}

float CActorUnit::GetVivacity() const
{
    return Characteristic(m_record, &DataSheet_Unit::m_characVivacity,
                          &DataSheet_Unit::m_characVivacityGivenPoints) +
           GetModifier(5);
}

float CActorUnit::GetIntelligence() const
{
    return Characteristic(m_record, &DataSheet_Unit::m_characIntelligence,
                          &DataSheet_Unit::m_characIntelligenceGivenPoints) +
           GetModifier(6);
}

float CActorUnit::GetWisdom() const
{
    return Characteristic(m_record, &DataSheet_Unit::m_characWisdom, &DataSheet_Unit::m_characWisdomGivenPoints) +
           GetModifier(7);
}

float CActorUnit::GetBravery() const
{
    return Characteristic(m_record, &DataSheet_Unit::m_characBravery, &DataSheet_Unit::m_characBraveryGivenPoints) +
           GetModifier(8);
}

// Kinds run from 2 to 8, and any other number reads as 0. Each case goes through the getter, so
// the modifiers are included.
float CActorUnit::GetCharacteristic(std::int32_t kind) const
{
    switch (kind)
    {
    case 2:
        return GetForce();
    case 3:
        return GetConstitution();
    case 4:
        return GetAgility();
    case 5:
        return GetVivacity();
    case 6:
        return GetIntelligence();
    case 7:
        return GetWisdom();
    case 8:
        return GetBravery();
    default:
        return 0.0f;
    }
}

float CActorUnit::ComputeMaxLife() const
{
    float maxLife = LevelValue(m_record, &DataSheet_Unit::m_life, &DataSheet_Unit::m_lifeMulti);
    // A scripted unit lives on its record alone: Constitution adds nothing.
    if (!m_scripted)
    {
        const GameDesignData* design = GetGameDesignData();
        const float hpConst = design != nullptr ? design->m_hpConst : 0.0f;
        // With 12 Constitution and an m_hpConst of 5, this adds 60 life.
        maxLife += GetConstitution() * hpConst;
    }
    return maxLife;
}

// Only the level and the record count here; unlike life, no characteristic adds to it, and the
// same holds for faith.
float CActorUnit::ComputeMaxMana() const
{
    return LevelValue(m_record, &DataSheet_Unit::m_mana, &DataSheet_Unit::m_manaMulti);
}

float CActorUnit::ComputeMaxFaith() const
{
    return LevelValue(m_record, &DataSheet_Unit::m_faith, &DataSheet_Unit::m_faithMulti);
}

void CActorUnit::SpendLife(float amount)
{
    // A cost leaves at least 1 life: at 10 life, a cost of 15 takes 9. At 0.5 life the inner
    // maximum is 0, so nothing is taken.
    m_life -= std::min(amount, std::max(m_life - 1.0f, 0.0f));
}

void CActorUnit::SpendMana(float amount)
{
    // Stops at 0: a cost larger than what is left takes what there is, without reporting it.
    // Whether the unit can pay is asked beforehand in CanUseSkill. Faith and stamina work alike.
    m_mana -= std::min(amount, m_mana);
}

void CActorUnit::SpendFaith(float amount)
{
    m_faith -= std::min(amount, m_faith);
}

void CActorUnit::SpendStamina(float amount)
{
    m_stamina -= std::min(amount, m_stamina);
}

void CActorUnit::Heal(float amount)
{
    // Written as a negated test so that NaN is turned away along with 0 and negative amounts.
    if (!(amount > 0.0f))
        return;
    // A life above its maximum is brought down to it by this as well.
    m_life = std::min(m_maxLife, m_life + amount);
    auto* event = new CEventHeal;
    event->m_unit = this;
    // The event carries the amount asked for, not the life gained: healing 30 at 90 of 100 adds 10
    // and reports 30.
    event->m_amount = amount;
    event->Dispatch();  // the history takes the event
}

void CActorUnit::RestoreMana(float amount)
{
    // Amounts of 0 or less are ignored, so this cannot be used to drain the unit; the Spend
    // methods do that. Unlike Heal, no event is sent.
    if (amount > 0.0f)
        m_mana = std::min(m_maxMana, m_mana + amount);
}

void CActorUnit::RestoreStamina(float amount)
{
    if (amount > 0.0f)
        m_stamina = std::min(m_maxStamina, m_stamina + amount);
}

void CActorUnit::RestoreFaith(float amount)
{
    if (amount > 0.0f)
        m_faith = std::min(m_maxFaith, m_faith + amount);
}

// The record's m_competenceType picks which of the three resources is the unit's energy.
// GetMaxEnergy, GetEnergyRegen and SetEnergy choose by the same cases, so a new type must be added
// to all four.
float CActorUnit::GetEnergy() const
{
    switch (m_record != nullptr ? m_record->m_competenceType : 0)
    {
    case ENERGY_STAMINA:
        return m_stamina;
    case ENERGY_MANA:
        return m_mana;
    case ENERGY_FAITH:
        return m_faith;
    default:
        return 0.0f;
    }
}

float CActorUnit::GetMaxEnergy() const
{
    switch (m_record != nullptr ? m_record->m_competenceType : 0)
    {
    case ENERGY_STAMINA:
        return m_maxStamina;
    case ENERGY_MANA:
        return m_maxMana;
    case ENERGY_FAITH:
        return m_maxFaith;
    default:
        return 0.0f;
    }
}

float CActorUnit::GetEnergyRegen() const
{
    switch (m_record != nullptr ? m_record->m_competenceType : 0)
    {
    case ENERGY_STAMINA:
        return GetStaminaRegen();
    case ENERGY_MANA:
        return GetManaRegen();
    case ENERGY_FAITH:
        return GetFaithRegen();
    default:
        return 0.0f;
    }
}

// Picks the resource and its maximum together, then writes once, held between 0 and that maximum.
// With a type not listed here nothing changes.
void CActorUnit::SetEnergy(float amount)
{
    float* value = nullptr;
    float maximum = 0.0f;
    switch (m_record != nullptr ? m_record->m_competenceType : 0)
    {
    case ENERGY_STAMINA:
        value = &m_stamina;
        maximum = m_maxStamina;
        break;
    case ENERGY_MANA:
        value = &m_mana;
        maximum = m_maxMana;
        break;
    case ENERGY_FAITH:
        value = &m_faith;
        maximum = m_maxFaith;
        break;
    default:
        return;
    }
    *value = amount > 0.0f ? std::min(amount, maximum) : 0.0f;
}

// The current values move by as much as their maxima: 40 life of 100 becomes 60 of 120 when the
// maximum rises by 20. Stamina is not touched here.
void CActorUnit::RecomputeMaxValues()
{
    const float maxLife = ComputeMaxLife();
    // The change must be taken before m_maxLife is overwritten, or it would be 0.
    const float lifeChange = maxLife - m_maxLife;
    m_maxLife = maxLife;
    // With 40 life and a maximum that falls from 100 to 50, this gives -10, and the unit is left
    // with 1. With 80 life it gives 30, which is kept.
    const float life = m_life + lifeChange;
    // A lowered maximum never kills: like a cost, it leaves at least 1 life (and takes nothing from a unit that
    // has 1 or less already).
    if (lifeChange < 0.0f && life <= 0.0f)
        m_life = std::min(m_life, 1.0f);
    else
        m_life = life;

    const float maxMana = ComputeMaxMana();
    // Reads the old maximum, so it must stay ahead of the line that replaces it; faith below
    // follows the same order.
    m_mana += maxMana - m_maxMana;
    m_maxMana = maxMana;
    const float maxFaith = ComputeMaxFaith();
    m_faith += maxFaith - m_maxFaith;
    m_maxFaith = maxFaith;
}

// The effects of types 42, 43 and 44 stop the regeneration of mana, stamina and faith.
bool CActorUnit::IsRegenerationStopped(std::int32_t effectType) const
{
    // A unit without an effect manager has nothing to stop it, so it regenerates.
    return m_effects != nullptr && m_effects->FindEffectOfType(effectType) != nullptr;
}

// A rate per second that depends on no characteristic. Without design data only the modifier
// counts; a stopping effect makes the whole rate 0, modifier included.
float CActorUnit::GetStaminaRegen() const
{
    if (IsRegenerationStopped(CActorEffect::TYPE_NO_STAMINA_REGEN))
        return 0.0f;
    const GameDesignData* design = GetGameDesignData();
    return (design != nullptr ? design->m_staminaRegenCoeff : 0.0f) + GetModifier(MODIFIER_STAMINA_REGEN);
}

float CActorUnit::GetManaRegen() const
{
    if (IsRegenerationStopped(CActorEffect::TYPE_NO_MANA_REGEN))
        return 0.0f;
    const GameDesignData* design = GetGameDesignData();
    if (design == nullptr)
        return GetModifier(MODIFIER_MANA_REGEN);
    // With a constant of 1, 10 Wisdom at 0.2 and 20 Intelligence at 0.1, the rate is 1 + 2 + 2 = 5
    // per second before the modifier. Both characteristics already hold their own modifiers.
    return design->m_manaRegenConst + GetWisdom() * design->m_wisMulti + GetIntelligence() * design->m_intMulti +
           GetModifier(MODIFIER_MANA_REGEN);
}

float CActorUnit::GetFaithRegen() const
{
    if (IsRegenerationStopped(CActorEffect::TYPE_NO_FAITH_REGEN))
        return 0.0f;
    const GameDesignData* design = GetGameDesignData();
    if (design == nullptr)
        return GetModifier(MODIFIER_FAITH_REGEN);
    // Indexed by the number of allies near, from 0 to FAITH_ALLIES_CAP.
    const std::array<float, FAITH_ALLIES_CAP + 1> byAllies = {design->m_faithMod0, design->m_faithMod1,
                                                               design->m_faithMod2, design->m_faithMod3};
    // Without a warband CountAlliesNear returns 0, so such a unit gets the rate for no allies.
    const std::int32_t near = m_warband != nullptr ? m_warband->CountAlliesNearOf(*this) : CountAlliesNear();
    // Five allies near count as three, which keeps the index inside the array.
    const std::int32_t allies = std::min(near, FAITH_ALLIES_CAP);
    return byAllies[static_cast<std::size_t>(allies)] + GetModifier(MODIFIER_FAITH_REGEN);
}

// Stamina, mana and faith regenerate in any situation; life has stricter conditions and comes
// last.
void CActorUnit::Regenerate(const Common::Dt& dt)
{
    RegenerateBelowMax(*this, m_stamina, m_maxStamina, &CActorUnit::GetStaminaRegen, dt);
    RegenerateBelowMax(*this, m_mana, m_maxMana, &CActorUnit::GetManaRegen, dt);
    RegenerateBelowMax(*this, m_faith, m_maxFaith, &CActorUnit::GetFaithRegen, dt);

    // Life comes back only in a battle whose exploration has settled, and not for a unit in agony
    // or a scripted one. Without a battle it does not regenerate.
    const CActorBattle* battle = GetBattle();
    if (battle == nullptr || !battle->IsExplorationSettled() || IsInAgony() || m_scripted)
        return;
    const GameDesignData* design = GetGameDesignData();
    // A percentage of the maximum life per second: a value of 2 with 200 maximum life gives 4 per
    // second, or 0.064 in a 16 ms step.
    const float regenHp = design != nullptr ? design->m_regenHp : 0.0f;
    // No "below the maximum" test here: a life above its maximum (after a lowered maximum) comes down to it.
    m_life += std::min(m_maxLife - m_life, regenHp * m_maxLife / 100.0f * static_cast<float>(dt.ms) * 0.001f);
}

float CActorUnit::GetMoveSpeed() const
{
    const GameDesignData* design = GetGameDesignData();
    const float walkConst = design != nullptr ? design->m_walkConst : 0.0f;
    // A Vivacity of 10 leaves the base speed as it is; 14 adds 0.2 and 6 takes 0.2 away.
    return walkConst + (GetVivacity() - AVERAGE_VIVACITY) * WALK_PER_VIVACITY + GetModifier(MODIFIER_WALK_SPEED);
}

// Only the primary weapon of the current slot counts, so a slot swap changes the result at once.
// Without a weapon the modifier stands alone.
float CActorUnit::GetAttackSpeed() const
{
    const DataSheet_Weapon* weapon = m_currentSlot != nullptr ? m_currentSlot->GetPrimaryWeapon() : nullptr;
    return (weapon != nullptr ? weapon->m_attackSpeed : 0.0f) + GetModifier(MODIFIER_ATTACK_SPEED);
}

float CActorUnit::GetModifier(std::uint32_t index) const
{
    // Slot 0 exists and can be added to, but always reads as 0.
    if (index < 1 || index >= m_modifiers.Count())
        return 0.0f;
    return m_modifiers.At(index);
}

void CActorUnit::AddModifier(std::uint32_t index, float amount)
{
    // An index past the end is ignored without a message. Amounts add up, so an earlier one is
    // undone by adding its negative.
    if (index < m_modifiers.Count())
        m_modifiers.At(index) += amount;
}

float CActorUnit::GetResistModifier(std::int32_t skillKind) const
{
    if (skillKind < 2 || skillKind > 6)
        return 0.0f;
    // Kinds 2 to 6 read modifiers 54 to 58.
    return GetModifier(static_cast<std::uint32_t>(52 + skillKind));
}

// Starts from the table entry for armour type and damage type. Protection from armour, weapons and
// the unit's own resistances is subtracted, and the attacker's penetration is added. An entry of
// 0.9, an armour field of 0.1, a resistance of 0.2 and a penetration of 0.05 give 0.65. The
// attacker may be null, which leaves penetration out.
float CActorUnit::GetArmorModifier(std::int32_t damageType, const CActorUnit* attacker) const
{
    const DataSheet_Armor* armor = m_record != nullptr ? m_record->m_armor : nullptr;
    const GameDesignData* design = GetGameDesignData();
    const DamageTypeModifiers* type = FindDamageType(damageType);

    float modifier = NEUTRAL_ARMOR_TERM;
    if (armor != nullptr && design != nullptr)
    {
        if (type != nullptr)
        {
            // The table holds a run of ARMOR_TYPE_COUNT entries for each damage type: armour type
            // 2 against damage type 3 is entry 1 + 2 x ARMOR_TYPE_COUNT. The index serves only the
            // check and its message.
            const auto index = static_cast<std::uint32_t>((armor->m_armorType - 1) +
                                                          GameDesignData::ARMOR_TYPE_COUNT * (damageType - 1));
            if (armor->m_armorType < 1 || armor->m_armorType > GameDesignData::ARMOR_TYPE_COUNT ||
                index >= design->m_armorDamageModifier.Num())
            {
                Common::DebugPrint("CActorUnit::GetArmorModifier: armour type %d of unit %s against damage type %d "
                                   "has no entry in a table of %u; using 1\n",
                                   armor->m_armorType, m_record->GetName(), damageType,
                                   design->m_armorDamageModifier.Num());
            }
        }
        // Runs whether or not the check above printed its message.
        modifier = design->GetArmorDamageModifier(armor->m_armorType, damageType);
    }

    // An unknown damage type skips every resistance and penetration, but still gets the difficulty
    // term below.
    if (type != nullptr)
    {
        if (armor != nullptr)
            modifier -= armor->*type->armorField;
        // Both weapons of the current slot protect; those in the other slot do not.
        if (m_currentSlot != nullptr)
        {
            if (const DataSheet_Weapon* primary = m_currentSlot->GetPrimaryWeapon())
                modifier -= primary->*type->weaponField;
            if (const DataSheet_Weapon* secondary = m_currentSlot->GetSecondaryWeapon())
                modifier -= secondary->*type->weaponField;
        }
        modifier -= GetModifier(type->resistSpecific);
        modifier -= GetModifier(type->resistGeneral);
        if (attacker != nullptr)
        {
            modifier += attacker->GetModifier(type->penetrationSpecific);
            modifier += attacker->GetModifier(type->penetrationGeneral);
        }
    }

    const CActorBattle* battle = GetBattle();
    if (battle != nullptr && battle->IsScenarioBattle() && design != nullptr)
    {
        // Warband 0 takes the player's value and any other the m_iaArmorMod one. It is added, so a
        // positive value raises the result as penetration does.
        const DataSheetDifficultyModifier& bySide = GetWarbandIndex() == 0 ? design->m_playerArmorMod
                                                                           : design->m_iaArmorMod;
        modifier += bySide.GetValue(battle->GetDifficulty());
    }
    // Strong protection stops at 0, so the result is never negative.
    return std::max(modifier, 0.0f);
}

float CActorUnit::GetDamageTypeModifier(std::int32_t damageType) const
{
    const DamageTypeModifiers* type = FindDamageType(damageType);
    if (type == nullptr)
        return 0.0f;
    // Fire, for example, adds modifiers 36 and 37; Edge adds 32 and 34. The general one is shared
    // by several types.
    return GetModifier(type->bonusGeneral) + GetModifier(type->bonusSpecific);
}

std::int32_t CActorUnit::CountAlliesNear() const
{
    const GameDesignData* design = GetGameDesignData();
    if (m_warband == nullptr || design == nullptr)
        return 0;
    std::int32_t count = 0;
    const auto& units = m_warband->GetUnits();
    for (std::uint32_t i = 0; i < units.Count(); ++i)
    {
        const CActorUnit* ally = units.At(i);
        // The unit itself is left out. Near means within m_proximityRange between edges and in
        // line of sight; the ally's condition is not asked about.
        if (ally != nullptr && ally != this && IsInRange(*ally, this, design->m_proximityRange, 0.0f))
            ++count;
    }
    return count;
}

std::int32_t CActorUnit::CountEnemiesNear() const
{
    const GameDesignData* design = GetGameDesignData();
    const CActorBattle* battle = GetBattle();
    if (battle == nullptr || design == nullptr)
        return 0;
    // Warband 0 faces warband 1, and a unit of any other index faces warband 0.
    const CActorWarband* opposing = battle->GetWarband(GetWarbandIndex() == 0 ? 1 : 0);
    if (opposing == nullptr)
        return 0;
    std::int32_t count = 0;
    const auto& units = opposing->GetUnits();
    for (std::uint32_t i = 0; i < units.Count(); ++i)
    {
        const CActorUnit* enemy = units.At(i);
        if (enemy != nullptr && IsInRange(*enemy, this, design->m_proximityRange, 0.0f))
            ++count;
    }
    return count;
}

// Measures between edges, in three dimensions, then asks for line of sight. Radii of 0.5 each and
// an extraA of 3 give a reach of 4 between centres, and a distance of exactly 4 still counts. The
// two extras are simply added, so callers pass a range in one and a margin in the other.
bool CActorUnit::IsInRange(const CActorUnit& unit, const CActorUnit* other, float extraA, float extraB)
{
    if (other == nullptr)
        return false;
    const Math::LocalVector3 offset = unit.GetPosition().Subtract(other->GetPosition());
    const float squared = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
    const float reach = unit.GetRadius() + extraA + other->GetRadius() + extraB;
    // Comparing squares spares the root, and the sight test runs only for units close enough.
    if (squared > reach * reach)
        return false;
    const CActorBattle* battle = unit.GetBattle();
    const IBattleLevel* level = battle != nullptr ? battle->GetLevel() : nullptr;
    // Without a battle or a level there is nothing to block the view, so distance alone decides.
    return level == nullptr || level->HasLineOfSight(unit, *other);
}

// The same test as IsInRange for a point, which has no radius: only the unit's own is added.
bool CActorUnit::IsPointInRange(const CActorUnit& unit, const Math::LocalVector3& point, float extraA, float extraB)
{
    const Math::LocalVector3 offset = unit.GetPosition().Subtract(point);
    const float squared = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
    const float reach = unit.GetRadius() + extraA + extraB;
    if (squared > reach * reach)
        return false;
    const CActorBattle* battle = unit.GetBattle();
    const IBattleLevel* level = battle != nullptr ? battle->GetLevel() : nullptr;
    return level == nullptr || level->HasLineOfSightToPoint(point, unit);
}

float CActorUnit::GetEdgeDistance(const CActorUnit& unit, const CActorUnit& other)
{
    // Centres 3 apart with radii of 0.5 give 2; overlapping units give a negative distance. Line
    // of sight plays no part.
    return unit.GetPosition().Distance(other.GetPosition()) - unit.GetRadius() - other.GetRadius();
}

float CActorUnit::GetPointEdgeDistance(const Math::LocalVector3& point, const CActorUnit& unit)
{
    return point.Distance(unit.GetPosition()) - unit.GetRadius();
}

float CActorUnit::GetRadius() const
{
    // Without a record the unit is treated as a point in every distance test.
    return m_record != nullptr ? m_record->m_radius : 0.0f;
}

const char* CActorUnit::GetEventName() const
{
    // Gives an empty string instead of null, so the result can be printed directly.
    return m_record != nullptr && m_record->m_name.text != nullptr ? m_record->m_name.text : "";
}

const char* CActorUnit::GetEventLabel() const
{
    return m_record != nullptr && m_record->m_labelName.text != nullptr ? m_record->m_labelName.text : "";
}

float CActorUnit::GetEventModifier(std::int32_t modifier) const
{
    // The sign is tested before the cast, which would turn a negative number into a huge index.
    return modifier < 0 ? 0.0f : GetModifier(static_cast<std::uint32_t>(modifier));
}

std::int32_t CActorUnit::GetEventLevel() const
{
    return m_record != nullptr ? m_record->m_level : 0;
}

// Takes the costs from the same functions as CanUseSkill, so both agree. The life cost depends on
// the skill alone, while the other three are also given this unit.
float CActorUnit::GetEventSkillCost(const DataSheet_Skill& skill, Cost cost) const
{
    switch (cost)
    {
    case Cost::Life:
        return ComputeSkillLifeCost(skill);
    case Cost::Mana:
        return ComputeSkillManaCost(skill, this);
    case Cost::Stamina:
        return ComputeSkillStaminaCost(skill, this);
    case Cost::Faith:
        return ComputeSkillFaithCost(skill, this);
    }
    // Reached only by a value that is none of the four costs.
    return 0.0f;
}
