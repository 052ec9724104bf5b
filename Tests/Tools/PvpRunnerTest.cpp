#include "Game/Online/OnlineTestSupport.h"
#include "Support/LevelFixtures.h"
#include "Support/ServerProcess.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
using OnlineTest::LinesWith;
constexpr std::chrono::milliseconds GAME_DEADLINE{150000};

// One runner process with its own user folder and sync log.
struct Player
{
    TestSupport::TempFolder folder;
    TestSupport::ServerProcess process;
    int status = -1;
    bool exited = false;

    std::string SyncLogPath() const { return folder / "sync.log"; }
    std::string ReplayPath() const { return folder / "LastDesyncReplay.rep"; }
    bool Start(std::vector<std::string> arguments)
    {
        std::vector<std::string> all = {TestSupport::BuiltDataRoot() + "Data"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        all.insert(all.end(), {"--sync-log", SyncLogPath()});
        return process.Start(VARNHOLD_BATTLE_RUNNER_PATH, all, true,
            {"VARNHOLD_USER_DIR=" + folder.Path(), "VARNHOLD_NET_LOCAL_ADDRESSES=127.0.0.1"});
    }
    std::vector<std::string> SyncLog() const
    {
        return LinesWith(TestSupport::TempFolder::ReadFile(SyncLogPath()), " ");
    }
    std::vector<std::string> DelayChanges() const { return LinesWith(process.Output(), "Modifying NetTurnDelay"); }
    std::vector<std::string> Rounds() const { return LinesWith(process.Output(), "round "); }
};

// The line a runner writes when neither its game port nor the next one opens: another program took them between
// the test's choice and the runner's bind.
constexpr const char* NO_PORT = "neither port";

bool PortTaken(const Player& player)
{
    return player.process.Output().find(NO_PORT) != std::string::npos;
}

// Waits for both, reading both outputs so that neither blocks on a full pipe; bounded. False as soon as either
// finds its port taken.
bool WaitForBoth(Player& a, Player& b)
{
    const auto until = Clock::now() + GAME_DEADLINE;
    while ((!a.exited || !b.exited) && Clock::now() < until)
    {
        if (PortTaken(a) || PortTaken(b))
            return false;
        if (!a.exited)
            a.exited = a.process.WaitForExit(a.status, std::chrono::milliseconds(50));
        if (!b.exited)
            b.exited = b.process.WaitForExit(b.status, std::chrono::milliseconds(50));
    }
    return !PortTaken(a) && !PortTaken(b);
}

// Reads the player's output until it holds the text; false when the process ends first or after the deadline.
bool WaitForText(Player& player, const std::string& text)
{
    const auto until = Clock::now() + GAME_DEADLINE;
    while (Clock::now() < until && !player.exited)
    {
        if (player.process.Output().find(text) != std::string::npos)
            return true;
        player.exited = player.process.WaitForExit(player.status, std::chrono::milliseconds(20));
    }
    return player.process.Output().find(text) != std::string::npos;
}

void ExpectExitedWith(const Player& player, int code)
{
    ASSERT_TRUE(player.exited) << player.process.Output();
    ASSERT_TRUE(WIFEXITED(player.status)) << player.process.Output();
    EXPECT_EQ(WEXITSTATUS(player.status), code) << player.process.Output();
}

// Every turn of every round once, in order: each round's turns run from 0 up without a gap.
void ExpectEveryTurn(const std::vector<std::string>& log, int rounds)
{
    int expected = 0;
    int seenRounds = 0;
    for (const std::string& line : log)
    {
        const int turn = std::stoi(line);
        if (turn == 0)
        {
            ++seenRounds;
            expected = 0;
        }
        ASSERT_EQ(turn, expected) << line;
        ++expected;
    }
    EXPECT_EQ(seenRounds, rounds);
}

std::string Mirrored(const std::string& points)
{
    const std::size_t dash = points.find('-');
    const std::size_t space = points.find(' ');
    return points.substr(0, space + 1) + points.substr(dash + 1) + "-" + points.substr(space + 1, dash - space - 1);
}

class PvpRunner : public testing::Test
{
protected:
    static constexpr int ATTEMPTS = 3;
    enum class Start
    {
        Started,
        PortTaken,  // another program holds a port the game needs: played again
        Failed,
    };

    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start(VARNHOLD_CONNECTIVITY_SERVER_PATH, {"--port", "0"}));
        ASSERT_TRUE(m_server.ReadListeningPort(m_serverPort)) << m_server.Output();
    }
    void TearDown() override
    {
        int status = 0;
        m_server.Terminate(status);
    }
    std::vector<std::string> Common(const std::string& mode, std::uint16_t port) const
    {
        return {"--pvp", mode, "--alias", "ring", "--connectivity", "127.0.0.1:" + std::to_string(m_serverPort),
            "--game-port", std::to_string(port)};
    }
    static std::vector<std::string> With(std::vector<std::string> base, const std::vector<std::string>& more)
    {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    }
    // Plays a game by alias to its end, both sides with the same extra arguments and the joiner with its own.
    void PlayByAlias(const std::vector<std::string>& both, const std::vector<std::string>& joinerOnly = {})
    {
        Play([&](Player& host, Player& joiner) {
            const std::uint16_t hostPort = OnlineTest::FreePortPair();
            const std::uint16_t joinPort = OnlineTest::FreePortPair();
            const bool started = hostPort != 0 && joinPort != 0 &&
                                 host.Start(With(Common("host", hostPort), both)) &&
                                 joiner.Start(With(With(Common("join", joinPort), both), joinerOnly));
            return started ? Start::Started : Start::Failed;
        });
    }
    // Starts both players and waits for both to end; a game that lost a port to another program is played again
    // on fresh ports, with fresh players.
    void Play(const std::function<Start(Player&, Player&)>& start)
    {
        for (int attempt = 1; attempt <= ATTEMPTS; ++attempt)
        {
            m_host = std::make_unique<Player>();
            m_joiner = std::make_unique<Player>();
            const Start started = start(*m_host, *m_joiner);
            ASSERT_NE(started, Start::Failed) << m_host->process.Output() << m_joiner->process.Output();
            if (started == Start::Started && WaitForBoth(*m_host, *m_joiner))
                return;
            std::printf("attempt %d: a game port was taken, played again\n", attempt);
        }
        FAIL() << "a game port was taken in every attempt\n" << m_host->process.Output();
    }

    TestSupport::ServerProcess m_server;
    std::uint16_t m_serverPort = 0;
    std::unique_ptr<Player> m_host;
    std::unique_ptr<Player> m_joiner;
};

