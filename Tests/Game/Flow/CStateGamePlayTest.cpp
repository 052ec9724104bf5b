// The play state over the real script manager and GUI system (headless), the demo looks and design data, a world
// with a flat ground, the sound manager on its recording system, and a battle from the unit fixture that the game
// actor adopts.
#include "Flow/CStateGamePlay.h"

#include "Flow/CGameActor.h"
#include "Flow/CPlayScreenHost.h"
#include "Flow/CStateGame.h"
#include "Flow/MiniMapView.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CStateCamera.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Common/Dt.h"
#include "Database/CDataSheetManager.h"
#include "Database/GameDesignData.h"
#include "Database/LocalizedStringManager.h"
#include "Input/CGameControls.h"
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/EventCallback.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Draw/Imageset.h"
#include "Rendering/CRenderer.h"
#include "Script/CLuaManager.h"
#include "SoundManager/SoundManager.h"
#include "World/CGround.h"
#include "World/CHeightMap.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Game/SoundManager/SoundManagerFakes.h"
#include "Support/BattleFixtures.h"
#include "Support/LevelFixtures.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
// The ground is centred on the origin and runs from -100 to 100. On the whole map a point is at u
// = (100 + x) / 200 and v = 1 - (100 + y) / 200, so (-50, 50) is at (0.25, 0.25).
constexpr std::int32_t GROUND_SIZE = 200;

// Records the names of the objects whose "DeleteEvent" fires, in order.
class DeleteRecorder final : public QelGui::EventCallbackFunctorBase
{
public:
    // Keeps a pointer to the caller's list, which therefore has to outlive the recorder.
    DeleteRecorder(std::vector<std::string>& log, std::string name) : m_log(&log), m_name(std::move(name)) {}
    bool Call(QelGui::EventArgs&) override
    {
        m_log->push_back(m_name);
        return false;
    }

private:
    std::vector<std::string>* m_log;
    std::string m_name;
};

// The tests run on process-wide things: the working folder, the GUI system, the current world and
// the current renderer. Each test builds them anew in the constructor and the destructor takes
// them down, so two of these fixtures cannot exist side by side.
class PlayStateTest : public testing::Test
{
protected:
    PlayStateTest() : m_previousWorld(GetCurrentWorld()), m_previousRenderer(GetCurrentRenderer())
    {
        const fs::path built = fs::path(TestSupport::BuiltDataRoot()) / "Data";
        const fs::path data = fs::path(m_folder.Path()) / "Data";
        fs::create_directories(data / "Script" / "GuiLua");
        for (const fs::directory_entry& entry : fs::directory_iterator(built))
        {
            // The built data is linked entry by entry, except for the scripts. The Script folder
            // is a real one in the temporary folder, so the files written below do not touch the
            // built data.
            if (entry.path().filename() != "Script")
                fs::create_directory_symlink(entry.path(), data / entry.path().filename());
        }
        // Every play script notes its place; the first defines the shortcut hook, which notes its call.
        for (std::size_t i = 0; i < CStateGamePlay::SCRIPT_COUNT; ++i)
        {
            // Each script appends its index to the global string "order". A script that does not
            // run leaves a gap in it, and a wrong sequence shows as well.
            std::string text = "order = (order or '') .. '" + std::to_string(i) + ";'\n";
            if (i == 0)
                text += "function OnChangeShortcuts() order = order .. 'shortcuts;' end\n";
            TestSupport::TempFolder::WriteFile((m_folder / CStateGamePlay::SCRIPTS[i]), text);
        }
        // The play scripts are opened by paths relative to the working folder, such as
        // Data/Script/GuiLua. The switch therefore has to come before a test enters the play
        // state.
        m_cwd = std::make_unique<TestSupport::ScopedWorkingFolder>(m_folder.Path());

        const std::string root = TestSupport::BuiltDataRoot();
        m_texts.Init("en", root);
        m_sheets.Init(&m_texts, root);
        m_world.SetAssetRoot(root);
        m_world.Init();
        SetCurrentWorld(&m_world);
        auto flat = std::make_unique<CHeightMap>(2, 2, std::vector<std::uint16_t>(4, 0), 1.0f);
        m_world.SetMapSize(GROUND_SIZE, GROUND_SIZE, std::move(flat), nullptr, nullptr);
        m_renderer.SetFrameSize(1280, 720);
        SetCurrentRenderer(&m_renderer);
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
        m_gui->SetScreenSize(1280, 720);
        m_controls.Init(0, 0, false, 0);

        m_loading.m_immediate = true;
        // The factory, the loader and the sheets are handed over before Init, so the sound manager
        // starts on the recording system.
        m_sound.SetSystemFactory([] { return std::make_unique<TestSupport::FakeSoundSystem>(); });
        m_sound.SetLoading(&m_loading);
        m_sound.SetDataSheets(&m_sheets);
        m_sound.Init(0);

        ScriptServices scripts;
        scripts.sheets = &m_sheets;
        scripts.texts = &m_texts;
        // The script manager writes Lua.log into this folder, which is where ScriptLog reads it.
        scripts.userFolder = m_user.Path();
        m_lua = std::make_unique<CLuaManager>(std::move(scripts));
        m_lua->Init();

        CGameActor::Services services;
        services.world = &m_world;
        services.sheets = &m_sheets;
        services.gui.controls = &m_controls;
        services.sound = &m_sound;
        services.scripts = m_lua.get();
        services.controls = &m_controls;
        services.editor = true;
        // Built last, because its services point to the world, sheets, controls, sound and script
        // manager set up above.
        m_game = std::make_unique<CGameActor>(std::move(services));
        m_game->Init();
    }
    ~PlayStateTest() override
    {
        // The renderer object has no render thread to drain: it goes before the game actor.
        SetCurrentRenderer(m_previousRenderer);
        // The game actor goes before everything it points to. The script manager, the sound and
        // the GUI system follow, and the world stays current until the end.
        m_game.reset();
        m_lua.reset();
        m_sound.Release();
        QelGui::GuiSystem::DestroyInstance();
        SetCurrentRenderer(m_previousRenderer);
        SetCurrentWorld(m_previousWorld);
    }
    // This check is in SetUp because a fatal assertion cannot be used in a constructor. When it
    // fails, the test body does not run.
    void SetUp() override { ASSERT_NE(m_sheets.GetGameDesignData(), nullptr) << "build the DemoData target"; }

