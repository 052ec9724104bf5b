// The battle runner drawing its battle on the null device: its options, its selections, its shots, and a battle
// that ends as it does undrawn.
#include "BattleRunner/BattleRunner.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/CMovableObject.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorWeaponSlot.h"
#include "Database/DataSheet_Weapon.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/CGameMotionActor.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"
#include "Rendering/RendererViews.h"
#include "Support/Image.h"
#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
BattleRunnerOptions FirstMap(std::int32_t steps)
{
    BattleRunnerOptions options;
    options.dataFolder = TestSupport::BuiltDataRoot() + "Data";
    options.mapRecord = "Map_Camp01_Ashford";
    options.warbandRecords[0] = "CAMP_OfficialWarband.warband";
    options.warbandRecords[1] = "CAMP_Enemy_Map1.warband";
    options.maxSteps = steps;
    return options;
}

bool RunQuietly(const BattleRunnerOptions& options, BattleRunnerResult& result, std::string& error,
         const BattleRunnerStepHook& hook = {})
{
    TestSupport::TempFolder user;
    testing::internal::CaptureStderr();
    const bool ran = RunBattle(options, user.Path(), result, error, hook);
    testing::internal::GetCapturedStderr();
    return ran;
}

TEST(BattleRunnerDrawArguments, DrawingTakesADeviceShotsAndSelectionsAndA33MsFrame)
{
    BattleRunnerOptions options;
    std::string error;
    const std::vector<const char*> args = {"Data", "Map_A", "W0", "W1", "--draw", "null", "--shot", "20:units.png",
                                           "--select", "0:0", "--select", "1:3", "--shot", "40:later.png"};
    ASSERT_TRUE(ParseBattleRunnerArguments(args, options, error)) << error;
    EXPECT_EQ(options.draw, BattleRunner::DrawDevice::Null);
    EXPECT_EQ(options.frameMs, 33);
    ASSERT_EQ(options.shots.size(), 2u);
    EXPECT_EQ(options.shots[0].step, 20);
    EXPECT_EQ(options.shots[0].file, "units.png");
    EXPECT_EQ(options.shots[1].file, "later.png");
    ASSERT_EQ(options.selections.size(), 2u);
    EXPECT_EQ(options.selections[1].warband, 1);
    EXPECT_EQ(options.selections[1].unit, 3);

    ASSERT_TRUE(ParseBattleRunnerArguments(std::vector<const char*>{"Data", "Map_A", "W0", "W1", "--draw", "gl",
                                                                    "--frame-ms", "16"},
                                           options, error))
        << error;
    EXPECT_EQ(options.draw, BattleRunner::DrawDevice::Gl);
    EXPECT_EQ(options.frameMs, 16);  // a given frame stays
}

// Drawn on the null device the battle ends as it does headless: the frames feed nothing back. The run leaves the
// process's renderer and device choice as it found them.
TEST(BattleRunnerDraw, ABattleDrawnOnTheNullDeviceEndsAsItDoesUndrawn)
{
    const char* deviceBefore = std::getenv("VARNHOLD_D3D9");
    const std::string before = deviceBefore != nullptr ? deviceBefore : "<unset>";
    BattleRunnerOptions options = FirstMap(60);
    BattleRunnerResult plain;
    std::string error;
    ASSERT_TRUE(RunQuietly(options, plain, error)) << error;

    options.draw = BattleRunner::DrawDevice::Null;
    options.frameMs = BattleRunnerOptions::DEFAULT_DRAW_FRAME_MS;
    BattleRunnerResult drawn;
    bool drawing = false;
    ASSERT_TRUE(RunQuietly(options, drawn, error, [&](CActorBattle&, std::int32_t step) {
        if (step == 1)
            drawing = GetCurrentRenderer() != nullptr;
    })) << error;
    EXPECT_TRUE(drawing);
    EXPECT_EQ(FormatBattleRunnerResult(drawn), FormatBattleRunnerResult(plain));
    EXPECT_EQ(drawn.runtimeRandState, plain.runtimeRandState);
    EXPECT_EQ(GetCurrentRenderer(), nullptr);
    const char* deviceAfter = std::getenv("VARNHOLD_D3D9");
    EXPECT_EQ(deviceAfter != nullptr ? deviceAfter : "<unset>", before);
}

TEST(BattleRunnerDraw, SelectedUnitsWearTheSelectedMarkerAndAnUnknownUnitIsRefused)
{
    BattleRunnerOptions options = FirstMap(2);
    options.selections.push_back({0, 0});
    BattleRunnerResult result;
    std::string error;
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    ASSERT_TRUE(RunQuietly(options, result, error, [&](CActorBattle& battle, std::int32_t step) {
        if (step != 1)
            return;
        first = battle.GetWarband(0)->GetActiveUnits().At(0)->GetMarkers();
        second = battle.GetWarband(0)->GetActiveUnits().At(1)->GetMarkers();
    })) << error;
    EXPECT_EQ(first & CMovableObject::MARKER_SELECTED, CMovableObject::MARKER_SELECTED);
    EXPECT_EQ(second & CMovableObject::MARKER_SELECTED, 0u);

    options.selections = {{1, 99}};
    EXPECT_FALSE(RunQuietly(options, result, error));
    EXPECT_NE(error.find("--select 1:99 names no unit"), std::string::npos) << error;
}

