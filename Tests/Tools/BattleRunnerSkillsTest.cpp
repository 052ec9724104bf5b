// A demo battle in which both sides are ordered to use their skills through their warbands' controllers (no AI
// gives orders in a headless battle).
#include "SkillBattleOrders.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Common/Math/LocalVector3.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Skill.h"

#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace
{
// What the battle showed of each kind of skill while it ran.
struct SkillBattleRun
{
    bool ok = false;
    std::string error;
    BattleRunnerResult result;
    std::string eventLog;
    std::uint32_t mostSkillAreas = 0;
    std::uint32_t mostTotems = 0;
    std::uint32_t mostTraps = 0;
    std::int32_t trapLaidStep = -1;
    std::int32_t trapGoneStep = -1;
    bool chargeSeen = false;
    bool stunSeen = false;
};

SkillBattleRun RunSkillBattle(std::int32_t frameMs)
{
    const BattleRunnerOptions options = SkillBattleOrders::Options(frameMs);
    SkillBattleRun run;
    TestSupport::TempFolder user;
    auto hook = [&](CActorBattle& battle, std::int32_t step)
    {
        SkillBattleOrders::Give(battle, step);
        run.mostSkillAreas = std::max(run.mostSkillAreas, battle.GetSkillAreaCount());
        run.mostTotems = std::max(run.mostTotems, battle.GetTotemCount());
        run.mostTraps = std::max(run.mostTraps, battle.GetTrapCount());
        if (run.trapLaidStep < 0 && battle.GetTrapCount() > 0)
            run.trapLaidStep = step;
        if (run.trapLaidStep > 0 && run.trapGoneStep < 0 && battle.GetTrapCount() == 0)
            run.trapGoneStep = step;
        for (std::int32_t w = 0; w < 2; ++w)
        {
            const auto& units = battle.GetWarband(w)->GetActiveUnits();
            for (std::uint32_t i = 0; i < units.Count(); ++i)
            {
                run.chargeSeen = run.chargeSeen || units.At(i)->GetBasicComponent()->IsCharging();
                run.stunSeen = run.stunSeen || units.At(i)->IsStunned();
            }
        }
    };
    run.ok = RunBattle(options, user.Path(), run.result, run.error, hook);
    run.eventLog = TestSupport::TempFolder::ReadFile(user / "Event.log");
    return run;
}

bool Logged(const std::string& log, const char* text)
{
    return log.find(text) != std::string::npos;
}

// Skill orders to both sides on the test field: the raiders' axes launch their special, the chaplain heals the
// warden, the warden stuns a slinger, the seer freezes the ground around it, the chaplain plants a ward totem, the
// archer lays a spike trap that a raider walks into, and a raider charges the seer. Each happens, and the battle
// is the same twice and with frame updates at 16 or 33 ms.
TEST(BattleRunnerSkills, EverySkillKindHappensAndRunsAgreeWithAndWithoutFrames)
{
    const SkillBattleRun run = RunSkillBattle(0);
    ASSERT_TRUE(run.ok) << run.error;
    const std::string& log = run.eventLog;
    // No raider holds Fireburst: its axe launches it.
    EXPECT_TRUE(Logged(log, "(Unit Raider launches skill Skill_Fireburst")) << "weapon special";
    EXPECT_TRUE(Logged(log, "Effect Mending Start : Target Warden")) << "heal";
    EXPECT_TRUE(run.stunSeen) << "stun";
    EXPECT_TRUE(Logged(log, "Slinger 1 stun")) << "stun from the warden's skill";
    EXPECT_TRUE(Logged(log, "(Unit Seer launches skill Skill_FrostNova")) << "area";
    EXPECT_GE(run.mostSkillAreas, 1u) << "area";
    EXPECT_TRUE(Logged(log, "(Unit Chaplain launches skill Skill_WardTotem")) << "totem";
    EXPECT_GE(run.mostTotems, 1u) << "totem";
    EXPECT_TRUE(Logged(log, "Unit Ward totem 0 dead")) << "the totem ends";
    EXPECT_TRUE(Logged(log, "(Unit Archer launches skill Skill_SpikeTrap")) << "trap";
    ASSERT_GT(run.trapLaidStep, 0) << "trap";
    // Its timer is 60 s (1200 steps): a trap gone before then was sprung.
    ASSERT_GT(run.trapGoneStep, 0) << "trap";
    EXPECT_LT(run.trapGoneStep - run.trapLaidStep, 1200) << "the trap was not sprung";
    EXPECT_TRUE(run.chargeSeen) << "charge";
    EXPECT_TRUE(Logged(log, "Unit Raider 1 charge : Charge succeeded")) << "charge";

    const SkillBattleRun again = RunSkillBattle(0);
    ASSERT_TRUE(again.ok) << again.error;
    EXPECT_EQ(again.eventLog, log);
    EXPECT_EQ(FormatBattleRunnerResult(again.result), FormatBattleRunnerResult(run.result));
    for (std::int32_t frameMs : {16, 33})
    {
        SCOPED_TRACE(frameMs);
        const SkillBattleRun framed = RunSkillBattle(frameMs);
        ASSERT_TRUE(framed.ok) << framed.error;
        EXPECT_EQ(framed.eventLog, log);
        EXPECT_EQ(FormatBattleRunnerResult(framed.result), FormatBattleRunnerResult(run.result));
        EXPECT_EQ(framed.result.runtimeRandState, run.result.runtimeRandState);
    }
    std::printf("skill battle: %s", FormatBattleRunnerResult(run.result).c_str());
}
}
