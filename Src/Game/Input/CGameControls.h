#pragma once  // Src/Game/Input/CGameControls.h
#include "Common/Containers/CList.h"
#include "Platform/Win32/Messages.h"
#include "Input/ControllerEvents.h"
#include "Input/KeyCodes.h"

#include <cstdint>
#include <memory>

namespace Common
{
struct Dt;
}
class CControllerFactory;
class CControllerManager;
class CKeyboard;
class CMouse;

// A part of the game that wants keyboard and mouse events (the GUI, the camera, the game and GUI states). Each
// handler answers true when it has consumed the event, which ends its dispatch; the base consumes nothing.
// Main thread.
class CGameControlsListener
{
public:
    virtual ~CGameControlsListener() = default;
    virtual bool OnKeyPressed(const CKeyEvent&) { return false; }
    virtual bool OnKeyReleased(const CKeyEvent&) { return false; }
    virtual bool OnMouseMoved(const CMouseEvent&) { return false; }
    virtual bool OnMouseButtonPressed(const CMouseEvent&, std::uint32_t /*button*/) { return false; }
    virtual bool OnMouseButtonReleased(const CMouseEvent&, std::uint32_t /*button*/) { return false; }

    std::int32_t m_layer = 0;  // 0 ... 2, set by the listener before it is added; layer 0 is asked first
};

// Owns the input devices and hands their events to the listeners of three layers: layer 0 first, then 1, then 2,
// each in the order of addition; the first listener that consumes an event ends its dispatch. The listener that
// consumes a button press captures the mouse: it alone gets the next button release, and it is asked first about
// moves. Keeps the held state of every key and button and the last mouse position nobody consumed, which other
// parts read directly. Main thread.
class CGameControls : public CKeyListener, public CMouseListener
{
public:
    static constexpr std::uint32_t LAYER_COUNT = 3;
    static constexpr std::uint32_t LISTENERS_PER_LAYER = 5;

    // Makes the manager and the factory: the editor's devices in editor mode, DirectInput's otherwise.
    explicit CGameControls(bool editor);
    // Clears the layers, destroys the devices, then the factory and the manager.
    ~CGameControls() override;
    CGameControls(const CGameControls&) = delete;
    CGameControls& operator=(const CGameControls&) = delete;

    // Configures the factory for the window (foreground non-exclusive mouse, default keyboard), makes the keyboard
    // then the mouse with the controls as their listener, and gives the mice the screen size width x height.
    // Window 0 (no game window yet, or headless) makes no DirectInput device: the controls then dispatch nothing
    // and the held states stay clear. Always true. editor: the same flag as at construction, which chose the
    // family of devices.
    bool Init(std::int32_t width, std::int32_t height, bool editor, ::Win32::HWND window);

    // Reads the devices, which deliver their events to the listeners before this returns.
    void Update(const Common::Dt& dt);

    // Appends the listener to its layer's list. Nothing when it is already there or the layer holds 5 already;
    // logged (and nothing) for a null listener or a layer outside 0 ... 2. Safe from inside a handler: a listener
    // added during a dispatch is first asked about the next event.
    void AddListener(CGameControlsListener* listener);
    // Clears the captures it holds and removes it from its layer. Safe from inside a handler: a listener removed
    // during a dispatch is not asked again, and the others of the dispatch still are.
    void RemoveListener(CGameControlsListener* listener);

    // The devices' events. Every one answers true, so the devices always go on.
    bool KeyPressed(const CKeyEvent& event) override;
    bool KeyReleased(const CKeyEvent& event) override;
    bool MouseMoved(const CMouseEvent& event) override;
    bool MouseButtonPressed(const CMouseEvent& event, std::uint32_t button) override;
    bool MouseButtonReleased(const CMouseEvent& event, std::uint32_t button) override;

    std::uint32_t ListenerCount(std::uint32_t layer) const { return layer < LAYER_COUNT ? m_layers[layer].Count() : 0; }

    // Read directly by other parts.
    std::uint8_t m_keyHeld[KeyCodes::KEY_NONE + 1] = {};  // by key code, 1 while held
    std::uint8_t m_buttonHeld[CMouseState::BUTTON_COUNT] = {};  // 1 while held
    CGameControlsListener* m_mouseCapture = nullptr;  // took the last button press; null when none did
    CGameControlsListener* m_keyCapture = nullptr;  // took the last key press; null when none did
    CKeyboard* m_keyboard = nullptr;  // made by the manager and owned by it; null without a window
    CMouse* m_mouse = nullptr;
    float m_mouseX = 0.0f;
    float m_mouseY = 0.0f;

private:
    using Layer = CList<CGameControlsListener*, LISTENERS_PER_LAYER>;

    struct Dispatched
    {
        bool consumed = false;
        CGameControlsListener* consumer = nullptr;  // null when none consumed or the consumer left its layer
    };

    template <typename Handler>
    Dispatched Dispatch(Handler&& handler);
    bool IsListed(std::uint32_t layer, const CGameControlsListener* listener) const;

    std::unique_ptr<CControllerManager> m_manager;
    std::unique_ptr<CControllerFactory> m_factory;
    Layer m_layers[LAYER_COUNT];
};
