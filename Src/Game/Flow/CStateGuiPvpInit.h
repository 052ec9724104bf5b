#pragma once  // Src/Game/Flow/CStateGuiPvpInit.h
#include "Flow/CStateGui.h"
#include "Input/CGameControls.h"

class CGameActor;
namespace QelGui
{
class BaseObj;
class EventArgs;
class EventCallbackHandle;
}

// The warband-selection screen before each PvP round: publishes the local warband to the screen script as
// "WarbandSheet", loads "InitPvp.lua" (first round) or "InitRoundEnd.lua" (after a round), and shows a spinning
// loading indicator in the lower right corner once the local selection has been sent. Main thread.
class CStateGuiPvpInit final : public CStateGui, public CGameControlsListener
{
public:
    static constexpr const char* FIRST_ROUND_SCRIPT = "Data/Script/GuiLua/InitPvp.lua";
    static constexpr const char* ROUND_END_SCRIPT = "Data/Script/GuiLua/InitRoundEnd.lua";
    static constexpr float TURN_SECONDS = 1.0f;

    // game: whose network view, scripts and current state the screen reads; it outlives the screen.
    explicit CStateGuiPvpInit(CGameActor& game);

    // "WarbandSheet" from the local warband record with the faction's lobby level (skipped without a record),
    // then the round's script when the PvP set-up is the current game state. True.
    bool Init() override;
    // The hidden indicator: "Background" with "Animated" (turning) and "Foreground", clones of "BaseImage" of the
    // look "GuiEditorProject"; a missing look or prototype leaves no indicator.
    void Enter(CState* previous) override;
    // The indicator destroyed.
    void Exit(CState* next) override;
    // Shows the indicator once the set-up has sent the units. True.
    bool Step(const Common::Dt& dt) override;

    QelGui::BaseObj* GetBackground() const { return m_background; }
    QelGui::BaseObj* GetAnimated() const { return m_animated; }
    QelGui::BaseObj* GetForeground() const { return m_foreground; }

private:
    // "EndEase" of the turning image: the same turn again. True.
    bool OnEndEase(QelGui::EventArgs& args);
    void StartTurn();

    CGameActor& m_game;
    QelGui::BaseObj* m_background = nullptr;
    QelGui::BaseObj* m_animated = nullptr;
    QelGui::BaseObj* m_foreground = nullptr;
    QelGui::EventCallbackHandle* m_endEase = nullptr;  // owned by the callback list
};
