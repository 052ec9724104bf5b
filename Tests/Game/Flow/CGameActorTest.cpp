/*
 * Runs a game actor over the built demo data and checks how battles start, how they are saved, and
 * what a loaded save brings back. The fixtures build on each other: the base one wires world,
 * sheets, game actor, save host and save manager, and the derived ones add a running battle, a
 * script manager and unit objects. Control is driven by hand: a test requests a battle or loads a
 * save, then calls Step, and the game actor's states consume the request over the following steps.
 * World, battle context and script lists are shared outside the fixtures, so the tests rely on the
 * set-up and tear-down order kept there. Save files are checked byte by byte, and altered copies
 * get a new checksum so that the check under test is what refuses them.
 */
#include "Flow/CGameActor.h"
#include "Flow/CGameSaveHost.h"
#include "Flow/CStateGame.h"
#include "Flow/CStateGameLoading.h"

#include "Battle/BattleContext.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorScenarioCheckPoint.h"
#include "Battle/CActorTotem.h"
#include "Battle/CActorWarband.h"
#include "Battle/CFowInfoHolderManager.h"
#include "Common/Dt.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveGame.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/GrowableByteArray.h"
#include "Database/LocalizedStringManager.h"
#include "Database/SaveGameRecords.h"
#include "World/CFowInfo.h"
#include "World/CLevel.h"
#include "World/CLevelNodeScenario.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Support/LevelFixtures.h"
#include "Support/RecordBytes.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{
// One step is 50 ms. The timer test counts on it: 7 steps before a save are 0.35 s, and the
// remaining 0.65 s of a one second timer takes 13 more.
const Common::Dt STEP(50);

// The demo records, a world over the built data, a game actor and a save manager wired as the game wires them.
class GameActorTest : public testing::Test
{
protected:
    // Members are built in the order they are declared, not the order written here, so the
    // previous world is read after m_world exists but before SetCurrentWorld replaces it. Both
    // saved values go back in the destructor.
    GameActorTest() : m_previousWorld(GetCurrentWorld()), m_previousContext(GetBattleContext())
    {
        const std::string root = TestSupport::BuiltDataRoot();
        // The texts come first because the sheets are given a pointer to them, and both come
        // before the world and the game actor that work on the data.
        m_texts.Init("en", root);
        m_sheets.Init(&m_texts, root);
        m_world.SetAssetRoot(root);
        m_world.Init();
        SetCurrentWorld(&m_world);
        m_game = std::make_unique<CGameActor>(Services(&m_sheets));
        m_game->Init();
        // The host keeps to the game actor it was built with, so a test that replaces m_game must
        // build a new host too, as LoadOnANewGameOnTheEmptyLevel does.
        m_host = std::make_unique<CGameSaveHost>(*m_game);
        m_saves = std::make_unique<CSaveManager>(m_user.Path(), &m_sheets);
        m_saves->SetHost(m_host.get());
        // The context is global and taken by reference, so these writes change what battles see.
        // The fog manager belongs to the game actor, so this pointer has to be set again whenever
        // m_game is replaced.
        BattleContext& context = GetBattleContext();
        context.sheets = &m_sheets;
        context.fow = m_game->GetFowManager();
    }
    ~GameActorTest() override
    {
        // The manager lets go of the host first, since the host works on the game actor that the
        // next line destroys. The game actor goes while world and context are still this
        // fixture's, because its battle may use them during tear-down; only then do the previous
        // ones return.
        m_saves->SetHost(nullptr);
        m_game.reset();
        GetBattleContext() = m_previousContext;
        SetCurrentWorld(m_previousWorld);
    }
    // A fatal assertion cannot be used in a constructor, so the check that the data was built
    // waits until here. When it fails, the test body does not run.
    void SetUp() override { ASSERT_NE(m_sheets.GetGameDesignData(), nullptr) << "build the DemoData target"; }

    // The world and the sheets, and a renderer whose loads are always finished.
    CGameActor::Services Services(CDataSheetManager* sheets)
    {
        // The sheets are a parameter so that a test can give a game actor a manager without data.
        // With loadingFinished constantly true, the loading state never waits for a renderer, and
        // its progress depends on the number of steps alone.
        CGameActor::Services services;
        services.world = &m_world;
        services.sheets = sheets;
        services.loadingFinished = []() { return true; };
        return services;
    }

    BattleInit FirstMapInit() { return MapInit("Map_Camp01_Ashford", "CAMP_Enemy_Map1.warband"); }
    // Warband 0 is the human player's official warband and warband 1 the AI's. Tests that need
    // another map or enemy change these fields before the battle starts.
    BattleInit MapInit(const char* mapName, const char* enemy)
    {
        BattleInit init;
        init.warbandCount = 2;
        init.map = m_sheets.GetOrLoadMap(mapName);
        const char* names[] = {"CAMP_OfficialWarband.warband", enemy};
        for (std::size_t i = 0; i < 2; ++i)
        {
            init.warbands[i].Set(static_cast<std::int32_t>(i), i == 0 ? ControllerType::Human : ControllerType::AI, names[i]);
        }
        // A new game actor's set-up has difficulty 1, so a 2 found after loading on a new actor
        // can only have come from the save.
        init.difficulty = 2;
        return init;
    }
    // With the battle's level already loaded, StartBattle reaches play without passing through the
    // loading state.
    void LoadFirstMap() { m_world.LoadLevel(GetBattleLevelPath(m_world, FirstMapInit())); }
    std::string SaveFile(const std::string& name) const { return m_user / ("Profiles/Default/Saves/" + name + ".save"); }
    // The official warband as a save holds it.
    RecordBytes::Bytes OfficialTagged()
    {
        GrowableByteArray array;
        DataSheetWriteArraySerializer writer(&array);
        m_sheets.WriteTagged(m_sheets.GetDataSheet<DataSheet_WarBand>("CAMP_OfficialWarband.warband"), writer,
                             SaveGameRecords::OfficialWarbandFilter());
        return RecordBytes::Written(array);
    }
    // A new game actor on the empty level loads the save: two steps reach the loading state of its level.
    void LoadOnANewGameOnTheEmptyLevel(const char* save)
    {
        // The manager must not hold the old host while the game actor behind it is replaced. The
        // new actor then needs its fog manager in the context and a host of its own before
        // LoadGame can hand it the save.
        m_saves->SetHost(nullptr);
        m_game = std::make_unique<CGameActor>(Services(&m_sheets));
        m_game->Init();
        GetBattleContext().fow = m_game->GetFowManager();
        m_host = std::make_unique<CGameSaveHost>(*m_game);
        m_saves->SetHost(m_host.get());
        m_world.LoadLevel("");
        // A fatal assertion in a helper leaves only the helper. The test goes on after the call,
        // so tests assert the state they need themselves.
        ASSERT_TRUE(m_saves->LoadGame(save));
        m_game->Step(STEP);
        m_game->Step(STEP);
    }
    // From the main menu or play: the first step changes to the idle state, the second builds the battle.
    void StartBattle(const BattleInit& init)
    {
        // The set-up has to be in place before the steps, since the battle is built from it during
        // one of them.
        m_game->GetSetUp() = init;
        m_game->RequestBattleStart();
        m_game->Step(STEP);
        // The request flag is cleared by the step that builds the battle. An actor that was
        // already idle is therefore done after one step, and a second one here would already step
        // the new battle.
        if (m_game->IsBattleStartRequested())
            m_game->Step(STEP);
    }

