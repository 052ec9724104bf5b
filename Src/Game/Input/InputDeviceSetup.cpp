/*
 * Opens a DirectInput device through a chain of calls in which each runs only if the one before it
 * succeeded. The variable step holds the name of the last call tried, so a single branch at the
 * end can log whichever one stopped the chain. A failure after creation leaves the device in the
 * caller's pointer, where the next open or a release lets it go.
 */
#include "Input/InputDeviceSetup.h"

#include "Common/DebugOutput.h"

void ReleaseInputDevice(DInput::IDirectInputDevice8A*& device)
{
    if (device == nullptr)
        return;
    device->Unacquire();
    device->Release();
    device = nullptr;
}

DInput::HRESULT OpenInputDevice(
    DInput::IDirectInput8A& directInput, const InputDeviceRequest& request, DInput::IDirectInputDevice8A*& device)
{
    // CreateDevice overwrites the pointer, so a device still held would lose its last handle
    // without being released.
    ReleaseInputDevice(device);
    DInput::HRESULT result = directInput.CreateDevice(*request.deviceGuid, &device, nullptr);
    const char* step = "CreateDevice";
    if (DInput::SUCCEEDED(result))
    {
        step = "SetDataFormat";
        result = device->SetDataFormat(request.format);
    }
    if (DInput::SUCCEEDED(result))
    {
        step = "SetCooperativeLevel";
        result = device->SetCooperativeLevel(request.window, request.cooperation);
    }
    // DirectInput refuses a new buffer size on an acquired device, so this precedes Acquire.
    if (DInput::SUCCEEDED(result) && request.bufferSize != 0)
    {
        DInput::DIPROPDWORD buffer;
        buffer.diph.dwSize = sizeof(DInput::DIPROPDWORD);
        buffer.diph.dwHeaderSize = sizeof(DInput::DIPROPHEADER);
        buffer.diph.dwHow = DInput::DIPH_DEVICE;
        buffer.dwData = request.bufferSize;
        step = "SetProperty";
        result = device->SetProperty(DInput::DIPROP_BUFFERSIZE, &buffer.diph);
    }
    if (DInput::SUCCEEDED(result))
    {
        step = "Acquire";
        result = device->Acquire();
    }
    // This code also counts as FAILED, so it has to be tested before the general branch.
    if (result == DInput::DIERR_OTHERAPPHASPRIO)
    {
        // Usual at start-up: the device is acquired by the first Update after its window comes to the front.
        Common::DebugPrint("%s::Init: not acquired yet, window %u is not in the foreground\n", request.owner,
            request.window);
        return result;
    }
    if (DInput::FAILED(result))
    {
        Common::DebugPrint("%s::Init: %s failed (0x%08X) for window %u, cooperative level 0x%X\n", request.owner,
            step, static_cast<unsigned>(result), request.window, request.cooperation);
        return result;
    }
    // Other success codes are folded into DI_OK, so callers can compare with one value.
    return DInput::DI_OK;
}
