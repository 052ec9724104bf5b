/*
 * Drives whole units through their battle conditions, from the start state through stun, rout and
 * agony to death, and checks what each change does to movement, weapon slots, timers, events and
 * statistics. A condition changes either at once through the battle component or by a request that
 * waits for the unit's own step. Time advances in fixed 50 ms steps, so durations appear as step
 * counts. The statistics pointer and the listener lists are shared by the whole process, so small
 * scope objects install the test doubles and take them out again.
 */
#include "Battle/BattleContext.h"
#include "Battle/CActorWarband.h"
#include "Battle/IBattleStatistics.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Combat/AnimTimingTable.h"
#include "Combat/CActorWeaponSlot.h"

#include "Common/Dt.h"
#include "Database/DataSheetSerializer.h"
#include "Database/GrowableByteArray.h"
#include "Events/CEventPool.h"
#include "Events/CombatRollEvents.h"
#include "Events/SkillEffectEvents.h"
#include "Support/BattleFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace
{
// 20 steps make one second, so 600 steps are 30 s.
const Common::Dt STEP(50);

// Counts what the battle states write to the player's statistics.
class FakeStatistics final : public IBattleStatistics
{
public:
    bool IsReady() const override { return true; }
    bool UnlockAchievement(const char* key) override
    {
        achievements.emplace_back(key);
        return false;
    }
    bool UpdateIntStat(const char* key, std::int32_t value, bool add) override
    {
        // A key not seen before starts at 0 through the map's operator[], so the first addition
        // stores just the value.
        ints[key] = add ? ints[key] + value : value;
        return true;
    }
    bool AddToFloatStat(const char* key, float delta) override
    {
        floats[key] += delta;
        return true;
    }

    std::vector<std::string> achievements;
    std::map<std::string, std::int32_t> ints;
    // A key exists here only after a write or an operator[] read, so count() can tell "never
    // reported" from "reported as 0".
    std::map<std::string, float> floats;
};

// Installs a statistics double for the test's lifetime.
class StatisticsScope
{
public:
    StatisticsScope() { GetBattleContext().statistics = &statistics; }
    // Clears the pointer while the double still exists. It sets null and does not restore an
    // earlier value, so two of these scopes must not be nested.
    ~StatisticsScope() { GetBattleContext().statistics = nullptr; }
    FakeStatistics statistics;
};

// Counts the events of one class while it lives (the listener lists are static: it leaves them as it found them).
template <typename Event>
class EventCounter
{
public:
    EventCounter() : m_listener(new Listener(m_count)) { CEventPool<Event>::AddListener(m_listener); }
    ~EventCounter() { CEventPool<Event>::RemoveListener(m_listener); }  // destroys the listener
    // A copy would hold the same listener and remove it twice.
    EventCounter(const EventCounter&) = delete;
    EventCounter& operator=(const EventCounter&) = delete;
    int Count() const { return m_count; }

private:
    class Listener final : public EventLogCallback<Event>
    {
    public:
        // Keeps a reference into the counter that owns it, which therefore must not move while
        // registered.
        explicit Listener(int& count) : m_count(count) {}
        void OnEvent(Event&) override { ++m_count; }

    private:
        int& m_count;
    };

    // Declared before m_listener because members are initialised in this order: the count is 0
    // before the listener can be registered.
    int m_count = 0;
    Listener* m_listener;
};

// A unit built by hand from a test record in the fixture's warband 0, outside the warband's lists.
struct LooseUnit
{
    LooseUnit(UnitBattleFixture& fixture, std::int32_t startState, std::int32_t warband = 0)
        : record(MakeTestUnitRecord("Unit_Loose"))
    {
        UnitInit init;
        // The index is fixed at 0, so several loose units cannot be told apart by it.
        init.index = 0;
        init.record = record.get();
        init.warband = &fixture.Warband(warband);
        init.startState = startState;
        // An EXPECT, because a fatal assertion cannot be used in a constructor. A failed Init is
        // reported and the test goes on with this unit.
        EXPECT_TRUE(unit.Init(init));
    }
    // Declared before the unit, which holds a plain pointer to it, so the record is destroyed
    // last.
    std::unique_ptr<DataSheet_Unit> record;
    CActorUnit unit;
};

TEST(CActorUnit, StartStatesPickTheFirstBattleConditionAndTheSpawnedFlag)
{
    struct Case
    {
        std::int32_t startState;
        UnitBattleCode code;
        bool spawned;
    };
    // 1, 3, 4 and 5 put the unit on the field at once. 2 keeps it in reserve, and 6 and 7 start it
    // disabled; those three do not count as spawned.
    const Case cases[] = {
        {1, UnitBattleCode::Available, true},        {3, UnitBattleCode::Available, true},
        {4, UnitBattleCode::Available, true},        {5, UnitBattleCode::Available, true},
        {2, UnitBattleCode::Renforcement, false},    {6, UnitBattleCode::Disable, false},
        {7, UnitBattleCode::DisableNotSpawn, false},
    };
    UnitBattleFixture fixture;
    fixture.Build();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.startState);
        LooseUnit loose(fixture, c.startState);
        EXPECT_EQ(loose.unit.GetBattleCode(), c.code);
        EXPECT_EQ(loose.unit.IsSpawnedAvailable(), c.spawned);
        // Whatever the start condition, the action, movement and animation components begin idle.
        EXPECT_TRUE(loose.unit.GetBasicComponent()->IsIdle());
        EXPECT_TRUE(loose.unit.GetMoveComponent()->IsIdle());
        EXPECT_TRUE(loose.unit.GetAnimComponent()->IsIdle());
        EXPECT_EQ(loose.unit.GetModifierCount(), CActorUnit::MODIFIER_COUNT);
        EXPECT_FLOAT_EQ(loose.unit.GetHeight(), 1.83f);
    }
}

