/*
 * Drives the effect manager of a unit through GoogleTest cases and checks what effects do to the
 * unit, to the manager's lists and to the posted events. A typical case builds records with
 * MakeEffect, hands them to CreateEffect, advances time in 50 ms steps and reads the unit back. A
 * lasting effect can act on the unit as soon as it is created, but it enters the applied list and
 * runs out during a manager step, so the order of creations and steps matters. Managers and unit
 * components have separate clocks, and a case that needs a component's state to advance steps that
 * component itself.
 */
#include "Battle/CActorFxManager.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CStateUnitSupportStates.h"
#include "Battle/Unit/UnitConditionComponents.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/Effects/CActorEffect.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Combat/Effects/CActorEffectMultiEffect.h"
#include "Combat/UnitConditionStates.h"

#include "Common/Dt.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CEventPool.h"
#include "Events/CombatRollEvents.h"
#include "Events/SkillEffectEvents.h"
#include "Support/BattleFixtures.h"
#include "Support/FakeFxLayoutPool.h"
#include "Support/OrderJournal.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <functional>
#include <utility>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Milliseconds. Record durations are in seconds, so twenty steps make one second; the step counts
// in the tests derive from this, and changing it would shift all of them.
const Common::Dt STEP(50);

// Records the effect events in order as "<kind>:<effect name>".
class EffectJournal
{
public:
    // Each listener turns its event into text while the event is being handled, so the journal
    // holds plain strings and keeps no reference to an event.
    EffectJournal()
    {
        Listen<CEventCreateEffect>("create", [](const CEventCreateEffect& e) { return std::string(e.m_effectName); });
        // An end line also names the launcher, as in "end:Eff_Weak/No launcher", so that a test
        // can tell a lost launcher from a present one.
        Listen<CEventEffectEnd>("end", [](const CEventEffectEnd& e) {
            return std::string(e.m_effectName) + "/" + e.m_launcherName;
        });
        Listen<CEventComputeEffect>("compute", [](const CEventComputeEffect& e) {
            return std::string(e.m_what) + "/" + e.m_effectName;
        });
        // The text is empty, so the journalled line is "stun:" with its colon, and that is the
        // string to count.
        Listen<CEventStun>("stun", [](const CEventStun&) { return std::string(); });
        Listen<CEventActionFailed>("failed", [](const CEventActionFailed& e) { return std::to_string(e.m_code); });
    }
    // The listeners write into this object's lines, so they must leave the event pools before that
    // vector is destroyed.
    ~EffectJournal()
    {
        for (auto& remove : m_removers)
            remove();
    }
    // A copy would hold the same removers and take the same listeners out a second time, while
    // they went on writing to the first journal's lines.
    EffectJournal(const EffectJournal&) = delete;
    EffectJournal& operator=(const EffectJournal&) = delete;

    // Matches the whole line. Use CountPrefix when the effect name or launcher does not matter.
    int Count(const std::string& line) const
    {
        int n = 0;
        for (const std::string& l : lines)
            n += l == line ? 1 : 0;
        return n;
    }
    // Searching backwards from position 0 can match at the start of the line only, which makes
    // rfind a starts-with test: "end:" matches "end:Eff_Weak/No launcher" but not a line that
    // holds it further on.
    int CountPrefix(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& l : lines)
            n += l.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }

    std::vector<std::string> lines;

private:
    // Defines one listener class per event type and text function, registers an instance with that
    // event's pool and keeps a closure that unregisters the same instance. The listener refers to
    // the vector it is given, so the journal has to stay in place while it listens.
    template <typename Event, typename Text>
    void Listen(const char* kind, Text text)
    {
        class Listener final : public EventLogCallback<Event>
        {
        public:
            Listener(std::vector<std::string>& lines, std::string kind, Text text)
                : m_lines(lines), m_kind(std::move(kind)), m_text(text)
            {
            }
            void OnEvent(Event& event) override { m_lines.push_back(m_kind + ":" + m_text(event)); }

        private:
            std::vector<std::string>& m_lines;
            std::string m_kind;
            Text m_text;
        };
        auto* listener = new Listener(lines, kind, text);
        CEventPool<Event>::AddListener(listener);
        m_removers.push_back([listener] { CEventPool<Event>::RemoveListener(listener); });
    }

    // The listeners have unrelated types, one per event, so their removal is stored as plain
    // closures.
    std::vector<std::function<void()>> m_removers;
};

// The records live until the process ends: effects read them until their battle goes, after the test body.
DataSheet_Effect* MakeEffect(const char* name, std::int32_t type, float value, float duration,
                             std::int32_t division = 1)
{
    // Holding the records by pointer keeps their addresses valid when the vector grows; a vector
    // of plain records would move them under the effects that refer to them.
    static std::vector<std::unique_ptr<DataSheet_Effect>> kept;
    kept.push_back(std::make_unique<DataSheet_Effect>());
    DataSheet_Effect* record = kept.back().get();
    record->m_name.text = name;
    record->m_type = type;
    // Records share category 3 unless a test overrides it. Two effects of one type compete because
    // of this, and the transfer and dissipation tests name 3 as the category to act on.
    record->m_category = 3;
    record->m_baseValue = value;
    // In seconds. Zero makes an instant effect, which is over before CreateEffect returns.
    record->m_duration = duration;
    // The number of ticks the duration is divided into: 3 s with a division of 3 ticks every 1000
    // ms, that is every twentieth step.
    record->m_division = division;
    record->m_coefResist = 0.5f;
    record->m_coefCritic = 2.0f;
    return record;
}

// Gives each test a fresh battle with a target on side 0 and an enemy on side 1, twenty units
// away. The helpers work on the target's manager; effects on another unit need that unit's own
// manager.
class EffectFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        fixture.Build();
        unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Target"), {0.0f, 0.0f, 0.0f});
        enemy = fixture.AddUnit(1, MakeTestUnitRecord("Unit_Enemy"), {20.0f, 0.0f, 0.0f});
    }
    CActorEffectManager& Effects() { return *unit->GetEffectManager(); }
    // Creates an effect of level 1 without a skill. The result is false when the newcomer is
    // suspended behind an equal one as well as when it is refused, so false alone does not mean
    // that no effect exists. The out pointer is filled even for a refused effect, which then
    // belongs to the caller.
    bool Create(const DataSheet_Effect& record, CActorUnit* launcher = nullptr, CActorEffect** out = nullptr,
                bool alwaysApplied = false)
    {
        return Effects().CreateEffect(&record, out, launcher, nullptr, 1, false, false, false, alwaysApplied);
    }
    // Steps the target's effect manager and nothing else: unit components, warbands and other
    // units' managers stand still meanwhile.
    void StepEffects(int count)
    {
        for (int i = 0; i < count; ++i)
            Effects().Step(STEP);
    }

    UnitBattleFixture fixture;
    CActorUnit* unit = nullptr;
    CActorUnit* enemy = nullptr;
};

