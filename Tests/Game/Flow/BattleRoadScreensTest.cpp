// The battle road's screens (loading, briefing, end of game) over the real GUI system (headless), script manager,
// data sheets, texts, world and save manager of the built demo data, input handed to the game's controls.
#include "Flow/CGameActor.h"
#include "Flow/CGameSaveHost.h"
#include "Flow/CGameScreens.h"
#include "Flow/CPlayScreenHost.h"
#include "Flow/CStateGame.h"
#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/CStateGameEndGame.h"
#include "Flow/CStateGameLoading.h"
#include "Flow/CStateGameMainMenu.h"
#include "Flow/CStateGui.h"
#include "Flow/CStateGuiCampaignScenario.h"
#include "Flow/CStateGameSideScreens.h"
#include "Flow/CStateGuiEndGame.h"
#include "Flow/CStateGuiPlay.h"
#include "Flow/CStateGuiLoading.h"
#include "Flow/CStateGuiMaxiMap.h"
#include "Flow/CStateGuiMenuInGame.h"
#include "Flow/CStateGamePlay.h"
#include "Flow/MiniMapView.h"
#include "Flow/CStateGuiUnitSheet.h"

#include "Battle/BattleContext.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CStateBattle.h"
#include "Battle/CStateCamera.h"
#include "Battle/CActorWarband.h"
#include "Battle/IBattleStatistics.h"
#include "Battle/Unit/CActorUnit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Evolution.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Script/LuaProtected.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CEventLog.h"
#include "Database/CSaveGame.h"
#include "Input/KeyCodes.h"
#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Config/CGameConfig.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheet_Lists.h"
#include "Database/DataSheet_Map.h"
#include "Database/LocalizedStringManager.h"
#include "Input/CGameControls.h"
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/EventArgs.h"
#include "QelGui/Core/EventCallback.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/Draw/Imageset.h"
#include "QelGui/Widgets/ImageObj.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelGui/SubObjects/TextSubObj.h"
#include "QelGui/Updaters/EaseValueUpdater.h"
#include "QelGui/Widgets/LabelObj.h"
#include "Script/CLuaManager.h"
#include "Script/LuaErrorHandler.h"
#include "Rendering/CRenderer.h"
#include "SoundManager/SoundManager.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Game/SoundManager/SoundManagerFakes.h"
#include "Support/FakePvpSetUpNetwork.h"
#include "Support/GuiFixtures.h"
#include "Support/LevelFixtures.h"
#include "Support/ScreenFixtures.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <map>
#include <string>
#include <vector>

namespace BattleRoadScreens
{
namespace fs = std::filesystem;
// One game step, handed to CGameActor::Step and to the GUI actor's Update. It is separate from the
// frame times of Frames, which reach the GUI system alone, so a test that needs both the game and
// the widgets to move on calls both.
const Common::Dt FIXED_STEP(50);

// A copy of the text with its terminator, strlen + 1 bytes: "Win." takes 5. The map sheet's
// picture paths own their text and need such a copy, while its objective, chapter and title are
// plain pointers that the tests point at literals. The text must not be null, since strlen reads
// it.
HeapText Heap(const char* text)
{
    HeapText copy(new char[std::strlen(text) + 1]);
    std::memcpy(copy.get(), text, std::strlen(text) + 1);
    return copy;
}

// Counts the firings of one event.
struct EventCounter
{
    // Counts calls whatever the arguments hold. It is subscribed through an
    // EventCallbackFunctorMember that keeps a pointer to the counter, so a test takes the callback
    // off the object again before its local counter goes out of scope.
    bool Count(QelGui::EventArgs&)
    {
        ++count;
        return false;
    }
    int count = 0;
};

// A working folder whose Data links the build's, with Data/Script/GuiLua a folder of links a test may replace.
class BattleRoadScreensTest : public testing::Test
{
protected:
    // The world and the battle context are global to the process. Both are kept here before the
    // body replaces them, and the destructor puts them back, so a test leaves nothing of its own
    // behind for the next one.
    BattleRoadScreensTest() : m_previousWorld(GetCurrentWorld()), m_previousContext(GetBattleContext())
    {
        // The links have to exist before the working folder moves there: scripts and textures are
        // opened by relative paths such as "Data/Script/GuiLua/...", which from then on resolve
        // inside this test's own folder, where a script can be replaced without touching the
        // build.
        TestSupport::LinkBuiltDataWithOwnScreenScripts(m_folder.Path());
        m_cwd = std::make_unique<TestSupport::ScopedWorkingFolder>(m_folder.Path());

        // Texts, sheets and world are given the build's root itself and not the linked folder. The
        // texts come first because the sheet manager is handed their address.
        const std::string root = TestSupport::BuiltDataRoot();
        m_texts.Init("en", root);
        m_sheets.Init(&m_texts, root);
        m_world.SetAssetRoot(root);
        m_world.Init();
        SetCurrentWorld(&m_world);
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
        // Expected numbers further down rest on this size: a width of 0.42 of the screen is 537.6
        // pixels, and the large map's proportion is 720 / 1280 = 0.5625.
        m_gui->SetScreenSize(1280, 720);
        m_controls.Init(0, 0, false, 0);
        // Saves go to a temporary folder of the test. The scripts get the same folder as their
        // user folder below, which is where LuaLog finds Lua.log.
        m_saves = std::make_unique<CSaveManager>(m_user.Path(), &m_sheets);
        ScriptServices scripts;
        scripts.sheets = &m_sheets;
        scripts.texts = &m_texts;
        scripts.saves = m_saves.get();
        // The scripts are given the addresses of the two hosts before any game exists. Start
        // points the hosts at the game later, so the script manager need not be built again for a
        // second Start.
        scripts.screens = &m_screens;
        scripts.userFolder = m_user.Path();
        scripts.playScreen = &m_playScreen;
        // Looks m_game up at the time of the call. It therefore follows the game through a later
        // Start and gives null while there is none; a camera pointer stored here would outlive the
        // game it came from.
        scripts.cameraActor = [this]() { return m_game != nullptr ? m_game->GetCamera() : nullptr; };
        m_lua = std::make_unique<CLuaManager>(std::move(scripts));
        m_lua->Init();
        GetBattleContext().sheets = &m_sheets;
    }
    // The order matters. The save manager and both script hosts let go of the game first, then the
    // game is destroyed while the script manager and the GUI system it was built on still exist,
    // then those two go. The global context and world come back last, when nothing of the test
    // uses them any more.
    ~BattleRoadScreensTest() override
    {
        m_saves->SetHost(nullptr);
        m_screens.SetGameActor(nullptr);
        m_playScreen.SetGameActor(nullptr);
        m_game.reset();
        m_lua.reset();
        QelGui::GuiSystem::DestroyInstance();
        GetBattleContext() = m_previousContext;
        SetCurrentWorld(m_previousWorld);
    }
    // Fatal assertions need a function returning void, which a constructor is not, so the check
    // for the built data stands here. When it fails, GoogleTest does not run the test body.
    void SetUp() override { ASSERT_NE(m_sheets.GetGameDesignData(), nullptr) << "build the DemoData target"; }

