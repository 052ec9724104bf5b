/*
 * Checks the rules by which a unit accepts or refuses a skill: whether it may use it, aim it at a
 * unit or a point, and reach that target. Two tables drive CanUseSkill and CanTargetWithSkill, one
 * row per test, on a small scene of three units; a row alters an otherwise open skill, a unit or
 * the battle and gives the answer and the code expected. The posted codes are read back from a
 * journal. Plain tests cover ranges, ground points and missing arguments, and the last one follows
 * a weapon slot's skill through swaps and level-ups.
 */
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Combat/CActorWeaponSlot.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/Effects/CActorEffectManager.h"

#include "Common/Dt.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Evolution.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "Events/BattleFlowEvents.h"
#include "Support/BattleFixtures.h"
#include "Support/OrderJournal.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace
{
// Marks a row that expects no report, whatever the answer: a dead unit is refused and still has
// this code.
constexpr std::int32_t NO_CODE = 0;

// The journal's entries are compared as plain integers, so the enum values are turned into the
// same type.
std::int32_t Code(EFailedAction code)
{
    return static_cast<std::int32_t>(code);
}

// A unit skill any side may aim at, usable in a fight, free of cost.
DataSheet_Skill OpenSkill()
{
    DataSheet_Skill skill;
    skill.m_level = 1;
    // 2 is a skill aimed at a unit; tests below switch to 3 for a ground skill and 4 for one
    // without target.
    skill.m_usage = 2;
    skill.m_canTargetSelf = skill.m_canTargetAlly = skill.m_canTargetEnemy = true;
    skill.m_canBeUseOnFight = true;
    // 1 measures the range in a straight line; the value 2 used further down measures it along a
    // walking path.
    skill.m_rangeType = 1;
    return skill;
}

// Puts a lasting effect of the type against category 4 in force on the unit. The records outlive every battle.
void ApplyCounterEffect(CActorUnit& unit, std::int32_t type)
{
    // Indexed by the type itself, so a type must lie between 0 and 44. The rows use 29, which bars
    // the bearer from using skills of the category, and 28, which makes it immune to them. A
    // second call with the same type rewrites the same record.
    static DataSheet_Effect records[45];
    DataSheet_Effect& record = records[type];
    record.m_type = type;
    record.m_duration = 10.0f;
    record.m_counterMagicCategory = 4;
    unit.GetEffectManager()->CreateEffect(&record, nullptr, nullptr, nullptr, 1, false, false, false, false);
    // No battle step runs between here and the check, so the new effect is put in force by hand.
    unit.GetEffectManager()->FlushPendingChanges();
}

// A unit of warband 0 whose first slot holds a sword, with an ally 2 away and an enemy 10 away on flat ground;
// the battle fights (no exploration) and both controllers are local AIs, so reports are posted.
class SkillChecksTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_fixture.Build();
        m_unit = m_fixture.AddUnit(0, Armed("Unit_Checked"), {0.0f, 0.0f, 0.0f});
        m_ally = m_fixture.AddUnit(0, Armed("Unit_Ally"), {2.0f, 0.0f, 0.0f});
        m_enemy = m_fixture.AddUnit(1, Armed("Unit_Enemy"), {10.0f, 0.0f, 0.0f});
        m_fixture.Battle().ChangeState(new CStateBattleFight);
        // This is what makes the fight flag count: the row NotForAFightOutOfFight turns
        // exploration on again, and the same skill becomes usable.
        m_fixture.Battle().SetExploration(false);
    }
    std::unique_ptr<DataSheet_Unit> Armed(const char* name)
    {
        std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord(name);
        // All three units point at the one sword, so a test that changes its category or range
        // changes it for each of them, even after they were added.
        record->m_firstSlotPrimary = &m_sword;
        return record;
    }
    // The failure codes posted so far, in order.
    std::vector<std::int32_t> Codes() const
    {
        // Nothing clears the journal within a test, so the list holds the codes of every call made
        // so far, not just the last.
        std::vector<std::int32_t> codes;
        for (const OrderJournal::FailureEntry& entry : m_journal.Failures())
            codes.push_back(entry.code);
        return codes;
    }
    // Declared before the fixture and therefore destroyed after it, as the units' records point at
    // this sword.
    DataSheet_Weapon m_sword;
    OrderJournal m_journal;
    UnitBattleFixture m_fixture;
    CActorUnit* m_unit = nullptr;
    CActorUnit* m_ally = nullptr;
    CActorUnit* m_enemy = nullptr;
};

