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
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds GAME_DEADLINE{150000};

std::vector<std::string> LinesWith(const std::string& text, const std::string& part)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
    {
        if (line.find(part) != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}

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

// Waits for both, reading both outputs so that neither blocks on a full pipe; bounded.
void WaitForBoth(Player& a, Player& b)
{
    const auto until = Clock::now() + GAME_DEADLINE;
    while ((!a.exited || !b.exited) && Clock::now() < until)
    {
        if (!a.exited)
            a.exited = a.process.WaitForExit(a.status, std::chrono::milliseconds(50));
        if (!b.exited)
            b.exited = b.process.WaitForExit(b.status, std::chrono::milliseconds(50));
    }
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
    void SetUp() override
    {
        ASSERT_TRUE(m_server.Start(VARNHOLD_CONNECTIVITY_SERVER_PATH, {"--port", "0"}));
        ASSERT_TRUE(m_server.ReadListeningPort(m_serverPort)) << m_server.Output();
        m_hostPort = OnlineTest::FreePortPair();
        m_joinPort = OnlineTest::FreePortPair();
        ASSERT_NE(m_hostPort, 0);
        ASSERT_NE(m_joinPort, 0);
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

    TestSupport::ServerProcess m_server;
    std::uint16_t m_serverPort = 0;
    std::uint16_t m_hostPort = 0;
    std::uint16_t m_joinPort = 0;
};

TEST_F(PvpRunner, AHostAndAJoinerByAliasPlayTwoRoundsInStep)
{
    Player host;
    Player joiner;
    const auto start = Clock::now();
    ASSERT_TRUE(host.Start(With(Common("host", m_hostPort), {"--rounds", "2"})));
    ASSERT_TRUE(joiner.Start(With(Common("join", m_joinPort), {"--rounds", "2"})));
    WaitForBoth(host, joiner);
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
    const std::vector<std::string> compared = LinesWith(host.process.Output(), "sync checks: ");
    ASSERT_EQ(compared.size(), 1u);
    EXPECT_NE(compared[0].find(" 0 mismatched"), std::string::npos) << compared[0];
}

TEST_F(PvpRunner, TheLanRoadPlaysARound)
{
    Player host;
    Player joiner;
    const std::vector<std::string> lan = {"--game-port", std::to_string(m_hostPort), "--rounds", "1"};
    ASSERT_TRUE(host.Start(With({"--pvp", "lan-host"}, lan)));
    ASSERT_TRUE(joiner.process.Start(VARNHOLD_BATTLE_RUNNER_PATH,
        With({TestSupport::BuiltDataRoot() + "Data", "--pvp", "lan-join", "--sync-log", joiner.SyncLogPath()}, lan),
        true,
        {"VARNHOLD_USER_DIR=" + joiner.folder.Path(), "VARNHOLD_NET_LOCAL_ADDRESSES=127.0.0.1",
            "VARNHOLD_LAN_BROADCAST_ADDRESS=127.255.255.255"}));
    WaitForBoth(host, joiner);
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
    Player host;
    Player joiner;
    ASSERT_TRUE(host.Start(With(Common("host", m_hostPort), {"--rounds", "1"})));
    ASSERT_TRUE(joiner.Start(With(Common("join", m_joinPort), {"--rounds", "1", "--desync-at-turn", "40"})));
    WaitForBoth(host, joiner);
    ExpectExitedWith(host, 0);
    ExpectExitedWith(joiner, 0);
    int first = -1;
    for (const Player* player : {&host, &joiner})
    {
        const std::vector<std::string> lines = LinesWith(player->process.Output(), "desync at turn ");
        ASSERT_FALSE(lines.empty()) << player->process.Output();
        const int turn = std::stoi(lines.back().substr(lines.back().rfind(' ') + 1));
        first = first < 0 ? turn : std::min(first, turn);
        EXPECT_GE(turn, 40);
        EXPECT_NE(player->process.Output().find("the replay is written and the battle paused"), std::string::npos);
        const std::string replay = TestSupport::TempFolder::ReadFile(player->ReplayPath());
        ASSERT_GE(replay.size(), 292u + 3 * 8u);
        EXPECT_NE(std::string(replay.c_str()).find("Chal01"), std::string::npos) << replay.c_str();
        EXPECT_STREQ(replay.c_str() + 256, "0.0.1");
        EXPECT_STREQ(replay.c_str() + 272, "0.0.1");
    }
    EXPECT_EQ(first, 40);
    // Up to the forced draw both sides agree.
    const std::vector<std::string> hostLog = host.SyncLog();
    const std::vector<std::string> joinerLog = joiner.SyncLog();
    ASSERT_GE(hostLog.size(), 41u);
    ASSERT_GE(joinerLog.size(), 41u);
    EXPECT_EQ(std::vector<std::string>(hostLog.begin(), hostLog.begin() + 40),
        std::vector<std::string>(joinerLog.begin(), joinerLog.begin() + 40));
    EXPECT_NE(hostLog[40], joinerLog[40]);
}

TEST_F(PvpRunner, AtTenPercentLossAndTwentyMillisecondsTheStreamStaysInStep)
{
    Player host;
    Player joiner;
    const std::vector<std::string> soak = {"--rounds", "3", "--max-steps", "1500", "--loss", "10", "--latency", "20"};
    const auto start = Clock::now();
    ASSERT_TRUE(host.Start(With(Common("host", m_hostPort), soak)));
    ASSERT_TRUE(joiner.Start(With(Common("join", m_joinPort), soak)));
    WaitForBoth(host, joiner);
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
