#pragma once  // Src/libs/QelRenderer/Device/DeviceResetListener.h

namespace QelRenderer
{
// Told around every device reset, so that what the device loses with it (the effects' device state) is let go
// first and made again after. Render thread.
class IDeviceResetListener
{
public:
    virtual void OnDeviceLost() = 0;
    virtual void OnDeviceRestored() = 0;

protected:
    ~IDeviceResetListener() = default;
};
}