struct UseCase
{
    std::string name;
    // Receives the checked unit, the skill's record, the skill actor made from it and the battle,
    // so a row can break a rule at whichever of them holds the state.
    std::function<void(CActorUnit&, DataSheet_Skill&, CActorUnitSkill&, CActorBattle&)> setUp;
    bool usable;
    std::int32_t code;
};

// Some rows break two rules to fix their order: stun is reported before silence and disarming, and
// a barred category or a withdrawn skill before a mana cost of 1000. Life is cut to a whole number
// first: 10.9 pays a cost of 10 but not 11. A cost of 8 is within that, yet at level 3 with a
// multiplier of 1.5 it is refused.
const UseCase USE_CASES[] = {
    {"AnOpenSkillIsUsable", [](CActorUnit&, DataSheet_Skill&, CActorUnitSkill&, CActorBattle&) {}, true, NO_CODE},
    {"LifeCostAboveTheTruncatedLife", [](CActorUnit& u, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle&)
     { u.SetLife(10.9f); s.m_lifeCost = 11; }, false, Code(EFailedAction::NotEnoughLife)},
    {"LifeCostAtTheTruncatedLife", [](CActorUnit& u, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle&)
     { u.SetLife(10.9f); s.m_lifeCost = 10; }, true, NO_CODE},
    {"LifeCostGrowsWithTheLevel", [](CActorUnit& u, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle&)
     { u.SetLife(10.9f); s.m_lifeCost = 8; s.m_level = 3; s.m_lifeCostMulti = 1.5f; }, false,
     Code(EFailedAction::NotEnoughLife)},
    {"ManaCostAboveMana", [](CActorUnit&, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle&)
     { s.m_manaCost = 21; }, false, Code(EFailedAction::NotEnoughMana)},
    {"FaithCostAboveFaith", [](CActorUnit&, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle&)
     { s.m_faithCost = 41; }, false, Code(EFailedAction::NotEnoughFaith)},
    {"StaminaCostAboveStamina", [](CActorUnit&, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle&)
     { s.m_staminaCost = 31; }, false, Code(EFailedAction::NotEnoughStamina)},
    {"ANegativeCostCountsAsNone", [](CActorUnit&, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle&)
     { s.m_staminaCost = -500; s.m_level = 2; s.m_staminaCostMulti = 1.0f; }, true, NO_CODE},
    {"SilencedWithAMagicSkill", [](CActorUnit& u, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle&)
     { u.SetSilenced(true); s.m_isMagic = true; }, false, Code(EFailedAction::Silenced)},
    {"SilencedWithAWeaponSkill", [](CActorUnit& u, DataSheet_Skill&, CActorUnitSkill&, CActorBattle&)
     { u.SetSilenced(true); }, true, NO_CODE},
    {"DisarmedWithAWeaponSkill", [](CActorUnit& u, DataSheet_Skill&, CActorUnitSkill&, CActorBattle&)
     { u.GetCurrentWeaponSlot()->SetUsable(false); }, false, Code(EFailedAction::Disarmed)},
    {"DisarmedWithAMagicSkill", [](CActorUnit& u, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle&)
     { u.GetCurrentWeaponSlot()->SetUsable(false); s.m_isMagic = true; }, true, NO_CODE},
    {"StunnedAndSilenced", [](CActorUnit& u, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle&)
     { u.GetBattleComponent()->SetStun(); u.SetSilenced(true); s.m_isMagic = true; }, false,
     Code(EFailedAction::Stun)},
    {"StunnedAndDisarmed", [](CActorUnit& u, DataSheet_Skill&, CActorUnitSkill&, CActorBattle&)
     { u.GetBattleComponent()->SetStun(); u.GetCurrentWeaponSlot()->SetUsable(false); }, false,
     Code(EFailedAction::Stun)},
    {"CooldownRunning", [](CActorUnit&, DataSheet_Skill&, CActorUnitSkill& a, CActorBattle&)
     { a.StartCooldown(1000.0f); }, false, Code(EFailedAction::CooldownNotFinished)},
    {"NotForAFightDuringAFight", [](CActorUnit&, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle&)
     { s.m_canBeUseOnFight = false; }, false, Code(EFailedAction::CantUseSkillOnFight)},
    {"NotForAFightOutOfFight", [](CActorUnit&, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle& b)
     { s.m_canBeUseOnFight = false; b.SetExploration(true); }, true, NO_CODE},
    {"AChargeIsUsableInAFightWithoutTheFightFlag", [](CActorUnit& u, DataSheet_Skill& s, CActorUnitSkill&,
                                                      CActorBattle&)
     {
         s.m_canBeUseOnFight = false;
         // 3 makes the skill a charge. It skips the fight flag and the slot rule but has stricter
         // ones of its own: the next two rows refuse a rooted unit, and a disarmed one even with a
         // magic skill.
         s.m_behaviourTarget = 3;
         s.m_linkedToRangeSlot = true;  // nor is the slot rule applied
         u.GetWeaponSlot2()->SetUsable(false);
     }, true, NO_CODE},
    {"AChargeOfARootedUnit", [](CActorUnit& u, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle&)
     { s.m_behaviourTarget = 3; u.SetMobile(false); }, false, Code(EFailedAction::Root)},
    {"AChargeOfADisarmedUnitWithAMagicSkill", [](CActorUnit& u, DataSheet_Skill& s, CActorUnitSkill&,
                                                 CActorBattle&)
     { s.m_behaviourTarget = 3; s.m_isMagic = true; u.GetCurrentWeaponSlot()->SetUsable(false); }, false,
     Code(EFailedAction::Disarmed)},
    {"LinkedToTheRangeSlotThatIsUnusable", [](CActorUnit& u, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle&)
     { s.m_linkedToRangeSlot = true; u.GetWeaponSlot2()->SetUsable(false); }, false, Code(EFailedAction::WrongWeaponSlot)},
    {"LinkedToTheHandSlotThatIsUnusable", [](CActorUnit& u, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle&)
     { s.m_linkedToHandSlot = true; s.m_isMagic = true; u.GetWeaponSlot1()->SetUsable(false); }, false,
     Code(EFailedAction::WrongWeaponSlot)},
    {"AnInterdictedCategory", [](CActorUnit& u, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle&)
     { ApplyCounterEffect(u, 29); s.m_category = 4; s.m_manaCost = 1000; }, false,
     Code(EFailedAction::SkillCatInterdict)},
    {"AnotherCategoryThanTheInterdictedOne", [](CActorUnit& u, DataSheet_Skill& s, CActorUnitSkill&, CActorBattle&)
     { ApplyCounterEffect(u, 29); s.m_category = 5; }, true, NO_CODE},
    {"AWithdrawnSlotSkillBeforeItsCost", [](CActorUnit&, DataSheet_Skill& s, CActorUnitSkill& a, CActorBattle&)
     { a.SetWithdrawn(true); s.m_manaCost = 1000; }, false, Code(EFailedAction::WrongWeaponSlot)},
    {"ADeadUnitIsRefusedWithoutAReport", [](CActorUnit& u, DataSheet_Skill&, CActorUnitSkill&, CActorBattle&)
     { u.GetBattleComponent()->SetDead(); }, false, NO_CODE},
    {"AUnitInAgonyIsRefusedWithoutAReport", [](CActorUnit& u, DataSheet_Skill& s, CActorUnitSkill&,
                                               CActorBattle&)
     { u.GetBattleComponent()->SetAgony(); s.m_manaCost = 1000; }, false, NO_CODE},
};

