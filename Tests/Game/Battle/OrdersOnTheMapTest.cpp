// Orders on the demo campaign maps: moves given through the controllers and walked on the navigation mesh, and
// the walking distances around the second map's wall.
#include "Battle/BattleContext.h"
#include "Battle/BattleSetup.h"
#include "Events/EventSubjects.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitMove.h"

#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Map.h"
#include "Database/LocalizedStringManager.h"
#include "World/CCrowd.h"
#include "World/CLevel.h"
#include "World/CLevelNodeDoor.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Support/BattleFixtures.h"
#include "Support/MapBattle.h"
#include "Support/LevelFixtures.h"
#include "Support/OrderJournal.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace
{
const Common::Dt STEP(50);
constexpr std::int32_t RUNNING = static_cast<std::int32_t>(GPCommandStatus::Running);
constexpr std::int32_t FINISHED = static_cast<std::int32_t>(GPCommandStatus::Finished);

float HorizontalDistance(const Math::LocalVector3& a, const Math::LocalVector3& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// An immediate move, then two queued ones, each pushed in its own turn (the human controller keeps only the
// newest command of a unit per turn): the unit walks to each point in turn, every command runs then finishes, in
// order, and the unit ends standing.
TEST_F(MapBattle, AHumanUnitWalksAnImmediateMoveAndTwoQueuedOnesToEachPointInTurn)
{
    Start("Map_Camp01_Ashford", "CAMP_Enemy_Map1.warband");
    OrderJournal journal;
    CActorUnit* unit = FirstUnit(0);
    // Clear of the warband's other units, which stand in a column behind it.
    const Math::LocalVector3 points[] = {Beside(*unit, 6.0f, 0.0f), Beside(*unit, 6.0f, 6.0f),
                                         Beside(*unit, 10.0f, 2.0f)};
    for (std::size_t i = 0; i < 3; ++i)
    {
        Push(0, points[i], unit, i > 0);
        ASSERT_TRUE(StepToNextTurn());
    }

    std::vector<float> arrivals;  // the unit's distance to its point as each command finishes
    std::size_t seen = 0;
    for (int i = 0; i < 1200 && arrivals.size() < 3; ++i)
    {
        m_battle->Step(STEP);
        for (; seen < journal.Commands().size(); ++seen)
        {
            if (journal.Commands()[seen].status == FINISHED)
                arrivals.push_back(HorizontalDistance(unit->GetPosition(), points[arrivals.size()]));
        }
    }
    ASSERT_EQ(arrivals.size(), 3u);
    for (float distance : arrivals)
        EXPECT_LT(distance, 0.1f);
    for (int i = 0; i < 3; ++i)
        m_battle->Step(STEP);

    std::vector<std::int32_t> statuses;
    for (const OrderJournal::CommandEntry& entry : journal.Commands())
    {
        EXPECT_EQ(entry.type, 0);
        EXPECT_EQ(entry.unit, unit);
        statuses.push_back(entry.status);
    }
    EXPECT_EQ(statuses, (std::vector<std::int32_t>{RUNNING, FINISHED, RUNNING, FINISHED, RUNNING, FINISHED}));
    EXPECT_EQ(unit->GetQueue()->GetCurrentCommand(), nullptr);
    EXPECT_TRUE(unit->GetBasicComponent()->IsIdle());
    EXPECT_TRUE(unit->GetMoveComponent()->IsIdle());
    EXPECT_EQ(unit->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_NONE);
    EXPECT_TRUE(journal.Failures().empty());
}

// A goal far above the ground has no polygon near it: the agent gets no path and stands. While the warband is busy
// the walk gives up after a second, reports 24 and refuses its order, and the queue sends the unit back to idle.
TEST_F(MapBattle, AWalkThatMakesNoHeadwayEndsItsOrderRefusedWithCode24)
{
    Start("Map_Camp01_Ashford", "CAMP_Enemy_Map1.warband");
    OrderJournal journal;
    CActorUnit* unit = FirstUnit(0);
    m_battle->GetWarband(0)->GetActiveUnits().At(1)->SetTarget(FirstUnit(1));  // the warband is not at rest
    Math::LocalVector3 goal = Beside(*unit, 10.0f, 0.0f);
    goal.z = 500.0f;
    unit->ReceiveCommand(CmdMoveTo(Math::FixedVector3::FromLocal(goal), unit, false, false));
    ASSERT_EQ(unit->GetQueue()->GetCurrentCommand()->GetStatus(), GPCommandStatus::Running);
    int steps = 0;
    for (; steps < 100 && unit->GetQueue()->GetCurrentCommand() != nullptr; ++steps)
        m_battle->Step(STEP);
    EXPECT_LE(steps, 25);  // one second of walk, and the queue's next update
    EXPECT_EQ(unit->GetQueue()->GetCurrentCommand(), nullptr);
    ASSERT_EQ(journal.Commands().size(), 2u);
    EXPECT_EQ(journal.Commands()[1].status, static_cast<std::int32_t>(GPCommandStatus::Refused));
    EXPECT_EQ(journal.FailureCodes(),
              std::vector<std::int32_t>{static_cast<std::int32_t>(EFailedAction::CantReachTarget)});
    EXPECT_TRUE(unit->GetBasicComponent()->IsIdle());
}

// The AI files everything it was given in a turn: an immediate move and seven queued ones reach the unit together,
// and the seventh queued one is refused.
TEST_F(MapBattle, TheAIsSeventhQueuedOrderOfATurnIsRefusedWith26AndItsText)
{
    // Off a scenario map: a scenario's side 1 is scripted, and its orders are filed otherwise.
    Start("Map_TestField", "CAMP_Enemy_Map1.warband");
    OrderJournal journal;
    CActorUnit* unit = FirstUnit(1);
    Push(1, Beside(*unit, 4.0f, 0.0f), unit, false);
    for (int i = 0; i < 7; ++i)
        Push(1, Beside(*unit, -2.0f * static_cast<float>(i + 1), 3.0f), unit, true);
    for (int i = 0; i < 20 && journal.Commands().empty(); ++i)
        m_battle->Step(STEP);
    ASSERT_FALSE(journal.Commands().empty());
    EXPECT_EQ(unit->GetQueue()->NumQueued(), 6u);
    ASSERT_EQ(journal.Failures().size(), 1u);
    EXPECT_EQ(journal.Failures()[0].code, static_cast<std::int32_t>(EFailedAction::MaxQueuedReach));
    EXPECT_EQ(journal.Failures()[0].unit, unit);
    EXPECT_NE(journal.Failures()[0].text.find("Too many orders are waiting."), std::string::npos)
        << journal.Failures()[0].text;
}

// In a scenario battle the units of side 1 are scripted: their agents avoid no one, until an order other than a
// move gives them side-step and obstacle avoidance. Scripted units take orders in any battle state.
TEST(ScriptedOrders, AScriptedUnitsAgentGainsAvoidanceWithAnOrderThatIsNotAMove)
{
    CWorld world;
    world.SetAssetRoot(TestSupport::BuiltDataRoot());
    world.LoadLevel(TestSupport::BuiltDataRoot() + "Data/3D/Levels/Camp01_Ashford.layout.xml");
    ASSERT_NE(world.GetLevel(), nullptr);
    FakeScenarioNode scenario;
    UnitBattleFixture fixture(&scenario);
    fixture.UseLevel(world.GetLevel());
    fixture.Build();
    Math::LocalVector3 place{20.0f, 0.0f, 0.0f};
    place.z = world.GetLevel()->GetHeight(place, 1.0f);
    CActorUnit* scripted = fixture.AddUnit(1, MakeTestUnitRecord("Unit_Scripted"), place);
    CActorUnit* enemy = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Player"), {-20.0f, 0.0f, place.z});
    ASSERT_TRUE(scripted->IsScripted());
    ASSERT_NE(scripted->GetCrowdAgentRecord(), nullptr);
    EXPECT_EQ(scripted->GetCrowdAgentRecord()->params.updateFlags, 0);

    place.x += 2.0f;
    scripted->ReceiveCommand(CmdMoveTo(Math::FixedVector3::FromLocal(place), scripted, false, false));
    EXPECT_EQ(scripted->GetQueue()->GetCurrentCommand()->GetStatus(), GPCommandStatus::Running);  // no fight state
    EXPECT_EQ(scripted->GetCrowdAgentRecord()->params.updateFlags, 0);
    scripted->ReceiveCommand(CmdAttack(scripted, enemy, false));
    EXPECT_EQ(scripted->GetCrowdAgentRecord()->params.updateFlags, 0x22);
}

// The second map's wall runs along y = 10 with its only way through at x = 0, a gate that starts closed.
TEST_F(MapBattle, WalkingDistancesGoRoundTheWallAndAPointOffTheMeshIsUnreachable)
{
    Start("Map_Camp02_Gatehold", "CAMP_Enemy_Map2.warband");
    CLevelNodeDoor* gate = nullptr;
    for (std::uint32_t i = 0; i < m_world.GetLevel()->GetNodeCount() && gate == nullptr; ++i)
        gate = dynamic_cast<CLevelNodeDoor*>(m_world.GetLevel()->GetNode(i));
    ASSERT_NE(gate, nullptr);
    CActorUnit* south = FirstUnit(0);
    CActorUnit* other = FirstUnit(1);
    south->SetPosition({-20.0f, 4.0f, m_world.GetLevel()->GetHeight({-20.0f, 4.0f, 0.0f}, 1.0f)}, true);

    // Seen straight across the wall, and along the open side of it.
    const Math::LocalVector3 north{-20.0f, 16.0f, m_world.GetLevel()->GetHeight({-20.0f, 16.0f, 0.0f}, 1.0f)};
    const Math::LocalVector3 sameSide{-26.0f, 4.0f, m_world.GetLevel()->GetHeight({-26.0f, 4.0f, 0.0f}, 1.0f)};
    EXPECT_FALSE(CActorUnit::IsPointInRange(*south, north, 20.0f, 0.0f));
    EXPECT_TRUE(CActorUnit::IsPointInRange(*south, sameSide, 20.0f, 0.0f));

    const float straight = HorizontalDistance(south->GetPosition(), north) - south->GetRadius();
    ASSERT_FALSE(gate->IsOpen());
    EXPECT_EQ(CActorUnit::GetPathLengthTo(*south, north), std::numeric_limits<float>::infinity());
    gate->Open();
    const float around = CActorUnit::GetPathLengthTo(*south, north);
    EXPECT_GT(around, straight + 10.0f);  // through the gate at x = 0
    EXPECT_LT(around, 60.0f);
    EXPECT_NEAR(CActorUnit::GetPathLengthTo(*south, sameSide), 6.0f - south->GetRadius(), 0.05f);

    other->SetPosition(north, true);
    EXPECT_FLOAT_EQ(CActorUnit::GetPathDistance(*south, *other), around - other->GetRadius());

    // Far outside the map: no path joins it.
    EXPECT_EQ(CActorUnit::GetPathLengthTo(*south, {500.0f, 500.0f, 0.0f}), std::numeric_limits<float>::infinity());
}
}
