/*
 * Drives the lobby manager from outside and checks what it does with requests, replies and lost
 * connections. Requests go out through Send, answers come in while the world is pumped, and each
 * outcome is read from the manager's state, the recorded session calls, the recorded script calls
 * or the server's output. Because answers arrive asynchronously, a test pumps until a condition
 * holds before it asserts on the result. Where no server is wanted, messages go straight into
 * DispatchXml, or a raw peer writes single frames. The automatch state runs from 0 to 1 on
 * registration and to 2 once a game is set up; it falls back to 1 when the host gives up waiting
 * and to 0 when the opponent connects or the server is lost.
 */
#include "LobbyTestSupport.h"

#include "Common/Dt.h"
#include "Online/LobbyMessages/LobbyMessages.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <regex>

using namespace LobbyTest;

namespace
{
// GoogleTest builds a new fixture for each test, so no login, session or recorded call carries
// over from one test to the next.
class LobbyManagerTest : public testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can rely on an open
    // world.
    void SetUp() override { ASSERT_TRUE(world.Open()); }

    // Two players logged in and registered, then paired by the server: ana hosts.
    void Match(LobbyWorld::Player& ana, LobbyWorld::Player& bo)
    {
        // The ASSERT macros need a function that returns void, so the players come in as
        // references and nothing is returned.
        ASSERT_TRUE(world.Login(ana, "ana", "pa"));
        ASSERT_TRUE(world.Login(bo, "bo", "pb"));
        ana.lobby->SendAutomatchRegister();
        // Waiting for state 1 before bo registers fixes the order in which the server sees the
        // two, and the tests count on ana being the host.
        ASSERT_TRUE(world.PumpUntil([&] { return ana.lobby->GetAutomatchState() == 1; }));
        bo.lobby->SendAutomatchRegister();
        // Each side learns of the match through its own connection, so both states have to be
        // awaited; one may reach 2 before the other.
        ASSERT_TRUE(world.PumpUntil(
            [&] { return ana.lobby->GetAutomatchState() == 2 && bo.lobby->GetAutomatchState() == 2; }))
            << world.ServerOutput();
    }

    LobbyWorld world;
};

// Gives the XML text that DispatchXml expects, so a test can play the server's part without a
// connection.
std::string Text(const ApiGen::CMessage& message)
{
    return message.ToXmlString();
}
}

TEST_F(LobbyManagerTest, TheFirstSendConnectsAndASecondRidesOnTheSameAttempt)
{
    LobbyWorld::Player& ana = world.AddPlayer();
    // The hooks are defined before anything is sent, so they are in place when the replies arrive.
    world.scripts.Define({"OnResponseLogin", "OnResponseCreateAccount"});
    Lobby::RequestCreateAccount account;
    account.accountCreationData.user = "ana";
    account.accountCreationData.password = "pa";
    ana.lobby->Send(account);
    Lobby::RequestLogin login;
    login.user = "ana";
    login.password = "pa";
    ana.lobby->Send(login);
    // Nothing has been pumped since the two sends, so neither frame can have left yet.
    EXPECT_EQ(ana.lobby->GetPendingFrames(), 2u);  // both wait on the one connection attempt

    ASSERT_TRUE(world.PumpUntil([&] { return ana.lobby->IsLoggedIn(); })) << world.ServerOutput();
    // One accepted connection for two requests shows that the second Send did not open its own.
    EXPECT_EQ(world.CountServerLines("connected from"), 1u);
    EXPECT_EQ(ana.lobby->GetLoggedUser(), "ana");
    const std::vector<std::string> calls = world.scripts.Calls();
    // The login names an account that exists only once the first request is served, so it succeeds
    // only if the queued frames keep their order. The two calls confirm that order.
    ASSERT_EQ(calls.size(), 2u);
    // rfind with start position 0 can match only at the beginning, so a result of 0 means the call
    // starts with this text.
    EXPECT_EQ(calls[0].rfind("OnResponseCreateAccount:<Message><Name>ResponseCreateAccount</Name>", 0), 0u);
    EXPECT_EQ(calls[1].rfind("OnResponseLogin:<Message><Name>ResponseLogin</Name>", 0), 0u);
    EXPECT_NE(calls[1].find("<result>1</result>"), std::string::npos);
}