    // A battle of the unit fixture with the units the test added, adopted by the game actor.
    void AdoptBattle() { m_game->AdoptBattle(m_units.TakeBattle()); }
    CStateGamePlay& EnterPlay()
    {
        // The helper returns a reference, so it cannot use the fatal assertions, which need a void
        // function.
        EXPECT_TRUE(ChangeStateOrDelete(*m_game, new CStateGamePlay()));
        CStateGamePlay* play = GetCurrentPlayState(*m_game);
        EXPECT_NE(play, nullptr);
        return *play;
    }
    void LeavePlay() { ASSERT_TRUE(ChangeStateOrDelete(*m_game, new CStateGameIdle())); }
    std::string Global(const char* name)
    {
        // The string stays empty when the global is not set, so a test can read "" as missing.
        std::string value;
        m_lua->GetGlobalString(name, value);
        return value;
    }
    void Run(const char* chunk) { ASSERT_TRUE(m_lua->LoadBuffer(chunk, nullptr)) << chunk; }
    std::string ScriptLog() const { return TestSupport::TempFolder::ReadFile(m_user / "Lua.log"); }
    QelGui::BaseObj* Object(const std::string& path) const { return m_gui->FindObject(path.c_str()); }
    QelGui::BaseObj* Marker(const char* name) const
    {
        return Object(std::string("DrawnObjRoot/MiniMapImg/") + name);
    }
    // The minimap showing the whole ground, markers updated.
    void ShowWholeMap(CStateGamePlay& play)
    {
        // Zooming is a toggle, so the flag is checked first: a second call would otherwise leave
        // the whole map. The view is updated before the markers because their places are worked
        // out from it.
        MiniMapView& view = *play.GetMiniMapView();
        if (!view.m_wholeMap)
            view.ToggleZoom(m_world.GetGround(), 10.0f);
        view.Update(m_world.GetGround());
        play.UpdateMiniMap();
    }
    // The centre of a marker in minimap fractions.
    static std::pair<float, float> Centre(const QelGui::BaseObj& marker)
    {
        // Position plus half the size, in the scale parts alone. The pixel offsets do not enter
        // into it.
        return {marker.m_position.xScale + marker.m_size.xScale * 0.5f,
                marker.m_position.yScale + marker.m_size.yScale * 0.5f};
    }
    // Warband 0 is the player's own and gets the UnitNMini markers, warband 1 is the enemy and
    // gets the UnitIANMini markers.
    CActorUnit* Unit(std::int32_t warband, float x, float y)
    {
        return m_units.AddUnit(warband, MakeTestUnitRecord("MapUnit"), {x, y, 0.0f});
    }

