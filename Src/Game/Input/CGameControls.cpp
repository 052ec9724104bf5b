/*
 * Owns the controller manager and one device factory, listens to the keyboard and the mouse, and
 * passes their events to listeners kept in layers. An event runs from layer 0 upwards until a
 * handler returns true. The listener that consumes a press becomes the key or mouse capture, and
 * the mouse capture is asked first about later moves and gets the next button release. Init has to
 * run before Update, since it creates the devices that Update reads.
 */
#include "Input/CGameControls.h"

#include "Common/DebugOutput.h"
#include "Common/Dt.h"
#include "Input/CController.h"
#include "Input/CControllerFactory.h"
#include "Input/CControllerManager.h"

#include <cstdio>

CGameControls::CGameControls(bool editor) : m_manager(std::make_unique<CControllerManager>())
{
    if (editor)
        m_factory = std::make_unique<CControllerFactoryEditor>();
    else
        m_factory = std::make_unique<CControllerFactoryWin32>();
    m_manager->AddFactory(m_factory.get());
}

CGameControls::~CGameControls()
{
    for (Layer& layer : m_layers)
        layer.Clear();
    // The devices go first, while their factory still exists to destroy them. Only then can the
    // factory leave the list and be freed, and the manager after it.
    m_manager->DestroyDevicesOf(m_factory.get());
    m_keyboard = nullptr;
    m_mouse = nullptr;
    m_manager->RemoveFactory(m_factory.get());
    m_factory.reset();
    m_manager.reset();
}

bool CGameControls::Init(std::int32_t width, std::int32_t height, bool /*editor*/, ::Win32::HWND window)
{
    CControllerParameterList parameters;
    char windowText[16];
    std::snprintf(windowText, sizeof(windowText), "%d", static_cast<int>(window));
    AddControllerParameter(parameters, "WINDOW_HWND", windowText);
    // The entries are ORed: foreground (4) and non-exclusive (2) give 6 instead of the mouse
    // default 5, and a repeated entry changes nothing. With no "KEYBOARD_COOP" entry the keyboard
    // keeps its default.
    AddControllerParameter(parameters, "MOUSE_COOP", "DISCL_FOREGROUND");
    AddControllerParameter(parameters, "MOUSE_COOP", "DISCL_NONEXCLUSIVE");
    AddControllerParameter(parameters, "MOUSE_COOP", "DISCL_NONEXCLUSIVE");
    m_factory->Configure(parameters);

    // The requested kind justifies the cast. The result is null when no device could be made, for
    // example without a valid window, and Init still returns true then.
    m_keyboard = static_cast<CKeyboard*>(m_manager->CreateDevice(CController::KIND_KEYBOARD));
    if (m_keyboard != nullptr)
        m_keyboard->SetListener(this);
    m_mouse = static_cast<CMouse*>(m_manager->CreateDevice(CController::KIND_MOUSE));
    if (m_mouse != nullptr)
        m_mouse->SetListener(this);
    // Has to follow the mouse's creation: the call reaches listed devices only, and the editor
    // mouse resets its state block, size included, when it is initialised.
    m_manager->SetMouseBounds(width, height);
    return true;
}

void CGameControls::Update(const Common::Dt&)
{
    m_manager->Update();
}

// The layer must be below LAYER_COUNT, as it indexes m_layers unchecked.
bool CGameControls::IsListed(std::uint32_t layer, const CGameControlsListener* listener) const
{
    for (std::uint32_t i = 0; i < m_layers[layer].Count(); ++i)
    {
        if (m_layers[layer].At(i) == listener)
            return true;
    }
    return false;
}

void CGameControls::AddListener(CGameControlsListener* listener)
{
    if (listener == nullptr || listener->m_layer < 0 || static_cast<std::uint32_t>(listener->m_layer) >= LAYER_COUNT)
    {
        Common::DebugPrint("CGameControls::AddListener: %s listener not added (layer %d of 0 ... %u)\n",
            listener == nullptr ? "null" : "a", listener == nullptr ? -1 : listener->m_layer, LAYER_COUNT - 1);
        return;
    }
    const auto layer = static_cast<std::uint32_t>(listener->m_layer);
    // Adding a listener twice to a layer has no effect, so it gets an event once there.
    if (!IsListed(layer, listener))
        m_layers[layer].InsertAt(m_layers[layer].Count(), listener);  // a full layer takes nothing
}

