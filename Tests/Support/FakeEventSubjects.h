/*
 * Backs the event interfaces with plain public fields, so a test writes a value and the next
 * getter call returns it without any computation. Values looked up by key sit in maps, and a key
 * the test never filled gives zero or null. The battle also publishes its own address in the
 * shared event context, while the other subjects stand alone. Pointers held here, such as a
 * point's captor or the battle's points, are borrowed, so their objects must outlive their use.
 */
#pragma once  // Tests/Support/FakeEventSubjects.h
#include "Events/EventSubjects.h"

#include <cstdint>
#include <map>
#include <string>

// Small stand-ins for the battle objects the events read, with every value settable.
namespace TestSupport
{
class FakeEventUnit : public IEventUnit
{
public:
    // Life starts at 0 and level at 1 whatever is passed here, so a test that depends on life sets
    // m_life itself.
    FakeEventUnit(std::string name, std::int32_t warband, std::string label = "")
        : m_name(std::move(name)), m_label(std::move(label)), m_warband(warband)
    {
    }
    const char* GetEventName() const override { return m_name.c_str(); }
    const char* GetEventLabel() const override { return m_label.c_str(); }
    std::int32_t GetEventWarbandIndex() const override { return m_warband; }
    float GetEventLife() const override { return m_life; }
    float GetEventCharacteristic(std::int32_t characteristic) const override
    {
        // Uses find because operator[] would insert the missing key and cannot be called in a
        // const method.
        auto found = m_characteristics.find(characteristic);
        return found != m_characteristics.end() ? found->second : 0.0f;
    }
    float GetEventModifier(std::int32_t modifier) const override
    {
        auto found = m_modifiers.find(modifier);
        return found != m_modifiers.end() ? found->second : 0.0f;
    }
    std::int32_t GetEventLevel() const override { return m_level; }
    float GetEventSkillCost(const DataSheet_Skill&, Cost cost) const override
    {
        // The skill is ignored, so one entry per cost kind answers for every skill.
        auto found = m_costs.find(cost);
        return found != m_costs.end() ? found->second : 0.0f;
    }

    std::string m_name;
    std::string m_label;
    std::int32_t m_warband = 0;
    float m_life = 0.0f;
    std::int32_t m_level = 1;
    std::map<std::int32_t, float> m_characteristics;
    std::map<std::int32_t, float> m_modifiers;
    std::map<Cost, float> m_costs;
};

class FakeEventWarband : public IEventWarband
{
public:
    std::int32_t GetEventIndex() const override { return m_index; }
    std::int32_t GetEventVictoryPoints() const override { return m_victoryPoints; }
    std::int32_t m_index = 0;
    std::int32_t m_victoryPoints = 0;
};

class FakeEventControlPoint : public IEventControlPoint
{
public:
    const IEventUnit* GetEventCaptor() const override { return m_captor; }
    float GetEventTotalInfluence() const override { return m_totalInfluence; }
    std::int32_t GetEventOwner() const override { return m_owner; }
    std::int32_t GetEventState() const override { return m_state; }
    const IEventUnit* m_captor = nullptr;
    float m_totalInfluence = 0.0f;
    std::int32_t m_owner = 0;
    std::int32_t m_state = 0;
};

class FakeEventActivable : public IEventActivable
{
public:
    std::int32_t GetEventId() const override { return m_id; }
    std::int32_t m_id = 0;
};

class FakeEventCommand : public IEventCommand
{
public:
    std::int32_t GetEventTypeId() const override { return m_typeId; }
    std::int32_t GetEventStatus() const override { return m_status; }
    std::int32_t m_typeId = 0;
    std::int32_t m_status = 0;
};

// A battle for the events while a test runs: registered in the event context by the constructor, taken out by
// the destructor.
class FakeEventBattle : public IEventBattle
{
public:
    FakeEventBattle() { GetEventContext().battle = this; }
    ~FakeEventBattle()
    {
        // With battles A then B, the context points to B, and destroying A first must leave B
        // registered. Destroying B clears the context and does not bring A back.
        if (GetEventContext().battle == this)
            GetEventContext().battle = nullptr;
    }
    // The context holds an address, and a copy would not pass through the constructor that
    // registers it.
    FakeEventBattle(const FakeEventBattle&) = delete;
    FakeEventBattle& operator=(const FakeEventBattle&) = delete;
    std::int32_t GetEventStepCount() const override { return m_step; }
    const IEventControlPoint* FindEventControlPoint(std::int32_t id) const override
    {
        auto found = m_points.find(id);
        return found != m_points.end() ? found->second : nullptr;
    }
    std::int32_t m_step = 0;
    std::map<std::int32_t, const IEventControlPoint*> m_points;
};
}
