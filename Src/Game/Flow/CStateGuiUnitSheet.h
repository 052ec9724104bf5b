#pragma once  // Src/Game/Flow/CStateGuiUnitSheet.h
#include "Flow/CStateGui.h"
#include "Input/CGameControls.h"

#include <cstdint>

class CActorUnit;

// The unit sheet opened over the play screen: the battle paused by the user and the camera held while the
// scripts show and change one unit's record; when it closes every active unit of the local warband is brought up
// to date with its record. As a listener of the controls (layer 2) it takes every key release. Main thread.
class CStateGuiUnitSheet final : public CStateGui, public CGameControlsListener
{
public:
    static constexpr std::int32_t LISTENER_LAYER = 2;
    // The most active units handed to the scripts.
    static constexpr std::size_t MAX_UNITS = 128;
    // The key binding that opens and closes the sheet.
    static constexpr std::size_t UNIT_SHEET_KEY = 14;

    CStateGuiUnitSheet() : CStateGui(KIND_UNIT_SHEET) {}

    // It registers no GUI callbacks.
    void Release() override {}
    // The user pause, the listener, the idle camera at the current view; the unit of "UnitForUnitSheet" with the
    // list of the warband's units and "InitForLoadUnitSheet"; the opened-sheet statistic.
    void Enter(CState* previous) override;
    // The listener removed; with a battle every active unit of the local warband refreshed, "ShowIG", the battle
    // camera.
    void Exit(CState* next) override;
    // "bQuitUnitSheet" gives the play screen and ends the pause. True.
    bool Step(const Common::Dt& dt) override;
    // Escape or the "UnitSheet" key calls "LeaveUnitSheet". True for every key.
    bool OnKeyReleased(const CKeyEvent& event) override;

    // The unit read on Enter; null when "UnitForUnitSheet" held no unit.
    CActorUnit* GetUnit() const { return m_unit; }

private:
    CGameControls* m_controls = nullptr;
    CActorUnit* m_unit = nullptr;
};
