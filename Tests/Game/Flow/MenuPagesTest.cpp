// The main menu's profile and home pages over the demo scripts, driven by pointer presses on their objects through
// the GUI input controller: each button's global as the menu's state polls it, the profile page's rows.
#include "DemoScreenFixture.h"

#include "Flow/CStateGame.h"
#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/CStateGameMainMenu.h"
#include "Flow/CStateGameSideScreens.h"

#include "Input/CControllerFactory.h"
#include "Input/CControllerManager.h"
#include "Input/CKeyboardWin32.h"
#include "Platform/DInput/InputTestSupport.h"
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Input/Win32Controller.h"
#include "QelGui/Widgets/ButtonObj.h"
#include "QelGui/Widgets/EditboxObj.h"
#include "QelGui/Widgets/LabelObj.h"

#include <string>
#include <vector>

namespace MenuPages
{
class MenuPagesTest : public DemoScreens::DemoScreenTest
{
protected:
    bool Global(const char* name)
    {
        bool value = false;
        return m_lua->GetGlobalBool(name, value) && value;
    }
    std::string Text(const char* name)
    {
        std::string value;
        m_lua->GetGlobalString(name, value);
        return value;
    }
    std::int32_t Number(const char* name)
    {
        std::int32_t value = -1;
        m_lua->GetGlobalInt(name, value);
        return value;
    }
    void SetBox(const std::string& path, const std::string& text)
    {
        Run(("GetObj('" + path + "'):SetText('" + text + "')").c_str());
    }
    // The home page of a new profile "Player".
    void OpenHomePage()
    {
        Start();
        Frames(1, 16);
        Click("DrawnObjRoot/ProfilePage/NewProfile");
        ASSERT_NE(Find("DrawnObjRoot/HomePage/NewGame"), nullptr);
    }
    void Change(CState* state) { ASSERT_TRUE(ChangeStateOrDelete(*m_game, state)); }

    DemoScreens::ScopedUserConfig m_config{m_folder.Path(), m_user.Path()};
};

// Each button of the home page sets what the menu's state polls; nothing else is set by it.
TEST_F(MenuPagesTest, EachHomePageButtonSetsTheGlobalItsScreenIsPolledBy)
{
    OpenHomePage();
    struct Case
    {
        std::vector<const char*> clicks;
        const char* global;
        std::int32_t difficulty;  // -1: not looked at
    };
    const Case cases[] = {
        {{"NewGame"}, "bNewGame", 1},
        {{"DifficultyNext", "NewGame"}, "bNewGame", 2},
        {{"DifficultyPrevious", "DifficultyPrevious", "DifficultyPrevious", "NewGame"}, "bNewGame", 0},
        {{"Continue"}, "bContinue", -1},
        {{"Credits"}, "bStartCredits", -1},
        {{"Codex"}, "bLaunchCodex", -1},
        {{"Gallery"}, "bLaunchGallery", -1},
        {{"Factions"}, "bLaunchFactions", -1},
        {{"ArmyPainter"}, "bLaunchArmyPainter", -1},
        {{"AnimViewer"}, "bPlayAnimViewer", -1},
    };
    const char* globals[] = {"bNewGame", "bContinue", "bStartCredits", "bLaunchCodex", "bLaunchGallery",
        "bLaunchFactions", "bLaunchArmyPainter", "bPlayAnimViewer", "bLoadSave", "bPlayMission"};
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.clicks.back());
        for (const char* click : test.clicks)
            Click(std::string("DrawnObjRoot/HomePage/") + click);
        for (const char* global : globals)
            EXPECT_EQ(Global(global), std::string(global) == test.global) << global;
        if (test.difficulty >= 0)
        {
            EXPECT_EQ(Number("DifficultySelected"), test.difficulty);
        }
        Run("for _, name in ipairs({'bNewGame', 'bContinue', 'bStartCredits', 'bLaunchCodex', 'bLaunchGallery', "
            "'bLaunchFactions', 'bLaunchArmyPainter', 'bPlayAnimViewer'}) do _G[name] = false end");
    }
    EXPECT_EQ(TextOf("DrawnObjRoot/HomePage/DifficultyValue"), "Easy");
    ExpectNoScriptError();
}

