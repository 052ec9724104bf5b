#include "Battle/CActorBattle.h"
#include "Battle/CActorControlPoint.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Battle/Unit/CStateUnitInfluencePoint.h"
#include "World/CLevelNodeControlPoint.h"

#include "Support/BattleFixtures.h"
#include "Support/NodeBattleLevel.h"
#include "Support/OrderJournal.h"

#include "Common/Dt.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CEventInfo.h"
#include "Events/CEventPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const Common::Dt STEP(50);
constexpr std::int32_t REFUSED = static_cast<std::int32_t>(GPCommandStatus::Refused);
constexpr std::int32_t FINISHED = static_cast<std::int32_t>(GPCommandStatus::Finished);

// What the control-point and victory-point events said while it lived, with their log texts.
class PointEvents
{
public:
    struct Change
    {
        std::int32_t point;
        float change;
        std::string reason;
        std::string text;
    };
    struct Award
    {
        std::int32_t warband;
        std::int32_t points;
    };
    PointEvents() : m_changes(new ChangeListener(*this)), m_awards(new AwardListener(*this))
    {
        CEventPool<CEventControlPoint>::AddListener(m_changes);
        CEventPool<CEventVictoryPoint>::AddListener(m_awards);
    }
    ~PointEvents()
    {
        CEventPool<CEventControlPoint>::RemoveListener(m_changes);
        CEventPool<CEventVictoryPoint>::RemoveListener(m_awards);
    }
    PointEvents(const PointEvents&) = delete;
    PointEvents& operator=(const PointEvents&) = delete;

    std::vector<Change> changes;
    std::vector<Award> awards;

private:
    class ChangeListener final : public EventLogCallback<CEventControlPoint>
    {
    public:
        explicit ChangeListener(PointEvents& events) : m_events(events) {}
        void OnEvent(CEventControlPoint& event) override
        {
            char text[512] = {};
            event.Describe(text, static_cast<std::int32_t>(sizeof(text)));
            m_events.changes.push_back({event.m_controlPoint, event.m_influenceChange, event.m_reason, text});
        }

    private:
        PointEvents& m_events;
    };
    class AwardListener final : public EventLogCallback<CEventVictoryPoint>
    {
    public:
        explicit AwardListener(PointEvents& events) : m_events(events) {}
        void OnEvent(CEventVictoryPoint& event) override
        {
            m_events.awards.push_back({event.m_warband != nullptr ? event.m_warband->GetEventIndex() : -1,
                                       event.m_points});
        }

    private:
        PointEvents& m_events;
    };
    ChangeListener* m_changes;
    AwardListener* m_awards;
};

