#pragma once  // Src/Game/Script/IScriptPlayScreen.h
#include "Common/Math/LocalVector3.h"

// What the gameplay globals ask of the play screen and the GUI above the script layer: the objective marker, the
// minimap image, the area cursor, the map's title and the battle camera. The game state layer implements it. Main
// thread only.
class IScriptPlayScreen
{
public:
    // The play state is the current game state; every call below but the last two does nothing (or gives its
    // default) otherwise.
    virtual bool IsPlayStateCurrent() const = 0;
    // The objective marker shown at the point, which the play state keeps.
    virtual void ShowObjective(const Math::LocalVector3& point) = 0;
    // The objective marker's visible flag cleared.
    virtual void HideObjective() = 0;
    // The kept objective point; the origin without one.
    virtual Math::LocalVector3 GetObjectivePosition() const = 0;
    // The objective marker's visible flag; false without a marker.
    virtual bool IsObjectiveVisible() const = 0;
    // The title text of the play state's map record; null without a record.
    virtual const char* GetMapTitle() const = 0;
    // The visible flag of the minimap image ("MiniMapImg").
    virtual void SetMiniMapVisible(bool visible) = 0;
    // The area cursor marker's scene node hidden, when there is one.
    virtual void HideAreaCursor() = 0;
    // The GUI actor's current state is the play-screen GUI state.
    virtual bool IsGuiPlayStateCurrent() const = 0;
    // The camera actor changes to a new battle camera state.
    virtual void EnterBattleCamera() = 0;

protected:
    ~IScriptPlayScreen() = default;
};