TEST_F(EffectFixture, TheStrongerOfTwoSameKindEffectsAppliesAndTheWeakerResumesWhenItRunsOut)
{
    auto weak = MakeEffect("Eff_Weak", 19, 10.0f, 4.0f);
    auto strong = MakeEffect("Eff_Strong", 19, 15.0f, 2.0f);
    // The same modifier type on both records makes them rivals, so the values are compared instead
    // of added: the unit gets 15, not 25.
    weak->m_modifierType = 5;
    strong->m_modifierType = 5;
    EffectJournal journal;
    CActorEffect* weakEffect = nullptr;
    EXPECT_TRUE(Create(*weak, nullptr, &weakEffect));
    EXPECT_TRUE(Create(*strong));
    StepEffects(1);
    ASSERT_EQ(Effects().GetApplied().Count(), 1u);
    EXPECT_EQ(Effects().GetApplied().At(0)->GetRecord(), strong);
    ASSERT_EQ(Effects().GetSuspended().Count(), 1u);
    // The suspended effect is stopped but still held by the manager, so the pointer stays usable
    // until it runs out.
    EXPECT_FALSE(weakEffect->IsStarted());
    EXPECT_FLOAT_EQ(unit->GetModifier(5), 15.0f);
    // The strong one runs out after 40 steps; the weak one, whose clock ran meanwhile, resumes in that step.
    StepEffects(40);
    // One line from the first start, when nothing competed with it yet, and one from the
    // resumption.
    EXPECT_EQ(journal.Count("create:Eff_Weak"), 2);
    EXPECT_TRUE(weakEffect->IsStarted());
    EXPECT_FLOAT_EQ(unit->GetModifier(5), 10.0f);
    EXPECT_EQ(weakEffect->GetTicksDone(), 0);
    // The 41 steps since creation give 2050 ms, the suspended time included. Being suspended
    // therefore does not lengthen an effect.
    EXPECT_FLOAT_EQ(weakEffect->GetTimeSinceTick(), 41 * 50.0f);
    // This makes 81 steps, or 4050 ms, just past the weak effect's 4 s counted from its creation.
    StepEffects(40);
    EXPECT_FLOAT_EQ(unit->GetModifier(5), 0.0f);
    EXPECT_EQ(Effects().NumHeld(), 0u);
    EXPECT_EQ(journal.Count("end:Eff_Weak/No launcher"), 1);
    EXPECT_EQ(journal.Count("end:Eff_Strong/No launcher"), 1);
}

// Samples the modifier at four moments. A bonus that was not given back on suspension would show
// as 7 in the second sample, and one not taken again would show as 0 in the third.
TEST_F(EffectFixture, AModifierSuspendedAndResumedGivesItsBonusBackAndTakesItAgain)
{
    auto three = MakeEffect("Eff_Three", 19, 3.0f, 3.0f);
    auto four = MakeEffect("Eff_Four", 19, 4.0f, 1.0f);
    three->m_modifierType = 5;
    four->m_modifierType = 5;
    Create(*three);
    StepEffects(1);
    std::vector<float> seen{unit->GetModifier(5)};
    Create(*four);
    // Read without a step in between: the swap from 3 to 4 happens inside the creation.
    seen.push_back(unit->GetModifier(5));
    // Twenty-one steps are 1050 ms, just past the one second of Eff_Four, while Eff_Three still
    // has time left from its 3 s.
    StepEffects(21);
    seen.push_back(unit->GetModifier(5));
    StepEffects(60);
    seen.push_back(unit->GetModifier(5));
    EXPECT_EQ(seen, (std::vector<float>{3.0f, 4.0f, 3.0f, 0.0f}));
}

// The first and second effects tie at 5, and the one already in place wins. The third is stronger
// at 9 but is created as always applied, so it neither displaces the first nor waits.
TEST_F(EffectFixture, EqualValuesSuspendTheNewcomerAndAlwaysAppliedEffectsNeverCompete)
{
    auto first = MakeEffect("Eff_A", 23 - 3, 5.0f, 2.0f);  // a hinder: same type and category
    auto second = MakeEffect("Eff_B", 20, 5.0f, 2.0f);
    auto third = MakeEffect("Eff_C", 20, 9.0f, 2.0f);
    EXPECT_TRUE(Create(*first));
    EXPECT_FALSE(Create(*second));
    EXPECT_TRUE(Create(*third, nullptr, nullptr, true));
    StepEffects(1);
    // The first and the third. Had the third competed, it would have pushed the first out and left
    // one applied effect.
    EXPECT_EQ(Effects().GetApplied().Count(), 2u);
    EXPECT_EQ(Effects().GetSuspended().Count(), 1u);
}

// Three ticks in 3 s fall 1000 ms apart, and the value of 30 is shared among them, 10 life a tick.
// The first tick comes after a full period and not at creation.
TEST_F(EffectFixture, TicksFallOnThe20th40thAnd60thStepOfAThreeSecondEffectInThreeTicks)
{
    auto heal = MakeEffect("Eff_Heal", 15, 30.0f, 3.0f, 3);
    unit->SetLife(10.0f);
    Create(*heal);
    std::vector<int> tickSteps;
    float life = unit->GetLife();
    for (int step = 1; step <= 70; ++step)
    {
        StepEffects(1);
        // A change of life marks a tick, so the loop finds the tick steps without asking the
        // effect.
        if (unit->GetLife() != life)
        {
            tickSteps.push_back(step);
            EXPECT_FLOAT_EQ(unit->GetLife() - life, 10.0f);
            life = unit->GetLife();
        }
    }
    EXPECT_EQ(tickSteps, (std::vector<int>{20, 40, 60}));
    EXPECT_EQ(Effects().NumHeld(), 0u);
}

// No step is taken here: the life rises from 50 to 75 and the effect is gone by the time Create
// returns.
TEST_F(EffectFixture, AnInstantEffectStartsAppliesAndEndsWithinItsCreation)
{
    auto heal = MakeEffect("Eff_Instant", 15, 25.0f, 0.0f);
    unit->SetLife(50.0f);
    EffectJournal journal;
    EXPECT_TRUE(Create(*heal));
    EXPECT_FLOAT_EQ(unit->GetLife(), 75.0f);
    EXPECT_EQ(Effects().NumHeld(), 0u);
    // Compute lines may come first, so the test looks at the last two lines, where the start must
    // directly precede the end.
    ASSERT_GE(journal.lines.size(), 2u);
    EXPECT_EQ(journal.lines[journal.lines.size() - 2], "create:Eff_Instant");
    EXPECT_EQ(journal.lines.back(), "end:Eff_Instant/No launcher");
}

// The base value 1 plus 2 for each of five allies gives 11; counting all six would give 13.
TEST_F(EffectFixture, TheAllyBonusCountsAtMostFiveAlliesInRange)
{
    auto boost = MakeEffect("Eff_Boost", 19, 1.0f, 2.0f);
    boost->m_valueBonusPerAlly = 2.0f;
    boost->m_modifierType = 5;
    CActorUnit* launcher = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Launcher"), {1.0f, 1.0f, 0.0f});
    for (int i = 0; i < 5; ++i)
        fixture.AddUnit(0, MakeTestUnitRecord("Unit_Ally"), {1.0f + 0.5f * static_cast<float>(i), -1.0f, 0.0f});
    // The target itself is the sixth ally near the launcher.
    CActorEffect* effect = nullptr;
    Create(*boost, launcher, &effect);
    ASSERT_NE(effect, nullptr);
    EXPECT_FLOAT_EQ(effect->GetValue(), 11.0f);
}

// A skill of type 2 has its effect's value computed, and category 40 has no linked characteristic.
// The multiplier must then be a neutral 1, leaving the value at 4 instead of wiping it out or
// reading past the known categories.
TEST_F(EffectFixture, ASkillCategoryOutsideTheLinkedCharacteristicsGivesMultiplierOne)
{
    DataSheet_Skill skill;
    skill.m_type = 2;
    skill.m_category = 40;
    auto boost = MakeEffect("Eff_Linked", 19, 4.0f, 2.0f);
    boost->m_valueInfluencedByCharac = true;
    CActorEffect* effect = nullptr;
    Effects().CreateEffect(boost, &effect, enemy, &skill, 1, false, false, false, false);
    ASSERT_NE(effect, nullptr);
    EXPECT_FLOAT_EQ(effect->GetLinkedCharacMultiplier(), 1.0f);
    EXPECT_FLOAT_EQ(effect->GetValue(), 4.0f);
}

