/*
 * Puts the cut scene state on top of a running fight and checks what goes on meanwhile: a
 * projectile lands, cooldowns run down and the crowd's avoidance is off. The fixture enters the
 * fight state and adds a unit to each side before a test pushes the cut scene. Time passes only
 * through Step, 50 ms at a time. Leaving, whether by a pop or by a change to the finished state,
 * must turn avoidance on again.
 */
#include "Battle/CActorBattle.h"
#include "Battle/CStateBattle.h"
#include "Battle/CStateBattleKinematic.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/CActorProjectile.h"
#include "Combat/CActorProjectileManager.h"
#include "World/CCrowd.h"

#include "Common/Dt.h"
#include "Database/DataSheet_Projectile.h"
#include "Database/DataSheet_Skill.h"
#include "Support/BattleFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
class Landed final : public ProjectileHitCallBack
{
public:
    // The launch takes ownership of this callback, so hits are counted in the test's own variable,
    // which can still be read after the projectile is gone.
    explicit Landed(int& hits) : m_hits(hits) {}
    void Hit() override { ++m_hits; }
    bool ActsFor(const CActorUnit&) const override { return false; }

private:
    int& m_hits;
};

// A fight with one unit whose skill cools down, pushed under a cut scene.
class KinematicTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_fixture.Build();
        m_fixture.Battle().ChangeState(new CStateBattleFight);
        m_unit = m_fixture.AddUnit(0, MakeTestUnitRecord("Unit_Posed"), {0.0f, 0.0f, 0.0f});
        m_target = m_fixture.AddUnit(1, MakeTestUnitRecord("Unit_Far"), {6.0f, 0.0f, 0.0f});
        m_skill.m_level = 1;
        // The cooldown of 5000 is longer than the 2000 ms stepped later, so it cannot reach zero
        // and spoil the exact subtraction.
        m_unit->GrantSkill(&m_skill)->StartCooldown(5000.0f);
        m_shot.m_speed = 10.0f;
    }
    void Step(int count)
    {
        for (int i = 0; i < count; ++i)
            m_fixture.Battle().Step(Common::Dt(50));
    }

    // The two records are declared before the fixture and so destroyed after it, since the battle
    // works with pointers to them.
    DataSheet_Skill m_skill;
    DataSheet_Projectile m_shot;
    UnitBattleFixture m_fixture;
    CActorUnit* m_unit = nullptr;
    CActorUnit* m_target = nullptr;
};

// The fight's turn does not run, but the cut scene's actor steps the warbands: a unit's cooldown keeps running.
TEST_F(KinematicTest, ProjectilesLandAndTheCutSceneStepsTheWarbands)
{
    CActorBattle& battle = m_fixture.Battle();
    ASSERT_TRUE(battle.PushState(new CStateBattleKinematic));
    int hits = 0;
    ProjectileLaunch launch;
    launch.record = &m_shot;
    launch.targetIsUnit = true;
    launch.targetUnit = m_target;
    launch.callback = std::make_unique<Landed>(hits);
    ASSERT_TRUE(battle.GetProjectileManager()->Launch(std::make_unique<CActorProjectile>(), std::move(launch)));
    const float cooldown = m_unit->GetSkill(0)->GetCooldown();
    Step(40);
    EXPECT_EQ(hits, 1);
    EXPECT_EQ(battle.GetProjectileManager()->NumActive(), 0u);
    const float afterCutScene = m_unit->GetSkill(0)->GetCooldown();
    // Forty steps of 50 ms take off exactly 2000. Warbands stepped twice per step would lose 4000,
    // and warbands left out would lose nothing.
    EXPECT_EQ(afterCutScene, cooldown - 40 * 50.0f);
    battle.PopState();
    Step(1);
    EXPECT_LT(m_unit->GetSkill(0)->GetCooldown(), afterCutScene);  // the fight goes on
}

struct LeaveCase
{
    std::string name;
    bool pop;  // back to the fight, or changed to the finished state
};
const LeaveCase LEAVE_CASES[] = {{"BackToTheFight", true}, {"OnToTheFinishedState", false}};
class KinematicLeave : public KinematicTest, public testing::WithParamInterface<LeaveCase> {};

TEST_P(KinematicLeave, TheCrowdsCutSceneSwitchIsOnBetweenEnterAndExitAndEachSaysSo)
{
    CActorBattle& battle = m_fixture.Battle();
    CCrowd& crowd = *battle.GetCrowd();
    // Capturing starts before the push because the enter message is written during it.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(battle.PushState(new CStateBattleKinematic));
    EXPECT_TRUE(crowd.IsAvoidanceOff());
    Step(2);
    EXPECT_TRUE(crowd.IsAvoidanceOff());
    if (GetParam().pop)
        battle.PopState();
    else
        ChangeStateToBattleFinished(battle);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(crowd.IsAvoidanceOff());
    const std::size_t enter = log.find("Enter In battle Kinematic\n");
    const std::size_t exit = log.find("Exit In battle kinematic\n");
    // Both must be found before they are compared: npos is the largest value, so a missing exit
    // message would pass the order check.
    ASSERT_NE(enter, std::string::npos) << log;
    ASSERT_NE(exit, std::string::npos) << log;
    EXPECT_LT(enter, exit);
}
INSTANTIATE_TEST_SUITE_P(CStateBattleKinematic, KinematicLeave, testing::ValuesIn(LEAVE_CASES),
                         [](const auto& info) { return info.param.name; });
}
