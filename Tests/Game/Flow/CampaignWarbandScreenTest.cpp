// The campaign warband page between two maps: its game state and its screen over the demo data, with the demo
// page script or a script that records the hooks the screen calls.
#include "Flow/CStateGameCampaignScenario.h"
#include "Flow/CStateGameCampaignWarband.h"
#include "Flow/CStateGameLoading.h"
#include "Flow/CStateGuiCampaignWarband.h"
#include "Flow/CStateGuiLoading.h"
#include "Flow/CStateGui.h"

#include "Battle/CActorCamera.h"
#include "Battle/CStateCamera.h"
#include "Database/DataSheet_Color.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Rendering/MotionActorDesc.h"
#include "World/CLevel.h"

#include "Game/Flow/DemoScreenFixture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include <vector>

namespace CampaignWarbandScreen
{
using DemoScreens::FIXED_STEP;

// The path is relative to the data folder, as the "Data/..." in the expected log text shows. A
// test that wants another page script writes or removes this file before Start, so that the page
// opened afterwards runs it.
constexpr const char* SCRIPT_FILE = "Script/GuiLua/InitSelectionWarband.lua";
// This is the file behind CStateGameCampaignWarband::DEFAULT_LEVEL, so replacing it changes the
// places seen by OpenScreen and by a briefing whose map opens the page on the default level.
constexpr const char* LEVEL_FILE = "3D/Levels/WarbandMaps/CAMP_Warband_Forest001.layout.xml";

// The hooks the screen calls, each written to "calls" as one line.
constexpr const char* RECORDING_SCRIPT = R"(
calls = {}
local function record(text) calls[#calls + 1] = text end
function FillDataSheetUnit(name) record("Fill " .. name) end
function SelectForcedUnit(index) record("Forced " .. index) end
function UpdateUnitSelection(name, index) record("Select " .. name .. " " .. index) end
function ResetHubPortrait() record("Reset") bIsClicPortrait = false end
)";

// The warband level with the presences given (true for "1") and the slots' XML.
std::string LevelText(const char* presences, const char* slots)
{
    // The scenario node (type 13) is written as a child of another node (type 4), so the screen
    // finds it only by descending into the children and not by reading the top objects alone.
    std::string text = "<Layout><Ground><Heightmap><PathWithName>CAMP_Warband_Forest001.pgm</PathWithName>"
                       "<MaxHeight>32.1</MaxHeight></Heightmap><Width>96</Width><Height>96</Height></Ground><Props>"
                       "<Objects><LevelNode Type=\"4\"><ID>1</ID><Name>Other</Name><Children>"
                       "<LevelNode Type=\"13\"><ID>2</ID><Name>Scenario</Name><UnitPresences>";
    // One element is written per character, so a character's position is the index of the unit it
    // speaks for: in "111110111111" the sixth character is '0', which makes unit 5 absent.
    for (const char* p = presences; *p != '\0'; ++p)
        text += std::string("<Presence>") + (*p == '1' ? "true" : "false") + "</Presence>";
    // The slots go in as they are given, so the caller must pass complete Slot elements. Their
    // order is the slot order that the launch test relies on.
    return text + "</UnitPresences><Slots>" + slots + "</Slots></LevelNode></Children></LevelNode></Objects></Props>"
                  "</Layout>";
}

// There are two ways in. OpenScreen installs the GUI screen alone over a map that the test may
// build itself or leave null, while EnterFromBriefing goes through the game states and so also
// covers the level choice, the camera and the launch. Both need Start to have run first.
class CampaignWarbandScreenTest : public DemoScreens::DemoScreenTest
{
protected:
    // Joins the recorded lines with ';' inside Lua, because only a plain string global is read
    // back. The list is not emptied by this, so a test that wants only the later calls runs "calls
    // = {}" first. With a script that records nothing the result is an empty string.
    std::string Calls()
    {
        Run("callText = table.concat(calls or {}, ';')");
        std::string value;
        m_lua->GetGlobalString("callText", value);
        return value;
    }
    // The screen for the map, as the game state's Enter installs it; null when refused.
    CStateGuiCampaignWarband* OpenScreen(const DataSheet_Map* map)
    {
        // The level comes first because the screen takes the presences and the forced units from
        // the scenario node of the level.
        m_world.LoadLevel(m_world.GetAssetRoot() + CStateGameCampaignWarband::DEFAULT_LEVEL);
        // On refusal the new state is not installed, so its pointer must not be used. The
        // installed screen is fetched from the GUI instead.
        if (!ChangeStateOrDelete(Gui(), new CStateGuiCampaignWarband(map, &m_sheets)))
            return nullptr;
        return GuiState<CStateGuiCampaignWarband>();
    }
    // The warband game state entered from the briefing of the map.
    CStateGameCampaignWarband* EnterFromBriefing(const char* mapName, std::int32_t difficulty)
    {
        // The briefing is left through its own script flag, which is read in a step, so the step
        // after Run makes the change of state. The cast gives null when the map led elsewhere, as
        // the first map does by going straight to loading.
        ChangeStateOrDelete(*m_game, new CStateGameCampaignScenario(m_sheets.GetOrLoadMap(mapName), difficulty));
        Run("bGoToLoading = true");
        m_game->Step(FIXED_STEP);
        return dynamic_cast<CStateGameCampaignWarband*>(m_game->GetCurrentState());
    }
    // A pixel that sees the upright middle of a placement from the warband camera.
    void PointAt(const CStateGuiCampaignWarband& screen, std::uint32_t index)
    {
        // The position is the foot of the unit, so the aim is raised by 0.45 to hit the body
        // instead of the ground. The projection uses the view m_camera has at this moment, so the
        // view must be set before the call.
        const Math::LocalVector3& at = screen.GetPlacement(index).position;
        float x = 0.0f;
        float y = 0.0f;
        m_camera.WorldToScreen(Math::FixedVector3::FromLocal({at.x, at.y, at.z + 0.45f}), x, y);
        MoveMouse(x, y);
    }
    // The record is the one the screen also reads, so a test can change its colour or weapons
    // before opening the screen. An unknown name must be caught by the caller before it uses the
    // result.
    DataSheet_Unit* Unit(const char* name) { return m_sheets.GetDataSheet<DataSheet_Unit>(name); }
};

TEST_F(CampaignWarbandScreenTest, TheBriefingOfAMapWithTheWarbandPageOpensItOnTheDefaultLevelWithTheOfficialWarband)
{
    Start();
    // Held back before the page is entered, so that the first step below runs while loading is
    // still going on and the fade has to wait for it.
    m_loadingFinished = false;
    CStateGameCampaignWarband* state = EnterFromBriefing("Map_Camp02_Gatehold", 2);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->GetDifficulty(), 2);
    // The loaded path has backslashes, while the level constants are written with slashes, so the
    // search text must use the loaded form.
    EXPECT_NE(std::string(m_world.GetLevelPath()).find("WarbandMaps\\CAMP_Warband_Forest001.layout.xml"),
              std::string::npos);
    EXPECT_TRUE(m_game->GetCamera()->IsCurrentKind(CStateCamera::KIND_IDLE));
    // These are the eye and target values that the pointer test sets by hand, so a change to the
    // page's camera must be made in both places.
    EXPECT_NEAR(m_game->GetCamera()->m_eye.y, -38.891f, 1e-4f);
    EXPECT_NEAR(m_game->GetCamera()->m_target.z, 32.533f, 1e-4f);
    auto* screen = GuiState<CStateGuiCampaignWarband>();
    ASSERT_NE(screen, nullptr);
    EXPECT_STREQ(screen->GetWarband()->GetName(), "CAMP_OfficialWarband.warband");
    EXPECT_STREQ(screen->GetLevelPath(), CStateGameCampaignWarband::DEFAULT_LEVEL);
    // The demo level requires the third unit; the first is selected.
    for (std::uint32_t i = 0; i < CStateGuiCampaignWarband::PLACEMENT_COUNT; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(screen->GetPlacement(i).present, i < 6);
        EXPECT_EQ(screen->GetPlacement(i).forced, i == 2);
    }
    EXPECT_EQ(screen->GetSelected(), 0);
    // One listener while the page is open. The tests that leave the page expect zero again, which
    // shows that the screen removes what it added.
    EXPECT_EQ(m_controls.ListenerCount(CStateGuiCampaignWarband::LISTENER_LAYER), 1u);
    // The ground stands under the places (the knoll's top is rounder than the places' steps).
    for (std::uint32_t i = 0; i < 6; ++i)
    {
        const Math::LocalVector3& at = screen->GetPlacement(i).position;
        EXPECT_NEAR(m_world.GetTerrainHeight(at.x, at.y), at.z, 1.3f) << i;
    }

