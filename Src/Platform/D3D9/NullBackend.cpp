#include "Platform/D3D9/NullBackend.h"

#include "Platform/D3D9/Direct3D9Base.h"
#include "Platform/D3D9/Formats.h"
#include "Platform/D3D9/Pixels.h"
#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/Unicode.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace D3D9
{
using Win32::OutputDebugFormat;

namespace
{
struct ScriptStore
{
    std::mutex mutex;
    NullScript script;
};

ScriptStore& Store()
{
    static ScriptStore* store = new ScriptStore;
    return *store;
}

class CNullDevice;

// The live null devices, which log the process's performance events.
struct LiveDevices
{
    std::mutex mutex;
    std::vector<CNullDevice*> devices;
};

LiveDevices& Live()
{
    static LiveDevices* live = new LiveDevices;
    return *live;
}

NullScript CurrentScript()
{
    ScriptStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    return store.script;
}

class CNullQuery final : public IDirect3DQuery9
{
public:
    explicit CNullQuery(CDeviceBase* device) : IDirect3DQuery9(device) {}

    HRESULT Issue(DWORD flags) override
    {
        if ((flags & D3DISSUE_END) != 0)
            m_pendingPolls = CurrentScript().queryPendingPolls;
        return D3D_OK;
    }

    HRESULT GetData(void* data, DWORD size, DWORD) override
    {
        if (size != 0 && (size < sizeof(BOOL) || data == nullptr))
            return D3DERR_INVALIDCALL;
        if (m_pendingPolls > 0)
        {
            --m_pendingPolls;
            return S_FALSE;
        }
        if (data != nullptr)
        {
            const BOOL done = 1;
            std::memcpy(data, &done, sizeof(done));
        }
        return D3D_OK;
    }

private:
    unsigned m_pendingPolls = 0;
};

class CNullDevice final : public CDeviceBase
{
public:
    CNullDevice()
    {
        LiveDevices& live = Live();
        std::lock_guard<std::mutex> lock(live.mutex);
        live.devices.push_back(this);
    }
    ~CNullDevice() override
    {
        {
            LiveDevices& live = Live();
            std::lock_guard<std::mutex> lock(live.mutex);
            std::erase(live.devices, this);
        }
        ShutdownResources();
    }

    bool Init(D3DPRESENT_PARAMETERS& parameters) { return InitSwapChain(parameters); }
    NullCallLog& Log() { return m_log; }

    HRESULT TestCooperativeLevel() override
    {
        CountCall("TestCooperativeLevel");
        return CurrentScript().cooperativeLevel;
    }

protected:
    void CountCall(const char* name) override
    {
        const auto found = m_log.calls.find(std::string_view(name));
        if (found != m_log.calls.end())
            ++found->second;
        else
            m_log.calls.emplace(name, 1);
    }

    void OnCreated(IDirect3DSurface9&) override {}
    void OnCreated(IDirect3DBaseTexture9&) override {}
    void OnCreated(CBufferResource&, bool) override {}
    IDirect3DQuery9* NewQuery() override { return new CNullQuery(this); }

    HRESULT CheckReset(const D3DPRESENT_PARAMETERS&) override
    {
        const NullScript script = CurrentScript();
        if (script.cooperativeLevel == D3DERR_DEVICELOST)
            return D3DERR_DEVICELOST;
        return script.reset;
    }

    void OnReset() override
    {
        EditNullScript([](NullScript& script) { script.cooperativeLevel = D3D_OK; });
        m_front = CImage{};
    }

    HRESULT DoPresent() override
    {
        if (CurrentScript().cooperativeLevel != D3D_OK)
            return D3DERR_DEVICELOST;
        const CImage& back = BackBuffer()->Image();
        m_front = back;
        if (back.format == D3DFMT_X8R8G8B8)
        {
            for (std::size_t i = 3; i < m_front.bytes.size(); i += 4)
                m_front.bytes[i] = 0xFF;
        }
        m_front.format = D3DFMT_A8R8G8B8;
        return D3D_OK;
    }

    void DoClear(DWORD flags, D3DCOLOR colour, float z, DWORD stencil, const RECT& area) override
    {
        const DeviceState& state = State();
        if ((flags & D3DCLEAR_TARGET) != 0)
        {
            for (IDirect3DSurface9* target : state.targets)
            {
                if (target != nullptr)
                    FillImage(target->Image(), area, colour);
            }
        }
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0)
            FillDepthStencil(state.depthStencil->Image(), area, (flags & D3DCLEAR_ZBUFFER) != 0, z,
                (flags & D3DCLEAR_STENCIL) != 0, static_cast<std::uint8_t>(stencil));
    }

    HRESULT DoDraw(const DrawCall& call) override
    {
        const DeviceState& state = State();
        NullDrawRecord record;
        record.call = call;
        record.call.vertices = nullptr;
        if (call.kind == DrawKind::PrimitiveUP)
        {
            const auto* bytes = static_cast<const std::uint8_t*>(call.vertices);
            record.vertices.assign(bytes, bytes + std::size_t(call.numVertices) * call.stride);
        }
        record.streams = state.streams;
        record.declaration = state.declaration;
        record.fvf = state.fvf;
        record.indices = state.indices;
        for (unsigned i = 0; i < MAX_TEXTURE_STAGES; ++i)
            record.textures[i] = state.textures[i];
        record.renderStates = state.renderStates;
        for (unsigned i = 0; i < MAX_RENDER_TARGETS; ++i)
            record.targets[i] = state.targets[i];
        record.depthStencil = state.depthStencil;
        record.viewport = state.viewport;
        record.scissor = state.scissor;
        m_log.AddDraw(std::move(record));
        return D3D_OK;
    }

    HRESULT DoStretchRect(IDirect3DSurface9& source, const RECT& sourceRect, IDirect3DSurface9& dest,
        const RECT& destRect, D3DTEXTUREFILTERTYPE filter) override
    {
        StretchImage(source.Image(), sourceRect, dest.Image(), destRect, filter == D3DTEXF_LINEAR);
        return D3D_OK;
    }

    HRESULT DoGetRenderTargetData(IDirect3DSurface9& target, IDirect3DSurface9& dest) override
    {
        dest.Image().bytes = target.Image().bytes;
        return D3D_OK;
    }

    bool ReadFrontImage(CImage& outImage) override
    {
        if (m_front.bytes.empty())
            return false;
        outImage = m_front;
        return true;
    }

private:
    NullCallLog m_log;
    CImage m_front;
};

class CNullDirect3D9 final : public CDirect3D9Base
{
public:
    explicit CNullDirect3D9(std::vector<AdapterInfo> adapters) : CDirect3D9Base(std::move(adapters)) {}

protected:
    HRESULT MakeDevice(D3DPRESENT_PARAMETERS& parameters, IDirect3DDevice9** outDevice) override
    {
        if (const HRESULT scripted = CurrentScript().createDevice; FAILED(scripted))
            return scripted;
        auto* device = new CNullDevice;
        if (!device->Init(parameters))
        {
            device->Release();
            return D3DERR_INVALIDCALL;
        }
        *outDevice = device;
        return D3D_OK;
    }
};

std::vector<AdapterInfo> ScriptedAdapters(const NullScript& script)
{
    if (script.adapters.empty())
    {
        std::vector<AdapterInfo> displays = AdaptersOfDisplays("Varnhold null device");
        if (displays.size() > 1)
            displays.resize(1);
        return displays;
    }
    std::vector<AdapterInfo> adapters;
    for (const NullAdapterScript& scripted : script.adapters)
    {
        AdapterInfo adapter;
        adapter.description = scripted.description;
        adapter.deviceName = scripted.deviceName;
        adapter.vendorId = scripted.vendorId;
        adapter.deviceId = scripted.deviceId;
        adapter.current = scripted.current;
        adapter.modes = scripted.modes;
        adapter.devCaps = scripted.devCaps;
        adapter.formats = scripted.formats;
        adapters.push_back(std::move(adapter));
    }
    return adapters;
}
}

