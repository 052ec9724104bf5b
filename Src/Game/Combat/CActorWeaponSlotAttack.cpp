// A weapon slot's attack resolution: the swing, the hit and critic rolls, the height bonus, the weapon damage and
// its terms, the special tests and the shots of distance weapons.
#include "Combat/CActorWeaponSlot.h"
#include "Combat/SkillLaunch.h"
#include "Combat/CombatChance.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorFxManager.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Combat/CActorProjectile.h"
#include "Combat/CActorProjectileManager.h"

#include "Common/DebugOutput.h"
#include "Common/Sfmt.h"
#include "Database/DataSheet_Weapon.h"
#include "Events/CombatRollEvents.h"
#include "SoundManager/SoundManager.h"
#include "World/CLevelNavMesh.h"
#include "World/IBattleLevel.h"

#include <algorithm>
#include <memory>

namespace
{
// These ids are passed as plain numbers to GetModifier, so a changed value would silently read
// another modifier rather than fail to build.
constexpr std::uint32_t MODIFIER_WEAPON_DAMAGE = 20;
constexpr std::uint32_t MODIFIER_HIT_CHANCE = 45;
constexpr std::uint32_t MODIFIER_CRITIC_CHANCE = 46;
constexpr std::uint32_t MODIFIER_DODGE = 53;
// A linked characteristic of exactly 10 adds nothing to weapon damage; values below it subtract.
constexpr std::int32_t CHARAC_NEUTRAL = 10;
// Damage types 1 to 3 count as physical, and ComputeWeaponDamage scales the weapon's damage by
// height only for them.
constexpr std::int32_t LAST_PHYSICAL_DAMAGE_TYPE = 3;
constexpr std::int32_t WEAPON_CAT_DISTANCE = 2;
constexpr float SHOT_HEIGHT = 1.5f;  // shots leave and strike at chest height

// Added to the hit chance before clamping, and only for units of warband 0 in a scenario battle.
// Other units, other battles and unknown difficulty values get 0, so their chance is unchanged.
float DifficultyTerm(const CActorUnit& owner, const GameDesignData& design)
{
    const CActorBattle* battle = owner.GetBattle();
    if (battle == nullptr || !battle->IsScenarioBattle() || owner.GetWarbandIndex() != 0)
        return 0.0f;
    switch (battle->GetDifficulty())
    {
    case 0:
        return design.m_hitChanceMod.m_easyModifier;
    case 1:
        return design.m_hitChanceMod.m_normalModifier;
    case 2:
        return design.m_hitChanceMod.m_hardModifier;
    default:
        return 0.0f;
    }
}

// The hit chance before the difficulty term and the clamp; the under-cover malus is reported through underCover.
float BaseHitChance(const CActorWeaponSlot& slot, const CActorUnit& owner, const CActorUnit* defender,
                    const DataSheet_Weapon& weapon, const GameDesignData& design, float& height, bool& underCover)
{
    // The height is handed back so that RollHit can report it in its event. With no defender, the
    // dodge, vivacity and cover terms are left out and the height is the first row's bonus.
    height = ComputeHeightBonus(&slot, defender, design.m_arrayHeightBonusHit);
    // The pick-up state, which cancels the dodge, comes with the battle objects.
    const float dodge = defender != nullptr ? defender->GetModifier(MODIFIER_DODGE) : 0.0f;
    float chance = owner.GetAgility() + weapon.m_accuracy + owner.GetModifier(MODIFIER_HIT_CHANCE) + height - dodge +
                   design.m_hitChanceConst;
    if (defender != nullptr)
        chance -= defender->GetVivacity();
    // Cover costs its malus only when the attacker lacks a clear line to the defender. The flag is
    // written on each call, so a value left by the caller never survives.
    underCover = defender != nullptr && defender->IsUnderCover() && !IgnoresCover(*defender, slot);
    if (underCover)
        chance -= design.m_underCoverMalus;
    return chance;
}

// Warned about once per process: a game design record without height rows gives neutral heights.
void WarnEmptyHeightTable()
{
    static bool warned = false;
    if (!warned)
    {
        warned = true;
        Common::DebugPrint("ComputeHeightBonus: the height table is empty, heights give no bonus\n");
    }
}
}

