#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Combat/AnimTimingTable.h"
#include "Combat/AnimationKeys.h"
#include "Combat/CActorAnimSequence.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/UnitAnimStates.h"

#include "Common/Crc32.h"
#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "Support/BattleFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
const Common::Dt STEP(50);

TEST(AnimationKeys, NamedKeysAreTheCrcOfTheirNamesAndTheIndexTableEndsAt32)
{
    const std::pair<const char*, std::uint32_t> named[] = {
        {"KnockOut", AnimationKeys::KNOCK_OUT}, {"Agony", AnimationKeys::AGONY},
        {"Death", AnimationKeys::DEATH},        {"StandUp", AnimationKeys::STAND_UP},
        {"Heal", AnimationKeys::HEAL},          {"Activating", AnimationKeys::ACTIVATING},
        {"Walk", AnimationKeys::WALK},          {"Charge", AnimationKeys::CHARGE},
        {"ChargeStrike", AnimationKeys::CHARGE_STRIKE},
    };
    for (const auto& [name, key] : named)
        EXPECT_EQ(Crc32Strings(name, nullptr, 0), key) << name;
    EXPECT_EQ(AnimationKeys::GetKeyByIndex(0), static_cast<std::int32_t>(Crc32Strings("Relax", nullptr, 0)));
    EXPECT_EQ(AnimationKeys::GetKeyByIndex(10), static_cast<std::int32_t>(AnimationKeys::KNOCK_OUT));
    EXPECT_EQ(static_cast<std::uint32_t>(AnimationKeys::GetKeyByIndex(8)), 0x244778B5u);
    EXPECT_EQ(static_cast<std::uint32_t>(AnimationKeys::GetKeyByIndex(32)), 0x39D54A80u);
    EXPECT_EQ(AnimationKeys::GetKeyByIndex(-1), -1);
    EXPECT_EQ(AnimationKeys::GetKeyByIndex(33), -1);
}

struct KeyCase
{
    std::int32_t primaryType;
    std::int32_t secondaryType;  // -1: no secondary weapon
    const char* firstRightKey;   // null: no primary weapon, nothing built
    bool leftHand;
};

TEST(CActorWeaponSlot, BuildsTheAttackKeysOfThePrimaryWeaponsSet)
{
    const KeyCase cases[] = {
        {2, -1, "Attack_R_1HSword_01", false}, {3, -1, "Attack_2HSword_01", false},
        {11, -1, "Attack_Crossbow_01", false}, {17, -1, "Attack_Gemme_01", false},
        {15, 15, "Attack_R_Dagger_01", true},  {2, 20, "Attack_R_1HSword_01", false},
        {2, 18, "Attack_R_1HSword_01", false}, {2, 17, "Attack_R_1HSword_01", true},
        {-1, 2, nullptr, false},
    };
    for (const KeyCase& c : cases)
    {
        DataSheet_Weapon primary;
        DataSheet_Weapon secondary;
        primary.m_weaponType = c.primaryType;
        secondary.m_weaponType = c.secondaryType;
        UnitBattleFixture fixture;
        fixture.Build();
        CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Slot"), {});
        ASSERT_NE(unit, nullptr);
        CActorWeaponSlot slot;
        slot.Init(*unit, IWeaponSlot::HAND_TO_HAND, c.primaryType >= 0 ? &primary : nullptr,
                  c.secondaryType >= 0 ? &secondary : nullptr, true, 1);
        if (c.firstRightKey == nullptr)
        {
            EXPECT_TRUE(slot.GetRightHandAttackKeys().empty());
            EXPECT_EQ(slot.GetStanceKey(), AnimationKeys::NONE);
            continue;
        }
        ASSERT_EQ(slot.GetRightHandAttackKeys().size(), 3u) << c.firstRightKey;
        EXPECT_EQ(slot.GetRightHandAttackKeys()[0], Crc32Strings(c.firstRightKey, nullptr, 0)) << c.firstRightKey;
        EXPECT_EQ(slot.HasLeftHandAttack(), c.leftHand) << c.firstRightKey;
        EXPECT_EQ(slot.GetLeftHandAttackKeys().size(), c.leftHand ? 3u : 0u) << c.firstRightKey;
        EXPECT_EQ(slot.GetDoubleAttackKeys().size(), c.leftHand ? 3u : 0u) << c.firstRightKey;
    }
    DataSheet_Weapon dagger;
    dagger.m_weaponType = 15;
    UnitBattleFixture fixture;
    fixture.Build();
    CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Slot"), {});
    CActorWeaponSlot slot;
    slot.Init(*unit, IWeaponSlot::HAND_TO_HAND, &dagger, &dagger, true, 1);
    EXPECT_EQ(slot.GetLeftHandAttackKeys()[2], Crc32Strings("Attack_L_Dagger_03", nullptr, 0));
    EXPECT_EQ(slot.GetDoubleAttackKeys()[1], Crc32Strings("Attack_D_Dagger_02", nullptr, 0));
    EXPECT_EQ(slot.GetRunKey(), Crc32Strings("Run_Dagger", nullptr, 0));
    EXPECT_EQ(slot.GetRelaxKey(), Crc32Strings("Relax_Dagger", nullptr, 0));
    EXPECT_FALSE(slot.IsTwoHanded());
}

