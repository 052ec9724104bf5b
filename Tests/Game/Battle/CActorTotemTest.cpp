/*
 * Summons totems by applying a skill hit and follows them from their creation through ageing and
 * expiry to their deletion. Two loops share the work: UpdateTotems ages a totem, marks it expired
 * and then asks for its death, while the warband's steps carry out that death and free the unit's
 * slot. The tests also check that a full list or a skill without a unit record summons nothing,
 * and that a totem whose index does not fit into a one-byte unit reference cannot be confused with
 * another unit in commands.
 */
#include "Battle/CActorTotem.h"

#include "Battle/CActorArea.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/UnitRef.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/CActorWarband.h"
#include "Combat/SkillLaunch.h"

#include "Common/Dt.h"
#include "Support/BattleFixtures.h"
#include "Support/SkillFixtures.h"

#include <gtest/gtest.h>

namespace
{
const Common::Dt STEP(50);

class TotemTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fixture.Build();
        summoner = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Summoner"), {0.0f, 0.0f, 0.0f});
        skill = records.Skill("Skill_Totem");
        skill->m_behaviourTarget = SKILL_BEHAVIOUR_TOTEM;
        // A plain pointer; the test class keeps ownership of the record from which the totems are
        // built.
        skill->m_unitSheet = totemRecord.get();
    }
    // A skill hit returns nothing, so the new totem is found through the count: if it grows from 1
    // to 2, the new one is at place 1. Null means that the hit summoned nothing.
    CActorTotem* Summon(const Math::LocalVector3& point)
    {
        const std::uint32_t before = fixture.Battle().GetTotemCount();
        ApplySkillHit(MakeSkillCast(*skill), summoner, nullptr, point, false);
        return fixture.Battle().GetTotemCount() > before ? fixture.Battle().GetTotem(before) : nullptr;
    }

    // The records are declared before the fixture so that they outlive the units built from them.
    SkillRecords records;
    std::unique_ptr<DataSheet_Unit> totemRecord = MakeTestUnitRecord("Unit_Totem");
    UnitBattleFixture fixture;
    CActorUnit* summoner = nullptr;
    DataSheet_Skill* skill = nullptr;
};

TEST_F(TotemTest, ATotemIsAnActiveUnitOfItsSummonersWarbandAtThePoint)
{
    skill->m_duration = 3.0f;
    CActorTotem* totem = Summon({5.0f, 2.0f, 0.0f});
    ASSERT_NE(totem, nullptr);
    EXPECT_TRUE(totem->IsTotem());
    EXPECT_EQ(totem->GetSummoner(), summoner);
    EXPECT_EQ(totem->GetWarband(), summoner->GetWarband());
    EXPECT_TRUE(fixture.Warband(0).IsActive(totem));
    EXPECT_EQ(fixture.Warband(0).GetUnitByIndex(totem->GetIndex()), totem);
    EXPECT_EQ(totem->GetPosition().x, 5.0f);
    EXPECT_EQ(totem->GetLifetime(), 3.0f);
    EXPECT_FALSE(totem->IsScripted());

    skill->m_unitSheet = nullptr;  // nothing to build: no totem
    EXPECT_EQ(Summon({5.0f, 2.0f, 0.0f}), nullptr);
    EXPECT_EQ(fixture.Battle().GetTotemCount(), 1u);
}

TEST_F(TotemTest, TheBattleAgesTotemsOnlyAndAPermanentOneNeverExpires)
{
    skill->m_duration = 0.2f;
    CActorTotem* totem = Summon({5.0f, 0.0f, 0.0f});
    // Set after the first summon, which keeps its own lifetime: the hit settles whether a totem is
    // permanent, not a later change to the skill.
    skill->m_endlessTotem = true;
    CActorTotem* permanent = Summon({6.0f, 0.0f, 0.0f});
    ASSERT_NE(totem, nullptr);
    ASSERT_NE(permanent, nullptr);
    for (int i = 0; i < 4; ++i)
        fixture.Battle().UpdateTotems(STEP);
    // Four steps of 50 ms bring the age to exactly the 0.2 s lifetime, which is not yet expiry;
    // the fifth step goes past it.
    EXPECT_FLOAT_EQ(totem->GetElapsed(), 0.2f);
    EXPECT_FALSE(totem->IsExpired());
    fixture.Battle().UpdateTotems(STEP);
    EXPECT_TRUE(totem->IsExpired());
    for (int i = 0; i < 50; ++i)
        fixture.Battle().UpdateTotems(STEP);
    EXPECT_FALSE(permanent->IsExpired());
    EXPECT_EQ(permanent->GetElapsed(), 0.0f);
}