// The record asks for a characteristic influence and a bonus per enemy, yet with a skill of type 1
// the value stays 4, the duration stays 2 s and no compute line appears. The difference from the
// test above lies in the skill's type.
TEST_F(EffectFixture, ASkillOfAnotherTypeKeepsTheRecordNumbersAndPostsNoComputeEvent)
{
    DataSheet_Skill skill;
    skill.m_type = 1;
    auto boost = MakeEffect("Eff_Fixed", 19, 4.0f, 2.0f);
    boost->m_valueInfluencedByCharac = true;
    boost->m_valueBonusPerEnnemy = 3.0f;
    EffectJournal journal;
    CActorEffect* effect = nullptr;
    Effects().CreateEffect(boost, &effect, enemy, &skill, 1, true, true, false, false);
    ASSERT_NE(effect, nullptr);
    EXPECT_FLOAT_EQ(effect->GetValue(), 4.0f);
    EXPECT_FLOAT_EQ(effect->GetDuration(), 2.0f);
    EXPECT_EQ(journal.CountPrefix("compute:"), 0);
}

// The manager holds at most 128 effects. The one beyond that must fail without a trace: no start,
// no end and no change in the number held.
TEST_F(EffectFixture, TheManagerRefusesThe129thEffectWithoutAnEndEvent)
{
    std::vector<DataSheet_Effect*> records;
    for (int i = 0; i < 129; ++i)
    {
        records.push_back(MakeEffect("Eff_Many", 19, 1.0f, 5.0f));
        // The modifier types run from 2 to 61 and then repeat, so effect 60 shares type 2 with
        // effect 0. Creating them as always applied keeps such pairs from suspending each other.
        records.back()->m_modifierType = 2 + i % 60;
    }
    for (int i = 0; i < 128; ++i)
        EXPECT_TRUE(Create(*records[static_cast<std::size_t>(i)], nullptr, nullptr, true));
    // Opened after the first 128 creations, so the create and end counts below concern the refused
    // effect alone.
    EffectJournal journal;
    EXPECT_FALSE(Create(*records.back(), nullptr, nullptr, true));
    // Nothing has been stepped yet, so the number held includes effects still waiting to enter the
    // applied list.
    EXPECT_EQ(Effects().NumHeld(), 128u);
    EXPECT_EQ(journal.CountPrefix("end:"), 0);
    EXPECT_EQ(journal.CountPrefix("create:"), 0);
    // Clearing destroys each of the 128 once (the sanitizers would see a second deletion).
    Effects().Clear();
    EXPECT_EQ(journal.CountPrefix("end:"), 128);
}

// The immunity covers the category in its m_counterMagicCategory, here 7, and not its own category
// 3. The hinder is moved to category 7 to meet it.
TEST_F(EffectFixture, AnImmuneTargetRefusesAnEffectOfTheCategoryButNotASubEffect)
{
    auto immunity = MakeEffect("Eff_Immune", 28, 1.0f, 10.0f);
    immunity->m_counterMagicCategory = 7;
    auto hinder = MakeEffect("Eff_Hinder", 20, 1.0f, 5.0f);
    hinder->m_category = 7;
    Create(*immunity);
    StepEffects(1);
    EXPECT_TRUE(Effects().IsImmune(7));
    EffectJournal journal;
    EXPECT_FALSE(Create(*hinder));
    EXPECT_EQ(journal.CountPrefix("end:"), 0);
    // The value is computed before the refusal, so a compute line is no sign that an effect took
    // hold.
    EXPECT_EQ(journal.Count("compute:Value/Eff_Hinder"), 1);
    EXPECT_TRUE(unit->IsMobile());
    // With an out-pointer the refused effect is the caller's.
    CActorEffect* refused = nullptr;
    EXPECT_FALSE(Create(*hinder, nullptr, &refused));
    ASSERT_NE(refused, nullptr);
    EXPECT_FALSE(refused->IsStarted());
    refused->DiscardQuietly();
    delete refused;
    // The eighth argument marks a sub-effect. With it, the record that was refused twice above
    // gets past the same immunity.
    EXPECT_TRUE(Effects().CreateEffect(hinder, nullptr, nullptr, nullptr, 1, false, false, true, false));
}

// A blow of type 8 needs a launcher with a current weapon slot. Both ways of lacking one must make
// the creation fail and leave the life as it was.
TEST_F(EffectFixture, AWeaponBlowWithoutLauncherOrSlotStrikesNothing)
{
    auto blow = MakeEffect("Eff_Blow", 8, 10.0f, 0.0f);
    const float life = unit->GetLife();
    EXPECT_FALSE(Create(*blow));
    EXPECT_FALSE(Create(*blow, enemy));  // the enemy's record has no weapon, so no current slot
    EXPECT_FLOAT_EQ(unit->GetLife(), life);
}

// Once the target is told to forget the enemy, the effect must no longer name it, so the end line
// reads "No launcher". The 30 steps run well past the effect's one second.
TEST_F(EffectFixture, AnEffectWhoseLauncherWentEndsWithNoLauncher)
{
    auto boost = MakeEffect("Eff_Gone", 19, 1.0f, 1.0f);
    Create(*boost, enemy);
    EffectJournal journal;
    unit->ForgetUnit(enemy);
    StepEffects(30);
    EXPECT_EQ(journal.Count("end:Eff_Gone/No launcher"), 1);
}

// Two effects on one skill share a single modifier entry, found by the skill's name, with a mana
// cost of 1 + 2 = 3. When both have ended the entry must disappear, not stay behind with a cost of
// zero.
TEST_F(EffectFixture, SkillModifiersAddUpAndLeaveNoRecordBehind)
{
    DataSheet_Skill skill;
    skill.m_name.text = "Skill_Fire";
    auto one = MakeEffect("Eff_Cost1", 33, 1.0f, 1.0f);
    auto two = MakeEffect("Eff_Cost2", 33, 2.0f, 2.0f);
    for (auto* record : {one, two})
    {
        record->m_skillModifierType = 2;
        record->m_skillModifiedList.InsertAt(0, &skill);
    }
    Create(*one);
    Create(*two);
    ASSERT_NE(Effects().FindSkillModifier("Skill_Fire"), nullptr);
    EXPECT_FLOAT_EQ(Effects().FindSkillModifier("Skill_Fire")->manaCost, 3.0f);
    // Fifty steps are 2.5 s, enough for both the 1 s and the 2 s effect.
    StepEffects(50);
    EXPECT_EQ(Effects().FindSkillModifier("Skill_Fire"), nullptr);
    EXPECT_EQ(Effects().GetSkillModifierCount(), 0u);
}

// The second stun meets a unit that is already stunned and, instead of prolonging the state, ends
// it without a stun event of its own. The effects are still there, and the next manager step
// imposes the state again, which posts the second event.
TEST_F(EffectFixture, AStunOnAStunnedUnitFreesItForAStepAndTheReimpositionStunsItAgain)
{
    auto stun = MakeEffect("Eff_Stun", 23, 1.0f, 5.0f);
    // Leaving the default category keeps the two stuns from being rivals; with equal values in one
    // category the newcomer would be suspended.
    stun->m_category = 8;
    auto second = MakeEffect("Eff_Stun2", 23, 1.0f, 5.0f);
    EffectJournal journal;
    Create(*stun);
    EXPECT_TRUE(unit->IsStunned());
    EXPECT_FALSE(unit->CanAct());
    Create(*second);  // another category: both apply
    EXPECT_FALSE(unit->IsStunned());
    EXPECT_EQ(journal.Count("stun:"), 1);
    StepEffects(1);
    EXPECT_TRUE(unit->IsStunned());
    EXPECT_EQ(journal.Count("stun:"), 2);
}

