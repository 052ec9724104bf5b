/*
 * Checks the strike bookkeeping of a unit's attack component and the cooldown of a unit skill.
 * StartAttack chooses the hand, RollAmbidexterity turns a draw into a percentage and counts it if
 * it is within the unit's chance, and UpdateSpecialAttack turns three counted strikes into a
 * special one. The draws come from a shared SFMT generator, so tests that depend on them seed it
 * first and compare with a golden sequence. Rolls are compared exactly, since one float step can
 * decide whether a strike counts. The skill tests need no battle.
 */
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/CActorWeaponSlot.h"

#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/DataSheet_Skill.h"
#include "Support/BattleFixtures.h"
#include "Support/WeaponFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr std::uint32_t GOLDEN_SEED = 1234;
// The first outputs of the reference SFMT-19937 for init_gen_rand(1234), worked out once with an independent
// implementation of the published algorithm.
constexpr std::uint32_t GOLDEN_DRAWS[] = {3440181298u, 1564997079u, 1510669302u, 2930277156u,
                                          1452439940u, 3796268453u, 423124208u,  2143818589u};
// AmbidexterityRoll of each golden draw, rounded as the rule rounds.
constexpr float GOLDEN_ROLLS[] = {80.09796142578125f, 36.43792724609375f, 35.173011779785156f, 68.225830078125f,
                                  33.81725311279297f, 88.38876342773438f, 9.851628303527832f,  49.91466522216797f};

// Two units of warband 0 with one-handed swords (type 2): one with a single sword, one with a second sword in
// the other hand, which gives its slot the left-hand attack.
class UnitAttackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_battle.Build();
        m_weapon.SetName("sword.weapon");
        FillTestSword(m_weapon, 1, 1.0f);
        m_unit = AddFighter("fighter.unit", nullptr);
        m_dualUnit = AddFighter("dual.unit", &m_weapon);
        ASSERT_NE(m_unit, nullptr);
        ASSERT_NE(m_dualUnit, nullptr);
        ASSERT_NE(m_unit->GetCurrentWeaponSlot(), nullptr);
        ASSERT_NE(m_dualUnit->GetCurrentWeaponSlot(), nullptr);
        ASSERT_FALSE(m_unit->GetCurrentWeaponSlot()->HasLeftHandAttack());
        ASSERT_TRUE(m_dualUnit->GetCurrentWeaponSlot()->HasLeftHandAttack());
        // AddModifier has no effect on a unit without modifiers, so the tests that raise the
        // chance depend on this count.
        ASSERT_EQ(m_unit->GetModifierCount(), CActorUnit::MODIFIER_COUNT);
    }
    // A null secondary gives an ordinary slot. Both fighters point at the same m_weapon, and the
    // dual one holds it in both hands.
    CActorUnit* AddFighter(const char* name, DataSheet_Weapon* secondary)
    {
        auto record = MakeTestUnitRecord(name);
        record->m_firstSlotType = CActorWeaponSlot::HAND_TO_HAND;
        record->m_firstSlotPrimary = &m_weapon;
        record->m_firstSlotSecondary = secondary;
        return m_battle.AddUnit(0, std::move(record), Math::LocalVector3{});
    }

    CActorUnitAttack& Attack() { return *m_unit->GetAttackComponent(); }
    CActorUnitAttack& DualAttack() { return *m_dualUnit->GetAttackComponent(); }

    // Declared before the battle, and so destroyed after it, because the unit records are given
    // pointers to this sword.
    DataSheet_Weapon m_weapon;
    UnitBattleFixture m_battle;
    CActorUnit* m_unit = nullptr;
    CActorUnit* m_dualUnit = nullptr;
};