TEST_F(LobbyManagerTest, ALoginRefusedChangesNothingButReachesTheHook)
{
    LobbyWorld::Player& ana = world.AddPlayer();
    world.scripts.Define({"OnResponseLogin"});
    Lobby::RequestLogin login;
    login.user = "nobody";
    login.password = "x";
    ana.lobby->Send(login);
    // The wait is on the hook and not on the login state, because IsLoggedIn is false both before
    // and after a refusal.
    ASSERT_TRUE(world.PumpUntil([&] { return world.scripts.Calls().size() == 1; }));
    EXPECT_FALSE(ana.lobby->IsLoggedIn());
    EXPECT_EQ(ana.lobby->GetLoggedUser(), "");
    EXPECT_NE(world.scripts.Calls()[0].find("<result>0</result>"), std::string::npos);
    EXPECT_NE(world.scripts.Calls()[0].find("<errLabel>unknown user or wrong password</errLabel>"), std::string::npos);
}

TEST_F(LobbyManagerTest, AnOpponentFoundStartsHostingOrJoiningTheServersSession)
{
    LobbyWorld::Player& ana = world.AddPlayer();
    LobbyWorld::Player& bo = world.AddPlayer();
    Match(ana, bo);

    const std::string session = ana.lobby->GetSessionId();
    // regex_match has to cover the whole string, so the id is exactly 16 lower-case hexadecimal
    // digits.
    EXPECT_TRUE(std::regex_match(session, std::regex("[0-9a-f]{16}"))) << session;
    EXPECT_EQ(bo.lobby->GetSessionId(), session);
    ASSERT_EQ(ana.pvp.hosted.size(), 1u);
    EXPECT_EQ(ana.pvp.hosted[0].map, "Map_Chal01_Ringfield");
    // The session id serves as the alias of the hosted game, and bo joins by the same string; this
    // is how the two sides find each other.
    EXPECT_EQ(ana.pvp.hosted[0].alias, session);
    EXPECT_TRUE(ana.pvp.joined.empty());
    EXPECT_EQ(bo.pvp.joined, std::vector<std::string>{session});
    EXPECT_EQ(ana.pvp.warbandFiles, std::vector<std::string>{"PVP_Warband_Veskars.warband"});
    EXPECT_EQ(ana.lobby->GetOpponentName(), "bo");
    EXPECT_EQ(bo.lobby->GetOpponentName(), "ana");
    // Only the hosting side waits for somebody to arrive, so the flag stays false for the joining
    // side.
    EXPECT_TRUE(ana.lobby->IsHostWaiting());
    EXPECT_FALSE(bo.lobby->IsHostWaiting());
    EXPECT_EQ(ana.lobby->GetGameSetUp(), 1);

    // A second opponent while the game is set up is not taken.
    Lobby::NotificationAutomatchOpponentFound again;
    again.opponentName = "eve";
    again.sessionId = "0000000000000001";
    again.host = true;
    // Handed in directly with host set to true: had it been taken, a second hosted entry and the
    // new session id would show up below.
    ana.lobby->DispatchXml(again.Name, Text(again).c_str());
    EXPECT_EQ(ana.pvp.hosted.size(), 1u);
    EXPECT_EQ(ana.lobby->GetSessionId(), session);
}

