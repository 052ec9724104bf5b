/*
 * Answers Direct3D 9 calls without a GPU, keeping render targets as images in host memory and
 * rasterising nothing. The factory object builds devices whose outcomes (creation, reset, a lost
 * device, query delay) come from one script behind a mutex. A device queues the clears of its
 * targets, and a copy, a present or a texel sync settles them before the bytes are used. With
 * recording on, it also counts calls and stores a snapshot of the bound state for each draw.
 * Devices enter themselves in a process-wide list, through which performance events reach their
 * logs.
 */
#include "Platform/D3D9/NullBackend.h"

#include "Platform/D3D9/Direct3D9Base.h"
#include "Platform/D3D9/Formats.h"
#include "Platform/D3D9/Pixels.h"
#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/Unicode.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>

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
    // Allocated on first use and never deleted, so code that runs during static destruction can
    // still lock the mutex.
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
    // Never deleted either: a device destroyed late in process exit still finds the list it must
    // leave.
    static LiveDevices* live = new LiveDevices;
    return *live;
}

std::atomic<bool> g_recording{false};

// Returns a copy made under the lock, so callers act on it without holding the mutex. Two calls in
// a row may see different scripts; a decision that needs several fields should take one copy.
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
        // Only an end restarts the count. With queryPendingPolls at 2, the next two GetData calls
        // return S_FALSE and the third D3D_OK; a query that was never issued is done at once.
        if ((flags & D3DISSUE_END) != 0)
            m_pendingPolls = CurrentScript().queryPendingPolls;
        return D3D_OK;
    }

    HRESULT GetData(void* data, DWORD size, DWORD) override
    {
        // Size 0 is a plain poll and may come with null data. Refused calls return before the
        // countdown, so they use up no poll.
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

// Shared edges count as inside, so a rectangle contains itself and a repeated clear of the same
// area can replace the earlier one.
bool Contains(const RECT& outer, const RECT& inner)
{
    return outer.left <= inner.left && outer.top <= inner.top && outer.right >= inner.right
        && outer.bottom >= inner.bottom;
}

RECT WholeImage(const CImage& image)
{
    return RECT{0, 0, static_cast<LONG>(image.width), static_cast<LONG>(image.height)};
}

// An area outside the image comes back inverted or empty instead of failing: left 700 and right
// 800 on a 640 wide image give left 700, right 640. Callers must test for that.
RECT ClipToImage(const RECT& area, const CImage& image)
{
    return RECT{std::max<LONG>(area.left, 0), std::max<LONG>(area.top, 0),
        std::min<LONG>(area.right, static_cast<LONG>(image.width)),
        std::min<LONG>(area.bottom, static_cast<LONG>(image.height))};
}

// A clear of part of a target that has not been written into its host memory yet.
struct PendingClear
{
    RECT area{};
    bool target = false;  // a colour clear; otherwise the depth and stencil parts below
    D3DCOLOR colour = 0;
    bool depth = false;
    float z = 0.0f;
    bool stencil = false;
    std::uint8_t stencilValue = 0;

    void WriteInto(CImage& image) const
    {
        // The target flag picks the kind of clear; when it is set, the depth and stencil fields
        // are ignored.
        if (target)
            FillImage(image, area, colour);
        else
            FillDepthStencil(image, area, depth, z, stencil, stencilValue);
    }
    // Writing this after the other leaves nothing of the other.
    bool Hides(const PendingClear& other) const
    {
        if (!Contains(area, other.area) || target != other.target)
            return false;
        // A colour clear rewrites whole texels, so covering the area is enough. A depth-stencil
        // clear must also rewrite each part the other one wrote: depth alone does not hide depth
        // with stencil, but depth with stencil hides depth alone.
        return target || ((depth || !other.depth) && (stencil || !other.stencil));
    }
};

// What the null device keeps of a render target or a depth-stencil surface (or texture) beside its host memory:
// its clears that nothing has read yet, in order. A frame clears several screen-sized targets (and the halves of a
// shadow atlas) and reads none of them back, so a clear costs nothing until a lock, a copy, a present or a saver
// reads the texels. A clear that hides an earlier one drops it, so a level keeps only a few.
class CNullTexels final : public IGpuObject
{
public:
    // The registry is held by reference and left again in the destructor, so the vector must
    // outlive this object.
    explicit CNullTexels(std::vector<CNullTexels*>& registry) : m_registry(registry) { m_registry.push_back(this); }
    ~CNullTexels() override { std::erase(m_registry, this); }

    void SyncToHost(UINT face, UINT level, CImage& image, bool) override { Settle(face, level, image); }

    // Writes the level's pending clears into its image.
    void Settle(UINT face, UINT level, CImage& image)
    {
        // Compacts the list in place. The write index never passes the read position, so no unread
        // entry is overwritten and the other levels' clears keep their order: settling A in A, B,
        // A leaves B at index 0.
        std::size_t kept = 0;
        for (const Entry& entry : m_pending)
        {
            if (entry.face == face && entry.level == level)
                entry.clear.WriteInto(image);
            else
                m_pending[kept++] = entry;
        }
        m_pending.resize(kept);
    }
    // No image is passed in here, so the pointers stored by Clear are followed; each image must
    // still be at the address it had then.
    void SettleAll()
    {
        for (const Entry& entry : m_pending)
            entry.clear.WriteInto(*entry.image);
        m_pending.clear();
    }
    // The clear's area is the device's; it is cut to the level here.
    void Clear(UINT face, UINT level, CImage& image, PendingClear clear)
    {
        // Cut before it is stored, so that the later coverage tests compare real extents: an area
        // 0 to 1000 on a 512 wide level is kept as 0 to 512 and counts as the full width.
        clear.area = ClipToImage(clear.area, image);
        if (clear.area.left >= clear.area.right || clear.area.top >= clear.area.bottom)
            return;
        // Drops only what the new clear hides completely. Clears that overlap in part stay and are
        // replayed oldest first, so the newest wins where they meet.
        std::erase_if(m_pending, [&](const Entry& entry) {
            return entry.face == face && entry.level == level && clear.Hides(entry.clear);
        });
        m_pending.push_back({face, level, &image, clear});
        // The ninth clear of one level writes all nine into the image and empties that level's
        // queue, which bounds both memory and the cost of these scans.
        if (std::count_if(m_pending.begin(), m_pending.end(),
                [&](const Entry& entry) { return entry.face == face && entry.level == level; })
            > MAX_PENDING)
            Settle(face, level, image);
    }
    // The colour the whole level holds when all it holds is one clear of it.
    std::optional<D3DCOLOR> WholeColour(UINT face, UINT level, const CImage& image) const
    {
        const Entry* only = nullptr;
        for (const Entry& entry : m_pending)
        {
            if (entry.face != face || entry.level != level)
                continue;
            // Two entries mean the newer one did not hide the older, so no single clear describes
            // the level. This holds even if two halves were cleared to the same colour; the caller
            // then takes the slower path through the image.
            if (only != nullptr)
                return std::nullopt;
            only = &entry;
        }
        if (only == nullptr || !only->clear.target || !Contains(only->clear.area, WholeImage(image)))
            return std::nullopt;
        return only->clear.colour;
    }

private:
    static constexpr std::ptrdiff_t MAX_PENDING = 8;  // per level, past which they are written

    struct Entry
    {
        UINT face;
        UINT level;
        CImage* image;
        PendingClear clear;
    };

    std::vector<CNullTexels*>& m_registry;
    std::vector<Entry> m_pending;
};

// Gives null when the surface has no holder or one of another type; callers then use the image
// directly.
CNullTexels* TexelsOf(IDirect3DSurface9& surface)
{
    return dynamic_cast<CNullTexels*>(surface.GpuHolder());
}

// The surface's image with every clear written into it, for reading or for writing part of it.
CImage& SettledImage(IDirect3DSurface9& surface)
{
    // Needed before writes as well as reads: a queued clear is older than the write to come, and
    // settling it later would erase what was written.
    if (CNullTexels* texels = TexelsOf(surface))
        texels->Settle(surface.Face(), surface.Level(), surface.Image());
    return surface.Image();
}

// The front image Present makes of the back buffer's: opaque, as A8R8G8B8.
CImage FrontOf(const CImage& back)
{
    CImage front = back;
    if (back.format == D3DFMT_X8R8G8B8)
    {
        // Byte 3 of each texel is the unused X byte, which becomes alpha once the image is
        // relabelled below.
        for (std::size_t i = 3; i < front.bytes.size(); i += 4)
            front.bytes[i] = 0xFF;
    }
    front.format = D3DFMT_A8R8G8B8;
    return front;
}

constexpr DWORD TARGET_USAGE = D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL;

class CNullDevice final : public CDeviceBase
{
public:
    CNullDevice()
    {
        // The members are already built when this body runs, so the log can take performance
        // events from here on, even before Init.
        LiveDevices& live = Live();
        std::lock_guard<std::mutex> lock(live.mutex);
        live.devices.push_back(this);
    }
    ~CNullDevice() override
    {
        {
            // Leaves the list first, so no performance event can reach the log during teardown.
            // The inner scope frees the lock before the texels are settled.
            LiveDevices& live = Live();
            std::lock_guard<std::mutex> lock(live.mutex);
            std::erase(live.devices, this);
        }
        // A surface may outlive the device with its host memory only: that memory gets what was cleared.
        for (CNullTexels* texels : m_texels)
            texels->SettleAll();
        // Called here while m_texels still exists, because a texels object that is destroyed
        // erases itself from that vector.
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
        if (!NullCallRecording())
            return;
        // The map compares without building a std::string, so one is allocated only the first time
        // a name is counted.
        const auto found = m_log.calls.find(std::string_view(name));
        if (found != m_log.calls.end())
            ++found->second;
        else
            m_log.calls.emplace(name, 1);
    }

    void OnCreated(IDirect3DSurface9& surface) override
    {
        // Surfaces without target usage get no texels object, and DoClear writes into their image
        // at once.
        if ((surface.Desc().Usage & TARGET_USAGE) != 0)
            surface.SetGpu(std::make_unique<CNullTexels>(m_texels));
    }
    void OnCreated(IDirect3DBaseTexture9& texture) override
    {
        // One object serves every face and level of the texture, which is why its entries carry
        // both numbers.
        if ((texture.Usage() & TARGET_USAGE) != 0)
            texture.SetGpu(std::make_unique<CNullTexels>(m_texels));
    }
    void OnCreated(CBufferResource&, bool) override {}
    IDirect3DQuery9* NewQuery() override { return new CNullQuery(this); }

    HRESULT CheckReset(const D3DPRESENT_PARAMETERS&) override
    {
        // One copy serves both tests. A lost device refuses before the scripted reset result is
        // looked at, while D3DERR_DEVICENOTRESET goes on to it.
        const NullScript script = CurrentScript();
        if (script.cooperativeLevel == D3DERR_DEVICELOST)
            return D3DERR_DEVICELOST;
        return script.reset;
    }

    void OnReset() override
    {
        // Edited in place so that the other scripted fields survive. The script is shared, so this
        // ends the scripted loss for all null devices. Both forms of the front are then dropped,
        // and reading it fails until the next Present.
        EditNullScript([](NullScript& script) { script.cooperativeLevel = D3D_OK; });
        m_front = CImage{};
        m_frontClear.reset();
    }

    // A back buffer that holds only a clear gives a front that holds only that clear, made when it is read.
    HRESULT DoPresent() override
    {
        if (CurrentScript().cooperativeLevel != D3D_OK)
            return D3DERR_DEVICELOST;
        IDirect3DSurface9& back = *BackBuffer();
        const CNullTexels* texels = TexelsOf(back);
        const std::optional<D3DCOLOR> colour =
            texels != nullptr ? texels->WholeColour(back.Face(), back.Level(), back.Image()) : std::nullopt;
        if (colour)
        {
            // Only format, size and colour are noted. The back buffer's clear stays queued, so an
            // unchanged back buffer takes this cheap path again at the next Present.
            const CImage& image = back.Image();
            m_front = CImage{};
            m_frontClear = FrontClear{image.format, image.width, image.height, *colour};
            return D3D_OK;
        }
        // ReadFrontImage looks at m_frontClear first, so an old one left here would replace the
        // picture stored below.
        m_frontClear.reset();
        m_front = FrontOf(SettledImage(back));
        return D3D_OK;
    }

    void DoClear(DWORD flags, D3DCOLOR colour, float z, DWORD stencil, const RECT& area) override
    {
        const DeviceState& state = State();
        const auto clearOf = [&](IDirect3DSurface9& surface, const PendingClear& clear) {
            if (CNullTexels* texels = TexelsOf(surface))
                texels->Clear(surface.Face(), surface.Level(), surface.Image(), clear);
            else
                clear.WriteInto(surface.Image());
        };
        if ((flags & D3DCLEAR_TARGET) != 0)
        {
            PendingClear clear;
            clear.area = area;
            clear.target = true;
            clear.colour = colour;
            // The same clear goes to each bound target; Clear takes its own copy and cuts it to
            // that target's size.
            for (IDirect3DSurface9* target : state.targets)
            {
                if (target != nullptr)
                    clearOf(*target, clear);
            }
        }
        if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0)
        {
            // Depth and stencil share a texel, so they form one clear, and a part that is not
            // flagged keeps its bits. The bound surface is used without a null test: callers must
            // have one bound when they pass these flags. Only the low eight bits of the stencil
            // value are kept.
            PendingClear clear;
            clear.area = area;
            clear.depth = (flags & D3DCLEAR_ZBUFFER) != 0;
            clear.z = z;
            clear.stencil = (flags & D3DCLEAR_STENCIL) != 0;
            clear.stencilValue = static_cast<std::uint8_t>(stencil);
            clearOf(*state.depthStencil, clear);
        }
    }

    HRESULT DoDraw(const DrawCall& call) override
    {
        if (!NullCallRecording())
            return D3D_OK;
        const DeviceState& state = State();
        NullDrawRecord record;
        record.call = call;
        record.call.vertices = nullptr;
        if (call.kind == DrawKind::PrimitiveUP)
        {
            // The caller's memory is good only during the call, so the bytes are copied: 3
            // vertices with a stride of 20 give 60 bytes. The count is widened before multiplying.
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
        // Both sides are settled before any texel moves. A clear left queued on the destination
        // would later be written over the copied texels.
        StretchImage(SettledImage(source), sourceRect, SettledImage(dest), destRect, filter == D3DTEXF_LINEAR);
        return D3D_OK;
    }

    HRESULT DoGetRenderTargetData(IDirect3DSurface9& target, IDirect3DSurface9& dest) override
    {
        // Copies the byte array whole, so both images must agree in format, size and row pitch.
        SettledImage(dest).bytes = SettledImage(target).bytes;
        return D3D_OK;
    }

    bool ReadFrontImage(CImage& outImage) override
    {
        // The first read after such a Present builds the image and drops the note; later reads
        // reuse m_front.
        if (m_frontClear)
        {
            CImage back;
            back.Allocate(m_frontClear->format, m_frontClear->width, m_frontClear->height, 1);
            FillImage(back, WholeImage(back), m_frontClear->colour);
            m_front = FrontOf(back);
            m_frontClear.reset();
        }
        // Empty until something has been presented since creation or the last reset.
        if (m_front.bytes.empty())
            return false;
        outImage = m_front;
        return true;
    }

private:
    struct FrontClear
    {
        D3DFORMAT format;
        UINT width;
        UINT height;
        D3DCOLOR colour;
    };

    NullCallLog m_log;
    CImage m_front;
    std::optional<FrontClear> m_frontClear;  // the front as a clear of the back buffer not made yet
    std::vector<CNullTexels*> m_texels;      // every target's texels object of this device
};

class CNullDirect3D9 final : public CDirect3D9Base
{
public:
    explicit CNullDirect3D9(std::vector<AdapterInfo> adapters) : CDirect3D9Base(std::move(adapters)) {}

protected:
    HRESULT MakeDevice(D3DPRESENT_PARAMETERS& parameters, IDirect3DDevice9** outDevice) override
    {
        // A scripted failure returns before a device exists, and outDevice is left unwritten, as
        // it is when Init fails.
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
        // The size test matters: resize(1) on an empty list would add a default adapter where
        // there is no display.
        if (displays.size() > 1)
            displays.resize(1);
        return displays;
    }
    std::vector<AdapterInfo> adapters;
    // Script order is kept, so an adapter's index is its position in the script.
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
    // The callback runs with the mutex held, and the mutex is not recursive: it must not call
    // anything that reads or sets the script.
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
    // Looks up without inserting, so asking about a call that never happened adds no entry.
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
    // Dropping half at once keeps appends cheap on average. At MAX_DRAWS, 32768, the next append
    // removes 16384 and leaves 16385. Positions shift when this happens, so an index into a list
    // does not stay valid while logging goes on.
    if (list.size() >= limit)
        list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() / 2));
    list.push_back(std::move(entry));
}
}