TEST(BattleRunnerDraw, AShotIsWrittenAfterItsStepAtTheRenderersSize)
{
    TestSupport::TempFolder folder;
    BattleRunnerOptions options = FirstMap(3);
    options.draw = BattleRunner::DrawDevice::Null;
    options.frameMs = BattleRunnerOptions::DEFAULT_DRAW_FRAME_MS;
    options.shots.push_back({2, folder / "units.png"});
    BattleRunnerResult result;
    std::string error;
    ASSERT_TRUE(RunQuietly(options, result, error)) << error;
    TestSupport::Image shot;
    ASSERT_TRUE(TestSupport::LoadImage(folder / "units.png", shot, error)) << error;
    EXPECT_GT(shot.width, 0);
    EXPECT_GT(shot.height, 0);

    options.shots = {{2, folder / "missing/units.png"}};  // no such folder
    EXPECT_FALSE(RunQuietly(options, result, error));
    EXPECT_NE(error.find("cannot be written"), std::string::npos) << error;
}

// The draw entries of a unit's model by name: whether each is shown (several of one name: shown if any is).
std::map<std::string, bool> EntriesShown(const CActorUnit& unit)
{
    std::map<std::string, bool> shown;
    const CGameMotionActor* model = unit.GetModel();
    CWorld* world = GetCurrentWorld();
    if (model == nullptr || model->GetLink() == nullptr || world == nullptr || world->GetOctree() == nullptr)
        return shown;
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*world->GetOctree());
    for (const QelRenderer::Node& entry : model->GetLink()->GetHead().drawEntries)
    {
        if (entry.name != nullptr)
            shown[entry.name] = shown[entry.name] || entry.IsVisible();
    }
    return shown;
}

bool HasEntryStartingWith(const std::map<std::string, bool>& entries, const char* prefix, bool shown)
{
    for (const auto& [name, visible] : entries)
    {
        if (name.rfind(prefix, 0) == 0 && visible == shown)
            return true;
    }
    return false;
}

// The official warband's swordsman holds the demo longsword in his first slot: its meshes hang on his model, shown,
// and the crossbow of his second slot hidden; his armour shows the level-1 row of the demo table (the mail, not
// the pauldrons).
TEST(BattleRunnerDraw, TheOfficialSwordsmanShowsHisSwordAndArmourAndHidesHisSecondSlot)
{
    BattleRunnerOptions options = FirstMap(8);
    options.draw = BattleRunner::DrawDevice::Null;
    options.frameMs = BattleRunnerOptions::DEFAULT_DRAW_FRAME_MS;
    BattleRunnerResult result;
    std::string error;
    std::map<std::string, bool> entries;
    bool found = false;
    ASSERT_TRUE(RunQuietly(options, result, error, [&](CActorBattle& battle, std::int32_t step) {
        if (step != options.maxSteps)
            return;
        const CActorWarband* warband = battle.GetWarband(0);
        for (std::uint32_t i = 0; i < warband->GetActiveUnits().Count(); ++i)
        {
            const CActorUnit* unit = warband->GetActiveUnits().At(i);
            const DataSheet_Weapon* primary = unit->GetWeaponSlot1()->GetPrimaryWeapon();
            if (found || primary == nullptr || std::strcmp(primary->GetName(), "Weapon_Longsword") != 0)
                continue;
            found = true;
            EXPECT_EQ(unit->GetCurrentWeaponSlot(), unit->GetWeaponSlot1());
            ASSERT_NE(unit->GetWeaponSlot1()->GetWeaponMesh(false), nullptr);
            EXPECT_STREQ(unit->GetWeaponSlot1()->GetWeaponMesh(false)->GetDesc().modelPath,
                         "3D/Skins/wpn_longsword.fbx");
            entries = EntriesShown(*unit);
        }
    })) << error;
    ASSERT_TRUE(found);
    EXPECT_TRUE(HasEntryStartingWith(entries, "WP1_", true));
    EXPECT_FALSE(HasEntryStartingWith(entries, "WP1_", false));
    EXPECT_TRUE(HasEntryStartingWith(entries, "WP2_", false));
    EXPECT_FALSE(HasEntryStartingWith(entries, "WP2_", true));
    EXPECT_TRUE(entries.at("Skin"));
    EXPECT_TRUE(entries.at("Armour_Mail"));
    EXPECT_FALSE(entries.at("Armour_Pauldrons"));
}
}