    // The order of these members matters, as they are destroyed from the last to the first. The
    // save manager goes before the host it points to, the sheets outlive the world and the game
    // actor that use them, and the temporary folder goes last, after whatever was given its path.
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

TEST_F(GameActorTest, ANormalStartIsInTheMainMenuAndClearsTheRevealCirclesWhileNoBattleExists)
{
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
    ASSERT_NE(m_game->GetCamera(), nullptr);
    ASSERT_NE(m_game->GetFowManager(), nullptr);
    ASSERT_NE(m_game->GetControllerManager(), nullptr);
    EXPECT_EQ(m_game->GetSetUp().difficulty, 1);
    // The circle is put back before each step, so the three rounds show that clearing happens on
    // each step in the menu and not just on entering it.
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
    // Two steps lead from the main menu to play. The step that builds the battle does not step it,
    // which is why one more step below gives a step count of exactly 1.
    StartBattle(FirstMapInit());
    ASSERT_NE(m_game->GetBattle(), nullptr);
    EXPECT_TRUE(IsPlayStateCurrent(*m_game));
    const CActorBattle* first = m_game->GetBattle();
    m_game->Step(STEP);  // the play state steps the battle
    EXPECT_EQ(first->GetStepCount(), 1);

    m_game->RequestBattleStart();
    m_game->Step(STEP);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_IDLE));
    // The first step only leaves play. The old battle stays alive through the idle state, and the
    // request stays pending until the second step replaces the battle.
    EXPECT_EQ(m_game->GetBattle(), first);
    EXPECT_TRUE(m_game->IsBattleStartRequested());
    m_game->Step(STEP);
    EXPECT_TRUE(IsPlayStateCurrent(*m_game));
    ASSERT_NE(m_game->GetBattle(), nullptr);
    // A step count of 0 tells the new battle from the old one, which had 1. The addresses are not
    // compared because a new battle may be allocated where the old one was.
    EXPECT_EQ(m_game->GetBattle()->GetStepCount(), 0);
    EXPECT_FALSE(m_game->IsBattleStartRequested());
}

TEST_F(GameActorTest, ABattleWhoseInitRefusesItsSetUpIsDeletedAndTheGameStaysIdle)
{
    // This game actor is separate from the fixture's own and differs in its sheets, while the map
    // in its set-up still comes from the filled manager. The battle is therefore refused for its
    // design data and not for a null map.
    CDataSheetManager empty;  // no "main.gd"
    CGameActor game(Services(&empty));
    game.Init();
    game.GetSetUp() = FirstMapInit();
    game.RequestBattleStart();
    game.Step(STEP);
    game.Step(STEP);
    // The request is used up even though the battle was refused, so the actor does not try again
    // on each following step. The global current battle must be null as well, or later code would
    // reach a deleted object.
    EXPECT_FALSE(game.IsBattleStartRequested());
    EXPECT_EQ(game.GetBattle(), nullptr);
    EXPECT_EQ(GetCurrentBattle(), nullptr);
    EXPECT_TRUE(game.IsCurrentKind(CStateGame::KIND_IDLE));
}

TEST_F(GameActorTest, ASavedBattleOnTheLoadedLevelStartsInPlayWithTheSavedView)
{
    LoadFirstMap();
    StartBattle(FirstMapInit());
    ASSERT_NE(m_game->GetBattle(), nullptr);
    // Eye and target get values that differ from each other in each component, so a mix-up of the
    // two or of their axes would show after the load.
    m_game->GetCamera()->SetEye({5.0f, 6.0f, 30.0f}, false);
    m_game->GetCamera()->SetTarget({1.0f, 2.0f, 3.0f}, false);
    ASSERT_TRUE(m_saves->Save("here", "CAMP_OfficialWarband.warband"));
    // The eye is moved away after saving. Without this, the check below would pass even if the
    // load left the camera alone.
    m_game->GetCamera()->SetEye({0.0f, 0.0f, 50.0f}, false);

    ASSERT_TRUE(m_saves->LoadGame("here"));
    // LoadGame only hands the save over. The battle is rebuilt by the following steps, and until
    // then the game actor keeps the save as pending.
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
    // The set-up is changed in two places to reach the third map: the map record and the enemy's
    // warband. The level is loaded directly, so the battle starts without the loading state.
    BattleInit init = FirstMapInit();
    init.map = m_sheets.GetOrLoadMap("Map_Camp03_Sunkenkeep");
    init.warbands[1].Set(1, ControllerType::AI, "CAMP_Enemy_Map3.warband");
    m_world.LoadLevel(GetBattleLevelPath(m_world, init));
    StartBattle(init);
    CActorBattle* battle = m_game->GetBattle();
    ASSERT_NE(battle, nullptr);
    // The node belongs to the level and not to the battle. Since the load below stays on the same
    // level, this pointer is still valid after the battle has been replaced, and the restored
    // slots can be read through it.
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
    // Marks the check point as passed, the state a new battle would not have. After the load,
    // IsNotPassed must be false again on a different check point object.
    battle->GetCheckPoint(0)->SetState(false);
    ASSERT_TRUE(m_saves->Save("keep", "CAMP_OfficialWarband.warband"));

    // The node forgets the slot fill; the load brings it back.
    scenario->SetSlotUnitIndex(1, -1);
    // Slots 1 and 2 are emptied while 0 and 3 keep their fill, so the loop after the load covers
    // both overwritten and untouched slots.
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
    // Had the node given its 3 again on top of the 3 stored, this would be 6. Warband 1 shows the
    // other half: it had 3 at the save but gets none back, because the save holds only the first
    // warband's count.
    EXPECT_EQ(loaded->GetWarband(0)->GetBandages(), 3);  // only the stored ones
    EXPECT_EQ(loaded->GetWarband(1)->GetBandages(), 0);
}

TEST_F(GameActorTest, ASavedBattleOnAnotherLevelLoadsItThroughTheLoadingStateAndRestoresTheSave)
{
    LoadFirstMap();
    StartBattle(FirstMapInit());
    ASSERT_TRUE(m_saves->Save("there", "CAMP_OfficialWarband.warband"));
    LoadOnANewGameOnTheEmptyLevel("there");
    // The set-up is already filled from the save here, but the battle waits until its level is in
    // place.
    EXPECT_EQ(m_game->GetBattle(), nullptr);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_LOADING));
    ASSERT_NE(m_game->GetSetUp().map, nullptr);
    EXPECT_STREQ(m_game->GetSetUp().map->GetName(), "Map_Camp01_Ashford");
    EXPECT_TRUE(m_game->GetSetUp().restoreFromSave);
    EXPECT_EQ(m_game->GetSetUp().difficulty, 2);
    // Six steps are more than the loading state needs. The surplus only steps the finished battle,
    // and none of the checks below depends on its step count.
    for (int step = 0; step < 6; ++step)
        m_game->Step(STEP);
    EXPECT_STREQ(m_world.GetLevelPath(), GetBattleLevelPath(m_world, FirstMapInit()).c_str());
    ASSERT_NE(m_game->GetBattle(), nullptr);
    EXPECT_TRUE(m_game->GetBattle()->IsRestoredFromSave());
    EXPECT_EQ(m_game->GetBattle()->GetDifficulty(), 2);
}

// The loading state's copy of the set-up named the game actor's saved game, which a battle start request deletes.
TEST_F(GameActorTest, ASavedGameDroppedWhileItsLevelLoadsGivesTheBattleWithoutRestoreAndOneLine)
{
    LoadFirstMap();
    StartBattle(FirstMapInit());
    ASSERT_TRUE(m_saves->Save("there", "CAMP_OfficialWarband.warband"));
    LoadOnANewGameOnTheEmptyLevel("there");
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_LOADING));
    // The pointer is good only as long as the loading state is current. The phase is not read any
    // more once the step that leaves the state has run.
    const auto* loading = static_cast<const CStateGameLoading*>(m_game->GetCurrentState());
    // The limit of 4 ends the loop if the phase stops advancing, and the assertion after it then
    // reports the phase that was reached.
    for (int step = 0; step < 4 && loading->GetPhase() < 2; ++step)
        m_game->Step(STEP);
    ASSERT_EQ(loading->GetPhase(), 2);
    // The request comes at the one moment that matters: the level is loaded, the battle is not
    // built yet, and the loading state's set-up still asks for a restore from a save that this
    // call deletes.
    m_game->RequestBattleStart();
    ASSERT_EQ(m_game->GetPendingSave(), nullptr);
    // The capture starts just before the step so that the output holds only what building the
    // battle writes.
    testing::internal::CaptureStderr();
    m_game->Step(STEP);  // phase 2 builds the battle, then the request leaves the loading state
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_NE(output.find("the saved game is gone; the battle starts without restoring it"), std::string::npos)
        << output;
    ASSERT_NE(m_game->GetBattle(), nullptr);
    EXPECT_FALSE(m_game->GetBattle()->IsRestoredFromSave());
}
}

#include "Events/BattleFlowEvents.h"
#include "Events/CEventLog.h"
#include "Common/Crc32.h"

