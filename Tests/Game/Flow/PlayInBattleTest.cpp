// The play state and its screen in a demo battle as the game runs them: the real script manager with the demo
// scripts, the GUI system (headless), the game's camera driven by the battle camera, the save manager, and the
// game's controls taking the test's key and mouse events.
#include "Config/CGameConfig.h"
#include "Flow/CStateGuiMaxiMap.h"
#include "Flow/CActorGui.h"
#include "Flow/CGameActor.h"
#include "Flow/CGameSaveHost.h"
#include "Flow/CGameScreens.h"
#include "Flow/CStateCameraBattle.h"
#include "Game/Flow/PlayScreenTestSupport.h"
#include "Flow/CStateGame.h"
#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/CStateGameLoading.h"
#include "Flow/CStateGamePlay.h"
#include "Flow/CStateGui.h"
#include "Flow/CStateGuiLoading.h"
#include "Flow/CStateGuiPlay.h"
#include "Shell/CGameCameraLinks.h"

#include "Battle/BattleContext.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/CStateCamera.h"
#include "Battle/IBattleNetwork.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveGame.h"
#include "Database/CSaveManager.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/LocalizedStringManager.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CEventLog.h"
#include "Input/CGameControls.h"
#include "Input/ControllerEvents.h"
#include "Input/KeyCodes.h"
#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Core/ObjectRegistry.h"
#include "QelGui/Widgets/ImageObj.h"
#include "Rendering/CGameCamera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "Script/CLuaManager.h"
#include "Script/LuaErrorHandler.h"
#include "Script/LuaProtected.h"
#include "World/CFowInfo.h"
#include "World/CLevel.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "../Script/ScriptBattleFixture.h"
#include "Support/GuiFixtures.h"
#include "Support/LevelFixtures.h"
#include "Support/LocalStatistics.h"
#include "Support/ScopedWorkingFolder.h"
#include "Support/TempFolder.h"

#include "QelGui/Widgets/LabelObj.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
namespace fs = std::filesystem;
// A step is two frames long, so the simulation advances on every second frame, as in the game,
// where drawing and stepping run at different rates.
const Common::Dt FIXED_STEP(50);
constexpr std::uint32_t FRAME_MS = 25;
constexpr std::uint32_t WIDTH = 1280;
constexpr std::uint32_t HEIGHT = 720;

using PlayScreenTestSupport::NetworkGameFlag;

// Builds a whole headless game around a demo battle and plays it through key and mouse events. The
// constructor sets up the services, SetUp joins them to a game actor, and a test then starts its
// battle either through the loading screen or straight on the level. From there input goes into
// the game controls, frames move the world, the game, the scripts and the GUI forward, and the
// results are read from units, script globals, the save folder and the Lua log. The world and the
// battle context are global, so their former values are kept and put back at the end.
class PlayInBattle : public testing::Test
{
protected:
    struct Pixel
    {
        float x = 0.0f;
        float y = 0.0f;
    };