// Googletest builds a new fixture for each row, so a stunned unit or a posted code doesn't carry
// over to the next.
class CanUseSkillTest : public SkillChecksTest, public testing::WithParamInterface<UseCase>
{
};

TEST_P(CanUseSkillTest, TheFirstFailingRuleGivesTheReportedCode)
{
    const UseCase& c = GetParam();
    DataSheet_Skill record = OpenSkill();
    CActorUnitSkill skill(false);
    skill.Init(m_unit, &record);
    // Runs after Init, so a row can start a cooldown or withdraw an actor that already belongs to
    // the unit; changes to the record must count as well, since the actor was given its address.
    c.setUp(*m_unit, record, skill, m_fixture.Battle());
    // The silent call has to come first: once the reporting call has posted a code, an empty
    // journal could no longer prove silence.
    EXPECT_EQ(m_unit->CanUseSkill(&skill, false), c.usable);
    EXPECT_TRUE(Codes().empty());  // without report nothing is posted
    EXPECT_EQ(m_unit->CanUseSkill(&skill, true), c.usable);
    // The whole list is compared, so a unit that breaks several rules must post one code and stop
    // there.
    const std::vector<std::int32_t> codes = Codes();
    if (c.code == NO_CODE)
        EXPECT_TRUE(codes.empty());
    else
        EXPECT_EQ(codes, std::vector<std::int32_t>{c.code});
}

