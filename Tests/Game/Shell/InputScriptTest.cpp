// The input script's runner over a fake game, and the game executable run headless with an input script.
#include "Shell/InputScript.h"

#include "Config/CGameConfig.h"
#include "Input/KeyCodes.h"
#include "Database/CDataSheetManager.h"
#include "Database/CSaveGame.h"
#include "Database/CSaveManager.h"
#include "Database/LocalizedStringManager.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"

#include "../Online/OnlineTestSupport.h"
#include "Game/Shell/FirstBattleRoad.h"
#include "Game/Shell/ScriptedGame.h"
#include "Support/ChildProcess.h"
#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"
#include "Support/TestPaths.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// An event the script pushed, with the frame it pushed it on.
struct Pushed
{
    int frame = 0;
    SDL_Event event;
};

class InputScriptTest : public testing::Test
{
protected:
    InputScriptTest() : m_script(MakeHost()) {}
    CInputScript::Host MakeHost()
    {
        CInputScript::Host host;
        host.gameState = [this]() { return m_game.c_str(); };
        host.guiState = [this]() { return m_gui.c_str(); };
        host.clock = [this]() { return m_now; };
        host.end = [this](int code) { m_ends.push_back(code); };
        host.log = [this](const char* line) { m_log += line; };
        host.push = [this](const SDL_Event& event)
        {
            m_events.push_back({m_frame, event});
            return m_taken;
        };
        host.unitPoint = [this](std::int32_t warband, std::int32_t index, float& x, float& y)
        {
            x = 300.0f;
            y = 200.0f;
            return warband == 1 && index == 2 ? m_unit : CInputScript::Host::UnitPoint::None;
        };
        host.unitCondition = [this](std::int32_t warband, std::int32_t index)
        { return warband == 1 && index == 2 ? m_condition : CInputScript::Host::UnitCondition::None; };
        host.activablePoint = [this](std::int32_t id, float& x, float& y)
        {
            x = 420.0f;
            y = 240.0f;
            return id == 3 ? m_activable : CInputScript::Host::UnitPoint::None;
        };
        return host;
    }
    void Frames(int count, std::uint32_t steps = 1, std::uint64_t ms = 16)
    {
        for (int i = 0; i < count; ++i)
        {
            m_now += ms;
            ++m_frame;
            m_script.Frame(steps);
        }
    }

    std::string m_game = "CStateGameMainMenu";
    std::string m_gui = "CStateGuiMainMenu";
    std::uint64_t m_now = 1000;
    std::vector<int> m_ends;
    std::string m_log;
    std::vector<Pushed> m_events;
    int m_frame = 0;
    bool m_taken = true;
    CInputScript::Host::UnitPoint m_unit = CInputScript::Host::UnitPoint::NotYet;
    CInputScript::Host::UnitCondition m_condition = CInputScript::Host::UnitCondition::Standing;
    CInputScript::Host::UnitPoint m_activable = CInputScript::Host::UnitPoint::NotYet;
    CInputScript m_script;
};

// Each pushed event as "<frame> <what>", to compare a line's frames at once.
std::string Describe(const std::vector<Pushed>& events)
{
    std::string text;
    for (const auto& [frame, event] : events)
    {
        text += std::to_string(frame) + " ";
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
            text += std::string(event.type == SDL_KEYDOWN ? "down " : "up ") + SDL_GetScancodeName(event.key.keysym.scancode) +
                    " sym " + std::to_string(event.key.keysym.sym) + " mod " + std::to_string(event.key.keysym.mod);
        else if (event.type == SDL_MOUSEMOTION)
            text += "move " + std::to_string(event.motion.x) + "," + std::to_string(event.motion.y) + " by " +
                    std::to_string(event.motion.xrel) + "," + std::to_string(event.motion.yrel) + " held " +
                    std::to_string(event.motion.state);
        else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP)
            text += std::string(event.type == SDL_MOUSEBUTTONDOWN ? "press " : "release ") +
                    std::to_string(event.button.button) + " at " + std::to_string(event.button.x) + "," +
                    std::to_string(event.button.y);
        text += "\n";
    }
    return text;
}

TEST_F(InputScriptTest, WaitsHoldOneLineAFrameAndReportEachLineDone)
{
    m_script.SetText("# a comment\n\nwait state CStateGameMainMenu\nwait state CStateGuiMainMenu\nwait steps 3\nquit\n");
    Frames(1);
    EXPECT_EQ(m_log, "input script: line 3 done\n");
    Frames(1);
    EXPECT_EQ(m_log, "input script: line 3 done\ninput script: line 4 done\n");
    Frames(3);  // the first frame of a line counts no step
    EXPECT_EQ(m_log.find("line 5"), std::string::npos);
    Frames(1);
    EXPECT_NE(m_log.find("input script: line 5 done\n"), std::string::npos);
    Frames(1);
    EXPECT_NE(m_log.find("input script: line 6 done\n"), std::string::npos);
    EXPECT_EQ(m_ends, std::vector<int>{0});
    EXPECT_TRUE(m_script.IsFinished());
}

TEST_F(InputScriptTest, AWaitOnAHiddenGuiObjectTimesOutAfterItsLimitWithExitCode3)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
    QelGui::Node* page = gui->NewNode(gui->FindObject("DrawnObjRoot"), gui->GetRegistry(), "Page");
    ASSERT_NE(page, nullptr);
    QelGui::Node* button = gui->NewNode(page, gui->GetRegistry(), "Button");
    ASSERT_NE(button, nullptr);
    page->m_visible = false;
    m_script.SetText("limit 1\nwait gui DrawnObjRoot/Page/Button\n");
    Frames(1);
    Frames(50, 1, 16);  // 800 ms: still waiting
    EXPECT_TRUE(m_ends.empty());
    page->m_visible = true;
    Frames(1);
    EXPECT_NE(m_log.find("input script: line 2 done\n"), std::string::npos);

    page->m_visible = false;
    m_log.clear();
    m_script.SetText("limit 1\nwait gui DrawnObjRoot/Page/Button\n");
    Frames(1);
    Frames(70, 1, 16);  // 1120 ms
    QelGui::GuiSystem::DestroyInstance();
    EXPECT_EQ(m_log, "input script: line 1 done\n"
                     "input script: line 2 timed out: DrawnObjRoot/Page/Button is not shown\n");
    EXPECT_EQ(m_ends, std::vector<int>{CInputScript::FAILURE_EXIT_CODE});
    const std::size_t length = m_log.size();
    Frames(5);
    EXPECT_EQ(m_log.size(), length) << "nothing runs after the end";
}

TEST_F(InputScriptTest, ALineTheRunnerDoesNotKnowEndsTheGameWithExitCode3)
{
    // The fixture's game has no way to count frames as steps or to take a shot.
    for (const char* line : {"key NoSuchKey", "click up 1 2", "drag left 1 2 3", "move 5", "wait nothing", "limit soon",
                             "wait steps", "clock steps", "clock materials 1", "shot"})
    {
        SCOPED_TRACE(line);
        m_ends.clear();
        m_log.clear();
        m_script.SetText(line);
        Frames(1);
        EXPECT_EQ(m_ends, std::vector<int>{CInputScript::FAILURE_EXIT_CODE});
        EXPECT_EQ(m_log.rfind("input script: line 1 timed out: ", 0), 0u) << m_log;
    }
}

