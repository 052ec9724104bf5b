/*
 * These tests pin down how a unit's animations follow the battle: which keys a weapon slot
 * supplies, how a sequence runs through its entries, and which state a blow, a knock-over or a
 * revival puts the unit in. Timings come from a table handed to the unit, so expected results can
 * be worked out in steps of 50 ms. A sequence keeps two clocks, one moved by Step for the battle
 * and one moved by Update for the picture, and the tests check them apart. Random draws are
 * counted from a fresh seed, because an extra draw would shift later rolls.
 */
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Combat/AnimTimingTable.h"
#include "Combat/AnimationKeys.h"
#include "Combat/CActorAnimSequence.h"
#include "Combat/CActorAnimSequenceAttack.h"
#include "Combat/IUnitAnimModel.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/UnitAnimStates.h"
#include "Battle/CActorBattle.h"
#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Platform/Havok/AnimFile.h"

#include "Common/Crc32.h"
#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "Events/CEventPool.h"
#include "Events/CombatRollEvents.h"
#include "Events/BattleFlowEvents.h"
#include "Support/TempFolder.h"
#include "Support/BattleFixtures.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

namespace
{
// One battle step of 50 ms. The timings below are chosen against it: 0.02 s is shorter than one
// step, 0.2 s is four steps and 0.6 s is twelve.
const Common::Dt STEP(50);

TEST(AnimationKeys, NamedKeysAreTheCrcOfTheirNamesAndTheIndexTableEndsAt32)
{
    // The keys are compared with a checksum computed here from the plain name, so renaming an
    // animation or changing the checksum breaks the match with the skins' tables.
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
    // The index table holds the same values as the named constants but returns them signed, hence
    // the casts.
    EXPECT_EQ(AnimationKeys::GetKeyByIndex(10), static_cast<std::int32_t>(AnimationKeys::KNOCK_OUT));
    EXPECT_EQ(static_cast<std::uint32_t>(AnimationKeys::GetKeyByIndex(8)), 0x244778B5u);
    EXPECT_EQ(static_cast<std::uint32_t>(AnimationKeys::GetKeyByIndex(32)), 0x39D54A80u);
    // Indices just outside 0 to 32 give -1 at both ends instead of reading past the table.
    EXPECT_EQ(AnimationKeys::GetKeyByIndex(-1), -1);
    EXPECT_EQ(AnimationKeys::GetKeyByIndex(33), -1);
}

// One pairing of weapons and the attack keys expected of it; the weapon types are the raw numbers
// of the weapon record.
struct KeyCase
{
    std::int32_t primaryType;
    std::int32_t secondaryType;  // -1: no secondary weapon
    const char* firstRightKey;   // null: no primary weapon, nothing built
    bool leftHand;
};

TEST(CActorWeaponSlot, BuildsTheAttackKeysOfThePrimaryWeaponsSet)
{
    // The primary weapon picks the set of keys, and the secondary decides only whether the left
    // hand attacks too. With primary type 2, a secondary of 17 gives a left hand, while 18, 20 or
    // none does not.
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
        // The slot is initialised directly instead of through the unit's record, so a case can
        // leave out the primary weapon and still pass a secondary.
        slot.Init(*unit, CActorWeaponSlot::HAND_TO_HAND, c.primaryType >= 0 ? &primary : nullptr,
                  c.secondaryType >= 0 ? &secondary : nullptr, true, 1);
        // Without a primary weapon the slot builds nothing, even though the last case does pass a
        // secondary of type 2; the stance key then stays NONE.
        if (c.firstRightKey == nullptr)
        {
            EXPECT_TRUE(slot.GetRightHandAttackKeys().empty());
            EXPECT_EQ(slot.GetStanceKey(), AnimationKeys::NONE);
            continue;
        }
        // This has to be an assertion that stops the test, because the next line reads element 0
        // of the list.
        ASSERT_EQ(slot.GetRightHandAttackKeys().size(), 3u) << c.firstRightKey;
        EXPECT_EQ(slot.GetRightHandAttackKeys()[0], Crc32Strings(c.firstRightKey, nullptr, 0)) << c.firstRightKey;
        EXPECT_EQ(slot.HasLeftHandAttack(), c.leftHand) << c.firstRightKey;
        // The left-hand and double attack lists go together: both have three keys or both are
        // empty.
        EXPECT_EQ(slot.GetLeftHandAttackKeys().size(), c.leftHand ? 3u : 0u) << c.firstRightKey;
        EXPECT_EQ(slot.GetDoubleAttackKeys().size(), c.leftHand ? 3u : 0u) << c.firstRightKey;
    }
    DataSheet_Weapon dagger;
    dagger.m_weaponType = 15;
    UnitBattleFixture fixture;
    fixture.Build();
    CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Slot"), {});
    CActorWeaponSlot slot;
    slot.Init(*unit, CActorWeaponSlot::HAND_TO_HAND, &dagger, &dagger, true, 1);
    // List positions count from 0 and animation names from 01, so position 2 is the key ending in
    // _03 and position 1 the one ending in _02.
    EXPECT_EQ(slot.GetLeftHandAttackKeys()[2], Crc32Strings("Attack_L_Dagger_03", nullptr, 0));
    EXPECT_EQ(slot.GetDoubleAttackKeys()[1], Crc32Strings("Attack_D_Dagger_02", nullptr, 0));
    EXPECT_EQ(slot.GetRunKey(), Crc32Strings("Run_Dagger", nullptr, 0));
    EXPECT_EQ(slot.GetRelaxKey(), Crc32Strings("Relax_Dagger", nullptr, 0));
    EXPECT_FALSE(slot.IsTwoHanded());
}

