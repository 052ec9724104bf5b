#pragma once  // Tests/Support/DeterminismHarness.h
#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CActorBattle;

// The harness's checksum of a turn: the battle's sync checksum (what peers compare), then what only this process
// sees of the generators, the SFMT's draws since its seeding and the runtime generator's state, so that an extra
// draw shows even where no compared state depends on it yet, then each active crowd agent's state and velocity.
std::uint32_t LocalTurnChecksum(const CActorBattle& battle);

// What a determinism reference holds of one turn: the local checksum, the generators' positions and the compared
// fields of every unit of both warbands, as bits.
struct TurnRecord
{
    static constexpr std::size_t FIELD_COUNT = 13;
    static constexpr const char* FIELD_NAMES[FIELD_COUNT] = {"x", "y", "z", "qx", "qy", "qz", "qw", "life",
                                                             "maxLife", "mana", "stamina", "faith", "code"};
    struct Unit
    {
        std::int32_t warband = 0;
        std::uint32_t index = 0;
        std::array<std::uint32_t, FIELD_COUNT> fields{};
        bool operator==(const Unit&) const = default;
    };
    std::uint32_t checksum = 0;
    std::uint64_t sfmtDraws = 0;
    std::uint32_t crtState = 0;
    std::vector<Unit> units;
};

// The turn's record of the battle as it stands.
TurnRecord RecordTurn(const CActorBattle& battle);

// The text form of a run's records: per turn a line "turn <n> <checksum>", a line "rng <draws> <state>" when the
// generators moved, one line per unit new or changed since the previous turn ("<warband>.<index>" and the thirteen
// fields as hexadecimal bits) and "gone <warband>.<index>" for a unit that left. ParseTurnRecords reads it back;
// false on a malformed text.
std::string FormatTurnRecords(const std::vector<TurnRecord>& turns);
bool ParseTurnRecords(const std::string& text, std::vector<TurnRecord>& turns);

// Empty when both runs agree at every turn; otherwise names the first turn that differs, with the checksums and,
// for each unit whose fields differ, every field of both sides with the differing ones marked (or, when no unit
// field differs, the generators' positions or a note that the turn state or a command buffer differs).
std::string DescribeFirstDifference(const std::vector<TurnRecord>& expected, const std::vector<TurnRecord>& actual);
