/*
 * Moves life, mana, stamina or faith on or off a unit, as one amount fixed at the effect's start
 * and paid out in shares. Start runs Apply, which asks the class's ComputeAmount for the whole,
 * keeps the share in m_perTickAmount and pays it at once when the record's duration is 0. After
 * that, Step pays one share per due tick through ApplyShare. Armour and bonuses are therefore read
 * at the start, not at each tick. Weapon blows leave this path: the launcher's slot deals them
 * whole.
 */
#include "Combat/Effects/CActorEffectDamage.h"

#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Combat/CActorWeaponSlot.h"

#include "Common/Dt.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "Events/CombatRollEvents.h"

#include <algorithm>

namespace
{
// Energy kinds as the record's m_targetLeechType and m_launcherLeechType store them; only the
// leech reads them.
constexpr std::int32_t ENERGY_MANA = 2;
constexpr std::int32_t ENERGY_LIFE = 3;
constexpr std::int32_t ENERGY_STAMINA = 4;
constexpr std::int32_t ENERGY_FAITH = 5;

// Fills the fields common to magical and physical damage; the caller adds the armour and damage
// figures, then dispatches.
CEventDamageEffect* NewDamageEvent(const CActorEffect& effect, bool magic)
{
    auto* event = new CEventDamageEffect;
    event->m_unit = effect.GetTarget();
    event->SetEffectName(effect.GetRecord()->m_name.text);
    event->m_magic = magic;
    event->m_computedEffectValue = effect.GetValue();
    return event;
}

// Null when the unit, its current slot or the slot's primary weapon is missing, so a non-null
// result also proves that the unit and its slot exist.
const DataSheet_Weapon* CurrentWeapon(const CActorUnit* unit)
{
    const CActorWeaponSlot* slot = unit != nullptr ? unit->GetCurrentWeaponSlot() : nullptr;
    return slot != nullptr ? slot->GetPrimaryWeapon() : nullptr;
}
}

// Returns true whether or not a tick fell due, so the result tells the caller nothing about a
// share having been paid.
bool CActorEffectValueMover::Step(const Common::Dt& dt)
{
    if (CActorEffect::Step(dt))
        ApplyShare(m_perTickAmount);
    return true;
}

// Sets m_tookEffect whatever the amount was; a class that can fail to act corrects it after
// calling this, as the weapon blow does.
void CActorEffectValueMover::Start()
{
    CActorEffect::Start();
    Apply();
    m_tookEffect = true;
}

void CActorEffectValueMover::Apply()
{
    CActorEffect::Apply();
    const float amount = ComputeAmount();
    // An amount of 120 over 4 ticks gives shares of 30. With a duration of 0 or less the share is
    // the whole amount, which also avoids dividing by the tick count.
    m_perTickAmount = m_record->m_duration > 0.0f ? amount / static_cast<float>(m_tickCount) : amount;
    // Tests for exactly 0: a negative duration pays nothing here and leaves the whole amount as
    // the share of a due tick.
    if (m_record->m_duration == 0.0f)
        ApplyShare(m_perTickAmount);
}

std::int32_t CActorEffectDamage::DamageTypeOf(std::int32_t effectType)
{
    switch (effectType)
    {
    case 2: return 4;
    case 3: return 6;
    case 4: return 5;
    case 5: return 8;
    case 6: return 9;
    case 7: return 7;
    default: return 0;
    }
}

// The damage type 0 of mana, stamina and faith removal skips the armour, so m_value passes
// unchanged and the event reports a modifier of 1.
float CActorEffectDamage::ComputeAmount()
{
    float amount = m_value;
    const std::int32_t damageType = DamageTypeOf(GetType());
    float armour = 1.0f;
    if (damageType != 0)
    {
        armour = m_target->GetArmorModifier(damageType, m_launcher);
        amount *= armour;
    }
    CEventDamageEffect* event = NewDamageEvent(*this, true);
    event->m_targetArmorDamageModifier = armour;
    event->m_damageDone = amount;
    event->Dispatch();
    return amount;
}

// Any type other than 12 to 14 lands as life damage; the last argument is false here and true for
// physical damage.
void CActorEffectDamage::ApplyShare(float share)
{
    switch (GetType())
    {
    case 12: m_target->SpendMana(share); break;
    case 13: m_target->SpendStamina(share); break;
    case 14: m_target->SpendFaith(share); break;
    default: m_target->TakeDamage(share, m_launcher, m_critic, false); break;
    }
}

// A type 8 takes the damage type of the weapon held at the time of the call, or 0 without one.
std::int32_t CActorEffectPhysicDamage::GetDamageType() const
{
    switch (GetType())
    {
    case 8:
    {
        const DataSheet_Weapon* weapon = CurrentWeapon(m_launcher);
        return weapon != nullptr ? weapon->m_damageType : 0;
    }
    case 9: return 2;
    case 10: return 1;
    case 11: return 3;
    default: return 0;
    }
}

// The base Start computes the amount first, because the strike below is built from the
// m_perTickAmount it leaves.
void CActorEffectPhysicDamage::Start()
{
    CActorEffectValueMover::Start();
    if (GetType() != 8)
        return;
    // A weapon blow is the launcher's current slot's strike, at every start; without one nothing is dealt.
    CActorWeaponSlot* slot = m_launcher != nullptr ? m_launcher->GetCurrentWeaponSlot() : nullptr;
    m_tookEffect = slot != nullptr && slot->GetPrimaryWeapon() != nullptr;
    // Multiplying the share by the tick count restores the whole amount: 4 shares of 30 strike
    // once for 120. Later ticks add nothing, since ApplyShare ignores type 8.
    if (m_tookEffect)
        slot->StrikeWithSkill(m_target, m_perTickAmount * static_cast<float>(m_record->m_duration > 0.0f ? m_tickCount : 1));
}