// Turns the owner's height above the defender into a bonus by linear interpolation between table
// rows, which must be sorted by rising m_heightDiff. The same lookup serves hit rows, whose bonus
// is added to the chance, and damage rows, whose bonus multiplies; this is why damage callers pass
// 1 as emptyResult.
float ComputeHeightBonus(const CActorWeaponSlot* slot, const CActorUnit* defender,
                         const TNestedList<ArrayHeightBonus, GameDesignData::MAX_TABLE_ENTRIES>& rows,
                         float emptyResult)
{
    if (rows.Num() == 0)
    {
        WarnEmptyHeightTable();
        return emptyResult;
    }
    // The first row is the neutral answer: it stands when either unit is absent, when the defender
    // is level with or above the owner, and when the difference lies below the first row's
    // threshold.
    float result = rows.At(0).m_bonus;
    const CActorUnit* owner = slot != nullptr ? slot->GetOwner() : nullptr;
    if (owner == nullptr || defender == nullptr || !(defender->GetPosition().z < owner->GetPosition().z))
        return result;
    const GameDesignData* design = owner->GetGameDesignData();
    const float unit = design != nullptr ? design->m_heightUnitValue : 0.0f;
    // The tables are written in height units, so the world distance is divided by
    // m_heightUnitValue first. With a unit of 2, an owner 6 higher has a difference of 3.
    const float difference = (owner->GetPosition().z - defender->GetPosition().z) / unit;
    const std::uint32_t last = rows.Num() - 1;
    // Beyond the last row the bonus stays flat instead of being extrapolated. A table of one row
    // always yields that row's bonus, here or through the final return.
    if (rows.At(last).m_heightDiff <= difference)
        return rows.At(last).m_bonus;
    // Walks down from the top pair, so the first lower row not above the difference closes the
    // right interval. With rows (0, 0), (2, 10), (4, 30) and a difference of 3, the pair (2, 10)
    // and (4, 30) gives 10 + 1 / 2 * 20 = 20. Stopping at 1 keeps i - 1 valid and the unsigned
    // counter from wrapping.
    for (std::uint32_t i = last; i >= 1; --i)
    {
        const ArrayHeightBonus& lo = rows.At(i - 1);
        const ArrayHeightBonus& hi = rows.At(i);
        if (difference >= lo.m_heightDiff)
        {
            const float span = hi.m_heightDiff - lo.m_heightDiff;
            // Two rows of one difference would divide by 0: the lower row stands.
            if (span <= 0.0f)
                return lo.m_bonus;
            return lo.m_bonus + (difference - lo.m_heightDiff) / span * (hi.m_bonus - lo.m_bonus);
        }
    }
    return result;
}

// True also for a defender who is not under cover, so callers that report a malus must test
// IsUnderCover themselves, as BaseHitChance does.
bool IgnoresCover(const CActorUnit& defender, const CActorWeaponSlot& slot)
{
    if (!defender.IsUnderCover())
        return true;
    const CActorUnit* owner = slot.GetOwner();
    const CActorBattle* battle = owner != nullptr ? owner->GetBattle() : nullptr;
    const IBattleLevel* level = battle != nullptr ? battle->GetLevel() : nullptr;
    const CLevelNavMesh* mesh = level != nullptr ? level->GetNavMesh() : nullptr;
    // Cover is ignored only on a positive answer from the navigation mesh. If the owner, battle,
    // level or mesh is absent, the cover counts.
    return mesh != nullptr && mesh->HasClearLine(*owner, defender);
}