// Numbers past what the line can use: a limit's milliseconds past 64 bits, pixels past the cursor's int
// arithmetic. Each is a malformed line naming itself, and nothing is pushed.
TEST_F(InputScriptTest, NumbersALineCannotUseEndTheGameWithExitCode3)
{
    const struct
    {
        const char* line;
        const char* reason;
    } cases[] = {
        {"limit 1e34", "a limit of 1e+34 seconds is more than the clock counts"},
        {"limit 1.9e16", "a limit of 1.9e+16 seconds is more than the clock counts"},
        {"click left 11888888288881019 0", "a target pixel lies within 65536 of the corner"},
        {"click left 0 -65537", "a target pixel lies within 65536 of the corner"},
        {"move 1e30 5", "move needs a pixel within 65536 of the corner"},
        {"drag left 1 2 3 4e9", "drag needs two pixels within 65536 of the corner"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        m_ends.clear();
        m_log.clear();
        m_events.clear();
        m_script.SetText(c.line);
        Frames(1);
        EXPECT_EQ(m_ends, std::vector<int>{CInputScript::FAILURE_EXIT_CODE});
        EXPECT_EQ(m_log, "input script: line 1 timed out: " + std::string(c.reason) + "\n");
        EXPECT_TRUE(m_events.empty());
    }
    // The edges themselves are taken.
    m_ends.clear();
    m_script.SetText("limit 1.8e16\nmove -65536 65536\nquit");
    Frames(3);
    EXPECT_EQ(m_ends, std::vector<int>{0});
    ASSERT_EQ(m_events.size(), 1u);
    EXPECT_EQ(m_events[0].event.motion.x, -65536);
}

// The fuzzing's findings in the runner: each script ends the game as a malformed line does.
TEST_F(InputScriptTest, TheFuzzingsScriptFindingsEndTheGameWithExitCode3)
{
    std::size_t read = 0;
    for (const auto& entry :
         fs::directory_iterator(TestSupport::FromTestBinary(VARNHOLD_SOURCE_DIR) + "/Tests/Fuzz/regressions/input_script"))
    {
        SCOPED_TRACE(entry.path().string());
        std::ifstream file(entry.path());
        std::stringstream text;
        text << file.rdbuf();
        m_ends.clear();
        m_log.clear();
        m_script.SetText(text.str());
        Frames(4);
        EXPECT_EQ(m_ends, std::vector<int>{CInputScript::FAILURE_EXIT_CODE});
        EXPECT_NE(m_log.find("timed out: "), std::string::npos) << m_log;
        ++read;
    }
    EXPECT_GE(read, 2u);
}

// "clock steps" turns the game's frames into fixed steps, "clock materials" holds the materials' time and "shot"
// asks for the next frame's screenshot, each at once and once; "clock" names what it counts.
TEST_F(InputScriptTest, ClockStepsAndShotAskTheGameOnTheirFrame)
{
    std::vector<int> stepsPerFrame;
    int shots = 0;
    std::vector<float> held;
    CInputScript::Host host = MakeHost();
    host.stepsPerFrame = [&](int steps) { stepsPerFrame.push_back(steps); };
    host.holdMaterialsTime = [&](float seconds) { held.push_back(seconds); };
    host.screenshot = [&] { ++shots; };
    CInputScript script(std::move(host));
    script.SetText("clock steps\nclock materials 2.5\nshot\nwait steps 2\nshot\nclock frames\n");
    script.Frame(1);
    EXPECT_EQ(stepsPerFrame, std::vector<int>{1});
    EXPECT_TRUE(held.empty());
    script.Frame(1);
    EXPECT_EQ(held, std::vector<float>{2.5f});
    EXPECT_EQ(shots, 0);
    script.Frame(1);
    EXPECT_EQ(shots, 1);
    for (int i = 0; i < 5; ++i)  // the wait's first frame counts no step
        script.Frame(1);
    EXPECT_EQ(stepsPerFrame, std::vector<int>{1});
    EXPECT_EQ(shots, 2);
    EXPECT_NE(m_log.find("input script: line 6 timed out: clock needs \"steps\" or \"materials\"\n"),
              std::string::npos)
        << m_log;
}

// A shot asked for while the renderer still loads waits for the loads to end and for one frame drawn after them
// (a screenshot holds the frame presented last); a renderer that never finishes ends the script at the line.
TEST_F(InputScriptTest, AShotWaitsForTheLoadsAndAFrameDrawnAfterThem)
{
    int shots = 0;
    int loadingFrames = 3;
    CInputScript::Host host = MakeHost();
    host.screenshot = [&] { ++shots; };
    host.loading = [&] { return loadingFrames > 0; };
    CInputScript script(std::move(host));
    script.SetText("shot\nlimit 0\nshot\n");
    for (; loadingFrames > 0; --loadingFrames)
    {
        script.Frame(1);
        EXPECT_EQ(shots, 0);
    }
    script.Frame(1);  // the loads have ended: this frame's drawing is presented with the next
    EXPECT_EQ(shots, 0);
    script.Frame(1);
    EXPECT_EQ(shots, 1);
    script.Frame(1);  // limit 0
    loadingFrames = 1000;
    script.Frame(1);
    m_now += 1;
    script.Frame(1);
    EXPECT_EQ(shots, 1);
    EXPECT_NE(m_log.find("input script: line 3 timed out: the renderer still loads\n"), std::string::npos) << m_log;
    EXPECT_EQ(m_ends, std::vector<int>{CInputScript::FAILURE_EXIT_CODE});
}

// A count of steps per frame from 1 to the most a frame may count; anything else ends the script at that line.
TEST_F(InputScriptTest, ClockStepsTakesACountOfStepsWithinItsBound)
{
    const struct
    {
        const char* line;
        int steps;  // 0: refused
    } cases[] = {
        {"clock steps 4", 4}, {"clock steps 10", CInputScript::MAX_STEPS_PER_FRAME}, {"clock steps 1", 1},
        {"clock steps 0", 0}, {"clock steps 11", 0}, {"clock steps -2", 0}, {"clock steps four", 0},
        {"clock steps 2 3", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.line);
        std::vector<int> stepsPerFrame;
        CInputScript::Host host = MakeHost();
        host.stepsPerFrame = [&](int steps) { stepsPerFrame.push_back(steps); };
        m_log.clear();
        CInputScript script(std::move(host));
        script.SetText(c.line);
        script.Frame(1);
        if (c.steps > 0)
        {
            EXPECT_EQ(stepsPerFrame, std::vector<int>{c.steps});
            EXPECT_NE(m_log.find("input script: line 1 done"), std::string::npos) << m_log;
        }
        else
        {
            EXPECT_TRUE(stepsPerFrame.empty());
            EXPECT_NE(m_log.find("input script: line 1 timed out: clock steps takes a count of steps from 1 to 10"),
                      std::string::npos)
                << m_log;
        }
    }
}

// Keys and the mouse: the events each line pushes and the frames it pushes them on; a line reports done with its
// last event.
TEST_F(InputScriptTest, InputLinesPushTheirEventsFrameByFrame)
{
    m_script.SetText("press Left Shift\nkey A\nrelease Left Shift\nmove 10 20\nclick right 30 45\n"
                     "drag left 5 6 7 8\nkey Escape\n");
    Frames(14);
    EXPECT_EQ(Describe(m_events), "1 down Left Shift sym " + std::to_string(SDLK_LSHIFT) + " mod 1\n"
                                  "2 down A sym 97 mod 1\n"
                                  "3 up A sym 97 mod 1\n"
                                  "4 up Left Shift sym " + std::to_string(SDLK_LSHIFT) + " mod 0\n"
                                  "5 move 10,20 by 10,20 held 0\n"
                                  "6 move 30,45 by 20,25 held 0\n"
                                  "7 press 3 at 30,45\n"
                                  "8 release 3 at 30,45\n"
                                  "9 move 5,6 by -25,-39 held 0\n"
                                  "10 press 1 at 5,6\n"
                                  "11 move 7,8 by 2,2 held 1\n"
                                  "12 release 1 at 7,8\n"
                                  "13 down Escape sym 27 mod 0\n"
                                  "14 up Escape sym 27 mod 0\n");
    EXPECT_EQ(m_log, "input script: line 1 done\ninput script: line 2 done\ninput script: line 3 done\n"
                     "input script: line 4 done\ninput script: line 5 done\ninput script: line 6 done\n"
                     "input script: line 7 done\n");
    EXPECT_TRUE(m_ends.empty());
}

// A click on a GUI object waits until it is shown, then aims at its centre; a unit waits until it is seen, and one
// the battle does not have fails the line.
TEST_F(InputScriptTest, ClickTargetsWaitForTheirObjectOrUnit)
{
    QelGui::GuiSystem* gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
    gui->SetScreenSize(640, 480);
    QelGui::Node* button = gui->NewNode(gui->FindObject("DrawnObjRoot"), gui->GetRegistry(), "Target");
    ASSERT_NE(button, nullptr);
    button->SetPosition(QelGui::UDim2{0.5f, 0.0f, 0.25f, 0.0f}, 0);
    button->SetSize(QelGui::UDim2{0.0f, 40.0f, 0.0f, 20.0f}, 0);
    button->m_visible = false;
    m_script.SetText("click left DrawnObjRoot/Target\nclick left unit 1 2\nlimit 1\nclick left unit 0 0\n");
    Frames(3);
    EXPECT_TRUE(m_events.empty()) << Describe(m_events);
    button->m_visible = true;
    Frames(3);
    QelGui::GuiSystem::DestroyInstance();
    EXPECT_EQ(Describe(m_events), "4 move 340,130 by 340,130 held 0\n5 press 1 at 340,130\n6 release 1 at 340,130\n");
    m_events.clear();
    Frames(3);
    EXPECT_TRUE(m_events.empty());
    m_unit = CInputScript::Host::UnitPoint::Shown;
    Frames(5);
    EXPECT_EQ(Describe(m_events), "10 move 300,200 by -40,70 held 0\n11 press 1 at 300,200\n12 release 1 at 300,200\n");
    EXPECT_NE(m_log.find("input script: line 4 timed out: unit 0 0 does not exist\n"), std::string::npos) << m_log;
    EXPECT_EQ(m_ends, std::vector<int>{CInputScript::FAILURE_EXIT_CODE});
}

// "unless down" waits for an unseen unit like any unit target, and once the unit is down ends the line without a
// click; a standing unit seen is clicked as without it, and any other ending fails the line.
TEST_F(InputScriptTest, AUnitClickUnlessDownIsDoneWithoutAClickOnceTheUnitIsDown)
{
    m_script.SetText("click left unit 1 2 unless down\nclick left unit 1 2 unless down\nclick left unit 1 2 if down\n");
    Frames(3);
    EXPECT_TRUE(m_events.empty()) << Describe(m_events);
    m_condition = CInputScript::Host::UnitCondition::Down;
    Frames(1);
    EXPECT_TRUE(m_events.empty()) << Describe(m_events);
    EXPECT_NE(m_log.find("input script: line 1 done\n"), std::string::npos) << m_log;
    m_condition = CInputScript::Host::UnitCondition::Standing;
    m_unit = CInputScript::Host::UnitPoint::Shown;
    Frames(4);
    EXPECT_EQ(Describe(m_events), "5 move 300,200 by 300,200 held 0\n6 press 1 at 300,200\n7 release 1 at 300,200\n");
    EXPECT_NE(m_log.find("input script: line 3 timed out: a unit target ends at its index or with \"unless down\"\n"),
              std::string::npos)
        << m_log;
    EXPECT_EQ(m_ends, std::vector<int>{CInputScript::FAILURE_EXIT_CODE});
}

// A unit's fall is waited for; a unit the battle does not have, or a line without "down", fails at once.
TEST_F(InputScriptTest, WaitUnitDownHoldsUntilTheUnitFallsAndFailsForAUnitThatDoesNotExist)
{
    m_script.SetText("limit 1\nwait unit 1 2 down\nquit\n");
    Frames(4);
    EXPECT_EQ(m_log, "input script: line 1 done\n");
    m_condition = CInputScript::Host::UnitCondition::Down;
    Frames(2);
    EXPECT_EQ(m_log, "input script: line 1 done\ninput script: line 2 done\ninput script: line 3 done\n");
    EXPECT_EQ(m_ends, std::vector<int>{0});

    struct Case
    {
        const char* line;
        const char* reason;
    };
    const Case failures[] = {
        {"wait unit 1 3 down", "unit 1 3 does not exist"},
        {"wait unit 1 2", "wait unit needs a warband, an index and \"down\""},
        {"wait unit 1 2 up", "wait unit needs a warband, an index and \"down\""},
    };
    for (const Case& failure : failures)
    {
        m_log.clear();
        m_ends.clear();
        CInputScript script(MakeHost());
        script.SetText(std::string(failure.line) + "\n");
        script.Frame(1);
        EXPECT_EQ(m_log, std::string("input script: line 1 timed out: ") + failure.reason + "\n") << failure.line;
        EXPECT_EQ(m_ends, std::vector<int>{CInputScript::FAILURE_EXIT_CODE}) << failure.line;
    }
}

// An activable is aimed at as a unit is: waited for until it is seen, and one the battle lacks fails the line.
TEST_F(InputScriptTest, AnActivableTargetWaitsUntilItIsSeenAndAMissingOneFails)
{
    m_script.SetText("click left activable 3\nlimit 1\nclick left activable 9\n");
    Frames(3);
    EXPECT_TRUE(m_events.empty()) << Describe(m_events);
    m_activable = CInputScript::Host::UnitPoint::Shown;
    Frames(3);
    EXPECT_EQ(Describe(m_events), "4 move 420,240 by 420,240 held 0\n5 press 1 at 420,240\n6 release 1 at 420,240\n");
    Frames(70);
    EXPECT_NE(m_log.find("input script: line 3 timed out: activable 9 does not exist\n"), std::string::npos) << m_log;
    EXPECT_EQ(m_ends, std::vector<int>{CInputScript::FAILURE_EXIT_CODE});
}

// A press waits until the game's cursor is where the move put it; a move the game did not take is made again from
// where the game has the cursor.
TEST_F(InputScriptTest, AClickPressesOnlyOnceTheGamesCursorIsAtItsTarget)
{
    float gameX = 0.0f;
    float gameY = 0.0f;
    CInputScript::Host host = MakeHost();
    host.cursor = [&](float& x, float& y)
    {
        x = gameX;
        y = gameY;
        return true;
    };
    CInputScript waiting(std::move(host));
    waiting.SetText("click left 50 60\n");
    for (int frame = 1; frame <= 11; ++frame)
    {
        m_frame = frame;
        waiting.Frame(1);
    }
    gameX = 50.0f;
    gameY = 60.0f;
    for (int frame = 12; frame <= 13; ++frame)
    {
        m_frame = frame;
        waiting.Frame(1);
    }
    EXPECT_EQ(Describe(m_events), "1 move 50,60 by 50,60 held 0\n11 move 50,60 by 50,60 held 0\n"
                                  "12 press 1 at 50,60\n13 release 1 at 50,60\n");
    EXPECT_EQ(m_log, "input script: line 1 done\n");
}

// A starved game's input devices: they read what the script pushed only on the frames the test lets them, as the
// game's frames read the presses the render thread's pump has brought; until then a key or button stays as it was.
struct StarvedDevices
{
    void Read(const std::vector<Pushed>& events)
    {
        for (; read < events.size(); ++read)
        {
            const SDL_Event& event = events[read].event;
            if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
                keys[event.key.keysym.scancode] = event.type == SDL_KEYDOWN;
            else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP)
                buttons[event.button.button] = event.type == SDL_MOUSEBUTTONDOWN;
        }
    }
    void Attach(CInputScript::Host& host)
    {
        host.keyDown = [this](int scancode, bool& down)
        {
            down = keys[scancode];
            return scancode != SDL_SCANCODE_PRINTSCREEN;  // a key the game's devices do not tell
        };
        host.buttonDown = [this](int button, bool& down)
        {
            down = buttons[button];
            return true;
        };
    }
    std::size_t read = 0;
    std::map<int, bool> keys;
    std::map<int, bool> buttons;
};

