#pragma once  // Src/Game/Battle/CActorWarband.h
#include "Battle/BattleInit.h"
#include "Battle/CActorController.h"
#include "Battle/UnitRef.h"

#include "Common/Containers/CList.h"
#include "Common/Containers/SortedKeyMap.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"
#include "Events/EventSubjects.h"
#include "StateMachine/CActor.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class CActorBattle;
class CActorUnit;
class DataSheet_Unit;
class DataSheet_WarBand;
class GameDesignData;
namespace Sdk
{
class CSoundTicket;
}
class IScenarioNode;
struct StartPointNode;
namespace DataSheetSerializer
{
class ISerializer;
}

// One side of a battle: the units built from its warband record, the controller that gives them orders, its
// start point, victory points and bandages. It decides where each unit starts (on the field, in reserve, or
// disabled), moves units between its lists as they fall, come back or are swapped, hands out experience, and
// writes and reads its units in a saved game. Owns its units and its controller; owned by the battle. Main
// thread only.
class CActorWarband : public CActor, public IEventWarband
{
public:
    static constexpr std::uint32_t MAX_UNITS = 1024;
    static constexpr std::uint32_t MAX_UNIT_INDEX = 0xFF;  // a unit's index is one byte
    static constexpr std::uint32_t MAX_ACTIVE = 256;
    static constexpr std::uint32_t MAX_REINFORCEMENTS = 12;
    static constexpr std::uint32_t MAX_FALLEN = 256;
    static constexpr std::uint32_t MAX_DISABLED = 256;
    static constexpr std::uint32_t MAX_START_POINTS = 128;
    static constexpr std::int32_t SELECTED_ON_FIELD = 4;  // units brought onto the field by the fill rule
    static constexpr float UNIT_SPACING = 2.0f;           // between units placed at one start point
    static constexpr std::int32_t START_POINT_NODE_SIDE_OFFSET = 1;  // node side = warband index + 1
    static constexpr const char* LEVEL_UP_SOUND = "sound_GUI_LvlUp.sound";
    static constexpr const char* LEVEL_UP_FX = "Gameplay/Level-Up";

    CActorWarband();
    // Deletes every unit.
    ~CActorWarband() override;

    // Builds the warband: controller, record, start points, units and where they start, glyph stocks, victory
    // points. A record name the data does not hold leaves it without units (logged). False only when the index
    // is not 0 or 1.
    bool Init(const WarbandInit& init);
    // Releases every unit and deletes the controller.
    void Release();

    // The fixed step: the controller, then the active units (calm recomputed), the disabled and the fallen
    // ones; fallen units whose respawn time ran out go back to the reinforcements. True.
    bool Step(const Common::Dt& dt) override;
    // The controller's and every listed unit's frame update. True.
    bool Update(const Common::Dt& dt) override;

    // Replaces the controller (Init uses it too); its owner becomes this warband.
    void SetController(std::unique_ptr<CActorController> controller);
    CActorController* GetController() const { return m_controller.get(); }

    // The battle's other warband, or none.
    CActorWarband* GetOpponent() const;

    // Units: all of them (by unit index), the active ones, the reinforcements, the fallen, the disabled. A unit
    // stands in the all-units list at the position of its index; an index without a unit (a record entry that
    // built none, a removed unit) is an empty slot holding none, which every walk over the list skips.
    std::uint32_t NumUnits() const { return m_units.Count(); }
    // The unit at that index, or none for an index not below the count or an empty slot.
    CActorUnit* GetUnitByIndex(std::uint32_t index) const;
    const CList<CActorUnit*, MAX_UNITS>& GetUnits() const { return m_units; }
    const CList<CActorUnit*, MAX_ACTIVE>& GetActiveUnits() const { return m_active; }
    const CList<CActorUnit*, MAX_REINFORCEMENTS>& GetReinforcements() const { return m_reinforcements; }
    const CList<CActorUnit*, MAX_FALLEN>& GetFallenUnits() const { return m_fallen; }
    const CList<CActorUnit*, MAX_DISABLED>& GetDisabledUnits() const { return m_disabled; }
    bool IsActive(const CActorUnit* unit) const;

