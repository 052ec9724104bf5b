#pragma once  // Src/Game/Events/EventSubjects.h
#include <cstdint>

class CDataSheetManager;
class DataSheet_Skill;
class LocalizedStringManager;

// What the battle events read of the objects they report on, at the moment an event is described. The battle's
// own classes (units, warbands, control points, activables, commands, the battle) implement these; the events
// know them only through this narrow view. Main thread only; the objects outlive the dispatch of the events
// that name them (an event kept in the history is never described again).
class IEventUnit
{
public:
    // The energies a skill costs.
    enum class Cost
    {
        Life,
        Mana,
        Stamina,
        Faith,
    };

    // The unit's name as the log writes it: the localized name of its record; never null.
    virtual const char* GetEventName() const = 0;
    // The localized label of its record, shown over the unit and after its refused orders; never null.
    virtual const char* GetEventLabel() const = 0;
    // The index of its warband in the battle, 0 or 1.
    virtual std::int32_t GetEventWarbandIndex() const = 0;
    virtual float GetEventLife() const = 0;
    // A characteristic by number, 2 Force to 8 Bravery, with its points and modifiers.
    virtual float GetEventCharacteristic(std::int32_t characteristic) const = 0;
    // One of the unit's modifier values by number.
    virtual float GetEventModifier(std::int32_t modifier) const = 0;
    // The level of its record.
    virtual std::int32_t GetEventLevel() const = 0;
    // What launching the skill costs this unit in one energy.
    virtual float GetEventSkillCost(const DataSheet_Skill& skill, Cost cost) const = 0;

protected:
    ~IEventUnit() = default;
};

class IEventWarband
{
public:
    virtual std::int32_t GetEventIndex() const = 0;
    virtual std::int32_t GetEventVictoryPoints() const = 0;

protected:
    ~IEventWarband() = default;
};

class IEventControlPoint
{
public:
    // The unit capturing the point, or none.
    virtual const IEventUnit* GetEventCaptor() const = 0;
    virtual float GetEventTotalInfluence() const = 0;
    virtual std::int32_t GetEventOwner() const = 0;
    virtual std::int32_t GetEventState() const = 0;

protected:
    ~IEventControlPoint() = default;
};

class IEventActivable
{
public:
    virtual std::int32_t GetEventId() const = 0;

protected:
    ~IEventActivable() = default;
};

class IEventCommand
{
public:
    virtual std::int32_t GetEventTypeId() const = 0;
    // 1 running, 2 waiting to start, 3 finished, 4 cancelled, 5 refused.
    virtual std::int32_t GetEventStatus() const = 0;

protected:
    ~IEventCommand() = default;
};

// The running battle, as the events see it.
class IEventBattle
{
public:
    // The fixed steps the battle has completed.
    virtual std::int32_t GetEventStepCount() const = 0;
    // The control point of that id, or none.
    virtual const IEventControlPoint* FindEventControlPoint(std::int32_t id) const = 0;

protected:
    ~IEventBattle() = default;
};

// Where the events find the game's managers and the running battle: set by the game object at start-up (texts,
// data sheets) and by a battle while it runs; each may be none, and an event then writes what it can without
// it. Not owned. Main thread only.
struct EventContext
{
    LocalizedStringManager* texts = nullptr;
    CDataSheetManager* sheets = nullptr;
    IEventBattle* battle = nullptr;
};

EventContext& GetEventContext();
