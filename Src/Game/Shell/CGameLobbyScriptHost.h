#pragma once  // Src/Game/Shell/CGameLobbyScriptHost.h
#include "Online/OnlineContext.h"

class CLuaManager;

// The lobby's script side over the game's script manager: its state and its script log. Main thread only.
class CGameLobbyScriptHost final : public ILobbyScriptHost
{
public:
    explicit CGameLobbyScriptHost(CLuaManager& scripts) : m_scripts(scripts) {}

    lua_State* GetScriptState() override;
    void WriteScriptLog(const char* text) override;
    // The warband table comes with the PvP set-up screens; until then this logs one line and sets nothing.
    void PushWarbandToLua(lua_State* state, const char* globalName, const DataSheet_WarBand* warband) override;

private:
    CLuaManager& m_scripts;
};
