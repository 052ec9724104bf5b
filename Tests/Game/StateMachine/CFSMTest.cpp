/*
 * Pins down the order in which a stack-based state machine calls its states and when it deletes
 * them. Trace states write each call into a shared list, which the tests compare with the expected
 * sequence. PushState suspends the top state, PopState and ReturnToPreviousState go back to the
 * one below, and ChangeState replaces the top. A replaced state, or one that leaves during its own
 * call, is kept until the start of the next Step or until the machine is cleared or destroyed, so
 * code still running in it stays valid.
 */
#include "Common/Dt.h"
#include "Game/StateMachine/TraceState.h"
#include "StateMachine/CFSM.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
using TestSupport::CTraceState;
using TestSupport::Trace;

class CFSMTest : public testing::Test
{
protected:
    // The caller owns the new state until the machine accepts it; a refused one is still the
    // caller's to delete.
    CTraceState* Make(const std::string& name) { return new CTraceState(name, m_trace); }
    // A state given to the machine with PushState; the test fails if the machine refuses it.
    CTraceState* Push(const std::string& name)
    {
        CTraceState* state = Make(name);
        EXPECT_TRUE(m_machine->PushState(state));
        return state;
    }
    // Hands over the record and empties it, so each comparison covers just the calls since the
    // last one.
    Trace TakeTrace() { return std::exchange(m_trace, {}); }

    const Common::Dt m_dt{50};
    Trace m_trace;
    std::optional<CFSM> m_machine{std::in_place};  // after the trace: its states record into it as they go
};

// The counts of the changed-state warnings in a captured output; fails the test on any other text.
std::vector<int> WarningCounts(const std::string& output)
{
    std::vector<int> counts;
    std::size_t start = 0;
    while (start < output.size())
    {
        const std::size_t end = output.find('\n', start);
        EXPECT_NE(end, std::string::npos) << "unterminated line in " << output;
        const std::string line = output.substr(start, end == std::string::npos ? end : end - start);
        start = end == std::string::npos ? output.size() : end + 1;

        int count = 0;
        int sourceLine = 0;
        char file[256] = {};
        int consumed = 0;
        // The width of 255 leaves room for the terminator in file. %n is not counted in the
        // result, so a full match gives 3. It is reached only after the closing bracket, so
        // consumed stays 0 if that is missing and falls short of the line's length if text
        // follows.
        const int fields = std::sscanf(line.c_str(),
                                       "we have changed state %d times in a single step! (Line %d in %255[^)])%n",
                                       &count, &sourceLine, file, &consumed);
        EXPECT_EQ(fields, 3) << line;
        EXPECT_EQ(static_cast<std::size_t>(consumed), line.size()) << line;
        EXPECT_GT(sourceLine, 0) << line;
        EXPECT_TRUE(std::string(file).ends_with("CFSM.cpp")) << line;
        counts.push_back(count);
    }
    return counts;
}

TEST_F(CFSMTest, EmptyMachineStepsAndUpdatesSuccessfullyAndIgnoresPops)
{
    EXPECT_EQ(m_machine->GetCurrentState(), nullptr);
    EXPECT_TRUE(m_machine->Step(m_dt));
    EXPECT_TRUE(m_machine->Update(m_dt));
    m_machine->PopState();
    // With nothing to return to, the call still reports success.
    EXPECT_TRUE(m_machine->ReturnToPreviousState());
    m_machine->Clear();
    EXPECT_EQ(m_machine->GetCurrentState(), nullptr);
    EXPECT_TRUE(m_trace.empty());
}

TEST_F(CFSMTest, StepAndUpdatePassTheCurrentStatesAnswerAndTime)
{
    CTraceState* a = Push("A");
    a->stepResult = false;
    EXPECT_FALSE(m_machine->Step(Common::Dt(50)));
    EXPECT_EQ(a->lastDtMs, 50);
    a->updateResult = false;
    EXPECT_FALSE(m_machine->Update(Common::Dt(17)));
    EXPECT_EQ(a->lastDtMs, 17);
    a->stepResult = true;
    EXPECT_TRUE(m_machine->Step(m_dt));
}

