/*
 * Turns PvP game messages into bytes and back. A writer makes a zeroed buffer of the full size
 * with the kind in byte 0 and puts the fields at fixed offsets; a reader gets the bytes after the
 * kind byte, checks their length and takes the fields from the same offsets. Both directions share
 * the offset constants and the byte helpers, so a layout change has to be made for both at once.
 * Turn commands vary in length: a count is followed by pairs of type and payload, which are
 * checked before a command is built.
 */
#include "Online/PvpPackets.h"

#include "Battle/GPCommand.h"

#include <bit>
#include <cstring>

namespace PvpPackets
{
namespace
{
// Offsets from the kind byte, as the layouts are told.
constexpr std::size_t START_MAP = 1;
// The text fields start 256 bytes apart: 1 + 256 = 257 and 257 + 256 = 513. Four integers of 4
// bytes follow at 513, 517, 521 and 525, then the user name at 529 and the colours at 529 + 256 =
// 785.
constexpr std::size_t START_WARBAND = 257;
constexpr std::size_t START_SHEET_VALUE_1 = 513;
constexpr std::size_t START_SHEET_VALUE_2 = 517;
constexpr std::size_t START_LEVEL_HASH = 521;
constexpr std::size_t START_SEED = 525;
constexpr std::size_t START_USER = 529;
constexpr std::size_t START_COLOURS = 785;
constexpr std::size_t INFO_WARBAND = 1;
constexpr std::size_t INFO_USER = 257;
constexpr std::size_t INFO_COLOURS = 513;
// The values sit at 2, 7, 12 and so on: 4 bytes each, with one byte in front that is sent as 0 and
// not read.
constexpr std::size_t SELECTED_FIRST = 2;
constexpr std::size_t SELECTED_STRIDE = 5;
// Counted from the start of a colour block or of one of its entries, since both begin alike: 4
// bytes left at 0, the class id, then the name.
constexpr std::size_t COLOUR_CLASS_ID = 4;
constexpr std::size_t COLOUR_NAME = 8;
constexpr std::size_t COLOUR_FIRST_ENTRY = 136;
// Counted from the start of the entry: red at 136, green at 140, blue at 144.
constexpr std::size_t ENTRY_CHANNELS = 136;

// Writes the low byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02 01.
// Going byte by byte also allows odd offsets such as 257, where storing a whole integer could be
// misaligned.
void PutI32(std::uint8_t* at, std::int32_t value)
{
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

// Begins with the highest byte and shifts it up, so 04 03 02 01 gives 0x01020304 again.
std::int32_t GetI32(const std::uint8_t* at)
{
    std::uint32_t bits = 0;
    for (int i = 3; i >= 0; --i)
        bits = (bits << 8) | at[i];
    return static_cast<std::int32_t>(bits);
}

// Sends the bit pattern, so the value comes back exactly: -1.0 is 0xBF800000 and goes out as 00 00
// 80 BF.
void PutFloat(std::uint8_t* at, float value)
{
    PutI32(at, static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(value)));
}

float GetFloat(const std::uint8_t* at)
{
    return std::bit_cast<float>(static_cast<std::uint32_t>(GetI32(at)));
}

Bytes NewPacket(GamePacket kind, std::size_t size)
{
    // Zero-filled, so bytes that no writer sets, such as the gaps between selected units, go out
    // as 0. The size must be at least 1 to hold the kind byte.
    Bytes bytes(size, 0);
    bytes[0] = static_cast<std::uint8_t>(kind);
    return bytes;
}

// The body is the packet without its kind byte: a field at packet offset N is at body offset N - 1.
const std::uint8_t* At(std::span<const std::uint8_t> body, std::size_t packetOffset)
{
    // There is no range check here; callers settle the size first. Offset 0 is the kind byte,
    // which the body lacks, so the smallest offset is 1.
    return body.data() + packetOffset - 1;
}

bool CheckSize(std::span<const std::uint8_t> body, std::size_t packetSize, std::string& outReason)
{
    // The 1 stands for the kind byte, so the sizes in the reason are those of whole packets. A
    // longer packet is refused just like a shorter one.
    if (body.size() + 1 == packetSize)
        return true;
    outReason = std::to_string(body.size() + 1) + " bytes, expected " + std::to_string(packetSize);
    return false;
}
}

void WriteText(const std::string& text, std::uint8_t* field, std::size_t size)
{
    std::memset(field, 0, size);
    // At most size - 1 bytes are copied, so the last byte stays 0 and ends the text. In a field of
    // 256, a text of 255 fits whole and one of 256 loses its last byte.
    const std::size_t length = text.size() < size ? text.size() : size - 1;
    std::memcpy(field, text.data(), length);
}

std::string ReadText(const std::uint8_t* field, std::size_t size)
{
    std::size_t length = 0;
    // Stops one byte short of the field's end, so a field without a terminator still gives at most
    // size - 1 bytes, the most that WriteText puts in.
    while (length + 1 < size && field[length] != 0)
        ++length;
    return std::string(reinterpret_cast<const char*>(field), length);
}

// The block opens with the army record's own class id and name. The colours follow as entries of
// equal size, entry i at 136 + i * COLOUR_ENTRY_SIZE.
void WriteColourBlock(const DataSheet_ArmyColor& colours, std::uint8_t* block)
{
    std::memset(block, 0, COLOUR_BLOCK_SIZE);
    PutI32(block + COLOUR_CLASS_ID, colours.GetClassId());
    WriteText(colours.GetName(), block + COLOUR_NAME, COLOUR_NAME_SIZE);
    for (std::size_t i = 0; i < DataSheet_ArmyColor::COLOR_COUNT; ++i)
    {
        const DataSheet_Color& colour = colours.ColorAt(i);
        std::uint8_t* entry = block + COLOUR_FIRST_ENTRY + i * COLOUR_ENTRY_SIZE;
        PutI32(entry + COLOUR_CLASS_ID, colour.GetClassId());
        WriteText(colour.GetName(), entry + COLOUR_NAME, COLOUR_NAME_SIZE);
        PutFloat(entry + ENTRY_CHANNELS, colour.m_red);
        PutFloat(entry + ENTRY_CHANNELS + 4, colour.m_green);
        PutFloat(entry + ENTRY_CHANNELS + 8, colour.m_blue);
    }
}

// Mirrors WriteColourBlock except for the class ids, which are skipped: the receiving records keep
// their own.
void ReadColourBlock(const std::uint8_t* block, DataSheet_ArmyColor& outColours)
{
    outColours.SetName(ReadText(block + COLOUR_NAME, COLOUR_NAME_SIZE).c_str());
    for (std::size_t i = 0; i < DataSheet_ArmyColor::COLOR_COUNT; ++i)
    {
        DataSheet_Color& colour = outColours.ColorAt(i);
        const std::uint8_t* entry = block + COLOUR_FIRST_ENTRY + i * COLOUR_ENTRY_SIZE;
        colour.SetName(ReadText(entry + COLOUR_NAME, COLOUR_NAME_SIZE).c_str());
        colour.m_red = GetFloat(entry + ENTRY_CHANNELS);
        colour.m_green = GetFloat(entry + ENTRY_CHANNELS + 4);
        colour.m_blue = GetFloat(entry + ENTRY_CHANNELS + 8);
    }
}

Bytes WriteStartBattle(const StartBattle& packet)
{
    Bytes bytes = NewPacket(GamePacket::StartBattle, START_BATTLE_SIZE);
    WriteText(packet.mapName, &bytes[START_MAP], TEXT_SIZE);
    WriteText(packet.warbandFile, &bytes[START_WARBAND], TEXT_SIZE);
    PutI32(&bytes[START_SHEET_VALUE_1], packet.sheetValue1);
    PutI32(&bytes[START_SHEET_VALUE_2], packet.sheetValue2);
    PutI32(&bytes[START_LEVEL_HASH], packet.levelNameHash);
    PutI32(&bytes[START_SEED], packet.seed);
    WriteText(packet.userName, &bytes[START_USER], TEXT_SIZE);
    WriteColourBlock(packet.colours, &bytes[START_COLOURS]);
    return bytes;
}

Bytes WriteBattleInfo(const BattleInfo& packet)
{
    Bytes bytes = NewPacket(GamePacket::BattleInfo, BATTLE_INFO_SIZE);
    WriteText(packet.warbandFile, &bytes[INFO_WARBAND], TEXT_SIZE);
    WriteText(packet.userName, &bytes[INFO_USER], TEXT_SIZE);
    WriteColourBlock(packet.colours, &bytes[INFO_COLOURS]);
    return bytes;
}

Bytes WriteSelectedUnits(const Selection& units)
{
    Bytes bytes = NewPacket(GamePacket::SelectedUnits, SELECTED_UNITS_SIZE);
    for (std::size_t i = 0; i < SELECTED_COUNT; ++i)
        PutI32(&bytes[SELECTED_FIRST + i * SELECTED_STRIDE], units[i]);
    return bytes;
}

// One layout for packets that carry a single integer. The kind is the caller's choice, and
// ReadShort returns just the value, so its caller must already know the kind.
Bytes WriteShort(GamePacket kind, std::int32_t value)
{
    Bytes bytes = NewPacket(kind, SHORT_PACKET_SIZE);
    PutI32(&bytes[1], value);
    return bytes;
}

Bytes WriteTurnCommands(std::int32_t turn, std::uint8_t warband, std::span<const GPCommand* const> commands)
{
    // The size is added up first, so the buffer is made once: payloads of 8 and 4 bytes add (1 +
    // 8) + (1 + 4) = 14 to the header. The second loop must step by the same amounts, or its
    // writes would run off the buffer.
    std::size_t size = TURN_COMMANDS_HEADER_SIZE;
    for (const GPCommand* command : commands)
        size += 1 + command->GetPayloadSize();
    Bytes bytes = NewPacket(GamePacket::TurnCommands, size);
    // The header has the turn in bytes 1 to 4, the warband in byte 5 and the number of commands in
    // byte 6.
    PutI32(&bytes[1], turn);
    bytes[5] = warband;
    bytes[6] = static_cast<std::uint8_t>(commands.size());
    std::size_t at = TURN_COMMANDS_HEADER_SIZE;
    for (const GPCommand* command : commands)
    {
        // The payload follows its type byte with no length of its own. The reader takes the length
        // from GetPayloadSizeOfType, so that table must agree with the command's GetPayloadSize().
        bytes[at] = static_cast<std::uint8_t>(static_cast<std::int32_t>(command->GetType()) & 0xFF);
        command->WritePayload(&bytes[at + 1]);
        at += 1 + command->GetPayloadSize();
    }
    return bytes;
}

Bytes WriteSyncCheck(std::int32_t turn, std::int32_t checksum)
{
    Bytes bytes = NewPacket(GamePacket::SyncCheck, SYNC_CHECK_SIZE);
    PutI32(&bytes[1], turn);
    PutI32(&bytes[5], checksum);
    return bytes;
}

// A result of 0 means the type is not in the table, and ReadTurnCommands stops there. A command
// type therefore needs at least one payload byte, and a new one needs a case both here and in
// BuildCommand.
std::uint8_t GetPayloadSizeOfType(std::uint8_t type)
{
    switch (static_cast<GPCommandType>(type))
    {
    case GPCommandType::MoveTo:
        return CmdMoveTo::PAYLOAD_SIZE;
    case GPCommandType::Attack:
        return CmdAttack::PAYLOAD_SIZE;
    case GPCommandType::ActionTarget:
        return CmdActionTarget::PAYLOAD_SIZE;
    case GPCommandType::TargetSkill:
        return TargetSkillCommand::PAYLOAD_SIZE;
    case GPCommandType::GroundSkill:
        return GroundSkillCommand::PAYLOAD_SIZE;
    case GPCommandType::MoveToNode:
        return MoveToNodeCommand::PAYLOAD_SIZE;
    case GPCommandType::ChangeBehavior:
        return ChangeBehaviorCmd::PAYLOAD_SIZE;
    case GPCommandType::ModNetTurnDelay:
        return ModNetTurnDelayCmd::PAYLOAD_SIZE;
    case GPCommandType::Pause:
        return PauseCmd::PAYLOAD_SIZE;
    }
    return 0;
}

namespace
{
// [Limit: the payload holds GetPayloadSizeOfType(type) bytes, and the type is in the table]
std::unique_ptr<GPCommand> BuildCommand(std::uint8_t type, const std::uint8_t* payload)
{
    // Must list the same types as GetPayloadSizeOfType: ReadTurnCommands stores the result without
    // a test, so a type known only to the size table would put a null into its list.
    switch (static_cast<GPCommandType>(type))
    {
    case GPCommandType::MoveTo:
        return std::make_unique<CmdMoveTo>(payload);
    case GPCommandType::Attack:
        return std::make_unique<CmdAttack>(payload);
    case GPCommandType::ActionTarget:
        return std::make_unique<CmdActionTarget>(payload);
    case GPCommandType::TargetSkill:
        return std::make_unique<TargetSkillCommand>(payload);
    case GPCommandType::GroundSkill:
        return std::make_unique<GroundSkillCommand>(payload);
    case GPCommandType::MoveToNode:
        return std::make_unique<MoveToNodeCommand>(payload);
    case GPCommandType::ChangeBehavior:
        return std::make_unique<ChangeBehaviorCmd>(payload);
    case GPCommandType::ModNetTurnDelay:
        return std::make_unique<ModNetTurnDelayCmd>(payload);
    case GPCommandType::Pause:
        return std::make_unique<PauseCmd>(payload);
    }
    return nullptr;
}

// These two types go into battleCommands and do not count against MAX_UNIT_COMMANDS; the other
// known types are unit commands.
bool IsBattleCommandType(std::uint8_t type)
{
    return type == static_cast<std::uint8_t>(GPCommandType::ModNetTurnDelay) ||
           type == static_cast<std::uint8_t>(GPCommandType::Pause);
}
}

bool ReadTurnCommands(std::span<const std::uint8_t> body, TurnCommands& outPacket, std::string& outReason)
{
    // Offsets below count from the kind byte, as in the writer, so the size counts it too.
    const std::size_t packetSize = body.size() + 1;
    if (packetSize < TURN_COMMANDS_HEADER_SIZE)
    {
        outReason = std::to_string(packetSize) + " bytes, the header needs " +
                    std::to_string(TURN_COMMANDS_HEADER_SIZE);
        return false;
    }
    const std::uint8_t count = *At(body, 6);
    // First pass: every type and payload inside the bytes, nothing built.
    std::size_t at = TURN_COMMANDS_HEADER_SIZE;
    std::size_t unitCommands = 0;
    std::uint8_t known = 0;
    std::int32_t unknownType = -1;
    for (; known < count; ++known)
    {
        // This also keeps the subtraction further down from wrapping: with at below packetSize,
        // packetSize - at - 1 is 0 or more.
        if (at >= packetSize)
        {
            outReason = "count " + std::to_string(count) + ", the bytes end after " + std::to_string(known);
            return false;
        }
        const std::uint8_t type = *At(body, at);
        const std::uint8_t payloadSize = GetPayloadSizeOfType(type);
        // Without a payload size the start of the next command cannot be found, so the walk ends,
        // but the packet is not refused. With a count of 3 and an unknown second type, known stays
        // 1, one command is built, count still says 3 and unknownType holds the type.
        if (payloadSize == 0)
        {
            unknownType = type;
            break;
        }
        // In a packet of 20 bytes with the type at 15, 20 - 15 - 1 = 4 bytes are left: a payload
        // of 4 fits, one of 5 does not.
        if (packetSize - at - 1 < payloadSize)
        {
            outReason = "command " + std::to_string(known + 1) + " of type " + std::to_string(type) + " needs " +
                        std::to_string(payloadSize) + " payload bytes, " + std::to_string(packetSize - at - 1) +
                        " are left";
            return false;
        }
        // Battle commands end the test early and are not counted. Exactly MAX_UNIT_COMMANDS unit
        // commands pass; one more refuses the whole packet.
        if (!IsBattleCommandType(type) && ++unitCommands > MAX_UNIT_COMMANDS)
        {
            outReason = "more than " + std::to_string(MAX_UNIT_COMMANDS) + " unit commands";
            return false;
        }
        at += 1 + payloadSize;
    }

    // Nothing has been written to outPacket until here, so a refused packet leaves it as it was.
    // Starting from an empty one keeps commands of an earlier read out of the lists.
    outPacket = TurnCommands{};
    outPacket.turn = GetI32(At(body, 1));
    outPacket.warband = *At(body, 5);
    outPacket.count = count;
    outPacket.unknownType = unknownType;
    at = TURN_COMMANDS_HEADER_SIZE;
    // Bounded by known, not count, so it covers only commands the first pass has checked. Order is
    // kept within each list, but not between a unit command and a battle command.
    for (std::uint8_t i = 0; i < known; ++i)
    {
        const std::uint8_t type = *At(body, at);
        std::unique_ptr<GPCommand> command = BuildCommand(type, At(body, at + 1));
        (IsBattleCommandType(type) ? outPacket.battleCommands : outPacket.unitCommands).push_back(std::move(command));
        at += 1 + GetPayloadSizeOfType(type);
    }
    return true;
}

bool ReadSyncCheck(std::span<const std::uint8_t> body, std::int32_t& outTurn, std::int32_t& outChecksum,
    std::string& outReason)
{
    // On a wrong size both outputs keep their old values; the other fixed-size readers below work
    // the same way.
    if (!CheckSize(body, SYNC_CHECK_SIZE, outReason))
        return false;
    outTurn = GetI32(At(body, 1));
    outChecksum = GetI32(At(body, 5));
    return true;
}

bool ReadStartBattle(std::span<const std::uint8_t> body, StartBattle& outPacket, std::string& outReason)
{
    if (!CheckSize(body, START_BATTLE_SIZE, outReason))
        return false;
    outPacket.mapName = ReadText(At(body, START_MAP), TEXT_SIZE);
    outPacket.warbandFile = ReadText(At(body, START_WARBAND), TEXT_SIZE);
    outPacket.sheetValue1 = GetI32(At(body, START_SHEET_VALUE_1));
    outPacket.sheetValue2 = GetI32(At(body, START_SHEET_VALUE_2));
    outPacket.levelNameHash = GetI32(At(body, START_LEVEL_HASH));
    outPacket.seed = GetI32(At(body, START_SEED));
    outPacket.userName = ReadText(At(body, START_USER), TEXT_SIZE);
    ReadColourBlock(At(body, START_COLOURS), outPacket.colours);
    return true;
}

bool ReadBattleInfo(std::span<const std::uint8_t> body, BattleInfo& outPacket, std::string& outReason)
{
    if (!CheckSize(body, BATTLE_INFO_SIZE, outReason))
        return false;
    outPacket.warbandFile = ReadText(At(body, INFO_WARBAND), TEXT_SIZE);
    outPacket.userName = ReadText(At(body, INFO_USER), TEXT_SIZE);
    ReadColourBlock(At(body, INFO_COLOURS), outPacket.colours);
    return true;
}

bool ReadSelectedUnits(std::span<const std::uint8_t> body, Selection& outUnits, std::string& outReason)
{
    if (!CheckSize(body, SELECTED_UNITS_SIZE, outReason))
        return false;
    for (std::size_t i = 0; i < SELECTED_COUNT; ++i)
        outUnits[i] = GetI32(At(body, SELECTED_FIRST + i * SELECTED_STRIDE));
    return true;
}

bool ReadShort(std::span<const std::uint8_t> body, std::int32_t& outValue, std::string& outReason)
{
    if (!CheckSize(body, SHORT_PACKET_SIZE, outReason))
        return false;
    outValue = GetI32(At(body, 1));
    return true;
}

// Takes the raw byte, so a kind outside the list is allowed and gives "unknown". The results are
// string literals, which the caller must not free.
const char* GetPacketName(std::uint8_t kind)
{
    switch (static_cast<GamePacket>(kind))
    {
    case GamePacket::StartBattle:
        return "StartBattle";
    case GamePacket::TurnCommands:
        return "TurnCommands";
    case GamePacket::SyncCheck:
        return "SyncCheck";
    case GamePacket::BattleInfo:
        return "BattleInfo";
    case GamePacket::BattleReady:
        return "BattleReady";
    case GamePacket::NewRound:
        return "NewRound";
    case GamePacket::SelectedUnits:
        return "SelectedUnits";
    case GamePacket::PacketChangeColor:
        return "PacketChangeColor";
    case GamePacket::PvpState:
        return "PvpState";
    }
    return "unknown";
}
}
