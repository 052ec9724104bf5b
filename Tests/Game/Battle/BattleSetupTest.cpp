/*
 * Builds whole battles from the built data through SetUpBattle and checks where the units stand,
 * which level the battle uses and that equal seeds give equal runs. The DemoSetUp fixture makes
 * its own sheets and world current, and each of its tests then hands a map record to SetUp, which
 * leaves the battle in m_battle. A battle occupies the world's level, so it must be destroyed
 * before another is set up and before the world goes. The remaining tests do without the fixture:
 * one drives battles by hand over a fake level, the other reads the world's source files as text.
 */
#include "Battle/BattleContext.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorFxManager.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"

#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Map.h"
#include "Database/GameDesignData.h"
#include "Database/LocalizedStringManager.h"
#include "World/CLevel.h"
#include "World/CFxLayoutPool.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Support/BattleFixtures.h"
#include "Support/LevelFixtures.h"
#include "Support/TestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
constexpr const char* HOME = "CAMP_OfficialWarband.warband";
constexpr const char* ENEMY = "CAMP_Enemy_Map1.warband";

// The built data's records and a world over the built Data folder, both current while the fixture lives.
class DemoSetUp : public testing::Test
{
protected:
    DemoSetUp() : m_previousSheets(GetBattleContext().sheets), m_previousWorld(GetCurrentWorld())
    {
        const std::string root = TestSupport::BuiltDataRoot();
        // The result is only stored here, because googletest's ASSERT macros cannot be used in a
        // constructor; SetUp checks it.
        m_textsReady = m_texts.Init("en", root);
        m_sheets.Init(&m_texts, root);
        GetBattleContext().sheets = &m_sheets;
        m_world.SetAssetRoot(root);
        m_world.Init();
        SetCurrentWorld(&m_world);
    }
    ~DemoSetUp() override
    {
        // The battle ends first, while the world and sheets it was built on are still the current
        // ones.
        m_battle.reset();
        SetCurrentWorld(m_previousWorld);
        GetBattleContext().sheets = m_previousSheets;
    }
    // Both sides are AI controlled, so stepping the battle is enough to make it play without a
    // player's orders.
    BattleInit Init(const DataSheet_Map* map) const
    {
        BattleInit init;
        init.warbandCount = 2;
        init.map = map;
        const char* names[] = {HOME, ENEMY};
        for (std::size_t i = 0; i < 2; ++i)
        {
            init.warbands[i].Set(static_cast<std::int32_t>(i), ControllerType::AI, names[i]);
            init.warbands[i].selectedUnits = {-1, -1, -1, -1};
        }
        return init;
    }
    // Its parameter makes this a different function from googletest's own SetUp, so nothing calls
    // it automatically: each test calls it with the map it wants.
    void SetUp(const DataSheet_Map* map)
    {
        ASSERT_TRUE(m_textsReady);
        ASSERT_NE(m_sheets.GetGameDesignData(), nullptr) << "build the DemoData target";
        // SetUpBattle runs before the old m_battle is replaced, so an earlier battle has to be
        // reset first or the new one is refused with null.
        m_battle = SetUpBattle(m_world, Init(map), m_sheets.GetGameDesignData());
        ASSERT_NE(m_battle, nullptr);
    }

    // The order of these members matters. The sheets are given m_texts and the battle stands on
    // m_world's level, so each comes after what it uses and is destroyed before it.
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    CDataSheetManager* m_previousSheets;
    CWorld m_world;
    CWorld* m_previousWorld;
    std::unique_ptr<CActorBattle> m_battle;
    bool m_textsReady = false;
};

