/*
 * Drives the lobby's Lua functions and script hooks through a real Lua state and checks what comes
 * out at the far end: XML frames on a loopback socket, calls on a fake network manager, or values
 * read back from Lua. In the shared fixture a script call goes through the global online context
 * to a lobby manager, which sends over TCP to a raw peer that cuts the bytes back into frames.
 * Both ends run on the test's thread, so nothing arrives until a pump loop polls the peer and
 * updates the lobby. Server answers are imitated by handing XML to DispatchXml. The password test
 * uses a complete in-process server instead.
 */
#include "LobbyTestSupport.h"

#include "Config/CGameConfig.h"
#include "Game/Online/OnlineTestSupport.h"
#include "Online/LobbyScriptFunctions.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <fstream>
#include <random>
#include <sstream>

using namespace LobbyTest;

namespace
{
// A lobby manager on a raw peer that shows what the scripts send.
class LobbyScriptTest : public testing::Test
{
protected:
    void SetUp() override
    {
        QelNet::InitWinsock();
        // A fatal failure here leaves SetUp before the lobby exists; gtest then skips the test
        // body, so no test runs on a null lobby.
        ASSERT_TRUE(peer.IsOpen());
        lobby = std::make_unique<CLobbyManager>(LoopbackLobby(peer.GetPort()));
        lobby->SetNetwork(&pvp);
        lobby->Init();
        OnlineContext& context = GetOnlineContext();
        // The context gets bare pointers to the fixture's members and owns none of them.
        context.lobby = lobby.get();
        context.network = &pvp;
        context.scripts = &host;
    }
    // Runs before the fixture's members are destroyed, so the context never points at dead ones.
    // It also drops the callbacks a test body stored there, whose captured locals are already gone
    // by now.
    void TearDown() override { GetOnlineContext() = OnlineContext{}; }

    // Runs the script and returns the frames the peer then receives (at least `count`).
    std::vector<RawLobbyPeer::Frame> SendFromScript(const std::string& chunk, std::size_t count = 1)
    {
        // Frames of earlier calls stay in the peer's list. With 3 frames there and a count of 1,
        // the wait ends at 4 and the result starts at index 3.
        const std::size_t before = peer.frames.size();
        EXPECT_TRUE(host.Run(chunk)) << host.lastError;
        EXPECT_TRUE(PumpRaw(*lobby, peer, [&] { return peer.frames.size() >= before + count; })) << chunk;
        return std::vector<RawLobbyPeer::Frame>(peer.frames.begin() + static_cast<std::ptrdiff_t>(before),
            peer.frames.end());
    }
    // The number of results the call leaves.
    int Results(const std::string& call)
    {
        // select('#', ...) counts nil results too, so a function that returns nil gives 1 and one
        // that returns nothing gives 0.
        EXPECT_TRUE(host.Run("results = select('#', " + call + ")")) << host.lastError;
        lua_getglobal(host.state, "results");
        const int results = static_cast<int>(lua_tointeger(host.state, -1));
        // The host keeps one Lua state for the whole test, so what is read must come off the stack
        // again; one test checks that the stack is empty.
        lua_pop(host.state, 1);
        return results;
    }
    std::string GlobalText(const std::string& expression)
    {
        // tostring makes nil, booleans and tables into text, so nil comes back as "nil" and
        // lua_tostring below finds a string. The expression must yield a value, because tostring
        // of a call without results raises an error.
        EXPECT_TRUE(host.Run("value = tostring(" + expression + ")")) << host.lastError;
        lua_getglobal(host.state, "value");
        std::string text = lua_tostring(host.state, -1);
        lua_pop(host.state, 1);
        return text;
    }

    // Members are destroyed in reverse order: the lobby goes first, while the network fake and the
    // script host it was given still exist.
    RawLobbyPeer peer;
    FakeLobbyPvp pvp;
    FakeScriptHost host;
    std::unique_ptr<CLobbyManager> lobby;
};

// Checks the frame's name against the message type before reading its payload. A mismatch fails
// the test but does not stop it, so the members are still filled from whatever the payload holds.
template <typename TMessage>
TMessage Decode(const RawLobbyPeer::Frame& frame)
{
    EXPECT_EQ(frame.header.MessageName, TMessage::NAME);
    TMessage message;
    message.FromXmlString(frame.payload);
    return message;
}
}

