/*
 * Drives real weapon slots through the height bonus, the hit and critic rolls, the special trigger
 * and the weapon damage, then through whole attacks by sword and by bow. The generator is seeded
 * with a fixed value, and RollsAfterSeed reads the coming rolls ahead, so the expected results
 * follow from the numbers the slot will draw. The number and order of draws are therefore part of
 * what is checked. A hand-to-hand blow lands inside Attack, while a bow's blow lands only when the
 * projectile manager is stepped.
 */
#include "Combat/CActorProjectile.h"
#include "Combat/CActorProjectileManager.h"
#include "Combat/CActorWeaponSlot.h"

#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBattle.h"

#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/DataSheet_Projectile.h"
#include "Database/DataSheet_Weapon.h"
#include "Events/CEventPool.h"
#include "Events/CombatRollEvents.h"
#include "Support/BattleFixtures.h"
#include "Support/WeaponFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <type_traits>
#include <vector>

namespace
{
const Common::Dt STEP(50);
constexpr std::uint32_t SEED = 4242;

// What the fields a test reads held in each event of the class posted while the journal lives.
struct Posted
{
    bool specialAttack = false;
    float secondBonus = 0.0f;
    float criticCoef = 0.0f;
    float targetLife = 0.0f;
    float heightDamageCoef = 0.0f;
    float result = 0.0f;
};

// Listens to one event class from construction to destruction, so where a test declares it decides
// which events it counts. Copying is deleted because the listener holds a reference to this
// object's own vector.
template <typename T>
class EventCopies
{
public:
    EventCopies() : m_listener(new Listener(m_events)) { CEventPool<T>::AddListener(m_listener); }
    ~EventCopies() { CEventPool<T>::RemoveListener(m_listener); }
    EventCopies(const EventCopies&) = delete;
    EventCopies& operator=(const EventCopies&) = delete;
    const std::vector<Posted>& Events() const { return m_events; }

private:
    class Listener final : public EventLogCallback<T>
    {
    public:
        explicit Listener(std::vector<Posted>& events) : m_events(events) {}
        void OnEvent(T& event) override
        {
            Posted posted;
            // The branches are chosen at compile time because each event class has only its own
            // fields. For another class, such as CEventTakeDamage, an entry with default values is
            // stored, which is enough to count events.
            if constexpr (std::is_same_v<T, CEventHitChance>)
                posted.specialAttack = event.m_specialAttack;
            if constexpr (std::is_same_v<T, CEventDamage>)
            {
                posted.secondBonus = event.m_secondBonus;
                posted.criticCoef = event.m_criticCoef;
                posted.targetLife = event.m_targetLife;
                posted.heightDamageCoef = event.m_heightDamageCoef;
                posted.result = event.m_result;
            }
            m_events.push_back(posted);
        }

