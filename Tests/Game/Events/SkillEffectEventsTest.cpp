/*
 * Checks the log texts of skill and effect events. Helper functions each build one event from a
 * few arguments and return its text, and a table of named cases calls them and compares the result
 * with the expected line. The remaining tests look at type data, at names longer than their fields
 * and at buffers too small for the text. Units and the skill record are shared between cases and
 * are referred to by pointer, so they must stay unchanged.
 */
#include "Events/SkillEffectEvents.h"

#include "Database/DataSheet_Skill.h"
#include "Events/DescribeText.h"

#include "Support/FakeEventSubjects.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace
{
using TestSupport::FakeEventUnit;

// Returns what Describe wrote, up to the terminator, and checks that the reported length agrees.
// The '#' filling makes a missing terminator show up as extra characters. The size can be lowered
// to test cutting.
template <typename E>
std::string Text(const E& event, std::int32_t size = 512)
{
    std::string buffer(static_cast<std::size_t>(size), '#');
    const std::int32_t length = event.Describe(buffer.data(), size);
    const std::string text(buffer.c_str());
    EXPECT_EQ(length, static_cast<std::int32_t>(text.size()));
    return text;
}

const FakeEventUnit& Mage()
{
    static const FakeEventUnit mage = []
    {
        FakeEventUnit unit("Ysolde", 1);
        // Four different amounts, so two costs swapped in the "launches" text would not match.
        unit.m_costs = {{IEventUnit::Cost::Life, 1.5f},
                        {IEventUnit::Cost::Mana, 20.0f},
                        {IEventUnit::Cost::Stamina, 0.25f},
                        {IEventUnit::Cost::Faith, 3.0f}};
        return unit;
    }();
    return mage;
}

FakeEventUnit g_knight("Aldric", 0);
FakeEventUnit g_orc("Grim", 1);

const DataSheet_Skill& Fireball()
{
    static const DataSheet_Skill skill = []
    {
        DataSheet_Skill record;
        record.SetName("Fireball");
        return record;
    }();
    return skill;
}

struct Case
{
    const char* name;
    // Called inside the test, not while the table is built, so a failed check in a helper is
    // reported under the case being run.
    std::function<std::string()> describe;
    // Just a pointer. For the COMPUTE texts it points into the constant strings, which live as
    // long as the table.
    const char* expected;
};

// Phase 0 gives the "prepares" text with the target, phase 1 the "launches" text with the costs,
// and the case with phase 2 expects an empty text. The launcher may be null.
std::string UseSkill(const IEventUnit* launcher, std::int32_t phase, const char* target, std::int32_t warband)
{
    CEventUseSkill event;
    // The event field is a non-const pointer, while Mage hands out a const unit.
    event.m_unit = const_cast<IEventUnit*>(launcher);
    event.m_skill = &Fireball();
    event.m_phase = phase;
    CopyEventName(event.m_targetName, target);
    event.m_targetWarband = warband;
    return Text(event);
}

// Serves the events whose text needs nothing but the unit, such as charge, stun or fear.
template <typename E>
std::string Condition(IEventUnit* unit)
{
    E event;
    event.m_unit = unit;
    return Text(event);
}

// Fills the values but leaves the four flags alone, so that Compute and the small-buffer test can
// each set their own.
void FillValue(CEventComputeEffect& event)
{
    event.m_unit = &g_orc;
    CopyEventName(event.m_what, "Value");
    CopyEventName(event.m_effectName, "Burn");
    event.m_baseValue = 10.0f;
    event.m_valueMultiplier = 1.5f;
    event.m_linkedCharacteristicModifier = 0.25f;
    event.m_resistCoefficient = 0.5f;
    event.m_criticCoefficient = 2.0f;
    // The expected text prints this as it was set, next to the values it is said to come from.
    event.m_finalValue = 12.5f;
    event.m_skillLevel = 3;
}

// A coefficient sentence needs both the show flag and its own applied flag. With show off, resist
// and critic applied still give the plain text; a sub-effect ends after its own sentence whatever
// the others say.
std::string Compute(bool subEffect, bool show, bool resist, bool critic)
{
    CEventComputeEffect event;
    FillValue(event);
    event.m_subEffect = subEffect;
    event.m_showCoefficients = show;
    event.m_resistApplied = resist;
    event.m_criticApplied = critic;
    return Text(event);
}

// The launcher is given by name and warband, not by pointer, and "No launcher" is printed like any
// other name.
std::string EffectEnd(const char* launcher, std::int32_t warband)
{
    CEventEffectEnd event;
    event.m_unit = &g_orc;
    CopyEventName(event.m_launcherName, launcher);
    event.m_launcherWarband = warband;
    CopyEventName(event.m_effectName, "Burn");
    event.m_plannedDuration = 4.0f;
    event.m_elapsedDuration = 2.5f;
    return Text(event);
}

std::string Provocation(IEventUnit* provoker)
{
    CEventProvocation event;
    event.m_unit = &g_orc;
    event.m_provoker = provoker;
    // Covers the null provoker too, where the getter returns null and the text says "UNKNOWN".
    EXPECT_EQ(event.GetProvoker(), provoker);
    return Text(event);
}

// These strings are built from one another and the table takes their c_str(), so they must stay in
// this order and above the table: globals in one source file are initialised from top to bottom.
const std::string COMPUTE_HEAD = "(Compute Value for effect Burn: ";
const std::string COMPUTE_PLAIN = COMPUTE_HEAD + "(final computed value is 12.500000 , with base value at 10.000000, "
                                                 "skill level at 3, value multi at 1.500000) (value was modify by "
                                                 "linked charac modifier 0.250000)";
const std::string COMPUTE_SUB = COMPUTE_HEAD + "(is SubEffect, effect use value of father effect, and default "
                                               "duration/power )";
const std::string COMPUTE_RESIST = COMPUTE_PLAIN + " (value was also modify by resist coef 0.500000)";
// Resist comes before critic when both apply.
const std::string COMPUTE_BOTH = COMPUTE_RESIST + " (value was also modify by critic coef 2.000000)";
const std::string COMPUTE_CRITIC = COMPUTE_PLAIN + " (value was also modify by critic coef 2.000000)";

// A missing launcher prints as "no launcher" and, when preparing, with warband 3. In the launched
// phase its costs are left out.
const Case CASES[] = {
    {"UseSkillPrepared", [] { return UseSkill(&g_knight, 0, "Grim", 1); },
     "(Unit Aldric 0 prepares skill Fireball and target Grim 1)"},
    {"UseSkillPreparedOnGround", [] { return UseSkill(&g_knight, 0, "Ground", -1); },
     "(Unit Aldric 0 prepares skill Fireball and target Ground -1)"},
    {"UseSkillPreparedWithoutLauncher", [] { return UseSkill(nullptr, 0, "Grim", 1); },
     "(Unit no launcher 3 prepares skill Fireball and target Grim 1)"},
    {"UseSkillLaunchedReadsCosts", [] { return UseSkill(&Mage(), 1, "", 0); },
     "(Unit Ysolde launches skill Fireball : 1.500 life used, 20.000 mana used, 0.250 stamina used, 3.000 faith "
     "used)"},
    {"UseSkillLaunchedWithoutLauncherIsShort", [] { return UseSkill(nullptr, 1, "", 0); },
     "(Unit no launcher launches skill Fireball"},
    {"UseSkillOtherPhaseIsEmpty", [] { return UseSkill(&g_knight, 2, "Grim", 1); }, ""},
    {"Charge", [] { return Condition<CEventCharge>(&g_knight); }, " Unit Aldric 0 charge : Charge succeeded "},
    {"SkillInterruption", [] { return Condition<CEventSkillInterruption>(&g_orc); },
     " Unit Grim 1 skill launch Interrupted"},
    {"Stun", [] { return Condition<CEventStun>(&g_orc); }, " Unit Grim 1 stun"},
    {"Hinder", [] { return Condition<CEventHinder>(&g_orc); }, " Unit Grim 1 hindering"},
    {"Charme", [] { return Condition<CEventCharme>(&g_knight); }, " Unit Aldric 0 charme"},
    {"Fear", [] { return Condition<CEventFear>(&g_knight); }, " Unit Aldric 0 fear"},
    {"ProvocationByUnit", [] { return Provocation(&g_knight); }, " Unit Grim 1 provoked by Aldric 0"},
    {"ProvocationWithoutProvoker", [] { return Provocation(nullptr); }, " Unit Grim 1 provoked by UNKNOWN"},
    {"CreateEffect",
     []
     {
         CEventCreateEffect event;
         event.m_unit = &g_orc;
         // The text takes the effect's name from this field; m_effect stays null.
         CopyEventName(event.m_effectName, "Burn");
         return Text(event);
     },
     "Effect Burn Start : Target Grim 1"},
    {"ComputeSubEffectStopsAfterItsSentence", [] { return Compute(true, true, true, true); }, COMPUTE_SUB.c_str()},
    {"ComputePlain", [] { return Compute(false, false, true, true); }, COMPUTE_PLAIN.c_str()},
    {"ComputeShownWithoutCoefficientsApplied", [] { return Compute(false, true, false, false); },
     COMPUTE_PLAIN.c_str()},
    {"ComputeShowsResist", [] { return Compute(false, true, true, false); }, COMPUTE_RESIST.c_str()},
    {"ComputeShowsCritic", [] { return Compute(false, true, false, true); }, COMPUTE_CRITIC.c_str()},
    {"ComputeShowsBoth", [] { return Compute(false, true, true, true); }, COMPUTE_BOTH.c_str()},
    {"EffectEnd", [] { return EffectEnd("Ysolde", 1); },
     "Effect Burn finished : Launcher Ysolde 1-> Target Grim 1 . Total time to do 4.000 -> Total time done 2.500"},
    {"EffectEndWithoutLauncher", [] { return EffectEnd("No launcher", 1); },
     "Effect Burn finished : Launcher No launcher 1-> Target Grim 1 . Total time to do 4.000 -> Total time done "
     "2.500"},
};

TEST(SkillEffectEvents, DescribeWritesTheLogTextOfEachCase)
{
    for (const Case& c : CASES)
    {
        // Names the case in the failure message, as the whole table runs inside one test.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.describe(), c.expected);
    }
}

TEST(SkillEffectEvents, ClassesCarryTheirTypeScopeAndName)
{
    CEventUseSkill useSkill;
    EXPECT_EQ(useSkill.GetTypeId(), EventTypeId::UseSkill);
    EXPECT_EQ(useSkill.GetScope(), EventScope::Unit);
    EXPECT_STREQ(useSkill.GetTypeName(), "Use Skill");
    // Pointers start as null, which the cases without a launcher or provoker build on.
    EXPECT_EQ(useSkill.m_unit, nullptr);
    EXPECT_STREQ(CEventComputeEffect().GetTypeName(), "Compute Effect");
    EXPECT_STREQ(CEventEffectEnd().GetTypeName(), "EffectEnd");
    EXPECT_STREQ(CEventSkillInterruption().GetTypeName(), "SkillInterruption");
    EXPECT_EQ(CEventProvocation().GetTypeId(), EventTypeId::Provocation);
    EXPECT_EQ(CEventCreateEffect().m_effect, nullptr);
}

TEST(SkillEffectEvents, NamesAreCutToTheirFields)
{
    CEventUseSkill event;
    DataSheet_Skill skill;
    skill.SetName(std::string(80, 's').c_str());
    event.m_skill = &skill;
    // Unlike in the combat events, the unit's name is cut here as well, to 31 characters.
    FakeEventUnit launcher(std::string(40, 'l'), 0);
    event.m_unit = &launcher;
    CopyEventName(event.m_targetName, std::string(40, 't').c_str());
    // Phase and warband keep their defaults, which give the "prepares" text and the 0 after the
    // target. The skill name keeps 63 of its 80 characters.
    EXPECT_EQ(Text(event), "(Unit " + std::string(31, 'l') + " 0 prepares skill " + std::string(63, 's') +
                               " and target " + std::string(31, 't') + " 0)");
}

TEST(SkillEffectEvents, SmallBuffersCutTheTextAndStayTerminated)
{
    CEventComputeEffect compute;
    FillValue(compute);
    compute.m_showCoefficients = true;
    compute.m_resistApplied = true;
    compute.m_criticApplied = true;
    CEventCharge charge;
    charge.m_unit = &g_knight;
    // The full texts are taken first; each shorter result must be a prefix of them.
    const std::string computeFull = Text(compute);
    const std::string chargeFull = Text(charge);
    // The sizes cut at different places. For the charge text, 22 keeps the 21 characters up to the
    // end of " Unit Aldric 0 charge" and 21 keeps one less. For the compute text, 40 passes the
    // 32-character head and ends inside the sentence after it.
    for (std::int32_t size : {1, 2, 10, 21, 22, 40})
    {
        SCOPED_TRACE(size);
        const std::size_t kept = static_cast<std::size_t>(size - 1);
        EXPECT_EQ(Text(compute, size), computeFull.substr(0, kept));
        EXPECT_EQ(Text(charge, size), chargeFull.substr(0, kept));
    }
    // With size 0 not even a terminator may be written, so this single character must survive.
    char untouched = 'x';
    EXPECT_EQ(charge.Describe(&untouched, 0), 0);
    EXPECT_EQ(untouched, 'x');
}
}
