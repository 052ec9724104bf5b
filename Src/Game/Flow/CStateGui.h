#pragma once  // Src/Game/Flow/CStateGui.h
#include "StateMachine/CState.h"

#include "Common/Containers/CList.h"

#include <cstdint>

class CActorGui;
class CFSM;
class CGameActor;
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

    // One kind per screen class; the names are in GetGuiStateClassName.
    enum Kind : std::int32_t
    {
        KIND_IDLE = 1,
        KIND_LOADING = 2,
        KIND_CODEX = 3,
        KIND_GALLERY = 4,
        KIND_UNITS = 5,
        KIND_PLAY = 6,
        KIND_PVP_INIT = 7,
        KIND_MAIN_MENU = 8,
        KIND_UNIT_SHEET = 9,
        KIND_MAXI_MAP = 10,
        KIND_MENU_IN_GAME = 11,
        KIND_END_GAME = 12,
        KIND_CAMPAIGN_SCENARIO = 13,
        KIND_KINEMATIC = 14,
        KIND_CREDITS = 15,
        KIND_ARMY_PAINTER = 16,
        KIND_ANIM_VIEWER = 17,
        KIND_CAMPAIGN_WARBAND = 18,
        KIND_COUNT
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
    // The GUI actor whose machine holds the state, or null outside one.
    CActorGui* GetGuiActor() const;
    // The game actor that owns that GUI actor, or null.
    CGameActor* GetGameActor() const;

private:
    CList<QelGui::EventCallbackHandle*, CALLBACK_CAPACITY> m_callbacks;
};

// No screen: what the GUI actor runs after its start-up and between screens.
class CStateGuiIdle final : public CStateGui
{
public:
    CStateGuiIdle() : CStateGui(KIND_IDLE) {}
};

// The class name of a screen kind ("CStateGuiMainMenu"); null for a value that names none.
const char* GetGuiStateClassName(std::int32_t kind);

// Changes the machine to a new idle GUI state.
void ChangeStateToGuiIdle(CFSM& machine);