    // The former world and context are read in the initialiser list, before the body replaces
    // them. The camera gets a fixed back buffer size, as there is no window to ask, and it is
    // declared before the links that refer to it.
    PlayInBattle()
        : m_cwd(TestSupport::BuiltDataRoot()), m_previousWorld(GetCurrentWorld()),
          m_previousContext(GetBattleContext()),
          m_camera([]() { return CGameCamera::BackBuffer{WIDTH, HEIGHT}; }), m_links(m_camera)
    {
        const std::string root = TestSupport::BuiltDataRoot();
        m_texts.Init("en", root);
        m_sheets.Init(&m_texts, root);
        m_world.SetAssetRoot(root);
        m_world.Init();
        SetCurrentWorld(&m_world);
        m_gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
        m_gui->SetScreenSize(WIDTH, HEIGHT);
        m_controls.Init(0, 0, false, 0);
        // Made before the script services are filled, since they take a plain pointer to it. The
        // script manager does not own it.
        m_saves = std::make_unique<CSaveManager>(m_user.Path(), &m_sheets);
        ScriptServices scripts;
        scripts.sheets = &m_sheets;
        scripts.texts = &m_texts;
        scripts.saves = m_saves.get();
        // The scripts get the address of the screens now, while the game actor behind them is only
        // set in SetUp.
        scripts.screens = &m_screens;
        scripts.userFolder = m_user.Path();
        m_lua = std::make_unique<CLuaManager>(std::move(scripts));
        m_lua->Init();
        GetBattleContext().sheets = &m_sheets;
    }
    // Taken down from the users to the used: the save manager and the screens let go of the game
    // first, then the game goes before the script manager it points to, and the GUI goes after
    // both. The global context and world come back last, so that the next test finds them as they
    // were.
    ~PlayInBattle() override
    {
        m_saves->SetHost(nullptr);
        m_screens.SetGameActor(nullptr);
        m_game.reset();
        m_lua.reset();
        QelGui::GuiSystem::DestroyInstance();
        GetBattleContext() = m_previousContext;
        SetCurrentWorld(m_previousWorld);
    }
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so missing demo data gives
        // this one message.
        ASSERT_NE(m_sheets.GetGameDesignData(), nullptr) << "build the DemoData target";
        CGameActor::Services services;
        services.world = &m_world;
        services.sheets = &m_sheets;
        services.gui.controls = &m_controls;
        services.saves = m_saves.get();
        services.scripts = m_lua.get();
        services.texts = &m_texts;
        services.controls = &m_controls;
        services.gameCamera = &m_camera;
        // Loading has nothing to wait for here, so its phases can follow one another without a
        // background task.
        services.loadingFinished = []() { return true; };
        // A derived fixture may have made the statistics in its constructor. Otherwise the game
        // runs with none.
        services.statistics = m_statistics != nullptr ? &m_statistics->Get() : nullptr;
        m_game = std::make_unique<CGameActor>(std::move(services));
        m_game->Init();
        // The battle camera's view goes through the links into the game camera, which the tests
        // use to turn world points into pixels and back.
        m_game->GetCamera()->SetViewSink(&m_links);
        m_host = std::make_unique<CGameSaveHost>(*m_game);
        m_saves->SetHost(m_host.get());
        m_screens.SetGameActor(m_game.get());
        // The fog manager belongs to the game actor, so it can enter the context only after the
        // actor is initialised.
        GetBattleContext().fow = m_game->GetFowManager();
        MoveMouse(WIDTH / 2, HEIGHT / 2);  // away from the scrolling edges
    }

    // The map's own set-up is filled in first, then warband 1 is overwritten with the enemy under
    // AI control. Warband 0 is the one the tests play.
    BattleInit MapInit(const char* map, const char* enemy)
    {
        BattleInit init;
        CStateGameCampaignScenario::FillBattleInitInfos(init, m_sheets.GetOrLoadMap(map), 2, &m_sheets);
        init.warbands[1].Set(1, ControllerType::AI, enemy);
        return init;
    }
    // One frame of the game: the fixed step when one is due, then the frame's updates, the GUI and the camera's
    // pose as the draw traversal takes it.
    void Frame()
    {
        // From 0 the first frame brings the count to 25 and runs no step, the second brings it to
        // 50, steps once and returns it to 0. One check is enough because a frame is shorter than
        // a step.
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
        TestSupport::RunGuiFrames(*m_gui, 1, FRAME_MS);
        // Nothing is drawn, so the visitor is run by hand. Without it the conversions between
        // screen and world would work with an old camera pose.
        m_camera.GetVisitor()->VisitCamera(m_camera.GetCamera());
    }
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            Frame();
    }
    // Null whenever another screen is current, such as the loading screen or the in-game menu.
    CStateGuiPlay* PlayScreen() const { return dynamic_cast<CStateGuiPlay*>(m_game->GetGui()->GetCurrentState()); }
    // The battle started as the loading button starts it: the loading state's phases in order, then the button.
    void LoadAndPlay(const BattleInit& init)
    {
        m_game->RequestLevelLoad(init, true);
        auto* loading = dynamic_cast<CStateGameLoading*>(m_game->GetCurrentState());
        ASSERT_NE(loading, nullptr);
        // Holds the first phase and then each change, so a phase that lasts many frames is listed
        // once. A step backwards would break the sorted order that is checked below.
        std::vector<std::int32_t> phases{loading->GetPhase()};
        // Bounded to 80 frames, which is 2 seconds of game time, so a loading that hangs fails the
        // test and does not block it.
        for (int frame = 0; frame < 80 && loading->GetPhase() != CStateGameLoading::PHASE_DONE; ++frame)
        {
            Frame();
            if (loading->GetPhase() != phases.back())
                phases.push_back(loading->GetPhase());
        }
        ASSERT_EQ(phases.back(), CStateGameLoading::PHASE_DONE);
        EXPECT_TRUE(std::is_sorted(phases.begin(), phases.end())) << "the phases go forward";
        ASSERT_NE(m_game->GetBattle(), nullptr);
        // The battle exists once loading is done, but the fight has to wait for the button.
        EXPECT_EQ(dynamic_cast<CStateBattleFight*>(m_game->GetBattle()->GetCurrentState()), nullptr);
        auto* screen = dynamic_cast<CStateGuiLoading*>(m_game->GetGui()->GetCurrentState());
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(screen->GetLoadingButton(), nullptr);
        ClickObject(*screen->GetLoadingButton());
        ASSERT_TRUE(IsPlayStateCurrent(*m_game));
        EXPECT_NE(dynamic_cast<CStateBattleFight*>(m_game->GetBattle()->GetCurrentState()), nullptr);
        // Two frames always contain one fixed step, whatever the count stood at before.
        Frames(2);
        ASSERT_NE(PlayScreen(), nullptr);
        m_play = PlayScreen();
    }
    // The battle of the set-up on its level, started as a menu's button starts one, in the play state.
    void StartOnLevel(const BattleInit& init)
    {
        // Skips the loading state: the level is loaded directly, the set-up is handed over, and
        // the requested start is carried out by the two game steps that follow.
        m_world.LoadLevel(GetBattleLevelPath(m_world, init));
        m_game->GetSetUp() = init;
        m_game->RequestBattleStart();
        m_game->Step(FIXED_STEP);
        m_game->Step(FIXED_STEP);
        ASSERT_NE(m_game->GetBattle(), nullptr);
        ASSERT_TRUE(IsPlayStateCurrent(*m_game));
        // Read before any frame runs, since the GUI updates ease the fade away.
        m_fadeAtEnter = m_game->GetGui()->GetFadeObject()->m_alpha;
        Frames(2);
        m_play = PlayScreen();
        ASSERT_NE(m_play, nullptr);
    }

    // Keeps the position in the shared mouse state and sends the move at once. The event is
    // returned so that a press or release can be sent from the same place.
    CMouseEvent MoveMouse(std::int32_t x, std::int32_t y)
    {
        m_mouse.m_axes[CMouseState::AXIS_X].m_absolute = x;
        m_mouse.m_axes[CMouseState::AXIS_Y].m_absolute = y;
        CMouseEvent event(nullptr, &m_mouse);
        m_controls.MouseMoved(event);
        return event;
    }
    void Press(std::int32_t x, std::int32_t y, std::uint32_t button)
    {
        // Button 0 is the left one and button 1 the right one throughout these tests.
        m_controls.MouseButtonPressed(MoveMouse(x, y), button);
    }
    void Release(std::int32_t x, std::int32_t y, std::uint32_t button)
    {
        m_controls.MouseButtonReleased(MoveMouse(x, y), button);
    }
    // A drag in a few moves, each followed by a frame, as a hand makes it.
    void Drag(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t button)
    {
        Press(x0, y0, button);
        for (int part = 1; part <= 4; ++part)
        {
            // Multiplying before dividing makes the fourth move land exactly on the end. From 0 to
            // 90 the stops are 22, 45, 67 and 90.
            MoveMouse(x0 + (x1 - x0) * part / 4, y0 + (y1 - y0) * part / 4);
            Frame();
        }
        Release(x1, y1, button);
    }
    void ClickObject(QelGui::BaseObj& object)
    {
        // The click goes to the middle of the object's clip on the screen, worked out before the
        // GUI frame runs.
        const Math::ScreenRect& rect = object.GetScreenClip();
        const auto x = static_cast<std::int32_t>((rect.left + rect.right) / 2);
        const auto y = static_cast<std::int32_t>((rect.top + rect.bottom) / 2);
        MoveMouse(x, y);
        TestSupport::RunGuiFrames(*m_gui, 1, FRAME_MS);  // the GUI finds the object under the pointer
        Press(x, y, 0);
        Release(x, y, 0);
    }
    void Key(std::uint32_t code, std::uint32_t modifiers = 0)
    {
        // No frame passes between the press and the release, so what a test sees right after the
        // call was done by the key handlers themselves.
        m_controls.KeyPressed(CKeyEvent(nullptr, code, 0, modifiers));
        m_controls.KeyReleased(CKeyEvent(nullptr, code, 0, modifiers));
    }

    // Where the point shows on the screen.
    Pixel ToScreen(const Math::LocalVector3& point) const
    {
        Pixel pixel;
        m_camera.WorldToScreen(Math::FixedVector3::FromLocal(point), pixel.x, pixel.y);
        return pixel;
    }
    Math::LocalVector3 Ground(float x, float y) const
    {
        Math::LocalVector3 hit;
        // A ray that misses the level records a failure with its pixel, and the test goes on.
        EXPECT_TRUE(m_world.GetLevel()->PickRay(m_camera.ScreenToWorldRay(x, y), hit)) << x << "," << y;
        return hit;
    }
    // The battle camera glides to look at the point (bounded).
    void LookAt(const Math::LocalVector3& point)
    {
        PlayScreenTestSupport::LookAt(*m_game, point, [this] { Frame(); });
    }
    std::vector<CActorUnit*> Units(std::int32_t warband) const
    {
        // A copy of the list at this moment. Units that join or leave the field later do not
        // change a vector a test already holds.
        std::vector<CActorUnit*> units;
        const auto& list = m_game->GetBattle()->GetWarband(warband)->GetActiveUnits();
        for (std::uint32_t i = 0; i < list.Count(); ++i)
            units.push_back(list.At(i));
        return units;
    }
    static Math::LocalVector3 Centre(const std::vector<CActorUnit*>& units)
    {
        Math::LocalVector3 sum{0.0f, 0.0f, 0.0f};
        for (const CActorUnit* unit : units)
        {
            // Each share is divided before it is added, so an empty vector gives the zero point
            // and no division by zero.
            sum.x += unit->GetPosition().x / static_cast<float>(units.size());
            sum.y += unit->GetPosition().y / static_cast<float>(units.size());
            sum.z += unit->GetPosition().z / static_cast<float>(units.size());
        }
        return sum;
    }
    void Run(const std::string& chunk)
    {
        // Turns an error in a test's own chunk into a test failure with the Lua text.
        struct Errors : LuaErrorHandler
        {
            void OnLuaError(const char* text) override { ADD_FAILURE() << text; }
        } errors;
        ASSERT_TRUE(m_lua->LoadBuffer(chunk.c_str(), &errors)) << chunk;
    }
    std::string Global(const char* name)
    {
        std::string value;
        m_lua->GetGlobalString(name, value);
        return value;
    }
    std::string LuaLog() const { return TestSupport::TempFolder::ReadFile(m_user / "Lua.log"); }
    std::string SaveFile(const std::string& name) const
    {
        return m_user / ("Profiles/Default/Saves/" + name + ".save");
    }

    // Members are destroyed in reverse order, so the services further down may point to those
    // above them.
    TestSupport::ScopedWorkingFolder m_cwd;
    TestSupport::TempFolder m_user;
    CWorld* m_previousWorld;
    BattleContext m_previousContext;
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    CWorld m_world;
    CGameCamera m_camera;
    CGameCameraLinks m_links;
    QelGui::GuiSystem* m_gui = nullptr;
    CGameControls m_controls{false};
    CMouseState m_mouse;
    std::unique_ptr<CSaveManager> m_saves;
    CGameScreens m_screens;
    std::unique_ptr<TestSupport::LocalStatistics> m_statistics;  // [opt] made before SetUp
    std::unique_ptr<CLuaManager> m_lua;
    std::unique_ptr<CGameActor> m_game;
    std::unique_ptr<CGameSaveHost> m_host;
    CStateGuiPlay* m_play = nullptr;
    std::uint32_t m_elapsed = 0;
    float m_fadeAtEnter = 0.0f;
};

