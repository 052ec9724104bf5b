#pragma once  // Src/Game/Flow/CStateGuiCredits.h
#include "Flow/CStateGui.h"
#include "Input/CGameControls.h"

class CGameActor;
namespace Sdk
{
class CSoundTicket;
}

// The credits screen: one sound, the images the credits script draws, the object "DrawnObjRoot/Credits" for it
// to fill, the global "bEnding", and "Data/Script/GuiLua/Credits.lua" whose "Update" runs every frame. The script
// ends the screen with "bLeave"; Escape (on release) ends it too. Leaving resets scripting and opens the main menu
// with start-up flag 1. Main thread.
class CStateGuiCredits final : public CStateGui, public CGameControlsListener
{
public:
    static constexpr const char* SCRIPT = "Data/Script/GuiLua/Credits.lua";
    static constexpr const char* OBJECT = "DrawnObjRoot/Credits";

    // game: whose machine Leave changes; it outlives the screen.
    CStateGuiCredits(CGameActor& game, bool ending);

    // Joins the controls (layer 2), prepares the sound, loads the images, makes the object, sets "bEnding" and
    // runs the script unless it ran unchanged.
    void Enter(CState* previous) override;
    // The sound released with stop, the controls left, both imagesets deleted.
    void Exit(CState* next) override;
    // Starts the sound until it plays, calls the script's "Update" with the frame's milliseconds (an error is
    // written to the script log as "Credits Update error: %s\n"), then leaves when "bLeave" is true. True.
    bool Update(const Common::Dt& dt) override;
    // Escape leaves; every key is taken (true).
    bool OnKeyReleased(const CKeyEvent& event) override;
    // Script reset, the object destroyed, "ImgSetCredits" deleted, the main menu with start-up flag 1.
    void Leave();

    bool IsEnding() const { return m_ending; }
    bool IsSoundStarted() const { return m_soundStarted; }
    Sdk::CSoundTicket* GetTicket() const { return m_ticket; }

private:
    CGameActor& m_game;
    bool m_ending;
    bool m_soundStarted = false;
    Sdk::CSoundTicket* m_ticket = nullptr;
};
