#pragma once  // Src/Platform/D3D9/D3D9.h
#include "Platform/D3D9/D3D9Types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// The device layer: objects shaped like the Direct3D 9 calls the renderer makes, and only those. Two backends
// stand behind the same objects, chosen by Direct3DCreate9:
// - null: every resource lives in host memory, render targets and the back buffer are images in host memory that
//   Clear, StretchRect and Present work on, draws are recorded with the state bound at the call and nothing is
//   rasterised (NullBackend.h: the call log and how tests script what a real device would decide);
// - gl: OpenGL 3.3 core through SDL2 on the device window's SDL window (GlBackend.h).
// Where a call below says nothing of a backend, both behave alike.
//
// Objects count references as Direct3D's do: a new object holds one, AddRef and Release return the new count,
// the getters (GetRenderTarget, GetDepthStencilSurface, GetSurfaceLevel) add one, the object goes at 0. A
// texture's level surfaces count with the texture. The device holds a reference on everything bound to it and
// drops it when unbound or when the device goes; objects still referenced when their device goes keep their host
// memory (and lose what the backend holds), so a late Release is always safe.
//
// Threads: a device and its objects are used by one thread at a time (the render thread); the gl backend's
// context is current on the thread that made the device. Failures come back as the D3DERR_ codes, with one line
// on the debugger output where the cause lies with the caller or this layer.
namespace D3D9
{
class CDeviceBase;
struct FormatInfo;

class IUnknown
{
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// One level (of one face) of a texture or a surface's texels in host memory, rows top-down.
struct CImage
{
    D3DFORMAT format = D3DFMT_UNKNOWN;
    UINT width = 0;
    UINT height = 0;
    UINT depth = 1;
    UINT rowPitch = 0;    // bytes of a row of texels or of 4x4 blocks
    UINT rowCount = 0;    // rows of texels or of blocks per slice
    UINT slicePitch = 0;  // rowPitch x rowCount
    std::vector<std::uint8_t> bytes;

    void Allocate(D3DFORMAT imageFormat, UINT imageWidth, UINT imageHeight, UINT imageDepth);
};

// What a backend keeps of an object beside its host memory (the gl backend's buffer and texture names).
class IGpuObject
{
public:
    virtual ~IGpuObject() = default;
    // A lock of a level or a range ended: the host memory holds what the object must now hold.
    virtual void UploadImage(UINT face, UINT level, const CImage& image);
    virtual void UploadBytes(UINT offset, UINT size, const std::uint8_t* data);
    // Called before a lock hands out host memory: brings it up to date with what the backend drew into the
    // object, and with everything it holds when readOnly (a read lock reads back).
    virtual void SyncToHost(UINT face, UINT level, CImage& image, bool readOnly);
};

// The base of every object a device makes.
class CResource : public IUnknown
{
public:
    ULONG AddRef() override;
    ULONG Release() override;

    // Layer internals, for the backends.
    CDeviceBase* GetOwner() const { return m_device; }
    IGpuObject* GetGpu() const { return m_gpu.get(); }
    void SetGpu(std::unique_ptr<IGpuObject> gpu);
    // The device goes first: what the backend holds goes now, the host memory stays until the last Release.
    void Orphan();

protected:
    // Registers with the device (null for objects that count with a container).
    explicit CResource(CDeviceBase* device);
    ~CResource() override;

private:
    std::atomic<ULONG> m_references{1};
    CDeviceBase* m_device;
    std::unique_ptr<IGpuObject> m_gpu;
};

class IDirect3DBaseTexture9;

// A surface: the back buffer, a render target, a depth-stencil surface, an offscreen plain surface, or a level
// of a texture (whose references are the texture's).
class IDirect3DSurface9 : public CResource
{
public:
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetDesc(D3DSURFACE_DESC* outDesc);
    // Host memory of the surface, or of the rectangle (right and bottom exclusive; block-aligned for DXT), with
    // Direct3D's pitch. D3DERR_INVALIDCALL for render targets, depth-stencil surfaces, levels of textures that
    // cannot be locked (see IDirect3DTexture9), 'NULL' surfaces, a rectangle outside the surface, or a surface
    // already locked.
    HRESULT LockRect(D3DLOCKED_RECT* outLocked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect();

    // Layer internals.
    IDirect3DSurface9(CDeviceBase* device, const D3DSURFACE_DESC& desc);  // a standalone surface
    IDirect3DSurface9(IDirect3DBaseTexture9* container, UINT face, UINT level, CImage* image,
        const D3DSURFACE_DESC& desc);  // a level of a texture
    const D3DSURFACE_DESC& Desc() const { return m_desc; }
    CImage& Image() { return *m_image; }
    IDirect3DBaseTexture9* Container() const { return m_container; }
    UINT Face() const { return m_face; }
    UINT Level() const { return m_level; }
    // The backend object that holds this surface's texels: its own, or its texture's.
    IGpuObject* GpuHolder() const;

private:
    D3DSURFACE_DESC m_desc;
    IDirect3DBaseTexture9* m_container = nullptr;
    UINT m_face = 0;
    UINT m_level = 0;
    CImage m_ownImage;
    CImage* m_image;
    bool m_locked = false;
};

// Textures: 2D (one face), cube (six faces of width x width) and volume. Lockable as Direct3D allows: managed,
// system-memory and scratch textures, and default-pool textures made with D3DUSAGE_DYNAMIC; never render targets
// or depth-stencil textures.
class IDirect3DBaseTexture9 : public CResource
{
public:
    DWORD GetLevelCount() const { return m_levels; }