// Load lists the profile's saves; a picked one has its map's title shown by the hook the state calls, and Load
// asks for it. Back gives the home page again.
TEST_F(MenuPagesTest, TheLoadPageListsTheSavesAndLoadsThePickedOne)
{
    OpenHomePage();
    Change(new CStateGameCampaignScenario(m_sheets.GetOrLoadMap("Map_Camp03_Sunkenkeep"), 1));
    ASSERT_TRUE(m_saves->Save("before the keep", "CAMP_OfficialWarband.warband"));
    Change(new CStateGameMainMenu(0));
    m_game->Step(DemoScreens::FIXED_STEP);
    Frames(1, 16);
    Click("DrawnObjRoot/HomePage/Load");
    EXPECT_FALSE(Find("DrawnObjRoot/HomePage/NewGame")->m_visible) << "the list covers the page";
    EXPECT_EQ(TextOf("DrawnObjRoot/HomePage/LoadMenu/Entry1"), "before the keep");
    EXPECT_FALSE(Find("DrawnObjRoot/HomePage/LoadMenu/Action")->IsEnabled()) << "nothing picked yet";
    Click("DrawnObjRoot/HomePage/LoadMenu/Entry1");
    EXPECT_EQ(Text("szSaveName"), "before the keep");
    EXPECT_TRUE(Global("bLoad_NeedInitText"));
    m_game->Step(DemoScreens::FIXED_STEP);
    EXPECT_FALSE(Global("bLoad_NeedInitText")) << "the state called the text hook";
    EXPECT_EQ(TextOf("DrawnObjRoot/HomePage/LoadMenu/Desc"), m_sheets.GetOrLoadMap("Map_Camp03_Sunkenkeep")->m_title.text);
    EXPECT_FALSE(Global("bLoadSave"));
    Click("DrawnObjRoot/HomePage/LoadMenu/Action");
    EXPECT_TRUE(Global("bLoadSave"));
    Run("bLoadSave = false");
    Click("DrawnObjRoot/HomePage/LoadMenu/Back");
    Frames(1, 16);
    EXPECT_EQ(Find("DrawnObjRoot/HomePage/LoadMenu"), nullptr);
    EXPECT_TRUE(Find("DrawnObjRoot/HomePage/NewGame")->m_visible);
    ExpectNoScriptError();
}

// The challenge list holds the maps of the challenge list; a picked one is played at the chosen difficulty.
TEST_F(MenuPagesTest, TheChallengePagePlaysThePickedMapAtTheChosenDifficulty)
{
    OpenHomePage();
    Run("UnlockChallengeMap(1)");  // as a campaign scenario unlocks it
    Click("DrawnObjRoot/HomePage/DifficultyNext");
    Click("DrawnObjRoot/HomePage/Challenge");
    ASSERT_NE(Find("DrawnObjRoot/HomePage/MenuPlayAgain/Entry1"), nullptr);
    Click("DrawnObjRoot/HomePage/MenuPlayAgain/Entry1");
    const std::string map = Text("szMissionMap");
    ASSERT_NE(m_sheets.GetOrLoadMap(map.c_str()), nullptr) << map;
    EXPECT_TRUE(Global("bNeedInitText"));
    m_game->Step(DemoScreens::FIXED_STEP);
    EXPECT_FALSE(Global("bNeedInitText"));
    EXPECT_EQ(TextOf("DrawnObjRoot/HomePage/MenuPlayAgain/Desc").rfind(m_sheets.GetOrLoadMap(map.c_str())->m_title.text, 0),
              0u);
    Click("DrawnObjRoot/HomePage/MenuPlayAgain/Action");
    EXPECT_TRUE(Global("bPlayMission"));
    EXPECT_EQ(Number("DifficultySelected"), 2);
    ExpectNoScriptError();
    m_game->Step(DemoScreens::FIXED_STEP);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_CAMPAIGN_SCENARIO));
}