TEST(LobbyScriptFunctions, RegistersTheTwentyFiveGlobalsInTheirOrder)
{
    // A bare state is needed here: FakeScriptHost registers the functions in its constructor,
    // before a test could install the recording metatable.
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    // Every new global passes the globals table's __newindex, which writes down its name.
    luaL_dostring(state, "order = {} setmetatable(_G, {__newindex = function(t, k, v) rawset(order, #order + 1, k) "
                         "rawset(t, k, v) end})");
    // The table `order` is created before the metatable is set, so it does not list itself. The
    // hook stores each name in the globals table, and __newindex runs only for absent keys, so a
    // name registered twice would appear once.
    RegisterLobbyLuaFunctions(state);
    // The join is evaluated before `listed` is assigned, so this global's own entry comes too late
    // to show up in the text.
    luaL_dostring(state, "listed = table.concat(order, ' ')");
    lua_getglobal(state, "listed");
    EXPECT_STREQ(lua_tostring(state, -1),
        "SendRequestLogin SendRequestConnectedUserList SendRequestCreateAccount IsUserAuth JoinSession HostSession "
        "SendRequestAutomatchRegister SendRequestAutomatchLeave SendRequestSendMessage GetLoggedUser "
        "SendRequestInvitePlayer SendRequestReplyToInvitation SendRequestCancelInvitation SendRequestGetPlayerStats "
        "SendRequestGetPlayerRankingPage SendRequestGetRankingPage GetPlayerStatInt GetPlayerStatStr "
        "LobbySetSelectedWarband LobbyGetSelectedWarband GetProfilStats Logout GetOpponentName GetDefaultName "
        "teststats");
    lua_close(state);
}

TEST_F(LobbyScriptTest, AWrongCountOrKindDoesNothingAndReturnsNothing)
{
    struct Case
    {
        const char* call;
        int results;
    };
    // Lua lets a number stand for a text, so 12 passes as a player name and that call has one
    // result. A missing name or a table is refused with none. 'x' does not convert to a number,
    // unlike the '20' that another test passes.
    for (const Case& c : {Case{"HostSession({})", 0}, Case{"HostSession('a', 'b')", 0}, Case{"HostSession()", 0},
             Case{"JoinSession(nil)", 0}, Case{"GetPlayerStatInt('LevelVeskar')", 0},
             Case{"GetPlayerStatStr({}, 'ana')", 0}, Case{"SendRequestGetRankingPage('x', 10)", 0},
             Case{"LobbySetSelectedWarband('only one')", 0}, Case{"IsUserAuth()", 1},
             Case{"GetPlayerStatInt('LevelVeskar', 12)", 1}, Case{"LobbyGetSelectedWarband()", 1}})
        EXPECT_EQ(Results(c.call), c.results) << c.call;
    EXPECT_TRUE(pvp.hosted.empty());
    EXPECT_TRUE(pvp.joined.empty());
    EXPECT_EQ(lobby->GetPendingFrames(), 0u);
    EXPECT_EQ(GlobalText("LobbyGetSelectedWarband()"), "PVP_Warband_Veskars.warband");

    // With a server already listening, hosting has to stop it first; the fake counts that one
    // stop.
    pvp.listening = true;
    EXPECT_EQ(Results("HostSession(1234)"), 0);  // a number is a text
    EXPECT_EQ(pvp.stops, 1);
    ASSERT_EQ(pvp.hosted.size(), 1u);
    EXPECT_EQ(pvp.hosted[0].map, "Map_Chal01_Ringfield");
    EXPECT_EQ(pvp.hosted[0].alias, "1234");
    EXPECT_EQ(Results("JoinSession('s1')"), 0);
    EXPECT_EQ(pvp.joined, std::vector<std::string>{"s1"});
    // One entry comes from HostSession and one from JoinSession. Both carry the default file,
    // because the one-argument LobbySetSelectedWarband call above changed nothing.
    EXPECT_EQ(pvp.warbandFiles, (std::vector<std::string>{"PVP_Warband_Veskars.warband", "PVP_Warband_Veskars.warband"}));
}

