// A scripted battle of demo units compared, turn by turn, with a reference recorded once and checked in
// (DeterminismReference.inc): a change of flags, compiler or library that moves one bit of the simulation fails
// here even when every run of the same build agrees with itself. A change that alters the simulation on purpose
// rewrites the reference in the same commit: run this test with VARNHOLD_WRITE_DETERMINISM_REFERENCE=<file>, put
// the text it writes between the markers of the .inc file and say why in the commit message.
#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Support/FlatGroundLevel.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitMove.h"

#include "Common/CrtRandom.h"
#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/CDataSheetManager.h"
#include "Database/LocalizedStringManager.h"
#include "Support/BattleFixtures.h"
#include "Support/DeterminismHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace
{
#include "Game/Battle/DeterminismReference.inc"

constexpr int RUN_STEPS = 720;
constexpr std::uint32_t SFMT_SEED = 20240917u;
constexpr std::uint32_t CRT_SEED = 77u;

std::string BuiltDataRoot()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return exe.parent_path().parent_path().string() + "/";
}

// The official warband against the first map's raiders on flat ground, in the fight state. Every 9 steps one unit
// (in turn over both warbands' lists) gets the next action of a fixed cycle: a fractional life loss, a stamina,
// mana or faith spend, a turn on the spot towards a direction of fractional coordinates at a fractional rate, or a
// heal; a fight (a unit given a target) runs from step 90 to step 150 and unsettles the regeneration; one unit of
// each side falls into agony, one routs and one dies. Life, stamina, mana and faith regenerate all along.
bool RunReferenceBattle(std::vector<TurnRecord>& turns)
{
    turns.clear();
    const std::string root = BuiltDataRoot();
    LocalizedStringManager texts;
    CDataSheetManager sheets;
    if (!texts.Init("en", root) || !sheets.Init(&texts, root) || sheets.GetGameDesignData() == nullptr)
    {
        ADD_FAILURE() << "no demo data under " << root << ": build the DemoData target";
        return false;
    }
    BattleContext& context = GetBattleContext();
    const BattleContext saved = context;
    context.sheets = &sheets;

    SfmtSeed(SFMT_SEED);
    Common::CrtSrand(CRT_SEED);
    FlatGroundLevel level;
    level.AddStartPoint(StartPoint(11, 1, {0.0f, 0.0f, 0.0f}, 0.0f));
    level.AddStartPoint(StartPoint(22, 2, {30.0f, 4.5f, 0.0f}, std::numbers::pi_v<float> / 2.0f));
    {
        CActorBattle battle(sheets.GetGameDesignData());
        battle.SetLevel(&level);
        battle.SetAssetRoot(root);  // the built skins time the animations wherever the tests run
        BattleInit init;
        init.warbandCount = 2;
        const char* names[] = {"CAMP_OfficialWarband.warband", "CAMP_Enemy_Map1.warband"};
        for (std::size_t i = 0; i < 2; ++i)
        {
            init.warbands[i].Set(static_cast<std::int32_t>(i), ControllerType::AI, names[i]);
        }
        if (!battle.Init(init) || !battle.ChangeState(new CStateBattleFight))
        {
            context = saved;
            ADD_FAILURE() << "the reference battle could not be built";
            return false;
        }
        std::vector<CActorUnit*> units;
        for (std::int32_t w = 0; w < 2; ++w)
        {
            const CActorWarband& warband = *battle.GetWarband(w);
            for (std::uint32_t i = 0; i < warband.NumUnits(); ++i)
            {
                if (CActorUnit* unit = warband.GetUnitByIndex(i))
                    units.push_back(unit);
            }
        }
        const CActorWarband& home = *battle.GetWarband(0);
        const CActorWarband& enemy = *battle.GetWarband(1);

        turns.push_back(RecordTurn(battle));
        const Common::Dt step(50);
        for (int s = 0; s < RUN_STEPS; ++s)
        {
            if (s % 9 == 0)
            {
                const int action = s / 9;
                CActorUnit& unit = *units[static_cast<std::size_t>(action) % units.size()];
                const float k = static_cast<float>(s % 13);
                switch (action % 6)
                {
                case 0:
                    unit.SpendLife(2.75f + 0.37f * k);
                    break;
                case 1:
                    unit.SpendStamina(4.125f + 0.21f * k);
                    break;
                case 2:
                    unit.SpendMana(3.3f + 0.13f * k);
                    unit.SpendFaith(1.9f + 0.07f * k);
                    break;
                case 3:
                case 4:
                    unit.GetMoveComponent()->RequestTurn(
                        Math::LocalVector3{0.6f - 0.17f * k, -1.3f + 0.29f * static_cast<float>(s % 5), 0.0f},
                        0.35f + 0.05f * static_cast<float>(s % 3));
                    break;
                default:
                    unit.Heal(1.45f + 0.11f * k);
                    break;
                }
            }
            if (s == 90)
                home.GetActiveUnits().At(0)->SetTarget(enemy.GetActiveUnits().At(0));
            if (s == 150)
                home.GetActiveUnits().At(0)->SetTarget(nullptr);
            if (s == 200)
                home.GetActiveUnits().At(1)->RequestAgony();
            if (s == 260)
                enemy.GetActiveUnits().At(2)->GetBattleComponent()->SetRout();
            if (s == 330)
                enemy.GetActiveUnits().At(0)->RequestDeath();
            if (s == 410)
                enemy.GetActiveUnits().At(1)->RequestAgony();

            const std::int32_t turn = battle.GetTurnNumber();
            battle.Step(step);
            if (battle.GetTurnNumber() != turn)
                turns.push_back(RecordTurn(battle));
        }
    }
    context = saved;
    return true;
}

