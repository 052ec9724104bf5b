/*
 * Plays a text script of key, mouse, wait and setting commands into the running game. Load or
 * SetText splits the text into lines; Frame then runs at most one command line a call, and Run
 * either finishes it, fails it or asks to see it again next frame. Progress inside a line is kept
 * in m_phase, so a click or drag is spread over several frames. Events pass through the Host's
 * push hook, and its probes tell whether the game has read them before the script goes on. The
 * free functions at the end supply window, unit and activable answers of the kinds those hooks
 * return.
 */
#include "Shell/InputScript.h"

#include "Battle/CActorActivable.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Common/DebugOutput.h"
#include "Platform/Win32/Files.h"
#include "Platform/Win32/InputEvents.h"
#include "Platform/Win32/Windows.h"
#include "Rendering/CGameCamera.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Widgets/LabelObj.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace
{
// Unit <index> of warband <warband>, or null.
const CActorUnit* FindBattleUnit(const CActorBattle& battle, std::int32_t warband, std::int32_t index)
{
    // A negative index is refused before the cast, since -1 would turn into 4294967295 as an
    // unsigned number.
    const CActorWarband* band = battle.GetWarband(warband);
    return band != nullptr && index >= 0 ? band->GetUnitByIndex(static_cast<std::uint32_t>(index)) : nullptr;
}

bool IsUsablePixel(float x, float y)
{
    // Negative pixels pass, and a NaN fails both comparisons. The bound keeps the rounded values,
    // and the difference of two of them, well inside an int when PushMotion computes the relative
    // move.
    return std::fabs(x) <= CInputScript::MAX_PIXEL && std::fabs(y) <= CInputScript::MAX_PIXEL;
}

const char* const PIXEL_RANGE = " within 65536 of the corner";
static_assert(CInputScript::MAX_PIXEL == 65536.0f, "the reason names the range");

// The object exists, is not being destroyed, and it and all its parents are visible.
bool IsShown(const QelGui::BaseObj* object)
{
    // The walk goes from the object up to its root, so one hidden or dying parent hides the whole
    // branch. A null object skips the loop, which is why the return after it tests for null.
    for (const QelGui::BaseObj* at = object; at != nullptr; at = at->GetParent())
    {
        if (at->IsBeingDestroyed() || !at->m_visible)
            return false;
    }
    return object != nullptr;
}

// The quoted text after "text" in the rest of the line; false when the rest is not of that form.
bool ReadQuotedText(std::istringstream& words, std::string& outText)
{
    std::string keyword;
    if (!(words >> keyword) || keyword != "text")
        return false;
    std::string rest;
    std::getline(words, rest);
    // The text runs from the first quote to the last one, so quotes inside it are kept: text "say
    // "hi"" gives say "hi". With a single quote both searches find the same place and the form is
    // refused; two adjacent quotes give an empty text.
    const std::size_t open = rest.find('"');
    const std::size_t close = rest.rfind('"');
    if (open == std::string::npos || close == open)
        return false;
    outText = rest.substr(open + 1, close - open - 1);
    return true;
}

// SDL's number of a button name; 0 for none.
int ButtonOf(const std::string& name)
{
    if (name == "left")
        return SDL_BUTTON_LEFT;
    if (name == "right")
        return SDL_BUTTON_RIGHT;
    if (name == "middle")
        return SDL_BUTTON_MIDDLE;
    if (name == "x1")
        return SDL_BUTTON_X1;
    if (name == "x2")
        return SDL_BUTTON_X2;
    return 0;
}

// The modifier bit a key holds while down; 0 for a key that is no modifier.
std::uint16_t ModifierOf(SDL_Scancode scancode)
{
    switch (scancode)
    {
    case SDL_SCANCODE_LSHIFT: return KMOD_LSHIFT;
    case SDL_SCANCODE_RSHIFT: return KMOD_RSHIFT;
    case SDL_SCANCODE_LCTRL: return KMOD_LCTRL;
    case SDL_SCANCODE_RCTRL: return KMOD_RCTRL;
    case SDL_SCANCODE_LALT: return KMOD_LALT;
    case SDL_SCANCODE_RALT: return KMOD_RALT;
    case SDL_SCANCODE_LGUI: return KMOD_LGUI;
    case SDL_SCANCODE_RGUI: return KMOD_RGUI;
    default: return 0;
    }
}

// The rest of the line without its surrounding blanks (key names may hold a blank: "Left Shift").
std::string RestOf(std::istringstream& words)
{
    std::string rest;
    std::getline(words, rest);
    const std::size_t first = rest.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const std::size_t last = rest.find_last_not_of(" \t");
    return rest.substr(first, last - first + 1);
}

constexpr const char* NOT_TAKEN = "the game did not take the input event";

// Host::keyDown or Host::buttonDown.
using HeldProbe = std::function<bool(int, bool&)>;

// Whether the game can tell if the key or button is held.
bool Tells(const HeldProbe& probe, int code)
{
    bool held = false;
    // Only the probe's return value matters here: it says whether an answer exists, while held
    // receives the answer itself and is dropped.
    return probe && probe(code, held);
}

// Whether the game has read the key or button as held (down) or up, or cannot tell.
bool HasRead(const HeldProbe& probe, int code, bool down)
{
    bool held = false;
    // A missing or undecided probe counts as read. Otherwise a host without probes would hold each
    // key or button line until its time limit ended the script.
    return !probe || !probe(code, held) || held == down;
}
// Why a unit or activable target waits.
constexpr const char* NOT_SEEN = " is not seen on the screen with the camera still";
}

