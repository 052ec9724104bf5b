#pragma once  // Src/Game/Battle/CActorWarband.h
#include "Battle/BattleInit.h"
#include "Battle/CActorController.h"

#include "Common/Containers/CList.h"
#include "Events/EventSubjects.h"
#include "StateMachine/CActor.h"

#include <cstdint>
#include <memory>

class CActorBattle;
class DataSheet_WarBand;
class ICommandUnit;

// One side of a battle: its record, its controller and its units. This is the part the battle needs to build,
// step and drive a warband; spawning, experience and the save block come with the units. Owned by the battle.
// Main thread only.
class CActorWarband : public CActor, public IEventWarband
{
public:
    static constexpr std::uint32_t MAX_UNITS = 128;

    CActorWarband() = default;
    ~CActorWarband() override;

    // Takes the index, the battle and the warband record (none for no sheet name, or a name the data does not
    // hold: logged), and creates the controller of the type (none outside 0..3 or for the network type: logged).
    // False when the index is not 0 or 1.
    bool Init(const WarbandInit& init);
    // Lets go of the units and the controller before the warband is deleted.
    void Release();

    bool Step(const Common::Dt& dt) override;
    bool Update(const Common::Dt& dt) override;

    // Replaces the controller (Init uses it too); its owner becomes this warband.
    void SetController(std::unique_ptr<CActorController> controller);
    CActorController* GetController() const { return m_controller.get(); }

    // Adds a unit to the list of all units (not owned) and tells the controller. False when the list is full.
    bool AddUnit(ICommandUnit* unit);
    std::uint32_t NumUnits() const { return m_units.Count(); }
    // [Limit: index < NumUnits()]
    ICommandUnit* GetUnit(std::uint32_t index) const { return m_units.At(index); }

    std::int32_t GetIndex() const { return m_index; }
    CActorBattle* GetBattle() const { return m_battle; }
    const DataSheet_WarBand* GetSheet() const { return m_sheet; }
    // No unit of the warband is fighting.
    bool IsCalm() const { return true; }
    // Every unit of the other warband lies in agony; false while units do not exist, so a battle of empty
    // warbands never ends by itself.
    bool IsBattleOver() const { return false; }

    std::int32_t GetVictoryPoints() const { return m_victoryPoints; }
    void SetVictoryPoints(std::int32_t points) { m_victoryPoints = points; }
    std::int32_t GetBandages() const { return m_bandages; }
    void SetBandages(std::int32_t bandages) { m_bandages = bandages; }

    // IEventWarband.
    std::int32_t GetEventIndex() const override { return m_index; }
    std::int32_t GetEventVictoryPoints() const override { return m_victoryPoints; }

private:
    std::int32_t m_index = 0;
    CActorBattle* m_battle = nullptr;
    const DataSheet_WarBand* m_sheet = nullptr;
    std::unique_ptr<CActorController> m_controller;
    CList<ICommandUnit*, MAX_UNITS> m_units;
    std::int32_t m_victoryPoints = 0;
    std::int32_t m_bandages = 0;
};