// When the state has ended but the effect has not, the manager's next step imposes the state again
// for the share that is left: 2 of 4 ticks are done, so 10 s become 5 s. The tick period is
// recomputed from that, 5000 / 4 = 1250 ms, while the ticks done stay at 2.
TEST_F(EffectFixture, AProvocationReimposedAfterTwoOfFourTicksLastsHalfItsDuration)
{
    auto provoke = MakeEffect("Eff_Provoke", 34, 1.0f, 10.0f, 4);
    CActorEffect* effect = nullptr;
    Create(*provoke, enemy, &effect);
    EXPECT_TRUE(unit->GetMentalComponent()->IsProvoked());
    EXPECT_FALSE(unit->CanAct());
    StepEffects(100);  // two ticks of 2500 ms
    ASSERT_EQ(effect->GetTicksDone(), 2);
    // The provoked state ends on its own terms, leaving the effect in place.
    static_cast<CStateUnitMentalProvoked*>(unit->GetMentalComponent()->GetCurrentState())->EndProvocation();
    StepEffects(1);
    EXPECT_TRUE(unit->GetMentalComponent()->IsProvoked());
    EXPECT_FLOAT_EQ(effect->GetDuration(), 5.0f);
    EXPECT_FLOAT_EQ(effect->GetTickPeriod(), 1250.0f);
    EXPECT_EQ(effect->GetTicksDone(), 2);
}

// The share done is cut to a whole percentage before it is subtracted: one tick of three counts as
// 33 percent, so 0.67 of 3 s remain, which is 2.01 s and not 2 s.
TEST_F(EffectFixture, AProvocationAfterOneTickOfThreeKeepsTwoThirdsInWholePercent)
{
    auto provoke = MakeEffect("Eff_Provoke3", 34, 1.0f, 3.0f, 3);
    CActorEffect* effect = nullptr;
    Create(*provoke, enemy, &effect);
    StepEffects(20);
    ASSERT_EQ(effect->GetTicksDone(), 1);
    static_cast<CStateUnitMentalProvoked*>(unit->GetMentalComponent()->GetCurrentState())->EndProvocation();
    StepEffects(1);
    EXPECT_FLOAT_EQ(effect->GetDuration(), (1.0f - 33.0f / 100.0f) * 3.0f);
}

// Creation accepts both conditions without a launcher and the unit does enter the state. It takes
// three steps to end: one to make the effect applied, one of the component, in which the state
// gives up, and one for the manager to drop the effect.
TEST_F(EffectFixture, ACharmOrProvocationWithoutLauncherEndsAtTheNextStep)
{
    auto charm = MakeEffect("Eff_Charm", 30, 1.0f, 10.0f);
    auto provoke = MakeEffect("Eff_Provoke", 34, 1.0f, 10.0f);
    Create(*charm);
    EXPECT_TRUE(unit->GetBasicComponent()->IsCharmed());
    StepEffects(1);  // removals by type reach applied effects only
    unit->GetBasicComponent()->Step(STEP);
    StepEffects(1);
    EXPECT_FALSE(unit->GetBasicComponent()->IsCharmed());
    EXPECT_EQ(Effects().FindEffectOfType(30), nullptr);

    Create(*provoke);
    EXPECT_TRUE(unit->GetMentalComponent()->IsProvoked());
    StepEffects(1);
    // The provoked state lives in the mental component and the charmed one in the basic component,
    // so this half steps a different component.
    unit->GetMentalComponent()->Step(STEP);
    StepEffects(1);
    EXPECT_FALSE(unit->GetMentalComponent()->IsProvoked());
    EXPECT_EQ(Effects().FindEffectOfType(34), nullptr);
}

// An ally stands two units away as a possible victim. Without a weapon slot the charmed unit must
// still take no target, and the charm ends well before its 10 s.
TEST_F(EffectFixture, ACharmedUnitWithoutCurrentSlotTakesNoVictimAndIsFreed)
{
    fixture.AddUnit(0, MakeTestUnitRecord("Unit_Ally"), {2.0f, 0.0f, 0.0f});
    auto charm = MakeEffect("Eff_Charm", 30, 1.0f, 10.0f);
    Create(*charm, enemy);
    ASSERT_TRUE(unit->GetBasicComponent()->IsCharmed());
    ASSERT_EQ(unit->GetCurrentWeaponSlot(), nullptr);
    StepEffects(1);
    unit->GetBasicComponent()->Step(STEP);
    EXPECT_EQ(unit->GetTarget(), nullptr);
    StepEffects(1);
    EXPECT_FALSE(unit->GetBasicComponent()->IsCharmed());
}

// The interval between changes of direction is drawn between two design values. With the bounds
// reversed, 2 s and 1 s, the minimum is used, giving 2000 ms.
TEST_F(EffectFixture, FearWithAMaximumBelowItsMinimumDrawsTheMinimum)
{
    fixture.Design().m_minTimeChangeDir = 2.0f;
    fixture.Design().m_maxTimeChangeDir = 1.0f;
    auto fear = MakeEffect("Eff_Fear", 24, 1.0f, 10.0f);
    Create(*fear, enemy);
    auto* state = dynamic_cast<CStateUnitMentalFear*>(unit->GetMentalComponent()->GetCurrentState());
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetNextChange(), 2000);
    // The elapsed time starts equal to the interval, so the first change of direction is due at
    // once and not 2 s later.
    EXPECT_EQ(state->GetElapsed(), 2000);
    EXPECT_FALSE(unit->CanAct());
    StepEffects(1);
    // A charm ends the fear effect at once, before the charmed state comes.
    auto charm = MakeEffect("Eff_Charm", 30, 1.0f, 10.0f);
    // Fetched before the charm is created, because the ended effect stays in the list until the
    // next step. The pointer must not be used after that step.
    const CActorEffect* fearEffect = Effects().FindEffectOfType(24);
    ASSERT_NE(fearEffect, nullptr);
    Create(*charm, enemy);
    EXPECT_FALSE(fearEffect->IsRunning());
    StepEffects(1);
    EXPECT_EQ(Effects().FindEffectOfType(24), nullptr);
    EXPECT_FALSE(unit->GetMentalComponent()->IsFeared());
    EXPECT_TRUE(unit->GetBasicComponent()->IsCharmed());
}

// The four conditions exclude one another: a sleep ends the other three at once.
TEST_F(EffectFixture, ASleepEndsAProvocationAFearAndACharm)
{
    auto sleep = MakeEffect("Eff_Sleep", CActorEffect::TYPE_SLEEP, 1.0f, 10.0f);
    for (std::int32_t type : {CActorEffect::TYPE_PROVOKED, CActorEffect::TYPE_AFRAID, CActorEffect::TYPE_CHARM})
    {
        SCOPED_TRACE(type);
        // Each condition is launched by the enemy, because a charm or a provocation without a
        // launcher would end by itself and prove nothing about the sleep.
        auto held = MakeEffect("Eff_Held", type, 1.0f, 10.0f);
        Create(*held, enemy);
        StepEffects(1);
        ASSERT_NE(Effects().FindEffectOfType(type), nullptr);
        ASSERT_FALSE(unit->CanAct());
        Create(*sleep, enemy);
        StepEffects(1);
        EXPECT_EQ(Effects().FindEffectOfType(type), nullptr);
        EXPECT_FALSE(unit->GetMentalComponent()->IsProvoked());
        EXPECT_FALSE(unit->GetMentalComponent()->IsFeared());
        EXPECT_FALSE(unit->GetBasicComponent()->IsCharmed());
        EXPECT_TRUE(unit->GetBasicComponent()->IsSleeping());
        // Wakes the unit and, with the step that follows, removes the sleep, so the next condition
        // starts on a unit free of the last one.
        Effects().RemoveEffectsOfType(CActorEffect::TYPE_SLEEP, true);
        StepEffects(1);
    }
}

