#pragma once  // Src/Game/World/IScenarioNode.h
#include <cstdint>

// What the warbands read and write of the level's scenario node in a scenario battle: its four unit slots and
// its presence flags of warband 0's units. The level's scenario node implements it. Main thread only; the node
// outlives the battle.
class IScenarioNode
{
public:
    static constexpr std::int32_t SLOT_COUNT = 4;
    // Slot types: 0 and 4 are no slot a unit starts in, 2 marks a unit that cannot be replaced, 3 starts it
    // disabled, 1 is filled from the player's selection when empty, 4 places its unit when it is activated.
    enum SlotType : std::int32_t
    {
        SLOT_NONE = 0,
        SLOT_FILLED_BY_SELECTION = 1,
        SLOT_NOT_REPLACEABLE = 2,
        SLOT_DISABLED = 3,
        SLOT_PLACED_ON_ACTIVATION = 4,
    };

    // [Limit for the slot calls: 0 <= slot < SLOT_COUNT]
    // The unit index the slot holds, -1 for none.
    virtual std::int32_t GetSlotUnitIndex(std::int32_t slot) const = 0;
    virtual void SetSlotUnitIndex(std::int32_t slot, std::int32_t unitIndex) = 0;
    virtual std::int32_t GetSlotType(std::int32_t slot) const = 0;
    // The start point the slot's unit starts at; 0 for the warband's default one.
    virtual std::uint32_t GetSlotStartPoint(std::int32_t slot) const = 0;

    // Whether the unit of an index takes part; false for an index outside the list.
    virtual std::int32_t GetPresenceCount() const = 0;
    virtual bool IsPresent(std::int32_t unitIndex) const = 0;
    // Ignored for an index outside the list.
    virtual void SetPresent(std::int32_t unitIndex, bool present) = 0;

    // Experience the scenario hands out: for the enemy units by their weights, for its check points, and
    // whether units that do not play get a share.
    virtual float GetXpFromUnits() const = 0;
    virtual float GetXpFromPoints() const = 0;
    virtual bool DoNonPlayingUnitsGainXp() const = 0;

    // The last slot holding the unit index, -1 when none does.
    std::int32_t FindSlotOfUnit(std::int32_t unitIndex) const;

protected:
    ~IScenarioNode() = default;
};
