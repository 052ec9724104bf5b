#pragma once  // Src/Game/Input/CMouseWin32.h
#include "Platform/DInput/DInput.h"
#include "Input/CController.h"

#include <cstdint>

class CControllerFactoryWin32;

// The DirectInput mouse on the factory's window with the factory's mouse cooperative level, read buffered (up to
// READ_COUNT events per Update). Buttons 0 ... 7 send presses and releases as they come; after them, when anything
// moved, the pointer is updated and, when enabled, a move is sent. In non-exclusive mode the pointer is the system
// cursor's position in the window, otherwise it follows the movements; either way it stays within 0 ... width and
// 0 ... height. Main thread.
class CMouseWin32 : public CMouse
{
public:
    static constexpr DInput::DWORD READ_COUNT = 64;
    // As for the keyboard: a lost device is tried a few times per Update, not until it comes back.
    static constexpr int MAX_ACQUIRE_ATTEMPTS = 3;

    CMouseWin32(CControllerFactoryWin32* factory, std::uint32_t index);
    ~CMouseWin32() override;

    // A listener answering false drops the rest of this read's events (the pointer is still updated).
    void Update() override;
    // Creates the device with the 8-button mouse format, the cooperative level and a buffer of READ_COUNT events,
    // then acquires it. DIERR_NOTINITIALIZED when the factory has no DirectInput object.
    std::int32_t Init() override;

    void SetListener(CMouseListener* listener) override { m_listener = listener; }

private:
    CMouseListener* m_listener = nullptr;
    DInput::IDirectInput8A* m_directInput = nullptr;  // the factory's, as of Init
    DInput::IDirectInputDevice8A* m_device = nullptr;  // owned
    DInput::DWORD m_cooperation = 0;
    DInput::HWND m_window = 0;
};