namespace
{
using namespace RecordBytes;

// Adds a running battle with a known camera on a map without scenario node, so that the content of
// a save file can be predicted byte by byte.
class BattleSaveTest : public GameActorTest
{
protected:
    // The challenge map has no scenario node, so its saves hold no script state (the summary's bytes below hold
    // the map's record name, its length where offsets are counted).
    static constexpr const char* SAVED_MAP = "Map_Chal01_Ringfield";
    void SetUp() override
    {
        GameActorTest::SetUp();
        const BattleInit init = MapInit(SAVED_MAP, "CAMP_Enemy_Map2.warband");
        m_world.LoadLevel(GetBattleLevelPath(m_world, init));
        StartBattle(init);
        ASSERT_NE(m_game->GetBattle(), nullptr);
        ASSERT_EQ(m_game->GetBattle()->GetScenarioNode(), nullptr);
        // The camera is part of the save's summary. Fixed values, one of them negative and with a
        // fraction, let the expected bytes be written down.
        m_game->GetCamera()->SetEye({5.0f, -6.5f, 30.0f}, false);
        m_game->GetCamera()->SetTarget({1.0f, 2.0f, 3.0f}, false);
    }
    // Serializes the units of the battle that is current at the call, so the same call before and
    // after a load compares the old battle's warband with the rebuilt one's.
    Bytes Block(std::int32_t warband) const
    {
        GrowableByteArray array;
        DataSheetWriteArraySerializer writer(&array);
        m_game->GetBattle()->GetWarband(warband)->SaveUnits(writer);
        return Written(array);
    }
};

TEST_F(BattleSaveTest, ABattleSaveHoldsItsSectionsInPlace)
{
    ASSERT_TRUE(m_saves->Save("battle", "CAMP_OfficialWarband.warband"));
    // The count is read from the battle because this map has no node that fixes it. The expected
    // summary must hold whatever the new battle started with.
    const std::int32_t bandages = m_game->GetBattle()->GetWarband(0)->GetBandages();
    const Bytes summary = Cat({{0x01, 0x00}, Str(SAVED_MAP), Str(""), F32(5.0f), F32(-6.5f), F32(30.0f),
                               F32(1.0f), F32(2.0f), F32(3.0f), I32(0), I32(1), I32(2), I32(3), I32(2), I32(bandages),
                               I32(0), Bytes(65536, 0xFF), I32(0), I32(0)});
    const Bytes tagged = OfficialTagged();
    const Bytes warbands = Cat({Block(0), Block(1)});
    // The header is seven 32-bit words, 28 bytes, and the summary follows it directly. Each
    // further section begins where the one before ends, so an error in one size would shift the
    // offsets of those after it.
    const auto official = static_cast<std::int32_t>(28 + summary.size());
    const auto warbandsAt = static_cast<std::int32_t>(official + tagged.size());
    const auto scriptAt = static_cast<std::int32_t>(warbandsAt + warbands.size());
    // The fourth word is the summary's offset, 28, although the official warband's offset stands
    // before it. The last two words are the start and end of the script section; equal values mean
    // that it is empty, as it is for this map.
    Bytes expected = Cat({I32(14), I32(4), I32(official), I32(28), I32(warbandsAt), I32(scriptAt), I32(scriptAt),
                          summary, tagged, warbands});
    // The checksum covers everything before it, header included, and is the last four bytes of the
    // file. The end offset in the header does not count it.
    expected = Cat({expected, I32(static_cast<std::int32_t>(Crc32Buffer(static_cast<std::uint32_t>(expected.size()),
                                                                        expected.data())))});
    EXPECT_EQ(TestSupport::ReadBytes(SaveFile("battle")), expected);
}

TEST_F(BattleSaveTest, ALoadedBattleGetsBackItsWarbandsAndSavesTheSameAgain)
{
    CActorWarband* home = m_game->GetBattle()->GetWarband(0);
    // The count is set before saving so that the stored number is known. The home pointer belongs
    // to this battle and must not be used after the load replaces it.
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
    // Block reads through m_game, so this is the rebuilt battle's warband compared with the bytes
    // taken from the old one.
    EXPECT_EQ(Block(0), savedBlock);
    EXPECT_EQ(loaded->GetDifficulty(), 2);
    // The stored bandages are added to what the new battle starts with.
    EXPECT_GE(loaded->GetWarband(0)->GetBandages(), 3);

    ASSERT_TRUE(m_saves->Save("again", "CAMP_OfficialWarband.warband"));
    const Bytes again = TestSupport::ReadBytes(SaveFile("again"));
    // Reads the header's fifth word, lowest byte first. It sits at byte 16 and holds the offset of
    // the warband section.
    const auto blockAt = [](const Bytes& image)
    {
        const std::uint32_t at = image[16] | (image[17] << 8) | (image[18] << 16) | (image[19] << 24);
        return static_cast<std::ptrdiff_t>(at);
    };
    // Only the first warband's block is compared, not the whole file. The stored bandages are
    // added to the new battle's own, so the count in the second file's summary may be larger than
    // in the first.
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
    // The offsets follow the summary's layout field by field. SAVED_MAP has 20 characters, so
    // names ends at 28 + 2 + 4 + 20 + 4 = 58.
    const std::size_t names = 28 + 2 + 4 + std::strlen(SAVED_MAP) + 4;  // the summary's flags and names
    // After the names come six floats (24 bytes), four integers (16) and two more integers (8),
    // which puts the scenario count at 58 + 48 = 106.
    const std::size_t scenarioCount = names + 24 + 16 + 4 + 4;
    // Between the scenario count and the fog count lie 65536 bytes, so the fog count is at 106 + 4
    // + 65536 = 65646 and the id count at 65650. The id count is the summary's last field, so no
    // count above 0 can be backed by data there.
    const std::size_t fogCount = scenarioCount + 4 + 65536;
    const std::size_t idCount = fogCount + 4;
    const std::size_t warbandsAt = good[16] | (good[17] << 8) | (good[18] << 16) | (good[19] << 24);
    struct Case
    {
        const char* name;
        std::size_t at;
        std::int32_t value;
    };
    // Each case changes one 32-bit value and leaves the rest of the file alone. The counts are
    // negative, above a limit, or larger than the bytes that follow them; the last case changes
    // the version word at byte 4 from 4 to 3.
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
        // The old checksum is cut off and a new one computed over the changed bytes. With the old
        // one, the file would be refused for its checksum and the count would never be examined.
        image.resize(image.size() - 4);
        image = Cat({image, I32(static_cast<std::int32_t>(Crc32Buffer(static_cast<std::uint32_t>(image.size()), image.data())))});
        TestSupport::WriteBytes(SaveFile("bad"), image);
        EXPECT_EQ(m_saves->OpenSave("bad"), nullptr);
    }
    // The untouched file still opens, so the refusals above come from the changed values and not
    // from the way the files are opened.
    EXPECT_NE(m_saves->OpenSave("good"), nullptr);
}

TEST_F(BattleSaveTest, SavingDuringAFightPostsCode27AndWritesNothing)
{
    // The log is created after the fixture has started its battle, so its first entry is the one
    // that the refused save posts.
    CEventLog history("");
    m_game->GetBattle()->SetExploration(false);
    EXPECT_FALSE(m_saves->Save("fight", "CAMP_OfficialWarband.warband"));
    EXPECT_FALSE(std::filesystem::exists(SaveFile("fight")));
    ASSERT_EQ(history.Num(), 1);
    const auto* failed = dynamic_cast<const CEventActionFailed*>(history.At(0));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->m_code, 27);
    // Back in exploration the same battle can be saved. This shows that the fight alone caused the
    // refusal, and that success is reported by the same event class with code 28 and the save's
    // name.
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
    // The battle knows no save manager and reaches it only through this callback. The lambda
    // refers to the local counter, so it is valid only within this test; the fixture's destructor
    // puts the previous context back.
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
    // The draw needs at least one locked image. With a fully unlocked gallery there would be
    // nothing to unlock, and the write expected below would have no cause.
    for (std::uint32_t i = 0; i < gallery->m_images.Num(); ++i)
        anyLocked = anyLocked || !gallery->m_images.At(i).m_enable;
    ASSERT_TRUE(anyLocked);
    const std::string codex = m_user / "Profiles/Default/Saves/codex";
    ASSERT_FALSE(std::filesystem::exists(codex));
    {
        // The battle has its own scope, so it is gone before the checks. The count of exactly 1
        // thus also covers its destruction: neither a second write nor one at the end is allowed.
        CActorBattle battle(design.get());
        battle.UnlockRandomGalleryImage();
    }
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(std::filesystem::exists(codex));
}
}

