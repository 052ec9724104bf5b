#pragma once  // Src/Game/Flow/CGameScreens.h
#include "Script/ScriptGuiSeams.h"

class CGameActor;

// The screens as the menu globals see them. Only the campaign scenario's map is answered so far; the screens of
// battle and of the campaign warband page are not built, so their queries answer false and their changes do
// nothing. Without a game actor every query answers false or null. Main thread.
class CGameScreens final : public IScriptScreens
{
public:
    void SetGameActor(CGameActor* game) { m_game = game; }

    bool IsPlayScreen() const override { return false; }
    bool IsInGameMenuScreen() const override { return false; }
    bool IsCampaignWarbandScreen() const override { return false; }
    void GoToUnitSheet() override {}
    void GoToInGameMenu() override {}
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
