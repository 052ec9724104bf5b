#pragma once  // Src/Game/Events/CEventInfo.h
#include <cstdint>

// The kinds of battle event, by the number scripts choose them with. 3, 7, 13, 18 and 22 are not used.
enum class EventTypeId : std::int32_t
{
    HitChance = 1,
    Charge = 2,
    UseSkill = 4,
    ActionFailed = 5,
    ActionChest = 6,
    ComputeEffect = 8,
    Rout = 9,
    ControlPoint = 10,
    VictoryPoint = 11,
    Damage = 12,
    TakeDamage = 14,
    EffectEnd = 15,
    DamageEffect = 16,
    AgonyTest = 17,
    AgonyEnd = 19,
    CriticTest = 20,
    ResistTest = 21,
    Death = 23,
    Activation = 24,
    Command = 25,
    CreateEffect = 26,
    Xp = 27,
    UnitActivationChange = 28,
    Provocation = 29,
    Heal = 30,
    Stun = 31,
    Hinder = 32,
    Charme = 33,
    Fear = 34,
    Achievement = 35,
    SkillInterruption = 36,
};

// What an event is about.
enum class EventScope : std::int32_t
{
    General = 1,
    Battle = 2,
    Warband = 3,
    Unit = 4,
};

// Base of every battle event. The poster allocates an event with new, fills it and calls Dispatch; the event
// history owns it from then on (it may still be read until 100 more events are logged). Main thread only.
class CEventInfo
{
public:
    CEventInfo(EventTypeId typeId, EventScope scope) : m_typeId(typeId), m_scope(scope) {}
    virtual ~CEventInfo() = default;
    CEventInfo(const CEventInfo&) = delete;
    CEventInfo& operator=(const CEventInfo&) = delete;

    // The class's constant name, the first word of its log line.
    virtual const char* GetTypeName() const = 0;
    // Writes the log text into buffer (size bytes) and returns the characters written; the text is cut to fit
    // and the buffer is always terminated. [Limit: size >= 1 for anything to be written]
    virtual std::int32_t Describe(char* buffer, std::int32_t size) const = 0;
    // Hands the event to the event history, which takes it; without a history the event is deleted.
    virtual void Log();
    // Runs its class's listeners, then logs it (see CEventPool).
    virtual void Dispatch() = 0;

    EventTypeId GetTypeId() const { return m_typeId; }
    EventScope GetScope() const { return m_scope; }

private:
    EventTypeId m_typeId;
    EventScope m_scope;
};
