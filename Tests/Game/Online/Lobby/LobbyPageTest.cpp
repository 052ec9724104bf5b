// The main menu's lobby page over the demo scripts, the game's script manager and the test lobby server on
// loopback, driven by pointer presses on its objects through the GUI input controller.
#include "LobbyTestSupport.h"

#include "Config/CGameConfig.h"
#include "Database/CDataSheetManager.h"
#include "Database/LocalizedStringManager.h"
#include "Online/LobbyMessages/LobbyMessages.h"
#include "Online/LobbyScriptFunctions.h"
#include "Script/CLuaManager.h"
#include "Script/LuaErrorHandler.h"
#include "Shell/CGameLobbyScriptHost.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Input/Win32Controller.h"
#include "QelGui/Widgets/LabelObj.h"

#include "libs/QelGui/DemoGuiData.h"
#include "Support/GuiFixtures.h"
#include "Support/LevelFixtures.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/ScreenFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace LobbyTest;

namespace
{
// Puts the real GUI, the real Lua manager and the lobby world together, so that a click runs
// through the page's script to the server and the answer comes back into the labels.
class LobbyPageTest : public testing::Test
{
protected:
    // Both copies of the global configuration are saved before anything else, because the body
    // overwrites them; the destructor puts them back for the tests that follow.
    LobbyPageTest() : m_live(CGameConfig::Get()), m_working(CGameConfig::GetWorkingCopy())
    {
        TestSupport::LinkBuiltDataWithOwnScreenScripts(m_folder.Path());
        // Scripts are loaded by relative paths such as Data/Script/GuiLua/Lobby.lua, so the
        // working folder has to be the linked data folder before any loading starts.
        m_cwd = std::make_unique<TestSupport::ScopedWorkingFolder>(m_folder.Path());
        // The login saves the user name into the configuration of a user folder of the test's own.
        CGameConfig::GetWorkingCopy().Init(m_folder.Path(), m_user.Path());
        CGameConfig::Get() = CGameConfig::GetWorkingCopy();
        m_texts.Init("en", TestSupport::BuiltDataRoot());
        m_sheets.Init(&m_texts, TestSupport::BuiltDataRoot());
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
        m_gui->SetScreenSize(1280, 720);
        // The result is only stored here, because GoogleTest's fatal assertions cannot be used in
        // a constructor; SetUp checks it.
        m_demoGui = TestSupport::LoadDemoGui(*m_gui);
        m_controller = std::make_unique<QelGui::Win32::Controller>(*m_gui->GetPointerManager(),
                                                                   QelGui::Win32::Controller::Settings{});
        ScriptServices scripts;
        scripts.texts = &m_texts;
        scripts.sheets = &m_sheets;
        // Lua.log is written into this folder, where LuaLog reads it back.
        scripts.userFolder = m_user.Path();
        scripts.registerLobbyFunctions = &RegisterLobbyLuaFunctions;
        m_lua = std::make_unique<CLuaManager>(std::move(scripts));
        m_lua->Init();
        m_host = std::make_unique<CGameLobbyScriptHost>(*m_lua);
    }
    ~LobbyPageTest() override
    {
        // The context is detached first, because the host behind this pointer refers to the Lua
        // manager that is destroyed below. The controller works on the GUI's pointer manager, so
        // it too has to go before the GUI instance.
        GetOnlineContext().scripts = nullptr;
        m_world.reset();
        m_controller.reset();
        m_lua.reset();
        QelGui::GuiSystem::DestroyInstance();
        CGameConfig::Get() = m_live;
        CGameConfig::GetWorkingCopy() = m_working;
    }
    void SetUp() override
    {
        ASSERT_TRUE(m_demoGui) << "build the DemoData target";
        m_world = std::make_unique<LobbyWorld>();
        ASSERT_TRUE(m_world->Open());
        m_page = &m_world->AddPlayer();
        m_other = &m_world->AddPlayer();
        GetOnlineContext().scripts = m_host.get();
        // The file has to be loaded first because it defines LoadLobbyPage; the frame afterwards
        // lets the GUI process the new page before a test looks at it.
        ASSERT_TRUE(m_lua->LoadFile("Data/Script/GuiLua/Lobby.lua", true));
        Run("LoadLobbyPage()");
        Frames();
    }