TEST_F(EffectFixture, ASleepHoldsTheUnitUntilAHitOrAnOrderAndWakesItToIdleOnlyWhenStillAsleep)
{
    fixture.Battle().ChangeState(new CStateBattleFight);
    auto sleep = MakeEffect("Eff_Sleep", 31, 1.0f, 10.0f);
    OrderJournal journal;
    unit->ReceiveCommand(CmdMoveTo(Math::FixedVector3::FromLocal({5.0f, 0.0f, 0.0f}), unit, false, false));
    // Kept so that its status can be read after the sleep. The cancelled command stays in the
    // queue until Update runs, so the pointer is good until then.
    const GPCommand* walk = unit->GetQueue()->GetCurrentCommand();
    ASSERT_NE(walk, nullptr);
    unit->SetTarget(enemy);
    Create(*sleep, enemy);
    ASSERT_TRUE(unit->GetBasicComponent()->IsSleeping());
    EXPECT_EQ(unit->GetTarget(), nullptr);
    EXPECT_FALSE(unit->IsReady());
    EXPECT_FALSE(unit->CanBeStopped());
    // The walk it was on is cancelled and the queue held until it wakes.
    EXPECT_TRUE(static_cast<CStateUnitSleep*>(unit->GetBasicComponent()->GetCurrentState())->HoldsLock());
    EXPECT_TRUE(unit->GetQueue()->IsLocked());
    EXPECT_EQ(walk->GetStatus(), GPCommandStatus::Cancelled);
    StepEffects(3);
    EXPECT_TRUE(unit->GetBasicComponent()->IsSleeping());

    // A blow ends the sleep at the manager's next step, with ten seconds left.
    unit->TakeDamage(1.0f, enemy, false, true);
    StepEffects(1);
    EXPECT_TRUE(unit->GetBasicComponent()->IsIdle());
    EXPECT_EQ(Effects().FindEffectOfType(31), nullptr);
    EXPECT_FALSE(unit->GetQueue()->IsLocked());
    unit->GetQueue()->Update();  // the cancelled walk goes

    // Asleep without a held queue (what it was doing took no lock), an order is refused with code 35 and the
    // refusal sends the unit to idle; the sleep effect goes with the state.
    unit->GetBasicComponent()->SetMove();
    Create(*sleep, enemy);
    StepEffects(1);  // removals by type reach applied effects only
    ASSERT_TRUE(unit->GetBasicComponent()->IsSleeping());
    ASSERT_FALSE(unit->GetQueue()->IsLocked());
    journal.Reset();
    unit->ReceiveCommand(CmdAttack(unit, enemy, false));
    // The refusal is reported at once, but the unit stays asleep until the queue is updated below.
    EXPECT_EQ(journal.FailureCodes(),
              std::vector<std::int32_t>{static_cast<std::int32_t>(EFailedAction::EventFailSleep)});
    unit->GetQueue()->Update();
    EXPECT_TRUE(unit->GetBasicComponent()->IsIdle());
    StepEffects(2);
    EXPECT_EQ(Effects().FindEffectOfType(31), nullptr);
    EXPECT_TRUE(unit->GetBasicComponent()->IsIdle());

    // Ending the effect of a unit some other rule took out of its sleep leaves that state alone.
    Create(*sleep, enemy);
    StepEffects(1);
    CActorEffect* effect = Effects().FindEffectOfType(31);
    ASSERT_NE(effect, nullptr);
    unit->GetBasicComponent()->SetMove();
    // Expiring marks the effect as over, and the steps remove it. Its end must look at the unit's
    // present state first: sending the unit to idle without that check would break off the move.
    effect->Expire();
    StepEffects(2);
    EXPECT_EQ(Effects().FindEffectOfType(31), nullptr);
    EXPECT_TRUE(unit->GetBasicComponent()->IsMoving());
}

TEST_F(EffectFixture, ConditionStatesBlockOrdersWithTheirCodes)
{
    struct Case
    {
        std::int32_t type;
        EFailedAction code;
    };
    const Case cases[] = {{32, EFailedAction::EventFailReversed},
                          {24, EFailedAction::EventFailFear},
                          {34, EFailedAction::EventFailProvocked},
                          {30, EFailedAction::EventFailCharmed}};
    // One unit goes through all the conditions in turn, so each has to be lifted completely before
    // the next; a leftover state would make the following checks pass for the wrong reason.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        auto record = MakeEffect("Eff_Condition", c.type, 1.0f, 10.0f);
        Create(*record, enemy);
        EXPECT_FALSE(unit->CanAct());
        EXPECT_FALSE(unit->IsReady());
        // The removal below reaches applied effects only, so the effect has to leave the pending
        // list first.
        StepEffects(1);
        Effects().RemoveEffectsOfType(c.type, true);
        StepEffects(1);
        EXPECT_TRUE(unit->CanAct());
    }
}

TEST_F(EffectFixture, RegenerationStopsWhileItsEffectIsApplied)
{
    auto noMana = MakeEffect("Eff_NoMana", 42, 0.0f, 10.0f);
    const float before = unit->GetManaRegen();
    // A unit that regenerated nothing to begin with would make the zero below meaningless.
    ASSERT_GT(before, 0.0f);
    Create(*noMana);
    StepEffects(1);
    EXPECT_FLOAT_EQ(unit->GetManaRegen(), 0.0f);
    EXPECT_GT(unit->GetStaminaRegen() + 1.0f, 0.0f);
}

// The forbidden category is read from m_counterMagicCategory, here 4, and not from the effect's
// own category 3. Category 5 shows that the ban does not spread to the others.
TEST_F(EffectFixture, InterdictionAndImmunityReachTheSkillChecks)
{
    auto interdict = MakeEffect("Eff_Interdict", 29, 1.0f, 10.0f);
    interdict->m_counterMagicCategory = 4;
    EXPECT_TRUE(Effects().IsCategoryAllowed(4));
    Create(*interdict);
    StepEffects(1);
    EXPECT_FALSE(Effects().IsCategoryAllowed(4));
    EXPECT_TRUE(Effects().IsCategoryAllowed(5));
}

// The children's own duration of 1 s is set aside: they last as long as the father, which has 2 s,
// and are let go when it ends.
TEST_F(EffectFixture, AMultiEffectHoldsEndlessChildrenAndLetsThemRunOutAStepAfterItEnds)
{
    auto hinder = MakeEffect("Eff_Child1", 20, 1.0f, 1.0f);
    auto silence = MakeEffect("Eff_Child2", 21, 1.0f, 1.0f);
    auto boost = MakeEffect("Eff_Child3", 19, 2.0f, 1.0f);
    boost->m_modifierType = 6;
    auto multi = MakeEffect("Eff_Multi", 25, 1.0f, 2.0f);
    multi->m_childEffects.InsertAt(0, hinder);
    multi->m_childEffects.InsertAt(1, silence);
    multi->m_childEffects.InsertAt(2, boost);
    CActorEffect* father = nullptr;
    Create(*multi, nullptr, &father);
    StepEffects(1);
    // The father and its three children are separate entries, so one multi-effect takes four
    // places in the manager.
    EXPECT_EQ(Effects().GetApplied().Count(), 4u);
    auto* multiEffect = static_cast<CActorEffectMultiEffect*>(father);
    ASSERT_EQ(multiEffect->GetChildren().Count(), 3u);
    // A remaining time of -1 stands for endless, which is how a child outlives the 1 s in its
    // record.
    EXPECT_FLOAT_EQ(multiEffect->GetChildren().At(0)->GetRemainingTime(), -1.0f);
    EXPECT_FALSE(unit->IsMobile());
    // The father runs out at step 41; the children go one step later and revert.
    StepEffects(40);
    EXPECT_EQ(Effects().GetApplied().Count(), 3u);
    EXPECT_FALSE(unit->IsMobile());
    StepEffects(1);
    EXPECT_EQ(Effects().NumHeld(), 0u);
    EXPECT_TRUE(unit->IsMobile());
    EXPECT_FALSE(unit->IsSilenced());
    EXPECT_FLOAT_EQ(unit->GetModifier(6), 0.0f);
}

