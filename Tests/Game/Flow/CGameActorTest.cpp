#include "Flow/CGameActor.h"
#include "Flow/CGameSaveHost.h"
#include "Flow/CStateGame.h"

#include "Battle/BattleContext.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorScenarioCheckPoint.h"
#include "Battle/CActorWarband.h"
#include "Battle/CFowInfoHolderManager.h"
#include "Common/Dt.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveGame.h"
#include "Database/CSaveManager.h"
#include "Database/LocalizedStringManager.h"
#include "World/CFowInfo.h"
#include "World/CLevel.h"
#include "World/CLevelNodeScenario.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
const Common::Dt STEP(50);

// The demo records, a world over the built data, a game actor and a save manager wired as the game wires them.
class GameActorTest : public testing::Test
{
protected:
    GameActorTest() : m_previousWorld(GetCurrentWorld()), m_previousContext(GetBattleContext())
    {
        const std::string root = TestSupport::BuiltDataRoot();
        m_texts.Init("en", root);
        m_sheets.Init(&m_texts, root);
        m_world.SetAssetRoot(root);
        m_world.Init();
        SetCurrentWorld(&m_world);
        m_game = std::make_unique<CGameActor>(CGameActor::Services{&m_world, &m_sheets, {}});
        m_game->Init();
        m_host = std::make_unique<CGameSaveHost>(*m_game);
        m_saves = std::make_unique<CSaveManager>(m_user.Path(), &m_sheets);
        m_saves->SetHost(m_host.get());
        BattleContext& context = GetBattleContext();
        context.sheets = &m_sheets;
        context.fow = m_game->GetFowManager();
    }
    ~GameActorTest() override
    {
        m_saves->SetHost(nullptr);
        m_game.reset();
        GetBattleContext() = m_previousContext;
        SetCurrentWorld(m_previousWorld);
    }
    void SetUp() override { ASSERT_NE(m_sheets.GetGameDesignData(), nullptr) << "build the DemoData target"; }

    BattleInit FirstMapInit()
    {
        BattleInit init;
        init.warbandCount = 2;
        init.map = m_sheets.GetOrLoadMap("Map_Camp01_Ashford");
        const char* names[] = {"CAMP_OfficialWarband.warband", "CAMP_Enemy_Map1.warband"};
        for (std::size_t i = 0; i < 2; ++i)
        {
            init.warbands[i].Set(static_cast<std::int32_t>(i), i == 0 ? ControllerType::Human : ControllerType::AI, names[i]);
        }
        init.difficulty = 2;
        return init;
    }
    void LoadFirstMap() { m_world.LoadLevel(GetBattleLevelPath(m_world, FirstMapInit())); }
    void StartBattle(const BattleInit& init)
    {
        m_game->GetSetUp() = init;
        m_game->RequestBattleStart();
        m_game->Step(STEP);
    }

    TestSupport::TempFolder m_user;
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    CWorld m_world;
    CWorld* m_previousWorld;
    BattleContext m_previousContext;
    std::unique_ptr<CGameActor> m_game;
    std::unique_ptr<CGameSaveHost> m_host;
    std::unique_ptr<CSaveManager> m_saves;
};

TEST_F(GameActorTest, TheGameStartsIdleAndClearsTheRevealCirclesWhileNoBattleExists)
{
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_IDLE));
    ASSERT_NE(m_game->GetCamera(), nullptr);
    ASSERT_NE(m_game->GetFowManager(), nullptr);
    ASSERT_NE(m_game->GetControllerManager(), nullptr);
    EXPECT_EQ(m_game->GetSetUp().difficulty, 1);
    for (int step = 0; step < 3; ++step)
    {
        const CFowInfo::Circle circle[] = {{1.0f, 1.0f, 5.0f}};
        m_world.GetFowInfo().SetCircles(circle);
        m_game->Step(STEP);
        EXPECT_EQ(m_world.GetFowInfo().circleCount, 0u);
    }
}

