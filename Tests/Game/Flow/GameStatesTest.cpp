// The top-level game states over the real script manager, GUI system (headless), data sheets, world and save
// manager, with the sound manager on its recording system and the renderer's loading answer faked.
#include "Flow/CGameActor.h"
#include "Flow/CGameSaveHost.h"
#include "Flow/CGameScreens.h"
#include "Flow/CStateGame.h"
#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/CStateGameCampaignWarband.h"
#include "Flow/FlowScripts.h"
#include "Flow/CStateGameEndGame.h"
#include "Flow/CStateGameLoading.h"
#include "Flow/CStateGameMainMenu.h"
#include "Flow/CStateGamePvpInit.h"
#include "Flow/CStateGameSideScreens.h"
#include "Flow/CStateGameUnits.h"
#include "Flow/CStateGameVideo.h"
#include "Flow/CStateGuiCredits.h"
#include "Flow/CStateGuiPvpInit.h"
#include "Flow/IPvpSetUpNetwork.h"
#include "Flow/CStateGui.h"

#include "Battle/BattleContext.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/CStateCamera.h"
#include "Battle/Unit/CActorUnit.h"
#include "Common/Dt.h"
#include "Config/CGameConfig.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveGame.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/DataSheet_Map.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelGui/Draw/Imageset.h"
#include "QelGui/Draw/GuiTexture.h"
#include "Database/DataSheet_Codex.h"
#include "Database/DataSheetSerializer.h"
#include "Database/GrowableByteArray.h"
#include "Database/SaveGameRecords.h"
#include "Database/LocalizedStringManager.h"
#include "Input/CGameControls.h"
#include "Input/KeyCodes.h"
#include "Online/CLobbyManager.h"
#include "Online/CNetManager.h"
#include "Online/OnlineContext.h"
#include "Online/PvpBattleInfo.h"
#include "QelGui/Core/EventArgs.h"
#include "QelRenderer/Io/DdsTexture.h"
#include "Common/Crc32.h"
#include "World/CFowInfo.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Look.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Widgets/ScrollbarObj.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererViews.h"
#include "Script/CLuaManager.h"
#include "Script/LuaErrorHandler.h"
#include "Script/LuaProtected.h"
#include "SoundManager/SoundManager.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Game/SoundManager/SoundManagerFakes.h"
#include "Support/FakePvpSetUpNetwork.h"
#include "Support/LevelFixtures.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>
#include <memory>
#include <string>

namespace
{
namespace fs = std::filesystem;
// Milliseconds: the countdown cases below feed a step of 50 and read it as 59.95 s left of 60. The
// tests use the same value for fixed steps, for frame updates and for the sound manager's updates,
// so three updates stand for 150 ms.
const Common::Dt STEP(50);

// The menu script of the tests: each function the screen calls appends its name to "menuCalls".
constexpr const char* MENU_SCRIPT = R"(
function LoadHomePage() menuCalls = (menuCalls or "") .. "LoadHomePage;" end
function LoadSelectionProfil() menuCalls = (menuCalls or "") .. "LoadSelectionProfil;" end
function SelectCurrentProfile(name) menuCalls = (menuCalls or "") .. "SelectCurrentProfile(" .. tostring(name) .. ");" end
)";

// Turns an error raised by a chunk into a test failure that carries the Lua text. It does not stop
// the chunk's caller: Run also asserts on the result of the load.
class NoErrors : public LuaErrorHandler
{
public:
    void OnLuaError(const char* text) override { ADD_FAILURE() << text; }
};

// A state of a kind whose class is not built, to enter or leave the states under test from and to.
class KindState final : public CStateGame
{
public:
    // Only the kind is handed to the base, which is enough for the states under test: the main
    // menu's exit, for one, chooses by the next state's kind alone what it does with the music.
    explicit KindState(std::int32_t kind) : CStateGame(kind) {}
    // Asks for no change of state, so the machine stays in it until the test itself changes the
    // state.
    bool Step(const Common::Dt&) override { return true; }
    bool Update(const Common::Dt&) override { return true; }
};

// A GUI screen that reports through a flag of the test that it was left. The flag is borrowed, so
// it must live until the screen's Exit has run.
class KindScreen final : public CStateGui
{
public:
    KindScreen(std::int32_t kind, bool* exited) : CStateGui(kind), m_exited(exited) {}
    // Neither the next state nor the base's Exit plays a part: the screen has nothing on the GUI
    // to take down, and the flag is the whole result.
    void Exit(CState*) override { *m_exited = true; }

private:
    bool* m_exited;
};

// A working folder whose Data links the build's, but for the menu script and the intro videos, which the test
// writes.
class GameStatesTest : public testing::Test
{
protected:
    // The world and the battle context are process-wide, so their former values are taken before
    // the body replaces them, and the destructor puts them back. The body runs in dependency
    // order: folders and scripts first, then records and world, GUI, sound, saves, and last the
    // script manager, which is given pointers to several of the others.
    GameStatesTest()
        : m_previousWorld(GetCurrentWorld()), m_previousContext(GetBattleContext()),
          m_loading(TestSupport::BuiltDataRoot())
    {
        const fs::path built = fs::path(TestSupport::BuiltDataRoot()) / "Data";
        const fs::path data = fs::path(m_folder.Path()) / "Data";
        // These two are real folders, not links, because tests write into them: through a link the
        // menu script and the videos would land in the build's own data.
        fs::create_directories(data / "Script" / "GuiLua");
        fs::create_directories(data / "Videos");
        for (const fs::directory_entry& entry : fs::directory_iterator(built))
        {
            // Script and Videos already exist as real folders, so a link of the same name could
            // not be made. The rest of the data is linked and costs no copy.
            const std::string name = entry.path().filename().string();
            if (name != "Script" && name != "Videos")
                fs::create_directory_symlink(entry.path(), data / name);
        }
        // Script is real, so the subfolders that the scripts still need are linked one by one.
        // GuiLua is left out: it holds only what the tests write there.
        for (const char* folder : {"AI", "MiddleClass"})
            fs::create_directory_symlink(built / "Script" / folder, data / "Script" / folder);
        WriteMenuScript(MENU_SCRIPT);
        TestSupport::TempFolder::WriteFile((data / "Videos" / "Intro_en.ogv").string(), "en");
        TestSupport::TempFolder::WriteFile((data / "Videos" / "Intro_fr.ogv").string(), "fr");
        // Paths such as "Data/Videos/Intro_en.ogv" are relative, so they resolve to the mirrored
        // folder from here on. The texts, the records and the world are given the build's root
        // below.
        m_cwd = std::make_unique<TestSupport::ScopedWorkingFolder>(m_folder.Path());

        const std::string root = TestSupport::BuiltDataRoot();
        m_texts.Init("en", root);
        m_sheets.Init(&m_texts, root);
        m_world.SetAssetRoot(root);
        m_world.Init();
        SetCurrentWorld(&m_world);
        // The GUI system is a single instance, made here without a render thread and destroyed in
        // the destructor. A derived fixture that wants another kind must destroy this one first
        // and take the new pointer into m_gui.
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
        m_gui->SetScreenSize(1280, 720);
        m_controls.Init(0, 0, false, 0);

        // A requested sound file arrives at once. The narration test switches this off to hold the
        // file back, then releases it with RunAll.
        m_loading.m_immediate = true;
        // The factory passes the fake on to the sound manager and keeps a plain pointer to it,
        // through which a test reads what was played. It is set before Init, so that the manager
        // starts on the fake and not on a real sound device.
        m_sound.SetSystemFactory([this] {
            auto system = std::make_unique<TestSupport::FakeSoundSystem>();
            m_soundSystem = system.get();
            return system;
        });
        m_sound.SetLoading(&m_loading);
        m_sound.SetDataSheets(&m_sheets);
        m_sound.Init(0);

        // Saves go to a temporary user folder, so each test starts without any and leaves none
        // behind.
        m_saves = std::make_unique<CSaveManager>(m_user.Path(), &m_sheets);
        ScriptServices scripts;
        scripts.sheets = &m_sheets;
        scripts.texts = &m_texts;
        scripts.saves = m_saves.get();
        scripts.screens = &m_screens;
        scripts.userFolder = m_user.Path();  // its Lua.log
        m_lua = std::make_unique<CLuaManager>(std::move(scripts));
        m_lua->Init();
        BattleContext& context = GetBattleContext();
        context.sheets = &m_sheets;
        // The configuration outlives the test. The working copy's profile is kept so that a test
        // may change its default-profile flag freely.
        m_savedProfile = CGameConfig::GetWorkingCopy().m_profile;
    }
    // Takes things down against their dependencies. The save manager and the screens let go of the
    // game before it is destroyed; the game goes while the script and sound managers still live,
    // since leaving its states resets scripts and destroys sound tickets; the GUI system follows,
    // and the process-wide values come back last.
    ~GameStatesTest() override
    {
        if (m_saves)
            m_saves->SetHost(nullptr);
        m_screens.SetGameActor(nullptr);
        m_game.reset();
        m_lua.reset();
        m_sound.Release();
        QelGui::GuiSystem::DestroyInstance();
        CGameConfig::GetWorkingCopy().m_profile = m_savedProfile;
        GetBattleContext() = m_previousContext;
        SetCurrentWorld(m_previousWorld);
    }
    // Without the built demo records no test here can work. A fatal failure in SetUp makes the
    // test framework skip the body, so the log shows this message and not a trail of null records.
    void SetUp() override { ASSERT_NE(m_sheets.GetGameDesignData(), nullptr) << "build the DemoData target"; }

    // Replaces the whole script. A test that calls this after construction follows it with
    // ResetScripting, so that the functions of the former script are gone before the menu screen
    // looks for them.
    void WriteMenuScript(const std::string& text)
    {
        TestSupport::TempFolder::WriteFile(m_folder / "Data/Script/GuiLua/InitLuaGui.lua", text);
    }
    // The services a game of these tests gets, all borrowed from the fixture. The PvP network and
    // the texts are left unset here; the PvP tests add them to the result before they build the
    // game.
    CGameActor::Services Services(CDataSheetManager* sheets)
    {
        CGameActor::Services services;
        services.world = &m_world;
        services.sheets = sheets;
        services.gui.controls = &m_controls;
        services.gui.sound = &m_sound;
        services.saves = m_saves.get();
        services.sound = &m_sound;
        services.scripts = m_lua.get();
        services.controls = &m_controls;
        // Asked anew at each call, so a test holds back or releases the loading in mid-run by
        // setting m_loadingDone.
        services.loadingFinished = [this]() { return m_loadingDone; };
        return services;
    }
    // Builds and enters a game; null sheets mean the fixture's own. A test may call it again to
    // begin afresh: the former game is then destroyed, and pointers to its states, screens or
    // camera must not be used any more. The save host, the screens and the fog are bound again to
    // the new game each time.
    CGameActor& Start(CDataSheetManager* sheets = nullptr, bool editor = false)
    {
        CGameActor::Services services = Services(sheets != nullptr ? sheets : &m_sheets);
        services.editor = editor;
        m_game = std::make_unique<CGameActor>(std::move(services));
        m_game->Init();
        m_host = std::make_unique<CGameSaveHost>(*m_game);
        // The game is looked up when a save asks for the map, not now. Null says that no campaign
        // map is current; otherwise the name belongs to the map's record, which the sheets keep.
        m_host->SetCampaignMapQuery([this]() -> const char*
        {
            const DataSheet_Map* map = GetCurrentCampaignMap(*m_game);
            return map != nullptr ? map->GetName() : nullptr;
        });
        m_saves->SetHost(m_host.get());
        m_screens.SetGameActor(m_game.get());
        // The battle context is shared by the process, so it must be given the new game's fog at
        // each start and not keep that of an earlier one.
        GetBattleContext().fow = m_game->GetFowManager();
        return *m_game;
    }
    // Runs a chunk in the live script state at once, mostly to set the globals that a state polls
    // at its next step. The assertion leaves only this helper: the calling test goes on after a
    // failed chunk, with the failure recorded.
    void Run(const char* chunk)
    {
        NoErrors errors;
        ASSERT_TRUE(m_lua->LoadBuffer(chunk, &errors)) << chunk;
    }
    // Empty when the global is not set, so a test can tell "was not called" from "was called". A
    // number reads as its text: a counter at 1 gives "1".
    std::string Global(const char* name)
    {
        std::string value;
        m_lua->GetGlobalString(name, value);
        return value;
    }
    const DataSheet_Map* Map(const char* name) { return m_sheets.GetOrLoadMap(name); }
    // Loads the sound record's data, as the game's sound lists do before a screen plays it.
    void Preload(const char* record)
    {
        ASSERT_TRUE(m_sound.LoadSound(m_sheets.GetSoundSheet(record))) << record;
        for (int frame = 0; frame < 3; ++frame)
            m_sound.Update(STEP);
    }
    // The campaign filler leaves the enemy's record name empty, so the enemy record is named here;
    // difficulty is 2. Each call gives a fresh set-up, which a test may alter without touching the
    // next one.
    BattleInit FirstMapInit()
    {
        BattleInit init;
        CStateGameCampaignScenario::FillBattleInitInfos(init, Map("Map_Camp01_Ashford"), 2, &m_sheets);
        init.warbands[1].Set(1, ControllerType::AI, "CAMP_Enemy_Map1.warband");
        return init;
    }
    // An unchecked cast: assert the kind with IsCurrentKind first, or the result points to an
    // object of another class.
    template <typename T>
    T* Current()
    {
        return static_cast<T*>(m_game->GetCurrentState());
    }
    // Takes over the new state, also when the change is refused. The state that was left is not
    // freed yet: it waits for the machine's next step, which is why several tests step once more
    // after a change.
    void Change(CState* state) { ASSERT_TRUE(ChangeStateOrDelete(*m_game, state)); }
    // Where the default profile's save of that name lies in the temporary user folder.
    std::string SaveFile(const std::string& name) const { return m_user / ("Profiles/Default/Saves/" + name + ".save"); }

    // Members go in reverse order, so the working folder is left before the temporary folders are
    // removed, and the sound manager goes before the fake loading it was given.
    TestSupport::TempFolder m_folder;
    TestSupport::TempFolder m_user;
    std::unique_ptr<TestSupport::ScopedWorkingFolder> m_cwd;
    CWorld* m_previousWorld;
    BattleContext m_previousContext;
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    CWorld m_world;
    QelGui::GuiSystem* m_gui = nullptr;
    CGameControls m_controls{false};
    TestSupport::FakeSoundLoading m_loading;
    TestSupport::FakeSoundSystem* m_soundSystem = nullptr;
    CSoundManager m_sound;
    std::unique_ptr<CSaveManager> m_saves;
    CGameScreens m_screens;
    std::unique_ptr<CLuaManager> m_lua;
    std::unique_ptr<CGameActor> m_game;
    std::unique_ptr<CGameSaveHost> m_host;
    // True by default, so that a loading advances at each step unless the test is about the
    // waiting.
    bool m_loadingDone = true;
    ConfigProfile m_savedProfile;
};