// Resolves one swing in a fixed order: hit rolls, special tests, the launch half of the skills,
// the hit chance event, then the blow itself. Melee deals its damage before returning, while a
// distance slot leaves it to the projectile's arrival. A negative bonusDamage marks an ordinary
// attack; zero or more marks a special one.
bool CActorWeaponSlot::Attack(CActorUnit* defender, float bonusDamage)
{
    auto* event = new CEventHitChance;
    event->m_unit = m_owner;
    event->m_target = defender;
    event->m_specialAttack = bonusDamage >= 0.0f;
    event->m_directDodge = defender != nullptr ? defender->GetModifier(MODIFIER_DODGE) : 0.0f;
    float critic = 1.0f;

    const CActorUnitAttack* attack = m_owner != nullptr ? m_owner->GetAttackComponent() : nullptr;
    // A double attack makes no hit roll: each hand that has a weapon strikes, and the critic
    // multiplier stays 1.
    const bool doubleAttack = attack != nullptr && attack->IsSpecial();
    bool primaryHit = false;
    bool secondaryHit = false;
    bool primarySpecial = false;
    bool secondarySpecial = false;
    if (doubleAttack)
    {
        // Without a second weapon (the slot changed while the double attack was armed) only the primary strikes.
        primaryHit = true;
        secondaryHit = m_secondary != nullptr;
        if (m_primary != nullptr)
            primarySpecial = RollSpecialTrigger(m_primarySpecialMs, m_primary);
        if (m_secondary != nullptr)
            secondarySpecial = RollSpecialTrigger(m_secondarySpecialMs, m_secondary);
    }
    else if (attack == nullptr || attack->IsMainHand())
    {
        // RollHit also fills the event and sets the critic, so it has to run before the dispatch
        // and before any damage or shot uses critic.
        primaryHit = RollHit(defender, m_primary, critic, *event);
        if (m_primary != nullptr)
            primarySpecial = RollSpecialTrigger(m_primarySpecialMs, m_primary);
    }
    else
    {
        secondaryHit = RollHit(defender, m_primary, critic, *event);  // the left hand aims with the primary
        if (m_secondary != nullptr)
            secondarySpecial = RollSpecialTrigger(m_secondarySpecialMs, m_secondary);
    }

    // A special of a swing that missed is dropped and its timer stays 0.
    primarySpecial = primarySpecial && primaryHit;
    // The test is drawn before this filter, so a missed swing may still have used up a random
    // number although it casts nothing and starts no cooldown.
    secondarySpecial = secondarySpecial && secondaryHit;
    // m_primary cannot be null here, because primarySpecial is only set behind a null check.
    if (primarySpecial)
    {
        LaunchWeaponSkills(m_primary);
        // The cooldown is held in seconds and the timer in milliseconds: 2.5 becomes 2500. Until
        // the timer is back at 0 or below, RollSpecialTrigger refuses another special.
        m_primarySpecialMs = m_primary->m_cooldown * 1000.0f;
    }
    if (secondarySpecial)
    {
        LaunchWeaponSkills(m_secondary);
        m_secondarySpecialMs = m_secondary->m_cooldown * 1000.0f;
    }
    // The added skills are launched once per swing, even when both hands hit.
    if (primaryHit || secondaryHit)
        LaunchAddedSkills();
    // Sent before the blow, so in melee the hit chance event precedes the damage event that
    // ComputeDamage dispatches.
    event->Dispatch();

    // A distance slot shoots on a miss too; ShootProjectile then gives the shot no callback, so it
    // flies without dealing a blow.
    if (m_slotType == DISTANCE)
    {
        if (doubleAttack)
        {
            // Each shot of a double attack carries only its own hand's hit flag, so each arrival
            // deals one weapon's damage. Both special flags can be passed along because
            // ComputeDamage applies a special only together with the hit of the same hand.
            ShootProjectile(defender, m_primary, critic, true, false, primarySpecial, secondarySpecial, bonusDamage);
            if (m_secondary != nullptr)
                ShootProjectile(defender, m_secondary, critic, false, true, primarySpecial, secondarySpecial,
                                bonusDamage);
        }
        else
        {
            // The left hand shoots the primary's projectile too.
            ShootProjectile(defender, m_primary, critic, primaryHit, secondaryHit, primarySpecial, secondarySpecial,
                            bonusDamage);
        }
    }
    else if (primaryHit || secondaryHit)
    {
        ComputeDamage(defender, critic, primaryHit, secondaryHit, primarySpecial, secondarySpecial, bonusDamage);
    }
    else if (defender != nullptr)
    {
        defender->AutoHelp(m_owner);  // a missed melee swing still draws the defender in
    }
    // Only the primary hand's result is returned: a left-hand swing that hits still yields false.
    return primaryHit;
}

