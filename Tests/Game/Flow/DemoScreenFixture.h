#pragma once  // Tests/Game/Flow/DemoScreenFixture.h
// A game actor over the real GUI system (headless), script manager, data sheets, texts, world and save manager of
// the built demo data, with input handed to the game's controls and the game camera the screens pick through.
// The working folder mirrors the built Data with links; the folders named at construction are real, so a test
// may replace one file in them. Options set before Start: the PvP set-up's network, and the game camera taking
// the camera actor's view (the battle's picking needs it).
#include "Flow/CGameActor.h"
#include "Flow/CGuiScriptBridge.h"
#include "Flow/CGameSaveHost.h"
#include "Flow/CGameScreens.h"
#include "Flow/CPlayScreenHost.h"
#include "Flow/CStateGame.h"
#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/IPvpSetUpNetwork.h"
#include "Shell/CGameCameraLinks.h"

#include "Battle/BattleContext.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorCamera.h"
#include "Battle/IBattleNetwork.h"
#include "Common/Dt.h"
#include "Config/CGameConfig.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveManager.h"
#include "Database/LocalizedStringManager.h"
#include "Input/CGameControls.h"
#include "Input/ControllerEvents.h"
#include "Rendering/CGameCamera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "Script/CLuaManager.h"
#include "Script/LuaErrorHandler.h"
#include "Script/ScriptGuiSeams.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Widgets/LabelObj.h"