// ---- The main menu and its screen

TEST_F(GameStatesTest, ANormalStartEntersTheMainMenuWithItsScreenTheIdleCameraAndTheMenuMusic)
{
    // Start's Init enters the menu by itself. The start-up flag 1 marks this first entry; the
    // states that return to the menu pass 0 or 1 of their own, as the side screen cases below
    // show.
    Start();
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
    EXPECT_EQ(Current<CStateGameMainMenu>()->GetStartUp(), 1);
    EXPECT_TRUE(m_game->GetGui()->IsCurrentKind(CStateGui::KIND_MAIN_MENU));
    EXPECT_TRUE(m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_IDLE));
    ASSERT_NE(m_game->GetGui()->GetMenuMusic(), nullptr);
    // The music streams: it starts once its file is open, and the library is never handed it still empty.
    for (int frame = 0; frame < 3; ++frame)
        m_sound.Update(STEP);
    EXPECT_TRUE(m_sound.IsTicketPlaying(m_game->GetGui()->GetMenuMusic()));
    EXPECT_EQ(m_soundSystem->m_emptyPlays, 0);
    EXPECT_NE(Current<CStateGameMainMenu>()->GetOpenCodexTicket(), nullptr);
}

TEST_F(GameStatesTest, AnEditorStartPushesTheEditorState)
{
    // Same services as a normal start but for the editor flag, which alone decides the first
    // state.
    Start(nullptr, true);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_EDITOR));
}

// One way into the menu screen: the start-up flag it is given, the default-profile flag of the
// configuration, and the exact calls that the menu script must record, in order.
struct ScreenCase
{
    const char* name;
    std::uint8_t startUp;
    bool defaultProfile;
    const char* expected;
};

TEST_F(GameStatesTest, TheMenuScreenStartsTheScriptByTheStartUpFlagAndTheDefaultProfile)
{
    // The flag is looked at first: with 0 the default profile is not selected again, though there
    // is one. With 1 the default profile decides between selecting it and going home, or showing
    // the profile choice.
    const ScreenCase cases[] = {
        {"start-up with a default profile", 1, true, "SelectCurrentProfile(Hilde);LoadHomePage;"},
        {"start-up without one", 1, false, "LoadSelectionProfil;"},
        {"back from a screen", 0, true, "LoadHomePage;"},
    };
    Start();
    // The screen's argument to SelectCurrentProfile comes from the live configuration, while the
    // default-profile flag below is set in the working copy. The name is set after Start, whose
    // own menu entry is not under test.
    CGameConfig::Get().m_profile.profileName = "Hilde";
    for (const ScreenCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CGameConfig::GetWorkingCopy().m_profile.defaultProfile = c.defaultProfile;
        // Going through the idle screen makes the next call a real entry. The record of calls is
        // cleared only after that, so it holds this entry's calls alone.
        ChangeStateToGuiIdle(*m_game->GetGui());
        Run("menuCalls = nil");
        ChangeStateToGuiMainMenu(*m_game->GetGui(), m_lua.get(), c.startUp);
        EXPECT_TRUE(m_game->GetGui()->IsCurrentKind(CStateGui::KIND_MAIN_MENU));
        EXPECT_EQ(Global("menuCalls"), c.expected);
    }
    // The fixture puts back the working copy's profile only, so the live name is set back here.
    CGameConfig::Get().m_profile.profileName = m_savedProfile.profileName;
}

// The screen needs LoadHomePage when its start-up flag is 0. Both a script without it and one
// where it raises must leave the idle screen current, and leave no word of it on the error output
// or in the script log.
TEST_F(GameStatesTest, AMissingMenuFunctionRefusesTheScreenAndKeepsThePreviousOne)
{
    Start();
    WriteMenuScript("function LoadSelectionProfil() end\n");
    m_lua->ResetScripting();
    ChangeStateToGuiIdle(*m_game->GetGui());
    const std::string logPath = m_user / "Lua.log";
    // The log already holds lines from the start of the script manager. Its length is noted so
    // that only text added from here on is compared.
    const std::size_t logged = TestSupport::TempFolder::ReadFile(logPath).size();
    testing::internal::CaptureStderr();
    ChangeStateToGuiMainMenu(*m_game->GetGui(), m_lua.get(), 0);
    EXPECT_TRUE(m_game->GetGui()->IsCurrentKind(CStateGui::KIND_IDLE));
    // A function that raises is refused the same way.
    WriteMenuScript("function LoadHomePage() error('boom') end\n");
    m_lua->ResetScripting();
    ChangeStateToGuiMainMenu(*m_game->GetGui(), m_lua.get(), 0);
    EXPECT_TRUE(m_game->GetGui()->IsCurrentKind(CStateGui::KIND_IDLE));
    // The screen's own lines (its chapter imageset) stay; the refusal adds none.
    const std::string output = testing::internal::GetCapturedStderr();
    for (const char* part : {"boom", "LoadHomePage", "LoadSelectionProfil", "error"})
        EXPECT_EQ(output.find(part), std::string::npos) << part << " in " << output;
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(logPath).substr(logged), "");
}

// The lobby keeps plain pointers to the screen's callbacks, so they must be there exactly as long
// as the screen is: registered after the script has started it, removed when it is deleted.
TEST_F(GameStatesTest, TheMenuScreenRegistersItsTwoLobbyCallbacksOnlyAfterASuccessfulStartAndDropsThemWhenDeleted)
{
    CLobbyManager lobby{OnlineSettings{}};
    // The online context is process-wide; the copy restores it at the end. The lobby is put in
    // before Start, because the menu screen registers itself while it is entered.
    const OnlineContext previous = GetOnlineContext();
    GetOnlineContext().lobby = &lobby;
    Start();
    auto* screen = static_cast<CStateGuiMainMenu*>(m_game->GetGui()->GetCurrentState());
    ASSERT_TRUE(m_game->GetGui()->IsCurrentKind(CStateGui::KIND_MAIN_MENU));
    EXPECT_TRUE(lobby.IsRegistered(const_cast<CStateGuiMainMenu::LoginCallback*>(&screen->GetLoginCallback())));
    EXPECT_TRUE(
        lobby.IsRegistered(const_cast<CStateGuiMainMenu::UserListCallback*>(&screen->GetUserListCallback())));
    lobby.Dispatch(Lobby::ResponseLogin{});  // reaches the screen's empty handler
    // The screen is deleted at the GUI machine's next step: a callback left behind would be reached by the next
    // dispatch after its memory was freed, which the address sanitizer reports.
    ChangeStateToGuiIdle(*m_game->GetGui());
    m_game->GetGui()->Step(STEP);
    lobby.Dispatch(Lobby::ResponseLogin{});
    lobby.Dispatch(Lobby::ResponseConnectedUserList{});

    // A refused screen is deleted at once: it must not have registered either.
    WriteMenuScript("function LoadSelectionProfil() end\n");
    // The script now lacks LoadHomePage, so the entry with flag 0 is refused. The two dispatches
    // that follow would reach the deleted screen if it had registered before its script call.
    m_lua->ResetScripting();
    ChangeStateToGuiMainMenu(*m_game->GetGui(), m_lua.get(), 0);
    EXPECT_TRUE(m_game->GetGui()->IsCurrentKind(CStateGui::KIND_IDLE));
    lobby.Dispatch(Lobby::ResponseLogin{});
    lobby.Dispatch(Lobby::ResponseConnectedUserList{});
    // The game goes first, while the lobby is still in the context: its screens may have callbacks
    // to take back, and the lobby itself ends with this function.
    m_game.reset();
    GetOnlineContext() = previous;
}

// One row of the menu's step: the globals that the script would set, the state that must follow,
// and for a scenario its map and difficulty. A null map skips the scenario checks.
struct RowCase
{
    const char* name;
    const char* globals;
    std::int32_t kind;
    const char* map;  // the scenario's, for that kind
    std::int32_t difficulty;
};

TEST_F(GameStatesTest, TheMenuRowsChangeToTheirStates)
{
    // Playing a mission goes before a new game: with both flags set the scenario comes and no
    // video. A map name that is unknown or absent leaves the menu where it is, and the step still
    // returns true.
    const RowCase cases[] = {
        {"a known mission map", "bPlayMission = true szMissionMap = 'Map_Camp02_Gatehold' DifficultySelected = 2",
         CStateGame::KIND_CAMPAIGN_SCENARIO, "Map_Camp02_Gatehold", 2},
        {"a mission with a new game: the scenario only",
         "bPlayMission = true szMissionMap = 'Map_Camp03_Sunkenkeep' bNewGame = true DifficultySelected = 1",
         CStateGame::KIND_CAMPAIGN_SCENARIO, "Map_Camp03_Sunkenkeep", 1},
        {"an unknown mission map", "bPlayMission = true szMissionMap = 'Map_Nowhere'", CStateGame::KIND_MAIN_MENU,
         nullptr, 0},
        {"a mission without a map name", "bPlayMission = true", CStateGame::KIND_MAIN_MENU, nullptr, 0},
        {"a new game plays the intro first", "bNewGame = true DifficultySelected = 3", CStateGame::KIND_VIDEO, nullptr,
         0},
    };
    for (const RowCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Start();
        Run(c.globals);
        // The state is stepped directly and not through the game, so that its result can be seen.
        EXPECT_TRUE(m_game->GetCurrentState()->Step(STEP));
        ASSERT_TRUE(m_game->IsCurrentKind(c.kind));
        if (c.map != nullptr)
        {
            EXPECT_EQ(Current<CStateGameCampaignScenario>()->GetMap(), Map(c.map));
            EXPECT_EQ(Current<CStateGameCampaignScenario>()->GetDifficulty(), c.difficulty);
        }
        // Only whether the global exists matters, not its value. Rows that stay in the menu have
        // had no exit and so no reset; the first half of the condition leaves them out.
        bool value = true;
        EXPECT_FALSE(c.kind != CStateGame::KIND_MAIN_MENU && m_lua->GetGlobalBool("bNewGame", value))
            << "the exit's reset clears the globals";
    }
}

// The chosen difficulty has to survive the video: the menu's step builds the scenario state with 3
// and hands it to the video as the state to follow, and the script reset on leaving the menu no
// longer matters to it.
TEST_F(GameStatesTest, ANewGameEndsTheVideoIntoTheFirstMapsScenarioAndAnEmptyCampaignChangesNothing)
{
    Start();
    Run("bNewGame = true DifficultySelected = 3");
    m_game->Step(STEP);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_VIDEO));
    EXPECT_EQ(Current<CStateGameVideo>()->GetPath(), "Data/Videos/Intro_en.ogv");
    // No renderer plays the video: it ends at the first frame.
    m_game->Update(STEP);
    m_game->Step(STEP);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_CAMPAIGN_SCENARIO));
    EXPECT_EQ(Current<CStateGameCampaignScenario>()->GetMap(), Map("Map_Camp01_Ashford"));
    EXPECT_EQ(Current<CStateGameCampaignScenario>()->GetDifficulty(), 3);

    MapList* list = m_sheets.GetDataSheet<MapList>("CampaignMapList.maplist");
    ASSERT_NE(list, nullptr);
    // The list belongs to this fixture's own records, so emptying it reaches no other test. The
    // menu is then entered anew, and the same flag finds no first map and changes nothing.
    while (list->m_maps.Count() > 0)
        list->m_maps.RemoveAt(0);
    Change(new CStateGameMainMenu(0));
    Run("bNewGame = true");
    m_game->Step(STEP);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
}

// Loading and a new game are independent rows of one step: the save becomes pending with a battle
// start requested, and the new game still brings the video. The second half uses a new game, so
// the pending save it finds can only come from the Continue row.
TEST_F(GameStatesTest, LoadSaveWithNewGameReadsBothAndContinueLoadsTheNewestSave)
{
    Start();
    // A save made between battles takes its map from the scenario state, so that state must be
    // current when Save is called.
    Change(new CStateGameCampaignScenario(Map("Map_Camp02_Gatehold"), 2));
    ASSERT_TRUE(m_saves->Save("between", "CAMP_OfficialWarband.warband"));
    Change(new CStateGameMainMenu(0));
    m_game->Step(STEP);
    Run("bLoadSave = true szSaveName = 'between' bNewGame = true");
    m_game->GetCurrentState()->Step(STEP);
    EXPECT_TRUE(m_game->IsBattleStartRequested());
    EXPECT_NE(m_game->GetPendingSave(), nullptr);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_VIDEO));

    Start();
    Run("bContinue = true");
    m_game->GetCurrentState()->Step(STEP);
    ASSERT_NE(m_game->GetPendingSave(), nullptr);
    EXPECT_EQ(m_game->GetPendingSave()->GetSaveName(), "between");
}

// The two text flags each call a script function in turn. With InitPlayAgainDescText missing, the
// step ends false at that row, so the load row does not run although its function exists: loadText
// stays empty.
TEST_F(GameStatesTest, AMissingTextHookEndsTheStepFalseBeforeTheNextRowAndAPresentOneResetsTheScrollBar)
{
    Start();
    Run("bNeedInitText = true bLoad_NeedInitText = true "
        "function InitLoadDescText() loadText = 'called' end");
    EXPECT_FALSE(m_game->GetCurrentState()->Step(STEP));
    EXPECT_EQ(Global("loadText"), "");

    QelGui::BaseObj* root = m_gui->FindObject("DrawnObjRoot");
    ASSERT_NE(root, nullptr);
    // The test's menu script builds no objects, so the path down to the scroll bar is made by
    // hand. The bar starts at 0.5, or a reset to 0 could not be told from a bar nobody touched.
    QelGui::BaseObj* page = m_gui->NewNode(root, m_gui->GetRegistry(), "HomePage");
    QelGui::BaseObj* menu = m_gui->NewNode(page, m_gui->GetRegistry(), "MenuPlayAgain");
    QelGui::ScrollbarObj* bar = QelGui::ScrollbarObj::Create(menu, "ScrollbarDesc", m_gui->GetRegistry());
    ASSERT_NE(bar, nullptr);
    bar->SetProgress(nullptr, 0.5f);
    // The first flag was left set by the failed step and is not set again here; the load flag is
    // cleared so that this step concerns one row alone.
    Run("bLoad_NeedInitText = false function InitPlayAgainDescText() playText = 'called' end");
    EXPECT_TRUE(m_game->GetCurrentState()->Step(STEP));
    EXPECT_EQ(Global("playText"), "called");
    EXPECT_EQ(bar->m_progress, 0.0f);
}