    // Builds a game over the fixture's services and connects the save manager and both script
    // hosts to it. A test may call it again after detaching the save host and resetting m_game, as
    // the table-driven tests do at the end of each case. The script manager, GUI system and sheets
    // are not rebuilt: what a case changes in them is still there in the next.
    CGameActor& Start()
    {
        CGameActor::Services services;
        services.world = &m_world;
        services.sheets = &m_sheets;
        services.gui.controls = &m_controls;
        services.saves = m_saves.get();
        services.scripts = m_lua.get();
        services.texts = &m_texts;
        services.controls = &m_controls;
        // Statistics, sound and network are read from the members now and are null unless the test
        // or its fixture set them, so they have to be assigned before Start; a later assignment
        // does not reach the game.
        services.statistics = m_statistics;
        services.sound = m_soundManager;
        services.pvp = m_pvp;
        // Answers yes whenever it is asked, so no test waits for background loading and
        // LoadFirstMap can manage with a small number of steps.
        services.loadingFinished = []() { return true; };
        m_game = std::make_unique<CGameActor>(std::move(services));
        m_game->Init();
        // The host refers to this one game. Assigning it destroys the host of an earlier game,
        // which is why the loops call SetHost(nullptr) before they reset the game and start the
        // next.
        m_host = std::make_unique<CGameSaveHost>(*m_game);
        m_saves->SetHost(m_host.get());
        m_screens.SetGameActor(m_game.get());
        m_playScreen.SetGameActor(m_game.get());
        // The battle context gets the fog manager of this game. The pointer is only good as long
        // as the game is, and each Start renews it.
        GetBattleContext().fow = m_game->GetFowManager();
        return *m_game;
    }
    CActorGui& Gui() { return *m_game->GetGui(); }
    // The current screen as a T, or null when another kind of screen is on. A check against null
    // is therefore also the check of which screen is showing. It needs a game, since Gui
    // dereferences m_game.
    template <typename T>
    T* GuiState()
    {
        return dynamic_cast<T*>(Gui().GetCurrentState());
    }
    const DataSheet_Map* Map(const char* name) { return m_sheets.GetOrLoadMap(name); }
    // The first map's set-up as the campaign fills it, with slot 1 then given to the AI and a
    // fixed enemy warband. It comes back by value, so a test changes its own copy and the next
    // call starts afresh.
    BattleInit FirstMapInit()
    {
        BattleInit init;
        CStateGameCampaignScenario::FillBattleInitInfos(init, Map("Map_Camp01_Ashford"), 2, &m_sheets);
        init.warbands[1].Set(1, ControllerType::AI, "CAMP_Enemy_Map1.warband");
        return init;
    }
    // Steps the game until the loading state reaches its last phase (bounded).
    CStateGameLoading* LoadFirstMap()
    {
        // Goes through the game's own request, so that the loading state and its screen are
        // entered as in play. StartBattle and FinishBattle load the level directly and never show
        // this screen.
        m_game->RequestLevelLoad(FirstMapInit(), true);
        // Taken once, right after the request. If the request did not enter the loading state this
        // is null, the loop below does not run and the caller's assertion on the result fails.
        auto* loading = dynamic_cast<CStateGameLoading*>(m_game->GetCurrentState());
        // Twenty steps at the longest, so a load that hangs ends the loop and not the test run.
        // The state then comes back in an earlier phase, which is why callers assert PHASE_DONE
        // themselves.
        for (int step = 0; step < 20 && loading != nullptr && loading->GetPhase() != CStateGameLoading::PHASE_DONE;
             ++step)
            m_game->Step(FIXED_STEP);
        return loading;
    }
    // Moves only the GUI system on, by count frames of ms each: Frames(32, 16) is 0.512 s of
    // easing without a single game step.
    void Frames(int count, std::uint32_t ms) { TestSupport::RunGuiFrames(*m_gui, count, ms); }
    // A left click at the centre of the object, through the controls and the GUI actor, with a frame after the move.
    void Click(QelGui::BaseObj& object)
    {
        // The centre of the object's clip rectangle, cut to whole pixels: left 100 and right 301
        // give 200. The rectangle has to be laid out already, so tests run a frame after a page is
        // built or a button is shown before they click it.
        const Math::ScreenRect& rect = object.GetScreenClip();
        m_mouse.m_axes[CMouseState::AXIS_X].m_absolute = static_cast<std::int32_t>((rect.left + rect.right) / 2);
        m_mouse.m_axes[CMouseState::AXIS_Y].m_absolute = static_cast<std::int32_t>((rect.top + rect.bottom) / 2);
        m_controls.MouseMoved(CMouseEvent(nullptr, &m_mouse));
        Frames(1, 16);  // the frame finds the object under the pointer
        // Press and release follow without a frame between them. The button's handler runs inside
        // these calls: tests look at its effect straight after Click, for instance that the play
        // state is current.
        m_controls.MouseButtonPressed(CMouseEvent(nullptr, &m_mouse), 0);
        m_controls.MouseButtonReleased(CMouseEvent(nullptr, &m_mouse), 0);
    }
    // The pointer off every page, a frame after, so the next click's object is found afresh (the GUI tests what is
    // under the pointer when it moves).
    void MoveAway()
    {
        // A point in the top left corner. The mouse state is shared by all clicks of a test, so
        // without this the pointer would stay where the last click left it.
        m_mouse.m_axes[CMouseState::AXIS_X].m_absolute = 2;
        m_mouse.m_axes[CMouseState::AXIS_Y].m_absolute = 2;
        m_controls.MouseMoved(CMouseEvent(nullptr, &m_mouse));
        Frames(1, 16);
    }
    static std::string TextOf(QelGui::BaseObj* object)
    {
        // Null and objects that are no label both give "(no label)". A test expecting an empty
        // text thus fails on a missing object and does not take it for an empty label.
        auto* label = dynamic_cast<QelGui::LabelObj*>(object);
        return label != nullptr ? label->GetText() : "(no label)";
    }
    void Run(const char* chunk)
    {
        // Passes a Lua error on as a test failure with its text. The failure is not fatal, so the
        // assertion below still adds the chunk that caused it.
        struct Errors : LuaErrorHandler
        {
            void OnLuaError(const char* text) override { ADD_FAILURE() << text; }
        } errors;
        // A fatal assertion leaves only this helper. The calling test carries on after a failed
        // chunk, already marked as failed.
        ASSERT_TRUE(m_lua->LoadBuffer(chunk, &errors)) << chunk;
    }
    // The whole log of the fixture's life. Tests that care about one case remember its length
    // beforehand and look only at what was added.
    std::string LuaLog() const { return TestSupport::TempFolder::ReadFile(m_user / "Lua.log"); }
    // A battle on the first map's level from the set-up, played until it finishes (by its scenario's victory when
    // scenarioWon): the end of game.
    void FinishBattle(const BattleInit& init, bool scenarioWon = false)
    {
        // The level goes in before the set-up is handed over and the battle requested, because the
        // battle is built on the loaded world. Its path comes from the same set-up, so a test that
        // changes the map gets that map's level.
        m_world.LoadLevel(GetBattleLevelPath(m_world, init));
        m_game->GetSetUp() = init;
        m_game->RequestBattleStart();
        // The request is only noted; the steps carry it out. After two of them the battle exists,
        // and both this helper and StartBattle rely on that.
        m_game->Step(FIXED_STEP);
        m_game->Step(FIXED_STEP);
        ASSERT_NE(m_game->GetBattle(), nullptr);
        // Two ways to the same end-of-game state. Ending the scenario as won gives a real result,
        // while changing the battle's state straight to finished leaves it to the battle what the
        // result is.
        if (scenarioWon)
            EndScenario(*m_game->GetBattle(), true);
        else
            ChangeStateToBattleFinished(*m_game->GetBattle());
        // The game notices the finished battle in its next step and moves to the end of game,
        // whose screen the assertions below look for.
        m_game->Step(FIXED_STEP);
        ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_END_GAME));
        ASSERT_NE(GuiState<CStateGuiEndGame>(), nullptr);
    }
    // A battle on the first map's level, its fight pushed, the game in its play state.
    void StartBattle()
    {
        // Level, set-up, request and two steps, as in FinishBattle, but the battle goes on and the
        // game ends up in its play state. The loading screen and its button are left out, so tests
        // of screens over a battle do not depend on them.
        m_world.LoadLevel(GetBattleLevelPath(m_world, FirstMapInit()));
        m_game->GetSetUp() = FirstMapInit();
        m_game->RequestBattleStart();
        m_game->Step(FIXED_STEP);
        m_game->Step(FIXED_STEP);
        ASSERT_NE(m_game->GetBattle(), nullptr);
        ASSERT_TRUE(IsPlayStateCurrent(*m_game));
    }
    // A key pressed and released through the controls.
    void Release(std::uint32_t key)
    {
        // The press goes first so that the controls see a whole keystroke; the screens tested with
        // this helper act on the release.
        m_controls.KeyPressed(CKeyEvent(nullptr, key, 0, 0));
        m_controls.KeyReleased(CKeyEvent(nullptr, key, 0, 0));
    }
    // The key configured for a binding. A negative code would turn into a huge unsigned one in the
    // cast, and KEY_A is the tests' "some other key", so neither may come out of here. The checks
    // are EXPECT because a function that returns a value cannot hold a fatal assertion.
    static std::uint32_t BoundKey(std::size_t binding)
    {
        const std::int32_t code = CGameConfig::Get().m_keys[binding].code;
        EXPECT_GE(code, 0);
        EXPECT_NE(code, static_cast<std::int32_t>(KeyCodes::KEY_A));
        return static_cast<std::uint32_t>(code);
    }
    // The path is relative, so it finds the test's own folder of scripts, including a file that
    // WriteScript has put there.
    void LoadScript(const char* file)
    {
        ASSERT_TRUE(m_lua->LoadFile((std::string("Data/Script/GuiLua/") + file).c_str(), true)) << file;
    }
    // Whether the read succeeded is not reported. Tests that must know that the global exists call
    // GetGlobalString themselves, as the end-of-game ones do.
    std::string Global(const char* name)
    {
        std::string value;
        m_lua->GetGlobalString(name, value);
        return value;
    }
    void WriteScript(const char* file, const std::string& text)
    {
        const fs::path path = fs::path(m_folder.Path()) / "Data/Script/GuiLua" / file;
        // The entry is normally a link into the build's data. Writing without removing it first
        // would follow the link and overwrite the build's script for all later tests.
        fs::remove(path);
        TestSupport::TempFolder::WriteFile(path.string(), text);
    }

    TestSupport::TempFolder m_folder;
    TestSupport::TempFolder m_user;
    // Declared after the folders and so destroyed before them: the process leaves the temporary
    // folder before it is deleted.
    std::unique_ptr<TestSupport::ScopedWorkingFolder> m_cwd;
    CWorld* m_previousWorld;
    BattleContext m_previousContext;
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    CWorld m_world;
    // Not owned through this pointer. The GUI system is one instance for the process, fetched in
    // the constructor and ended by DestroyInstance in the destructor.
    QelGui::GuiSystem* m_gui = nullptr;
    CGameControls m_controls{false};
    // One state for the whole test, since mouse events carry a pointer to it. The position
    // therefore lasts from one click to the next.
    CMouseState m_mouse;
    std::unique_ptr<CSaveManager> m_saves;
    CGameScreens m_screens;
    CPlayScreenHost m_playScreen;
    // Takes part only when a test points m_pvp at it before Start; otherwise the game is not a
    // network game.
    TestSupport::FakePvpSetUpNetwork m_network;
    std::unique_ptr<CLuaManager> m_lua;
    std::unique_ptr<CGameActor> m_game;
    std::unique_ptr<CGameSaveHost> m_host;
    // This and the next two are optional services that Start copies into the game, null by
    // default. They are raw pointers, so what they point at has to outlive the game.
    IBattleStatistics* m_statistics = nullptr;
    CSoundManager* m_soundManager = nullptr;
    IPvpSetUpNetwork* m_pvp = nullptr;
};

// ---- The loading screen

struct LoadingCase
{
    const char* name;
    const char* imagePath;
    const char* objective;  // null: no objective text
    const char* chapter;
    const char* title;
    // Relative to Data/Gui/Textures, where the test also checks that the chosen file really
    // exists.
    const char* expectedImage;
};

// Enters the screen directly with a map sheet built by hand, once per case, and compares the
// labels with that sheet. The tip is predicted by peeking at the random generator just before the
// screen draws from it.
TEST_F(BattleRoadScreensTest, TheLoadingScreenShowsTheMapsPictureAndTextsAndATipOfTheSharedGenerator)
{
    // As many characters as the path buffer has bytes, which leaves no room for the terminator.
    // Such a path must give the default image and not a cut-off name.
    const std::string longPath(CStateGuiLoading::IMAGE_PATH_SIZE, 'p');
    const LoadingCase cases[] = {
        {"everything", "Loading/Loading_Ashford.dds", "Hold the ford.", "Chapter I", "Ashford", "Loading/Loading_Ashford.dds"},
        {"no texts, empty path", "", nullptr, nullptr, nullptr, CStateGuiLoading::DEFAULT_IMAGE},
        {"a path over 127 characters", longPath.c_str(), "Win.", nullptr, "T", CStateGuiLoading::DEFAULT_IMAGE},
    };
    Start();
    const DataSheet_Tips* tips = m_sheets.GetDataSheet<DataSheet_Tips>(CStateGuiLoading::TIPS_RECORD);
    ASSERT_NE(tips, nullptr);
    // The expected tip below is worked out modulo 3, so a change in the number of demo tips has to
    // stop the test here and not show up as a wrong text.
    ASSERT_EQ(tips->m_tips.Num(), 3u);
    for (const LoadingCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        DataSheet_Map map;
        map.m_imgLoading = Heap(c.imagePath);
        map.m_objs.text = c.objective;
        map.m_chapter.text = c.chapter;
        map.m_title.text = c.title;
        char path[CStateGuiLoading::IMAGE_PATH_SIZE];
        CStateGuiLoading::SelectImagePath(&map, path);
        EXPECT_STREQ(path, c.expectedImage);
        EXPECT_TRUE(fs::is_regular_file(fs::path("Data/Gui/Textures") / path));

        // Seeding makes the draw repeatable, and peeking reads the next output without using it
        // up. After the screen has entered, a different next value shows that it drew from this
        // shared generator.
        SfmtSeed(1234);
        const std::uint32_t next = SfmtPeekNext32();
        ASSERT_TRUE(ChangeStateOrDelete(Gui(), new CStateGuiLoading(&map)));
        auto* screen = GuiState<CStateGuiLoading>();
        ASSERT_NE(screen, nullptr);
        EXPECT_NE(SfmtPeekNext32(), next) << "one output drawn";
        QelGui::Node* layout = screen->GetLayoutRoot();
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(m_gui->FindObject(CStateGuiLoading::BUTTON_PATH), screen->GetLoadingButton());
        EXPECT_NE(m_gui->FindImageset(CStateGuiLoading::IMAGESET), nullptr);

        auto* mission = dynamic_cast<QelGui::LabelObj*>(layout->FindChild("TextMission"));
        ASSERT_NE(mission, nullptr);
        // Prefix and objective are joined by a no-break space. A map without an objective leaves
        // the label empty, without a lone "Objective:".
        EXPECT_EQ(mission->GetText(), c.objective != nullptr ? "Objective:\u00a0" + std::string(c.objective) : "");
        EXPECT_EQ(TextOf(layout->FindChild("TextChapter")), c.chapter != nullptr ? c.chapter : "");
        auto* title = dynamic_cast<QelGui::LabelObj*>(layout->FindChild("TextTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->GetText(), std::string(c.title != nullptr ? c.title : ""));
        if (c.title != nullptr)
        {
            EXPECT_EQ(title->GetTextPart()->GetHorizontalAlignment(), QelGui::TextSubObj::RIGHT);
        }
        // The peeked number modulo the number of tips: an output of 7 gives 7 % 3 = 1, the second
        // tip.
        const char* tip = tips->m_tips.At(next % 3).m_text.text;
        EXPECT_EQ(TextOf(layout->FindChild("TextTips")), "Tip:\u00a0" + std::string(tip));

        // Hidden and disabled until loading is over; the three images are the layout's.
        EXPECT_FALSE(screen->GetLoadingButton()->m_visible);
        // While loading runs, all three images hang directly under the layout and are visible. The
        // test of the button checks the opposite once loading is over.
        for (QelGui::BaseObj* image :
             {screen->GetBackgroundImage(), screen->GetProgressImage(), screen->GetForegroundImage()})
        {
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->GetParent(), layout);
            EXPECT_TRUE(image->m_visible);
        }
        // Leaving the state has to take the layout and the imageset with it. The next case enters
        // the same screen under the same names and would otherwise find the old ones.
        ChangeStateToGuiIdle(Gui());
        EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/GuiLoading"), nullptr);
        EXPECT_EQ(m_gui->FindImageset(CStateGuiLoading::IMAGESET), nullptr);
    }
}

// A record of one tip: whatever the generator gives, that tip shows (the index is taken modulo the count).
TEST_F(BattleRoadScreensTest, WithOneTipTheLoadingScreenShowsItForEveryDraw)
{
    Start();
    // The same record the screen reads, this time writable; the assertion on both pointers proves
    // it, as trimming a copy would test nothing. The sheets belong to the fixture, so other tests
    // keep their three tips.
    DataSheet_Tips* tips = m_sheets.GetLoadingTips();
    ASSERT_NE(tips, nullptr);
    ASSERT_EQ(tips, m_sheets.GetDataSheet<DataSheet_Tips>(CStateGuiLoading::TIPS_RECORD));
    while (tips->m_tips.Num() > 1)
        tips->m_tips.RemoveLast();
    ASSERT_EQ(tips->m_tips.Num(), 1u);
    const std::string expected = "Tip:\u00a0" + std::string(tips->m_tips.At(0).m_text.text);
    DataSheet_Map map;
    // Any number modulo 1 is 0, so four very different seeds must show the same tip. An index that
    // still counted on three tips would run past the end of the shortened list for some draws.
    for (const std::uint32_t seed : {1u, 2u, 1234u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(seed);
        SfmtSeed(seed);
        ASSERT_TRUE(ChangeStateOrDelete(Gui(), new CStateGuiLoading(&map)));
        EXPECT_EQ(TextOf(m_gui->FindObject("DrawnObjRoot/GuiLoading/TextTips")), expected);
        ChangeStateToGuiIdle(Gui());
    }
}

TEST_F(BattleRoadScreensTest, AMissingTranslationKeyShowsThePlaceholderThenTheObjective)
{
    Start();
    DataSheet_Map map;
    // Set as finished text, so it needs no lookup. Only the "Objective:" prefix is fetched by key,
    // which is why the placeholder takes the place of the prefix and the objective itself still
    // shows.
    map.m_objs.text = "Hold.";
    m_texts.Init("en", m_folder.Path());  // no text database at all: every key is unknown
    ASSERT_TRUE(ChangeStateOrDelete(Gui(), new CStateGuiLoading(&map)));
    EXPECT_EQ(TextOf(m_gui->FindObject("DrawnObjRoot/GuiLoading/TextMission")),
              std::string(LocalizedStringManager::UNKNOWN_TRANSLATION) + "Hold.");
}

TEST_F(BattleRoadScreensTest, TheProgressImageTurnsWithoutEndUntilLoadingIsOver)
{
    Start();
    ASSERT_TRUE(ChangeStateOrDelete(Gui(), new CStateGuiLoading(Map("Map_Camp01_Ashford"))));
    QelGui::BaseObj* progress = GuiState<CStateGuiLoading>()->GetProgressImage();
    ASSERT_NE(progress, nullptr);
    EventCounter ends;
    QelGui::EventCallbackFunctorMember<EventCounter> counter(&EventCounter::Count, &ends);
    progress->SubscribeEvent(QelGui::BaseObj::END_EASE_EVENT, &counter);
    // 70 frames of 50 ms. The turn lasts 1 s and starts again when it ends, so it ends at 1, 2 and
    // 3 s and stands half a second into the fourth turn. The tolerance of 0.06 is a little over
    // one frame.
    Frames(70, 50);  // 3.5 s
    EXPECT_EQ(ends.count, 3);
    EXPECT_NEAR(progress->GetRotationEase().GetElapsed(), 0.5f, 0.06f);
    EXPECT_EQ(progress->GetRotationEase().GetDuration(), 1.0f);
    // The callback and its counter are locals of this test, while the image lives on until the
    // fixture is torn down, so the subscription is removed here.
    progress->FindEvent(QelGui::BaseObj::END_EASE_EVENT)->Remove(&counter);
}

// Follows the button from the start of loading to the fight: no effect before the last phase, then
// shown in place of the images, and a click on it pushes the fight and enters the play state.
TEST_F(BattleRoadScreensTest, TheButtonStartsTheFightAndThePlayStateOnlyOnceLoadingIsOver)
{
    Start();
    m_game->RequestLevelLoad(FirstMapInit(), true);
    m_game->Step(FIXED_STEP);
    auto* screen = GuiState<CStateGuiLoading>();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetMap(), Map("Map_Camp01_Ashford"));
    // The handler is called directly because the button is still hidden and a click could not
    // reach it. This checks the handler's own guard and not just the button's visibility.
    QelGui::EventArgs args;
    screen->OnLoadingButtonReleased(args);  // before the end of loading: nothing
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_LOADING));

    CStateGameLoading* loading = LoadFirstMap();
    ASSERT_NE(loading, nullptr);
    ASSERT_EQ(loading->GetPhase(), CStateGameLoading::PHASE_DONE);
    // LoadFirstMap has asked for the level again while the first request was under way. The same
    // screen object must have served through both, or the pointer taken above would no longer be
    // good.
    ASSERT_EQ(GuiState<CStateGuiLoading>(), screen);
    QelGui::BaseObj* button = screen->GetLoadingButton();
    EXPECT_TRUE(button->m_visible);
    EXPECT_TRUE(button->IsEnabled());
    EXPECT_FALSE(screen->GetBackgroundImage()->m_visible);
    EXPECT_FALSE(screen->GetProgressImage()->m_visible);
    EXPECT_FALSE(screen->GetForegroundImage()->m_visible);
    // At the end of loading the battle is already built but not fighting. The fight state comes
    // with the click, which the last checks of the test confirm.
    ASSERT_NE(m_game->GetBattle(), nullptr);
    EXPECT_EQ(dynamic_cast<CStateBattleFight*>(m_game->GetBattle()->GetCurrentState()), nullptr);

    // The button has only just become visible. A frame brings its screen rectangle up to date,
    // which Click needs for its position.
    Frames(1, 16);
    Click(*button);
    EXPECT_TRUE(IsPlayStateCurrent(*m_game));
    EXPECT_NE(dynamic_cast<CStateBattleFight*>(m_game->GetBattle()->GetCurrentState()), nullptr);
    // The play screen replaces this one; its Exit takes the layout and the imageset with it.
    ChangeStateToGuiIdle(Gui());
    Frames(1, 16);
    m_game->Step(FIXED_STEP);
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/GuiLoading"), nullptr);
    EXPECT_EQ(m_gui->FindImageset(CStateGuiLoading::IMAGESET), nullptr);
}

