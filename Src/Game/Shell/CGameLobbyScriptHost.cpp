/*
 * Gives the lobby the script state, a line into the script log, and a warband global set under a
 * protected call.
 */
#include "Shell/CGameLobbyScriptHost.h"

#include "Script/CLuaManager.h"
#include "Script/LuaProtected.h"
#include "Script/MenuGlobals.h"

lua_State* CGameLobbyScriptHost::GetScriptState()
{
    return m_scripts.GetState();
}

void CGameLobbyScriptHost::WriteScriptLog(const char* text)
{
    // Passed as an argument, so a percent sign in the text is not read as a format.
    LuaLog("%s", text != nullptr ? text : "");
}

void CGameLobbyScriptHost::PushWarbandToLua(lua_State* state, const char* globalName,
    const DataSheet_WarBand* warband)
{
    if (state == nullptr || globalName == nullptr)
        return;
    // The opponent's warband: its table without availability flags.
    RunProtected(state, [&](lua_State* L) { ::PushWarbandToLua(L, globalName, warband, false, 0); });
}