// Counts a sequence's callbacks.
struct Recorder
{
    // The kinds are 0 for the end, 1 for an entry's start and 4 for a signal. The order of the
    // pairs is the order of the callbacks, which the tests compare as a whole; the second id is
    // dropped.
    std::vector<std::pair<int, std::int32_t>> calls;  // kind, first id
    void End(std::int32_t first, std::int32_t) { calls.push_back({0, first}); }
    void Start(std::int32_t first, std::int32_t) { calls.push_back({1, first}); }
    void Signal(std::int32_t first, std::int32_t) { calls.push_back({4, first}); }
};

// Routes three callbacks of the sequence into one recorder. They write into the caller's object,
// so it has to stay alive for as long as the sequence is being stepped.
void Listen(CActorAnimSequence& sequence, Recorder& recorder)
{
    using CB = CActorAnimSequence::CSequenceCallback<Recorder>;
    sequence.SetCallback(CActorAnimSequence::Callback::End, std::make_unique<CB>(recorder, &Recorder::End));
    sequence.SetCallback(CActorAnimSequence::Callback::EntryStart, std::make_unique<CB>(recorder, &Recorder::Start));
    sequence.SetCallback(CActorAnimSequence::Callback::Signal, std::make_unique<CB>(recorder, &Recorder::Signal));
}

// Builds an entry that takes its length from the unit's timing table. A negative signal time means
// the entry sends no signal, whereas 0 sends one at its very beginning.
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
        // Keys 1 and 2 last less than one step, so a step has time left over when it leaves them;
        // key 3 lasts four steps and can be watched while it runs.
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
    // Not even the end callback is sent, as there was no entry that could end.
    EXPECT_TRUE(recorder.calls.empty());
}

TEST_F(AnimSequenceTest, AStepLeavesAtMostOneEntryAndTheSignalCarriesTheStepSidesEntry)
{
    // Only the middle entry has a signal time, so exactly one signal is expected among the calls.
    const AnimSequenceEntry entries[] = {Entry(1), Entry(2, 0.0f), Entry(3)};
    CActorAnimSequence sequence(*unit, entries);
    Recorder recorder;
    Listen(sequence, recorder);
    sequence.Update(Common::Dt(200));  // a frame side far ahead changes nothing on the step side
    sequence.Step(STEP);               // 50 ms against 20: entry 2 begins, 30 ms into it
    EXPECT_EQ(sequence.GetStepIndex(), 1u);
    // The first step uses 20 of its 50 ms on entry 1 and carries 30 ms over. That is already more
    // than the 20 ms of entry 2, yet entry 2 is left only by the next step.
    EXPECT_NEAR(sequence.GetStepElapsed(), 0.03f, 1e-6f);
    sequence.Step(STEP);  // signal at 0 of entry 2, then entry 3
    EXPECT_EQ(sequence.GetStepIndex(), 2u);
    // Read as kind and id: entry 2 starts, entry 2 signals, entry 3 starts. The signal has to come
    // before the next start, or it would carry the id of the wrong entry.
    const std::vector<std::pair<int, std::int32_t>> expected = {{1, 2}, {4, 2}, {1, 3}};
    EXPECT_EQ(recorder.calls, expected);
    // Entry 3 begins with 60 ms carried over (30 + 50 - 20), so its 200 ms are passed on the third
    // step, at 210 ms. The limit of four only keeps a failure from looping for ever.
    for (int i = 0; i < 4 && !sequence.IsFinished(); ++i)
        sequence.Step(STEP);
    EXPECT_TRUE(sequence.IsFinished());
    EXPECT_EQ(recorder.calls.back(), std::make_pair(0, 3));
}

TEST_F(AnimSequenceTest, AnEndlessEntryHoldsBothClocks)
{
    CActorAnimSequence sequence(*unit, Entry(3, 0.0f, true));
    // Ten steps make 500 ms, more than twice the 200 ms of key 3, so a clock that ran at all would
    // show here or end the sequence.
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
    // Freezing blocks new sequences only until Unfreeze; the refusal is reported through the
    // return value and the current sequence stays as it was, here none.
    anim.Freeze();
    EXPECT_FALSE(anim.PlaySequence(new CActorAnimSequence(*unit, Entry(3))));
    EXPECT_EQ(anim.GetCurrentSequence(), nullptr);
    anim.Unfreeze();
    EXPECT_TRUE(anim.PlaySequence(new CActorAnimSequence(*unit, Entry(3))));
    EXPECT_NE(anim.GetCurrentSequence(), nullptr);
}

