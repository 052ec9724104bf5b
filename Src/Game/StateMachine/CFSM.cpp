#include "StateMachine/CFSM.h"

#include "Common/DebugOutput.h"
#include "StateMachine/CState.h"

#include <algorithm>
#include <utility>

CFSM::CRunningStateScope::CRunningStateScope(CState& state) : m_state(state)
{
    ++m_state.m_runningCalls;
}

CFSM::CRunningStateScope::~CRunningStateScope()
{
    --m_state.m_runningCalls;
}

CFSM::CFSM()
{
    m_stack.reserve(STACK_RESERVE);
    m_retired.reserve(RETIRED_RESERVE);
    m_deferred.reserve(DEFERRED_RESERVE);
}

CFSM::~CFSM()
{
    CFSM::Clear();
    // Only states whose call is still under way are left; the machine goes, so they go with it.
    while (!m_deferred.empty())
    {
        std::unique_ptr<CState> state = std::move(m_deferred.back());
        m_deferred.pop_back();
        state->Release();
    }
}

void CFSM::Clear()
{
    while (!m_stack.empty())
        PopState();
    DeleteRetiredAndDeferred();
}

bool CFSM::Step(const Common::Dt& dt)
{
    DeleteRetiredAndDeferred();
    CState* current = GetCurrentState();
    if (current == nullptr)
        return true;
    CRunningStateScope running(*current);
    return current->Step(dt);
}

bool CFSM::Update(const Common::Dt& dt)
{
    CState* current = GetCurrentState();
    if (current == nullptr)
        return true;
    CRunningStateScope running(*current);
    return current->Update(dt);
}

bool CFSM::PushState(CState* state)
{
    if (!CheckNewState(state, "PushState"))
        return false;
    state->m_owner = this;
    if (!state->Init())
        return false;

    CState* previous = GetCurrentState();
    // A state being left by a change already had its Exit.
    if (previous != nullptr && !previous->m_leaving)
        CallExit(*previous, state);
    m_stack.emplace_back(state);
    CallEnter(*state, previous);
    return true;
}

// The old state's Exit may call the machine again. A change re-entered from there finds the old state leaving, skips
// its Exit and pushes its own state above it; so the old state is taken off by identity, not as the top, and every
// state that became current during the exits (anything now at or above the old state's place) is left as well, each
// exited once, before the new state goes on top.
bool CFSM::ChangeState(CState* state)
{
    if (!CheckNewState(state, "ChangeState"))
        return false;
    state->m_owner = this;
    state->m_leaving = false;
    if (!state->Init())
        return false;

    CState* previous = GetCurrentState();
    if (previous != nullptr && !previous->m_leaving)
    {
        const std::size_t place = m_stack.size() - 1;
        previous->m_leaving = true;
        CallExit(*previous, state);
        Retire(previous);
        while (m_stack.size() > place)
        {
            CState* top = m_stack.back().get();
            if (!top->m_leaving)
            {
                top->m_leaving = true;
                CallExit(*top, state);
            }
            Retire(top);
            previous = top;
        }
    }
    m_stack.emplace_back(state);
    CallEnter(*state, previous);
    return true;
}

void CFSM::PopState()
{
    if (m_stack.empty())
        return;
    std::unique_ptr<CState> popped = std::move(m_stack.back());
    m_stack.pop_back();
    CState* next = GetCurrentState();

    // A popped state that is already leaving is inside the Exit of a change, which puts its own state on top.
    if (!popped->m_leaving)
    {
        popped->m_leaving = true;
        CallExit(*popped, next);
        // If the Exit changed the machine, that change has entered its own state.
        if (next != nullptr && GetCurrentState() == next && !next->m_leaving)
            CallEnter(*next, popped.get());
    }
    Dispose(std::move(popped));
}

bool CFSM::ReturnToPreviousState()
{
    CState* popped = GetCurrentState();
    if (popped == nullptr)
        return true;
    CState* next = m_stack.size() > 1 ? m_stack[m_stack.size() - 2].get() : nullptr;

    const bool wasLeaving = popped->m_leaving;
    popped->m_leaving = true;
    if (!wasLeaving)
        CallExit(*popped, next);
    // Null when the Exit popped the state itself; that pop has disposed of it (deferred: the Exit was under way).
    std::unique_ptr<CState> owned = TakeFromStack(popped);
    if (!wasLeaving && next != nullptr && GetCurrentState() == next && !next->m_leaving)
        CallEnter(*next, popped);
    if (owned != nullptr)
        Dispose(std::move(owned));
    return true;
}

bool CFSM::CheckNewState(const CState* state, const char* operation) const
{
    if (state == nullptr)
    {
        Common::DebugPrint("CFSM::%s: no state given\n", operation);
        return false;
    }
    if (IsHeld(state))
    {
        Common::DebugPrint("CFSM::%s: state %p is already held by this machine\n", operation,
                           static_cast<const void*>(state));
        return false;
    }
    return true;
}

bool CFSM::IsHeld(const CState* state) const
{
    const auto holds = [state](const StateList& states)
    {
        return std::any_of(states.begin(), states.end(), [state](const auto& held) { return held.get() == state; });
    };
    return holds(m_stack) || holds(m_retired) || holds(m_deferred);
}

std::unique_ptr<CState> CFSM::TakeFromStack(const CState* state)
{
    const auto found =
        std::find_if(m_stack.begin(), m_stack.end(), [state](const auto& held) { return held.get() == state; });
    if (found == m_stack.end())
        return nullptr;
    std::unique_ptr<CState> taken = std::move(*found);
    m_stack.erase(found);
    return taken;
}

void CFSM::Retire(const CState* state)
{
    std::unique_ptr<CState> taken = TakeFromStack(state);
    if (taken == nullptr)
        return;  // popped by its own Exit, which disposed of it
    if (!m_retired.empty())
        Common::DebugPrint("we have changed state %d times in a single step! (Line %d in %s)\n",
                           static_cast<int>(m_retired.size() + 1), __LINE__, __FILE__);
    m_retired.push_back(std::move(taken));
}

void CFSM::Dispose(std::unique_ptr<CState> state)
{
    if (state->m_runningCalls > 0)
    {
        m_deferred.push_back(std::move(state));
        return;
    }
    state->Release();
}

void CFSM::SweepRetiredAndDeferred()
{
    DeleteIdleStates(m_retired);
    // A retired state still running (Step or Clear re-entered from its call) waits with the deferred ones, so the
    // next step's changes are counted from zero.
    for (std::unique_ptr<CState>& state : m_retired)
        m_deferred.push_back(std::move(state));
    m_retired.clear();
    DeleteIdleStates(m_deferred);
}

// Newest first. Each state leaves the list before its Release, so nothing can reach it while it goes.
void CFSM::DeleteIdleStates(StateList& states)
{
    for (std::size_t i = states.size(); i > 0; --i)
    {
        if (states[i - 1]->m_runningCalls > 0)
            continue;
        std::unique_ptr<CState> state = std::move(states[i - 1]);
        states.erase(states.begin() + static_cast<std::ptrdiff_t>(i - 1));
        state->Release();
    }
}

void CFSM::CallEnter(CState& state, CState* previous)
{
    CRunningStateScope running(state);
    state.Enter(previous);
}

void CFSM::CallExit(CState& state, CState* next)
{
    CRunningStateScope running(state);
    state.Exit(next);
}