// The frames of the pushed events, "<frame> <down|up|press|release|move>" a line.
std::string FramesOf(const std::vector<Pushed>& events)
{
    std::string text;
    for (const auto& [frame, event] : events)
    {
        const char* what = event.type == SDL_KEYDOWN           ? "down"
                           : event.type == SDL_KEYUP           ? "up"
                           : event.type == SDL_MOUSEBUTTONDOWN ? "press"
                           : event.type == SDL_MOUSEBUTTONUP   ? "release"
                                                               : "move";
        text += std::to_string(frame) + " " + what + "\n";
    }
    return text;
}

// Keys and buttons follow the frames the game has read, not the frames the script ran: a press is let go only after
// the game has read it, and an input line starts only once the game has read the last event of the lines before,
// so a game that reads one frame in three takes each key once and in order. A key the game cannot tell is
// released on the next frame as before.
TEST_F(InputScriptTest, KeysAndButtonsAreLetGoOnlyAfterTheGameReadTheirPress)
{
    StarvedDevices devices;
    CInputScript::Host host = MakeHost();
    devices.Attach(host);
    CInputScript script(std::move(host));
    script.SetText("press Left Shift\nkey A\nrelease Left Shift\nclick left 50 60\ndrag left 1 2 3 4\n"
                   "key PrintScreen\n");
    for (m_frame = 1; m_frame <= 30 && !script.IsFinished(); ++m_frame)
    {
        if (m_frame % 3 == 0)
            devices.Read(m_events);
        script.Frame(1);
    }
    EXPECT_EQ(FramesOf(m_events), "1 down\n"
                                  "3 down\n6 up\n"
                                  "9 up\n"
                                  "12 move\n13 press\n15 release\n"
                                  "18 move\n19 press\n21 move\n22 release\n"
                                  "24 down\n25 up\n");
    for (const int line : {1, 2, 3, 4, 5, 6})
        EXPECT_NE(m_log.find("input script: line " + std::to_string(line) + " done"), std::string::npos) << m_log;
    EXPECT_EQ(m_log.find("timed out"), std::string::npos) << m_log;
}