// A battle on flat ground with control points at x = 0, 10, 20 ... (owners as given), a unit of each side and the
// capture constants: maximum 100, neutral 50, natural loss 5 and gain 10 per tick of 1 s; capture 10, loss -4,
// neutralisation 3; a victory-point tick of 1 s paying 2 for a lead of one point and 7 for two.
class ControlPoints : public testing::Test
{
protected:
    void Build(const std::vector<int>& owners, float naturalLoss = 5.0f)
    {
        GameDesignData& design = m_fixture.Design();
        design.m_maxControlPointInfluence = 100.0f;
        design.m_neutralControlPointInfluence = 50.0f;
        design.m_neutralPointInfluenceLost = naturalLoss;
        design.m_influenceByTick = 10.0f;
        design.m_ticksTimeInfluence = 1.0f;
        design.m_captureVictoryBonus = 10;
        design.m_lossVictoryMalus = -4;
        design.m_neutralizationBonus = 3;
        design.m_victoryPointTick = 1.0f;
        design.m_victoryPointsArray.InsertAt(0, 2);
        design.m_victoryPointsArray.InsertAt(1, 7);
        for (std::size_t i = 0; i < owners.size(); ++i)
        {
            const float x = 10.0f * static_cast<float>(i);
            m_level.Add<CLevelNodeControlPoint>(LevelNodeText(CLevelNode::TYPE_CONTROL_POINT, 0, x, 0.0f,
                                                              "<Owner>" + std::to_string(owners[i]) + "</Owner>"));
        }
        m_fixture.UseLevel(&m_level);
        m_fixture.Build();
        m_units[0] = m_fixture.AddUnit(0, MakeTestUnitRecord("Home"), {0.0f, -5.0f, 0.0f});
        m_units[1] = m_fixture.AddUnit(1, MakeTestUnitRecord("Enemy"), {0.0f, 5.0f, 0.0f});
        Battle().ChangeState(new CStateBattleFight);  // orders are taken in the fight state
        ASSERT_EQ(Battle().NumControlPoints(), owners.size());
    }
    CActorBattle& Battle() { return m_fixture.Battle(); }
    CActorControlPoint& Point(std::size_t position) { return *Battle().GetControlPoint(position); }
    std::int32_t VictoryPoints(std::int32_t warband) { return m_fixture.Warband(warband).GetVictoryPoints(); }
    // Gives the unit a use-object order onto the point, as a peer's command carries it (the use flag marks a
    // control point), and steps once so that its queue starts it.
    void OrderOnto(CActorUnit* unit, std::uint32_t pointId)
    {
        MoveToNodeCommand written(unit, static_cast<std::int32_t>(pointId), false);
        std::uint8_t payload[MoveToNodeCommand::PAYLOAD_SIZE] = {};
        written.WritePayload(payload);
        payload[1] = 0xFF;  // true on the wire
        unit->ReceiveCommand(MoveToNodeCommand(payload));
        m_fixture.StepWarbands(1);
    }
    // A command of the unit was reported with that status.
    static bool WasReported(const OrderJournal& journal, const CActorUnit* unit, std::int32_t status)
    {
        for (const auto& entry : journal.Commands())
        {
            if (entry.unit == unit && entry.status == status)
                return true;
        }
        return false;
    }

    PointEvents m_events;
    NodeBattleLevel m_level;
    UnitBattleFixture m_fixture;
    CActorUnit* m_units[2] = {};
};

TEST_F(ControlPoints, TheNodesOwnerGivesTheStartingSideCaptureAndInfluence)
{
    Build({0, 1, 2, 7});
    const struct
    {
        std::int32_t owner;
        std::int32_t captured;
        float influence;
    } expected[] = {{3, 0, 0.0f}, {0, 1, 100.0f}, {1, 1, 100.0f}, {3, 0, 0.0f}};
    for (std::size_t i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(Point(i).GetOwner(), expected[i].owner);
        EXPECT_EQ(Point(i).GetPreviousOwner(), CActorControlPoint::NO_SIDE);
        EXPECT_EQ(Point(i).GetCaptured(), expected[i].captured);
        EXPECT_EQ(Point(i).GetInfluence(), expected[i].influence);
        EXPECT_FALSE(Point(i).IsBusy());
        EXPECT_EQ(Battle().FindControlPoint(Point(i).GetId()), &Point(i));
    }
    EXPECT_EQ(Battle().FindControlPoint(Point(3).GetId() + 1000), nullptr);
}

