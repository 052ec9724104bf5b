#pragma once  // Src/Game/Flow/CGameScreens.h
#include "Script/ScriptGuiSeams.h"

class CGameActor;

// The screens as the menu globals see them: the campaign scenario's map and the in-game menu so far; the other
// screens of battle and the campaign warband page are not built, so their queries answer false and their changes
// do nothing. Without a game actor every query answers false or null. Main thread.
class CGameScreens final : public IScriptScreens
{
public:
    void SetGameActor(CGameActor* game) { m_game = game; }

    bool IsPlayScreen() const override { return false; }
    // The GUI actor's state is the in-game menu.
    bool IsInGameMenuScreen() const override;
    bool IsCampaignWarbandScreen() const override { return false; }
    // A new unit sheet as the GUI actor's state.
    void GoToUnitSheet() override;
    // A new in-game menu as the GUI actor's state.
    void GoToInGameMenu() override;
    void GoToMaxiMap() override {}
    void GoToPlay() override {}
    void SetAreaCursor(bool, bool, float, CActorUnit*) override {}
    void SetAreaCursorAt(bool, bool, float, float, float, float) override {}
    void ChangePlacementAnimation(std::int32_t) override {}
    void UpdateArmorVisibility(const char*) override {}
    // The map of the game actor's current campaign scenario state, or null.
    const DataSheet_Map* GetCurrentMissionMap() const override;

private:
    CGameActor* m_game = nullptr;
};

// The map of the machine's current campaign scenario state, or null.
const DataSheet_Map* GetCurrentCampaignMap(const CGameActor& game);
