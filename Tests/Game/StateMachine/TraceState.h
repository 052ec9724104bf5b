#pragma once  // Tests/Game/StateMachine/TraceState.h
#include "Common/Dt.h"
#include "StateMachine/CFSM.h"
#include "StateMachine/CState.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace TestSupport
{
using Trace = std::vector<std::string>;

// A state that writes every call it receives into a shared trace ("B.Exit(A)", "B.Release", "B deleted"), so a test
// compares a whole order of calls at once. Each hook runs once, at the point its call is recorded; a call whose hook
// ran also records "<name>.<call> after" when it returns, reading the state's own fields, so a state deleted under its
// own call shows up under AddressSanitizer.
class CTraceState : public CState
{
public:
    CTraceState(std::string name, Trace& trace) : m_name(std::move(name)), m_trace(trace) {}
    ~CTraceState() override { m_trace.push_back(m_name + " deleted"); }

    bool Init() override
    {
        Record(".Init");
        return initResult;
    }
    void Release() override { Record(".Release"); }
    void Enter(CState* previous) override { Call(".Enter(" + NameOf(previous) + ")", onEnter); }
    void Exit(CState* next) override { Call(".Exit(" + NameOf(next) + ")", onExit); }
    bool Step(const Common::Dt& dt) override
    {
        lastDtMs = dt.ms;
        Call(".Step", onStep);
        return stepResult;
    }
    bool Update(const Common::Dt& dt) override
    {
        lastDtMs = dt.ms;
        Call(".Update", onUpdate);
        return updateResult;
    }
    // Stands for a family's handler (input, message): callers mark it running as families do.
    void Handle() { Call(".Handle", onHandle); }

    static std::string NameOf(const CState* state)
    {
        if (state == nullptr)
            return "null";
        const auto* traced = dynamic_cast<const CTraceState*>(state);
        return traced != nullptr ? traced->m_name : "?";
    }

    bool initResult = true;
    bool stepResult = true;
    bool updateResult = true;
    int lastDtMs = 0;
    std::function<void()> onEnter;
    std::function<void()> onExit;
    std::function<void()> onStep;
    std::function<void()> onUpdate;
    std::function<void()> onHandle;

private:
    void Record(const std::string& what) { m_trace.push_back(m_name + what); }
    void Call(const std::string& what, std::function<void()>& hook)
    {
        Record(what);
        if (!hook)
            return;
        std::function<void()> once = std::move(hook);
        hook = nullptr;
        once();
        Record(what + " after");
    }

    std::string m_name;
    Trace& m_trace;
};
}
