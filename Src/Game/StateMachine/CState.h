#pragma once  // Src/Game/StateMachine/CState.h
#include "Common/NonCopyable.h"

#include <cstdint>

namespace Common
{
struct Dt;
}
class CFSM;

// Base of every state. A state is given to one machine (CFSM::PushState or CFSM::ChangeState), which then calls
// Init, Enter, Step and Update while it is current, Exit when it is suspended or left, and Release right before it
// deletes the state. Families (game, GUI, camera, battle, unit states) add their handlers after these operations.
// Used by the thread of its machine only.
class CState : public Common::CNonCopyable
{
public:
    CState() = default;
    virtual ~CState();

    // Called before the state is entered, owner already set. False refuses the change: the machine stays as it was
    // and the caller keeps the state. Base: true. Must not call the machine.
    virtual bool Init();
    // Called right before the machine deletes the state. Base: nothing. Must not call the machine.
    virtual void Release();
    // The state becomes current. previous: the state current before it [opt: null when there was none]; still
    // alive during the call. Base: nothing.
    virtual void Enter(CState* previous);
    // The state stops being current: suspended under a pushed state, or left. next: the state that becomes
    // current [opt: null when the machine empties]. Base: nothing.
    virtual void Exit(CState* next);
    // One fixed step while current; the answer is passed up by CFSM::Step.
    virtual bool Step(const Common::Dt& dt) = 0;
    // One frame update while current; the answer is passed up by CFSM::Update.
    virtual bool Update(const Common::Dt& dt) = 0;

    // The machine the state was given to (its actor or manager), null until then. Set also when Init refuses.
    CFSM* GetOwner() const { return m_owner; }
    // True from the moment the machine starts to leave the state for good (changed away from, popped or cleared):
    // such a state is never exited a second time.
    bool IsLeaving() const { return m_leaving; }
    // The kind its family gave the state, 0 when none. A family's "is the machine in state X" query compares kinds
    // (CFSM::IsCurrentKind) where a type test would walk the class hierarchy on every call. Kinds are numbered from
    // 1 within a family, and a machine holds states of its own family.
    std::int32_t GetKind() const { return m_kind; }

protected:
    explicit CState(std::int32_t kind) : m_kind(kind) {}

private:
    friend class CFSM;

    CFSM* m_owner = nullptr;
    std::int32_t m_kind = 0;
    bool m_leaving = false;
    // Calls into this state now under way (see CFSM::CRunningStateScope); while above 0 the machine does not delete
    // the state.
    int m_runningCalls = 0;
};