TEST(CActorUnit, InitWithoutRecordFails)
{
    CActorUnit unit;
    // A default UnitInit holds no record, and Init answers false, so callers have to look at its
    // result before using the unit.
    EXPECT_FALSE(unit.Init(UnitInit{}));
}

TEST(CActorUnit, WeaponSlotsAreFilledFromTheRecordAndSlotOneWithAWeaponBecomesCurrent)
{
    UnitBattleFixture fixture;
    fixture.Build();
    DataSheet_Weapon sword;
    DataSheet_Weapon bow;
    {
        auto record = MakeTestUnitRecord("Unit_Armed");
        // The slot types of the record come back below as the slots' modes, 1 and 2.
        record->m_firstSlotType = 1;
        record->m_firstSlotPrimary = &sword;
        record->m_secondSlotType = 2;
        record->m_secondSlotPrimary = &bow;
        CActorUnit* unit = fixture.AddUnit(0, std::move(record), {});
        ASSERT_NE(unit, nullptr);
        ASSERT_NE(unit->GetWeaponSlot1(), nullptr);
        ASSERT_NE(unit->GetWeaponSlot2(), nullptr);
        const CActorWeaponSlot& first = *unit->GetWeaponSlot1();
        const CActorWeaponSlot& second = *unit->GetWeaponSlot2();
        EXPECT_EQ(first.GetOwner(), unit);
        EXPECT_EQ(first.GetMode(), 1);
        EXPECT_EQ(first.GetPrimaryWeapon(), &sword);
        // Slot indices count from 1, not from 0.
        EXPECT_EQ(first.GetSlotIndex(), 1);
        EXPECT_EQ(second.GetOwner(), unit);
        EXPECT_EQ(second.GetMode(), 2);
        EXPECT_EQ(second.GetPrimaryWeapon(), &bow);
        EXPECT_EQ(second.GetSlotIndex(), 2);
        EXPECT_TRUE(unit->IsFirstSlotCurrent());
    }
    {
        auto record = MakeTestUnitRecord("Unit_SlotTwoOnly");
        // Slot 1 stays without a weapon here. The bow does reach slot 2, but the unit ends up with
        // no current slot at all.
        record->m_secondSlotPrimary = &bow;
        CActorUnit* unit = fixture.AddUnit(0, std::move(record), {});
        ASSERT_NE(unit->GetWeaponSlot2(), nullptr);
        EXPECT_EQ(unit->GetWeaponSlot2()->GetPrimaryWeapon(), &bow);
        EXPECT_EQ(unit->GetCurrentWeaponSlot(), nullptr);  // slot 2 never becomes current by itself
    }
}

