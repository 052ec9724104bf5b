/*
 * Checks that an actor passes Step and Update on to its current state yet reports success even
 * when that state answers false, and that it works with no state at all.
 */
#include "Common/Dt.h"
#include "Game/StateMachine/TraceState.h"
#include "StateMachine/CActor.h"

#include <gtest/gtest.h>
#include <optional>

namespace
{
using TestSupport::CTraceState;
using TestSupport::Trace;

TEST(CActor, ReportsSuccessWhateverItsStateAnswers)
{
    Trace trace;
    // The optional lets the test destroy the actor early and read what its state recorded.
    std::optional<CActor> actor{std::in_place};
    CTraceState* state = new CTraceState("A", trace);
    state->stepResult = false;
    state->updateResult = false;
    ASSERT_TRUE(actor->ChangeState(state));
    const Common::Dt dt(50);

    EXPECT_TRUE(actor->Step(dt));
    EXPECT_TRUE(actor->Update(dt));
    EXPECT_EQ(trace, (Trace{"A.Init", "A.Enter(null)", "A.Step", "A.Update"}));

    trace.clear();
    actor.reset();
    EXPECT_EQ(trace, (Trace{"A.Exit(null)", "A.Release", "A deleted"}));
}

TEST(CActor, EmptyActorStepsAndUpdates)
{
    CActor actor;
    EXPECT_TRUE(actor.Init());
    EXPECT_TRUE(actor.Step(Common::Dt(50)));
    EXPECT_TRUE(actor.Update(Common::Dt(50)));
}
}