// The row names become test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(CActorUnitSkillChecks, CanUseSkillTest, testing::ValuesIn(USE_CASES),
                         [](const auto& info) { return info.param.name; });

// Covers both ways to have no skill: no actor at all, and an actor initialised with a null record.
// Unlike the target and ground checks, CanUseSkill posts nothing here.
TEST_F(SkillChecksTest, NoSkillActorOrNoRecordIsRefusedWithoutAReport)
{
    CActorUnitSkill empty(false);
    empty.Init(m_unit, nullptr);
    EXPECT_FALSE(m_unit->CanUseSkill(nullptr, true));
    EXPECT_FALSE(m_unit->CanUseSkill(&empty, true));
    EXPECT_TRUE(Codes().empty());
}

TEST_F(SkillChecksTest, AUnitOfARemoteControllerIsRefusedWithoutAReport)
{
    m_fixture.Battle().SetExploration(true);
    DataSheet_Skill record = OpenSkill();
    // A local unit would be refused with a report for this cost; the empty journal shows that the
    // remote unit's refusal stays silent.
    record.m_manaCost = 1000;
    CActorUnitSkill skill(false);
    skill.Init(m_enemy, &record);
    // The replay controller takes the place of the local AI after the skill is bound, so the check
    // must look at the warband's present controller.
    m_enemy->GetWarband()->SetController(std::make_unique<CActorControllerReplay>());
    EXPECT_FALSE(m_enemy->CanUseSkill(&skill, true));
    EXPECT_TRUE(Codes().empty());
}

struct TargetCase
{
    std::string name;
    // Takes the record and the target; a row without target gets the enemy instead, so the
    // reference is valid.
    std::function<void(DataSheet_Skill&, CActorUnit&)> setUp;
    int target;  // 0 none, 1 self, 2 the ally, 3 the enemy
    bool allowed;
    std::int32_t code;
};

const TargetCase TARGET_CASES[] = {
    {"AnEnemy", [](DataSheet_Skill&, CActorUnit&) {}, 3, true, NO_CODE},
    {"ASkillWithoutTargetTakesAny", [](DataSheet_Skill& s, CActorUnit&)
     { s.m_usage = 4; s.m_canTargetEnemy = false; }, 0, true, NO_CODE},
    {"AGroundSkill", [](DataSheet_Skill& s, CActorUnit&) { s.m_usage = 3; }, 3, false,
     Code(EFailedAction::GroundSkill)},
    {"NoTarget", [](DataSheet_Skill&, CActorUnit&) {}, 0, false, Code(EFailedAction::NeedTarget)},
    {"SelfWithoutTheSelfFlag", [](DataSheet_Skill& s, CActorUnit&) { s.m_canTargetSelf = false; }, 1, false,
     Code(EFailedAction::CantTargetSelf)},
    {"SelfIsAnAlly", [](DataSheet_Skill& s, CActorUnit&) { s.m_canTargetAlly = false; }, 1, false,
     Code(EFailedAction::CantTargetAlly)},
    {"AnAllyWithoutTheAllyFlag", [](DataSheet_Skill& s, CActorUnit&) { s.m_canTargetAlly = false; }, 2, false,
     Code(EFailedAction::CantTargetAlly)},
    {"AnEnemyWithoutTheEnemyFlag", [](DataSheet_Skill& s, CActorUnit&) { s.m_canTargetEnemy = false; }, 3, false,
     Code(EFailedAction::CantTargetEnemy)},
    {"ATargetInAgonyWithoutTheKnockedOutFlag", [](DataSheet_Skill&, CActorUnit& t)
     { t.GetBattleComponent()->SetAgony(); }, 3, false, Code(EFailedAction::CantTargetKO)},
    {"ATargetInAgonyWithTheKnockedOutFlag", [](DataSheet_Skill& s, CActorUnit& t)
     { s.m_canTargetUnitKO = true; t.GetBattleComponent()->SetAgony(); }, 3, true, NO_CODE},
    {"ADeadTarget", [](DataSheet_Skill& s, CActorUnit& t)
     { s.m_canTargetUnitKO = true; t.GetBattleComponent()->SetDead(); }, 3, false,
     Code(EFailedAction::TargetAgonyOrDead)},
    {"WithinTheStraightMinimum", [](DataSheet_Skill& s, CActorUnit&) { s.m_rangeMin = 9.5f; }, 3, false,
     Code(EFailedAction::TargetTooClose)},
    {"BeyondTheStraightMinimum", [](DataSheet_Skill& s, CActorUnit&) { s.m_rangeMin = 8.5f; }, 3, true, NO_CODE},
    // Flat ground has no walking mesh: no path, so nothing is near along the ground.
    {"WithinTheWalkingMinimumWithoutAPath", [](DataSheet_Skill& s, CActorUnit&)
     { s.m_rangeType = 2; s.m_rangeMin = 9.5f; }, 3, true, NO_CODE},
    {"AnImmuneTarget", [](DataSheet_Skill& s, CActorUnit& t) { ApplyCounterEffect(t, 28); s.m_category = 4; }, 3,
     false, Code(EFailedAction::TargetImmun)},
    {"ATargetImmuneToAnotherCategory", [](DataSheet_Skill& s, CActorUnit& t)
     { ApplyCounterEffect(t, 28); s.m_category = 5; }, 3, true, NO_CODE},
    {"AChargeWithoutAPath", [](DataSheet_Skill& s, CActorUnit&) { s.m_behaviourTarget = 3; }, 3, false,
     Code(EFailedAction::CantReachTarget)},
};