// Declared ahead because the waiting function below uses it.
float HorizontalDistance(const Math::LocalVector3& a, const Math::LocalVector3& b);

// Frames until every unit heads for a destination within reach of the point and stands idle there; bounded
// (the orders start at a later turn).
bool WaitForMovesTo(const std::vector<CActorUnit*>& units, const Math::LocalVector3& point, float reach,
                    const std::function<void()>& frame)
{
    // With the 25 ms frames of the fixture the limit is 20 seconds of game time, or 400 steps.
    for (int i = 0; i < 800; ++i)
    {
        frame();
        if (std::all_of(units.begin(), units.end(),
                [&](const CActorUnit* unit)
                {
                    // Being idle is not enough: a unit whose order has not begun yet is idle as
                    // well, but still has its former destination. The reach leaves room for the
                    // places of a formation around the point.
                    return unit->GetMoveComponent()->IsIdle() &&
                           HorizontalDistance(unit->GetMoveComponent()->GetDestination(), point) < reach;
                }))
            return true;
    }
    return false;
}

float HorizontalDistance(const Math::LocalVector3& a, const Math::LocalVector3& b)
{
    // Height is left out, so a slope between the two points does not count.
    return std::hypot(a.x - b.x, a.y - b.y);
}

// The newcomer's first battle with the mouse: the square selects four of the company, a click on the ground sends
// them there, a right drag lines them up across it at its start, a right click on an enemy sends them at it.
TEST_F(PlayInBattle, OnTheFirstMapTheSquareSelectsFourTheGroundMovesThemARightDragLinesThemUpAndAnEnemyIsAttacked)
{
    LoadAndPlay(MapInit("Map_Camp01_Ashford", "CAMP_Enemy_Map1.warband"));
    // The wrappers keep the demo scripts' own functions as locals, note what they were given in
    // globals the test can read, and then call the originals. The game therefore behaves as before
    // while the test listens.
    Run("local keep, order = OnSelectAllies, OnClickGround\n"
        "function OnSelectAllies(units)\n"
        "  local indices = {}\n"
        "  for i, unit in ipairs(units) do indices[i] = unit:GetUnitIndex() end\n"
        "  selected = table.concat(indices, ',') keep(units)\n"
        "end\n"
        "function OnClickGround(...) groundArgs = select('#', ...) order(...) end\n"
        "local enter = OnUnitMouseEnter\n"
        "function OnUnitMouseEnter(...) enters = (enters or 0) + 1 enter(...) end\n");
    // A fifth unit of the company called from the reserve beside the four on the field.
    CActorWarband& company = *m_game->GetBattle()->GetWarband(0);
    // The selection takes four units, so a fifth is needed to show that one inside the square is
    // left out.
    ASSERT_EQ(Units(0).size(), 4u);
    ASSERT_GT(company.GetReinforcements().Count(), 0u);
    const Math::LocalVector3 middle = Centre(Units(0));
    company.AddReinforcementToField(company.GetReinforcements().At(0), {middle.x + 1.5f, middle.y + 1.5f, middle.z});
    Frames(4);
    std::vector<CActorUnit*> own = Units(0);
    ASSERT_EQ(own.size(), 5u);
    // The camera has to stand still over the company before the corners of the square are worked
    // out in pixels.
    LookAt(Centre(own));

    // The square around every unit of the company.
    float left = static_cast<float>(WIDTH), right = 0.0f, top = static_cast<float>(HEIGHT), bottom = 0.0f;
    // The limits start at the opposite edges of the screen, so the first unit sets all four of
    // them.
    for (const CActorUnit* unit : own)
    {
        const Pixel pixel = ToScreen(unit->GetPosition());
        left = std::min(left, pixel.x);
        right = std::max(right, pixel.x);
        top = std::min(top, pixel.y);
        bottom = std::max(bottom, pixel.y);
    }
    // The square reaches 40 pixels beyond the outermost units, so a margin of 60 keeps its corners
    // at least 20 pixels inside the screen, away from the edges that scroll the camera.
    ASSERT_GT(left, 60.0f);
    ASSERT_LT(right, WIDTH - 60.0f);
    ASSERT_GT(top, 60.0f);
    ASSERT_LT(bottom, HEIGHT - 60.0f);
    std::vector<std::string> hover;
    // Each change of highlight is noted as the unit's index with a sign, such as "3+" for on and
    // "3-" for off.
    m_play->SetHoverDisplay([&hover](CActorUnit& unit, bool on, bool)
        { hover.push_back(std::to_string(unit.GetIndex()) + (on ? "+" : "-")); });
    const auto x0 = static_cast<std::int32_t>(left) - 40, y0 = static_cast<std::int32_t>(top) - 40;
    const auto x1 = static_cast<std::int32_t>(right) + 40, y1 = static_cast<std::int32_t>(bottom) + 40;
    Drag(x0, y0, x1, y1, 0);
    // The first four of the company's list on the field.
    std::vector<CActorUnit*> selected;
    // Built in the same form as the script's text, such as "0,1,2,3". The order is that of the
    // company's list, not that of the places on the screen.
    std::string expected;
    for (std::uint32_t i = 0; i < company.GetUnits().Count() && selected.size() < 4; ++i)
    {
        CActorUnit* unit = company.GetUnits().At(i);
        // The list can hold empty places and units still in reserve, and neither counts towards
        // the four.
        if (unit != nullptr && std::find(own.begin(), own.end(), unit) != own.end())
        {
            selected.push_back(unit);
            expected += (expected.empty() ? "" : ",") + std::to_string(unit->GetIndex());
        }
    }
    EXPECT_EQ(Global("selected"), expected);
    // Every unit inside was highlighted while the square grew, and every one is switched off at the end.
    for (const CActorUnit* unit : own)
    {
        const std::string on = std::to_string(unit->GetIndex()) + "+";
        EXPECT_NE(std::find(hover.begin(), hover.end(), on), hover.end()) << on;
    }
    // Guards the loop below: with fewer entries than units the unsigned subtraction would wrap
    // round to a huge start index.
    ASSERT_GE(hover.size(), own.size());
    for (std::size_t i = hover.size() - own.size(); i < hover.size(); ++i)
        EXPECT_EQ(hover[i].back(), '-') << hover[i];

    // A left click on the ground beside them.
    const Pixel spot = ToScreen({Centre(own).x + 6.0f, Centre(own).y, Centre(own).z});
    // The goal is read back from the pixel that is clicked, since the ground there need not be at
    // the height of the company's centre.
    const Math::LocalVector3 goal = Ground(spot.x, spot.y);
    Press(static_cast<std::int32_t>(spot.x), static_cast<std::int32_t>(spot.y), 0);
    Release(static_cast<std::int32_t>(spot.x), static_cast<std::int32_t>(spot.y), 0);
    // A plain click hands the script four arguments. The drag further down adds two for the
    // direction, which makes six.
    EXPECT_EQ(Global("groundArgs"), "4");
    ASSERT_TRUE(WaitForMovesTo(selected, goal, 2.5f, [this] { Frame(); }));
    // Being idle near the goal could also mean giving up on the way, so each unit has to stand on
    // its own destination.
    for (const CActorUnit* unit : selected)
        EXPECT_LT(HorizontalDistance(unit->GetPosition(), unit->GetMoveComponent()->GetDestination()), 0.1f);

    // A right drag: the rotation starts 10 pixels across, where the line will stand.
    LookAt(Centre(selected));
    const Pixel start = ToScreen(Centre(selected));
    // Starts 80 pixels below the centre of the units, so the press falls on the ground in front of
    // them.
    const auto sx = static_cast<std::int32_t>(start.x), sy = static_cast<std::int32_t>(start.y) + 80;
    Press(sx, sy, 1);
    MoveMouse(sx + 10, sy);
    Frame();
    ASSERT_TRUE(m_play->IsRotating());
    // The anchor is taken where the rotation began, not where the button went down, because the
    // line is measured from there.
    const Math::LocalVector3 anchor = Ground(static_cast<float>(sx + 10), static_cast<float>(sy));
    MoveMouse(sx + 150, sy);
    Frame();
    const Math::LocalVector3 end = Ground(static_cast<float>(sx + 150), static_cast<float>(sy));
    Release(sx + 150, sy, 1);
    EXPECT_EQ(Global("groundArgs"), "6") << "the point, the button and the direction";
    const float length = HorizontalDistance(anchor, end);
    // The length divides the direction below, so a drag of almost no distance on the ground has to
    // stop the test.
    ASSERT_GT(length, 0.3f);
    const float dx = (end.x - anchor.x) / length, dy = (end.y - anchor.y) / length;
    ASSERT_TRUE(WaitForMovesTo(selected, anchor, 2.5f, [this] { Frame(); }));
    for (const CActorUnit* unit : selected)
    {
        const Math::LocalVector3& destination = unit->GetMoveComponent()->GetDestination();
        EXPECT_LT(HorizontalDistance(unit->GetPosition(), destination), 0.1f);
        // On the line across the direction through the anchor, within the line's length.
        const float along = (destination.x - anchor.x) * dx + (destination.y - anchor.y) * dy;
        // The dot product measures how far a destination lies along the drag, and it is zero on
        // the line across it. With a direction of (1, 0) and the anchor at (10, 5), a destination
        // at (10.1, 7) gives 0.1 and passes, while (11, 5) gives 1 and fails.
        EXPECT_NEAR(along, 0.0f, 0.2f);
    }

    // An enemy brought beside them, seen and hovered, then clicked with the right button.
    CActorUnit* enemy = Units(1).at(0);
    const Math::LocalVector3 beside{Centre(selected).x - 4.0f, Centre(selected).y, 0.0f};
    // The enemy is set on the ground's height at the new place, which is 4 units to one side of
    // the selected units.
    enemy->SetPosition({beside.x, beside.y, m_world.GetLevel()->GetHeight(beside, 1.0f)}, true);
    // Eight frames hold four steps, which gives the fog and the units time to take in the new
    // position before the pointer looks for the enemy.
    Frames(8);
    LookAt(enemy->GetPosition());
    // Made just before the click, so the commands found in it come from this order and not from
    // the moves above.
    CEventLog history("");
    // Half the enemy's height above its feet, so that the pointer meets the body and not the
    // ground around it.
    const Math::LocalVector3 chest{enemy->GetPosition().x, enemy->GetPosition().y,
        enemy->GetPosition().z + enemy->GetHeight() * 0.5f};
    const Pixel aim = ToScreen(chest);
    Run("enters = 0");
    MoveMouse(static_cast<std::int32_t>(aim.x), static_cast<std::int32_t>(aim.y));
    ASSERT_EQ(m_play->GetHoveredUnit(), enemy);
    // One pixel to the side is still over the same enemy, and the script must not be told again
    // that the pointer has entered it.
    MoveMouse(static_cast<std::int32_t>(aim.x) + 1, static_cast<std::int32_t>(aim.y));
    EXPECT_EQ(m_play->GetHoveredUnit(), enemy);
    EXPECT_EQ(Global("enters"), "1") << "two moves over the enemy enter it once";
    Press(static_cast<std::int32_t>(aim.x) + 1, static_cast<std::int32_t>(aim.y), 1);
    Release(static_cast<std::int32_t>(aim.x) + 1, static_cast<std::int32_t>(aim.y), 1);
    std::vector<const CActorUnit*> attackers;
    for (int frame = 0; frame < 200 && attackers.size() < selected.size(); ++frame)
    {
        Frame();
        // The whole log is read again in each frame, so the list is rebuilt from nothing and holds
        // each unit at most once.
        attackers.clear();
        for (std::int32_t i = 0; i < history.Num(); ++i)
        {
            const auto* command = dynamic_cast<const CEventCommand*>(history.At(i));
            char text[160] = {};
            // The comma belongs to the searched text: without it, type 10 or 12 would match as
            // well.
            if (command == nullptr || command->Describe(text, sizeof(text)) <= 0 ||
                std::string(text).find("command type 1,") == std::string::npos)
                continue;
            for (const CActorUnit* unit : selected)
                if (command->m_unit == unit && std::find(attackers.begin(), attackers.end(), unit) == attackers.end())
                    attackers.push_back(unit);
        }
    }
    EXPECT_EQ(attackers.size(), selected.size());

    // A square around the enemy alone selects nobody, and so does one of no height across the company.
    Run("selected = 'none'");
    const Pixel foe = ToScreen(enemy->GetPosition());
    Drag(static_cast<std::int32_t>(foe.x) - 15, static_cast<std::int32_t>(foe.y) - 15,
         static_cast<std::int32_t>(foe.x) + 15, static_cast<std::int32_t>(foe.y) + 15, 0);
    EXPECT_EQ(Global("selected"), "none");
    const Pixel across = ToScreen(Centre(selected));
    const auto cx = static_cast<std::int32_t>(across.x), cy = static_cast<std::int32_t>(across.y);
    // The square first grows to a height of 60 pixels, so that selecting has really begun, and
    // then ends on the height it started from, which leaves it with no area.
    Press(cx - 150, cy, 0);
    MoveMouse(cx, cy + 60);
    ASSERT_TRUE(m_play->IsSelecting());
    MoveMouse(cx + 150, cy);
    Release(cx + 150, cy, 0);
    EXPECT_EQ(Global("selected"), "none");
    EXPECT_EQ(LuaLog().find("error"), std::string::npos) << LuaLog();
}

