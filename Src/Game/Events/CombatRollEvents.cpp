/*
 * Turns the recorded figures of fighting events into one-line log texts. Most Describe methods
 * wrap the caller's buffer in a DescribeText, append the line piece by piece and return the length
 * written. Results, chances and rolls come from fields the poster filled, while characteristics,
 * modifiers, design constants and some life values are looked up at that moment through the
 * helpers at the top. No outcome is decided here, so a printed formula explains a stored result
 * and need not add up to it.
 */
#include "Events/CombatRollEvents.h"

#include "Events/DescribeText.h"
#include "Events/EventUnitText.h"

#include "Database/CDataSheetManager.h"
#include "Database/GameDesignData.h"

namespace
{
// Characteristic numbers.
constexpr std::int32_t CHARAC_CONSTITUTION = 3;
// These numbers go straight to GetEventCharacteristic, so changing one prints another
// characteristic under the same label.
constexpr std::int32_t CHARAC_AGILITY = 4;
constexpr std::int32_t CHARAC_VIVACITY = 5;
constexpr std::int32_t CHARAC_INTELLIGENCE = 6;
constexpr std::int32_t CHARAC_WISDOM = 7;

// Unit modifier numbers.
constexpr std::int32_t MOD_HIT_CHANCE = 45;
constexpr std::int32_t MOD_PHYSIC_CRITIC = 46;
constexpr std::int32_t MOD_SKILL_CRITIC = 47;
constexpr std::int32_t MOD_AGONY_CHANCE = 60;

// The null check sits here so that the Describe methods can pass a subject or target on unchecked.
float Characteristic(const IEventUnit* unit, std::int32_t characteristic)
{
    return unit != nullptr ? unit->GetEventCharacteristic(characteristic) : 0.0f;
}

float Modifier(const IEventUnit* unit, std::int32_t modifier)
{
    return unit != nullptr ? unit->GetEventModifier(modifier) : 0.0f;
}

// Gives the life at the time of the call, so its meaning depends on when the event is posted.
float Life(const IEventUnit* unit)
{
    return unit != nullptr ? unit->GetEventLife() : 0.0f;
}

// The game design record, or none without data sheets or without "main.gd".
const GameDesignData* FindGameDesign()
{
    // Read afresh on each call, since the context is filled from outside and may hold no sheets.
    CDataSheetManager* sheets = GetEventContext().sheets;
    return sheets != nullptr ? sheets->GetGameDesignData() : nullptr;
}
}

// Ends early when the hit was certain, otherwise writes hit formula, hit roll, critic formula and
// critic roll. Agony is tested first, so a special attack on a target in agony is logged as KO.
std::int32_t CEventHitChance::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    text.Append("(%s %d -> %s %d) ", UnitName(m_unit), UnitWarband(m_unit), UnitName(m_target),
                UnitWarband(m_target));
    if (m_targetInAgony)
    {
        text.Append("KO -> full hit chance");
        return text.Length();
    }
    if (m_specialAttack)
    {
        text.Append("Special attack -> full hit chance");
        return text.Length();
    }
    const GameDesignData* design = FindGameDesign();
    const double agility = Characteristic(m_unit, CHARAC_AGILITY);
    const double vivacity = Characteristic(m_target, CHARAC_VIVACITY);
    const double hitModifier = Modifier(m_unit, MOD_HIT_CHANCE);
    // Under cover the constant is written as a literal 40 whatever the record holds.
    if (m_underCover)
        text.Append("Hit chance : Weapon acc : %.3f + Attacker Agi : %.3f - Defender Viv %.3f + Height bonus %.3f + "
                    "const 40 + Mod HitChance = %.3f - under cover bonus %.3f  - DirectDodge %.3f-> RESULT %.3f |",
                    m_weaponAccuracy, agility, vivacity, m_heightBonus, hitModifier, m_underCoverMalus, m_directDodge,
                    m_hitChance);
    else
        text.Append("Hit chance : Weapon acc : %.3f + Attacker Agi : %.3f - Defender Viv %.3f + Height bonus %.3f + "
                    "const %.3f +Mod HitChance = %.3f - DirectDodge %.3f -> RESULT %.3f |",
                    m_weaponAccuracy, agility, vivacity, m_heightBonus,
                    design != nullptr ? design->m_hitChanceConst : 0.0, hitModifier, m_directDodge, m_hitChance);
    text.Append("Hit chance Value -> %.3f, hit roll %.3f --> ", m_hitChance, m_hitRoll);
    // The outcome comes from m_hit and is not worked out again from chance and roll, so the log
    // shows what the poster decided.
    text.AppendText(m_hit ? "HIT |" : "MISS |");
    // Written for a miss as well. With a hit chance of 70 and a roll of 30 the difference shown is
    // 40, of which the formula adds a quarter, 10, to the other terms. The result is
    // m_criticChance as posted.
    text.Append("Critic chance : (hit chance %.3f - hit roll %.3f) = %.3f / 4 + Attacker agility %.3f + Physic critic "
                "mod %.3f + const %.3f -> RESULT %.3f",
                m_hitChance, m_hitRoll, m_hitChance - m_hitRoll, agility, Modifier(m_unit, MOD_PHYSIC_CRITIC),
                design != nullptr ? design->m_physicCriticConst : 0.0, m_criticChance);
    text.Append("Critic Chance Value -> %.3f, critic roll %.3f ->", m_criticChance, m_criticRoll);
    text.AppendText(m_critic ? "Critic|" : "No critic|");
    return text.Length();
}

