// The menu group's globals: GUI objects by path and layouts, texts and images, LAN play, profiles, screens and
// markers through their seams, warbands for the screens, and the options over the configuration.
#include "GuiScriptFixture.h"

#include "Script/MenuGlobals.h"
#include "Script/OptionGlobals.h"

#include "Common/XmlFile.h"
#include "Config/CGameConfig.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"

#include <tinyxml.h>

#include <filesystem>
#include <tuple>
#include <utility>

namespace
{
// Answers the screen queries from flags that a test sets, and records the name of a screen change
// or cursor call without its arguments.
class FakeScreens : public IScriptScreens
{
public:
    bool IsPlayScreen() const override { return m_play; }
    bool IsInGameMenuScreen() const override { return m_menu; }
    bool IsCampaignWarbandScreen() const override { return false; }
    void GoToUnitSheet() override { m_calls.push_back("UnitSheet"); }
    void GoToInGameMenu() override { m_calls.push_back("InGameMenu"); }
    void GoToMaxiMap() override { m_calls.push_back("MaxiMap"); }
    void GoToPlay() override { m_calls.push_back("Play"); }
    void SetAreaCursor(bool, bool, float, CActorUnit*) override { m_calls.push_back("AreaCursor"); }
    void SetAreaCursorAt(bool, bool, float, float, float, float) override { m_calls.push_back("AreaCursorAt"); }
    void ChangePlacementAnimation(std::int32_t) override {}
    void UpdateArmorVisibility(const char*) override {}
    const DataSheet_Map* GetCurrentMissionMap() const override { return nullptr; }

    // The default is a running play screen with no menu open, the state from which the menu can be
    // opened.
    bool m_play = true;
    bool m_menu = false;
    std::vector<std::string> m_calls;
};

// Records the LAN requests in order, with the file or map name where the tests compare it, and
// answers the state queries from flags.
class FakeNetwork : public IScriptNetwork
{
public:
    bool IsNetworkGame() const override { return m_networkGame; }
    void RequireServerList() override { m_calls.push_back("Require"); }
    std::uint32_t CopyServerList(ServerEntry*, std::uint32_t) const override { return 0; }
    void SetWarbandFile(const char* file) override { m_calls.push_back(std::string("Warband ") + file); }
    void JoinServerById(std::int32_t) override { m_calls.push_back("JoinById"); }
    void JoinServerAt(const char*) override { m_calls.push_back("JoinAt"); }
    bool IsListening() const override { return m_listening; }
    // Hands out the flag and clears it in one step, so one lost opponent is reported once.
    bool TakeOpponentLeftNotice() override { return std::exchange(m_opponentLeft, false); }
    void StopServer() override { m_calls.push_back("Stop"); }
    void InitServer(const char* map) override { m_calls.push_back(std::string("Init ") + map); }

    bool m_networkGame = false;
    bool m_listening = false;
    bool m_opponentLeft = false;
    std::vector<std::string> m_calls;
};

// Sets up the menu globals over fakes for screens and network, a real save manager in a temporary
// folder, and lambdas that record effect rings and configuration requests.
class ScriptMenuGlobals : public GuiScriptTest
{
protected:
    void SetUp() override
    {
        // Both configurations are process-wide, so they are copied before a test can edit them and
        // put back in TearDown; otherwise one test's options would leak into the next.
        m_live = CGameConfig::Get();
        m_working = CGameConfig::GetWorkingCopy();
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
        m_gui->SetScreenSize(1280, 720);
        m_controller = std::make_unique<QelGui::Win32::Controller>(*m_gui->GetPointerManager(),
                                                                   QelGui::Win32::Controller::Settings{});
        m_saves = std::make_unique<CSaveManager>(m_folder / "user", nullptr);
        // The services hold raw pointers to members of this fixture and lambdas that capture it,
        // so they may be used only while the fixture lives.
        ScriptServices services;
        services.guiActor = &m_actor;
        services.screens = &m_screens;
        services.network = &m_network;
        services.saves = m_saves.get();
        // Keeps the ring kind and the x coordinate; the other two coordinates are dropped.
        services.playEffectRing = [this](std::uint32_t ring, float x, float, float) { m_rings.emplace_back(ring, x); };
        // Differs from the 1280 by 720 given to the GUI system, so a test can tell which of the
        // two sizes a global reports.
        services.backBufferSize = [](std::uint32_t& width, std::uint32_t& height)
        {
            width = 1920;
            height = 1080;
        };
        services.applyConfig = [this] { ++m_applied; };
        MakeManager(std::move(services));
    }
    void TearDown() override
    {
        // The base goes first, so its teardown still runs with the test's configuration; the saved
        // copies go back last.
        GuiScriptTest::TearDown();
        CGameConfig::Get() = m_live;
        CGameConfig::GetWorkingCopy() = m_working;
    }

