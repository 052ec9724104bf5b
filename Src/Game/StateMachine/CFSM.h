#pragma once  // Src/Game/StateMachine/CFSM.h
#include "Common/NonCopyable.h"
#include "StateMachine/CState.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Common
{
struct Dt;
}
class CState;

// A state machine with a stack of states: the top is the current state, the ones below it were suspended by
// PushState and are entered again when the states above them go. The machine owns, and deletes through their
// virtual destructor after calling Release, every state on its stack, every state it retired (left by ChangeState,
// deleted at the start of the next Step) and every state whose deletion it deferred (see CRunningStateScope).
//
// States may call their machine from Enter, Exit, Step, Update and their family's handlers. The machine never
// deletes a state while a call into it is under way: a state popped or cleared from inside its own call waits in a
// deferred list of its own (not counted as retired) until the next Step or Clear after the call returned, or the
// destructor. Init and Release must not call the machine, and a state's Exit called by PushState must not change it.
//
// Used by one thread (the main thread for every machine of the game).
class CFSM : public Common::CNonCopyable
{
public:
    // Room reserved at construction, so ordinary pushes and changes do not allocate.
    static constexpr std::size_t STACK_RESERVE = 64;
    static constexpr std::size_t RETIRED_RESERVE = 2;
    static constexpr std::size_t DEFERRED_RESERVE = 2;

    // Marks a call into a state as under way for the scope's lifetime; while it lasts, popping or clearing the state
    // defers its Release and deletion instead of deleting it under the running call. The machine puts one around its
    // own calls into Enter, Exit, Step and Update; a state family that calls its states' handlers (input, events,
    // messages) puts one around each handler call. Scopes nest. The state must outlive the scope.
    class CRunningStateScope : public Common::CNonCopyable
    {
    public:
        explicit CRunningStateScope(CState& state);
        ~CRunningStateScope();

    private:
        CState& m_state;
    };

    // An empty machine.
    CFSM();
    // Clear, then releases and deletes the states still deferred, even one whose call is under way: a machine must
    // not be destroyed from inside a call into one of its states.
    virtual ~CFSM();

    // Empties the machine: pops every stacked state as PopState does (each lower state is entered again as the one
    // above it leaves), then releases and deletes the retired states, newest first, then the deferred ones. A state
    // whose call is under way stays deferred until the next Step or Clear.
    virtual void Clear();
    // Releases and deletes the retired states, newest first, then the deferred ones; then runs the current state's
    // Step. Returns the state's answer, true when the machine is empty.
    virtual bool Step(const Common::Dt& dt);
    // Runs the current state's Update; returns its answer, true when the machine is empty. Retired and deferred
    // states are not touched.
    virtual bool Update(const Common::Dt& dt);

    // Ownership for both: the state becomes the machine's only when the call returns true. On false the caller still
    // owns it and must delete it; the machine is unchanged, except that the state's owner is set (and ChangeState
    // clears its leaving flag). False: state null or already held by this machine (one log line), or its Init refused.
    //
    // Suspends the current state (its Exit with the new state, unless it is already leaving) and makes the new state
    // current (its Enter with the suspended state, or null); the suspended state stays on the stack below it.
    virtual bool PushState(CState* state);
    // Replaces the current state: the old one is marked leaving, exited with the new state, taken off the stack and
    // retired until the next Step; the new one is pushed and entered. A state that the old one's Exit made current
    // (a change or push re-entered from that Exit) is left and retired the same way, after the old one; the new
    // state is then entered with the last state that was left, which is the state current right before it. A change
    // made while the current state is already leaving (from inside its Exit) does not exit it again: the new state is
    // pushed above it and entered with it, and the outer change then leaves both.
    // Prints a warning when the retired list already holds states, i.e. on every extra change before the next Step.
    virtual bool ChangeState(CState* state);

    // The top of the stack, null when the machine is empty.
    CState* GetCurrentState() const { return m_stack.empty() ? nullptr : m_stack.back().get(); }
    // The current state has that kind (CState::GetKind); false when the machine is empty. [Limit: kind >= 1]
    // Inline: every unit asks it many times a step.
    bool IsCurrentKind(std::int32_t kind) const
    {
        const CState* current = GetCurrentState();
        return current != nullptr && current->GetKind() == kind;
    }
    // Takes the current state off the stack, exits it with the state below (or null), enters that state with the
    // popped one, then releases and deletes the popped state (deferred while a call into it is under way). Nothing
    // on an empty machine. A popped state that is already leaving is neither exited again nor followed by an Enter.
    void PopState();
    // As PopState, except that the state is still on top of the stack while its Exit runs and is taken off right
    // after. Nothing on an empty machine. Always true.
    bool ReturnToPreviousState();

private:
    using StateList = std::vector<std::unique_ptr<CState>>;

    // False with a log line when the state cannot be given to this machine.
    bool CheckNewState(const CState* state, const char* operation) const;
    bool IsHeld(const CState* state) const;
    // Takes the state off the stack wherever it is; null when it is not on the stack.
    std::unique_ptr<CState> TakeFromStack(const CState* state);
    // Takes the state off the stack (if it is still there) and appends it to the retired list.
    void Retire(const CState* state);
    // Releases and deletes the state now, or defers that while a call into it is under way.
    void Dispose(std::unique_ptr<CState> state);
    // The sweep that Step and Clear start with; inline, as nearly every step of every machine has nothing to sweep.
    void DeleteRetiredAndDeferred()
    {
        if (!m_retired.empty() || !m_deferred.empty())
            SweepRetiredAndDeferred();
    }
    void SweepRetiredAndDeferred();
    static void DeleteIdleStates(StateList& states);
    static void CallEnter(CState& state, CState* previous);
    static void CallExit(CState& state, CState* next);

    StateList m_stack;
    StateList m_retired;
    // States popped or cleared while a call into them was under way; the changed-state warning does not count them.
    StateList m_deferred;
};
