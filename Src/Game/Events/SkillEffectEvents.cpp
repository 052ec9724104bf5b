/*
 * Turns skill and effect events into one log text each, written into the caller's buffer. A
 * Describe either opens a DescribeText over that buffer and appends its pieces in print order, or
 * hands the whole job to DescribeUnitLine; both ways return the text's length. Names and numbers
 * stored by the poster are printed as they stand, while the subject, the provoker and the skill
 * are asked through their pointers at the time of the call. Those pointers may be null, but
 * otherwise must still be valid then.
 */
#include "Events/SkillEffectEvents.h"

#include "Database/DataSheet_Skill.h"
#include "Events/DescribeText.h"
#include "Events/EventUnitText.h"

std::int32_t CEventUseSkill::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    char launcher[32];
    // A missing launcher prints as "no launcher" with warband 3, not as the empty name and -1 of
    // UnitName and UnitWarband, so those helpers are not used here. A skill without a launcher
    // aimed at the ground gives "(Unit no launcher 3 prepares skill Rain and target Ground -1)".
    CopyEventName(launcher, m_unit != nullptr ? m_unit->GetEventName() : "no launcher");
    const std::int32_t launcherWarband = m_unit != nullptr ? m_unit->GetEventWarbandIndex() : 3;
    char skillName[64];
    CopyEventName(skillName, m_skill != nullptr ? m_skill->GetName() : "");

    if (m_phase == PHASE_PREPARED)
    {
        text.Append("(Unit %s %d prepares skill %s and target %s %d)", launcher, launcherWarband, skillName,
                    m_targetName, m_targetWarband);
    }
    else if (m_phase == PHASE_LAUNCHED && m_unit != nullptr)
    {
        auto cost = [this](IEventUnit::Cost which)
        {
            // The branch has already checked m_unit; only the skill can still be null, and then
            // the four costs print as 0.000.
            return m_skill != nullptr ? static_cast<double>(m_unit->GetEventSkillCost(*m_skill, which)) : 0.0;
        };
        text.Append("(Unit %s launches skill %s : %.3f life used, %.3f mana used, %.3f stamina used, %.3f faith used)",
                    launcher, skillName, cost(IEventUnit::Cost::Life), cost(IEventUnit::Cost::Mana),
                    cost(IEventUnit::Cost::Stamina), cost(IEventUnit::Cost::Faith));
    }
    else if (m_phase == PHASE_LAUNCHED)
    {
        // The costs are read through the launcher, so without one the text ends after the skill
        // name.
        text.Append("(Unit %s launches skill %s", launcher, skillName);
    }
    return text.Length();
}

std::int32_t CEventCharge::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    // The second part is added only when the first Append reports success.
    if (text.Append(" Unit %s %d charge : ", UnitName(m_unit), UnitWarband(m_unit)))
        text.AppendText("Charge succeeded ");
    return text.Length();
}

std::int32_t CEventSkillInterruption::Describe(char* buffer, std::int32_t size) const
{
    return DescribeUnitLine(buffer, size, m_unit, " skill launch Interrupted");
}

std::int32_t CEventStun::Describe(char* buffer, std::int32_t size) const
{
    return DescribeUnitLine(buffer, size, m_unit, " stun");
}

std::int32_t CEventHinder::Describe(char* buffer, std::int32_t size) const
{
    return DescribeUnitLine(buffer, size, m_unit, " hindering");
}

std::int32_t CEventCharme::Describe(char* buffer, std::int32_t size) const
{
    return DescribeUnitLine(buffer, size, m_unit, " charme");
}

std::int32_t CEventFear::Describe(char* buffer, std::int32_t size) const
{
    return DescribeUnitLine(buffer, size, m_unit, " fear");
}

std::int32_t CEventProvocation::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    // A missing provoker is written as UNKNOWN, while a missing subject still gives an empty name
    // and -1.
    if (m_provoker != nullptr)
    {
        text.Append(" Unit %s %d provoked by %s %d", UnitName(m_unit), UnitWarband(m_unit),
                    m_provoker->GetEventName(), m_provoker->GetEventWarbandIndex());
    }
    else
    {
        text.Append(" Unit %s %d provoked by UNKNOWN", UnitName(m_unit), UnitWarband(m_unit));
    }
    return text.Length();
}

std::int32_t CEventCreateEffect::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    text.Append("Effect %s Start : Target %s %d", m_effectName, UnitName(m_unit), UnitWarband(m_unit));
    return text.Length();
}

std::int32_t CEventComputeEffect::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    // When the opening does not go in, the values are left out and the length so far is returned.
    if (!text.Append("(Compute %s for effect %s: ", m_what, m_effectName))
        return text.Length();
    // A sub-effect takes its value from its father, so the numbers below are not printed for it.
    if (m_subEffect)
    {
        text.AppendText("(is SubEffect, effect use value of father effect, and default duration/power )");
        return text.Length();
    }
    text.Append("(final computed value is %f , ", static_cast<double>(m_finalValue));
    text.Append("with base value at %f, skill level at %i, value multi at %f)", static_cast<double>(m_baseValue),
                m_skillLevel, static_cast<double>(m_valueMultiplier));
    text.Append(" (value was modify by linked charac modifier %f)",
                static_cast<double>(m_linkedCharacteristicModifier));
    if (m_showCoefficients)
    {
        // The two flags are independent: with resist applied at 0.5 and no critic, only " (value
        // was also modify by resist coef 0.500000)" is added.
        if (m_resistApplied)
            text.Append(" (value was also modify by resist coef %f)", static_cast<double>(m_resistCoefficient));
        if (m_criticApplied)
            text.Append(" (value was also modify by critic coef %f)", static_cast<double>(m_criticCoefficient));
    }
    return text.Length();
}

std::int32_t CEventEffectEnd::Describe(char* buffer, std::int32_t size) const
{
    DescribeText text(buffer, size);
    // The launcher comes from fields stored in the event, the target from the live unit. A planned
    // 10 seconds of which 4 were done ends in "Total time to do 10.000 -> Total time done 4.000".
    text.Append("Effect %s finished : Launcher %s %d-> Target %s %d . Total time to do %.3f -> Total time done %.3f",
                m_effectName, m_launcherName, m_launcherWarband, UnitName(m_unit), UnitWarband(m_unit),
                static_cast<double>(m_plannedDuration), static_cast<double>(m_elapsedDuration));
    return text.Length();
}