// What both machines were in when the play state's Enter ran its screen scripts: the play screen's, extended here,
// calls the function the test gives the script state.
CGameActor* s_tracedGame = nullptr;
// A function registered with Lua receives nothing but the Lua state, so the game it looks at and
// the lines it records have to live outside the test.
std::vector<std::string> s_trace;

// Adds one line on both state machines at the moment a script calls it, such as "fight, not
// loading". Without a game it records "no fight, not loading". Returning 0 tells Lua that nothing
// is handed back.
int TraceMachines(lua_State*)
{
    CActorBattle* battle = s_tracedGame != nullptr ? s_tracedGame->GetBattle() : nullptr;
    const bool fight = battle != nullptr && dynamic_cast<CStateBattleFight*>(battle->GetCurrentState()) != nullptr;
    const bool loading = s_tracedGame != nullptr && s_tracedGame->IsCurrentKind(CStateGame::KIND_LOADING);
    s_trace.push_back(std::string(fight ? "fight" : "no fight") + (loading ? ", loading" : ", not loading"));
    return 0;
}

// Extends the play screen's script with a call of TraceMachines, so the order of two changes
// inside one click can be seen from within the second of them.
TEST_F(BattleRoadScreensTest, TheButtonPushesTheFightBeforeTheGameStateBecomesThePlayState)
{
    const fs::path playScript = fs::path(m_folder.Path()) / "Data/Script/GuiLua/InGame.lua";
    // The file is a link, so the original text is read through its canonical path. That happens
    // while the arguments are evaluated, before WriteScript removes the link. The added call runs
    // at the end of the script, after everything the play screen defines.
    WriteScript("InGame.lua", TestSupport::TempFolder::ReadFile(fs::canonical(playScript).string()) +
                                  "\nTraceMachines()\n");
    Start();
    s_trace.clear();
    // Set once Start has made the game and cleared again after the click, so that a script run
    // later cannot follow the pointer to a destroyed game.
    s_tracedGame = m_game.get();
    CStateGameLoading* loading = LoadFirstMap();
    ASSERT_NE(loading, nullptr);
    ASSERT_EQ(loading->GetPhase(), CStateGameLoading::PHASE_DONE);
    auto* screen = GuiState<CStateGuiLoading>();
    ASSERT_NE(screen, nullptr);
    Frames(1, 16);
    // The level's load made the script state anew: the function goes in once it is over.
    lua_register(m_lua->GetState(), "TraceMachines", &TraceMachines);
    // Only the click is captured. What the load wrote is left out, so the line about entering the
    // fight must come from the button.
    testing::internal::CaptureStderr();
    Click(*screen->GetLoadingButton());
    const std::string output = testing::internal::GetCapturedStderr();
    s_tracedGame = nullptr;
    // The play state's Enter saw the fight already current; the battle machine's own line came before.
    EXPECT_EQ(s_trace, std::vector<std::string>({"fight, not loading"}));
    EXPECT_NE(output.find("Enter In battle Fight\n"), std::string::npos) << output;
    EXPECT_TRUE(IsPlayStateCurrent(*m_game));
}

// In a network game the battle starts when both peers are ready, not on the button: it never shows.
TEST_F(BattleRoadScreensTest, InANetworkGameTheButtonStaysHiddenAndDisabledAfterLoading)
{
    // Has to stand before Start, which copies the pointer into the game's services.
    m_pvp = &m_network;  // a network game
    Start();
    CStateGameLoading* loading = LoadFirstMap();
    ASSERT_NE(loading, nullptr);
    ASSERT_EQ(loading->GetPhase(), CStateGameLoading::PHASE_DONE);
    auto* screen = GuiState<CStateGuiLoading>();
    ASSERT_NE(screen, nullptr);
    // One more step after the last phase, so that a button shown a step late would be caught too.
    // The turning image stays on while the game waits.
    m_game->Step(FIXED_STEP);
    ASSERT_EQ(GuiState<CStateGuiLoading>(), screen);
    ASSERT_NE(screen->GetLoadingButton(), nullptr);
    EXPECT_FALSE(screen->GetLoadingButton()->m_visible);
    EXPECT_FALSE(screen->GetLoadingButton()->IsEnabled());
    EXPECT_TRUE(screen->GetProgressImage()->m_visible);
}

// Runs the whole loading path with the layout missing and with one that cannot be read. With no
// button to press, the battle has to start by itself and both reasons have to be in the log.
TEST_F(BattleRoadScreensTest, WithoutItsLayoutTheLoadingScreenStillStartsTheBattleOnce)
{
    struct Case
    {
        const char* name;
        std::string text;  // empty: no file
    };
    // 300 opening tags inside one another and not one closing tag: the reader has to refuse it and
    // report the layout as not loaded.
    std::string deep;
    for (int i = 0; i < 300; ++i)
        deep += "<Child name=\"n" + std::to_string(i) + "\">";
    const Case cases[] = {{"missing", ""}, {"nested too deep", "<Layout>" + deep}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path layouts = fs::path(m_folder.Path()) / "Data" / "Gui";
        // Data/Gui is a link into the build, so it is replaced by a real folder. Everything except
        // Layouts is linked back in, and Layouts starts out empty. In the second case the folder
        // is already gone, and removing nothing is no error.
        fs::remove(layouts);
        fs::create_directories(layouts / "Layouts");
        for (const fs::directory_entry& entry :
             fs::directory_iterator(fs::path(TestSupport::BuiltDataRoot()) / "Data" / "Gui"))
        {
            if (entry.path().filename() != "Layouts")
                fs::create_directory_symlink(entry.path(), layouts / entry.path().filename());
        }
        if (!c.text.empty())
            TestSupport::TempFolder::WriteFile((layouts / "Layouts" / "GuiLoading.layout").string(), c.text);
        Start();
        testing::internal::CaptureStderr();
        CStateGameLoading* loading = LoadFirstMap();
        // Goes one step past loading: without a button the start of the battle depends on steps
        // and not on a click.
        m_game->Step(FIXED_STEP);
        const std::string log = testing::internal::GetCapturedStderr();
        // Only compared with null. The game has moved on to its play state by now, so the pointer
        // must not be used to read the phase as other tests do.
        ASSERT_NE(loading, nullptr);
        EXPECT_NE(log.find("the layout \"data/gui/Layouts/GuiLoading.layout\" did not load"), std::string::npos)
            << log;
        EXPECT_NE(log.find("no loading button exists; the battle starts"), std::string::npos) << log;
        EXPECT_TRUE(IsPlayStateCurrent(*m_game));
        ASSERT_NE(m_game->GetBattle(), nullptr);
        EXPECT_NE(dynamic_cast<CStateBattleFight*>(m_game->GetBattle()->GetCurrentState()), nullptr);
        m_saves->SetHost(nullptr);
        m_game.reset();
        // Deletes the links in the folder but not what they lead to, so the build's data stays
        // whole and the next case can set up its own folder.
        fs::remove_all(layouts);
    }
}

// ---- The briefing page

using TestSupport::LoadedTexture;