// The third campaign map is a scenario battle: F5 writes the quick save without the script's key hook, F9 loads it
// back through the battle start; the new battle's screen starts behind an opaque fade, the restored one not.
TEST_F(PlayInBattle, F5InAScenarioBattleWritesTheQuickSaveWithoutTheHookAndF9PlaysItAgain)
{
    StartOnLevel(MapInit("Map_Camp03_Sunkenkeep", "CAMP_Enemy_Map3.warband"));
    ASSERT_TRUE(m_game->GetBattle()->IsScenarioBattle());
    EXPECT_EQ(m_fadeAtEnter, 1.0f) << "a new battle starts behind the fade";
    // This time the script's function is replaced and not wrapped, so any key that reaches the
    // hook leaves a trace in the global.
    Run("keys = '' function OnKeyReleased(key) keys = keys .. key .. ';' end");
    Key(CStateGuiPlay::KEY_F5);
    EXPECT_EQ(Global("keys"), "");
    ASSERT_TRUE(fs::exists(SaveFile("QuickSave")));
    EXPECT_NE(m_saves->OpenSave("QuickSave"), nullptr);
    const auto message = [this] {
        auto* label = dynamic_cast<QelGui::LabelObj*>(m_gui->FindObject("DrawnObjRoot/IGLayout/Selection/Message"));
        // A missing label or one without text gives "(none)", which can be taken neither for a
        // cleared message nor for the saved one. The label is looked up on each call, because the
        // restored battle gets a new screen.
        return label != nullptr && label->GetText() != nullptr ? std::string(label->GetText()) : "(none)";
    };
    // The event's text: the "saved" text (this fixture loads no translations) and the save's name.
    const auto saidSaved = [&] { return message().ends_with(" (QuickSave)"); };
    EXPECT_TRUE(saidSaved()) << message();

    Frames(60);  // the fade eases away
    Key(CStateGuiPlay::KEY_F9);
    EXPECT_EQ(Global("keys"), "");
    // F9 only places the request and the opened save. The battle is replaced in the steps that
    // follow.
    ASSERT_TRUE(m_game->IsBattleStartRequested());
    ASSERT_NE(m_game->GetPendingSave(), nullptr);
    EXPECT_EQ(m_game->GetPendingSave()->GetSaveName(), "QuickSave");
    // Waits at most four steps for both conditions, and allows for a moment with no battle at all.
    // Only the game actor is stepped, so no GUI frame can ease the fade before it is checked.
    for (int step = 0; step < 4 && !(m_game->GetBattle() != nullptr && m_game->GetBattle()->IsRestoredFromSave() &&
                                       IsPlayStateCurrent(*m_game));
         ++step)
        m_game->Step(FIXED_STEP);
    ASSERT_NE(m_game->GetBattle(), nullptr);
    EXPECT_TRUE(m_game->GetBattle()->IsRestoredFromSave());
    ASSERT_TRUE(IsPlayStateCurrent(*m_game));
    EXPECT_LT(m_game->GetGui()->GetFadeObject()->m_alpha, 1.0f) << "a restored battle is not faded in again";
    // The restored battle's screen says it again, once.
    Frames(2);
    // The message has to be empty here, or the text left from the first save would satisfy the
    // check after the second.
    EXPECT_EQ(message(), "");
    Key(CStateGuiPlay::KEY_F5);
    EXPECT_TRUE(saidSaved()) << message();
    EXPECT_EQ(LuaLog().find("error"), std::string::npos) << LuaLog();
}

