#pragma once  // Src/Platform/D3D9/DeviceBase.h
#include "Platform/D3D9/D3D9.h"

#include <array>
#include <set>

// What the two backends' devices share: reference counting, the objects a device made, the bound state with its
// references, Direct3D's defaults, the checks of every call's arguments and the swap chain's surfaces. The
// backends add what they do with it (the Do* hooks), called only once the arguments have passed.
namespace D3D9
{
constexpr unsigned MAX_TEXTURE_STAGES = 16;
constexpr unsigned MAX_STREAMS = 16;
constexpr unsigned MAX_RENDER_TARGETS = 4;

// The index of a kept render state in KEPT_RENDER_STATES, or -1.
int RenderStateIndex(D3DRENDERSTATETYPE state);
// Vertices a primitive count of the type takes.
UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT primitiveCount);

struct StreamBinding
{
    IDirect3DVertexBuffer9* buffer = nullptr;
    UINT offset = 0;
    UINT stride = 0;
    UINT frequency = 1;
};

// Everything bound to a device. The pointers hold one reference each.
struct DeviceState
{
    std::array<DWORD, KEPT_RENDER_STATE_COUNT> renderStates{};
    std::array<IDirect3DBaseTexture9*, MAX_TEXTURE_STAGES> textures{};
    std::array<StreamBinding, MAX_STREAMS> streams{};
    IDirect3DIndexBuffer9* indices = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;  // null while an FVF is set
    DWORD fvf = 0;
    std::array<IDirect3DSurface9*, MAX_RENDER_TARGETS> targets{};
    IDirect3DSurface9* depthStencil = nullptr;
    D3DVIEWPORT9 viewport;
    RECT scissor{};

    DWORD RenderState(D3DRENDERSTATETYPE state) const { return renderStates[RenderStateIndex(state)]; }
};

enum class DrawKind
{
    Primitive,
    IndexedPrimitive,
    PrimitiveUP,
};

struct DrawCall
{
    DrawKind kind = DrawKind::Primitive;
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    int baseVertexIndex = 0;
    UINT minVertexIndex = 0;
    UINT numVertices = 0;
    UINT start = 0;  // first vertex, or first index of an indexed draw
    UINT primitiveCount = 0;
    const void* vertices = nullptr;  // DrawPrimitiveUP's
    UINT stride = 0;                 // DrawPrimitiveUP's
};

class CDeviceBase : public IDirect3DDevice9
{
public:
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) override;
    HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND overrideWindow,
        const void* dirtyRegion) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD rectCount, const void* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* target) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** outTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** outSurface) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT SetScissorRect(const RECT* rect) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* outValue) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
    HRESULT SetStreamSourceFreq(UINT stream, UINT setting) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* indices) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT SetVertexShader(const void* shader) override;
    HRESULT SetPixelShader(const void* shader) override;
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertexIndex, UINT minVertexIndex, UINT numVertices,
        UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** outBuffer,
        void* sharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
        IDirect3DIndexBuffer9** outBuffer, void* sharedHandle) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
        IDirect3DTexture9** outTexture, void* sharedHandle) override;
    HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
        IDirect3DCubeTexture9** outTexture, void* sharedHandle) override;
    HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage, D3DFORMAT format,
        D3DPOOL pool, IDirect3DVolumeTexture9** outTexture, void* sharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
        IDirect3DSurface9** outSurface, void* sharedHandle) override;
    HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
        DWORD multiSampleQuality, BOOL lockable, IDirect3DSurface9** outSurface, void* sharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
        DWORD multiSampleQuality, BOOL discard, IDirect3DSurface9** outSurface, void* sharedHandle) override;
    HRESULT CreateVertexDeclaration(
        const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** outDeclaration) override;
    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** outQuery) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) override;
    HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) override;

    // Layer internals.
    void RegisterResource(CResource* resource);
    void UnregisterResource(CResource* resource);
    const DeviceState& State() const { return m_state; }
    const D3DPRESENT_PARAMETERS& PresentParameters() const { return m_parameters; }
    HWND DeviceWindow() const { return m_parameters.hDeviceWindow; }
    IDirect3DSurface9* BackBuffer() const { return m_backBuffer; }
    IDirect3DSurface9* AutoDepthStencil() const { return m_autoDepth; }

protected:
    CDeviceBase() = default;
    ~CDeviceBase() override;

    // Makes the swap chain's surfaces for the parameters (a size of 0 takes the window's) and sets every state to
    // its default. False (logged) when the parameters cannot be met.
    bool InitSwapChain(D3DPRESENT_PARAMETERS& parameters);
    // Unbinds everything, drops the swap chain and orphans every object still alive. The derived destructor
    // calls it first, while the backend can still free what it holds.
    void ShutdownResources();

    // Backend hooks: a new object (the backend attaches what it keeps of it), and the work of the calls.
    virtual void OnCreated(IDirect3DSurface9& surface) = 0;
    virtual void OnCreated(IDirect3DBaseTexture9& texture) = 0;
    virtual void OnCreated(CBufferResource& buffer, bool indices) = 0;
    virtual IDirect3DQuery9* NewQuery() = 0;
    // Before a Reset changes anything: a failure code ends the Reset with it.
    virtual HRESULT CheckReset(const D3DPRESENT_PARAMETERS& parameters) = 0;
    // After the swap chain has been remade.
    virtual void OnReset() = 0;
    virtual HRESULT DoPresent() = 0;
    virtual void DoClear(DWORD flags, D3DCOLOR colour, float z, DWORD stencil, const RECT& area) = 0;
    virtual HRESULT DoDraw(const DrawCall& call) = 0;
    virtual HRESULT DoStretchRect(IDirect3DSurface9& source, const RECT& sourceRect, IDirect3DSurface9& dest,
        const RECT& destRect, D3DTEXTUREFILTERTYPE filter) = 0;
    virtual HRESULT DoGetRenderTargetData(IDirect3DSurface9& target, IDirect3DSurface9& dest) = 0;
    // Fills the front image: what the last Present showed, width x height of the back buffer then, as
    // A8R8G8B8 rows; false when nothing was presented yet.
    virtual bool ReadFrontImage(CImage& outImage) = 0;
    // A binding changed (the gl backend re-attaches its framebuffer lazily).
    virtual void OnTargetsChanged() {}

    // Counts every call by name for the null backend's call log; nothing for others.
    virtual void CountCall(const char* name);

private:
    HRESULT BeginDraw(const char* name);
    HRESULT UnbindShader(const char* name, const void* shader);
    void SetDefaultStates();
    void UnbindAll();
    void DropSwapChain();
    bool MakeSurface(const char* caller, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
        IDirect3DSurface9** outSurface);

    std::atomic<ULONG> m_references{1};
    std::set<CResource*> m_resources;
    DeviceState m_state;
    D3DPRESENT_PARAMETERS m_parameters;
    IDirect3DSurface9* m_backBuffer = nullptr;  // one reference held by the device
    IDirect3DSurface9* m_autoDepth = nullptr;   // one reference held by the device, or null
    bool m_inScene = false;
};

// Swaps a binding: references the new object, releases the old one.
template <typename T>
void Rebind(T*& slot, T* object)
{
    if (object != nullptr)
        object->AddRef();
    T* old = slot;
    slot = object;
    if (old != nullptr)
        old->Release();
}
}
