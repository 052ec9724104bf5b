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
    std::string name;  // "Move", "Attack", "Action", "SkillOnTarget", "SkillOnGround", "UseActivable", "SwitchStance"
    std::int32_t value = 0;  // action, skill or node id
    ICommandUnit* target = nullptr;
    Math::FixedVector3 position{};
    bool flag = false;  // move mode or use flag
    float speed = 0.0f;

    bool operator==(const FakeOrder& other) const = default;
};

// A unit for the command and controller tests: a settable place in its warband, and a record of the orders and
// (as clones) the commands it received.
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

    void ReceiveCommand(const GPCommand& command) override { m_received.push_back(command.Clone()); }

    void OrderMove(const Math::FixedVector3& destination, bool moveMode, float speed) override
    {
        m_orders.push_back({.name = "Move", .position = destination, .flag = moveMode, .speed = speed});
    }
    void OrderAttack(ICommandUnit* target) override { m_orders.push_back({.name = "Attack", .target = target}); }
    void OrderAction(std::int32_t action, ICommandUnit* target) override
    {
        m_orders.push_back({.name = "Action", .value = action, .target = target});
    }
    void OrderSkillOnTarget(std::int32_t skill, ICommandUnit* target) override
    {
        m_orders.push_back({.name = "SkillOnTarget", .value = skill, .target = target});
    }
    void OrderSkillOnGround(std::int32_t skill, const Math::FixedVector3& position) override
    {
        m_orders.push_back({.name = "SkillOnGround", .value = skill, .position = position});
    }
    void OrderUseActivable(std::int32_t nodeId, bool use) override
    {
        m_orders.push_back({.name = "UseActivable", .value = nodeId, .flag = use});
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