// The set-up flag alone decides whether the invitation is taken. The joined count goes 1, 1, 2, 3:
// taken in state 0, ignored while set up, then taken in states 0 and 1 after the flag is cleared.
// The player never logs in, so a login is no condition either.
TEST_F(LobbyManagerTest, AnInvitationGameStartsInAnyAutomatchStateWhileNoGameIsSetUp)
{
    LobbyWorld::Player& ana = world.AddPlayer();
    Lobby::NotificationInvitationGameStarted started;
    // With host false the game is entered through a join, so pvp.joined is the list to count.
    started.host = false;
    started.opponentName = "bo";
    started.opponentId = 7;
    started.game.mapName = "Map_Chal01_Ringfield";
    started.game.sessionId = "00000000000000aa";
    const std::string text = Text(started);

    // State 0: taken.
    ana.lobby->DispatchXml(started.Name, text.c_str());
    EXPECT_EQ(ana.pvp.joined.size(), 1u);
    EXPECT_EQ(ana.lobby->GetAutomatchState(), 2);
    EXPECT_EQ(ana.lobby->GetOpponentId(), 7);
    // Set up: not taken.
    ana.lobby->DispatchXml(started.Name, text.c_str());
    EXPECT_EQ(ana.pvp.joined.size(), 1u);
    // Connected (set-up 0, state 0), then registered (state 1): taken each time.
    ana.lobby->OnOpponentConnected();
    ana.lobby->DispatchXml(started.Name, text.c_str());
    EXPECT_EQ(ana.pvp.joined.size(), 2u);
    ana.lobby->OnOpponentConnected();
    Lobby::ResponseAutomatchRegister registered;
    // A result of 1 marks the registration as accepted, which moves the state from 0 to 1 without
    // a server.
    registered.callResult.result = 1;
    ana.lobby->DispatchXml(registered.Name, Text(registered).c_str());
    ASSERT_EQ(ana.lobby->GetAutomatchState(), 1);
    ana.lobby->DispatchXml(started.Name, text.c_str());
    EXPECT_EQ(ana.pvp.joined.size(), 3u);
    EXPECT_EQ(ana.pvp.joined.back(), "00000000000000aa");
}

TEST_F(LobbyManagerTest, ALostServerLogsOutAndTellsOnlyTheMainMenu)
{
    for (const bool mainMenu : {true, false})
    {
        SCOPED_TRACE(mainMenu ? "main menu" : "in a battle");
        // Each pass destroys its server and sets its own flow flag, so it needs a world of its own
        // instead of the fixture's.
        LobbyWorld local;
        ASSERT_TRUE(local.Open());
        local.flow.mainMenu = mainMenu;
        local.scripts.Define({"MultiMenu_OnServerDisconnect"});
        LobbyWorld::Player& ana = local.AddPlayer();
        ASSERT_TRUE(local.Login(ana, "ana", "pa"));
        // Registering first brings the state to 1, so the later 0 shows a real reset and not just
        // the starting value.
        ana.lobby->SendAutomatchRegister();
        ASSERT_TRUE(local.PumpUntil([&] { return ana.lobby->GetAutomatchState() == 1; }));

        // Destroying the server drops the connection; the client notices only while it is pumped.
        local.server.reset();
        ASSERT_TRUE(local.PumpUntil([&] { return !ana.lobby->IsLoggedIn(); }));
        EXPECT_EQ(ana.lobby->GetAutomatchState(), 0);
        EXPECT_EQ(ana.lobby->GetLoggedUser(), "");
        // The notification has no members, hence the self-closed element. In a battle the logout
        // happens just the same, but no hook is called, so the expected list is empty.
        const std::vector<std::string> expected =
            mainMenu ? std::vector<std::string>{"MultiMenu_OnServerDisconnect:<Message><Name>"
                                                "NotificationServerConnectionLost</Name><Members /></Message>"}
                     : std::vector<std::string>{};
        EXPECT_EQ(local.scripts.Calls(), expected);
    }
}