// The target's life comes from the event because the blow has already landed: reading it from the
// unit now would give the life after the damage. The attacker's life is read live.
std::int32_t CEventDamage::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    text.Append("(%s %d (%.3f HP)-> %s %d (%.3f HP)) ", UnitName(m_unit), UnitWarband(m_unit), Life(m_unit),
                m_targetName, m_targetWarband, m_targetLife);
    // By this formula, weapon damage 10, height 1.5, characteristic 14, bonus 2, critic 1 and
    // armor 0.5 give (15 + 8 + 2) * 1 * 0.5 = 12.5. The second bonus is printed after the result,
    // outside the product.
    text.Append("Computed Damage : ((WeaponDamage %.3f * CoefheightDamage %.3f) + ((LinkedCharac %.3f - 10 ) * 2) + "
                "Bonus %.3f) * CoefCritic %.3f * ArmorDamageMod %.3f -> RESULT %.3f + Bonus %.3f",
                m_weaponDamage, m_heightDamageCoef, m_linkedCharacteristic, m_bonus, m_criticCoef,
                m_armorDamageModifier, m_result, m_secondBonus);
    return text.Length();
}

// The life after the blow is read from the unit, which holds only while the event is posted after
// the life has changed. The life before it must therefore travel in the event.
std::int32_t CEventTakeDamage::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    if (m_attacker != nullptr)
        text.Append("(%s %d-> %s %d)  ", UnitName(m_attacker), UnitWarband(m_attacker), UnitName(m_unit),
                    UnitWarband(m_unit));
    else
        text.Append("(Unknown -> %s %d)  ", UnitName(m_unit), UnitWarband(m_unit));
    text.Append("-> life before damage = %.3f, damages = %.3f, life after damage = %.3f", m_lifeBefore, m_damage,
                Life(m_unit));
    return text.Length();
}

std::int32_t CEventDamageEffect::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    text.Append("(Compute effect damage for effect %s: ", m_effectName);
    // Values match the format by position: the magic text takes six, the physical one ten, with
    // the weapon, critic and resist values right after the damage done.
    if (m_magic)
        text.Append("Magic Damage done : %.3f, compute with Computed effect value (%.3f), , Target "
                    "ArmorDamageModifier (%.3f)(Compute with : Target Base ArmorDamageModifier (%.3f), Target damage "
                    "modifier(%.3f), and launcher Damage modifier (%.3f))",
                    m_damageDone, m_computedEffectValue, m_targetArmorDamageModifier, m_targetBaseArmorDamageModifier,
                    m_targetDamageModifier, m_launcherDamageModifier);
    else
        text.Append("Physique Damage done : %.3f, Weapon base damage(%.3f), weapon computed damage(%.3f), critic "
                    "effect (%.3f), resist effect(%.3f), compute with Computed effect value (%.3f), Target "
                    "ArmorDamageModifier (%.3f)(Compute with : Target Base ArmorDamageModifier (%.3f), Target damage "
                    "modifier(%.3f), and launcher Damage modifier (%.3f))",
                    m_damageDone, m_weaponBaseDamage, m_weaponComputedDamage, m_criticEffect, m_resistEffect,
                    m_computedEffectValue, m_targetArmorDamageModifier, m_targetBaseArmorDamageModifier,
                    m_targetDamageModifier, m_launcherDamageModifier);
    return text.Length();
}

