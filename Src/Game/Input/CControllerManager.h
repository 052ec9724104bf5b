#pragma once  // Src/Game/Input/CControllerManager.h
#include "Common/Containers/CList.h"

#include <cstdint>

class CController;
class CControllerFactory;

// Keeps the factories (not owned) and the devices they made (owned, destroyed through their factory). One per
// process, reachable through GetInstance while it exists. Main thread.
class CControllerManager
{
public:
    static constexpr std::uint32_t MAX_DEVICES = 5;
    static constexpr std::uint32_t MAX_FACTORIES = 5;

    CControllerManager();
    // Destroys the devices still listed through their factories, which must still exist.
    ~CControllerManager();
    CControllerManager(const CControllerManager&) = delete;
    CControllerManager& operator=(const CControllerManager&) = delete;

    // The manager that exists (the newest, if a test makes two); null when none does.
    static CControllerManager* GetInstance() { return s_instance; }

    // Appends a factory, which must outlive its devices in the list. False (logged) when the list is full.
    bool AddFactory(CControllerFactory* factory);
    // Removes it from the list (its devices stay listed). False when it is not there.
    bool RemoveFactory(CControllerFactory* factory);

    // The first factory, in list order, that can make the kind makes it with its flag set; the device is
    // initialised (a failed Init leaves it listed and unacquired) and listed. Null (logged) when no factory can or
    // the device list is full.
    CController* CreateDevice(std::int32_t kind);
    // Destroys every listed device the factory made.
    void DestroyDevicesOf(const CControllerFactory* factory);

    // Reads every device in list order.
    void Update();
    // The screen size every mouse keeps its pointer in, in pixels.
    void SetMouseBounds(std::int32_t width, std::int32_t height);

    std::uint32_t DeviceCount() const { return m_devices.Count(); }

private:
    static CControllerManager* s_instance;

    CList<CController*, MAX_DEVICES> m_devices;
    CList<CControllerFactory*, MAX_FACTORIES> m_factories;
};