TEST_F(LobbyManagerTest, TheHostGivesUpAfterMoreThanFifteenSecondsWithoutTheOpponent)
{
    LobbyWorld::Player& ana = world.AddPlayer();
    LobbyWorld::Player& bo = world.AddPlayer();
    Match(ana, bo);
    // Lets the traffic of the match drain, so that the pending count starts at zero and the sent
    // count taken next is a firm baseline.
    world.PumpFor(20);
    const std::uint32_t sentBefore = ana.lobby->GetFramesSent();

    // The limit is exclusive: at exactly 15000 the host still waits, and one more step of 1 ends
    // the wait.
    ana.lobby->Update(Common::Dt(15000));
    EXPECT_EQ(ana.lobby->GetPendingFrames(), 0u);
    EXPECT_EQ(ana.lobby->GetAutomatchState(), 2);
    ana.lobby->Update(Common::Dt(1));
    // Giving up puts the player back to registered and not to 0, so another opponent can still be
    // found.
    EXPECT_EQ(ana.lobby->GetAutomatchState(), 1);
    EXPECT_EQ(ana.lobby->GetGameSetUp(), 0);
    EXPECT_FALSE(ana.lobby->IsHostWaiting());
    ana.lobby->Update(Common::Dt(20000));  // no longer waiting: nothing more
    // The failure signal may be still queued or already sent, so both counts are added and the
    // baseline is taken off. With 4 sent before, either 1 pending + 4 sent - 4 or 0 pending + 5
    // sent - 4 gives 1.
    EXPECT_EQ(ana.lobby->GetPendingFrames() + ana.lobby->GetFramesSent() - sentBefore, 1u);
    ASSERT_TRUE(world.PumpUntil([&] { return world.CountServerLines("RequestSignalConnectionFailed") > 0; }));
    // Further pumping gives a second signal time to arrive, which the exact count below would then
    // reveal.
    world.PumpFor(20);
    EXPECT_EQ(world.CountServerLines("RequestSignalConnectionFailed"), 1u);
    // The session id is read from bo, whose lobby was not put through the timeout.
    EXPECT_EQ(world.CountServerLines("RequestSignalConnectionFailed: ana in session " + bo.lobby->GetSessionId()), 1u);
}

TEST_F(LobbyManagerTest, TheGameReportCarriesSevenItemsAndTheSessionId)
{
    LobbyWorld::Player& ana = world.AddPlayer();
    LobbyWorld::Player& bo = world.AddPlayer();
    Match(ana, bo);
    const std::string session = ana.lobby->GetSessionId();
    // The opponent's arrival ends the waiting and the automatch, but the session has to outlive it
    // because the report is filed under its id.
    ana.lobby->OnOpponentConnected();
    EXPECT_FALSE(ana.lobby->IsHostWaiting());
    EXPECT_EQ(ana.lobby->GetAutomatchState(), 0);
    EXPECT_EQ(ana.lobby->GetSessionId(), session);  // kept for the report
    CopyName(ana.pvp.info.localWarbandFile, "PVP_Warband_Veskars.warband");
    CopyName(ana.pvp.info.opponentWarbandFile, "PVP_Warband_Other.warband");
    // The points and the two warband file names are taken from this battle record when the game
    // ends.
    ana.pvp.info.localPoints = 2;
    ana.pvp.info.opponentPoints = 1;
    // The argument true marks the opponent as disconnected, which comes out as 1 for bo and 0 for
    // ana in the report.
    ana.lobby->OnPvpGameEnded(true);
    EXPECT_FALSE(ana.lobby->HasOpponentSession());

    ASSERT_TRUE(world.PumpUntil([&] { return world.CountServerLines("report " + session) > 0; }))
        << world.ServerOutput();
    // The seven items are one round count and a pair each of points, warband names and disconnect
    // flags. The 3 rounds agree with 2 + 1 points. Each item prints key, player and value, so the
    // round count, which has no player, shows two spaces.
    EXPECT_EQ(world.CountServerLines("report " + session + " from ana: NbRounds  3, Points ana 2, Points bo 1, "
                                     "WarbandName ana PVP_Warband_Veskars.warband, WarbandName bo "
                                     "PVP_Warband_Other.warband, Disconnected bo 1, Disconnected ana 0"),
        1u)
        << world.ServerOutput();
    EXPECT_EQ(world.server->GetService().GetScore("ana"), 2);

    // The statistics the server now answers.
    world.scripts.Define({"OnNotificationGetPlayerStats"});
    // Statistics are answered from what the client has already received, so the value is 0 until
    // the server's reply is in, although the server itself already holds 2.
    EXPECT_EQ(ana.lobby->GetPlayerStatInt("GeneralLadderScore", "ana"), 0);
    Lobby::RequestGetPlayerStats stats;
    stats.namePlayer = "ana";
    ana.lobby->Send(stats);
    ASSERT_TRUE(world.PumpUntil([&] { return !world.scripts.Calls().empty(); }));
    // This hook receives the player's name and not the message text that the other hooks get.
    EXPECT_EQ(world.scripts.Calls(), std::vector<std::string>{"OnNotificationGetPlayerStats:ana"});
    EXPECT_EQ(ana.lobby->GetPlayerStatInt("GeneralLadderScore", "ana"), 2);
    // The stat is held as a number, so asking for it as a string gives an empty one; a player
    // whose statistics were not requested gives 0.
    EXPECT_EQ(ana.lobby->GetPlayerStatStr("GeneralLadderScore", "ana"), "");
    EXPECT_EQ(ana.lobby->GetPlayerStatInt("GeneralLadderScore", "bo"), 0);
}