// The game's statistics over a local store.
class PlayInBattleCounted : public PlayInBattle
{
protected:
    // The constructor is the right place, since SetUp hands the statistics to the game actor and
    // would find none if they were made later.
    PlayInBattleCounted() { m_statistics = std::make_unique<TestSupport::LocalStatistics>(); }
};

// F5 and F9 raise the statistics the current map names, by one each, after the save or the load; a map naming
// none raises nothing.
TEST_F(PlayInBattleCounted, QuickSavesAndLoadsRaiseTheStatisticsTheMapNames)
{
    using TestSupport::LocalStatistics;
    DataSheet_Map* keep = m_sheets.GetOrLoadMap("Map_Camp03_Sunkenkeep");
    ASSERT_NE(keep, nullptr);
    // The names come from the demo data. If they change there, the test stops here and does not
    // count the wrong statistics.
    ASSERT_STREQ(keep->GetQuickSaveStat(), "ID_QUICK_SAVE");
    ASSERT_STREQ(keep->GetQuickLoadStat(), "ID_QUICK_LOAD");
    StartOnLevel(MapInit("Map_Camp03_Sunkenkeep", "CAMP_Enemy_Map3.warband"));
    Key(CStateGuiPlay::KEY_F5);
    EXPECT_EQ(LocalStatistics::IntStat("ID_QUICK_SAVE"), 1);
    EXPECT_EQ(LocalStatistics::IntStat("ID_QUICK_LOAD"), 0);
    Key(CStateGuiPlay::KEY_F9);
    ASSERT_TRUE(m_game->IsBattleStartRequested());
    // Loading leaves the save count alone, just as saving left the load count at 0 above.
    EXPECT_EQ(LocalStatistics::IntStat("ID_QUICK_SAVE"), 1);
    EXPECT_EQ(LocalStatistics::IntStat("ID_QUICK_LOAD"), 1);
    for (int step = 0; step < 4 && !(m_game->GetBattle() != nullptr && m_game->GetBattle()->IsRestoredFromSave() &&
                                       IsPlayStateCurrent(*m_game));
         ++step)
        m_game->Step(FIXED_STEP);
    ASSERT_TRUE(IsPlayStateCurrent(*m_game));
    Frames(2);
    // The restored battle has to use the very same map sheet, or the edits below would not reach
    // it.
    ASSERT_EQ(m_game->GetSetUp().map, keep);

    // Without names (empty, or left out), nothing is raised.
    keep->m_quickSaveStat = std::make_unique<char[]>(1);
    // Both forms of no name are covered: the save name is an empty string and the load name a null
    // pointer.
    keep->m_quickLoadStat.reset();
    Key(CStateGuiPlay::KEY_F5);
    Key(CStateGuiPlay::KEY_F9);
    // The load still goes ahead, so the unchanged counts below show a missing name and not a key
    // without effect.
    ASSERT_TRUE(m_game->IsBattleStartRequested());
    EXPECT_EQ(LocalStatistics::IntStat("ID_QUICK_SAVE"), 1);
    EXPECT_EQ(LocalStatistics::IntStat("ID_QUICK_LOAD"), 1);
}