    EXPECT_STREQ(m_host->GetCampaignMapName(), "Map_Camp02_Gatehold") << "a save made here names its map";
    // Starts at a value no case uses, so the check for 2 passes only if the call really writes it.
    std::int32_t difficulty = -1;
    EXPECT_TRUE(m_screens.GetCampaignWarbandDifficulty(difficulty));
    EXPECT_EQ(difficulty, 2);

    m_game->Step(FIXED_STEP);
    EXPECT_FALSE(state->IsFadeStarted()) << "the renderer is still loading";
    m_loadingFinished = true;
    m_game->Step(FIXED_STEP);
    EXPECT_TRUE(state->IsFadeStarted());
    EXPECT_EQ(LuaLog().find("error"), std::string::npos) << LuaLog();
}

// The keep names a warband level of its own, whose squad rules force the first and the sixth unit and leave the
// fifth out; a level that climbs out of the data folder is refused for the default one, with one line.
TEST_F(CampaignWarbandScreenTest, TheKeepsPageLoadsItsOwnLevelAndAClimbingLevelFallsBackToTheDefault)
{
    Start();
    ASSERT_NE(EnterFromBriefing("Map_Camp03_Sunkenkeep", 1), nullptr);
    EXPECT_NE(std::string(m_world.GetLevelPath()).find("WarbandMaps\\CAMP_Warband_Keep001.layout.xml"),
              std::string::npos)
        << m_world.GetLevelPath();
    const auto* screen = GuiState<CStateGuiCampaignWarband>();
    ASSERT_NE(screen, nullptr);
    // The screen reports the path as the map's record spells it, while the world's path above is
    // the resolved one.
    EXPECT_STREQ(screen->GetLevelPath(), m_sheets.GetOrLoadMap("Map_Camp03_Sunkenkeep")->GetWarbandLevel());
    for (std::uint32_t i = 0; i < CStateGuiCampaignWarband::PLACEMENT_COUNT; ++i)
    {
        SCOPED_TRACE(i);
        // Being absent and being forced are separate rules: unit 4 is left out of the places
        // although the warband has it, and units 0 and 5 are both present and required.
        EXPECT_EQ(screen->GetPlacement(i).present, i < 6 && i != 4);
        EXPECT_EQ(screen->GetPlacement(i).forced, i == 0 || i == 5);
    }
    const std::string page = "DrawnObjRoot/SelectionWarband/";
    // Portrait names count from one and placements from zero, so the forced placements 0 and 5 are
    // Portrait_1 and Portrait_6.
    EXPECT_EQ(TextOf(page + "SquadList"), "In the squad: " + TextOf(page + "Portrait_1") + " (required), " +
                                              TextOf(page + "Portrait_6") + " (required)");

    DataSheet_Map* gatehold = m_sheets.GetOrLoadMap("Map_Camp02_Gatehold");
    // From "Data\3D" the first step up gives "Data", the second the folder that holds it, and the
    // third leaves that folder, so the path starts inside the data folder and still ends outside
    // it.
    const char climbing[] = "Data\\3D\\..\\..\\..\\Outside.layout.xml";
    // The record owns its text, so the replacement needs an allocation of its own. sizeof counts
    // the closing zero, which the copy has to carry over as well.
    gatehold->m_warbandLevel = std::make_unique<char[]>(sizeof(climbing));
    std::memcpy(gatehold->m_warbandLevel.get(), climbing, sizeof(climbing));
    // The capture surrounds only the constructor, so the one line counted below is the
    // constructor's own. The level is chosen there, without the screen being installed.
    testing::internal::CaptureStderr();
    CStateGuiCampaignWarband refused(gatehold, &m_sheets);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(refused.GetLevelPath(), CStateGameCampaignWarband::DEFAULT_LEVEL);
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("Outside.layout.xml"), std::string::npos) << log;
    EXPECT_EQ(LuaLog().find("error"), std::string::npos) << LuaLog();
}

