/*
 * Drives a network controller through activation, received turns and resets, and checks which
 * turns it then reports ready. The table-driven test looks at readiness alone, feeding empty turns
 * through ReceiveTurn. The later tests add real commands and follow them into the turn buffer,
 * then check the state of a controller built by CreateController. Readiness needs both an active
 * controller and a turn still held, so the steps of a case depend on their order.
 */
#include "Battle/CActorControllerNetwork.h"

#include "Battle/BattleInit.h"
#include "Battle/GPCommand.h"

#include "Support/FakeCommandUnit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// One step of a controller's life: what is done to it, then which turns must be ready and which not.
struct RingStep
{
    std::string action;  // "activate", "receive N", "reset" or "" (nothing)
    std::vector<std::int32_t> ready;
    std::vector<std::int32_t> notReady;
};

struct RingCase
{
    std::string name;
    std::vector<RingStep> steps;
};

// The expected values describe a window of the three newest turns that starts out holding 0 and 1.
// Receiving 2 fills it to 0, 1, 2; receiving 3 pushes out 0, and receiving 4 pushes out 1. Turns
// are remembered while inactive but answer ready only after activation.
const RingCase RING_CASES[] = {
    {"FreshIsReadyForNothingUntilActive", {{"", {}, {0, 1, 2}}, {"activate", {0, 1}, {2, -1}}}},
    {"ThreeReceivedTurnsOverwriteTheStartingOnes",
        {{"activate", {0, 1}, {}}, {"receive 2", {0, 1, 2}, {3}}, {"receive 3", {1, 2, 3}, {0}},
            {"receive 4", {2, 3, 4}, {0, 1, 5}}}},
    {"ReceivingBeforeActiveStillWaitsForActive", {{"receive 2", {}, {0, 1, 2}}, {"activate", {0, 1, 2}, {3}}}},
    {"ResetForgetsTheRingAndDeactivates",
        {{"activate", {}, {}}, {"receive 2", {2}, {}}, {"reset", {}, {0, 1, 2}}, {"activate", {0, 1}, {2}}}},
};

class NetworkControllerRingTest : public testing::TestWithParam<RingCase>
{
};

TEST_P(NetworkControllerRingTest, AnswersWhichTurnsAreReady)
{
    CActorControllerNetwork controller;
    for (const RingStep& step : GetParam().steps)
    {
        SCOPED_TRACE(step.action);
        // An empty action matches no branch, so such a step only checks the current state. For
        // "receive 2", substr(8) skips the eight characters of the prefix and leaves "2".
        if (step.action == "activate")
            controller.SetActive(true);
        else if (step.action == "reset")
            controller.Reset();
        else if (step.action.rfind("receive ", 0) == 0)
            controller.ReceiveTurn(std::stoi(step.action.substr(8)), {});
        for (std::int32_t turn : step.ready)
            EXPECT_TRUE(controller.IsTurnReady(turn)) << "turn " << turn;
        for (std::int32_t turn : step.notReady)
            EXPECT_FALSE(controller.IsTurnReady(turn)) << "turn " << turn;
    }
}

INSTANTIATE_TEST_SUITE_P(CActorControllerNetwork, NetworkControllerRingTest, testing::ValuesIn(RING_CASES),
    [](const auto& info) { return info.param.name; });

TEST(CActorControllerNetwork, AnEmptyTurnIsReadyAndFilesNothingWhileCommandsAreFiledInOrder)
{
    CActorControllerNetwork controller;
    controller.SetActive(true);
    controller.ReceiveTurn(2, {});
    EXPECT_TRUE(controller.IsTurnReady(2));
    EXPECT_EQ(controller.GetTurnBuffer().NumTurns(), 0u);
    EXPECT_EQ(controller.GetLastReceivedTurn(), 2);

    FakeCommandUnit first(0, 1);
    FakeCommandUnit second(0, 2);
    std::vector<std::unique_ptr<GPCommand>> commands;
    commands.push_back(std::make_unique<ChangeBehaviorCmd>(&first));
    // The null entry between two commands must be skipped: three entries go in and two are filed,
    // in their order.
    commands.push_back(nullptr);
    commands.push_back(std::make_unique<ChangeBehaviorCmd>(&second));
    // Addresses are taken before the vector is moved away, since the commands can't be reached
    // through it afterwards.
    const GPCommand* firstCommand = commands[0].get();
    const GPCommand* secondCommand = commands[2].get();
    controller.ReceiveTurn(3, std::move(commands));

    const auto& filed = controller.GetTurnBuffer().FindTurn(3).commands;
    ASSERT_EQ(filed.Count(), 2u);
    EXPECT_EQ(filed.At(0), firstCommand);
    EXPECT_EQ(filed.At(1), secondCommand);
    EXPECT_EQ(controller.GetLastReceivedTurn(), 3);
}

TEST(CActorControllerNetwork, CreateControllerGivesAResetNetworkController)
{
    std::unique_ptr<CActorController> controller = CreateController(static_cast<std::int32_t>(ControllerType::Network));
    ASSERT_NE(controller, nullptr);
    auto* network = dynamic_cast<CActorControllerNetwork*>(controller.get());
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(controller->GetType(), 1);
    EXPECT_FALSE(controller->IsLocal());
    EXPECT_FALSE(network->IsActive());
    // Turns 0 and 1 count as received from the start, hence 1 here without any ReceiveTurn.
    EXPECT_EQ(network->GetLastReceivedTurn(), 1);
    network->SetActive(true);
    EXPECT_TRUE(network->IsTurnReady(1));
    EXPECT_FALSE(network->IsTurnReady(2));
}
}