    TestSupport::TempFolder m_folder;
    TestSupport::TempFolder m_user;
    // Declared after the temporary folders and so destroyed before them: the working folder is
    // given up before its directory goes.
    std::unique_ptr<TestSupport::ScopedWorkingFolder> m_cwd;
    CWorld* m_previousWorld;
    CRenderer* m_previousRenderer;
    CRenderer m_renderer;
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    CWorld m_world;
    QelGui::GuiSystem* m_gui = nullptr;
    CGameControls m_controls{false};
    TestSupport::FakeSoundLoading m_loading{TestSupport::BuiltDataRoot()};
    CSoundManager m_sound;
    std::unique_ptr<CLuaManager> m_lua;
    UnitBattleFixture m_units;
    std::unique_ptr<CGameActor> m_game;
};

// ---- Enter and Exit

TEST_F(PlayStateTest, ThePlayScriptsLoadInOrderAFailingOneIsLoggedAndTheShortcutHookRunsLast)
{
    // Replaces the script with index 3 by text that does not parse. It appends nothing, so "3;" is
    // absent from the order while the scripts after it still load.
    TestSupport::TempFolder::WriteFile(m_folder / CStateGamePlay::SCRIPTS[3], "this is not lua\n");
    EnterPlay();
    EXPECT_EQ(Global("order"), "0;1;2;4;5;6;7;8;9;10;shortcuts;");
    EXPECT_NE(ScriptLog().find("error Loading file 'Data/Script/GuiLua/InGame_LoadMenu.lua': "), std::string::npos)
        << ScriptLog();
    EXPECT_EQ(m_game->GetCamera()->GetCurrentState()->GetKind(), CStateCamera::KIND_BATTLE);
}

TEST_F(PlayStateTest, ExitDestroysItsObjectsInOrderSkippingAbsentOnesAndResetsScriptsAndSound)
{
    EnterPlay();
    ASSERT_NE(m_gui->FindImageset(CStateGamePlay::MINIMAP_IMAGESET), nullptr);
    // The screens' own objects, a few of them missing; the minimap's were built by Enter.
    std::vector<std::string> deleted;
    // The recorders are kept here until the end of the test, because the objects hold plain
    // pointers to them and call them when they are deleted.
    std::vector<std::unique_ptr<DeleteRecorder>> recorders;
    std::vector<std::string> expected;
    QelGui::BaseObj* root = m_gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT);
    for (std::size_t i = 0; i < CStateGamePlay::EXIT_OBJECT_COUNT; ++i)
    {
        const std::string path = CStateGamePlay::EXIT_OBJECTS[i];
        const std::string name = path.substr(path.find('/') + 1);
        QelGui::BaseObj* object = Object(path);
        // Objects that Enter already built are used as they are. Of the others, each one whose
        // index leaves 1 when divided by 3 is left out, so the exit meets gaps in its list.
        if (object == nullptr && i % 3 != 1)
            object = m_gui->CreateFromLook(CStateGamePlay::LOOK, m_gui->GetRegistry(), name.c_str(), root, "Base");
        if (object == nullptr)
            continue;
        recorders.push_back(std::make_unique<DeleteRecorder>(deleted, name));
        ASSERT_TRUE(object->SubscribeEvent("DeleteEvent", recorders.back().get()));
        // Filled in the order of EXIT_OBJECTS, so comparing the two lists checks the order of
        // deletion as well as the names.
        expected.push_back(name);
    }
    // Makes sure that at least one object is absent. Without a gap the test would say nothing
    // about skipping.
    ASSERT_LT(expected.size(), CStateGamePlay::EXIT_OBJECT_COUNT);
    // A global set during play, which has to be gone once the exit has reset the script state.
    Run("leftOver = 'yes'");
    m_sound.Pause();
    LeavePlay();
    EXPECT_EQ(deleted, expected);
    EXPECT_EQ(m_gui->FindImageset(CStateGamePlay::MINIMAP_IMAGESET), nullptr);
    EXPECT_EQ(Global("leftOver"), "");
    EXPECT_FALSE(m_sound.IsPaused());
}

