#pragma once  // Src/Platform/D3D9/Direct3D9Base.h
#include "Platform/D3D9/D3D9.h"

#include <string>
#include <vector>

// The IDirect3D9 object the backends share: adapters are a list the backend fills; the queries answer from it.
namespace D3D9
{
struct AdapterInfo
{
    std::string description;
    std::string deviceName;
    DWORD vendorId = 0;
    DWORD deviceId = 0;
    D3DDISPLAYMODE current;
    std::vector<D3DDISPLAYMODE> modes;  // D3DFMT_X8R8G8B8 modes, in the display's order
    DWORD devCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    std::vector<D3DFORMAT> formats;  // the formats resources may have
};

// The adapters of the window layer's displays (Win32 Displays.h), each with every format of the layer.
std::vector<AdapterInfo> AdaptersOfDisplays(const char* description);

class CDirect3D9Base : public IDirect3D9
{
public:
    ULONG AddRef() override;
    ULONG Release() override;
    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* outIdentifier) override;
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* outMode) override;
    UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) override;
    HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* outMode) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* outCaps) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
        D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviourFlags,
        D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** outDevice) override;

protected:
    explicit CDirect3D9Base(std::vector<AdapterInfo> adapters) : m_adapters(std::move(adapters)) {}
    ~CDirect3D9Base() override = default;
    const AdapterInfo* FindAdapter(UINT adapter, const char* caller) const;
    // The backend's device for parameters whose device window is settled (the size may still be 0); the
    // parameters get what the device used. D3D_OK, or the failure to return with *outDevice null.
    virtual HRESULT MakeDevice(D3DPRESENT_PARAMETERS& parameters, IDirect3DDevice9** outDevice) = 0;

private:
    std::atomic<ULONG> m_references{1};
    std::vector<AdapterInfo> m_adapters;
};
}