TEST(CActorUnit, PendingAgonyInAScenarioBattleLastsAgonyPointsPlusDifficultyPlusConstitutionThenKills)
{
    FakeScenarioNode scenario;
    UnitBattleFixture fixture(&scenario);
    fixture.Build(2);  // hard: AgonyPointMod 2
    CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Side0"), {});
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(unit->MayFallIntoAgony());

    // Only sets a flag. The condition changes when the unit next steps, so the line below still
    // finds it available.
    unit->RequestAgony();
    EXPECT_TRUE(unit->IsAvailable());  // nothing happens until the unit's own step
    unit->Step(STEP);
    ASSERT_TRUE(unit->IsInAgony());
    EXPECT_FALSE(unit->IsAgonyPending());
    EXPECT_TRUE(unit->IsKnockedOut());
    // The cast proves that the battle component is really in the agony state and gives access to
    // its total time.
    const auto* agony = dynamic_cast<const CStateUnitBattleAgony*>(unit->GetBattleComponent()->GetCurrentState());
    ASSERT_NE(agony, nullptr);
    // Agony points 20, difficulty term 2 and Constitution 10 make 32 s.
    EXPECT_FLOAT_EQ(agony->GetTotal(), 20.0f + 2.0f + 10.0f);

    // The step that entered agony already counted its first 50 ms; 32 s are 640 steps.
    for (int i = 1; i < 638; ++i)
        unit->Step(STEP);
    // 638 steps have passed, counting the one that entered agony: 31.9 s, just short of the end.
    EXPECT_TRUE(unit->IsInAgony());
    // Four more steps reach 642, or 32.1 s. Checking on both sides of step 640 leaves room for
    // rounding in the countdown.
    for (int i = 0; i < 4; ++i)
        unit->Step(STEP);
    EXPECT_TRUE(unit->IsDead());
    EXPECT_EQ(unit->GetLife(), 0.0f);
}

TEST(CActorUnit, AgonyOutsideAScenarioAddsNoDifficultyTermAndARevivalStopsTheCountdown)
{
    UnitBattleFixture fixture;
    fixture.Build(2);
    CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Plain"), {});
    EXPECT_FALSE(unit->MayFallIntoAgony());
    // Going straight to the battle component enters agony even though the unit says it may not
    // fall into it.
    unit->GetBattleComponent()->SetAgony();
    unit->Step(STEP);
    auto* agony = dynamic_cast<CStateUnitBattleAgony*>(unit->GetBattleComponent()->GetCurrentState());
    ASSERT_NE(agony, nullptr);
    EXPECT_FLOAT_EQ(agony->GetTotal(), 30.0f);  // AgonyPoints 20 + Constitution 10

    // A stand-up longer than the test: the revival animation does not end on its own here.
    CAnimTimingTable timings;
    timings.Set(CStateUnitBattleAgony::STAND_UP_HASH, {60.0f, 1800, {}});
    unit->SetAnimTimings(&timings);
    agony->BeginRevival();
    // With the step above this is 35.05 s, well past the total of 30 s. The remaining time does
    // run below zero, but a unit being revived no longer dies from it.
    for (int i = 0; i < 700; ++i)
        unit->Step(STEP);
    EXPECT_TRUE(unit->IsInAgony());
    EXPECT_LT(agony->GetRemaining(), 0.0f);

    // Created only now, so it counts just the end brought about by the animation calls below.
    EventCounter<CEventAgonyEnd> ends;
    agony->OnAnimationEnd(nullptr, 0x12345678, -1);  // not the stand-up animation
    EXPECT_TRUE(unit->IsInAgony());
    // The hash is cast because the callback takes a signed number. This animation's end is what
    // completes the revival and raises a single event.
    agony->OnAnimationEnd(nullptr, static_cast<std::int32_t>(CStateUnitBattleAgony::STAND_UP_HASH), -1);
    EXPECT_TRUE(unit->IsAvailable());
    EXPECT_EQ(ends.Count(), 1);
}

