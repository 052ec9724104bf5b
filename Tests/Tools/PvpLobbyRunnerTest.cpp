/*
 * Plays matches between two battle runner processes paired by a lobby server, and checks what both
 * sides and the server print. The fixture starts a lobby and a connectivity server on ports the
 * system picks, then passes those ports and a game port to each runner. The servers must be
 * listening before a runner starts, and ana must be waiting in the lobby before bo joins, because
 * the session looked up later is one that ana hosts. While the processes run, the tests keep
 * reading their output; exit codes, sync logs and the server's report lines are compared
 * afterwards.
 */
#include "Game/Online/OnlineTestSupport.h"
#include "Support/LevelFixtures.h"
#include "Support/ServerProcess.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using OnlineTest::LinesWith;
// Each bounded wait starts its own 150 seconds, so a test with several waits can take longer than
// this.
constexpr std::chrono::milliseconds MATCH_DEADLINE{150000};

// One runner on the lobby road, with its own user folder and sync log.
struct LobbyPlayer
{
    TestSupport::TempFolder folder;
    TestSupport::ServerProcess process;
    // Holds the raw wait status, not the exit code, and means nothing until exited is true.
    int status = -1;
    bool exited = false;

    bool Start(const std::string& user, std::uint16_t lobbyPort, std::uint16_t connectivityPort,
        std::uint16_t gamePort, const std::string& rounds)
    {
        return process.Start(VARNHOLD_BATTLE_RUNNER_PATH,
            {TestSupport::BuiltDataRoot() + "Data", "--pvp", "lobby", "--lobby",
                "127.0.0.1:" + std::to_string(lobbyPort), "--user", user, "--connectivity",
                "127.0.0.1:" + std::to_string(connectivityPort), "--game-port", std::to_string(gamePort), "--rounds",
                rounds, "--sync-log", folder / "sync.log"},
            true, {"VARNHOLD_USER_DIR=" + folder.Path(), "VARNHOLD_NET_LOCAL_ADDRESSES=127.0.0.1"});
    }
    std::vector<std::string> SyncLog() const
    {
        return LinesWith(TestSupport::TempFolder::ReadFile(folder / "sync.log"), " ");
    }
};

class PvpLobbyRunner : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_lobby.Start(VARNHOLD_LOBBY_SERVER_PATH, {"--port", "0"}));
        ASSERT_TRUE(m_lobby.ReadListeningPort(m_lobbyPort)) << m_lobby.Output();
        ASSERT_TRUE(m_connectivity.Start(VARNHOLD_CONNECTIVITY_SERVER_PATH, {"--port", "0"}));
        ASSERT_TRUE(m_connectivity.ReadListeningPort(m_connectivityPort)) << m_connectivity.Output();
        m_anaPort = OnlineTest::FreePortPair();
        m_boPort = OnlineTest::FreePortPair();
        ASSERT_NE(m_anaPort, 0);
        ASSERT_NE(m_boPort, 0);
    }
    void TearDown() override
    {
        int status = 0;
        m_lobby.Terminate(status);
        m_connectivity.Terminate(status);
    }
    bool Start(LobbyPlayer& player, const std::string& user, const std::string& rounds = "1")
    {
        // Any name but "ana" gets bo's port, so two players under other names would collide.
        return player.Start(user, m_lobbyPort, m_connectivityPort, user == "ana" ? m_anaPort : m_boPort, rounds);
    }
    // Waits for the players to end (each one that has not), reading every output; bounded.
    void WaitFor(const std::vector<LobbyPlayer*>& players)
    {
        // One deadline covers all the players together. Running out of time is not reported here:
        // exited stays false, and ExpectExit fails on it.
        const auto until = Clock::now() + MATCH_DEADLINE;
        for (bool all = false; !all && Clock::now() < until;)
        {
            all = true;
            for (LobbyPlayer* player : players)
            {
                // A player that has ended is not waited for again, so its status is kept.
                if (!player->exited)
                    player->exited = player->process.WaitForExit(player->status, std::chrono::milliseconds(50));
                all = all && player->exited;
            }
            // The lobby is read on every pass too, or it could block on a full pipe while the
            // match runs.
            m_lobby.Drain();
        }
    }
    // Reads the lobby server's output until it holds the text; bounded.
    bool LobbySays(const std::string& text)
    {
        // The whole output so far is searched, so a text printed before the call counts at once.
        const auto until = Clock::now() + MATCH_DEADLINE;
        while (m_lobby.Output().find(text) == std::string::npos && Clock::now() < until)
        {
            m_lobby.Drain();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return m_lobby.Output().find(text) != std::string::npos;
    }
    std::string SessionId()
    {
        // The match points into the searched string, so the output is kept in a local that
        // outlives it. The result is empty unless ana is the host.
        std::smatch match;
        const std::string output = m_lobby.Output();
        return std::regex_search(output, match, std::regex("session ([0-9a-f]{16}) arranged: ana hosts bo"))
                   ? match[1].str()
                   : std::string();
    }

    TestSupport::ServerProcess m_lobby;
    TestSupport::ServerProcess m_connectivity;
    std::uint16_t m_lobbyPort = 0;
    std::uint16_t m_connectivityPort = 0;
    std::uint16_t m_anaPort = 0;
    std::uint16_t m_boPort = 0;
};