TEST(AmbidexterityRoll, RoundsEachProductToSinglePrecision)
{
    struct Case
    {
        std::uint32_t draw;
        float roll;
    };
    // A roll is draw / 2^32 * 100, so 0x40000000, which is 2^30, gives 25. Floats just above 2^30
    // lie 128 apart, which makes 0x40000080 the next one. It adds about 2.98e-6, which rounds to
    // two float steps of 2^-19 and gives 25.0000038.
    const Case cases[] = {
        {0u, 0.0f},
        {0x40000000u, 25.0f},
        {0x40000080u, 25.000003814697266f},  // the next float draw above a quarter
        {0xFFFFFFFFu, 100.0f},               // the draw rounds up to 2^32
        // One rounding of the whole product in double would give 25.54450225830078.
        {1097127993u, 25.54450035095215f},
        {3185950873u, 74.17870330810547f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.draw);
        // The comparison must be exact: the two ways of rounding differ by a single float step,
        // which EXPECT_FLOAT_EQ would let through.
        EXPECT_EQ(CActorUnitAttack::AmbidexterityRoll(c.draw), c.roll);
    }
}

TEST_F(UnitAttackTest, GoldenSeedGivesTheReferenceDrawsAndRolls)
{
    SfmtSeed(GOLDEN_SEED);
    for (std::size_t i = 0; i < std::size(GOLDEN_DRAWS); ++i)
    {
        SCOPED_TRACE(i);
        // The draw is checked before its roll, so a fault in the generator can be told from one in
        // the conversion.
        const std::uint32_t draw = SfmtNext32();
        EXPECT_EQ(draw, GOLDEN_DRAWS[i]);
        EXPECT_EQ(CActorUnitAttack::AmbidexterityRoll(draw), GOLDEN_ROLLS[i]);
    }
}

TEST_F(UnitAttackTest, StartAttackOnALeftHandSlotTakesTheHandFromTheLowestBitOfOneDraw)
{
    SfmtSeed(GOLDEN_SEED);
    for (std::size_t i = 0; i < std::size(GOLDEN_DRAWS); ++i)
    {
        SCOPED_TRACE(i);
        // The index moves with each value taken, so it reveals a second draw that the chosen hand
        // would not show.
        const std::uint32_t indexBefore = SfmtGetIndex();
        DualAttack().StartAttack(&m_weapon);
        // Odd means main hand: 3440181298 is even and gives the off hand, 1564997079 is odd and
        // gives the main hand.
        EXPECT_EQ(DualAttack().IsMainHand(), (GOLDEN_DRAWS[i] & 1u) != 0);
        EXPECT_EQ(DualAttack().GetMode(), CActorUnitAttack::MODE_ATTACKING);
        EXPECT_EQ(DualAttack().GetWeapon(), &m_weapon);
        if (i > 0)  // the first draw after seeding regenerates the state and restarts the index
        {
            EXPECT_EQ(SfmtGetIndex(), indexBefore + 1);
        }
    }
}

TEST_F(UnitAttackTest, StartAttackOnAnOrdinarySlotUsesTheMainHandAndDrawsNothing)
{
    SfmtSeed(GOLDEN_SEED);
    // Gets the regeneration after seeding out of the way, so a draw inside StartAttack would show
    // as a plain step of the index.
    SfmtNext32();
    // Starts from the off hand, so the main hand expected below must have been set by StartAttack.
    Attack().SetMainHand(false);
    const std::uint32_t indexBefore = SfmtGetIndex();
    Attack().StartAttack(nullptr);
    EXPECT_TRUE(Attack().IsMainHand());
    EXPECT_EQ(Attack().GetWeapon(), nullptr);
    EXPECT_EQ(Attack().GetMode(), CActorUnitAttack::MODE_ATTACKING);
    EXPECT_EQ(SfmtGetIndex(), indexBefore);
}

