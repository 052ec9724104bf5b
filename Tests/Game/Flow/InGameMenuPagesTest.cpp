// The in-game menu and its save and load pages over the demo scripts, in a battle on the first campaign map,
// driven by pointer presses on their objects through the GUI input controller and by Escape through the game's
// controls: each button sets what the menu's state polls, a save made through the page is listed by the load
// page, and an existing save is replaced only once the player agrees.
#include "DemoScreenFixture.h"

#include "Flow/CStateGame.h"
#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/CStateGui.h"
#include "Flow/CStateGuiMenuInGame.h"
#include "Flow/CStateGuiPlay.h"

#include "Battle/CActorBattle.h"
#include "Database/CSaveGame.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CEventLog.h"
#include "Input/KeyCodes.h"

#include <functional>
#include <string>

namespace InGameMenuPages
{
constexpr const char* MENU = "DrawnObjRoot/MenuInGame";
constexpr const char* SAVE_PAGE = "DrawnObjRoot/InGame_SaveMenu";
constexpr const char* LOAD_PAGE = "DrawnObjRoot/InGame_LoadMenu";

class InGameMenuPagesTest : public DemoScreens::DemoScreenTest
{
protected:
    // The menu opened by Escape over a battle out of a fight (saving allowed).
    void OpenMenu()
    {
        Start();
        StartMapBattle("Map_Camp01_Ashford", "CAMP_Enemy_Map1.warband");
        m_game->GetBattle()->SetExploration(true);
        GameFrames(2);
        ASSERT_NE(GuiState<CStateGuiPlay>(), nullptr);
        Key(KeyCodes::KEY_ESCAPE);
        ASSERT_TRUE(Gui().IsCurrentKind(CStateGui::KIND_MENU_IN_GAME));
        Frames(1, 16);
    }
    std::string Global(const char* name)
    {
        Run((std::string("probe = tostring(") + name + ")").c_str());
        std::string value;
        m_lua->GetGlobalString("probe", value);
        return value;
    }
    bool Shown(const std::string& path)
    {
        QelGui::BaseObj* object = Find(path);
        return object != nullptr && object->m_visible;
    }
    // The save outcomes posted since the history began: 28 saved, 27 refused.
    static int Saved(const CEventLog& history)
    {
        int count = 0;
        for (std::int32_t i = 0; i < history.Num(); ++i)
            if (const auto* posted = dynamic_cast<const CEventActionFailed*>(history.At(i)))
                count += posted->m_code == CSaveManager::CODE_SAVE_SUCCESS ? 1 : 0;
        return count;
    }
};

// Each page of the menu opens from its button and closes by its Back and by Escape, which the menu's state sends to
// the page "WichPageToClose" names; the menu comes back each time.
TEST_F(InGameMenuPagesTest, EachPageOpensFromItsButtonAndClosesByBackAndByEscape)
{
    OpenMenu();
    EXPECT_FALSE(Shown("DrawnObjRoot/IGLayout")) << "the battle's interface hides under the menu";
    struct Case
    {
        const char* button;
        const char* page;
        const char* number;
        const char* back;  // null: the page has no Back of its own
    };
    const Case cases[] = {
        {"Save", SAVE_PAGE, "1", "DrawnObjRoot/InGame_SaveMenu/Back"},
        {"Load", LOAD_PAGE, "2", "DrawnObjRoot/InGame_LoadMenu/Back"},
        {"Options", "DrawnObjRoot/OptionMenu", "3", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.button);
        for (const bool byEscape : {false, true})
        {
            if (!byEscape && c.back == nullptr)
                continue;
            Click(std::string(MENU) + "/" + c.button);
            Frames(1, 16);
            ASSERT_NE(Find(c.page), nullptr);
            EXPECT_EQ(Global("WichPageToClose"), c.number);
            if (byEscape)
                Key(KeyCodes::KEY_ESCAPE);
            else
                Click(c.back);
            Frames(1, 16);
            EXPECT_EQ(Find(c.page), nullptr);
            EXPECT_TRUE(Shown(MENU));
            EXPECT_EQ(Global("WichPageToClose"), "0");
            EXPECT_TRUE(Gui().IsCurrentKind(CStateGui::KIND_MENU_IN_GAME));
        }
    }
    // Escape on the menu itself resumes the battle, and so does Resume.
    Key(KeyCodes::KEY_ESCAPE);
    EXPECT_TRUE(Gui().IsCurrentKind(CStateGui::KIND_PLAY));
    EXPECT_FALSE(m_game->GetBattle()->IsUserPaused());
    Key(KeyCodes::KEY_ESCAPE);
    Frames(1, 16);
    Click(std::string(MENU) + "/Resume");
    EXPECT_TRUE(Gui().IsCurrentKind(CStateGui::KIND_PLAY));
    EXPECT_TRUE(Shown("DrawnObjRoot/IGLayout"));
    ExpectNoScriptError();
}

// The save page lists the saves; a picked one's name goes in the box, and saving under it asks first: No keeps the
// save, Yes replaces it. A new name is saved at once. The load page then lists both, and a pick asks the menu's
// state to load it ("szLoadName", "bNeedLoad"); Main menu sets "bReturnToMainMenu".
TEST_F(InGameMenuPagesTest, ASaveUnderAnExistingNameAsksFirstAndTheLoadPageLoadsAPickedSave)
{
    OpenMenu();
    ASSERT_TRUE(m_saves->Save("camp", "CAMP_OfficialWarband.warband"));
    CEventLog history("");
    Click(std::string(MENU) + "/Save");
    Frames(1, 16);
    EXPECT_FALSE(Shown(MENU)) << "the page takes the menu's place";
    EXPECT_EQ(TextOf(std::string(SAVE_PAGE) + "/Entry1"), "camp");
    Click(std::string(SAVE_PAGE) + "/Entry1");
    EXPECT_EQ(TextOf(std::string(SAVE_PAGE) + "/SaveName"), "camp");
    Click(std::string(SAVE_PAGE) + "/Save");
    ASSERT_NE(Find("DrawnObjRoot/SaveOverwrite"), nullptr) << "asked first";
    EXPECT_NE(Global("bNeedSave"), "true");
    Click("DrawnObjRoot/SaveOverwrite/No");
    m_game->Step(DemoScreens::FIXED_STEP);
    EXPECT_EQ(Saved(history), 0);
    ASSERT_NE(Find(SAVE_PAGE), nullptr) << "still choosing";
    Click(std::string(SAVE_PAGE) + "/Save");
    Click("DrawnObjRoot/SaveOverwrite/Yes");
    EXPECT_EQ(Global("szSaveName"), "camp");
    EXPECT_EQ(Global("bNeedSave"), "true");
    EXPECT_EQ(Find(SAVE_PAGE), nullptr);
    EXPECT_TRUE(Shown(MENU));
    m_game->Step(DemoScreens::FIXED_STEP);
    EXPECT_EQ(Global("bNeedSave"), "false");
    EXPECT_EQ(Saved(history), 1);

    Click(std::string(MENU) + "/Save");
    Frames(1, 16);
    Run("GetObj('InGame_SaveMenu/SaveName'):SetText('fresh')");
    Click(std::string(SAVE_PAGE) + "/Save");
    EXPECT_EQ(Find("DrawnObjRoot/SaveOverwrite"), nullptr) << "a new name is not asked about";
    m_game->Step(DemoScreens::FIXED_STEP);
    EXPECT_EQ(Saved(history), 2);
    ASSERT_NE(m_saves->OpenSave("fresh"), nullptr);

    Click(std::string(MENU) + "/Load");
    Frames(1, 16);
    std::string fresh;
    for (int index = 1; index <= 2; ++index)
    {
        const std::string path = std::string(LOAD_PAGE) + "/Save" + std::to_string(index);
        if (TextOf(path) == "fresh")
            fresh = path;
    }
    ASSERT_FALSE(fresh.empty()) << "the load page lists the new save";
    Click(fresh);
    EXPECT_EQ(Global("szLoadName"), "fresh");
    EXPECT_EQ(Global("bNeedLoad"), "true");
    m_game->Step(DemoScreens::FIXED_STEP);
    EXPECT_TRUE(m_game->IsBattleStartRequested());
    ASSERT_NE(m_game->GetPendingSave(), nullptr);
    EXPECT_EQ(m_game->GetPendingSave()->GetSaveName(), "fresh");
    ExpectNoScriptError();
}

TEST_F(InGameMenuPagesTest, MainMenuSetsItsGlobalAndTheMenuReturnsToTheMainMenu)
{
    OpenMenu();
    Click(std::string(MENU) + "/MainMenu");
    EXPECT_EQ(Global("bReturnToMainMenu"), "true");
    m_game->Step(DemoScreens::FIXED_STEP);
    EXPECT_EQ(m_game->GetBattle(), nullptr);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
    ExpectNoScriptError();
}
}