TEST_F(CampaignWarbandScreenTest, TheFirstMapStartsItsBattleWithoutThePage)
{
    Start();
    // A null result alone would also fit a briefing that never ended, so the check for the loading
    // state shows that the game did move on.
    EXPECT_EQ(EnterFromBriefing("Map_Camp01_Ashford", 1), nullptr);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_LOADING));
}

TEST_F(CampaignWarbandScreenTest, TwelveOfFourteenUnitsArePlacedWithoutTheAbsentOneAndWithTheirColoursAndStances)
{
    WriteDataFile(SCRIPT_FILE, RECORDING_SCRIPT);
    // Unit 5 absent, unit 3 forced by a slot of type 3.
    WriteDataFile(LEVEL_FILE, LevelText("111110111111", "<Slot><SlotType>3</SlotType><UnitIndex>3</UnitIndex>"
                                                           "<StartPoint>-1</StartPoint></Slot>"));
    Start();
    const char* const names[] = {"Unit_Veskar_Warden",  "Unit_Veskar_Seer",      "Unit_Veskar_Archer",
                                 "Unit_Veskar_Chaplain", "Unit_Veskar_Sapper",   "Unit_Veskar_Pyromancer",
                                 "Unit_Tyrrak_Raider",  "Unit_Tyrrak_Shaman",    "Unit_Tyrrak_Slinger",
                                 "Unit_Tyrrak_Warlord", "Unit_Ukra_Brute",       "Unit_Ukra_Hexer",
                                 "Unit_Ukra_Stalker",   "Unit_Hrolmar_Thane"};
    // Fourteen units go in, two more than there are places, so the last two must appear neither in
    // the placements nor in the list for the script. The order of insertion decides which place a
    // unit gets.
    DataSheet_WarBand warband;
    for (const char* name : names)
    {
        ASSERT_NE(Unit(name), nullptr) << name;
        warband.m_units.InsertAt(warband.m_units.Count(), Unit(name));
    }
    DataSheet_Map map;
    map.m_warBand = &warband;
    // Unit 0 in a colour record above and below the range, unit 2 without one; unit 1 stands with its second set,
    // which here has no weapon.
    DataSheet_ArmyColor colours;
    // The remaining colours are set to a known value first, so that only the first one carries the
    // out-of-range channels.
    for (std::size_t i = 0; i < DataSheet_ArmyColor::COLOR_COUNT; ++i)
        colours.ColorAt(i) = DataSheet_Color{};
    colours.ColorAt(0).m_red = 1.5f;
    colours.ColorAt(0).m_green = -0.5f;
    colours.ColorAt(0).m_blue = 0.25f;
    Unit(names[0])->m_color = &colours;
    Unit(names[2])->m_color = nullptr;
    Unit(names[1])->m_secondSlotPrimary = nullptr;

    CStateGuiCampaignWarband* screen = OpenScreen(&map);
    ASSERT_NE(screen, nullptr);
    // Builds the expected calls in placement order. Unit 3 adds "Fill Unit_Veskar_Chaplain;Forced
    // 3;", so a forced unit is announced right after its own fill and before the next unit's.
    std::string expected;
    std::string available;
    for (std::uint32_t i = 0; i < CStateGuiCampaignWarband::PLACEMENT_COUNT; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_STREQ(screen->GetPlacement(i).unitName, names[i]);
        EXPECT_EQ(screen->GetPlacement(i).present, i != 5);
        EXPECT_EQ(screen->GetPlacement(i).forced, i == 3);
        // The absent unit keeps its place and its name but gets no call and no entry in the list,
        // so the indices after it do not move up.
        if (i == 5)
            continue;
        expected += std::string("Fill ") + names[i] + ";";
        if (i == 3)
            expected += "Forced 3;";
        available += std::string(available.empty() ? "" : ",") + names[i];
    }
    // The selection comes last, after the script has been told of the units it may show.
    EXPECT_EQ(Calls(), expected + "Select Unit_Veskar_Warden 0");
    // The recording script does not set UnitListAvailable, so what it holds here does not come
    // from that script. It is joined into one string to be read in a single call.
    Run("availableText = table.concat(UnitListAvailable, ',')");
    std::string listed;
    m_lua->GetGlobalString("availableText", listed);
    EXPECT_EQ(listed, available) << "twelve at most, the absent one left out";

    const MotionActorDesc* first = screen->GetModelDesc(0);
    ASSERT_NE(first, nullptr);
    // Channels are limited to the range from 0 to 1: 1.5 becomes 1, -0.5 becomes 0 and 0.25 passes
    // through unchanged.
    EXPECT_FLOAT_EQ(first->paintColours[0][0], 1.0f);
    EXPECT_FLOAT_EQ(first->paintColours[0][1], 0.0f);
    EXPECT_FLOAT_EQ(first->paintColours[0][2], 0.25f);
    EXPECT_STREQ(first->modelPath, "3D/Skins/unit_veskar_warden.fbx");
    const MotionActorDesc* plain = screen->GetModelDesc(2);
    ASSERT_NE(plain, nullptr);
    // A unit without a colour record is painted with these six fixed colours instead of being left
    // unpainted or refused.
    const float defaults[6][3] = {{0.209f, 0.322f, 0.212f}, {0.306f, 1.0f, 0.616f}, {0.763f, 1.0f, 0.835f},
                                  {0.18f, 0.18f, 0.424f},   {1.0f, 0.281f, 0.0f},   {0.31f, 0.612f, 0.583f}};
    for (std::size_t c = 0; c < 6; ++c)
        for (std::size_t channel = 0; channel < 3; ++channel)
            EXPECT_FLOAT_EQ(plain->paintColours[c][channel], defaults[c][channel]) << c << " " << channel;
    EXPECT_EQ(screen->GetModelDesc(5), nullptr);

    // The id is kept in a signed field, and this value lies above 0x7FFFFFFF, so it reads as a
    // negative number there. Only -1 means "no stance"; a test for "less than zero" would wrongly
    // drop this one.
    EXPECT_EQ(static_cast<std::uint32_t>(screen->GetPlacement(0).stanceId), 0x91F2BFC9u) << "Stance_1HSword";
    EXPECT_TRUE(screen->GetPlacement(1).present);
    EXPECT_EQ(screen->GetPlacement(1).stanceId, -1) << "no weapon in its set: no stance";
    EXPECT_EQ(screen->GetPlacement(1).weapons[0], nullptr);
}