// A side-0 point worn down by a side-1 unit: neutralised without an award (its owner had no previous owner),
// taken over at 0, then captured by side 1; taken back below the neutral level by side 0, the owner gets the
// neutralisation bonus and the previous owner the loss malus.
TEST_F(ControlPoints, ASidesPointIsNeutralisedTakenOverAndCapturedByTheOtherSide)
{
    Build({1});
    CActorControlPoint& point = Point(0);
    point.Occupy(m_units[1]);
    for (int tick = 0; tick < 5; ++tick)
        EXPECT_EQ(point.InfluenceTick(), -10.0f);
    EXPECT_EQ(point.GetInfluence(), 50.0f);
    EXPECT_EQ(point.GetCaptured(), 1);
    EXPECT_EQ(point.InfluenceTick(), -10.0f);
    EXPECT_EQ(point.GetInfluence(), 40.0f);
    EXPECT_EQ(point.GetCaptured(), 0);
    EXPECT_TRUE(m_events.awards.empty());
    for (int tick = 0; tick < 4; ++tick)
        point.InfluenceTick();
    EXPECT_EQ(point.GetInfluence(), 0.0f);
    EXPECT_EQ(point.GetOwner(), 0);
    EXPECT_EQ(point.InfluenceTick(), 0.0f);  // the turn-over tick changes the owner only
    EXPECT_EQ(point.GetOwner(), 1);
    EXPECT_EQ(point.GetPreviousOwner(), 0);
    EXPECT_EQ(point.GetInfluence(), 0.0f);
    for (int tick = 0; tick < 10; ++tick)
        EXPECT_EQ(point.InfluenceTick(), 10.0f);
    EXPECT_EQ(point.GetCaptured(), 1);
    ASSERT_EQ(m_events.awards.size(), 1u);
    EXPECT_EQ(m_events.awards[0].warband, 1);
    EXPECT_EQ(m_events.awards[0].points, 10);
    EXPECT_EQ(point.InfluenceTick(), 10.0f);  // at the maximum: no change, no event, no second capture
    EXPECT_EQ(point.GetInfluence(), 100.0f);
    EXPECT_EQ(m_events.awards.size(), 1u);

    point.Release(m_units[1]);
    point.Occupy(m_units[0]);
    for (int tick = 0; tick < 6; ++tick)
        point.InfluenceTick();
    EXPECT_EQ(point.GetCaptured(), 0);
    ASSERT_EQ(m_events.awards.size(), 3u);
    EXPECT_EQ(m_events.awards[1].warband, 1);
    EXPECT_EQ(m_events.awards[1].points, 3);
    EXPECT_EQ(m_events.awards[2].warband, 0);
    EXPECT_EQ(m_events.awards[2].points, -4);
    EXPECT_EQ(VictoryPoints(0), 100 - 4);
    EXPECT_EQ(VictoryPoints(1), 100 + 10 + 3);

    // Every change was posted with its reason and the point's id; the log line reads the point as it is now.
    ASSERT_FALSE(m_events.changes.empty());
    EXPECT_EQ(m_events.changes[0].point, static_cast<std::int32_t>(point.GetId()));
    EXPECT_EQ(m_events.changes[0].change, -10.0f);
    EXPECT_EQ(m_events.changes[0].reason, "Influenced");
    // Posted before the capture check: the point still reads as captured.
    EXPECT_EQ(m_events.changes.back().text,
              " Control point " + std::to_string(point.GetId()) + " log :  " + m_units[0]->GetEventName() +
                  " 0 are the captor, point suffer -10.000 of influence ( of total 40.000). The point is "
                  "Influenced and is owner are warband1, point state = 1");
}

TEST_F(ControlPoints, ANeutralPointAtZeroGoesToTheFirstSideThatTicksItThenRises)
{
    Build({0});
    CActorControlPoint& point = Point(0);
    EXPECT_EQ(point.InfluenceTick(), 0.0f);  // nobody influences it
    point.Occupy(m_units[1]);
    EXPECT_EQ(point.InfluenceTick(), 0.0f);
    EXPECT_EQ(point.GetOwner(), 1);
    EXPECT_EQ(point.GetPreviousOwner(), CActorControlPoint::NO_SIDE);
    EXPECT_EQ(point.GetInfluence(), 0.0f);
    EXPECT_TRUE(m_events.changes.empty());
    EXPECT_EQ(point.InfluenceTick(), 10.0f);
    EXPECT_EQ(point.GetInfluence(), 10.0f);
}

