#pragma once  // Src/Game/Battle/GPCommand.h
#include "Battle/UnitRef.h"

#include "Common/Math/FixedVector3.h"
#include "Events/EventSubjects.h"

#include <cstdint>
#include <memory>

class ICommandUnit;

// The kind of a command; its low byte is the type byte of the payload records.
enum class GPCommandType : std::int32_t
{
    MoveTo = 0,
    Attack = 1,
    ActionTarget = 2,
    TargetSkill = 3,
    GroundSkill = 4,
    MoveToNode = 5,
    ChangeBehavior = 6,
    ModNetTurnDelay = 100,
    Pause = 200,
};

// Where a command stands in its unit's order queue; the queue sets every status but New.
enum class GPCommandStatus : std::int32_t
{
    New = 0,
    Running = 1,
    Waiting = 2,
    Finished = 3,
    Cancelled = 4,
    Refused = 5,
};

// One order of a battle: built by the scripts' unit functions or by the battle, filed per turn, executed on
// every peer at the same turn, and sent as a compact byte payload (booleans 0xFF true, 0x00 false; only 0xFF
// reads as true; units as UnitRef; positions as three signed 64-bit little-endian integers). Two commands are
// equal when their types match and their class's fields compare equal through unit references; the status never
// takes part. The events see a command through its type id and status. Main thread only.
class GPCommand : public IEventCommand
{
public:
    virtual ~GPCommand() = default;
    GPCommand(const GPCommand&) = default;
    GPCommand& operator=(const GPCommand&) = delete;

    // A copy of the same class with every field, the status included; owned by the caller.
    virtual std::unique_ptr<GPCommand> Clone() const = 0;
    // Writes exactly GetPayloadSize bytes. [Limit: out holds GetPayloadSize bytes]
    virtual void WritePayload(std::uint8_t* out) const = 0;
    virtual std::uint8_t GetPayloadSize() const = 0;
    // Carries the order out on its unit, or on the running battle for the commands of no unit; true.
    virtual bool Execute() = 0;
    // The unit the order is for; none for the commands of no unit (and for a reference that named no unit).
    virtual ICommandUnit* GetUnit() const = 0;
    virtual bool IsQueued() const { return false; }
    // Forgets a target unit that no reference can name, so that this command means here what its payload means
    // on a peer and in a replay; the commands of no target have nothing to forget.
    virtual void ForgetUnnamedTarget() {}
    // The player index of the commands of no unit; 0 otherwise.
    virtual std::int32_t GetOwner() const { return 0; }
    bool Equals(const GPCommand& other) const { return m_type == other.m_type && IsSameAs(other); }

    GPCommandType GetType() const { return m_type; }
    void SetStatus(GPCommandStatus status) { m_status = status; }
    GPCommandStatus GetStatus() const { return m_status; }

    // IEventCommand.
    std::int32_t GetEventTypeId() const override { return static_cast<std::int32_t>(m_type); }
    std::int32_t GetEventStatus() const override { return static_cast<std::int32_t>(m_status); }

protected:
    explicit GPCommand(GPCommandType type) : m_type(type) {}
    // Called only with a command of the same type.
    virtual bool IsSameAs(const GPCommand& other) const = 0;

private:
    GPCommandType m_type;
    GPCommandStatus m_status = GPCommandStatus::New;
};

// The parts every command class has alike: its copy and its payload size (Derived::PAYLOAD_SIZE).
template <typename Derived, typename Base = GPCommand>
class TCommand : public Base
{
public:
    std::unique_ptr<GPCommand> Clone() const override
    {
        return std::make_unique<Derived>(static_cast<const Derived&>(*this));
    }
    std::uint8_t GetPayloadSize() const override { return Derived::PAYLOAD_SIZE; }

protected:
    using Base::Base;
};