TEST_F(PlayStateTest, APausedBattlePausesTheSoundsOnEnterAndLeavingResumesThem)
{
    m_units.Build();
    AdoptBattle();
    // The pause is set before the play state is entered, so Enter has to read it from the battle
    // and pass it on to the sounds.
    m_game->GetBattle()->SetPause(true, false);
    EnterPlay();
    EXPECT_TRUE(m_sound.IsPaused());
    LeavePlay();
    EXPECT_FALSE(m_sound.IsPaused());
}

TEST_F(PlayStateTest, ASecondBattleHasItsMinimapOverTheTextureTheFirstLeft)
{
    // Leaving destroys the minimap object and its imageset, but the texture stays in the GUI
    // system. The second round has to build a new imageset over that existing texture.
    for (int battle = 0; battle < 2; ++battle)
    {
        CStateGamePlay& play = EnterPlay();
        ASSERT_NE(play.GetMiniMapImage(), nullptr) << battle;
        EXPECT_EQ(Object("DrawnObjRoot/MiniMapImg"), play.GetMiniMapImage());
        QelGui::Imageset* imageset = m_gui->FindImageset(CStateGamePlay::MINIMAP_IMAGESET);
        ASSERT_NE(imageset, nullptr) << battle;
        QelGui::Image* image = imageset->FindImage(CStateGamePlay::MINIMAP_TEXTURE);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->GetDrawCallback(), &CStateGamePlay::MiniMapImageCallback);
        // The callback hands the view's corners to the image.
        play.GetMiniMapView()->m_corners = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
        CStateGamePlay::MiniMapImageCallback(*image);
        ASSERT_TRUE(image->HasDrawParameters());
        EXPECT_FLOAT_EQ(image->GetDrawParameters()[5], 0.6f);
        EXPECT_NE(Object("DrawnObjRoot/MaxiMapBg"), nullptr);
        LeavePlay();
        EXPECT_EQ(Object("DrawnObjRoot/MiniMapImg"), nullptr);
    }
}

TEST_F(PlayStateTest, TheMinimapTableIsBuiltByTheScreenAspectAndTheLargeMapStartsAtTheMinimap)
{
    CStateGamePlay& play = EnterPlay();
    // Widths are multiplied by 720 / 1280 = 0.5625 to make the maps square in pixels. The minimap
    // is 0.225 * 0.5625 * 1280 = 162 wide and 0.225 * 720 = 162 high. The large map is 648 each
    // way, centred with a border of 0.05 above and below.
    const float a = 720.0f / 1280.0f;
    EXPECT_EQ(play.GetMiniMapSize(), (QelGui::UDim2{0.225f * a, 0.0f, 0.225f, 0.0f}));
    EXPECT_EQ(play.GetMiniMapPosition(), (QelGui::UDim2{0.0f, 0.0f, 0.775f, 0.0f}));
    EXPECT_EQ(play.GetMaxiMapSize(), (QelGui::UDim2{0.9f * a, 0.0f, 0.9f, 0.0f}));
    EXPECT_EQ(play.GetMaxiMapPosition(), (QelGui::UDim2{0.5f - 0.45f * a, 0.0f, 0.05f, 0.0f}));
    ASSERT_NE(play.GetMaxiMapBackground(), nullptr);
    // The large map's background begins with the minimap's rectangle, not with its own full size
    // and position.
    EXPECT_EQ(play.GetMaxiMapBackground()->m_size, play.GetMiniMapSize());
    EXPECT_EQ(play.GetMaxiMapBackground()->m_position, play.GetMiniMapPosition());
    // The first and last marker of each kind: four for own units, thirty for enemies and one for
    // the objective. They exist from Enter on and stay hidden until an update places them.
    for (const char* name : {"Unit0Mini", "Unit3Mini", "UnitIA0Mini", "UnitIA29Mini", "ObjectiveImg"})
    {
        const QelGui::BaseObj* marker = Marker(name);
        ASSERT_NE(marker, nullptr) << name;
        EXPECT_FALSE(marker->m_visible) << name;
    }
    EXPECT_EQ(Marker("UnitIA30Mini"), nullptr);
    EXPECT_FLOAT_EQ(play.GetMiniMapView()->m_size, m_sheets.GetGameDesignData()->m_squareSize);
    EXPECT_FALSE(play.GetMiniMapView()->m_wholeMap);
}

