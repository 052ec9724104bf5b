#pragma once  // Src/Game/Online/OnlineContext.h
#include <functional>
#include <string>

struct lua_State;
class CDataSheetManager;
class CLobbyManager;
class DataSheet_WarBand;
class ILobbyPvp;

// What the lobby's script side needs of the script manager, which lies above the online layer. The game fills it
// over its script manager; tests fake it. Main thread.
class ILobbyScriptHost
{
public:
    virtual ~ILobbyScriptHost() = default;

    // The script state the lobby's functions live in and call into; null when there is none.
    virtual lua_State* GetScriptState() = 0;
    // One finished text into the script log.
    virtual void WriteScriptLog(const char* text) = 0;
    // Sets the global of that name to a table describing the warband, or to nil for none.
    virtual void PushWarbandToLua(lua_State* state, const char* globalName, const DataSheet_WarBand* warband) = 0;
};

// How the lobby's script functions reach the game's managers: set by the game at start-up. Every member is
// optional; a function that needs a missing one does nothing. None is owned. Main thread only.
struct OnlineContext
{
    CLobbyManager* lobby = nullptr;
    ILobbyPvp* network = nullptr;
    ILobbyScriptHost* scripts = nullptr;
    CDataSheetManager* sheets = nullptr;
    // Puts the login name into "MultiName" of the configuration's working copy and saves that copy.
    std::function<void(const std::string& userName)> storeLoginName;
    // "MultiName" of the live configuration.
    std::function<std::string()> defaultName;
};

OnlineContext& GetOnlineContext();