TEST_F(CampaignWarbandScreenTest, ThePointerHoversAPlacedUnitAndOnlyALeftPressOutsideTheUnitSheetSelectsIt)
{
    WriteDataFile(SCRIPT_FILE, RECORDING_SCRIPT);
    Start();
    // A null map is accepted: the screen then stands on the official warband, whose units are
    // named in the calls expected below.
    CStateGuiCampaignWarband* screen = OpenScreen(nullptr);
    ASSERT_NE(screen, nullptr);
    // OpenScreen does not enter the game state, so the page's view has to be set here before any
    // place can be projected to a pixel.
    m_camera.SetView(Math::FixedVector3::FromLocal({-1.108f, -38.891f, 33.043f}),
                     Math::FixedVector3::FromLocal({-0.984f, -34.42f, 32.533f}));
    m_camera.GetVisitor()->VisitCamera(m_camera.GetCamera());  // what the frame does
    // Drops the calls made while the screen opened, so that the comparison below holds only what
    // the presses caused.
    Run("calls = {}");
    PointAt(*screen, 4);
    EXPECT_EQ(screen->GetHovered(), 4);
    // Button 1 is the right one and 0 the left. The pointer stays over unit 4 for both presses, so
    // the button alone makes the difference.
    PressMouse(1);
    EXPECT_EQ(screen->GetSelected(), 0) << "a right press never selects";
    PressMouse(0);
    EXPECT_EQ(screen->GetSelected(), 4);
    EXPECT_EQ(Calls(), "Select Unit_Veskar_Sapper 4");
    MoveMouse(2.0f, 2.0f);
    EXPECT_EQ(screen->GetHovered(), CStateGuiCampaignWarband::NO_PLACEMENT) << "the sky holds no unit";

    Run("calls = {} bisInUnitSheet = true");
    // The screen learns of the open sheet from the script's flag during its step, so without this
    // step the pointer would still hover units.
    m_game->GetGui()->Step(FIXED_STEP);
    EXPECT_TRUE(screen->IsUnitSheetOpen());
    // The pointer is on a real unit here, unlike the sky above, so the missing hover comes from
    // the open sheet.
    PointAt(*screen, 1);
    EXPECT_EQ(screen->GetHovered(), CStateGuiCampaignWarband::NO_PLACEMENT);
    PressMouse(0);
    EXPECT_EQ(screen->GetSelected(), 4);
    EXPECT_EQ(Calls(), "");
}

