/*
 * Tests how the controls hand key and mouse events to listeners. Listeners are asked layer by
 * layer, lower numbers first, and in order of adding within a layer; one that answers true to a
 * press is kept as the capture for keys or for the mouse. The capture changes the path of mouse
 * moves and button releases, but not of key events. The fixture's cases push events into the
 * controls directly and compare a shared trace, while the later ones start from Init, with editor
 * devices, a real window or a second thread.
 */
#include "Input/CGameControls.h"

#include "Common/Dt.h"
#include "Platform/DInput/DInput.h"
#include "Platform/DInput/InputTestSupport.h"
#include "Platform/DInput/KeyboardLayout.h"
#include "Input/CController.h"
#include "Input/CControllerManager.h"
#include "Support/Waits.h"

#include <SDL.h>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
using TestSupport::FeedPath;
using TestSupport::KeyEvent;
using TestSupport::TextEvent;

// A listener that writes its name into a shared trace when asked, answers as told, and may run an action first.
class CTraceListener : public CGameControlsListener
{
public:
    CTraceListener(std::string name, std::int32_t layer, std::vector<std::string>& trace)
        : m_name(std::move(name)), m_trace(trace)
    {
        // m_layer belongs to the base class, so it cannot stand in the initializer list; it has to
        // be set before AddListener, which files the listener by it.
        m_layer = layer;
    }

    bool OnKeyPressed(const CKeyEvent&) override { return Ask("key"); }
    bool OnKeyReleased(const CKeyEvent&) override { return Ask("keyup"); }
    bool OnMouseMoved(const CMouseEvent&) override { return Ask("move"); }
    bool OnMouseButtonPressed(const CMouseEvent&, std::uint32_t) override { return Ask("down"); }
    bool OnMouseButtonReleased(const CMouseEvent&, std::uint32_t) override { return Ask("up"); }

    bool m_consume = false;
    std::function<void()> m_action;

private:
    // Nothing of the listener is touched after the action, which may delete it.
    bool Ask(const char* what)
    {
        m_trace.push_back(m_name + ":" + what);
        const bool consume = m_consume;
        // Copied because the action may clear m_action or delete the listener; running the member
        // itself would destroy the closure while it is still executing.
        const std::function<void()> action = m_action;
        if (action)
            action();
        return consume;
    }

    std::string m_name;
    std::vector<std::string>& m_trace;
};

// Controls without devices: the tests hand them device events themselves.
class CGameControlsDispatch : public testing::Test
{
protected:
    CTraceListener& Add(const std::string& name, std::int32_t layer, bool consume = false)
    {
        m_listeners.push_back(std::make_unique<CTraceListener>(name, layer, m_trace));
        m_listeners.back()->m_consume = consume;
        m_controls.AddListener(m_listeners.back().get());
        return *m_listeners.back();
    }
    void Press(std::uint32_t keyCode) { m_controls.KeyPressed(CKeyEvent(nullptr, keyCode, 0, 0)); }
    void Release(std::uint32_t keyCode) { m_controls.KeyReleased(CKeyEvent(nullptr, keyCode, 0, 0)); }
    void Move(int x, int y)
    {
        m_mouse.m_axes[CMouseState::AXIS_X].m_absolute = x;
        m_mouse.m_axes[CMouseState::AXIS_Y].m_absolute = y;
        m_controls.MouseMoved(CMouseEvent(nullptr, &m_mouse));
    }
    void Button(bool down, std::uint32_t button)
    {
        if (down)
            m_controls.MouseButtonPressed(CMouseEvent(nullptr, &m_mouse), button);
        else
            m_controls.MouseButtonReleased(CMouseEvent(nullptr, &m_mouse), button);
    }

    CGameControls m_controls{false};
    CMouseState m_mouse;
    std::vector<std::string> m_trace;
    std::vector<std::unique_ptr<CTraceListener>> m_listeners;
};