// The picture is placed by the GUI actor's update and not on entering, since its size depends on
// the texture. Each case supplies a texture of known size and checks the place worked out from it.
TEST_F(BattleRoadScreensTest, TheBriefingFitsItsSecondPictureToTheScreenWidthAtTheBottomOnceItHasLoaded)
{
    struct Case
    {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
        float shownHeight;
    };
    // 0.42 x 1280 = 537.6 pixels wide. The height follows the texture's proportions: 512 x 512
    // gives 537.6, and 1024 x 512 gives 268.8.
    const float side = 0.42f * 1280.0f;
    const Case cases[] = {{"square", 512, 512, side}, {"two to one", 1024, 512, side / 2.0f}};
    Start();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DataSheet_Map map;
        map.m_img1 = Heap("Scenario/Ashford_1.dds");
        map.m_img2 = Heap(c.name);
        // Registers a texture under the very name that m_img2 carries, so the screen finds it
        // already loaded and with the case's size.
        LoadedTexture second(*m_gui, c.name, c.width, c.height);
        ASSERT_NE(second.m_record, nullptr);
        ASSERT_TRUE(ChangeStateOrDelete(Gui(), new CStateGuiCampaignScenario(&map)));
        auto* screen = GuiState<CStateGuiCampaignScenario>();
        ASSERT_NE(screen, nullptr);
        QelGui::Imageset* first = m_gui->FindImageset(CStateGuiCampaignScenario::FIRST_IMAGESET);
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first->FindImage("Map1"), nullptr);
        auto* picture = dynamic_cast<QelGui::ImageObj*>(m_gui->FindObject(CStateGuiCampaignScenario::MAP_PICTURE));
        ASSERT_NE(picture, nullptr) << "the page script builds it";
        EXPECT_FALSE(screen->IsPicturePlaced());
        // The first update places the picture. The two checks around it show that entering the
        // screen alone does not.
        Gui().Update(FIXED_STEP);
        EXPECT_TRUE(screen->IsPicturePlaced());
        EXPECT_EQ(picture->m_size.xScale, 0.0f);
        EXPECT_FLOAT_EQ(picture->m_size.xOffset, side);
        EXPECT_EQ(picture->m_size.yScale, 0.0f);
        EXPECT_FLOAT_EQ(picture->m_size.yOffset, c.shownHeight);
        EXPECT_EQ(picture->m_position.xScale, 0.0f);
        EXPECT_EQ(picture->m_position.xOffset, 0.0f);
        // A scale of 1 is the bottom of the screen and the negative offset lifts the picture by
        // its own height. At 720 pixels the square one starts at 720 - 537.6 = 182.4 and ends at
        // the lower edge.
        EXPECT_EQ(picture->m_position.yScale, 1.0f);
        EXPECT_FLOAT_EQ(picture->m_position.yOffset, -c.shownHeight);
        QelGui::Imageset* secondSet = m_gui->FindImageset(CStateGuiCampaignScenario::SECOND_IMAGESET);
        ASSERT_NE(secondSet, nullptr);
        EXPECT_NE(secondSet->FindImage("Img1"), nullptr);

        // Leaves the screen before the texture goes out of scope at the end of this pass, because
        // the second imageset is built on it.
        ChangeStateToGuiIdle(Gui());
        EXPECT_EQ(m_gui->FindImageset(CStateGuiCampaignScenario::FIRST_IMAGESET), nullptr);
        EXPECT_EQ(m_gui->FindImageset(CStateGuiCampaignScenario::SECOND_IMAGESET), nullptr);
        // The page comes from the script and not from the screen, so the test takes it away itself
        // and the next case finds only the page its own script builds.
        m_gui->DestroyObject(m_gui->FindObject("DrawnObjRoot/HomePage"));
    }
}

TEST_F(BattleRoadScreensTest, APageWithoutTheMapPictureIsMarkedPlacedAndALaterPictureNeverGetsTheImage)
{
    // A script that builds nothing stands for a page without the picture's object. The texture
    // exists all the same, so only the object is lacking.
    WriteScript("InitScenario.lua", "-- no page\n");
    Start();
    DataSheet_Map map;
    map.m_img2 = Heap("square");
    LoadedTexture second(*m_gui, "square", 64, 64);
    ASSERT_TRUE(ChangeStateOrDelete(Gui(), new CStateGuiCampaignScenario(&map)));
    auto* screen = GuiState<CStateGuiCampaignScenario>();
    // With nothing to place, one update still marks the job as done. Otherwise the screen would go
    // on looking for the picture at each update.
    Gui().Update(FIXED_STEP);
    EXPECT_TRUE(screen->IsPicturePlaced());
    // Builds the three nested objects that make up the path MAP_PICTURE, as a page arriving late
    // would. The next update must leave the new picture at its prototype's size.
    Run("AddObjFromLook('HomePage', 'GuiEditorProject', 'Group')"
        "AddObjFromLook('Scenario', 'GuiEditorProject', 'Group', 'DrawnObjRoot/HomePage')"
        "AddObjFromLook('ImgMap', 'GuiEditorProject', 'BaseImage', 'DrawnObjRoot/HomePage/Scenario')");
    auto* picture = dynamic_cast<QelGui::ImageObj*>(m_gui->FindObject(CStateGuiCampaignScenario::MAP_PICTURE));
    ASSERT_NE(picture, nullptr);
    Gui().Update(FIXED_STEP);
    EXPECT_EQ(picture->m_size.xScale, 1.0f) << "the prototype's size stays";
    EXPECT_EQ(picture->m_size.xOffset, 0.0f);
    ChangeStateToGuiIdle(Gui());  // the imagesets go before the texture
}

// ---- The end of game

TEST_F(BattleRoadScreensTest, ContinueLeadsToTheNextMapTheMainMenuOrAfterTheLastMapTheCredits)
{
    struct Case
    {
        const char* name;
        const char* nextMap;  // null: none
        bool campaignMap;
        const char* chunk;
        std::int32_t expectedKind;
        const char* expectedLog;  // null: none
    };
    // Each row sets globals from a script and names the state that must follow. The row with both
    // globals shows that going back to the menu wins over continuing. Without a next map the
    // campaign flag decides between the credits and the main menu.
    const Case cases[] = {
        {"next map", "Map_Camp02_Gatehold", true, "bNeedContinue = true", CStateGame::KIND_CAMPAIGN_SCENARIO, nullptr},
        {"last campaign map", nullptr, true, "bNeedContinue = true", CStateGame::KIND_CREDITS, nullptr},
        {"no campaign map", nullptr, false, "bNeedContinue = true", CStateGame::KIND_MAIN_MENU, nullptr},
        {"both globals", "Map_Camp02_Gatehold", true, "bNeedContinue = true bNeedBackToMain = true",
         CStateGame::KIND_MAIN_MENU, nullptr},
        {"back to the menu", "Map_Camp02_Gatehold", true, "bNeedBackToMain = true", CStateGame::KIND_MAIN_MENU,
         nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Start();
        // Set in the game and in the set-up alike, so that the briefing of the next map can be
        // checked for having taken the difficulty over.
        m_game->SetDifficulty(3);
        BattleInit init = FirstMapInit();
        init.warbands[1].Set(1, ControllerType::AI, "");  // nobody to fight: the battle is won
        init.difficulty = 3;
        init.nextMap = c.nextMap != nullptr ? Map(c.nextMap) : nullptr;
        init.campaignMap = c.campaignMap;
        FinishBattle(init);
        // Three steps with neither global set: the end screen waits for its page and does not
        // close by itself.
        for (int step = 0; step < 3; ++step)
            m_game->Step(FIXED_STEP);
        EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_END_GAME)) << "nothing set yet";
        EXPECT_NE(m_gui->FindObject(CStateGuiEndGame::PAGE), nullptr);
        testing::internal::CaptureStderr();
        Run(c.chunk);
        m_game->Step(FIXED_STEP);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(m_game->IsCurrentKind(c.expectedKind)) << m_game->GetCurrentState()->GetKind();
        if (c.expectedKind == CStateGame::KIND_CAMPAIGN_SCENARIO)
        {
            auto* scenario = static_cast<CStateGameCampaignScenario*>(m_game->GetCurrentState());
            EXPECT_EQ(scenario->GetMap(), Map("Map_Camp02_Gatehold"));
            EXPECT_EQ(scenario->GetDifficulty(), 3);
        }
        if (c.expectedKind == CStateGame::KIND_CREDITS)
        {
            EXPECT_EQ(static_cast<CStateGameCredits*>(m_game->GetCurrentState())->GetEnding(), 1);
        }
        if (c.expectedLog != nullptr)
        {
            EXPECT_NE(log.find(c.expectedLog), std::string::npos) << log;
        }
        // Whatever the way out, the page and the screen's listener must be gone. A listener left
        // behind would be called for a screen that no longer exists.
        EXPECT_EQ(m_gui->FindObject(CStateGuiEndGame::PAGE), nullptr);
        EXPECT_EQ(m_controls.ListenerCount(CStateGuiEndGame::LISTENER_LAYER), 0u);
        // The save manager lets go of the host before its game is destroyed, so the next case can
        // start a new game safely in the same fixture.
        m_saves->SetHost(nullptr);
        m_game.reset();
    }
}

// The end screen hears the result, whether no map follows and whether the battle went unfought. A side without a
// single unit is no victory for the other, although its battle is over at once: the finished state says why.
TEST_F(BattleRoadScreensTest, LoadEndGameHearsTheResultWhetherTheMapWasTheLastAndWhetherASideHadNoUnit)
{
    // The page's script is replaced by one function that joins its three arguments in a global,
    // for example "true,false,false", so one comparison checks all of them and their order.
    WriteScript("EndGame.lua", "function LoadEndGame(won, last, unfought) heard = tostring(won) .. ',' .. "
                               "tostring(last) .. ',' .. tostring(unfought) end\n");
    Start();
    BattleInit init = FirstMapInit();
    // Nobody to fight on a map without a scenario (the first map's brings its enemies).
    init.map = Map("Map_TestField");
    init.warbands[1].Set(1, ControllerType::AI, "");
    init.nextMap = nullptr;
    testing::internal::CaptureStderr();
    FinishBattle(init);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("The battle ends without a fight: side 1 had no unit; nobody has won it"), std::string::npos)
        << log;
    std::string heard;
    ASSERT_TRUE(m_lua->GetGlobalString("heard", heard));
    // Not won although the battle is over, the last map because nextMap was set to null, and
    // unfought because one side had no unit.
    EXPECT_EQ(heard, "false,true,true");
    EXPECT_FALSE(GuiState<CStateGuiEndGame>()->GetResult());
    EXPECT_TRUE(GuiState<CStateGuiEndGame>()->IsUnfought());
    EXPECT_EQ(m_controls.ListenerCount(CStateGuiEndGame::LISTENER_LAYER), 1u);
}

// The first map won by its scenario, both sides with their units: a victory, fought, and a map follows.
TEST_F(BattleRoadScreensTest, AScenarioWonWithBothSidesOnTheFieldIsAFoughtVictory)
{
    WriteScript("EndGame.lua", "function LoadEndGame(won, last, unfought) heard = tostring(won) .. ',' .. "
                               "tostring(last) .. ',' .. tostring(unfought) end\n");
    Start();
    testing::internal::CaptureStderr();
    FinishBattle(FirstMapInit(), true);
    const std::string log = testing::internal::GetCapturedStderr();
    // The counterpart of the test above: with units on both sides the log must not speak of a
    // battle without a fight.
    EXPECT_EQ(log.find("without a fight"), std::string::npos) << log;
    std::string heard;
    ASSERT_TRUE(m_lua->GetGlobalString("heard", heard));
    // Won through the scenario, not the last map because the campaign's set-up names a next one,
    // and not unfought.
    EXPECT_EQ(heard, "true,false,false");
    EXPECT_TRUE(GuiState<CStateGuiEndGame>()->GetResult());
    EXPECT_FALSE(GuiState<CStateGuiEndGame>()->IsUnfought());
}

// ---- Hostile and missing screen scripts