// A move order (27 bytes: queued, unit, move mode, destination).
class CmdMoveTo : public TCommand<CmdMoveTo>
{
public:
    static constexpr std::uint8_t PAYLOAD_SIZE = 27;
    CmdMoveTo(const Math::FixedVector3& destination, ICommandUnit* unit, bool queued, bool moveMode);
    // Reads a payload; units resolved through FindUnitByRef.
    explicit CmdMoveTo(const std::uint8_t* payload);
    void WritePayload(std::uint8_t* out) const override;
    bool Execute() override;
    ICommandUnit* GetUnit() const override { return m_unit; }
    bool IsQueued() const override { return m_queued; }
    const Math::FixedVector3& GetPosition() const { return m_destination; }
    bool GetMoveMode() const { return m_moveMode; }

protected:
    // The move mode is not compared.
    bool IsSameAs(const GPCommand& other) const override;

private:
    ICommandUnit* m_unit;
    Math::FixedVector3 m_destination;
    bool m_queued;
    bool m_moveMode;  // picks the unit's other move animation
};

// An attack order (4 bytes: queued, unit, target, attack flag).
class CmdAttack : public TCommand<CmdAttack>
{
public:
    static constexpr std::uint8_t PAYLOAD_SIZE = 4;
    CmdAttack(ICommandUnit* unit, ICommandUnit* target, bool queued);
    explicit CmdAttack(const std::uint8_t* payload);
    void WritePayload(std::uint8_t* out) const override;
    bool Execute() override;
    ICommandUnit* GetUnit() const override { return m_unit; }
    bool IsQueued() const override { return m_queued; }
    void ForgetUnnamedTarget() override;
    ICommandUnit* GetTarget() const { return m_target; }

protected:
    bool IsSameAs(const GPCommand& other) const override;

private:
    ICommandUnit* m_unit;
    ICommandUnit* m_target;
    bool m_attack = false;  // no builder sets it; it travels and is compared
    bool m_queued;
};

// An action on a target (7 bytes: queued, unit, target, action's low byte, three zero bytes). Actions of the
// scripts: 6 stop, 5 swap weapon slots, 3 and 8 pick up.
class CmdActionTarget : public TCommand<CmdActionTarget>
{
public:
    static constexpr std::uint8_t PAYLOAD_SIZE = 7;
    CmdActionTarget(ICommandUnit* unit, ICommandUnit* target, std::int32_t action, bool queued);
    explicit CmdActionTarget(const std::uint8_t* payload);
    void WritePayload(std::uint8_t* out) const override;
    bool Execute() override;
    ICommandUnit* GetUnit() const override { return m_unit; }
    bool IsQueued() const override { return m_queued; }
    void ForgetUnnamedTarget() override;
    ICommandUnit* GetTarget() const { return m_target; }
    std::int32_t GetAction() const { return m_action; }

protected:
    bool IsSameAs(const GPCommand& other) const override;

private:
    ICommandUnit* m_unit;
    ICommandUnit* m_target;
    std::int32_t m_action;
    bool m_queued;
};

// Base of the two skill orders: the unit, its skill slot (9 to 14 for the scripts' skills 1 to 6), a reserved
// value (0 from every builder) and the queued flag.
class SkillCommand : public GPCommand
{
public:
    ICommandUnit* GetUnit() const override { return m_unit; }
    bool IsQueued() const override { return m_queued; }
    std::int32_t GetSkill() const { return m_skill; }
    std::int32_t GetReserved() const { return m_reserved; }

protected:
    SkillCommand(GPCommandType type, ICommandUnit* unit, std::int32_t skill, bool queued)
        : GPCommand(type), m_unit(unit), m_skill(skill), m_queued(queued)
    {
    }
    ICommandUnit* m_unit;
    std::int32_t m_skill;
    std::int32_t m_reserved = 0;
    bool m_queued;
};

// A skill on a unit (5 bytes: reserved's and skill's low bytes, queued, unit, target).
class TargetSkillCommand : public TCommand<TargetSkillCommand, SkillCommand>
{
public:
    static constexpr std::uint8_t PAYLOAD_SIZE = 5;
    // The scripts name the unit itself when they give no target.
    TargetSkillCommand(ICommandUnit* unit, std::int32_t skill, ICommandUnit* target, bool queued);
    explicit TargetSkillCommand(const std::uint8_t* payload);
    void WritePayload(std::uint8_t* out) const override;
    bool Execute() override;
    void ForgetUnnamedTarget() override;
    ICommandUnit* GetTarget() const { return m_target; }

protected:
    bool IsSameAs(const GPCommand& other) const override;

private:
    ICommandUnit* m_target;
};