TEST_F(CGameControlsDispatch, LayersAreAskedInOrderAndAConsumerInLayerZeroHidesTheKeyFromTheOthers)
{
    // Added against the layer order, so only sorting by layer can produce the expected traces.
    Add("late2", 2);
    Add("first1", 1);
    Add("first0", 0);
    CTraceListener& consumer = Add("second0", 0, true);
    Press(KeyCodes::KEY_SPACE);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"first0:key", "second0:key"}));
    EXPECT_EQ(m_controls.m_keyCapture, &consumer);
    EXPECT_EQ(m_controls.m_keyHeld[KeyCodes::KEY_SPACE], 1);  // held whoever consumed it

    consumer.m_consume = false;
    m_trace.clear();
    // second0 still holds the key capture here, yet first0 is asked before it; since nobody
    // consumes this press, the capture is cleared.
    Press(KeyCodes::KEY_RETURN);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"first0:key", "second0:key", "first1:key", "late2:key"}));
    EXPECT_EQ(m_controls.m_keyCapture, nullptr);
}

TEST_F(CGameControlsDispatch, AKeyReleaseTakesTheNormalOrderNotTheKeyCapture)
{
    Add("first", 0);
    CTraceListener& capture = Add("capture", 1, true);
    Press(KeyCodes::KEY_A);
    ASSERT_EQ(m_controls.m_keyCapture, &capture);
    m_trace.clear();
    Release(KeyCodes::KEY_A);
    // The capture is asked last, in its place in layer 1; a button release would have gone to it
    // alone.
    EXPECT_EQ(m_trace, (std::vector<std::string>{"first:keyup", "capture:keyup"}));
    EXPECT_EQ(m_controls.m_keyHeld[KeyCodes::KEY_A], 0);
}

TEST_F(CGameControlsDispatch, TheListenerThatTookThePressAloneGetsTheReleaseWhereverThePointerIs)
{
    Add("gameState", 0);  // would consume releases, and comes first
    m_listeners.back()->m_consume = false;
    CTraceListener& window = Add("guiWindow", 1, true);
    Button(true, 0);
    ASSERT_EQ(m_controls.m_mouseCapture, &window);
    EXPECT_EQ(m_controls.m_buttonHeld[0], 1);
    // Switched on only after the press: a consuming gameState in layer 0 would have taken the
    // press and the capture itself.
    m_listeners[0]->m_consume = true;
    window.m_consume = false;  // the pointer has left the window: it would not consume it there
    m_trace.clear();
    Move(500, 400);
    Button(false, 0);
    // The move goes to the capture first and, not being consumed, on to gameState. The release
    // goes to the capture alone, though gameState would take it and the capture answers false, and
    // it ends the capture.
    EXPECT_EQ(m_trace, (std::vector<std::string>{"guiWindow:move", "gameState:move", "guiWindow:up"}));
    EXPECT_EQ(m_controls.m_mouseCapture, nullptr);
    EXPECT_EQ(m_controls.m_buttonHeld[0], 0);

    m_trace.clear();
    Button(false, 1);  // no capture now: the normal order
    EXPECT_EQ(m_trace, (std::vector<std::string>{"gameState:up"}));
}

TEST_F(CGameControlsDispatch, WhileADraggingListenerConsumesMovesTheStoredPositionStandsStill)
{
    Add("ground", 1);
    CTraceListener& drag = Add("drag", 0, true);
    Move(10, 20);  // consumed: not stored
    EXPECT_EQ(m_controls.m_mouseX, 0.0f);
    drag.m_consume = false;
    Move(11, 21);
    EXPECT_EQ(m_controls.m_mouseX, 11.0f);
    EXPECT_EQ(m_controls.m_mouseY, 21.0f);

    drag.m_consume = true;
    Button(true, 0);
    ASSERT_EQ(m_controls.m_mouseCapture, &drag);
    m_trace.clear();
    // The capture takes each move, so ground sees neither, and m_mouseX and m_mouseY stay at 11
    // and 21, the last position that nobody consumed. m_mouse itself goes on to 85, 95.
    Move(80, 90);
    Move(85, 95);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"drag:move", "drag:move"}));  // the capture is asked first
    EXPECT_EQ(m_controls.m_mouseX, 11.0f);
    EXPECT_EQ(m_controls.m_mouseY, 21.0f);
}