#include "Platform/Win32/Messages.h"
#include "Script/CLuaManager.h"
#include "Script/CLuaTimer.h"
#include "Script/CLuaTriggerArea.h"
#include "Script/LuaProtected.h"
#include "Script/ScriptStateStream.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/ScriptStateBytes.h"
#include "Support/TestPaths.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace
{
// The game as it runs a scenario battle on the third campaign map with its script manager: the scenario's
// scripts from the built data, the save host writing and checking the script state.
class ScriptSaveTest : public GameActorTest
{
protected:
    // The context and the save host both need the manager before SetUp starts the battle: the
    // battle runs its scripts through the context, and the host writes and checks the script
    // state. The user folder is the temporary one, so Lua.log is written there.
    ScriptSaveTest() : m_work(TestSupport::BuiltDataRoot())
    {
        ScriptServices services;
        services.userFolder = m_user.Path();
        m_lua = std::make_unique<CLuaManager>(std::move(services));
        m_lua->Init();
        GetBattleContext().scripts = m_lua.get();
        m_host->SetScripts(m_lua.get());
    }
    // This body runs before the base destructor, and m_lua is destroyed between the two. Context
    // and host must therefore drop their pointers here. The base destructor then finds m_game
    // already empty, which its own reset accepts.
    ~ScriptSaveTest() override
    {
        m_game.reset();  // its battle resets scripting while the manager lives
        GetBattleContext().scripts = nullptr;
        m_host->SetScripts(nullptr);
    }
    // The log is marked after the battle has started, so that NewLog leaves out the lines that
    // starting it may have written.
    void SetUp() override
    {
        GameActorTest::SetUp();
        BattleInit init = FirstMapInit();
        init.map = m_sheets.GetOrLoadMap("Map_Camp03_Sunkenkeep");
        init.warbands[1].Set(1, ControllerType::AI, "CAMP_Enemy_Map3.warband");
        m_world.LoadLevel(GetBattleLevelPath(m_world, init));
        StartBattle(init);
        ASSERT_NE(m_game->GetBattle(), nullptr);
        MarkLog();
    }
    // Fixed steps as the game runs them: the game actor, then the scripts.
    void Step(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            m_game->Step(STEP);
            m_lua->Update(STEP);
        }
    }
    // Loads the save and steps the game actor until the rebuilt battle plays; the scripts do not step.
    void LoadAndRebuild(const char* name)
    {
        ASSERT_TRUE(m_saves->LoadGame(name));
        m_game->Step(STEP);  // the play state goes: idle first
        m_game->Step(STEP);
        ASSERT_TRUE(IsPlayStateCurrent(*m_game));
        ASSERT_NE(m_game->GetBattle(), nullptr);
        ASSERT_TRUE(m_game->GetBattle()->IsRestoredFromSave());
    }
    std::string Log() const { return TestSupport::TempFolder::ReadFile(m_user / "Lua.log"); }
    // Returns what was added since the last MarkLog. This needs a log that only grows: substr
    // throws if the mark lies past the end of the text.
    std::string NewLog() const { return Log().substr(m_logMark); }
    void MarkLog() { m_logMark = Log().size(); }
    void Run(const std::string& text) { ASSERT_TRUE(m_lua->LoadBuffer(text.c_str(), nullptr)) << NewLog(); }
    // The result of "return tostring(<expression>)".
    std::string Eval(const std::string& expression)
    {
        std::string text;
        // A compile error is raised again with lua_error and, like a run-time error, ends at
        // RunProtected. The result is then an empty string and a failed expectation that names the
        // expression.
        const bool ran = RunProtected(m_lua->GetState(),
                                      [&](lua_State* state)
                                      {
                                          const std::string chunk = "return tostring(" + expression + ")";
                                          if (luaL_loadstring(state, chunk.c_str()) != 0)
                                              lua_error(state);
                                          lua_call(state, 0, 1);
                                          // Lua owns this string, and the pointer is good only
                                          // while the value stays on the stack, so it is copied at
                                          // once.
                                          const char* value = lua_tostring(state, -1);
                                          text = value != nullptr ? value : "nil";
                                      });
        EXPECT_TRUE(ran) << expression;
        return text;
    }
    // Everything reachable from the globals, one line per entry in key order: tables by content at their first
    // path and by that path after, script objects by their class and dump, functions as "function". Leaves no
    // global behind.
    std::string CanonicalGlobals()
    {
        // The seen table maps a table to the first path that reached it. A later visit prints "=>"
        // and that path, so cycles end and shared tables differ from equal copies. Keys are sorted
        // by type and text, since Lua's own order is not defined. Numbers use 17 digits, which
        // tells two doubles apart, and NaN is spelled out because it does not equal itself. Script
        // objects are known by the userdata at index 0 and __persist in their metatable, and are
        // compared by their dump.
        return Eval(R"((function()
            local seen, lines = {}, {}
            local function text(v)
                if type(v) == 'string' then return string.format('%q', v) end
                if type(v) == 'number' then return v ~= v and 'nan' or string.format('%.17g', v) end
                if type(v) == 'table' then return seen[v] or 'table' end
                if type(v) == 'boolean' then return tostring(v) end
                return type(v)
            end
            local walk
            local function value(path, v)
                if type(v) ~= 'table' then lines[#lines + 1] = path .. ' = ' .. text(v) return end
                if seen[v] then lines[#lines + 1] = path .. ' => ' .. seen[v] return end
                local meta = getmetatable(v)
                if type(rawget(v, 0)) == 'userdata' and meta ~= nil and rawget(meta, '__persist') then
                    seen[v] = path
                    lines[#lines + 1] = path .. ' = object ' .. tostring(v)
                    walk(path .. '<dump>', v:dump())
                    return
                end
                lines[#lines + 1] = path .. ' = {}'
                walk(path, v)
                if meta ~= nil then value(path .. '<meta>', meta) end
            end
            walk = function(path, t)
                seen[t] = seen[t] or path
                local keys = {}
                for k in next, t do keys[#keys + 1] = k end
                table.sort(keys, function(a, b)
                    local ta, tb = type(a) .. text(a), type(b) .. text(b)
                    return ta < tb
                end)
                for _, k in ipairs(keys) do value(path .. '[' .. text(k) .. ']', rawget(t, k)) end
            end
            walk('_G', _G)
            return table.concat(lines, '\n')
        end)())");
    }
    // Code 28 is the event of a successful save. The search goes through the whole log because
    // other events may be posted around it.
    bool SavedEventPosted(const CEventLog& history) const
    {
        for (std::int32_t i = 0; i < history.Num(); ++i)
        {
            const auto* failed = dynamic_cast<const CEventActionFailed*>(history.At(i));
            if (failed != nullptr && failed->m_code == 28)
                return true;
        }
        return false;
    }

    // The working folder is declared before the manager, so it is set up first and given back
    // last, after the manager has been destroyed.
    TestSupport::ScopedWorkingFolder m_work;
    std::unique_ptr<CLuaManager> m_lua;
    std::size_t m_logMark = 0;
};

// Removes the lines equal to the given one and joins the others without a newline at the end: "a",
// "b", "c" without "b" gives "a\nc". That is the form table.concat gives the globals, so the two
// can be compared directly.
std::string WithoutLine(const std::string& text, const std::string& line)
{
    std::istringstream lines(text);
    std::string out;
    std::string current;
    while (std::getline(lines, current))
    {
        if (current != line)
            out += (out.empty() ? "" : "\n") + current;
    }
    return out;
}

TEST_F(ScriptSaveTest, TheScenariosScriptStateComesBackWithTheRestoredBattle)
{
    // Seven steps put the exploration timer at 0.35 s. The save then holds a timer in the middle
    // of its second, which a timer started anew would not match.
    Step(7);
    ASSERT_TRUE(m_game->GetBattle()->IsSaveAllowed());  // exploring
    ASSERT_EQ(Eval("ExplorationSeconds"), "0");
    ASSERT_EQ(Eval("OuterGate.entered"), "0");
    // Taken before saving, so that a change made to the globals by the save itself would also show
    // up in the comparison after the load.
    const std::string saved = CanonicalGlobals();
    ASSERT_TRUE(m_saves->Save("ScriptState", "CAMP_OfficialWarband.warband")) << NewLog();

    MarkLog();
    LoadAndRebuild("ScriptState");
    const std::string loaded = CanonicalGlobals();
    // The one function InitScenarioInternal made on the fly has no name in the file and comes back as nil.
    EXPECT_EQ(NewLog(), "Load script state: no script function 'Objectives.describe'\n");
    EXPECT_EQ(loaded, WithoutLine(saved, "_G[\"Objectives\"][\"describe\"] = function"));
    // Guards the check before it. If the function's line were not in the saved text, WithoutLine
    // would remove nothing and the loss of that function would go unnoticed.
    EXPECT_NE(loaded, saved);
    EXPECT_EQ(Eval("ScenarioInitCount"), "1");
    // InitScenarioInternal did not make its timers again: exploration, briefing and guards were started.
    EXPECT_EQ(LuaTimerList().Count(), 3u);
    EXPECT_EQ(LuaTriggerAreaList().Count(), 2u);  // the outer gate and the keep's gate
    // Names in the loaded state must lead to the very functions and tables that the level's script
    // defined. Copies with equal content would pass the text comparison but fail rawequal.
    EXPECT_EQ(Eval("rawequal(ExplorationTimer:dump().TRefFunc, OnExplorationSecond) and "
                   "rawequal(OuterGateArea:dump().TAEnterFunc, OnGateEntered) and "
                   "rawequal(OuterGateArea:dump().TAEnterObj, OuterGate) and rawequal(Objectives.all, Objectives)"),
              "true");
    EXPECT_EQ(Eval("KeepWatcher:Report()"), "keep is idle");
    // Saved before the scripts step, so this second file should hold the same state as the globals
    // just compared. It is loaded at the end of the test.
    ASSERT_TRUE(m_saves->Save("ScriptStateAgain", "CAMP_OfficialWarband.warband")) << NewLog();

    // The area was active with the warband inside: its first examination calls the enter callback for them.
    Step(1);
    const std::string inside = Eval("#OuterGateArea:GetUnitsInArea()");
    EXPECT_NE(inside, "0");
    EXPECT_EQ(Eval("OuterGate.entered"), inside);
    // The exploration timer had 0.35 s of its second; it fires at the 13th fighting step, as it would have.
    Step(11);
    EXPECT_EQ(Eval("ExplorationSeconds"), "0");
    Step(1);
    EXPECT_EQ(Eval("ExplorationSeconds"), "1");
    EXPECT_EQ(Eval("ReinforcementCalls"), "0");
    EXPECT_EQ(Eval("ReinforcementTimer:dump().Started"), "false");

    MarkLog();
    LoadAndRebuild("ScriptStateAgain");
    // The second load must reproduce the first exactly, and without a log line: the function that
    // could not be named is already nil in this file, so nothing more is lost.
    EXPECT_EQ(CanonicalGlobals(), loaded);
    EXPECT_EQ(NewLog(), "");
}

TEST_F(ScriptSaveTest, AScriptStateThatCannotBeSavedRefusesTheSaveAndKeepsTheFileOfThatName)
{
    ASSERT_TRUE(m_saves->Save("Kept", "CAMP_OfficialWarband.warband"));
    const std::vector<std::uint8_t> kept = TestSupport::ReadBytes(SaveFile("Kept"));
    // The script makes one table and then nests another for each i from 2 to the number given, so
    // Chain(200) makes 200 tables. The table of globals around them is the 201st level.
    const std::string chain = "local t = {}; Refused = t; for i = 2, %d do t.next = {}; t = t.next end";
    const auto Chain = [&](int tables)
    {
        char text[128];
        std::snprintf(text, sizeof(text), chain.c_str(), tables);
        return std::string(text);
    };
    const struct
    {
        const char* name;
        std::string script;
        const char* cause;
    } cases[] = {
        {"Coroutine", "Refused = coroutine.create(function() end)", "Attempt to persist a coroutine"},
        {"TimerWithAnAnonymousCallback", "Refused = Timer(1, function() end)",
         "Attempt to persist an unnamed script function"},
        {"BuiltInInATable", "Refused = {print}", "Attempt to persist a C function"},
        {"Userdata", "Refused = newproxy()", "Type not literally persistable by default"},
        {"TablesNested201Deep", Chain(200), "Script state nested too deep"},
    };
    // Each case gets its own log mark and event log, so that a cause or a success event left by an
    // earlier case cannot satisfy the checks.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Run(c.script);
        MarkLog();
        CEventLog history("");
        EXPECT_FALSE(m_saves->Save("Kept", "CAMP_OfficialWarband.warband"));
        EXPECT_NE(NewLog().find(std::string("error saving script state: ") + c.cause), std::string::npos) << NewLog();
        // The file of that name must be unchanged to the byte. The state therefore has to be
        // serialized in full before the old file is touched.
        EXPECT_EQ(TestSupport::ReadBytes(SaveFile("Kept")), kept);
        EXPECT_FALSE(SavedEventPosted(history));
        // Clears the value so that the next case is refused for its own content and not for what
        // this one left in the globals.
        Run("Refused = nil");
    }
    // One table fewer than in the refused case gives a depth of 200, which is still accepted. The
    // two together pin the limit.
    Run(Chain(199));
    EXPECT_TRUE(m_saves->Save("Deep", "CAMP_OfficialWarband.warband")) << NewLog();
}

TEST_F(ScriptSaveTest, CraftedScriptSectionsAreRefusedByOpenSaveAndChangeNothing)
{
    using namespace ScriptStateBytes;
    ASSERT_TRUE(m_saves->Save("Good", "CAMP_OfficialWarband.warband"));
    const Bytes good = TestSupport::ReadBytes(SaveFile("Good"));
    // Reads one 32-bit word of the header by its index, lowest byte first.
    const auto Word = [&](std::size_t index)
    {
        const std::size_t at = index * 4;
        return static_cast<std::size_t>(good[at] | good[at + 1] << 8 | good[at + 2] << 16 | good[at + 3] << 24);
    };
    const Bytes head(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(Word(CSaveGame::WORD_SCRIPT)));
    // Puts the section behind the unchanged head. The end offset at byte 24 is set first and the
    // checksum computed after it, since the checksum covers that word; the end offset in turn
    // leaves the checksum out.
    const auto WithSection = [&](const Bytes& section)
    {
        Bytes image = Cat({head, section});
        const Bytes end = I32(static_cast<std::int32_t>(image.size()));
        std::copy(end.begin(), end.end(), image.begin() + 24);
        return Cat({image, I32(static_cast<std::int32_t>(
                               Crc32Buffer(static_cast<std::uint32_t>(image.size()), image.data())))});
    };
    // First-time values are numbered in the order they are written. The root table is 1 and this
    // key is 2, so the value of a sound pair has number 3.
    const Bytes x = Text(2, "x");
    Bytes nested;
    Bytes nestedEnd;
    // Each level opens a table without metatable under the key "x", referring to value 2 instead
    // of writing the text again. The tables take the numbers 3 to 10002, so the innermost value is
    // 10003, and nestedEnd holds one closing nil for each open table. The numbering is correct,
    // which leaves the depth as the reason for refusal.
    for (std::int32_t n = 3; n < 3 + 10000; ++n)
    {
        const Bytes level = Cat({First(n, 5), I32(0), Nil(), Ref(2)});
        nested.insert(nested.end(), level.begin(), level.end());
        const Bytes end = Nil();
        nestedEnd.insert(nestedEnd.end(), end.begin(), end.end());
    }
    const Bytes valid = Root(Cat({x, Real(3, 1.0)}));
    // Most names say what is wrong with the section. The cases cover kinds of value that a save
    // must not bring in, such as closures and threads, numbering that does not follow the counter,
    // lengths past the end, and names or classes that cannot be resolved.
    const struct
    {
        const char* name;
        Bytes section;
    } cases[] = {
        {"Closure", Root(Cat({x, First(3, 6), Bytes{0}, First(4, 9), I32(0), I32(0), I32(1), I32(0x1E)}))},
        {"Prototype", Root(Cat({x, First(3, 9), I32(0), I32(0), I32(1), I32(0x1E)}))},
        {"Upvalue", Root(Cat({x, First(3, 10), Nil()}))},
        {"Thread", Root(Cat({x, First(3, 8), I32(0), I32(0)}))},
        {"LightUserdata", Root(Cat({x, First(3, 2), I32(0x1000)}))},
        {"LiteralUserdata", Root(Cat({x, First(3, 7), I32(0), I32(4), I32(7), Nil()}))},
        {"SpecialUserdata", Root(Cat({x, First(3, 7), I32(1), Nil()}))},
        {"Tag11", Root(Cat({x, First(3, 11), I32(0)}))},
        {"ReferenceAheadOfTheCounter", Root(Cat({x, Ref(9)}))},
        {"FirstTimeNumberSkippingOne", Root(Cat({x, Real(4, 1.0)}))},
        {"StringLongerThanTheSection", Root(Cat({x, First(3, 4), I32(1000), Bytes{'a', 'b'}}))},
        {"TenThousandNestedTables", Root(Cat({x, nested, Real(10003, 1.0), nestedEnd}))},
        {"ClassFoo", Root(Cat({x, First(3, 5), I32(1), Text(4, "Foo"), Table(5, {})}))},
        {"NumberAsDump", Root(Cat({x, First(3, 5), I32(1), Text(4, "Timer"), Real(5, 1.0)}))},
        {"PermanentKeyedByATable", Root(Cat({x, First(3, 101), Table(4, {})}))},
        {"PathWithAnEmptyStep", Root(Cat({x, First(3, 101), Text(4, "a..b")}))},
        {"PathWithAHyphen", Root(Cat({x, First(3, 101), Text(4, "a.b-c")}))},
        {"RootWithAMetatable", Cat({First(1, 5), I32(0), Table(2, {}), Nil()})},
        {"NaNKey", Root(Cat({Ref(-1), Real(2, 1.0)}))},
        {"TrailingBytes", Cat({valid, I32(0)})},
    };
    // The sound section goes through the same frame first. If the offsets or the checksum were
    // built wrongly, the crafted cases would be refused for that and prove nothing.
    TestSupport::WriteBytes(SaveFile("Bad"), WithSection(valid));
    ASSERT_NE(m_saves->OpenSave("Bad"), nullptr);  // the frame around the sections is sound

    CActorBattle* battle = m_game->GetBattle();
    // Battle, step count and official record are noted before the refused loads and compared at
    // the end, since a refusal must leave the running game as it was.
    const std::int32_t steps = battle->GetStepCount();
    const Bytes official = OfficialTagged();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestSupport::WriteBytes(SaveFile("Bad"), WithSection(c.section));
        testing::internal::CaptureStderr();
        EXPECT_EQ(m_saves->OpenSave("Bad"), nullptr);
        const std::string lines = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
        // With a search start of 0, rfind finds the text only at the very beginning, so the one
        // line allowed must start with this message.
        EXPECT_EQ(lines.rfind("Script state refused at byte ", 0), 0u) << lines;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(m_saves->LoadGame("Bad"));
        testing::internal::GetCapturedStderr();
    }
    // Every proper prefix of a sound section, through the check that opening a save runs.
    Run("Probe = {1.5, 'ab', {x = true}, 0/0}; Probe.me = Probe; Probe.timer = Timer(1)");
    Bytes section;
    // Write takes its input from the Lua stack: an empty table below, and above it the table that
    // holds Probe under its name. Probe has numbers, a string, a NaN, a nested table, a reference
    // to itself and a timer object, so the cuts below fall into many kinds of value.
    ASSERT_TRUE(RunProtected(m_lua->GetState(),
                             [&](lua_State* state)
                             {
                                 lua_newtable(state);
                                 lua_newtable(state);
                                 lua_getglobal(state, "Probe");
                                 lua_setfield(state, -2, "Probe");
                                 ScriptStateStream::Write(state, section);
                             }));
    // The uncut section must be accepted, or the refusals of its prefixes would mean nothing.
    ASSERT_NE(CSaveGame::FromImage("Prefix", WithSection(section), m_host.get()), nullptr);
    testing::internal::CaptureStderr();
    // Length 0 is not tried, because an empty script section is valid: it is what a battle without
    // script state saves.
    for (std::size_t length = 1; length < section.size(); ++length)
    {
        const Bytes prefix(section.begin(), section.begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_EQ(CSaveGame::FromImage("Prefix", WithSection(prefix), m_host.get()), nullptr) << length;
    }
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(m_game->GetBattle(), battle);
    EXPECT_EQ(battle->GetStepCount(), steps);
    EXPECT_EQ(m_game->GetPendingSave(), nullptr);
    EXPECT_EQ(OfficialTagged(), official);
}

TEST_F(ScriptSaveTest, ASavedTimerThatNamesABuiltInLoadsWithoutFunction)
{
    using namespace ScriptStateBytes;
    Win32::MSG message = {};
    // Empties the thread's message queue, so that a message found at the end of the test can only
    // come from the steps in between.
    while (Win32::PeekMessageA(&message, 0, 0, 0, Win32::PM_REMOVE))
    {
    }
    // The dump describes a started timer with interval 0 whose callback is named as QuitGame. Its
    // keys and values continue the numbering at 6, after the dump table itself, which is 5.
    const Bytes dump = Table(5, Cat({Text(6, "TRefFunc"), First(7, 101),
                                     Real(8, ScriptStateStream::GlobalNameKey("QuitGame")),
                                     Text(9, "Started"), Boolean(10, true), Text(11, "Interval"), Real(12, 0.0)}));
    const Bytes section = Root(Cat({Text(2, "Crafted"), First(3, 5), I32(1), Text(4, "Timer"), dump}));
    // The section is well formed and passes the check that opening a save runs. Refusing the
    // function is left to the load, where names are resolved.
    ASSERT_TRUE(ScriptStateStream::Check(section));
    const std::uint32_t timers = LuaTimerList().Count();
    MarkLog();
    ASSERT_TRUE(m_lua->Load(section.data(), section.size()));
    EXPECT_EQ(NewLog(), "Load script state: built-in function 'QuitGame' refused\n");
    // Only the function is refused. The timer itself is still made and listed, with nil as its
    // callback.
    EXPECT_EQ(LuaTimerList().Count(), timers + 1);
    EXPECT_EQ(Eval("tostring(Crafted) .. ' ' .. tostring(Crafted:dump().TRefFunc)"), "Timer nil");
    // The timer is started and has no interval to wait for, so 40 steps give it ample time to
    // fire. Had it kept its function, a message would be waiting in the queue.
    Step(40);
    EXPECT_FALSE(Win32::PeekMessageA(&message, 0, 0, 0, Win32::PM_REMOVE));
}

// The coroutine library's functions were keyed by their short names, so a root entry "yield" holding the key of
// "yield" passed for that function's own global; a library table passed under any name, and a name with a zero
// byte for the name before it. Each entry loads as nil with one line; the rest of the save loads.
TEST_F(ScriptSaveTest, BuiltInsAndLibrariesUnderOtherNamesLoadAsNil)
{
    using namespace ScriptStateBytes;
    using ScriptStateStream::GlobalNameKey;
    const char* const coroutines[] = {"yield", "wrap", "status", "create", "resume", "running"};
    Bytes pairs;
    // Number 1 belongs to the root table that Root puts around the pairs.
    std::int32_t number = 2;
    // Appends one pair and uses three numbers: the entry's name, the reference to a permanent
    // value and that reference's key. The lambda advances number itself, so calls must come in the
    // order in which the pairs are to stand.
    auto permanent = [&](const std::string& name, const std::string& keyName) {
        const Bytes pair = Cat({Text(number, name), First(number + 1, 101),
                                Real(number + 2, GlobalNameKey(keyName.c_str()))});
        number += 3;
        pairs.insert(pairs.end(), pair.begin(), pair.end());
    };
    // First the short names hold keys made from the short names, which no built-in has. Then names
    // such as "yield2" hold the valid key of "coroutine.yield", which is a real built-in under a
    // name that is not its own.
    for (const char* name : coroutines)
        permanent(name, name);
    for (const char* name : coroutines)
        permanent(std::string(name) + "2", std::string("coroutine.") + name);
    permanent("print2", "debug");
    // The length is given because the text has a zero byte in it. Built from the literal alone,
    // the string would end after "print" and be an ordinary name.
    permanent(std::string("print\0x", 7), "print");
    // An ordinary value behind the refused entries shows that reading goes on after them. Fourteen
    // entries of three numbers each have been used by then, so it is numbered 44 and 45.
    const Bytes kept = Cat({Text(number, "Kept"), Real(number + 1, 7.0)});
    pairs.insert(pairs.end(), kept.begin(), kept.end());
    number += 2;
    permanent("coroutine", "coroutine");  // its own global: taken
    permanent("print", "print");
    const Bytes section = Root(pairs);
    ASSERT_TRUE(ScriptStateStream::Check(section));
    Run("Kept = nil");
    MarkLog();
    ASSERT_TRUE(m_lua->Load(section.data(), section.size()));
    const std::string log = NewLog();
    // Six short names, six names ending in 2, one library and one name with a zero byte make 14
    // lines. Kept, coroutine and print are accepted and add none.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 14) << log;
    for (const char* name : coroutines)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(Eval(std::string("tostring(") + name + ") .. ' ' .. tostring(" + name + "2)"), "nil nil");
        EXPECT_NE(log.find(std::string("built-in function 'coroutine.") + name + "' refused\n"), std::string::npos)
            << log;
    }
    EXPECT_NE(log.find("Load script state: no built-in of key "), std::string::npos) << log;
    EXPECT_NE(log.find("Load script state: built-in library 'debug' refused\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Load script state: global 'print' with a zero byte in its name refused\n"), std::string::npos)
        << log;
    // The first two values show a refused entry and a kept one. The last gives "function" only if
    // the coroutine library is still usable and print was not replaced.
    EXPECT_EQ(Eval("tostring(print2) .. ' ' .. tostring(Kept) .. ' ' .. tostring(rawequal(coroutine.yield, "
                   "coroutine.yield) and type(print))"),
              "nil 7 function");
    // In a Lua pattern, %z stands for the zero byte, so this counts the globals whose name has
    // one. Printing the names would not show the difference.
    EXPECT_EQ(Eval("(function() local n = 0 for k in pairs(_G) do if type(k) == 'string' and k:find('%z') then "
                   "n = n + 1 end end return n end)()"),
              "0");
}

// The fuzzing's findings in the script-state reader: each loads, adding no global, with a line per entry refused.
TEST_F(ScriptSaveTest, TheFuzzingsScriptStateFindingsAddNoGlobal)
{
    using ScriptStateBytes::Bytes;
    const std::string globals = "(function() local n = 0 for k in pairs(_G) do n = n + 1 end return n end)()";
    std::size_t read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR) +
                                                                 "/Tests/Fuzz/regressions/script_state"))
    {
        SCOPED_TRACE(entry.path().string());
        const Bytes section = TestSupport::ReadBytes(entry.path().string());
        // Counted anew for each file, so an effect of one finding is reported for that file and
        // does not carry over to the next.
        const std::string before = Eval(globals);
        MarkLog();
        ASSERT_TRUE(m_lua->Load(section.data(), section.size()));
        EXPECT_NE(NewLog().find("Load script state: "), std::string::npos) << NewLog();
        EXPECT_EQ(Eval(globals), before);
        ++read;
    }
    // Without a lower limit the test would also pass with an empty folder, having loaded nothing.
    EXPECT_GE(read, 3u);
}
}

