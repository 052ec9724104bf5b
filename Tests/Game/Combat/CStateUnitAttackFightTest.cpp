#include "Combat/CActorWeaponSlot.h"
#include "Combat/CStateUnitAnimAttack.h"
#include "Combat/CStateUnitAttackFight.h"

#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitBattle.h"

#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/DataSheet_Weapon.h"
#include "Events/CEventPool.h"
#include "Events/CombatRollEvents.h"
#include "Support/BattleFixtures.h"
#include "Support/WeaponFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// Counts the swings (their hit-chance events) and notes the step of each.
class SwingCounter
{
public:
    SwingCounter() : m_listener(new Listener(*this)) { CEventPool<CEventHitChance>::AddListener(m_listener); }
    ~SwingCounter() { CEventPool<CEventHitChance>::RemoveListener(m_listener); }
    SwingCounter(const SwingCounter&) = delete;
    SwingCounter& operator=(const SwingCounter&) = delete;
    void SetStep(int step) { m_step = step; }
    const std::vector<int>& Steps() const { return m_steps; }

private:
    class Listener final : public EventLogCallback<CEventHitChance>
    {
    public:
        explicit Listener(SwingCounter& counter) : m_counter(counter) {}
        void OnEvent(CEventHitChance&) override { m_counter.m_steps.push_back(m_counter.m_step); }

    private:
        SwingCounter& m_counter;
    };
    Listener* m_listener;
    int m_step = 0;
    std::vector<int> m_steps;
};

// Two swordsmen 1.2 apart (within the hand-to-hand radius of 1) with real slots, on flat ground, fighting.
class FightTest : public testing::Test
{
protected:
    void SetUp() override
    {
        FillTestSword(m_sword, 1, 1.2f);
        m_fixture.Design().m_handToHandRadius = 1.0f;
        m_fixture.Build();
        m_fixture.Battle().ChangeState(new CStateBattleFight);
        SfmtSeed(7);
        m_attacker = Add(0, "Unit_Attacker", &m_sword, {0.0f, 0.0f, 0.0f});
        m_defender = Add(1, "Unit_Defender", &m_sword, {1.2f, 0.0f, 0.0f});
    }
    CActorUnit* Add(std::int32_t warband, const char* name, DataSheet_Weapon* secondary,
                    const Math::LocalVector3& at, DataSheet_Weapon* primary = nullptr)
    {
        std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord(name);
        record->m_firstSlotType = CActorWeaponSlot::HAND_TO_HAND;
        record->m_firstSlotPrimary = primary != nullptr ? primary : &m_sword;
        record->m_firstSlotSecondary = secondary == &m_sword ? nullptr : secondary;
        return m_fixture.AddUnit(warband, std::move(record), at);
    }
    void Fight(CActorUnit& unit, CActorUnit& target)
    {
        unit.SetTarget(&target);
        unit.GetAttackComponent()->StartAttack(&m_sword);
    }
    // Steps the attack machine alone: count steps, the swings noted by step number.
    void StepAttack(CActorUnit& unit, int count)
    {
        for (int i = 0; i < count; ++i)
        {
            m_swings.SetStep(++m_step);
            unit.GetAttackComponent()->Step(Common::Dt(50));
        }
    }
    CStateUnitAttackFight* FightOf(const CActorUnit& unit) const
    {
        return dynamic_cast<CStateUnitAttackFight*>(unit.GetAttackComponent()->GetCurrentState());
    }

    DataSheet_Weapon m_sword;
    UnitBattleFixture m_fixture;
    CActorUnit* m_attacker = nullptr;
    CActorUnit* m_defender = nullptr;
    SwingCounter m_swings;
    int m_step = 0;
};

