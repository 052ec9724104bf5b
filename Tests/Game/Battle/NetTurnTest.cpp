/*
 * Drives a two-warband battle in fixed steps against a network that only records, and checks what
 * leaves the battle at each turn boundary and which warband counts as local. The battle finds the
 * network through the global battle context, so each test points the context at its own recorder
 * and the fixture puts the saved context back afterwards. Remote warbands are played by handing
 * their controllers empty turns before each step. The same run is made as host, as client and
 * outside a network game, and the recorded lines are compared with those expected for that role.
 */
#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorControllerNetwork.h"
#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Battle/IBattleNetwork.h"

#include "Common/Dt.h"
#include "Database/GameDesignData.h"
#include "Support/FakeCommandUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const Common::Dt STEP(50);

// What the battle hands to the network, as lines: "send <turn> w<warband> [<type>/<owner> ...]" and "sync <turn>".
class RecordingNetwork : public IBattleNetwork
{
public:
    RecordingNetwork(bool game, bool host, std::int32_t index) : m_game(game), m_host(host), m_index(index) {}
    bool IsNetworkGame() const override { return m_game; }
    bool IsHost() const override { return m_host; }
    std::int32_t GetPlayerIndex() const override { return m_index; }
    void SendTurnCommands(std::span<const GPCommand* const> commands, std::int32_t warband,
        std::int32_t turn) override
    {
        // One line per call, even for an empty list: turn 2 of warband 0 without commands gives
        // "send 2 w0", and a command of type 6 and owner 0 adds " 6/0".
        std::string line = "send " + std::to_string(turn) + " w" + std::to_string(warband);
        for (const GPCommand* command : commands)
            line += " " + std::to_string(static_cast<int>(command->GetType())) + "/" +
                    std::to_string(command->GetOwner());
        lines.push_back(line);
    }
    void SendSyncCheck(std::int32_t turn) override { lines.push_back("sync " + std::to_string(turn)); }

    std::vector<std::string> lines;

private:
    bool m_game;
    bool m_host;
    std::int32_t m_index;
};

struct RoleCase
{
    const char* name;
    bool game;
    bool host;
    std::int32_t index;
    ControllerType first;
    ControllerType second;
    // The lines of the boundary that ends turn 0, a command of warband `pushedTo` pushed before it.
    std::int32_t pushedTo;
    // Its size is also the number of lines expected at each later boundary: 2 with one local
    // warband, 3 when both are local.
    std::vector<std::string> firstBoundary;
};

// Commands sent at the boundary of turn 0 are meant for turn 2. Without a network game the AI
// warband's list goes out too, and player index 2 matches neither warband, so an owner taken from
// the index cannot be mistaken for a warband number.
const RoleCase ROLE_CASES[] = {
    {"Host", true, true, 0, ControllerType::Human, ControllerType::Network, 0, {"send 2 w0 6/0", "sync 0"}},
    {"Client", true, false, 1, ControllerType::Network, ControllerType::Human, 1, {"send 2 w1 6/0", "sync 0"}},
    {"NoGame", false, false, 2, ControllerType::Human, ControllerType::AI, 1,
        {"send 2 w0", "send 2 w1 6/0", "sync 0"}},
};

class NetTurn : public testing::TestWithParam<RoleCase>
{
protected:
    // The tests put pointers to their local recorders in the global context, which must not
    // outlive them into another test.
    void SetUp() override { m_saved = GetBattleContext(); }
    void TearDown() override { GetBattleContext() = m_saved; }

    // Gives every network controller the turns up to the one after the current, empty, as a peer never late.
    static void Answer(CActorBattle& battle)
    {
        for (std::int32_t i = 0; i < battle.GetWarbandCount(); ++i)
        {
            auto* remote = dynamic_cast<CActorControllerNetwork*>(battle.GetWarband(i)->GetController());
            if (remote == nullptr)
                continue;
            remote->SetActive(true);
            // Turns are handed over in sequence without gaps: at turn 5 with 3 last received, it
            // gives 4, 5 and 6. A second call in the same turn adds nothing.
            while (remote->GetLastReceivedTurn() < battle.GetTurnNumber() + 1)
                remote->ReceiveTurn(remote->GetLastReceivedTurn() + 1, {});
        }
    }

    BattleContext m_saved;
    GameDesignData m_design;
};