// Each screen without its page, or with a page that fails, stays on; its way out, run as a console line runs it,
// still closes it. The battle's own screens load their scripts with the play state's.
TEST_F(BattleRoadScreensTest, ABrokenScreenScriptIsLoggedTheScreenStaysAndItsWayOutStillClosesIt)
{
    struct Case
    {
        const char* name;
        const char* file;
        const char* text;  // null: no file
        const char* expectedError;
    };
    const Case cases[] = {
        {"end game missing", "EndGame.lua", nullptr, "cannot open"},
        {"end game syntax", "EndGame.lua", "function LoadEndGame(\n", "EndGame.lua:2:"},
        {"end game raising", "EndGame.lua", "error('end page refused')\n", "end page refused"},
        {"briefing missing", "InitScenario.lua", nullptr, "cannot open"},
        {"briefing syntax", "InitScenario.lua", "local x = = 1\n", "InitScenario.lua:1:"},
        {"briefing raising", "InitScenario.lua", "error('briefing refused')\n", "briefing refused"},
        {"menu missing", "MenuInGame.lua", nullptr, "cannot open"},
        {"menu syntax", "MenuInGame.lua", "function LoadMenuInGame(\n", "MenuInGame.lua:2:"},
        {"menu raising", "MenuInGame.lua", "error('menu refused')\n", "menu refused"},
        {"sheet missing", "InitUnitSheet.lua", nullptr, "cannot open"},
        {"sheet syntax", "InitUnitSheet.lua", "local x = = 1\n", "InitUnitSheet.lua:1:"},
        {"sheet raising", "InitUnitSheet.lua", "error('sheet refused')\n", "sheet refused"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.text != nullptr)
            WriteScript(c.file, c.text);
        else
            fs::remove(fs::path(m_folder.Path()) / "Data/Script/GuiLua" / c.file);
        const std::string file = c.file;
        Start();
        // The log grows through all the cases of this test. Its length is taken before the screen
        // opens, so an error left by an earlier case cannot satisfy the checks of this one.
        const std::string before = LuaLog();
        std::int32_t screen = CStateGui::KIND_END_GAME;
        const char* wayOut = "bNeedBackToMain = true";
        if (file == "EndGame.lua")
        {
            FinishBattle(FirstMapInit());
        }
        else if (file == "InitScenario.lua")
        {
            // The briefing is entered directly, since it needs no battle. The end of game needs a
            // finished one, and the menu and the unit sheet open over a running one.
            ASSERT_TRUE(ChangeStateOrDelete(*m_game, new CStateGameCampaignScenario(Map("Map_Camp01_Ashford"), 2)));
            screen = CStateGui::KIND_CAMPAIGN_SCENARIO;
            wayOut = "bGoToLoading = true";
        }
        else
        {
            StartBattle();
            const bool menu = file == "MenuInGame.lua";
            if (menu)
                OpenInGameMenu(Gui());
            else
                m_screens.GoToUnitSheet();
            screen = menu ? CStateGui::KIND_MENU_IN_GAME : CStateGui::KIND_UNIT_SHEET;
            wayOut = menu ? "GoToMenuInGameState()" : "bQuitUnitSheet = true";
        }
        const std::string log = LuaLog().substr(before.size());
        EXPECT_NE(log.find("error Loading file 'Data/Script/GuiLua/" + file + "': "), std::string::npos) << log;
        EXPECT_NE(log.find(c.expectedError), std::string::npos) << log;
        // The broken page must not close its screen by itself, nor let the game leave the state,
        // over two steps.
        m_game->Step(FIXED_STEP);
        m_game->Step(FIXED_STEP);
        EXPECT_TRUE(Gui().IsCurrentKind(screen));

        // Does by hand what the missing page's button would have done. That proves that leaving
        // depends on the game's own polling of the scripts and not on the page.
        Run(wayOut);
        m_game->Step(FIXED_STEP);
        m_game->Step(FIXED_STEP);
        EXPECT_FALSE(Gui().IsCurrentKind(screen));
        if (file == "EndGame.lua")
        {
            EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
        }
        else if (file == "InitScenario.lua")
        {
            EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_LOADING));
        }
        else
        {
            EXPECT_NE(GuiState<CStateGuiPlay>(), nullptr);
            EXPECT_FALSE(m_game->GetBattle()->IsUserPaused());
        }
        m_saves->SetHost(nullptr);
        m_screens.SetGameActor(nullptr);
        m_game.reset();
        // Puts the link to the build's script back, whether the case had removed it or written its
        // own file. Otherwise the next case would run with two broken scripts.
        fs::remove(fs::path(m_folder.Path()) / "Data/Script/GuiLua" / c.file);
        fs::create_symlink(fs::path(TestSupport::BuiltDataRoot()) / "Data/Script/GuiLua" / c.file,
                           fs::path(m_folder.Path()) / "Data/Script/GuiLua" / c.file);
    }
}

// ---- The in-game menu

// Hears the key releases that reach its layer.
struct ReleaseListener : CGameControlsListener
{
    // Counts and takes nothing. Tests add it on the layer of the screen under test: a count of 0
    // means that the screen consumed the release, and a higher one that it let it through.
    bool OnKeyReleased(const CKeyEvent&) override
    {
        ++releases;
        return false;
    }
    int releases = 0;
};

// The menu's scripts with the in-battle interface's two hooks traced in "calls".
constexpr const char* MENU_TRACE = R"(
calls = ""
function HideIG() calls = calls .. "HideIG;" end
function ShowIG() calls = calls .. "ShowIG;" end
local load = LoadMenuInGame
function LoadMenuInGame(allowed) calls = calls .. "LoadMenuInGame(" .. tostring(allowed) .. ");" load(allowed) end
for _, hook in ipairs({"LeaveMenuInGame", "LeaveInGameSaveMenu", "LeaveInGameLoadMenu", "LeaveOptionMenu"}) do
    _G[hook] = function() calls = calls .. hook .. ";" end
end
)";

// Opens the in-game menu over a running battle, with or without the hooks traced. The tests that
// need the scripts' own behaviour start the battle themselves and do not use OpenMenu.
class InGameMenuTest : public BattleRoadScreensTest
{
protected:
    void OpenMenu(bool exploration)
    {
        Start();
        StartBattle();
        for (const char* file : {"InGame_LoadMenu.lua", "InGame_SaveMenu.lua", "MenuInGame.lua"})
            LoadScript(file);
        // Comes after the three scripts, because the trace keeps the loaded LoadMenuInGame and
        // calls it from its own version. Run any earlier, it would keep nil, or the scripts would
        // define their functions over the traced ones.
        Run(MENU_TRACE);
        // Decided before the menu opens: entering the menu tells the script whether saving is
        // allowed, and the Save button is greyed by that answer.
        m_game->GetBattle()->SetExploration(exploration);
        // A known eye and target, so that a camera which moved when the menu opened would show up
        // in the comparison.
        m_game->GetCamera()->SetEye({5.0f, 6.0f, 30.0f}, false);
        m_game->GetCamera()->SetTarget({1.0f, 2.0f, 3.0f}, false);
        OpenInGameMenu(Gui());
        ASSERT_NE(GuiState<CStateGuiMenuInGame>(), nullptr);
        Frames(1, 16);
    }
    QelGui::BaseObj& Object(const char* path)
    {
        QelGui::BaseObj* object = m_gui->FindObject(path);
        EXPECT_NE(object, nullptr) << path;
        static QelGui::BaseObj* none = nullptr;
        return object != nullptr ? *object : *none;
    }
};

TEST_F(InGameMenuTest, EnterPausesHidesTheInterfaceHoldsTheCameraAndTellsTheScriptWhetherSavingIsAllowed)
{
    for (const bool exploration : {false, true})
    {
        SCOPED_TRACE(exploration ? "out of a fight" : "in a fight");
        OpenMenu(exploration);
        CActorBattle& battle = *m_game->GetBattle();
        EXPECT_TRUE(battle.IsUserPaused());
        // The play screen's Exit hides the interface, then the menu's Enter does.
        EXPECT_EQ(Global("calls"),
                  std::string("HideIG;HideIG;LoadMenuInGame(") + (exploration ? "true" : "false") + ");");
        EXPECT_TRUE(m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_IDLE));
        EXPECT_EQ(m_game->GetCamera()->m_eye, (Math::LocalVector3{5.0f, 6.0f, 30.0f}));
        EXPECT_EQ(Object("DrawnObjRoot/MenuInGame/Save").IsEnabled(), exploration) << "greyed in a fight";
        EXPECT_EQ(m_controls.ListenerCount(CStateGuiMenuInGame::LISTENER_LAYER), 1u);

        ChangeStateToGuiIdle(Gui());
        EXPECT_FALSE(battle.IsUserPaused());
        // "ShowIG;" has seven characters, so this is the last recorded call: leaving the menu ends
        // with the interface shown again.
        EXPECT_EQ(Global("calls").substr(Global("calls").size() - 7), "ShowIG;");
        EXPECT_EQ(m_controls.ListenerCount(CStateGuiMenuInGame::LISTENER_LAYER), 0u);
        m_saves->SetHost(nullptr);
        m_game.reset();
    }
}

TEST_F(InGameMenuTest, EscapeCallsTheHookOfTheOpenPageAndEveryReleaseIsConsumed)
{
    OpenMenu(true);
    ReleaseListener behind;
    behind.m_layer = CStateGuiMenuInGame::LISTENER_LAYER;
    m_controls.AddListener(&behind);
    // The values are put into a Lua chunk as they stand, hence the quotes inside the last one. A
    // number without a page and a value that is no number must both call nothing and raise no
    // error.
    const std::pair<const char*, const char*> cases[] = {{"0", "LeaveMenuInGame;"}, {"1", "LeaveInGameSaveMenu;"},
        {"2", "LeaveInGameLoadMenu;"}, {"3", "LeaveOptionMenu;"}, {"4", ""}, {"'page'", ""}};
    for (const auto& [page, hook] : cases)
    {
        SCOPED_TRACE(page);
        Run((std::string("calls = '' WichPageToClose = ") + page).c_str());
        m_controls.KeyPressed(CKeyEvent(nullptr, KeyCodes::KEY_ESCAPE, 0, 0));
        m_controls.KeyReleased(CKeyEvent(nullptr, KeyCodes::KEY_ESCAPE, 0, 0));
        EXPECT_EQ(Global("calls"), hook);
    }
    Run("calls = '' WichPageToClose = 0");
    m_controls.KeyReleased(CKeyEvent(nullptr, KeyCodes::KEY_A, 0, 0));
    EXPECT_EQ(Global("calls"), "") << "another key calls nothing";
    // Covers all the releases above, those of Escape with no page to close and the one of another
    // key included: the menu lets none of them through.
    EXPECT_EQ(behind.releases, 0);
    m_controls.RemoveListener(&behind);
}

// Types a name on the save page and presses its button, once out of a fight and once in one. The
// page works in both, and the refusal comes from the save itself and is reported by an event.
TEST_F(InGameMenuTest, SaveThroughThePageWritesASaveOutOfAFightAndNothingInOne)
{
    for (const bool exploration : {true, false})
    {
        SCOPED_TRACE(exploration ? "out of a fight" : "in a fight");
        OpenMenu(exploration);
        Run("LoadInGameSaveMenu()");
        Frames(1, 16);
        const std::string name = exploration ? "explored" : "fought";
        Run(("GetObj('InGame_SaveMenu/SaveName'):SetText('" + name + "')").c_str());
        Click(Object("DrawnObjRoot/InGame_SaveMenu/Save"));
        EXPECT_EQ(Global("szSaveName"), name);
        // Made after the click and before the step, since the click only sets the request's
        // globals and the save is carried out in the step.
        CEventLog history("");
        m_game->Step(FIXED_STEP);
        // Starts as true, so a read that found nothing could not pass for a cleared request. The
        // request has to be cleared after a refusal too, or it would be tried again at each step.
        bool needSave = true;
        EXPECT_TRUE(m_lua->GetGlobalBool("bNeedSave", needSave));
        EXPECT_FALSE(needSave);
        EXPECT_EQ(m_saves->OpenSave(name) != nullptr, exploration);
        // The save's one event: done (28, with the name) or refused in a fight (27).
        std::vector<std::int32_t> codes;
        for (std::int32_t i = 0; i < history.Num(); ++i)
            if (const auto* posted = dynamic_cast<const CEventActionFailed*>(history.At(i)))
                codes.push_back(posted->m_code);
        EXPECT_EQ(codes, std::vector<std::int32_t>({exploration ? CSaveManager::CODE_SAVE_SUCCESS
                                                                     : CSaveManager::CODE_CANT_SAVE_ON_FIGHT}));
        m_saves->SetHost(nullptr);
        m_game.reset();
    }
}

TEST_F(InGameMenuTest, LoadAsksForTheSavedBattle)
{
    OpenMenu(true);
    // Written through the save manager itself, which needs no page. The battle is out of a fight,
    // so the save is allowed.
    ASSERT_TRUE(m_saves->Save("to load", "CAMP_OfficialWarband.warband"));
    Run("szLoadName = 'to load' bNeedLoad = true");
    m_game->Step(FIXED_STEP);
    EXPECT_EQ(GuiState<CStateGuiMenuInGame>(), nullptr) << "the menu is left";
    // The step leaves the menu and notes the request with its save. The battle itself is to start
    // in a later step, which is why the pending save can still be seen here.
    EXPECT_TRUE(m_game->IsBattleStartRequested());
    ASSERT_NE(m_game->GetPendingSave(), nullptr);
    EXPECT_EQ(m_game->GetPendingSave()->GetSaveName(), "to load");
}

TEST_F(InGameMenuTest, ResumeTakesThePageAwayAndReturnsToTheUnpausedPlayScreen)
{
    // The play state's own scripts, without the trace.
    Start();
    StartBattle();
    OpenInGameMenu(Gui());
    Frames(1, 16);
    Click(Object("DrawnObjRoot/MenuInGame/Resume"));
    // Checked without a game step: the button's script changes the screen at once.
    EXPECT_NE(GuiState<CStateGuiPlay>(), nullptr);
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/MenuInGame"), nullptr);
    EXPECT_FALSE(m_game->GetBattle()->IsUserPaused());
    EXPECT_TRUE(m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_BATTLE));
    // One further step shows that no request was left over that would open the menu again.
    m_game->Step(FIXED_STEP);
    EXPECT_NE(GuiState<CStateGuiPlay>(), nullptr);
}