TEST_F(DemoSetUp, TheFirstCampaignMapPutsEachSideOnItsStartPointAtTheGroundHeight)
{
    const DataSheet_Map* map = m_sheets.GetOrLoadMap("Map_Camp01_Ashford");
    ASSERT_NE(map, nullptr);
    SetUp(map);
    EXPECT_STREQ(m_world.GetLevelPath(), (TestSupport::BuiltDataRoot() + "Data/3D/Levels/Camp01_Ashford.layout.xml").c_str());
    CLevel* level = m_world.GetLevel();
    ASSERT_EQ(m_battle->GetLevel(), level);
    ASSERT_NE(level->GetLevelTree(), nullptr);
    ASSERT_NE(m_world.GetFxLayoutPool(), nullptr);
    EXPECT_EQ(m_battle->GetFxManager()->GetLayoutPool(), nullptr);  // a world not drawn hands out no instances
    for (std::int32_t index = 0; index < 2; ++index)
    {
        const CActorWarband& warband = *m_battle->GetWarband(index);
        const StartPointNode& start = level->GetStartPoint(static_cast<std::uint32_t>(index));
        // Sides count from 1 and warbands from 0, so warband 0 starts at the point of side 1.
        ASSERT_EQ(start.side, index + 1);
        ASSERT_EQ(warband.GetActiveUnits().Count(), 4u);
        for (std::uint32_t i = 0; i < warband.GetActiveUnits().Count(); ++i)
        {
            SCOPED_TRACE("warband " + std::to_string(index) + " unit " + std::to_string(i));
            const Math::LocalVector3 position = warband.GetActiveUnits().At(i)->GetPosition();
            EXPECT_NEAR(position.x, start.position.x, 1e-4f);
            // The units form a row along y, 2 apart: the fourth, i = 3, stands 6 beyond the start
            // point.
            EXPECT_NEAR(position.y, start.position.y + 2.0f * static_cast<float>(i), 1e-4f);
            // The ground rises 8 units over the 128 of the map along x.
            EXPECT_NEAR(position.z, 8.0f * (position.x + 64.0f) / 128.0f, 1e-3f);
            // The formula above checks the ground itself, for instance 8 * 64 / 128 = 4 at x = 0.
            // This line checks that the unit was placed with the level's own height lookup.
            EXPECT_NEAR(position.z, level->GetHeight(position, 0.0f), 1e-5f);
        }
    }
    // No second battle while this one stands on the world's level.
    EXPECT_EQ(SetUpBattle(m_world, Init(map), m_sheets.GetGameDesignData()), nullptr);
    // The refused attempt must not have replaced the level under the running battle.
    EXPECT_EQ(m_battle->GetLevel(), m_world.GetLevel());
    // The desync replay names the world's level.
    const std::vector<std::uint8_t> replay = m_battle->BuildDesyncReplay();
    // The replay begins with the path as zero-terminated text, so the string built from the data
    // pointer stops there. At most 255 characters are expected, which matters when the build
    // folder's path is long.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(replay.data())),
              std::string(m_world.GetLevelPath()).substr(0, 255));
}

TEST_F(DemoSetUp, AMapWhoseLayoutIsMissingIsFoughtOnTheEmptyLevel)
{
    DataSheet_Map missing;
    // The path has 22 characters and a terminator, which fit in 32 bytes; a much longer name needs
    // a larger buffer.
    missing.m_levelName.reset(new char[32]);
    std::strcpy(missing.m_levelName.get(), "Data/3D/Levels/Nowhere");
    SetUp(&missing);
    ASSERT_EQ(m_battle->GetLevel(), m_world.GetLevel());
    EXPECT_EQ(m_world.GetLevel()->GetNodeCount(), 0u);
    // With no start point nodes to read, the two sides get fixed places 16 apart along x. Exact
    // comparison works because floats hold these small whole numbers exactly.
    const Math::LocalVector3 expected[2] = {{-8.0f, -8.0f, -1.0f}, {8.0f, -8.0f, -1.0f}};
    for (std::int32_t index = 0; index < 2; ++index)
    {
        const CActorWarband& warband = *m_battle->GetWarband(index);
        ASSERT_GT(warband.GetActiveUnits().Count(), 0u);
        const Math::LocalVector3 first = warband.GetActiveUnits().At(0)->GetPosition();
        EXPECT_EQ(first.x, expected[index].x);
        EXPECT_EQ(first.y, expected[index].y);
        EXPECT_EQ(first.z, expected[index].z);
    }
}

