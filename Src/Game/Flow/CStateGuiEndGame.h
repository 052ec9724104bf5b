#pragma once  // Src/Game/Flow/CStateGuiEndGame.h
#include "Flow/CStateGui.h"
#include "Input/CGameControls.h"

// The screen after a battle: a fresh script state runs the end-of-game and load-page scripts, is told whether
// the local side's battle is over (never when a side had no unit), whether no map follows and whether the battle
// went unfought for want of a side's units, and its globals lead on to the next map's briefing,
// the credits after the campaign's last map, or the main menu. Its listener (layer 1) handles nothing. Main thread.
class CStateGuiEndGame final : public CStateGui, public CGameControlsListener
{
public:
    static constexpr const char* SCRIPT = "Data/Script/GuiLua/EndGame.lua";
    static constexpr const char* LOAD_SCRIPT = "Data/Script/GuiLua/InGame_LoadMenu.lua";
    static constexpr const char* PAGE = "DrawnObjRoot/EndGame";
    static constexpr const char* LOAD_PAGE = "DrawnObjRoot/InGame_LoadMenu";
    static constexpr std::int32_t LISTENER_LAYER = 1;

    CStateGuiEndGame() : CStateGui(KIND_END_GAME) {}

    // Script reset, both scripts (a failure is logged by the script manager), the result, "LoadEndGame"(result,
    // last map, unfought), the listener added.
    void Enter(CState* previous) override;
    // Both pages destroyed, the listener removed.
    void Exit(CState* next) override;
    // "bNeedContinue", then "bNeedBackToMain" (see the source). True.
    bool Step(const Common::Dt& dt) override;

    bool GetResult() const { return m_result; }
    bool IsUnfought() const { return m_unfought; }

private:
    CGameControls* m_controls = nullptr;
    bool m_result = false;
    bool m_unfought = false;
};
