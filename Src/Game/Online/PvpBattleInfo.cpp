/*
 * Puts a PvP battle record back to its starting values, with the colours of both sides marked as
 * unset.
 */
#include "Online/PvpBattleInfo.h"

void ClearArmyColours(DataSheet_ArmyColor& colours)
{
    for (std::size_t i = 0; i < DataSheet_ArmyColor::COLOR_COUNT; ++i)
    {
        DataSheet_Color& colour = colours.ColorAt(i);
        colour.m_red = DataSheet_Color::UNSET_CHANNEL;
        colour.m_green = DataSheet_Color::UNSET_CHANNEL;
        colour.m_blue = DataSheet_Color::UNSET_CHANNEL;
    }
}

void ResetPvpBattleInfo(PvpBattleInfo& info)
{
    // The whole array is zeroed, not just its first byte, so no text from an earlier game stays
    // behind.
    info.localWarbandFile.fill('\0');
    info.opponentWarbandFile.fill('\0');
    info.opponentName.fill('\0');
    ClearArmyColours(info.localColours);
    ClearArmyColours(info.opponentColours);
    info.rounds = PvpBattleInfo::DEFAULT_ROUNDS;
    info.currentRound = 1;
    info.localPoints = 0;
    info.opponentPoints = 0;
}