TEST_F(CGameControlsDispatch, DuplicatesAndASixthListenerInALayerAreIgnored)
{
    CTraceListener& first = Add("l0", 1);
    m_controls.AddListener(&first);
    // With l0 there are six different listeners for five places: l1 to l4 fill the layer and l5 is
    // dropped. Had the duplicate counted, l4 would have been dropped too.
    for (int i = 1; i < 6; ++i)
        Add("l" + std::to_string(i), 1);
    EXPECT_EQ(m_controls.ListenerCount(1), CGameControls::LISTENERS_PER_LAYER);
    Press(KeyCodes::KEY_A + 1);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"l0:key", "l1:key", "l2:key", "l3:key", "l4:key"}));
    CTraceListener outside("outside", 3, m_trace);
    m_controls.AddListener(&outside);
    m_controls.AddListener(nullptr);
    EXPECT_EQ(m_controls.ListenerCount(0) + m_controls.ListenerCount(2), 0u);
}

TEST_F(CGameControlsDispatch, RemovingTheCapturingListenerClearsTheCaptureSoTheReleaseTakesTheNormalOrder)
{
    Add("other", 2);
    CTraceListener& capture = Add("capture", 0, true);
    Button(true, 0);
    Press(KeyCodes::KEY_A + 2);
    ASSERT_EQ(m_controls.m_mouseCapture, &capture);
    ASSERT_EQ(m_controls.m_keyCapture, &capture);
    // Both captures are plain pointers to this listener. Left set, the mouse one would send the
    // release to a listener that is no longer registered.
    m_controls.RemoveListener(&capture);
    EXPECT_EQ(m_controls.m_mouseCapture, nullptr);
    EXPECT_EQ(m_controls.m_keyCapture, nullptr);
    m_trace.clear();
    Button(false, 0);
    EXPECT_EQ(m_trace, (std::vector<std::string>{"other:up"}));
}

// Who removes whom during a key press, among the listeners a, b, c of layer 0 and d of layer 1 (in that order),
// and what the press and the next one must reach.
struct RemovalCase
{
    std::string name;
    // Index into m_listeners, 0 to 3 for a to d; removed is one too.
    std::size_t remover;
    std::size_t removed;
    bool deleteIt;
    std::vector<std::string> first;
    std::vector<std::string> second;
};

// A removal takes effect within the same press. In ItselfFirst, a leaves while it is being asked
// and b must still follow; if the gap closed and b moved from place 1 to 0, a loop going on at 1
// would skip it. In OneNotYetAsked, b is gone before its turn, so c follows a directly. In
// OneAlreadyAsked, c removes a, which therefore is in the first trace but not in the second.
const RemovalCase REMOVAL_CASES[] = {
    {"ItselfFirst", 0, 0, false, {"a:key", "b:key", "c:key", "d:key"}, {"b:key", "c:key", "d:key"}},
    {"ItselfLast", 2, 2, false, {"a:key", "b:key", "c:key", "d:key"}, {"a:key", "b:key", "d:key"}},
    {"ItselfDeleted", 1, 1, true, {"a:key", "b:key", "c:key", "d:key"}, {"a:key", "c:key", "d:key"}},
    {"OneNotYetAsked", 0, 1, false, {"a:key", "c:key", "d:key"}, {"a:key", "c:key", "d:key"}},
    {"OneNotYetAskedDeleted", 0, 2, true, {"a:key", "b:key", "d:key"}, {"a:key", "b:key", "d:key"}},
    {"OneAlreadyAsked", 2, 0, false, {"a:key", "b:key", "c:key", "d:key"}, {"b:key", "c:key", "d:key"}},
    {"OneOfTheNextLayer", 0, 3, true, {"a:key", "b:key", "c:key"}, {"a:key", "b:key", "c:key"}},
};

class CGameControlsRemoval : public CGameControlsDispatch, public testing::WithParamInterface<RemovalCase>
{
};

TEST_P(CGameControlsRemoval, NeitherSkipsAListenerNorCallsARemovedOne)
{
    const RemovalCase& c = GetParam();
    Add("a", 0);
    Add("b", 0);
    Add("c", 0);
    Add("d", 1);
    CTraceListener* removed = m_listeners[c.removed].get();
    m_listeners[c.remover]->m_action = [this, &c, removed] {
        // Removal comes before deletion, so the controls drop the pointer while it is still valid.
        // The action is cleared before the reset as well, because in ItselfDeleted the remover's
        // slot is empty afterwards.
        m_controls.RemoveListener(removed);
        m_listeners[c.remover]->m_action = nullptr;
        if (c.deleteIt)  // gone for good: a call to it would be caught as a use after free
            m_listeners[c.removed].reset();
    };
    Press(KeyCodes::KEY_A + 3);
    EXPECT_EQ(m_trace, c.first);
    m_trace.clear();
    Press(KeyCodes::KEY_A + 3);
    EXPECT_EQ(m_trace, c.second);
}