// Step 1 leaves idle for the fight; the fight starts and counts in step 2, so its 24th step is step 25.
TEST_F(FightTest, WithAnAttackSpeedOfOnePointTwoTheFirstSwingFallsOnTheTwentyFourthFightStepThenEveryTwentyFour)
{
    ASSERT_FLOAT_EQ(m_attacker->GetAttackSpeed(), 1.2f);
    Fight(*m_attacker, *m_defender);
    EXPECT_EQ(m_attacker->GetAttackComponent()->GetFightInterval(), 0.0f);  // not fighting yet
    StepAttack(*m_attacker, 1);
    ASSERT_NE(FightOf(*m_attacker), nullptr);
    EXPECT_EQ(m_attacker->GetAttackComponent()->GetMode(), CActorUnitAttack::MODE_ATTACKING);
    StepAttack(*m_attacker, 1);
    EXPECT_EQ(m_attacker->GetAttackComponent()->GetMode(), CActorUnitAttack::MODE_FIGHTING);
    EXPECT_TRUE(m_attacker->GetAnimComponent()->IsCurrentKind(CStateUnitAnimAttack::KIND));  // the swings play
    EXPECT_TRUE(m_attacker->GetAnimComponent()->IsFighting());
    EXPECT_EQ(m_attacker->GetAttackComponent()->GetFightInterval(), 1200.0f);
    EXPECT_EQ(m_attacker->GetAttackComponent()->GetFightElapsed(), 50.0f);
    StepAttack(*m_attacker, 73);
    EXPECT_EQ(m_swings.Steps(), (std::vector<int>{25, 49, 73}));
    EXPECT_EQ(FightOf(*m_attacker)->GetAttackCount(), 3);
    EXPECT_FALSE(FightOf(*m_attacker)->IsOutOfReach());
}

TEST_F(FightTest, TheRemainderCarriesOverWhenTheAttackSpeedChangesBetweenSwings)
{
    Fight(*m_attacker, *m_defender);
    StepAttack(*m_attacker, 25);
    ASSERT_EQ(m_swings.Steps().size(), 1u);
    m_attacker->AddModifier(CActorUnit::MODIFIER_ATTACK_SPEED, -0.175f);  // 1.025 s: read after the next swing
    StepAttack(*m_attacker, 24);
    EXPECT_EQ(m_swings.Steps(), (std::vector<int>{25, 49}));
    EXPECT_FLOAT_EQ(FightOf(*m_attacker)->GetInterval(), 1025.0f);
    StepAttack(*m_attacker, 20);  // 1000 ms after the swing: 25 ms short
    EXPECT_EQ(m_swings.Steps().size(), 2u);
    StepAttack(*m_attacker, 1);
    EXPECT_EQ(m_swings.Steps(), (std::vector<int>{25, 49, 70}));
    EXPECT_NEAR(FightOf(*m_attacker)->GetElapsed(), 25.0f, 1e-3f);  // carried over
}

TEST_F(FightTest, ATargetInAgonyEndsTheFightAndIsDroppedThenTheMachineGoesIdle)
{
    Fight(*m_attacker, *m_defender);
    StepAttack(*m_attacker, 3);
    m_defender->GetBattleComponent()->SetAgony();
    StepAttack(*m_attacker, 1);
    EXPECT_EQ(m_attacker->GetTarget(), nullptr);
    EXPECT_EQ(m_attacker->GetAttackComponent()->GetMode(), CActorUnitAttack::MODE_NONE);
    StepAttack(*m_attacker, 1);
    EXPECT_TRUE(m_attacker->GetAttackComponent()->IsIdle());
    EXPECT_TRUE(m_swings.Steps().empty());
}

TEST_F(FightTest, ADisarmedUnitWaitsAndComesBackToAFreshFight)
{
    Fight(*m_attacker, *m_defender);
    StepAttack(*m_attacker, 10);
    m_attacker->GetCurrentWeaponSlot()->SetUsable(false);
    StepAttack(*m_attacker, 1);
    EXPECT_TRUE(m_attacker->GetAttackComponent()->IsCurrentKind(CStateUnitAttackDisarmed::KIND));
    StepAttack(*m_attacker, 30);
    EXPECT_TRUE(m_swings.Steps().empty());
    m_attacker->GetCurrentWeaponSlot()->SetUsable(true);
    StepAttack(*m_attacker, 1);  // back to the fight, which starts over at its next step
    ASSERT_NE(FightOf(*m_attacker), nullptr);
    StepAttack(*m_attacker, 24);
    EXPECT_EQ(m_swings.Steps(), (std::vector<int>{m_step}));
}

