/*
 * Asks its factories in turn for input devices, keeps what they make and reads all of it on
 * Update. A device goes back to the factory that made it instead of being deleted here, so that
 * factory must stay alive while the device is listed, even after RemoveFactory. To retire a
 * factory, call DestroyDevicesOf before freeing it.
 */
#include "Input/CControllerManager.h"

#include "Common/DebugOutput.h"
#include "Input/CController.h"
#include "Input/CControllerFactory.h"

CControllerManager* CControllerManager::s_instance = nullptr;

CControllerManager::CControllerManager()
{
    s_instance = this;
}

CControllerManager::~CControllerManager()
{
    while (m_devices.Count() > 0)
    {
        CController* device = m_devices.RemoveAt(m_devices.Count() - 1);
        device->GetFactory()->Destroy(device);
    }
    // A manager made later has taken over the pointer and must keep it.
    if (s_instance == this)
        s_instance = nullptr;
}

bool CControllerManager::AddFactory(CControllerFactory* factory)
{
    if (factory == nullptr || m_factories.Count() >= MAX_FACTORIES)
    {
        Common::DebugPrint("CControllerManager::AddFactory: no room (%u factories)\n", m_factories.Count());
        return false;
    }
    m_factories.InsertAt(m_factories.Count(), factory);
    return true;
}

bool CControllerManager::RemoveFactory(CControllerFactory* factory)
{
    return m_factories.Remove(factory);
}

CController* CControllerManager::CreateDevice(std::int32_t kind)
{
    // Checked before any factory is asked, so no device is made that the list could not hold.
    if (m_devices.Count() >= MAX_DEVICES)
    {
        Common::DebugPrint("CControllerManager::CreateDevice: already %u devices, none of kind %d made\n",
            m_devices.Count(), kind);
        return nullptr;
    }
    for (std::uint32_t i = 0; i < m_factories.Count(); ++i)
    {
        CControllerFactory* factory = m_factories.At(i);
        if (!factory->CanCreate(kind))
            continue;
        CController* device = factory->Create(kind, true);
        if (device == nullptr)
            continue;
        device->Init();
        m_devices.InsertAt(m_devices.Count(), device);
        return device;
    }
    Common::DebugPrint("CControllerManager::CreateDevice: no factory can make a device of kind %d\n", kind);
    return nullptr;
}

void CControllerManager::DestroyDevicesOf(const CControllerFactory* factory)
{
    std::uint32_t position = 0;
    while (position < m_devices.Count())
    {
        CController* device = m_devices.At(position);
        if (device->GetFactory() != factory)
        {
            ++position;
            continue;
        }
        // The position stays as it is after a removal, because another device may now stand there
        // and needs the same test.
        m_devices.RemoveAt(position);
        device->GetFactory()->Destroy(device);
    }
}

void CControllerManager::Update()
{
    for (std::uint32_t i = 0; i < m_devices.Count(); ++i)
        m_devices.At(i)->Update();
}

void CControllerManager::SetMouseBounds(std::int32_t width, std::int32_t height)
{
    for (std::uint32_t i = 0; i < m_devices.Count(); ++i)
    {
        // The kind is what justifies the cast. Only mice listed now get the size; one created
        // later needs another call.
        if (m_devices.At(i)->GetKind() == CController::KIND_MOUSE)
            static_cast<CMouse*>(m_devices.At(i))->SetBounds(width, height);
    }
}