// What must be heard after the menu gives way to a state of the given kind: whether the menu music
// goes on, and whether the sound of opening the codex is played.
struct SoundCase
{
    const char* name;
    std::int32_t next;
    bool musicKept;
    bool openCodexPlayed;
};

TEST_F(GameStatesTest, LeavingTheMenuKeepsOrStopsTheMusicByTheNextStatesKind)
{
    // The screens with no music of their own keep the menu's. The army painter keeps it too but
    // opens without the codex sound; loading and the scenario end it.
    const SoundCase cases[] = {
        {"army painter", CStateGame::KIND_ARMY_PAINTER, true, false},
        {"codex", CStateGame::KIND_CODEX, true, true},
        {"units", CStateGame::KIND_UNITS, true, true},
        {"gallery", CStateGame::KIND_GALLERY, true, true},
        {"loading", CStateGame::KIND_LOADING, false, false},
        {"scenario", CStateGame::KIND_CAMPAIGN_SCENARIO, false, false},
    };
    for (const SoundCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Start();
        // Both tickets are taken before the menu is left. Where the music is stopped, its ticket
        // may be gone afterwards, so the pointer is only compared from then on.
        Sdk::CSoundTicket* music = m_game->GetGui()->GetMenuMusic();
        Sdk::CSoundTicket* openCodex = Current<CStateGameMainMenu>()->GetOpenCodexTicket();
        ASSERT_NE(music, nullptr);
        ASSERT_NE(openCodex, nullptr);
        for (int frame = 0; frame < 3; ++frame)
            m_sound.Update(STEP);
        ASSERT_TRUE(m_sound.IsTicketPlaying(music));
        Change(new KindState(c.next));
        bool codexHeard = false;
        bool musicHeard = false;
        // An instance may exist before it sounds. For the music a channel is required too, so that
        // a ticket merely kept does not pass for one still playing; for the short sound the
        // instance is proof enough that it was requested.
        for (const SoundInstance* instance : m_sound.GetInstances())
        {
            codexHeard = codexHeard || instance->ticket == openCodex;
            musicHeard = musicHeard || (instance->ticket == music && instance->channel != nullptr);
        }
        EXPECT_EQ(codexHeard, c.openCodexPlayed);
        EXPECT_EQ(m_game->GetGui()->GetMenuMusic() == music, c.musicKept);
        if (c.musicKept)
            EXPECT_TRUE(musicHeard);
        else
            EXPECT_EQ(m_game->GetGui()->GetMenuMusic(), nullptr);
        m_game.reset();  // the GUI actor destroys a kept music ticket
        // The sound manager is shared by the cases, so what this one started is stopped before the
        // next one listens.
        m_sound.StopAllSounds();
    }
}

// The ticket is the test's own and is not known to the page, so its silence shows that leaving
// stops sounds in general and not just the page's.
TEST_F(GameStatesTest, LeavingTheWarbandPageForTheMenuStopsEverySound)
{
    Start();
    Change(new CStateGameCampaignWarband(Map("Map_Camp02_Gatehold"), 1));
    Sdk::CSoundTicket* ticket = FlowScripts::PrepareTicket(&m_sound, &m_sheets, CStateGameMainMenu::MENU_MUSIC);
    ASSERT_NE(ticket, nullptr);
    m_sound.Play(ticket);
    for (int frame = 0; frame < 3; ++frame)
        m_sound.Update(STEP);
    ASSERT_TRUE(m_sound.IsTicketPlaying(ticket));
    Run("bReturnToMenu = true");
    m_game->Step(STEP);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
    m_sound.Update(STEP);
    EXPECT_FALSE(m_sound.IsTicketPlaying(ticket));
    // Whoever prepares a ticket destroys it; here that is the test, once the sound has stopped.
    m_sound.DestroyTicket(ticket);
}

// The constructor wrote the English and the French file only, so "de" has no file of its own and
// falls back to "en".
TEST_F(GameStatesTest, TheIntroVideoIsInTheConfiguredLanguageOrElseInEnglish)
{
    EXPECT_EQ(CStateGameMainMenu::GetIntroVideoPath("fr"), "Data/Videos/Intro_fr.ogv");
    EXPECT_EQ(CStateGameMainMenu::GetIntroVideoPath("de"), "Data/Videos/Intro_en.ogv");
}

// The video ends by itself in Update when there is no renderer, so this test calls Step alone: the
// end can then come only from the key. The result of OnKeyReleased tells whether the key was
// consumed.
TEST_F(GameStatesTest, EscapeEndsTheVideoAndIsConsumedWhileOtherKeysAreNot)
{
    Start();
    Change(new CStateGameVideo("Data/Videos/Intro_en.ogv", new KindState(CStateGame::KIND_CREDITS)));
    m_game->Step(STEP);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_VIDEO));
    auto* video = Current<CStateGameVideo>();
    EXPECT_FALSE(video->OnKeyReleased(CKeyEvent(nullptr, KeyCodes::KEY_SPACE, 0, 0)));
    EXPECT_FALSE(video->IsFinished());
    // Through the controls: the video's listener hears the key.
    m_controls.KeyPressed(CKeyEvent(nullptr, KeyCodes::KEY_ESCAPE, 0, 0));
    m_controls.KeyReleased(CKeyEvent(nullptr, KeyCodes::KEY_ESCAPE, 0, 0));
    EXPECT_TRUE(video->IsFinished());
    m_game->Step(STEP);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_CREDITS));
}

// ---- Loading

TEST_F(GameStatesTest, LoadingRunsOnePhasePerStepWaitingForTheRendererAndBuildsTheBattle)
{
    // Traces the phases 0 to 4 and on to the done phase. The first step passes even though the
    // renderer is still loading; phases 1 to 3 wait for it; once done, the state stays current and
    // waits to be told to start the battle.
    Start();
    m_loadingDone = false;
    m_game->RequestLevelLoad(FirstMapInit(), true);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_LOADING));
    auto* loading = Current<CStateGameLoading>();
    EXPECT_TRUE(loading->IsFogReset());
    EXPECT_STREQ(loading->GetLevelName(), "Data/3D/Levels/Camp01_Ashford");
    EXPECT_EQ(loading->GetPhase(), 0);
    m_game->Step(STEP);
    EXPECT_EQ(loading->GetPhase(), 1);
    // Phase 0 has copied the map's camera distances, before the level itself is loaded in phase 1.
    EXPECT_EQ(m_game->GetCamera()->m_defaultDistance, 26.0f);
    EXPECT_EQ(m_game->GetCamera()->m_maxDistance, 45.0f);
    EXPECT_EQ(m_game->GetCamera()->m_minDistance, 12.0f);
    for (std::int32_t phase = 1; phase <= 3; ++phase)
    {
        // Two steps without the renderer's answer must not move the phase; the first one with it
        // moves it by exactly one. The level is there after phase 1, the battle after phase 2.
        m_loadingDone = false;
        m_game->Step(STEP);
        m_game->Step(STEP);
        EXPECT_EQ(loading->GetPhase(), phase) << "waits while loading";
        m_loadingDone = true;
        m_game->Step(STEP);
        EXPECT_EQ(loading->GetPhase(), phase + 1);
        if (phase == 1)
        {
            EXPECT_STREQ(m_world.GetLevelPath(), GetBattleLevelPath(m_world, FirstMapInit()).c_str());
        }
        if (phase == 2)
        {
            ASSERT_NE(m_game->GetBattle(), nullptr);
            EXPECT_EQ(m_game->GetBattle()->GetDifficulty(), 2);
        }
    }
    m_game->Step(STEP);
    EXPECT_EQ(loading->GetPhase(), CStateGameLoading::PHASE_DONE);
    m_game->Step(STEP);
    EXPECT_EQ(loading->GetPhase(), CStateGameLoading::PHASE_DONE);
    EXPECT_EQ(m_game->GetCurrentState(), loading);
}

// Two separate guards are tried. The first request is refused because a loading state is current;
// the later one comes from a state that is not loading, so only the existing battle can refuse it.
// In both cases the stored set-up must keep the first map.
TEST_F(GameStatesTest, RequestLevelLoadIsIgnoredWhileLoadingAndWhileABattleExists)
{
    Start();
    m_game->RequestLevelLoad(FirstMapInit(), false);
    CState* loading = m_game->GetCurrentState();
    BattleInit other = FirstMapInit();
    other.map = Map("Map_Camp02_Gatehold");
    m_game->RequestLevelLoad(other, false);
    EXPECT_EQ(m_game->GetCurrentState(), loading);
    EXPECT_EQ(m_game->GetSetUp().map, Map("Map_Camp01_Ashford"));
    // The renderer answers at once here, so three steps run phases 0, 1 and 2, the last of which
    // builds the battle.
    for (int step = 0; step < 3; ++step)
        m_game->Step(STEP);
    ASSERT_NE(m_game->GetBattle(), nullptr);
    Change(new KindState(CStateGame::KIND_CREDITS));
    m_game->RequestLevelLoad(other, false);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_CREDITS));
    EXPECT_EQ(m_game->GetSetUp().map, Map("Map_Camp01_Ashford"));
}

TEST_F(GameStatesTest, ARefusedBattleReturnsToTheMenuAndASetUpWithoutMapLoadsTheEmptyLevel)
{
    // Only the game is given the empty records; the set-up still takes its map from the fixture's.
    // The level therefore loads, and the failure comes at the building of the battle.
    CDataSheetManager empty;  // no game design record: every battle refuses its set-up
    Start(&empty);
    m_game->RequestLevelLoad(FirstMapInit(), false);
    for (int step = 0; step < 3; ++step)
        m_game->Step(STEP);
    EXPECT_EQ(m_game->GetBattle(), nullptr);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
    EXPECT_EQ(Current<CStateGameMainMenu>()->GetStartUp(), 0);

    Start();
    // A real level and an unusual distance of 33 are put in first. Without a map the distance must
    // stay as it is, since there is no record to take one from, and the level path must become
    // empty.
    m_world.LoadLevel(GetBattleLevelPath(m_world, FirstMapInit()));
    m_game->GetCamera()->m_defaultDistance = 33.0f;
    BattleInit noMap = FirstMapInit();
    noMap.map = nullptr;
    m_game->RequestLevelLoad(noMap, false);
    m_game->Step(STEP);
    m_game->Step(STEP);
    EXPECT_EQ(m_game->GetCamera()->m_defaultDistance, 33.0f);
    EXPECT_STREQ(m_world.GetLevelPath(), "");
}

// ---- Campaign scenario

// Every map's auto-save is named from its record, whatever its display name holds (the Sunken keep's has spaces).
TEST_F(GameStatesTest, TheAutoSaveIsWrittenOnlyWhenTheScenarioIsEnteredFromTheEndOfGame)
{
    Start();
    for (const char* map : {"Map_Camp02_Gatehold", "Map_Camp03_Sunkenkeep"})
    {
        SCOPED_TRACE(map);
        // The expected name comes from the record, as in "AutoSave_Map_Camp02_Gatehold". The first
        // entry, from the menu or from the former scenario, must write nothing; only the entry
        // that follows an end-of-game state does.
        const std::string saveName = std::string("AutoSave_") + map;
        Change(new CStateGameCampaignScenario(Map(map), 2));
        EXPECT_FALSE(fs::exists(SaveFile(saveName)));
        Change(new CStateGameEndGame(2));
        Change(new CStateGameCampaignScenario(Map(map), 2));
        EXPECT_TRUE(fs::exists(SaveFile(saveName)));
        EXPECT_TRUE(m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_IDLE));
    }
}

// A refused play request must be repeated, since the sound file may arrive after the state is
// entered; an accepted one must not, or the narration would start over itself at every frame.
TEST_F(GameStatesTest, TheNarrationIsRequestedEveryFrameUntilAcceptedAndNeverAfter)
{
    Start();
    m_loading.m_immediate = false;  // the narration's file has not arrived: the play request is refused
    Change(new CStateGameCampaignScenario(Map("Map_Camp02_Gatehold"), 2));
    auto* scenario = Current<CStateGameCampaignScenario>();
    // Other sounds may be around, so the instances are counted before and compared: the accepted
    // request adds exactly one, and the frames after it add none.
    const std::size_t before = m_sound.GetInstances().size();
    m_game->Update(STEP);
    m_game->Update(STEP);
    EXPECT_FALSE(scenario->IsNarrationStarted());
    m_loading.RunAll();
    m_sound.Update(STEP);
    m_game->Update(STEP);
    EXPECT_TRUE(scenario->IsNarrationStarted());
    const std::size_t playing = m_sound.GetInstances().size();
    EXPECT_EQ(playing, before + 1);
    m_game->Update(STEP);
    m_game->Update(STEP);
    EXPECT_EQ(m_sound.GetInstances().size(), playing);
}

// One call of the campaign filler: its map and difficulty, and the set-up expected of it. A null
// next map means that the set-up's pointer must be null.
struct FillCase
{
    const char* name;
    const char* map;
    std::int32_t difficulty;
    bool campaign;
    const char* next;  // null: none
    const char* warband;
    std::int32_t expectedDifficulty;
};