TEST_F(FightTest, ATargetOutOfTheHandToHandRadiusIsMarkedAfterTheSwing)
{
    Fight(*m_attacker, *m_defender);
    StepAttack(*m_attacker, 20);
    m_defender->SetPosition({2.6f, 0.0f, 0.0f}, true);  // 2.1 apart beyond the radii of 0.5
    StepAttack(*m_attacker, 5);
    ASSERT_EQ(m_swings.Steps().size(), 1u);
    EXPECT_TRUE(FightOf(*m_attacker)->IsOutOfReach());
    EXPECT_EQ(m_attacker->GetAttackComponent()->GetFightShownTime(), 1200.0f);
}

// A slot with a left-hand attack alternates hands; only a primary-hand hit that was not a double attack draws the
// ambidexterity test, and the third success makes the next swing a double attack.
TEST_F(FightTest, TwoWeaponsAlternateHandsAndThreeAmbidexteritySuccessesArmADoubleAttack)
{
    DataSheet_Weapon dagger;
    dagger.m_weaponType = 15;
    dagger.m_damage = 1;
    dagger.m_linkedCharac = 2;
    dagger.m_damageType = 1;
    m_fixture.Design().m_hitChanceConst = 500.0f;  // 95
    m_fixture.Design().m_ambiConst = 500.0f;       // every test succeeds
    CActorUnit* twoHands = Add(0, "Unit_TwoHands", &dagger, {0.0f, 1.0f, 0.0f});
    ASSERT_TRUE(twoHands->GetCurrentWeaponSlot()->HasLeftHandAttack());
    twoHands->SetTarget(m_defender);
    twoHands->GetAttackComponent()->StartAttack(&m_sword);
    twoHands->GetAttackComponent()->SetMainHand(true);
    CActorUnitAttack& attack = *twoHands->GetAttackComponent();
    std::vector<bool> hands;
    std::vector<bool> doubles;
    std::vector<int> counts;
    StepAttack(*twoHands, 1);
    for (int swing = 0; swing < 8; ++swing)
    {
        hands.push_back(attack.IsMainHand());
        doubles.push_back(attack.IsSpecial());
        StepAttack(*twoHands, 24);
        counts.push_back(attack.GetStrikeCount());
    }
    ASSERT_EQ(m_swings.Steps().size(), 8u);
    EXPECT_EQ(hands, (std::vector<bool>{true, false, true, false, true, false, true, false}));
    // Hits: the primary hands of swings 1, 3 and 5 count (a roll of 96 or more misses; the seed gives none here).
    EXPECT_EQ(counts, (std::vector<int>{1, 1, 2, 2, 0, 0, 1, 1}));
    EXPECT_EQ(doubles, (std::vector<bool>{false, false, false, false, false, true, false, false}));
}
}

namespace
{
// Without a running order the order display shows the fight's shown time against its period; once the fight is
// stopped, nothing.
TEST_F(FightTest, TheOrderDisplayShowsTheFightsTimersOnlyWhileTheUnitFights)
{
    float elapsed = -1.0f;
    float total = -1.0f;
    m_attacker->GetQueue()->GetActionTimers(elapsed, total);
    EXPECT_EQ(elapsed, 0.0f);
    EXPECT_EQ(total, 0.0f);

    Fight(*m_attacker, *m_defender);
    StepAttack(*m_attacker, 11);
    m_attacker->GetQueue()->GetActionTimers(elapsed, total);
    EXPECT_EQ(elapsed, m_attacker->GetAttackComponent()->GetFightShownTime());
    EXPECT_GT(elapsed, 0.0f);
    EXPECT_EQ(total, 1200.0f);

    m_attacker->GetAttackComponent()->Stop();
    m_attacker->GetQueue()->GetActionTimers(elapsed, total);
    EXPECT_EQ(elapsed, 0.0f);
    EXPECT_EQ(total, 0.0f);
}
}
