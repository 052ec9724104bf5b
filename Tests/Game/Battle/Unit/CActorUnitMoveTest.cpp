/*
 * Drives a unit's move component through its orders, turns and interruption answers, using a fresh
 * one-unit battle for each test. Orders and turn requests only take effect on orientation or state
 * when Step runs, so the turn tests make a request, step a fixed 50 ms and compare the unit's
 * rotated forward with a heading computed by hand. Headings are measured from the rest forward and
 * grow counter-clockwise, so positive targets turn left and negative ones right. The interruption
 * tests share one table of reasons, checked against both kinds of move order and then against no
 * order at all.
 */
#include "Battle/Unit/CActorUnitMove.h"

#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Support/BattleFixtures.h"

#include "Common/Dt.h"
#include "Common/Math/MathConstants.h"
#include "Common/Math/Quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using Math::LocalVector3;

constexpr float DEG = 3.14159265f / 180.0f;
const Common::Dt STEP(50);

// Rotates the rest forward by the unit's orientation, so an identity orientation yields heading 0.
LocalVector3 Forward(const CActorUnit& unit)
{
    return unit.GetOrientation().Rotate({0.0f, -1.0f, 0.0f});
}

// Heading in radians, counter-clockwise about +Z from the unit's rest forward (0, -1, 0).
float Heading(const LocalVector3& v)
{
    // Rest forward (0, -1, 0) gives atan2(0, 1) = 0 and (1, 0, 0) gives atan2(1, 0) = 90 degrees.
    // Results wrap at half a turn, so comparisons hold only for headings short of 180 degrees.
    return std::atan2(v.x, -v.y);
}

// Inverse of Heading for angles within half a turn: 30 degrees gives (0.5, -0.866, 0), which
// Heading reads back as 30 degrees whatever the positive length.
LocalVector3 AtHeading(float radians, float length = 1.0f)
{
    return {length * std::sin(radians), -length * std::cos(radians), 0.0f};
}

class CActorUnitMoveTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_fixture.Build();
        m_unit = m_fixture.AddUnit(0, MakeTestUnitRecord("Mover"), {1.0f, 2.0f, 0.0f});
        // A fatal failure in SetUp keeps the test body from running, so tests can dereference both
        // pointers without checking them again.
        ASSERT_NE(m_unit, nullptr);
        m_move = m_unit->GetMoveComponent();
        ASSERT_NE(m_move, nullptr);
    }

    UnitBattleFixture m_fixture;
    // Both pointers are obtained through m_fixture and are never deleted here.
    CActorUnit* m_unit = nullptr;
    CActorUnitMove* m_move = nullptr;
};

TEST_F(CActorUnitMoveTest, ANewComponentWantsToFaceTheUnitsCurrentForward)
{
    m_unit->SetOrientation(Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 30.0f * DEG));
    // A second component is built after the rotation, because the one fetched in SetUp already
    // existed when the orientation changed.
    CActorUnitMove move(*m_unit);
    EXPECT_EQ(move.GetMode(), CActorUnitMove::MODE_NONE);
    EXPECT_FALSE(move.IsTurnRequested());
    EXPECT_NEAR(Heading(move.GetTurnDirection()), 30.0f * DEG, 1e-5f);
    EXPECT_NEAR(move.GetTurnDirection().Length(), 1.0f, 1e-5f);
}

TEST_F(CActorUnitMoveTest, OrdersReplaceEachOtherAndClearTheRunFlag)
{
    CActorUnit* target = m_fixture.AddUnit(1, MakeTestUnitRecord("Target"), {5.0f, -3.0f, 0.0f});
    ASSERT_NE(target, nullptr);

    // The flag is raised before each order so that the later false can only come from the order
    // resetting it.
    m_move->SetRunning(true);
    m_move->FollowUnit(target, 1.5f, 4.0f);
    EXPECT_EQ(m_move->GetMode(), CActorUnitMove::MODE_FOLLOW);
    EXPECT_EQ(m_move->GetFollowTarget(), target);
    EXPECT_EQ(m_move->GetDestination(), (LocalVector3{5.0f, -3.0f, 0.0f}));
    EXPECT_FLOAT_EQ(m_move->GetStopDistance(), 1.5f);
    EXPECT_FLOAT_EQ(m_move->GetSpeed(), 4.0f);
    EXPECT_FALSE(m_move->IsRunning());

    // Forgetting a unit other than the followed one must leave the target alone; only the matching
    // pointer clears it.
    m_move->ForgetFollowTarget(m_unit);
    EXPECT_EQ(m_move->GetFollowTarget(), target);
    m_move->ForgetFollowTarget(target);
    EXPECT_EQ(m_move->GetFollowTarget(), nullptr);

    m_move->SetRunning(true);
    m_move->MoveTo({-7.0f, 8.0f, 0.5f}, 2.5f);
    EXPECT_EQ(m_move->GetMode(), CActorUnitMove::MODE_MOVE_TO);
    EXPECT_EQ(m_move->GetDestination(), (LocalVector3{-7.0f, 8.0f, 0.5f}));
    // The 1.5 stop distance of the earlier follow order must not leak into the new one.
    EXPECT_FLOAT_EQ(m_move->GetStopDistance(), 0.0f);
    EXPECT_FLOAT_EQ(m_move->GetSpeed(), 2.5f);
    EXPECT_FALSE(m_move->IsRunning());
}