// A press the game never reads is never let go, and no input line follows it: the line waiting times out naming it.
TEST_F(InputScriptTest, APressTheGameNeverReadsTimesOutNamingTheKeyOrButton)
{
    for (const auto& [line, log] :
         {std::pair<const char*, const char*>{"key B", "line 2 timed out: the game did not read the press of B"},
          {"click left 5 6", "line 2 timed out: the game did not read the press of the left button"},
          {"press B\nmove 1 1", "line 2 done\ninput script: line 3 timed out: the game did not read the press of B"}})
    {
        SCOPED_TRACE(line);
        m_events.clear();
        m_log.clear();
        m_ends.clear();
        StarvedDevices devices;
        CInputScript::Host host = MakeHost();
        devices.Attach(host);
        CInputScript script(std::move(host));
        script.SetText(std::string("limit 1\n") + line + "\n");
        for (m_frame = 1; m_frame <= 100; ++m_frame)
        {
            m_now += 16;
            script.Frame(1);
        }
        EXPECT_EQ(m_log, std::string("input script: line 1 done\ninput script: ") + log + "\n");
        EXPECT_EQ(m_ends, std::vector<int>{CInputScript::FAILURE_EXIT_CODE});
        EXPECT_EQ(FramesOf(m_events).find("up"), std::string::npos);
        EXPECT_EQ(FramesOf(m_events).find("release"), std::string::npos);
    }
}

// An event the game does not take fails its line at once.
TEST_F(InputScriptTest, AnEventTheGameDoesNotTakeFailsTheLine)
{
    m_taken = false;
    m_script.SetText("key Escape\n");
    Frames(1);
    EXPECT_EQ(m_log, "input script: line 1 timed out: the game did not take the input event\n");
    EXPECT_EQ(m_ends, std::vector<int>{CInputScript::FAILURE_EXIT_CODE});
}

using namespace ScriptedGame;

TEST(InputScriptGame, TheGameStartsInTheMainMenuWithTheProfilePageAndQuitEndsItWithExitCode0)
{
    const GameRun run = RunGame("wait state CStateGameMainMenu\nwait state CStateGuiMainMenu\n"
                            "wait gui DrawnObjRoot/ProfilePage/NewProfile\nquit\n");
    for (int line = 1; line <= 4; ++line)
        EXPECT_NE(run.output.find("input script: line " + std::to_string(line) + " done\n"), std::string::npos)
            << line << "\n" << run.output.substr(run.output.size() > 4000 ? run.output.size() - 4000 : 0);
    EXPECT_EQ(run.exitCode, 0);
}

using FirstBattleRoad::NEW_GAME_TO_BRIEFING;