// An unheld point nobody stands on loses 5 every 20 steps (the clock grows before it is tested) until 0; while it
// is busy the clock stands at 0.
TEST_F(ControlPoints, AnUnheldPointLosesInfluenceByItselfUntilZero)
{
    Build({0});
    CActorControlPoint& point = Point(0);
    point.Occupy(m_units[0]);
    for (int tick = 0; tick < 3; ++tick)
        point.InfluenceTick();
    ASSERT_EQ(point.GetInfluence(), 20.0f);
    for (int step = 0; step < 30; ++step)
        point.Step(STEP);
    EXPECT_EQ(point.GetTickTimerMs(), 0.0f);
    EXPECT_EQ(point.GetInfluence(), 20.0f);
    point.Release(m_units[0]);
    m_events.changes.clear();
    for (int step = 0; step < 19; ++step)
        point.Step(STEP);
    EXPECT_EQ(point.GetInfluence(), 20.0f);
    point.Step(STEP);
    EXPECT_EQ(point.GetInfluence(), 15.0f);
    for (int step = 0; step < 20 * 5; ++step)
        point.Step(STEP);
    EXPECT_EQ(point.GetInfluence(), 0.0f);
    ASSERT_EQ(m_events.changes.size(), 4u);
    for (const auto& change : m_events.changes)
    {
        EXPECT_EQ(change.change, -5.0f);
        EXPECT_EQ(change.reason, "Natural lose");
        EXPECT_NE(change.text.find("Natural lose 3 are the captor"), std::string::npos) << change.text;
    }
}

// Below the neutral level the other side's unit takes its gain, unless the natural loss is larger: then a
// natural-loss tick runs instead (and the state still counts the gain as taken).
class BelowNeutral : public ControlPoints, public testing::WithParamInterface<std::pair<float, float>>
{
};
TEST_P(BelowNeutral, TheLargerOfGainAndNaturalLossIsTaken)
{
    const auto [naturalLoss, left] = GetParam();
    Build({0}, naturalLoss);
    CActorControlPoint& point = Point(0);
    point.Occupy(m_units[0]);
    for (int tick = 0; tick < 4; ++tick)
        point.InfluenceTick();
    ASSERT_EQ(point.GetInfluence(), 30.0f);
    point.Release(m_units[0]);
    point.Occupy(m_units[1]);
    m_events.changes.clear();
    EXPECT_EQ(point.InfluenceTick(), -10.0f);
    EXPECT_EQ(point.GetInfluence(), left);
    ASSERT_EQ(m_events.changes.size(), 1u);
    EXPECT_EQ(m_events.changes[0].reason, naturalLoss > 10.0f ? "Natural lose" : "Influenced");
}
INSTANTIATE_TEST_SUITE_P(ControlPoints, BelowNeutral,
                         testing::Values(std::pair{5.0f, 20.0f}, std::pair{10.0f, 20.0f}, std::pair{15.0f, 15.0f}));

TEST_F(ControlPoints, TwoPointsAgainstOneAwardEntryZeroEveryTwentyOneSteps)
{
    Build({1, 1, 2});
    std::int32_t side = -1;
    EXPECT_EQ(Battle().CountControlPointLead(side), 1);
    EXPECT_EQ(side, 0);
    for (int step = 0; step < 20; ++step)
        Battle().UpdateVictoryPoints(STEP);
    EXPECT_TRUE(m_events.awards.empty());
    Battle().UpdateVictoryPoints(STEP);
    ASSERT_EQ(m_events.awards.size(), 1u);
    EXPECT_EQ(m_events.awards[0].warband, 0);
    EXPECT_EQ(m_events.awards[0].points, 2);
    for (int step = 0; step < 21; ++step)
        Battle().UpdateVictoryPoints(STEP);
    EXPECT_EQ(m_events.awards.size(), 2u);
    EXPECT_EQ(VictoryPoints(0), 104);
    EXPECT_EQ(VictoryPoints(1), 100);
}

