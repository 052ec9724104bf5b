#pragma once  // Src/Game/Input/ControllerEvents.h
#include <cstdint>

// What the input devices tell their one listener, and the listener interfaces. Main thread.

class CController;

// A mouse's state block, which mouse events point to.
struct CMouseAxis
{
    static constexpr std::int32_t MODE = 2;

    std::int32_t m_mode = MODE;  // set at construction and never changed
    std::int32_t m_absolute = 0;  // x and y: the pointer's position in the window; the wheel: its total
    std::int32_t m_delta = 0;  // movement of the last read
};

struct CMouseState
{
    static constexpr std::int32_t DEFAULT_SIZE = 50;
    static constexpr std::uint32_t AXIS_X = 0;
    static constexpr std::uint32_t AXIS_Y = 1;
    static constexpr std::uint32_t AXIS_WHEEL = 2;
    static constexpr std::uint32_t BUTTON_COUNT = 8;

    std::int32_t m_width = DEFAULT_SIZE;  // screen size in pixels: the pointer stays within 0 ... width, 0 ... height
    std::int32_t m_height = DEFAULT_SIZE;
    CMouseAxis m_axes[3];  // x, y, wheel
    std::int32_t m_buttons = 0;  // bit n set while button n is held
};

class CControllerEventArg
{
public:
    explicit CControllerEventArg(CController* device) : m_device(device) {}

    CController* m_device;  // the device that sent the event
};

class CKeyEvent : public CControllerEventArg
{
public:
    static constexpr std::uint8_t MODIFIER_SHIFT = 1;
    static constexpr std::uint8_t MODIFIER_CONTROL = 2;
    static constexpr std::uint8_t MODIFIER_ALT = 4;

    CKeyEvent(CController* device, std::uint32_t keyCode, std::uint32_t character, std::uint8_t modifiers)
        : CControllerEventArg(device), m_keyCode(keyCode), m_character(character), m_modifiers(modifiers)
    {
    }

    std::uint32_t m_keyCode;  // KeyCodes: 0 ... 143, KEY_NONE for a key outside the table
    std::uint32_t m_character;  // Unicode code point of the press, 0 for none (and on releases)
    std::uint8_t m_modifiers;  // MODIFIER_* held, this key's own change included
};

class CMouseEvent : public CControllerEventArg
{
public:
    CMouseEvent(CController* device, const CMouseState* state) : CControllerEventArg(device), m_state(state) {}

    const CMouseState* m_state;  // the sending mouse's state block, valid during the call
};

// Each returns true when it has handled the event; false from a device's listener stops the device's processing
// of the rest of the events of that read.
class CKeyListener
{
public:
    virtual ~CKeyListener() = default;
    virtual bool KeyPressed(const CKeyEvent& event) = 0;
    virtual bool KeyReleased(const CKeyEvent& event) = 0;
};

class CMouseListener
{
public:
    virtual ~CMouseListener() = default;
    virtual bool MouseMoved(const CMouseEvent& event) = 0;
    // button 0 ... 7: left, right, middle, then the extra buttons.
    virtual bool MouseButtonPressed(const CMouseEvent& event, std::uint32_t button) = 0;
    virtual bool MouseButtonReleased(const CMouseEvent& event, std::uint32_t button) = 0;
};