TEST_F(CampaignWarbandScreenTest, APortraitSelectsItsPlacementAndAnIndexOfNoPlacedUnitChangesNothing)
{
    WriteDataFile(SCRIPT_FILE, RECORDING_SCRIPT);
    Start();
    CStateGuiCampaignWarband* screen = OpenScreen(nullptr);
    ASSERT_NE(screen, nullptr);
    struct Case
    {
        const char* chunk;
        std::int32_t selected;
    };
    // The cases share one screen and run in this order: the first selects 3, the three that follow
    // must leave that 3 in place, and the last shows that a valid index still works after them.
    const Case cases[] = {
        {"swUnitSelected = 3", 3},
        {"swUnitSelected = 99", 3},
        {"swUnitSelected = 8", 3},  // a place without a unit of the six-unit warband
        {"swUnitSelected = -1", 3},
        {"swUnitSelected = 1", 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.chunk);
        // The script's ResetHubPortrait clears the click flag in the step, so it is set anew for
        // each case.
        Run("calls = {} bIsClicPortrait = true");
        Run(c.chunk);
        EXPECT_TRUE(m_game->GetGui()->Step(FIXED_STEP));
        EXPECT_EQ(screen->GetSelected(), c.selected);
        // The flag is reset for a refused index too, otherwise the same click would be handled
        // again in the next step. No "Select" is recorded, so a portrait click does not call
        // UpdateUnitSelection.
        EXPECT_EQ(Calls(), "Reset");
    }
    // Leaving the unit sheet shows the selection again, once.
    Run("calls = {} bHasLeaveUnitSheet = true");
    m_game->GetGui()->Step(FIXED_STEP);
    // The second step would record another "Select" if the first had left the flag set.
    m_game->GetGui()->Step(FIXED_STEP);
    EXPECT_EQ(Calls(), "Select Unit_Veskar_Seer 1");
}

