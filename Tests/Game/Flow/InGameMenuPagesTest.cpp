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
    EXPECT_NE(Find(SAVE_PAGE), nullptr) << "open until the menu's state has saved";
    m_game->Step(DemoScreens::FIXED_STEP);
    EXPECT_EQ(Global("bNeedSave"), "false");
    EXPECT_EQ(Saved(history), 1);
    EXPECT_EQ(Find(SAVE_PAGE), nullptr);
    EXPECT_TRUE(Shown(MENU));

    Click(std::string(MENU) + "/Save");
    Frames(1, 16);
    Run("GetObj('InGame_SaveMenu/SaveName'):SetText('fresh')");
    Click(std::string(SAVE_PAGE) + "/Save");
    EXPECT_EQ(Find("DrawnObjRoot/SaveOverwrite"), nullptr) << "a new name is not asked about";
    m_game->Step(DemoScreens::FIXED_STEP);
    EXPECT_EQ(Saved(history), 2);
    EXPECT_EQ(Find(SAVE_PAGE), nullptr);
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

// A name the save manager refuses keeps the page open with the reason, writes nothing and posts no save; the same
// page then saves under a good name and closes, and the menu's Save opens the page again after any refusal.
TEST_F(InGameMenuPagesTest, ARefusedNameKeepsThePageOpenWithItsReasonAndSavingWorksAfter)
{
    OpenMenu();
    CEventLog history("");
    const std::string refusal = std::string(SAVE_PAGE) + "/Refusal";
    const auto saveAs = [&](const std::string& luaName)
    {
        Run(("GetObj('InGame_SaveMenu/SaveName'):SetText(" + luaName + ")").c_str());
        Click(std::string(SAVE_PAGE) + "/Save");
        m_game->Step(DemoScreens::FIXED_STEP);
        Frames(1, 16);
    };
    const struct
    {
        const char* luaName;
        const char* key;
    } refused[] = {
        {"'../evil/x'", "GUI.translationtable:SaveNameCharacter"},
        {"'back\\\\slash'", "GUI.translationtable:SaveNameCharacter"},
        {"'tab\\tname'", "GUI.translationtable:SaveNameCharacter"},
        {"'..'", "GUI.translationtable:SaveNameNotAFile"},
        {"''", "GUI.translationtable:SaveNameEmpty"},
        {"string.rep('a', 128)", "GUI.translationtable:SaveNameTooLong"},
    };
    Click(std::string(MENU) + "/Save");
    Frames(1, 16);
    EXPECT_EQ(TextOf(refusal), "");
    for (const auto& c : refused)
    {
        SCOPED_TRACE(c.luaName);
        saveAs(c.luaName);
        ASSERT_NE(Find(SAVE_PAGE), nullptr) << "the page stays open";
        EXPECT_FALSE(Shown(MENU));
        EXPECT_EQ(Global("WichPageToClose"), "1");
        EXPECT_EQ(Global("bNeedSave"), "false");
        const std::string reason = m_texts.GetText(c.key);
        EXPECT_EQ(reason.find("***"), std::string::npos) << "the reason has a text: " << reason;
        EXPECT_EQ(TextOf(refusal), reason);
        EXPECT_EQ(Saved(history), 0);
    }
    const std::filesystem::path saves(m_saves->GetSavesFolder());
    EXPECT_FALSE(std::filesystem::exists(saves.parent_path() / "evil"));
    EXPECT_FALSE(std::filesystem::exists(saves / "evil"));
    EXPECT_TRUE(m_saves->GetSaveList().empty());

    saveAs("'kept'");
    EXPECT_EQ(Saved(history), 1);
    EXPECT_EQ(Find(SAVE_PAGE), nullptr) << "closed once saved";
    EXPECT_TRUE(Shown(MENU));
    ASSERT_NE(m_saves->OpenSave("kept"), nullptr);

    // After a refusal left by Back, and after one left by Escape, the menu's Save still opens a page that saves.
    for (const bool byEscape : {false, true})
    {
        SCOPED_TRACE(byEscape ? "Escape" : "Back");
        Click(std::string(MENU) + "/Save");
        Frames(1, 16);
        ASSERT_NE(Find(SAVE_PAGE), nullptr);
        EXPECT_EQ(TextOf(refusal), "") << "a new page shows no old refusal";
        saveAs("'../evil/x'");
        ASSERT_NE(Find(SAVE_PAGE), nullptr);
        if (byEscape)
            Key(KeyCodes::KEY_ESCAPE);
        else
            Click(std::string(SAVE_PAGE) + "/Back");
        Frames(1, 16);
        ASSERT_EQ(Find(SAVE_PAGE), nullptr);
        ASSERT_TRUE(Shown(MENU));
        Click(std::string(MENU) + "/Save");
        Frames(1, 16);
        ASSERT_NE(Find(SAVE_PAGE), nullptr);
        const std::string name = byEscape ? "after_escape" : "after_back";
        saveAs("'" + name + "'");
        EXPECT_EQ(Find(SAVE_PAGE), nullptr);
        EXPECT_NE(m_saves->OpenSave(name), nullptr);
    }
    EXPECT_EQ(Saved(history), 3);
    ExpectNoScriptError();
}