// The fatal checks leave only this helper, and the calling test goes on. A player killed by a
// signal fails at WIFEXITED, so this suits only players that end by themselves.
void ExpectExit(const LobbyPlayer& player, int code)
{
    ASSERT_TRUE(player.exited) << player.process.Output();
    ASSERT_TRUE(WIFEXITED(player.status)) << player.process.Output();
    EXPECT_EQ(WEXITSTATUS(player.status), code) << player.process.Output();
}
}

TEST_F(PvpLobbyRunner, TwoRunnersPairedByTheLobbyPlayAMatchAndBothReportIt)
{
    LobbyPlayer ana;
    LobbyPlayer bo;
    ASSERT_TRUE(Start(ana, "ana"));
    // Bo starts only after ana is queued; started together, either could become the host.
    ASSERT_TRUE(LobbySays("ana waits for an opponent")) << m_lobby.Output();
    ASSERT_TRUE(Start(bo, "bo"));
    WaitFor({&ana, &bo});
    ExpectExit(ana, 0);
    ExpectExit(bo, 0);

    const std::vector<std::string> anaPoints = LinesWith(ana.process.Output(), "points: ");
    const std::vector<std::string> boPoints = LinesWith(bo.process.Output(), "points: ");
    ASSERT_EQ(anaPoints.size(), 1u);
    ASSERT_EQ(boPoints.size(), 1u);
    // The points are read as single digits: in "points: 2-1" index 8 is the 2 and index 10 the 1,
    // so bo must print "points: 1-2".
    const std::string own = anaPoints[0].substr(8, 1);
    const std::string other = anaPoints[0].substr(10, 1);
    EXPECT_EQ(boPoints[0], "points: " + other + "-" + own);
    EXPECT_FALSE(ana.SyncLog().empty());
    EXPECT_EQ(ana.SyncLog(), bo.SyncLog());

    const std::string session = SessionId();
    ASSERT_FALSE(session.empty()) << m_lobby.Output();
    // The runners' exit does not mean the lobby's report lines have been read yet, so both are
    // waited for before they are picked apart.
    ASSERT_TRUE(LobbySays("report " + session + " from bo")) << m_lobby.Output();
    ASSERT_TRUE(LobbySays("report " + session + " from ana")) << m_lobby.Output();
    const std::string report = LinesWith(m_lobby.Output(), "report " + session + " from ana")[0];
    for (const std::string& item : {std::string("NbRounds  3"), "Points ana " + own, "Points bo " + other,
             std::string("WarbandName ana PVP_Warband_Veskars.warband"), std::string("Disconnected bo 0"),
             std::string("Disconnected ana 0")})
        EXPECT_NE(report.find(item), std::string::npos) << item << " in " << report;
    EXPECT_NE(LinesWith(m_lobby.Output(), "report " + session + " from bo")[0].find("Points bo " + other),
        std::string::npos);
    // The runners' passwords are 32 hex digits drawn for the run; no output holds such a run.
    const std::regex secretLike("[0-9a-f]{32}");
    // A session id has 16 hex digits, too few to match by itself.
    for (const std::string* output : {&m_lobby.Output(), &ana.process.Output(), &bo.process.Output()})
        EXPECT_FALSE(std::regex_search(*output, secretLike)) << *output;
}

TEST_F(PvpLobbyRunner, AJoinerKilledInMidBattleIsReportedDisconnectedByTheHost)
{
    LobbyPlayer ana;
    LobbyPlayer bo;
    ASSERT_TRUE(Start(ana, "ana", "3"));
    ASSERT_TRUE(LobbySays("ana waits for an opponent")) << m_lobby.Output();
    ASSERT_TRUE(Start(bo, "bo", "3"));
    // Mid-game: the first of three rounds is over, the second under way.
    const auto until = Clock::now() + MATCH_DEADLINE;
    // All three processes are drained in the loop, so none stalls on a full pipe before the first
    // round ends.
    while (LinesWith(bo.process.Output(), "round 1:").empty() && Clock::now() < until)
    {
        ana.process.Drain();
        bo.process.Drain();
        m_lobby.Drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(LinesWith(bo.process.Output(), "round 1:").empty()) << bo.process.Output();
    // SIGKILL cannot be caught, so bo gets no chance to say goodbye and ana has to notice the loss
    // herself.
    ASSERT_EQ(::kill(bo.process.Pid(), SIGKILL), 0);
    WaitFor({&ana, &bo});
    ExpectExit(ana, 3);
    EXPECT_NE(ana.process.Output().find("the opponent was lost"), std::string::npos) << ana.process.Output();

    const std::string session = SessionId();
    ASSERT_FALSE(session.empty()) << m_lobby.Output();
    ASSERT_TRUE(LobbySays("report " + session + " from ana")) << m_lobby.Output();
    const std::string report = LinesWith(m_lobby.Output(), "report " + session + " from ana")[0];
    EXPECT_NE(report.find("Disconnected bo 1"), std::string::npos) << report;
    EXPECT_NE(report.find("Disconnected ana 0"), std::string::npos) << report;
    // Checked after ana's report has arrived: a killed joiner sends none of its own.
    EXPECT_TRUE(LinesWith(m_lobby.Output(), "report " + session + " from bo").empty());
}