// With the golden seed only the seventh roll (9.85) is at or below 25; an AmbiConst that brings the chance to the
// second roll exactly makes that one count, one float below it does not.
TEST_F(UnitAttackTest, AmbidexterityCountsRollsAtOrBelowTheChance)
{
    struct Case
    {
        const char* name;
        float modifier65;
        float ambiConst;
        int rolls;
        std::int32_t counted;
    };
    // Both exact: the chance and the roll share the float grid of 32..64, which 25 + x never leaves.
    const float exactSecond = GOLDEN_ROLLS[1] - 25.0f;
    // Floats between 32 and 64 lie 2^-18 apart, so this chance misses the second roll by about
    // 0.0000038.
    const float belowSecond = std::nextafter(GOLDEN_ROLLS[1], 0.0f) - 25.0f;
    const Case cases[] = {
        {"Chance25EightRolls", 5.0f, 0.0f, 8, 1},
        {"Chance25SixRolls", 5.0f, 0.0f, 6, 0},
        {"ChanceEqualsSecondRoll", 5.0f, exactSecond, 2, 1},
        {"ChanceJustBelowSecondRoll", 5.0f, belowSecond, 2, 0},
        {"ChanceAboveEveryRoll", 100.0f, 0.0f, 8, 8},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // AddModifier adds to what the last case left, so the difference is passed: going from 5
        // to 100 adds 95.
        m_unit->AddModifier(CActorUnit::MODIFIER_AMBIDEXTERITY,
                            c.modifier65 - m_unit->GetModifier(CActorUnit::MODIFIER_AMBIDEXTERITY));
        ASSERT_EQ(m_unit->GetModifier(CActorUnit::MODIFIER_AMBIDEXTERITY), c.modifier65);
        m_battle.Design().m_ambiConst = c.ambiConst;
        // Clears the count of the last case; seeding again then gives each case the same rolls.
        Attack().Stop();
        SfmtSeed(GOLDEN_SEED);
        for (int i = 0; i < c.rolls; ++i)
            Attack().RollAmbidexterity();
        // Rolling alone neither caps nor resets the count: the last case reaches 8, well past the
        // three that make a strike special.
        EXPECT_EQ(Attack().GetStrikeCount(), c.counted);
    }
}

TEST(UnitAttackWithoutModifiers, ModifierSixtyFiveReadsZeroBelowSixtySixModifiers)
{
    CActorUnit unit;  // never initialised: no modifiers at all
    // Dropped without effect, as the unit has no modifier to add to.
    unit.AddModifier(CActorUnit::MODIFIER_AMBIDEXTERITY, 500.0f);
    EXPECT_EQ(unit.GetModifierCount(), 0u);
    EXPECT_EQ(unit.GetModifier(CActorUnit::MODIFIER_AMBIDEXTERITY), 0.0f);
    CActorUnitAttack attack(unit);
    SfmtSeed(GOLDEN_SEED);
    for (int i = 0; i < 8; ++i)
        attack.RollAmbidexterity();  // chance 0: the 500 would have counted every roll
    // The smallest of these eight rolls is about 9.85, so a chance of 0 counts none of them.
    EXPECT_EQ(attack.GetStrikeCount(), 0);
}

TEST_F(UnitAttackTest, EveryThirdCountedStrikeMakesTheNextStrikeSpecial)
{
    m_unit->AddModifier(CActorUnit::MODIFIER_AMBIDEXTERITY, 100.0f);  // every roll counts
    SfmtSeed(GOLDEN_SEED);
    std::vector<bool> special;
    for (int strike = 0; strike < 8; ++strike)
    {
        // The count runs 1, 2, 3; at 3 the update makes the next strike special and sets the count
        // back to 0. That strike skips its roll, so its own update finds 0 and ends the special
        // attack. The cycle is therefore four strikes long.
        if (!Attack().IsSpecial())
            Attack().RollAmbidexterity();
        Attack().UpdateSpecialAttack();
        // Entry i tells whether the strike after strike i is special: the true at index 2 belongs
        // to the fourth strike.
        special.push_back(Attack().IsSpecial());
    }
    // The special strike is not rolled, so the count starts again from it.
    EXPECT_EQ(special, (std::vector<bool>{false, false, true, false, false, false, true, false}));
    EXPECT_EQ(Attack().GetStrikeCount(), 0);
}

TEST_F(UnitAttackTest, StopLosesTheCountTheHandAndTheSpecialAttack)
{
    m_dualUnit->AddModifier(CActorUnit::MODIFIER_AMBIDEXTERITY, 100.0f);
    SfmtSeed(GOLDEN_SEED);
    DualAttack().StartAttack(&m_weapon);  // first golden draw is even: off hand
    ASSERT_FALSE(DualAttack().IsMainHand());
    for (int i = 0; i < 3; ++i)
        DualAttack().RollAmbidexterity();
    // Uses up the three counted strikes. The two rolls after it bring the count to 2 and leave the
    // special attack set, so everything Stop has to reset differs from its reset value beforehand.
    DualAttack().UpdateSpecialAttack();
    DualAttack().RollAmbidexterity();
    DualAttack().RollAmbidexterity();
    ASSERT_TRUE(DualAttack().IsSpecial());
    ASSERT_EQ(DualAttack().GetStrikeCount(), 2);

    DualAttack().Stop();
    EXPECT_EQ(DualAttack().GetMode(), CActorUnitAttack::MODE_NONE);
    EXPECT_TRUE(DualAttack().IsMainHand());
    EXPECT_FALSE(DualAttack().IsSpecial());
    EXPECT_EQ(DualAttack().GetStrikeCount(), 0);
}