// Two profiles made by name, one deleted once confirmed; a name the save manager refuses shows the refusal.
TEST_F(MenuPagesTest, TheProfilePageMakesPicksAndDeletesProfilesByName)
{
    Start();
    Frames(1, 16);
    // The row showing the profile; 0 for none.
    const auto row = [this](const std::string& name)
    {
        for (int index = 1; index <= 8; ++index)
        {
            const std::string path = "DrawnObjRoot/ProfilePage/Profile" + std::to_string(index);
            if (Find(path) != nullptr && Find(path)->m_visible && TextOf(path) == name)
                return index;
        }
        return 0;
    };
    for (const char* name : {"Ann", "Bo"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(row(name), 0);
        Click("DrawnObjRoot/ProfilePage/NameProfile");
        SetBox("ProfilePage/ProfileName", name);
        Click("DrawnObjRoot/ProfilePage/NewProfile");
        ASSERT_NE(Find("DrawnObjRoot/HomePage/Profiles"), nullptr);
        Click("DrawnObjRoot/HomePage/Profiles");
        Frames(1, 16);
        EXPECT_NE(row(name), 0);
    }
    const std::string deleteAnn = "DrawnObjRoot/ProfilePage/Delete" + std::to_string(row("Ann"));
    Click(deleteAnn);
    ASSERT_NE(Find("DrawnObjRoot/ButtonBGBlack"), nullptr) << "asked first";
    Click("DrawnObjRoot/ButtonBGBlack/No");
    EXPECT_TRUE(m_saves->ProfileExists("Ann"));
    Click(deleteAnn);
    Click("DrawnObjRoot/ButtonBGBlack/Yes");
    EXPECT_FALSE(m_saves->ProfileExists("Ann"));
    EXPECT_EQ(row("Ann"), 0);
    EXPECT_NE(row("Bo"), 0);

    Click("DrawnObjRoot/ProfilePage/NameProfile");
    SetBox("ProfilePage/ProfileName", "a/b");
    Click("DrawnObjRoot/ProfilePage/NewProfile");
    EXPECT_NE(Find("DrawnObjRoot/ProfilePage"), nullptr) << "still choosing";
    EXPECT_EQ(TextOf("DrawnObjRoot/ProfilePage/Refused"), "A profile's name cannot hold this character: \"/\"");
    Click("DrawnObjRoot/ProfilePage/Profile" + std::to_string(row("Bo")));
    EXPECT_NE(Find("DrawnObjRoot/HomePage"), nullptr);
    EXPECT_TRUE(CGameConfig::GetWorkingCopy().m_profile.defaultProfile);
    EXPECT_EQ(CGameConfig::Get().m_profile.profileName, "Bo");
    EXPECT_EQ(TextOf("DrawnObjRoot/HomePage/ActiveProfile"), "Profile: Bo") << "the home page names its profile";
    ExpectNoScriptError();
}

// After "Name a profile" the keys go to the box without a click, and the box takes the window's text (SDL's text
// events, through the window layer's pump, the keyboard device and the controls) as far as its font draws it.
// Refused names say why.
TEST_F(MenuPagesTest, NameAProfileFocusesItsBoxWhichTakesTheWindowsTextAndARefusalSaysWhy)
{
    Start();
    Frames(1, 16);
    TestSupport::InputWindow window;
    CControllerParameterList parameters;
    ASSERT_TRUE(AddControllerParameter(parameters, "WINDOW_HWND", std::to_string(window.Handle()).c_str()));
    CControllerFactoryWin32 factory;
    factory.Configure(parameters);
    CControllerManager manager;
    ASSERT_TRUE(manager.AddFactory(&factory));
    auto* keyboard = static_cast<CKeyboardWin32*>(manager.CreateDevice(CController::KIND_KEYBOARD));
    ASSERT_NE(keyboard, nullptr);
    keyboard->SetListener(&m_controls);

    Click("DrawnObjRoot/ProfilePage/NameProfile");
    auto* box = dynamic_cast<QelGui::EditboxObj*>(Find("DrawnObjRoot/ProfilePage/ProfileName"));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(Gui().GetController(), nullptr);
    EXPECT_EQ(Gui().GetController()->GetPointer()->GetFocused(), box);
    using TestSupport::KeyEvent;
    using TestSupport::TextEvent;
    // "O with stroke" from a key the keyboard has no code for, "rjan" from keys, then an emoji and "e acute" as
    // an input method commits them; the font has no emoji.
    std::vector<SDL_Event> events = {KeyEvent(true, SDL_SCANCODE_UNKNOWN, 0), TextEvent("\xC3\x98"),
        KeyEvent(false, SDL_SCANCODE_UNKNOWN, 0)};
    for (const auto& [scancode, letter] : {std::pair{SDL_SCANCODE_R, "r"}, {SDL_SCANCODE_J, "j"}, {SDL_SCANCODE_A, "a"},
             {SDL_SCANCODE_N, "n"}})
    {
        events.push_back(KeyEvent(true, scancode, letter[0]));
        events.push_back(TextEvent(letter));
        events.push_back(KeyEvent(false, scancode, letter[0]));
    }
    events.push_back(TextEvent("\xF0\x9F\x98\x80\xC3\xA9"));
    TestSupport::Feed(TestSupport::FeedPath::SdlQueue, events);
    keyboard->Update();
    Frames(1, 16);
    const std::string typed = "\xC3\x98rjan\xC3\xA9";
    EXPECT_EQ(std::string(box->GetEditText()), typed);

    struct Refusal
    {
        std::string name;
        const char* shown;
    };
    const Refusal refusals[] = {
        {std::string(32, 'x'), "A profile's name holds at most 31 bytes."},
        {"..", "\".\" and \"..\" cannot name a profile."},
        {"a\\b", "A profile's name cannot hold this character: \"\\\""},
        {"tab\tbed", "A profile's name cannot hold this character: 0x09"},
    };
    for (const Refusal& refusal : refusals)
    {
        SCOPED_TRACE(refusal.shown);
        box->SetText(refusal.name.c_str());
        Click("DrawnObjRoot/ProfilePage/NewProfile");
        EXPECT_EQ(TextOf("DrawnObjRoot/ProfilePage/Refused"), refusal.shown);
        EXPECT_FALSE(m_saves->ProfileExists(refusal.name));
    }
    box->SetText(typed.c_str());
    Click("DrawnObjRoot/ProfilePage/NewProfile");
    EXPECT_NE(Find("DrawnObjRoot/HomePage"), nullptr);
    EXPECT_EQ(CGameConfig::Get().m_profile.profileName, typed);
    EXPECT_EQ(TextOf("DrawnObjRoot/HomePage/ActiveProfile"), "Profile: " + typed);
    ExpectNoScriptError();
    keyboard->SetListener(nullptr);
}
}