TEST_F(InGameMenuTest, MainMenuDeletesTheBattleAndTheWorldAndTheSameStepNeitherLoadsNorSaves)
{
    OpenMenu(true);
    // A reset hook that sets the other two requests again.
    Run("function mig_resetBool() bNeedLoad = true szLoadName = 'x' bNeedSave = true szSaveName = 'late' end");
    // The save really exists. If the load asked for by the hook were carried out it would succeed,
    // so its absence cannot be put down to a missing file.
    ASSERT_TRUE(m_saves->Save("x", "CAMP_OfficialWarband.warband"));
    // Asked first: No keeps the battle.
    const char* question = "DrawnObjRoot/MenuInGameLeaveAsk";
    Click(Object("DrawnObjRoot/MenuInGame/MainMenu"));
    m_game->Step(FIXED_STEP);
    ASSERT_NE(m_gui->FindObject(question), nullptr);
    EXPECT_EQ(TextOf(m_gui->FindObject((std::string(question) + "/Question").c_str())),
              "Go back to the main menu? What was not saved is lost.");
    // Saying No takes only the question away. Battle and menu stay as they were, and the same
    // button asks again afterwards.
    Click(Object((std::string(question) + "/No").c_str()));
    m_game->Step(FIXED_STEP);
    EXPECT_EQ(m_gui->FindObject(question), nullptr);
    EXPECT_NE(m_game->GetBattle(), nullptr);
    EXPECT_TRUE(Gui().IsCurrentKind(CStateGui::KIND_MENU_IN_GAME));
    Click(Object("DrawnObjRoot/MenuInGame/MainMenu"));
    Click(Object((std::string(question) + "/Yes").c_str()));
    // One step deals with the way to the main menu while the hook sets the load and save requests
    // again. Neither may be acted on: the battle they refer to is gone by then.
    m_game->Step(FIXED_STEP);
    EXPECT_EQ(m_game->GetBattle(), nullptr);
    EXPECT_EQ(GetCurrentBattle(), nullptr);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
    EXPECT_STREQ(m_world.GetLevelPath(), "");
    EXPECT_TRUE(Gui().IsCurrentKind(CStateGui::KIND_MAIN_MENU));
    EXPECT_FALSE(m_game->IsBattleStartRequested());
    EXPECT_EQ(m_saves->OpenSave("late"), nullptr);
    // A second step makes sure that the requests set late are not picked up from the main menu
    // either.
    m_game->Step(FIXED_STEP);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
}

// ---- The unit sheet

// Integer statistics kept as the Steam stand-in keeps them once received.
TEST_F(InGameMenuTest, OptionsCoverTheMenuAndTheirEscapeHookLeavesThemAsCancelDoesBackToIt)
{
    Start();
    StartBattle();
    OpenInGameMenu(Gui());
    Frames(1, 16);
    // The working copy of the configuration holds changes not yet accepted. Its volume is
    // remembered here, changed on the sound page and has to be back when the page is left through
    // the hook.
    const float volume = CGameConfig::GetWorkingCopy().m_sounds.overall;
    Click(Object("DrawnObjRoot/MenuInGame/Options"));
    Frames(1, 16);
    ASSERT_NE(m_gui->FindObject("DrawnObjRoot/OptionMenu"), nullptr);
    // The menu is hidden beneath the options and not destroyed, so coming back only has to show it
    // again.
    EXPECT_FALSE(Object("DrawnObjRoot/MenuInGame").m_visible);
    std::int32_t page = -1;
    EXPECT_TRUE(m_lua->GetGlobalInt("WichPageToClose", page));
    // The same number for which the Escape test expects LeaveOptionMenu, so Escape leaves the
    // options and not the whole menu. Back in the menu it is 0 again.
    EXPECT_EQ(page, 3);
    Click(Object("DrawnObjRoot/OptionMenu/TabSound"));
    Frames(1, 16);
    Click(Object("DrawnObjRoot/OptionSound/Volume/DecreaseButton__auto__"));
    EXPECT_NE(CGameConfig::GetWorkingCopy().m_sounds.overall, volume);
    // The hook the menu's Escape calls on page 3 (the key's way to it is the test above's).
    Run("LeaveOptionMenu()");
    Frames(1, 16);
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/OptionMenu"), nullptr);
    EXPECT_EQ(CGameConfig::GetWorkingCopy().m_sounds.overall, volume) << "left as Cancel leaves";
    EXPECT_TRUE(Object("DrawnObjRoot/MenuInGame").m_visible);
    EXPECT_TRUE(m_lua->GetGlobalInt("WichPageToClose", page));
    EXPECT_EQ(page, 0);
    EXPECT_NE(GuiState<CStateGuiMenuInGame>(), nullptr) << "still in the menu";
    EXPECT_EQ(LuaLog().find("error"), std::string::npos) << LuaLog();
}

TEST_F(InGameMenuTest, ASaveMadeThroughTheSavePageIsListedByTheLoadPage)
{
    Start();
    StartBattle();
    // Without this the save would be refused, as a battle in a fight cannot be saved, and there
    // would be nothing to list.
    m_game->GetBattle()->SetExploration(true);
    OpenInGameMenu(Gui());
    Frames(1, 16);
    Click(Object("DrawnObjRoot/MenuInGame/Save"));
    Frames(1, 16);
    MoveAway();
    Run("GetObj('InGame_SaveMenu/SaveName'):SetText('before the gate')");
    Click(Object("DrawnObjRoot/InGame_SaveMenu/Save"));
    // The button has only set the request; the step writes the file. The load page reads the list
    // when it opens, so it must be opened after this.
    m_game->Step(FIXED_STEP);
    Frames(1, 16);
    ASSERT_NE(m_saves->OpenSave("before the gate"), nullptr);
    MoveAway();
    Click(Object("DrawnObjRoot/MenuInGame/Load"));
    Frames(1, 16);
    EXPECT_EQ(TextOf(m_gui->FindObject("DrawnObjRoot/InGame_LoadMenu/Save1")), "before the gate");
    EXPECT_EQ(LuaLog().find("error"), std::string::npos) << LuaLog();
}

// ---- The selection's panel

TEST_F(BattleRoadScreensTest, TheSelectionPanelNamesTheSelectedUnitsWithTheirLifeAndShowsTheFirstOnesSkills)
{
    Start();
    StartBattle();
    Frames(1, 16);
    QelGui::BaseObj* skill = m_gui->FindObject("DrawnObjRoot/IGLayout/Selection/Skill1");
    ASSERT_NE(skill, nullptr);
    // An empty selection first, so that the skills seen later come from the selection and were not
    // visible all along.
    Run("OnSelectAllies({})");
    EXPECT_FALSE(skill->m_visible) << "no selection, no skills";
    CActorUnit* first = m_game->GetBattle()->GetWarband(0)->GetUnits().At(0);
    ASSERT_NE(first, nullptr);
    // The script counts units from 1: its unit 1 is the one at index 0 taken above, the first of
    // the selection whose skills the panel shows.
    Run("OnSelectAllies({GetPlayerUnit(1), GetPlayerUnit(2)})");
    const std::string line = TextOf(m_gui->FindObject("DrawnObjRoot/IGLayout/Selection/Unit1"));
    // Looking backwards from position 0 finds the name only at the very start, so the line has to
    // begin with it.
    EXPECT_EQ(line.rfind(first->GetRecord()->m_name.text, 0), 0u) << line;
    // Rounded to the nearest whole number, as a life of 87.6 is shown as 88.
    EXPECT_NE(line.find(std::to_string(static_cast<int>(first->GetMaxLife() + 0.5f))), std::string::npos) << line;
    EXPECT_NE(TextOf(m_gui->FindObject("DrawnObjRoot/IGLayout/Selection/Unit2")), "");
    EXPECT_EQ(TextOf(m_gui->FindObject("DrawnObjRoot/IGLayout/Selection/Unit3")), "");
    // A button for each skill the first unit holds, by its name; none for an empty slot.
    for (std::int32_t slot = 1; slot <= 6; ++slot)
    {
        // Slots count from 1 and actions from FIRST_SKILL_ACTION, so slot 1 is that action itself
        // and slot 6 lies five further on.
        const CActorUnitSkill* held = first->GetSkillForAction(CActorUnit::FIRST_SKILL_ACTION + slot - 1);
        QelGui::BaseObj* button =
            m_gui->FindObject(("DrawnObjRoot/IGLayout/Selection/Skill" + std::to_string(slot)).c_str());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->m_visible, held != nullptr) << slot;
        if (held != nullptr && held->GetSkill() != nullptr)
        {
            EXPECT_EQ(TextOf(button).rfind(held->GetSkill()->m_name.text, 0), 0u) << TextOf(button);
        }
    }
    // The lines' life bars end before the first button.
    for (int index = 1; index <= 4; ++index)
    {
        QelGui::BaseObj* bar = m_gui->FindObject(("DrawnObjRoot/IGLayout/Selection/Life" + std::to_string(index)).c_str());
        ASSERT_NE(bar, nullptr);
        // Left edge plus width is the bar's right end. It has to lie left of the first skill
        // button, or the bars would run beneath the buttons.
        EXPECT_LT(bar->GetPixelPosition().x + bar->GetPixelSize().x, skill->GetPixelPosition().x) << index;
    }
    EXPECT_EQ(LuaLog().find("error"), std::string::npos) << LuaLog();
}

// ---- The message panel

TEST_F(BattleRoadScreensTest, TheMessagePanelPausesTheBattleAndItsCloseButtonGivesTheBattleAndItsCameraBack)
{
    Start();
    StartBattle();
    Frames(1, 16);
    // Both arguments are keys of the text tables and not texts. The labels checked below have to
    // show their translations, "Victory" and "Resume".
    Run("DisplayMessage('GUI.translationtable:EndVictory', 'GUI.translationtable:MenuResume')");
    Frames(1, 16);
    CActorBattle& battle = *m_game->GetBattle();
    EXPECT_TRUE(battle.IsPaused());
    EXPECT_TRUE(m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_IDLE));
    EXPECT_EQ(TextOf(m_gui->FindObject("DrawnObjRoot/DisplayMessage/Message")), "Victory");
    EXPECT_EQ(TextOf(m_gui->FindObject("DrawnObjRoot/DisplayMessage/Second")), "Resume");
    QelGui::BaseObj* close = m_gui->FindObject("DrawnObjRoot/DisplayMessage/Close");
    ASSERT_NE(close, nullptr);
    Click(*close);
    Frames(1, 16);
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/DisplayMessage"), nullptr);
    EXPECT_FALSE(battle.IsPaused());
    EXPECT_TRUE(m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_BATTLE));
    EXPECT_NE(GuiState<CStateGuiPlay>(), nullptr);
    EXPECT_EQ(LuaLog().find("error"), std::string::npos) << LuaLog();
}

// Stands in for the platform's statistics: it reports itself ready, accepts everything and keeps
// the integer values by key for the tests to read.
struct CountedStatistics : IBattleStatistics
{
    bool IsReady() const override { return true; }
    bool UnlockAchievement(const char*) override { return true; }
    bool UpdateIntStat(const char* key, std::int32_t value, bool add) override
    {
        // A key not seen before starts at 0. Adding 1 twice gives 2, while a call without add
        // replaces the value whatever it was.
        std::int32_t& stat = values[key];
        stat = add ? stat + value : value;
        return true;
    }
    bool AddToFloatStat(const char*, float) override { return true; }
    std::map<std::string, std::int32_t> values;
};

// The sheet's hooks traced in "calls".
constexpr const char* SHEET_TRACE = R"(
calls = ""
function ShowIG() calls = calls .. "ShowIG;" end
function InitForLoadUnitSheet(record, name) calls = calls .. "Init(" .. record .. "," .. tostring(name) .. ");" end
function LeaveUnitSheet() calls = calls .. "Leave;" end
)";

