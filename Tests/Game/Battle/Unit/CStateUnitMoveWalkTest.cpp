/*
 * Checks walking on a real level's navigation mesh: how a unit's crowd agent is set up, how a move
 * starts, progresses and ends, and how a unit that cannot advance gives up. MoveTo or FollowUnit
 * sets the move component's mode, the next battle step enters the walk state, and the crowd then
 * moves the agent whose position the unit takes over. When the move is over the mode becomes
 * MODE_NONE first, and one more step returns the unit to idle and stops its agent. Tests therefore
 * often step once before looking for the walk and once more before checking what its end leaves
 * behind.
 */
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CEventPool.h"
#include "World/CCrowd.h"
#include "World/CLevel.h"
#include "World/CLevelNavMesh.h"
#include "World/CWorld.h"

#include "Common/Dt.h"
#include "Support/BattleFixtures.h"
#include "Support/LevelFixtures.h"

#include <recastnavigation/DetourCommon.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// 50 ms, so 20 steps make a second and a unit at speed 4 covers at most 0.2 a step. The step
// counts expected below follow from this.
const Common::Dt STEP(50);
// The way a unit faces before any rotation; rotating it by the unit's orientation gives its
// present heading.
const Math::LocalVector3 FORWARD_AXIS{0.0f, -1.0f, 0.0f};