TEST(CActorUnit, PendingDeathIsAppliedAtTheNextStepAndAgonyGoesFirstWhenBothArePending)
{
    UnitBattleFixture fixture;
    fixture.Build();
    CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Doomed"), {});
    unit->RequestDeath();
    unit->Step(STEP);
    EXPECT_TRUE(unit->IsDead());
    EXPECT_TRUE(unit->IsFallen());

    CActorUnit* other = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Both"), {});
    other->RequestAgony();
    other->RequestDeath();
    // One step applies one request: agony is entered and the death stays pending.
    other->Step(STEP);
    EXPECT_TRUE(other->IsInAgony());
    EXPECT_TRUE(other->IsDeathPending());
    // Being in agony does not cancel the waiting death; the next step carries it out.
    other->Step(STEP);
    EXPECT_TRUE(other->IsDead());
}

TEST(CActorUnit, ADeadUnitDoesNotRegenerateButItsSlotsStepAndItsRespawnTimerStopsAtZero)
{
    UnitBattleFixture fixture;
    fixture.Build();
    CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Fallen"), {});
    CActorWeaponSlot& slot = *unit->GetWeaponSlot1();
    // Leaves 20 of 30, so any regeneration would show in the check below.
    unit->SpendStamina(10.0f);
    unit->GetBattleComponent()->SetDead();
    EXPECT_EQ(unit->GetRespawnTimer(), CActorUnit::RESPAWN_DELAY_MS);
    slot.SetSpecialTimers(20000.0f, 0.0f);  // the slot's step counts its special timers down
    // 10.5 s, more than twice what 2 stamina per second would need to refill the missing 10. It
    // also outlasts the respawn delay, whose timer must stop at 0 and not turn negative.
    for (int i = 0; i < 210; ++i)
        unit->Step(STEP);
    EXPECT_FLOAT_EQ(unit->GetStamina(), 20.0f);
    EXPECT_FLOAT_EQ(slot.GetPrimarySpecialTimer(), 20000.0f - 210 * 50.0f);
    EXPECT_EQ(unit->GetRespawnTimer(), 0.0f);

    // An available unit's timer does not count.
    CActorUnit* alive = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Alive"), {});
    // Set by hand, as the timer normally starts when the unit falls. It must still read 500 after
    // a step of an available unit.
    alive->SetRespawnTimer(500.0f);
    alive->Step(STEP);
    EXPECT_EQ(alive->GetRespawnTimer(), 500.0f);
}

TEST(CActorUnit, InterruptionGoesToTheMovementComponentFirstThenToTheActionState)
{
    UnitBattleFixture fixture;
    fixture.Build();
    CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Interrupted"), {});
    // No move order: the idle state answers.
    EXPECT_TRUE(unit->Interrupt(INTERRUPT_AGONY));
    EXPECT_FALSE(unit->Interrupt(INTERRUPT_DEATH));
    EXPECT_FALSE(unit->Interrupt(INTERRUPT_HINDER));
    // A move order: the movement component deals with these, and its answer stands.
    unit->GetMoveComponent()->SetMode(CActorUnitMove::MODE_MOVE_TO);
    EXPECT_TRUE(unit->Interrupt(INTERRUPT_STUN));
    EXPECT_FALSE(unit->Interrupt(INTERRUPT_HINDER));
    EXPECT_FALSE(unit->Interrupt(INTERRUPT_DEATH));
}