// Counts a sequence's callbacks.
struct Recorder
{
    std::vector<std::pair<int, std::int32_t>> calls;  // kind, first id
    void End(std::int32_t first, std::int32_t) { calls.push_back({0, first}); }
    void Start(std::int32_t first, std::int32_t) { calls.push_back({1, first}); }
    void Signal(std::int32_t first, std::int32_t) { calls.push_back({4, first}); }
};

void Listen(CActorAnimSequence& sequence, Recorder& recorder)
{
    using CB = CActorAnimSequence::CSequenceCallback<Recorder>;
    sequence.SetCallback(CActorAnimSequence::Callback::End, std::make_unique<CB>(recorder, &Recorder::End));
    sequence.SetCallback(CActorAnimSequence::Callback::EntryStart, std::make_unique<CB>(recorder, &Recorder::Start));
    sequence.SetCallback(CActorAnimSequence::Callback::Signal, std::make_unique<CB>(recorder, &Recorder::Signal));
}

AnimSequenceEntry Entry(std::int32_t key, float signal = -1.0f, bool loop = false)
{
    AnimSequenceEntry entry;
    entry.animation = key;
    entry.signalTimeS = signal;
    entry.loop = loop;
    return entry;
}

class AnimSequenceTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fixture.Build();
        unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Anim"), {});
        ASSERT_NE(unit, nullptr);
        timings.Set(1, {0.02f, 1, {}});
        timings.Set(2, {0.02f, 1, {}});
        timings.Set(3, {0.2f, 6, {}});
        unit->SetAnimTimings(&timings);
    }
    UnitBattleFixture fixture;
    CActorUnit* unit = nullptr;
    CAnimTimingTable timings;
};