bool CInputScript::Load(const std::string& path)
{
    // The old lines go before the file is opened, so a failed load does not leave the previous
    // script's lines in place.
    m_lines.clear();
    std::FILE* file = ::Win32::FileOpen(path, "rb");
    if (file == nullptr)
    {
        Log("input script: %s cannot be read\n", 0, path.c_str());
        return false;
    }
    std::string text;
    char buffer[4096];
    std::size_t read = 0;
    // Reading stops soon after the size passes the limit, so a huge file is never held whole: the
    // text grows to at most MAX_FILE_SIZE plus one buffer of 4096 bytes. The check after the loop
    // then tells a too large file from one that simply ended.
    while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0 && text.size() <= MAX_FILE_SIZE)
        text.append(buffer, read);
    std::fclose(file);
    if (text.size() > MAX_FILE_SIZE)
    {
        Log("input script: %s is larger than 1 MiB\n", 0, path.c_str());
        return false;
    }
    SetText(text);
    return true;
}

void CInputScript::SetText(const std::string& text)
{
    m_lines.clear();
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
    {
        // Files with CR LF line ends leave the CR on the line, where it would become part of a key
        // name or a state name.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        m_lines.push_back(line);
    }
    // Clearing m_started is enough to reset the phase, the step count and the start time, because
    // Frame sets them when it begins a line. A limit set by an earlier script does not carry over,
    // and neither does an event still waiting to be read.
    m_next = 0;
    m_started = false;
    m_ended = false;
    m_limitMs = DEFAULT_LIMIT_MS;
    m_unread = Unread{};
}

void CInputScript::Log(const char* format, int line, const char* reason)
{
    if (!m_host.log)
        return;
    char text[1024];
    if (reason != nullptr && line == 0)
        std::snprintf(text, sizeof(text), format, reason);
    else if (reason != nullptr)
        std::snprintf(text, sizeof(text), format, line, reason);
    else
        std::snprintf(text, sizeof(text), format, line);
    m_host.log(text);
}

void CInputScript::End(int code)
{
    m_ended = true;
    if (m_host.end)
        m_host.end(code);
}

