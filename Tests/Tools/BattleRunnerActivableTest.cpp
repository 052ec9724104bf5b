// The sunken keep's chest worked by a unit in runner battles, drawn on the null device or not, with the sound
// manager over the recording fakes or without one: the bandages, the chest's sounds, and a simulation that none
// of the presentation moves.
#include "BattleRunner/BattleRunner.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorActivable.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Common/CrtRandom.h"
#include "Common/Sfmt.h"

#include "Support/LevelFixtures.h"
#include "Support/SoundRequestLog.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using TestSupport::SoundRequest;

namespace
{
constexpr std::int32_t CHEST_ID = 0;  // the scenario makes it first
constexpr std::int32_t STEPS = 240;  // the unit reaches the chest in about 170 steps, it opens 30 later

// What the simulation showed after a step: the sync checksum when a turn began in it (else 0) and the two
// generators.
struct StepState
{
    std::uint32_t turnChecksum = 0;
    std::uint32_t crtState = 0;
    std::uint64_t sfmtDraws = 0;
    bool operator==(const StepState&) const = default;
};

struct ChestRun
{
    bool ok = false;
    std::string error;
    std::vector<StepState> states;
    std::vector<SoundRequest> chestSounds;  // the requests of the "ACTIVABLE_" records
    std::int32_t startStep = -1;            // the first step after which the chest was being worked
    std::int32_t activeStep = -1;           // the first step after which it was Active
    std::int32_t bandagesBefore = 0;
    std::int32_t bandagesAfter = 0;
    bool modelled = false;
};

// The keep's battle, side 0 ordered by the test alone: after step 1 its first unit is sent to the chest.
ChestRun RunChestBattle(BattleRunner::DrawDevice draw, bool withSound)
{
    std::optional<TestSupport::SoundRequestContext> sound;
    if (withSound)
        sound.emplace();
    else
        GetBattleContext().sound = nullptr;
    ChestRun run;
    if (sound.has_value() && !sound->m_soundStarted)
    {
        run.error = "the sound manager did not start";
        return run;
    }
    BattleRunnerOptions options;
    options.dataFolder = TestSupport::BuiltDataRoot() + "Data";
    options.mapRecord = "Map_Camp03_Sunkenkeep";
    options.warbandRecords[0] = "CAMP_OfficialWarband.warband";
    options.warbandRecords[1] = "CAMP_Enemy_Map3.warband";
    options.side0Orders = false;
    options.frameMs = BattleRunnerOptions::DEFAULT_DRAW_FRAME_MS;  // frames drawn or not, as alike as can be
    options.maxSteps = STEPS;
    options.draw = draw;
    std::int32_t lastTurn = -1;
    const BattleRunnerStepHook afterStep = [&](CActorBattle& battle, std::int32_t step)
    {
        CActorActivable* chest = battle.FindActivable(CHEST_ID);
        CActorWarband& home = *battle.GetWarband(0);
        if (step == 1)
        {
            run.bandagesBefore = home.GetBandages();
            run.modelled = chest != nullptr && chest->GetModel() != nullptr;
            home.GetActiveUnits().At(0)->OrderUseObject(CHEST_ID, false);
        }
        if (chest != nullptr && run.startStep < 0 && chest->IsActivating())
            run.startStep = step;
        if (chest != nullptr && run.activeStep < 0 && chest->GetState() == ActivableState::Active)
            run.activeStep = step;
        run.bandagesAfter = home.GetBandages();
        StepState state;
        if (battle.GetTurnNumber() != lastTurn)
            state.turnChecksum = battle.ComputeSyncChecksum();
        lastTurn = battle.GetTurnNumber();
        state.crtState = Common::CrtGetState();
        state.sfmtDraws = SfmtGetDrawCount();
        run.states.push_back(state);
    };
    TestSupport::TempFolder user;
    BattleRunnerResult result;
    testing::internal::CaptureStderr();
    run.ok = RunBattle(options, user.Path(), result, run.error, afterStep);
    testing::internal::GetCapturedStderr();
    if (sound.has_value())
    {
        for (const SoundRequest& request : sound->m_sound.GetRequests())
        {
            if (request.sheet.rfind("ACTIVABLE_", 0) == 0)
                run.chestSounds.push_back(request);
        }
    }
    return run;
}

TEST(BattleRunnerActivable, AUnitOpensTheKeepsChestWithItsSoundsAndNothingDrawnOrHeardMovesTheBattle)
{
    const ChestRun plain = RunChestBattle(BattleRunner::DrawDevice::None, false);
    const ChestRun heard = RunChestBattle(BattleRunner::DrawDevice::None, true);
    const ChestRun drawn = RunChestBattle(BattleRunner::DrawDevice::Null, false);
    const ChestRun both = RunChestBattle(BattleRunner::DrawDevice::Null, true);
    for (const ChestRun* run : {&plain, &heard, &drawn, &both})
        ASSERT_TRUE(run->ok) << run->error;

    // The chest opens for the unit's warband, worked for its 1.5 s.
    ASSERT_GT(plain.startStep, 1);
    ASSERT_GT(plain.activeStep, plain.startStep);
    EXPECT_GE(plain.activeStep - plain.startStep, 30);
    EXPECT_GE(plain.bandagesAfter, plain.bandagesBefore + 2);
    EXPECT_LE(plain.bandagesAfter, plain.bandagesBefore + 4);
    EXPECT_FALSE(plain.modelled);
    EXPECT_TRUE(drawn.modelled);

    // Headless there is no model, so no transition: the prepare ticket alone, as the work starts.
    ASSERT_EQ(heard.chestSounds.size(), 1u);
    EXPECT_EQ(heard.chestSounds[0].sheet, "ACTIVABLE_Chest_01_PREPARE");
    EXPECT_EQ(heard.chestSounds[0].step, heard.startStep);
    EXPECT_EQ(heard.chestSounds[0].position, (Math::LocalVector3{-24.0f, -16.0f, 0.0f}));
    // Drawn: then the lid's opening sound in the step the chest goes Active.
    ASSERT_EQ(both.chestSounds.size(), 2u);
    EXPECT_EQ(both.chestSounds[0].sheet, "ACTIVABLE_Chest_01_PREPARE");
    EXPECT_EQ(both.chestSounds[0].step, both.startStep);
    EXPECT_EQ(both.chestSounds[1].sheet, "ACTIVABLE_Chest_01_0");
    EXPECT_EQ(both.chestSounds[1].step, both.activeStep);

    for (const ChestRun* run : {&heard, &drawn, &both})
    {
        EXPECT_EQ(run->startStep, plain.startStep);
        EXPECT_EQ(run->activeStep, plain.activeStep);
        EXPECT_EQ(run->bandagesAfter, plain.bandagesAfter);
        ASSERT_EQ(run->states.size(), plain.states.size());
        for (std::size_t i = 0; i < plain.states.size(); ++i)
            ASSERT_TRUE(run->states[i] == plain.states[i]) << "after step " << i + 1;
    }
}
}