TEST_F(AnimSequenceTest, AnEmptySequenceFinishesAtItsFirstStepAndSendsNothing)
{
    CActorAnimSequence sequence(*unit);
    Recorder recorder;
    Listen(sequence, recorder);
    sequence.Step(STEP);
    EXPECT_TRUE(sequence.IsFinished());
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(AnimSequenceTest, AStepLeavesAtMostOneEntryAndTheSignalCarriesTheStepSidesEntry)
{
    const AnimSequenceEntry entries[] = {Entry(1), Entry(2, 0.0f), Entry(3)};
    CActorAnimSequence sequence(*unit, entries);
    Recorder recorder;
    Listen(sequence, recorder);
    sequence.Update(Common::Dt(200));  // a frame side far ahead changes nothing on the step side
    sequence.Step(STEP);               // 50 ms against 20: entry 2 begins, 30 ms into it
    EXPECT_EQ(sequence.GetStepIndex(), 1u);
    EXPECT_NEAR(sequence.GetStepElapsed(), 0.03f, 1e-6f);
    sequence.Step(STEP);  // signal at 0 of entry 2, then entry 3
    EXPECT_EQ(sequence.GetStepIndex(), 2u);
    const std::vector<std::pair<int, std::int32_t>> expected = {{1, 2}, {4, 2}, {1, 3}};
    EXPECT_EQ(recorder.calls, expected);
    for (int i = 0; i < 4 && !sequence.IsFinished(); ++i)
        sequence.Step(STEP);
    EXPECT_TRUE(sequence.IsFinished());
    EXPECT_EQ(recorder.calls.back(), std::make_pair(0, 3));
}

TEST_F(AnimSequenceTest, AnEndlessEntryHoldsBothClocks)
{
    CActorAnimSequence sequence(*unit, Entry(3, 0.0f, true));
    for (int i = 0; i < 10; ++i)
    {
        sequence.Step(STEP);
        sequence.Update(STEP);
    }
    EXPECT_FALSE(sequence.IsFinished());
    EXPECT_EQ(sequence.GetStepElapsed(), 0.0f);
    EXPECT_EQ(sequence.GetFrameElapsed(), 0.0f);
}

TEST_F(AnimSequenceTest, AFrozenComponentRefusesASequence)
{
    CActorUnitAnim& anim = *unit->GetAnimComponent();
    anim.Freeze();
    EXPECT_FALSE(anim.PlaySequence(new CActorAnimSequence(*unit, Entry(3))));
    EXPECT_EQ(anim.GetCurrentSequence(), nullptr);
    anim.Unfreeze();
    EXPECT_TRUE(anim.PlaySequence(new CActorAnimSequence(*unit, Entry(3))));
    EXPECT_NE(anim.GetCurrentSequence(), nullptr);
}

class TakeDamageTest : public testing::Test
{
protected:
    void Build(FakeScenarioNode* scenario)
    {
        fixture = std::make_unique<UnitBattleFixture>(scenario);
        fixture->Build();
        fixture->Design().m_agonyConst = -1000.0f;  // chance 0: every fatal blow fells
        unit = fixture->AddUnit(0, MakeTestUnitRecord("Unit_Hit"), {});
        ASSERT_NE(unit, nullptr);
        SfmtSeed(7);
    }
    std::unique_ptr<UnitBattleFixture> fixture;
    CActorUnit* unit = nullptr;
};

TEST_F(TakeDamageTest, ABlowBelowLifeDrawsNothingAndANegativeBlowChangesNothing)
{
    Build(nullptr);
    const float life = unit->GetLife();
    unit->TakeDamage(-5.0f, nullptr, false, true);
    EXPECT_EQ(unit->GetLife(), life);
    unit->TakeDamage(life - 0.5f, nullptr, false, true);
    EXPECT_EQ(unit->GetLife(), 1.0f);
    EXPECT_EQ(SfmtGetDrawCount(), 0u);
}

TEST_F(TakeDamageTest, OutsideAScenarioAFatalBlowKillsThenTheBodyFallsSinksAndIsHidden)
{
    Build(nullptr);
    CAnimTimingTable timings;
    timings.Set(AnimationKeys::KNOCK_OUT, {0.1f, 3, {}});
    unit->SetAnimTimings(&timings);
    unit->TakeDamage(unit->GetLife(), nullptr, false, true);
    EXPECT_EQ(SfmtGetDrawCount(), 1u);
    EXPECT_EQ(unit->GetLife(), 0.0f);
    EXPECT_TRUE(unit->IsDeathPending());
    unit->TakeDamage(50.0f, nullptr, false, true);  // ignored while death is pending
    EXPECT_EQ(SfmtGetDrawCount(), 1u);

    unit->Step(STEP);
    ASSERT_TRUE(unit->IsDead());
    CActorUnitAnim& anim = *unit->GetAnimComponent();
    ASSERT_TRUE(anim.IsKo());
    ASSERT_NE(anim.GetCurrentSequence(), nullptr);
    EXPECT_EQ(anim.GetCurrentSequence()->GetStepAnimation(), static_cast<std::int32_t>(AnimationKeys::KNOCK_OUT));
    const float z = unit->GetPosition().z;
    unit->Step(STEP);  // the fall's 100 ms end: the body starts sinking
    const auto* ko = dynamic_cast<const CStateUnitAnimKo*>(anim.GetCurrentState());
    ASSERT_NE(ko, nullptr);
    EXPECT_TRUE(ko->IsVanishing());
    for (int i = 0; i < 100; ++i)
        unit->Step(STEP);
    EXPECT_NEAR(unit->GetPosition().z, z - 1.0f, 1e-4f);
    EXPECT_TRUE(unit->IsShown());
    unit->Step(STEP);
    EXPECT_FALSE(unit->IsShown());
    EXPECT_TRUE(anim.IsIdle());
}

TEST_F(TakeDamageTest, InAScenarioASideZeroUnitLiesInAgonyAndDiesWithTheDeathAnimation)
{
    FakeScenarioNode scenario;
    Build(&scenario);
    unit->TakeDamage(unit->GetLife() + 10.0f, nullptr, false, true);
    EXPECT_EQ(unit->GetLife(), 1.0f);
    EXPECT_TRUE(unit->IsAgonyPending());
    unit->Step(STEP);
    ASSERT_TRUE(unit->IsInAgony());
    CActorUnitAnim& anim = *unit->GetAnimComponent();
    ASSERT_TRUE(anim.IsKo());
    ASSERT_EQ(anim.GetCurrentSequence()->GetEntryCount(), 2u);
    EXPECT_EQ(anim.GetCurrentSequence()->GetEntry(1).animation, static_cast<std::int32_t>(AnimationKeys::AGONY));
    unit->TakeDamage(500.0f, nullptr, false, true);  // ignored in agony
    EXPECT_EQ(unit->GetLife(), 1.0f);

    for (int i = 0; i < 2000 && !unit->IsDead(); ++i)
        unit->Step(STEP);
    ASSERT_TRUE(unit->IsDead());
    EXPECT_EQ(anim.GetCurrentSequence()->GetStepAnimation(), static_cast<std::int32_t>(AnimationKeys::DEATH));
    EXPECT_EQ(unit->GetRespawnTimer(), CActorUnit::RESPAWN_DELAY_MS - 50.0f);  // the step of the death counted
    for (int i = 0; i < 5; ++i)
        unit->Step(STEP);
    EXPECT_TRUE(anim.IsKo());  // the body stays
    EXPECT_TRUE(unit->IsShown());
}

TEST_F(TakeDamageTest, ARevivalMakesTheUnitAvailableWhenStandUpEnds)
{
    FakeScenarioNode scenario;
    Build(&scenario);
    CAnimTimingTable timings;
    timings.Set(AnimationKeys::STAND_UP, {0.5f, 15, {}});
    unit->SetAnimTimings(&timings);
    unit->TakeDamage(unit->GetLife(), nullptr, false, true);
    unit->Step(STEP);
    ASSERT_TRUE(unit->IsInAgony());
    static_cast<CStateUnitBattleAgony*>(unit->GetBattleComponent()->GetCurrentState())->BeginRevival();
    for (int i = 0; i < 9; ++i)
        unit->Step(STEP);
    EXPECT_TRUE(unit->IsInAgony());
    for (int i = 0; i < 3; ++i)
        unit->Step(STEP);
    EXPECT_TRUE(unit->IsAvailable());
    EXPECT_TRUE(unit->GetAnimComponent()->IsIdle());
}
}