// ---- The markers

TEST_F(PlayStateTest, OwnMarkersAreClampedEnemiesOutsideAreSkippedAndTheLaterMarkersHidden)
{
    m_units.Build();
    CActorUnit* centre = Unit(0, 0, 0);
    CActorUnit* outside = Unit(0, 150, 0);
    CActorUnit* dying = Unit(0, -50, 50);
    Unit(1, 150, 0);                                 // outside the map: skipped
    Unit(1, 10, 10)->SetHiddenInFog(true);           // in the fog: skipped
    CActorUnit* enemyAgony = Unit(1, 20, 20);        // in agony: no enemy marker
    CActorUnit* first = Unit(1, 50, -50);
    CActorUnit* second = Unit(1, -25, 0);
    ASSERT_TRUE(centre && outside && dying && enemyAgony && first && second);
    dying->GetBattleComponent()->SetAgony();
    enemyAgony->GetBattleComponent()->SetAgony();
    AdoptBattle();
    CStateGamePlay& play = EnterPlay();
    // Shown by hand, so the update has to hide it. Otherwise the check would pass on a marker that
    // had been hidden from the start.
    Marker("Unit3Mini")->m_visible = true;
    ShowWholeMap(play);

    struct Expected
    {
        const char* marker;
        bool visible;
        float u, v;
    };
    // Skipped enemies use up no marker, so the fourth enemy added gets UnitIA0Mini. It stands at
    // (50, -50), which gives u = 150 / 200 = 0.75 and v = 1 - 50 / 200 = 0.75. Own markers keep
    // the number of their unit.
    const Expected table[] = {
        {"Unit0Mini", true, 0.5f, 0.5f},
        {"Unit1Mini", true, 0.95f, 0.5f},     // u 1.25 held at the border
        {"Unit2Mini", true, 0.25f, 0.25f},    // in agony, still an own marker
        {"Unit3Mini", false, 0, 0},           // a warband of three
        {"UnitIA0Mini", true, 0.75f, 0.75f},
        {"UnitIA1Mini", true, 0.375f, 0.5f},
        {"UnitIA2Mini", false, 0, 0},
    };
    for (const Expected& row : table)
    {
        const QelGui::BaseObj* marker = Marker(row.marker);
        ASSERT_NE(marker, nullptr) << row.marker;
        EXPECT_EQ(marker->m_visible, row.visible) << row.marker;
        // A hidden marker's place has no meaning, so its size and centre are not compared.
        if (!row.visible)
            continue;
        EXPECT_FLOAT_EQ(marker->m_size.xScale, 0.05f) << row.marker;
        EXPECT_NEAR(Centre(*marker).first, row.u, 1e-5f) << row.marker;
        EXPECT_NEAR(Centre(*marker).second, row.v, 1e-5f) << row.marker;
    }
    // Zoomed, markers are twice as large.
    play.GetMiniMapView()->ToggleZoom(m_world.GetGround(), 300.0f);
    play.GetMiniMapView()->Update(m_world.GetGround());
    play.UpdateMiniMap();
    EXPECT_FLOAT_EQ(Marker("Unit0Mini")->m_size.xScale, 0.1f);
}