// Rolls the hit, then the critic, and records both in the event. Without a defender, weapon or
// design record there is nothing to roll against, and the swing counts as a hit without critic.
bool CActorWeaponSlot::RollHit(CActorUnit* defender, const DataSheet_Weapon* weapon, float& criticMultiplier,
                               CEventHitChance& event)
{
    criticMultiplier = 1.0f;
    if (defender == nullptr || weapon == nullptr)
        return true;
    event.m_weaponAccuracy = weapon->m_accuracy;
    // A defender in agony is always hit and never critically. The rolls are skipped, so the event
    // is given zeros for the chance and the roll.
    if (defender->IsInAgony())
    {
        event.m_targetInAgony = true;
        event.m_hit = true;
        event.m_heightBonus = 0.0f;
        event.m_hitChance = 0.0f;
        event.m_hitRoll = 0.0f;
        return true;
    }
    const GameDesignData* design = m_owner != nullptr ? m_owner->GetGameDesignData() : nullptr;
    if (design == nullptr)
        return true;
    float height = 0.0f;
    bool underCover = false;
    float chance = BaseHitChance(*this, *m_owner, defender, *weapon, *design, height, underCover);
    if (underCover)
    {
        event.m_underCover = true;
        event.m_underCoverMalus = design->m_underCoverMalus;
    }
    // The difficulty term goes in before the clamp, so it cannot push the chance out of the
    // permitted range. ComputeHitChance combines them in the same way; the two must stay alike or
    // the stated chance would differ from the rolled one.
    chance = ClampCombatChance(chance + DifficultyTerm(*m_owner, *design));
    const auto roll = static_cast<float>(RandomRange(1, 100));
    // Equality hits: a chance of 60 succeeds on a roll of 60 and fails on 61.
    const bool hit = chance >= roll;
    // A quarter of the margin of the hit roll feeds the critic chance. A chance of 80 with a roll
    // of 40 adds 10, while a roll of 100 takes 5 away.
    const float criticChance = ClampCombatChance(m_owner->GetAgility() + (chance - roll) * 0.25f +
                                           m_owner->GetModifier(MODIFIER_CRITIC_CHANCE) + design->m_physicCriticConst);
    const auto criticRoll = static_cast<float>(RandomRange(1, 100));
    // The critic is rolled on a miss as well, so the event can report a critic without a hit. The
    // multiplier has no effect then, since a miss never reaches ComputeDamage.
    if (criticChance >= criticRoll)
    {
        criticMultiplier = design->m_criticMulti;
        event.m_critic = true;
    }
    event.m_criticChance = criticChance;
    event.m_criticRoll = criticRoll;
    event.m_hit = hit;
    event.m_heightBonus = height;
    event.m_hitChance = chance;
    event.m_hitRoll = roll;
    return hit;
}

// Gives the chance RollHit would compare with its roll, without drawing a number or touching an
// event. It uses the primary weapon, which matches the left hand aiming with the primary. A null
// target is accepted and yields the chance without any defender terms.
float CActorWeaponSlot::ComputeHitChance(const CActorUnit* target) const
{
    if (target != nullptr && target->IsInAgony())
        return 100.0f;
    const GameDesignData* design = m_owner != nullptr ? m_owner->GetGameDesignData() : nullptr;
    if (design == nullptr || m_primary == nullptr)
        return 0.0f;
    float height = 0.0f;
    bool underCover = false;
    const float chance = BaseHitChance(*this, *m_owner, target, *m_primary, *design, height, underCover);
    return ClampCombatChance(chance + DifficultyTerm(*m_owner, *design));
}

// Decides whether a weapon's own skills fire with this strike. A running timer refuses before a
// number is drawn; starting the timer after a success is left to the caller.
bool CActorWeaponSlot::RollSpecialTrigger(float timerMs, const DataSheet_Weapon* weapon)
{
    if (timerMs > 0.0f || weapon == nullptr)
        return false;
    const std::uint32_t draw = SfmtNext32();
    // The clamp must come before the cast to unsigned, where a negative percentage would turn into
    // a huge number and always pass.
    const std::int32_t percent = std::min(std::max(weapon->m_launchProbaPercent, 0), 100);
    // The remainder plus 1 runs from 1 to 100, so 0 percent never passes and 100 always does. At
    // 30 percent, remainders 0 to 29 succeed.
    return static_cast<std::uint32_t>(percent) >= draw % 100 + 1;
}