// A player's road through clicks and keys: a new profile, New game, the intro video skipped with Escape, the first
// map's briefing page. A second run on the same user folder opens on the home page (the profile kept) and its Quit ends the game with 0.
TEST(InputScriptGame, NewGamePlaysTheIntroEscapeEndsItAndTheFirstScenarioFollowsThenASecondRunQuits)
{
    TestSupport::TempFolder user;
    const GameRun first = RunGame(std::string("limit 120\n") + NEW_GAME_TO_BRIEFING +
                                  "wait state CStateGameCampaignScenario\n"
                                  "wait state CStateGuiCampaignScenario\n"
                                  "wait gui DrawnObjRoot/HomePage/Scenario/ImgMap\n"
                                  "quit\n",
                                  user);
    ExpectAllLinesDone(first, 11);
    EXPECT_EQ(first.exitCode, 0);

    const GameRun second = RunGame("limit 120\n"
                                   "wait state CStateGuiMainMenu\n"
                                   "wait gui DrawnObjRoot/HomePage/Quit\n"
                                   "click left DrawnObjRoot/HomePage/Quit\n",
                                   user);
    ExpectAllLinesDone(second, 4);
    EXPECT_EQ(second.output.find("timed out"), std::string::npos) << Tail(second.output);
    EXPECT_EQ(second.exitCode, 0);
}

// The options screen from the home page: a volume lowered on the sound page and a key grabbed for Attack on the
// shortcuts page, accepted; the user folder's Config.xml holds both after the run.
TEST(InputScriptGame, AVolumeAndAKeyChangedOnTheOptionPagesAreInConfigXmlAfterTheRun)
{
    TestSupport::TempFolder user;
    const GameRun run = RunGame("limit 120\n"
                                "wait state CStateGuiMainMenu\n"
                                "click left DrawnObjRoot/ProfilePage/NewProfile\n"
                                "click left DrawnObjRoot/HomePage/Options\n"
                                "click left DrawnObjRoot/OptionMenu/TabSound\n"
                                "click left DrawnObjRoot/OptionSound/Volume/DecreaseButton__auto__\n"
                                "click left DrawnObjRoot/OptionMenu/TabShortCut\n"
                                "click left DrawnObjRoot/OptionShortCut/KeyAttack\n"
                                "wait gui DrawnObjRoot/OptionShortCut/KeyAttack text \"Press a key\"\n"
                                "key P\n"
                                "wait steps 5\n"
                                "click left DrawnObjRoot/OptionMenu/Accept\n"
                                "click left DrawnObjRoot/HomePage/Quit\n",
                                user);
    ExpectAllLinesDone(run, 13);
    EXPECT_EQ(run.output.find("timed out"), std::string::npos) << Tail(run.output);
    EXPECT_EQ(run.exitCode, 0) << Tail(run.output);
    TiXmlDocument document;
    ASSERT_TRUE(document.LoadFile((user / "Config.xml").c_str()));
    CGameConfig written;
    written.ReadFrom(document.RootElement(), CGameConfig::SECTION_ALL, nullptr);
    EXPECT_NEAR(written.m_sounds.overall, 0.95f, 1e-4f);
    EXPECT_NE(written.m_keys[0].code, 32) << "the shipped Attack key";
    EXPECT_NE(written.m_keys[0].code, static_cast<std::int32_t>(KeyCodes::KEY_NONE));
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(user / "Lua.log").find("error"), std::string::npos)
        << TestSupport::TempFolder::ReadFile(user / "Lua.log");
}

// The newcomer's road through the first campaign battle: the briefing's Start, the loading screen's button, the
// battle played with the mouse (a drag over the warband, a click on each raider in turn), the end-of-game screen's
// victory and its Continue to the next map's briefing, whose auto-save is written.
// A battle of some 15 s of game time, loading and menus around it, in the sanitizer build on a busy machine.
constexpr int BATTLE_RUN_SECONDS = 180;
using FirstBattleRoad::GATEHOLD_BRIEFING;

TEST(InputScriptBattle, TheFirstCampaignBattleIsPlayedFromTheMenuToItsEndScreenAndContinueLeadsToTheNextBriefing)
{
    TestSupport::TempFolder user;
    const GameRun run = RunGame(std::string("limit 120\n") + FIGHT_CLOCK + NEW_GAME_TO_BRIEFING +
                                    FirstBattleRoad::BRIEFING_TO_BATTLE +
                                    FirstBattleRoad::Orders(FirstBattleRoad::WIDE_1280) +
                                    "click left DrawnObjRoot/EndGame/Continue\n"
                                    "wait state CStateGuiCampaignScenario\n" +
                                    GATEHOLD_BRIEFING + "quit\n",
                                user, BATTLE_RUN_SECONDS);
    ExpectAllLinesDone(run, 2 + 6 + FirstBattleRoad::BRIEFING_TO_BATTLE_LINES + FirstBattleRoad::ORDERS_LINES + 4);
    EXPECT_EQ(run.exitCode, 0) << Tail(run.output);
    const fs::path saves = fs::path(user.Path()) / "Profiles" / "Player" / "Saves";
    EXPECT_TRUE(fs::exists(saves / "AutoSave_Map_Camp02_Gatehold.save"));
    {
        // The auto-save as the game reads it: a save between battles on the next map, at the new game's difficulty.
        LocalizedStringManager texts;
        CDataSheetManager sheets;
        ASSERT_TRUE(texts.Init("en", TestSupport::BuiltDataRoot()));
        ASSERT_TRUE(sheets.Init(&texts, TestSupport::BuiltDataRoot()));
        CSaveManager manager(user.Path(), &sheets);
        ASSERT_TRUE(manager.SelectProfile("Player"));
        const std::unique_ptr<CSaveGame> save = manager.OpenSave("AutoSave_Map_Camp02_Gatehold");
        ASSERT_NE(save, nullptr);
        EXPECT_FALSE(save->IsInBattle());
        EXPECT_TRUE(save->IsCampaignMap());
        EXPECT_EQ(save->GetMapName(), "Map_Camp02_Gatehold");
        EXPECT_EQ(save->GetDifficulty(), 1);
    }
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(user / "Lua.log").find("error"), std::string::npos)
        << TestSupport::TempFolder::ReadFile(user / "Lua.log");
    // The orders the mouse gave, as the battle ran them: the ground click's moves (type 0) and the enemy clicks'
    // attacks (type 1); the battle finished after them, and the next briefing's save was written.
    const std::string events = TestSupport::TempFolder::ReadFile(user / "Event.log");
    EXPECT_NE(events.find("Unit Warden 0 command type 0, status "), std::string::npos) << events.substr(0, 4000);
    const std::size_t attack = events.rfind("Unit Warden 0 command type 1, status ");
    EXPECT_NE(attack, std::string::npos) << events.substr(0, 4000);
    EXPECT_NE(run.output.find("Enter In battle finished"), std::string::npos);
    const std::size_t saved = events.find("Game saved (AutoSave_Map_Camp02_Gatehold)");
    EXPECT_TRUE(saved != std::string::npos && saved > attack) << events.substr(events.size() > 3000 ? events.size() - 3000 : 0);

    // A second run on the same user folder: Continue in the menu loads the auto-save, back to Gatehold's briefing.
    const GameRun second = RunGame("limit 120\n"
                                   "wait state CStateGuiMainMenu\n"
                                   "wait gui DrawnObjRoot/HomePage/Continue\n"
                                   "click left DrawnObjRoot/HomePage/Continue\n"
                                   "wait state CStateGuiCampaignScenario\n" +
                                       std::string(GATEHOLD_BRIEFING) + "quit\n",
                                   user);
    ExpectAllLinesDone(second, 7);
    EXPECT_EQ(second.exitCode, 0) << Tail(second.output);
}

