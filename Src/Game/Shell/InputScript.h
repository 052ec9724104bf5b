#pragma once  // Src/Game/Shell/InputScript.h
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Win32/Messages.h"

union SDL_Event;
class CActorBattle;
class CGameCamera;

// A test seam, like VARNHOLD_USER_DIR: when VARNHOLD_INPUT_SCRIPT names a file, the game reads it at Init and runs
// its lines in order, at most one a frame, after the game actor's update. A line that waits is run again every
// frame until it holds or its time limit passes. Lines:
//   wait state <class>              the current game state or GUI state is of that class ("CStateGameMainMenu")
//   wait gui <path> [text "<t>"]    the GUI object of that full path exists, is not being destroyed, it and its
//                                   parents are visible (and, with text, it shows that text)
//   wait steps <n>                  n fixed steps have run since the line started
//   wait unit <warband> <index> down   that unit of the battle lies in agony or is dead (fails at once when the
//                                   battle has no such unit, see Host::unitCondition)
//   limit <s>                       the time limit in seconds of the waits after it (120 at first)
//   clock steps [<n>]               from then on every frame of the game counts n fixed steps of time (1 to
//                                   MAX_STEPS_PER_FRAME, 1 when not given), however long it took (the limits stay
//                                   in wall time): what moves on the screen moves by frames, so a picture taken a
//                                   number of steps after a line is the same however slow the frames are, and a
//                                   fight played by clicks goes the same way on a fast or a starved machine (see
//                                   Host::stepsPerFrame)
//   clock materials <s>             from then on the materials' time stays at s seconds (the grass, the ground's
//                                   flow and the water stand as at that time), so a picture does not depend on how
//                                   many frames the loading took before it (see Host::holdMaterialsTime)
//   shot                            the frame the game draws next is written as its next screenshot (as Print
//                                   Screen does, without the key's way through the input devices; see
//                                   Host::screenshot); while the renderer still loads or compiles what the
//                                   screen shows, the line waits until it is done and a frame has been drawn
//                                   with it (see Host::loading)
//   key <name>                      the key of that SDL scancode name ("Escape", "PrintScreen") is pressed, then
//                                   released once the game has read the press (see Host::keyDown)
//   press <name>, release <name>    the key is pressed, or released
//   move <x> <y>                    the mouse moves to that pixel of the game window
//   click <button> <target>         a move to the target, a press and a release of the button on three frames
//                                   at least (a press or release waits for the game's cursor, see Host::cursor; the
//                                   release waits until the game has read the press, see Host::buttonDown)
//   drag <button> <x0> <y0> <x1> <y1>  a move to (x0, y0), a press, a move to (x1, y1) and a release, four frames
//   quit                            the game ends with exit code 0
// A button is left, right, middle, x1 or x2. A target is "<x> <y>", a GUI path (the object's centre; the line
// waits until the object is shown, as wait gui), "unit <warband> <index>" (the unit's middle as the game camera
// sees it; the line waits until that point lies in the back buffer, the unit can be seen and the camera holds
// still, see Host::unitPoint; "unit <warband> <index> unless down" is done without a click once that unit is
// down, for a road whose target may fall to the warband's own strikes before the camera shows it) or "activable <id>" (the battle's activable of that id, half a metre above its
// position, waited for the same way, see Host::activablePoint).
// Input goes the way a player's does: the host pushes each event into SDL's queue, so the render thread's pump, the
// input devices, the controls, the GUI and the scripts take it. Mouse positions are pixels of the game window;
// the events carry the relative motion since the last position the script moved to (the window's corner first)
// and the keyboard modifiers the script holds. Keys and buttons follow the frames the game has processed, not the
// time: a press is released only after a frame of the game has read it, and an input line starts only once the
// game has read the last press or release of the lines before it, so a starved game neither misses a key nor reads
// a click before the keys typed ahead of it. A key stays held from the frame that read its press to the one that
// read its release; after "clock steps" that span is a few frames' steps however slow the frames are, short of
// the GUI's repeat of a held press.
// Blank lines and lines starting with "#" are skipped. Each line logs "input script: line %d done\n" or
// "input script: line %d timed out: %s\n"; a time-out, or a line the runner does not know, ends the game with exit
// code 3. Main thread.
class CInputScript
{
public:
    static constexpr int FAILURE_EXIT_CODE = 3;
    static constexpr std::uint64_t DEFAULT_LIMIT_MS = 120000;
    static constexpr std::size_t MAX_FILE_SIZE = 1 << 20;
    // A pixel a line names lies within this of the window's corner on either axis, so that the cursor's
    // arithmetic in int holds it; a line past it, or a limit whose milliseconds the clock cannot count, is
    // malformed.
    static constexpr float MAX_PIXEL = 65536.0f;
    // A frame that counts more steps than this would move a battle too far between two lines' inputs.
    static constexpr int MAX_STEPS_PER_FRAME = 10;

