#pragma once  // Src/libs/QelGui/Input/Win32Controller.h
#include <cstdint>

namespace QelGui
{
class Pointer;
class PointerManager;

namespace Win32
{
// Turns the game's key, button, wheel and move notifications into the operations of one pointer, which it makes
// and owns. Main thread.
class Controller
{
public:
    static constexpr std::uint32_t KEY_TABLE_SIZE = 9;

    // The game's values: the key codes of up, down, left, right, Delete, Enter, Home, End, Backspace; the masks
    // of its Alt, Control and Shift modifier bits; its left mouse button; 1/120 of a wheel step.
    struct Settings
    {
        std::int32_t keyTable[KEY_TABLE_SIZE] = {105, 106, 103, 104, 102, 72, 99, 100, 67};
        std::uint8_t modifierMasks[3] = {4, 2, 1};
        std::int32_t clickButton = 0;
        float wheelScale = 1.0f / 120.0f;
    };

    // Makes its pointer with manager.CreateWin32Pointer; without one (a second controller) every slot is false.
    Controller(PointerManager& manager, const Settings& settings);
    // Takes its pointer off both of the manager's lists, then destroys it. [Limit: before the GUI system's
    // Release, which destroys the listed pointers itself]
    virtual ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    // Each returns the pointer operation's result: true when the GUI took the input.
    virtual bool OnKeyDown(std::int32_t keyCode, std::int32_t character, std::uint8_t modifiers);
    virtual bool OnKeyUp(std::int32_t keyCode);
    virtual bool OnWheel(std::int16_t delta);
    virtual bool OnMove(std::uint32_t x, std::uint32_t y);
    // Only the click button reaches the GUI (as KeyClick); other buttons give false.
    virtual bool OnButtonDown(std::int32_t button);
    virtual bool OnButtonUp(std::int32_t button);

    // The GUI key of a game key code: its key table position's key, KeyCharacter when not in the table.
    std::int32_t MapKey(std::int32_t keyCode) const;
    // GUI modifier bit i is set when the game's modifiers share a bit with mask i.
    std::uint8_t MapModifiers(std::uint8_t modifiers) const;

    Pointer* GetPointer() const { return m_pointer; }
    const Settings& GetSettings() const { return m_settings; }

private:
    PointerManager* m_manager;
    Pointer* m_pointer;
    Settings m_settings;
};
}
}
