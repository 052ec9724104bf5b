#pragma once  // Src/Game/World/CLevelNodeScenario.h
#include "World/CLevelNode.h"
#include "World/IScenarioNode.h"

#include "Common/Containers/CList.h"

#include <cstdint>
#include <string>

// The scenario of a campaign level (type 13): its script ("ScenarioFile"), the bandages each warband receives at
// battle start ("Bandages"), the experience it shares out ("XpFromPoints", "XpFromUnits", "NonPlayingGainXp"),
// which of the player's first twelve units take part ("UnitPresences") and four slots binding units to start
// points ("Slots"). Reading pads the presences with true to 12 and the slots with {type 1, no unit, no start
// point} to 4, and drops what lies beyond. The level keeps the last one as its scenario. Main thread only.
class CLevelNodeScenario final : public CLevelNode, public IScenarioNode
{
public:
    static constexpr std::uint32_t MAX_PRESENCES = 12;
    static constexpr std::size_t SCENARIO_FILE_SIZE = 64;  // 63 characters and a terminator

    struct Slot
    {
        std::int32_t type = SLOT_FILLED_BY_SELECTION;
        std::int32_t unitIndex = -1;  // none
        std::int32_t startPoint = -1;  // GUID of a start point; -1 for none
    };

    CLevelNodeScenario(CLevel& level, const TiXmlElement& element);

    // The base elements, then "Bandages", "XpFromPoints", "XpFromUnits", "NonPlayingGainXp", "ScenarioFile",
    // "UnitPresences" and "Slots" (unit index and start point written as 64-bit values).
    TiXmlElement Save() const override;
    // Gives every warband the node's bandages, unless the battle restores a saved game.
    void OnBattleStart(ILevelBattleObjects& battle) override;

    const std::string& GetScenarioFile() const { return m_scenarioFile; }
    std::uint32_t GetBandages() const { return m_bandages; }
    const CList<Slot, SLOT_COUNT>& GetSlots() const { return m_slots; }
    const CList<bool, MAX_PRESENCES>& GetPresences() const { return m_presences; }

    // Queries by unit index: a slot of a type other than 0 and 4 holds it; the start point (0 when none) and the
    // type (0 when none) of the last slot holding it.
    bool IsUnitInSlot(std::int32_t unitIndex) const;
    std::int32_t GetSlotStartPointOfUnit(std::int32_t unitIndex) const;
    std::int32_t GetSlotTypeOfUnit(std::int32_t unitIndex) const;

    // IScenarioNode. A slot number outside 0..3 reads as an empty slot (unit -1, type 0, start point 0) and
    // changes nothing.
    std::int32_t GetSlotUnitIndex(std::int32_t slot) const override;
    void SetSlotUnitIndex(std::int32_t slot, std::int32_t unitIndex) override;
    std::int32_t GetSlotType(std::int32_t slot) const override;
    std::uint32_t GetSlotStartPoint(std::int32_t slot) const override;
    std::int32_t GetPresenceCount() const override { return static_cast<std::int32_t>(m_presences.Count()); }
    bool IsPresent(std::int32_t unitIndex) const override;
    void SetPresent(std::int32_t unitIndex, bool present) override;
    float GetXpFromUnits() const override { return m_xpFromUnits; }
    float GetXpFromPoints() const override { return m_xpFromPoints; }
    bool DoNonPlayingUnitsGainXp() const override { return m_nonPlayingGainXp; }

private:
    const Slot* FindSlot(std::int32_t slot) const;

    std::string m_scenarioFile;
    std::uint32_t m_bandages = 0;
    float m_xpFromPoints = 0.0f;
    float m_xpFromUnits = 0.0f;
    bool m_nonPlayingGainXp = true;
    CList<bool, MAX_PRESENCES> m_presences;
    CList<Slot, SLOT_COUNT> m_slots;
};
