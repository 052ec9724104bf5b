/*
 * Turns one buffered read of a DirectInput mouse into button calls, then at most one move call.
 * Button events are sent in order inside the loop, while movements are only summed there and
 * applied to the pointer afterwards. Listeners get a pointer to the live m_state, so during a
 * button call the axes still hold the values of the previous update. Init must have opened the
 * device, otherwise Update returns at once.
 */
#include "Input/CMouseWin32.h"

#include "Common/DebugOutput.h"
#include "Platform/Win32/InputEvents.h"
#include "Input/CControllerFactory.h"
#include "Input/InputDeviceSetup.h"

#include <algorithm>
#include <cstdint>

CMouseWin32::CMouseWin32(CControllerFactoryWin32* factory, std::uint32_t index) : CMouse(factory, index) {}

CMouseWin32::~CMouseWin32()
{
    // Only the device is released; the DirectInput object is the factory's.
    ReleaseInputDevice(m_device);
}

std::int32_t CMouseWin32::Init()
{
    // Taken now: a factory configured again has another DirectInput object and perhaps another window.
    const auto* factory = static_cast<const CControllerFactoryWin32*>(m_factory);
    m_directInput = factory->GetDirectInput();
    m_cooperation = factory->GetMouseCooperation();
    m_window = factory->GetWindow();
    if (m_directInput == nullptr)
    {
        Common::DebugPrint("CMouseWin32::Init: no DirectInput object\n");
        return DInput::DIERR_NOTINITIALIZED;
    }
    // The 8-button format: the state block and the events know buttons 0 ... 7.
    const InputDeviceRequest request{"CMouseWin32", &DInput::GUID_SysMouse, &DInput::c_dfDIMouse2, m_window,
        m_cooperation, static_cast<DInput::DWORD>(READ_COUNT)};
    return OpenInputDevice(*m_directInput, request, m_device);
}

void CMouseWin32::Update()
{
    if (m_device == nullptr)
        return;
    CMouseAxis& x = m_state.m_axes[CMouseState::AXIS_X];
    CMouseAxis& y = m_state.m_axes[CMouseState::AXIS_Y];
    CMouseAxis& wheel = m_state.m_axes[CMouseState::AXIS_WHEEL];
    // Sums are kept wide: the platform's movements are signed 32-bit values and many may come in one read.
    std::int64_t moved[3] = {};

    DInput::DIDEVICEOBJECTDATA events[READ_COUNT];
    DInput::DWORD count = READ_COUNT;
    if (DInput::FAILED(m_device->GetDeviceData(sizeof(DInput::DIDEVICEOBJECTDATA), events, &count, 0)))
    {
        // Nothing was read, so the loop below is skipped and the deltas become 0. Events are read
        // again in the next Update, even if the device is acquired here.
        count = 0;
        DInput::HRESULT result = DInput::DIERR_INPUTLOST;
        for (int attempt = 0; attempt < MAX_ACQUIRE_ATTEMPTS && result == DInput::DIERR_INPUTLOST; ++attempt)
            result = m_device->Acquire();
    }
    for (DInput::DWORD i = 0; i < count && i < READ_COUNT; ++i)
    {
        const DInput::DIDEVICEOBJECTDATA& event = events[i];
        // The data field is unsigned but carries a signed movement: 0xFFFFFFFD is -3.
        const auto amount = static_cast<std::int32_t>(event.dwData);
        if (event.dwOfs == DInput::DIMOFS_X)
        {
            moved[CMouseState::AXIS_X] += amount;
        }
        else if (event.dwOfs == DInput::DIMOFS_Y)
        {
            moved[CMouseState::AXIS_Y] += amount;
        }
        else if (event.dwOfs == DInput::DIMOFS_Z)
        {
            moved[CMouseState::AXIS_WHEEL] += amount;
        }
        else if (event.dwOfs >= DInput::DIMOFS_BUTTON0
            && event.dwOfs < DInput::DIMOFS_BUTTON0 + CMouseState::BUTTON_COUNT)
        {
            // The offset past the first button is the button number, 0 to 7, and also its bit:
            // button 2 sets or clears the value 4.
            const std::uint32_t button = event.dwOfs - DInput::DIMOFS_BUTTON0;
            const bool pressed = (event.dwData & 0x80) != 0;
            // Changed before the listener is called, so the event's state already includes this
            // button.
            if (pressed)
                m_state.m_buttons |= 1 << button;
            else
                m_state.m_buttons &= ~(1 << button);
            bool goOn = true;
            if (m_listener != nullptr)
            {
                const CMouseEvent mouseEvent(this, &m_state);
                goOn = pressed ? m_listener->MouseButtonPressed(mouseEvent, button)
                               : m_listener->MouseButtonReleased(mouseEvent, button);
            }
            // Movements summed so far still count below; those later in the read are not added.
            if (!goOn)
                break;
        }
    }

    // Limits instead of wrapping: a sum of 3000000000 becomes 2147483647.
    const auto narrow = [](std::int64_t value) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
    };
    // Stored before the early return, so a read without movement resets the deltas to 0.
    x.m_delta = narrow(moved[CMouseState::AXIS_X]);
    y.m_delta = narrow(moved[CMouseState::AXIS_Y]);
    wheel.m_delta = narrow(moved[CMouseState::AXIS_WHEEL]);
    // Opposite movements cancel: +5 and -5 in one read send no move.
    if (x.m_delta == 0 && y.m_delta == 0 && wheel.m_delta == 0)
        return;
    ::Win32::POINT cursor;
    // If either cursor call fails, the position falls back to adding the deltas, as in exclusive
    // mode.
    if ((m_cooperation & DInput::DISCL_NONEXCLUSIVE) != 0 && ::Win32::GetCursorPos(&cursor)
        && ::Win32::ScreenToClient(m_window, &cursor))
    {
        x.m_absolute = cursor.x;
        y.m_absolute = cursor.y;
    }
    else
    {
        // Added in 64 bits, because a 32-bit sum could overflow before it is limited.
        x.m_absolute = narrow(std::int64_t{x.m_absolute} + x.m_delta);
        y.m_absolute = narrow(std::int64_t{y.m_absolute} + y.m_delta);
    }
    wheel.m_absolute = narrow(std::int64_t{wheel.m_absolute} + wheel.m_delta);
    // The inner max keeps the upper bound from going below 0, which std::clamp does not allow.
    // With a width of 50, 60 becomes 50 and -3 becomes 0.
    x.m_absolute = std::clamp(x.m_absolute, 0, std::max(m_state.m_width, 0));
    y.m_absolute = std::clamp(y.m_absolute, 0, std::max(m_state.m_height, 0));
    // m_enabled holds back only moves; button calls and the pointer update happen regardless.
    if (m_enabled && m_listener != nullptr)
        m_listener->MouseMoved(CMouseEvent(this, &m_state));
}