    private:
        std::vector<Posted>& m_events;
    };
    std::vector<Posted> m_events;
    Listener* m_listener;
};

// The first two outputs of the generator seeded with SEED, as percentage rolls; the generator is seeded again.
std::vector<float> RollsAfterSeed(int count)
{
    SfmtSeed(SEED);
    std::vector<float> rolls;
    // The remainder plus one gives whole rolls from 1 to 100; an output of 250, for example,
    // becomes 51.
    for (int i = 0; i < count; ++i)
        rolls.push_back(static_cast<float>(SfmtNext32() % 100 + 1));
    // Seeding again rewinds the stream, so the code under test draws the values just returned. It
    // also puts the draw count back to zero, which the tests that compare an absolute count rely
    // on.
    SfmtSeed(SEED);
    return rolls;
}

// Appends at the end without sorting; the tests add their rows in rising order of height
// difference.
void AddHeightRow(TNestedList<ArrayHeightBonus, GameDesignData::MAX_TABLE_ENTRIES>& rows, float difference,
                  float bonus)
{
    ArrayHeightBonus* row = rows.AppendNew();
    row->m_heightDiff = difference;
    row->m_bonus = bonus;
}

// An attacker with a sword (damage 12, accuracy 5, Force-linked, edge) against a defender 1.5 east, both with
// every characteristic at 10, real weapon slots, on flat ground in a fighting battle.
class WeaponSlotAttackTest : public testing::Test
{
protected:
    void SetUp() override
    {
        FillTestSword(m_sword, 12, 0.0f);
        m_sword.m_accuracy = 5.0f;
        m_sword.m_cooldown = 2.0f;
        FillTestBow(m_bow, 12, 0.0f, 0.0f);
        m_bow.m_accuracy = 5.0f;
        m_bow.m_linkedCharac = 2;
        m_arrow.m_constraintType = DataSheet_Projectile::CONSTRAINT_STRAIGHT;
        m_arrow.m_speed = 20.0f;
        m_bow.m_projectile = &m_arrow;

        GameDesignData& design = m_fixture.Design();
        // With the units' equal characteristics and the weapon's accuracy of 5, this gives a hit
        // chance of 55. Tests change the constant after Build, and the slot uses the new value at
        // its next roll.
        design.m_hitChanceConst = 50.0f;
        design.m_criticMulti = 2.0f;
        design.m_physicCriticConst = 0.0f;
        design.m_heightUnitValue = 1.0f;
        design.m_arrayHeightBonusHit.Clear();
        AddHeightRow(design.m_arrayHeightBonusHit, 0.0f, 0.0f);
        AddHeightRow(design.m_arrayHeightBonusHit, 1.0f, 10.0f);
        AddHeightRow(design.m_arrayHeightBonusHit, 3.0f, 20.0f);
        design.m_arrayHeightBonusDamage.Clear();
        // The damage table holds coefficients, not added percentages: its row for level ground is
        // 1, which leaves the damage unchanged.
        AddHeightRow(design.m_arrayHeightBonusDamage, 0.0f, 1.0f);
        AddHeightRow(design.m_arrayHeightBonusDamage, 2.0f, 1.5f);
        m_fixture.Build();
        m_fixture.Battle().ChangeState(new CStateBattleFight);
    }
    // The unit's record is handed over to the fixture, but the weapon stays a member of this test
    // and is only pointed to. Changing m_sword or m_bow later therefore affects units already
    // added.
    CActorUnit* AddUnit(std::int32_t warband, const char* name, DataSheet_Weapon* primary,
                        const Math::LocalVector3& at, std::int32_t slotType = CActorWeaponSlot::HAND_TO_HAND)
    {
        std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord(name);
        record->m_firstSlotPrimary = primary;
        record->m_firstSlotType = slotType;
        return m_fixture.AddUnit(warband, std::move(record), at);
    }
    CActorWeaponSlot& SlotOf(CActorUnit& unit)
    {
        auto* slot = dynamic_cast<CActorWeaponSlot*>(unit.GetCurrentWeaponSlot());
        EXPECT_NE(slot, nullptr);
        return *slot;
    }

