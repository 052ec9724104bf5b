#pragma once  // Src/Game/Flow/CPlayScreenHost.h
#include "Script/IScriptPlayScreen.h"

class CGameActor;
class CStateGamePlay;

// The play screen as the gameplay globals see it, over the game actor's current play state: the objective
// marker, the minimap image, the area-cursor marker, the map's title, the play screen and the battle camera.
// Without a game actor, or with another state current, the queries answer false, null or the origin and the
// changes do nothing. Main thread.
class CPlayScreenHost final : public IScriptPlayScreen
{
public:
    void SetGameActor(CGameActor* game) { m_game = game; }

    bool IsPlayStateCurrent() const override;
    void ShowObjective(const Math::LocalVector3& point) override;
    void HideObjective() override;
    Math::LocalVector3 GetObjectivePosition() const override;
    bool IsObjectiveVisible() const override;
    const char* GetMapTitle() const override;
    void SetMiniMapVisible(bool visible) override;
    void HideAreaCursor() override;
    bool IsGuiPlayStateCurrent() const override;
    void EnterBattleCamera() override;

private:
    CStateGamePlay* Play() const;

    CGameActor* m_game = nullptr;
};