// The animation viewer from the home page: a unit of the list viewed (its skills listed), the charge played, the
// editor camera flown back with Page Up held, and the timing report switched on with Home.
TEST(InputScriptSideScreens, TheAnimationViewerShowsAUnitPlaysItsChargeAndTakesTheCameraAndReportKeys)
{
    TestSupport::TempFolder user;
    const GameRun run = RunGame("limit 120\n"
                                "wait state CStateGuiMainMenu\n"
                                "click left DrawnObjRoot/ProfilePage/NewProfile\n"
                                "wait gui DrawnObjRoot/HomePage/AnimViewer\n"
                                "click left DrawnObjRoot/HomePage/AnimViewer\n"
                                "wait state CStateGuiAnimViewer\n"
                                "wait gui DrawnObjRoot/GuiAnimViewer/UnitSelection/ItemsContainer__auto__/Item__auto__1\n"
                                "click left DrawnObjRoot/GuiAnimViewer/UnitSelection/ItemsContainer__auto__/Item__auto__1\n"
                                "wait gui DrawnObjRoot/GuiAnimViewer/Skills/ItemsContainer__auto__/Item__auto__0\n"
                                "click left DrawnObjRoot/GuiAnimViewer/AnimSelection/ItemsContainer__auto__/Item__auto__6\n"
                                "press PageUp\n"
                                "wait steps 10\n"
                                "release PageUp\n"
                                "key Home\n"
                                "wait steps 4\n"
                                "quit\n",
                                user);
    ExpectAllLinesDone(run, 15);
    EXPECT_EQ(run.exitCode, 0) << Tail(run.output);
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(user / "Lua.log"), "");
}

// Between two maps: the first map won (its auto-save written before the second map's briefing), a second run
// continues from that save: the briefing's Start opens the warband page, a portrait selects its unit and Launch
// leads to the loading screen.
TEST(InputScriptBattle, ContinuingASaveBetweenMapsOpensTheWarbandPageWhoseLaunchLeadsToTheLoadingScreen)
{
    TestSupport::TempFolder user;
    const GameRun first = RunGame(std::string("limit 120\n") + FIGHT_CLOCK + NEW_GAME_TO_BRIEFING +
                                      FirstBattleRoad::BRIEFING_TO_BATTLE +
                                    FirstBattleRoad::Orders(FirstBattleRoad::WIDE_1280) +
                                      "click left DrawnObjRoot/EndGame/Continue\n"
                                      "wait state CStateGuiCampaignScenario\n"
                                      "quit\n",
                                  user, BATTLE_RUN_SECONDS);
    ASSERT_EQ(first.exitCode, 0) << Tail(first.output);
    ASSERT_TRUE(fs::exists(fs::path(user.Path()) / "Profiles" / "Player" / "Saves" / "AutoSave_Map_Camp02_Gatehold.save"));
    // The won map's achievement is in the user's statistics store, and no other map's.
    const std::string stats = TestSupport::TempFolder::ReadFile(user / "SteamUserStats.txt");
    EXPECT_NE(stats.find("\nACH_WIN_MAP_1 1\n"), std::string::npos) << stats;
    EXPECT_NE(stats.find("\nACH_WIN_MAP_2 0\n"), std::string::npos) << stats;
    const GameRun run = RunGame("limit 120\n"
                                "wait gui DrawnObjRoot/HomePage/Continue\n"
                                "click left DrawnObjRoot/HomePage/Continue\n"
                                "wait state CStateGuiCampaignScenario\n"
                                "wait gui DrawnObjRoot/HomePage/Scenario/Start\n"
                                "click left DrawnObjRoot/HomePage/Scenario/Start\n"
                                "wait state CStateGuiCampaignWarband\n"
                                "wait gui DrawnObjRoot/SelectionWarband/SquadList text "
                                "\"In the squad: Archer (required)\"\n"
                                "wait gui DrawnObjRoot/SelectionWarband/Portrait_2\n"
                                "click left DrawnObjRoot/SelectionWarband/Portrait_2\n"
                                "wait gui DrawnObjRoot/SelectionWarband/Launch\n"
                                "click left DrawnObjRoot/SelectionWarband/Launch\n"
                                "wait state CStateGuiLoading\n"
                                "quit\n",
                                user);
    ExpectAllLinesDone(run, 13);
    EXPECT_EQ(run.exitCode, 0) << Tail(run.output);
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(user / "Lua.log"), "");
}

// The battle's screens on the road: Escape's in-game menu saves the battle under a typed name and its Load page
// restores it; the "MiniMap" key (bound to the key right of L) opens the large map and its close button ends it;
// the "UnitSheet" key (I) opens the unit sheet and its Close ends it. The restore runs idle and play states within
// one step, so the script waits steps for it and the output shows the battle's fight entered a second time.
TEST(InputScriptBattle, TheBattlesMenuSavesATypedNameLoadsItBackAndTheLargeMapAndUnitSheetOpenAndClose)
{
    TestSupport::TempFolder user;
    const GameRun run = RunGame(std::string("limit 120\n") + NEW_GAME_TO_BRIEFING +
                                "wait state CStateGuiCampaignScenario\n"
                                "wait gui DrawnObjRoot/HomePage/Scenario/ImgMap\n"
                                "click left DrawnObjRoot/HomePage/Scenario/Start\n"
                                "wait state CStateGuiLoading\n"
                                "click left DrawnObjRoot/GuiLoading/ButtonLoading\n"
                                "wait state CStateGamePlay\n"
                                "wait state CStateGuiPlay\n"
                                + std::string(FirstBattleRoad::SAVE_ROAD_AND_LIST_IT) +
                                "click left DrawnObjRoot/InGame_LoadMenu/Save1\n"
                                "wait steps 10\n"
                                "wait state CStateGamePlay\n"
                                "wait state CStateGuiPlay\n"
                                "key ;\n"
                                "wait state CStateGuiMaxiMap\n"
                                "wait steps 12\n"
                                "click left DrawnObjRoot/MaxiMapBg/MaxiMapClose\n"
                                "wait state CStateGuiPlay\n"
                                "key I\n"
                                "wait state CStateGuiUnitSheet\n"
                                "click left DrawnObjRoot/UnitSheet/Close\n"
                                "wait state CStateGuiPlay\n"
                                "quit\n",
                                user, BATTLE_RUN_SECONDS);
    ExpectAllLinesDone(run, 40);
    EXPECT_EQ(run.output.find("timed out"), std::string::npos) << Tail(run.output);
    EXPECT_EQ(run.exitCode, 0) << Tail(run.output);
    EXPECT_TRUE(fs::exists(fs::path(user.Path()) / "Profiles" / "Player" / "Saves" / "road.save"));
    const std::size_t first = run.output.find("Enter In battle Fight");
    EXPECT_NE(first, std::string::npos);
    EXPECT_NE(run.output.find("Enter In battle Fight", first + 1), std::string::npos) << "the restored battle";
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(user / "Lua.log"), "");
}