TEST_F(PlayStateTest, PastThirtyQualifyingEnemiesTheLaterOnesHaveNoMarker)
{
    m_units.Build();
    Unit(0, 0, 0);
    std::vector<CActorUnit*> enemies;
    // The enemies stand from x -90 to 65 in steps of 5, all inside the map. Position thus excludes
    // none of them, and the last two are beyond the 30 markers.
    for (int i = 0; i < 32; ++i)
        enemies.push_back(Unit(1, -90.0f + 5.0f * static_cast<float>(i), 0.0f));
    AdoptBattle();
    CStateGamePlay& play = EnterPlay();
    ShowWholeMap(play);
    for (int i = 0; i < 30; ++i)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "UnitIA%dMini", i);
        const QelGui::BaseObj* marker = Marker(name);
        ASSERT_NE(marker, nullptr);
        EXPECT_TRUE(marker->m_visible) << name;
        // Marker i belongs to enemy i, as none is skipped. The first one, at x -90, is at (100 -
        // 90) / 200 = 0.05.
        EXPECT_NEAR(Centre(*marker).first, (100.0f + enemies[static_cast<std::size_t>(i)]->GetPosition().x) / 200.0f,
                    1e-5f)
            << name;
    }
}

TEST_F(PlayStateTest, ShowObjectiveShowsAndCentresTheMarkerHeldInsideTheMinimap)
{
    CStateGamePlay& play = EnterPlay();
    ShowWholeMap(play);
    EXPECT_FALSE(play.IsObjectiveVisible());
    play.ShowObjective({50, 0, 0});
    EXPECT_TRUE(play.IsObjectiveVisible());
    EXPECT_EQ(play.GetObjectivePosition(), (Math::LocalVector3{50, 0, 0}));
    // On the map of 200 units, (50, 0) is at u = 150 / 200 = 0.75 and v = 0.5.
    EXPECT_NEAR(Centre(*play.GetObjectiveMarker()).first, 0.75f, 1e-5f);
    EXPECT_NEAR(Centre(*play.GetObjectiveMarker()).second, 0.5f, 1e-5f);
    // Unclamped this would be u = (100 - 500) / 200 = -2 and v = 1 - 600 / 200 = -2. Both are held
    // at 0.05, so the marker stays in the upper left corner.
    play.ShowObjective({-500, 500, 0});
    EXPECT_NEAR(Centre(*play.GetObjectiveMarker()).first, 0.05f, 1e-5f);
    EXPECT_NEAR(Centre(*play.GetObjectiveMarker()).second, 0.05f, 1e-5f);
    play.UpdateMiniMap();
    EXPECT_FLOAT_EQ(play.GetObjectiveMarker()->m_size.xScale, 0.03f);
    play.HideObjective();
    EXPECT_FALSE(play.IsObjectiveVisible());
}

TEST_F(PlayStateTest, TheScriptHostReachesThePlayStateOnlyWhileItIsCurrent)
{
    CPlayScreenHost host;
    host.SetGameActor(m_game.get());
    // Without a play state the host answers with false and drops the calls, so a script may use it
    // at other times too.
    EXPECT_FALSE(host.IsPlayStateCurrent());
    host.ShowObjective({1, 2, 3});  // nothing to show it on
    EXPECT_FALSE(host.IsObjectiveVisible());
    CStateGamePlay& play = EnterPlay();
    ShowWholeMap(play);
    EXPECT_TRUE(host.IsPlayStateCurrent());
    host.ShowObjective({1, 2, 3});
    EXPECT_TRUE(host.IsObjectiveVisible());
    EXPECT_EQ(host.GetObjectivePosition(), (Math::LocalVector3{1, 2, 3}));
    host.HideObjective();
    EXPECT_FALSE(play.IsObjectiveVisible());
    host.SetMiniMapVisible(false);
    EXPECT_FALSE(play.GetMiniMapImage()->m_visible);
    host.SetMiniMapVisible(true);
    EXPECT_TRUE(play.GetMiniMapImage()->m_visible);
    EXPECT_EQ(host.GetMapTitle(), nullptr);  // the state did not come from the loading screen
    EXPECT_TRUE(host.IsGuiPlayStateCurrent());  // the play state installed the play screen
    host.HideAreaCursor();  // no marker without a render scene: nothing happens
    LeavePlay();
    EXPECT_FALSE(host.IsPlayStateCurrent());
    // After leaving, the host gives the zero vector and not the last objective's place.
    EXPECT_EQ(host.GetObjectivePosition(), (Math::LocalVector3{}));
}