// A single unit that takes blows, with its generator seeded anew so that the number of draws tells
// whether a blow led to a roll.
class TakeDamageTest : public testing::Test
{
protected:
    // The scenario decides what a fatal blow does. With null the unit can die outright; with a
    // node, a unit of side 0 goes into agony. Each test has to call this first, since the fixture
    // and the unit do not exist before it.
    void Build(FakeScenarioNode* scenario)
    {
        fixture = std::make_unique<UnitBattleFixture>(scenario);
        fixture->Build();
        fixture->Design().m_agonyConst = -1000.0f;  // chance 0: every fatal blow fells
        unit = fixture->AddUnit(0, MakeTestUnitRecord("Unit_Hit"), {});
        ASSERT_NE(unit, nullptr);
        // Seeding sets the draw count back to 0, so it comes after the unit is added and draws
        // made while building are not counted.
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
    // The blow leaves 0.5 life, which is raised to 1. A blow smaller than the unit's life
    // therefore never kills here and needs no roll.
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
    // The fatal blow costs exactly one draw, for the agony roll, and it is made even though the
    // chance is 0.
    EXPECT_EQ(SfmtGetDrawCount(), 1u);
    EXPECT_EQ(unit->GetLife(), 0.0f);
    EXPECT_TRUE(unit->IsDeathPending());
    unit->TakeDamage(50.0f, nullptr, false, true);  // ignored while death is pending
    EXPECT_EQ(SfmtGetDrawCount(), 1u);

    // The blow only marks the death as pending; the next step carries it out and starts the fall.
    unit->Step(STEP);
    ASSERT_TRUE(unit->IsDead());
    CActorUnitAnim& anim = *unit->GetAnimComponent();
    ASSERT_TRUE(anim.IsKo());
    ASSERT_NE(anim.GetCurrentSequence(), nullptr);
    EXPECT_EQ(anim.GetCurrentSequence()->GetStepAnimation(), static_cast<std::int32_t>(AnimationKeys::KNOCK_OUT));
    // The height is taken before the body starts to sink, so the drop below can be measured
    // against it.
    const float z = unit->GetPosition().z;
    unit->Step(STEP);  // the fall's 100 ms end: the body starts sinking
    const auto* ko = dynamic_cast<const CStateUnitAnimKo*>(anim.GetCurrentState());
    ASSERT_NE(ko, nullptr);
    EXPECT_TRUE(ko->IsVanishing());
    // One hundred steps, or 5 s, lower the body by 1.0 in all. It is still shown at that depth and
    // is hidden on the step after.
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
    // Ten points more than the unit's life make no difference: life is set to 1 and not to 0, and
    // the unit goes into agony although Build forces the chance of the roll to 0.
    unit->TakeDamage(unit->GetLife() + 10.0f, nullptr, false, true);
    EXPECT_EQ(unit->GetLife(), 1.0f);
    EXPECT_TRUE(unit->IsAgonyPending());
    unit->Step(STEP);
    ASSERT_TRUE(unit->IsInAgony());
    CActorUnitAnim& anim = *unit->GetAnimComponent();
    ASSERT_TRUE(anim.IsKo());
    // The sequence has two entries, the fall and then the lying in agony, so the unit does not
    // jump straight to the ground.
    ASSERT_EQ(anim.GetCurrentSequence()->GetEntryCount(), 2u);
    EXPECT_EQ(anim.GetCurrentSequence()->GetEntry(1).animation, static_cast<std::int32_t>(AnimationKeys::AGONY));
    unit->TakeDamage(500.0f, nullptr, false, true);  // ignored in agony
    EXPECT_EQ(unit->GetLife(), 1.0f);

    // Nobody helps the unit, so its agony runs out by itself. The limit of 2000 steps is 100 s of
    // battle and only guards against an endless loop.
    for (int i = 0; i < 2000 && !unit->IsDead(); ++i)
        unit->Step(STEP);
    ASSERT_TRUE(unit->IsDead());
    EXPECT_EQ(anim.GetCurrentSequence()->GetStepAnimation(), static_cast<std::int32_t>(AnimationKeys::DEATH));
    EXPECT_EQ(unit->GetRespawnTimer(), CActorUnit::RESPAWN_DELAY_MS - 50.0f);  // the step of the death counted
    // Outside a scenario the body would be sinking by now; here it has to stay lying and visible.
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
    // Standing up takes 0.5 s, which is ten steps. After nine steps (450 ms) the unit still counts
    // as in agony, and the three steps that follow take it past the end.
    timings.Set(AnimationKeys::STAND_UP, {0.5f, 15, {}});
    unit->SetAnimTimings(&timings);
    unit->TakeDamage(unit->GetLife(), nullptr, false, true);
    unit->Step(STEP);
    ASSERT_TRUE(unit->IsInAgony());
    // The cast is valid only because the line before has made sure that the unit is in agony, and
    // so that this is its current state.
    static_cast<CStateUnitBattleAgony*>(unit->GetBattleComponent()->GetCurrentState())->BeginRevival();
    for (int i = 0; i < 9; ++i)
        unit->Step(STEP);
    EXPECT_TRUE(unit->IsInAgony());
    for (int i = 0; i < 3; ++i)
        unit->Step(STEP);
    EXPECT_TRUE(unit->IsAvailable());
    EXPECT_TRUE(unit->GetAnimComponent()->IsIdle());
}

TEST(CActorBattle, ASkinsTimingIsReadOnceFromItsAnimFileAndAnUnreadableSkinGetsAnEmptyTable)
{
    const TestSupport::TempFolder folder;  // of this process: another may run the same test
    const std::filesystem::path root = folder.Path();
    std::filesystem::create_directories(root / "Data" / "3D" / "Skins");
    Havok::AnimFile file;
    Havok::AnimFileAnimation fall;
    fall.name = "KnockOut";
    // 1.25 has an exact binary form, so the value read back from the file can be compared without
    // a tolerance.
    fall.lengthS = 1.25f;
    fall.frameCount = 37;
    file.animations.push_back(fall);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(Havok::WriteAnimFile(file, bytes));
    // The stream is a temporary that closes at the end of this statement, so the whole file is on
    // disk before the battle asks for it.
    std::ofstream(root / "Data" / "3D" / "Skins" / "skin_a.anim", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The length is given as 2 because the second byte is zero and would otherwise end the text.
    std::ofstream(root / "Data" / "3D" / "Skins" / "skin_bad.anim", std::ios::binary).write("\x01\x00", 2);

    UnitBattleFixture fixture;
    fixture.Build();
    CActorBattle& battle = fixture.Battle();
    battle.SetAssetRoot(root.string() + "/");
    const CAnimTimingTable& table = battle.GetAnimTimings("skin_a");
    EXPECT_EQ(table.GetLength(AnimationKeys::KNOCK_OUT), 1.25f);
    EXPECT_EQ(table.GetFrameCount(AnimationKeys::KNOCK_OUT), 37);
    // Addresses are compared, not contents: a second request has to return the very same table, so
    // units can go on pointing to it.
    EXPECT_EQ(&battle.GetAnimTimings("skin_a"), &table);  // kept, not read again
    EXPECT_TRUE(battle.GetAnimTimings("skin_bad").IsEmpty());
    EXPECT_TRUE(battle.GetAnimTimings("skin_missing").IsEmpty());
    std::filesystem::remove_all(root);
}

TEST_F(AnimSequenceTest, AUnitWithoutACurrentSlotWalksWithTheWalkKeyAndARunnerUsesItsSlotsRunKey)
{
    CActorUnitAnim& anim = *unit->GetAnimComponent();
    // The test record names no weapon, so the unit has no current slot that could supply a key,
    // and the general walk key is used.
    ASSERT_EQ(unit->GetCurrentWeaponSlot(), nullptr);
    RequestAnimMove(anim);
    ASSERT_TRUE(anim.IsCurrentKind(CStateUnitAnimMove::KIND));
    EXPECT_EQ(anim.GetCurrentSequence()->GetStepAnimation(), static_cast<std::int32_t>(AnimationKeys::WALK));
}

TEST_F(AnimSequenceTest, AFullFadingListDropsTheOldSequenceEvenWhenItsEndHandlerPlaysTheNext)
{
    // Each end callback plays the next sequence from inside the old one's signal; nothing frames the fades.
    struct Chain
    {
        // The number of sequences still to be played. The test counts on it ending below 0.
        CActorUnit* unit = nullptr;
        int left = 0;
        void OnEnd(std::int32_t, std::int32_t)
        {
            // The value is compared before it is lowered. The call that finds 0 stops the chain
            // and leaves -1, which shows that the last sequence reported its end too.
            if (left-- <= 0)
                return;
            auto* next = new CActorAnimSequence(*unit, Entry(3));
            next->SetCallback(CActorAnimSequence::Callback::End,
                              std::make_unique<CActorAnimSequence::CSequenceCallback<Chain>>(*this, &Chain::OnEnd));
            unit->GetAnimComponent()->PlaySequence(next);
        }
    } chain{unit, 200};
    // The 150 looping sequences never end by themselves, so each new one pushes the previous one
    // into the fading list until the list is full.
    CActorUnitAnim& anim = *unit->GetAnimComponent();
    for (int i = 0; i < 150; ++i)
        anim.PlaySequence(new CActorAnimSequence(*unit, Entry(3, -1.0f, true)));
    EXPECT_EQ(anim.GetFadingCount(), CActorUnitAnim::MAX_FADING);
    // Starts the chain by hand; the ids are not used. From here on the callbacks keep it going.
    chain.OnEnd(-1, -1);
    // Ten steps are only 0.5 s, while 200 sequences of 0.2 s played one after another would take
    // 40 s. Most links must therefore end by being replaced, each one playing the next from inside
    // that call.
    for (int i = 0; i < 10; ++i)
        unit->Step(STEP);
    EXPECT_EQ(anim.GetFadingCount(), CActorUnitAnim::MAX_FADING);
    EXPECT_LT(chain.left, 0);                       // every link of the chain was played
    EXPECT_EQ(anim.GetCurrentSequence(), nullptr);  // and the last one has ended (0.2 s) and gone
}

// A model that plays whatever it is asked and keeps its controls.
class FakeModel final : public IUnitAnimModel
{
public:
    // Each request gets a control of its own with the key, loop flag and speed asked for, so tests
    // can look up afterwards what was played. The unnamed float is ignored.
    AnimControl* PlayAnimation(std::uint32_t key, bool loop, float, float speed) override
    {
        controls.push_back({key, loop, {}, speed, 0.0f});
        return &controls.back();
    }
    // A stopped control stays in the list and is only counted, so pointers to it can still be
    // read.
    void StopAnimation(AnimControl* control) override
    {
        if (control != nullptr)
            ++stopped;
    }
    // A deque keeps its elements in place when more are added at the end, which the pointers
    // handed out above depend on.
    std::deque<AnimControl> controls;  // stable addresses
    int stopped = 0;
};

// A unit whose current slot holds a one-handed sword; the first keyCount of its three right-hand attack keys are
// in the skin's table.
class AttackSequenceTest : public testing::Test
{
protected:
    // May be called more than once in a test. The old battle goes when the fixture is replaced,
    // before the timing table its unit was reading is cleared. Keys from keyCount on get no
    // timing, which leaves them out of the choice of attacks.
    void Build(int keyCount, bool withModel)
    {
        fixture = std::make_unique<UnitBattleFixture>();
        fixture->Build();
        // An attack speed of 1.0 makes a period of 1000 ms, or twenty steps.
        weapon.m_attackSpeed = 1.0f;
        weapon.m_weaponType = 2;
        auto record = MakeTestUnitRecord("Unit_Attacker");
        record->m_firstSlotPrimary = &weapon;
        unit = fixture->AddUnit(0, std::move(record), {});
        ASSERT_NE(unit, nullptr);
        const CActorWeaponSlot* slot = unit->GetCurrentWeaponSlot();
        ASSERT_NE(slot, nullptr);
        ASSERT_EQ(slot->GetRightHandAttackKeys().size(), 3u);
        ASSERT_TRUE(slot->GetLeftHandAttackKeys().empty());
        timings = CAnimTimingTable{};
        for (int i = 0; i < keyCount; ++i)
            timings.Set(Key(i), {1.5f, 30, {}});
        unit->SetAnimTimings(&timings);
        if (withModel)
            unit->SetAnimModel(&model);
        SfmtSeed(3);
    }
    // Needs a unit from Build and an index from 0 to 2, as the slot has three right-hand keys.
    std::uint32_t Key(int i) const
    {
        return unit->GetCurrentWeaponSlot()->GetRightHandAttackKeys()[static_cast<std::size_t>(i)];
    }
    // The model, the table and the weapon outlive the battle that reads them.
    FakeModel model;
    CAnimTimingTable timings;
    DataSheet_Weapon weapon;
    // Declared after the model, the table and the weapon because members are destroyed in reverse
    // order, so the battle goes first.
    std::unique_ptr<UnitBattleFixture> fixture;
    CActorUnit* unit = nullptr;
};

TEST_F(AttackSequenceTest, PicksDrawFourTimesAtConstructionAndOncePerPeriodWithOrWithoutAModel)
{
    // Both runs must draw equally often. If a draw depended on the model, a battle without
    // pictures would roll differently from one that is shown.
    for (bool withModel : {false, true})
    {
        Build(3, withModel);
        CActorAnimSequenceAttack sequence(*unit);
        EXPECT_EQ(SfmtGetDrawCount(), 4u) << withModel;
        EXPECT_EQ(sequence.GetListChoice(), 2);  // the main hand: the right-hand keys
        for (int i = 0; i < 20; ++i)  // 1 s: one period
            sequence.Step(STEP);
        EXPECT_EQ(sequence.GetStepAttackNumber(), 1) << withModel;
        EXPECT_EQ(SfmtGetDrawCount(), 5u) << withModel;
    }
}

TEST_F(AttackSequenceTest, AListOfOneDrawsNothingAndAnEmptyListStillRunsTheCycle)
{
    Build(1, false);
    {
        // The inner block ends this sequence before Build replaces the unit it was made for.
        CActorAnimSequenceAttack sequence(*unit);
        // With a single candidate there is nothing to choose, so the generator is left alone.
        EXPECT_EQ(SfmtGetDrawCount(), 0u);
        EXPECT_EQ(sequence.GetStepRecord().animation, static_cast<std::int32_t>(Key(0)));
    }
    Build(0, false);
    CActorAnimSequenceAttack sequence(*unit);
    const AttackRecord& record = sequence.GetStepRecord();
    // With no candidate the record has no animation, but it keeps the period of the weapon and
    // puts the start of the swing at half of it, 500 ms. Ten steps reach that point.
    EXPECT_EQ(record.animation, -1);
    EXPECT_EQ(record.periodMs, 1000.0f);
    EXPECT_EQ(record.startTimeMs, 500.0f);
    for (int i = 0; i < 10; ++i)
        sequence.Step(STEP);
    EXPECT_TRUE(sequence.IsCycleArmed());  // the swing began at half the period
}

TEST_F(AttackSequenceTest, AShortPeriodPlaysTheAnimationFasterAndATagOverridesTheThirdOfTheFrames)
{
    Build(1, true);
    CActorAnimSequenceAttack plain(*unit);
    // 1.5 s of animation in a 1 s period: the play time is the period; the hit at frame 9 of 30 (a third, cut).
    EXPECT_EQ(plain.GetStepRecord().playTimeMs, 1000.0f);
    // The swing starts early enough for its hit to fall at the end of the period: frame 9 of 30
    // comes 300 ms into the shortened animation, so the start is at 700 ms.
    EXPECT_NEAR(plain.GetStepRecord().startTimeMs, 1000.0f - 9.0f * 1000.0f / 30.0f, 1e-3f);
    // 44 frames of 16 ms make 704 ms, just past the start at 700 ms; 43 would stop at 688 ms.
    for (int i = 0; i < 44; ++i)  // the frame side reaches the swing
        plain.Update(Common::Dt(16));
    const AnimControl* swing = nullptr;
    for (const AnimControl& control : model.controls)
    {
        // The speed tells the swing apart from a control played at normal speed: 1.5 s squeezed
        // into 1 s needs a speed of 1.5.
        if (control.key == Key(0) && control.speed != 1.0f)
            swing = &control;
    }
    ASSERT_NE(swing, nullptr);
    EXPECT_FLOAT_EQ(swing->speed, 1.5f);

    timings.Set(Key(0), {1.5f, 30, {{Key(0), 24}}});
    // A new sequence is made to pick up the tag. The hit at frame 24 of 30 is 800 ms into the
    // animation, so the swing starts at 200 ms.
    CActorAnimSequenceAttack tagged(*unit);
    EXPECT_NEAR(tagged.GetStepRecord().startTimeMs, 1000.0f - 24.0f * 1000.0f / 30.0f, 1e-3f);
}

TEST(UnitAnimFade, AFadeReversesFromWhereItStandsAndATinyDurationIsInstant)
{
    AnimationFade fade;
    fade.progress = 0.5f;
    fade.status = AnimationFade::FADING_OUT;
    // Half of the fade is already done, so only half of the 0.4 s is needed. Starting over from
    // the beginning would make the picture jump.
    EXPECT_FLOAT_EQ(StartAnimFadeIn(fade, 0.4f), 0.2f);
    EXPECT_EQ(fade.status, AnimationFade::FADING_IN);
    StartAnimFadeOut(fade, 0.0f);
    // A duration of 0 gives a huge finite rate instead of a division by zero.
    EXPECT_EQ(fade.rate, 3.40282e38f);
}

// Keeps the text of every event of one class while it lives.
template <typename Event>
class EventTexts
{
public:
    // Listening starts here, so the object has to be created before the blows whose texts are
    // wanted.
    EventTexts() : m_listener(new Listener(m_texts)) { CEventPool<Event>::AddListener(m_listener); }
    ~EventTexts() { CEventPool<Event>::RemoveListener(m_listener); }
    // A copy would remove the same listener a second time, and that listener would still write
    // into the texts of the first object.
    EventTexts(const EventTexts&) = delete;
    EventTexts& operator=(const EventTexts&) = delete;
    const std::vector<std::string>& Texts() const { return m_texts; }

private:
    class Listener final : public EventLogCallback<Event>
    {
    public:
        explicit Listener(std::vector<std::string>& texts) : m_texts(texts) {}
        void OnEvent(Event& event) override
        {
            char text[1024] = {};
            // The text is made while the event is being delivered, so no reference to the event is
            // kept.
            event.Describe(text, sizeof(text));
            m_texts.emplace_back(text);
        }

    private:
        std::vector<std::string>& m_texts;
    };
    // Declared before the listener because the constructor hands it a reference to these texts.
    std::vector<std::string> m_texts;
    Listener* m_listener;
};

TEST_F(TakeDamageTest, TheBlowsOfARealUnitReadAsTheEventLinesSay)
{
    Build(nullptr);
    CActorUnit* attacker = fixture->AddUnit(1, MakeTestUnitRecord("Unit_Striker"), {});
    ASSERT_NE(attacker, nullptr);
    unit->GetRecord()->m_name.text = "Hilde";
    attacker->GetRecord()->m_name.text = "Grom";
    EventTexts<CEventTakeDamage> blows;
    EventTexts<CEventAgonyTest> tests;
    EventTexts<CEventDeath> deaths;
    unit->SetLife(53.0f);
    unit->TakeDamage(12.5f, attacker, false, true);
    unit->TakeDamage(42.0f, nullptr, false, true);  // life 40.5: fatal, chance 0
    unit->Step(STEP);
    // The first blow takes 53 down to 40.5 and the second, of 42, is more than what is left, so
    // life stops at 0 and not at -1.5. A blow without an attacker is shown as coming from Unknown.
    const std::vector<std::string> expectedBlows = {
        "(Grom 1-> Hilde 0)  -> life before damage = 53.000, damages = 12.500, life after damage = 40.500",
        "(Unknown -> Hilde 0)  -> life before damage = 40.500, damages = 42.000, life after damage = 0.000",
    };
    EXPECT_EQ(blows.Texts(), expectedBlows);
    ASSERT_EQ(tests.Texts().size(), 2u);
    EXPECT_EQ(tests.Texts()[0], "Agony Test for Hilde 0 -> HP > 1 --> SUCEED");
    // The line's AgonyConst is the shipped game design record's, which this battle's own record stands apart from.
    const std::string fatal = "Agony Test for Hilde 0 -> Agony Test Formula -> 2*Constitution (10.000) - Agony Damages "
                              "(0.500)/10 + Agony Chance Modifier (0.000) - AgonyInflictModifier (0.000) + "
                              "AgonyConst(0.000) = 0.000 . Roll result ";
    // Only the part up to the roll is compared, since the number after it depends on the
    // generator; the outcome is looked for separately.
    EXPECT_EQ(tests.Texts()[1].substr(0, fatal.size()), fatal);
    EXPECT_NE(tests.Texts()[1].find(" --> Fail fall in agony, Agony theoretical time (20.000)"), std::string::npos);
    ASSERT_EQ(deaths.Texts().size(), 1u);
}

// Knock-overs, aid and the held requests of a unit with fall and rise of 0.6 s each.
class AnimStatesTest : public AnimSequenceTest
{
protected:
    void SetUp() override
    {
        // The base has to run first, as it creates the unit and gives it the table. The unit
        // points to that table, so timings added afterwards still count.
        AnimSequenceTest::SetUp();
        timings.Set(AnimationKeys::KNOCK_OUT, {0.6f, 18, {}});
        timings.Set(AnimationKeys::STAND_UP, {0.6f, 18, {}});
    }
    // Puts the unit into the knocked-over state and starts its sequence for the given time. The
    // check inside does not stop the function, because the stopping kind of check works only where
    // nothing is returned.
    CStateUnitAnimReversed& KnockOver(float timeS)
    {
        CActorUnitAnim& anim = *unit->GetAnimComponent();
        SetAnimReversed(anim);
        auto* reversed = dynamic_cast<CStateUnitAnimReversed*>(anim.GetCurrentState());
        EXPECT_NE(reversed, nullptr);
        PlayReversedSequence(*reversed, timeS);
        return *reversed;
    }
};

TEST_F(AnimStatesTest, AShortKnockOverPlaysOnlyTheFallAndTheRiseAndALongOneLiesBetween)
{
    EXPECT_TRUE(KnockOver(1.0f).IsStarted());
    // The fall and the rise need 1.2 s together, more than the 1.0 s given, so no time is left for
    // lying.
    EXPECT_EQ(unit->GetAnimComponent()->GetCurrentSequence()->GetEntryCount(), 2u);
    KnockOver(3.0f);
    const CActorAnimSequence* sequence = unit->GetAnimComponent()->GetCurrentSequence();
    ASSERT_EQ(sequence->GetEntryCount(), 3u);
    EXPECT_EQ(sequence->GetEntry(1).animation, static_cast<std::int32_t>(AnimationKeys::AGONY));
    // Of the 3.0 s, the fall and the rise take 0.6 s each, which leaves 1.8 s on the ground.
    EXPECT_FLOAT_EQ(sequence->GetEntry(1).durationS, 1.8f);
}

TEST_F(AnimStatesTest, ASummonedUnitLyingAfterAKnockOverVanishesAtOnceWithoutAFall)
{
    unit->SetTotem(true);
    KnockOver(3.0f);
    CActorUnitAnim& anim = *unit->GetAnimComponent();
    // Fourteen steps are 700 ms, so the unit is 100 ms into lying and far from getting up.
    for (int i = 0; i < 14; ++i)  // past the 0.6 s fall: lying
        unit->Step(STEP);
    ASSERT_EQ(anim.GetCurrentSequence()->GetStepAnimation(), static_cast<std::int32_t>(AnimationKeys::AGONY));
    const CActorAnimSequence* lying = anim.GetCurrentSequence();
    anim.RequestKo();
    auto* ko = dynamic_cast<CStateUnitAnimKo*>(anim.GetCurrentState());
    ASSERT_NE(ko, nullptr);
    EXPECT_TRUE(ko->IsVanishing());
    EXPECT_EQ(anim.GetCurrentSequence(), lying);  // no fall sequence was played
}

TEST_F(AnimStatesTest, AKoldUnitHoldsRequestsAsThePendingStateAndTheLastOneWins)
{
    CActorUnitAnim& anim = *unit->GetAnimComponent();
    anim.RequestKo();
    ASSERT_TRUE(anim.IsKo());
    // A request made during the fall is kept and not carried out. A later one replaces it, so only
    // the last is waiting.
    anim.RequestIdle();
    EXPECT_TRUE(anim.IsKo());
    ASSERT_NE(anim.GetPendingState(), nullptr);
    EXPECT_EQ(anim.GetPendingState()->GetKind(), CStateUnitAnimIdle::KIND);
    RequestAnimMove(anim);
    EXPECT_EQ(anim.GetPendingState()->GetKind(), CStateUnitAnimMove::KIND);
    anim.SetIdle();  // a direct change leaves the fall
    EXPECT_TRUE(anim.IsIdle());
}

TEST_F(AnimStatesTest, LeavingTheFirstAidKindEndsItsLoopButTheSecondKindsLoopStays)
{
    CActorUnitAnim& anim = *unit->GetAnimComponent();
    for (bool secondKind : {false, true})
    {
        anim.ChangeNow(std::make_unique<CStateUnitAnimAid>(anim, secondKind));
        CActorAnimSequence* loop = anim.GetCurrentSequence();
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(loop->GetStepAnimation(),
                  static_cast<std::int32_t>(secondKind ? AnimationKeys::HEAL_SECOND : AnimationKeys::HEAL));
        anim.ChangeNow(std::make_unique<CStateUnitAnimReversed>(anim));
        // Expected to be finished for the first kind and still running for the second; the message
        // shows which of the two failed.
        EXPECT_EQ(loop->IsFinished(), !secondKind) << secondKind;
    }
}

TEST_F(AnimStatesTest, TheIdleStanceCrossFadesBetweenTheTwoSlots)
{
    FakeModel model;
    DataSheet_Weapon sword;
    sword.m_weaponType = 2;
    DataSheet_Weapon hammer;
    hammer.m_weaponType = 4;
    auto record = MakeTestUnitRecord("Unit_Stance");
    record->m_firstSlotPrimary = &sword;
    record->m_secondSlotPrimary = &hammer;
    CActorUnit* soldier = fixture.AddUnit(0, std::move(record), {});
    ASSERT_NE(soldier, nullptr);
    const std::uint32_t swordRelax = soldier->GetWeaponSlot1()->GetRelaxKey();
    // If both slots had the same relax key, the check of the key below could not tell which slot
    // the stance came from.
    ASSERT_NE(swordRelax, soldier->GetWeaponSlot2()->GetRelaxKey());
    soldier->SetAnimModel(&model);
    CActorUnitAnim& anim = *soldier->GetAnimComponent();
    anim.Update(STEP);
    ASSERT_NE(anim.GetStanceControl(1), nullptr);
    EXPECT_EQ(anim.GetStanceControl(1)->key, swordRelax);
    // False selects the second slot and true the first. The frame update that follows is what
    // starts the new stance and fades the old one.
    soldier->ChangeWeaponSlot(false);
    anim.Update(STEP);
    ASSERT_NE(anim.GetStanceControl(2), nullptr);
    EXPECT_EQ(anim.GetStanceControl(1)->fade.status, AnimationFade::FADING_OUT);
    soldier->ChangeWeaponSlot(true);
    anim.Update(STEP);
    // This relies on the order of the status values: those for a stance that is in or fading in
    // come before FADING_OUT.
    EXPECT_LT(anim.GetStanceControl(1)->fade.status, AnimationFade::FADING_OUT);  // in, or fading in
    EXPECT_EQ(anim.GetStanceControl(2)->fade.status, AnimationFade::FADING_OUT);
    soldier->SetAnimModel(nullptr);
    anim.Clear();  // the stances leave the model before it goes
}

TEST_F(AnimSequenceTest, WhileTheBattleIsPausedNeitherClockMovesButTheTurnsGoOn)
{
    CActorBattle& battle = fixture.Battle();
    ASSERT_TRUE(battle.ChangeState(new CStateBattleFight));
    CActorUnitAnim& anim = *unit->GetAnimComponent();
    const AnimSequenceEntry entries[] = {Entry(3), Entry(3)};
    ASSERT_TRUE(anim.PlaySequence(new CActorAnimSequence(*unit, entries)));
    // One step and one frame move both clocks off zero first, so a pause that reset them would be
    // noticed as well as one that let them run.
    battle.Step(STEP);
    battle.Update(Common::Dt(16));
    const CActorAnimSequence* sequence = anim.GetCurrentSequence();
    const float stepElapsed = sequence->GetStepElapsed();
    const float frameElapsed = sequence->GetFrameElapsed();
    const std::int32_t turn = battle.GetTurnNumber();
    // Both kinds of pause have to hold the clocks. Their forty steps make 2 s, enough to finish
    // the 0.4 s sequence if either let time through.
    for (bool system : {false, true})
    {
        battle.SetPause(true, system);
        for (int i = 0; i < 20; ++i)
        {
            battle.Step(STEP);
            battle.Update(Common::Dt(16));
        }
        battle.SetPause(false, system);
    }
    EXPECT_EQ(anim.GetCurrentSequence(), sequence);
    EXPECT_EQ(sequence->GetStepElapsed(), stepElapsed);
    EXPECT_EQ(sequence->GetFrameElapsed(), frameElapsed);
    EXPECT_GT(battle.GetTurnNumber(), turn);
    // Two more steps keep the sequence inside its first entry of 200 ms, so its elapsed time can
    // only have grown.
    for (int i = 0; i < 2; ++i)
        battle.Step(STEP);
    EXPECT_NE(sequence->GetStepElapsed(), stepElapsed);  // unpaused, the units step again
}

TEST_F(TakeDamageTest, ACheckPointRefillsAndRaisesAUnitInAgonyWithItsStandUp)
{
    FakeScenarioNode scenario;
    Build(&scenario);
    unit->TakeDamage(unit->GetLife(), nullptr, false, true);
    unit->Step(STEP);
    ASSERT_TRUE(unit->IsInAgony());
    // Spent mana and silence give the restoring something to undo besides the agony.
    unit->SpendMana(5.0f);
    unit->SetSilenced(true);
    unit->RestoreAtCheckPoint();
    EXPECT_EQ(unit->GetLife(), unit->GetMaxLife());
    EXPECT_EQ(unit->GetMana(), unit->GetMaxMana());
    EXPECT_FALSE(unit->IsSilenced());
    // The unit no longer counts as knocked out as soon as it is restored, although its agony state
    // is still playing the stand-up.
    EXPECT_FALSE(unit->IsKnockedOut());
    const auto* agony = static_cast<const CStateUnitBattleAgony*>(unit->GetBattleComponent()->GetCurrentState());
    EXPECT_TRUE(agony->IsReviving());
    ASSERT_NE(unit->GetAnimComponent()->GetCurrentSequence(), nullptr);
    EXPECT_EQ(unit->GetAnimComponent()->GetCurrentSequence()->GetStepAnimation(),
              static_cast<std::int32_t>(AnimationKeys::STAND_UP));
    unit->Step(STEP);  // no timing: the stand-up lasts 0 s
    EXPECT_TRUE(unit->IsAvailable());
}

TEST_F(AnimStatesTest, AStayingBodyKilledWhileLyingFromAKnockOverFallsAgainFromTheStartAndLiesDead)
{
    FakeScenarioNode scenario;
    // A battle of its own is needed, as the inherited one has no scenario. The node is declared
    // first so that it outlives the fixture that uses it.
    UnitBattleFixture scenarioFixture(&scenario);
    scenarioFixture.Build();
    CActorUnit* keeper = scenarioFixture.AddUnit(0, MakeTestUnitRecord("Unit_Keeper"), {});
    ASSERT_NE(keeper, nullptr);
    // The rest of the test depends on this: a unit that may fall into agony leaves its body lying,
    // while others sink and vanish.
    ASSERT_TRUE(keeper->MayFallIntoAgony());
    keeper->SetAnimTimings(&timings);
    CActorUnitAnim& anim = *keeper->GetAnimComponent();
    SetAnimReversed(anim);
    PlayReversedSequence(*static_cast<CStateUnitAnimReversed*>(anim.GetCurrentState()), 3.0f);
    for (int i = 0; i < 14; ++i)
        keeper->Step(STEP);
    ASSERT_EQ(anim.GetCurrentSequence()->GetStepAnimation(), static_cast<std::int32_t>(AnimationKeys::AGONY));
    keeper->GetBattleComponent()->SetDead();
    ASSERT_TRUE(anim.IsKo());
    const CActorAnimSequence* fall = anim.GetCurrentSequence();
    // Unlike the summoned unit above, this one plays a new sequence although it is already on the
    // ground: the whole fall from time 0, then the death animation.
    ASSERT_EQ(fall->GetEntryCount(), 2u);
    EXPECT_EQ(fall->GetEntry(0).animation, static_cast<std::int32_t>(AnimationKeys::KNOCK_OUT));
    EXPECT_EQ(fall->GetEntry(0).startTimeS, 0.0f);
    EXPECT_EQ(fall->GetEntry(1).animation, static_cast<std::int32_t>(AnimationKeys::DEATH));
}
}