TEST_F(CFSMTest, PushSuspendsTheCurrentStateAndPopReturnsToItDeletingThePoppedOneAtOnce)
{
    Push("A");
    CTraceState* b = Push("B");
    EXPECT_EQ(b->GetOwner(), &*m_machine);
    EXPECT_EQ(m_machine->GetCurrentState(), b);
    // B is initialised before A is told to leave, so a refused Init can still leave A untouched.
    EXPECT_EQ(TakeTrace(), (Trace{"A.Init", "A.Enter(null)", "B.Init", "A.Exit(B)", "B.Enter(A)"}));

    m_machine->PopState();
    // A is entered again before B is deleted, so the B handed to A's Enter is still a live object.
    // No call of B is running, so its deletion need not wait for a step.
    EXPECT_EQ(TakeTrace(), (Trace{"B.Exit(A)", "A.Enter(B)", "B.Release", "B deleted"}));
    EXPECT_EQ(CTraceState::NameOf(m_machine->GetCurrentState()), "A");
}

// The two ways back differ only in whether the leaving state is still the top while its Exit runs.
TEST_F(CFSMTest, PopAndReturnToPreviousStateDifferInTheTopDuringExit)
{
    struct Case
    {
        const char* name;
        bool returnToPrevious;
        const char* topDuringExit;
    };
    const Case cases[] = {{"PopState", false, "A"}, {"ReturnToPreviousState", true, "B"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_machine.emplace();
        Push("A");
        CTraceState* b = Push("B");
        TakeTrace();
        // The hook runs in the middle of B's Exit, between the plain trace entry and the one
        // marked "after", and records what the machine calls its top at that moment.
        b->onExit = [this] { m_trace.push_back("top " + CTraceState::NameOf(m_machine->GetCurrentState())); };
        if (c.returnToPrevious)
            EXPECT_TRUE(m_machine->ReturnToPreviousState());
        else
            m_machine->PopState();
        // PopState takes B off the stack before calling Exit, so A is already the top;
        // ReturnToPreviousState calls Exit first and still shows B.
        EXPECT_EQ(TakeTrace(), (Trace{"B.Exit(A)", std::string("top ") + c.topDuringExit, "B.Exit(A) after",
                                      "A.Enter(B)", "B.Release", "B deleted"}));
        EXPECT_EQ(CTraceState::NameOf(m_machine->GetCurrentState()), "A");
        m_machine.reset();
        TakeTrace();
    }
}

TEST_F(CFSMTest, ClearAndDestructionPopEveryStateThenDeleteTheRetiredOnes)
{
    // The stack unwinds from the top, entering each lower state briefly before it is popped in
    // turn. X, replaced earlier and held back, goes after the whole stack.
    const Trace expected = {"C.Exit(B)", "B.Enter(C)", "C.Release", "C deleted",
                            "B.Exit(A)", "A.Enter(B)", "B.Release", "B deleted",
                            "A.Exit(null)", "A.Release", "A deleted", "X.Release", "X deleted"};
    for (const bool destroy : {false, true})
    {
        SCOPED_TRACE(destroy ? "destructor" : "Clear");
        m_machine.emplace();
        ASSERT_TRUE(m_machine->ChangeState(Make("X")));
        ASSERT_TRUE(m_machine->ChangeState(Make("A")));  // X retired
        Push("B");
        Push("C");
        TakeTrace();
        if (destroy)
        {
            m_machine.reset();
        }
        else
        {
            m_machine->Clear();
            EXPECT_EQ(m_machine->GetCurrentState(), nullptr);
            EXPECT_TRUE(m_machine->Step(m_dt));
            // Destroying the machine after Clear must add nothing, or the trace would differ from
            // the destructor's round.
            m_machine.reset();
        }
        EXPECT_EQ(TakeTrace(), expected);
    }
}

TEST_F(CFSMTest, ChangeFromInsideStepKeepsTheOldStatesUntilTheNextStepAndDeletesThemNewestFirst)
{
    CTraceState* a = Make("A");
    ASSERT_TRUE(m_machine->ChangeState(a));
    TakeTrace();
    a->onStep = [this]
    {
        EXPECT_TRUE(m_machine->ChangeState(Make("B")));
        EXPECT_TRUE(m_machine->ChangeState(Make("C")));
    };
    testing::internal::CaptureStderr();
    // Two changes within one step print a warning, which is captured here to keep it out of the
    // test output.
    EXPECT_TRUE(m_machine->Step(m_dt));
    testing::internal::GetCapturedStderr();
    // Reading a is still valid: it has left the stack but is deleted only in the next Step.
    EXPECT_TRUE(a->IsLeaving());
    EXPECT_EQ(TakeTrace(), (Trace{"A.Step", "B.Init", "A.Exit(B)", "B.Enter(A)", "C.Init", "B.Exit(C)", "C.Enter(B)",
                                  "A.Step after"}));
    EXPECT_EQ(CTraceState::NameOf(m_machine->GetCurrentState()), "C");

    EXPECT_TRUE(m_machine->Update(m_dt));  // retired states wait for the step
    EXPECT_TRUE(m_machine->Step(m_dt));
    // Update leaves the retired states alone. Step deletes them first, B before A, and only then
    // runs C.
    EXPECT_EQ(TakeTrace(), (Trace{"C.Update", "B.Release", "B deleted", "A.Release", "A deleted", "C.Step"}));
}

TEST_F(CFSMTest, EachExtraChangeBetweenTwoStepsPrintsAWarningWithItsCount)
{
    // Entering an empty machine does not count as a change: A is the first, B the second and C the
    // third, so the warnings carry 2 and 3.
    ASSERT_TRUE(m_machine->ChangeState(Make("W")));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(m_machine->ChangeState(Make("A")));  // the first change since the last step: no warning
    ASSERT_TRUE(m_machine->ChangeState(Make("B")));
    ASSERT_TRUE(m_machine->ChangeState(Make("C")));
    m_machine->Step(m_dt);
    ASSERT_TRUE(m_machine->ChangeState(Make("D")));  // counted afresh after the step
    EXPECT_EQ(WarningCounts(testing::internal::GetCapturedStderr()), (std::vector<int>{2, 3}));
}

TEST_F(CFSMTest, RefusedInitLeavesTheMachineUnchangedAndTheStateWithTheCaller)
{
    for (const bool change : {false, true})
    {
        SCOPED_TRACE(change ? "ChangeState" : "PushState");
        m_machine.emplace();
        CTraceState* a = Push("A");
        // Init will refuse this state, so the machine never takes it over and the test has to own
        // it.
        std::unique_ptr<CTraceState> b(Make("B"));
        b->initResult = false;
        TakeTrace();

        EXPECT_FALSE(change ? m_machine->ChangeState(b.get()) : m_machine->PushState(b.get()));
        EXPECT_EQ(TakeTrace(), Trace{"B.Init"});
        EXPECT_EQ(m_machine->GetCurrentState(), a);
        EXPECT_FALSE(a->IsLeaving());
        EXPECT_TRUE(m_machine->Step(m_dt));
        EXPECT_EQ(TakeTrace(), Trace{"A.Step"});  // nothing was retired

        // Deleted by its owner, B records no Release; that call is seen only for states the
        // machine had accepted.
        b.reset();  // still the caller's to delete
        m_machine.reset();
        EXPECT_EQ(TakeTrace(), (Trace{"B deleted", "A.Exit(null)", "A.Release", "A deleted"}));
    }
}

TEST_F(CFSMTest, NullOrAlreadyHeldStatesAreRefusedWithALogLine)
{
    CTraceState* a = Push("A");
    for (const bool change : {false, true})
    {
        SCOPED_TRACE(change ? "ChangeState" : "PushState");
        // The casts give both entries one type, which the braced list needs. The second is the
        // state already on the stack; taking it twice would lead to deleting it twice.
        for (CState* state : {static_cast<CState*>(nullptr), static_cast<CState*>(a)})
        {
            TakeTrace();
            testing::internal::CaptureStderr();
            EXPECT_FALSE(change ? m_machine->ChangeState(state) : m_machine->PushState(state));
            EXPECT_NE(testing::internal::GetCapturedStderr(), "");
            // The refusal comes before any call on the state, so A is not initialised a second
            // time.
            EXPECT_TRUE(m_trace.empty());
            EXPECT_EQ(m_machine->GetCurrentState(), a);
        }
    }
}

// A state may leave its machine from inside its own calls (a camera shake ending in its Update, a window closing
// itself from a click handler): it must live on until that call returns.
enum class Caller
{
    Step,
    Update,
    Handler,
};
// The way out that the state takes; both ways must defer its deletion alike.
enum class Leave
{
    PopState,
    ReturnToPreviousState,
};
struct SelfLeaveCase
{
    const char* name;
    Caller caller;
    Leave leave;
    // Suffix of the trace entry the running call leaves: ".Step" after "B" gives "B.Step", and
    // later "B.Step after".
    const char* call;
};
const SelfLeaveCase SELF_LEAVE_CASES[] = {
    {"PopFromStep", Caller::Step, Leave::PopState, ".Step"},
    {"PopFromUpdate", Caller::Update, Leave::PopState, ".Update"},
    {"PopFromHandler", Caller::Handler, Leave::PopState, ".Handle"},
    {"ReturnFromStep", Caller::Step, Leave::ReturnToPreviousState, ".Step"},
    {"ReturnFromUpdate", Caller::Update, Leave::ReturnToPreviousState, ".Update"},
    {"ReturnFromHandler", Caller::Handler, Leave::ReturnToPreviousState, ".Handle"},
};

// GoogleTest finds this by argument type and prints the case's name instead of its raw bytes.
void PrintTo(const SelfLeaveCase& c, std::ostream* os)
{
    *os << c.name;
}

class CFSMSelfLeaveTest : public CFSMTest, public testing::WithParamInterface<SelfLeaveCase>
{
};

TEST_P(CFSMSelfLeaveTest, StateLeavingFromItsOwnCallIsDeletedAtTheNextStep)
{
    const SelfLeaveCase& c = GetParam();
    Push("A");
    CTraceState* b = Push("B");
    TakeTrace();
    // Runs as a hook inside B's own call, so B is on the call stack while the machine removes it.
    std::function<void()> leave = [this, &c]
    {
        if (c.leave == Leave::PopState)
            m_machine->PopState();
        else
            EXPECT_TRUE(m_machine->ReturnToPreviousState());
    };
    switch (c.caller)
    {
    case Caller::Step:
        b->onStep = leave;
        EXPECT_TRUE(m_machine->Step(m_dt));
        break;
    case Caller::Update:
        b->onUpdate = leave;
        EXPECT_TRUE(m_machine->Update(m_dt));
        break;
    case Caller::Handler:
        b->onHandle = leave;
        {
            // Step and Update go through the machine, which knows that B is running. A handler is
            // called from outside, so the scope marks B as running; without it the pop could
            // delete B at once, in the middle of Handle.
            CFSM::CRunningStateScope running(*b);
            b->Handle();
        }
        break;
    }
    const std::string call = std::string("B") + c.call;
    // The "after" entry comes last and no release precedes it, so B was still alive when its call
    // returned.
    EXPECT_EQ(TakeTrace(), (Trace{call, "B.Exit(A)", "A.Enter(B)", call + " after"}));
    EXPECT_EQ(CTraceState::NameOf(m_machine->GetCurrentState()), "A");

    EXPECT_TRUE(m_machine->Step(m_dt));
    // The deferred deletion comes before A's step.
    EXPECT_EQ(TakeTrace(), (Trace{"B.Release", "B deleted", "A.Step"}));
}

INSTANTIATE_TEST_SUITE_P(CFSM, CFSMSelfLeaveTest, testing::ValuesIn(SELF_LEAVE_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CFSMTest, StateDeferredByItsOwnPopIsDeletedByClearOrDestruction)
{
    for (const bool destroy : {false, true})
    {
        SCOPED_TRACE(destroy ? "destructor" : "Clear");
        m_machine.emplace();
        Push("A");
        CTraceState* b = Push("B");
        b->onUpdate = [this] { m_machine->PopState(); };
        m_machine->Update(m_dt);
        TakeTrace();
        if (destroy)
            m_machine.reset();
        else
            m_machine->Clear();
        // B has already left the stack, so A is popped and deleted first and B follows with the
        // retired states.
        EXPECT_EQ(TakeTrace(), (Trace{"A.Exit(null)", "A.Release", "A deleted", "B.Release", "B deleted"}));
        m_machine.reset();
    }
}

TEST_F(CFSMTest, StateClearingItsOwnMachineFromStepLivesUntilItsStepReturns)
{
    Push("A");
    CTraceState* b = Push("B");
    TakeTrace();
    b->onStep = [this] { m_machine->Clear(); };
    EXPECT_TRUE(m_machine->Step(m_dt));
    // Clear deletes A at once, since none of its calls is running, but holds B back until its Step
    // has returned.
    EXPECT_EQ(TakeTrace(), (Trace{"B.Step", "B.Exit(A)", "A.Enter(B)", "A.Exit(null)", "A.Release", "A deleted",
                                  "B.Step after"}));
    EXPECT_EQ(m_machine->GetCurrentState(), nullptr);
    EXPECT_TRUE(m_machine->Step(m_dt));
    // The machine is empty by now, yet Step still deletes what was held back.
    EXPECT_EQ(TakeTrace(), (Trace{"B.Release", "B deleted"}));
}

// ChangeState(B) over S, A, where A's Exit calls the machine again. Every state is exited once and deleted once,
// and the current state is always the top: after the pop of B only S is left.
struct ReenteredExitCase
{
    const char* name;
    // What A does to the machine from inside its Exit. The trace is passed along so that a state
    // created there records into the same list.
    std::function<void(CFSM&, Trace&)> fromExit;
    Trace changeTrace;
    // Calls expected in the first Step after B was popped: the deletion of the retired states,
    // newest first, then S's own step.
    Trace nextStepTrace;
    std::size_t warnings;
};

void PrintTo(const ReenteredExitCase& c, std::ostream* os)
{
    *os << c.name;
}

CTraceState* MakeC(Trace& trace)
{
    return new CTraceState("C", trace);
}

// In the first two rows C becomes current during A's Exit, so the outer change has to exit C
// before B enters, and the second change in one step prints one warning. In the last two rows A is
// already leaving, so the nested call neither exits it again nor removes S below it.
const ReenteredExitCase REENTERED_EXIT_CASES[] = {
    {"ChangeState", [](CFSM& machine, Trace& trace) { EXPECT_TRUE(machine.ChangeState(MakeC(trace))); },
     {"B.Init", "A.Exit(B)", "C.Init", "C.Enter(A)", "A.Exit(B) after", "C.Exit(B)", "B.Enter(C)"},
     {"C.Release", "C deleted", "A.Release", "A deleted", "S.Step"}, 1},
    {"PushState", [](CFSM& machine, Trace& trace) { EXPECT_TRUE(machine.PushState(MakeC(trace))); },
     {"B.Init", "A.Exit(B)", "C.Init", "C.Enter(A)", "A.Exit(B) after", "C.Exit(B)", "B.Enter(C)"},
     {"C.Release", "C deleted", "A.Release", "A deleted", "S.Step"}, 1},
    {"PopState", [](CFSM& machine, Trace&) { machine.PopState(); },
     {"B.Init", "A.Exit(B)", "A.Exit(B) after", "B.Enter(A)"}, {"A.Release", "A deleted", "S.Step"}, 0},
    {"ReturnToPreviousState", [](CFSM& machine, Trace&) { EXPECT_TRUE(machine.ReturnToPreviousState()); },
     {"B.Init", "A.Exit(B)", "A.Exit(B) after", "B.Enter(A)"}, {"A.Release", "A deleted", "S.Step"}, 0},
};

class CFSMReenteredExitTest : public CFSMTest, public testing::WithParamInterface<ReenteredExitCase>
{
};

TEST_P(CFSMReenteredExitTest, ChangeReenteredFromTheOldStatesExitLeavesEveryStateOnce)
{
    const ReenteredExitCase& c = GetParam();
    Push("S");
    CTraceState* a = Push("A");
    TakeTrace();
    // Set after the pushes, so it fires on the Exit caused by the change to B.
    a->onExit = [this, &c] { c.fromExit(*m_machine, m_trace); };

    testing::internal::CaptureStderr();
    EXPECT_TRUE(m_machine->ChangeState(Make("B")));
    EXPECT_EQ(WarningCounts(testing::internal::GetCapturedStderr()).size(), c.warnings);
    EXPECT_EQ(TakeTrace(), c.changeTrace);
    EXPECT_EQ(CTraceState::NameOf(m_machine->GetCurrentState()), "B");

    m_machine->PopState();
    // B's Exit names S as the next state, so neither A nor C was left on the stack between them.
    EXPECT_EQ(TakeTrace(), (Trace{"B.Exit(S)", "S.Enter(B)", "B.Release", "B deleted"}));
    EXPECT_EQ(CTraceState::NameOf(m_machine->GetCurrentState()), "S");
    EXPECT_TRUE(m_machine->Step(m_dt));
    EXPECT_EQ(TakeTrace(), c.nextStepTrace);
    // Popping S empties the machine, which confirms that it was the last state held.
    m_machine->PopState();
    EXPECT_EQ(m_machine->GetCurrentState(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(CFSM, CFSMReenteredExitTest, testing::ValuesIn(REENTERED_EXIT_CASES),
                         [](const auto& info) { return std::string(info.param.name); });
}