TEST_F(PvpRunner, AHostAndAJoinerByAliasPlayTwoRoundsInStep)
{
    const auto start = Clock::now();
    ASSERT_NO_FATAL_FAILURE(PlayByAlias({"--rounds", "2"}));
    Player& host = *m_host;
    Player& joiner = *m_joiner;
    ExpectExitedWith(host, 0);
    ExpectExitedWith(joiner, 0);
    std::printf("two rounds by alias: %.1f s\n", std::chrono::duration<double>(Clock::now() - start).count());

    ASSERT_EQ(host.Rounds().size(), 2u) << host.process.Output();
    EXPECT_EQ(host.Rounds(), joiner.Rounds());
    const std::vector<std::string> points = LinesWith(host.process.Output(), "points: ");
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(LinesWith(joiner.process.Output(), "points: "), std::vector<std::string>{Mirrored(points[0])});
    EXPECT_EQ(host.SyncLog(), joiner.SyncLog());
    ExpectEveryTurn(host.SyncLog(), 2);
    EXPECT_EQ(host.DelayChanges(), joiner.DelayChanges());
    EXPECT_EQ(LinesWith(host.process.Output(), "desync").size(), 0u) << host.process.Output();
    EXPECT_FALSE(std::filesystem::exists(host.ReplayPath()));
    EXPECT_FALSE(std::filesystem::exists(joiner.ReplayPath()));
    // Each side compares every turn: the peer's check waits for its own when it comes first.
    const std::string everyTurn = "sync checks: " + std::to_string(host.SyncLog().size()) + " compared, 0 mismatched";
    EXPECT_EQ(LinesWith(host.process.Output(), "sync checks: "), std::vector<std::string>{everyTurn});
    EXPECT_EQ(LinesWith(joiner.process.Output(), "sync checks: "), std::vector<std::string>{everyTurn});
}