    struct Host
    {
        std::function<const char*()> gameState;  // class name of the current game state, or null
        std::function<const char*()> guiState;   // class name of the current GUI state, or null
        std::function<std::uint64_t()> clock;    // milliseconds
        std::function<void(int)> end;            // ends the game with that exit code
        std::function<void(const char*)> log;
        // Hands one input event to the game (SDL_PushEvent with the game window foremost); false when it was not
        // taken, which fails the line.
        std::function<bool(const SDL_Event&)> push;
        // Where unit <index> of warband <warband> is to be clicked, in back-buffer pixels: Shown, or NotYet while
        // there is no battle, the camera is still moving, the point lies outside the back buffer, or the unit is
        // hidden (for the opponent's, also while in the fog); None when the battle has no such unit.
        enum class UnitPoint
        {
            Shown,
            NotYet,
            None,
        };
        std::function<UnitPoint(std::int32_t warband, std::int32_t index, float& outX, float& outY)> unitPoint;
        // Whether unit <index> of warband <warband> is still standing: Down once it lies in agony or is dead,
        // Standing while it fights on or there is no battle yet, None when the battle has no such unit.
        enum class UnitCondition
        {
            Standing,
            Down,
            None,
        };
        std::function<UnitCondition(std::int32_t warband, std::int32_t index)> unitCondition;
        // Where the battle's activable of that id is to be clicked, by the same rule: NotYet without a battle,
        // while the camera is still moving or while the point lies outside the back buffer, None when the battle
        // has no such activable.
        std::function<UnitPoint(std::int32_t id, float& outX, float& outY)> activablePoint;
        // Where the game's mouse device has the pointer, in pixels of the window; false without a mouse. A
        // button is pressed or released only once the cursor is where the line put it (the input devices take a
        // move and a press of one read in their own order); unset, it is not waited for.
        std::function<bool(float& outX, float& outY)> cursor;
        // From now on each frame of the game counts that many fixed steps of time; unset, "clock steps" fails.
        std::function<void(int steps)> stepsPerFrame;
        // From now on the materials' time stays at the seconds given; unset, "clock materials" fails.
        std::function<void(float seconds)> holdMaterialsTime;
        // The frame drawn next is written as the game's next screenshot; unset, "shot" fails.
        std::function<void()> screenshot;
        // Whether the renderer has loads or first compiles of effects still pending; unset, a shot does not wait.
        std::function<bool()> loading;
        // Whether the game's keyboard has read the key of that SDL scancode as held; false when the game cannot tell
        // (no keyboard, a key its devices have no code for), and then a key line does not wait for it.
        std::function<bool(int scancode, bool& outDown)> keyDown;
        // The same for SDL's mouse button of that number, by the game's mouse device.
        std::function<bool(int button, bool& outDown)> buttonDown;
    };

    explicit CInputScript(Host host) : m_host(std::move(host)) {}