void CGameControls::RemoveListener(CGameControlsListener* listener)
{
    if (listener == nullptr)
        return;
    // Both captures are dropped before the layer is looked at, so no later event reaches the
    // listener through them. m_layer must still be what it was at AddListener, or the entry in the
    // old layer stays.
    if (m_mouseCapture == listener)
        m_mouseCapture = nullptr;
    if (m_keyCapture == listener)
        m_keyCapture = nullptr;
    if (listener->m_layer >= 0 && static_cast<std::uint32_t>(listener->m_layer) < LAYER_COUNT)
        m_layers[listener->m_layer].Remove(listener);
}

// A handler may add or remove listeners, itself included, and a removed one may be deleted at once. So each layer
// is walked in a copy taken when its turn comes, and an entry of the copy is only called while it is still in the
// live layer: nobody is skipped and nobody removed is called (its pointer is compared, never followed).
template <typename Handler>
CGameControls::Dispatched CGameControls::Dispatch(Handler&& handler)
{
    for (std::uint32_t layer = 0; layer < LAYER_COUNT; ++layer)
    {
        // A listener that a handler adds to a later layer still gets this event; one added to the
        // current or an earlier layer waits for the next.
        const Layer snapshot = m_layers[layer];
        for (std::uint32_t i = 0; i < snapshot.Count(); ++i)
        {
            CGameControlsListener* listener = snapshot.At(i);
            if (!IsListed(layer, listener))
                continue;
            // A consumer that removed itself is reported as null so that it cannot become a
            // capture, while consumed stays true and the event goes no further.
            if (handler(*listener))
                return Dispatched{true, IsListed(layer, listener) ? listener : nullptr};
        }
    }
    return Dispatched{};
}

bool CGameControls::KeyPressed(const CKeyEvent& event)
{
    // Recorded before the dispatch, so handlers already find the key held. Codes above KEY_NONE
    // are not recorded but are still dispatched.
    if (event.m_keyCode <= KeyCodes::KEY_NONE)
        m_keyHeld[event.m_keyCode] = 1;
    // Each press replaces the capture, with null when nobody consumed it.
    m_keyCapture = Dispatch([&](CGameControlsListener& listener) { return listener.OnKeyPressed(event); }).consumer;
    return true;
}

bool CGameControls::KeyReleased(const CKeyEvent& event)
{
    if (event.m_keyCode <= KeyCodes::KEY_NONE)
        m_keyHeld[event.m_keyCode] = 0;
    Dispatch([&](CGameControlsListener& listener) { return listener.OnKeyReleased(event); });
    return true;
}

bool CGameControls::MouseMoved(const CMouseEvent& event)
{
    // When the capture declines the move, the normal dispatch follows and may offer it the same
    // move again.
    if (m_mouseCapture != nullptr && m_mouseCapture->OnMouseMoved(event))
        return true;
    const Dispatched dispatched =
        Dispatch([&](CGameControlsListener& listener) { return listener.OnMouseMoved(event); });
    // Tests consumed and not the consumer, which is null when the listener removed itself. While
    // listeners consume the moves, the stored position keeps its last value.
    if (!dispatched.consumed && event.m_state != nullptr)
    {
        m_mouseX = static_cast<float>(event.m_state->m_axes[CMouseState::AXIS_X].m_absolute);
        m_mouseY = static_cast<float>(event.m_state->m_axes[CMouseState::AXIS_Y].m_absolute);
    }
    return true;
}

bool CGameControls::MouseButtonPressed(const CMouseEvent& event, std::uint32_t button)
{
    if (button < CMouseState::BUTTON_COUNT)
        m_buttonHeld[button] = 1;
    // One capture serves all buttons: the latest press sets it, and the first release of any
    // button ends it.
    m_mouseCapture = Dispatch([&](CGameControlsListener& listener) {
        return listener.OnMouseButtonPressed(event, button);
    }).consumer;
    return true;
}

bool CGameControls::MouseButtonReleased(const CMouseEvent& event, std::uint32_t button)
{
    if (button < CMouseState::BUTTON_COUNT)
        m_buttonHeld[button] = 0;
    if (m_mouseCapture != nullptr)
    {
        // Cleared before the call: the capture may remove or delete itself in its handler.
        CGameControlsListener* capture = m_mouseCapture;
        m_mouseCapture = nullptr;
        // The result is ignored: a captured release goes to no other listener, even when the
        // capture returns false.
        capture->OnMouseButtonReleased(event, button);
        return true;
    }
    Dispatch([&](CGameControlsListener& listener) { return listener.OnMouseButtonReleased(event, button); });
    return true;
}
