#pragma once  // Src/Game/Flow/CStateGui.h
#include "StateMachine/CState.h"

#include "Common/Containers/CList.h"

#include <cstdint>

class CFSM;
namespace QelGui
{
class EventCallbackHandle;
}

// Base of the GUI states, which run in the GUI actor's machine: the screens. A screen subscribes its member
// functions to GUI events and hands the owning handles to this list, which its Release empties. Main thread.
class CStateGui : public CState
{
public:
    static constexpr std::uint32_t CALLBACK_CAPACITY = 128;

    enum Kind : std::int32_t
    {
        KIND_IDLE = 1,
    };

    // The handles must already be unsubscribed from their objects: Release only deletes them.
    void Release() override;
    bool Step(const Common::Dt&) override { return true; }
    bool Update(const Common::Dt&) override { return true; }

    // Appends an owned handle (functor and all). False when the list holds CALLBACK_CAPACITY already: the caller
    // keeps the handle then. Null is refused too.
    bool AddCallback(QelGui::EventCallbackHandle* handle);
    std::uint32_t GetCallbackCount() const { return m_callbacks.Count(); }

protected:
    explicit CStateGui(std::int32_t kind) : CState(kind) {}

private:
    CList<QelGui::EventCallbackHandle*, CALLBACK_CAPACITY> m_callbacks;
};

// No screen: what the GUI actor runs after its start-up and between screens.
class CStateGuiIdle final : public CStateGui
{
public:
    CStateGuiIdle() : CStateGui(KIND_IDLE) {}
};

// Changes the machine to a new idle GUI state.
void ChangeStateToGuiIdle(CFSM& machine);