// Parses and runs one line from its start at each call, so a line that waits is read again each
// frame and whatever must outlast the frame lives in members. outReason is often filled before the
// outcome is known; Frame uses it only when the line ends the script.
CInputScript::Result CInputScript::Run(const std::string& line, std::string& outReason)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "quit")
    {
        End(0);
        return Result::Done;
    }
    if (command == "limit")
    {
        double seconds = -1.0;
        if (!(words >> seconds) || seconds < 0.0)
        {
            outReason = "limit needs a number of seconds";
            return Result::Failed;
        }
        // 2^64: the milliseconds are counted in 64 bits.
        if (!(seconds * 1000.0 < 18446744073709551616.0))
        {
            char text[96];
            std::snprintf(text, sizeof(text), "a limit of %g seconds is more than the clock counts", seconds);
            outReason = text;
            return Result::Failed;
        }
        // "limit 2.5" stores 2500. The value holds for the lines after it until another limit line
        // or SetText, and Frame measures it from the first frame of each line.
        m_limitMs = static_cast<std::uint64_t>(seconds * 1000.0);
        return Result::Done;
    }
    if (command == "clock")
    {
        std::string what;
        words >> what;
        if (what == "materials")
        {
            double seconds = -1.0;
            if (!(words >> seconds) || seconds < 0.0 || !m_host.holdMaterialsTime)
            {
                outReason = m_host.holdMaterialsTime ? "clock materials needs a number of seconds"
                                                     : "the game cannot hold the materials' time";
                return Result::Failed;
            }
            m_host.holdMaterialsTime(static_cast<float>(seconds));
            return Result::Done;
        }
        if (what != "steps" || !m_host.stepsPerFrame)
        {
            outReason = m_host.stepsPerFrame ? "clock needs \"steps\" or \"materials\""
                                             : "the game cannot count frames as steps";
            return Result::Failed;
        }
        int steps = 1;
        // A failed read at the end of the line means that no count was given, so "clock steps"
        // alone is one step. A failed read with text left, as in "clock steps x", gives 0, which
        // the range check below refuses. Text after a valid count is refused too.
        if (!(words >> steps))
            steps = words.eof() ? 1 : 0;
        std::string rest;
        if (steps < 1 || steps > MAX_STEPS_PER_FRAME || (words >> rest))
        {
            outReason = "clock steps takes a count of steps from 1 to " + std::to_string(MAX_STEPS_PER_FRAME);
            return Result::Failed;
        }
        m_host.stepsPerFrame(steps);
        return Result::Done;
    }
    if (command == "shot")
    {
        if (!m_host.screenshot)
        {
            outReason = "the game takes no screenshot";
            return Result::Failed;
        }
        // A screenshot holds the frame presented last, which was drawn before this line ran: after a load the
        // frame drawn next has to be presented first, so the line waits one frame more.
        if (m_host.loading && m_host.loading())
        {
            // Phase 1 remembers that a load was seen. If the renderer loads during frames 1 and 2,
            // frame 3 finds phase 1, sets 2 and waits, and frame 4 takes the screenshot. A load
            // that starts again in between returns the line to phase 1.
            m_phase = 1;
            outReason = "the renderer still loads";
            return Result::Waiting;
        }
        if (m_phase == 1)
        {
            m_phase = 2;
            outReason = "no frame drawn since the renderer's loads ended";
            return Result::Waiting;
        }
        m_host.screenshot();
        return Result::Done;
    }
    // An input line may begin only after the game has read the previous line's last event; pushed
    // together, a press and its release could fall between two reads and go unnoticed. The check
    // is limited to phase 0, as later phases test their own press in RunKey and RunMouse.
    const bool keyLine = command == "key" || command == "press" || command == "release";
    if ((keyLine || command == "move" || command == "click" || command == "drag") && m_phase == 0 &&
        !LastEventRead(outReason))
        return Result::Waiting;
    if (keyLine)
        return RunKey(command, words, outReason);
    if (command == "move" || command == "click" || command == "drag")
        return RunMouse(command, words, outReason);
    if (command != "wait")
    {
        outReason = "unknown command \"" + command + "\"";
        return Result::Failed;
    }
    std::string what;
    words >> what;
    if (what == "state")
    {
        std::string name;
        if (!(words >> name))
        {
            outReason = "wait state needs a class name";
            return Result::Failed;
        }
        // Either the game's state or the GUI's state may match, by exact name. A missing hook or a
        // null name counts as no match, so the line waits instead of failing.
        const char* game = m_host.gameState ? m_host.gameState() : nullptr;
        const char* gui = m_host.guiState ? m_host.guiState() : nullptr;
        const bool held = (game != nullptr && name == game) || (gui != nullptr && name == gui);
        outReason = "the state is not " + name;
        return held ? Result::Done : Result::Waiting;
    }
    if (what == "gui")
    {
        std::string path;
        if (!(words >> path))
        {
            outReason = "wait gui needs a path";
            return Result::Failed;
        }
        std::string text;
        const bool withText = ReadQuotedText(words, text);
        // The object is looked up again at each frame and no pointer is kept, as it may be
        // created, replaced or destroyed while the line waits.
        QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
        QelGui::BaseObj* object = gui != nullptr ? gui->FindObject(path.c_str()) : nullptr;
        bool held = IsShown(object);
        std::string shown;  // the text the object shows instead, for the reason
        if (held && withText)
        {
            // The label must show exactly the wanted text. An object that is no label, or a label
            // without text, does not match and keeps the line waiting.
            const auto* label = dynamic_cast<const QelGui::LabelObj*>(object);
            held = label != nullptr && label->GetText() != nullptr && text == label->GetText();
            if (label != nullptr && label->GetText() != nullptr)
                shown = std::string(" (it shows \"") + label->GetText() + "\")";
        }
        outReason = path + (withText ? " does not show \"" + text + "\"" + shown : " is not shown");
        return held ? Result::Done : Result::Waiting;
    }
    if (what == "steps")
    {
        long long count = -1;
        if (!(words >> count) || count < 0)
        {
            outReason = "wait steps needs a count";
            return Result::Failed;
        }
        outReason = "fewer steps ran";
        // The count starts at 0 in the line's first frame and grows from the second on. With 2
        // steps a frame, "wait steps 3" sees 0, 2 and 4 and is done in the third frame; "wait
        // steps 0" is done at once.
        return m_stepsWaited >= static_cast<std::uint64_t>(count) ? Result::Done : Result::Waiting;
    }
    if (what == "unit")
    {
        std::int32_t warband = -1;
        std::int32_t index = -1;
        std::string condition;
        if (!(words >> warband >> index >> condition) || condition != "down")
        {
            outReason = "wait unit needs a warband, an index and \"down\"";
            return Result::Failed;
        }
        using UnitCondition = Host::UnitCondition;
        const UnitCondition now =
            m_host.unitCondition ? m_host.unitCondition(warband, index) : UnitCondition::None;
        const std::string unit = "unit " + std::to_string(warband) + " " + std::to_string(index);
        outReason = unit + (now == UnitCondition::None ? " does not exist" : " is still standing");
        // A unit that does not exist fails at once rather than using up the time limit. A host
        // without the hook gives None as well.
        return now == UnitCondition::Down ? Result::Done
                                          : now == UnitCondition::Standing ? Result::Waiting : Result::Failed;
    }
    outReason = "unknown wait \"" + what + "\"";
    return Result::Failed;
}