// Removes one condition for a report at a time: first the login, then the session, then the battle
// record. The pending count shows that no frame was queued in any of the three cases.
TEST_F(LobbyManagerTest, NoReportWithoutALoginOrASession)
{
    LobbyWorld::Player& ana = world.AddPlayer();
    Lobby::NotificationInvitationGameStarted started;
    started.game.sessionId = "00000000000000bb";
    ana.lobby->DispatchXml(started.Name, Text(started).c_str());
    ASSERT_TRUE(ana.lobby->HasOpponentSession());
    const std::size_t pending = ana.lobby->GetPendingFrames();
    ana.lobby->OnPvpGameEnded(false);  // not logged in
    EXPECT_EQ(ana.lobby->GetPendingFrames(), pending);

    LobbyWorld::Player& bo = world.AddPlayer();
    ASSERT_TRUE(world.Login(bo, "bo", "pb"));
    // Drains the login traffic, so that a pending count of 0 afterwards speaks for the report
    // alone.
    world.PumpFor(20);
    bo.lobby->OnPvpGameEnded(false);  // no session
    EXPECT_EQ(bo.lobby->GetPendingFrames(), 0u);
    bo.pvp.hasInfo = false;
    // Gives bo a session, so that the missing battle record is the only reason left for not
    // reporting.
    bo.lobby->DispatchXml(started.Name, Text(started).c_str());
    bo.lobby->OnPvpGameEnded(false);  // no battle record
    EXPECT_EQ(bo.lobby->GetPendingFrames(), 0u);
}

namespace
{
// Counts the calls and keeps a copy of the last message, so a test can examine it after the
// dispatch has returned.
struct Listener
{
    void OnRanking(const Lobby::ResponseGetRankingPage& message)
    {
        ++heard;
        last = message;
    }
    int heard = 0;
    Lobby::ResponseGetRankingPage last;
};
using RankingCallback = LobbyMessageCallback<Listener, Lobby::ResponseGetRankingPage>;
}