TEST(BattleDeterminismReference, TheScriptedDemoBattleMatchesTheCheckedInReferenceAtEveryTurn)
{
    std::vector<TurnRecord> reference;
    ASSERT_TRUE(ParseTurnRecords(DETERMINISM_REFERENCE, reference)) << "the checked-in reference does not parse";
    std::vector<TurnRecord> run;
    ASSERT_TRUE(RunReferenceBattle(run));
    if (const char* path = std::getenv("VARNHOLD_WRITE_DETERMINISM_REFERENCE"))
    {
        std::ofstream(path) << FormatTurnRecords(run);
        std::printf("determinism reference of %zu turns written to %s\n", run.size(), path);
    }
    ASSERT_GT(reference.size(), 100u);
    const std::string difference = DescribeFirstDifference(reference, run);
    EXPECT_TRUE(difference.empty()) << difference;
}

// The text form reads back what it wrote, and a difference is told at its first turn with the differing fields.
TEST(BattleDeterminismReference, TheRecordsReadBackAndTheFirstDifferenceIsNamedWithItsFields)
{
    std::vector<TurnRecord> run;
    ASSERT_TRUE(RunReferenceBattle(run));
    std::vector<TurnRecord> read;
    ASSERT_TRUE(ParseTurnRecords(FormatTurnRecords(run), read));
    ASSERT_EQ(read.size(), run.size());
    for (std::size_t t = 0; t < run.size(); ++t)
    {
        EXPECT_EQ(read[t].checksum, run[t].checksum) << "turn " << t;
        EXPECT_EQ(read[t].units, run[t].units) << "turn " << t;
    }
    EXPECT_EQ(DescribeFirstDifference(run, read), "");

    std::vector<TurnRecord> changed = run;
    changed[57].checksum ^= 1u;
    changed[57].units[3].fields[4] ^= 1u;  // the last bit of the orientation's y
    const std::string text = DescribeFirstDifference(run, changed);
    EXPECT_NE(text.find("first differing turn 57 of"), std::string::npos) << text;
    EXPECT_NE(text.find("*qy="), std::string::npos) << text;
    EXPECT_EQ(text.find("*qx="), std::string::npos) << text;
}
}
