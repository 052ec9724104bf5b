#pragma once  // Src/Game/Script/MenuGlobals.h
#include <cstdint>

struct lua_State;
class DataSheet_WarBand;

// The global script functions of the menus and the battle screen: GUI objects by path, layouts and looks, texts and
// image sizes, LAN play, saved games and profiles, screen changes, cursors and markers, the key-grab flag, and the
// options and key bindings (OptionGlobals.cpp). They reach the game through the script manager's services; a
// missing service makes a global do what its row gives without it. Bad arguments are logged where the global names
// a line and otherwise ignored. Main thread only.
namespace MenuGlobals
{
inline constexpr const char* PVP_WARBAND_FILE = "PVP_Warband_Veskars.warband";
// The arena map a server hosts when no map is given.
inline constexpr const char* DEFAULT_SERVER_MAP = "Map_Chal01_Ringfield";
inline constexpr const char* PRODUCT_VERSION = "1.0.0.19003";
inline constexpr const char* MISSING_TEXT = " A completer ! ";

// Sets the globals of the group in its registration order.
void Register(lua_State* state);
}

// Sets the global name to the warband's table ("Units", "SheetName", "Race"), or to nil for a null warband. With
// available set each unit table gets "Available": true for list positions up to level + 5 (at most 11).
void PushWarbandToLua(lua_State* state, const char* name, const DataSheet_WarBand* warband, bool available,
                      std::int32_t level);