TEST_F(GameStatesTest, FillBattleInitInfosFillsTheCampaignSetUp)
{
    // Difficulties 0 to 2 are taken over, while 3 leaves the preset 1 in place. The next map is
    // the one after the match in the campaign list: Gatehold after Ashford, none after Sunkenkeep.
    const FillCase cases[] = {
        {"first map", "Map_Camp01_Ashford", 2, true, "Map_Camp02_Gatehold", "CAMP_OfficialWarband.warband", 2},
        {"last map: no next map", "Map_Camp03_Sunkenkeep", 0, true, nullptr, "CAMP_OfficialWarband.warband", 0},
        {"difficulty 3 keeps the preset", "Map_Camp02_Gatehold", 3, true, "Map_Camp03_Sunkenkeep",
         "CAMP_OfficialWarband.warband", 1},
        {"outside the list: flag and next map kept", "Map_Chal01_Ringfield", 2, false, nullptr,
         "PVP_Warband_Veskars.warband", 2},
    };
    for (const FillCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        BattleInit init;
        // Presets that differ from what the cases write, so a value left alone can be told from
        // one written.
        init.difficulty = 1;
        init.warbands[1].selectedUnits = {4, 5, 6, 7};
        CStateGameCampaignScenario::FillBattleInitInfos(init, Map(c.map), c.difficulty, &m_sheets);
        EXPECT_EQ(init.warbandCount, 2);
        EXPECT_EQ(init.map, Map(c.map));
        EXPECT_EQ(init.campaignMap, c.campaign);
        EXPECT_EQ(init.nextMap, c.next != nullptr ? Map(c.next) : nullptr);
        EXPECT_EQ(init.difficulty, c.expectedDifficulty);
        EXPECT_EQ(init.warbands[0].index, 0);
        EXPECT_EQ(init.warbands[0].controllerType, static_cast<std::int32_t>(ControllerType::Human));
        EXPECT_STREQ(init.warbands[0].sheetName.data(), c.warband);
        EXPECT_EQ(init.warbands[1].index, 1);
        EXPECT_EQ(init.warbands[1].controllerType, static_cast<std::int32_t>(ControllerType::AI));
        EXPECT_STREQ(init.warbands[1].sheetName.data(), "");
        EXPECT_EQ(init.warbands[1].selectedUnits[0], 4) << "the selections are not written";
    }

    // A map outside the list keeps what the set-up had.
    BattleInit kept;
    kept.campaignMap = true;
    kept.nextMap = Map("Map_Camp03_Sunkenkeep");
    CStateGameCampaignScenario::FillBattleInitInfos(kept, Map("Map_Chal01_Ringfield"), 2, &m_sheets);
    EXPECT_TRUE(kept.campaignMap);
    EXPECT_EQ(kept.nextMap, Map("Map_Camp03_Sunkenkeep"));

    // With duplicates the last match decides: Ashford again after Sunkenkeep has no next map.
    MapList* list = m_sheets.GetDataSheet<MapList>("CampaignMapList.maplist");
    ASSERT_NE(list, nullptr);
    // The list is now Ashford, Gatehold, Sunkenkeep, Ashford. The first match writes Gatehold; the
    // second has nothing after it and writes nothing, so Gatehold stays.
    list->m_maps.InsertAt(list->m_maps.Count(), m_sheets.GetOrLoadMap("Map_Camp01_Ashford"));
    BattleInit duplicate;
    CStateGameCampaignScenario::FillBattleInitInfos(duplicate, Map("Map_Camp01_Ashford"), 2, &m_sheets);
    EXPECT_EQ(duplicate.nextMap, Map("Map_Camp02_Gatehold")) << "the first match's next map, the last has none";
    // With Sunkenkeep behind the second Ashford, that last match has a next map too and overwrites
    // the first one's.
    list->m_maps.InsertAt(list->m_maps.Count(), m_sheets.GetOrLoadMap("Map_Camp03_Sunkenkeep"));
    CStateGameCampaignScenario::FillBattleInitInfos(duplicate, Map("Map_Camp01_Ashford"), 2, &m_sheets);
    EXPECT_EQ(duplicate.nextMap, Map("Map_Camp03_Sunkenkeep"));

    // A warband record name that does not fit in 32 characters leaves the entry empty.
    DataSheet_Map* map = m_sheets.GetOrLoadMap("Map_Camp02_Gatehold");
    DataSheet_WarBand* previous = map->m_warBand;
    DataSheet_WarBand longName;
    // Exactly 32 characters, so with the closing zero it needs 33: the shortest name that is too
    // long.
    ASSERT_TRUE(longName.SetName("CAMP_AWarbandNameOf32Characters."));
    map->m_warBand = &longName;
    BattleInit cut;
    CStateGameCampaignScenario::FillBattleInitInfos(cut, map, 2, &m_sheets);
    // The map's record is shared and outlives this block, so it gets its own warband back before
    // the local one goes.
    map->m_warBand = previous;
    EXPECT_STREQ(cut.warbands[0].sheetName.data(), "");
}

// The step without the global shows that the scenario waits for the script. The requested set-up
// is then the campaign filler's, with the four player selections put to "none", because the filler
// leaves selections alone.
TEST_F(GameStatesTest, GoToLoadingOfABattleMapRequestsTheLoadWithNoSelectionAndTheFogReset)
{
    Start();
    Change(new CStateGameCampaignScenario(Map("Map_Camp01_Ashford"), 2));
    m_game->Step(STEP);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_CAMPAIGN_SCENARIO));
    Run("bGoToLoading = true");
    m_game->Step(STEP);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_LOADING));
    EXPECT_TRUE(Current<CStateGameLoading>()->IsFogReset());
    const BattleInit& setUp = m_game->GetSetUp();
    EXPECT_EQ(setUp.map, Map("Map_Camp01_Ashford"));
    EXPECT_EQ(setUp.nextMap, Map("Map_Camp02_Gatehold"));
    EXPECT_TRUE(setUp.campaignMap);
    EXPECT_EQ(setUp.difficulty, 2);
    for (std::int32_t unit : setUp.warbands[0].selectedUnits)
        EXPECT_EQ(unit, BattleInit::NO_SELECTION);
    EXPECT_FALSE(setUp.restoreFromSave);
}

// ---- End of game, idle, saves between battles

TEST_F(GameStatesTest, AFinishedBattleReachesTheEndOfGameOnceAndItsExitEmptiesTheWorld)
{
    Start();
    // A battle start asked for directly does not pass through the loading state, so the level must
    // be loaded by the test. The two steps then bring the battle and the play state.
    m_world.LoadLevel(GetBattleLevelPath(m_world, FirstMapInit()));
    m_game->GetSetUp() = FirstMapInit();
    m_game->RequestBattleStart();
    m_game->Step(STEP);
    m_game->Step(STEP);
    ASSERT_NE(m_game->GetBattle(), nullptr);
    ASSERT_TRUE(IsPlayStateCurrent(*m_game));
    // Values chosen to be told apart. The idle camera of the end-of-game state must leave the view
    // where the battle had it.
    m_game->GetCamera()->SetEye({5.0f, 6.0f, 30.0f}, false);
    m_game->GetCamera()->SetTarget({1.0f, 2.0f, 3.0f}, false);
    ChangeStateToBattleFinished(*m_game->GetBattle());
    m_game->Step(STEP);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_END_GAME));
    CState* end = m_game->GetCurrentState();
    EXPECT_EQ(Current<CStateGameEndGame>()->GetDifficulty(), 2);
    // The battle stays finished during these steps. The same state object must remain current, or
    // the end of the game would be entered again at each step.
    for (int step = 0; step < 5; ++step)
        m_game->Step(STEP);
    EXPECT_EQ(m_game->GetCurrentState(), end);
    EXPECT_TRUE(m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_IDLE));
    EXPECT_EQ(m_game->GetCamera()->m_eye, (Math::LocalVector3{5.0f, 6.0f, 30.0f}));
    EXPECT_EQ(m_game->GetCamera()->m_target, (Math::LocalVector3{1.0f, 2.0f, 3.0f}));

    // Leaving the end of the game is what clears up: the battle is destroyed, the context no
    // longer points to it, and the level is unloaded.
    Change(new CStateGameMainMenu(0));
    EXPECT_EQ(m_game->GetBattle(), nullptr);
    EXPECT_EQ(GetCurrentBattle(), nullptr);
    EXPECT_STREQ(m_world.GetLevelPath(), "");
}

TEST_F(GameStatesTest, ASaveMadeBetweenBattlesLoadsIntoTheScenarioOfItsMapAtItsDifficulty)
{
    Start();
    // The game has difficulty 3 when saving and 1 when loading, so the 3 found at the end can only
    // have come from the save.
    m_game->SetDifficulty(3);
    Change(new CStateGameCampaignScenario(Map("Map_Camp02_Gatehold"), 3));
    ASSERT_TRUE(m_saves->Save("between", "CAMP_OfficialWarband.warband"));
    Change(new CStateGameMainMenu(0));
    m_game->SetDifficulty(1);
    ASSERT_TRUE(m_saves->LoadGame("between"));
    // The load is only pending until the game steps: the first step leaves the menu for the idle
    // state, and the second enters the scenario of the saved map.
    m_game->Step(STEP);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_IDLE));
    m_game->Step(STEP);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_CAMPAIGN_SCENARIO));
    EXPECT_EQ(Current<CStateGameCampaignScenario>()->GetMap(), Map("Map_Camp02_Gatehold"));
    EXPECT_EQ(Current<CStateGameCampaignScenario>()->GetDifficulty(), 3);
    EXPECT_EQ(m_screens.GetCurrentMissionMap(), Map("Map_Camp02_Gatehold"));
}

// The mid-campaign save as Continue loads it: the campaign scenario state of its map at its difficulty, and the
// official warband as the save wrote it (its tagged bytes), whatever the record became since.
TEST_F(GameStatesTest, AnAutoSaveBetweenBattlesLoadsTheScenarioOfTheNextMapAndTheWarbandItWrote)
{
    // The warband's record in the form the save writes it, limited by the same filter. Comparing
    // these bytes covers every field that the save carries, and not just the gold.
    const auto tagged = [this]()
    {
        GrowableByteArray array;
        DataSheetWriteArraySerializer writer(&array);
        m_sheets.WriteTagged(m_sheets.GetDataSheet<DataSheet_WarBand>("CAMP_OfficialWarband.warband"), writer,
                             SaveGameRecords::OfficialWarbandFilter());
        return std::vector<std::uint8_t>(array.Data(), array.Data() + array.Count());
    };
    auto* official = m_sheets.GetDataSheet<DataSheet_WarBand>("CAMP_OfficialWarband.warband");
    ASSERT_NE(official, nullptr);
    Start();
    // 777 goes into the save; 5 is set afterwards, so that a load which left the record alone
    // would show.
    official->m_gold = 777;
    Change(new CStateGameCampaignScenario(Map("Map_Camp02_Gatehold"), 1));
    ASSERT_TRUE(m_saves->Save("AutoSave_Map_Camp02_Gatehold", "CAMP_OfficialWarband.warband"));
    const std::vector<std::uint8_t> written = tagged();
    Change(new CStateGameMainMenu(0));
    official->m_gold = 5;
    ASSERT_TRUE(m_saves->LoadGame("AutoSave_Map_Camp02_Gatehold"));
    for (int step = 0; step < 2; ++step)
        m_game->Step(STEP);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_CAMPAIGN_SCENARIO));
    EXPECT_EQ(Current<CStateGameCampaignScenario>()->GetMap(), Map("Map_Camp02_Gatehold"));
    EXPECT_EQ(Current<CStateGameCampaignScenario>()->GetDifficulty(), 1);
    EXPECT_EQ(official->m_gold, 777);
    EXPECT_EQ(tagged(), written);
}

// Two screens are stacked: the in-game menu, and the cut scene pushed on top of it. Replacing only
// the top one would bring the menu back, so both must have been left before the idle screen is
// current.
TEST_F(GameStatesTest, TheIdleStateLeavesACutSceneScreenFirst)
{
    Start();
    bool menuLeft = false;
    bool cutSceneLeft = false;
    CActorGui& gui = *m_game->GetGui();
    ASSERT_TRUE(ChangeStateOrDelete(gui, new KindScreen(CStateGui::KIND_MENU_IN_GAME, &menuLeft)));
    auto* cutScene = new KindScreen(CStateGui::KIND_KINEMATIC, &cutSceneLeft);
    ASSERT_TRUE(gui.PushState(cutScene));
    ChangeStateToIdle(*m_game);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_IDLE));
    EXPECT_TRUE(cutSceneLeft);
    EXPECT_TRUE(menuLeft);
    EXPECT_TRUE(gui.IsCurrentKind(CStateGui::KIND_IDLE));
}

TEST_F(GameStatesTest, F11InTheIdleCameraTogglesTheFirstDebugViewAndClearsTheSecond)
{
    Start();
    CRenderer renderer;
    CRenderer* previous = GetCurrentRenderer();
    SetCurrentRenderer(&renderer);
    renderer.m_showShadowDebugViews = true;
    CActorCamera& camera = *m_game->GetCamera();
    ASSERT_TRUE(camera.IsCurrentKind(CStateCamera::KIND_IDLE));
    // Function keys have consecutive codes, so F1 + 10 is F11 and F1 + 9, used further down, is
    // F10.
    const CKeyEvent f11(nullptr, KeyCodes::KEY_F1 + 10, 0, 0);
    // False says that the key was not consumed, so others may still act on it. The second view is
    // set to true before each F11 to show that it is cleared both when the first view goes on and
    // when it goes off.
    EXPECT_FALSE(camera.OnKeyReleased(f11));
    EXPECT_TRUE(renderer.m_showDebugViews);
    EXPECT_FALSE(renderer.m_showShadowDebugViews);
    renderer.m_showShadowDebugViews = true;
    EXPECT_FALSE(camera.OnKeyReleased(f11));
    EXPECT_FALSE(renderer.m_showDebugViews);
    EXPECT_FALSE(renderer.m_showShadowDebugViews);
    EXPECT_FALSE(camera.OnKeyReleased(CKeyEvent(nullptr, KeyCodes::KEY_F1 + 9, 0, 0)));
    EXPECT_FALSE(renderer.m_showDebugViews);
    SetCurrentRenderer(previous);
    m_game.reset();  // the renderer's end takes the GUI system with it
}

// ---- The side screens

struct SideScreenCase
{
    const char* name;
    const char* open;     // the menu's globals
    std::int32_t kind;    // the side screen
    const char* leave;    // the screen's globals that return to the menu; null: the credits' "bLeave" frame
    std::uint8_t startUp; // the menu's start-up flag on return
};

TEST_F(GameStatesTest, TheMenuRowsOpenTheSideScreensWhichReturnWithTheirStartUpFlags)
{
    // When several rows are asked for at once, the codex goes before the gallery and the credits
    // before the codex. The faction units and the credits return with flag 1, which starts the
    // menu as at start-up; the others return with 0, straight to the home page.
    const SideScreenCase cases[] = {
        {"codex, with the gallery asked too", "bLaunchCodex = true bLaunchGallery = true", CStateGame::KIND_CODEX,
         "bQuitCodex = true", 0},
        {"gallery", "bLaunchGallery = true", CStateGame::KIND_GALLERY, "bQuitGallery = true", 0},
        {"army painter", "bLaunchArmyPainter = true", CStateGame::KIND_ARMY_PAINTER, "bReturnToMenu = true", 0},
        {"faction units", "bLaunchFactions = true", CStateGame::KIND_UNITS, "bQuitFactions = true", 1},
        {"credits, before the codex", "bStartCredits = true bLaunchCodex = true", CStateGame::KIND_CREDITS, nullptr,
         1},
    };
    for (const SideScreenCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Start();
        Run(c.open);
        // Set in the menu's script state; the side screen resets scripting when it takes over, so
        // the marker must be gone there.
        Run("marker = 'menu'");
        m_game->Step(STEP);
        ASSERT_TRUE(m_game->IsCurrentKind(c.kind));
        EXPECT_EQ(Global("marker"), "") << "the screen starts with a fresh script state";
        if (c.leave != nullptr)
        {
            Run(c.leave);
            m_game->Step(STEP);
        }
        else
        {
            // The credits read their flag in the frame update, after the script's own Update; the
            // other screens read theirs in the fixed step.
            Run("bLeave = true");
            m_game->Update(STEP);
        }
        ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
        EXPECT_EQ(Current<CStateGameMainMenu>()->GetStartUp(), c.startUp);
        // Lets the machine free the side screen that was left, before the next case replaces the
        // game.
        m_game->Step(STEP);
    }
}