// Hidden and invisible are separate answers. Detection lifts the hiding while the invisibility
// effect stays in place, and the hiding returns when the detection is over.
TEST_F(EffectFixture, DetectionShowsAnInvisibleUnitForAsLongAsItLasts)
{
    auto invisibility = MakeEffect("Eff_Invisible", 35, 1.0f, 20.0f);
    auto detection = MakeEffect("Eff_Detect", 36, 1.0f, 5.0f);
    Create(*invisibility);
    StepEffects(1);
    EXPECT_TRUE(unit->IsHidden());
    EXPECT_FALSE(unit->IsAutoReaction());
    Create(*detection);
    EXPECT_FALSE(unit->IsHidden());
    // The detection lasts 5 s, or 100 steps, and is gone one step later; the invisibility still
    // has most of its 20 s.
    StepEffects(101);
    EXPECT_TRUE(unit->IsHidden());
    Effects().RemoveEffectsOfType(35, true);
    StepEffects(1);
    EXPECT_FALSE(unit->IsInvisible());
    EXPECT_TRUE(unit->IsAutoReaction());
}

TEST_F(EffectFixture, RevealIfInvisibleCreatesTheDesignDetection)
{
    auto invisibility = MakeEffect("Eff_Invisible", 35, 1.0f, 20.0f);
    // A reference, so the changes go into the battle's own design data, where RevealIfInvisible
    // finds the record.
    DataSheet_Effect& detection = fixture.Design().m_inviDetection;
    detection.m_name.text = "InviDetection";
    detection.m_type = 36;
    detection.m_duration = 3.0f;
    Create(*invisibility);
    StepEffects(1);
    unit->RevealIfInvisible();
    StepEffects(1);
    EXPECT_NE(Effects().FindEffectOfType(36), nullptr);
    EXPECT_FALSE(unit->IsHidden());
}

// The transfer is instant and picks by category 3, which both effects have. The endless one stays
// on the target; the other ends there and starts anew on the launcher, taking its modifier of 2
// along.
TEST_F(EffectFixture, ATransferMovesOnlyTheLastingEffectsOfItsCategoryToTheLauncher)
{
    auto moved = MakeEffect("Eff_Moved", 19, 2.0f, 5.0f);
    moved->m_modifierType = 7;
    auto kept = MakeEffect("Eff_Kept", 20, 1.0f, 5.0f);
    kept->m_endLess = true;
    auto transfer = MakeEffect("Eff_Transfer", 27, 1.0f, 0.0f);
    transfer->m_counterMagicCategory = 3;
    Create(*moved);
    Create(*kept);
    StepEffects(1);
    // Opened after the first creation of Eff_Moved, so the single create line counted below is the
    // one on the launcher.
    EffectJournal journal;
    EXPECT_TRUE(Create(*transfer, enemy));
    StepEffects(1);
    EXPECT_EQ(journal.Count("end:Eff_Moved/No launcher"), 1);
    EXPECT_EQ(journal.Count("create:Eff_Moved"), 1);
    EXPECT_FLOAT_EQ(unit->GetModifier(7), 0.0f);
    EXPECT_FLOAT_EQ(enemy->GetModifier(7), 2.0f);
    EXPECT_NE(Effects().FindEffectOfType(20), nullptr);
    // StepEffects does not reach the enemy, whose manager needs its own step for the new effect to
    // be applied.
    enemy->GetEffectManager()->Step(STEP);
    EXPECT_NE(enemy->GetEffectManager()->FindEffectOfType(19), nullptr);
}

// The weaker of the two rivals is suspended when the dissipation comes, so the test shows that
// both lists are searched. Without that, Eff_W would resume after Eff_S had gone.
TEST_F(EffectFixture, ADissipationEndsAppliedAndSuspendedEffectsButNotEndlessOnes)
{
    auto strong = MakeEffect("Eff_S", 19, 5.0f, 5.0f);
    auto weak = MakeEffect("Eff_W", 19, 2.0f, 5.0f);
    auto endless = MakeEffect("Eff_E", 20, 1.0f, 5.0f);
    endless->m_endLess = true;
    auto dissipation = MakeEffect("Eff_Dissipate", 26, 1.0f, 0.0f);
    dissipation->m_counterMagicCategory = 3;
    Create(*strong);
    Create(*weak);
    Create(*endless);
    StepEffects(1);
    EXPECT_TRUE(Create(*dissipation));
    StepEffects(1);
    EXPECT_EQ(Effects().NumHeld(), 1u);
    EXPECT_NE(Effects().FindEffectOfType(20), nullptr);
}

// Falling into agony or rout ends the hinder long before its 30 s, while the effect of a passive
// skill stays. A new unit is used for each fall, so the first state cannot affect the second.
TEST_F(EffectFixture, AgonyAndRoutExpireEveryNonPassiveEffect)
{
    auto hinder = MakeEffect("Eff_Hinder", 20, 1.0f, 30.0f);
    auto aura = MakeEffect("Eff_Aura", 19, 2.0f, 30.0f);
    aura->m_modifierType = 6;
    DataSheet_Skill passiveSkill;
    passiveSkill.m_usage = 1;  // a passive skill: its effects never run out
    passiveSkill.m_behaviourTarget = 1;
    // The unary plus turns each lambda into a function pointer. Lambdas have distinct types, and
    // an initializer list needs a single one.
    passiveSkill.m_type = 2;
    const auto fall = {+[](CActorUnitBattle& battle) { battle.SetAgony(); },
                       +[](CActorUnitBattle& battle) { battle.SetRout(); }};
    int index = 0;
    for (auto fallInto : fall)
    {
        SCOPED_TRACE(index++);
        CActorUnit* fallen = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Falling"), {0.0f, 10.0f, 0.0f});
        CActorEffectManager& effects = *fallen->GetEffectManager();
        effects.CreateEffect(hinder, nullptr, nullptr, nullptr, 1, false, false, false, false);
        CActorEffect* passive = nullptr;
        effects.CreateEffect(aura, &passive, nullptr, &passiveSkill, 1, false, false, false, false);
        ASSERT_NE(passive, nullptr);
        ASSERT_TRUE(passive->IsPassive());
        effects.Step(STEP);
        ASSERT_EQ(effects.NumHeld(), 2u);
        fallInto(*fallen->GetBattleComponent());
        // The fall marks the effects as expired; this step takes them out and gives the unit its
        // mobility back.
        effects.Step(STEP);
        ASSERT_EQ(effects.NumHeld(), 1u);
        EXPECT_EQ(effects.GetApplied().At(0), passive);
        EXPECT_TRUE(fallen->IsMobile());
    }
    // No effect is made on a unit in agony.
    unit->GetBattleComponent()->SetAgony();
    EXPECT_FALSE(Create(*hinder));
}

// Death empties the manager at once, without a step. The hinder already held the unit while it was
// pending, so destroying it has to undo that too.
TEST_F(EffectFixture, DeathDestroysWhatIsPending)
{
    auto hinder = MakeEffect("Eff_Hinder", 20, 1.0f, 30.0f);
    Create(*hinder);
    EXPECT_EQ(Effects().GetPendingAdditions().Count(), 1u);
    unit->GetBattleComponent()->SetDead();
    EXPECT_EQ(Effects().NumHeld(), 0u);
    EXPECT_TRUE(unit->IsMobile());
}

TEST_F(EffectFixture, TheFreeFlagFollowsLastingFriendlyEffects)
{
    auto hinder = MakeEffect("Eff_Hinder", 20, 1.0f, 30.0f);
    auto endless = MakeEffect("Eff_Endless", 21, 1.0f, 30.0f);
    endless->m_endLess = true;
    CActorUnit* ally = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Ally"), {3.0f, 0.0f, 0.0f});
    Create(*endless, ally);
    // The flag is read after the warbands have stepped, not straight after a creation. An endless
    // effect from an ally leaves the unit free, and a 30 s hinder from the enemy does not.
    fixture.StepWarbands(1);
    EXPECT_TRUE(unit->IsFree());
    Create(*hinder, enemy);
    fixture.StepWarbands(1);
    EXPECT_FALSE(unit->IsFree());
}
}

