/*
 * Translates the game's key codes, modifier bits, buttons and wheel deltas through the Settings
 * tables and hands the result to its one pointer. Each notification checks for a null pointer
 * first, since the manager refuses a second one of the same name. Key and button events share
 * Press and Release and differ only in the key they pass.
 */
#include "QelGui/Input/Win32Controller.h"

#include "QelGui/Input/Key.h"
#include "QelGui/Input/Pointer.h"
#include "QelGui/Input/PointerManager.h"

namespace QelGui::Win32
{
namespace
{
// The GUI keys of the key table's positions: up, down, left, right, Delete, Enter, Home, End, Backspace.
constexpr std::int32_t TABLE_KEYS[Controller::KEY_TABLE_SIZE] = {KeyArrowUp, KeyArrowDown, KeyArrowLeft,
    KeyArrowRight, KeyDelete, KeyAccept, KeyHome, KeyEnd, KeyBackspace};
}

Controller::Controller(PointerManager& manager, const Settings& settings)
    : m_manager(&manager), m_pointer(manager.CreateWin32Pointer()), m_settings(settings)
{
}

// The pointer leaves the moved list too: the pointer updaters would hit-test it after it is freed otherwise.
Controller::~Controller()
{
    if (m_pointer == nullptr)
        return;
    m_manager->GetPointers().Remove(m_pointer);
    m_manager->GetMovedPointers().Remove(m_pointer);
    m_pointer->Destroy();
    m_pointer = nullptr;
}

std::int32_t Controller::MapKey(std::int32_t keyCode) const
{
    // The first matching position wins if a code is listed twice. With the default table, code 105
    // is at position 0 and gives KeyArrowUp.
    for (std::uint32_t i = 0; i < KEY_TABLE_SIZE; ++i)
    {
        if (m_settings.keyTable[i] == keyCode)
            return TABLE_KEYS[i];
    }
    return KeyCharacter;
}

std::uint8_t Controller::MapModifiers(std::uint8_t modifiers) const
{
    std::uint8_t result = 0;
    for (std::uint32_t bit = 0; bit < 3; ++bit)
    {
        // The position of the mask decides the result, not its value. With the default masks 4, 2,
        // 1, modifiers 6 match masks 0 and 1 and give 3.
        if ((modifiers & m_settings.modifierMasks[bit]) != 0)
            result = static_cast<std::uint8_t>(result | (1u << bit));
    }
    return result;
}

bool Controller::OnKeyDown(std::int32_t keyCode, std::int32_t character, std::uint8_t modifiers)
{
    return m_pointer != nullptr && m_pointer->Press(MapKey(keyCode), character, MapModifiers(modifiers));
}

bool Controller::OnKeyUp(std::int32_t keyCode)
{
    return m_pointer != nullptr && m_pointer->Release(MapKey(keyCode));
}

bool Controller::OnWheel(std::int16_t delta)
{
    // With the default scale a delta of 120 becomes 1.0 and -60 becomes -0.5.
    return m_pointer != nullptr && m_pointer->Scroll(m_settings.wheelScale * static_cast<float>(delta));
}

bool Controller::OnMove(std::uint32_t x, std::uint32_t y)
{
    return m_pointer != nullptr && m_pointer->Move(x, y);
}

bool Controller::OnButtonDown(std::int32_t button)
{
    // The button is compared before Press is called, so another button changes neither the focus
    // nor a held press.
    return m_pointer != nullptr && button == m_settings.clickButton && m_pointer->Press(KeyClick, 0, 0);
}

bool Controller::OnButtonUp(std::int32_t button)
{
    return m_pointer != nullptr && button == m_settings.clickButton && m_pointer->Release(KeyClick);
}
}