// Both settings are process or world state that a screen changes on entry and has to give back on
// exit: the texture detail goes to full (0 skipped) and back to the configured 2, and the fog goes
// off and on again.
TEST_F(GameStatesTest, TheArmyPainterAndTheFactionUnitsShowFullTexturesWithoutFogAndRestoreBoth)
{
    const std::int32_t configured = CGameConfig::Get().m_video.maxMipSkip;
    CGameConfig::Get().m_video.maxMipSkip = 2;
    Start();
    CFowInfo& fow = m_world.GetFowInfo();
    for (std::int32_t kind : {CStateGame::KIND_ARMY_PAINTER, CStateGame::KIND_UNITS})
    {
        SCOPED_TRACE(kind);
        QelRenderer::g_MaxMipSkip.store(2);
        // The changed flag tells the fog's users to look again. It is cleared before each move, so
        // that entry and exit are each seen to raise it.
        fow.disabled = 0;
        fow.changed = false;
        Change(kind == CStateGame::KIND_UNITS ? static_cast<CState*>(new CStateGameUnits())
                                              : new CStateGameArmyPainter(nullptr));
        EXPECT_EQ(QelRenderer::g_MaxMipSkip.load(), 0);
        ASSERT_NE(m_world.GetLevel(), nullptr);
        EXPECT_NE(std::string(m_world.GetLevelPath())
                      .find(kind == CStateGame::KIND_UNITS ? "CodexMap.layout.xml" : "Army_Painter.layout.xml"),
                  std::string::npos);
        EXPECT_TRUE(m_world.HasNavigationFile()) << "the scene level was built whole";
        EXPECT_EQ(fow.disabled, 1u);
        EXPECT_TRUE(fow.changed);
        fow.changed = false;
        Change(new CStateGameMainMenu(0));
        EXPECT_EQ(QelRenderer::g_MaxMipSkip.load(), 2);
        EXPECT_EQ(fow.disabled, 0u);
        EXPECT_TRUE(fow.changed);
        m_game->Step(STEP);
    }
    // Leaving with the fog never disabled leaves it enabled, unchanged.
    Change(new CStateGameArmyPainter(nullptr));
    // Enabled behind the screen's back. The exit must act only on a fog it finds disabled, and so
    // must not raise the changed flag.
    fow.disabled = 0;
    fow.changed = false;
    Change(new CStateGameMainMenu(0));
    EXPECT_EQ(fow.disabled, 0u);
    EXPECT_FALSE(fow.changed);
    CGameConfig::Get().m_video.maxMipSkip = configured;
}

// A camera request makes the step call the script's ResetCameraBool. A missing or a raising
// function ends the step false, but the state stays usable: the return request set last still
// leaves, even with the raising function in place and the zoom request pending.
TEST_F(GameStatesTest, AMissingResetCameraBoolEndsTheArmyPaintersStepFalseAndALaterReturnStillLeaves)
{
    Start();
    Change(new CStateGameArmyPainter(nullptr));
    m_game->Step(STEP);
    EXPECT_TRUE(m_game->GetCurrentState()->Step(STEP));
    Run("bRotateCamera = true fRotateDirection = 1");
    EXPECT_FALSE(m_game->GetCurrentState()->Step(STEP));
    Run("function ResetCameraBool() bRotateCamera = false resets = (resets or 0) + 1 end");
    EXPECT_TRUE(m_game->GetCurrentState()->Step(STEP));
    EXPECT_EQ(Global("resets"), "1");
    Run("function ResetCameraBool() error('no') end bZoom = true");
    EXPECT_FALSE(m_game->GetCurrentState()->Step(STEP));
    Run("bReturnToMenu = true");
    m_game->GetCurrentState()->Step(STEP);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
}

// Two music tickets with different owners: the loop is the gallery's and must end with it, while
// the menu music belongs to the GUI actor and has to play through both changes.
TEST_F(GameStatesTest, TheGallerysLoopStopsWhenItIsLeftWhileTheMenuMusicPlaysOn)
{
    Start();
    Preload("sound_GUI_LoopCodex.sound");
    Sdk::CSoundTicket* music = m_game->GetGui()->GetMenuMusic();
    Change(new CStateGameGallery());
    auto* gallery = Current<CStateGameGallery>();
    Sdk::CSoundTicket* loop = gallery->GetLoopTicket();
    ASSERT_NE(loop, nullptr);
    EXPECT_NE(gallery->GetCloseTicket(), nullptr);
    for (int frame = 0; frame < 3; ++frame)
        m_sound.Update(STEP);
    EXPECT_TRUE(m_sound.IsTicketPlaying(loop));
    EXPECT_TRUE(m_sound.IsTicketPlaying(music));
    Change(new CStateGameMainMenu(0));
    // The gallery is only retired: its loop ticket lives until the machine's next step, and fades out meanwhile.
    for (int frame = 0; frame < 40; ++frame)
        m_sound.Update(STEP);
    EXPECT_FALSE(m_sound.IsTicketPlaying(loop));
    EXPECT_EQ(m_game->GetGui()->GetMenuMusic(), music);
    EXPECT_TRUE(m_sound.IsTicketPlaying(music));
    m_game->Step(STEP);
}

// The imageset exists as long as the codex state. The page function must not run before the script
// sets bFinalize: the first update leaves the global empty, and the second calls it.
TEST_F(GameStatesTest, TheCodexShowsItsPagesWhenFinalizedAndLeavesWithItsImagesetDeleted)
{
    Start();
    Change(new CStateGameCodex());
    EXPECT_NE(m_gui->FindImageset("CodexBG"), nullptr);
    EXPECT_NE(Current<CStateGameCodex>()->GetCloseTicket(), nullptr);
    Run("function ShowPages() pages = 'shown' end");
    m_game->Update(STEP);
    EXPECT_EQ(Global("pages"), "");
    Run("bFinalize = true");
    m_game->Update(STEP);
    EXPECT_EQ(Global("pages"), "shown");
    Run("bQuitCodex = true");
    m_game->Step(STEP);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
    EXPECT_EQ(m_gui->FindImageset("CodexBG"), nullptr);
}

// The viewer builds its battle on entry, with a level and a warband of its own, and not through
// the loading state. The battle is already in its fight state, without any step of the game.
TEST_F(GameStatesTest, TheAnimationViewerBuildsABattleOfItsWarbandWithItsFightPushed)
{
    Start();
    Run("bPlayAnimViewer = true");
    m_game->Step(STEP);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_ANIM_VIEWER));
    CActorBattle* battle = m_game->GetBattle();
    ASSERT_NE(battle, nullptr);
    EXPECT_NE(dynamic_cast<const CStateBattleFight*>(battle->GetCurrentState()), nullptr);
    ASSERT_NE(battle->GetWarband(0), nullptr);
    EXPECT_STREQ(battle->GetWarband(0)->GetSheet()->GetName(), "AnimViewerWarband.warband");
    EXPECT_NE(std::string(m_world.GetLevelPath()).find("AnimViewerMap.layout.xml"), std::string::npos);
    m_game.reset();
}

// ---- The faction units screen's script function

TEST_F(GameStatesTest, SetCodexUnitSheetIsAGlobalOnlyWhileTheFactionUnitsScreenIsCurrent)
{
    // A state that lends a function to the scripts must put it in three places: the globals, the
    // restore table (hash to function) and the persistence table (function to hash). All three
    // must be undone on leaving, or a save would refer to a function that no longer exists.
    Start();
    Change(new CStateGameUnits());
    lua_State* L = m_lua->GetState();
    const lua_Number hash = static_cast<lua_Number>(Common::HashString("SetCodexUnitSheet"));
    // Looks a key up in a registry table: the name's hash, or the function kept in a global. The
    // lookup replaces the key by its value, so table and value are popped and the stack is as
    // before.
    auto tableHolds = [&](std::int32_t reference, bool byHash)
    {
        lua_rawgeti(L, LUA_REGISTRYINDEX, reference);
        if (byHash)
            lua_pushnumber(L, hash);
        else
            lua_getglobal(L, "keptFunction");
        lua_rawget(L, -2);
        const bool held = !lua_isnil(L, -1);
        lua_pop(L, 2);
        return held;
    };
    // select('#', ...) counts results, so a sum of 0 means that none of the five calls gave any:
    // no argument, too few, a wrong type, unknown names, and numbers with one argument too many.
    Run("keptFunction = SetCodexUnitSheet "
        "kind = type(SetCodexUnitSheet) "
        "results = select('#', SetCodexUnitSheet()) + select('#', SetCodexUnitSheet('a')) "
        "  + select('#', SetCodexUnitSheet({}, 'b')) + select('#', SetCodexUnitSheet('nobody', 'nothing')) "
        "  + select('#', SetCodexUnitSheet(1, 2, 3))");
    EXPECT_EQ(Global("kind"), "function");
    EXPECT_EQ(Global("results"), "0");
    ASSERT_EQ(Current<CStateGameUnits>()->GetMethodCount(), 1u);
    EXPECT_TRUE(tableHolds(m_lua->GetRestoreReference(), true));
    // The persistence table maps the function to the hash.
    lua_rawgeti(L, LUA_REGISTRYINDEX, m_lua->GetPersistenceReference());
    lua_getglobal(L, "keptFunction");
    lua_rawget(L, -2);
    EXPECT_EQ(lua_tonumber(L, -1), hash);
    lua_pop(L, 2);

    // Leaving unbinds it before the script reset: the kept value is no longer in either table.
    Current<CStateGameUnits>()->UnregisterAll();
    EXPECT_FALSE(tableHolds(m_lua->GetRestoreReference(), true));
    EXPECT_FALSE(tableHolds(m_lua->GetPersistenceReference(), false));
    // The scripts can still hold the function after it is unbound. Calling it must be harmless:
    // its index 0 is no longer below the count of methods, so it returns without a result.
    Run("gone = type(SetCodexUnitSheet) after = select('#', keptFunction('a', 'b'))");
    EXPECT_EQ(Global("gone"), "nil");
    EXPECT_EQ(Global("after"), "0") << "an index past the count gives no result";
    Change(new CStateGameMainMenu(1));
    Run("afterExit = type(SetCodexUnitSheet)");
    EXPECT_EQ(Global("afterExit"), "nil");
}

// The faction units screen over a GUI system with a render thread, whose loads give a new renderer texture each.
class FactionUnitImagesTest : public GameStatesTest
{
protected:
    // The base fixture has already made the single GUI system without a render thread, so that one
    // is destroyed and a new one made. The thread is a member with an initialiser and therefore
    // exists before this body runs.
    FactionUnitImagesTest()
    {
        QelGui::GuiSystem::DestroyInstance();
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, m_thread.get());
        m_gui->SetScreenSize(1280, 720);
    }
    // The thread is a member of this class and is gone before the base destructor runs. The game
    // and the GUI system must therefore be taken down here; the base then repeats the same calls.
    ~FactionUnitImagesTest() override
    {
        // The GUI system goes before the render thread it loads through.
        if (m_saves)
            m_saves->SetHost(nullptr);
        m_screens.SetGameActor(nullptr);
        m_game.reset();
        QelGui::GuiSystem::DestroyInstance();
        m_thread->ReleaseRenderer();
    }
    // The codex page's picture and background files.
    void SetFiles(const char* codex, const char* picture, const char* background)
    {
        // The records are shared as const; the test changes its fixture's own copy, and does so
        // before the screen reads it.
        auto* record = const_cast<DataSheet_CodexUnit*>(m_sheets.GetDataSheet<DataSheet_CodexUnit>(codex));
        ASSERT_NE(record, nullptr) << codex;
        record->m_extra1 = Text(picture);
        record->m_extra2 = Text(background);
    }
    static HeapText Text(const char* text)
    {
        // One byte more than the length, for the closing zero, which is copied too. The record
        // owns the copy, so it does not depend on the argument's lifetime.
        HeapText copy(new char[std::strlen(text) + 1]);
        std::memcpy(copy.get(), text, std::strlen(text) + 1);
        return copy;
    }
    // The renderer texture of the imageset's GUI texture.
    const QelRenderer::Texture* Loaded(const char* imageset) const
    {
        // Null when the imageset or its texture does not exist. The tests compare these pointers:
        // the same one means that the texture was kept, another that it was loaded again.
        const QelGui::Imageset* set = m_gui->FindImageset(imageset);
        return set != nullptr && set->GetTexture() != nullptr ? set->GetTexture()->GetTexture() : nullptr;
    }
    static bool PathEndsWith(const QelRenderer::Texture* texture, const std::string& file)
    {
        const std::string path = texture != nullptr ? texture->m_desc.GetPath() : "";
        // The length is checked first, or the start of the comparison would fall below zero for a
        // short path. A null texture has an empty path and so matches no file name.
        return path.size() >= file.size() && path.compare(path.size() - file.size(), file.size(), file) == 0;
    }

    std::unique_ptr<QelRenderer::RenderThread> m_thread = std::make_unique<QelRenderer::RenderThread>();
};

TEST_F(FactionUnitImagesTest, ThePictureIsLoadedAtEveryCallAndTheBackgroundOnlyWhenItsFileChanges)
{
    // Warden and Seer share a background and differ in their picture; Raider has another
    // background. So the first change must keep the background and the second must replace it.
    SetFiles("Codex_Veskar_Warden", "Units/Warden.dds", "Units/VeskarBg.dds");
    SetFiles("Codex_Veskar_Seer", "Units/Seer.dds", "Units/VeskarBg.dds");
    SetFiles("Codex_Tyrrak_Raider", "Units/Raider.dds", "Units/TyrrakBg.dds");
    Start();
    Change(new CStateGameUnits());
    Run("SetCodexUnitSheet('Unit_Veskar_Warden', 'Codex_Veskar_Warden')");
    const QelRenderer::Texture* picture = Loaded("FactionUnit");
    const QelRenderer::Texture* background = Loaded("FactionUnitBg");
    ASSERT_NE(picture, nullptr);
    ASSERT_NE(background, nullptr);
    EXPECT_TRUE(PathEndsWith(picture, "/Units/Warden.dds"));
    EXPECT_TRUE(PathEndsWith(background, "/Units/VeskarBg.dds"));
    const QelGui::Image* image = m_gui->FindImageset("FactionUnit")->FindImage("UnitImg");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetRect().right, 1080.0f);
    EXPECT_EQ(image->GetRect().bottom, 1080.0f);
    ASSERT_NE(m_gui->FindImageset("FactionUnitBg")->FindImage("UnitBg"), nullptr);
    EXPECT_EQ(m_gui->FindImageset("FactionUnitBg")->FindImage("UnitBg")->GetRect().right, 720.0f);

    // The same background: kept; the picture: loaded again, also when it is the same file.
    Run("SetCodexUnitSheet('Unit_Veskar_Seer', 'Codex_Veskar_Seer')");
    EXPECT_NE(Loaded("FactionUnit"), picture);
    EXPECT_TRUE(PathEndsWith(Loaded("FactionUnit"), "/Units/Seer.dds"));
    EXPECT_EQ(Loaded("FactionUnitBg"), background);
    picture = Loaded("FactionUnit");
    Run("SetCodexUnitSheet('Unit_Veskar_Seer', 'Codex_Veskar_Seer')");
    EXPECT_NE(Loaded("FactionUnit"), picture);
    EXPECT_EQ(Loaded("FactionUnitBg"), background);

    // Another background is loaded.
    Run("SetCodexUnitSheet('Unit_Tyrrak_Raider', 'Codex_Tyrrak_Raider')");
    EXPECT_NE(Loaded("FactionUnitBg"), background);
    EXPECT_TRUE(PathEndsWith(Loaded("FactionUnitBg"), "/Units/TyrrakBg.dds"));

    // Leaving deletes both imagesets.
    Change(new CStateGameMainMenu(1));
    EXPECT_EQ(m_gui->FindImageset("FactionUnit"), nullptr);
    EXPECT_EQ(m_gui->FindImageset("FactionUnitBg"), nullptr);
}

