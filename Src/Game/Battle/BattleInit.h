#pragma once  // Src/Game/Battle/BattleInit.h
#include <array>
#include <cstdint>
#include <cstdio>

class CActorBattle;
class CSaveGame;
class DataSheet_Map;

// Who drives a warband.
enum class ControllerType : std::int32_t
{
    Human = 0,
    Network = 1,
    AI = 2,
    Replay = 3,
};

// What a battle is built from; the game actor keeps a copy, the campaign, loading and PvP screens fill it.
struct BattleInit
{
    static constexpr std::size_t MAX_WARBANDS = 2;
    static constexpr std::size_t SHEET_NAME_SIZE = 32;
    static constexpr std::size_t SELECTED_UNITS = 4;
    static constexpr std::int32_t NO_SELECTION = -1;

    struct Warband
    {
        std::int32_t index = 0;  // 0 or 1
        std::int32_t controllerType = static_cast<std::int32_t>(ControllerType::Human);
        std::array<char, SHEET_NAME_SIZE> sheetName{};  // terminated; empty for none
        // Unit indices that start on the field; an entry left unset selects none.
        std::array<std::int32_t, SELECTED_UNITS> selectedUnits{NO_SELECTION, NO_SELECTION, NO_SELECTION, NO_SELECTION};

        // The entry for warband warbandIndex driven by controller, read from the warband record sheet (cut to the
        // name's size).
        void Set(std::int32_t warbandIndex, ControllerType controller, const char* sheet)
        {
            index = warbandIndex;
            controllerType = static_cast<std::int32_t>(controller);
            std::snprintf(sheetName.data(), sheetName.size(), "%s", sheet != nullptr ? sheet : "");
        }
    };

    std::uint8_t warbandCount = 0;  // 1 or 2
    std::array<Warband, MAX_WARBANDS> warbands{};
    std::int32_t difficulty = 0;
    bool restoreFromSave = false;
    CSaveGame* savedGame = nullptr;  // restored into the battle by Init with restoreFromSave
    // Carried for the game flow; the battle keeps the map only for the achievement a won scenario unlocks.
    bool campaignMap = false;
    const DataSheet_Map* map = nullptr;
    const DataSheet_Map* nextMap = nullptr;
};

// What CActorWarband::Init is given for one entry.
struct WarbandInit
{
    std::int32_t index = 0;
    std::int32_t controllerType = 0;
    CActorBattle* battle = nullptr;
    const char* sheetName = nullptr;  // null when the entry names none
    std::array<std::int32_t, BattleInit::SELECTED_UNITS> selectedUnits{
        BattleInit::NO_SELECTION, BattleInit::NO_SELECTION, BattleInit::NO_SELECTION, BattleInit::NO_SELECTION};
};