struct TurnCase
{
    std::string name;
    // Turn speed in multiples of pi radians per second, so 1.0 is 180 degrees per second.
    float rate;
    // Signed heading in degrees, positive counter-clockwise from the rest forward.
    float targetDeg;
    int steps;  // fixed steps until the turn ends, the last one snapping onto the direction
};

// A step is taken whenever it brings the forward closer, so the last free step may pass the direction by less
// than it fell short before (108 degrees for a target of -100 at 18 degrees a step).
const TurnCase TURN_CASES[] = {
    {"CounterClockwiseAtPiPerSecond", 1.0f, 100.0f, 12},
    {"ClockwiseAtTwoPiPerSecond", 2.0f, -100.0f, 7},
    {"ExactMultipleOfTheStep", 1.0f, 90.0f, 11},
};

class TurnTest : public CActorUnitMoveTest, public testing::WithParamInterface<TurnCase>
{
};

TEST_P(TurnTest, AStandingUnitTurnsAtRateTimesPiAndEndsExactlyFacingTheDirection)
{
    const TurnCase& c = GetParam();
    const float target = c.targetDeg * DEG;
    // At rate 1 this is 0.157 radians, or 9 degrees per 50 ms step; at rate 2 it is 18 degrees.
    const float perStep = c.rate * Math::Constants().pi * 0.05f;
    const float sign = c.targetDeg < 0.0f ? -1.0f : 1.0f;
    m_move->RequestTurn(AtHeading(target, 3.0f), c.rate);  // any length: the turn normalises it
    ASSERT_TRUE(m_move->IsTurnRequested());

    int steps = 0;
    // The cap of 100 steps turns a turn that never ends into a failed count instead of a hang.
    while (m_move->IsTurnRequested() && steps < 100)
    {
        m_move->Step(STEP);
        ++steps;
        // The closing step is left out because it lands on the target rather than on a multiple of
        // perStep: for 100 degrees, step 12 ends at 100, not 108.
        if (m_move->IsTurnRequested())
        {
            SCOPED_TRACE(steps);
            EXPECT_NEAR(Heading(Forward(*m_unit)), sign * perStep * static_cast<float>(steps), 1e-4f);
        }
    }
    // For 100 degrees at 9 a step, eleven steps reach 99 and the twelfth snaps. For 90, ten steps
    // already arrive, yet an eleventh is needed to end the request.
    EXPECT_EQ(steps, c.steps);
    EXPECT_NEAR(m_move->GetTurnDirection().Length(), 1.0f, 1e-6f);
    const LocalVector3 forward = Forward(*m_unit);
    const LocalVector3 wanted = AtHeading(target);
    EXPECT_NEAR(forward.x, wanted.x, 1e-5f);
    EXPECT_NEAR(forward.y, wanted.y, 1e-5f);
    EXPECT_NEAR(forward.z, 0.0f, 1e-6f);
    // Still upright.
    const LocalVector3 up = m_unit->GetOrientation().Rotate({0.0f, 0.0f, 1.0f});
    EXPECT_NEAR(up.z, 1.0f, 1e-5f);

    // Once the request has ended, a further step must leave the orientation exactly equal, with no
    // drift.
    const Math::Quaternion facing = m_unit->GetOrientation();
    m_move->Step(STEP);
    EXPECT_EQ(m_unit->GetOrientation(), facing);
}

// The case name becomes part of the test name, so it must be unique and free of spaces or
// punctuation.
INSTANTIATE_TEST_SUITE_P(CActorUnitMove, TurnTest, testing::ValuesIn(TURN_CASES),
                         [](const auto& info) { return info.param.name; });

// At 180 degrees both ways round are equally long; this pins the tie to the positive side.
TEST_F(CActorUnitMoveTest, ADirectionExactlyBehindTurnsCounterClockwise)
{
    m_move->RequestTurn({0.0f, 1.0f, 0.0f}, 1.0f);
    m_move->Step(STEP);
    EXPECT_TRUE(m_move->IsTurnRequested());
    EXPECT_NEAR(Heading(Forward(*m_unit)), Math::Constants().pi * 0.05f, 1e-5f);
}

TEST_F(CActorUnitMoveTest, ATurnTowardsTheCurrentForwardEndsAtOnce)
{
    m_unit->SetOrientation(Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 45.0f * DEG));
    m_move->RequestTurn(Forward(*m_unit), 1.0f);
    m_move->Step(STEP);
    EXPECT_FALSE(m_move->IsTurnRequested());
    EXPECT_NEAR(Heading(Forward(*m_unit)), 45.0f * DEG, 1e-5f);
}