    // Files a unit in its lists and places it (ground height under the position), battle state available. Not
    // active: it goes to the disabled list and is switched off. With reset, a full reset with refill. A unit not yet
    // listed takes the slot of its index; nothing happens (one log line, the unit stays the caller's) when another
    // unit holds that slot.
    void AddUnit(CActorUnit* unit, const Math::LocalVector3& position, bool active, bool reset,
                 const Math::Quaternion& orientation);
    // A reinforcement placed at the position while fewer than MaxUnitOnBattle units are active.
    void AddReinforcementToField(CActorUnit* unit, const Math::LocalVector3& position);
    // A new available unit at the start position plus the offset turned by the start orientation, listed with
    // the next unit index; none (logged) when the record is none or the list is full.
    CActorUnit* SpawnUnit(DataSheet_Unit* record, const Math::LocalVector3& offset);
    // The same at an absolute position (the saved-game loader).
    CActorUnit* SpawnUnitAt(DataSheet_Unit* record, const Math::LocalVector3& position);
    // Unlists and deletes a unit of this warband; other units forget it first. Nothing for another's unit.
    void RemoveUnit(CActorUnit* unit);
    // Onto or off the field.
    void ActivateUnit(CActorUnit* unit);
    void DeactivateUnit(CActorUnit* unit);
    void MoveToReinforcement(CActorUnit* unit);
    // Back on the field without refilling (cut scenes).
    void ReturnUnitToField(CActorUnit* unit);
    // Scenario only: the incoming unit takes the outgoing unit's slot, place and orientation.
    void SwapUnits(CActorUnit* incoming, CActorUnit* outgoing);
    // The reinforcement takes the active unit's place; nothing unless both are found in those lists.
    void BringInReinforcement(CActorUnit* outgoing, CActorUnit* incoming);
    // Sets the unit index's scenario presence, and moves its unit between the disabled list and the reserve.
    void SetUnitAvailable(std::int32_t unitIndex, bool available);

    // Experience.
    void GiveXp(CActorUnit* unit, float amount);
    void GiveKillXp(CActorUnit* deadUnit);
    void GiveCheckPointXp(std::int32_t count);
    void GiveLevelUp(CActorUnit* unit);
    // Adds count glyphs of a family (2 offensive, 3 support, 4 defensive) to the stock, each drawn with the
    // runtime's rand(), never the battle's generator.
    void GiveRandomGlyphs(std::int32_t count, std::int32_t family);

    void AddVictoryPoints(std::int32_t points);
    // Scenario battle: the scenario has ended (its end XP granted once). Otherwise: every active unit of the
    // opposing warband lies in agony.
    bool IsBattleOver();
    // Set by the scenario script's end call.
    void SetScenarioEnded(bool ended, std::int32_t result);
    bool IsScenarioEnded() const { return m_scenarioEnded; }
    std::int32_t GetScenarioResult() const { return m_scenarioResult; }

    // The start point of this side with that GUID, else the warband's start position and orientation.
    void GetStartPointTransform(std::uint32_t guid, Math::LocalVector3& position, Math::Quaternion& rotation) const;
    const Math::LocalVector3& GetStartPosition() const { return m_startPosition; }
    const Math::LocalVector3& GetCameraPosition() const { return m_cameraPosition; }
    const Math::Quaternion& GetStartOrientation() const { return m_startOrientation; }

    // The warband block of a saved game. A totem is written as an empty slot.
    void SaveUnits(DataSheetSerializer::ISerializer& serializer) const;
    void LoadUnits(DataSheetSerializer::ISerializer& serializer);

    std::int32_t GetIndex() const { return m_index; }
    CActorBattle* GetBattle() const { return m_battle; }
    DataSheet_WarBand* GetSheet() const { return m_sheet; }
    // Every active unit was free at the last step.
    bool IsCalm() const { return m_calm; }
    // Every step sets it again; for tests that need a given value between steps.
    void SetCalm(bool calm) { m_calm = calm; }
    // Keeps what the active units' free flags are now, with each unit's free-but-for-its-skill-order flag. The
    // battle takes it where it decides its exploration flag, so that both describe the same moment.
    void TakeFreeSnapshot();
    // At the last snapshot every active unit was free, but for the caster, which may have been busy with its
    // running skill order and that order's target. True before the first snapshot.
    bool WasCalmButForSkillOf(const CActorUnit& caster) const;

    // CActorUnit::CountAlliesNear of a unit of this warband, the same number: the counts of all its units are made
    // at once the first time a step asks (the units sorted along x or y, so only pairs close enough along it are
    // tested, each with the very test of a direct count) and serve the rest of the step; once a unit has moved or
    // the list has changed within the step, the unit counts directly. Lines of sight and radii are taken as fixed
    // within a step.
    std::int32_t CountAlliesNearOf(const CActorUnit& unit);
    // A unit of the warband moved, or the all-units list changed: the counts of this step no longer hold.
    void NoteLayoutChanged() { ++m_layoutStamp; }

    std::int32_t GetVictoryPoints() const { return m_victoryPoints; }
    void SetVictoryPoints(std::int32_t points) { m_victoryPoints = points; }
    std::int32_t GetBandages() const { return m_bandages; }
    void SetBandages(std::int32_t bandages) { m_bandages = bandages; }