// The credits from the home page: Escape leaves them for the main menu's profile start, which returns to the home
// page with the profile just made.
TEST(InputScriptSideScreens, TheHomePagesCreditsEndOnEscapeBackToTheHomePage)
{
    const GameRun run = RunGame("limit 120\n"
                                "wait state CStateGuiMainMenu\n"
                                "click left DrawnObjRoot/ProfilePage/NewProfile\n"
                                "wait gui DrawnObjRoot/HomePage/Credits\n"
                                "click left DrawnObjRoot/HomePage/Credits\n"
                                "wait state CStateGuiCredits\n"
                                "key Escape\n"
                                "wait state CStateGuiMainMenu\n"
                                "wait gui DrawnObjRoot/HomePage/Credits\n"
                                "quit\n");
    ExpectAllLinesDone(run, 10);
    EXPECT_EQ(run.exitCode, 0);
}

// The army painter from the home page: the first Veskar shown, the Tyrraks' first unit after their button, a drag
// over the colour chart, a scheme saved under a typed name (72 bytes in the profile's ArmyPainter folder), Back to
// the main menu.
TEST(InputScriptSideScreens, TheHomePagesArmyPainterShowsEachArmysFirstUnitAndSavesANamedScheme)
{
    TestSupport::TempFolder user;
    const std::string page = "DrawnObjRoot/HomePage/ArmyPainterMain/";
    const GameRun run = RunGame(CLOCK_STEPS + FromHomePageTo("ArmyPainter") + "wait state CStateGuiArmyPainter\n" + "wait gui " +
                                    page + "LabelNameUnit text \"Warden\"\n" + "click left " + page +
                                    "ArmyTyrraks\n" + "wait gui " + page + "LabelNameUnit text \"Raider\"\n" +
                                    ChartDrag() + "wait steps 5\n" + "click left " +
                                    page + "EditSchemeName\n" + "key R\nkey E\nkey D\n" + "click left " + page +
                                    "ButtonSave\n" + "wait steps 10\n" + "click left " + page + "ButtonBack\n" +
                                    "wait state CStateGameMainMenu\n" + "quit\n",
                                user);
    ExpectBackHomeCleanly(run, user, 21);
    const fs::path scheme = fs::path(user.Path()) / "Profiles" / "Player" / "Saves" / "ArmyPainter" / "red";
    ASSERT_TRUE(fs::exists(scheme)) << Tail(run.output);
    EXPECT_EQ(fs::file_size(scheme), 72u);
}

// The codex from the home page: its first title opened shows its paragraphs, Back returns to the main menu and the
// profile's codex file is written.
TEST(InputScriptSideScreens, TheCodexOpensATitleAndItsBackLeadsToTheMainMenu)
{
    TestSupport::TempFolder user;
    const GameRun run = RunGame(FromHomePageTo("Codex") +
                                    "wait state CStateGuiCodex\n"
                                    "click left DrawnObjRoot/CodexLayout/Title_1_1\n"
                                    "wait gui DrawnObjRoot/CodexLayout/Page_1_1/Paragraph_1\n"
                                    "wait gui DrawnObjRoot/CodexLayout/Page_1_1/Paragraph_3\n"
                                    "click left DrawnObjRoot/CodexLayout/Back\n"
                                    "wait state CStateGameMainMenu\n"
                                    "wait gui DrawnObjRoot/HomePage/Quit\n"
                                    "quit\n",
                                user);
    ExpectBackHomeCleanly(run, user, 13);
    EXPECT_TRUE(fs::exists(fs::path(user.Path()) / "Profiles" / "Player" / "Saves" / "codex"));
}

// The gallery: a thumbnail opens its popup, Next shows the next unlocked picture (3, past the locked 2), Close
// shuts it, the second page shows picture 16, Back returns to the main menu.
TEST(InputScriptSideScreens, TheGallerysPopupLeafsThroughTheUnlockedPicturesAndItsSecondPageShowsTheLastOne)
{
    TestSupport::TempFolder user;
    const GameRun run = RunGame(FromHomePageTo("Gallery") +
                                    "wait state CStateGuiGallery\n"
                                    "click left DrawnObjRoot/GalleryLayout/Thumbs/Thumb_1\n"
                                    "wait gui DrawnObjRoot/GalleryLayout/Popup/Picture_1\n"
                                    "click left DrawnObjRoot/GalleryLayout/Popup/Next\n"
                                    "wait gui DrawnObjRoot/GalleryLayout/Popup/Picture_3\n"
                                    "click left DrawnObjRoot/GalleryLayout/Popup/Close\n"
                                    "click left DrawnObjRoot/GalleryLayout/NextPage\n"
                                    "wait gui DrawnObjRoot/GalleryLayout/Thumbs/Thumb_16\n"
                                    "click left DrawnObjRoot/GalleryLayout/Back\n"
                                    "wait state CStateGameMainMenu\n"
                                    "wait gui DrawnObjRoot/HomePage/Quit\n"
                                    "quit\n",
                                user);
    ExpectBackHomeCleanly(run, user, 17);
}

// The faction units: a unit's button opens its sheet, Back returns to the main menu.
TEST(InputScriptSideScreens, TheFactionUnitsOpenAUnitsSheetAndTheirBackLeadsToTheMainMenu)
{
    TestSupport::TempFolder user;
    const GameRun run = RunGame(FromHomePageTo("Factions") +
                                    "wait state CStateGuiUnits\n"
                                    "click left DrawnObjRoot/FactionsLayout/Unit_1_1\n"
                                    "wait gui DrawnObjRoot/FactionsLayout/Sheet_1_1/Desc\n"
                                    "click left DrawnObjRoot/FactionsLayout/Back\n"
                                    "wait state CStateGameMainMenu\n"
                                    "wait gui DrawnObjRoot/HomePage/Quit\n"
                                    "quit\n",
                                user);
    ExpectBackHomeCleanly(run, user, 12);
}

TEST(InputScriptGame, AWaitOnAHiddenObjectTimesOutWithItsLineAndExitCode3)
{
    const GameRun run = RunGame("wait state CStateGameMainMenu\nlimit 1\nwait gui DrawnObjRoot/consoleOut\n");
    EXPECT_NE(run.output.find("input script: line 2 done\n"), std::string::npos) << run.output.size();
    EXPECT_NE(run.output.find("input script: line 3 timed out: DrawnObjRoot/consoleOut is not shown\n"),
              std::string::npos);
    EXPECT_EQ(run.exitCode, CInputScript::FAILURE_EXIT_CODE);
}

// The lines of a PvP round's selection screen: four units picked, Ready, then 200 steps of the round's play.
constexpr const char* PICK_AND_PLAY = "wait state CStateGuiPvpInit\n"
                                      "wait gui DrawnObjRoot/SelectionWarbandVS/Ready\n"
                                      "click left DrawnObjRoot/SelectionWarbandVS/Unit1\n"
                                      "click left DrawnObjRoot/SelectionWarbandVS/Unit2\n"
                                      "click left DrawnObjRoot/SelectionWarbandVS/Unit3\n"
                                      "click left DrawnObjRoot/SelectionWarbandVS/Unit4\n"
                                      "click left DrawnObjRoot/SelectionWarbandVS/Ready\n"
                                      "wait state CStateGamePlay\n"
                                      "wait steps 200\n";

