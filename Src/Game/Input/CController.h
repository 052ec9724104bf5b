#pragma once  // Src/Game/Input/CController.h
#include "Input/ControllerEvents.h"

#include <cstdint>
#include <string>

class CControllerFactory;

// An input device made by a controller factory: the keyboard or the mouse. Main thread.
class CController
{
public:
    static constexpr std::int32_t KIND_KEYBOARD = 0;
    static constexpr std::int32_t KIND_MOUSE = 1;
    static constexpr std::int32_t KIND_COUNT = 2;

    CController(std::int32_t kind, CControllerFactory* factory, std::uint32_t index)
        : m_kind(kind), m_index(index), m_factory(factory)
    {
    }
    virtual ~CController() = default;
    CController(const CController&) = delete;
    CController& operator=(const CController&) = delete;

    // The flag the manager sets at creation: the device is read buffered and sends its events.
    virtual void SetEnabled(bool enabled) { m_enabled = enabled; }
    virtual bool IsEnabled() const { return m_enabled; }
    // Reads the device and sends what happened to its listener, synchronously.
    virtual void Update() = 0;
    virtual std::uint32_t GetIndex() const { return m_index; }
    // Creates and acquires the platform device. 0 (DI_OK) on success, else the failing platform call's result
    // (logged); the device then stays unacquired and its Update tries to acquire it again.
    virtual std::int32_t Init() = 0;

    std::int32_t GetKind() const { return m_kind; }
    CControllerFactory* GetFactory() const { return m_factory; }

protected:
    std::int32_t m_kind;
    bool m_enabled = false;
    std::uint32_t m_index;
    CControllerFactory* m_factory;  // not owned; outlives the device
};

class CKeyboard : public CController
{
public:
    CKeyboard(CControllerFactory* factory, std::uint32_t index) : CController(KIND_KEYBOARD, factory, index) {}

    // True while the key (KeyCodes) is held; false for codes outside the table.
    virtual bool IsKeyDown(std::uint32_t keyCode) const = 0;
    // The one listener of the key events (not owned; null for none).
    virtual void SetListener(CKeyListener* listener) = 0;
    // Switches the characters of presses on (the default) or off.
    virtual void SetTranslation(bool translate) = 0;
    // The device's own name of the key.
    virtual std::string GetKeyName(std::uint32_t keyCode) const = 0;
    // 256 bytes indexed by scan code (Win32 devices) or key code (editor devices), 1 while held.
    virtual const std::uint8_t* GetState() const = 0;
};

class CMouse : public CController
{
public:
    CMouse(CControllerFactory* factory, std::uint32_t index) : CController(KIND_MOUSE, factory, index) {}

    // The one listener of the mouse events (not owned; null for none).
    virtual void SetListener(CMouseListener* listener) = 0;

    // The screen size the pointer is kept in, in pixels.
    void SetBounds(std::int32_t width, std::int32_t height)
    {
        m_state.m_width = width;
        m_state.m_height = height;
    }
    const CMouseState& GetMouseState() const { return m_state; }

protected:
    CMouseState m_state;
};
