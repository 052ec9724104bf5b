#pragma once  // Src/Game/Flow/CStateGameUnits.h
#include "Flow/CStateGame.h"
#include "Script/CLuaMethod.h"

class DataSheet_CodexUnit;
namespace Sdk
{
class CSoundTicket;
}

// The faction units screen: each faction's units in a small scene at full texture resolution, with the codex
// picture and background of the unit the player points at. While it is current the screen scripts have the global
// "SetCodexUnitSheet", bound to a member of this state. Leaves to the main menu with start-up flag 1. Main thread.
class CStateGameUnits final : public CStateGame, public CLuaMethod<CStateGameUnits>
{
public:
    static constexpr const char* LEVEL = "Data\\3D\\Levels\\CodexMap\\CodexMap.layout.xml";
    static constexpr const char* UNIT_OBJECT = "DrawnObjRoot/FactionsLayout/ContentParent/ContentParentRight/Unit";

    CStateGameUnits() : CStateGame(KIND_UNITS) {}

    // The close-codex ticket, then the loop ticket (each null when refused). True.
    bool Init() override;
    // The loop ticket destroyed.
    void Release() override;
    // Mip skip 0, "CodexBG", the level, a placed idle camera, the screen, scene mode 3, zoom factor 0.01, the
    // loop played, "SetCodexUnitSheet" bound, the unit object hidden.
    void Enter(CState* previous) override;
    // The configured mip skip, the bindings removed, the unit object hidden, zoom factor 1, scene mode 0, script
    // reset, "DrawnObjRoot/FactionsLayout" destroyed, close-codex played and released, the loop stopped, the
    // imagesets "CodexBG", "FactionUnit" and "FactionUnitBg" deleted.
    void Exit(CState* next) override;
    // "bQuitFactions": the main menu through GoToMainMenu. True.
    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt&) override { return true; }

    // Script arguments (unit record name, codex-unit record name): exactly two, the first a string or a number
    // (its text), the second a string or a number; both records must exist. Then the codex unit's images show.
    // No result, nothing logged, in every case.
    int SetCodexUnitSheet(lua_State* state);
    // The picture ("FactionUnit", image "UnitImg", 1080 by 1080) reloaded from the record's picture file every
    // time; the background ("FactionUnitBg", image "UnitBg", 720 by 720) only when its path differs. Empty file
    // names change nothing.
    void ShowCodexUnitImages(const DataSheet_CodexUnit& unit);
    // Hides UNIT_OBJECT when it exists.
    void HideUnitObject();

    Sdk::CSoundTicket* GetLoopTicket() const { return m_loop; }

private:
    Sdk::CSoundTicket* m_loop = nullptr;
    Sdk::CSoundTicket* m_close = nullptr;
};