bool HoldsFileNamed(const std::string& folder, const char* name)
{
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.path().filename() == name)
            return true;
    return false;
}

// The shipped configuration names this computer's game port as the connectivity server's too. Every game opens its
// game port at the main menu, so the tests of other games would take 41005 itself: the pair gets a free port for
// both settings, which keeps the shipped relation between them.
std::string LanConfig(std::uint16_t port)
{
    std::string config = TestSupport::TempFolder::ReadFile(TestSupport::BuiltDataRoot() + "Data/Config.xml");
    for (const char* setting : {"GamePort", "ConnectivityServerPort"})
    {
        const std::string line = std::string("<") + setting + ">41005</" + setting + ">";
        const std::size_t at = config.find(line);
        if (at == std::string::npos)
        {
            ADD_FAILURE() << line << " is not in the shipped configuration";
            return config;
        }
        config.replace(at, line.size(), std::string("<") + setting + ">" + std::to_string(port) + "</" + setting + ">");
    }
    return config;
}

// Two game users with the LAN configuration, and what both scripts start with.
struct LanPair
{
    explicit LanPair(std::uint16_t port)
    {
        TestSupport::TempFolder::WriteFile(hostUser / "Config.xml", LanConfig(port));
        TestSupport::TempFolder::WriteFile(joinUser / "Config.xml", LanConfig(port));
    }
    static constexpr const char* HOME = "limit 120\n"
                                        "wait state CStateGuiMainMenu\n"
                                        "click left DrawnObjRoot/ProfilePage/NewProfile\n";
    static constexpr const char* HOST = "wait gui DrawnObjRoot/HomePage/Host\n"
                                        "click left DrawnObjRoot/HomePage/Host\n";
    // Lines 4 to 8: the search, and the host's game listed.
    static constexpr const char* FIND = "wait gui DrawnObjRoot/HomePage/Join\n"
                                        "click left DrawnObjRoot/HomePage/Join\n"
                                        "wait steps 60\n"
                                        "click left DrawnObjRoot/HomePage/Servers\n"
                                        "wait gui DrawnObjRoot/HomePage/Server1\n";
    StartedGame StartHost(const std::string& script) { return StartGame(script, hostUser, lan); }
    StartedGame StartJoiner(const std::string& script) { return StartGame(script, joinUser, lan); }

    TestSupport::TempFolder hostUser;
    TestSupport::TempFolder joinUser;
    const std::vector<std::string> lan{"VARNHOLD_LAN_BROADCAST_ADDRESS=127.255.255.255"};
};

// Waits (bounded) for the game's output to hold the line.
bool WaitForOutput(const StartedGame& game, const std::string& line)
{
    for (int i = 0; i < 1200; ++i)
    {
        if (game.Output().find(line) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Two games on loopback, each with its own user folder and the LAN configuration: the first hosts from its home
// page, the second finds it through the LAN search and joins; both choose their units, play 200 steps of the first
// round in step, and when the host quits the other's play state ends the game for its main menu, which says the
// opponent left. The host's home page says it waits while nobody has joined.
TEST(InputScriptLan, TwoGamesOnLoopbackPlayALanRoundAndTheOneLeftReturnsToTheMainMenu)
{
    const std::uint16_t port = OnlineTest::FreePortPair();
    ASSERT_NE(port, 0);
    LanPair pair(port);
    StartedGame host = pair.StartHost(std::string(LanPair::HOME) + LanPair::HOST +
                                      "wait gui DrawnObjRoot/HomePage/LanStatus text "
                                      "\"Waiting for an opponent to join this game...\"\n" +
                                      PICK_AND_PLAY + "quit\n");
    // The second game looks for the first once it hosts.
    EXPECT_TRUE(WaitForOutput(host, "input script: line 5 done\n")) << Tail(host.Output());
    StartedGame joiner = pair.StartJoiner(std::string(LanPair::HOME) + LanPair::FIND +
                                          "click left DrawnObjRoot/HomePage/Server1\n" + PICK_AND_PLAY +
                                          "wait state CStateGameMainMenu\n"
                                          "wait gui DrawnObjRoot/HomePage/LanStatus text "
                                          "\"The opponent left the match.\"\n"
                                          "quit\n");
    const GameRun hostRun = FinishGame(host, 120);
    const GameRun joinRun = FinishGame(joiner, 120);
    ExpectAllLinesDone(hostRun, 16);
    ExpectAllLinesDone(joinRun, 21);
    EXPECT_EQ(hostRun.exitCode, 0) << Tail(hostRun.output);
    EXPECT_EQ(joinRun.exitCode, 0) << Tail(joinRun.output);
    EXPECT_FALSE(HoldsFileNamed(pair.hostUser.Path(), "LastDesyncReplay.rep"));
    EXPECT_FALSE(HoldsFileNamed(pair.joinUser.Path(), "LastDesyncReplay.rep"));
    for (const GameRun* run : {&hostRun, &joinRun})
    {
        EXPECT_EQ(run->output.find("CNetManager: desync"), std::string::npos) << Tail(run->output);
        EXPECT_EQ(run->output.find("packet from the opponent"), std::string::npos) << Tail(run->output);
    }
}

// The host lists, then quits before the joiner picks its game: the joiner's home page says why nothing happens.
TEST(InputScriptLan, AJoinToAHostThatHasGoneShowsTheFailureOnTheJoinersPage)
{
    const std::uint16_t port = OnlineTest::FreePortPair();
    ASSERT_NE(port, 0);
    LanPair pair(port);
    StartedGame host = pair.StartHost(std::string(LanPair::HOME) + LanPair::HOST + "wait steps 100000\n");
    ASSERT_TRUE(WaitForOutput(host, "input script: line 5 done\n")) << Tail(host.Output());
    // The joiner waits a few seconds after its list shows, while the test ends the host.
    StartedGame joiner = pair.StartJoiner(std::string(LanPair::HOME) + LanPair::FIND +
                                          "wait steps 300\n"
                                          "click left DrawnObjRoot/HomePage/Server1\n"
                                          "wait gui DrawnObjRoot/HomePage/LanStatus text "
                                          "\"The game could not be joined: CouldNotConnectHost\"\n"
                                          "quit\n");
    const bool listed = WaitForOutput(joiner, "input script: line 8 done\n");
    ::kill(host.pid, SIGTERM);
    const GameRun hostRun = FinishGame(host, 60);
    ASSERT_TRUE(listed) << Tail(joiner.Output());
    ASSERT_EQ(joiner.Output().find("input script: line 9 done\n"), std::string::npos)
        << "the joiner picked the game before the host had gone";
    const GameRun joinRun = FinishGame(joiner, 120);
    ExpectAllLinesDone(joinRun, 12);
    EXPECT_EQ(joinRun.exitCode, 0) << Tail(joinRun.output);
    EXPECT_EQ(TestSupport::TempFolder::ReadFile(pair.joinUser / "Lua.log"), "");
}
}