void NullCallLog::AddDraw(NullDrawRecord&& record) { AppendBounded(draws, std::move(record), MAX_DRAWS); }

void NullCallLog::AddEffectCall(std::string&& call) { AppendBounded(effectCalls, std::move(call), MAX_ENTRIES); }

void NullCallLog::AddMarker(std::string&& name) { AppendBounded(markers, std::move(name), MAX_ENTRIES); }

void SetNullCallRecording(bool on)
{
    // Relaxed order covers the flag alone: a thread that sees it on may not conclude that it sees
    // other writes made before.
    g_recording.store(on, std::memory_order_relaxed);
}

bool NullCallRecording()
{
    return g_recording.load(std::memory_order_relaxed);
}

NullCallRecordingScope::NullCallRecordingScope() : m_was(NullCallRecording())
{
    SetNullCallRecording(true);
}

// Each scope restores the value it found, so scopes must end in reverse order. An inner one leaves
// recording on for the outer one.
NullCallRecordingScope::~NullCallRecordingScope()
{
    SetNullCallRecording(m_was);
}

void RecordNullPerfEvent(const char16_t* name)
{
    if (!NullCallRecording())
        return;
    // A null name is logged as an empty marker and still counted. The text is converted once,
    // before the lock is taken.
    const std::string text = name != nullptr ? Win32::Utf16ToUtf8(name) : std::string();
    LiveDevices& live = Live();
    std::lock_guard<std::mutex> lock(live.mutex);
    // The lock is held for the whole walk, so a device being destroyed waits in its destructor and
    // the pointers stay good.
    for (CNullDevice* device : live.devices)
    {
        device->Log().AddMarker(std::string(text));
        ++device->Log().calls["D3DPERF_BeginEvent"];
    }
}

NullCallLog* GetNullCallLog(IDirect3DDevice9* device)
{
    // A null device pointer also gives null. The log is a member of the device, so the result must
    // not be used after the device is gone.
    auto* null = dynamic_cast<CNullDevice*>(device);
    return null != nullptr ? &null->Log() : nullptr;
}

IDirect3D9* CreateNullDirect3D9()
{
    // The adapters are taken from the script once, here; later script changes affect device
    // results but not the list handed to this object.
    return new CNullDirect3D9(ScriptedAdapters(CurrentScript()));
}
}