    // Layer internals.
    D3DRESOURCETYPE Type() const { return m_type; }
    D3DFORMAT Format() const { return m_format; }
    DWORD Usage() const { return m_usage; }
    D3DPOOL Pool() const { return m_pool; }
    UINT Faces() const { return m_faces; }
    CImage& Image(UINT face, UINT level) { return m_images[face * m_levels + level]; }
    // The level surface (2D and cube textures; null for volumes or out of range). Not referenced for the caller.
    IDirect3DSurface9* LevelSurface(UINT face, UINT level);
    bool IsLockable() const;

protected:
    IDirect3DBaseTexture9(CDeviceBase* device, D3DRESOURCETYPE type, UINT width, UINT height, UINT depth,
        UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~IDirect3DBaseTexture9() override;
    HRESULT LockLevel(UINT face, UINT level, const D3DBOX* box, DWORD flags, void** outBits, int* outRowPitch,
        int* outSlicePitch, const char* caller);
    HRESULT UnlockLevel(UINT face, UINT level, const char* caller);
    HRESULT LevelDesc(UINT level, D3DSURFACE_DESC* outDesc, const char* caller) const;

private:
    D3DRESOURCETYPE m_type;
    D3DFORMAT m_format;
    DWORD m_usage;
    D3DPOOL m_pool;
    UINT m_faces;
    UINT m_levels;
    std::vector<CImage> m_images;
    std::vector<bool> m_locked;
    std::vector<IDirect3DSurface9*> m_surfaces;  // owned; they count with this texture
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9
{
public:
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* outDesc);
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** outSurface);
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* outLocked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(UINT level);

    IDirect3DTexture9(CDeviceBase* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
        D3DPOOL pool);
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9
{
public:
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* outDesc);
    HRESULT LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* outLocked, const RECT* rect, DWORD flags);
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, UINT level);

    IDirect3DCubeTexture9(CDeviceBase* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool);
};

class IDirect3DVolumeTexture9 : public IDirect3DBaseTexture9
{
public:
    // The box's slices start at Front; rows of 4x4 blocks for DXT, with the row and slice pitches returned.
    HRESULT LockBox(UINT level, D3DLOCKED_BOX* outLocked, const D3DBOX* box, DWORD flags);
    HRESULT UnlockBox(UINT level);

    IDirect3DVolumeTexture9(CDeviceBase* device, UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
        D3DFORMAT format, D3DPOOL pool);
};

// Vertex and index buffers: bytes in host memory (in the gl backend a shadow uploaded at Unlock).
class CBufferResource : public CResource
{
public:
    // Host memory from offset, size bytes (0: to the end). D3DERR_INVALIDCALL for a range past the end, a null
    // output or a buffer already locked. Any lock flags are accepted.
    HRESULT Lock(UINT offset, UINT size, void** outData, DWORD flags);
    HRESULT Unlock();