// A zero vector cannot be normalised, so the request must be dropped on the next step with the
// orientation untouched.
TEST_F(CActorUnitMoveTest, ATurnWithoutDirectionEndsWithoutTurning)
{
    const Math::Quaternion before = m_unit->GetOrientation();
    m_move->RequestTurn({0.0f, 0.0f, 0.0f}, 1.0f);
    m_move->Step(STEP);
    EXPECT_FALSE(m_move->IsTurnRequested());
    EXPECT_EQ(m_unit->GetOrientation(), before);
}

// The idle state turns before it looks at the mode, so the step on which the walk starts still turns.
TEST_F(CActorUnitMoveTest, TheIdleStepTurnsBeforeItLooksAtTheMoveOrder)
{
    m_move->MoveTo({0.0f, 0.0f, 0.0f}, 1.0f);
    m_move->RequestTurn(AtHeading(90.0f * DEG), 1.0f);
    m_move->Step(STEP);
    EXPECT_FALSE(m_move->IsIdle());
    EXPECT_TRUE(m_move->IsCurrentKind(CStateUnitMoveWalk::KIND));
    EXPECT_NEAR(Heading(Forward(*m_unit)), Math::Constants().pi * 0.05f, 1e-5f);
}

TEST_F(CActorUnitMoveTest, WithoutARequestTheOrientationStays)
{
    const Math::Quaternion before = m_unit->GetOrientation();
    m_move->Step(STEP);
    EXPECT_EQ(m_unit->GetOrientation(), before);
    EXPECT_TRUE(m_move->IsIdle());
}

// One reason with the two results of OnInterrupt: handled comes back through the reference
// parameter, suspended is the return value.
struct InterruptAnswer
{
    std::uint32_t reason;
    bool handled;
    bool suspended;
};

// In these rows a suspended move is also handled, while hinder, rout and death are handled without
// suspending.
const InterruptAnswer MOVING_ANSWERS[] = {
    {INTERRUPT_STUN, true, true},
    {INTERRUPT_SLEEP, true, true},
    {INTERRUPT_DISARM, false, false},
    {INTERRUPT_FEAR, true, true},
    {INTERRUPT_REVERSED, true, true},
    {INTERRUPT_SILENCE_ALIAS, false, false},
    {INTERRUPT_PROVOKED, true, true},
    {INTERRUPT_HINDER, true, false},
    {INTERRUPT_SILENCE, false, false},
    {INTERRUPT_STUN_ALIAS, true, true},
    {INTERRUPT_ROUT, true, false},
    {INTERRUPT_AGONY, true, true},
    {INTERRUPT_DEATH, true, false},
    {13, false, false},
};

TEST_F(CActorUnitMoveTest, AMovingUnitAnswersEachInterruptionReason)
{
    CActorUnit* target = m_fixture.AddUnit(1, MakeTestUnitRecord("Target"), {5.0f, 0.0f, 0.0f});
    ASSERT_NE(target, nullptr);
    for (const CActorUnitMove::EUnitMoveMode mode : {CActorUnitMove::MODE_FOLLOW, CActorUnitMove::MODE_MOVE_TO})
    {
        // The order is given once per mode and then receives all the reasons in turn, so it must
        // survive each of them.
        if (mode == CActorUnitMove::MODE_FOLLOW)
            m_move->FollowUnit(target, 1.0f, 2.0f);
        else
            m_move->MoveTo({3.0f, 3.0f, 0.0f}, 2.0f);
        for (const InterruptAnswer& answer : MOVING_ANSWERS)
        {
            SCOPED_TRACE("mode " + std::to_string(static_cast<int>(mode)) + " reason " +
                         std::to_string(answer.reason));
            // Starting from the opposite of the expected value exposes a call that never writes
            // the parameter.
            bool handled = !answer.handled;
            EXPECT_EQ(m_move->OnInterrupt(answer.reason, handled), answer.suspended);
            EXPECT_EQ(handled, answer.handled);
            EXPECT_EQ(m_move->GetMode(), mode);  // a cancelled move is ended by the action states
        }
    }
}

TEST_F(CActorUnitMoveTest, WithoutAMoveOrderNoReasonIsDealtWith)
{
    ASSERT_EQ(m_move->GetMode(), CActorUnitMove::MODE_NONE);
    for (const InterruptAnswer& answer : MOVING_ANSWERS)
    {
        SCOPED_TRACE(answer.reason);
        // Starts true so that the call has to write false itself, even when there is nothing to
        // interrupt.
        bool handled = true;
        EXPECT_FALSE(m_move->OnInterrupt(answer.reason, handled));
        EXPECT_FALSE(handled);
    }
}

TEST_F(CActorUnitMoveTest, SetIdleReplacesTheStateAndIsIdleSeesOnlyTheIdleState)
{
    EXPECT_TRUE(m_move->IsIdle());
    CState* before = m_move->GetCurrentState();
    m_move->SetIdle();
    EXPECT_TRUE(m_move->IsIdle());
    // Being idle already does not make SetIdle a no-op: the current state becomes a different
    // object, so a pointer kept from before must not be used as the current state.
    EXPECT_NE(m_move->GetCurrentState(), before);
    // After Clear the component does not count as idle, so IsIdle is not a test for having nothing
    // to do.
    m_move->Clear();
    EXPECT_FALSE(m_move->IsIdle());
}
}