TEST_F(CampaignWarbandScreenTest, LaunchRequestsTheMapsLoadWithTheChosenUnitsAndTheLoadingScreenFollows)
{
    Start();
    CStateGameCampaignWarband* state = EnterFromBriefing("Map_Camp02_Gatehold", 2);
    ASSERT_NE(state, nullptr);
    // The flag and the choices are read in the same step, so the four globals are set before or
    // together with bLaunchMapSolo. An entry of -1 stays empty.
    Run("SoloUnit1 = 0 SoloUnit2 = 2 SoloUnit3 = -1 SoloUnit4 = -1 bLaunchMapSolo = true");
    m_game->Step(FIXED_STEP);
    ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_LOADING));
    const BattleInit& init = m_game->GetSetUp();
    EXPECT_EQ(init.map, m_sheets.GetOrLoadMap("Map_Camp02_Gatehold"));
    EXPECT_EQ(init.difficulty, 2);
    EXPECT_STREQ(init.warbands[0].sheetName.data(), "CAMP_OfficialWarband.warband");
    // SoloUnit1 fills entry 0, SoloUnit2 entry 1 and so on. The values are indices into the
    // warband, not slot numbers.
    EXPECT_EQ(init.warbands[0].selectedUnits[0], 0);
    EXPECT_EQ(init.warbands[0].selectedUnits[1], 2);
    EXPECT_EQ(init.warbands[0].selectedUnits[2], -1);
    EXPECT_EQ(init.warbands[0].selectedUnits[3], -1);
    // The loading screen may take a few steps to appear. The limit of five lets the check below
    // fail instead of looping without end.
    for (int step = 0; step < 5 && GuiState<CStateGuiLoading>() == nullptr; ++step)
        m_game->Step(FIXED_STEP);
    EXPECT_NE(GuiState<CStateGuiLoading>(), nullptr);
    EXPECT_EQ(m_controls.ListenerCount(CStateGuiCampaignWarband::LISTENER_LAYER), 0u);
}

TEST_F(CampaignWarbandScreenTest, TheDemoPageEnlistsAUnitThroughTheSceneAndBackReachesTheMainMenu)
{
    Start();
    ASSERT_NE(EnterFromBriefing("Map_Camp02_Gatehold", 1), nullptr);
    auto* screen = GuiState<CStateGuiCampaignWarband>();
    ASSERT_NE(screen, nullptr);
    // The script global toggles the squad mark and asks for the animation change, twice back.
    Run("SelectionWarband_UnitChangeAnimation(4)");
    EXPECT_TRUE(screen->GetPlacement(4).forced);
    EXPECT_TRUE(screen->GetPlacement(4).animationPending);
    Run("SelectionWarband_UnitChangeAnimation(4) SelectionWarband_UnitChangeAnimation(40)");
    EXPECT_FALSE(screen->GetPlacement(4).forced);
    // Asks for the armour of unit 1 to be done again by clearing its mark. A name that no
    // placement has is passed over.
    Run("UpdateArmorVisuel('Unit_Veskar_Seer') UpdateArmorVisuel('nobody')");
    EXPECT_FALSE(screen->GetPlacement(1).armourDone);
    // The page's Launch takes the forced unit first.
    Run("swUnitSelected = 4 bIsClicPortrait = true");
    m_game->Step(FIXED_STEP);
    EXPECT_EQ(screen->GetSelected(), 4);
    Run("bReturnToMenu = true");
    m_game->Step(FIXED_STEP);
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
    // Leaving takes away the page's objects as well as the input listener, so nothing of it stays
    // over the main menu.
    EXPECT_EQ(m_gui->FindObject("DrawnObjRoot/SelectionWarband"), nullptr);
    EXPECT_EQ(m_controls.ListenerCount(CStateGuiCampaignWarband::LISTENER_LAYER), 0u);
    EXPECT_EQ(LuaLog().find("error"), std::string::npos) << LuaLog();
}

// The unit the map forces is in the squad from the page's start, marked as required; enlisting another adds it
// after, and the forced one cannot be dismissed.
TEST_F(CampaignWarbandScreenTest, TheForcedUnitIsShownInTheSquadFromTheStartAsRequired)
{
    Start();
    ASSERT_NE(EnterFromBriefing("Map_Camp02_Gatehold", 1), nullptr);
    ASSERT_NE(GuiState<CStateGuiCampaignWarband>(), nullptr);
    const std::string squad = "DrawnObjRoot/SelectionWarband/SquadList";
    const std::string forced = TextOf("DrawnObjRoot/SelectionWarband/Portrait_3");
    const std::string first = TextOf("DrawnObjRoot/SelectionWarband/Portrait_1");
    ASSERT_FALSE(forced.empty());
    EXPECT_EQ(TextOf(squad), "In the squad: " + forced + " (required)");
    Click("DrawnObjRoot/SelectionWarband/Portrait_1");
    // Enlist acts on the unit whose portrait was pressed last, so each press on it follows a press
    // on a portrait.
    Click("DrawnObjRoot/SelectionWarband/Enlist");
    EXPECT_EQ(TextOf(squad), "In the squad: " + forced + " (required), " + first);
    Click("DrawnObjRoot/SelectionWarband/Portrait_3");
    // For another unit a second Enlist would dismiss it, as the launch test does with unit 3. For
    // the required one the squad text must stay as it was.
    Click("DrawnObjRoot/SelectionWarband/Enlist");
    EXPECT_EQ(TextOf(squad), "In the squad: " + forced + " (required), " + first);
    EXPECT_EQ(LuaLog().find("error"), std::string::npos) << LuaLog();
}

