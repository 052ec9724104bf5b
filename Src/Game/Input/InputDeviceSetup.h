#pragma once  // Src/Game/Input/InputDeviceSetup.h
#include "Platform/DInput/DInput.h"
#include "Platform/Win32/Messages.h"

// The steps the keyboard and the mouse share to open a device: create it, set its data format and cooperative
// level, size its event buffer, acquire it. Main thread.
struct InputDeviceRequest
{
    const char* owner;  // the class name for the log lines
    const DInput::GUID* deviceGuid;
    const DInput::DIDATAFORMAT* format;
    ::Win32::HWND window;
    DInput::DWORD cooperation;
    DInput::DWORD bufferSize;  // 0: no event buffer is asked for
};

// Releases a device held in *device (unacquired first) and clears it; nothing when it holds none.
void ReleaseInputDevice(DInput::IDirectInputDevice8A*& device);

// Releases what *device held, then opens a new one into it. DI_OK when acquired. DIERR_OTHERAPPHASPRIO (the window
// is not in the foreground yet; the device stays and is acquired by a later Update) and any other failure are
// returned with one log line naming the step.
DInput::HRESULT OpenInputDevice(
    DInput::IDirectInput8A& directInput, const InputDeviceRequest& request, DInput::IDirectInputDevice8A*& device);