TEST_F(ControlPoints, NoLeadHoldsTheClockAtZero)
{
    Build({1, 2});
    std::int32_t side = 5;
    EXPECT_EQ(Battle().CountControlPointLead(side), 0);
    EXPECT_EQ(side, -1);
    for (int step = 0; step < 40; ++step)
        Battle().UpdateVictoryPoints(STEP);
    EXPECT_EQ(Battle().GetVictoryPointTimerMs(), 0.0f);
    EXPECT_TRUE(m_events.awards.empty());
}

TEST_F(ControlPoints, ALeadPastTheArrayAwardsNothing)
{
    Build({2, 2, 2});
    std::int32_t side = -1;
    EXPECT_EQ(Battle().CountControlPointLead(side), 3);
    EXPECT_EQ(side, 1);
    for (int step = 0; step < 50; ++step)
        Battle().UpdateVictoryPoints(STEP);
    EXPECT_TRUE(m_events.awards.empty());
    EXPECT_EQ(VictoryPoints(1), 100);
}

// The use-object order with the control-point flag: a point nobody holds starts the influence state; the
// unit occupies it once its walk has ended, ticks it every 21 steps and finishes when its side captures it.
TEST_F(ControlPoints, AUnitOrderedOntoAPointHoldsItUntilItsSideCapturesIt)
{
    Build({0});
    OrderJournal journal;
    CActorControlPoint& point = Point(0);
    CActorUnit* unit = m_units[0];
    ASSERT_TRUE(Battle().CanUseObject(point.GetId(), true));
    EXPECT_FALSE(Battle().CanUseObject(point.GetId(), false));
    OrderOnto(unit, point.GetId());
    ASSERT_TRUE(unit->GetBasicComponent()->IsCurrentKind(CStateUnitInfluencePoint::KIND));
    EXPECT_EQ(unit->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_MOVE_TO);
    m_fixture.StepWarbands(5);  // still walking (no crowd): the point stays free
    EXPECT_FALSE(point.IsBusy());
    unit->GetMoveComponent()->SetMode(CActorUnitMove::MODE_NONE);
    m_fixture.StepWarbands(1);
    EXPECT_TRUE(point.IsBusy());
    EXPECT_EQ(point.GetInfluencer(), unit);
    EXPECT_FALSE(Battle().CanUseObject(point.GetId(), true));
    m_fixture.StepWarbands(20);
    EXPECT_EQ(point.GetOwner(), 0);  // the first tick took it over
    m_fixture.StepWarbands(21 * 10);
    EXPECT_EQ(point.GetCaptured(), 1);
    EXPECT_EQ(point.GetInfluence(), 100.0f);
    m_fixture.StepWarbands(1);
    EXPECT_FALSE(unit->GetBasicComponent()->IsCurrentKind(CStateUnitInfluencePoint::KIND));
    EXPECT_FALSE(point.IsBusy());  // its Exit let go of the point
    EXPECT_EQ(point.GetInfluencer(), nullptr);
    EXPECT_TRUE(WasReported(journal, unit, FINISHED));
    EXPECT_TRUE(journal.Failures().empty());
}
}