TEST_F(GameActorTest, AStartRequestDuringPlayTakesTwoSteps)
{
    LoadFirstMap();
    StartBattle(FirstMapInit());
    ASSERT_NE(m_game->GetBattle(), nullptr);
    EXPECT_TRUE(IsPlayStateCurrent(*m_game));
    const CActorBattle* first = m_game->GetBattle();
    m_game->Step(STEP);  // the play state steps the battle
    EXPECT_EQ(first->GetStepCount(), 1);

    m_game->RequestBattleStart();
    m_game->Step(STEP);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_IDLE));
    EXPECT_EQ(m_game->GetBattle(), first);
    EXPECT_TRUE(m_game->IsBattleStartRequested());
    m_game->Step(STEP);
    EXPECT_TRUE(IsPlayStateCurrent(*m_game));
    ASSERT_NE(m_game->GetBattle(), nullptr);
    EXPECT_EQ(m_game->GetBattle()->GetStepCount(), 0);
    EXPECT_FALSE(m_game->IsBattleStartRequested());
}

TEST_F(GameActorTest, ABattleWhoseInitRefusesItsSetUpIsDeletedAndTheGameStaysIdle)
{
    CDataSheetManager empty;  // no "main.gd"
    CGameActor game(CGameActor::Services{&m_world, &empty, {}});
    game.Init();
    game.GetSetUp() = FirstMapInit();
    game.RequestBattleStart();
    game.Step(STEP);
    EXPECT_EQ(game.GetBattle(), nullptr);
    EXPECT_EQ(GetCurrentBattle(), nullptr);
    EXPECT_TRUE(game.IsCurrentKind(CStateGame::KIND_IDLE));
}

TEST_F(GameActorTest, ASavedBattleOnTheLoadedLevelStartsInPlayWithTheSavedView)
{
    LoadFirstMap();
    StartBattle(FirstMapInit());
    ASSERT_NE(m_game->GetBattle(), nullptr);
    m_game->GetCamera()->SetEye({5.0f, 6.0f, 30.0f}, false);
    m_game->GetCamera()->SetTarget({1.0f, 2.0f, 3.0f}, false);
    ASSERT_TRUE(m_saves->Save("here", "CAMP_OfficialWarband.warband"));
    m_game->GetCamera()->SetEye({0.0f, 0.0f, 50.0f}, false);

    ASSERT_TRUE(m_saves->LoadGame("here"));
    ASSERT_NE(m_game->GetPendingSave(), nullptr);
    m_game->Step(STEP);  // play is current: first idle
    m_game->Step(STEP);
    ASSERT_TRUE(IsPlayStateCurrent(*m_game));
    ASSERT_NE(m_game->GetBattle(), nullptr);
    EXPECT_TRUE(m_game->GetBattle()->IsRestoredFromSave());
    EXPECT_EQ(m_game->GetBattle()->GetDifficulty(), 2);
    EXPECT_EQ(m_game->GetCamera()->m_eye, (Math::LocalVector3{5.0f, 6.0f, 30.0f}));
    EXPECT_EQ(m_game->GetCamera()->m_target, (Math::LocalVector3{1.0f, 2.0f, 3.0f}));
}