    DataSheet_Weapon m_sword;
    DataSheet_Weapon m_bow;
    DataSheet_Projectile m_arrow;
    UnitBattleFixture m_fixture;
};

struct HeightCase
{
    const char* name;
    float ownerHeight;
    float bonus;
};

// The heights are the attacker's, with the defender on the ground, against rows (0, 0), (1, 10)
// and (3, 20). A height of 2 is halfway between the last two rows, so it gives 10 + 1/2 * 10 = 15.
// Outside the table the nearest row's bonus applies, hence 0 at -1 and 20 at 7.
const HeightCase HEIGHT_CASES[] = {
    {"DefenderAbove", -1.0f, 0.0f},  {"SameHeight", 0.0f, 0.0f},     {"HalfwayToTheSecondRow", 0.5f, 5.0f},
    {"OnAnInnerRow", 1.0f, 10.0f},   {"BetweenInnerRows", 2.0f, 15.0f}, {"AtTheLastRow", 3.0f, 20.0f},
    {"BeyondTheLastRow", 7.0f, 20.0f},
};

TEST_F(WeaponSlotAttackTest, TheHeightBonusTakesTheFirstRowForALowerAttackerAndInterpolatesDownFromTheLastRow)
{
    for (const HeightCase& c : HEIGHT_CASES)
    {
        CActorUnit* owner = AddUnit(0, "Unit_High", &m_sword, {0.0f, 0.0f, 0.0f});
        CActorUnit* defender = AddUnit(1, "Unit_Low", &m_sword, {1.0f, 0.0f, 0.0f});
        owner->SetPosition({0.0f, 0.0f, c.ownerHeight}, true);  // the warband puts new units on the ground
        EXPECT_FLOAT_EQ(ComputeHeightBonus(&SlotOf(*owner), defender, m_fixture.Design().m_arrayHeightBonusHit),
                        c.bonus)
            << c.name;
    }
    CActorUnit* owner = AddUnit(0, "Unit_High", &m_sword, {0.0f, 0.0f, 0.0f});
    owner->SetPosition({0.0f, 0.0f, 2.0f}, true);
    // Without a defender there is no height difference to look up, so the bonus is 0 even with the
    // attacker 2 up.
    EXPECT_FLOAT_EQ(ComputeHeightBonus(&SlotOf(*owner), nullptr, m_fixture.Design().m_arrayHeightBonusHit), 0.0f);
}

TEST_F(WeaponSlotAttackTest, AnEmptyHeightTableGivesZeroAndRowsOfOneDifferenceGiveTheLowerRowsBonus)
{
    CActorUnit* owner = AddUnit(0, "Unit_High", &m_sword, {0.0f, 0.0f, 0.0f});
    CActorUnit* defender = AddUnit(1, "Unit_Low", &m_sword, {1.0f, 0.0f, 0.0f});
    owner->SetPosition({0.0f, 0.0f, 1.5f}, true);
    TNestedList<ArrayHeightBonus, GameDesignData::MAX_TABLE_ENTRIES> rows;
    // An empty table returns the fallback argument, 0 by default. A caller looking up a damage
    // coefficient passes 1 instead, since 0 would wipe out the damage.
    EXPECT_EQ(ComputeHeightBonus(&SlotOf(*owner), defender, rows), 0.0f);
    EXPECT_EQ(ComputeHeightBonus(&SlotOf(*owner), defender, rows, 1.0f), 1.0f);  // a damage coefficient
    AddHeightRow(rows, 0.0f, 0.0f);
    AddHeightRow(rows, 1.0f, 4.0f);
    AddHeightRow(rows, 1.0f, 9.0f);
    AddHeightRow(rows, 5.0f, 30.0f);
    // 1.5 lies between the two rows at 1 and the row at 5: interpolated from the second row at 1.
    EXPECT_FLOAT_EQ(ComputeHeightBonus(&SlotOf(*owner), defender, rows), 9.0f + 0.5f / 4.0f * 21.0f);
    owner->SetPosition({0.0f, 0.0f, 1.0f}, true);  // exactly on the doubled row: the pair (1, 1) has no span
    EXPECT_FLOAT_EQ(ComputeHeightBonus(&SlotOf(*owner), defender, rows), 9.0f);
    // Without the row at 5, a difference of 1 is on the last row, so this takes the end-of-table
    // case rather than interpolation and must still give 9.
    rows.RemoveLast();
    EXPECT_FLOAT_EQ(ComputeHeightBonus(&SlotOf(*owner), defender, rows), 9.0f);  // at the last row
    // Just below the doubled row, the span runs from (0, 0) to the first row at 1, whose bonus is
    // 4, giving 3.996. The second row at 1 counts only from 1 upwards.
    owner->SetPosition({0.0f, 0.0f, 0.999f}, true);
    EXPECT_FLOAT_EQ(ComputeHeightBonus(&SlotOf(*owner), defender, rows), 0.999f * 4.0f);  // below both rows at 1
}

// Agility 10 + accuracy 5 - vivacity 10 + height 0 + constant 50: a chance of 55; the critic chance is
// agility + (chance - roll) / 4.
TEST_F(WeaponSlotAttackTest, ASwingDrawsItsHitThenItsCriticRollAndLogsBothEvenOnAMiss)
{
    CActorUnit* owner = AddUnit(0, "Unit_Attacker", &m_sword, {0.0f, 0.0f, 0.0f});
    CActorUnit* defender = AddUnit(1, "Unit_Defender", &m_sword, {1.5f, 0.0f, 0.0f});
    EXPECT_FLOAT_EQ(SlotOf(*owner).ComputeHitChance(defender), 55.0f);
    EXPECT_FLOAT_EQ(SlotOf(*owner).ComputeHitChance(nullptr), 65.0f);  // no defender's vivacity
    // The constants give chances of 55, 5, 25 and 90. Each pass seeds again, so the same two rolls
    // are held against four different chances.
    for (float constant : {50.0f, 0.0f, 20.0f, 85.0f})
    {
        m_fixture.Design().m_hitChanceConst = constant;
        const float chance = 5.0f + constant;  // within the clamp
        const std::vector<float> rolls = RollsAfterSeed(2);
        CEventHitChance event;
        float critic = 0.0f;
        const std::uint64_t before = SfmtGetDrawCount();
        const bool hit = SlotOf(*owner).RollHit(defender, &m_sword, critic, event);
        // The critic roll is drawn on a miss as well, so the stream moves on by two whatever the
        // outcome, and later draws do not shift with it.
        EXPECT_EQ(SfmtGetDrawCount() - before, 2u);
        EXPECT_EQ(hit, chance >= rolls[0]);
        EXPECT_EQ(event.m_hitChance, chance);
        EXPECT_EQ(event.m_hitRoll, rolls[0]);
        // A quarter of the margin between chance and roll moves the critic chance. With a chance
        // of 55, a roll of 35 gives 10 + 20 / 4 = 15, while a roll of 95 gives 10 - 40 / 4 = 0,
        // which is raised to 5.
        float criticChance = 10.0f + (chance - rolls[0]) * 0.25f;
        criticChance = criticChance >= 95.0f ? 95.0f : (criticChance <= 5.0f ? 5.0f : criticChance);
        EXPECT_FLOAT_EQ(event.m_criticChance, criticChance);
        EXPECT_EQ(event.m_criticRoll, rolls[1]);
        EXPECT_EQ(event.m_critic, criticChance >= rolls[1]);
        // The output is a damage coefficient, m_criticMulti on a critic and 1 otherwise, so it can
        // be multiplied in without a test.
        EXPECT_EQ(critic, event.m_critic ? 2.0f : 1.0f);
        EXPECT_EQ(event.m_weaponAccuracy, 5.0f);
    }
}

TEST_F(WeaponSlotAttackTest, TheHitChanceIsClampedToFiveAndNinetyFive)
{
    CActorUnit* owner = AddUnit(0, "Unit_Attacker", &m_sword, {0.0f, 0.0f, 0.0f});
    CActorUnit* defender = AddUnit(1, "Unit_Defender", &m_sword, {1.5f, 0.0f, 0.0f});
    // The unclamped chance is the constant plus 5: 90 lands exactly on 95, 89 gives 94, 200 would
    // give 205 and is cut to 95, and -99 would give -94 and is raised to 5.
    const struct
    {
        float constant;
        float logged;
    } cases[] = {{90.0f, 95.0f}, {89.0f, 89.0f + 5.0f}, {200.0f, 95.0f}, {0.0f, 5.0f}, {1.0f, 6.0f}, {-99.0f, 5.0f}};
    for (const auto& c : cases)
    {
        m_fixture.Design().m_hitChanceConst = c.constant;
        CEventHitChance event;
        float critic = 0.0f;
        SfmtSeed(SEED);
        SlotOf(*owner).RollHit(defender, &m_sword, critic, event);
        EXPECT_EQ(event.m_hitChance, c.logged) << c.constant;
        EXPECT_EQ(SlotOf(*owner).ComputeHitChance(defender), c.logged);
    }
}

TEST_F(WeaponSlotAttackTest, ADefenderInAgonyIsHitWithoutRollsOrCriticAndShowsAHundred)
{
    CActorUnit* owner = AddUnit(0, "Unit_Attacker", &m_sword, {0.0f, 0.0f, 0.0f});
    CActorUnit* defender = AddUnit(1, "Unit_Defender", &m_sword, {1.5f, 0.0f, 0.0f});
    defender->GetBattleComponent()->SetAgony();
    // With this constant an ordinary roll would have a chance of only 5, so the sure hit below
    // must come from the agony.
    m_fixture.Design().m_hitChanceConst = -500.0f;
    SfmtSeed(SEED);
    CEventHitChance event;
    float critic = 0.0f;
    EXPECT_TRUE(SlotOf(*owner).RollHit(defender, &m_sword, critic, event));
    EXPECT_EQ(SfmtGetDrawCount(), 0u);
    EXPECT_TRUE(event.m_targetInAgony);
    // The event keeps zeros for chance and roll because nothing was rolled, while ComputeHitChance
    // reports 100 for the same defender.
    EXPECT_EQ(event.m_hitChance, 0.0f);
    EXPECT_EQ(event.m_hitRoll, 0.0f);
    EXPECT_EQ(critic, 1.0f);
    EXPECT_EQ(SlotOf(*owner).ComputeHitChance(defender), 100.0f);
    EXPECT_TRUE(SlotOf(*owner).RollHit(nullptr, &m_sword, critic, event));  // no defender: a hit, no draw
    EXPECT_EQ(SfmtGetDrawCount(), 0u);
}

TEST_F(WeaponSlotAttackTest, ASpecialTriggersByItsPercentageOnlyWhileItsTimerIsZero)
{
    SfmtSeed(SEED);
    DataSheet_Weapon weapon;
    // Rolls run from 1 to 100, so 150 passes on any roll and 0 on none. The outcome is certain,
    // but a number is drawn all the same.
    weapon.m_launchProbaPercent = 150;
    EXPECT_TRUE(CActorWeaponSlot::RollSpecialTrigger(0.0f, &weapon));
    weapon.m_launchProbaPercent = 0;
    EXPECT_FALSE(CActorWeaponSlot::RollSpecialTrigger(0.0f, &weapon));
    EXPECT_EQ(SfmtGetDrawCount(), 2u);  // drawn either way
    weapon.m_launchProbaPercent = 100;
    // A running timer refuses before the draw, so even 100 percent fails and the count stays at 2.
    EXPECT_FALSE(CActorWeaponSlot::RollSpecialTrigger(0.5f, &weapon));
    EXPECT_EQ(SfmtGetDrawCount(), 2u);
    const std::vector<float> rolls = RollsAfterSeed(1);
    weapon.m_launchProbaPercent = 40;
    EXPECT_EQ(CActorWeaponSlot::RollSpecialTrigger(0.0f, &weapon), 40.0f >= rolls[0]);
}

TEST_F(WeaponSlotAttackTest, WeaponDamageScalesPhysicalTypesByHeightAndTakesTheLinkedCharacteristicAndCritic)
{
    CActorUnit* owner = AddUnit(0, "Unit_Attacker", &m_sword, {0.0f, 0.0f, 0.0f});
    CActorUnit* defender = AddUnit(1, "Unit_Defender", &m_sword, {1.5f, 0.0f, 0.0f});
    owner->GetRecord()->m_characForceGivenPoints = 3;  // Force 13: a term of 6
    // The armour factor depends on the damage type, so the expected value asks the defender for
    // type 1 here and for type 4 in the fire case below.
    const float armor = defender->GetArmorModifier(1, owner);
    CEventDamage event;
    const float damage = SlotOf(*owner).ComputeWeaponDamage(defender, &m_sword, 2.0f, 1.5f, &event);
    // The height coefficient multiplies only the weapon's 12, and the critic multiplies the whole
    // sum: (18 + 6) * 2 = 48 before armour. Scaling the linked term by height too would give 54.
    EXPECT_FLOAT_EQ(damage, (12.0f * 1.5f + 6.0f) * 2.0f * armor);
    EXPECT_EQ(event.m_weaponDamage, 12.0f);
    EXPECT_EQ(event.m_linkedCharacteristic, 13.0f);
    EXPECT_EQ(event.m_armorDamageModifier, armor);
    EXPECT_FLOAT_EQ(event.m_result, damage);
    m_sword.m_damageType = 4;  // fire ignores the height
    // The event is optional: null gives the damage without logging it. The height of 1.5 is passed
    // on purpose, to show that this type leaves it out.
    const float fire = SlotOf(*owner).ComputeWeaponDamage(defender, &m_sword, 1.0f, 1.5f, nullptr);
    EXPECT_FLOAT_EQ(fire, (12.0f + 6.0f) * defender->GetArmorModifier(4, owner));
    // The displayed figure takes no defender, so it has neither height, critic nor armour in it:
    // 12 + 6 = 18.
    EXPECT_FLOAT_EQ(SlotOf(*owner).ComputeDisplayedDamage(), 12.0f + 6.0f);
}

TEST_F(WeaponSlotAttackTest, AHandToHandHitDealsItsDamageAtOnceAndLogsNoBonusForTheFightsMinusOne)
{
    CActorUnit* owner = AddUnit(0, "Unit_Attacker", &m_sword, {0.0f, 0.0f, 0.0f});
    CActorUnit* defender = AddUnit(1, "Unit_Defender", &m_sword, {1.5f, 0.0f, 0.0f});
    m_fixture.Design().m_hitChanceConst = 500.0f;  // 95: the first roll of this seed hits
    // A multiplier of 1 makes the blow the same whether or not the second roll is a critic, so the
    // coefficient below is 1 either way.
    m_fixture.Design().m_criticMulti = 1.0f;
    const std::vector<float> rolls = RollsAfterSeed(2);
    // Guards the premise: if a change of seed made the first roll a miss, the test stops here
    // instead of failing further down for an unclear reason.
    ASSERT_LE(rolls[0], 95.0f);
    EventCopies<CEventHitChance> chances;
    EventCopies<CEventDamage> damages;
    const float life = defender->GetLife();
    // The fight's -1 stands for no second bonus, and the damage event must show 0 for it, not -1.
    EXPECT_TRUE(SlotOf(*owner).Attack(defender, -1.0f));
    ASSERT_EQ(chances.Events().size(), 1u);
    EXPECT_FALSE(chances.Events()[0].specialAttack);
    ASSERT_EQ(damages.Events().size(), 1u);
    const Posted& blow = damages.Events()[0];
    EXPECT_EQ(blow.secondBonus, 0.0f);
    EXPECT_EQ(blow.criticCoef, 1.0f);
    EXPECT_EQ(blow.targetLife, life);
    EXPECT_EQ(blow.heightDamageCoef, 1.0f);
    // The life falls by exactly the logged result, with no projectile step in between.
    EXPECT_FLOAT_EQ(defender->GetLife(), life - blow.result);
    EXPECT_EQ(SfmtGetDrawCount(), 3u);  // hit, critic, the special test
}

TEST_F(WeaponSlotAttackTest, ADistanceSlotShootsOnAMissTooButOnlyAHitCarriesTheBlow)
{
    CActorUnit* owner = AddUnit(0, "Unit_Archer", &m_bow, {0.0f, 0.0f, 0.0f}, CActorWeaponSlot::DISTANCE);
    CActorUnit* defender = AddUnit(1, "Unit_Defender", &m_sword, {8.0f, 0.0f, 0.0f});
    CActorProjectileManager& shots = *m_fixture.Battle().GetProjectileManager();
    // The chance is still 5 after the clamp, so the first shot may hit. The test takes the outcome
    // from Attack and words its later checks to fit either case.
    m_fixture.Design().m_hitChanceConst = -500.0f;  // 5
    SfmtSeed(SEED);
    const bool missed = !SlotOf(*owner).Attack(defender, -1.0f);
    ASSERT_EQ(shots.NumActive(), 1u);
    EXPECT_EQ(shots.GetActive(0)->HasCallBack(), !missed);
    EXPECT_EQ(shots.GetActive(0)->GetRecord(), &m_arrow);
    // The shot starts 1.5 above the archer, who stands at height 0.
    EXPECT_EQ(shots.GetActive(0)->GetPosition().z, 1.5f);
    m_fixture.Design().m_hitChanceConst = 500.0f;
    // Besides reading the roll, this rewinds the generator, so the second attack starts from a
    // roll known to hit.
    const std::vector<float> rolls = RollsAfterSeed(2);
    ASSERT_LE(rolls[0], 95.0f);
    EXPECT_TRUE(SlotOf(*owner).Attack(defender, 4.0f));
    ASSERT_EQ(shots.NumActive(), 2u);
    EXPECT_TRUE(shots.GetActive(1)->HasCallBack());

    // Opened only after both attacks, yet it sees their damage events, because a bow's damage is
    // worked out on arrival and not on launch.
    EventCopies<CEventDamage> damages;
    const float life = defender->GetLife();
    for (int i = 0; i < 20 && shots.NumActive() > 0; ++i)
        shots.Step(STEP);
    EXPECT_EQ(shots.NumActive(), 0u);
    // A missed shot flies and lands without a blow, so it posts no damage event. The last event
    // belongs to the second attack, whose bonus of 4 travelled with the shot.
    ASSERT_EQ(damages.Events().size(), missed ? 1u : 2u);
    EXPECT_EQ(damages.Events().back().secondBonus, 4.0f);
    EXPECT_LT(defender->GetLife(), life);
}

TEST_F(WeaponSlotAttackTest, AShotAtATargetThatDiesInFlightLandsOnTheBodyAndLogsTheBlowThatDoesNothing)
{
    CActorUnit* owner = AddUnit(0, "Unit_Archer", &m_bow, {0.0f, 0.0f, 0.0f}, CActorWeaponSlot::DISTANCE);
    CActorUnit* defender = AddUnit(1, "Unit_Defender", &m_sword, {8.0f, 0.0f, 0.0f});
    m_fixture.Design().m_hitChanceConst = 500.0f;
    const std::vector<float> rolls = RollsAfterSeed(2);
    ASSERT_LE(rolls[0], 95.0f);
    ASSERT_TRUE(SlotOf(*owner).Attack(defender, -1.0f));
    // The hit was already rolled at launch, so the death in between does not call it off: the shot
    // still lands and its callback still runs.
    defender->GetBattleComponent()->SetDead();
    // Read after SetDead, so the final comparison covers only what the landing does to the life.
    const float life = defender->GetLife();
    EventCopies<CEventDamage> damages;
    EventCopies<CEventTakeDamage> taken;
    CActorProjectileManager& shots = *m_fixture.Battle().GetProjectileManager();
    for (int i = 0; i < 20 && shots.NumActive() > 0; ++i)
        shots.Step(STEP);
    EXPECT_EQ(shots.NumActive(), 0u);
    EXPECT_EQ(damages.Events().size(), 1u);
    // The damage is computed and logged for the body, but it is never taken: no CEventTakeDamage
    // follows and the life stays as it was.
    EXPECT_TRUE(taken.Events().empty());
    EXPECT_EQ(defender->GetLife(), life);
}
}