CInputScript::Result CInputScript::RunKey(const std::string& command, std::istringstream& words,
                                          std::string& outReason)
{
    const std::string name = RestOf(words);
    const SDL_Scancode scancode = name.empty() ? SDL_SCANCODE_UNKNOWN : SDL_GetScancodeFromName(name.c_str());
    if (scancode == SDL_SCANCODE_UNKNOWN)
    {
        outReason = "no key is named \"" + name + "\"";
        return Result::Failed;
    }
    // Phase 1 is reached only by "key", whose release must not be pushed before the game has seen
    // the key down.
    if (m_phase == 1 && !HasRead(m_host.keyDown, scancode, true))
    {
        outReason = "the game did not read the press of " + name;
        return Result::Waiting;
    }
    outReason = NOT_TAKEN;
    const bool pressed = command == "press" || (command == "key" && m_phase == 0);
    if (!PushKey(scancode, pressed))
        return Result::Failed;
    // "key A" takes at least two frames: phase 0 pushes the press, moves to phase 1 and answers
    // Busy; the next call pushes the release and is Done. "press" and "release" never touch the
    // phase and finish in one push.
    if (command == "key" && m_phase++ == 0)
        return Result::Busy;
    return Result::Done;
}

// Even phases move the cursor and odd ones use the button, except that a click releases in phase
// 2. A click goes move, press, release in phases 0 to 2; a drag goes move, press, move, release in
// phases 0 to 3. Each phase is one push, made only when the game has caught up with the one
// before.
CInputScript::Result CInputScript::RunMouse(const std::string& command, std::istringstream& words,
                                            std::string& outReason)
{
    if (command == "move")
    {
        float x = 0.0f;
        float y = 0.0f;
        if (!(words >> x >> y) || !IsUsablePixel(x, y))
        {
            outReason = std::string("move needs a pixel") + PIXEL_RANGE;
            return Result::Failed;
        }
        outReason = NOT_TAKEN;
        return PushMotion(x, y) ? Result::Done : Result::Failed;
    }
    std::string buttonName;
    words >> buttonName;
    const int button = ButtonOf(buttonName);
    if (button == 0)
    {
        outReason = "no mouse button is named \"" + buttonName + "\"";
        return Result::Failed;
    }
    float points[4] = {};
    if (command == "drag")
    {
        if (!(words >> points[0] >> points[1] >> points[2] >> points[3]) || !IsUsablePixel(points[0], points[1]) ||
            !IsUsablePixel(points[2], points[3]))
        {
            outReason = std::string("drag needs two pixels") + PIXEL_RANGE;
            return Result::Failed;
        }
    }
    else if (m_phase == 0)
    {
        // The target is fixed at the click's first frame.
        const Result aimed = ReadTarget(words, m_aimX, m_aimY, outReason);
        // A skipped target ends the line as done without any event, so the script goes on with its
        // next line.
        if (aimed == Result::Skipped)
            return Result::Done;
        // Waiting leaves the phase at 0, so the target is looked for again in the next frame and
        // may have moved by then.
        if (aimed != Result::Done)
            return aimed;
    }
    const int phase = m_phase;
    // Once the button is down, the line goes on only after the game has read the press.
    if (phase >= 2 && !HasRead(m_host.buttonDown, button, true))
    {
        outReason = "the game did not read the press of the " + buttonName + " button";
        return Result::Waiting;
    }
    // Before a button event the game's own cursor must have arrived. In a drag, phase 1 checks
    // points[0] and points[1] before the press, and phase 3 checks points[2] and points[3] before
    // the release.
    if (phase % 2 == 1)
    {
        const float x = command == "click" ? m_aimX : points[phase - 1];
        const float y = command == "click" ? m_aimY : points[phase];
        if (!CursorReached(x, y))
        {
            outReason = "the game's cursor did not reach " + std::to_string(std::lround(x)) + " " +
                        std::to_string(std::lround(y));
            return Result::Waiting;
        }
    }
    outReason = NOT_TAKEN;
    bool taken = false;
    ++m_phase;
    // Each phase counts its waits from zero, so the repeated move in CursorReached comes ten
    // misses after this phase began.
    m_cursorWaits = 0;
    if (command == "click")
        taken = phase == 0 ? PushMotion(m_aimX, m_aimY) : PushButton(button, phase == 1);
    else
        taken = phase % 2 == 0 ? PushMotion(points[phase], points[phase + 1]) : PushButton(button, phase == 1);
    if (!taken)
        return Result::Failed;
    return phase == (command == "click" ? 2 : 3) ? Result::Done : Result::Busy;
}