TEST_F(LobbyManagerTest, TheRegistryListsACallbackOnceAndForgetsDestroyedOnes)
{
    LobbyWorld::Player& ana = world.AddPlayer();
    Listener listener;
    // The size is compared with this starting value, not with zero, because the registry may
    // already hold names.
    const std::size_t names = ana.lobby->GetRegistrySize();
    {
        RankingCallback callback;
        callback.Bind(&listener, &Listener::OnRanking);
        ana.lobby->RegisterCallback(&callback);
        ana.lobby->RegisterCallback(&callback);
        ana.lobby->DispatchXml("ResponseGetRankingPage", Text(Lobby::ResponseGetRankingPage()).c_str());
        // The callback was registered twice and the message dispatched once, so a second list
        // entry would make this 2.
        EXPECT_EQ(listener.heard, 1);
        ana.lobby->UnregisterCallback(&callback);
        EXPECT_FALSE(ana.lobby->IsRegistered(&callback));
        ana.lobby->RegisterCallback(&callback);
        // The callback is still registered when the scope ends, so its destructor has to take it
        // out of the registry. Otherwise the dispatches below would reach a destroyed object.
        EXPECT_TRUE(ana.lobby->IsRegistered(&callback));
    }
    ana.lobby->DispatchXml("ResponseGetRankingPage", Text(Lobby::ResponseGetRankingPage()).c_str());
    ana.lobby->Dispatch(Lobby::ResponseGetRankingPage());
    EXPECT_EQ(listener.heard, 1);
    EXPECT_EQ(ana.lobby->GetRegistrySize(), names);

    // A callback without a target may be registered; a message that reaches it is simply dropped.
    RankingCallback unbound;
    ana.lobby->RegisterCallback(&unbound);
    ana.lobby->DispatchXml("ResponseGetRankingPage", Text(Lobby::ResponseGetRankingPage()).c_str());
    ana.lobby->Dispatch(Lobby::ResponseGetRankingPage());
    EXPECT_EQ(listener.heard, 1);

    // A manager that goes first lets go of the callbacks still registered.
    auto early = std::make_unique<CLobbyManager>(LoopbackLobby(1));
    auto outliving = std::make_unique<RankingCallback>();
    early->RegisterCallback(outliving.get());
    EXPECT_EQ(outliving->GetRegistry(), early.get());
    // The manager clears the callback's back pointer on its way out. Without that, the callback's
    // own destructor would try to unregister from a manager that is gone.
    early.reset();
    EXPECT_EQ(outliving->GetRegistry(), nullptr);
    outliving.reset();
}

