#include "Shell/CGameLobbyScriptHost.h"

#include "Common/DebugOutput.h"
#include "Script/CLuaManager.h"

lua_State* CGameLobbyScriptHost::GetScriptState()
{
    return m_scripts.GetState();
}

void CGameLobbyScriptHost::WriteScriptLog(const char* text)
{
    LuaLog("%s", text != nullptr ? text : "");
}

void CGameLobbyScriptHost::PushWarbandToLua(lua_State* /*state*/, const char* globalName,
    const DataSheet_WarBand* /*warband*/)
{
    Common::DebugPrint("Lobby: no warband table for the script global \"%s\" yet\n",
        globalName != nullptr ? globalName : "");
}