    // Layer internals.
    UINT Length() const { return static_cast<UINT>(m_bytes.size()); }
    DWORD Usage() const { return m_usage; }
    D3DPOOL Pool() const { return m_pool; }
    const std::uint8_t* Bytes() const { return m_bytes.data(); }

protected:
    CBufferResource(CDeviceBase* device, UINT length, DWORD usage, D3DPOOL pool);

private:
    std::vector<std::uint8_t> m_bytes;
    DWORD m_usage;
    D3DPOOL m_pool;
    bool m_locked = false;
    UINT m_lockOffset = 0;
    UINT m_lockSize = 0;
};

class IDirect3DVertexBuffer9 : public CBufferResource
{
public:
    IDirect3DVertexBuffer9(CDeviceBase* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool);
    DWORD Fvf() const { return m_fvf; }

private:
    DWORD m_fvf;
};

class IDirect3DIndexBuffer9 : public CBufferResource
{
public:
    IDirect3DIndexBuffer9(CDeviceBase* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    D3DFORMAT Format() const { return m_format; }

private:
    D3DFORMAT m_format;
};

class IDirect3DVertexDeclaration9 : public CResource
{
public:
    IDirect3DVertexDeclaration9(CDeviceBase* device, std::vector<D3DVERTEXELEMENT9> elements);
    // The elements without the end marker.
    const std::vector<D3DVERTEXELEMENT9>& Elements() const { return m_elements; }

private:
    std::vector<D3DVERTEXELEMENT9> m_elements;
};

// An event query. Never issued, it answers S_OK at once; Issue(D3DISSUE_BEGIN) changes nothing; after
// Issue(D3DISSUE_END), GetData answers S_FALSE until the work before it is done (null: for as many polls as the
// script says; gl: until its fence has signalled), then S_OK, writing TRUE into a BOOL when one is given.
class IDirect3DQuery9 : public CResource
{
public:
    D3DQUERYTYPE GetType() const { return D3DQUERYTYPE_EVENT; }
    virtual HRESULT Issue(DWORD flags) = 0;
    // D3DERR_INVALIDCALL for a data size that is neither 0 nor at least 4.
    virtual HRESULT GetData(void* data, DWORD size, DWORD flags) = 0;

protected:
    explicit IDirect3DQuery9(CDeviceBase* device) : CResource(device) {}
};

class IDirect3DDevice9 : public IUnknown
{
public:
    // D3D_OK, or (null, scripted) D3DERR_DEVICELOST / D3DERR_DEVICENOTRESET. A gl device is never lost.
    virtual HRESULT TestCooperativeLevel() = 0;
    // Remakes the back buffer and its depth at the parameters' size (0 keeps the current one); the caller
    // sizes the window. The old back buffer and depth surfaces leave the device (a caller still holding them
    // holds host memory only). States go back to their defaults; bound objects are unbound. null: the scripted
    // result; while lost (not yet D3DERR_DEVICENOTRESET) D3DERR_DEVICELOST.
    virtual HRESULT Reset(D3DPRESENT_PARAMETERS* parameters) = 0;
    // The whole back buffer becomes the front buffer (the arguments must be null). gl: blitted to the window
    // and swapped; a window gone meanwhile is skipped quietly. D3DERR_DEVICELOST while lost.
    virtual HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND overrideWindow,
        const void* dirtyRegion) = 0;
    // D3DERR_INVALIDCALL for a second BeginScene or an EndScene outside a scene.
    virtual HRESULT BeginScene() = 0;
    virtual HRESULT EndScene() = 0;
    // Fills the viewport (within the scissor rectangle when the scissor test is on) of the bound targets with the
    // colour, of the depth surface with z and of its stencil with the stencil value, as the flags say.
    // rectCount and rects must be 0 and null. D3DERR_INVALIDCALL for depth or stencil flags without a depth
    // surface.
    virtual HRESULT Clear(DWORD rectCount, const void* rects, DWORD flags, D3DCOLOR colour, float z,
        DWORD stencil) = 0;
    // Slots 0 to 3; slot 0 cannot be null. Setting slot 0 sets the viewport to the whole target.
    virtual HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* target) = 0;
    virtual HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** outTarget) = 0;  // D3DERR_NOTFOUND: null
    virtual HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) = 0;
    virtual HRESULT GetDepthStencilSurface(IDirect3DSurface9** outSurface) = 0;
    virtual HRESULT SetViewport(const D3DVIEWPORT9* viewport) = 0;
    virtual HRESULT SetScissorRect(const RECT* rect) = 0;
    // The states of D3DRENDERSTATETYPE; others are refused.
    virtual HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) = 0;
    virtual HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* outValue) = 0;
    // Stages 0 to 15.
    virtual HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) = 0;
    // Streams 0 to 15.
    virtual HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) = 0;
    // 1 (the default), D3DSTREAMSOURCE_INDEXEDDATA | instances, or D3DSTREAMSOURCE_INSTANCEDATA | 1.
    virtual HRESULT SetStreamSourceFreq(UINT stream, UINT setting) = 0;
    virtual HRESULT SetIndices(IDirect3DIndexBuffer9* indices) = 0;
    // A declaration and an FVF replace each other, as in Direct3D.
    virtual HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) = 0;
    virtual HRESULT SetFVF(DWORD fvf) = 0;
    // Only null is accepted: the effect layer binds its own programs.
    virtual HRESULT SetVertexShader(const void* shader) = 0;
    virtual HRESULT SetPixelShader(const void* shader) = 0;
    // Draws with what is bound. gl: from the bound program with the declaration, or from the built-in program
    // for D3DFVF_XYZRHW | D3DFVF_TEX1; D3DERR_INVALIDCALL without either. Outside a scene: D3DERR_INVALIDCALL.
    virtual HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) = 0;
    virtual HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertexIndex, UINT minVertexIndex,
        UINT numVertices, UINT startIndex, UINT primitiveCount) = 0;
    // Vertices from the caller's memory; unbinds stream 0 afterwards, as Direct3D does.
    virtual HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
        UINT stride) = 0;

    // The create calls. Sizes must be at least 1; levels 0 means the full chain. D3DERR_INVALIDCALL for a format
    // the kind cannot have, a pool it cannot live in (render targets and depth-stencil surfaces: the default
    // pool only) or a null output; the outputs are null on failure.
    virtual HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
        IDirect3DVertexBuffer9** outBuffer, void* sharedHandle) = 0;
    virtual HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
        IDirect3DIndexBuffer9** outBuffer, void* sharedHandle) = 0;
    virtual HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
        IDirect3DTexture9** outTexture, void* sharedHandle) = 0;
    virtual HRESULT CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
        IDirect3DCubeTexture9** outTexture, void* sharedHandle) = 0;
    virtual HRESULT CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
        D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** outTexture, void* sharedHandle) = 0;
    virtual HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
        IDirect3DSurface9** outSurface, void* sharedHandle) = 0;
    virtual HRESULT CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
        DWORD multiSampleQuality, BOOL lockable, IDirect3DSurface9** outSurface, void* sharedHandle) = 0;
    virtual HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
        D3DMULTISAMPLE_TYPE multiSample, DWORD multiSampleQuality, BOOL discard, IDirect3DSurface9** outSurface,
        void* sharedHandle) = 0;
    // The elements up to D3DDECL_END (at most MAX_DECLARATION_ELEMENTS before it).
    virtual HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
        IDirect3DVertexDeclaration9** outDeclaration) = 0;
    // D3DQUERYTYPE_EVENT only. With a null output: D3D_OK when the type is supported.
    virtual HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** outQuery) = 0;

    // Copies a rectangle (null: the whole surface) of one surface into one of another, scaled, with point or
    // linear filtering (D3DTEXF_NONE is point). Both of the same format; the destination a render target, a
    // render-target texture's level or a default-pool offscreen surface; no block, depth or 'NULL' formats.
    virtual HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) = 0;
    // Copies a render target into a system-memory surface of the same size and format.
    virtual HRESULT GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest) = 0;
    // Fills an A8R8G8B8 system-memory or scratch surface of at least the window's size with the last presented
    // frame placed at the device window's screen position (GetWindowRect) and black elsewhere.
    virtual HRESULT GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest) = 0;
};