    // Reads the file; false (one log line, no line to run) when it cannot be read or is over 1 MiB.
    bool Load(const std::string& path);
    void SetText(const std::string& text);
    // One frame: fixedSteps is the count of fixed steps the frame ran.
    void Frame(std::uint32_t fixedSteps);
    bool IsFinished() const { return m_next >= m_lines.size() || m_ended; }

private:
    enum class Result
    {
        Done,
        Waiting,  // the condition does not hold yet: times out at the limit
        Busy,     // an input line between two of its frames
        Failed,
        Skipped,  // a click target with "unless down" whose unit is down: the line is done without a click
    };
    Result Run(const std::string& line, std::string& outReason);
    Result RunKey(const std::string& command, std::istringstream& words, std::string& outReason);
    Result RunMouse(const std::string& command, std::istringstream& words, std::string& outReason);
    // The point a click aims at; Waiting while it cannot be aimed at yet.
    Result ReadTarget(std::istringstream& words, float& outX, float& outY, std::string& outReason);
    bool PushKey(int scancode, bool pressed);
    bool PushMotion(float x, float y);
    bool PushButton(int button, bool pressed);
    bool Push(const SDL_Event& event);
    // The key or button event just pushed is the one the next input line waits for the game to read (when the
    // game can tell, see Host::keyDown).
    void Expect(bool key, int code, bool down, const std::string& name);
    // True once the game has read the last key or button event an earlier line pushed; else why not.
    bool LastEventRead(std::string& outReason);
    // True once the game's cursor is at the point; while not, the motion is pushed again every few frames from
    // where the game has it.
    bool CursorReached(float x, float y);
    void Log(const char* format, int line, const char* reason = nullptr);
    void End(int code);

    Host m_host;
    std::vector<std::string> m_lines;
    std::size_t m_next = 0;
    bool m_started = false;  // the current line has started waiting
    std::uint64_t m_startMs = 0;
    std::uint64_t m_stepsWaited = 0;
    std::uint64_t m_limitMs = DEFAULT_LIMIT_MS;
    bool m_ended = false;
    int m_phase = 0;  // the frames the current input line has pushed
    int m_cursorWaits = 0;  // frames the current phase has waited for the game's cursor
    float m_aimX = 0.0f;  // a click's point, fixed at its first frame
    float m_aimY = 0.0f;
    int m_cursorX = 0;  // where the script last moved the mouse
    int m_cursorY = 0;
    std::uint32_t m_buttons = 0;  // SDL's button mask of the buttons the script holds
    std::uint16_t m_modifiers = 0;  // SDL's modifier bits of the keys the script holds
    // The last key or button event pushed that the game has not been seen to read.
    struct Unread
    {
        bool waiting = false;  // false: none
        bool key = false;      // a key (Host::keyDown), else a button (Host::buttonDown)
        int code = 0;
        bool down = false;
        std::string name;
    };
    Unread m_unread;
};

// The game's side of the host. Makes the window the foreground one (where the input devices take their input), moves
// a mouse event's position from the window to the screen by the window's corner (the event names no SDL window,
// as a headless window has none) and pushes the event into SDL's queue; false, logged, when SDL refuses it.
bool PushGameInputEvent(::Win32::HWND window, const SDL_Event& event);

// Where the battle's unit is seen, by Host::unitPoint's rule: its position raised by half its height through the
// camera, inside a back buffer of width x height.
CInputScript::Host::UnitPoint FindUnitPoint(const CActorBattle* battle, const CGameCamera& camera, std::uint32_t width,
                                            std::uint32_t height, std::int32_t warband, std::int32_t index,
                                            float& outX, float& outY);

// How the battle's unit stands, by Host::unitCondition's rule.
CInputScript::Host::UnitCondition FindUnitCondition(const CActorBattle* battle, std::int32_t warband,
                                                    std::int32_t index);
// Where the battle's activable is seen, by Host::activablePoint's rule: its position raised by half a metre
// through the camera, inside a back buffer of width x height.
CInputScript::Host::UnitPoint FindActivablePoint(const CActorBattle* battle, const CGameCamera& camera,
                                                 std::uint32_t width, std::uint32_t height, std::int32_t id,
                                                 float& outX, float& outY);