// Host and joiner on one computer share one game port: the host must hold it before the joiner starts, or the
// joiner takes it and searches only itself. The joiner then takes the next port.
TEST_F(PvpRunner, TheLanRoadPlaysARound)
{
    ASSERT_NO_FATAL_FAILURE(Play([](Player& host, Player& joiner) {
        const std::uint16_t port = OnlineTest::FreePortPair();
        const std::vector<std::string> lan = {"--game-port", std::to_string(port), "--rounds", "1"};
        if (port == 0 || !host.Start(With({"--pvp", "lan-host"}, lan)))
            return Start::Failed;
        if (!WaitForText(host, "Server started waiting for client"))
            return PortTaken(host) ? Start::PortTaken : Start::Failed;
        if (OnlineTest::HeldPort(port).IsHeld())
            return Start::PortTaken;  // the host had to take the next port
        const bool started = joiner.process.Start(VARNHOLD_BATTLE_RUNNER_PATH,
            With({TestSupport::BuiltDataRoot() + "Data", "--pvp", "lan-join", "--sync-log", joiner.SyncLogPath()},
                lan),
            true,
            {"VARNHOLD_USER_DIR=" + joiner.folder.Path(), "VARNHOLD_NET_LOCAL_ADDRESSES=127.0.0.1",
                "VARNHOLD_LAN_BROADCAST_ADDRESS=127.255.255.255"});
        return started ? Start::Started : Start::Failed;
    }));
    Player& host = *m_host;
    Player& joiner = *m_joiner;
    ExpectExitedWith(host, 0);
    ExpectExitedWith(joiner, 0);
    ASSERT_EQ(host.Rounds().size(), 1u) << host.process.Output();
    EXPECT_EQ(host.Rounds(), joiner.Rounds());
    EXPECT_EQ(host.SyncLog(), joiner.SyncLog());
    ExpectEveryTurn(host.SyncLog(), 1);
    EXPECT_EQ(host.DelayChanges(), joiner.DelayChanges());
}

TEST_F(PvpRunner, AForcedDivergenceIsADesyncAtItsTurnOnBothSides)
{
    ASSERT_NO_FATAL_FAILURE(PlayByAlias({"--rounds", "1"}, {"--desync-at-turn", "40"}));
    Player& host = *m_host;
    Player& joiner = *m_joiner;
    ExpectExitedWith(host, 0);
    ExpectExitedWith(joiner, 0);
    for (const Player* player : {&host, &joiner})
    {
        const std::string& output = player->process.Output();
        const std::vector<std::string> lines = LinesWith(output, "desync at turn ");
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "desync at turn 40"), 1) << output;
        const std::vector<std::string> found = LinesWith(output, "CNetManager: desync at turn ");
        ASSERT_FALSE(found.empty()) << output;
        EXPECT_TRUE(found[0].starts_with("CNetManager: desync at turn 40 (")) << found[0];
        EXPECT_NE(found[0].find("the replay is written and the battle paused"), std::string::npos) << found[0];
        const std::string replay = TestSupport::TempFolder::ReadFile(player->ReplayPath());
        ASSERT_GE(replay.size(), 292u + 3 * 8u);
        EXPECT_NE(std::string(replay.c_str()).find("Chal01"), std::string::npos) << replay.c_str();
        EXPECT_STREQ(replay.c_str() + 256, "0.0.1");
        EXPECT_STREQ(replay.c_str() + 272, "0.0.1");
    }
    // Up to the forced draw both sides agree; both end at the same turn, ten after it.
    const std::vector<std::string> hostLog = host.SyncLog();
    const std::vector<std::string> joinerLog = joiner.SyncLog();
    ASSERT_EQ(hostLog.size(), 51u);
    ASSERT_EQ(joinerLog.size(), 51u);
    EXPECT_EQ(std::vector<std::string>(hostLog.begin(), hostLog.begin() + 40),
        std::vector<std::string>(joinerLog.begin(), joinerLog.begin() + 40));
    EXPECT_NE(hostLog[40], joinerLog[40]);
}

TEST_F(PvpRunner, AtTenPercentLossAndTwentyMillisecondsTheStreamStaysInStep)
{
    const auto start = Clock::now();
    ASSERT_NO_FATAL_FAILURE(
        PlayByAlias({"--rounds", "3", "--max-steps", "1500", "--loss", "10", "--latency", "20"}));
    Player& host = *m_host;
    Player& joiner = *m_joiner;
    ExpectExitedWith(host, 0);
    ExpectExitedWith(joiner, 0);
    std::printf("1,500 steps at 10 %% loss and 20 ms: %.1f s\n",
        std::chrono::duration<double>(Clock::now() - start).count());
    EXPECT_EQ(host.SyncLog(), joiner.SyncLog());
    EXPECT_EQ(LinesWith(host.process.Output(), "desync").size(), 0u);
    EXPECT_EQ(LinesWith(joiner.process.Output(), "desync").size(), 0u);
    ASSERT_FALSE(host.DelayChanges().empty()) << host.process.Output();
    EXPECT_EQ(host.DelayChanges(), joiner.DelayChanges());
}
}
