/*
 * Turns each kind of battle command into its payload bytes and back, and carries it out on its
 * unit or on the running battle. For each class, the constructor taking a payload and WritePayload
 * are a pair: both must use the same offsets and fill exactly PAYLOAD_SIZE bytes, or peers would
 * read different orders from the same bytes. Units travel as one-byte references, made by
 * MakeUnitRef when writing and resolved by FindUnitByRef when reading. Execute passes the stored
 * fields on and returns true even when there is no unit or battle to act on.
 */
#include "Battle/GPCommand.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/ICommandUnit.h"

namespace
{
constexpr std::uint8_t BOOL_TRUE = 0xFF;
constexpr std::uint8_t BOOL_FALSE = 0x00;

std::uint8_t WriteBool(bool value)
{
    return value ? BOOL_TRUE : BOOL_FALSE;
}

// Anything but 0xFF is false, so a stray 0x01 from a peer does not set a flag.
bool ReadBool(std::uint8_t byte)
{
    return byte == BOOL_TRUE;
}

// Little-endian whatever the machine's own byte order; ReadInt32 is its inverse. Going through
// unsigned keeps the shifts well defined for negative values: -2 is written as FE FF FF FF.
void WriteInt32(std::uint8_t* out, std::int32_t value)
{
    const std::uint32_t bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Starts at the highest byte, so each shift makes room for the next lower one: 02 01 00 00 gives
// 0, 0, 1 and then 0x102, which is 258.
std::int32_t ReadInt32(const std::uint8_t* in)
{
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | in[i];
    return static_cast<std::int32_t>(bits);
}

void WriteInt64(std::uint8_t* out, std::int64_t value)
{
    const std::uint64_t bits = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

std::int64_t ReadInt64(const std::uint8_t* in)
{
    // Needs a 64-bit accumulator, because eight shifts of 8 bits would push the upper half out of
    // a 32-bit one.
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = (bits << 8) | in[i];
    return static_cast<std::int64_t>(bits);
}

// Fills 24 bytes: x at 0, y at 8, z at 16. ReadPosition relies on the same offsets.
void WritePosition(std::uint8_t* out, const Math::FixedVector3& position)
{
    WriteInt64(out, position.x);
    WriteInt64(out + 8, position.y);
    WriteInt64(out + 16, position.z);
}

Math::FixedVector3 ReadPosition(const std::uint8_t* in)
{
    Math::FixedVector3 position;
    position.x = ReadInt64(in);
    position.y = ReadInt64(in + 8);
    position.z = ReadInt64(in + 16);
    return position;
}

// Compares references, not pointers, so equality means the same as it would for the payloads. Two
// different units that both yield NO_UNIT_REF therefore count as the same.
bool SameUnit(const ICommandUnit* a, const ICommandUnit* b)
{
    return MakeUnitRef(a) == MakeUnitRef(b);
}

// Takes the pointer by reference so that the command's own member is cleared. A target that has a
// reference is left alone.
void ForgetIfUnnamed(ICommandUnit*& target)
{
    if (target != nullptr && MakeUnitRef(target) == NO_UNIT_REF)
        target = nullptr;
}

// Keeps the lowest 8 bits, so values from 0 to 255 survive the trip and -1 becomes 255.
std::uint8_t LowByte(std::int32_t value)
{
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFu);
}
}

// ---- CmdMoveTo

CmdMoveTo::CmdMoveTo(const Math::FixedVector3& destination, ICommandUnit* unit, bool queued, bool moveMode)
    : TCommand(GPCommandType::MoveTo), m_unit(unit), m_destination(destination), m_queued(queued),
      m_moveMode(moveMode)
{
}

// The payload must hold all 27 bytes: three single bytes, then the position from 3 to 26. No
// length is passed in, so the caller has to ensure it.
CmdMoveTo::CmdMoveTo(const std::uint8_t* payload)
    : TCommand(GPCommandType::MoveTo), m_unit(FindUnitByRef(payload[1])), m_destination(ReadPosition(payload + 3)),
      m_queued(ReadBool(payload[0])), m_moveMode(ReadBool(payload[2]))
{
}

void CmdMoveTo::WritePayload(std::uint8_t* out) const
{
    out[0] = WriteBool(m_queued);
    out[1] = MakeUnitRef(m_unit);
    out[2] = WriteBool(m_moveMode);
    WritePosition(out + 3, m_destination);
}

bool CmdMoveTo::Execute()
{
    // A payload whose reference resolved to no unit leaves m_unit null, and the order is then
    // skipped.
    if (m_unit != nullptr)
        m_unit->OrderMove(m_destination, m_moveMode, 0.0f);
    return true;
}

bool CmdMoveTo::IsSameAs(const GPCommand& other) const
{
    // The cast is valid because Equals compares the types before it calls IsSameAs. The same holds
    // for the other classes here.
    const auto& o = static_cast<const CmdMoveTo&>(other);
    return m_queued == o.m_queued && SameUnit(m_unit, o.m_unit) && m_destination == o.m_destination;
}

// ---- CmdAttack

CmdAttack::CmdAttack(ICommandUnit* unit, ICommandUnit* target, bool queued)
    : TCommand(GPCommandType::Attack), m_unit(unit), m_target(target), m_queued(queued)
{
}

// The queued flag comes first in the bytes although it is the last member, so the indices follow
// WritePayload and not the declaration order.
CmdAttack::CmdAttack(const std::uint8_t* payload)
    : TCommand(GPCommandType::Attack), m_unit(FindUnitByRef(payload[1])), m_target(FindUnitByRef(payload[2])),
      m_attack(ReadBool(payload[3])), m_queued(ReadBool(payload[0]))
{
}

void CmdAttack::WritePayload(std::uint8_t* out) const
{
    out[0] = WriteBool(m_queued);
    out[1] = MakeUnitRef(m_unit);
    out[2] = MakeUnitRef(m_target);
    out[3] = WriteBool(m_attack);
}

// Only the target reaches the unit; the attack flag has no part in carrying out the order.
bool CmdAttack::Execute()
{
    if (m_unit != nullptr)
        m_unit->OrderAttack(m_target);
    return true;
}

// Changes the target only, not the unit that receives the order. To have an effect on the order it
// must run before Execute, which hands m_target on as it stands.
void CmdAttack::ForgetUnnamedTarget()
{
    ForgetIfUnnamed(m_target);
}

bool CmdAttack::IsSameAs(const GPCommand& other) const
{
    const auto& o = static_cast<const CmdAttack&>(other);
    return m_queued == o.m_queued && SameUnit(m_unit, o.m_unit) && SameUnit(m_target, o.m_target) &&
           m_attack == o.m_attack;
}

// ---- CmdActionTarget

CmdActionTarget::CmdActionTarget(ICommandUnit* unit, ICommandUnit* target, std::int32_t action, bool queued)
    : TCommand(GPCommandType::ActionTarget), m_unit(unit), m_target(target), m_action(action), m_queued(queued)
{
}

// The action comes back as 0 to 255 from its single byte. Bytes 4 to 6 are not read.
CmdActionTarget::CmdActionTarget(const std::uint8_t* payload)
    : TCommand(GPCommandType::ActionTarget), m_unit(FindUnitByRef(payload[1])),
      m_target(FindUnitByRef(payload[2])), m_action(payload[3]), m_queued(ReadBool(payload[0]))
{
}

void CmdActionTarget::WritePayload(std::uint8_t* out) const
{
    out[0] = WriteBool(m_queued);
    out[1] = MakeUnitRef(m_unit);
    out[2] = MakeUnitRef(m_target);
    out[3] = LowByte(m_action);  // only the low byte travels: 300 arrives as 44
    // The padding is written out because the caller counts on all PAYLOAD_SIZE bytes being set;
    // skipped bytes would keep whatever the buffer held before.
    out[4] = 0;
    out[5] = 0;
    out[6] = 0;
}

bool CmdActionTarget::Execute()
{
    if (m_unit != nullptr)
        m_unit->OrderActionTarget(m_action, m_target);
    return true;
}

void CmdActionTarget::ForgetUnnamedTarget()
{
    ForgetIfUnnamed(m_target);
}

// Unlike the payload, which carries the low byte, this compares the whole action value.
bool CmdActionTarget::IsSameAs(const GPCommand& other) const
{
    const auto& o = static_cast<const CmdActionTarget&>(other);
    return m_queued == o.m_queued && SameUnit(m_unit, o.m_unit) && SameUnit(m_target, o.m_target) &&
           m_action == o.m_action;
}

// ---- TargetSkillCommand

TargetSkillCommand::TargetSkillCommand(ICommandUnit* unit, std::int32_t skill, ICommandUnit* target, bool queued)
    : TCommand(GPCommandType::TargetSkill, unit, skill, queued), m_target(target)
{
}

// The skill orders have their own layout: reserved value, skill, queued flag and only then the
// unit, so the queued flag is at 2 here and not at 0 as in the move and attack orders.
TargetSkillCommand::TargetSkillCommand(const std::uint8_t* payload)
    : TCommand(GPCommandType::TargetSkill, FindUnitByRef(payload[3]), payload[1], ReadBool(payload[2])),
      m_target(FindUnitByRef(payload[4]))
{
    // Set in the body because the member belongs to SkillCommand, whose constructor takes no
    // reserved value and leaves it 0.
    m_reserved = payload[0];
}

void TargetSkillCommand::WritePayload(std::uint8_t* out) const
{
    out[0] = LowByte(m_reserved);
    out[1] = LowByte(m_skill);
    out[2] = WriteBool(m_queued);
    out[3] = MakeUnitRef(m_unit);
    out[4] = MakeUnitRef(m_target);
}

// The skill goes first and the target second, the reverse of the constructor's order for neither:
// the reserved value and queued flag are not passed on.
bool TargetSkillCommand::Execute()
{
    if (m_unit != nullptr)
        m_unit->OrderSkillOnUnit(m_skill, m_target);
    return true;
}

void TargetSkillCommand::ForgetUnnamedTarget()
{
    ForgetIfUnnamed(m_target);
}

bool TargetSkillCommand::IsSameAs(const GPCommand& other) const
{
    const auto& o = static_cast<const TargetSkillCommand&>(other);
    return m_reserved == o.m_reserved && m_skill == o.m_skill && m_queued == o.m_queued &&
           SameUnit(m_unit, o.m_unit) && SameUnit(m_target, o.m_target);
}

// ---- GroundSkillCommand

GroundSkillCommand::GroundSkillCommand(const Math::FixedVector3& position, ICommandUnit* unit, std::int32_t skill,
                                       bool queued)
    : TCommand(GPCommandType::GroundSkill, unit, skill, queued), m_position(position)
{
}

// The first four bytes match the layout of TargetSkillCommand; the position then fills 4 to 27,
// which makes 28 bytes.
GroundSkillCommand::GroundSkillCommand(const std::uint8_t* payload)
    : TCommand(GPCommandType::GroundSkill, FindUnitByRef(payload[3]), payload[1], ReadBool(payload[2])),
      m_position(ReadPosition(payload + 4))
{
    m_reserved = payload[0];
}

void GroundSkillCommand::WritePayload(std::uint8_t* out) const
{
    out[0] = LowByte(m_reserved);
    out[1] = LowByte(m_skill);
    out[2] = WriteBool(m_queued);
    out[3] = MakeUnitRef(m_unit);
    WritePosition(out + 4, m_position);
}

// The stored position is passed on unchanged, and no target unit is involved, so this class keeps
// the empty ForgetUnnamedTarget of its base.
bool GroundSkillCommand::Execute()
{
    if (m_unit != nullptr)
        m_unit->OrderSkillOnGround(m_skill, m_position);
    return true;
}

bool GroundSkillCommand::IsSameAs(const GPCommand& other) const
{
    const auto& o = static_cast<const GroundSkillCommand&>(other);
    return m_reserved == o.m_reserved && m_skill == o.m_skill && m_queued == o.m_queued &&
           SameUnit(m_unit, o.m_unit) && m_position == o.m_position;
}

// ---- MoveToNodeCommand

MoveToNodeCommand::MoveToNodeCommand(ICommandUnit* unit, std::int32_t nodeId, bool queued)
    : TCommand(GPCommandType::MoveToNode), m_unit(unit), m_nodeId(nodeId), m_queued(queued)
{
}

// The node id takes four bytes from offset 3, which ends the payload at 7. It keeps its full range
// and sign, unlike the skill and action numbers that travel as one byte.
MoveToNodeCommand::MoveToNodeCommand(const std::uint8_t* payload)
    : TCommand(GPCommandType::MoveToNode), m_unit(FindUnitByRef(payload[2])), m_nodeId(ReadInt32(payload + 3)),
      m_use(ReadBool(payload[1])), m_queued(ReadBool(payload[0]))
{
}

void MoveToNodeCommand::WritePayload(std::uint8_t* out) const
{
    out[0] = WriteBool(m_queued);
    out[1] = WriteBool(m_use);
    out[2] = MakeUnitRef(m_unit);
    WriteInt32(out + 3, m_nodeId);
}

// The use flag is passed on with the node id; it is false unless the command was read from a
// payload with 0xFF at offset 1.
bool MoveToNodeCommand::Execute()
{
    if (m_unit != nullptr)
        m_unit->OrderUseObject(m_nodeId, m_use);
    return true;
}

bool MoveToNodeCommand::IsSameAs(const GPCommand& other) const
{
    const auto& o = static_cast<const MoveToNodeCommand&>(other);
    return m_queued == o.m_queued && SameUnit(m_unit, o.m_unit);
}

// ---- ChangeBehaviorCmd

ChangeBehaviorCmd::ChangeBehaviorCmd(ICommandUnit* unit) : TCommand(GPCommandType::ChangeBehavior), m_unit(unit)
{
}

ChangeBehaviorCmd::ChangeBehaviorCmd(const std::uint8_t* payload)
    : TCommand(GPCommandType::ChangeBehavior), m_unit(FindUnitByRef(payload[0]))
{
}

void ChangeBehaviorCmd::WritePayload(std::uint8_t* out) const
{
    out[0] = MakeUnitRef(m_unit);
}

// The command stores no stance, only the unit, so the choice of the new one is left to
// SwitchStance.
bool ChangeBehaviorCmd::Execute()
{
    if (m_unit != nullptr)
        m_unit->SwitchStance();
    return true;
}

bool ChangeBehaviorCmd::IsSameAs(const GPCommand& other) const
{
    return SameUnit(m_unit, static_cast<const ChangeBehaviorCmd&>(other).m_unit);
}

// ---- ModNetTurnDelayCmd

ModNetTurnDelayCmd::ModNetTurnDelayCmd(std::int8_t delta, std::int32_t owner)
    : TCommand(GPCommandType::ModNetTurnDelay), m_delta(delta), m_owner(owner)
{
}

// The cast to a signed byte restores negative changes: 0xFE is read as -2. The owner is read
// unsigned, as 0 to 255.
ModNetTurnDelayCmd::ModNetTurnDelayCmd(const std::uint8_t* payload)
    : TCommand(GPCommandType::ModNetTurnDelay), m_delta(static_cast<std::int8_t>(payload[1])), m_owner(payload[0])
{
}

void ModNetTurnDelayCmd::WritePayload(std::uint8_t* out) const
{
    out[0] = LowByte(m_owner);
    out[1] = static_cast<std::uint8_t>(m_delta);
}

// Acts on the battle running at the time of the call, not on one stored at creation; with none
// running nothing happens. The owner does not influence the change.
bool ModNetTurnDelayCmd::Execute()
{
    if (CActorBattle* battle = GetCurrentBattle())
        battle->ChangeNetTurnDelay(m_delta);
    return true;
}

bool ModNetTurnDelayCmd::IsSameAs(const GPCommand& other) const
{
    const auto& o = static_cast<const ModNetTurnDelayCmd&>(other);
    return m_owner == o.m_owner && m_delta == o.m_delta;
}

// ---- PauseCmd

PauseCmd::PauseCmd(std::uint8_t value, std::int32_t owner)
    : TCommand(GPCommandType::Pause), m_value(value), m_owner(owner)
{
}

PauseCmd::PauseCmd(const std::uint8_t* payload)
    : TCommand(GPCommandType::Pause), m_value(payload[1]), m_owner(payload[0])
{
}

// The value is written as it is, without going through WriteBool, so 1 and 0xFF remain distinct on
// the other side.
void PauseCmd::WritePayload(std::uint8_t* out) const
{
    out[0] = LowByte(m_owner);
    out[1] = m_value;
}

bool PauseCmd::Execute()
{
    CActorBattle* battle = GetCurrentBattle();
    if (battle == nullptr)
        return true;
    // A value such as 2 matches neither branch and leaves the pause state as it was, yet the
    // command still returns true.
    if (m_value == 0)
        battle->SetPause(false, true);
    else if (m_value == 1 || m_value == 0xFF)
        battle->SetPause(true, true);
    return true;
}

// Compares the raw values: 1 and 0xFF both pause, but commands holding them are not equal.
bool PauseCmd::IsSameAs(const GPCommand& other) const
{
    const auto& o = static_cast<const PauseCmd&>(other);
    return m_value == o.m_value && m_owner == o.m_owner;
}