class IDirect3D9 : public IUnknown
{
public:
    virtual UINT GetAdapterCount() = 0;
    // The identifier's Description, DeviceName, VendorId and DeviceId; flags are ignored.
    virtual HRESULT GetAdapterIdentifier(UINT adapter, DWORD flags, D3DADAPTER_IDENTIFIER9* outIdentifier) = 0;
    virtual HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* outMode) = 0;
    // Modes of the given format (D3DFMT_X8R8G8B8; other formats have none), in the display's order.
    virtual UINT GetAdapterModeCount(UINT adapter, D3DFORMAT format) = 0;
    virtual HRESULT EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode, D3DDISPLAYMODE* outMode) = 0;
    virtual HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* outCaps) = 0;
    // D3D_OK when the adapter can make a resource of the type and usage in the format, else D3DERR_NOTAVAILABLE.
    virtual HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
        D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) = 0;
    // The device window is the parameters' hDeviceWindow, else the focus window; neither gives
    // D3DERR_INVALIDCALL. A back buffer size of 0 takes the window's size. The parameters get the size used.
    virtual HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviourFlags,
        D3DPRESENT_PARAMETERS* parameters, IDirect3DDevice9** outDevice) = 0;
};

// The layer's entry: version D3D_SDK_VERSION (32) only, null for any other. The null backend when the run is
// headless (Win32::IsHeadless) or the environment variable VARNHOLD_D3D9 is "null", else gl; null also when the
// gl backend cannot start SDL video (logged).
IDirect3D9* Direct3DCreate9(UINT sdkVersion);

// Performance markers: kept by nothing here; they only balance. Returns the nesting depth after the call
// (-1 for an end without a begin).
int D3DPERF_BeginEvent(D3DCOLOR colour, const char16_t* name);
int D3DPERF_EndEvent();
}