// The first word decides the kind of target: "unit", "activable", a number for a pixel, and
// anything else is the path of a GUI object. Things that may still appear answer Waiting, while
// malformed lines and units or activables that do not exist answer Failed.
CInputScript::Result CInputScript::ReadTarget(std::istringstream& words, float& outX, float& outY,
                                              std::string& outReason)
{
    std::string first;
    if (!(words >> first))
    {
        outReason = "click needs a target";
        return Result::Failed;
    }
    if (first == "unit")
    {
        std::int32_t warband = -1;
        std::int32_t index = -1;
        if (!(words >> warband >> index))
        {
            outReason = "unit needs a warband and an index";
            return Result::Failed;
        }
        const std::string unit = "unit " + std::to_string(warband) + " " + std::to_string(index);
        std::string unless;
        std::string condition;
        // Any further word makes this true, and the check below then accepts nothing but "unless
        // down"; a misspelt condition fails instead of being ignored.
        const bool skipWhenDown = static_cast<bool>(words >> unless);
        if (skipWhenDown && (unless != "unless" || !(words >> condition) || condition != "down"))
        {
            outReason = "a unit target ends at its index or with \"unless down\"";
            return Result::Failed;
        }
        if (skipWhenDown && m_host.unitCondition && m_host.unitCondition(warband, index) == Host::UnitCondition::Down)
            return Result::Skipped;
        using UnitPoint = Host::UnitPoint;
        const UnitPoint point = m_host.unitPoint ? m_host.unitPoint(warband, index, outX, outY) : UnitPoint::None;
        outReason = unit + (point == UnitPoint::None ? " does not exist" : NOT_SEEN);
        return point == UnitPoint::Shown ? Result::Done : point == UnitPoint::NotYet ? Result::Waiting : Result::Failed;
    }
    if (first == "activable")
    {
        std::int32_t id = -1;
        if (!(words >> id))
        {
            outReason = "activable needs an id";
            return Result::Failed;
        }
        using UnitPoint = Host::UnitPoint;
        const UnitPoint point = m_host.activablePoint ? m_host.activablePoint(id, outX, outY) : UnitPoint::None;
        outReason = "activable " + std::to_string(id) +
                    (point == UnitPoint::None ? " does not exist" : NOT_SEEN);
        return point == UnitPoint::Shown ? Result::Done : point == UnitPoint::NotYet ? Result::Waiting : Result::Failed;
    }
    std::istringstream number(first);
    // The whole word has to be a number: "640" is a pixel, while "640px" stops before its end and
    // is taken as a GUI path.
    if (number >> outX && number.eof())
    {
        if (!(words >> outY))
        {
            outReason = "a target pixel needs two numbers";
            return Result::Failed;
        }
        if (!IsUsablePixel(outX, outY))
        {
            outReason = std::string("a target pixel lies") + PIXEL_RANGE;
            return Result::Failed;
        }
        return Result::Done;
    }
    QelGui::GuiSystem* gui = QelGui::GuiSystem::Current();
    QelGui::BaseObj* object = gui != nullptr ? gui->FindObject(first.c_str()) : nullptr;
    // The GUI may not have been built yet, so a missing object waits just like a hidden one.
    if (!IsShown(object))
    {
        outReason = first + " is not shown";
        return Result::Waiting;
    }
    const QelGui::Vector2 position = object->GetPixelPosition();
    const QelGui::Vector2 size = object->GetPixelSize();
    // The aim is the object's centre: position (100, 200) with size (80, 40) gives (140, 220).
    outX = position.x + size.x * 0.5f;
    outY = position.y + size.y * 0.5f;
    return Result::Done;
}