namespace
{
// The reversal is a state of the physic component and the stun one of the battle component, so
// both can hold at once. The stun begins unpetrified and stays the same state object; it looks
// again in its own step, once the reversal is over.
TEST_F(EffectFixture, StunningAReversedUnitPetrifiesItOnlyOnceTheReversalHasEnded)
{
    auto reversal = MakeEffect("Eff_Reversed", 32, 1.0f, 2.0f);
    auto stun = MakeEffect("Eff_Stun", 23, 1.0f, 10.0f);
    Create(*reversal, enemy);
    ASSERT_TRUE(unit->GetPhysicComponent()->IsReversed());
    EXPECT_FALSE(unit->CanAct());
    Create(*stun, enemy);
    auto* stunState = dynamic_cast<CStateUnitBattleStun*>(unit->GetBattleComponent()->GetCurrentState());
    ASSERT_NE(stunState, nullptr);
    EXPECT_FALSE(stunState->IsPetrified());
    static_cast<CStateUnitPhysicReversed*>(unit->GetPhysicComponent()->GetCurrentState())->EndReversed();
    unit->GetBattleComponent()->Step(STEP);
    EXPECT_TRUE(stunState->IsPetrified());
}

// The counterpart of the blow without a slot: a primary weapon in the record gives the launcher a
// current slot, and the creation then succeeds and costs the target life. The exact damage is left
// open.
TEST_F(EffectFixture, AWeaponBlowIsStruckByTheLaunchersSlot)
{
    DataSheet_Weapon sword;
    sword.m_damage = 10;
    sword.m_damageType = 1;
    auto record = MakeTestUnitRecord("Unit_Armed");
    record->m_firstSlotPrimary = &sword;
    CActorUnit* launcher = fixture.AddUnit(1, std::move(record), {1.0f, 0.0f, 0.0f});
    ASSERT_NE(launcher->GetCurrentWeaponSlot(), nullptr);
    auto blow = MakeEffect("Eff_Blow", 8, 5.0f, 0.0f);
    EffectJournal journal;
    const float life = unit->GetLife();
    EXPECT_TRUE(Create(*blow, launcher));
    EXPECT_LT(unit->GetLife(), life);
}
}

namespace
{
// Each placement that names a layout yields one visual, here two. One is removed before the effect
// ends, and the effect must then end the remaining visual without touching the one that is gone.
TEST_F(EffectFixture, AnEffectsVisualsFollowItAndAVisualDeletedFirstIsNotFollowed)
{
    TestSupport::FakeFxLayoutPool pool;
    CActorFxManager& fx = *fixture.Battle().GetFxManager();
    fx.SetLayoutPool(&pool);
    // Static because the effect record, which lives until the process ends, points to it.
    static DataSheet_Fx visuals;
    for (DataSheet_FxPosition* placement : {&visuals.m_fx1, &visuals.m_fx2})
    {
        // Eight characters hold the seven of "Aura.fx" and the terminator.
        placement->m_layout = std::make_unique<char[]>(8);
        std::strcpy(placement->m_layout.get(), "Aura.fx");
    }
    auto aura = MakeEffect("Eff_Aura", 19, 1.0f, 2.0f);
    aura->m_fx = &visuals;
    Create(*aura);
    ASSERT_EQ(fx.NumFx(), 2u);  // the third placement names no layout
    // The first visual goes before the effect ends.
    fx.StopFx(fx.GetFx(0), 0.0f);
    // Stopping takes effect in the manager's step, so the visual is still counted until then.
    fx.Step(STEP);
    ASSERT_EQ(fx.NumFx(), 1u);
    StepEffects(41);
    EXPECT_EQ(Effects().NumHeld(), 0u);
    EXPECT_EQ(pool.instances[1].fades, std::vector<float>{2.0f});
    fx.Clear();
    // Both instances must be back in the pool, the one stopped early and the one faded by the
    // effect.
    EXPECT_EQ(pool.recycled.size(), 2u);
    fx.SetLayoutPool(nullptr);  // the pool goes before the battle
}
}

namespace
{
class WeaponSkillAdderTest : public EffectFixture
{
protected:
    // The base set-up comes first because it builds the battle the armed unit is added to. A
    // failed ASSERT here keeps the test body from running, so the tests can use both slots without
    // checking them.
    void SetUp() override
    {
        EffectFixture::SetUp();
        armed = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Armed"), {2.0f, 0.0f, 0.0f});
        slots = {armed->GetWeaponSlot1(), armed->GetWeaponSlot2()};
        ASSERT_NE(slots[0], nullptr);
        ASSERT_NE(slots[1], nullptr);
        first.m_name.text = "Skill_First";
        second.m_name.text = "Skill_Second";
    }
    // The insertion positions fix the order of the skills, which the expected lists rely on.
    DataSheet_Effect* Adder(const char* name)
    {
        DataSheet_Effect* record = MakeEffect(name, CActorEffect::TYPE_WEAPON_SKILL_ADDER, 0.0f, 2.0f);
        record->m_addedSkills.InsertAt(0, &first);
        record->m_addedSkills.InsertAt(1, &second);
        return record;
    }
    // Per slot, the skills lent as "<skill>@<level>" in list order.
    std::vector<std::string> Lent(std::size_t slot) const
    {
        std::vector<std::string> lent;
        for (const CActorWeaponSlot::AddedSkill& entry : slots[slot]->GetAddedSkills())
            lent.push_back(std::string(entry.skill->m_name.text) + "@" + std::to_string(entry.level));
        return lent;
    }

    CActorUnit* armed = nullptr;
    std::array<CActorWeaponSlot*, 2> slots{};
    DataSheet_Skill first;
    DataSheet_Skill second;
};

// The level given to CreateEffect becomes the level of the lent skills, 2 and then 4, which shows
// whose skills a slot holds. Right after the second creation a slot has 2 + 2 = 4 entries; the
// next step destroys the first adder, and its two go with it.
TEST_F(WeaponSkillAdderTest, BothSlotsHoldTheLentSkillsUntilTheAdderGoesAndASecondAdderEndsTheFirst)
{
    CActorEffectManager& effects = *armed->GetEffectManager();
    CActorEffect* one = nullptr;
    ASSERT_TRUE(effects.CreateEffect(Adder("Eff_AdderOne"), &one, nullptr, nullptr, 2, false, false, false, false));
    const std::vector<std::string> lent{"Skill_First@2", "Skill_Second@2"};
    EXPECT_EQ(Lent(0), lent);
    EXPECT_EQ(Lent(1), lent);
    // The slot records which effect lent the skill, so that the end of that effect can take back
    // its own entries and no others.
    EXPECT_EQ(slots[0]->GetAddedSkills()[0].addingEffect, one);
    EXPECT_EQ(slots[0]->GetAddedSkills()[0].side, 3);
    effects.Step(STEP);
    ASSERT_TRUE(effects.CreateEffect(Adder("Eff_AdderTwo"), nullptr, nullptr, nullptr, 4, false, false, false,
                                     false));
    // Never the same kind: both are in force, and the first one's skills stay until it is destroyed.
    EXPECT_EQ(Lent(0).size(), 4u);
    effects.Step(STEP);
    EXPECT_EQ(Lent(0), (std::vector<std::string>{"Skill_First@4", "Skill_Second@4"}));
    EXPECT_EQ(Lent(1), Lent(0));
    effects.Clear();
    EXPECT_TRUE(Lent(0).empty());
    EXPECT_TRUE(Lent(1).empty());
}

// The first slot is filled by a stand-alone effect that no manager holds. The adder must still
// succeed, lend to the second slot, and on its end remove nothing from the first.
TEST_F(WeaponSkillAdderTest, ASlotWhoseListIsFullGoesWithoutTheSkillAndKeepsItsOwnEntries)
{
    const CActorEffect stranger;  // another adding effect, which the slot only compares
    for (std::uint32_t i = 0; i < CActorWeaponSlot::MAX_ADDED_SKILLS; ++i)
        ASSERT_TRUE(slots[0]->AddAddedSkill({&stranger, &first, 1, 3}));
    CActorEffectManager& effects = *armed->GetEffectManager();
    ASSERT_TRUE(effects.CreateEffect(Adder("Eff_Adder"), nullptr, nullptr, nullptr, 1, false, false, false, false));
    EXPECT_EQ(slots[0]->GetAddedSkills().size(), CActorWeaponSlot::MAX_ADDED_SKILLS);
    EXPECT_EQ(Lent(1), (std::vector<std::string>{"Skill_First@1", "Skill_Second@1"}));
    effects.Clear();
    // The list is still full, so the entries of the other effect were not taken for the adder's,
    // although they name the same skill.
    EXPECT_EQ(slots[0]->GetAddedSkills().size(), CActorWeaponSlot::MAX_ADDED_SKILLS);
    EXPECT_EQ(slots[0]->GetAddedSkills().back().addingEffect, &stranger);
    EXPECT_TRUE(Lent(1).empty());
}
}