TEST_P(NetTurn, EachBoundarySendsTheLocalListsInWarbandOrderThenTheSyncCheck)
{
    const RoleCase& c = GetParam();
    RecordingNetwork network(c.game, c.host, c.index);
    GetBattleContext().network = &network;
    CActorBattle battle(&m_design);
    BattleInit init;
    init.warbandCount = 2;
    init.warbands[0].Set(0, c.first, "");
    init.warbands[1].Set(1, c.second, "");
    ASSERT_TRUE(battle.Init(init));
    FakeCommandUnit unit(c.pushedTo, 0);

    // This step and the three below make 200 ms, after which turn 0 has ended. The command is
    // pushed in between, so it belongs to the first boundary.
    battle.Step(STEP);
    battle.GetWarband(c.pushedTo)->GetController()->PushCommand(std::make_unique<ChangeBehaviorCmd>(&unit));
    for (int i = 0; i < 3; ++i)
    {
        Answer(battle);
        battle.Step(STEP);
    }
    ASSERT_EQ(battle.GetTurnNumber(), 1);
    EXPECT_EQ(network.lines, c.firstBoundary);

    // A hundred turns never late: the tenth early sample makes the host (or a battle alone) file -1 for T + 2,
    // with its player index as the owner; the client never does.
    std::int32_t filedAt = -1;
    // Stops at the first filed change, or after 1000 steps if none comes, which is the client's
    // expected outcome. The look starts at turn 1 and so at the list of turn 3, past the command
    // pushed for turn 2.
    for (int step = 0; step < 1000 && filedAt < 0; ++step)
    {
        Answer(battle);
        // Read before the step, because the step that ends the turn also advances the number, and
        // the change is filed relative to the turn that ended.
        const std::int32_t turn = battle.GetTurnNumber();
        battle.Step(STEP);
        const TurnCommandList& own = battle.GetCommandBuffer().FindTurn(turn + 2);
        if (own.commands.Count() > 0)
        {
            filedAt = turn;
            ASSERT_EQ(own.commands.Count(), 1u);
            const auto* change = dynamic_cast<const ModNetTurnDelayCmd*>(own.commands.At(0));
            ASSERT_NE(change, nullptr);
            EXPECT_EQ(change->GetDelta(), -1);
            EXPECT_EQ(change->GetOwner(), c.index);
        }
    }
    if (c.game && !c.host)
    {
        EXPECT_EQ(filedAt, -1);
        EXPECT_EQ(battle.GetNetTurnDelay(), CActorBattle::INITIAL_TURN_DELAY);
    }
    else
        EXPECT_EQ(filedAt, 100);

    // Every boundary: one list per local warband, then the sync check of the turn it ends; never a network
    // controller's list.
    const std::size_t perBoundary = c.firstBoundary.size();
    // Whole boundaries only: a missing or extra line would shift all groups after it, and the
    // indexing below relies on full groups.
    ASSERT_EQ(network.lines.size() % perBoundary, 0u);
    for (std::size_t at = 0; at < network.lines.size(); at += perBoundary)
    {
        const std::int32_t turn = static_cast<std::int32_t>(at / perBoundary);
        EXPECT_EQ(network.lines[at + perBoundary - 1], "sync " + std::to_string(turn));
        // The last line of the group is left out, being the sync check. A search result of 0 means
        // the line begins with the expected text; the warband and commands after it are not
        // compared here.
        for (std::size_t k = 0; k + 1 < perBoundary; ++k)
            EXPECT_EQ(network.lines[at + k].rfind("send " + std::to_string(turn + 2) + " w", 0), 0u)
                << network.lines[at + k];
    }
}

INSTANTIATE_TEST_SUITE_P(CActorBattle, NetTurn, testing::ValuesIn(ROLE_CASES),
    [](const auto& info) { return std::string(info.param.name); });

// One battle is asked three times while only the context's network changes, so the answer has to
// be worked out at each call rather than fixed at Init.
TEST_F(NetTurn, TheLocalWarbandIsThePlayerIndexsInANetworkGameAndWarbandZeroOtherwise)
{
    CActorBattle battle(&m_design);
    BattleInit init;
    init.warbandCount = 2;
    init.warbands[0].Set(0, ControllerType::Network, "");
    init.warbands[1].Set(1, ControllerType::Human, "");
    ASSERT_TRUE(battle.Init(init));
    EXPECT_EQ(battle.GetLocalWarband(), battle.GetWarband(0));
    RecordingNetwork client(true, false, 1);
    GetBattleContext().network = &client;
    EXPECT_EQ(battle.GetLocalWarband(), battle.GetWarband(1));
    // Index 2 would lie beyond the two warbands, so the result shows that the index is ignored
    // outside a network game.
    RecordingNetwork alone(false, false, 2);
    GetBattleContext().network = &alone;
    EXPECT_EQ(battle.GetLocalWarband(), battle.GetWarband(0));
}
}