#include "Support/GuiFixtures.h"
#include "Support/LevelFixtures.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace DemoScreens
{
inline const Common::Dt FIXED_STEP(50);

// The configuration of a fresh user folder, live and working, written where the scripts save it; the process's
// configuration comes back afterwards.
class ScopedUserConfig
{
public:
    ScopedUserConfig(const std::string& gameFolder, const std::string& userFolder)
        : m_live(CGameConfig::Get()), m_working(CGameConfig::GetWorkingCopy())
    {
        CGameConfig::GetWorkingCopy().Init(gameFolder, userFolder);
        CGameConfig::Get() = CGameConfig::GetWorkingCopy();
    }
    ~ScopedUserConfig()
    {
        CGameConfig::Get() = m_live;
        CGameConfig::GetWorkingCopy() = m_working;
    }
    ScopedUserConfig(const ScopedUserConfig&) = delete;
    ScopedUserConfig& operator=(const ScopedUserConfig&) = delete;

private:
    CGameConfig m_live;
    CGameConfig m_working;
};

// The scripts' network-game flag as the game gives it, from the battle's network link (one manager serves both
// there); the LAN calls do nothing.
class BattleLinkScriptNetwork final : public IScriptNetwork
{
public:
    bool IsNetworkGame() const override
    {
        const IBattleNetwork* network = GetBattleContext().network;
        return network != nullptr && network->IsNetworkGame();
    }
    void RequireServerList() override {}
    std::uint32_t CopyServerList(ServerEntry*, std::uint32_t) const override { return 0; }
    void SetWarbandFile(const char*) override {}
    void JoinServerById(std::int32_t) override {}
    void JoinServerAt(const char*) override {}
    bool IsListening() const override { return false; }
    bool TakeOpponentLeftNotice() override { return false; }
    void StopServer() override {}
    void InitServer(const char*) override {}
};

class DemoScreenTest : public testing::Test
{
protected:
    DemoScreenTest()
        : m_previousWorld(GetCurrentWorld()), m_previousContext(GetBattleContext()),
          m_camera([]() { return CGameCamera::BackBuffer{1280, 720}; }), m_links(m_camera)
    {
        namespace fs = std::filesystem;
        const std::string root = TestSupport::BuiltDataRoot();
        TestSupport::Mirror(fs::path(root) / "Data", fs::path(m_folder.Path()) / "Data", "",
               {"Script/GuiLua", "3D/Levels/WarbandMaps", "Gui/Layouts"});
        m_cwd = std::make_unique<TestSupport::ScopedWorkingFolder>(m_folder.Path());
        m_texts.Init("en", root);
        m_sheets.Init(&m_texts, root);
        m_world.SetAssetRoot(m_folder.Path() + "/");
        m_world.Init();
        SetCurrentWorld(&m_world);
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
        m_gui->SetScreenSize(1280, 720);
        m_controls.Init(0, 0, false, 0);
        m_saves = std::make_unique<CSaveManager>(m_user.Path(), &m_sheets);
        ScriptServices scripts;
        scripts.sheets = &m_sheets;
        scripts.texts = &m_texts;
        scripts.saves = m_saves.get();
        scripts.screens = &m_screens;
        scripts.userFolder = m_user.Path();
        scripts.guiActor = &m_scriptGuiActor;
        scripts.playScreen = &m_playScreen;
        scripts.network = &m_scriptNetwork;
        scripts.cameraActor = [this]() { return m_game != nullptr ? m_game->GetCamera() : nullptr; };
        scripts.applyConfig = [this]()
        {
            ++m_configApplied;
            if (m_applyConfig)
                m_applyConfig();
        };
        scripts.requestRestart = [this]() { ++m_restartRequests; };
        m_lua = std::make_unique<CLuaManager>(std::move(scripts));
        m_lua->Init();
        m_consoleScripts = std::make_unique<CConsoleScripts>(*m_lua);
        GetBattleContext().sheets = &m_sheets;
    }
    ~DemoScreenTest() override
    {
        m_saves->SetHost(nullptr);
        m_screens.SetGameActor(nullptr);
        m_playScreen.SetGameActor(nullptr);
        m_scriptGuiActor.SetActor(nullptr);
        m_game.reset();
        m_consoleScripts.reset();
        m_lua.reset();
        QelGui::GuiSystem::DestroyInstance();
        GetBattleContext() = m_previousContext;
        SetCurrentWorld(m_previousWorld);
    }
    void SetUp() override { ASSERT_NE(m_sheets.GetGameDesignData(), nullptr) << "build the DemoData target"; }

    CGameActor& Start()
    {
        CGameActor::Services services;
        services.world = &m_world;
        services.sheets = &m_sheets;
        services.gui.controls = &m_controls;
        services.gui.scripts = m_consoleScripts.get();
        services.saves = m_saves.get();
        services.scripts = m_lua.get();
        services.texts = &m_texts;
        services.controls = &m_controls;
        services.gameCamera = &m_camera;
        services.loadingFinished = [this]() { return m_loadingFinished; };
        services.pvp = m_pvp;
        m_game = std::make_unique<CGameActor>(std::move(services));
        m_game->Init();
        if (m_cameraFollowsActor)
            m_game->GetCamera()->SetViewSink(&m_links);
        m_host = std::make_unique<CGameSaveHost>(*m_game);
        m_host->SetCampaignMapQuery(
            [this]() -> const char*
            {
                const DataSheet_Map* map = GetCurrentCampaignMap(*m_game);
                return map != nullptr ? map->GetName() : nullptr;
            });
        m_saves->SetHost(m_host.get());
        m_screens.SetGameActor(m_game.get());
        m_playScreen.SetGameActor(m_game.get());
        m_scriptGuiActor.SetActor(m_game->GetGui());
        GetBattleContext().fow = m_game->GetFowManager();
        return *m_game;
    }
    CActorGui& Gui() { return *m_game->GetGui(); }
    template <typename T>
    T* GuiState()
    {
        return dynamic_cast<T*>(Gui().GetCurrentState());
    }
    void Frames(int count, std::uint32_t ms) { TestSupport::RunGuiFrames(*m_gui, count, ms); }
    // The battle of the set-up on its level, started as a menu's button starts one, in the play state.
    void StartBattle(const BattleInit& init)
    {
        m_world.LoadLevel(GetBattleLevelPath(m_world, init));
        m_game->GetSetUp() = init;
        m_game->RequestBattleStart();
        m_game->Step(FIXED_STEP);
        m_game->Step(FIXED_STEP);
        ASSERT_NE(m_game->GetBattle(), nullptr);
        ASSERT_TRUE(IsPlayStateCurrent(*m_game));
    }
    // The battle of a campaign map at difficulty 2 against the enemy warband record, started as above.
    void StartMapBattle(const char* map, const char* enemy)
    {
        BattleInit init;
        CStateGameCampaignScenario::FillBattleInitInfos(init, m_sheets.GetOrLoadMap(map), 2, &m_sheets);
        init.warbands[1].Set(1, ControllerType::AI, enemy);
        StartBattle(init);
    }
    // One frame of 25 ms of the whole game: the fixed step when one is due, then the frame's updates, the GUI and
    // the camera's pose as the draw traversal takes it.
    void GameFrame()
    {
        constexpr std::uint32_t FRAME_MS = 25;
        m_elapsed += FRAME_MS;
        if (m_elapsed >= 50)
        {
            m_elapsed -= 50;
            m_world.Step(FIXED_STEP);
            m_game->Step(FIXED_STEP);
            m_lua->Update(FIXED_STEP);
        }
        const Common::Dt frame(FRAME_MS);
        m_world.Update(frame);
        m_game->Update(frame);
        m_controls.Update(frame);
        Frames(1, FRAME_MS);
        m_camera.GetVisitor()->VisitCamera(m_camera.GetCamera());
    }
    void GameFrames(int count)
    {
        for (int i = 0; i < count; ++i)
            GameFrame();
    }
    void Run(const char* chunk)
    {
        struct Errors : LuaErrorHandler
        {
            void OnLuaError(const char* text) override { ADD_FAILURE() << text; }
        } errors;
        ASSERT_TRUE(m_lua->LoadBuffer(chunk, &errors)) << chunk;
    }
    std::string LuaLog() const { return TestSupport::TempFolder::ReadFile(m_user / "Lua.log"); }
    // Replaces a file of one of the real folders (a link or a file) by the text.
    void WriteDataFile(const std::string& relative, const std::string& text)
    {
        const std::filesystem::path path = std::filesystem::path(m_folder.Path()) / "Data" / relative;
        std::filesystem::remove(path);
        TestSupport::TempFolder::WriteFile(path.string(), text);
    }
    void RemoveDataFile(const std::string& relative)
    {
        std::filesystem::remove(std::filesystem::path(m_folder.Path()) / "Data" / relative);
    }
    // The pointer moved to the pixel, through the controls.
    void MoveMouse(float x, float y)
    {
        m_mouse.m_axes[CMouseState::AXIS_X].m_absolute = static_cast<std::int32_t>(x);
        m_mouse.m_axes[CMouseState::AXIS_Y].m_absolute = static_cast<std::int32_t>(y);
        m_controls.MouseMoved(CMouseEvent(nullptr, &m_mouse));
    }
    void PressMouse(std::uint32_t button)
    {
        m_controls.MouseButtonPressed(CMouseEvent(nullptr, &m_mouse), button);
        m_controls.MouseButtonReleased(CMouseEvent(nullptr, &m_mouse), button);
    }
    // A key pressed and released through the controls.
    void Key(std::uint32_t code, std::uint32_t modifiers = 0)
    {
        m_controls.KeyPressed(CKeyEvent(nullptr, code, 0, modifiers));
        m_controls.KeyReleased(CKeyEvent(nullptr, code, 0, modifiers));
    }
    QelGui::BaseObj* Find(const std::string& path) { return m_gui->FindObject(path.c_str()); }
    // A left click at the centre of the shown object, from a pointer moved off it first (the GUI looks for what
    // lies under the pointer when it moves), with a frame after each move and after the click.
    void Click(const std::string& path)
    {
        QelGui::BaseObj* object = Find(path);
        ASSERT_NE(object, nullptr) << path;
        for (const QelGui::BaseObj* above = object; above != nullptr; above = above->GetParent())
            ASSERT_TRUE(above->m_visible) << path << " is hidden";
        MoveMouse(1, 1);
        Frames(1, 16);
        const Math::ScreenRect& rect = object->GetScreenClip();
        MoveMouse((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        Frames(1, 16);
        PressMouse(0);
        Frames(1, 16);
    }
    std::string TextOf(const std::string& path)
    {
        auto* label = dynamic_cast<QelGui::LabelObj*>(Find(path));
        return label != nullptr ? label->GetText() : "(no text at " + path + ")";
    }
    void ExpectNoScriptError() { EXPECT_EQ(LuaLog().find("error"), std::string::npos) << LuaLog(); }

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
    CMouseState m_mouse;
    CGameCamera m_camera;
    CGameCameraLinks m_links;
    std::unique_ptr<CSaveManager> m_saves;
    CGameScreens m_screens;
    CPlayScreenHost m_playScreen;
    BattleLinkScriptNetwork m_scriptNetwork;
    CScriptGuiActor m_scriptGuiActor;
    std::unique_ptr<CLuaManager> m_lua;
    std::unique_ptr<CConsoleScripts> m_consoleScripts;
    std::unique_ptr<CGameActor> m_game;
    std::unique_ptr<CGameSaveHost> m_host;
    bool m_loadingFinished = true;
    IPvpSetUpNetwork* m_pvp = nullptr;
    bool m_cameraFollowsActor = false;
    std::uint32_t m_elapsed = 0;  // of the game frames, towards the next fixed step
    // What the scripts' requests to apply the configuration and to restart do, and how often they came.
    std::function<void()> m_applyConfig;
    int m_configApplied = 0;
    int m_restartRequests = 0;
};
}
