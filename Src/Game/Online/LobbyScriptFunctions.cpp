/*
 * Joins the menu scripts and the online layer in both directions. Going in, a registered global
 * checks the arguments it needs, fetches a manager from the shared online context, and either
 * sends a request or pushes an answer; when it cannot do its work it returns no value and raises
 * no error, so the script reads nil. Going out, the CallLua functions look a script global up,
 * push its arguments and run it protected, so a script error ends in the log and a false result.
 * What becomes of a request is not returned to the script that made it.
 */
#include "Online/LobbyScriptFunctions.h"

#include "Online/CLobbyManager.h"
#include "Online/CNetManager.h"
#include "Online/ILobbyPvp.h"
#include "Online/OnlineContext.h"
#include "Online/PvpBattleInfo.h"

#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_WarBand.h"

#include <lua.hpp>

#include <cstdio>
#include <string>

namespace
{
// Counted in bytes: of a login name of 130, the first 127 are stored, while the request still
// carries all 130.
constexpr std::size_t MAX_LOGIN_NAME = 127;
// Both ranking requests name this statistic, so a script chooses the page but not the ladder.
constexpr const char* LADDER_STATISTIC = "GeneralLadderScore";
constexpr const char* SAMPLE_PLAYER_A = "SampleA";
constexpr const char* SAMPLE_PLAYER_B = "SampleB";

// Read from the context on each call and not kept, so a manager set or cleared later is seen by
// the next script call. Null when none is set.
CLobbyManager* LobbyManager()
{
    return GetOnlineContext().lobby;
}

ILobbyPvp* Network()
{
    return GetOnlineContext().network;
}

// A string, or a number in its string form.
bool IsText(lua_State* state, int index)
{
    // A missing argument gives LUA_TNONE and a nil gives LUA_TNIL, so both fail here, as do
    // booleans and tables, which lua_tolstring cannot turn into text.
    const int type = lua_type(state, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER;
}

// Copies the text, since Lua may free its own string once the value has left the stack. Taking the
// length as well keeps embedded zeros. A number is turned into a string in its stack slot, so 12
// becomes "12" there and a later lua_type on that slot answers string.
std::string Text(lua_State* state, int index)
{
    std::size_t length = 0;
    const char* text = lua_tolstring(state, index, &length);
    return text != nullptr ? std::string(text, length) : std::string();
}

// A number, or a string that reads as one.
bool IsNumber(lua_State* state, int index)
{
    return lua_isnumber(state, index) != 0;
}

// Narrows Lua's integer to 32 bits. Callers ask IsNumber first, because lua_tointeger answers 0
// for a value that is no number, and that could not be told from a real 0.
std::int32_t Integer(lua_State* state, int index)
{
    return static_cast<std::int32_t>(lua_tointeger(state, index));
}

// A C function called from Lua starts with just its arguments on the stack, so the height is their
// count. Ask before pushing a result, or that is counted too. The match is exact: an extra
// argument fails as much as a missing one.
bool HasArguments(lua_State* state, int count)
{
    return lua_gettop(state) == count;
}

// One body for requests that take nothing from the script: the registration table picks the type,
// and a default-built request of it is sent. Arguments are ignored.
template <typename TRequest>
int SendDefault(lua_State* /*state*/)
{
    if (CLobbyManager* lobby = LobbyManager())
        lobby->Send(TRequest());
    return 0;
}

int SendRequestLogin(lua_State* state)
{
    if (!HasArguments(state, 2) || !IsText(state, 1) || !IsText(state, 2))
        return 0;
    CLobbyManager* lobby = LobbyManager();
    if (lobby == nullptr)
        return 0;
    Lobby::RequestLogin request;
    request.user = Text(state, 1);
    request.password = Text(state, 2);
    // The name is stored after sending without a look at how the login went, so a refused login
    // changes the stored default too.
    lobby->Send(request);
    // Only the name is kept, for the next start's default.
    if (GetOnlineContext().storeLoginName)
        GetOnlineContext().storeLoginName(request.user.substr(0, MAX_LOGIN_NAME));
    return 0;
}

int SendRequestCreateAccount(lua_State* state)
{
    // The argument count is not compared here: a missing text fails IsText, and a fourth argument
    // is ignored.
    if (!IsText(state, 1) || !IsText(state, 2) || !IsText(state, 3))
        return 0;
    CLobbyManager* lobby = LobbyManager();
    if (lobby == nullptr)
        return 0;
    Lobby::RequestCreateAccount request;
    request.accountCreationData.id = 0;
    request.accountCreationData.user = Text(state, 1);
    request.accountCreationData.password = Text(state, 2);
    request.accountCreationData.email = Text(state, 3);
    lobby->Send(request);
    return 0;
}

// Pushes one boolean. Without a lobby manager nothing is pushed, which a script condition treats
// like false.
int IsUserAuth(lua_State* state)
{
    CLobbyManager* lobby = LobbyManager();
    if (lobby == nullptr)
        return 0;
    lua_pushboolean(state, lobby->IsLoggedIn() ? 1 : 0);
    return 1;
}

// Both session globals play the default PvP warband.
ILobbyPvp* PrepareSession(lua_State* state)
{
    // Null tells the caller to do nothing. All checks come before the first change, so a refused
    // call leaves a running server and the warband file as they were.
    if (!HasArguments(state, 1) || !IsText(state, 1))
        return nullptr;
    ILobbyPvp* network = Network();
    if (network == nullptr)
        return nullptr;
    // A server still listening from earlier hosting is stopped before the new session. The warband
    // file is set before returning, so it is in place when JoinSession or HostSession goes on.
    if (network->IsListening())
        network->StopServer();
    network->SetWarbandFile(CNetManager::DEFAULT_PVP_WARBAND);
    return network;
}

int JoinSession(lua_State* state)
{
    // PrepareSession has already checked the argument. The temporary string lives until the end of
    // this statement, so its c_str() pointer is good for the call and no longer.
    if (ILobbyPvp* network = PrepareSession(state))
        network->JoinSession(Text(state, 1).c_str());
    return 0;
}

int HostSession(lua_State* state)
{
    if (ILobbyPvp* network = PrepareSession(state))
        network->StartHosting(CNetManager::DEFAULT_ARENA_MAP, Text(state, 1).c_str());
    return 0;
}

int SendRequestAutomatchRegister(lua_State* /*state*/)
{
    if (CLobbyManager* lobby = LobbyManager())
        lobby->SendAutomatchRegister();
    return 0;
}

int SendRequestAutomatchLeave(lua_State* /*state*/)
{
    if (CLobbyManager* lobby = LobbyManager())
        lobby->SendAutomatchLeave();
    return 0;
}

int SendRequestSendMessage(lua_State* state)
{
    if (!HasArguments(state, 1) || !IsText(state, 1) || LobbyManager() == nullptr)
        return 0;
    Lobby::RequestChat request;
    // Type and destination are fixed for chat from scripts; the script supplies only the message.
    request.chatType = 1;
    request.dest = "Online";
    request.message = Text(state, 1);
    LobbyManager()->Send(request);
    return 0;
}

int GetLoggedUser(lua_State* state)
{
    CLobbyManager* lobby = LobbyManager();
    if (lobby == nullptr)
        return 0;
    const std::string user = lobby->GetLoggedUser();
    // lua_pushlstring copies the bytes into Lua, so the local string may go away at the return.
    lua_pushlstring(state, user.data(), user.size());
    return 1;
}

int SendRequestInvitePlayer(lua_State* state)
{
    if (!HasArguments(state, 1) || !IsText(state, 1) || LobbyManager() == nullptr)
        return 0;
    Lobby::RequestInvitePlayerToGame request;
    // The player is identified by name alone; the id stays 0.
    request.idPlayerInvited = 0;
    request.namePlayerInvited = Text(state, 1);
    LobbyManager()->Send(request);
    return 0;
}

int SendRequestReplyToInvitation(lua_State* state)
{
    if (!HasArguments(state, 2) || !IsText(state, 1) || !IsNumber(state, 2) || LobbyManager() == nullptr)
        return 0;
    Lobby::RequestReplyToGameInvitation request;
    request.namePlayerTo = Text(state, 1);
    // The answer comes as a number: 0 gives false, and any other, such as 1 or -1, gives true. A
    // Lua boolean fails IsNumber above, and then no reply is sent.
    request.response = Integer(state, 2) != 0;
    LobbyManager()->Send(request);
    return 0;
}

int SendRequestCancelInvitation(lua_State* state)
{
    if (!HasArguments(state, 1) || !IsText(state, 1) || LobbyManager() == nullptr)
        return 0;
    Lobby::RequestCancelInvitation request;
    request.namePlayerInvited = Text(state, 1);
    LobbyManager()->Send(request);
    return 0;
}

int SendRequestGetPlayerStats(lua_State* state)
{
    if (!HasArguments(state, 1) || !IsText(state, 1) || LobbyManager() == nullptr)
        return 0;
    Lobby::RequestGetPlayerStats request;
    request.namePlayer = Text(state, 1);
    LobbyManager()->Send(request);
    return 0;
}

// Asks for a page by player name, where SendRequestGetRankingPage asks by offset. The second
// argument is the page size in both.
int SendRequestGetPlayerRankingPage(lua_State* state)
{
    if (!HasArguments(state, 2) || !IsText(state, 1) || !IsNumber(state, 2) || LobbyManager() == nullptr)
        return 0;
    Lobby::RequestGetPlayerRankingPage request;
    request.statName = LADDER_STATISTIC;
    request.playerName = Text(state, 1);
    request.pageSize = Integer(state, 2);
    LobbyManager()->Send(request);
    return 0;
}

int SendRequestGetRankingPage(lua_State* state)
{
    if (!HasArguments(state, 2) || !IsNumber(state, 1) || !IsNumber(state, 2) || LobbyManager() == nullptr)
        return 0;
    Lobby::RequestGetRankingPage request;
    request.statName = LADDER_STATISTIC;
    request.offset = Integer(state, 1);
    request.pageSize = Integer(state, 2);
    LobbyManager()->Send(request);
    return 0;
}

int GetPlayerStatInt(lua_State* state)
{
    if (!HasArguments(state, 2) || !IsText(state, 1) || !IsText(state, 2) || LobbyManager() == nullptr)
        return 0;
    // The statistic key comes first and the player second, the same order as in SetStatField.
    lua_pushinteger(state, LobbyManager()->GetPlayerStatInt(Text(state, 1), Text(state, 2)));
    return 1;
}

int GetPlayerStatStr(lua_State* state)
{
    if (!HasArguments(state, 2) || !IsText(state, 1) || !IsText(state, 2) || LobbyManager() == nullptr)
        return 0;
    const std::string value = LobbyManager()->GetPlayerStatStr(Text(state, 1), Text(state, 2));
    lua_pushlstring(state, value.data(), value.size());
    return 1;
}

int LobbySetSelectedWarband(lua_State* state)
{
    if (!HasArguments(state, 2) || !IsText(state, 1) || !IsText(state, 2) || LobbyManager() == nullptr)
        return 0;
    LobbyManager()->SetSelectedWarband(Text(state, 1), Text(state, 2));
    return 0;
}

int LobbyGetSelectedWarband(lua_State* state)
{
    if (LobbyManager() == nullptr)
        return 0;
    const std::string& file = LobbyManager()->GetPvpWarbandFile();
    lua_pushlstring(state, file.data(), file.size());
    return 1;
}

// Sets the field of the table on top of the stack to the user's statistic.
void SetStatField(lua_State* state, const char* field, const char* statKey, const std::string& user)
{
    // After this push the value is at -1 and the table at -2. lua_setfield pops the value, so the
    // table is on top again for the next field. The lobby manager is used without a null test, so
    // the caller must have made it.
    lua_pushinteger(state, LobbyManager()->GetPlayerStatInt(statKey, user));
    lua_setfield(state, -2, field);
}

// Returns one table for the logged user: NameCharacter holds the name, and each faction name holds
// a table with level, NbWin and NbLose. Four factions with three fields each make 12 lookups in
// the lobby manager.
int GetProfilStats(lua_State* state)
{
    if (LobbyManager() == nullptr)
        return 0;
    // Ties the key the script sees to the three statistic keys looked up for it. A new faction
    // needs one more row in FACTIONS; the loop takes it from there.
    struct Faction
    {
        const char* name;
        const char* level;
        const char* wins;
        const char* losses;
    };
    static constexpr Faction FACTIONS[] = {
        {"Veskar", "LevelVeskar", "WinVeskar", "LostVeskar"},
        {"Tyrrak", "LevelTyrrak", "WinTyrrak", "LostTyrrak"},
        {"Hrolmar", "LevelHrolmar", "WinHrolmar", "LostHrolmar"},
        {"Ukra", "LevelUkra", "WinUkra", "LostUkra"},
    };
    const std::string user = LobbyManager()->GetLoggedUser();
    lua_newtable(state);
    lua_pushlstring(state, user.data(), user.size());
    lua_setfield(state, -2, "NameCharacter");
    for (const Faction& faction : FACTIONS)
    {
        // Built on top of the outer table. Once the three fields are set, lua_setfield stores it
        // in the outer table at -2 and pops it, so the outer table is back on top for the next
        // faction and for the return.
        lua_newtable(state);
        SetStatField(state, "level", faction.level, user);
        SetStatField(state, "NbWin", faction.wins, user);
        SetStatField(state, "NbLose", faction.losses, user);
        lua_setfield(state, -2, faction.name);
    }
    return 1;
}

int Logout(lua_State* /*state*/)
{
    if (CLobbyManager* lobby = LobbyManager())
        lobby->Logout();
    return 0;
}

int GetOpponentName(lua_State* state)
{
    ILobbyPvp* network = Network();
    const PvpBattleInfo* info = network != nullptr ? network->GetPvpBattleInfo() : nullptr;
    if (info == nullptr)
        return 0;
    // Reads up to the terminator, so a record whose name has been reset gives the script an empty
    // string, not nil.
    lua_pushstring(state, info->opponentName.data());
    return 1;
}

int GetDefaultName(lua_State* state)
{
    const OnlineContext& context = GetOnlineContext();
    // An empty std::function throws when called, so it is tested first.
    if (!context.defaultName)
        return 0;
    const std::string name = context.defaultName();
    lua_pushlstring(state, name.data(), name.size());
    return 1;
}

// A report of fixed sample values without a session: the server takes no report it did not arrange.
int TestStats(lua_State* /*state*/)
{
    if (LobbyManager() == nullptr)
        return 0;
    Lobby::RequestReportGameFinished request;
    auto add = [&request](const char* key, const char* player, std::int32_t intVal, const char* strVal)
    {
        // Each call appends one item with all four fields set, and the report keeps the order of
        // the calls.
        Lobby::GameReportItem item;
        item.key = key;
        item.playerName = player;
        item.intVal = intVal;
        item.strVal = strVal;
        request.report.lstItems.push_back(item);
    };
    // Two rounds with points 2 to 0. The item about the whole game has an empty player name, and
    // the value an item does not use is 0 or empty.
    add("NbRounds", "", 2, "");
    add("Points", SAMPLE_PLAYER_A, 2, "");
    add("Points", SAMPLE_PLAYER_B, 0, "");
    add("WarbandName", SAMPLE_PLAYER_A, 0, CLobbyManager::DEFAULT_PVP_WARBAND);
    add("WarbandName", SAMPLE_PLAYER_B, 0, CLobbyManager::DEFAULT_PVP_WARBAND);
    add("Disconnected", SAMPLE_PLAYER_B, 0, "");
    LobbyManager()->Send(request);
    return 0;
}

// Looks the function up; false (nothing pushed) when it is not defined or there is no state.
lua_State* PushFunction(const char* name)
{
    ILobbyScriptHost* host = GetOnlineContext().scripts;
    lua_State* state = host != nullptr ? host->GetScriptState() : nullptr;
    if (state == nullptr || name == nullptr)
        return nullptr;
    // On success the function stays on top of the stack, and the caller owes a call or a pop:
    // CallPushed does the first, HasLuaFunction the second. Only nil counts as not defined.
    lua_getglobal(state, name);
    if (lua_isnil(state, -1))
    {
        // Takes the nil off again, so a failed lookup leaves the stack at its old height.
        lua_pop(state, 1);
        return nullptr;
    }
    return state;
}

// Runs the function pushed below its arguments; an error goes to the script log and is dropped.
bool CallPushed(lua_State* state, const char* name, int arguments)
{
    // lua_pcall removes the function and its arguments whether it succeeds or fails, and no
    // results are asked for, so only a failure leaves something behind: the error value.
    if (lua_pcall(state, arguments, 0, 0) == 0)
        return true;
    // Null when the error value is neither a string nor a number, a table for example. The pointer
    // belongs to the value on the stack, so the pop has to wait until the line is written.
    const char* message = lua_tostring(state, -1);
    char line[2048];
    // A longer line is cut to 2047 characters and still terminated.
    std::snprintf(line, sizeof(line), "error exec method '%s': %s\n", name, message != nullptr ? message : "");
    GetOnlineContext().scripts->WriteScriptLog(line);
    lua_pop(state, 1);
    return false;
}

bool CallWithFourNumbers(const char* name, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
{
    lua_State* state = PushFunction(name);
    if (state == nullptr)
        return false;
    // Pushed left to right, so the script function receives a, b, c, d in that order. The 4 passed
    // to CallPushed must match the number of values pushed here.
    for (const std::int32_t value : {a, b, c, d})
        lua_pushinteger(state, value);
    return CallPushed(state, name, 4);
}
}

void RegisterLobbyLuaFunctions(lua_State* state)
{
    if (state == nullptr)
        return;
    // The first column holds the names the scripts call, so changing one breaks them even when the
    // C++ function stays the same.
    static constexpr luaL_Reg FUNCTIONS[] = {
        {"SendRequestLogin", &SendRequestLogin},
        {"SendRequestConnectedUserList", &SendDefault<Lobby::RequestConnectedUserList>},
        {"SendRequestCreateAccount", &SendRequestCreateAccount},
        {"IsUserAuth", &IsUserAuth},
        {"JoinSession", &JoinSession},
        {"HostSession", &HostSession},
        {"SendRequestAutomatchRegister", &SendRequestAutomatchRegister},
        {"SendRequestAutomatchLeave", &SendRequestAutomatchLeave},
        {"SendRequestSendMessage", &SendRequestSendMessage},
        {"GetLoggedUser", &GetLoggedUser},
        {"SendRequestInvitePlayer", &SendRequestInvitePlayer},
        {"SendRequestReplyToInvitation", &SendRequestReplyToInvitation},
        {"SendRequestCancelInvitation", &SendRequestCancelInvitation},
        {"SendRequestGetPlayerStats", &SendRequestGetPlayerStats},
        {"SendRequestGetPlayerRankingPage", &SendRequestGetPlayerRankingPage},
        {"SendRequestGetRankingPage", &SendRequestGetRankingPage},
        {"GetPlayerStatInt", &GetPlayerStatInt},
        {"GetPlayerStatStr", &GetPlayerStatStr},
        {"LobbySetSelectedWarband", &LobbySetSelectedWarband},
        {"LobbyGetSelectedWarband", &LobbyGetSelectedWarband},
        {"GetProfilStats", &GetProfilStats},
        {"Logout", &Logout},
        {"GetOpponentName", &GetOpponentName},
        {"GetDefaultName", &GetDefaultName},
        {"teststats", &TestStats},
    };
    // lua_register sets a global and replaces one of the same name, so registering again in the
    // same state does no more than set the same functions anew.
    for (const luaL_Reg& function : FUNCTIONS)
        lua_register(state, function.name, function.func);
}

bool HasLuaFunction(const char* name)
{
    lua_State* state = PushFunction(name);
    if (state == nullptr)
        return false;
    // Nothing is called here, so the function that the lookup pushed is taken off again.
    lua_pop(state, 1);
    return true;
}

bool CallLuaFunctionWithText(const char* name, const char* text)
{
    lua_State* state = PushFunction(name);
    if (state == nullptr)
        return false;
    // lua_pushstring turns a null pointer into nil; the empty string keeps the argument a string
    // for the script.
    lua_pushstring(state, text != nullptr ? text : "");
    return CallPushed(state, name, 1);
}

bool CallLuaOnTimeLeft(const char* text)
{
    return CallLuaFunctionWithText("OnTimeLeft", text);
}

bool CallLuaUpdateRandomUnitsDisplay(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
{
    return CallWithFourNumbers("UpdateRandomUnitsDisplay", a, b, c, d);
}

bool CallLuaUpdateOppRandomUnitsDisplay(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
{
    constexpr const char* NAME = "UpdateOppRandomUnitsDisplay";
    lua_State* state = PushFunction(NAME);
    if (state == nullptr)
        return false;
    // The first lookup is just a test that the function exists, so that no warband is fetched for
    // nothing. CallWithFourNumbers looks it up again for the call itself.
    lua_pop(state, 1);
    const OnlineContext& context = GetOnlineContext();
    const PvpBattleInfo* info = context.network != nullptr ? context.network->GetPvpBattleInfo() : nullptr;
    const DataSheet_WarBand* warband = nullptr;
    if (info != nullptr && context.sheets != nullptr)
        warband = context.sheets->GetDataSheet<DataSheet_WarBand>(info->opponentWarbandFile.data());
    // Done before the call, so the function finds the new record in the global. It also runs with
    // a null warband: the global becomes nil, and the record of an earlier opponent does not
    // linger. The script host is set here, because the state came from it.
    context.scripts->PushWarbandToLua(state, "OpponentWarbandSheet", warband);
    if (warband == nullptr)
        return false;
    return CallWithFourNumbers(NAME, a, b, c, d);
}