namespace
{
// The blow a shot carries to its defender, dealt by the attacker's current slot on arrival.
class WeaponHitCallBack final : public ProjectileHitCallBack
{
public:
    // The critic, bonus and hit flags are fixed at launch, but the weapon, armor and height terms
    // are worked out on arrival. A weapon change during the flight therefore changes the damage
    // dealt. Both units are kept by reference and must outlive the callback.
    WeaponHitCallBack(CActorUnit& attacker, CActorUnit& defender, float critic, float bonus, bool primaryHit,
                      bool secondaryHit, bool primarySpecial, bool secondarySpecial)
        : m_attacker(attacker), m_defender(defender), m_critic(critic), m_bonus(bonus), m_primaryHit(primaryHit),
          m_secondaryHit(secondaryHit), m_primarySpecial(primarySpecial), m_secondarySpecial(secondarySpecial)
    {
    }
    void Hit() override
    {
        if (CActorWeaponSlot* slot = m_attacker.GetCurrentWeaponSlot())
            slot->ComputeDamage(&m_defender, m_critic, m_primaryHit, m_secondaryHit, m_primarySpecial,
                                m_secondarySpecial, m_bonus);
    }
    // Tells whether the blow involves the unit as attacker or defender, the two references that
    // Hit relies on.
    bool ActsFor(const CActorUnit& unit) const override { return &unit == &m_attacker || &unit == &m_defender; }

private:
    CActorUnit& m_attacker;
    CActorUnit& m_defender;
    float m_critic;
    float m_bonus;
    bool m_primaryHit;
    bool m_secondaryHit;
    bool m_primarySpecial;
    bool m_secondarySpecial;
};

// A skill's blow carried by a shot of the slot's primary weapon.
class SpecialWeaponHitCallBack final : public ProjectileHitCallBack
{
public:
    // The damage is already settled by the skill and travels unchanged; the flag says that the
    // weapon's special passed its test at launch, so it is not rolled again on arrival.
    SpecialWeaponHitCallBack(CActorUnit& attacker, CActorUnit& defender, float damage, bool special)
        : m_attacker(attacker), m_defender(defender), m_damage(damage), m_special(special)
    {
    }
    void Hit() override
    {
        // Taken anew on arrival: without a current slot the blow is lost, and otherwise a special
        // uses the primary weapon of whichever slot is current then.
        if (CActorWeaponSlot* slot = m_attacker.GetCurrentWeaponSlot())
            slot->ApplySkillStrike(&m_defender, m_damage, m_special);
    }
    bool ActsFor(const CActorUnit& unit) const override { return &unit == &m_attacker || &unit == &m_defender; }

private:
    CActorUnit& m_attacker;
    CActorUnit& m_defender;
    float m_damage;
    bool m_special;
};

// Launches a shot of the weapon (or the default projectile) from the owner's chest at the defender's.
void Shoot(CActorUnit& owner, CActorUnit* defender, const DataSheet_Weapon* weapon,
           std::unique_ptr<ProjectileHitCallBack> callback)
{
    CActorBattle* battle = owner.GetBattle();
    CActorProjectileManager* manager = battle != nullptr ? battle->GetProjectileManager() : nullptr;
    const GameDesignData* design = owner.GetGameDesignData();
    // An early return destroys the callback unused, so without a projectile manager, design record
    // or defender no damage is dealt at all.
    if (manager == nullptr || design == nullptr || defender == nullptr)
        return;
    ProjectileLaunch launch;
    launch.start = owner.GetPosition().Add({0.0f, 0.0f, SHOT_HEIGHT});
    // A weapon without a projectile of its own, or no weapon, falls back on the design record's
    // default. The launch holds a pointer to the record, not a copy.
    launch.record = weapon != nullptr && weapon->m_projectile != nullptr ? weapon->m_projectile
                                                                          : &design->m_defaultProjectile;
    launch.targetIsUnit = true;
    // The same height as at the start, given relative to the target unit.
    launch.targetOffset = {0.0f, 0.0f, SHOT_HEIGHT};
    launch.targetUnit = defender;
    launch.callback = std::move(callback);
    manager->Launch(std::make_unique<CActorProjectile>(), std::move(launch));
}
}