// The page's unit sheet stands on its own backdrop and names what it shows: each characteristic with its value,
// its "+" and the cost of its next point, the points left to spend.
TEST_F(CampaignWarbandScreenTest, ThePagesUnitSheetNamesEachValueOverABackdrop)
{
    Start();
    ASSERT_NE(EnterFromBriefing("Map_Camp02_Gatehold", 1), nullptr);
    Click("DrawnObjRoot/SelectionWarband/Portrait_1");
    // The sheet shows the selected unit, so the portrait is pressed before it is opened.
    Click("DrawnObjRoot/SelectionWarband/OpenUnitSheet");
    const std::string sheet = "DrawnObjRoot/UnitSheet/";
    ASSERT_NE(Find(sheet + "Panel"), nullptr);
    EXPECT_TRUE(Find(sheet + "Panel")->m_visible);
    const DataSheet_Unit* record = Unit("Unit_Veskar_Warden");  // the warband's first unit
    ASSERT_NE(record, nullptr);
    const struct
    {
        const char* label;
        const char* text;
    } named[] = {{"LevelLabel", "Level"}, {"HpLabel", "Life"}, {"CharacPointsLabel", "Points left"},
                 {"Charac_StrengthLabel", "Strength"}, {"Charac_BraveryLabel", "Bravery"}, {"SkillsLabel", "Skills"},
                 {"Cost_Strength", "cost 1"}};
    for (const auto& entry : named)
        EXPECT_EQ(TextOf(sheet + entry.label), entry.text) << entry.label;
    // The numbers are compared with the record and not with fixed text, so changed demo values do
    // not break the test, while the labels must match word for word.
    EXPECT_EQ(TextOf(sheet + "CharacPoints"), std::to_string(record->m_characPoints));
    EXPECT_EQ(TextOf(sheet + "Level"), std::to_string(record->m_level));
    EXPECT_EQ(LuaLog().find("error"), std::string::npos) << LuaLog();
}

// The page's Launch gives the battle its choices by slot number: a slot that holds its own unit (the forced one)
// keeps it, so the forced unit's entry is its slot's and the units the player enlisted take the free entries in the
// order they joined. Driven by presses on the page's buttons; a unit pressed twice leaves the squad again.
TEST_F(CampaignWarbandScreenTest, LaunchGivesEachSlotItsOwnEntryWhateverOrderTheSquadJoinedIn)
{
    struct SquadCase
    {
        const char* name;
        const char* slots;  // null: the demo level, whose second slot holds the forced third unit
        // Warband indices counted from zero. The loop adds one to reach the portrait's name.
        std::vector<std::int32_t> presses;
        std::array<std::int32_t, 4> expected;
    };
    const std::string free = "<Slot><SlotType>1</SlotType><UnitIndex>-1</UnitIndex><StartPoint>-1</StartPoint></Slot>";
    // Builds a slot that is tied to one unit, where "free" above has -1 as its unit.
    const auto held = [](int type, int unit)
    {
        return "<Slot><SlotType>" + std::to_string(type) + "</SlotType><UnitIndex>" + std::to_string(unit) +
               "</UnitIndex><StartPoint>-1</StartPoint></Slot>";
    };
    // As on the keep: the first slot keeps its unit, the last holds a disabled one.
    const std::string keep = held(2, 0) + free + free + held(3, 5);
    const std::string thirdHeld = free + free + held(2, 4) + free;
    const std::string allFree = free + free + free + free;
    // In the keep case units 0 and 5 hold entries 0 and 3, so the presses 1 and 3 fill the gap:
    // {0, 1, 3, 5}. In the third-slot case unit 4 holds entry 2, so 0, 1 and 5 take entries 0, 1
    // and 3. In the last case unit 3 joins and leaves again, so only unit 1 is left, in entry 0.
    const SquadCase cases[] = {
        {"the demo level", nullptr, {0, 4}, {2, 0, 4, -1}},
        {"a disabled unit in the last slot", keep.c_str(), {1, 3}, {0, 1, 3, 5}},
        {"the forced unit in the third slot", thirdHeld.c_str(), {0, 1, 5}, {0, 1, 4, 5}},
        {"a unit enlisted and dismissed", allFree.c_str(), {3, 1, 3}, {1, -1, -1, -1}},
    };
    for (const SquadCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The case without slots comes first, before the level file has been overwritten for the
        // others.
        if (c.slots != nullptr)
            WriteDataFile(LEVEL_FILE, LevelText("111111111111", c.slots));
        Start();
        ASSERT_NE(EnterFromBriefing("Map_Camp02_Gatehold", 1), nullptr);
        ASSERT_NE(GuiState<CStateGuiCampaignWarband>(), nullptr);
        for (std::int32_t unit : c.presses)
        {
            Click("DrawnObjRoot/SelectionWarband/Portrait_" + std::to_string(unit + 1));
            Click("DrawnObjRoot/SelectionWarband/Enlist");
        }
        Click("DrawnObjRoot/SelectionWarband/Launch");
        m_game->Step(FIXED_STEP);
        ASSERT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_LOADING));
        const auto& chosen = m_game->GetSetUp().warbands[0].selectedUnits;
        // Both sides are copied into vectors, so that one comparison covers the length and the
        // entries, and a failure prints them all.
        EXPECT_EQ(std::vector<std::int32_t>(chosen.begin(), chosen.end()),
                  std::vector<std::int32_t>(c.expected.begin(), c.expected.end()));
        EXPECT_EQ(LuaLog().find("error"), std::string::npos) << LuaLog();
        // The screens and the saves let go of their pointers before the game is destroyed, so that
        // neither holds a dead object when the next case calls Start.
        m_screens.SetGameActor(nullptr);
        m_saves->SetHost(nullptr);
        m_game.reset();
    }
}

