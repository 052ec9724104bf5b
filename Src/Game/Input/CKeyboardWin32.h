#pragma once  // Src/Game/Input/CKeyboardWin32.h
#include "Platform/DInput/DInput.h"
#include "Input/CController.h"

#include <cstdint>

class CControllerFactoryWin32;

// The DirectInput keyboard on the factory's window with the factory's keyboard cooperative level. Enabled, it is
// read buffered (up to READ_COUNT events per Update) and sends a CKeyEvent per press and release; disabled, it only
// reads the keys' state. Main thread.
class CKeyboardWin32 : public CKeyboard
{
public:
    static constexpr DInput::DWORD READ_COUNT = 17;
    // Attempts to acquire a device again after a failed read, in one Update: a device that stays lost is tried again
    // next frame instead of holding the frame up.
    static constexpr int MAX_ACQUIRE_ATTEMPTS = 3;

    CKeyboardWin32(CControllerFactoryWin32* factory, std::uint32_t index);
    ~CKeyboardWin32() override;

    // Reads the events (or the state when disabled). A listener answering false drops the rest of this read.
    void Update() override;
    // Creates the device with the keyboard format and cooperative level, a buffer of READ_COUNT events when
    // enabled, then acquires it. DIERR_NOTINITIALIZED when the factory has no DirectInput object.
    std::int32_t Init() override;

    bool IsKeyDown(std::uint32_t keyCode) const override;
    void SetListener(CKeyListener* listener) override { m_listener = listener; }
    void SetTranslation(bool translate) override { m_translate = translate; }
    // DirectInput's name of the key, or "Key_%d" with its scan code when it has none.
    std::string GetKeyName(std::uint32_t keyCode) const override;
    // Indexed by scan code.
    const std::uint8_t* GetState() const override { return m_state; }

    std::uint8_t GetModifiers() const { return m_modifiers; }

private:
    void UpdateBuffered();
    void UpdateUnbuffered();
    // Acquires again, at most MAX_ACQUIRE_ATTEMPTS times while the platform reports lost input.
    DInput::HRESULT Reacquire();
    // The character of a press; a dead key's accent is kept for the next one and gives 0.
    std::uint32_t TranslateCharacter(const DInput::DIDEVICEOBJECTDATA& press);

    std::uint8_t m_modifiers = 0;  // CKeyEvent::MODIFIER_*
    CKeyListener* m_listener = nullptr;
    bool m_translate = true;
    DInput::IDirectInput8A* m_directInput = nullptr;  // the factory's, as of Init
    DInput::IDirectInputDevice8A* m_device = nullptr;  // owned
    DInput::DWORD m_cooperation = 0;
    std::uint8_t m_state[256] = {};
    std::uint16_t m_pendingAccent = 0;
};