    CGameConfig m_live;
    CGameConfig m_working;
    FakeScreens m_screens;
    FakeNetwork m_network;
    std::unique_ptr<CSaveManager> m_saves;
    std::vector<std::pair<std::uint32_t, float>> m_rings;
    int m_applied = 0;
};

TEST_F(ScriptMenuGlobals, GuiGlobalsFindObjectsLoadLayoutsAndReportWhatIsMissing)
{
    Make("Menu");
    Write("screen.layout", "<Layout><Child name=\"inner\"/></Layout>");
    // Log text from the setup above is left out of the later NewLog check.
    MarkLog();
    // Menu exists but Missing does not, so the walk along the path stops at Menu and the page is
    // attached there, giving Menu/page. The call still succeeds and the problem is just logged.
    Run("page = AddGuiObj('page', 'screen.layout', 'Menu/Missing/Deep')\n"
        "path = page:GetPath(); found = GetObj('Menu/page/inner'):GetName()\n"
        "look = AddObjFromLook('a', 'b')\n"
        "w, h = GetImageSize('NoSet', 'NoImage')\n"
        "none = GetTranslation(); unknown = GetTranslation(42)\n"
        "version = GetProductVersion()");
    EXPECT_EQ(String("path"), "Menu/page");
    EXPECT_EQ(String("found"), "inner");
    EXPECT_TRUE(IsNil("look"));
    EXPECT_EQ(Number("w"), 0.0);
    EXPECT_EQ(Number("h"), 0.0);
    EXPECT_EQ(String("none"), "Unknown Translation");
    EXPECT_EQ(String("unknown"), "*** Unknown Translation ***");
    EXPECT_EQ(String("version"), "1.0.0.19003");
    // The whole log is compared: one message each for the broken path, the short AddObjFromLook
    // call and the unknown image set. The failed translations answer with a placeholder text and
    // log nothing.
    EXPECT_EQ(NewLog(), "Error retrieving child Missing for parent Menu (full path is Menu/Missing/Deep) (rest of "
                        "path ignored)\n"
                        "bad arguments for AddObjectFromLook, 3 or 4 strings needed\n"
                        "No imageset with name NoSet");
}

TEST_F(ScriptMenuGlobals, ProfileGlobalsChangeTheProfileFolders)
{
    const std::filesystem::path profiles = m_folder / "user/Profiles";
    MarkLog();
    // From the Profiles folder the name '../x' would lead to user/x, so the check below looks for
    // that path to show that a name cannot climb out of the folder.
    Run("exists = ProfileExist(nil)\n"
        "CreateNewProfile('Ann'); SelectCurrentProfile('Default'); before = ProfileExist('Ann')\n"
        "DeleteProfile('Ann'); after = ProfileExist('Ann')\n"
        "CreateNewProfile('../x')");
    // A nil name is answered with true, together with the logged complaint, so a script cannot
    // take false for granted on a bad argument.
    EXPECT_TRUE(Bool("exists"));
    EXPECT_TRUE(Bool("before"));
    EXPECT_FALSE(Bool("after"));
    EXPECT_FALSE(std::filesystem::exists(profiles / "Ann"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "user/x"));
    // This is the complete log, so the rejected name '../x' leaves no message.
    EXPECT_EQ(NewLog(), "Profile exist wrong argument");
    Run("list = GetProfileList(); first = list[1]; saves = GetSaveList()");
    EXPECT_EQ(String("first"), "Default");
    // No save was written here, and the global gives nil and not an empty table, so a script must
    // test the result before taking its length.
    EXPECT_TRUE(IsNil("saves"));
}

TEST_F(ScriptMenuGlobals, LanScreenAndMarkerGlobalsReachTheirSeams)
{
    MarkLog();
    // Two arguments are refused before the network is touched, hence the empty call list.
    Run("LaunchServer('a', 'b')");
    EXPECT_EQ(NewLog(), "bad argument for LaunchServer (need a MapNameSheet) ");
    EXPECT_TRUE(m_network.m_calls.empty());
    // Without arguments a default warband and map are used. The order matters to the check: the
    // warband file is set before the server is started.
    Run("LaunchServer()");
    EXPECT_EQ(m_network.m_calls,
              (std::vector<std::string>{"Warband PVP_Warband_Veskars.warband", "Init Map_Chal01_Ringfield"}));

    // The home page's word on the LAN game: hosting and waiting first; a lost opponent once.
    m_network.m_opponentLeft = true;
    m_network.m_listening = true;
    // Both flags are set. Waiting wins and does not use up the lost-opponent notice, which is why
    // the next query can still report it.
    Run("waiting = GetLanStatus()");
    EXPECT_EQ(String("waiting"), "waiting");
    m_network.m_listening = false;
    // The first call takes the notice and the second finds none, so it gives nil.
    Run("left = GetLanStatus(); after = GetLanStatus()");
    EXPECT_EQ(String("left"), "opponentLeft");
    EXPECT_TRUE(IsNil("after"));

    m_network.m_networkGame = true;
    // In a network game none of these three requests reaches the screens.
    Run("GoToMenuInGameState(); GoToUnitSheetState(); MaximizeMiniMap(); multi = IsMulti()");
    EXPECT_TRUE(m_screens.m_calls.empty());
    EXPECT_TRUE(Bool("multi"));
    m_network.m_networkGame = false;
    // The same global works as a toggle: from the play screen it opens the menu, and from the menu
    // screen it goes back to play.
    Run("GoToMenuInGameState()");
    m_screens.m_play = false;
    m_screens.m_menu = true;
    Run("GoToMenuInGameState()");
    EXPECT_EQ(m_screens.m_calls, (std::vector<std::string>{"InGameMenu", "Play"}));

    m_screens.m_play = true;
    m_screens.m_calls.clear();
    // One argument reaches the plain cursor and five reach the one at a position. The third call,
    // with 1 and 2, leaves no record, so three calls give two entries.
    Run("SetAreaCursor(true); SetAreaCursor(true, 2, 1, 2, 3); SetAreaCursor(1, 2)");
    EXPECT_EQ(m_screens.m_calls, (std::vector<std::string>{"AreaCursor", "AreaCursorAt"}));
    MarkLog();
    // Three arguments select the form with a position, but a single coordinate is not enough, so
    // the call raises instead of being ignored.
    RunFailing("SetAreaCursor(true, 1, 5)");
    EXPECT_NE(NewLog().find(":1: bad argument #3"), std::string::npos);

    // The fourth argument picks the ring: left out or true gives ring 0, false gives ring 1.
    Run("Pouit(1, 2, 3); Pouit(2, 2, 3, true); Pouit(3, 2, 3, false)");
    EXPECT_EQ(m_rings, (std::vector<std::pair<std::uint32_t, float>>{{0, 1.0f}, {0, 2.0f}, {1, 3.0f}}));
    Run("InitGrabKeyForShortcut(true)");
    EXPECT_TRUE(m_actor.m_keyGrab);
}

TEST_F(ScriptMenuGlobals, ARegisteredCallbackHearsAPostedActionFailure)
{
    // The callback is registered for event 5, and the posted failure is delivered before the count
    // is read. Holding cb in a global keeps the object from being collected meanwhile.
    Run("fired = 0; cb = RegisterCallback(5, function(event) fired = fired + 1 end)\n"
        "AddEventActionFailed(17)");
    EXPECT_EQ(Number("fired"), 1.0);
}

TEST_F(ScriptMenuGlobals, AWarbandReachesTheScreensWithTheLevelsAvailability)
{
    DataSheet_WarBand warband;
    warband.SetName("Band.warband");
    warband.m_race = 3;
    // Owns the unit sheets, while the warband is given plain pointers to them, so this vector must
    // stay alive as long as the warband is used.
    std::vector<std::unique_ptr<DataSheet_Unit>> units;
    // Thirteen units leave room above the last available one at both tested levels.
    for (int i = 0; i < 13; ++i)
    {
        units.push_back(std::make_unique<DataSheet_Unit>());
        units.back()->SetName(("Unit" + std::to_string(i)).c_str());
        warband.m_units.InsertAt(warband.m_units.Count(), units.back().get());
    }
    // The script keeps the Id, less one, of the last available unit: 5 at level 0 and 11 at level
    // 6. Units below it are not checked one by one.
    for (const auto& [level, last] : {std::pair{0, 5}, std::pair{6, 11}})
    {
        RunProtected(m_lua->GetState(),
                     [&](lua_State* state) { PushWarbandToLua(state, "band", &warband, true, level); });
        Run("lastAvailable = -1\n"
            "for i, unit in ipairs(band.Units) do if unit.Available then lastAvailable = unit.Id - 1 end end\n"
            "race = band.Race; sheet = band.Units[1].Datasheet");
        EXPECT_EQ(Number("lastAvailable"), last) << level;
    }
    EXPECT_EQ(String("race"), "Ukra");
    EXPECT_EQ(String("sheet"), "Unit0");
    // A null warband sets the global to nil, so the table from the previous push does not linger.
    RunProtected(m_lua->GetState(), [&](lua_State* state) { PushWarbandToLua(state, "band", nullptr, true, 0); });
    EXPECT_TRUE(IsNil("band"));
}

TEST_F(ScriptMenuGlobals, KeyBindingGlobalsReadTheLiveOrTheWorkingCopy)
{
    // The two copies get different codes in different slots, so a read from the wrong copy would
    // show.
    CGameConfig::Get().m_keys[0].code = 30;
    CGameConfig::GetWorkingCopy().m_keys[2].code = 31;
    // Taken after the edits above, to show that the out-of-range call below changes nothing.
    const auto keys = CGameConfig::GetWorkingCopy().m_keys;
    // The last action has index 26, so 27 is the first index past the end and SetKeyBinding must
    // ignore it.
    Run("attack = ActionsShortcuts()['Attack'].action; last = ActionsShortcuts()['ChangeActionListMode'].action\n"
        "name, code = GetKeyBinding(30); wname, wcode = GetKeyBinding(2, true)\n"
        "SetKeyBinding(27, 30)");
    EXPECT_EQ(Number("attack"), 0.0);
    EXPECT_EQ(Number("last"), 26.0);
    EXPECT_EQ(Number("code"), 30.0);
    EXPECT_FALSE(String("name").empty());
    // With true as second argument the code comes from the working copy, where slot 2 holds 31.
    EXPECT_EQ(Number("wcode"), 31.0);
    EXPECT_EQ(CGameConfig::GetWorkingCopy().m_keys, keys);
    Run("SetKeyBinding(3, 40)");
    EXPECT_EQ(CGameConfig::GetWorkingCopy().m_keys[3].code, 40);
    // Copies the live keys over the working ones, dropping both the 31 in slot 2 and the 40 in
    // slot 3.
    Run("OptionReInitShortcut()");
    EXPECT_EQ(CGameConfig::GetWorkingCopy().m_keys, CGameConfig::Get().m_keys);
}

TEST_F(ScriptMenuGlobals, OptionGlobalsEditTheWorkingCopyAndResetOrApplyTheirParts)
{
    CGameConfig& live = CGameConfig::Get();
    CGameConfig& working = CGameConfig::GetWorkingCopy();
    // The live values differ from those the script sets, so a reset can be told from a value that
    // was just left alone.
    live.m_sounds.overall = 0.8f;
    live.m_game.cameraMouse = 0.25f;
    Run("SetLang('english')");
    EXPECT_STREQ(working.GetLanguage(), "en");
    Run("SetLang('f')");
    EXPECT_STREQ(working.GetLanguage(), "f");
    // The bad code is refused and the language set before it stays.
    Run("SetLang('..')");
    EXPECT_STREQ(working.GetLanguage(), "f");
    // Each option is edited and then reset by its own part: the volume goes from 0.5 back to 0.8,
    // the camera speed from 0.75 back to 0.25. GetScreenSize returns the height before the width.
    Run("SetVolume(0.5); set = GetVolume(); OptionReInitSound(); back = GetVolume()\n"
        "height, width = GetScreenSize()\n"
        "SetCameraMouseSpeed(0.75); OptionReInitGame()");
    EXPECT_EQ(Number("set"), 0.5);
    // 0.8 has no exact binary form, so the Lua number is compared as a float; 0.5 is exact and
    // needs no such care.
    EXPECT_FLOAT_EQ(static_cast<float>(Number("back")), 0.8f);
    EXPECT_EQ(Number("height"), 1080.0);
    EXPECT_EQ(Number("width"), 1920.0);
    // The language is already in the live copy here, before NeedUpdateConfig has run.
    EXPECT_STREQ(live.GetLanguage(), "f");
    EXPECT_EQ(working.m_game.cameraMouse, 0.25f);
    Run("NeedUpdateConfig()");
    // Counted over the whole test, so the setters and resets before this call did not ask for the
    // configuration to be applied.
    EXPECT_EQ(m_applied, 1);
}

TEST_F(ScriptMenuGlobals, HasDefaultProfilCommitsTheProfileAndWritesTheConfigurationFile)
{
    CGameConfig& working = CGameConfig::GetWorkingCopy();
    // Points the configuration at the test's folder, so the file is written there.
    working.Init(m_folder.Path(), m_folder / "config");
    Run("HasDefaultProfil('Ann')");
    EXPECT_TRUE(CGameConfig::Get().m_profile.defaultProfile);
    EXPECT_EQ(CGameConfig::Get().m_profile.profileName, "Ann");
    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile((m_folder / "config/Config.xml").c_str()));
    // A fresh object that reads just the profile section: the values below must come from the file
    // and not from the shared copies.
    CGameConfig readBack;
    readBack.ReadFrom(document.RootElement(), CGameConfig::SECTION_PROFILE, nullptr);
    EXPECT_TRUE(readBack.m_profile.defaultProfile);
    EXPECT_EQ(readBack.m_profile.profileName, "Ann");
}
}