void CActorWeaponSlot::ShootProjectile(CActorUnit* defender, const DataSheet_Weapon* weapon, float criticMultiplier,
                                       bool primaryHit, bool secondaryHit, bool primarySpecial,
                                       bool secondarySpecial, float bonusDamage)
{
    if (m_owner == nullptr || defender == nullptr)
        return;
    std::unique_ptr<ProjectileHitCallBack> callback;
    // The callback is what makes a shot hurt. A miss leaves it null, yet the shot is still
    // launched so that it can be seen.
    if (primaryHit || secondaryHit)
        callback = std::make_unique<WeaponHitCallBack>(*m_owner, *defender, criticMultiplier, bonusDamage,
                                                       primaryHit, secondaryHit, primarySpecial, secondarySpecial);
    Shoot(*m_owner, defender, weapon, std::move(callback));
}

// Deals one blow, directly in melee or from a shot's callback. The damage of the hands that hit is
// summed and delivered in a single TakeDamage call, together with the hit halves of the skills,
// the effects, the sounds and the damage event.
void CActorWeaponSlot::ComputeDamage(CActorUnit* defender, float criticMultiplier, bool primaryHit,
                                     bool secondaryHit, bool primarySpecial, bool secondarySpecial,
                                     float bonusDamage)
{
    if (m_owner == nullptr || defender == nullptr)
        return;
    const GameDesignData* design = m_owner->GetGameDesignData();
    auto* event = new CEventDamage;
    event->m_unit = m_owner;
    event->SetTargetName(defender->GetEventName());
    event->m_targetWarband = defender->GetWarbandIndex();
    // Read before skills and damage touch the defender, so the event holds the life from before
    // the blow.
    event->m_targetLife = defender->GetLife();
    // Height multiplies damage, so 1 is the neutral value when the design record or its rows are
    // absent.
    const float height =
        design != nullptr ? ComputeHeightBonus(this, defender, design->m_arrayHeightBonusDamage, 1.0f) : 1.0f;
    // Both hands are computed before any skill is applied, so a skill that alters armor or
    // modifiers does not affect the blow that carries it.
    const float primary =
        primaryHit ? ComputeWeaponDamage(defender, m_primary, criticMultiplier, height, event) : 0.0f;
    const float secondary =
        secondaryHit ? ComputeWeaponDamage(defender, m_secondary, criticMultiplier, height, event) : 0.0f;
    if (primaryHit && primarySpecial)
        ApplyWeaponSkillsAt(m_primary, defender);
    if (secondaryHit && secondarySpecial)
        ApplyWeaponSkillsAt(m_secondary, defender);
    ApplyAddedSkillsAt(defender);
    // The hit effects come with the renderer.
    if (bonusDamage <= 0.0f)
        bonusDamage = 0.0f;
    // The bonus has been raised to at least 0 by now, so the negative marker of an ordinary attack
    // takes nothing away: 24 and 18 with a bonus of -1 give 42.
    const float total = secondary + primary + bonusDamage;
    if (CActorFxManager* fx = BattleFxOf(m_owner))
    {
        if (primaryHit)
            fx->SpawnWeaponHitFx(m_primary, defender);
        if (secondaryHit)
            fx->SpawnWeaponHitFx(m_secondary, defender);
    }
    if (primaryHit)
        PlayHitSound(false, *defender);
    if (secondaryHit)
        PlayHitSound(true, *defender);
    // The critic flag is inferred from the multiplier. The exact comparison works because a blow
    // without critic carries the literal 1.0f; a design multiplier of exactly 1 would not show as
    // a critic.
    defender->TakeDamage(total, m_owner, criticMultiplier != 1.0f, true);
    event->m_heightDamageCoef = height;
    event->m_criticCoef = criticMultiplier;
    event->m_secondBonus = bonusDamage;
    event->Dispatch();
}

void CActorWeaponSlot::PlayHitSound(bool secondary, CActorUnit& defender) const
{
    Sdk::CSoundTicket* hit = GetHitSound(secondary);
    const DataSheet_Weapon* weapon = secondary ? m_secondary : m_primary;
    // The slot's tickets are used only with the manager stored in m_soundMaker. If the battle
    // context now holds another one, the hit stays silent.
    CSoundManager* sound = GetBattleContext().sound;
    if (hit == nullptr || weapon == nullptr || sound == nullptr || sound != m_soundMaker)
        return;
    // For this weapon type the swing's whoosh is stopped before the hit sound starts, so the two
    // do not overlap.
    if (weapon->m_weaponType == 1 && GetWhooshSound(secondary) != nullptr)
        sound->StopTicket(GetWhooshSound(secondary), true);
    sound->PlayOn(hit, &defender);
}