#include "Battle/Unit/CActorUnit.h"
#include "Script/CLuaUnit.h"

namespace
{
class UnitScriptSaveTest : public ScriptSaveTest
{
protected:
    // The global set to the unit's object.
    void SetGlobalUnit(const char* name, CActorUnit* unit)
    {
        const std::int32_t reference = m_lua->PushUnit(unit, true);
        ASSERT_GE(reference, 0);
        ASSERT_TRUE(RunProtected(m_lua->GetState(),
                                 [&](lua_State* state)
                                 {
                                     lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
                                     lua_setglobal(state, name);
                                 }));
    }
    // Gives the native object behind a global. If the check raises an error, RunProtected ends the
    // call before the assignment and the result stays null.
    CLuaUnit* Wrapper(const char* global)
    {
        CLuaUnit* wrapper = nullptr;
        RunProtected(m_lua->GetState(),
                     [&](lua_State* state)
                     {
                         lua_getglobal(state, global);
                         wrapper = CheckLuaUnit(state, -1);
                     });
        return wrapper;
    }
    // Looks the unit up in the battle that is current at the call. After a load it gives the
    // rebuilt battle's unit, whereas a pointer kept from before would belong to the old battle.
    CActorUnit* HomeUnit(std::uint32_t index) const { return m_game->GetBattle()->GetWarband(0)->GetUnitByIndex(index); }
};

TEST_F(UnitScriptSaveTest, UnitObjectsComeBackAsOneObjectPerUnitOfTheRebuiltBattle)
{
    ASSERT_NE(HomeUnit(1), nullptr);
    // One object becomes reachable by three ways: Leader, Same and an entry of Units. Restoring
    // each of them on its own would give three objects for one unit, which the rawequal checks
    // would show.
    SetGlobalUnit("Leader", HomeUnit(1));
    Run("Same = Leader; Units = {Leader}");
    ASSERT_TRUE(m_saves->Save("Units", "CAMP_OfficialWarband.warband")) << NewLog();
    LoadAndRebuild("Units");
    EXPECT_EQ(Eval("rawequal(Leader, Same) and rawequal(Leader, Units[1]) and tostring(Leader)"), "Unit");
    CLuaUnit* wrapper = Wrapper("Leader");
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->GetUnit(), HomeUnit(1));
    EXPECT_EQ(HomeUnit(1)->GetScriptObject(), wrapper);
    // Asking for the unit again must give the object that the load made. A different reference
    // would mean a second object for the same unit.
    EXPECT_EQ(m_lua->PushUnit(HomeUnit(1), true), wrapper->GetSelfReference());
}