bool CInputScript::PushKey(int scancode, bool pressed)
{
    const auto code = static_cast<SDL_Scancode>(scancode);
    const std::uint16_t modifier = ModifierOf(code);
    // The bit changes before the event is filled in, so the press of a modifier already carries
    // its own bit and the release no longer does. The bits outlast the line: after "press Left
    // Shift", a later "key A" is sent with KMOD_LSHIFT until the release.
    m_modifiers = pressed ? (m_modifiers | modifier) : (m_modifiers & ~modifier);
    SDL_Event event{};
    event.type = pressed ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.timestamp = SDL_GetTicks();
    event.key.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    // Without SDL video the layout's table is empty; SDL's default table names the same key then.
    event.key.keysym.sym = SDL_GetKeyFromScancode(code);
    if (event.key.keysym.sym == SDLK_UNKNOWN)
        event.key.keysym.sym = SDL_GetKeyFromName(SDL_GetScancodeName(code));
    event.key.keysym.mod = m_modifiers;
    if (!Push(event))
        return false;
    // Expected only once the event was taken; an event that never went out must not hold up the
    // next line.
    Expect(true, scancode, pressed, SDL_GetScancodeName(code));
    return true;
}

bool CInputScript::PushMotion(float x, float y)
{
    const int pixelX = static_cast<int>(std::lround(x));
    const int pixelY = static_cast<int>(std::lround(y));
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.timestamp = SDL_GetTicks();
    event.motion.state = m_buttons;
    event.motion.x = pixelX;
    event.motion.y = pixelY;
    // The relative move is measured from the last position pushed, in whole pixels: from (100,
    // 100) to (130.4, 90) it is 30 and -10. The stored position has to change only after this, or
    // both would be 0.
    event.motion.xrel = pixelX - m_cursorX;
    event.motion.yrel = pixelY - m_cursorY;
    m_cursorX = pixelX;
    m_cursorY = pixelY;
    return Push(event);
}

bool CInputScript::PushButton(int button, bool pressed)
{
    // SDL numbers buttons from 1 and SDL_BUTTON makes a bit of the number, so right (3) is 4.
    // PushMotion sends the collected bits, which is what marks a move as a drag.
    const std::uint32_t mask = SDL_BUTTON(button);
    m_buttons = pressed ? (m_buttons | mask) : (m_buttons & ~mask);
    SDL_Event event{};
    event.type = pressed ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.timestamp = SDL_GetTicks();
    event.button.button = static_cast<Uint8>(button);
    event.button.state = pressed ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = 1;
    event.button.x = m_cursorX;
    event.button.y = m_cursorY;
    if (!Push(event))
        return false;
    // The order follows SDL's button numbers, where middle is 2 and right is 3.
    static const char* const NAMES[] = {"", "left", "middle", "right", "x1", "x2"};
    Expect(false, button, pressed, std::string("the ") + (button > 0 && button < 6 ? NAMES[button] : "") + " button");
    return true;
}