// The cases differ only in the way the script fails. The outcome is the same for each: the screen
// is refused and the game state stays.
struct HostileCase
{
    const char* name;
    const char* script;  // null: the file is missing
    const char* logged;  // in "Lua.log"; null: nothing asked
};

TEST_F(CampaignWarbandScreenTest, AMissingOrBrokenPageScriptRefusesTheScreenLeavingNothingAndBackStillWorks)
{
    const HostileCase cases[] = {
        {"missing", nullptr, "error Loading file 'Data/Script/GuiLua/InitSelectionWarband.lua'"},
        {"syntax error", "-- the page\nlocal broken = = 1\n", "InitSelectionWarband.lua:2:"},
        {"no SelectForcedUnit", "function FillDataSheetUnit() end function UpdateUnitSelection() end", nullptr},
        {"a failing UpdateUnitSelection",
         "function FillDataSheetUnit() end function SelectForcedUnit() end function UpdateUnitSelection() error('x') end",
         nullptr},
    };
    for (const HostileCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.script == nullptr)
            RemoveDataFile(SCRIPT_FILE);
        else
            WriteDataFile(SCRIPT_FILE, c.script);
        Start();
        CStateGameCampaignWarband* state = EnterFromBriefing("Map_Camp02_Gatehold", 1);
        // Entering the game state succeeds even though its screen was refused, so the two must be
        // checked apart.
        ASSERT_NE(state, nullptr);
        EXPECT_TRUE(Gui().IsCurrentKind(CStateGui::KIND_CAMPAIGN_SCENARIO)) << "the GUI keeps its screen";
        EXPECT_EQ(m_controls.ListenerCount(CStateGuiCampaignWarband::LISTENER_LAYER), 0u);
        if (c.logged != nullptr)
        {
            EXPECT_NE(LuaLog().find(c.logged), std::string::npos) << LuaLog();
        }
        // The way back is handled without the page's screen, so a broken script cannot hold the
        // player here.
        Run("bReturnToMenu = true");
        m_game->Step(FIXED_STEP);
        EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_MAIN_MENU));
        m_screens.SetGameActor(nullptr);
        m_saves->SetHost(nullptr);
        m_game.reset();
    }
}

TEST_F(CampaignWarbandScreenTest, WithoutAScenarioNodeNoUnitIsPlacedNorSelectedAndLaunchStillWorks)
{
    WriteDataFile(SCRIPT_FILE, RECORDING_SCRIPT);
    // The layout is valid but holds no objects, so the level loads and only the search for the
    // scenario node comes back empty.
    WriteDataFile(LEVEL_FILE, "<Layout><Props><Objects/></Props></Layout>");
    Start();
    CStateGuiCampaignWarband* screen = OpenScreen(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->GetScenarioNode(), nullptr);
    EXPECT_EQ(screen->GetSelected(), CStateGuiCampaignWarband::NO_PLACEMENT);
    // With no unit present there is nothing to fill and nothing to select, so the script's
    // functions are not called.
    EXPECT_EQ(Calls(), "");
    Run("bHasLeaveUnitSheet = true");
    EXPECT_TRUE(m_game->GetGui()->Step(FIXED_STEP));
    // Starts as true, so the check below passes only if the value read from the script is false.
    bool leaving = true;
    ASSERT_TRUE(m_lua->GetGlobalBool("bHasLeaveUnitSheet", leaving));
    EXPECT_FALSE(leaving) << "only cleared, with no unit to show";
    // Called directly, without the script's launch flag. Having no selected unit does not stop the
    // map from loading.
    screen->Start();
    EXPECT_TRUE(m_game->IsCurrentKind(CStateGame::KIND_LOADING));
}
}