class CanTargetWithSkillTest : public SkillChecksTest, public testing::WithParamInterface<TargetCase>
{
};

TEST_P(CanTargetWithSkillTest, TheFirstFailingRuleGivesTheReportedCode)
{
    const TargetCase& c = GetParam();
    DataSheet_Skill record = OpenSkill();
    // The order must match the numbers in TargetCase::target: 0 none, 1 the unit itself, 2 the
    // ally, 3 the enemy.
    CActorUnit* targets[] = {nullptr, m_unit, m_ally, m_enemy};
    CActorUnit* target = targets[c.target];
    c.setUp(record, target != nullptr ? *target : *m_enemy);
    // Silent call first, as in CanUseSkillTest, while the journal is still empty.
    EXPECT_EQ(m_unit->CanTargetWithSkill(&record, target, false), c.allowed);
    EXPECT_TRUE(Codes().empty());
    EXPECT_EQ(m_unit->CanTargetWithSkill(&record, target, true), c.allowed);
    const std::vector<std::int32_t> codes = Codes();
    if (c.code == NO_CODE)
        EXPECT_TRUE(codes.empty());
    else
        EXPECT_EQ(codes, std::vector<std::int32_t>{c.code});
}

INSTANTIATE_TEST_SUITE_P(CActorUnitSkillChecks, CanTargetWithSkillTest, testing::ValuesIn(TARGET_CASES),
                         [](const auto& info) { return info.param.name; });

// Both calls post the bare code 1, one entry each, where CanUseSkill with a null skill posts
// nothing.
TEST_F(SkillChecksTest, WithoutASkillTheTargetAndGroundChecksReportCodeOne)
{
    EXPECT_FALSE(m_unit->CanTargetWithSkill(nullptr, m_enemy, true));
    EXPECT_FALSE(m_unit->CanUseSkillOnGround(nullptr, {1.0f, 0.0f, 0.0f}, true));
    EXPECT_EQ(Codes(), (std::vector<std::int32_t>{1, 1}));
}