namespace
{
// A point another unit occupies while this one still walks there refuses the order, without a failure event; a
// point that does not exist refuses it at once. The refused unit's Exit leaves the other's hold alone.
TEST_F(ControlPoints, APointOccupiedWhileTheUnitWalksOrOneThatDoesNotExistRefusesTheOrder)
{
    Build({0});
    OrderJournal journal;
    CActorControlPoint& point = Point(0);
    OrderOnto(m_units[1], point.GetId());
    ASSERT_TRUE(m_units[1]->GetBasicComponent()->IsCurrentKind(CStateUnitInfluencePoint::KIND));
    point.Occupy(m_units[0]);
    m_fixture.StepWarbands(1);
    m_fixture.StepWarbands(1);
    EXPECT_FALSE(m_units[1]->GetBasicComponent()->IsCurrentKind(CStateUnitInfluencePoint::KIND));
    EXPECT_TRUE(point.IsBusy());
    EXPECT_EQ(point.GetInfluencer(), m_units[0]);
    EXPECT_TRUE(WasReported(journal, m_units[1], REFUSED));
    EXPECT_TRUE(journal.Failures().empty());

    // A busy point cannot be used: the order is refused before any state starts.
    journal.Reset();
    OrderOnto(m_units[1], point.GetId());
    EXPECT_FALSE(m_units[1]->GetBasicComponent()->IsCurrentKind(CStateUnitInfluencePoint::KIND));
    EXPECT_TRUE(WasReported(journal, m_units[1], REFUSED));

    journal.Reset();
    OrderOnto(m_units[1], point.GetId() + 1000);
    EXPECT_FALSE(m_units[1]->GetBasicComponent()->IsCurrentKind(CStateUnitInfluencePoint::KIND));
    EXPECT_TRUE(WasReported(journal, m_units[1], REFUSED));
}

// Two units whose walks end on the same step: the first to step holds the point and the other is refused, so the
// point gains one unit's ticks only.
TEST_F(ControlPoints, ASecondUnitArrivingAtAHeldPointIsRefusedAndAddsNoTicks)
{
    Build({0});
    OrderJournal journal;
    CActorControlPoint& point = Point(0);
    OrderOnto(m_units[0], point.GetId());
    OrderOnto(m_units[1], point.GetId());
    ASSERT_TRUE(m_units[0]->GetBasicComponent()->IsCurrentKind(CStateUnitInfluencePoint::KIND));
    ASSERT_TRUE(m_units[1]->GetBasicComponent()->IsCurrentKind(CStateUnitInfluencePoint::KIND));
    ASSERT_FALSE(point.IsBusy());
    m_units[0]->GetMoveComponent()->SetMode(CActorUnitMove::MODE_NONE);
    m_units[1]->GetMoveComponent()->SetMode(CActorUnitMove::MODE_NONE);
    m_fixture.StepWarbands(2);
    EXPECT_EQ(point.GetInfluencer(), m_units[0]);
    EXPECT_FALSE(m_units[1]->GetBasicComponent()->IsCurrentKind(CStateUnitInfluencePoint::KIND));
    EXPECT_TRUE(WasReported(journal, m_units[1], REFUSED));
    m_fixture.StepWarbands(19);  // the holder's first tick only turns the point over to its side
    EXPECT_EQ(point.GetOwner(), 0);
    EXPECT_EQ(point.GetInfluence(), 0.0f);
    m_fixture.StepWarbands(21);  // its second gains one tick's influence
    EXPECT_EQ(point.GetInfluence(), 10.0f);
    EXPECT_TRUE(point.IsBusy());
}

// A unit deleted while it holds a point leaves no pointer behind; the battle's objects go before the warbands.
TEST_F(ControlPoints, ARemovedInfluencerIsForgottenAndTheBattleDeletesItsPointsFirst)
{
    Build({0});
    CActorControlPoint& point = Point(0);
    OrderOnto(m_units[0], point.GetId());
    m_units[0]->GetMoveComponent()->SetMode(CActorUnitMove::MODE_NONE);
    m_fixture.StepWarbands(1);
    ASSERT_EQ(point.GetInfluencer(), m_units[0]);
    m_fixture.Warband(0).RemoveUnit(m_units[0]);
    EXPECT_EQ(point.GetInfluencer(), nullptr);
    EXPECT_FALSE(point.IsBusy());

    // The other side's unit holds the point when the battle goes: its Exit finds no point (no use after free
    // under the sanitizers).
    OrderOnto(m_units[1], point.GetId());
    m_units[1]->GetMoveComponent()->SetMode(CActorUnitMove::MODE_NONE);
    m_fixture.StepWarbands(1);
    ASSERT_EQ(point.GetInfluencer(), m_units[1]);
}
}
