#pragma once  // Tests/Game/Shell/FirstBattleRoad.h
#include <string>

// The newcomer's road to the first campaign battle and through it, as input-script lines, for the headless game and
// the one on an X server of the test's own. Pixels are the game window's.
namespace FirstBattleRoad
{
// A new profile, New game and the intro video skipped with Escape: six lines that lead to the first map's briefing.
inline constexpr const char* NEW_PROFILE = "wait state CStateGuiMainMenu\n"
                                           "click left DrawnObjRoot/ProfilePage/NewProfile\n"
                                           "wait gui DrawnObjRoot/HomePage/NewGame\n";
inline constexpr const char* NEW_GAME = "click left DrawnObjRoot/HomePage/NewGame\n"
                                        "wait state CStateGameVideo\n"
                                        "key Escape\n";
inline const std::string NEW_GAME_TO_BRIEFING = std::string(NEW_PROFILE) + NEW_GAME;

// The briefing's Start, the loading screen's button once shown, the play screen and its opening fade: nine lines.
inline constexpr const char* BRIEFING_TO_BATTLE = "wait state CStateGuiCampaignScenario\n"
                                                  "wait gui DrawnObjRoot/HomePage/Scenario/Start\n"
                                                  "click left DrawnObjRoot/HomePage/Scenario/Start\n"
                                                  "wait state CStateGuiLoading\n"
                                                  "wait gui DrawnObjRoot/GuiLoading/ButtonLoading\n"
                                                  "click left DrawnObjRoot/GuiLoading/ButtonLoading\n"
                                                  "wait state CStateGamePlay\n"
                                                  "wait state CStateGuiPlay\n"
                                                  "wait steps 40\n";
inline constexpr int BRIEFING_TO_BATTLE_LINES = 9;

// Where the warband stands in the opening view, and a point of the ground a few steps west of it, away from the
// raiders: a move towards them brings it within their rousing distance before its attack order, and the party then
// falls on its units one by one (in process about one seed in ten lost the battle that way).
struct View
{
    const char* dragOverWarband;  // "<x0> <y0> <x1> <y1>"
    const char* groundBehind;     // "<x> <y>", clear of the units' own pick radius
};
inline constexpr View WIDE_1280 = {"560 150 760 420", "520 275"};
inline constexpr View WIDE_640 = {"280 75 380 210", "260 138"};

// The battle played with the mouse: the drag selects the warband, the ground click moves it back a little, a click
// on each raider in turn sends it at that one once the one before lies in agony or is dead (units whose target has
// fallen engage only a foe within arm's reach, so each is given its next; waiting on the fall, not on a count of
// steps, keeps the orders in time however many steps a slow frame runs; a raider felled before its click is not
// clicked) (the first floating text is waited for
// after the first, unless the frames may outlast a text's second or so of life, as the software renderer's do),
// then the end-of-game screen's victory text. Twelve lines.
inline std::string Orders(const View& view, bool waitForFloatingText = true)
{
    return std::string("drag left ") + view.dragOverWarband + "\n" + "click left " + view.groundBehind + "\n" +
           "wait steps 20\n"
           "click left unit 1 0\n" +
           (waitForFloatingText ? "wait gui DrawnObjRoot/0\n" : "wait steps 20\n") +
           "wait unit 1 0 down\n"
           "click left unit 1 1 unless down\n"
           "wait unit 1 1 down\n"
           "click left unit 1 2 unless down\n"
           "wait unit 1 2 down\n"
           "click left unit 1 3 unless down\n"
           "wait gui DrawnObjRoot/EndGame/Result text \"Victory\"\n";
}
inline constexpr int ORDERS_LINES = 12;

// Escape's in-game menu saves the battle under the typed name "road" and its load page lists it first.
inline constexpr const char* SAVE_ROAD_AND_LIST_IT = "key Escape\n"
                                                     "wait state CStateGuiMenuInGame\n"
                                                     "click left DrawnObjRoot/MenuInGame/Save\n"
                                                     "click left DrawnObjRoot/InGame_SaveMenu/SaveName\n"
                                                     "key R\nkey O\nkey A\nkey D\n"
                                                     "wait gui DrawnObjRoot/InGame_SaveMenu/SaveName text \"road\"\n"
                                                     "click left DrawnObjRoot/InGame_SaveMenu/Save\n"
                                                     "click left DrawnObjRoot/MenuInGame/Load\n"
                                                     "wait gui DrawnObjRoot/InGame_LoadMenu/Save1 text \"road\"\n";

inline constexpr const char* GATEHOLD_BRIEFING = "wait gui DrawnObjRoot/HomePage/Scenario/Title text \"Gatehold\"\n";

// Continue from a save before Gatehold, to its briefing. Four lines.
inline constexpr const char* CONTINUE_TO_GATEHOLD = "wait state CStateGuiMainMenu\n"
                                                    "click left DrawnObjRoot/ProfilePage/NewProfile\n"
                                                    "click left DrawnObjRoot/HomePage/Continue\n"
                                                    "wait state CStateGuiCampaignScenario\n";

// Gatehold lost: the warband taken, its stance turned to hold (its units then strike no blow of their own), sent
// up to the gate, which gives way; the Ukra come through and the end screen shows the defeat. Seven lines.
inline constexpr const char* GATEHOLD_LOST = "drag left 560 110 720 400\n"
                                             "wait steps 10\n"
                                             "click left DrawnObjRoot/IGLayout/Selection/Stance\n"
                                             "wait gui DrawnObjRoot/IGLayout/Selection/Stance text \"Stance: hold\"\n"
                                             "click left 700 95\n"
                                             "move 640 450\n"
                                             "wait gui DrawnObjRoot/EndGame/Result text \"Defeat\"\n";

// From Gatehold's warband page to its battle: a portrait picked (the page's Launch then leads on), Launch, the
// loading screen's button and the play screen. Seven lines.
inline constexpr const char* GATEHOLD_WARBAND_TO_BATTLE =
    "click left DrawnObjRoot/SelectionWarband/Portrait_2\n"
    "wait gui DrawnObjRoot/SelectionWarband/SelectedUnit text \"Seer\"\n"
    "click left DrawnObjRoot/SelectionWarband/Launch\n"
    "wait state CStateGuiLoading\n"
    "wait gui DrawnObjRoot/GuiLoading/ButtonLoading\n"
    "click left DrawnObjRoot/GuiLoading/ButtonLoading\n"
    "wait state CStateGuiPlay\n";
// From Gatehold's briefing to its battle: Start, then the warband page as above. Ten lines.
inline const std::string GATEHOLD_TO_BATTLE = std::string("wait gui DrawnObjRoot/HomePage/Scenario/Start\n"
                                                          "click left DrawnObjRoot/HomePage/Scenario/Start\n"
                                                          "wait state CStateGuiCampaignWarband\n") +
                                              GATEHOLD_WARBAND_TO_BATTLE;

// Gatehold's fight (1280 x 720): the warband stands in a column before the closed gate; the drag takes it, the
// click on the ground before the gate sends it there, and the gate gives way. The pointer is then moved to the
// middle of the window after each click, so the battle camera's edge scrolling leaves the view where it is. The
// gate's watch comes through: the Stalker (unit 1 1), then the Hexer (unit 1 0) attacked in turn, each once the one
// before is down; the shrine's guard, the Brute (unit 1 2), comes down once the watch has fallen and is attacked
// last, unless the warband's own strikes felled it before the camera showed it; the end screen's victory. Fourteen lines, the first after the play screen's opening fade.
inline constexpr const char* GATEHOLD_FIGHT = "drag left 560 110 720 400\n"
                                              "wait steps 10\n"
                                              "click left 700 95\n"
                                              "move 640 450\n"
                                              "wait steps 60\n"
                                              "click left unit 1 1\n"
                                              "move 640 450\n"
                                              "wait unit 1 1 down\n"
                                              "click left unit 1 0 unless down\n"
                                              "move 640 450\n"
                                              "wait unit 1 0 down\n"
                                              "click left unit 1 2 unless down\n"
                                              "move 640 450\n"
                                              "wait gui DrawnObjRoot/EndGame/Result text \"Victory\"\n";

// The keep's own page level requires the warband's first and sixth unit.
inline constexpr const char* KEEP_SQUAD = "In the squad: Warden (required), Pyromancer (required)";

// Gatehold's Continue to the keep's briefing, its Start and the warband page with its required units in the squad
// and a portrait picked. Eight lines.
inline const std::string CONTINUE_TO_THE_KEEPS_WARBAND =
    std::string("click left DrawnObjRoot/EndGame/Continue\n"
                "wait state CStateGuiCampaignScenario\n"
                "wait gui DrawnObjRoot/HomePage/Scenario/Title text \"The sunken keep\"\n"
                "click left DrawnObjRoot/HomePage/Scenario/Start\n"
                "wait state CStateGuiCampaignWarband\n"
                "wait gui DrawnObjRoot/SelectionWarband/SquadList text \"") +
    KEEP_SQUAD +
    "\"\n"
    "click left DrawnObjRoot/SelectionWarband/Portrait_2\n"
    "wait gui DrawnObjRoot/SelectionWarband/SelectedUnit text \"Seer\"\n";

// The warband page's Launch, the loading screen's button, the play screen and the briefing's message closed (the
// scenario shows it after the first second of the fight, and it pauses the battle until closed).
inline constexpr const char* LAUNCH_TO_BATTLE = "click left DrawnObjRoot/SelectionWarband/Launch\n"
                                                "wait state CStateGuiLoading\n"
                                                "click left DrawnObjRoot/GuiLoading/ButtonLoading\n"
                                                "wait state CStateGamePlay\n"
                                                "wait state CStateGuiPlay\n"
                                                "wait gui DrawnObjRoot/DisplayMessage/Close\n"
                                                "click left DrawnObjRoot/DisplayMessage/Close\n"
                                                "wait state CStateGuiPlay\n";

// The keep's battle in the opening view (1280 x 720) and after the gate's cut scene. The drag takes the three units
// at the start point; with the camera's keyboard speed turned down to 6 metres a second in the user's
// configuration, Up and Right held for 70 steps bring the gate (-16, -16) under the pixel the next click aims at,
// to a metre or so however the frames fall. The cut scene leaves its camera over the gate looking at the keep, and
// the battle camera glides back from there to its own pitch; where it comes to rest follows the point at which the
// first unit entered the gate, and puts the chest low on the left, at times under the selection panel's skill
// buttons, which would take the click. Down held for 20 steps (6 metres) lifts the chest clear of the panel; the
// click on it waits until the camera holds still, and Up held as long while the unit walks to the chest (some 70
// steps) brings the view back. A click at the top of the view then sends the warband on towards the warlord, whom
// a short pan shows once they are near enough to see him.
inline constexpr const char* CAMERA_SPEED_LINE = "<CamKeyboard>0.500000</CamKeyboard>";
inline constexpr const char* SLOW_CAMERA_SPEED_LINE = "<CamKeyboard>0.100000</CamKeyboard>";
inline constexpr const char* KEEP_TO_THE_GATE = "drag left 560 150 720 400\n"
                                                "press Up\n"
                                                "press Right\n"
                                                "wait steps 70\n"
                                                "release Up\n"
                                                "release Right\n"
                                                "wait steps 20\n"
                                                "click left 737 280\n"
                                                "wait state CStateGuiKinematic\n"
                                                "wait state CStateGuiPlay\n";
inline constexpr const char* KEEP_CHEST_AND_WARLORD = "press Down\n"
                                                      "wait steps 20\n"
                                                      "release Down\n"
                                                      "click left activable 0\n"
                                                      "press Up\n"
                                                      "wait steps 20\n"
                                                      "release Up\n"
                                                      "wait gui DrawnObjRoot/DisplayMessage/Close\n"
                                                      "click left DrawnObjRoot/DisplayMessage/Close\n"
                                                      "click left 640 60\n"
                                                      "press Up\n"
                                                      "wait steps 50\n"
                                                      "release Up\n"
                                                      "wait steps 20\n"
                                                      "click left unit 1 0\n"
                                                      "wait gui DrawnObjRoot/EndGame/Result text \"Victory\"\n";
}