TEST_F(LobbyScriptTest, RequestFunctionsFillTheirMembers)
{
    // The script passes only the text; the type and the destination are filled in by the function.
    const auto chat = Decode<Lobby::RequestChat>(SendFromScript("SendRequestSendMessage('hello  all')")[0]);
    EXPECT_EQ(chat.chatType, 1);
    EXPECT_EQ(chat.dest, "Online");
    EXPECT_EQ(chat.message, "hello all");  // the parser folds the blanks

    // The script answers with a number: 0 declines, and the 2 further down accepts, so it is not
    // only 1 that counts as yes.
    const auto declined =
        Decode<Lobby::RequestReplyToGameInvitation>(SendFromScript("SendRequestReplyToInvitation('bo', 0)")[0]);
    EXPECT_FALSE(declined.response);
    EXPECT_EQ(declined.namePlayerTo, "bo");
    const auto accepted =
        Decode<Lobby::RequestReplyToGameInvitation>(SendFromScript("SendRequestReplyToInvitation('bo', 2)")[0]);
    EXPECT_TRUE(accepted.response);

    const auto ranking = Decode<Lobby::RequestGetRankingPage>(SendFromScript("SendRequestGetRankingPage('20', 10)")[0]);
    EXPECT_EQ(ranking.statName, "GeneralLadderScore");
    EXPECT_EQ(ranking.offset, 20);
    EXPECT_EQ(ranking.pageSize, 10);
    const auto around =
        Decode<Lobby::RequestGetPlayerRankingPage>(SendFromScript("SendRequestGetPlayerRankingPage('ana', 5)")[0]);
    EXPECT_EQ(around.playerName, "ana");
    EXPECT_EQ(around.pageSize, 5);

    // The raw payload shows that the element is present and empty, which an empty string in a
    // decoded message would not tell.
    const auto login = SendFromScript("SendRequestLogin('ana', 'pw')")[0];
    EXPECT_NE(login.payload.find("<clientVersion></clientVersion>"), std::string::npos);

    const auto report = Decode<Lobby::RequestReportGameFinished>(SendFromScript("teststats()")[0]);
    EXPECT_EQ(report.idSession, "");
    ASSERT_EQ(report.report.lstItems.size(), 6u);
    EXPECT_EQ(report.report.lstItems[1].playerName, "SampleA");
    EXPECT_EQ(report.report.lstItems[4].strVal, "PVP_Warband_Veskars.warband");
}

// Two configurations on one folder play two runs of the game: the first saves the name through the
// login callback, the second finds it on disk.
TEST_F(LobbyScriptTest, TheLoginNameIsSavedAndIsTheNextStartsDefault)
{
    TestSupport::TempFolder folder;
    CGameConfig working;
    working.Init(folder.Path(), folder.Path());
    GetOnlineContext().storeLoginName = [&working](const std::string& userName)
    {
        working.m_profile.multiName = userName;
        working.Save();
    };
    SendFromScript("SendRequestLogin('Ragnhild', 'secret')");

    // Must be initialised after the login, since it reads what the callback saved.
    CGameConfig restarted;
    restarted.Init(folder.Path(), folder.Path());
    GetOnlineContext().defaultName = [&restarted]() { return restarted.m_profile.multiName; };
    EXPECT_EQ(GlobalText("GetDefaultName()"), "Ragnhild");
}