TEST_F(SkillChecksTest, TheGroundCheckTakesGroundSkillsOutsideTheirMinimumAndSkillsWithoutTarget)
{
    DataSheet_Skill record = OpenSkill();
    EXPECT_FALSE(m_unit->CanUseSkillOnGround(&record, {5.0f, 0.0f, 0.0f}, true));  // a unit skill
    // A skill without target is accepted on the ground as well, where the unit skill just before
    // was refused for want of a target.
    record.m_usage = 4;
    EXPECT_TRUE(m_unit->CanUseSkillOnGround(&record, {5.0f, 0.0f, 0.0f}, true));
    record.m_usage = 3;
    record.m_rangeMin = 4.0f;  // the unit's radius 0.5 counts: the reach is 4.5
    EXPECT_FALSE(m_unit->CanUseSkillOnGround(&record, {4.4f, 0.0f, 0.0f}, true));
    EXPECT_TRUE(m_unit->CanUseSkillOnGround(&record, {4.6f, 0.0f, 0.0f}, true));
    record.m_rangeType = 2;  // no walking mesh on flat ground: no path, never too close
    EXPECT_TRUE(m_unit->CanUseSkillOnGround(&record, {1.0f, 0.0f, 0.0f}, true));
    // Two entries for five calls: the unit skill and the point at 4.4. The accepted calls add
    // nothing although they ask for a report.
    EXPECT_EQ(Codes(), (std::vector<std::int32_t>{Code(EFailedAction::NeedTarget),
                                                  Code(EFailedAction::TargetTooClose)}));
}

// The enemy is 10 away: centre to centre 9 beyond both radii of 0.5.
TEST_F(SkillChecksTest, TheTargetRangeHasAnUpperAndALowerLimitAndZeroMeansNone)
{
    DataSheet_Skill record = OpenSkill();
    EXPECT_TRUE(m_unit->IsTargetInSkillRange(&record, m_enemy, 0.0f));  // both limits 0
    // The gap of 9 is just over 8.9. A margin of 0.2 moves the limit to 9.1, which covers it.
    record.m_rangeMax = 8.9f;
    EXPECT_FALSE(m_unit->IsTargetInSkillRange(&record, m_enemy, 0.0f));
    EXPECT_TRUE(m_unit->IsTargetInSkillRange(&record, m_enemy, 0.2f));  // the margin widens the reach
    record.m_rangeMax = 9.1f;
    EXPECT_TRUE(m_unit->IsTargetInSkillRange(&record, m_enemy, 0.0f));
    // The upper limit of 9.1 still admits the gap of 9, so the refusal comes from the lower limit
    // alone.
    record.m_rangeMin = 9.05f;
    EXPECT_FALSE(m_unit->IsTargetInSkillRange(&record, m_enemy, 0.0f));
    // Walking range: too close only when also nearer along the ground, and no path joins them here; the upper
    // limit needs the path as well.
    record.m_rangeType = 2;
    record.m_rangeMax = 0.0f;
    EXPECT_TRUE(m_unit->IsTargetInSkillRange(&record, m_enemy, 0.0f));
    record.m_rangeMin = 0.0f;
    // 20 is well above the gap of 9, so the refusal can only come from the missing path.
    record.m_rangeMax = 20.0f;
    EXPECT_FALSE(m_unit->IsTargetInSkillRange(&record, m_enemy, 0.0f));
    EXPECT_FALSE(m_unit->IsTargetInSkillRange(nullptr, m_enemy, 0.0f));
    EXPECT_FALSE(m_unit->IsTargetInSkillRange(&record, nullptr, 0.0f));
}

TEST_F(SkillChecksTest, ASkillOnTheWeaponsRangeUsesTheBowsRangeOrTheHandToHandRadius)
{
    DataSheet_Skill record = OpenSkill();
    record.m_useEquipedWeaponRange = true;
    record.m_rangeMax = 1.0f;  // not read for a weapon-range skill
    // Category 1 is a hand-to-hand weapon: its reach is the design data's radius of 1.5, which
    // covers the ally's gap of 1 but not the enemy's 9.
    m_sword.m_weaponCat = 1;
    m_fixture.Design().m_handToHandRadius = 1.5f;
    EXPECT_TRUE(m_unit->IsTargetInSkillRange(&record, m_ally, 0.0f));  // 1 beyond the radii
    EXPECT_FALSE(m_unit->IsTargetInSkillRange(&record, m_enemy, 0.0f));
    // Category 2 reaches as far as the weapon's own range, so against the enemy's gap of 9 a range
    // of 9.5 is enough and 8.5 is not.
    m_sword.m_weaponCat = 2;
    m_sword.m_range = 9.5f;
    EXPECT_TRUE(m_unit->IsTargetInSkillRange(&record, m_enemy, 0.0f));
    m_sword.m_range = 8.5f;
    EXPECT_FALSE(m_unit->IsTargetInSkillRange(&record, m_enemy, 0.0f));
    record.m_rangeMin = 1.5f;  // the lower limit still holds
    m_sword.m_range = 9.5f;
    EXPECT_FALSE(m_unit->IsTargetInSkillRange(&record, m_ally, 0.0f));
}