void CInputScript::Expect(bool key, int code, bool down, const std::string& name)
{
    // One event is remembered, the latest, so after a whole "key" line it is the release that the
    // next input line waits for. When the game cannot tell, nothing is remembered and nothing
    // waits.
    m_unread = Tells(key ? m_host.keyDown : m_host.buttonDown, code) ? Unread{true, key, code, down, name} : Unread{};
}

bool CInputScript::LastEventRead(std::string& outReason)
{
    if (m_unread.waiting && !HasRead(m_unread.key ? m_host.keyDown : m_host.buttonDown, m_unread.code, m_unread.down))
    {
        outReason = std::string("the game did not read the ") + (m_unread.down ? "press" : "release") + " of " +
                    m_unread.name;
        return false;
    }
    m_unread = Unread{};
    return true;
}

bool CInputScript::CursorReached(float x, float y)
{
    float gameX = 0.0f;
    float gameY = 0.0f;
    // A host that cannot give the cursor's position must not block the line, so the move counts as
    // arrived.
    if (!m_host.cursor || !m_host.cursor(gameX, gameY))
        return true;
    const int wantedX = static_cast<int>(std::lround(x));
    const int wantedY = static_cast<int>(std::lround(y));
    if (std::lround(gameX) == wantedX && std::lround(gameY) == wantedY)
        return true;
    // A move the devices did not take (not yet acquired) is made again, relative to where the game has the cursor.
    if (++m_cursorWaits % 10 == 0)
    {
        // PushMotion left m_cursorX and m_cursorY at the target, so a plain repeat would have a
        // relative move of 0. Starting from the game's position, (0, 0) for a target of (300,
        // 200), sends the full 300 and 200 again. This happens at every tenth miss, which leaves
        // the game time to handle a move before the next.
        m_cursorX = static_cast<int>(std::lround(gameX));
        m_cursorY = static_cast<int>(std::lround(gameY));
        PushMotion(x, y);
    }
    return false;
}

bool CInputScript::Push(const SDL_Event& event)
{
    return m_host.push && m_host.push(event);
}

void CInputScript::Frame(std::uint32_t fixedSteps)
{
    // Blank lines and comments pass at once; then one line at most.
    while (!IsFinished())
    {
        const std::string& line = m_lines[m_next];
        const std::size_t first = line.find_first_not_of(" \t");
        if (first != std::string::npos && line[first] != '#')
            break;
        ++m_next;
    }
    if (IsFinished())
        return;
    // Line numbers in the log count from 1 and include blank lines and comments, as an editor
    // shows them.
    const int number = static_cast<int>(m_next) + 1;
    // Without a clock the time stays 0, so no wait runs out.
    const std::uint64_t now = m_host.clock ? m_host.clock() : 0;
    if (!m_started)
    {
        m_started = true;
        m_startMs = now;
        // The steps passed along with the line's first frame are not counted, since they belong to
        // the time before the line began.
        m_stepsWaited = 0;
        m_phase = 0;
        m_cursorWaits = 0;
    }
    else
        m_stepsWaited += fixedSteps;
    std::string reason;
    const Result result = Run(m_lines[m_next], reason);
    // Busy means that an event went out and the line has more to do, so the time limit is not
    // looked at in this frame.
    if (result == Result::Busy)
        return;
    // The difference starts at the line's first frame, and a wait of exactly the limit is still
    // allowed. Past it, a waiting line ends the script with FAILURE_EXIT_CODE, just as a Failed
    // one does at once.
    if (result == Result::Waiting && now - m_startMs <= m_limitMs)
        return;
    if (result == Result::Done)
    {
        Log("input script: line %d done\n", number);
        ++m_next;
        m_started = false;
        return;
    }
    Log("input script: line %d timed out: %s\n", number, reason.c_str());
    End(FAILURE_EXIT_CODE);
}