TEST_F(UnitScriptSaveTest, ARestoreTakesTheUnitFromItsPreviousObjectAndADumpNamingNoUnitGivesAPlainTable)
{
    SetGlobalUnit("Before", HomeUnit(1));
    CLuaUnit* before = Wrapper("Before");
    // Calls the restore function directly with a dump that names the unit already held by Before.
    // A unit has one object at a time, so it moves to After, and Before is left without a unit
    // instead of sharing it.
    Run("After = Unit_UnPersist({WarbandId = 0, UnitId = 1}, {})");
    CLuaUnit* after = Wrapper("After");
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->GetUnit(), HomeUnit(1));
    EXPECT_EQ(HomeUnit(1)->GetScriptObject(), after);
    EXPECT_EQ(before->GetUnit(), nullptr);
    EXPECT_EQ(Eval("Before:dump().UnitId"), "nil");
    EXPECT_EQ(Eval("After:dump().UnitId .. ' ' .. After:dump().WarbandId .. ' ' .. tostring(After:dump().IsDead)"),
              "1 0 false");
    // The dumps name a warband or a unit out of range, leave out one of the two ids, or use NaN as
    // an id. None of them may raise an error.
    const char* crafted[] = {"{WarbandId = 7, UnitId = 0}", "{WarbandId = 0, UnitId = 200}", "{WarbandId = -1}",
                             "{UnitId = 0}", "{WarbandId = 0/0, UnitId = 0}"};
    for (const char* dump : crafted)
    {
        SCOPED_TRACE(dump);
        // A script object keeps its userdata at index 0, so nil there means that the result is a
        // plain table.
        EXPECT_EQ(Eval(std::string("rawget(Unit_UnPersist(") + dump + ", {}), 0)"), "nil");
    }
    EXPECT_EQ(HomeUnit(1)->GetScriptObject(), after);
}
}

