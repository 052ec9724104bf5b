#pragma once  // Tests/Support/FakeCommandUnit.h
#include "Battle/GPCommand.h"
#include "Battle/ICommandUnit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One order a FakeCommandUnit received; fields an order does not carry stay at their defaults.
struct FakeOrder
{
    std::string name;  // "Move", "Attack", "ActionTarget", "SkillOnUnit", "SkillOnGround", "UseObject", "SwitchStance"
    std::int32_t value = 0;  // action kind, action code or object id
    ICommandUnit* target = nullptr;
    Math::FixedVector3 position{};
    bool flag = false;  // move mode or control-point flag
    float speed = 0.0f;

    bool operator==(const FakeOrder& other) const = default;
};

// A unit for the command and controller tests: a settable place in its warband, and a record of the orders and
// (as clones) the commands it received. No unit actor stands behind it, and no battle looks it up.
class FakeCommandUnit final : public ICommandUnit
{
public:
    FakeCommandUnit() = default;
    FakeCommandUnit(std::int32_t warbandIndex, std::int32_t unitIndex)
        : m_warbandIndex(warbandIndex), m_unitIndex(unitIndex)
    {
    }

    void SetWarbandIndex(std::int32_t index) { m_warbandIndex = index; }
    void SetUnitIndex(std::int32_t index) { m_unitIndex = index; }

    std::int32_t GetCommandWarbandIndex() const override { return m_warbandIndex; }
    std::int32_t GetCommandUnitIndex() const override { return m_unitIndex; }
    CActorUnit* GetCommandActor() override { return nullptr; }

    void ReceiveCommand(const GPCommand& command) override { m_received.push_back(command.Clone()); }

    void OrderMove(const Math::FixedVector3& destination, bool moveMode, float speed) override
    {
        m_orders.push_back({.name = "Move", .position = destination, .flag = moveMode, .speed = speed});
    }
    void OrderAttack(ICommandUnit* target) override { m_orders.push_back({.name = "Attack", .target = target}); }
    void OrderActionTarget(std::int32_t kind, ICommandUnit* target) override
    {
        m_orders.push_back({.name = "ActionTarget", .value = kind, .target = target});
    }
    void OrderSkillOnUnit(std::int32_t actionCode, ICommandUnit* target) override
    {
        m_orders.push_back({.name = "SkillOnUnit", .value = actionCode, .target = target});
    }
    void OrderSkillOnGround(std::int32_t actionCode, const Math::FixedVector3& point) override
    {
        m_orders.push_back({.name = "SkillOnGround", .value = actionCode, .position = point});
    }
    void OrderUseObject(std::int32_t objectId, bool controlPoint) override
    {
        m_orders.push_back({.name = "UseObject", .value = objectId, .flag = controlPoint});
    }
    void SwitchStance() override { m_orders.push_back({.name = "SwitchStance"}); }

    const std::vector<FakeOrder>& GetOrders() const { return m_orders; }
    const std::vector<std::unique_ptr<GPCommand>>& GetReceived() const { return m_received; }

private:
    std::vector<FakeOrder> m_orders;
    std::vector<std::unique_ptr<GPCommand>> m_received;
    std::int32_t m_warbandIndex = 0;
    std::int32_t m_unitIndex = 0;
};