// Height is left out, since the ground rises between the points compared.
float Distance2D(const Math::LocalVector3& a, const Math::LocalVector3& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// Collects the codes of failed actions for as long as it lives. Create it before the order under
// test, because events sent earlier are not recorded.
class FailureRecorder
{
public:
    FailureRecorder()
    {
        m_listener = new Listener(m_codes);
        CEventPool<CEventActionFailed>::AddListener(m_listener);
    }
    // The listener writes into m_codes by reference, so it has to leave the pool before that
    // vector is destroyed; the destructor's body runs before the members go.
    ~FailureRecorder() { CEventPool<CEventActionFailed>::RemoveListener(m_listener); }
    // A copy would remove the same listener a second time, and its codes would not grow, as the
    // listener refers to the first recorder's vector.
    FailureRecorder(const FailureRecorder&) = delete;
    FailureRecorder& operator=(const FailureRecorder&) = delete;
    const std::vector<std::int32_t>& Codes() const { return m_codes; }

private:
    class Listener final : public EventLogCallback<CEventActionFailed>
    {
    public:
        explicit Listener(std::vector<std::int32_t>& codes) : m_codes(codes) {}
        void OnEvent(CEventActionFailed& event) override { m_codes.push_back(event.m_code); }

    private:
        std::vector<std::int32_t>& m_codes;
    };
    std::vector<std::int32_t> m_codes;
    Listener* m_listener;
};

// A battle of two AI warbands on the first campaign map (open, gently rising ground), units at speed 4.
class WalkOnAshford : public testing::Test
{
protected:
    // A null scenario gives the plain battle; ScriptedWalkOnAshford passes its own node.
    explicit WalkOnAshford(FakeScenarioNode* scenario = nullptr) : m_fixture(scenario) {}

    // The level has to be loaded and handed over with UseLevel before Build. A failed ASSERT here
    // keeps GoogleTest from running the test body, so the tests can rely on the level, its mesh
    // and the crowd's query.
    void SetUp() override
    {
        m_world.SetAssetRoot(TestSupport::BuiltDataRoot());
        m_world.LoadLevel(TestSupport::BuiltDataRoot() + "Data/3D/Levels/Camp01_Ashford.layout.xml");
        ASSERT_NE(m_world.GetLevel(), nullptr);
        ASSERT_NE(m_world.GetLevel()->GetNavMesh()->GetMesh(), nullptr);
        m_fixture.Design().m_walkConst = 4.0f;
        m_fixture.UseLevel(m_world.GetLevel());
        m_fixture.Build();
        m_fixture.Battle().ChangeState(new CStateBattleFight);
        ASSERT_NE(Crowd().GetQuery(), nullptr);
    }
    // A unit on the ground at x, y (near the home start point at -40, -6).
    CActorUnit* Add(std::int32_t warband, float x, float y)
    {
        Math::LocalVector3 at{x, y, 0.0f};
        at.z = m_world.GetLevel()->GetHeight(at, 1.0f);
        return m_fixture.AddUnit(warband, MakeTestUnitRecord("Unit_Test"), at);
    }
    // Goals need the true ground height as well: one far above the ground finds no polygon of the
    // mesh and gets no path, which WalkStuck uses on purpose.
    Math::LocalVector3 Ground(float x, float y) const
    {
        Math::LocalVector3 at{x, y, 0.0f};
        at.z = m_world.GetLevel()->GetHeight(at, 1.0f);
        return at;
    }
    void Step(int count)
    {
        for (int i = 0; i < count; ++i)
            m_fixture.Battle().Step(STEP);
    }
    // Steps until the unit's move is over; the steps taken, or -1 past the limit.
    int StepUntilMoveEnds(const CActorUnit& unit, int limit)
    {
        for (int i = 1; i <= limit; ++i)
        {
            Step(1);
            // Read after the step, so the count includes the step in which the move ended.
            if (unit.GetMoveComponent()->GetMode() == CActorUnitMove::MODE_NONE)
                return i;
        }
        return -1;
    }
    CCrowd& Crowd() { return *m_fixture.Battle().GetCrowd(); }
    // Null unless the unit is walking at this moment, so it also serves as the test for that. The
    // pointer belongs to the current state and should not be kept past the end of the walk.
    CStateUnitMoveWalk* Walk(const CActorUnit& unit)
    {
        return dynamic_cast<CStateUnitMoveWalk*>(unit.GetMoveComponent()->GetCurrentState());
    }

    // Declared before m_fixture and so destroyed after it, because the battle uses this world's
    // level.
    CWorld m_world;
    UnitBattleFixture m_fixture;
};

TEST_F(WalkOnAshford, AnAvailableUnitHasAStoppedAgentAndAReinforcementNone)
{
    CActorUnit* unit = Add(0, -40.0f, -6.0f);
    ASSERT_GE(unit->GetCrowdAgent(), 0);
    const CrowdAgent* agent = unit->GetCrowdAgentRecord();
    EXPECT_EQ(agent->state, CROWD_AGENT_STOPPED);
    EXPECT_EQ(agent->params.updateFlags, CROWD_OBSTACLE_AVOIDANCE | CROWD_OPTIMIZE_VISIBILITY);
    EXPECT_FLOAT_EQ(agent->params.radius, 0.5f);
    EXPECT_FLOAT_EQ(agent->params.collisionQueryRange, 5.0f);
    EXPECT_FLOAT_EQ(agent->params.maxSpeed, 4.0f);

    // Kept because the unit forgets its index on leaving, while the record in the crowd can still
    // be read through it.
    const int index = unit->GetCrowdAgent();
    m_fixture.Warband(0).MoveToReinforcement(unit);
    EXPECT_EQ(unit->GetCrowdAgent(), -1);
    EXPECT_EQ(Crowd().GetAgent(index)->active, 0);
}

TEST_F(WalkOnAshford, ATeleportedUnitsAgentMovesWithIt)
{
    CActorUnit* unit = Add(0, -40.0f, -6.0f);
    const Math::LocalVector3 there = Ground(-20.0f, 4.0f);
    unit->SetPosition(there, true);
    float expected[3];
    // The mesh has its own axes, so the expected point is converted first; dtVdist2D then compares
    // in the mesh's ground plane and ignores height.
    CLevelNavMesh::ToMesh(there, expected);
    EXPECT_LT(dtVdist2D(unit->GetCrowdAgentRecord()->position, expected), 1e-3f);
}

TEST_F(WalkOnAshford, TheSideStepFlagFollowsTheWarbandsCalm)
{
    CActorUnit* unit = Add(0, -40.0f, -6.0f);
    CActorUnit* other = Add(0, -40.0f, -2.0f);
    CActorUnit* enemy = Add(1, 40.0f, -6.0f);
    Step(1);
    EXPECT_EQ(unit->GetCrowdAgentRecord()->params.updateFlags & CROWD_SIDE_STEP, 0);
    // Only this unit gets a target, yet the flag must appear on its whole warband and not on the
    // enemy's. Clearing the target takes it away again after a step.
    other->SetTarget(enemy);
    Step(1);
    EXPECT_NE(unit->GetCrowdAgentRecord()->params.updateFlags & CROWD_SIDE_STEP, 0);
    EXPECT_NE(other->GetCrowdAgentRecord()->params.updateFlags & CROWD_SIDE_STEP, 0);
    EXPECT_EQ(enemy->GetCrowdAgentRecord()->params.updateFlags & CROWD_SIDE_STEP, 0);
    other->SetTarget(nullptr);
    Step(1);
    EXPECT_EQ(unit->GetCrowdAgentRecord()->params.updateFlags & CROWD_SIDE_STEP, 0);
}

TEST_F(WalkOnAshford, AUnitGivenMoveToWalksAndStopsStrictlyWithinATenthOfItsGoal)
{
    CActorUnit* unit = Add(0, -40.0f, -6.0f);
    const Math::LocalVector3 goal = Ground(-28.0f, 1.5f);
    unit->GetMoveComponent()->MoveTo(goal, unit->GetMoveSpeed());
    Step(1);
    ASSERT_NE(Walk(*unit), nullptr);
    EXPECT_EQ(unit->GetCrowdAgentRecord()->state, CROWD_AGENT_WALKING);
    const int steps = StepUntilMoveEnds(*unit, 200);
    ASSERT_GT(steps, 0);
    // 14.2 units at 4 per second: 71 steps at the least.
    EXPECT_GE(steps, 71);
    EXPECT_LT(Distance2D(unit->GetPosition(), goal), 0.1f);
    EXPECT_NEAR(unit->GetPosition().z, m_world.GetLevel()->GetHeight(unit->GetPosition(), 1.0f), 1e-5f);
    // Facing where it went: forward is the image of -Y.
    const Math::LocalVector3 forward = unit->GetOrientation().Rotate(FORWARD_AXIS);
    // From the start at -40, -6 the goal lies 12 along x and 7.5 along y, so the heading is
    // atan2(7.5, 12), about 0.56 radians.
    const float heading = std::atan2(goal.y + 6.0f, goal.x + 40.0f);
    EXPECT_NEAR(std::atan2(forward.y, forward.x), heading, 0.1f);

    // The mode is already MODE_NONE, but leaving the walk state and stopping the agent take this
    // further step.
    Step(1);
    EXPECT_TRUE(unit->GetMoveComponent()->IsIdle());
    EXPECT_EQ(unit->GetCrowdAgentRecord()->state, CROWD_AGENT_STOPPED);
}

TEST_F(WalkOnAshford, MoveToWhileWalkingKeepsTheWalkAndRestartsItsProgressCheckFromHere)
{
    CActorUnit* unit = Add(0, -40.0f, -6.0f);
    unit->GetMoveComponent()->MoveTo(Ground(-20.0f, -6.0f), unit->GetMoveSpeed());
    // One step to start and 14 of at most 0.2 give up to 2.8 units, enough to pass the 1 unit
    // asserted below.
    Step(15);
    CStateUnitMoveWalk* walk = Walk(*unit);
    ASSERT_NE(walk, nullptr);
    ASSERT_GT(walk->GetProgressTimer(), 0.0f);
    const Math::LocalVector3 here = unit->GetPosition();
    // Without a clear distance from the old checkpoint, the checks after the second order could
    // pass even if nothing had been reset.
    ASSERT_GT(Distance2D(here, walk->GetCheckpoint()), 1.0f);
    unit->GetMoveComponent()->MoveTo(Ground(-40.0f, 6.0f), unit->GetMoveSpeed());
    // The same state object goes on, and its checkpoint, facing point and timer are reset inside
    // MoveTo, before any step.
    EXPECT_EQ(Walk(*unit), walk);
    EXPECT_EQ(walk->GetCheckpoint(), here);
    EXPECT_EQ(walk->GetFacingPoint(), here);
    EXPECT_EQ(walk->GetProgressTimer(), 0.0f);
    ASSERT_GT(StepUntilMoveEnds(*unit, 300), 0);
    EXPECT_LT(Distance2D(unit->GetPosition(), Ground(-40.0f, 6.0f)), 0.1f);
}

TEST_F(WalkOnAshford, AFollowerReachesItsTargetWithoutAvoidingIt)
{
    CActorUnit* follower = Add(0, -40.0f, -6.0f);
    CActorUnit* target = Add(0, -30.0f, 0.0f);
    follower->GetMoveComponent()->FollowUnit(target, 1.0f, follower->GetMoveSpeed());
    // Set by FollowUnit itself, before a step. The follower has to come close to the very unit
    // that avoidance would steer it around.
    EXPECT_EQ(follower->GetCrowdAgentRecord()->ignoredAgent, target->GetCrowdAgent());
    ASSERT_GT(StepUntilMoveEnds(*follower, 200), 0);
    EXPECT_TRUE(CActorUnit::IsInRange(*target, follower, 1.0f, 0.0f));
    Step(1);
    EXPECT_EQ(follower->GetCrowdAgentRecord()->ignoredAgent, -1);  // the walk's end forgets it
}

TEST_F(WalkOnAshford, AFollowerWithoutAnAgentWritesNoIgnoredAgent)
{
    CActorUnit* follower = Add(0, -40.0f, -6.0f);
    CActorUnit* target = Add(0, -30.0f, 0.0f);
    const int agent = follower->GetCrowdAgent();
    // Takes the agent away by hand: the record is marked free and the unit's index becomes -1, the
    // value for having none.
    Crowd().GetAgent(agent)->active = 0;
    follower->SetCrowdAgent(-1);
    follower->GetMoveComponent()->FollowUnit(target, 1.0f, follower->GetMoveSpeed());
    // Looks through the crowd's records rather than the follower's alone, since a write through a
    // wrong index would land on some other agent.
    for (int i = 0; i < Crowd().GetAgentCount(); ++i)
        ASSERT_EQ(Crowd().GetAgent(i)->ignoredAgent, -1) << i;
    const Math::LocalVector3 before = follower->GetPosition();
    Step(10);
    EXPECT_EQ(follower->GetPosition(), before);  // a unit without an agent walks nowhere
}

TEST_F(WalkOnAshford, AFollowerThatCannotMoveFailsAtOnceWithRoot)
{
    FailureRecorder failures;
    CActorUnit* follower = Add(0, -40.0f, -6.0f);
    CActorUnit* target = Add(0, -30.0f, 0.0f);
    follower->SetMobile(false);
    follower->GetMoveComponent()->FollowUnit(target, 1.0f, follower->GetMoveSpeed());
    // Two steps but a single failure expected: the order is dropped when it fails and is not tried
    // again.
    Step(2);
    EXPECT_EQ(follower->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_NONE);
    ASSERT_EQ(failures.Codes().size(), 1u);
    EXPECT_EQ(failures.Codes()[0], static_cast<std::int32_t>(EFailedAction::Root));
    EXPECT_EQ(follower->GetCrowdAgentRecord()->state, CROWD_AGENT_STOPPED);
}

// One row of the stuck test. The step count leaves out the step that starts the walk, as the test
// runs that one separately.
struct StuckCase
{
    const char* name;
    bool busy;               // another unit of the warband holds a target
    int stepsUntilStop;      // 1 s, or 3 s (sixty 0.05 s steps add up to just below 3 in single precision)
    std::size_t failures;    // code 24 only while busy
};
class WalkStuck : public WalkOnAshford, public testing::WithParamInterface<StuckCase> {};

TEST_P(WalkStuck, AUnitThatAdvancesTooLittleStopsAfterItsPeriod)
{
    const StuckCase& c = GetParam();
    FailureRecorder failures;
    CActorUnit* unit = Add(0, -40.0f, -6.0f);
    CActorUnit* other = Add(0, -40.0f, 0.0f);
    CActorUnit* enemy = Add(1, 40.0f, -6.0f);
    // The walking unit itself never gets a target; another member's is enough to make the warband
    // busy, which shortens the wait and lets the failure be reported.
    if (c.busy)
        other->SetTarget(enemy);
    // Far above the ground: no polygon near the goal, so the agent gets no path and stands.
    unit->GetMoveComponent()->MoveTo(Math::LocalVector3{-20.0f, -6.0f, 500.0f}, 4.0f);
    Step(1);  // the walk starts
    EXPECT_EQ(StepUntilMoveEnds(*unit, 100), c.stepsUntilStop);
    EXPECT_EQ(failures.Codes().size(), c.failures);
    // At rest no code is expected, so the first element may be read only when there is one.
    if (!failures.Codes().empty())
    {
        EXPECT_EQ(failures.Codes()[0], static_cast<std::int32_t>(EFailedAction::CantReachTarget));
    }
}
INSTANTIATE_TEST_SUITE_P(WalkOnAshford, WalkStuck,
                         testing::Values(StuckCase{"WhileBusy", true, 20, 1}, StuckCase{"AtRest", false, 61, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WalkOnAshford, AUnitThatMovesLessThanATenthKeepsItsFacing)
{
    // Replaces the 4 from SetUp, and does so before the unit is added.
    m_fixture.Design().m_walkConst = 1.0f;  // 0.05 a step
    CActorUnit* unit = Add(0, -40.0f, -6.0f);
    const Math::Quaternion before = unit->GetOrientation();
    unit->GetMoveComponent()->MoveTo(Ground(-40.0f, 4.0f), unit->GetMoveSpeed());
    Step(2);  // the walk starts, then one step of 0.05
    ASSERT_NE(Walk(*unit), nullptr);
    EXPECT_GT(Distance2D(unit->GetPosition(), Ground(-40.0f, -6.0f)), 0.0f);
    EXPECT_EQ(unit->GetOrientation(), before);
    // Up to four moving steps of 0.05 make 0.2, past the tenth from which the facing follows the
    // movement.
    Step(3);
    const Math::LocalVector3 forward = unit->GetOrientation().Rotate(FORWARD_AXIS);
    EXPECT_NEAR(forward.y, 1.0f, 1e-3f);  // then it faces up the y axis, where it goes
}

// On a level without a navigation file a battle still runs; nobody gets an agent, so nobody walks.
TEST(WalkWithoutNavigation, UnitsStandOnALevelWithoutAMesh)
{
    // UseLevel is not called here, so the battle is built without a mesh; the crowd still exists
    // but gives out no agents.
    UnitBattleFixture fixture;
    fixture.Design().m_walkConst = 4.0f;
    fixture.Build();
    fixture.Battle().ChangeState(new CStateBattleFight);
    ASSERT_NE(fixture.Battle().GetCrowd(), nullptr);
    CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Test"), {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(unit->GetCrowdAgent(), -1);
    unit->GetMoveComponent()->MoveTo({10.0f, 0.0f, 0.0f}, 4.0f);
    // One second, in which a unit able to walk at speed 4 could cover up to 4 units.
    for (int i = 0; i < 20; ++i)
        fixture.Battle().Step(STEP);
    EXPECT_EQ(unit->GetPosition(), (Math::LocalVector3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(unit->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_MOVE_TO);  // it never arrives
}

class ScriptedWalkOnAshford : public WalkOnAshford
{
protected:
    // The base is constructed before m_scenario, so at this point only the node's address may be
    // passed on and nothing in it read.
    ScriptedWalkOnAshford() : WalkOnAshford(&m_scenario) {}
    FakeScenarioNode m_scenario;
};

TEST_F(ScriptedWalkOnAshford, AScriptedUnitsAgentHasNoUpdateFlags)
{
    CActorUnit* scripted = Add(1, 40.0f, -6.0f);
    ASSERT_TRUE(scripted->IsScripted());
    ASSERT_NE(scripted->GetCrowdAgentRecord(), nullptr);
    // Zero means that obstacle avoidance, visibility optimisation and side-stepping are all off,
    // whereas an ordinary unit starts with the first two.
    EXPECT_EQ(scripted->GetCrowdAgentRecord()->params.updateFlags, 0);
}
}

// Counts an ally made earlier in the step stop holding once a unit walks: they are counted again, as directly.
TEST_F(WalkOnAshford, AUnitThatWalksWithinAStepIsCountedWhereItNowStands)
{
    CActorUnit* walker = Add(0, -40.0f, -6.0f);
    CActorUnit* standing = Add(0, -40.0f, 2.0f);
    walker->GetMoveComponent()->MoveTo(Ground(-40.0f, 1.0f), walker->GetMoveSpeed());
    Step(1);
    ASSERT_NE(Walk(*walker), nullptr);
    CActorWarband& warband = *walker->GetWarband();
    // The count with the walker still about 8 away, against which a later change is noticed.
    const std::int32_t before = standing->CountAlliesNear();
    bool changed = false;
    // Drives the crowd and the walk by hand instead of through Step, so that a count can be taken
    // between them. 60 updates of at most 0.2 allow 12 units for a way of 7.
    for (int i = 0; i < 60 && Walk(*walker) != nullptr; ++i)
    {
        Crowd().Update(STEP.ms * 0.001f);
        // The result is dropped on purpose: the call only makes the warband hold counts from
        // before the walker moves.
        warband.CountAlliesNearOf(*standing);  // this step's counts, taken before the walk
        Walk(*walker)->Step(STEP);
        // Had the walk left those earlier counts standing, the warband's number would differ from
        // the direct one in the update where the walker crosses into range.
        EXPECT_EQ(warband.CountAlliesNearOf(*standing), standing->CountAlliesNear()) << "update " << i;
        changed = changed || standing->CountAlliesNear() != before;
    }
    EXPECT_TRUE(changed);  // the walker came into range on the way
}