void SetNullScript(const NullScript& script)
{
    ScriptStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    store.script = script;
}

void EditNullScript(const std::function<void(NullScript&)>& edit)
{
    ScriptStore& store = Store();
    std::lock_guard<std::mutex> lock(store.mutex);
    edit(store.script);
}

void ClearNullScript()
{
    SetNullScript(NullScript{});
}

unsigned NullCallLog::Count(std::string_view call) const
{
    const auto found = calls.find(call);
    return found != calls.end() ? found->second : 0;
}

void NullCallLog::Clear()
{
    draws.clear();
    calls.clear();
    effectCalls.clear();
    markers.clear();
}

namespace
{
template <typename T>
void AppendBounded(std::vector<T>& list, T&& entry, std::size_t limit)
{
    if (list.size() >= limit)
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() / 2));
    list.push_back(std::move(entry));
}
}

void NullCallLog::AddDraw(NullDrawRecord&& record) { AppendBounded(draws, std::move(record), MAX_DRAWS); }

void NullCallLog::AddEffectCall(std::string&& call) { AppendBounded(effectCalls, std::move(call), MAX_ENTRIES); }

void NullCallLog::AddMarker(std::string&& name) { AppendBounded(markers, std::move(name), MAX_ENTRIES); }

void RecordNullPerfEvent(const char16_t* name)
{
    const std::string text = name != nullptr ? Win32::Utf16ToUtf8(name) : std::string();
    LiveDevices& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    for (CNullDevice* device : live.devices)
    {
        device->Log().AddMarker(std::string(text));
        ++device->Log().calls["D3DPERF_BeginEvent"];
    }
}

NullCallLog* GetNullCallLog(IDirect3DDevice9* device)
{
    auto* null = dynamic_cast<CNullDevice*>(device);
    return null != nullptr ? &null->Log() : nullptr;
}

IDirect3D9* CreateNullDirect3D9()
{
    return new CNullDirect3D9(ScriptedAdapters(CurrentScript()));
}
}