// On the scenario map the slots and the check points' states go through the level's own scenario node: what the
// save holds comes back into the node and the new battle's check point, and the bandages are the node's gift
// (a restored battle gets none from the node) plus the stored count.
TEST_F(GameActorTest, ASavedScenarioBattleGetsBackItsSlotsAndCheckPointStatesThroughTheLevelsNode)
{
    BattleInit init = FirstMapInit();
    init.map = m_sheets.GetOrLoadMap("Map_Camp03_Sunkenkeep");
    init.warbands[1].Set(1, ControllerType::AI, "CAMP_Enemy_Map3.warband");
    m_world.LoadLevel(GetBattleLevelPath(m_world, init));
    StartBattle(init);
    CActorBattle* battle = m_game->GetBattle();
    ASSERT_NE(battle, nullptr);
    auto* scenario = dynamic_cast<CLevelNodeScenario*>(m_world.GetLevel()->GetScenarioNode());
    ASSERT_NE(scenario, nullptr);
    ASSERT_EQ(battle->GetScenarioNode(), scenario);
    ASSERT_EQ(battle->NumCheckPoints(), 1u);
    EXPECT_EQ(battle->GetWarband(0)->GetBandages(), 3);  // the node's
    EXPECT_EQ(battle->GetWarband(1)->GetBandages(), 3);
    EXPECT_EQ(battle->GetXpPerCheckPoint(), 150.0f);  // 300 over 1 + 1
    const std::int32_t slots[] = {scenario->GetSlotUnitIndex(0), scenario->GetSlotUnitIndex(1),
                                  scenario->GetSlotUnitIndex(2), scenario->GetSlotUnitIndex(3)};
    EXPECT_EQ(slots[0], 0);
    EXPECT_EQ(slots[3], 5);
    battle->GetCheckPoint(0)->SetState(false);
    ASSERT_TRUE(m_saves->Save("keep", "CAMP_OfficialWarband.warband"));

    // The node forgets the slot fill; the load brings it back.
    scenario->SetSlotUnitIndex(1, -1);
    scenario->SetSlotUnitIndex(2, -1);
    ASSERT_TRUE(m_saves->LoadGame("keep"));
    m_game->Step(STEP);
    m_game->Step(STEP);
    ASSERT_TRUE(IsPlayStateCurrent(*m_game));
    CActorBattle* loaded = m_game->GetBattle();
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->IsRestoredFromSave());
    for (std::int32_t slot = 0; slot < 4; ++slot)
        EXPECT_EQ(scenario->GetSlotUnitIndex(slot), slots[slot]) << slot;
    ASSERT_EQ(loaded->NumCheckPoints(), 1u);
    EXPECT_FALSE(loaded->GetCheckPoint(0)->IsNotPassed());
    EXPECT_EQ(loaded->GetWarband(0)->GetBandages(), 3);  // only the stored ones
    EXPECT_EQ(loaded->GetWarband(1)->GetBandages(), 0);
}

TEST_F(GameActorTest, ASavedBattleOnAnotherLevelKeepsTheSetUpAndStaysIdle)
{
    LoadFirstMap();
    StartBattle(FirstMapInit());
    ASSERT_TRUE(m_saves->Save("there", "CAMP_OfficialWarband.warband"));
    // A new game on the empty level.
    m_saves->SetHost(nullptr);
    m_game = std::make_unique<CGameActor>(CGameActor::Services{&m_world, &m_sheets, {}});
    m_game->Init();
    m_host = std::make_unique<CGameSaveHost>(*m_game);
    m_saves->SetHost(m_host.get());
    m_world.LoadLevel("");

    ASSERT_TRUE(m_saves->LoadGame("there"));
    m_game->Step(STEP);
    m_game->Step(STEP);
    EXPECT_EQ(m_game->GetBattle(), nullptr);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_IDLE));
    ASSERT_NE(m_game->GetSetUp().map, nullptr);
    EXPECT_STREQ(m_game->GetSetUp().map->GetName(), "Map_Camp01_Ashford");
    EXPECT_TRUE(m_game->GetSetUp().restoreFromSave);
    EXPECT_EQ(m_game->GetSetUp().difficulty, 2);
}

TEST(BuildModelPaths, PathsAreCutTo255Characters)
{
    ModelPaths paths;
    const std::string name(300, 'n');
    BuildModelPaths(paths, name.c_str(), true, false);
    EXPECT_EQ(std::strlen(paths.model.data()), 255u);
    EXPECT_EQ(std::strlen(paths.animation.data()), 255u);
    EXPECT_TRUE(paths.animated);
    ModelPaths effect;
    BuildModelPaths(effect, "Spark", false, true);
    EXPECT_STREQ(effect.model.data(), "3D/FX/Spark.layout");
    EXPECT_STREQ(effect.animation.data(), "");
    EXPECT_FALSE(effect.animated);
    BuildModelPaths(effect, "Ogre", true, false);
    EXPECT_STREQ(effect.model.data(), "3D/Skins/Ogre.fbx");
    EXPECT_STREQ(effect.animation.data(), "3D/Skins/Ogre.anim");
}
}

#include "Events/BattleFlowEvents.h"
#include "Events/CEventLog.h"
#include "Common/Crc32.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/GrowableByteArray.h"
#include "Database/SaveGameRecords.h"
#include "Support/RecordBytes.h"