TEST_F(SkillChecksTest, TheGroundRangeAcceptsSkillsWithoutTargetAndTestsTheWeaponsRangeForEveryWeapon)
{
    DataSheet_Skill record = OpenSkill();
    record.m_usage = 3;
    // A point has no radius, so just the unit's own 0.5 is added: the reach is 3.5, between the
    // two points tried.
    record.m_rangeMax = 3.0f;
    EXPECT_TRUE(m_unit->IsGroundInSkillRange(&record, {3.4f, 0.0f, 0.0f}, 0.0f));
    EXPECT_FALSE(m_unit->IsGroundInSkillRange(&record, {3.6f, 0.0f, 0.0f}, 0.0f));
    // Without a target there is no distance to test, so even 30 away passes with a maximum of 3.
    record.m_usage = 4;
    EXPECT_TRUE(m_unit->IsGroundInSkillRange(&record, {30.0f, 0.0f, 0.0f}, 0.0f));
    record.m_usage = 3;
    record.m_useEquipedWeaponRange = true;
    m_sword.m_weaponCat = 1;  // even a hand-to-hand weapon reaches its own range only
    // With the radius the reach is 5.5. That 5.4 passes also shows that the record's maximum of 3,
    // still set, isn't read for a weapon-range skill.
    m_sword.m_range = 5.0f;
    EXPECT_TRUE(m_unit->IsGroundInSkillRange(&record, {5.4f, 0.0f, 0.0f}, 0.0f));
    EXPECT_FALSE(m_unit->IsGroundInSkillRange(&record, {5.6f, 0.0f, 0.0f}, 0.0f));
    // The point lies right under the unit, so nothing but the missing skill can refuse it.
    EXPECT_FALSE(m_unit->IsGroundInSkillRange(nullptr, {0.0f, 0.0f, 0.0f}, 0.0f));
}