TEST_F(LobbyScriptTest, ProfileStatisticsAndHooks)
{
    host.Define({"OnResponseLogin", "OnNotificationGetPlayerStats"});
    Lobby::ResponseLogin login;
    login.callResult.result = 1;
    login.dataLogin.user = "ana";
    lobby->DispatchXml(login.Name, login.ToXmlString().c_str());
    Lobby::ResponseGetPlayerStats stats;
    stats.callResult.result = 1;
    stats.namePlayer = "ana";
    // Only two statistics are answered, so the other profile fields read below have to come out as
    // 0 and not as nil.
    for (const auto& [key, value] : std::vector<std::pair<std::string, int>>{{"LevelVeskar", 3}, {"WinUkra", 9}})
    {
        Lobby::StatItem item;
        item.key = key;
        item.intVal = value;
        stats.lstStats.push_back(item);
    }
    lobby->DispatchXml(stats.Name, stats.ToXmlString().c_str());
    // The two hooks get different arguments: the login hook the whole XML, the statistics hook
    // only the player's name.
    EXPECT_EQ(host.Calls(),
        (std::vector<std::string>{"OnResponseLogin:" + login.ToXmlString(), "OnNotificationGetPlayerStats:ana"}));

    // `p` is a global so that the table survives into the separate chunks GlobalText runs.
    ASSERT_TRUE(host.Run("p = GetProfilStats()"));
    EXPECT_EQ(GlobalText("p.NameCharacter"), "ana");
    EXPECT_EQ(GlobalText("p.Veskar.level"), "3");
    EXPECT_EQ(GlobalText("p.Veskar.NbWin"), "0");
    EXPECT_EQ(GlobalText("p.Ukra.NbWin"), "9");
    EXPECT_EQ(GlobalText("p.Hrolmar.NbLose"), "0");
    EXPECT_EQ(GlobalText("p.Tyrrak.level"), "0");
    EXPECT_EQ(GlobalText("GetPlayerStatInt('LevelVeskar', 'ana')"), "3");
    EXPECT_EQ(GlobalText("IsUserAuth()"), "true");
    EXPECT_EQ(GlobalText("GetLoggedUser()"), "ana");
}

TEST_F(LobbyScriptTest, AFailingHookIsLoggedAndTheGameGoesOn)
{
    ASSERT_TRUE(host.Run("function OnResponseLogin(x) error('broken hook') end"));
    Lobby::ResponseLogin login;
    login.callResult.result = 1;
    login.dataLogin.user = "ana";
    EXPECT_FALSE(CallLuaFunctionWithText("OnResponseLogin", "x"));
    // The same hook fails again, this time inside the lobby's own dispatch, and the login must
    // still take effect.
    lobby->DispatchXml(login.Name, login.ToXmlString().c_str());
    EXPECT_TRUE(lobby->IsLoggedIn());
    // rfind with start position 0 can match only at index 0, which makes this a test for how the
    // log begins.
    EXPECT_EQ(host.log.rfind("error exec method 'OnResponseLogin': ", 0), 0u) << host.log;
    EXPECT_NE(host.log.find("broken hook"), std::string::npos);
    EXPECT_FALSE(CallLuaFunctionWithText("NotDefined", "x"));
    // Neither a failed hook nor an undefined one may leave a value behind, or the stack would grow
    // with each such call.
    EXPECT_EQ(lua_gettop(host.state), 0);

    host.Define({"OnTimeLeft", "UpdateRandomUnitsDisplay"});
    EXPECT_TRUE(CallLuaOnTimeLeft("0:15"));
    EXPECT_TRUE(CallLuaUpdateRandomUnitsDisplay(1, 2, 3, 4));
    EXPECT_EQ(host.Calls(), (std::vector<std::string>{"OnTimeLeft:0:15", "UpdateRandomUnitsDisplay:1,2,3,4"}));

    GetOnlineContext().scripts = nullptr;
    EXPECT_FALSE(CallLuaOnTimeLeft("0:14"));
}

