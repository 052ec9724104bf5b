#pragma once  // Src/Game/Battle/BattleSave.h
#include <cstdint>
#include <span>

class CActorBattle;
class CSaveGame;
struct BattleInit;
namespace DataSheetSerializer
{
class ISerializer;
}

// The parts of a saved game that hold the battle, written and read where the battle is visible.
namespace BattleSave
{
// The fog block until the fog drawing keeps its own: every cell unexplored (255), no path point.
constexpr std::uint8_t FOG_RESET_VALUE = 255;

// The summary after its in-battle byte: the set-up's campaign flag and map names, the camera's eye and target,
// the scenario slots' unit indices (the slot numbers without a scenario node), the set-up's difficulty, the
// scenario block, the fog block and the unit-id count 0.
void WriteSummary(DataSheetSerializer::ISerializer& serializer, const CActorBattle& battle, const BattleInit& setUp,
                  const float (&eye)[3], const float (&target)[3]);
// Warband 0's block, then warband 1's (an absent warband as an empty block).
void WriteWarbands(DataSheetSerializer::ISerializer& serializer, const CActorBattle& battle);
// Whether the section is exactly two whole warband blocks.
bool CheckWarbands(std::span<const std::uint8_t> section);
// Restores the battle just built from the save: the camera view into the save, the slots, the difficulty, the
// scenario block, the fog block (read and dropped), the unit ids, both warbands, then the script state through the
// battle context's scripts. False (one log line) when a section fails its read; what was read before stays.
bool RestoreBattle(CSaveGame& save, CActorBattle& battle);
}