float CActorEffectPhysicDamage::ComputeAmount()
{
    const std::int32_t damageType = GetDamageType();
    const DataSheet_Weapon* weapon = CurrentWeapon(m_launcher);
    const bool blow = GetType() == 8;
    // Leaves before the event, so a blow without a weapon posts no damage. Past this point a blow
    // has a weapon, hence a launcher and a slot, which the code below uses unchecked.
    if (blow && weapon == nullptr)
        return 0.0f;
    const float bonus = m_launcher != nullptr ? m_launcher->GetDamageTypeModifier(damageType) : 0.0f;
    const float armour = m_target->GetArmorModifier(damageType, m_launcher);
    float weaponTerm = 0.0f;
    float height = 0.0f;
    if (blow)
    {
        weaponTerm = static_cast<float>(weapon->m_damage);
        if (m_launcher->GetModifierCount() > 20)
            weaponTerm += m_launcher->GetModifier(20);
        const GameDesignData* design = m_launcher->GetGameDesignData();
        const CActorWeaponSlot* slot = m_launcher->GetCurrentWeaponSlot();
        height = design != nullptr ? ComputeHeightBonus(slot, m_target, design->m_arrayHeightBonusDamage, 1.0f) : 1.0f;
    }
    // With height 1.2, weapon 50, value 10, bonus 5 and armour 0.5, a blow gives (60 + 10 + 5) *
    // 0.5 = 37.5. For types 9 to 11 the weapon term is 0, leaving value and bonus.
    float amount = (height * weaponTerm + m_value + bonus) * armour;
    if (m_critic && m_record->m_criticModifyValue)
        amount *= m_record->m_coefCritic;
    CEventDamageEffect* event = NewDamageEvent(*this, false);
    event->m_targetArmorDamageModifier = m_target->GetArmorModifier(damageType, nullptr);
    event->m_weaponBaseDamage = weapon != nullptr ? static_cast<float>(weapon->m_damage) : 0.0f;
    event->m_weaponComputedDamage = weaponTerm;
    event->m_damageDone = amount;
    event->Dispatch();
    return amount;
}

void CActorEffectPhysicDamage::ApplyShare(float share)
{
    if (GetType() != 8)
        m_target->TakeDamage(share, m_launcher, m_critic, true);
}

// Starts from the record's base value rather than m_value, so resistance and critic are applied
// here. Base 40, multiplier 1.5, bonus 10 and armour 0.5 give 35; a resist coefficient of 0.5 then
// leaves 17.5. No damage event is posted.
float CActorEffectLeech::ComputeAmount()
{
    const std::int32_t damageType = m_record->m_leechDamageType;
    const float bonus = m_launcher != nullptr ? m_launcher->GetDamageTypeModifier(damageType) : 0.0f;
    float amount = (m_record->m_baseValue * GetLinkedCharacMultiplier() + bonus) *
                   m_target->GetArmorModifier(damageType, m_launcher);
    if (m_resisted && m_record->m_resistModifyValue)
        amount *= m_record->m_coefResist;
    if (m_critic && m_record->m_criticModifyValue)
        amount *= m_record->m_coefCritic;
    return amount;
}

// What the launcher gains follows what the target really had: a share of 50 against 30 mana takes
// 30, and a rate of 0.5 returns 15. The cap must be read before the energy is spent.
void CActorEffectLeech::ApplyShare(float share)
{
    if (m_target->IsDead())
        return;
    float taken = 0.0f;
    switch (m_record->m_targetLeechType)
    {
    case ENERGY_MANA:
        taken = std::min(share, m_target->GetMana());
        m_target->SpendMana(taken);
        break;
    case ENERGY_LIFE:
        taken = std::min(share, m_target->GetLife());
        m_target->TakeDamage(taken, m_launcher, m_critic, false);
        break;
    case ENERGY_STAMINA:
        taken = std::min(share, m_target->GetStamina());
        m_target->SpendStamina(taken);
        break;
    case ENERGY_FAITH:
        taken = std::min(share, m_target->GetFaith());
        m_target->SpendFaith(taken);
        break;
    // An unlisted kind takes nothing, so the launcher's gain below is 0 as well.
    default:
        break;
    }
    // Without a launcher the target has still lost its energy; only the gain is dropped.
    if (m_launcher == nullptr)
        return;
    const float gain = taken * m_record->m_leechRate;
    switch (m_record->m_launcherLeechType)
    {
    case ENERGY_MANA: m_launcher->RestoreMana(gain); break;
    case ENERGY_LIFE: m_launcher->Heal(gain); break;
    case ENERGY_STAMINA: m_launcher->RestoreStamina(gain); break;
    case ENERGY_FAITH: m_launcher->RestoreFaith(gain); break;
    default: break;
    }
}

// Shares come straight from m_value, with no armour and no damage event; a type outside 15 to 18
// does nothing.
void CActorEffectHelp::ApplyShare(float share)
{
    switch (GetType())
    {
    case 15: m_target->Heal(share); break;
    case 16: m_target->RestoreMana(share); break;
    case 17: m_target->RestoreStamina(share); break;
    case 18: m_target->RestoreFaith(share); break;
    default: break;
    }
}
