/*
 * Answers the IDirect3D9 queries about adapters, display modes, caps and formats from a list of
 * AdapterInfo fixed at construction. AdaptersOfDisplays builds such a list from the window layer's
 * displays, and queries that take an adapter index look it up through FindAdapter, which refuses
 * one outside the list. CreateDevice checks the arguments, settles the device window and leaves
 * the making of the device to the backend's MakeDevice. Display modes are X8R8G8B8 alone, so a
 * query for another display format fails or counts no modes.
 */
#include "Platform/D3D9/Direct3D9Base.h"

#include "Platform/D3D9/Formats.h"
#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/Displays.h"

#include <algorithm>
#include <cstdio>

namespace D3D9
{
using Win32::OutputDebugFormat;

namespace
{
D3DDISPLAYMODE ModeOf(const Win32::DEVMODEA& mode)
{
    return D3DDISPLAYMODE{mode.dmPelsWidth, mode.dmPelsHeight, mode.dmDisplayFrequency, D3DFMT_X8R8G8B8};
}

// The order of the tests matters: depth-stencil usage is judged before render target usage, and
// plain usage comes last. A depth format therefore passes only with D3DUSAGE_DEPTHSTENCIL, on a
// surface or a 2D texture.
bool FormatAllowed(const FormatInfo& info, DWORD usage, D3DRESOURCETYPE type)
{
    const bool texture = type == D3DRTYPE_TEXTURE || type == D3DRTYPE_CUBETEXTURE || type == D3DRTYPE_VOLUMETEXTURE;
    if (type != D3DRTYPE_SURFACE && !texture)
        return false;
    if ((usage & D3DUSAGE_DEPTHSTENCIL) != 0)
        return info.kind == FormatKind::Depth && type != D3DRTYPE_VOLUMETEXTURE && type != D3DRTYPE_CUBETEXTURE;
    // A colourless format can be a render target only as a surface, not as a texture.
    if ((usage & D3DUSAGE_RENDERTARGET) != 0)
        return info.kind == FormatKind::Colour || (info.kind == FormatKind::Colourless && type == D3DRTYPE_SURFACE);
    if (info.kind == FormatKind::Colourless || info.kind == FormatKind::Depth)
        return false;
    return info.kind != FormatKind::BytesOnly || type == D3DRTYPE_SURFACE;
}
}

// One adapter comes from each display, in list order, so the adapter index is the display's index.
// Vendor and device ids keep their 0.
std::vector<AdapterInfo> AdaptersOfDisplays(const char* description)
{
    std::vector<AdapterInfo> adapters;
    for (const Win32::DisplayDescription& display : Win32::GetDisplayList())
    {
        AdapterInfo adapter;
        adapter.description = description;
        adapter.deviceName = display.deviceName;
        adapter.current = ModeOf(display.current);
        for (const Win32::DEVMODEA& mode : display.modes)
            adapter.modes.push_back(ModeOf(mode));
        for (const FormatInfo& info : AllFormats())
            adapter.formats.push_back(info.format);
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}

ULONG CDirect3D9Base::AddRef()
{
    return ++m_references;
}

ULONG CDirect3D9Base::Release()
{
    // The decremented value is kept in a local because the object, and its counter with it, is
    // gone after the delete. The decrement is atomic, so just one caller sees 0.
    const ULONG count = --m_references;
    if (count == 0)
        delete this;
    return count;
}

// The pointer leads into m_adapters and is not the caller's to free. A bad index is logged under
// the caller's name and gives null, which callers must test.
const AdapterInfo* CDirect3D9Base::FindAdapter(UINT adapter, const char* caller) const
{
    if (adapter >= m_adapters.size())
    {
        OutputDebugFormat("%s: no adapter %u (%zu adapters)\n", caller, adapter, m_adapters.size());
        return nullptr;
    }
    return &m_adapters[adapter];
}

UINT CDirect3D9Base::GetAdapterCount()
{
    return static_cast<UINT>(m_adapters.size());
}

HRESULT CDirect3D9Base::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* outIdentifier)
{
    const AdapterInfo* info = FindAdapter(adapter, "GetAdapterIdentifier");
    if (info == nullptr || outIdentifier == nullptr)
        return D3DERR_INVALIDCALL;
    *outIdentifier = D3DADAPTER_IDENTIFIER9{};
    // snprintf cuts a long name to the array and still ends it with a zero; the "%s" keeps percent
    // signs in the name from being read as formats.
    std::snprintf(outIdentifier->Description, sizeof(outIdentifier->Description), "%s", info->description.c_str());
    std::snprintf(outIdentifier->DeviceName, sizeof(outIdentifier->DeviceName), "%s", info->deviceName.c_str());
    outIdentifier->VendorId = info->vendorId;
    outIdentifier->DeviceId = info->deviceId;
    return D3D_OK;
}

HRESULT CDirect3D9Base::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* outMode)
{
    const AdapterInfo* info = FindAdapter(adapter, "GetAdapterDisplayMode");
    if (info == nullptr || outMode == nullptr)
        return D3DERR_INVALIDCALL;
    *outMode = info->current;
    return D3D_OK;
}