namespace
{
using namespace RecordBytes;

class BattleSaveTest : public GameActorTest
{
protected:
    void SetUp() override
    {
        GameActorTest::SetUp();
        LoadFirstMap();
        StartBattle(FirstMapInit());
        ASSERT_NE(m_game->GetBattle(), nullptr);
        ASSERT_EQ(m_game->GetBattle()->GetScenarioNode(), nullptr);  // the first map has none
        m_game->GetCamera()->SetEye({5.0f, -6.5f, 30.0f}, false);
        m_game->GetCamera()->SetTarget({1.0f, 2.0f, 3.0f}, false);
    }
    std::string SaveFile(const std::string& name) const { return m_user / ("Profiles/Default/Saves/" + name + ".save"); }
    Bytes Block(std::int32_t warband) const
    {
        GrowableByteArray array;
        DataSheetWriteArraySerializer writer(&array);
        m_game->GetBattle()->GetWarband(warband)->SaveUnits(writer);
        return Written(array);
    }
    Bytes OfficialTagged()
    {
        GrowableByteArray array;
        DataSheetWriteArraySerializer writer(&array);
        m_sheets.WriteTagged(m_sheets.GetDataSheet<DataSheet_WarBand>("CAMP_OfficialWarband.warband"), writer,
                             SaveGameRecords::OfficialWarbandFilter());
        return Written(array);
    }
};

TEST_F(BattleSaveTest, ABattleSaveHoldsItsSectionsInPlace)
{
    ASSERT_TRUE(m_saves->Save("battle", "CAMP_OfficialWarband.warband"));
    const std::int32_t bandages = m_game->GetBattle()->GetWarband(0)->GetBandages();
    const Bytes summary = Cat({{0x01, 0x00}, Str("Map_Camp01_Ashford"), Str(""), F32(5.0f), F32(-6.5f), F32(30.0f),
                               F32(1.0f), F32(2.0f), F32(3.0f), I32(0), I32(1), I32(2), I32(3), I32(2), I32(bandages),
                               I32(0), Bytes(65536, 0xFF), I32(0), I32(0)});
    const Bytes tagged = OfficialTagged();
    const Bytes warbands = Cat({Block(0), Block(1)});
    const auto official = static_cast<std::int32_t>(28 + summary.size());
    const auto warbandsAt = static_cast<std::int32_t>(official + tagged.size());
    const auto scriptAt = static_cast<std::int32_t>(warbandsAt + warbands.size());
    Bytes expected = Cat({I32(14), I32(4), I32(official), I32(28), I32(warbandsAt), I32(scriptAt), I32(scriptAt),
                          summary, tagged, warbands});
    expected = Cat({expected, I32(static_cast<std::int32_t>(Crc32Buffer(static_cast<std::uint32_t>(expected.size()),
                                                                        expected.data())))});
    EXPECT_EQ(TestSupport::ReadBytes(SaveFile("battle")), expected);
}

TEST_F(BattleSaveTest, ALoadedBattleGetsBackItsWarbandsAndSavesTheSameAgain)
{
    CActorWarband* home = m_game->GetBattle()->GetWarband(0);
    home->SetBandages(3);
    ASSERT_TRUE(m_saves->Save("round", "CAMP_OfficialWarband.warband"));
    const Bytes savedBlock = Block(0);
    const Bytes savedImage = TestSupport::ReadBytes(SaveFile("round"));

    ASSERT_TRUE(m_saves->LoadGame("round"));
    m_game->Step(STEP);
    m_game->Step(STEP);
    ASSERT_TRUE(IsPlayStateCurrent(*m_game));
    CActorBattle* loaded = m_game->GetBattle();
    ASSERT_NE(loaded, nullptr);
    EXPECT_TRUE(loaded->IsRestoredFromSave());
    EXPECT_EQ(Block(0), savedBlock);
    EXPECT_EQ(loaded->GetDifficulty(), 2);
    // The stored bandages are added to what the new battle starts with.
    EXPECT_GE(loaded->GetWarband(0)->GetBandages(), 3);

    ASSERT_TRUE(m_saves->Save("again", "CAMP_OfficialWarband.warband"));
    const Bytes again = TestSupport::ReadBytes(SaveFile("again"));
    const auto blockAt = [](const Bytes& image)
    {
        const std::uint32_t at = image[16] | (image[17] << 8) | (image[18] << 16) | (image[19] << 24);
        return static_cast<std::ptrdiff_t>(at);
    };
    const Bytes firstBlock(savedImage.begin() + blockAt(savedImage),
                           savedImage.begin() + blockAt(savedImage) + static_cast<std::ptrdiff_t>(savedBlock.size()));
    const Bytes secondBlock(again.begin() + blockAt(again),
                            again.begin() + blockAt(again) + static_cast<std::ptrdiff_t>(savedBlock.size()));
    EXPECT_EQ(secondBlock, firstBlock);
}

TEST_F(BattleSaveTest, CraftedCountsInABattleSaveAreRefused)
{
    ASSERT_TRUE(m_saves->Save("good", "CAMP_OfficialWarband.warband"));
    const Bytes good = TestSupport::ReadBytes(SaveFile("good"));
    const std::size_t names = 28 + 2 + 4 + 18 + 4;  // the summary's flags and names
    const std::size_t scenarioCount = names + 24 + 16 + 4 + 4;
    const std::size_t fogCount = scenarioCount + 4 + 65536;
    const std::size_t idCount = fogCount + 4;
    const std::size_t warbandsAt = good[16] | (good[17] << 8) | (good[18] << 16) | (good[19] << 24);
    struct Case
    {
        const char* name;
        std::size_t at;
        std::int32_t value;
    };
    const Case cases[] = {
        {"ScenarioCount129", scenarioCount, 129},
        {"ScenarioCountNegative", scenarioCount, -1},
        {"FogCountPastTheSummary", fogCount, 1000},
        {"FogCountNegative", fogCount, -5},
        {"UnitIdsPastTheSummary", idCount, 7},
        {"WarbandCountHuge", warbandsAt, 1 << 30},
        {"BattleVersion", 4, 3},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Bytes image = good;
        const Bytes value = I32(c.value);
        std::copy(value.begin(), value.end(), image.begin() + static_cast<std::ptrdiff_t>(c.at));
        image.resize(image.size() - 4);
        image = Cat({image, I32(static_cast<std::int32_t>(Crc32Buffer(static_cast<std::uint32_t>(image.size()), image.data())))});
        TestSupport::WriteBytes(SaveFile("bad"), image);
        EXPECT_EQ(m_saves->OpenSave("bad"), nullptr);
    }
    EXPECT_NE(m_saves->OpenSave("good"), nullptr);
}

TEST_F(BattleSaveTest, SavingDuringAFightPostsCode27AndWritesNothing)
{
    CEventLog history("");
    m_game->GetBattle()->SetExploration(false);
    EXPECT_FALSE(m_saves->Save("fight", "CAMP_OfficialWarband.warband"));
    EXPECT_FALSE(std::filesystem::exists(SaveFile("fight")));
    ASSERT_EQ(history.Num(), 1);
    const auto* failed = dynamic_cast<const CEventActionFailed*>(history.At(0));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->m_code, 27);
    m_game->GetBattle()->SetExploration(true);
    EXPECT_TRUE(m_saves->Save("calm", "CAMP_OfficialWarband.warband"));
    ASSERT_EQ(history.Num(), 2);
    const auto* saved = dynamic_cast<const CEventActionFailed*>(history.At(1));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->m_code, 28);
    EXPECT_STREQ(saved->m_text, "calm");
}
}

#include "Support/BattleFixtures.h"

namespace
{
TEST_F(GameActorTest, AGalleryUnlockWritesTheCodexThroughTheBattleContext)
{
    CSaveManager* saves = m_saves.get();
    int writes = 0;
    GetBattleContext().saveCodex = [saves, &writes]()
    {
        ++writes;
        return saves->SaveCodex();
    };
    std::unique_ptr<GameDesignData> design = MakeTestDesign();
    design->m_imageUnlockChance = 100.0f;  // every draw unlocks
    DataSheet_CodexGallery* gallery = m_sheets.GetCodexGallery();
    ASSERT_NE(gallery, nullptr);
    bool anyLocked = false;
    for (std::uint32_t i = 0; i < gallery->m_images.Num(); ++i)
        anyLocked = anyLocked || !gallery->m_images.At(i).m_enable;
    ASSERT_TRUE(anyLocked);
    const std::string codex = m_user / "Profiles/Default/Saves/codex";
    ASSERT_FALSE(std::filesystem::exists(codex));
    {
        CActorBattle battle(design.get());
        battle.UnlockRandomGalleryImage();
    }
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(std::filesystem::exists(codex));
}
}