    // The level-up sound's ticket, made at Init when the battle has a sound manager and its sheet loads, and
    // destroyed by Release; none otherwise.
    Sdk::CSoundTicket* GetLevelUpTicket() const { return m_levelUpTicket; }

    // Before the unit is deleted: the battle's objects, its projectiles and every unit of both warbands forget it.
    void ForgetEverywhere(const CActorUnit* unit) const;

    // IEventWarband.
    std::int32_t GetEventIndex() const override { return m_index; }
    std::int32_t GetEventVictoryPoints() const override { return m_victoryPoints; }

private:
    const GameDesignData* GetDesign() const;
    IScenarioNode* GetScenario() const;
    // The start point of a scenario slot [opt: slot -1], or the default one; returns its GUID.
    std::uint32_t GetSlotStartTransform(const IScenarioNode& scenario, std::int32_t slot, Math::LocalVector3& position,
                                        Math::Quaternion& rotation) const;
    // Reads the level's start points of this side.
    void FindStartPoints();
    // The start position plus rotation applied to (0, distance, 0), ground height there; the unit is teleported
    // and switched on.
    void PlaceUnit(CActorUnit* unit, const Math::LocalVector3& start, float distance,
                   const Math::Quaternion& rotation);
    // The next free distance at a start point, advanced by the spacing.
    float TakeDistance(std::uint32_t guid);
    void PlaceInitialUnits(const WarbandInit& init);
    void FillScenarioSlots(const WarbandInit& init);
    void FitGlyphStocks();
    CActorUnit* CreateUnit(DataSheet_Unit* record, std::uint8_t index, const Math::LocalVector3& position,
                           std::int32_t startState);
    float GroundHeightAt(const Math::LocalVector3& position, float stepHeight) const;
    // Unlists the unit everywhere; its all-units slot becomes empty.
    void UnlistEverywhere(CActorUnit* unit);
    // Appends an empty slot to the all-units list (nothing when it is full).
    void AddEmptySlot();
    // Puts a unit into the all-units slot of its index, padding with empty slots; false (logged) when the slot
    // holds another unit or the index is past the list's capacity.
    bool TakeSlot(CActorUnit* unit);
    void PostActivationChange(CActorUnit* unit);
    void LoadUnitEntry(DataSheetSerializer::ISerializer& serializer, std::int32_t position);

    CList<CActorUnit*, MAX_UNITS> m_units;  // owned; position = unit index, none in an empty slot
    CList<CActorUnit*, MAX_ACTIVE> m_active;
    CList<CActorUnit*, MAX_REINFORCEMENTS> m_reinforcements;
    CList<CActorUnit*, MAX_FALLEN> m_fallen;
    CList<CActorUnit*, MAX_DISABLED> m_disabled;
    std::int32_t m_index = 0;
    std::unique_ptr<CActorController> m_controller;
    CActorBattle* m_battle = nullptr;
    DataSheet_WarBand* m_sheet = nullptr;
    Math::LocalVector3 m_startPosition;
    Math::LocalVector3 m_cameraPosition;
    Math::Quaternion m_startOrientation;
    std::uint32_t m_defaultStartPoint = 0;
    std::int32_t m_victoryPoints = 0;
    std::int32_t m_bandages = 0;
    bool m_scenarioEnded = false;
    std::int32_t m_scenarioResult = 0;
    bool m_endXpGranted = false;
    CList<const StartPointNode*, MAX_START_POINTS> m_startPoints;
    bool m_calm = true;
    std::uint64_t m_freeSnapshotSerial = 0;
    std::uint32_t m_busyAtSnapshot = 0;  // active units not free at the snapshot
    bool m_unitsReleased = false;  // Release ran since the units were built; the destructor runs it otherwise
    // Next free placement distance per start-point GUID, while Init places the units.
    SortedKeyMap<float> m_placementDistances;
    // What Step collects: units down this step, fallen units coming back. Room for every unit such a list can
    // hold is reserved once.
    std::vector<CActorUnit*> m_stepDown;
    std::vector<CActorUnit*> m_stepBack;

    // Makes m_allyCounts for the step; false (no counts) when a direct count must be made instead.
    bool CountAllAlliesNear(float range);
    std::uint64_t m_stepSerial = 0;
    std::uint64_t m_layoutStamp = 0;
    std::uint64_t m_allyCountsStep = 0;  // the step the counts were made in, 0 for none
    std::uint64_t m_allyCountsStamp = 0;
    float m_allyCountsRange = 0.0f;
    bool m_allyCountsValid = false;
    std::vector<std::int32_t> m_allyCounts;  // by unit index
    std::vector<std::pair<float, std::uint32_t>> m_unitsAlongAxis;  // x or y and unit index, sorted
    Sdk::CSoundTicket* m_levelUpTicket = nullptr;
};
