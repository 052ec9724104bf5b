/*
 * Reads a DirectInput keyboard once per Update and turns what it finds into key state, modifier
 * bits and, on the buffered path, listener calls. Init must succeed in opening the device first;
 * until then Update does nothing. Both read paths write the same m_state and m_modifiers, which
 * the query methods read without touching the device. Dead keys span several presses:
 * TranslateCharacter holds an accent in m_pendingAccent until a later press brings a character for
 * DeadKeys to compose with.
 */
#include "Input/CKeyboardWin32.h"

#include "Common/DebugOutput.h"
#include "Input/CControllerFactory.h"
#include "Input/InputDeviceSetup.h"
#include "Input/DeadKeys.h"
#include "Input/KeyCodes.h"

#include <cstdio>

namespace
{
// High bit that marks a key as down, both in a buffered event's data and in each byte of the state
// block.
constexpr std::uint8_t PRESSED = 0x80;

// Gives 0 for any other key, so adding or clearing the result leaves the modifiers as they were.
std::uint8_t ModifierOf(std::uint32_t keyCode)
{
    switch (keyCode)
    {
    case KeyCodes::KEY_LSHIFT:
    case KeyCodes::KEY_RSHIFT:
        return CKeyEvent::MODIFIER_SHIFT;
    case KeyCodes::KEY_LCONTROL:
    case KeyCodes::KEY_RCONTROL:
        return CKeyEvent::MODIFIER_CONTROL;
    case KeyCodes::KEY_LALT:
    case KeyCodes::KEY_RALT:
        return CKeyEvent::MODIFIER_ALT;
    default:
        return 0;
    }
}
}

CKeyboardWin32::CKeyboardWin32(CControllerFactoryWin32* factory, std::uint32_t index) : CKeyboard(factory, index) {}

CKeyboardWin32::~CKeyboardWin32()
{
    // Only the device is released; the DirectInput object is the factory's.
    ReleaseInputDevice(m_device);
}

std::int32_t CKeyboardWin32::Init()
{
    // Taken now: a factory configured again has another DirectInput object.
    const auto* factory = static_cast<const CControllerFactoryWin32*>(m_factory);
    m_directInput = factory->GetDirectInput();
    m_cooperation = factory->GetKeyboardCooperation();
    if (m_directInput == nullptr)
    {
        Common::DebugPrint("CKeyboardWin32::Init: no DirectInput object\n");
        return DInput::DIERR_NOTINITIALIZED;
    }
    // The buffer size is fixed here from m_enabled, while Update picks its path from m_enabled on
    // every call. UpdateBuffered needs a device opened with a buffer, so the flag has to be
    // settled before Init.
    const InputDeviceRequest request{"CKeyboardWin32", &DInput::GUID_SysKeyboard, &DInput::c_dfDIKeyboard,
        factory->GetWindow(), m_cooperation, static_cast<DInput::DWORD>(m_enabled ? READ_COUNT : 0)};
    return OpenInputDevice(*m_directInput, request, m_device);
}

void CKeyboardWin32::Update()
{
    if (m_device == nullptr)
        return;
    if (m_enabled)
        UpdateBuffered();
    else
        UpdateUnbuffered();
}

// The platform's own loop re-acquired for as long as it heard of lost input, which never ends while the device
// stays lost; a few attempts a frame are enough, as the next frame tries again.
DInput::HRESULT CKeyboardWin32::Reacquire()
{
    // Starting from the lost code lets the first attempt run; success or any other error then ends
    // the loop.
    DInput::HRESULT result = DInput::DIERR_INPUTLOST;
    for (int attempt = 0; attempt < MAX_ACQUIRE_ATTEMPTS && result == DInput::DIERR_INPUTLOST; ++attempt)
        result = m_device->Acquire();
    return result;
}

void CKeyboardWin32::UpdateBuffered()
{
    DInput::DIDEVICEOBJECTDATA events[READ_COUNT];
    // In: the room in the array. Out: the number of events delivered.
    DInput::DWORD count = READ_COUNT;
    const DInput::HRESULT result = m_device->GetDeviceData(sizeof(DInput::DIDEVICEOBJECTDATA), events, &count, 0);
    // A failed read yields no events this frame; m_state and m_modifiers keep their last values,
    // and the next Update reads again.
    if (DInput::FAILED(result))
    {
        Reacquire();
        return;
    }
    for (DInput::DWORD i = 0; i < count && i < READ_COUNT; ++i)
    {
        const DInput::DIDEVICEOBJECTDATA& event = events[i];
        // With the keyboard format the offset of an event is its scan code; the mask keeps the
        // index within the 256 entries of m_state.
        const std::uint32_t scanCode = event.dwOfs & 0xFF;
        const bool pressed = (event.dwData & PRESSED) != 0;
        m_state[scanCode] = pressed ? 1 : 0;
        const std::uint32_t keyCode = KeyCodes::KeyCodeFromScanCode(scanCode);
        bool goOn = true;
        if (pressed)
        {
            // Updated before the event is built, so a press of left shift already reports
            // MODIFIER_SHIFT.
            m_modifiers |= ModifierOf(keyCode);
            // Translated even without a listener, so that a pending accent is still stored or used
            // up in step with the keys.
            const std::uint32_t character = TranslateCharacter(event);
            if (m_listener != nullptr)
                goOn = m_listener->KeyPressed(CKeyEvent(this, keyCode, character, m_modifiers));
        }
        else
        {
            m_modifiers &= static_cast<std::uint8_t>(~ModifierOf(keyCode));
            if (m_listener != nullptr)
                goOn = m_listener->KeyReleased(CKeyEvent(this, keyCode, 0, m_modifiers));
        }
        // The remaining entries are skipped whole, their m_state updates included.
        if (!goOn)
            break;
    }
}