// ---- The view

TEST(MiniMapViewTest, TheWholeMapWithTheGroundsWidthSpansTheTextureAndToggleZoomTwiceRestoresTheSize)
{
    CGround ground;
    ASSERT_TRUE(ground.Build(64, 64, std::make_unique<CHeightMap>(2, 2, std::vector<std::uint16_t>(4, 0), 1.0f),
                             nullptr, nullptr));
    CActorCamera camera;
    camera.m_target = {10, 20, 0};
    camera.m_eye = {10, 10, 10};
    MiniMapView view(&camera);
    view.m_size = 16.0f;
    view.ToggleZoom(&ground, 16.0f);
    EXPECT_TRUE(view.m_wholeMap);
    // The whole map takes the ground's width of 64 as its side, which is why the corners below
    // reach exactly from 0 to 1.
    EXPECT_FLOAT_EQ(view.m_size, 64.0f);
    view.Update(&ground);
    const float expected[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_NEAR(view.m_corners[i], expected[i], 1e-6f) << i;
    view.ToggleZoom(&ground, 16.0f);
    EXPECT_FALSE(view.m_wholeMap);
    EXPECT_FLOAT_EQ(view.m_size, 16.0f);
    // Following the camera: the square is centred on the target, and the target maps to the middle.
    view.Update(&ground);
    float u = 0.0f;
    float v = 0.0f;
    // The view has turned with the camera, but the target is its centre, so it maps to the middle
    // whatever the heading.
    view.WorldToMap(10, 20, u, v);
    EXPECT_NEAR(u, 0.5f, 1e-6f);
    EXPECT_NEAR(v, 0.5f, 1e-6f);
    float cu = 0.0f;
    float cv = 0.0f;
    // The mean of the four corners is the centre of the square, which does not depend on how the
    // square is turned.
    for (std::size_t i = 0; i < 4; ++i)
    {
        cu += view.m_corners[i * 2] * 0.25f;
        cv += view.m_corners[i * 2 + 1] * 0.25f;
    }
    // The ground runs from -32 to 32, so the target (10, 20) is at u = 42 / 64 = 0.65625. The
    // texture's v runs against y: 1 - 52 / 64 = 0.1875.
    EXPECT_NEAR(cu, (32.0f + 10.0f) / 64.0f, 1e-5f);
    EXPECT_NEAR(cv, 1.0f - (32.0f + 20.0f) / 64.0f, 1e-5f);
    // Straight down over the target the heading stays as it was.
    const Math::Quaternion heading = view.m_orientation;
    // The eye is now right above the target, so the horizontal view direction has length 0 and
    // gives no heading to turn to.
    camera.m_eye = {10, 20, 30};
    view.Update(&ground);
    EXPECT_EQ(view.m_orientation, heading);
}

TEST(MiniMapViewTest, IconAnglesAndRotatedPoints)
{
    // No camera is needed here, because the angles come from the arguments and m_orientation and
    // the view is not updated.
    MiniMapView view(nullptr);
    EXPECT_NEAR(view.GetIconAngle({0, 1, 0}, {}), 0.0f, 1e-5f);
    // Angles are in degrees from +y and grow counter-clockwise, so +x is at -90.
    EXPECT_NEAR(view.GetIconAngle({1, 0, 0}, {}), -90.0f, 1e-5f);
    const Math::Quaternion quarter = Math::Quaternion::FromAxisAngle({0, 0, 1}, std::acos(-1.0f) / 2.0f);
    // The unit's quarter turn takes +x to +y, which is angle 0. With the view turned by the same
    // quarter below, the two turns cancel out and -90 is back.
    EXPECT_NEAR(view.GetIconAngle({1, 0, 0}, quarter), 0.0f, 1e-4f);
    view.m_orientation = quarter;
    EXPECT_NEAR(view.GetIconAngle({1, 0, 0}, quarter), -90.0f, 1e-4f);
    const float point[2] = {1.0f, 0.0f};
    float out[2];
    MiniMapView::RotatePoint(point, quarter, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out[1], 1.0f, 1e-6f);
}
}