// The sheet is reached through the script host, as the scripts reach it. The unit it shows comes
// from the global "UnitForUnitSheet", so that has to be set before the sheet opens.
class UnitSheetScreenTest : public BattleRoadScreensTest
{
protected:
    // A battle under way and the sheet opened over it, "UnitForUnitSheet" the local warband's first unit or nil.
    void Open(bool withUnit)
    {
        m_statistics = &m_stats;
        Start();
        StartBattle();
        // Run after the battle has started, since the play state's scripts define functions of
        // these names and would replace the traced ones.
        Run(SHEET_TRACE);
        SetUnitGlobal(withUnit ? FirstUnit() : nullptr);
        m_screens.GoToUnitSheet();
        ASSERT_NE(GuiState<CStateGuiUnitSheet>(), nullptr);
    }
    void SetUnitGlobal(CActorUnit* unit)
    {
        // The unit is kept in Lua's registry and the number returned is its place there. With no
        // unit, -1 stands for nil below.
        const std::int32_t reference = unit != nullptr ? m_lua->PushUnit(unit, true) : -1;
        ASSERT_TRUE(unit == nullptr || reference >= 0);
        // Raw calls into Lua may raise an error, which outside a protected call would end the
        // process. One value is pushed and lua_setglobal takes it off again, so the stack is left
        // as it was.
        RunProtected(m_lua->GetState(),
                     [reference](lua_State* L)
                     {
                         if (reference >= 0)
                             lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
                         else
                             lua_pushnil(L);
                         lua_setglobal(L, "UnitForUnitSheet");
                     });
    }
    const CActorWarband& Local() { return *m_game->GetBattle()->GetLocalWarband(); }
    CActorUnit* FirstUnit() { return Local().GetActiveUnits().At(0); }
    // Evaluates a Lua expression by storing it in "checked". A result that is no boolean counts as
    // false, so expressions are written as comparisons. A chunk that fails is already reported by
    // Run.
    bool Check(const char* expression)
    {
        bool value = false;
        Run((std::string("checked = ") + expression).c_str());
        return m_lua->GetGlobalBool("checked", value) && value;
    }
    CountedStatistics m_stats;
};

TEST_F(UnitSheetScreenTest, EnterHandsTheUnitAndTheWarbandsUnitsToTheScriptsAndCountsTheOpening)
{
    Open(true);
    CActorUnit* unit = FirstUnit();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(GuiState<CStateGuiUnitSheet>()->GetUnit(), unit);
    // Lua lists start at 1. With three active units the length is 3 and entries 4 and 0 are nil,
    // and the unit at index 0 here is entry 1 there.
    const std::uint32_t count = Local().GetActiveUnits().Count();
    ASSERT_GT(count, 0u);
    EXPECT_TRUE(Check(("#UnitListForInitUnitSheet == " + std::to_string(count)).c_str()));
    EXPECT_TRUE(Check(("UnitListForInitUnitSheet[" + std::to_string(count + 1) + "] == nil").c_str()));
    EXPECT_TRUE(Check("UnitListForInitUnitSheet[0] == nil"));
    for (std::uint32_t i = 0; i < count; ++i)
        EXPECT_TRUE(Check(("UnitListForInitUnitSheet[" + std::to_string(i + 1) + "] == '" +
                           Local().GetActiveUnits().At(i)->GetRecord()->GetName() + "'")
                              .c_str()));
    // The script is given the record's name and the displayed name. A unit without a displayed
    // name passes nil, which the trace writes out as "nil".
    EXPECT_EQ(Global("calls"), std::string("Init(") + unit->GetRecord()->GetName() + "," +
                                   (unit->GetRecord()->m_name.text != nullptr ? unit->GetRecord()->m_name.text : "nil") +
                                   ");");
    EXPECT_TRUE(m_game->GetBattle()->IsUserPaused());
    EXPECT_TRUE(m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_IDLE));
    EXPECT_EQ(m_controls.ListenerCount(CStateGuiUnitSheet::LISTENER_LAYER), 1u);
    // Opening the sheet has to add exactly one, in the statistics handed over before Start.
    EXPECT_EQ(m_stats.values["ID_UNIT_SHEET_OPENED"], 1);
}

TEST_F(UnitSheetScreenTest, AValueThatIsNoUnitGivesNoUnitAndNoPanic)
{
    Open(false);
    // Nothing, a number, two tables and a string: values a script could leave in the global by
    // mistake. The second table even has a field called unit and still must not be taken for one.
    for (const char* value : {"nil", "7", "{}", "{ unit = 1 }", "'Unit'"})
    {
        SCOPED_TRACE(value);
        // The sheet opened before has to be left first so that the next one really enters. Leaving
        // it calls traced hooks, so "calls" is cleared only afterwards.
        ChangeStateToGuiIdle(Gui());
        Run((std::string("calls = '' UnitListForInitUnitSheet = nil UnitForUnitSheet = ") + value).c_str());
        m_screens.GoToUnitSheet();
        ASSERT_NE(GuiState<CStateGuiUnitSheet>(), nullptr);
        EXPECT_EQ(GuiState<CStateGuiUnitSheet>()->GetUnit(), nullptr);
        EXPECT_EQ(Global("calls"), "") << "no unit: no script hand-over";
        EXPECT_TRUE(Check("UnitListForInitUnitSheet == nil"));
    }
}

TEST_F(UnitSheetScreenTest, TheSheetKeyAndEscapeLeaveOtherKeysAreSwallowed)
{
    Open(false);
    ReleaseListener behind;
    behind.m_layer = CStateGuiUnitSheet::LISTENER_LAYER;
    m_controls.AddListener(&behind);
    const std::int32_t sheetKey = CGameConfig::Get().m_keys[CStateGuiUnitSheet::UNIT_SHEET_KEY].code;
    // The same checks as in BoundKey, here fatal: with the sheet's key equal to KEY_A the table
    // below would contradict itself.
    ASSERT_GE(sheetKey, 0);
    ASSERT_NE(sheetKey, static_cast<std::int32_t>(KeyCodes::KEY_A));
    const std::pair<std::uint32_t, const char*> cases[] = {{KeyCodes::KEY_ESCAPE, "Leave;"},
        {static_cast<std::uint32_t>(sheetKey), "Leave;"}, {KeyCodes::KEY_A, ""}};
    for (const auto& [key, calls] : cases)
    {
        SCOPED_TRACE(key);
        Run("calls = ''");
        Release(key);
        EXPECT_EQ(Global("calls"), calls);
    }
    EXPECT_EQ(behind.releases, 0) << "every release is consumed";
    m_controls.RemoveListener(&behind);
}

// Changes go into the records while the sheet is open. Units take them over when it closes, and
// this has to reach all active units, not just the one shown.
TEST_F(UnitSheetScreenTest, ClosingRefreshesEveryActiveUnitAndReturnsToThePlayScreen)
{
    Open(false);
    const auto& active = Local().GetActiveUnits();
    ASSERT_GE(active.Count(), 2u) << "the demo warband has more than one unit";
    CActorUnit* other = active.At(1);
    DataSheet_Unit* otherRecord = other->GetRecord();
    // Gives the record something to spend, whatever the demo data holds.
    otherRecord->m_characPoints = 5;
    const float maxLifeBefore = other->GetMaxLife();
    // A constitution point spent through the unit-sheet class on the other unit's record.
    Run((std::string("sheet = CLuaUnitSheet('") + otherRecord->GetName() + "', '" +
         Local().GetSheet()->GetName() + "') spent = sheet:AddStatsPoints(3)")
            .c_str());
    ASSERT_TRUE(Check("spent == true"));
    EXPECT_EQ(other->GetMaxLife(), maxLifeBefore) << "not before the sheet closes";
    Run("bQuitUnitSheet = true");
    // The script only sets a global. The step notices it, leaves the sheet and brings back the
    // play screen, the running battle and its camera.
    m_game->Step(FIXED_STEP);
    EXPECT_EQ(GuiState<CStateGuiUnitSheet>(), nullptr);
    EXPECT_GT(other->GetMaxLife(), maxLifeBefore);
    EXPECT_FALSE(m_game->GetBattle()->IsUserPaused());
    EXPECT_TRUE(m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_BATTLE));
    // The sheet's Exit shows the interface, then the play screen's Enter does; the play screen is the one
    // listener left on the layer.
    EXPECT_EQ(Global("calls"), "ShowIG;ShowIG;");
    EXPECT_NE(GuiState<CStateGuiPlay>(), nullptr);
    EXPECT_EQ(m_controls.ListenerCount(CStateGuiUnitSheet::LISTENER_LAYER), 1u);
}

// An evolution chosen through the unit-sheet class for another unit's record: that unit holds the skill once the
// sheet closes, not before.
TEST_F(UnitSheetScreenTest, AnEvolutionChosenForAnotherUnitsRecordShowsInItsSkillsAfterClosing)
{
    Open(false);
    const auto& active = Local().GetActiveUnits();
    ASSERT_GE(active.Count(), 2u);
    CActorUnit* other = active.At(1);
    DataSheet_Unit* record = other->GetRecord();
    record->m_level = 20;  // every evolution of the record unlockable
    std::int32_t index = -1;  // the first evolution with a skill left to unlock
    // Looks for an evolution whose level is reached and whose next index is still inside its list
    // of skills. With three skills and an index of 1 the one at index 1 is next; at 3 nothing is
    // left.
    for (std::uint32_t i = 0; i < record->m_skillEvo.Count() && index < 0; ++i)
    {
        const DataSheet_SkillEvolution* evolution = record->m_skillEvo.At(i);
        if (evolution != nullptr && evolution->m_unlockLvl <= record->m_level &&
            evolution->m_internalUnlockIndex < static_cast<std::int32_t>(evolution->m_skills.Count()))
            index = static_cast<std::int32_t>(i);
    }
    ASSERT_GE(index, 0) << "the demo unit has an evolution left to choose";
    const DataSheet_SkillEvolution* evolution = record->m_skillEvo.At(static_cast<std::uint32_t>(index));
    const DataSheet_Skill* unlocked = evolution->m_skills.At(static_cast<std::uint32_t>(evolution->m_internalUnlockIndex));
    // Compares skill records by address, since records are shared: the unit holds the skill when
    // one of its own skills points at the very record the evolution unlocks.
    const auto holds = [other, unlocked]()
    {
        for (std::uint32_t i = 0; i < other->GetSkillCount(); ++i)
            if (other->GetSkill(i) != nullptr && other->GetSkill(i)->GetSkill() == unlocked)
                return true;
        return false;
    };
    // If the unit had the skill from the start, finding it at the end would prove nothing.
    ASSERT_FALSE(holds());
    record->m_skillPoints = 2;
    Run((std::string("sheet = CLuaUnitSheet('") + record->GetName() + "', '" + Local().GetSheet()->GetName() +
         "') upgraded = sheet:UpgradeSkill(" + std::to_string(index) + ")")
            .c_str());
    ASSERT_TRUE(Check("upgraded == true"));
    EXPECT_FALSE(holds()) << "not before the sheet closes";
    Run("bQuitUnitSheet = true");
    m_game->Step(FIXED_STEP);
    EXPECT_TRUE(holds());
}

TEST_F(UnitSheetScreenTest, WithoutABattleClosingGivesTheIdleScreen)
{
    Open(false);
    // Takes the battle away beneath the open sheet. Closing then has no units to refresh and no
    // play screen to return to, and must still work.
    m_game->DeleteBattle();
    Run("bQuitUnitSheet = true");
    m_game->Step(FIXED_STEP);
    EXPECT_TRUE(Gui().IsCurrentKind(CStateGui::KIND_IDLE));
    EXPECT_EQ(Global("calls"), "") << "no battle: no interface to show";
}

TEST_F(UnitSheetScreenTest, TheDemoScriptShowsTheUnitsPageAndItsCloseButtonReturnsToThePlayScreen)
{
    Open(false);
    // Leaves the sheet that Open has brought up with traced hooks. The demo script is loaded next,
    // so that what it defines replaces the trace, and the sheet is opened a second time with it.
    ChangeStateToGuiIdle(Gui());
    LoadScript("InitUnitSheet.lua");
    SetUnitGlobal(FirstUnit());
    m_screens.GoToUnitSheet();
    Frames(1, 16);
    QelGui::BaseObj* close = m_gui->FindObject("DrawnObjRoot/UnitSheet/Close");
    ASSERT_NE(close, nullptr);
    EXPECT_NE(m_gui->FindObject("DrawnObjRoot/UnitSheet/Add_Constitution"), nullptr);
    Click(*close);
    // The page goes with the click, while the state itself stays until the following step. The two
    // checks keep these apart.
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/UnitSheet"), nullptr) << "the page is gone";
    m_game->Step(FIXED_STEP);
    EXPECT_EQ(GuiState<CStateGuiUnitSheet>(), nullptr);
    EXPECT_FALSE(m_game->GetBattle()->IsUserPaused());
    // The play screen's own scripts may still be missing here; the sheet's script logs nothing.
    EXPECT_EQ(LuaLog().find("InitUnitSheet"), std::string::npos) << LuaLog();
    EXPECT_EQ(LuaLog().find("Event callback error"), std::string::npos) << LuaLog();
    EXPECT_EQ(LuaLog().find("Error retrieving"), std::string::npos) << LuaLog();
}