std::int32_t CEventAgonyTest::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    text.Append("Agony Test for %s %d -> ", UnitName(m_unit), UnitWarband(m_unit));
    // The agony damages are damage - life - 1: below -1 the blow leaves the unit some life.
    if (-m_agonyDamages > 1.0f)
    {
        // A blow of 10 against 30 life gives 10 - 30 - 1 = -21, and 21 > 1 skips the formula,
        // whose chance and roll were not set. A blow of exactly 30 gives -1, and 1 > 1 is false,
        // so the formula is written.
        text.Append("HP > 1 --> ");
    }
    else
    {
        const GameDesignData* design = FindGameDesign();
        // Constitution is printed before doubling and the agony damages before division: 12 and 20
        // stand for 24 - 2 = 22, before the modifiers and the constant.
        text.Append("Agony Test Formula -> 2*Constitution (%.3f) - Agony Damages (%.3f)/10 + Agony Chance Modifier "
                    "(%.3f) - AgonyInflictModifier (%.3f) + AgonyConst(%.3f) = %.3f . Roll result %.3f --> ",
                    Characteristic(m_unit, CHARAC_CONSTITUTION), m_agonyDamages, Modifier(m_unit, MOD_AGONY_CHANCE),
                    m_inflictModifier, design != nullptr ? design->m_agonyConst : 0.0, m_chance, m_roll);
    }
    // A blow that left life above 0 keeps the default false here, so its line ends as a success.
    if (m_fellIntoAgony)
        text.Append("Fail fall in agony, Agony theoretical time (%.3f)", m_theoreticalAgonyTime);
    else
        text.AppendText("SUCEED");
    return text.Length();
}

// Gives the real duration, to set against the theoretical time logged by a failed agony test.
std::int32_t CEventAgonyEnd::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    text.Append("Agony End for %s %d -> real duration %.3f ", UnitName(m_unit), UnitWarband(m_unit), m_realDuration);
    return text.Length();
}

std::int32_t CEventCriticTest::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    text.Append("Critic Test for %s %d ", UnitName(m_unit), UnitWarband(m_unit));
    if (m_hasTarget)
        text.Append("(on %s %d) -> ", m_targetName, m_targetWarband);
    else
        text.AppendText("(no target) -> ");
    if (!m_canCritic)
    {
        // Returns before the formula, so no chance or roll is shown for a test that could not
        // succeed.
        text.AppendText("Unit cannot critic --> FAILED");
        return text.Length();
    }
    text.Append("Critic Test Formula -> Intelligence (%.3f) + Skill X (%.3f) = %.3f . Roll result %.3f --> ",
                Characteristic(m_unit, CHARAC_INTELLIGENCE), Modifier(m_unit, MOD_SKILL_CRITIC), m_chance, m_roll);
    text.AppendText(m_critic ? "CRITIC" : "FAILED");
    return text.Length();
}

// The subject is the unit resisting, so the Wisdom shown is its own even though the launcher is
// named first.
std::int32_t CEventResistTest::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    if (m_launcher != nullptr)
        text.Append("Resist Test for %s %d (on %s %d) -> ", UnitName(m_launcher), UnitWarband(m_launcher),
                    UnitName(m_unit), UnitWarband(m_unit));
    else
        text.Append("Resist Test (on %s %d) -> ", UnitName(m_unit), UnitWarband(m_unit));
    // Wisdom is printed before doubling: 15 with a modifier of 5 stands for 2 * 15 + 5 = 35. The
    // modifier is stored because it depends on the skill's category, which the event does not
    // hold.
    text.Append("Resist Test Formula -> 2*Wisdom (%.3f) + Skill X (%.3f) = %.3f . Roll result %.3f --> ",
                Characteristic(m_unit, CHARAC_WISDOM), m_skillModifier, m_chance, m_roll);
    text.AppendText(m_resisted ? "RESIST" : "FAILED");
    return text.Length();
}

std::int32_t CEventDeath::Describe(char* buffer, std::int32_t size) const
{
    return DescribeUnitLine(buffer, size, m_unit, " dead");
}

std::int32_t CEventHeal::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    // The amount is rounded to a whole number, so 12.6 reads 13 and 0.4 reads 0.
    text.Append(" Unit %s %d receive %.0f HP", UnitName(m_unit), UnitWarband(m_unit), m_amount);
    return text.Length();
}

std::int32_t CEventRout::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    text.Append(" Unit %s %d rout", UnitName(m_unit), UnitWarband(m_unit));
    text.AppendText(m_dead ? " -> Dead" : " -> Player action");
    return text.Length();
}