// The second campaign map has no scenario whose messages would take the play screen's place.
constexpr const char* PLAIN_MAP = "Map_Camp02_Gatehold";

// The cheats of the play screen: with the game actor's cheat flag and outside a network game only.
struct DebugKeyCase
{
    const char* name;
    std::uint32_t key;
    std::uint32_t modifiers;
};
constexpr std::uint32_t ALT = CKeyEvent::MODIFIER_ALT;

// Runs every key in three modes and compares its effect with what the mode allows. A key that
// works in a mode that should block it fails just as one that does nothing where it should work.
TEST_F(PlayInBattle, TheDebugKeysWorkWithTheCheatFlagAndOutsideANetworkGameOnly)
{
    StartOnLevel(MapInit(PLAIN_MAP, "CAMP_Enemy_Map2.warband"));
    CActorUnit* own = Units(0).at(0);
    CActorUnit* enemy = Units(1).at(0);
    DataSheet_WarBand* sheet = m_game->GetBattle()->GetWarband(0)->GetSheet();
    ASSERT_NE(sheet, nullptr);
    QelGui::BaseObj* root = m_gui->GetRegistry()->GetRoot(QelGui::ObjectRegistry::DRAWN_ROOT);
    CFowInfo& fow = m_world.GetFowInfo();
    // The point at (320, 540), in the lower left of the screen, is where the teleport is aimed.
    const Pixel spot{WIDTH * 0.25f, HEIGHT * 0.75f};

    // Each case: what it sets up, the key, and whether its effect shows.
    struct Case
    {
        DebugKeyCase key;
        // Puts the game into a state where the effect is absent, so that the check afterwards can
        // only be true if the key did it.
        std::function<void()> prepare;
        std::function<bool()> done;
    };
    // The cases capture these by reference: the preparation stores the value before the key, and
    // the check compares with it.
    std::int32_t books = 0;
    bool vulnerable = false;
    // The letter codes follow one another from KEY_A, so adding 7 gives H and adding 9 gives J.
    // The cases share the two units and the screen, so their order counts.
    const Case cases[] = {
        {{"H heals", KeyCodes::KEY_A + 7, 0}, [&] { own->SetLife(1.0f); },
         [&] { return own->GetLife() == own->GetMaxLife(); }},
        {{"J restores", KeyCodes::KEY_A + 9, 0},
         [&] { own->SpendStamina(own->GetStamina()); },
         [&] { return own->GetStamina() == own->GetMaxStamina() && own->GetMana() == own->GetMaxMana(); }},
        {{"N toggles the vulnerable flag", KeyCodes::KEY_A + 13, 0}, [&] { vulnerable = own->IsTakingDamage(); },
         [&] { return own->IsTakingDamage() != vulnerable; }},
        {{"P adds runes", KeyCodes::KEY_A + 15, 0},
         [&]
         {
             m_play->SetHoveredUnit(own);
             books = sheet->m_armorBook;
         },
         [&] { return sheet->m_armorBook == books + 1; }},
        {{"Alt W toggles the fog", KeyCodes::KEY_W, ALT}, [&] { fow.disabled = 0; },
         [&] { return fow.disabled == 2; }},
        {{"W alone does nothing", KeyCodes::KEY_W, 0}, [&] { fow.disabled = 0; }, [&] { return fow.disabled == 2; }},
        {{"Alt X hides the interface", KeyCodes::KEY_A + 23, ALT}, [&] { root->m_visible = true; },
         [&] { return !root->m_visible; }},
        {{"M teleports the selected unit", KeyCodes::KEY_M, 0},
         [&]
         {
             SetScriptGlobalUnit(*m_lua, "mine", own);
             Run("IGUnit.pSelected = mine");
             MoveMouse(static_cast<std::int32_t>(spot.x), static_cast<std::int32_t>(spot.y));
             // The unit has to start more than 2 away from the aim, since ending within 0.5 of it
             // is taken as proof of the teleport.
             ASSERT_GT(HorizontalDistance(own->GetPosition(), Ground(spot.x, spot.y)), 2.0f);
         },
         [&] { return HorizontalDistance(own->GetPosition(), Ground(spot.x, spot.y)) < 0.5f; }},
        {{"Alt F frees the camera", KeyCodes::KEY_A + 5, ALT}, [] {},
         [&] { return m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_EDITOR); }},
        // Last: the enemy is gone after it.
        {{"K kills the hovered enemy", KeyCodes::KEY_A + 10, 0}, [&] { m_play->SetHoveredUnit(enemy); },
         [&]
         {
             Frames(2);  // the fall into agony comes with the next step
             return enemy->IsDead() || enemy->IsInAgony();
         }},
    };
    NetworkGameFlag network;
    struct Mode
    {
        const char* name;
        bool cheat;
        IBattleNetwork* network;
        bool works;
    };
    // The mode without the flag has to come first, because the loop only ever switches the cheats
    // on.
    const Mode modes[] = {{"without the cheat flag", false, nullptr, false},
        {"in a network game", true, &network, false}, {"with the cheat flag", true, nullptr, true}};
    IBattleNetwork* const previous = GetBattleContext().network;
    // M is the default "MiniMap" key too, whose large map would take the play screen's place: unbound here.
    struct Unbound
    {
        // Puts the key binding back when the test ends, even when a fatal assertion leaves it
        // early, since the configuration is shared with other tests. The reference is declared
        // before the copy, which is read through it.
        KeyBinding& binding;
        const KeyBinding saved = binding;
        ~Unbound() { binding = saved; }
    } unbound{CGameConfig::Get().m_keys[CStateGuiMaxiMap::MINI_MAP_KEY]};
    unbound.binding.code = KeyBinding::CODE_NONE;
    for (const Mode& mode : modes)
    {
        if (mode.cheat)
            m_game->SetCheat();
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(mode.name) + ": " + c.key.name);
            // The case that frees the camera leaves it in another state, so each case begins by
            // going back to the battle camera if needed.
            if (!m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_BATTLE))
                ChangeStateToCameraBattle(*m_game);
            c.prepare();
            // The network is present only while the key is handled. The preparation and the check
            // use the normal context.
            GetBattleContext().network = mode.network;
            Key(c.key.key, c.key.modifiers);
            GetBattleContext().network = previous;
            // The fog key without Alt is expected to fail in all three modes, which shows that the
            // modifier is required.
            const bool works = mode.works && std::string(c.key.name) != "W alone does nothing";
            EXPECT_EQ(c.done(), works);
            // Fatal, because the later cases go on using this screen through the stored pointer.
            ASSERT_EQ(PlayScreen(), m_play);
        }
    }
}