    void Run(const std::string& chunk)
    {
        // Turns a Lua error into a test failure that carries its text, so a broken chunk does not
        // pass unnoticed.
        struct Errors : LuaErrorHandler
        {
            void OnLuaError(const char* text) override { ADD_FAILURE() << text; }
        } errors;
        ASSERT_TRUE(m_lua->LoadBuffer(chunk.c_str(), &errors)) << chunk;
    }
    void Frames() { TestSupport::RunGuiFrames(*m_gui, 1, 16); }
    QelGui::BaseObj* Find(const std::string& name)
    {
        // Names are relative to the page's root object, so "Login" stands for
        // DrawnObjRoot/MultiMenu/Login.
        return m_gui->FindObject(("DrawnObjRoot/MultiMenu/" + name).c_str());
    }
    bool Shown(const std::string& name)
    {
        const QelGui::BaseObj* object = Find(name);
        // A missing object counts as not shown. Only the object's own flag is read, not those of
        // its parents.
        return object != nullptr && object->m_visible;
    }
    std::string TextOf(const std::string& name)
    {
        auto* label = dynamic_cast<QelGui::LabelObj*>(Find(name));
        // The cast gives null both for a missing object and for one that is not a label. The
        // substitute text then names the object in the failure output.
        return label != nullptr ? label->GetText() : "(no text at " + name + ")";
    }
    // A press and release of the click button at the centre of the shown object, the pointer moved off it first.
    void Click(const std::string& name)
    {
        QelGui::BaseObj* object = Find(name);
        ASSERT_NE(object, nullptr) << name;
        ASSERT_TRUE(object->m_visible) << name;
        // Starting away from the object makes the next move a real entry onto it, even if the last
        // click was at the same place. The frame between lets the GUI take note.
        m_controller->OnMove(1, 1);
        Frames();
        const Math::ScreenRect& rect = object->GetScreenClip();
        // The centre of the clipped rectangle: edges at 100 and 300 give 200.
        m_controller->OnMove(static_cast<std::uint32_t>((rect.left + rect.right) / 2),
                             static_cast<std::uint32_t>((rect.top + rect.bottom) / 2));
        Frames();
        m_controller->OnButtonDown(0);
        m_controller->OnButtonUp(0);
        Frames();
    }
    void Type(const std::string& box, const std::string& text)
    {
        // The text goes into a single-quoted Lua string as it is, so it must not contain quotes or
        // backslashes.
        Run("GetObj('MultiMenu/" + box + "'):SetText('" + text + "')");
    }
    std::string LuaLog() const { return TestSupport::TempFolder::ReadFile(m_user / "Lua.log"); }

    TestSupport::TempFolder m_folder;
    TestSupport::TempFolder m_user;
    // Declared after the temporary folders and so destroyed before them, which keeps the working
    // folder from outliving the folder it points to.
    std::unique_ptr<TestSupport::ScopedWorkingFolder> m_cwd;
    CGameConfig m_live;
    CGameConfig m_working;
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    QelGui::GuiSystem* m_gui = nullptr;
    bool m_demoGui = false;
    std::unique_ptr<QelGui::Win32::Controller> m_controller;
    std::unique_ptr<CLuaManager> m_lua;
    std::unique_ptr<CGameLobbyScriptHost> m_host;
    std::unique_ptr<LobbyWorld> m_world;
    LobbyWorld::Player* m_page = nullptr;
    LobbyWorld::Player* m_other = nullptr;
};
}

// An account made and logged in from the page shows the user; a chat line of another player arrives in the chat;
// once the server is gone the page is back in its logged-out form.
TEST_F(LobbyPageTest, AnAccountMadeAndLoggedInChatsAndTheLostServerLogsThePageOut)
{
    EXPECT_TRUE(Shown("Login"));
    EXPECT_FALSE(Shown("ChatLine"));
    Type("User", "ann");
    Type("Password", "secret");
    Type("Email", "ann@example.test");
    Click("CreateAccount");
    // The label changes only when the server's answer has passed through the page's script, so
    // this one wait covers the whole way there and back.
    EXPECT_TRUE(m_world->PumpUntil([&] { return TextOf("Status") == "The account is made: log in."; }))
        << TextOf("Status");
    Click("Login");
    ASSERT_TRUE(m_world->PumpUntil([&] { return m_page->lobby->IsLoggedIn(); }));
    Frames();
    EXPECT_EQ(TextOf("UserName"), "Logged in as ann");
    EXPECT_FALSE(Shown("Login"));
    EXPECT_TRUE(Shown("ChatLine"));

    ASSERT_TRUE(m_world->Login(*m_other, "bo", "other"));
    Lobby::RequestChat chat;
    chat.chatType = 1;
    chat.dest = "Online";
    chat.message = "well met";
    m_other->lobby->Send(chat);
    // The sender only sends the words; the name in front shows that the line was attributed to bo
    // on its way into the log.
    EXPECT_TRUE(m_world->PumpUntil([&] { return TextOf("ChatLog").find("bo: well met") != std::string::npos; }))
        << TextOf("ChatLog");

    m_world->server.reset();
    // Both players' lobbies lose the server; the page's own is the one the assertions are about.
    EXPECT_TRUE(m_world->PumpUntil([&] { return !m_page->lobby->IsLoggedIn() && !m_other->lobby->IsLoggedIn(); }));
    EXPECT_TRUE(Shown("Login"));
    EXPECT_FALSE(Shown("ChatLine"));
    EXPECT_EQ(TextOf("Status"), "The connection to the lobby is lost.");
    // Hooks called by an arriving message do not go through Run and its error handler, so the log
    // is searched for their errors.
    EXPECT_EQ(LuaLog().find("error"), std::string::npos) << LuaLog();
}

// A refused login keeps the logged-out form and says so.
TEST_F(LobbyPageTest, ARefusedLoginKeepsTheLoggedOutForm)
{
    Type("User", "nobody");
    Type("Password", "wrong");
    Click("Login");
    // The form looks the same before and after a refusal, so the status line is what shows that
    // the answer has arrived; the checks below would prove nothing without this wait.
    EXPECT_TRUE(m_world->PumpUntil([&] { return TextOf("Status") == "The lobby refused the login."; }))
        << TextOf("Status");
    EXPECT_TRUE(Shown("Login"));
    EXPECT_FALSE(Shown("UserName"));
    EXPECT_EQ(LuaLog().find("error"), std::string::npos) << LuaLog();
}