TEST(CActorUnit, StunImmobilisesSilencesAndDisarmsUntilItEnds)
{
    // Declared before the fixture, so the statistics double is still in place while the units are
    // destroyed.
    StatisticsScope statistics;
    EventCounter<CEventStun> stuns;
    UnitBattleFixture fixture;
    fixture.Build();
    CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Stunned"), {});
    // Acts at once: the effects below are visible without a step.
    unit->GetBattleComponent()->SetStun();
    EXPECT_TRUE(unit->IsStunned());
    EXPECT_FALSE(unit->CanAct());
    EXPECT_FALSE(unit->IsMobile());
    EXPECT_TRUE(unit->IsSilenced());
    EXPECT_FALSE(unit->GetWeaponSlot1()->IsUsable());
    EXPECT_FALSE(unit->GetWeaponSlot2()->IsUsable());
    EXPECT_TRUE(unit->GetAnimComponent()->IsFrozen());
    // One stun raises one event and adds one to the player's total.
    EXPECT_EQ(stuns.Count(), 1);
    EXPECT_EQ(statistics.statistics.ints["ID_TOTAL_STUN"], 1);

    // Returning to available lifts what the stun imposed, including the frozen animation and the
    // blocked weapon slots.
    unit->GetBattleComponent()->SetAvailable();
    EXPECT_TRUE(unit->CanAct());
    EXPECT_TRUE(unit->IsMobile());
    EXPECT_FALSE(unit->IsSilenced());
    EXPECT_TRUE(unit->GetWeaponSlot1()->IsUsable());
    EXPECT_FALSE(unit->GetAnimComponent()->IsFrozen());
}

TEST(CActorUnit, ARoutedUnitLeavesTheFieldAtItsStartPositionAfterTheRoutTimer)
{
    UnitBattleFixture fixture;
    fixture.Build();
    CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Coward"), {5.0f, 5.0f, 0.0f});
    unit->GetBattleComponent()->SetRout();
    EXPECT_FALSE(unit->IsShown());
    // Seconds become milliseconds and are divided by the step length: a timer of 3 s would give 60
    // steps.
    const int routSteps = static_cast<int>(fixture.Design().m_routTimer * 1000.0f) / STEP.ms;
    // Runs one step more than the timer needs. The check comes before the step, so the rout may
    // end in the last pass but not earlier.
    for (int i = 0; i <= routSteps; ++i)
    {
        EXPECT_FALSE(unit->IsFallen()) << i;
        unit->Step(STEP);
    }
    EXPECT_TRUE(unit->IsFallen());
    // Set by the battle component, then counted down by the same step.
    EXPECT_EQ(unit->GetRespawnTimer(), CActorUnit::RESPAWN_DELAY_MS - static_cast<float>(STEP.ms));
    // The unit was placed at 5, 5; leaving the field has moved it to its warband's start position.
    const Math::LocalVector3& start = fixture.Warband(0).GetStartPosition();
    EXPECT_EQ(unit->GetPosition().x, start.x);
    EXPECT_EQ(unit->GetPosition().y, start.y);
}

TEST(CActorUnit, PlayTimeIsReportedAfterMoreThanThirtySecondsAvailable)
{
    StatisticsScope statistics;
    UnitBattleFixture fixture;
    fixture.Build();
    auto record = MakeTestUnitRecord("Unit_Timed");
    // The record takes ownership of the text, so it has to be an array made with new and not a
    // plain literal.
    record->m_battleTimeStat.reset(new char[]{"ID_TIME_VESKAR"});
    CActorUnit* unit = fixture.AddUnit(0, std::move(record), {});
    for (int i = 0; i < 600; ++i)  // 30 s
        unit->Step(STEP);
    // The time is reported when the unit stops being available. Exactly 30 s is not more than 30
    // s, so nothing is written.
    unit->GetBattleComponent()->SetStun();
    EXPECT_EQ(statistics.statistics.floats.count("ID_TIME_VESKAR"), 0u);
    unit->GetBattleComponent()->SetAvailable();
    for (int i = 0; i < 620; ++i)  // 31 s
        unit->Step(STEP);
    unit->GetBattleComponent()->SetStun();
    // The value is in minutes. It covers the second stretch alone: the first 30 s are dropped, or
    // this would read 61 / 60.
    EXPECT_NEAR(statistics.statistics.floats["ID_TIME_VESKAR"], 31.0f / 60.0f, 1e-4f);
}

