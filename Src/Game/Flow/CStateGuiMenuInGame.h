#pragma once  // Src/Game/Flow/CStateGuiMenuInGame.h
#include "Database/CSaveManager.h"
#include "Flow/CStateGui.h"
#include "Input/CGameControls.h"

#include <cstdint>

class CGameActor;

// The menu opened during a battle: the battle paused by the user, the camera held where it is, the in-battle
// interface hidden and the menu's pages handed to the scripts; each fixed step it carries out what the pages ask:
// a return to the main menu, a load, a save. As a listener of the controls (layer 2) it takes every key release,
// Escape closing the page the scripts name. Main thread.
class CStateGuiMenuInGame final : public CStateGui, public CGameControlsListener
{
public:
    static constexpr std::int32_t LISTENER_LAYER = 2;
    static constexpr std::int32_t PAGE_COUNT = 4;
    // The page-closing hooks by "WichPageToClose".
    static const char* const LEAVE_HOOKS[PAGE_COUNT];
    // What the save page hears after a save it asked for: the game saved (no argument), or the text key of why not.
    static constexpr const char* SAVE_DONE_HOOK = "InGameSaveDone";
    static constexpr const char* SAVE_REFUSED_HOOK = "InGameSaveRefused";
    // The text key that tells the player why a save was refused; empty for None.
    static const char* SaveRefusalTextKey(CSaveManager::SaveRefusal refusal);

    CStateGuiMenuInGame() : CStateGui(KIND_MENU_IN_GAME) {}

    // It registers no GUI callbacks.
    void Release() override {}
    // The user pause, "HideIG", the idle camera at the current view, "LoadMenuInGame"(save allowed), the listener.
    void Enter(CState* previous) override;
    // The listener removed; with a battle the pause lifted and "ShowIG".
    void Exit(CState* next) override;
    // "bReturnToMainMenu", "bNeedLoad", "bNeedSave" in that order (see the source), a save answered by one of the
    // save hooks. True.
    bool Step(const Common::Dt& dt) override;
    // Escape calls the hook of the page "WichPageToClose" names. True for every key.
    bool OnKeyReleased(const CKeyEvent& event) override;

private:
    CGameControls* m_controls = nullptr;
};

// What a screen opened over the battle does first: the battle (when there is one) paused by the user and the
// camera held idle at its current view.
void HoldBattleForScreen(CGameActor& game);

// The released key is the one the configuration binds to that binding (CGameConfig::m_keys); an unbound one
// matches no key, and modifiers are not compared.
bool IsBoundKey(std::size_t binding, const CKeyEvent& event);

// Changes the GUI machine to a new in-game menu (the play screen's Escape).
void OpenInGameMenu(CFSM& machine);
