#pragma once  // Src/Game/Online/PvpPackets.h
#include "Database/DataSheet_Color.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The first byte of every game packet between two PvP peers.
enum class GamePacket : std::uint8_t
{
    StartBattle = 109,
    TurnCommands = 110,
    SyncCheck = 111,
    BattleInfo = 113,
    BattleReady = 114,
    NewRound = 115,
    SelectedUnits = 116,
    PacketChangeColor = 117,
    PvpState = 118,
};

class GPCommand;

// The wire form of the game packets: little-endian integers, texts as zero-terminated char arrays of a fixed size
// (at most size - 1 characters; a received text without a zero is cut there), bytes no field covers written as
// zero. Written and read field by field. Readers take the bytes after the kind byte, check that they are exactly
// the kind's size less one and leave the output untouched on failure, with the reason in `outReason`.
namespace PvpPackets
{
constexpr std::size_t START_BATTLE_SIZE = 1809;
constexpr std::size_t BATTLE_INFO_SIZE = 1537;
constexpr std::size_t SELECTED_UNITS_SIZE = 21;
constexpr std::size_t SHORT_PACKET_SIZE = 5;  // BattleReady, NewRound, PvpState
constexpr std::size_t TEXT_SIZE = 256;
constexpr std::size_t COLOUR_BLOCK_SIZE = 1024;
constexpr std::size_t COLOUR_NAME_SIZE = 128;
constexpr std::size_t COLOUR_ENTRY_SIZE = 148;
constexpr std::size_t SELECTED_COUNT = 4;
constexpr std::size_t TURN_COMMANDS_HEADER_SIZE = 7;  // kind, turn, warband, count
constexpr std::size_t SYNC_CHECK_SIZE = 9;
constexpr std::size_t MAX_UNIT_COMMANDS = 128;  // a turn list's capacity
constexpr std::size_t MAX_TURN_COMMANDS = 255;  // what the count byte holds

using Bytes = std::vector<std::uint8_t>;
using Selection = std::array<std::int32_t, SELECTED_COUNT>;

struct StartBattle
{
    std::string mapName;
    std::string warbandFile;
    // Carried and never read by the receiver; written as zeros.
    std::int32_t sheetValue1 = 0;
    std::int32_t sheetValue2 = 0;
    std::int32_t levelNameHash = 0;
    std::int32_t seed = 0;
    std::string userName;
    DataSheet_ArmyColor colours;
};

struct BattleInfo
{
    std::string warbandFile;
    std::string userName;
    DataSheet_ArmyColor colours;
};

// One turn of a warband's commands as the peer sent them, rebuilt by the payload constructors (unit references
// resolved against the running battle). Unit commands (types 0 to 6) in packet order, and apart from them the
// turn-delay and pause commands (types 100 and 200), which go to the battle's buffer.
struct TurnCommands
{
    std::int32_t turn = 0;
    std::uint8_t warband = 0;
    std::uint8_t count = 0;
    std::vector<std::unique_ptr<GPCommand>> unitCommands;
    std::vector<std::unique_ptr<GPCommand>> battleCommands;
    // A type outside the table ends the list: the commands before it are kept. -1 when every command was known.
    std::int32_t unknownType = -1;
};

Bytes WriteStartBattle(const StartBattle& packet);
Bytes WriteBattleInfo(const BattleInfo& packet);
Bytes WriteSelectedUnits(const Selection& units);
// The 5-byte packets: the kind and one int32 (1 for BattleReady and NewRound, the state for PvpState).
Bytes WriteShort(GamePacket kind, std::int32_t value);

// 110, the turn, the warband index, the count, then every command as its type's low byte and its payload.
// [Limit: at most MAX_TURN_COMMANDS commands]
Bytes WriteTurnCommands(std::int32_t turn, std::uint8_t warband, std::span<const GPCommand* const> commands);
// 111, the turn and the checksum.
Bytes WriteSyncCheck(std::int32_t turn, std::int32_t checksum);
// The payload size of a command type, 0 for a type outside the table.
std::uint8_t GetPayloadSizeOfType(std::uint8_t type);

bool ReadStartBattle(std::span<const std::uint8_t> body, StartBattle& outPacket, std::string& outReason);
bool ReadBattleInfo(std::span<const std::uint8_t> body, BattleInfo& outPacket, std::string& outReason);
bool ReadSelectedUnits(std::span<const std::uint8_t> body, Selection& outUnits, std::string& outReason);
bool ReadShort(std::span<const std::uint8_t> body, std::int32_t& outValue, std::string& outReason);
// Checks the whole packet before it builds anything: the header, then for each command of the count its type and
// payload within the bytes, at most MAX_UNIT_COMMANDS unit commands. Bytes after the last command are not read.
bool ReadTurnCommands(std::span<const std::uint8_t> body, TurnCommands& outPacket, std::string& outReason);
bool ReadSyncCheck(std::span<const std::uint8_t> body, std::int32_t& outTurn, std::int32_t& outChecksum,
    std::string& outReason);

// The 1024-byte army colour block: class id, scheme name, then the six colours with class id, name and channels.
// Reading takes the names and channels; the class ids of the record stay its own.
void WriteColourBlock(const DataSheet_ArmyColor& colours, std::uint8_t* block);
void ReadColourBlock(const std::uint8_t* block, DataSheet_ArmyColor& outColours);

// Up to size - 1 characters of the text, then zeros up to size.
void WriteText(const std::string& text, std::uint8_t* field, std::size_t size);
// The characters up to the first zero, at most size - 1.
std::string ReadText(const std::uint8_t* field, std::size_t size);

// The human name of a kind for log lines ("StartBattle"); "unknown" outside the table.
const char* GetPacketName(std::uint8_t kind);
}