// ---- The credits screen

class CreditsTest : public GameStatesTest
{
protected:
    // A script manager whose log is open in the test's user folder.
    CreditsTest()
    {
        // The base's manager goes before the new one is made, since both keep their log in the
        // same user folder. No game has been started yet, so nothing holds the old pointer.
        m_lua.reset();
        ScriptServices scripts;
        scripts.sheets = &m_sheets;
        scripts.texts = &m_texts;
        scripts.saves = m_saves.get();
        scripts.screens = &m_screens;
        scripts.userFolder = m_user.Path();
        m_lua = std::make_unique<CLuaManager>(std::move(scripts));
        m_lua->Init();
    }
    void WriteCredits(const std::string& text)
    {
        // The credits screen runs this file when it is entered, so it has to be written before
        // OpenCredits.
        TestSupport::TempFolder::WriteFile(m_folder / "Data/Script/GuiLua/Credits.lua", text);
    }
    void OpenCredits()
    {
        // Goes in through the menu's row, as the game does, so that the credits get the music and
        // the return of a visit from the menu.
        Start();
        Run("bStartCredits = true");
        m_game->Step(STEP);
        ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_CREDITS));
        ASSERT_TRUE(m_game->GetGui()->IsCurrentKind(CStateGui::KIND_CREDITS));
    }
    std::string ScriptLog()
    {
        std::ifstream file(GetLuaLogPath());
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
};

TEST_F(CreditsTest, EscapeEndsTheCreditsOnReleaseNotOnPress)
{
    WriteCredits("ran = 'yes' ending = tostring(bEnding)");
    OpenCredits();
    EXPECT_EQ(Global("ran"), "yes");
    // "false" and not "nil": the screen has set the global before it runs the script.
    EXPECT_EQ(Global("ending"), "false");
    EXPECT_NE(m_gui->FindObject("DrawnObjRoot/Credits"), nullptr);
    EXPECT_NE(m_gui->FindImageset("ImgSetCredits"), nullptr);
    // The press must do nothing. The release changes the state at once, without a step of the
    // game, and the screen's imageset and objects are gone with it.
    m_controls.KeyPressed(CKeyEvent(nullptr, KeyCodes::KEY_ESCAPE, 0, 0));
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_CREDITS));
    m_controls.KeyReleased(CKeyEvent(nullptr, KeyCodes::KEY_ESCAPE, 0, 0));
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
    EXPECT_EQ(Current<CStateGameMainMenu>()->GetStartUp(), 1);
    EXPECT_EQ(m_gui->FindImageset("ImgSetCredits"), nullptr);
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/Credits"), nullptr);
    m_game->Step(STEP);
    // Each visit runs the script again.
    Run("bStartCredits = true");
    m_game->Step(STEP);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_CREDITS));
    // The script state was reset when the credits were left, so this value can only come from a
    // second run.
    EXPECT_EQ(Global("ran"), "yes");
}

// The flag is read after the script's Update in the same frame. One update is therefore enough to
// return to the menu.
TEST_F(CreditsTest, LeaveSetInTheFirstUpdateEndsTheCreditsOnTheFirstFrame)
{
    WriteCredits("function Update(ms) frames = (frames or 0) + 1 lastMs = ms bLeave = true end");
    OpenCredits();
    m_game->Update(STEP);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
}

TEST_F(CreditsTest, AFailingUpdateIsLoggedAndAMissingOneIsSkippedSilently)
{
    WriteCredits("function Update(ms) error('credits broke') end");
    OpenCredits();
    m_game->Update(STEP);
    EXPECT_NE(ScriptLog().find("Credits Update error: "), std::string::npos);
    EXPECT_NE(ScriptLog().find("credits broke"), std::string::npos);
    // A global that is not a function counts as no Update at all: the log must not grow, and the
    // credits go on. A function that raises is logged, but does not end the credits either.
    Run("Update = 5");
    const std::string before = ScriptLog();
    m_game->Update(STEP);
    EXPECT_EQ(ScriptLog(), before);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_CREDITS));
}

TEST_F(CreditsTest, TheMenusCreditsPlayTheirMusicOnceTheSoundManagerTakesIt)
{
    WriteCredits("");
    Preload("sound_Music_Map06_FightG.sound");
    // Makes the sound's data ready. The screen asks for its music in its update, and the sound
    // manager works in its own, so the loop runs the two in turn.
    OpenCredits();
    auto* screen = static_cast<CStateGuiCredits*>(m_game->GetGui()->GetCurrentState());
    ASSERT_NE(screen->GetTicket(), nullptr);
    for (int frame = 0; frame < 3; ++frame)
    {
        m_game->Update(STEP);
        m_sound.Update(STEP);
    }
    EXPECT_TRUE(screen->IsSoundStarted());
    EXPECT_FALSE(screen->IsEnding());
}

// ---- The PvP set-up

using FakePvp = TestSupport::FakePvpSetUpNetwork;

class PvpSetUpTest : public GameStatesTest
{
protected:
    PvpSetUpTest()
    {
        // Both sides play the same record, a faction whose level the tests set through the fake's
        // statistics.
        CopyName(m_pvp.local.warbandFile, "PVP_Warband_Veskars.warband");
        CopyName(m_pvp.opponent.warbandFile, "PVP_Warband_Veskars.warband");
    }
    // As Start, with the network and the texts added. No save host is bound, since these tests
    // save nothing.
    void StartPvp()
    {
        CGameActor::Services services = Services(&m_sheets);
        services.pvp = &m_pvp;
        services.texts = &m_texts;
        m_game = std::make_unique<CGameActor>(std::move(services));
        m_game->Init();
        m_screens.SetGameActor(m_game.get());
    }
    CStateGamePvpInit* EnterSetUp(bool roundEnded)
    {
        Change(new CStateGamePvpInit(roundEnded));
        auto* setUp = Current<CStateGamePvpInit>();
        // The unit draws are seeded so that a run can be repeated. A test that wants another seed
        // calls SeedDraws again before the first step.
        setUp->SeedDraws(7);
        return setUp;
    }
    // The first map's set-up with both warbands human-controlled from the PvP warband.
    void PrepareSetUp()
    {
        BattleInit init = FirstMapInit();
        // Warband 0 is set to human control and warband 1 to the AI. The PvP record replaces the
        // campaign's for both sides, so the selections index the same units.
        init.warbands[0].Set(0, ControllerType::Human, "PVP_Warband_Veskars.warband");
        init.warbands[1].Set(1, ControllerType::AI, "PVP_Warband_Veskars.warband");
        m_game->GetSetUp() = init;
    }

    FakePvp m_pvp;
};

TEST_F(PvpSetUpTest, EnteringSendsStateFourAndAfterARoundCountsItForTheLoserOfTheLocalWarband)
{
    StartPvp();
    EnterSetUp(false);
    ASSERT_EQ(m_pvp.sentStates, std::vector<std::int32_t>{CNetManager::STATE_IN_SET_UP});
    EXPECT_TRUE(m_game->GetGui()->IsCurrentKind(CStateGui::KIND_PVP_INIT));
    EXPECT_TRUE(m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_IDLE));
    EXPECT_EQ(m_pvp.info.currentRound, 1) << "no round is counted without a finished one";

    // A battle whose two warbands both stand: the local one has not won.
    PrepareSetUp();
    // The battle is built outside the flow and given to the game, which owns it from then on.
    // Neither warband is beaten, so the round goes to the opponent: points 0 to 1, and the round
    // number 1 to 2.
    m_game->AdoptBattle(BuildBattleOnLevel(m_world, m_game->GetSetUp(), m_sheets.GetGameDesignData()));
    ASSERT_NE(m_game->GetBattle(), nullptr);
    EnterSetUp(true);
    EXPECT_EQ(m_pvp.info.opponentPoints, 1);
    EXPECT_EQ(m_pvp.info.localPoints, 0);
    EXPECT_EQ(m_pvp.info.currentRound, 2);
    m_game.reset();
}

TEST_F(PvpSetUpTest, AfterTheSecondWonRoundTheNextSetUpEndsTheMatchAtItsFirstStepAndSendsNoUnits)
{
    for (bool localWon : {true, false})
    {
        SCOPED_TRACE(localWon);
        StartPvp();
        // The fake is overwritten in place: the game holds its address, so it sees the fresh
        // values. The next line then puts 2 in the counter of the side that this case lets win.
        m_pvp = FakePvp();
        (localWon ? m_pvp.info.localPoints : m_pvp.info.opponentPoints) = 2;
        EnterSetUp(true);
        // The units would be sent on this flag. The check for the end of the match comes before
        // it, which is why the list of sent units must stay empty.
        Run("bReadyToBattle = true");
        EXPECT_FALSE(m_game->GetCurrentState()->Step(STEP));
        ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_END_GAME));
        EXPECT_TRUE(m_pvp.sentUnits.empty());
        EXPECT_EQ(m_pvp.endedGames, std::vector<bool>{false}) << "the end-of-game screen ends the PvP game";
    }
    // In the first round the counters do not end anything.
    StartPvp();
    m_pvp = FakePvp();
    m_pvp.info.localPoints = 2;
    EnterSetUp(false);
    EXPECT_TRUE(m_game->GetCurrentState()->Step(STEP));
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_PVP_INIT));
}

// A time fed to a fresh set-up in one step, and what must show for it. A null text stands for the
// loading text, which depends on the texts.
struct CountdownCase
{
    const char* name;
    std::int32_t elapsedMs;
    const char* text;
    bool running;
};

TEST_F(PvpSetUpTest, TheCountdownShowsTheSecondsLeftThenTheLoadingText)
{
    // The seconds left are rounded to the nearest and shown with two digits: 60 - 50.6 = 9.4 gives
    // "09", and 0.4 gives "00" with the countdown still running. Only the full 60000 ms end it.
    const CountdownCase cases[] = {
        {"59.95 s left", 50, "60", true},
        {"10 s left", 50000, "10", true},
        {"9.4 s left", 50600, "09", true},
        {"0.4 s left", 59600, "00", true},
        {"the end", 60000, nullptr, false},
    };
    StartPvp();
    const std::string loading = m_texts.GetText(CStateGamePvpInit::LOADING_KEY);
    ASSERT_NE(loading, LocalizedStringManager::UNKNOWN_TRANSLATION) << "the demo texts hold the loading text";
    for (const CountdownCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_pvp.timeTexts.clear();
        m_pvp.sentUnits.clear();
        // A new state per case, so that the elapsed time starts at zero and the cases do not add
        // up.
        CStateGamePvpInit* setUp = EnterSetUp(false);
        setUp->Step(Common::Dt(c.elapsedMs));
        EXPECT_STREQ(setUp->GetCountdownText(), c.text != nullptr ? c.text : loading.c_str());
        EXPECT_EQ(m_pvp.timeTexts.back(), setUp->GetCountdownText());
        EXPECT_EQ(setUp->IsCountdownRunning(), c.running);
        EXPECT_EQ(m_pvp.sentUnits.size(), c.running ? 0u : 1u) << "the end of the countdown sends the units";
    }
}

TEST_F(PvpSetUpTest, OnceTheUnitsAreSentTheTextIsTheLoadingTextAndTheCountdownStops)
{
    StartPvp();
    CStateGamePvpInit* setUp = EnterSetUp(false);
    // SendUnit1 is the script's pick for the first place, so the sent list must begin with 3; the
    // other places are drawn.
    Run("bReadyToBattle = true SendUnit1 = 3");
    setUp->Step(STEP);
    ASSERT_EQ(m_pvp.sentUnits.size(), 1u);
    EXPECT_EQ(m_pvp.sentUnits[0][0], 3);
    EXPECT_TRUE(setUp->IsUnitsSent());
    // The text is made before the units are sent within a step, so the sending step still shows
    // 60. The loading text comes one step later, and from then on the elapsed time stands still.
    EXPECT_STREQ(setUp->GetCountdownText(), "60");
    setUp->Step(STEP);
    EXPECT_STREQ(setUp->GetCountdownText(), m_texts.GetText(CStateGamePvpInit::LOADING_KEY));
    EXPECT_FALSE(setUp->IsCountdownRunning());
    const float elapsed = setUp->GetElapsed();
    setUp->Step(STEP);
    EXPECT_EQ(setUp->GetElapsed(), elapsed);
    EXPECT_EQ(m_pvp.sentUnits.size(), 1u) << "units are sent once";

    // Without the loading text among the texts the literal stands in.
    LocalizedStringManager empty;
    CGameActor::Services services = Services(&m_sheets);
    services.pvp = &m_pvp;
    services.texts = &empty;
    m_game = std::make_unique<CGameActor>(std::move(services));
    m_game->Init();
    setUp = EnterSetUp(false);
    Run("bReadyToBattle = true");
    setUp->Step(STEP);
    setUp->Step(STEP);
    EXPECT_STREQ(setUp->GetCountdownText(), "*** Unknown Tra") << "15 characters of the literal";
}

struct LimitCase
{
    const char* name;
    std::int32_t level;
    std::uint32_t units;
    std::int32_t limit;
};

