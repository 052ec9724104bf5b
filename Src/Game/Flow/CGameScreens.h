#pragma once  // Src/Game/Flow/CGameScreens.h
#include "Script/ScriptGuiSeams.h"

class CGameActor;
class CStateGuiCampaignWarband;
class CStateGuiPlay;

// The screens as the menu globals see them: the campaign scenario's map, the play screen, the in-game menu, the
// unit sheet, the large map and the campaign warband page are answered. Without a game actor every query answers
// false or null. Main thread.
class CGameScreens final : public IScriptScreens
{
public:
    void SetGameActor(CGameActor* game) { m_game = game; }

    // The play screen's rows: whether the GUI actor runs it, a new one for the battle's warband 0, and its area
    // cursor (nothing when another screen runs).
    bool IsPlayScreen() const override;
    // The GUI actor's state is the in-game menu.
    bool IsInGameMenuScreen() const override;
    // The GUI actor's state is the campaign warband screen.
    bool IsCampaignWarbandScreen() const override;
    // A new unit sheet as the GUI actor's state.
    void GoToUnitSheet() override;
    // A new in-game menu as the GUI actor's state.
    void GoToInGameMenu() override;
    // A new large map as the GUI actor's state.
    void GoToMaxiMap() override;
    void GoToPlay() override;
    void SetAreaCursor(bool shown, bool keepVisible, float radius, CActorUnit* unit) override;
    void SetAreaCursorAt(bool shown, bool keepVisible, float radius, float x, float y, float z) override;
    // The warband screen's placement rows; nothing on another screen.
    void ChangePlacementAnimation(std::int32_t index) override;
    void UpdateArmorVisibility(const char* unitName) override;
    // The map of the game actor's current campaign scenario state, or null.
    const DataSheet_Map* GetCurrentMissionMap() const override;
    // The difficulty of the game actor's current campaign warband state.
    bool GetCampaignWarbandDifficulty(std::int32_t& outDifficulty) const override;

private:
    CStateGuiPlay* GetPlayScreen() const;
    CStateGuiCampaignWarband* GetWarbandScreen() const;

    CGameActor* m_game = nullptr;
};

// The map of the machine's current campaign scenario or campaign warband state (a game between two maps), or null.
const DataSheet_Map* GetCurrentCampaignMap(const CGameActor& game);