TEST_F(UnitAttackTest, StartAttackKeepsTheSpecialAttackAndTheCount)
{
    m_unit->AddModifier(CActorUnit::MODIFIER_AMBIDEXTERITY, 100.0f);
    SfmtSeed(GOLDEN_SEED);
    for (int i = 0; i < 3; ++i)
        Attack().RollAmbidexterity();
    Attack().UpdateSpecialAttack();
    Attack().RollAmbidexterity();
    // Starting again sets the mode, the weapon and the hand, but a series in progress goes on;
    // Stop is what ends it.
    Attack().StartAttack(&m_weapon);
    EXPECT_TRUE(Attack().IsSpecial());
    EXPECT_EQ(Attack().GetStrikeCount(), 1);
}

TEST_F(UnitAttackTest, SetIdlePutsTheMachineInTheIdleState)
{
    // Empties the machine first, so the idle state below must come from SetIdle.
    Attack().Clear();
    EXPECT_FALSE(Attack().IsIdle());
    Attack().SetIdle();
    EXPECT_TRUE(Attack().IsIdle());
    EXPECT_TRUE(Attack().Step(Common::Dt(50)));
    EXPECT_TRUE(Attack().IsIdle());
}

TEST(UnitSkillCooldown, RunsOutAfterItsLengthInSteps)
{
    struct Case
    {
        const char* name;
        float cooldownMs;
        std::vector<float> leftAfterSteps;  // 0 with the skill ready again
    };
    const Case cases[] = {
        {"ThreeStepsFor120", 120.0f, {70.0f, 20.0f, 0.0f}},
        {"ExactlyTwoSteps", 100.0f, {50.0f, 0.0f}},
        {"ZeroAtTheNextStep", 0.0f, {0.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CActorUnitSkill skill(false);
        // A null unit and a null skill are accepted here, and the cooldown runs without them.
        ASSERT_TRUE(skill.Init(nullptr, nullptr));
        ASSERT_TRUE(skill.IsReady());
        skill.StartCooldown(c.cooldownMs);
        // Holds even for a length of 0: the skill becomes ready again in a step, not in
        // StartCooldown.
        EXPECT_FALSE(skill.IsReady());
        EXPECT_EQ(skill.GetCooldownTotal(), c.cooldownMs);
        for (std::size_t i = 0; i < c.leftAfterSteps.size(); ++i)
        {
            const bool last = i + 1 == c.leftAfterSteps.size();
            EXPECT_TRUE(skill.Step(Common::Dt(50)));
            // The remainder stops at 0: 120 goes to 70, then 20, then 0 and not -30.
            EXPECT_EQ(skill.GetCooldown(), c.leftAfterSteps[i]);
            EXPECT_EQ(skill.IsReady(), last);
            // The full length stays readable while the cooldown runs and is cleared in the step
            // that ends it.
            EXPECT_EQ(skill.GetCooldownTotal(), last ? 0.0f : c.cooldownMs);
        }
    }
}

TEST(UnitSkill, InitTakesTheUnitAndTheSkill)
{
    CActorUnit unit;
    DataSheet_Skill record;
    CActorUnitSkill skill(true);
    EXPECT_TRUE(skill.Init(&unit, &record));
    // The same addresses come back, so the skill refers to the caller's objects. They are declared
    // before it here and so outlive it.
    EXPECT_EQ(skill.GetUnit(), &unit);
    EXPECT_EQ(skill.GetSkill(), &record);
    EXPECT_TRUE(skill.IsWeaponSkill());
    EXPECT_TRUE(skill.IsReady());
}
}