// A handler is called once for each dispatch even if the text is unreadable, and then receives a
// message with default values. Text that breaks off counts as unreadable as a whole, so an offset
// of 5 before the break is not taken over.
TEST_F(LobbyManagerTest, MalformedMessagesGiveTheHandlerAMessageAndNothingElse)
{
    LobbyWorld::Player& ana = world.AddPlayer();
    world.scripts.Define({"OnResponseLogin"});
    Listener listener;
    RankingCallback callback;
    callback.Bind(&listener, &Listener::OnRanking);
    ana.lobby->RegisterCallback(&callback);

    auto wrap = [](const std::string& members)
    { return "<Message><Name>ResponseGetRankingPage</Name><Members>" + members + "</Members></Message>"; };
    std::string deep;
    for (int i = 0; i < 10000; ++i)
        deep += "<a>";
    std::string manyEntries;
    for (int i = 0; i < 100000; ++i)
        manyEntries += "<ListElement />";
    // The last three fields are what the handler should find in the message after the text was
    // read.
    struct Case
    {
        const char* what;
        std::string text;
        std::int32_t offset;
        float floatVal;
        std::size_t entries;
    };
    const Case cases[] = {
        {"not XML", "this is no XML", 0, 0.0f, 0},
        {"cut in a tag", wrap("<offset>5</offset><lstRanking><ListEl"), 0, 0.0f, 0},
        {"10,000 elements deep", wrap("<offset>5</offset>" + deep), 0, 0.0f, 0},
        {"a root of another name holding nothing", "<Other>5</Other>", 0, 0.0f, 0},
        {"no Members", "<Message><Name>ResponseGetRankingPage</Name><offset>5</offset></Message>", 0, 0.0f, 0},
        {"an integer beyond 32 bits", wrap("<offset>99999999999</offset>"), 0, 0.0f, 0},
        {"the longest prefix", wrap("<offset>1abc</offset>"), 1, 0.0f, 0},
        {"no digits", wrap("<offset>abc</offset>"), 0, 0.0f, 0},
        {"a float beyond its range",
            wrap("<lstRanking><ListElement><Message><Members><floatVal>1e999</floatVal></Members></Message>"
                 "</ListElement></lstRanking>"),
            0, 0.0f, 1},
        {"100,000 list entries", wrap("<lstRanking>" + manyEntries + "</lstRanking>"), 0, 0.0f, 100000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const int before = listener.heard;
        ana.lobby->DispatchXml("ResponseGetRankingPage", c.text.c_str());
        // Fatal, because without a new call the listener would still hold the message of the
        // previous case.
        ASSERT_EQ(listener.heard, before + 1);
        EXPECT_EQ(listener.last.offset, c.offset);
        ASSERT_EQ(listener.last.lstRanking.size(), c.entries);
        // Only the float case yields exactly one entry; the condition also keeps the index off an
        // empty list.
        if (c.entries == 1)
        {
            EXPECT_EQ(listener.last.lstRanking[0].floatVal, c.floatVal);
        }
    }

    Lobby::ResponseLogin login;
    login.callResult.result = 1;
    login.dataLogin.user = "ana";
    const std::size_t names = ana.lobby->GetRegistrySize();
    // The message reports a successful login, so taking it under either name would log the player
    // in. Neither an unknown name nor a hook's name finds a handler, calls a script or adds a
    // registry entry.
    ana.lobby->DispatchXml("NoSuchMessage", Text(login).c_str());
    ana.lobby->DispatchXml("OnResponseLogin", Text(login).c_str());
    EXPECT_EQ(ana.lobby->GetRegistrySize(), names);
    EXPECT_FALSE(ana.lobby->IsLoggedIn());
    EXPECT_TRUE(world.scripts.Calls().empty());
}

TEST_F(LobbyManagerTest, OnlyTextFramesReachCallbacksAndAFramesNameCallsNoScript)
{
    RawLobbyPeer peer;
    ASSERT_TRUE(peer.IsOpen());
    world.scripts.Define({"OnResponseLogin"});
    CLobbyManager lobby(LoopbackLobby(peer.GetPort()));
    lobby.Init();
    // The first Send opens the connection; once the peer has its frame, the peer can write back.
    lobby.Send(Lobby::RequestConnectedUserList());
    ASSERT_TRUE(PumpRaw(lobby, peer, [&] { return peer.frames.size() == 1; }));

    Lobby::ResponseLogin login;
    login.callResult.result = 1;
    login.dataLogin.user = "ana";
    // The payload would log the player in if it were read, but its kind is not text.
    ASSERT_TRUE(peer.Write("ResponseLogin", "binary", Text(login)));
    // The same payload as text, under the name of the hook itself; it must not lead to a script
    // call.
    ASSERT_TRUE(peer.Write("OnResponseLogin", "textxml", Text(login)));
    ASSERT_TRUE(peer.Write("RequestChat", "textxml", Text(Lobby::RequestChat())));
    ASSERT_TRUE(peer.Write("ResponseLogout", "textxml", Text(Lobby::ResponseLogout())));
    // The last frame has come through once its (empty) handler has run; a logged-out lobby stays so.
    Lobby::ResponseLogin refused;
    ASSERT_TRUE(peer.Write("ResponseLogin", "textxml", Text(refused)));
    // Frames are handled in order, so the one recorded call means the earlier ones are done. Had
    // either accepted login been acted on, the first call would carry a result of 1.
    ASSERT_TRUE(PumpRaw(lobby, peer, [&] { return world.scripts.Calls().size() == 1; }));
    EXPECT_FALSE(lobby.IsLoggedIn());
    EXPECT_NE(world.scripts.Calls()[0].find("<result>0</result>"), std::string::npos);
}