// A point spent on the sheet and then cancelled: the record's points are back as the sheet found them.
TEST_F(UnitSheetScreenTest, CancelOnTheDemoSheetTakesBackThePointsSpentSinceItOpened)
{
    Open(false);
    ChangeStateToGuiIdle(Gui());
    LoadScript("InitUnitSheet.lua");
    DataSheet_Unit* record = FirstUnit()->GetRecord();
    // Set before the sheet opens, because Cancel brings back what the record held at that moment.
    record->m_characPoints = 5;
    SetUnitGlobal(FirstUnit());
    m_screens.GoToUnitSheet();
    Frames(1, 16);
    ASSERT_NE(m_gui->FindObject("DrawnObjRoot/UnitSheet/Add_Constitution"), nullptr);
    Click(*m_gui->FindObject("DrawnObjRoot/UnitSheet/Add_Constitution"));
    Frames(1, 16);
    EXPECT_LT(record->m_characPoints, 5) << "a point is spent";
    QelGui::BaseObj* cancel = m_gui->FindObject("DrawnObjRoot/UnitSheet/Cancel");
    ASSERT_NE(cancel, nullptr);
    Click(*cancel);
    // Read straight after the click: the points are given back by Cancel and not by the later
    // closing of the state.
    EXPECT_EQ(record->m_characPoints, 5);
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/UnitSheet"), nullptr);
    m_game->Step(FIXED_STEP);
    EXPECT_EQ(GuiState<CStateGuiUnitSheet>(), nullptr);
    EXPECT_EQ(LuaLog().find("InitUnitSheet"), std::string::npos) << LuaLog();
}

TEST_F(UnitSheetScreenTest, ThePlayScreensSheetKeyOpensTheSheetOnTheWarbandsFirstUnit)
{
    m_statistics = &m_stats;
    Start();
    StartBattle();
    // No global is set in this test, so the unit the sheet shows has to come from the play
    // screen's own handling of the key.
    Release(BoundKey(CStateGuiUnitSheet::UNIT_SHEET_KEY));
    auto* sheet = GuiState<CStateGuiUnitSheet>();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->GetUnit(), Local().GetUnits().At(0));
    EXPECT_NE(m_gui->FindObject("DrawnObjRoot/UnitSheet/Close"), nullptr);
}

// ---- The large map

// The sound manager over the fake sound system, with the tickets it was asked to play.
struct PlayLog : CSoundManager
{
    // Notes the ticket before the real Play runs, so a request counts even if the sound does not
    // start. The pointers are only compared and own nothing.
    bool Play(Sdk::CSoundTicket* ticket) override
    {
        plays.push_back(ticket);
        return CSoundManager::Play(ticket);
    }
    std::vector<Sdk::CSoundTicket*> plays;
};

// A battle at 1280 x 720 (a = 0.5625), its minimap built by the play state.
class MaxiMapScreenTest : public BattleRoadScreensTest
{
protected:
    MaxiMapScreenTest() : m_previousRenderer(GetCurrentRenderer())
    {
        // The same size as the GUI system's, so both work with the proportion the expected places
        // are calculated from.
        m_renderer.SetFrameSize(1280, 720);
        SetCurrentRenderer(&m_renderer);
        m_loading.m_immediate = true;
        // The factory, the loading and the sheets are set before Open calls Init, so that starting
        // the manager makes the fake system and no real device is needed.
        m_sound.SetSystemFactory([] { return std::make_unique<TestSupport::FakeSoundSystem>(); });
        m_sound.SetLoading(&m_loading);
        m_sound.SetDataSheets(&m_sheets);
        m_soundManager = &m_sound;
    }
    // Members of this class are destroyed before the base destructor runs. The game uses the sound
    // manager and the renderer, so it has to go here, and the base then finds an empty pointer and
    // does nothing more with it.
    ~MaxiMapScreenTest() override
    {
        // The states hold tickets of the sound manager, and the renderer has no render thread to drain.
        SetCurrentRenderer(m_previousRenderer);
        m_saves->SetHost(nullptr);
        m_screens.SetGameActor(nullptr);
        m_game.reset();
        m_sound.Release();
    }
    // The play screen's "MiniMap" key opens the map; sound off leaves the sound manager unstarted.
    void Open(bool sound)
    {
        // Started before the game, because the map asks for its close sound when it is entered.
        // Left out, that ticket is null.
        if (sound)
            m_sound.Init(0);
        Start();
        StartBattle();
        ASSERT_NE(GuiState<CStateGuiPlay>(), nullptr);
        Release(BoundKey(CStateGuiMaxiMap::MINI_MAP_KEY));
        m_map = GuiState<CStateGuiMaxiMap>();
        ASSERT_NE(m_map, nullptr);
        // The play state stays the game's current one beneath the map, and it owns the widgets the
        // tests look at, so the pointer holds until the battle ends.
        m_play = GetCurrentPlayState(*m_game);
        ASSERT_NE(m_play, nullptr);
        ASSERT_NE(m_play->GetMaxiMapBackground(), nullptr);
        ASSERT_NE(m_play->GetMiniMapImage(), nullptr);
        ASSERT_NE(m_play->GetMaxiMapClose(), nullptr);
    }
    static void ExpectPlace(const QelGui::UDim2& actual, const QelGui::UDim2& expected)
    {
        // Scales are parts of the screen and offsets are pixels, so the two have different
        // tolerances: 1e-5 of 1280 pixels is about a hundredth of a pixel.
        EXPECT_NEAR(actual.xScale, expected.xScale, 1e-5f);
        EXPECT_NEAR(actual.xOffset, expected.xOffset, 1e-3f);
        EXPECT_NEAR(actual.yScale, expected.yScale, 1e-5f);
        EXPECT_NEAR(actual.yOffset, expected.yOffset, 1e-3f);
    }
    static std::size_t Subscribers(QelGui::BaseObj& object, const char* event)
    {
        // An event nobody has subscribed to may have no list at all, which counts as zero.
        const QelGui::BaseObj::Callbacks* callbacks = object.FindEvent(event);
        return callbacks != nullptr ? callbacks->Count() : 0;
    }
    // Back on the play screen: the view follows the camera again, the frame is hidden, the battle runs.
    void ExpectPlayScreenBack()
    {
        EXPECT_NE(GuiState<CStateGuiPlay>(), nullptr);
        EXPECT_FALSE(m_play->GetMiniMapView()->m_wholeMap);
        EXPECT_FALSE(m_play->GetMaxiMapBackground()->m_visible);
        EXPECT_FALSE(m_game->GetBattle()->IsUserPaused());
        EXPECT_TRUE(m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_BATTLE));
        // The map has to take its callbacks off the play state's widgets when it leaves. These
        // outlive it, and a callback left there would call into a deleted screen.
        EXPECT_EQ(Subscribers(*m_play->GetMaxiMapClose(), QelGui::ButtonObj::CLICKED_EVENT), 0u);
        EXPECT_EQ(Subscribers(*m_play->GetMaxiMapBackground(), QelGui::BaseObj::END_EASE_EVENT), 0u);
    }

    CRenderer* m_previousRenderer;
    CRenderer m_renderer;
    TestSupport::FakeSoundLoading m_loading{TestSupport::BuiltDataRoot()};
    PlayLog m_sound;
    CStateGuiMaxiMap* m_map = nullptr;
    CStateGamePlay* m_play = nullptr;
};

TEST_F(MaxiMapScreenTest, TheMapGrowsToItsDesignedPlaceAndTheCloseButtonPressedTwiceEndsItOnce)
{
    Open(true);
    QelGui::BaseObj& background = *m_play->GetMaxiMapBackground();
    QelGui::BaseObj& image = *m_play->GetMiniMapImage();
    EXPECT_TRUE(m_play->GetMiniMapView()->m_wholeMap);
    EXPECT_TRUE(background.m_visible);
    EXPECT_TRUE(image.m_visible);
    EXPECT_TRUE(m_game->GetBattle()->IsUserPaused());
    EXPECT_TRUE(m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_IDLE));
    Sdk::CSoundTicket* ticket = m_map->GetCloseSound();
    ASSERT_NE(ticket, nullptr);
    EventCounter ends;
    QelGui::EventCallbackFunctorMember<EventCounter> counter(&EventCounter::Count, &ends);
    background.SubscribeEvent(QelGui::BaseObj::END_EASE_EVENT, &counter);

    Frames(32, 16);  // 0.512 s
    // The map is a square of 0.9 of the screen's height: 0.9 x 0.5625 = 0.50625 of the width, 648
    // pixels both ways. Centred, it starts at (1 - 0.50625) / 2 = 0.246875 and (1 - 0.9) / 2 =
    // 0.05.
    ExpectPlace(background.m_size, {0.50625f, 0.0f, 0.9f, 0.0f});
    ExpectPlace(background.m_position, {0.246875f, 0.0f, 0.05f, 0.0f});
    // The image lies 19 pixels inside the frame on each side, so it is 38 smaller and shifted by
    // 19: 610 pixels in a frame of 648.
    ExpectPlace(image.m_size, {0.50625f, -38.0f, 0.9f, -38.0f});
    ExpectPlace(image.m_position, {0.246875f, 19.0f, 0.05f, 19.0f});
    EXPECT_GT(ends.count, 0) << "the opening's eases have ended";
    EXPECT_FALSE(m_map->IsClosed());
    m_game->Step(FIXED_STEP);
    EXPECT_EQ(GuiState<CStateGuiMaxiMap>(), m_map);
    background.FindEvent(QelGui::BaseObj::END_EASE_EVENT)->Remove(&counter);

    Click(*m_play->GetMaxiMapClose());
    EXPECT_FALSE(m_map->IsOpen());
    Frames(4, 16);
    Click(*m_play->GetMaxiMapClose());  // the closing eases start again
    // 16 frames are 0.256 s after the second click, too early for the eases to end. The next 16
    // bring it to 0.512 s, and the map is closed.
    Frames(16, 16);
    EXPECT_FALSE(m_map->IsClosed()) << "0.3 s into the second closing";
    Frames(16, 16);
    EXPECT_TRUE(m_map->IsClosed());
    // Closed means back at the minimap's own place, which the play state keeps, so the play screen
    // finds its widgets as it left them.
    ExpectPlace(background.m_size, m_play->GetMiniMapSize());
    ExpectPlace(image.m_position, m_play->GetMiniMapPosition());
    // The button's own click sound plays too; the close sound waits for Exit.
    EXPECT_EQ(std::count(m_sound.plays.begin(), m_sound.plays.end(), ticket), 0);
    // Being closed only marks the map as finished. The step leaves it, and the close sound is
    // played once although the button was pressed twice.
    m_game->Step(FIXED_STEP);
    ExpectPlayScreenBack();
    EXPECT_EQ(std::count(m_sound.plays.begin(), m_sound.plays.end(), ticket), 1) << "played by the one Exit";
}

TEST_F(MaxiMapScreenTest, OnlyTheMiniMapKeyIsTakenAndClosesTheMapAndWithSoundOffNothingIsPlayed)
{
    Open(false);
    EXPECT_EQ(m_map->GetCloseSound(), nullptr);
    ReleaseListener behind;
    behind.m_layer = CStateGuiMaxiMap::LISTENER_LAYER;
    m_controls.AddListener(&behind);
    Release(KeyCodes::KEY_A);
    // Unlike the menu and the unit sheet, the map lets other keys through to the listeners on its
    // layer.
    EXPECT_EQ(behind.releases, 1) << "another key goes on";
    EXPECT_TRUE(m_map->IsOpen());
    Release(BoundKey(CStateGuiMaxiMap::MINI_MAP_KEY));
    EXPECT_EQ(behind.releases, 1) << "the map's key is taken";
    EXPECT_FALSE(m_map->IsOpen());
    m_controls.RemoveListener(&behind);
    Frames(32, 16);
    EXPECT_TRUE(m_map->IsClosed());
    m_game->Step(FIXED_STEP);
    ExpectPlayScreenBack();
    // The log would hold the button's click sound as well, so an empty one means that not a single
    // sound was asked for.
    EXPECT_TRUE(m_sound.plays.empty());
}

// Opened over another screen, with no play state to ease: the key closes it at once, the next step leaves it.
TEST_F(MaxiMapScreenTest, WithoutAPlayStateTheKeyClosesTheMapAndWithoutABattleTheIdleScreenFollows)
{
    Start();
    m_screens.GoToMaxiMap();
    auto* map = GuiState<CStateGuiMaxiMap>();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetCloseSound(), nullptr);
    Release(BoundKey(CStateGuiMaxiMap::MINI_MAP_KEY));
    // Nothing has to ease back, so the release of the key alone closes the map, without a frame or
    // a step.
    EXPECT_TRUE(map->IsClosed());
    testing::internal::CaptureStderr();
    m_game->Step(FIXED_STEP);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(Gui().IsCurrentKind(CStateGui::KIND_IDLE));
    EXPECT_NE(log.find("CStateGuiMaxiMap: no battle is played"), std::string::npos) << log;
    EXPECT_EQ(m_controls.ListenerCount(CStateGuiMaxiMap::LISTENER_LAYER), 0u);
}
}