// The teleport key with a selection that is no unit: nothing moves and nothing raises.
TEST_F(PlayInBattle, TheTeleportKeyWithASelectionThatIsNoUnitDoesNothing)
{
    StartOnLevel(MapInit(PLAIN_MAP, "CAMP_Enemy_Map2.warband"));
    m_game->SetCheat();
    std::vector<Math::LocalVector3> before;
    for (const CActorUnit* unit : Units(0))
        before.push_back(unit->GetPosition());
    // A number, a table with no unit in it, and a table that raises an error as soon as a field is
    // looked up in it.
    for (const char* value : {"5", "{}", "setmetatable({}, {__index = function() error('raised') end})"})
    {
        SCOPED_TRACE(value);
        Run(std::string("IGUnit.pSelected = ") + value);
        Key(KeyCodes::KEY_M);
    }
    // Here the table that holds the selection is itself a number, so even looking up the field
    // cannot work.
    Run("IGUnit = 7");
    Key(KeyCodes::KEY_M);
    const std::vector<CActorUnit*> after = Units(0);
    // No frame has run since the positions were noted, so they have to be exactly equal. Units are
    // matched by their place in the list.
    for (std::size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ(HorizontalDistance(after[i]->GetPosition(), before[i]), 0.0f) << i;
}

TEST_F(PlayInBattle, EscapeOpensTheInGameMenuOutsideANetworkGameOnly)
{
    StartOnLevel(MapInit(PLAIN_MAP, "CAMP_Enemy_Map2.warband"));
    NetworkGameFlag network;
    IBattleNetwork* const previous = GetBattleContext().network;
    // Set only around the key press, so the second press of the same key differs in nothing but
    // the network.
    GetBattleContext().network = &network;
    Key(KeyCodes::KEY_ESCAPE);
    GetBattleContext().network = previous;
    // The same screen object has to be current, not just another play screen.
    EXPECT_EQ(PlayScreen(), m_play) << "a network game keeps the play screen";
    Key(KeyCodes::KEY_ESCAPE);
    EXPECT_TRUE(m_game->GetGui()->IsCurrentKind(CStateGui::KIND_MENU_IN_GAME));
}
}