UINT CDirect3D9Base::GetAdapterModeCount(UINT adapter, D3DFORMAT format)
{
    const AdapterInfo* info = FindAdapter(adapter, "GetAdapterModeCount");
    if (info == nullptr || format != D3DFMT_X8R8G8B8)
        return 0;
    return static_cast<UINT>(info->modes.size());
}

// Valid mode indices run from 0 to GetAdapterModeCount minus 1 for the same format.
HRESULT CDirect3D9Base::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* outMode)
{
    const AdapterInfo* info = FindAdapter(adapter, "EnumAdapterModes");
    if (info == nullptr || outMode == nullptr || format != D3DFMT_X8R8G8B8 || mode >= info->modes.size())
        return D3DERR_INVALIDCALL;
    *outMode = info->modes[mode];
    return D3D_OK;
}

HRESULT CDirect3D9Base::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* outCaps)
{
    const AdapterInfo* info = FindAdapter(adapter, "GetDeviceCaps");
    if (info == nullptr || outCaps == nullptr)
        return D3DERR_INVALIDCALL;
    *outCaps = D3DCAPS9{};
    // Just these three caps are filled in; the others stay zero from the reset above.
    outCaps->DeviceType = type;
    outCaps->AdapterOrdinal = adapter;
    outCaps->DevCaps = info->devCaps;
    return D3D_OK;
}

HRESULT CDirect3D9Base::CheckDeviceFormat(UINT adapter, D3DDEVTYPE, D3DFORMAT adapterFormat, DWORD usage,
    D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat)
{
    const AdapterInfo* info = FindAdapter(adapter, "CheckDeviceFormat");
    if (info == nullptr)
        return D3DERR_INVALIDCALL;
    const FormatInfo* format = FindFormat(checkFormat);
    const bool listed = std::find(info->formats.begin(), info->formats.end(), checkFormat) != info->formats.end();
    // The null test must stand before FormatAllowed, which gets the dereferenced format. A format
    // has to be both known to the layer and listed by this adapter.
    if (adapterFormat != D3DFMT_X8R8G8B8 || format == nullptr || !listed || !FormatAllowed(*format, usage, resourceType))
        return D3DERR_NOTAVAILABLE;
    return D3D_OK;
}

HRESULT CDirect3D9Base::CreateDevice(UINT adapter, D3DDEVTYPE, HWND focusWindow, DWORD,
    D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** outDevice)
{
    if (outDevice == nullptr || parameters == nullptr)
        return D3DERR_INVALIDCALL;
    *outDevice = nullptr;
    if (FindAdapter(adapter, "CreateDevice") == nullptr)
        return D3DERR_INVALIDCALL;
    // Work goes on in a copy, so a failure leaves the caller's parameters as they were.
    D3DPRESENT_PARAMETERS used = *parameters;
    if (used.hDeviceWindow == 0)
        used.hDeviceWindow = focusWindow;
    if (used.hDeviceWindow == 0)
    {
        OutputDebugFormat("CreateDevice: neither a focus window nor a device window\n");
        return D3DERR_INVALIDCALL;
    }
    if (!Win32::IsWindow(used.hDeviceWindow))
    {
        OutputDebugFormat("CreateDevice: window %u does not exist\n", used.hDeviceWindow);
        return D3DERR_INVALIDCALL;
    }
    const HRESULT made = MakeDevice(used, outDevice);
    if (FAILED(made))
        return made;
    // Direct3D hands back the size and buffers it used; the window stays as the caller gave it.
    parameters->BackBufferWidth = used.BackBufferWidth;
    parameters->BackBufferHeight = used.BackBufferHeight;
    parameters->BackBufferFormat = used.BackBufferFormat;
    parameters->BackBufferCount = used.BackBufferCount;
    return D3D_OK;
}
}