// The level is clamped to 0..6 before 6 is added, then the sum is cut to the number of units:
// level 3 gives 9, level 9 gives 12, level -7 gives 6. Clamping first also keeps the largest
// integer from overflowing in the addition.
TEST_F(PvpSetUpTest, TheChoiceLimitIsTheClampedFactionLevelPlusSixAtMostTheWarbandsUnits)
{
    const LimitCase cases[] = {
        {"level 0", 0, 12, 6}, {"level 3", 3, 12, 9}, {"level 6", 6, 12, 12}, {"level 9", 9, 12, 12},
        {"a negative level", -7, 12, 6}, {"a huge level", 2147483647, 12, 12},
        {"level 6 of 20 units", 6, 20, 12}, {"level 3 of 6 units", 3, 6, 6}, {"level 0 of 3 units", 0, 3, 3},
        {"no unit", 6, 0, 0},
    };
    for (const LimitCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CStateGamePvpInit::ChoiceLimit(c.level, c.units), c.limit);
    }
    // The level is looked up by profile and faction, and the faction comes from the warband's
    // record. An unknown record name gives level 0, as a missing statistic does.
    m_pvp.statistics["Hilde/LevelVeskar"] = 4;
    m_pvp.statistics["Hilde/LevelTyrrak"] = 2;
    EXPECT_EQ(CStateGamePvpInit::FactionLevel(m_pvp, &m_sheets, "PVP_Warband_Veskars.warband"), 4);
    EXPECT_EQ(CStateGamePvpInit::FactionLevel(m_pvp, &m_sheets, "AP_Warband_Tyrraks.warband"), 2);
    EXPECT_EQ(CStateGamePvpInit::FactionLevel(m_pvp, &m_sheets, "AP_Warband_Ukras.warband"), 0)
        << "a missing statistic is level 0";
    EXPECT_EQ(CStateGamePvpInit::FactionLevel(m_pvp, &m_sheets, "Nobody.warband"), 0);
    // Races outside the four factions read no statistic.
    auto* record = const_cast<DataSheet_WarBand*>(m_sheets.GetDataSheet<DataSheet_WarBand>("AP_Warband_Tyrraks.warband"));
    ASSERT_NE(record, nullptr);
    // Kept and put back at the end, because the record is changed in place in the fixture's
    // sheets.
    const auto race = record->m_race;
    for (const int outside : {0, 5})
    {
        record->m_race = outside;
        EXPECT_EQ(CStateGamePvpInit::FactionLevel(m_pvp, &m_sheets, "AP_Warband_Tyrraks.warband"), 0) << outside;
    }
    record->m_race = race;
}

TEST_F(PvpSetUpTest, ScriptPicksAreKeptEvenTwiceAndDrawsFillTheRestWithinTheLimitWithoutRepeating)
{
    // A fixed seed makes the 200 rounds the same at each run. With a limit of 6 and four places to
    // fill, collisions are frequent, so a draw that repeats would soon show.
    Common::CCrtRandom random(11);
    for (int round = 0; round < 200; ++round)
    {
        const auto drawn = CStateGamePvpInit::FillSelection({-1, -1, -1, -1}, 6, random);
        for (std::size_t i = 0; i < drawn.size(); ++i)
        {
            EXPECT_GE(drawn[i], 1);
            EXPECT_LE(drawn[i], 6);
            for (std::size_t j = 0; j < i; ++j)
                EXPECT_NE(drawn[i], drawn[j]);
        }
    }
    // Any negative entry means "no pick". Picks move to the front in their order, so the two 5s
    // take places 0 and 1, the same unit twice, and the draws for places 2 and 3 must avoid 5 and
    // each other.
    const auto kept = CStateGamePvpInit::FillSelection({5, -3, 5, -1}, 12, random);
    EXPECT_EQ(kept[0], 5);
    EXPECT_EQ(kept[1], 5);
    EXPECT_NE(kept[2], 5);
    EXPECT_NE(kept[3], 5);
    EXPECT_NE(kept[2], kept[3]);
}

// A faction level, a warband size and the script's four entries; the limit is worked out from the
// first two.
struct DrawCase
{
    std::int32_t level;
    std::uint32_t units;
    std::array<std::int32_t, 4> picks;
};

// Whatever the level, a draw names a unit of the warband, never twice and never a pick; a warband of fewer than
// four units leaves 0 (no unit) once each of its numbers is in the list. Picks stay as the script set them.
TEST_F(PvpSetUpTest, DrawsStayWithinTheWarbandAndAreZeroPastASmallOne)
{
    // Three levels, two sizes and three pick lists give 18 cases. They include a pick of 5 in a
    // warband of three, which must stay although no such unit exists.
    std::vector<DrawCase> cases;
    for (const std::int32_t level : {0, 3, 6})
        for (const std::uint32_t units : {6u, 3u})
            for (const std::array<std::int32_t, 4>& picks : {std::array<std::int32_t, 4>{-1, -1, -1, -1},
                                                             std::array<std::int32_t, 4>{2, -1, -1, -1},
                                                             std::array<std::int32_t, 4>{-1, 5, 5, -1}})
                cases.push_back({level, units, picks});
    Common::CCrtRandom random(5);
    for (const DrawCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", " << c.units << " units, picks " << c.picks[0]
                                        << " " << c.picks[1] << " " << c.picks[2] << " " << c.picks[3]);
        const std::int32_t limit = CStateGamePvpInit::ChoiceLimit(c.level, c.units);
        // The level allows at least 6 choices, and no warband here is larger, so the warband's
        // size is what limits the draw.
        ASSERT_EQ(limit, static_cast<std::int32_t>(c.units));
        std::vector<std::int32_t> kept;
        for (const std::int32_t pick : c.picks)
            if (pick > -1)
                kept.push_back(pick);
        // The numbers a draw may still give. For three units with the pick 2 these are 1 and 3:
        // three places are open but only two draws are possible, and the last place gets 0.
        std::set<std::int32_t> free;
        for (std::int32_t n = 1; n <= limit; ++n)
            if (std::find(kept.begin(), kept.end(), n) == kept.end())
                free.insert(n);
        const std::size_t draws = std::min(4 - kept.size(), free.size());
        for (int round = 0; round < 50; ++round)
        {
            const auto list = CStateGamePvpInit::FillSelection(c.picks, limit, random);
            // The result has three parts in this order: the picks unchanged, then the draws, then
            // zeros for the places that no number was left for.
            ASSERT_TRUE(std::equal(kept.begin(), kept.end(), list.begin()));
            std::set<std::int32_t> drawn;
            for (std::size_t i = kept.size(); i < kept.size() + draws; ++i)
            {
                EXPECT_EQ(free.count(list[i]), 1u) << list[i];
                drawn.insert(list[i]);
            }
            EXPECT_EQ(drawn.size(), draws) << "no draw twice";
            for (std::size_t i = kept.size() + draws; i < list.size(); ++i)
                EXPECT_EQ(list[i], 0);
        }
    }
}

// A first round at lobby level 3 with the six-unit PvP warband: the drawn numbers, stored less one as the network
// manager stores a selection, are the units the battle fields (a number past the six would field a reserve unit).
TEST_F(PvpSetUpTest, AFirstRoundAtLevelThreeFieldsTheDrawnUnits)
{
    m_pvp.statistics["Hilde/LevelVeskar"] = 3;
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
    {
        SCOPED_TRACE(seed);
        // The fake lives through all seeds, so what the former round sent and received is cleared
        // before the next game starts.
        m_pvp.sentUnits.clear();
        m_pvp.selectionReceived = false;
        StartPvp();
        PrepareSetUp();
        CStateGamePvpInit* setUp = EnterSetUp(false);
        setUp->SeedDraws(seed);
        Run("bReadyToBattle = true");
        // The units are sent, but the selection has not come back, so no battle is built yet. That
        // gives the test the time to store the drawn numbers in the set-up.
        setUp->Step(STEP);
        ASSERT_EQ(m_pvp.sentUnits.size(), 1u);
        std::vector<std::int32_t> drawn;
        BattleInit& init = m_game->GetSetUp();
        for (std::size_t i = 0; i < 4; ++i)
        {
            // Drawn numbers count from 1 and unit indexes from 0: a drawn 6 becomes index 5, the
            // last of the six.
            init.warbands[0].selectedUnits[i] = m_pvp.sentUnits[0][i] - 1;
            drawn.push_back(m_pvp.sentUnits[0][i] - 1);
        }
        m_pvp.selectionReceived = true;
        setUp->Step(STEP);
        ASSERT_NE(m_game->GetBattle(), nullptr);
        const CActorWarband& warband = *m_game->GetBattle()->GetWarband(0);
        std::vector<std::int32_t> fielded;
        for (std::uint32_t i = 0; i < warband.GetActiveUnits().Count(); ++i)
            fielded.push_back(warband.GetActiveUnits().At(i)->GetIndex());
        // Both lists are sorted: the test is about which units take the field, not about their
        // order.
        std::sort(drawn.begin(), drawn.end());
        std::sort(fielded.begin(), fielded.end());
        EXPECT_EQ(fielded, drawn);
        m_game.reset();
    }
}

// Every number the unit draw can give at level 0 names a unit of the PvP warband, so the battle places the units
// the selection names (a number past the warband's units would leave its place to the first reserve unit).
TEST_F(PvpSetUpTest, EveryNumberOfTheLevelZeroDrawNamesAUnitOfThePvpWarbandThatTheBattlePlaces)
{
    const auto* record = m_sheets.GetDataSheet<DataSheet_WarBand>(CNetManager::DEFAULT_PVP_WARBAND);
    ASSERT_NE(record, nullptr);
    // Asked with the largest possible warband, so the limit is that of the level and not of this
    // record. The record must then have at least that many units.
    const std::int32_t limit = CStateGamePvpInit::ChoiceLimit(0, DataSheet_WarBand::MAX_UNITS);
    EXPECT_GE(static_cast<std::int32_t>(record->m_units.Count()), limit);

    // The draw's four highest numbers, stored less one as the network manager stores a selection.
    StartPvp();
    PrepareSetUp();
    BattleInit& init = m_game->GetSetUp();
    init.warbands[0].Set(0, ControllerType::Human, CNetManager::DEFAULT_PVP_WARBAND);
    // For a limit of 6 these are the indexes 2, 3, 4 and 5.
    init.warbands[0].selectedUnits = {limit - 4, limit - 3, limit - 2, limit - 1};
    m_game->AdoptBattle(BuildBattleOnLevel(m_world, init, m_sheets.GetGameDesignData()));
    ASSERT_NE(m_game->GetBattle(), nullptr);
    ASSERT_FALSE(m_game->GetBattle()->IsScenarioBattle()) << "the selection places the units";
    const CActorWarband& warband = *m_game->GetBattle()->GetWarband(0);
    std::vector<std::int32_t> placed;
    for (std::uint32_t i = 0; i < warband.GetActiveUnits().Count(); ++i)
        placed.push_back(warband.GetActiveUnits().At(i)->GetIndex());
    std::sort(placed.begin(), placed.end());
    EXPECT_EQ(placed, (std::vector<std::int32_t>{limit - 4, limit - 3, limit - 2, limit - 1}));
    m_game.reset();
}

TEST_F(PvpSetUpTest, TheFirstRoundBuildsItsBattleOnceAndSendsBattleReadyOnceAfterLoading)
{
    StartPvp();
    PrepareSetUp();
    CStateGamePvpInit* setUp = EnterSetUp(false);
    Run("bReadyToBattle = true");
    // Set as if left over from an earlier battle, to show that building this one clears it.
    m_pvp.readySent = true;
    m_loadingDone = false;
    // Sends the units. The battle needs the selections of both sides, so it has to wait for the
    // peer's.
    setUp->Step(STEP);
    EXPECT_EQ(m_game->GetBattle(), nullptr) << "the peer's selection has not come yet";
    m_pvp.selectionReceived = true;
    setUp->Step(STEP);
    CActorBattle* battle = m_game->GetBattle();
    ASSERT_NE(battle, nullptr);
    EXPECT_EQ(m_pvp.applied, 1);
    EXPECT_FALSE(m_pvp.readySent) << "the ready flag is cleared for this battle";
    EXPECT_EQ(m_pvp.displays, 1);
    EXPECT_EQ(m_pvp.opponentDisplays, 1);
    EXPECT_EQ(m_pvp.battleReady, 0) << "still loading";
    m_pvp.selectionReceived = false;  // the state keeps its own copy
    m_loadingDone = true;
    // The level counts as loaded now. Over the three steps the battle must stay the same object,
    // and battle-ready must be sent exactly once.
    for (int step = 0; step < 3; ++step)
        setUp->Step(STEP);
    EXPECT_EQ(m_game->GetBattle(), battle);
    EXPECT_EQ(m_pvp.applied, 1);
    EXPECT_EQ(m_pvp.battleReady, 1);
    EXPECT_EQ(m_pvp.newRounds, 0);
    m_game.reset();
}

// In a later round "created" means that the round is prepared: the displays are made once, but no
// battle is built here. Once loaded, each step applies the selections again, and the host
// announces the new round each time: three steps, three messages.
TEST_F(PvpSetUpTest, ALaterRoundAppliesTheSelectionsAndTheHostSendsANewRoundOnEveryLoadedStep)
{
    for (bool host : {true, false})
    {
        SCOPED_TRACE(host);
        StartPvp();
        m_pvp = FakePvp();
        m_pvp.host = host;
        m_pvp.selectionReceived = true;
        CStateGamePvpInit* setUp = EnterSetUp(true);
        Run("bReadyToBattle = true");
        m_loadingDone = false;
        setUp->Step(STEP);
        EXPECT_TRUE(setUp->IsBattleCreated());
        EXPECT_EQ(m_pvp.displays, 1);
        EXPECT_EQ(m_pvp.applied, 0);
        m_loadingDone = true;
        for (int step = 0; step < 3; ++step)
            setUp->Step(STEP);
        EXPECT_EQ(m_pvp.applied, 3);
        EXPECT_EQ(m_pvp.newRounds, host ? 3 : 0);
        EXPECT_EQ(m_pvp.displays, 1);
        EXPECT_EQ(m_game->GetBattle(), nullptr) << "a later round builds no battle";
    }
}

// Ending the game while a created battle still loads is put off: the step returns true and nothing
// is ended until the renderer has finished. With nothing created there is no reason to wait. The
// recorded true tells this end from that of a match played out, which gives false.
TEST_F(PvpSetUpTest, ALostOpponentWaitsWhileACreatedBattleLoadsThenEndsTheGame)
{
    StartPvp();
    CStateGamePvpInit* setUp = EnterSetUp(true);
    m_pvp.opponentLost = true;
    EXPECT_FALSE(setUp->Step(STEP)) << "nothing was created: the game ends at once";
    EXPECT_EQ(m_pvp.endedGames, std::vector<bool>{true});

    m_pvp = FakePvp();
    setUp = EnterSetUp(true);
    m_pvp.selectionReceived = true;
    Run("bReadyToBattle = true");
    m_loadingDone = false;
    setUp->Step(STEP);
    ASSERT_TRUE(setUp->IsBattleCreated());
    m_pvp.opponentLost = true;
    EXPECT_TRUE(setUp->Step(STEP));
    EXPECT_TRUE(setUp->Step(STEP));
    EXPECT_TRUE(m_pvp.endedGames.empty());
    m_loadingDone = true;
    EXPECT_FALSE(setUp->Step(STEP));
    EXPECT_EQ(m_pvp.endedGames, std::vector<bool>{true});
}