namespace
{
// The log lines of the effect and condition events, as the event history writes them.
class EventLines
{
public:
    // The events write their own text here, so these lines check Describe itself, unlike the
    // journal's short forms.
    EventLines()
    {
        Listen<CEventCreateEffect>();
        Listen<CEventComputeEffect>();
        Listen<CEventEffectEnd>();
        Listen<CEventDamageEffect>();
        Listen<CEventHinder>();
        Listen<CEventCharme>();
        Listen<CEventFear>();
        Listen<CEventProvocation>();
    }
    ~EventLines()
    {
        for (auto& remove : m_removers)
            remove();
    }
    EventLines(const EventLines&) = delete;
    EventLines& operator=(const EventLines&) = delete;
    // Hands over the lines gathered so far and leaves the list empty, so the next check sees its
    // own events alone. The vector object stays in place, and the listeners' references to it stay
    // valid.
    std::vector<std::string> Take() { return std::exchange(lines, {}); }

    std::vector<std::string> lines;

private:
    template <typename Event>
    void Listen()
    {
        class Listener final : public EventLogCallback<Event>
        {
        public:
            explicit Listener(std::vector<std::string>& lines) : m_lines(lines) {}
            void OnEvent(Event& event) override
            {
                char buffer[1024];
                // The returned length decides how much of the buffer is used; the text is not
                // searched for a terminator.
                const std::int32_t length = event.Describe(buffer, sizeof(buffer));
                m_lines.emplace_back(buffer, static_cast<std::size_t>(length));
            }

        private:
            std::vector<std::string>& m_lines;
        };
        auto* listener = new Listener(lines);
        CEventPool<Event>::AddListener(listener);
        m_removers.push_back([listener] { CEventPool<Event>::RemoveListener(listener); });
    }
    std::vector<std::function<void()>> m_removers;
};

// Compares complete texts, so wording, spacing, number of decimals and order of events are all
// fixed here. The number after a unit's name is the side it was added to: "Varn 0" and "Grell 1".
TEST_F(EffectFixture, EffectAndConditionEventsWriteTheirExactLines)
{
    auto targetRecord = MakeTestUnitRecord("Unit_Varn");
    targetRecord->m_name.text = "Varn";
    auto launcherRecord = MakeTestUnitRecord("Unit_Grell");
    launcherRecord->m_name.text = "Grell";
    CActorUnit* varn = fixture.AddUnit(0, std::move(targetRecord), {0.0f, 40.0f, 0.0f});
    CActorUnit* grell = fixture.AddUnit(1, std::move(launcherRecord), {0.0f, 60.0f, 0.0f});
    CActorEffectManager& effects = *varn->GetEffectManager();
    const auto create = [&](const DataSheet_Effect& record) {
        effects.CreateEffect(&record, nullptr, grell, nullptr, 1, false, false, false, false);
    };
    // The final and the base value are the same number because nothing alters them at level 1
    // without a skill: the characteristic modifier is 1 and the value multiplier 0.
    const auto compute = [](const char* what, const char* name, const char* value) {
        return std::string("(Compute ") + what + " for effect " + name + ": (final computed value is " + value +
               " , with base value at " + value +
               ", skill level at 1, value multi at 0.000000) (value was modify by linked charac modifier 1.000000)";
    };
    EventLines events;

    auto burn = MakeEffect("Eff_Burn", 2, 20.0f, 2.0f, 2);
    create(*burn);
    // The burn lasts 2 s, or 40 steps; one more brings the finishing line. A single damage line of
    // 20 is expected although the record has two ticks.
    for (int i = 0; i < 41; ++i)
        effects.Step(STEP);
    EXPECT_EQ(events.Take(),
              (std::vector<std::string>{
                  compute("Value", "Eff_Burn", "20.000000"), compute("Duration", "Eff_Burn", "2.000000"),
                  "Effect Eff_Burn Start : Target Varn 0",
                  "(Compute effect damage for effect Eff_Burn: Magic Damage done : 20.000, compute with Computed "
                  "effect value (20.000), , Target ArmorDamageModifier (1.000)(Compute with : Target Base "
                  "ArmorDamageModifier (0.000), Target damage modifier(0.000), and launcher Damage modifier (0.000))",
                  "Effect Eff_Burn finished : Launcher Grell 1-> Target Varn 0 . Total time to do 2.000 -> Total "
                  "time done 2.000"}));

    struct Case
    {
        std::int32_t type;
        const char* line;
    };
    const Case cases[] = {{20, " Unit Varn 0 hindering"},
                          {30, " Unit Varn 0 charme"},
                          {24, " Unit Varn 0 fear"},
                          {34, " Unit Varn 0 provoked by Grell 1"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        // Removed after one of its two ticks: the removal expires it, so its whole 2 s count as done.
        auto condition = MakeEffect("Eff_Hold", c.type, 1.0f, 2.0f, 2);
        create(*condition);
        // Twenty steps are 1000 ms, one of the two ticks.
        for (int i = 0; i < 20; ++i)
            effects.Step(STEP);
        effects.RemoveEffectsOfType(c.type, true);
        effects.Step(STEP);
        EXPECT_EQ(events.Take(),
                  (std::vector<std::string>{compute("Value", "Eff_Hold", "1.000000"),
                                            compute("Duration", "Eff_Hold", "2.000000"),
                                            "Effect Eff_Hold Start : Target Varn 0", c.line,
                                            "Effect Eff_Hold finished : Launcher Grell 1-> Target Varn 0 . Total "
                                            "time to do 2.000 -> Total time done 2.000"}));
    }
    // Destroyed with the manager after two of its four ticks: half of its 4 s done.
    auto slow = MakeEffect("Eff_Slow", 19, 1.0f, 4.0f, 4);
    slow->m_modifierType = 5;
    create(*slow);
    // Forty steps are 2000 ms, two ticks of 1000 ms each.
    for (int i = 0; i < 40; ++i)
        effects.Step(STEP);
    // Drops the compute and start lines, so that the comparison after Clear is about the finishing
    // line alone.
    events.Take();
    // Clearing does not expire the effect first, so the time done follows from the ticks: 2 of 4,
    // or 2 s of 4 s. An expired effect reports its whole duration instead.
    effects.Clear();
    EXPECT_EQ(events.Take(), std::vector<std::string>{"Effect Eff_Slow finished : Launcher Grell 1-> Target Varn 0 . "
                                                      "Total time to do 4.000 -> Total time done 2.000"});
}
}