INSTANTIATE_TEST_SUITE_P(Shell, CGameControlsRemoval, testing::ValuesIn(REMOVAL_CASES),
    [](const auto& info) { return info.param.name; });

TEST_F(CGameControlsDispatch, AConsumerThatRemovesItselfDoesNotBecomeTheCapture)
{
    CTraceListener& leaving = Add("leaving", 0, true);
    // It answers true after it has left; storing it as the capture would leave the controls with a
    // pointer to an unregistered listener.
    leaving.m_action = [this, &leaving] { m_controls.RemoveListener(&leaving); };
    Button(true, 0);
    EXPECT_EQ(m_controls.m_mouseCapture, nullptr);
}

TEST(CGameControls, WithoutAWindowInitSucceedsAndMakesNoDevice)
{
    CGameControls controls(false);
    // A window handle of 0 is no error: there are just no devices, and Update has to get by
    // without them.
    EXPECT_TRUE(controls.Init(640, 480, false, 0));
    EXPECT_EQ(controls.m_keyboard, nullptr);
    EXPECT_EQ(controls.m_mouse, nullptr);
    EXPECT_EQ(CControllerManager::GetInstance()->DeviceCount(), 0u);
    controls.Update(Common::Dt(16));
}

TEST(CGameControls, InEditorModeTheEditorDevicesAreMade)
{
    CGameControls controls(true);
    // The editor devices need no window, so the handle stays 0; the width given here reaches the
    // mouse as its bound.
    EXPECT_TRUE(controls.Init(640, 480, true, 0));
    ASSERT_NE(controls.m_keyboard, nullptr);
    ASSERT_NE(controls.m_mouse, nullptr);
    EXPECT_EQ(controls.m_mouse->GetMouseState().m_width, 640);
    controls.Update(Common::Dt(16));
    EXPECT_FALSE(controls.m_keyboard->IsKeyDown(KeyCodes::KEY_A));
}

// The controls on a real window: the key travels from SDL's queue through the window layer's pump, the keyboard
// and the controls to the listener.
TEST(CGameControls, AKeyFromSdlsQueueReachesTheListenerWithItsCode)
{
    TestSupport::InputWindow window;
    CGameControls controls(false);
    ASSERT_TRUE(
        controls.Init(TestSupport::InputWindow::WIDTH, TestSupport::InputWindow::HEIGHT, false, window.Handle()));
    ASSERT_NE(controls.m_keyboard, nullptr);
    ASSERT_NE(controls.m_mouse, nullptr);
    EXPECT_EQ(controls.m_mouse->GetMouseState().m_width, TestSupport::InputWindow::WIDTH);
    std::vector<std::string> trace;
    CTraceListener listener("gui", 0, trace);
    controls.AddListener(&listener);

    // Position Q with symbol a is the A of a French layout. The text event is no event of its own
    // for the listener, so three events give two calls.
    TestSupport::Feed(FeedPath::SdlQueue, {KeyEvent(true, SDL_SCANCODE_Q, 'a'), TextEvent("a"),
        TestSupport::MotionEvent(window.SdlId(), 123, 45, 1, 1)});
    controls.Update(Common::Dt(16));
    EXPECT_EQ(trace, (std::vector<std::string>{"gui:key", "gui:move"}));
    EXPECT_EQ(controls.m_keyHeld[KeyCodes::KEY_A], 1);
    EXPECT_EQ(controls.m_mouseX, 123.0f);
    EXPECT_EQ(controls.m_mouseY, 45.0f);
    // The listener is declared after the controls and so dies first; it has to be taken out by
    // then.
    controls.RemoveListener(&listener);
}