// Builds the damage of one hand: weapon damage, characteristic and type bonus are added up, then
// multiplied by critic and armor. It changes no unit, so it also serves the displayed value, where
// the defender and the event are null.
float CActorWeaponSlot::ComputeWeaponDamage(const CActorUnit* defender, const DataSheet_Weapon* weapon,
                                            float criticMultiplier, float heightCoefficient,
                                            CEventDamage* event) const
{
    if (m_owner == nullptr || weapon == nullptr)
        return 0.0f;
    const float armor = defender != nullptr ? defender->GetArmorModifier(weapon->m_damageType, m_owner) : 1.0f;
    const float weaponDamage = static_cast<float>(weapon->m_damage) + m_owner->GetModifier(MODIFIER_WEAPON_DAMAGE);
    const float characteristic = m_owner->GetCharacteristic(weapon->m_linkedCharac);
    // Each point away from 10 is worth 2 damage: 13 adds 6, and 8 takes 4 away.
    const float characteristicTerm = (characteristic - static_cast<float>(CHARAC_NEUTRAL)) * 2.0f;
    const float bonus = m_owner->GetDamageTypeModifier(weapon->m_damageType);
    const bool physical = weapon->m_damageType >= 1 && weapon->m_damageType <= LAST_PHYSICAL_DAMAGE_TYPE;
    // Height scales only the weapon's part, not the characteristic or the bonus. With weapon
    // damage 20, height 1.5, terms 6 and 4, critic 2 and armor 0.5, a physical weapon gives (30 +
    // 6 + 4) * 2 * 0.5 = 40; a non-physical one gives 30.
    const float scaled = physical ? weaponDamage * heightCoefficient : weaponDamage;
    const float result = (scaled + characteristicTerm + bonus) * criticMultiplier * armor;
    if (event != nullptr)
    {
        event->m_weaponDamage = weaponDamage;
        event->m_linkedCharacteristic = characteristic;
        event->m_bonus = bonus;
        event->m_armorDamageModifier = armor;
        event->m_result = result;
    }
    return result;
}

// The primary weapon's damage against nobody in particular: armor and critic are 1, and the null
// defender makes the height lookup return its first row.
float CActorWeaponSlot::ComputeDisplayedDamage() const
{
    const GameDesignData* design = m_owner != nullptr ? m_owner->GetGameDesignData() : nullptr;
    const float height = design != nullptr ? ComputeHeightBonus(this, nullptr, design->m_arrayHeightBonusDamage, 1.0f) : 1.0f;
    return ComputeWeaponDamage(nullptr, m_primary, 1.0f, height, nullptr);
}

// Delivers a skill's damage as a weapon strike. There is no hit roll and no critic, but the
// primary weapon's special is still tested, and its cooldown starts at launch even when the blow
// lands later with a shot.
void CActorWeaponSlot::StrikeWithSkill(CActorUnit* defender, float damage)
{
    bool special = false;
    if (m_primary != nullptr)
    {
        special = RollSpecialTrigger(m_primarySpecialMs, m_primary);
        if (special)
        {
            LaunchWeaponSkills(m_primary);
            m_primarySpecialMs = m_primary->m_cooldown * 1000.0f;
        }
    }
    LaunchAddedSkills();
    if (m_slotType == DISTANCE)
        ShootSkillStrike(defender, damage, special);
    else
        ApplySkillStrike(defender, damage, special);
}

// The second half of StrikeWithSkill, reached at once in melee or through the projectile's
// callback. Skills go first and the damage last; with a null defender, skills the owner casts on
// itself still take effect.
void CActorWeaponSlot::ApplySkillStrike(CActorUnit* defender, float damage, bool special)
{
    if (special)
        ApplyWeaponSkillsAt(m_primary, defender);
    ApplyAddedSkillsAt(defender);
    if (defender != nullptr)
        defender->TakeDamage(damage, m_owner, false, true);
}