// The active skill of the second slot's evolution serves while that slot is in hand: swapped away, its actor keeps
// its place and cooldown but is refused; swapped back, the same actor serves again; a level-up keeps it as it is,
// and once the unit's own skill evolutions give it too, no swap takes it away.
TEST_F(SkillChecksTest, ASecondSlotsActiveSkillServesOnlyWhileTheSlotIsInHand)
{
    DataSheet_Skill volley = OpenSkill();
    DataSheet_Weapon bow;
    std::unique_ptr<DataSheet_Unit> record = Armed("Unit_Archer");
    record->m_secondSlotPrimary = &bow;
    DataSheet_EquipmentEvo* evolution = record->m_slot2Evolution.AppendNew();
    evolution->m_state = 3;  // any value but open and left: the right skill
    evolution->m_rightSkill = &volley;
    // Gives the same record as the second slot does, so that at level 4 the unit earns for itself
    // the skill it had through the slot.
    DataSheet_SkillEvolution atLevelFour;
    atLevelFour.m_unlockLvl = 4;
    atLevelFour.m_internalUnlockIndex = 1;
    atLevelFour.m_skills.InsertAt(0, &volley);
    record->m_skillEvo.InsertAt(0, &atLevelFour);
    // The gains of 150, 1000 and 20000 given below each pass one threshold and stop short of the
    // next: 150 clears 100 but not 1000, which makes level 2.
    m_fixture.Design().m_xpArray.InsertAt(0, 100);
    m_fixture.Design().m_xpArray.InsertAt(1, 1000);
    m_fixture.Design().m_xpArray.InsertAt(2, 10000);
    m_fixture.Design().m_xpArray.InsertAt(3, 100000);
    CActorUnit* archer = m_fixture.AddUnit(0, std::move(record), {0.0f, 4.0f, 0.0f});
    ASSERT_TRUE(archer->IsFirstSlotCurrent());
    // The second slot's skill isn't added until that slot is first taken in hand.
    ASSERT_EQ(archer->GetSkillCount(), 0u);

    archer->ChangeWeaponSlot(false);
    ASSERT_EQ(archer->GetSkillCount(), 1u);
    // Kept for the rest of the test: comparing it with GetSkill(0) later shows that the actor
    // itself was kept, not replaced by a new one for the same record.
    CActorUnitSkill* skill = archer->GetSkill(0);
    ASSERT_EQ(skill->GetSkill(), &volley);
    EXPECT_TRUE(archer->CanUseSkill(skill, true));
    skill->StartCooldown(3000.0f);

    archer->ChangeWeaponSlot(true);
    // The withdrawn actor stays in the list, so a count or an index doesn't tell whether a skill
    // can be used; CanUseSkill does.
    ASSERT_EQ(archer->GetSkillCount(), 1u);
    EXPECT_EQ(archer->GetSkill(0), skill);
    skill->ClearCooldown();  // even ready, it is not the unit's now
    EXPECT_FALSE(archer->CanUseSkill(skill, true));
    EXPECT_EQ(Codes(), std::vector<std::int32_t>{Code(EFailedAction::WrongWeaponSlot)});
    // A level-up in the first slot keeps it withdrawn.
    m_fixture.Warband(0).GiveXp(archer, 150.0f);
    ASSERT_EQ(archer->GetRecord()->m_level, 2);
    ASSERT_EQ(archer->GetSkillCount(), 1u);
    EXPECT_EQ(archer->GetSkill(0), skill);
    EXPECT_FALSE(archer->CanUseSkill(skill, false));

    // Started and stepped while the slot is away: the cooldown runs on for a withdrawn skill, and
    // 3000 less 1000 leaves the 2000 expected after the swap.
    skill->StartCooldown(3000.0f);
    skill->Step(Common::Dt(1000));
    archer->ChangeWeaponSlot(false);
    ASSERT_EQ(archer->GetSkillCount(), 1u);
    EXPECT_EQ(archer->GetSkill(0), skill);
    EXPECT_FLOAT_EQ(skill->GetCooldown(), 2000.0f);
    EXPECT_FALSE(archer->CanUseSkill(skill, true));
    // Just the last entry is read, because the journal still holds the wrong-slot code from the
    // first swap.
    EXPECT_EQ(Codes().back(), Code(EFailedAction::CooldownNotFinished));
    skill->Step(Common::Dt(2000));
    EXPECT_TRUE(archer->CanUseSkill(skill, true));

    // A level-up in the second slot keeps it usable, cooldown and all.
    skill->StartCooldown(500.0f);
    // This time the second slot is in hand. The running 500 must survive the level-up, and the
    // step of 500 after it ends the cooldown exactly.
    m_fixture.Warband(0).GiveXp(archer, 1000.0f);
    ASSERT_EQ(archer->GetRecord()->m_level, 3);
    ASSERT_EQ(archer->GetSkillCount(), 1u);
    EXPECT_EQ(archer->GetSkill(0), skill);
    EXPECT_FLOAT_EQ(skill->GetCooldown(), 500.0f);
    skill->Step(Common::Dt(500));
    EXPECT_TRUE(archer->CanUseSkill(skill, true));
    // Neither the swaps nor the level-ups so far have set an actor aside to make room for another.
    EXPECT_EQ(archer->GetRetiredSkillCount(), 0u);

    // Level 4 in the first slot: the evolution takes the withdrawn actor as the unit's own.
    archer->ChangeWeaponSlot(true);
    // Shows the skill still refused just before the level-up, so its return can only be due to the
    // evolution at level 4.
    ASSERT_FALSE(archer->CanUseSkill(skill, false));
    m_fixture.Warband(0).GiveXp(archer, 20000.0f);
    ASSERT_EQ(archer->GetRecord()->m_level, 4);
    // The evolution must not add a second actor for a record that the unit already has one for.
    ASSERT_EQ(archer->GetSkillCount(), 1u);
    EXPECT_EQ(archer->GetSkill(0), skill);
    EXPECT_TRUE(archer->CanUseSkill(skill, true));
    // Leaving the second slot is what withdrew the skill earlier; after a swap there and back it
    // must now stay usable, as it belongs to the unit.
    archer->ChangeWeaponSlot(false);
    archer->ChangeWeaponSlot(true);
    EXPECT_EQ(archer->GetSkillCount(), 1u);
    EXPECT_TRUE(archer->CanUseSkill(skill, true));
}
}