// A refusal the player cannot mend by a name is told as well: saving during a fight, and with no profile.
TEST_F(InGameMenuPagesTest, ASaveRefusedForAnotherReasonShowsItsReason)
{
    using Refusal = CSaveManager::SaveRefusal;
    EXPECT_STREQ(CStateGuiMenuInGame::SaveRefusalTextKey(Refusal::None), "");
    OpenMenu();
    Click(std::string(MENU) + "/Save");
    Frames(1, 16);
    m_game->GetBattle()->SetExploration(false);
    Run("GetObj('InGame_SaveMenu/SaveName'):SetText('mid_fight')");
    Click(std::string(SAVE_PAGE) + "/Save");
    m_game->Step(DemoScreens::FIXED_STEP);
    Frames(1, 16);
    ASSERT_NE(Find(SAVE_PAGE), nullptr);
    EXPECT_EQ(TextOf(std::string(SAVE_PAGE) + "/Refusal"), m_texts.GetText("GUI.translationtable:CantSaveOnFight"));
    EXPECT_EQ(m_saves->OpenSave("mid_fight"), nullptr);
    ExpectNoScriptError();

    m_game->GetBattle()->SetExploration(true);
    Refusal refusal = Refusal::None;
    EXPECT_FALSE(m_saves->Save("norecord", "NoSuchWarband", &refusal));
    EXPECT_EQ(refusal, Refusal::NotWritten);
    ASSERT_TRUE(m_saves->DeleteProfile(m_saves->GetCurrentProfile()));
    EXPECT_FALSE(m_saves->Save("nobody", "CAMP_OfficialWarband.warband", &refusal));
    EXPECT_EQ(refusal, Refusal::NoProfile);
    EXPECT_STREQ(CStateGuiMenuInGame::SaveRefusalTextKey(refusal), "GUI.translationtable:SaveNotWritten");
}

// Main menu asks first; Escape while it asks takes the question away with the menu, back to the battle.
TEST_F(InGameMenuPagesTest, MainMenuOnceAgreedSetsItsGlobalAndTheMenuReturnsToTheMainMenu)
{
    const std::string question = "DrawnObjRoot/MenuInGameLeaveAsk";
    OpenMenu();
    Click(std::string(MENU) + "/MainMenu");
    EXPECT_NE(Global("bReturnToMainMenu"), "true");
    ASSERT_NE(Find(question), nullptr);
    Key(KeyCodes::KEY_ESCAPE);
    Frames(1, 16);
    EXPECT_EQ(Find(question), nullptr);
    EXPECT_TRUE(Gui().IsCurrentKind(CStateGui::KIND_PLAY));
    Key(KeyCodes::KEY_ESCAPE);
    Frames(1, 16);
    Click(std::string(MENU) + "/MainMenu");
    Click(question + "/Yes");
    EXPECT_EQ(Global("bReturnToMainMenu"), "true");
    m_game->Step(DemoScreens::FIXED_STEP);
    EXPECT_EQ(m_game->GetBattle(), nullptr);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
    ExpectNoScriptError();
}
}