namespace
{
// A skill with any usage other than these three is passed over by CastByUsage without effect.
constexpr std::int32_t USAGE_TARGET = 2;
constexpr std::int32_t USAGE_GROUND = 3;
constexpr std::int32_t USAGE_SELF = 4;

// One weapon skill cast by its usage: the launch half on the owner's current target, or the hit half on the
// defender.
void CastByUsage(CActorUnit& owner, const SkillCast& cast, bool launchHalf, CActorUnit* defender)
{
    // The launch half follows the owner's current target, which need not be the defender of the
    // swing. cast.skill must not be null, as it is read straight away.
    CActorUnit* aimed = launchHalf ? owner.GetTarget() : defender;
    switch (cast.skill->m_usage)
    {
    case USAGE_SELF:
        if (launchHalf)
            LaunchSkill(cast, &owner, owner.GetPosition(), false, false, &owner);
        else
            ApplySkillHit(cast, &owner, &owner, owner.GetPosition(), false);
        break;
    case USAGE_TARGET:
    case USAGE_GROUND:
    {
        // With nobody to aim at, target and ground skills are dropped; self skills do not need an
        // aim and are cast anyway.
        if (aimed == nullptr)
            break;
        // A ground skill gets only the position of the aimed unit, with a null target, so it is
        // cast at the spot rather than on the unit.
        CActorUnit* target = cast.skill->m_usage == USAGE_TARGET ? aimed : nullptr;
        if (launchHalf)
            LaunchSkill(cast, target, aimed->GetPosition(), false, false, &owner);
        else
            ApplySkillHit(cast, &owner, target, aimed->GetPosition(), false);
        break;
    }
    default:
        break;
    }
}
}

// Casts the launch half when a special triggers; ApplyWeaponSkillsAt casts the hit half of the
// same list when the blow lands. Empty entries are skipped in both.
void CActorWeaponSlot::LaunchWeaponSkills(const DataSheet_Weapon* weapon)
{
    if (m_owner == nullptr || weapon == nullptr)
        return;
    for (std::uint32_t i = 0; i < weapon->m_skills.Count(); ++i)
    {
        if (const DataSheet_Skill* skill = weapon->m_skills.At(i))
            CastByUsage(*m_owner, MakeSkillCast(*skill), true, nullptr);
    }
}

void CActorWeaponSlot::ApplyWeaponSkillsAt(const DataSheet_Weapon* weapon, CActorUnit* defender)
{
    if (m_owner == nullptr || weapon == nullptr)
        return;
    for (std::uint32_t i = 0; i < weapon->m_skills.Count(); ++i)
    {
        if (const DataSheet_Skill* skill = weapon->m_skills.At(i))
            CastByUsage(*m_owner, MakeSkillCast(*skill), false, defender);
    }
}

// The entries are walked by a copy: a skill's effects may add or remove entries (a weapon-skill adder starting or
// ending) while it is cast.
void CActorWeaponSlot::LaunchAddedSkills()
{
    if (m_owner == nullptr || m_addedSkills.empty())
        return;
    const std::vector<AddedSkill> entries = m_addedSkills;
    // Unlike weapon skills, which go through MakeSkillCast, each added skill is cast with the
    // level and side stored in its entry.
    for (const AddedSkill& entry : entries)
        CastByUsage(*m_owner, SkillCast{entry.skill, entry.level, entry.side}, true, nullptr);
}

void CActorWeaponSlot::ApplyAddedSkillsAt(CActorUnit* defender)
{
    if (m_owner == nullptr || m_addedSkills.empty())
        return;
    // The list is read afresh at the hit, so for a shot the entries may differ from those launched
    // with it.
    const std::vector<AddedSkill> entries = m_addedSkills;
    for (const AddedSkill& entry : entries)
        CastByUsage(*m_owner, SkillCast{entry.skill, entry.level, entry.side}, false, defender);
}

// Puts the skill's damage on a shot of the primary weapon; ApplySkillStrike runs only when that
// shot arrives. Without a defender nothing is shot, although StrikeWithSkill has already cast the
// launch halves.
void CActorWeaponSlot::ShootSkillStrike(CActorUnit* defender, float damage, bool special)
{
    if (m_owner == nullptr || defender == nullptr)
        return;
    Shoot(*m_owner, defender, m_primary, std::make_unique<SpecialWeaponHitCallBack>(*m_owner, *defender, damage, special));
}
