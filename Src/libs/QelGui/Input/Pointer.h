#pragma once  // Src/libs/QelGui/Input/Pointer.h
#include <cstdint>
#include <string>

namespace QelGui
{
class BaseObj;
class PointerEventArgs;
class PointerManager;
class PointerObj;

// One input pointer: where it is, the object under it (pointed), the object holding the current press (pressed)
// and the object with the keyboard focus (focused). It delivers presses, releases, moves and wheel turns to one
// object's handler, falling back once to that object's focus owner when the object is not focusable and leaves
// a press or release unhandled. Made by PointerManager::CreateWin32Pointer, destroyed by Destroy. Main thread.
class Pointer
{
public:
    explicit Pointer(PointerManager* manager);

    // Keys go to the focused object, or to the pointed object when its focus owner is the focused one; a press of
    // KeyImmediateClick or KeyClick first moves the focus to the pointed object (with focus on press). A repeat of
    // the held key and character is swallowed (true). False, and nothing pressed, without a focused object.
    bool Press(std::int32_t key, std::int32_t character, std::uint8_t modifiers);
    // Ends the press whatever the key; the pressed object gets the release. False when nothing was pressed.
    bool Release(std::int32_t key);
    // Moves the pointer; the pressed object (else the pointed one) gets the move. Always false.
    bool Move(std::uint32_t x, std::uint32_t y);
    // The focused object gets the turn. False with nothing focused or a zero amount.
    bool Scroll(float amount);
    // Leave handling on the old pointed object, enter on the new one; takes the pointer off the moved list.
    void SetPointed(BaseObj* object);
    // Moves the focus to the object's focus owner (none for null); the new owner's focus-got handling runs even
    // when it had the focus already.
    void SetFocus(BaseObj* object);
    // Whether the pointer is over object (right and bottom edges outside). While the GUI system's updating flag is
    // raised a hit also makes object the pointed one, and the manager's root always makes none pointed.
    bool HitTest(BaseObj* object);
    // x and y truncated toward zero.
    void GetIntPosition(std::int32_t& x, std::int32_t& y) const;
    // Clears the references (the cursor widget's back link too) and deletes the pointer.
    void Destroy();
    // Links the cursor widget that follows this pointer, both ways; none unlinks. A widget linked before lets go.
    void LinkPointerObj(PointerObj* object);
    PointerObj* GetPointerObj() const { return m_pointerObj; }

    // Cleared by the GUI system when the object goes.
    void ClearPressed() { m_pressed = nullptr; }

    const char* GetName() const { return m_name.c_str(); }
    PointerManager* GetManager() const { return m_manager; }
    float GetX() const { return m_x; }
    float GetY() const { return m_y; }
    BaseObj* GetPointed() const { return m_pointed; }
    BaseObj* GetPressed() const { return m_pressed; }
    BaseObj* GetFocused() const { return m_focused; }
    std::int32_t GetPressedKey() const { return m_pressedKey; }
    std::int32_t GetPressedCharacter() const { return m_pressedCharacter; }

    bool m_focusOnPress = true;

private:
    // Gives the pointer the object now under it when it moved since the last hit tests.
    void SettleIfMoved();
    ~Pointer() = default;
    PointerEventArgs MakeArgs(BaseObj* object, std::int32_t key, std::int32_t character) const;
    // The cursor widget at the pointer's pixel, marked moved only when that changes its position.
    void PlacePointerObject();

    PointerManager* m_manager;
    std::string m_name;
    float m_x = 0.0f;
    float m_y = 0.0f;
    BaseObj* m_pointed = nullptr;
    BaseObj* m_pressed = nullptr;
    BaseObj* m_focused = nullptr;
    PointerObj* m_pointerObj = nullptr;
    std::int32_t m_pressedKey = -1;
    std::int32_t m_pressedCharacter = 0;
};
}