void CKeyboardWin32::UpdateUnbuffered()
{
    std::uint8_t keys[256];
    DInput::HRESULT result = m_device->GetDeviceState(sizeof(keys), keys);
    // One acquire and one second read at most. When another application has priority the second
    // read is not tried, and result keeps its failure code.
    if (result == DInput::DIERR_INPUTLOST || result == DInput::DIERR_NOTACQUIRED)
    {
        if (m_device->Acquire() != DInput::DIERR_OTHERAPPHASPRIO)
            result = m_device->GetDeviceState(sizeof(keys), keys);
    }
    // Leaves the previous state in place, as keys was not filled.
    if (DInput::FAILED(result))
        return;
    for (std::size_t i = 0; i < sizeof(keys); ++i)
        m_state[i] = (keys[i] & PRESSED) != 0 ? 1 : 0;
    // m_state is indexed by scan code, so each key code is converted before the lookup.
    const auto held = [this](std::uint32_t left, std::uint32_t right) {
        return m_state[KeyCodes::ScanCodeFromKeyCode(left)] != 0 || m_state[KeyCodes::ScanCodeFromKeyCode(right)] != 0;
    };
    // Rebuilt from nothing on each read, since no press or release events arrive here to adjust
    // it.
    m_modifiers = 0;
    if (held(KeyCodes::KEY_LSHIFT, KeyCodes::KEY_RSHIFT))
        m_modifiers |= CKeyEvent::MODIFIER_SHIFT;
    if (held(KeyCodes::KEY_LCONTROL, KeyCodes::KEY_RCONTROL))
        m_modifiers |= CKeyEvent::MODIFIER_CONTROL;
    if (held(KeyCodes::KEY_LALT, KeyCodes::KEY_RALT))
        m_modifiers |= CKeyEvent::MODIFIER_ALT;
}

// The platform records with each press what the layout in use made of it at that moment (character or dead
// accent); composing a dead key with the next character is ours.
std::uint32_t CKeyboardWin32::TranslateCharacter(const DInput::DIDEVICEOBJECTDATA& press)
{
    if (!m_translate)
        return 0;
    // A dead key gives no character itself. A second kept accent replaces the first; one that
    // DeadKeys does not know leaves the pending accent alone.
    if (press.layoutDeadAccent != 0)
    {
        if (DeadKeys::IsKeptAccent(press.layoutDeadAccent))
            m_pendingAccent = static_cast<std::uint16_t>(press.layoutDeadAccent);
        return 0;
    }
    const std::uint32_t character = press.layoutCharacter;
    // Keys without a character, such as shift, pass through here without using up the accent, so
    // accent, shift, then E still composes.
    if (character == 0 || m_pendingAccent == 0)
        return character;
    const std::uint32_t composed = DeadKeys::Compose(m_pendingAccent, character);
    // Spent even when the pair has no composition: acute then q gives plain q, and the next letter
    // is unaffected.
    m_pendingAccent = 0;
    return composed;
}

bool CKeyboardWin32::IsKeyDown(std::uint32_t keyCode) const
{
    // The range test comes first so that a code outside the table is never looked up.
    return keyCode < KeyCodes::KEY_COUNT && m_state[KeyCodes::ScanCodeFromKeyCode(keyCode)] != 0;
}

std::string CKeyboardWin32::GetKeyName(std::uint32_t keyCode) const
{
    const std::uint32_t scanCode = KeyCodes::ScanCodeFromKeyCode(keyCode);
    DInput::DIDEVICEOBJECTINSTANCEA info;
    if (m_device != nullptr && DInput::SUCCEEDED(m_device->GetObjectInfo(&info, scanCode, DInput::DIPH_BYOFFSET)))
        return info.tszName;
    // Room for the longest int: 4 characters of prefix, 11 of number and the terminator make 16.
    // Scan code 30 gives Key_30.
    char name[16];
    std::snprintf(name, sizeof(name), "Key_%d", static_cast<int>(scanCode));
    return name;
}