TEST_F(LobbyScriptTest, TheOpponentsWarbandSheetIsSetOrClearedBeforeTheCall)
{
    OnlineTest::DemoSheets demo;
    GetOnlineContext().sheets = &demo.sheets;
    EXPECT_FALSE(CallLuaUpdateOppRandomUnitsDisplay(1, 2, 3, 4));  // not defined: nothing fetched
    EXPECT_EQ(host.warbandPushes, 0);

    host.Define({"UpdateOppRandomUnitsDisplay"});
    CopyName(pvp.info.opponentWarbandFile, "PVP_Warband_Veskars.warband");
    EXPECT_TRUE(CallLuaUpdateOppRandomUnitsDisplay(4, 3, 2, 1));
    // The fake pushes a table only for a sheet that was found, so the global's type tells whether
    // the lookup by file name worked.
    EXPECT_EQ(GlobalText("type(OpponentWarbandSheet)"), "table");
    EXPECT_EQ(host.Calls(), std::vector<std::string>{"UpdateOppRandomUnitsDisplay:4,3,2,1"});

    CopyName(pvp.info.opponentWarbandFile, "NoSuchWarband.warband");
    // An unknown file clears the global, so the previous opponent's sheet cannot linger, and the
    // hook is not called: the count stays at 1.
    EXPECT_FALSE(CallLuaUpdateOppRandomUnitsDisplay(1, 1, 1, 1));
    EXPECT_EQ(GlobalText("OpponentWarbandSheet"), "nil");
    EXPECT_EQ(host.Calls().size(), 1u);
}

TEST(LobbySecret, APasswordReachesNoLogNoFileAndNoHook)
{
    std::random_device device;
    // A random password cannot match any fixed text in the output by coincidence.
    const std::string password = "pw" + std::to_string(device()) + std::to_string(device());
    TestSupport::TempFolder folder;
    CGameConfig working;
    working.Init(folder.Path(), folder.Path());

    // Capturing starts before the world is built and ends after it is destroyed, so start-up and
    // shutdown output are searched as well.
    testing::internal::CaptureStderr();
    std::string hookTexts;
    {
        LobbyWorld world;
        ASSERT_TRUE(world.Open());
        LobbyWorld::Player& ana = world.AddPlayer();
        GetOnlineContext().storeLoginName = [&working](const std::string& userName)
        {
            working.m_profile.multiName = userName;
            working.Save();
        };
        world.scripts.Define({"OnResponseCreateAccount", "OnResponseLogin"});
        ASSERT_TRUE(world.scripts.Run("SendRequestCreateAccount('ana', '" + password + "', 'a@b.c')"));
        ASSERT_TRUE(world.scripts.Run("SendRequestLogin('ana', '" + password + "')"));
        // Waits for the hooks as well as the login, since both calls are counted on below.
        ASSERT_TRUE(world.PumpUntil([&] { return ana.lobby->IsLoggedIn() && world.scripts.Calls().size() == 2; }));

        // A server that echoes the password: the hook still sees none.
        Lobby::ResponseCreateAccount echoed;
        echoed.callResult.result = 1;
        echoed.accountCreationData.user = "ana";
        echoed.accountCreationData.password = password;
        ana.lobby->DispatchXml(echoed.Name, echoed.ToXmlString().c_str());
        for (const std::string& call : world.scripts.Calls())
            hookTexts += call + "\n";
        EXPECT_EQ(world.scripts.Calls().size(), 3u);
        // The element has to be there but empty: this proves the hook was called with the password
        // taken out, not that the call was dropped.
        EXPECT_NE(world.scripts.Calls().back().find("<password></password>"), std::string::npos);
        EXPECT_EQ(world.ServerOutput().find(password), std::string::npos) << world.ServerOutput();
        EXPECT_EQ(world.scripts.log.find(password), std::string::npos);
    }
    const std::string debugOutput = testing::internal::GetCapturedStderr();
    EXPECT_EQ(debugOutput.find(password), std::string::npos);
    EXPECT_EQ(hookTexts.find(password), std::string::npos) << hookTexts;
    const std::string saved = TestSupport::TempFolder::ReadFile(folder / "Config.xml");
    // Finding the name proves the file was written; without that, the password check below would
    // pass on an empty file.
    EXPECT_NE(saved.find("ana"), std::string::npos);
    EXPECT_EQ(saved.find(password), std::string::npos);
}