TEST(CActorUnit, FacingItsTargetIsWorkedOutInTheFixedStepOnly)
{
    UnitBattleFixture fixture;
    fixture.Build();
    CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Facing"), {0.0f, 0.0f, 0.0f});
    // 3 and 4 along the axes make a distance of 5, so the direction to face is 0.6, 0.8.
    CActorUnit* enemy = fixture.AddUnit(1, MakeTestUnitRecord("Unit_Enemy"), {3.0f, 4.0f, 0.0f});
    unit->SetTarget(enemy);
    unit->UpdateFrame(Common::Dt(16));
    EXPECT_EQ(unit->GetOrientation().w, 1.0f);  // frames leave it alone
    unit->Step(STEP);
    // A unit's front points along negative y when it is not rotated, so rotating that axis gives
    // the direction it faces.
    const Math::LocalVector3 forward = unit->GetOrientation().Rotate(Math::LocalVector3{0.0f, -1.0f, 0.0f});
    EXPECT_NEAR(forward.x, 0.6f, 1e-5f);
    EXPECT_NEAR(forward.y, 0.8f, 1e-5f);
    EXPECT_NEAR(forward.z, 0.0f, 1e-5f);
    // Up stays up: the unit turns about the vertical axis without tilting.
    const Math::LocalVector3 up = unit->GetOrientation().Rotate(Math::LocalVector3{0.0f, 0.0f, 1.0f});
    EXPECT_NEAR(up.z, 1.0f, 1e-5f);
    EXPECT_FALSE(unit->IsFree());  // a unit with a target is busy
}

TEST(CActorUnit, SaveStateWritesItsPartOfTheWarbandBlockInOrder)
{
    UnitBattleFixture fixture;
    fixture.Build();
    CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Saved"), {1.5f, -2.0f, 0.0f});
    // 150 - 25 leaves 125 life, and the next line leaves 25 of 30 stamina. The values differ from
    // the maxima, so the check shows that current values are saved.
    unit->SpendLife(25.0f);
    unit->SpendStamina(5.0f);
    unit->SetStance(false);
    GrowableByteArray bytes;
    DataSheetWriteArraySerializer writer(&bytes);
    unit->SaveState(writer);

    DataSheetReadArraySerializer reader(std::span<const std::uint8_t>(bytes.Data(), bytes.Count()));
    // Nine floats come first: position in 0 to 2, orientation in 3 to 6, then life and energy.
    float values[9] = {};
    for (float& value : values)
        reader.SerializeFloat(&value);
    // Each flag starts as the opposite of what is expected, so a read that leaves it untouched
    // fails the test.
    bool active = false;
    bool spawned = false;
    std::int32_t code = 0;
    std::string name;
    bool firstSlot = true;
    bool stance = true;
    bool knockedOut = true;
    // The reads must follow the order in which SaveState writes, because the test finds each value
    // by its place alone.
    reader.SerializeBool(&active);
    reader.SerializeBool(&spawned);
    reader.SerializeInt32(&code);
    reader.SerializeString(&name);
    reader.SerializeBool(&firstSlot);
    reader.SerializeBool(&stance);
    reader.SerializeBool(&knockedOut);
    ASSERT_FALSE(reader.HasFailed());
    EXPECT_EQ(values[0], 1.5f);
    EXPECT_EQ(values[1], -2.0f);
    EXPECT_EQ(values[6], 1.0f);  // w of the identity
    EXPECT_EQ(values[7], 75.0f + 50.0f);  // 100 + Constitution 10 x HpConst 5, less 25
    EXPECT_EQ(values[8], 25.0f);          // the energy is stamina
    EXPECT_TRUE(active);
    EXPECT_TRUE(spawned);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(name, "Unit_Saved");
    EXPECT_FALSE(firstSlot);  // the test record has no weapon in slot 1
    EXPECT_FALSE(stance);
    EXPECT_FALSE(knockedOut);
    // No bytes may be left over, so a value added to SaveState must be read here as well.
    EXPECT_EQ(reader.Remaining(), 0u);
}
}