TEST_F(PvpSetUpTest, LeavingDestroysTheSelectionScreen)
{
    StartPvp();
    EnterSetUp(false);
    QelGui::BaseObj* root = m_gui->FindObject("DrawnObjRoot");
    // Made by hand in place of the page that the game's script would build. The state must destroy
    // it on exit, since no script does so here.
    ASSERT_NE(m_gui->NewNode(root, m_gui->GetRegistry(), "SelectionWarbandVS"), nullptr);
    Change(new KindState(CStateGame::KIND_IDLE));
    EXPECT_EQ(m_gui->FindObject(CStateGamePvpInit::SCREEN_OBJECT), nullptr);
}

TEST_F(PvpSetUpTest, ANetworkLoadingBuildsNoBattleAndTellsThePeerItsLevelIsLoadedEveryStep)
{
    StartPvp();
    m_game->RequestLevelLoad(FirstMapInit(), false);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_LOADING));
    auto* loading = Current<CStateGameLoading>();
    // Four steps are enough only because a network game skips the phase that comes between the
    // battle and the end; a loading outside a network game takes one more.
    for (int step = 0; step < 4 && loading->GetPhase() != CStateGameLoading::PHASE_DONE; ++step)
        m_game->Step(STEP);
    ASSERT_EQ(loading->GetPhase(), CStateGameLoading::PHASE_DONE) << "phase 3 is skipped";
    EXPECT_EQ(m_game->GetBattle(), nullptr);
    // Messages of the loading itself do not count: the two steps that follow must each give one.
    m_pvp.sentStates.clear();
    m_game->Step(STEP);
    m_game->Step(STEP);
    EXPECT_EQ(m_pvp.sentStates, (std::vector<std::int32_t>{CNetManager::STATE_LEVEL_LOADED,
                                                          CNetManager::STATE_LEVEL_LOADED}));
}

// The battle stays finished until the next round replaces it, so the game would ask for a set-up
// at every step. The pending flag lets only the first one through.
TEST_F(PvpSetUpTest, AFinishedNetworkBattleAsksForTheNextRoundOnce)
{
    StartPvp();
    PrepareSetUp();
    m_game->AdoptBattle(BuildBattleOnLevel(m_world, m_game->GetSetUp(), m_sheets.GetGameDesignData()));
    ASSERT_NE(m_game->GetBattle(), nullptr);
    m_game->GetBattle()->ChangeState(new CStateBattleFinished());
    ChangeStateToGamePlay(*m_game);
    m_game->Step(STEP);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_PVP_INIT));
    EXPECT_TRUE(Current<CStateGamePvpInit>()->IsRoundEnded());
    EXPECT_TRUE(m_game->IsPvpRoundPending());
    auto* first = m_game->GetCurrentState();
    // Another state in between (the set-up's own change) must not bring a second one while the flag holds.
    Change(new KindState(CStateGame::KIND_IDLE));
    for (int step = 0; step < 3; ++step)
        m_game->Step(STEP);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_IDLE));
    EXPECT_NE(m_game->GetCurrentState(), first);
    m_game.reset();
}

// Two conditions must hold together: a network game is running, and its opponent is lost. Each is
// tried alone first, and only the third update ends the game.
TEST_F(PvpSetUpTest, APlayedNetworkBattleEndsTheGameForTheMenuOnlyOnceThePeerIsLost)
{
    StartPvp();
    PrepareSetUp();
    m_game->AdoptBattle(BuildBattleOnLevel(m_world, m_game->GetSetUp(), m_sheets.GetGameDesignData()));
    ASSERT_NE(m_game->GetBattle(), nullptr);
    ChangeStateToGamePlay(*m_game);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_PLAY));
    m_game->Update(Common::Dt(16));
    EXPECT_TRUE(m_pvp.endedGames.empty()) << "the peer is there";
    m_pvp.opponentLost = true;
    m_pvp.networkGame = false;
    m_game->Update(Common::Dt(16));
    EXPECT_TRUE(m_pvp.endedGames.empty()) << "no network game runs";
    m_pvp.networkGame = true;
    m_game->Update(Common::Dt(16));
    EXPECT_EQ(m_pvp.endedGames, std::vector<bool>{true});
    m_game.reset();
}

TEST_F(PvpSetUpTest, ABattleStartedOutsideANetworkGameKeepsItsSelectionsAndPlays)
{
    StartPvp();
    m_pvp.networkGame = false;
    PrepareSetUp();
    // Marks the player's own choice, which must come through the battle's start unchanged when no
    // network game runs.
    m_game->GetSetUp().warbands[0].selectedUnits = {2, 3, -1, -1};
    m_game->RequestBattleStart();
    m_game->Step(STEP);
    m_game->Step(STEP);
    ASSERT_NE(m_game->GetBattle(), nullptr);
    EXPECT_EQ(m_pvp.applied, 0);
    EXPECT_EQ(m_pvp.battleReady, 0);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_PLAY));
    EXPECT_EQ(m_game->GetSetUp().warbands[0].selectedUnits[0], 2);

    // In a network game the same start applies the selections and sends battle-ready instead of playing.
    m_pvp.networkGame = true;
    // The same request with the network flag on: the selections are applied once, battle-ready
    // goes out, and the play state is not entered by this side alone.
    m_game->RequestBattleStart();
    m_game->Step(STEP);
    m_game->Step(STEP);
    ASSERT_NE(m_game->GetBattle(), nullptr);
    EXPECT_EQ(m_pvp.applied, 1);
    EXPECT_EQ(m_pvp.battleReady, 1);
    EXPECT_FALSE(m_game->IsCurrentKind(CStateGame::KIND_PLAY));
    m_game.reset();
}

// ---- The round screen

TEST_F(PvpSetUpTest, TheRoundScreenLoadsTheScriptOfTheRoundAndPublishesTheWarbandWithItsLevel)
{
    // Two stand-alone scripts that only leave their mark, so that the test sees which of them the
    // screen has run.
    TestSupport::TempFolder::WriteFile(m_folder / "Data/Script/GuiLua/InitPvp.lua", "loaded = 'first'");
    TestSupport::TempFolder::WriteFile(m_folder / "Data/Script/GuiLua/InitRoundEnd.lua", "loaded = 'later'");
    m_pvp.statistics["Hilde/LevelVeskar"] = 3;
    StartPvp();
    EnterSetUp(true);
    EXPECT_EQ(Global("loaded"), "later");
    Run("sheet = type(WarbandSheet)");
    EXPECT_EQ(Global("sheet"), "table");
    // Clears the first script's globals, so that the second check cannot be met by a value left
    // over.
    m_lua->ResetScripting();
    EnterSetUp(false);
    EXPECT_EQ(Global("loaded"), "first");
}

TEST_F(PvpSetUpTest, TheLoadingIndicatorStaysHiddenUntilTheUnitsAreSentAndSpinsWithoutEnd)
{
    // The indicator is built hidden when the screen is entered. It looks at the set-up state in
    // its own step, so it appears only after both have stepped: the set-up to send the units, then
    // the GUI to notice.
    StartPvp();
    CStateGamePvpInit* setUp = EnterSetUp(false);
    auto* screen = static_cast<CStateGuiPvpInit*>(m_game->GetGui()->GetCurrentState());
    QelGui::BaseObj* background = screen->GetBackground();
    ASSERT_NE(background, nullptr);
    ASSERT_NE(screen->GetAnimated(), nullptr);
    ASSERT_NE(screen->GetForeground(), nullptr);
    EXPECT_FALSE(background->m_visible);
    EXPECT_TRUE(background->m_alwaysOnTop);
    // Corrected against 16:9 from the far edge, across.
    EXPECT_TRUE(background->m_keepRatio);
    // 16 / 9, compared as a float.
    EXPECT_FLOAT_EQ(background->m_ratio, 1.7777778f);
    EXPECT_EQ(background->m_anchor, 2);
    EXPECT_EQ(background->m_axis, 1);
    EXPECT_EQ(screen->GetCallbackCount(), 1u);
    m_game->GetGui()->Step(STEP);
    EXPECT_FALSE(background->m_visible);
    Run("bReadyToBattle = true");
    setUp->Step(STEP);
    m_game->GetGui()->Step(STEP);
    EXPECT_TRUE(background->m_visible);
    // The turn's end starts the next one.
    QelGui::ObjEventArgs args(screen->GetAnimated());
    // An event that was handled returns true, which shows that the screen's callback is attached
    // to the turning image.
    EXPECT_TRUE(screen->GetAnimated()->FireEvent(QelGui::BaseObj::END_EASE_EVENT, args));
    ChangeStateToGuiIdle(*m_game->GetGui());
    // The screen left is not freed before the GUI's next step, so it can still be asked: it must
    // have dropped its pointers along with the objects.
    EXPECT_EQ(screen->GetBackground(), nullptr);
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/Background"), nullptr);
}

// The indicator is copied from a prototype in the GUI's look. With the prototype gone there is
// nothing to copy, and no callback may be attached; the units must still be sent.
TEST_F(PvpSetUpTest, WithoutTheImagePrototypeTheRoundScreenHasNoIndicatorAndGoesOn)
{
    StartPvp();
    QelGui::Look* look = m_gui->FindLook("GuiEditorProject");
    ASSERT_NE(look, nullptr);
    QelGui::BaseObj* prototype = look->m_node->FindChild("BaseImage");
    ASSERT_NE(prototype, nullptr);
    m_gui->DestroyObject(prototype);
    CStateGamePvpInit* setUp = EnterSetUp(false);
    auto* screen = static_cast<CStateGuiPvpInit*>(m_game->GetGui()->GetCurrentState());
    EXPECT_EQ(screen->GetBackground(), nullptr);
    EXPECT_EQ(screen->GetAnimated(), nullptr);
    EXPECT_EQ(screen->GetCallbackCount(), 0u);
    Run("bReadyToBattle = true");
    setUp->Step(STEP);
    m_game->GetGui()->Step(STEP);
    EXPECT_EQ(m_pvp.sentUnits.size(), 1u) << "the round goes on";
    ChangeStateToGuiIdle(*m_game->GetGui());
}

// Both ends of the range are tried: 0 and the count itself name no state and give null instead of
// reading past the table.
TEST(GameStateNames, EveryKindHasItsClassName)
{
    EXPECT_STREQ(GetGameStateClassName(CStateGame::KIND_MAIN_MENU), "CStateGameMainMenu");
    EXPECT_STREQ(GetGameStateClassName(CStateGame::KIND_CAMPAIGN_SCENARIO), "CStateGameCampaignScenario");
    EXPECT_STREQ(GetGameStateClassName(CStateGame::KIND_VIDEO), "CStateGameVideo");
    EXPECT_EQ(GetGameStateClassName(0), nullptr);
    EXPECT_EQ(GetGameStateClassName(CStateGame::KIND_COUNT), nullptr);
    EXPECT_STREQ(GetGuiStateClassName(CStateGui::KIND_KINEMATIC), "CStateGuiKinematic");
    EXPECT_STREQ(GetGuiStateClassName(CStateGui::KIND_MAIN_MENU), "CStateGuiMainMenu");
    EXPECT_EQ(GetGuiStateClassName(CStateGui::KIND_COUNT), nullptr);
}
}

#include "Game/Rendering/RendererTestFixture.h"
#include "SoundManager/Video/VideoPlayer.h"

namespace
{
// The video state over a renderer owner on the null device and its video player.
class VideoStateTest : public RenderingTest::CRendererTest
{
protected:
    // The renderer is made current before the game exists, because the video state finds its
    // player through the current renderer. The game gets its controls and nothing else, so that
    // keys reach the state.
    void SetUp() override
    {
        RenderingTest::CRendererTest::SetUp();
        ASSERT_TRUE(Start());
        m_previous = GetCurrentRenderer();
        SetCurrentRenderer(m_renderer.get());
        m_controls.Init(0, 0, false, 0);
        CGameActor::Services services;
        services.controls = &m_controls;
        m_game = std::make_unique<CGameActor>(std::move(services));
        m_game->Init();
    }
    // The game goes first, while the renderer and its video player still exist for the state that
    // is left. The base then takes the renderer down.
    void TearDown() override
    {
        m_game.reset();
        SetCurrentRenderer(m_previous);
        RenderingTest::CRendererTest::TearDown();
    }
    CStateGameVideo* Play(const std::string& path)
    {
        // An expectation and not an assertion, since an assertion cannot leave a function that
        // returns a value. The video owns the state that is to follow it.
        EXPECT_TRUE(ChangeStateOrDelete(*m_game, new CStateGameVideo(path, new KindState(CStateGame::KIND_CREDITS))));
        return static_cast<CStateGameVideo*>(m_game->GetCurrentState());
    }

    CRenderer* m_previous = nullptr;
    CGameControls m_controls{false};
    std::unique_ptr<CGameActor> m_game;
};

TEST_F(VideoStateTest, EscapeEndsAPlayingVideoThePlayerStopsAndTheNextStateFollows)
{
    CStateGameVideo* video = Play((RenderingTest::BuildFolder() / "Data" / "Videos" / "Intro_en.ogv").string());
    CVideoPlayer* player = m_renderer->GetVideoPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_TRUE(player->IsPlaying());
    // Three whole frames of update, render and step: a video that is really playing must not end
    // by itself, unlike in the tests without a renderer.
    for (int frame = 0; frame < 3; ++frame)
    {
        m_game->Update(STEP);
        m_renderer->Render(STEP);
        m_game->Step(STEP);
    }
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_VIDEO));
    EXPECT_FALSE(video->IsFinished());
    m_controls.KeyPressed(CKeyEvent(nullptr, KeyCodes::KEY_ESCAPE, 0, 0));
    m_controls.KeyReleased(CKeyEvent(nullptr, KeyCodes::KEY_ESCAPE, 0, 0));
    // The key only marks the video as finished; the step that follows leaves the state, and that
    // is what stops the player.
    m_game->Step(STEP);
    EXPECT_FALSE(player->IsPlaying());
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_CREDITS));
}

TEST_F(VideoStateTest, AVideoThatCannotOpenEndsAtOnce)
{
    // No file of this name exists. The state is still entered, so the failure has to show as an
    // early end and not as a refused change.
    CStateGameVideo* video = Play("Data/Videos/Intro_none.ogv");
    // The frame's player update finds nothing to decode: the next frame's update ends the video.
    m_renderer->Render(STEP);
    m_game->Update(STEP);
    EXPECT_TRUE(video->IsFinished());
    m_game->Step(STEP);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_CREDITS));
}
}