TEST_F(DemoSetUp, TheEmptyLevelBattleRunsTheSameTwiceOver2000Steps)
{
    DataSheet_Map missing;
    missing.m_levelName.reset(new char[32]);
    std::strcpy(missing.m_levelName.get(), "Data/3D/Levels/Nowhere");
    const auto run = [&] {
        // Seeding comes before the set-up, so random draws made while building the battle repeat
        // as well.
        SfmtSeed(777);
        std::vector<std::uint32_t> checksums;
        SetUp(&missing);
        const Common::Dt step(50);
        for (int i = 0; i < 2000; ++i)
        {
            // The turn number is read before the step so that a checksum is taken only when the
            // step has moved to another turn.
            const std::int32_t turn = m_battle->GetTurnNumber();
            m_battle->Step(step);
            if (m_battle->GetTurnNumber() != turn)
                checksums.push_back(m_battle->ComputeSyncChecksum());
        }
        // Without this the second run would find the level occupied and get no battle.
        m_battle.reset();
        return checksums;
    };
    const std::vector<std::uint32_t> first = run();
    const std::vector<std::uint32_t> second = run();
    // Two empty lists would also be equal, so this proves that turns really passed: over 100 turn
    // changes in 2000 steps, fewer than 20 steps each on average.
    EXPECT_GT(first.size(), 100u);
    EXPECT_EQ(first, second);
}

// A level that hands the battle a scenario node.
class ScenarioLevel final : public FlatGroundLevel
{
public:
    IScenarioNode* GetScenarioNode() const override { return scenario; }
    IScenarioNode* scenario = nullptr;
};

TEST(BattleLevel, TheBattleStartsAndEndsItsLevelAndTakesItsScenarioNode)
{
    // The battles get pointers to the nodes, the level and the design, so these are declared first
    // and outlive them.
    FakeScenarioNode fromLevel;
    FakeScenarioNode fromTest;
    ScenarioLevel level;
    level.scenario = &fromLevel;
    const GameDesignData design;
    {
        CActorBattle battle(&design);
        // The level has to be set before Init, since by the end of Init the battle has started it
        // and taken its scenario node.
        battle.SetLevel(&level);
        battle.Init(BattleInit{});
        EXPECT_EQ(battle.GetScenarioNode(), &fromLevel);
        EXPECT_TRUE(battle.IsScenarioBattle());
        EXPECT_EQ(level.battleStarts, 1);
        EXPECT_EQ(level.battleEnds, 0);
    }
    // Leaving the scope destroyed the battle, and that alone ended the level.
    EXPECT_EQ(level.battleEnds, 1);
    CActorBattle battle(&design);
    battle.SetLevel(&level);
    // A node set by hand before Init is kept; the level's own node does not replace it.
    battle.SetScenarioNode(&fromTest);
    battle.Init(BattleInit{});
    EXPECT_EQ(battle.GetScenarioNode(), &fromTest);
}

// The world lies below the battle: none of its headers may include one of the battle's.
TEST(WorldLayer, NoWorldHeaderIncludesABattleHeader)
{
    const std::filesystem::path world = std::filesystem::path(TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR)) / "Src" / "Game" / "World";
    // A wrong path stops the test here with a clear failure, where the directory iterator would
    // throw.
    ASSERT_TRUE(std::filesystem::is_directory(world));
    int headers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(world))
    {
        // Both .h and .cpp files are read and counted, from this one folder: directory_iterator
        // does not enter subfolders.
        if (entry.path().extension() != ".h" && entry.path().extension() != ".cpp")
            continue;
        ++headers;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line))
        {
            // This is a plain text search, so an include that is commented out counts too.
            EXPECT_EQ(line.find("#include \"Battle/"), std::string::npos) << entry.path() << ": " << line;
            EXPECT_EQ(line.find("#include \"Combat/"), std::string::npos) << entry.path() << ": " << line;
        }
    }
    // Guards against a scan that passes because it found almost nothing to read.
    EXPECT_GT(headers, 10);
}
}