TEST_F(TotemTest, ATotemOfLifetimeZeroExpiresThenIsKilledAndLeavesItsAreasWhenItsWarbandDeletesIt)
{
    CActorTotem* totem = Summon({5.0f, 0.0f, 0.0f});
    ASSERT_NE(totem, nullptr);
    // Kept as a number because the totem pointer is no longer valid once the warband has deleted
    // the unit.
    const std::uint8_t index = totem->GetIndex();
    CActorArea area(&fixture.Battle());
    // The totem is both the unit the area is attached to and a unit inside it, so the area holds
    // it in three places that must let go of it.
    area.SetShape(std::make_unique<CAreaCircle>(Math::LocalVector3{5.0f, 0.0f, 0.0f}, 2.0f), totem, true, true, true);
    ASSERT_EQ(area.GetTotems().Count(), 1u);
    ASSERT_EQ(area.GetUnits().Count(), 1u);

    CActorBattle& battle = fixture.Battle();
    // The first update only marks the totem as expired; the second drops it from the battle's list
    // and asks for its death.
    battle.UpdateTotems(STEP);
    EXPECT_TRUE(totem->IsExpired());
    EXPECT_FALSE(totem->IsDeathPending());
    battle.UpdateTotems(STEP);
    EXPECT_EQ(battle.GetTotemCount(), 0u);
    EXPECT_TRUE(totem->IsDeathPending());

    // Dead, fallen, and deleted by its warband once the respawn time has run out: the area steps all along.
    for (int i = 0; i < 260 && fixture.Warband(0).GetUnitByIndex(index) != nullptr; ++i)
    {
        // The loop ends as soon as the slot is empty. The limit of 260 steps, 13 s of battle time,
        // keeps a totem that stays from hanging the test.
        fixture.StepWarbands(1);
        area.Step(STEP);
        battle.UpdateTotems(STEP);
    }
    EXPECT_EQ(fixture.Warband(0).GetUnitByIndex(index), nullptr);
    EXPECT_EQ(area.GetTotems().Count(), 0u);
    EXPECT_EQ(area.GetUnits().Count(), 0u);
    EXPECT_EQ(area.GetAttached(), nullptr);
    // One more step after the deletion shows that the area no longer reaches for the totem.
    area.Step(STEP);
}

TEST_F(TotemTest, AFullTotemListSummonsNoMore)
{
    skill->m_endlessTotem = true;
    for (std::uint32_t i = 0; i < CActorBattle::MAX_TOTEMS; ++i)
        ASSERT_NE(Summon({50.0f + static_cast<float>(i), 0.0f, 0.0f}), nullptr);
    // Taken with the list full: a refused summon must not leave a unit behind in the warband
    // either.
    const std::uint32_t units = fixture.Warband(0).NumUnits();
    EXPECT_EQ(Summon({0.0f, 5.0f, 0.0f}), nullptr);
    EXPECT_EQ(fixture.Warband(0).NumUnits(), units);
}

// A byte names units 0 to 31 only: the 33rd unit of a warband must not be reached as unit 1 by a peer or a replay.
TEST_F(TotemTest, ATotemSummonedAsUnit32HasNoReferenceAndCommandsOnItAreNotFiledOrLoseTheirTarget)
{
    skill->m_endlessTotem = true;
    // The summoner is unit 0 and the fillers are units 1 to 31, so the totem gets index 32, the
    // first that a reference cannot hold.
    std::vector<CActorUnit*> units{summoner};
    for (int i = 1; i < 32; ++i)
        units.push_back(fixture.AddUnit(0, MakeArmedTestUnitRecord("Unit_Filler"), {0.0f, 2.0f * i, 0.0f}));
    CActorUnit* attacker = fixture.AddUnit(1, MakeArmedTestUnitRecord("Unit_Attacker"), {8.0f, 0.0f, 0.0f});
    CActorTotem* totem = Summon({6.0f, 0.0f, 0.0f});
    ASSERT_NE(totem, nullptr);
    ASSERT_EQ(totem->GetIndex(), 32);
    EXPECT_EQ(MakeUnitRef(totem), NO_UNIT_REF);
    EXPECT_EQ(MakeUnitRef(units[31]), 0x1F);  // the bytes of units 0 to 31 stay
    EXPECT_EQ(MakeUnitRef(units[1]), 0x01);
    // The byte is the warband times 32 plus the unit, here 1 * 32 + 0. Unit 32 of warband 0 would
    // give the same 0x20, which is why it gets no reference.
    EXPECT_EQ(MakeUnitRef(attacker), 0x20);
    fixture.Battle().ChangeState(new CStateBattleFight);

    CActorController& enemyController = *fixture.Warband(1).GetController();
    // Here the totem is only the target. The attacker that carries out the command can be named,
    // so the command is filed.
    enemyController.PushCommand(std::make_unique<CmdAttack>(attacker, totem, false));
    ASSERT_EQ(enemyController.NumPending(), 1u);
    testing::internal::CaptureStderr();
    // Here the totem itself would carry out the command, so the command is dropped with a message.
    fixture.Warband(0).GetController()->PushCommand(std::make_unique<CmdMoveTo>(Math::FixedVector3{}, totem, false,
                                                                                false));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fixture.Warband(0).GetController()->NumPending(), 0u);
    EXPECT_NE(log.find("PushCommand: unit 32 of warband 0 cannot be named in a command"), std::string::npos) << log;

    // The same turn number goes to both calls: the flush files the command under turn 7 and the
    // second call runs that turn.
    enemyController.FlushCommands(7);
    enemyController.ExecuteTurnCommands(7);
    const GPCommand* received = attacker->GetQueue()->GetCurrentCommand();
    ASSERT_NE(received, nullptr);
    // The command still arrives, but without its target, and it is refused instead of falling on
    // some other unit.
    EXPECT_EQ(received->GetStatus(), GPCommandStatus::Refused);
    EXPECT_EQ(static_cast<const CmdAttack*>(received)->GetTarget(), nullptr);
    EXPECT_TRUE(attacker->GetAttackComponent()->IsIdle());
    EXPECT_EQ(attacker->GetTarget(), nullptr);  // not unit 0 of warband 0, which the wrapped byte named
}
}
