#pragma once  // Src/Game/Online/PvpBattleInfo.h
#include "Database/DataSheet_Color.h"

#include <array>
#include <cstdint>
#include <cstdio>

// The record of one PvP game: both warband files, the opponent's name, both sides' army colours and the round
// score. The network manager owns it; the PvP screens and the lobby's game report read it. A colour record whose
// first colour is unset (-1.0) gives way to the unit's built-in palette.
struct PvpBattleInfo
{
    static constexpr std::size_t NAME_SIZE = 256;
    static constexpr std::int32_t DEFAULT_ROUNDS = 3;

    std::array<char, NAME_SIZE> localWarbandFile{};
    std::array<char, NAME_SIZE> opponentWarbandFile{};
    std::array<char, NAME_SIZE> opponentName{};
    DataSheet_ArmyColor localColours;
    DataSheet_ArmyColor opponentColours;
    std::int32_t rounds = DEFAULT_ROUNDS;
    std::int32_t currentRound = 1;
    std::int32_t localPoints = 0;
    std::int32_t opponentPoints = 0;
};

// Empties the three names, sets every channel of both colour records to -1.0, 3 rounds, round 1, no points.
void ResetPvpBattleInfo(PvpBattleInfo& info);
// Every channel of the six colours to -1.0 (unset).
void ClearArmyColours(DataSheet_ArmyColor& colours);
// Copies the text into the array, cut to its size less one, and terminates it; null copies "".
template <std::size_t N> void CopyName(std::array<char, N>& target, const char* text)
{
    std::snprintf(target.data(), N, "%s", text != nullptr ? text : "");
}