// A skill on a ground point (28 bytes: reserved's and skill's low bytes, queued, unit, position).
class GroundSkillCommand : public TCommand<GroundSkillCommand, SkillCommand>
{
public:
    static constexpr std::uint8_t PAYLOAD_SIZE = 28;
    GroundSkillCommand(const Math::FixedVector3& position, ICommandUnit* unit, std::int32_t skill, bool queued);
    explicit GroundSkillCommand(const std::uint8_t* payload);
    void WritePayload(std::uint8_t* out) const override;
    bool Execute() override;
    const Math::FixedVector3& GetPosition() const { return m_position; }

protected:
    bool IsSameAs(const GPCommand& other) const override;

private:
    Math::FixedVector3 m_position;
};

// Use of a level object (7 bytes: queued, use flag, unit, node id).
class MoveToNodeCommand : public TCommand<MoveToNodeCommand>
{
public:
    static constexpr std::uint8_t PAYLOAD_SIZE = 7;
    MoveToNodeCommand(ICommandUnit* unit, std::int32_t nodeId, bool queued);
    explicit MoveToNodeCommand(const std::uint8_t* payload);
    void WritePayload(std::uint8_t* out) const override;
    bool Execute() override;
    ICommandUnit* GetUnit() const override { return m_unit; }
    bool IsQueued() const override { return m_queued; }
    std::int32_t GetNodeId() const { return m_nodeId; }

protected:
    // Only the queued flag and the unit are compared.
    bool IsSameAs(const GPCommand& other) const override;

private:
    ICommandUnit* m_unit;
    std::int32_t m_nodeId;
    bool m_use = false;  // no builder sets it
    bool m_queued;
};

// A stance change (1 byte: unit); the unit carries it out as it receives it.
class ChangeBehaviorCmd : public TCommand<ChangeBehaviorCmd>
{
public:
    static constexpr std::uint8_t PAYLOAD_SIZE = 1;
    explicit ChangeBehaviorCmd(ICommandUnit* unit);
    explicit ChangeBehaviorCmd(const std::uint8_t* payload);
    void WritePayload(std::uint8_t* out) const override;
    bool Execute() override;
    ICommandUnit* GetUnit() const override { return m_unit; }

protected:
    bool IsSameAs(const GPCommand& other) const override;

private:
    ICommandUnit* m_unit;
};

// A change of the steps per turn (2 bytes: owner's low byte, signed delta), executed on the running battle.
class ModNetTurnDelayCmd : public TCommand<ModNetTurnDelayCmd>
{
public:
    static constexpr std::uint8_t PAYLOAD_SIZE = 2;
    ModNetTurnDelayCmd(std::int8_t delta, std::int32_t owner);
    explicit ModNetTurnDelayCmd(const std::uint8_t* payload);
    void WritePayload(std::uint8_t* out) const override;
    bool Execute() override;
    ICommandUnit* GetUnit() const override { return nullptr; }
    std::int32_t GetOwner() const override { return m_owner; }
    std::int8_t GetDelta() const { return m_delta; }

protected:
    bool IsSameAs(const GPCommand& other) const override;

private:
    std::int8_t m_delta;
    std::int32_t m_owner;
};

// The battle's command pause (2 bytes: owner's low byte, value): 0 resumes, 1 or 0xFF pauses, anything else
// does nothing.
class PauseCmd : public TCommand<PauseCmd>
{
public:
    static constexpr std::uint8_t PAYLOAD_SIZE = 2;
    PauseCmd(std::uint8_t value, std::int32_t owner);
    explicit PauseCmd(const std::uint8_t* payload);
    void WritePayload(std::uint8_t* out) const override;
    bool Execute() override;
    ICommandUnit* GetUnit() const override { return nullptr; }
    std::int32_t GetOwner() const override { return m_owner; }
    std::uint8_t GetValue() const { return m_value; }

protected:
    bool IsSameAs(const GPCommand& other) const override;

private:
    std::uint8_t m_value;
    std::int32_t m_owner;
};