// Keeps each key event by value and consumes it. Only the thread that calls Update touches the
// vector, so it needs no lock.
class CKeyCollector : public CGameControlsListener
{
public:
    bool OnKeyPressed(const CKeyEvent& event) override
    {
        events.push_back({true, event.m_keyCode, event.m_character});
        return true;
    }
    bool OnKeyReleased(const CKeyEvent& event) override
    {
        events.push_back({false, event.m_keyCode, event.m_character});
        return true;
    }

    struct Seen
    {
        bool pressed;
        std::uint32_t keyCode;
        std::uint32_t character;
    };
    std::vector<Seen> events;
};

// The render thread feeds while the main thread reads, as in the game: every event comes, in order, and every
// press keeps the character that came with it. The feeder stays well within what a device queues, as people do.
TEST(CGameControls, EventsFedFromAnotherThreadWhileReadingAreNeitherLostNorTorn)
{
    TestSupport::InputWindow window;
    CGameControls controls(false);
    ASSERT_TRUE(controls.Init(640, 480, false, window.Handle()));
    CKeyCollector collector;
    controls.AddListener(&collector);

    constexpr int KEYS = 26;
    constexpr int ROUNDS = 400;
    constexpr std::size_t IN_FLIGHT = 300;
    const std::size_t expected = 2u * ROUNDS * KEYS;
    // The reader's progress, published for the feeder, which must not look at the collector's
    // vector itself.
    std::atomic<std::size_t> received{0};
    std::atomic<bool> stop{false};
    std::thread feeder([&] {
        std::vector<SDL_Event> batch;
        std::size_t fed = 0;
        for (int i = 0; i < ROUNDS * KEYS && !stop; ++i)
        {
            const int letter = i % KEYS;
            const char text[2] = {static_cast<char>('a' + letter), '\0'};
            const auto scancode = static_cast<SDL_Scancode>(SDL_SCANCODE_A + letter);
            batch.push_back(KeyEvent(true, scancode, 'a' + letter));
            batch.push_back(TextEvent(text));
            batch.push_back(KeyEvent(false, scancode, 'a' + letter));
            // The limit is 3 events at i = 0 and grows to 21 at i = 6, staying ahead of the batch.
            // So the first letter is fed alone, and after it seven letters at a time, at i = 7, 14
            // and so on.
            if (batch.size() >= static_cast<std::size_t>(3 * (1 + i % 7)))
            {
                // Waits while more than 300 key events are unread. fed already includes the
                // previous batch, so received cannot exceed it and the unsigned difference cannot
                // wrap. stop is checked too, or the feeder would spin for ever once the reader
                // gave up.
                while (fed - received.load() > IN_FLIGHT && !stop)
                    std::this_thread::yield();
                DInput::FeedInputEvents(batch);
                // Three SDL events per letter become two listener calls: a batch of 21 counts as
                // 14.
                fed += 2 * batch.size() / 3;
                batch.clear();
            }
        }
        // The last full batch goes out at i = 10395; the four letters after it are fed here.
        DInput::FeedInputEvents(batch);
    });
    TestSupport::HangDeadline deadline("every fed event to reach the controls' listener");
    while (collector.events.size() < expected && !deadline.Passed())
    {
        controls.Update(Common::Dt(1));
        received.store(collector.events.size());
    }
    // Without this, a passed deadline would leave the feeder waiting for a reader that has
    // stopped, and join would hang. The join comes before the ASSERT, because leaving the function
    // with a joinable thread ends the program.
    stop = true;
    feeder.join();

    ASSERT_EQ(collector.events.size(), expected);
    int wrong = 0;
    for (std::size_t i = 0; i < expected; ++i)
    {
        // Two entries per letter: entries 0 and 1 are a, 50 and 51 are z, and 52 starts again at
        // a.
        const int letter = static_cast<int>((i / 2) % KEYS);
        const std::uint32_t keyCode =
            KeyCodes::KeyCodeFromScanCode(DInput::DikFromSdlScancode(SDL_SCANCODE_A + letter));
        const CKeyCollector::Seen& seen = collector.events[i];
        const bool pressed = i % 2 == 0;
        const std::uint32_t character = pressed ? static_cast<std::uint32_t>('a' + letter) : 0;
        if (seen.pressed != pressed || seen.keyCode != keyCode || seen.character != character)
            ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    controls.RemoveListener(&collector);
}
}