#include "Battle/CActorActivable.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Script/CLuaActivable.h"

namespace
{
TEST_F(UnitScriptSaveTest, ADamageCallbackComesBackOnItsLivingUnitAndWithoutUnitForOneDeadAtTheSave)
{
    ASSERT_NE(HomeUnit(1), nullptr);
    ASSERT_NE(HomeUnit(2), nullptr);
    SetGlobalUnit("Leader", HomeUnit(1));
    SetGlobalUnit("Fallen", HomeUnit(2));
    // A saved game names functions by where the level's script defines them: the gate's exit callback counts.
    Run("Guard = {left = 0}; LeaderHit = RegisterUnitEvent(Leader, 14, OnGateLeft, Guard);"
        "FallenHit = RegisterUnitEvent(Fallen, 14, OnGateLeft, Guard)");
    // The unit dies after its callback has been registered and before the save, so the file holds
    // a callback whose unit can no longer be named.
    HomeUnit(2)->GetBattleComponent()->SetDead();
    ASSERT_TRUE(m_saves->Save("Callbacks", "CAMP_OfficialWarband.warband")) << NewLog();
    LoadAndRebuild("Callbacks");
    EXPECT_EQ(Eval("FallenHit:dump().bUnit"), "false");
    EXPECT_EQ(Eval("LeaderHit:dump().CallbackUnit .. ' ' .. LeaderHit:dump().CallbackUnitSide"), "1 0");
    HomeUnit(1)->TakeDamage(1.0f, nullptr, false, true);
    // The rebuilt battle may have no unit at this index. If it has one, damaging it must not reach
    // the callback, or the count below would be 2 instead of 1.
    if (CActorUnit* fallen = HomeUnit(2))
        fallen->TakeDamage(1.0f, nullptr, false, true);
    EXPECT_EQ(Eval("Guard.left"), "1");
}

TEST_F(UnitScriptSaveTest, AnActivableComesBackListedWithItsStateFlagsOperatingPointAndCallback)
{
    Run("Pulls = {left = 0}; Lever = Activable(3, 4, 5, 0, 0, 0, 1, 0.5, 1.5, 0, 0, 2.5, 1, 0, 1, 2);"
        "Lever:SetActivationCallback(OnGateLeft, Pulls); Lever:SetState(0); Lever:Enable(false)");
    // SetState already ran the callback once before the save. The stored table therefore holds 1,
    // and a load that ran the callback again while setting the state would show as 3 at the end
    // instead of 2.
    ASSERT_EQ(Eval("Pulls.left"), "1");
    ASSERT_TRUE(m_saves->Save("Lever", "CAMP_OfficialWarband.warband")) << NewLog();
    LoadAndRebuild("Lever");
    CLuaActivable* object = nullptr;
    RunProtected(m_lua->GetState(),
                 [&](lua_State* state)
                 {
                     lua_getglobal(state, "Lever");
                     object = Luna<CLuaActivable>::check(state, -1);
                 });
    ASSERT_NE(object, nullptr);
    const CActorActivable* lever = object->GetActivable();
    ASSERT_NE(lever, nullptr);
    const CActorBattle* battle = m_game->GetBattle();
    // The id is used as an index into the battle's list, so it has to be below the count before
    // the lookup, which must then give the very same object.
    ASSERT_LT(static_cast<std::uint32_t>(lever->GetId()), battle->NumActivables());
    EXPECT_EQ(battle->GetActivable(static_cast<std::uint32_t>(lever->GetId())), lever);
    // The values differ from one another where they could be confused: enabled is false while once
    // is true, and position and operating offset have different numbers, so swapped fields in the
    // stored dump would be noticed.
    EXPECT_EQ(lever->GetState(), ActivableState::Active);
    EXPECT_FALSE(lever->CanUse());
    EXPECT_TRUE(lever->IsOnce());
    EXPECT_FALSE(lever->IsFreeOpening());
    EXPECT_EQ(lever->GetType(), ActivableType::SwitchButton);
    EXPECT_EQ(lever->GetActivationTime(), 2.5f);
    EXPECT_EQ(lever->GetOperatingOffset(), (Math::LocalVector3{0.5f, 1.5f, 0.0f}));
    EXPECT_EQ(lever->GetPosition(), (Math::LocalVector3{3.0f, 4.0f, 5.0f}));
    Run("Lever:SetState(1)");
    // The count goes from the stored 1 to 2, so the restored callback works on the restored Pulls
    // table and not on a separate copy of it.
    EXPECT_EQ(Eval("Pulls.left"), "2");
}

// Counts by record name, so it works across battles. An index may have no unit, which is why null
// entries are skipped and NumUnits is not a count of living units.
std::uint32_t CountUnitsOf(const CActorWarband& warband, const DataSheet_Unit& record)
{
    std::uint32_t count = 0;
    for (std::uint32_t i = 0; i < warband.NumUnits(); ++i)
    {
        const CActorUnit* unit = warband.GetUnitByIndex(i);
        if (unit != nullptr && unit->GetRecord() != nullptr &&
            std::strcmp(unit->GetRecord()->GetName(), record.GetName()) == 0)
            ++count;
    }
    return count;
}

// A totem is a skill's summoned object and is not saved: the loaded battle has none of either side's, and the
// unit spawned after the enemy's totem keeps its index, its life and its script object.
TEST_F(UnitScriptSaveTest, TotemsAreNotSavedAndTheUnitsAfterThemKeepTheirIndicesLifeAndObjects)
{
    CActorBattle* battle = m_game->GetBattle();
    const DataSheet_Skill* ward = m_sheets.GetDataSheet<DataSheet_Skill>("Skill_WardTotem");
    ASSERT_NE(ward, nullptr);
    ASSERT_NE(ward->m_unitSheet, nullptr);
    const DataSheet_Unit& totemRecord = *ward->m_unitSheet;
    CActorWarband* home = battle->GetWarband(0);
    CActorWarband* enemy = battle->GetWarband(1);
    ASSERT_NE(HomeUnit(0), nullptr);
    ASSERT_GT(enemy->GetActiveUnits().Count(), 0u);
    CActorUnit* shaman = enemy->GetActiveUnits().At(0);
    const std::uint32_t homeCount = home->NumUnits();
    // Units are appended, so the count before the summons is the index that the enemy's totem will
    // get. With 5 units the totem has index 5 and the unit spawned after it 6.
    const std::uint32_t totemIndex = enemy->NumUnits();
    ASSERT_NE(CActorTotem::Summon(*battle, *HomeUnit(0), *ward, HomeUnit(0)->GetPosition()), nullptr);
    ASSERT_NE(CActorTotem::Summon(*battle, *shaman, *ward, shaman->GetPosition()), nullptr);
    ASSERT_EQ(battle->GetTotemCount(), 2u);
    ASSERT_EQ(CountUnitsOf(*enemy, totemRecord), 1u);
    const Math::LocalVector3 at = shaman->GetPosition();
    // The raider is spawned 2 units beside the shaman on the x axis, from a position taken before,
    // and joins the enemy's warband behind the totem.
    Run("Late = SpawnUnit('Unit_Tyrrak_Raider', " + std::to_string(at.x + 2.0f) + ", " + std::to_string(at.y) +
        ", " + std::to_string(at.z) + ")");
    CActorUnit* late = enemy->GetUnitByIndex(totemIndex + 1);
    ASSERT_NE(late, nullptr);
    ASSERT_EQ(Wrapper("Late")->GetUnit(), late);
    // The two lives differ from each other and are set by hand, so a unit created anew or a mix-up
    // between the units would not have them.
    late->SetLife(17.0f);
    HomeUnit(1)->SetLife(23.0f);
    ASSERT_TRUE(m_saves->Save("Totems", "CAMP_OfficialWarband.warband")) << NewLog();

    LoadAndRebuild("Totems");
    // The load has replaced the battle, so battle and warbands are fetched again. The pointers
    // from before belong to the old one.
    battle = m_game->GetBattle();
    home = battle->GetWarband(0);
    enemy = battle->GetWarband(1);
    EXPECT_EQ(battle->GetTotemCount(), 0u);
    EXPECT_EQ(CountUnitsOf(*home, totemRecord), 0u);
    EXPECT_EQ(CountUnitsOf(*enemy, totemRecord), 0u);
    EXPECT_EQ(home->GetUnitByIndex(homeCount), nullptr);
    EXPECT_EQ(HomeUnit(1)->GetLife(), 23.0f);
    // The totem's place stays in the count as an empty index. With 5 units before, there are 7
    // indices: 5 is null and 6 is the raider. Closing the gap would shift the raider to 5, and
    // objects that name it by index would lose it.
    ASSERT_EQ(enemy->NumUnits(), totemIndex + 2);
    EXPECT_EQ(enemy->GetUnitByIndex(totemIndex), nullptr);
    late = enemy->GetUnitByIndex(totemIndex + 1);
    ASSERT_NE(late, nullptr);
    EXPECT_EQ(late->GetIndex(), totemIndex + 1);
    EXPECT_STREQ(late->GetRecord()->GetName(), "Unit_Tyrrak_Raider");
    EXPECT_EQ(late->GetLife(), 17.0f);
    ASSERT_NE(Wrapper("Late"), nullptr);
    EXPECT_EQ(Wrapper("Late")->GetUnit(), late);
    // Unit and object must point at each other. A link in one direction only would let the next
    // request for the unit's object create a second one.
    EXPECT_EQ(late->GetScriptObject(), Wrapper("Late"));
}
}
