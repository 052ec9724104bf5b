#pragma once  // Src/Platform/D3D9/NullBackend.h
#include "Platform/D3D9/DeviceBase.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// The null backend: resources in host memory, targets as host images, nothing rasterised.
//
// Per call: Clear fills the viewport of the bound colour targets (and of the depth-stencil surface's depth and
// stencil bits); StretchRect copies with point or linear filtering; Present copies the back buffer to the front
// image; GetRenderTargetData copies a target out; GetFrontBufferData places the front image at the device
// window's screen position; draws succeed; event queries stay pending for the scripted number of polls. A
// target's clears (of all of it or of a part) are kept aside in order, one that covers an earlier one dropping it,
// and written into the target's memory only when something reads it (a lock, a copy, Present's front image when
// read, a saver), so what is read is the same and a frame that reads nothing back fills no memory.
//
// While call recording is on (SetNullCallRecording), every device call is counted by name and the draws, the
// effects' calls and the performance events are logged (NullCallLog); off, as by default, nothing is logged.
//
// What a real device would decide comes from a process-wide script that tests set before and while they run.
// Unscripted (as in a headless run of the game) there is one adapter for the window layer's first display, with
// every format of the layer and hardware transform and lighting, and every call succeeds.
namespace D3D9
{
struct NullAdapterScript
{
    std::string description = "Varnhold null device";
    std::string deviceName = "\\\\.\\DISPLAY1";
    DWORD vendorId = 0;
    DWORD deviceId = 0;
    D3DDISPLAYMODE current{1280, 720, 60, D3DFMT_X8R8G8B8};
    std::vector<D3DDISPLAYMODE> modes;  // in enumeration order
    DWORD devCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
    std::vector<D3DFORMAT> formats;     // what CheckDeviceFormat finds
};

struct NullScript
{
    std::vector<NullAdapterScript> adapters;  // empty: the unscripted adapter
    HRESULT createDevice = D3D_OK;            // what CreateDevice returns when its arguments pass
    HRESULT reset = D3D_OK;                   // what Reset returns when it may reset
    // What TestCooperativeLevel answers: D3D_OK, D3DERR_DEVICELOST or D3DERR_DEVICENOTRESET. While not D3D_OK,
    // Present answers D3DERR_DEVICELOST; a Reset that succeeds sets it back to D3D_OK.
    HRESULT cooperativeLevel = D3D_OK;
    unsigned queryPendingPolls = 0;  // GetData polls an event query stays S_FALSE after Issue(D3DISSUE_END)
};

// The script, read whenever a null object needs it. Any thread.
void SetNullScript(const NullScript& script);
// Changes part of the script in place (for scripting a device that exists).
void EditNullScript(const std::function<void(NullScript&)>& edit);
void ClearNullScript();

// A draw as the device saw it. The object pointers only identify what was bound: the log holds no reference, so
// they must not be followed once the objects may have gone.
struct NullDrawRecord
{
    DrawCall call;  // its vertices pointer is cleared; DrawPrimitiveUP's vertices are copied below
    std::vector<std::uint8_t> vertices;
    std::array<StreamBinding, MAX_STREAMS> streams{};
    const IDirect3DVertexDeclaration9* declaration = nullptr;
    DWORD fvf = 0;
    const IDirect3DIndexBuffer9* indices = nullptr;
    std::array<const IDirect3DBaseTexture9*, MAX_TEXTURE_STAGES> textures{};
    std::array<DWORD, KEPT_RENDER_STATE_COUNT> renderStates{};
    std::array<const IDirect3DSurface9*, MAX_RENDER_TARGETS> targets{};
    const IDirect3DSurface9* depthStencil = nullptr;
    D3DVIEWPORT9 viewport;
    RECT scissor{};  // as last set; it limits the draw only while D3DRS_SCISSORTESTENABLE is on

    DWORD RenderState(D3DRENDERSTATETYPE state) const { return renderStates[RenderStateIndex(state)]; }
};

struct NullCallLog
{
    // Nobody clears the log of a headless game's device, which draws for as long as the game runs: past these
    // lengths the older half of a list is dropped, so the newest frames stay readable and the memory bounded.
    static constexpr std::size_t MAX_DRAWS = 1u << 15;
    static constexpr std::size_t MAX_ENTRIES = 1u << 17;  // effect calls, markers

    std::vector<NullDrawRecord> draws;
    std::map<std::string, unsigned, std::less<>> calls;  // by call name, e.g. "DrawIndexedPrimitive"
    // The effects' calls in order, as "<call>" or "<call> <detail>": "Begin 7", "BeginPass 0", "SetValue WORLD",
    // "ApplyParameterBlock 2" (the block's number within its effect, from 1), "OnLostDevice t.fx" (the effect's
    // source name). They are counted in calls too, under
    // "ID3DXEffect::<call>".
    std::vector<std::string> effectCalls;
    // The names of the performance events begun (D3DPERF_BeginEvent) while the device lived, in order, in UTF-8.
    // The events are the process's, not a device's: every live null device logs them.
    std::vector<std::string> markers;

    unsigned Count(std::string_view call) const;
    void Clear();
    void AddDraw(NullDrawRecord&& record);
    void AddEffectCall(std::string&& call);
    void AddMarker(std::string&& name);
};

// Whether null devices log their calls (see above). Process-wide, any thread; off by default, so a headless game or
// a benchmark pays for none of it. Tests that read a call log turn it on, best with the scope below.
void SetNullCallRecording(bool on);
bool NullCallRecording();

// Turns call recording on for its lifetime; back to what it was afterwards.
class NullCallRecordingScope
{
public:
    NullCallRecordingScope();
    ~NullCallRecordingScope();
    NullCallRecordingScope(const NullCallRecordingScope&) = delete;
    NullCallRecordingScope& operator=(const NullCallRecordingScope&) = delete;

private:
    bool m_was;
};

// The call log of a null device (empty while recording is off); null for any other device.
NullCallLog* GetNullCallLog(IDirect3DDevice9* device);

// Logs a performance event's name on every live null device (D3DPERF_BeginEvent calls it).
void RecordNullPerfEvent(const char16_t* name);

// The null backend's IDirect3D9 (Direct3DCreate9 chooses it).
IDirect3D9* CreateNullDirect3D9();
// Whether Direct3DCreate9 gives this backend now (headless, or VARNHOLD_D3D9 "null"): its devices draw nothing,
// so a target read back holds no picture. Read from the environment on every call.
bool ChoosesNullBackend();
}