// Brings the window to the front and queues a copy of the event in SDL. Mouse positions come in
// relative to the window and go out shifted by its corner; relative moves and key events are
// unchanged.
bool PushGameInputEvent(::Win32::HWND window, const SDL_Event& event)
{
    ::Win32::SetForegroundWindow(window);
    SDL_Event pushed = event;
    ::Win32::RECT rect;
    if (::Win32::GetWindowRect(window, &rect))
    {
        if (pushed.type == SDL_MOUSEMOTION)
        {
            // With the window's corner at (200, 100), pixel (50, 60) becomes (250, 160).
            pushed.motion.x += rect.left;
            pushed.motion.y += rect.top;
        }
        else if (pushed.type == SDL_MOUSEBUTTONDOWN || pushed.type == SDL_MOUSEBUTTONUP)
        {
            pushed.button.x += rect.left;
            pushed.button.y += rect.top;
        }
    }
    // SDL_PushEvent returns 1 only when the event was queued; 0 means that an event filter dropped
    // it and a negative value is an error.
    if (SDL_PushEvent(&pushed) == 1)
        return true;
    Common::DebugPrint("input script: SDL took no event: %s\n", SDL_GetError());
    return false;
}

CInputScript::Host::UnitCondition FindUnitCondition(const CActorBattle* battle, std::int32_t warband,
                                                    std::int32_t index)
{
    using UnitCondition = CInputScript::Host::UnitCondition;
    // Before the battle exists the unit counts as standing, which keeps "wait unit" waiting; None
    // would fail the line at once.
    if (battle == nullptr)
        return UnitCondition::Standing;
    const CActorUnit* unit = FindBattleUnit(*battle, warband, index);
    if (unit == nullptr)
        return UnitCondition::None;
    // A unit in agony already counts as down, before it is dead.
    return unit->IsInAgony() || unit->IsDead() ? UnitCondition::Down : UnitCondition::Standing;
}

namespace
{
// How far above an activable's position a click aims, in metres (its position lies on the ground).
constexpr float ACTIVABLE_AIM_HEIGHT = 0.5f;

// The point through the camera, Shown when it lies inside the back buffer.
CInputScript::Host::UnitPoint ScreenPoint(const CGameCamera& camera, const Math::LocalVector3& point,
                                          std::uint32_t width, std::uint32_t height, float& outX, float& outY)
{
    camera.WorldToScreen(Math::FixedVector3::FromLocal(point), outX, outY);
    // The camera answers (0, 0) for a point it does not see.
    const bool inside = outX > 0.0f && outY > 0.0f && outX < static_cast<float>(width) &&
                        outY < static_cast<float>(height);
    // The comparisons with 0 are strict so that the camera's (0, 0) is never taken for a visible
    // point. At a width of 1280, x may be 1279.5 but not 1280.
    return inside ? CInputScript::Host::UnitPoint::Shown : CInputScript::Host::UnitPoint::NotYet;
}
}

CInputScript::Host::UnitPoint FindUnitPoint(const CActorBattle* battle, const CGameCamera& camera, std::uint32_t width,
                                            std::uint32_t height, std::int32_t warband, std::int32_t index,
                                            float& outX, float& outY)
{
    using UnitPoint = CInputScript::Host::UnitPoint;
    // No battle yet means wait, while an unknown unit in an existing battle is an error in the
    // script and gives None.
    if (battle == nullptr)
        return UnitPoint::NotYet;
    const CActorUnit* unit = FindBattleUnit(*battle, warband, index);
    if (unit == nullptr)
        return UnitPoint::None;
    // Fog is considered only for units outside the local warband; one of the player's own units
    // stays a valid target whatever its fog state.
    const bool opponent = battle->GetWarband(warband) != battle->GetLocalWarband();
    if (!unit->IsPlaced() || unit->IsHidden() || (opponent && unit->IsHiddenInFog()))
        return UnitPoint::NotYet;
    Math::LocalVector3 middle = unit->GetPosition();
    // The aim is half the unit's height above its position: for a height of 2 the point lies 1
    // higher.
    middle.z += unit->GetHeight() * 0.5f;
    return ScreenPoint(camera, middle, width, height, outX, outY);
}

CInputScript::Host::UnitPoint FindActivablePoint(const CActorBattle* battle, const CGameCamera& camera,
                                                 std::uint32_t width, std::uint32_t height, std::int32_t id,
                                                 float& outX, float& outY)
{
    using UnitPoint = CInputScript::Host::UnitPoint;
    if (battle == nullptr)
        return UnitPoint::NotYet;
    // The answers follow the same rule as for units: NotYet without a battle, None for an id the
    // battle does not know, which fails the line.
    const CActorActivable* activable = battle->FindActivable(id);
    if (activable == nullptr)
        return UnitPoint::None;
    Math::LocalVector3 point = activable->GetPosition();
    point.z += ACTIVABLE_AIM_HEIGHT;
    return ScreenPoint(camera, point, width, height, outX, outY);
}
