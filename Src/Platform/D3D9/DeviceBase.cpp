/*
 * Holds the part of a Direct3D 9 device that doesn't depend on the backend: it checks the
 * arguments of API calls, keeps the bound state in m_state and passes checked work to hooks such
 * as DoClear, DoDraw and DoStretchRect. InitSwapChain makes the back buffer, binds it and sets the
 * default states, so it must succeed before calls that rely on a bound target; Reset runs it
 * again. Draw calls also need an open scene. Resources entered in m_resources are orphaned at
 * shutdown, since callers may hold them longer than the device lives.
 */
#include "Platform/D3D9/DeviceBase.h"

#include "Platform/D3D9/Formats.h"
#include "Platform/Win32/DebugOutput.h"

#include <algorithm>
#include <cstring>

namespace D3D9
{
using Win32::OutputDebugFormat;

namespace
{
// SCRATCH has the highest pool number, so one upper bound covers the whole range.
bool IsPool(D3DPOOL pool)
{
    return pool <= D3DPOOL_SCRATCH;
}

// A format missing from the format table counts as not colour, so callers needn't test for unknown
// formats first.
bool IsColour(D3DFORMAT format)
{
    const FormatInfo* info = FindFormat(format);
    return info != nullptr && info->kind == FormatKind::Colour;
}

// Right and bottom are exclusive, and an empty rectangle fails. The casts to unsigned come last
// because the earlier tests have already shown that right and bottom are above zero.
bool RectInside(const RECT& rect, UINT width, UINT height)
{
    return rect.left >= 0 && rect.top >= 0 && rect.left < rect.right && rect.top < rect.bottom
        && static_cast<UINT>(rect.right) <= width && static_cast<UINT>(rect.bottom) <= height;
}

RECT WholeRect(UINT width, UINT height)
{
    return RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
}

// Rectangles that don't overlap give an empty result, not an inverted one: columns 0 to 100
// against 200 to 300 first give left 200 and right 100, then right is raised to 200 for a width of
// zero.
RECT Intersect(const RECT& a, const RECT& b)
{
    RECT result{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
        std::min(a.bottom, b.bottom)};
    if (result.right < result.left)
        result.right = result.left;
    if (result.bottom < result.top)
        result.bottom = result.top;
    return result;
}

// A texture's mip chain may not be longer than the full chain.
bool LevelsFit(UINT levels, UINT width, UINT height, UINT depth)
{
    // A full chain halves the largest side down to 1, so 256 x 64 has 9 levels and a request for
    // 10 fails. Zero levels pass, and the create calls hand that zero on to the texture's
    // constructor unchanged.
    return levels <= FullMipCount(width, height, depth);
}

// Creating and getting calls run this before their other checks, so a call that is refused later
// leaves null in the caller's pointer and not an old value.
template <typename T>
HRESULT ClearOutput(T** output, const char* caller)
{
    if (output == nullptr)
    {
        OutputDebugFormat("%s: no output pointer\n", caller);
        return D3DERR_INVALIDCALL;
    }
    *output = nullptr;
    return D3D_OK;
}
}

// The result is also the state's place in m_state.renderStates, which runs parallel to
// KEPT_RENDER_STATES. Callers must test for -1 before they index with it.
int RenderStateIndex(D3DRENDERSTATETYPE state)
{
    for (unsigned i = 0; i < KEPT_RENDER_STATE_COUNT; ++i)
    {
        if (KEPT_RENDER_STATES[i] == state)
            return static_cast<int>(i);
    }
    return -1;
}

// A list spends its full vertex count on each primitive, while a strip shares vertices: 5
// triangles take 15 vertices as a list and 7 as a strip. A type with no case gives 0, which the
// draw calls treat as a refusal.
UINT VertexCountOf(D3DPRIMITIVETYPE type, UINT primitiveCount)
{
    switch (type)
    {
    case D3DPT_POINTLIST: return primitiveCount;
    case D3DPT_LINELIST: return primitiveCount * 2;
    case D3DPT_LINESTRIP: return primitiveCount + 1;
    case D3DPT_TRIANGLELIST: return primitiveCount * 3;
    case D3DPT_TRIANGLESTRIP: return primitiveCount + 2;
    }
    return 0;
}

CDeviceBase::~CDeviceBase()
{
    ShutdownResources();
}

ULONG CDeviceBase::AddRef()
{
    return ++m_references;
}

ULONG CDeviceBase::Release()
{
    // The count is copied to a local because the member is gone once the object has deleted
    // itself.
    const ULONG count = --m_references;
    if (count == 0)
        delete this;
    return count;
}

// The base keeps no count. API calls report their name here before they check their arguments, so
// refused calls are reported as well.
void CDeviceBase::CountCall(const char*)
{
}

void CDeviceBase::RegisterResource(CResource* resource)
{
    m_resources.insert(resource);
}

void CDeviceBase::UnregisterResource(CResource* resource)
{
    m_resources.erase(resource);
}

// Bindings and the swap chain go first, while their surfaces are still whole; what is left in the
// set is then cut loose from the device. The destructor runs this too, and after an earlier run it
// finds null slots and an empty set.
void CDeviceBase::ShutdownResources()
{
    UnbindAll();
    DropSwapChain();
    // Orphan must not lead back to UnregisterResource, because erasing from the set here would
    // invalidate the iterator of this loop.
    for (CResource* resource : m_resources)
        resource->Orphan();
    m_resources.clear();
}

// Empties the slots for textures, streams, indices, declaration and targets, but leaves render
// states, viewport and scissor alone; SetDefaultStates handles those.
void CDeviceBase::UnbindAll()
{
    for (IDirect3DBaseTexture9*& texture : m_state.textures)
        Rebind(texture, static_cast<IDirect3DBaseTexture9*>(nullptr));
    for (StreamBinding& stream : m_state.streams)
    {
        Rebind(stream.buffer, static_cast<IDirect3DVertexBuffer9*>(nullptr));
        // Clears offset, stride and frequency too. This has to follow the Rebind, since
        // overwriting the struct first would lose the buffer pointer before the binding was given
        // up.
        stream = StreamBinding{};
    }
    Rebind(m_state.indices, static_cast<IDirect3DIndexBuffer9*>(nullptr));
    Rebind(m_state.declaration, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
    for (IDirect3DSurface9*& target : m_state.targets)
        Rebind(target, static_cast<IDirect3DSurface9*>(nullptr));
    Rebind(m_state.depthStencil, static_cast<IDirect3DSurface9*>(nullptr));
    // Called once after the colour slots and the depth slot are empty, so the hook sees the final
    // set of targets and not a half-cleared one.
    OnTargetsChanged();
}

// Drops the two surfaces the device made for itself. Slots in m_state may still point at them, so
// callers run UnbindAll first.
void CDeviceBase::DropSwapChain()
{
    for (IDirect3DSurface9** surface : {&m_backBuffer, &m_autoDepth})
    {
        if (*surface == nullptr)
            continue;
        // A caller may still hold it: it then keeps host memory only.
        (*surface)->Orphan();
        // The surface leaves the set by hand because it has already been orphaned; otherwise
        // ShutdownResources could later visit a surface that no longer exists.
        UnregisterResource(*surface);
        (*surface)->Release();
        *surface = nullptr;
    }
}

// Reads m_parameters for the depth setting and the back buffer size, so these must be stored
// before the call.
void CDeviceBase::SetDefaultStates()
{
    // The index isn't tested, so a state may be set here only if KEPT_RENDER_STATES lists it;
    // otherwise the -1 would write outside the array.
    auto set = [this](D3DRENDERSTATETYPE state, DWORD value) { m_state.renderStates[RenderStateIndex(state)] = value; };
    set(D3DRS_ZENABLE, m_parameters.EnableAutoDepthStencil != 0 ? D3DZB_TRUE : D3DZB_FALSE);
    set(D3DRS_ALPHATESTENABLE, 0);
    set(D3DRS_SRCBLEND, D3DBLEND_ONE);
    set(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    set(D3DRS_CULLMODE, D3DCULL_CCW);
    set(D3DRS_ALPHAREF, 0);
    set(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    set(D3DRS_ALPHABLENDENABLE, 0);
    set(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_ALL);
    set(D3DRS_SCISSORTESTENABLE, 0);
    set(D3DRS_SLOPESCALEDEPTHBIAS, 0);
    set(D3DRS_DEPTHBIAS, 0);
    m_state.fvf = 0;
    m_state.viewport = D3DVIEWPORT9{0, 0, m_parameters.BackBufferWidth, m_parameters.BackBufferHeight, 0.0f, 1.0f};
    m_state.scissor = WholeRect(m_parameters.BackBufferWidth, m_parameters.BackBufferHeight);
}

// Fills in missing parameters, checks them, and only then replaces the old swap chain. A refusal
// therefore leaves the current surfaces, bindings and m_parameters as they were. The struct passed
// in is changed along the way, even when the result is false.
bool CDeviceBase::InitSwapChain(D3DPRESENT_PARAMETERS& parameters)
{
    // Each side is filled in separately, so a given width is kept when only the height is zero. If
    // the window's rectangle can't be had, the zero stays and the check below refuses it.
    if (parameters.BackBufferWidth == 0 || parameters.BackBufferHeight == 0)
    {
        RECT rect;
        if (Win32::GetWindowRect(parameters.hDeviceWindow, &rect))
        {
            if (parameters.BackBufferWidth == 0)
                parameters.BackBufferWidth = static_cast<UINT>(rect.right - rect.left);
            if (parameters.BackBufferHeight == 0)
                parameters.BackBufferHeight = static_cast<UINT>(rect.bottom - rect.top);
        }
    }
    if (parameters.BackBufferFormat == D3DFMT_UNKNOWN)
        parameters.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (parameters.BackBufferCount == 0)
        parameters.BackBufferCount = 1;
    // Back buffers are limited to the two 32-bit formats, and the automatic depth surface to
    // D24S8. The depth format is ignored when no automatic depth surface is asked for.
    const bool formatOk = parameters.BackBufferFormat == D3DFMT_A8R8G8B8
        || parameters.BackBufferFormat == D3DFMT_X8R8G8B8;
    const bool depthOk = parameters.EnableAutoDepthStencil == 0 || parameters.AutoDepthStencilFormat == D3DFMT_D24S8;
    if (parameters.BackBufferWidth == 0 || parameters.BackBufferHeight == 0 || !formatOk || !depthOk
        || parameters.MultiSampleType != D3DMULTISAMPLE_NONE || parameters.BackBufferCount != 1)
    {
        OutputDebugFormat("CreateDevice/Reset: cannot make a %u x %u back buffer of format %u (%u buffers, "
                          "multisampling %u, depth %s format %u) for window %u\n",
            parameters.BackBufferWidth, parameters.BackBufferHeight, parameters.BackBufferFormat,
            parameters.BackBufferCount, parameters.MultiSampleType,
            parameters.EnableAutoDepthStencil != 0 ? "on," : "off,", parameters.AutoDepthStencilFormat,
            parameters.hDeviceWindow);
        return false;
    }
    m_parameters = parameters;
    // Unbinding comes before dropping so that no slot in m_state is left pointing at a surface
    // that has been released.
    UnbindAll();
    DropSwapChain();
    MakeSurface("CreateDevice", parameters.BackBufferWidth, parameters.BackBufferHeight, parameters.BackBufferFormat,
        D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, &m_backBuffer);
    if (parameters.EnableAutoDepthStencil != 0)
        MakeSurface("CreateDevice", parameters.BackBufferWidth, parameters.BackBufferHeight, D3DFMT_D24S8,
            D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, &m_autoDepth);
    // Must follow the assignment to m_parameters above, which supplies the new size. It comes
    // before the targets are bound, and the viewport and scissor it sets already cover the whole
    // new back buffer.
    SetDefaultStates();
    Rebind(m_state.targets[0], m_backBuffer);
    // Without an automatic depth surface m_autoDepth is null here, since DropSwapChain cleared it,
    // and the depth slot stays empty.
    Rebind(m_state.depthStencil, m_autoDepth);
    OnTargetsChanged();
    // A reset in the middle of a scene closes that scene, so the next draw needs a new BeginScene.
    m_inScene = false;
    return true;
}

// Makes a surface that stands alone, outside any texture, and gives the backend its OnCreated call
// before the caller sees the pointer. Arguments aren't checked here, so callers must have settled
// size, format and pool. The name argument is unused and the result is always true.
bool CDeviceBase::MakeSurface(const char*, UINT width, UINT height, D3DFORMAT format, DWORD usage, D3DPOOL pool,
    IDirect3DSurface9** outSurface)
{
    D3DSURFACE_DESC desc;
    desc.Format = format;
    desc.Type = D3DRTYPE_SURFACE;
    desc.Usage = usage;
    desc.Pool = pool;
    desc.Width = width;
    desc.Height = height;
    auto* surface = new IDirect3DSurface9(this, desc);
    OnCreated(*surface);
    *outSurface = surface;
    return true;
}

HRESULT CDeviceBase::Reset(D3DPRESENT_PARAMETERS* parameters)
{
    CountCall("Reset");
    if (parameters == nullptr)
        return D3DERR_INVALIDCALL;
    // The hook can veto the reset before anything has been changed, and its error code goes back
    // to the caller as it is.
    const HRESULT allowed = CheckReset(*parameters);
    if (FAILED(allowed))
        return allowed;
    // Works on a copy, because InitSwapChain edits its argument; the caller's struct is written
    // only after success. Zeros for size and window mean the current values: after 1280 x 720, a
    // reset to 0 x 0 keeps 1280 x 720 and doesn't measure the window.
    D3DPRESENT_PARAMETERS wanted = *parameters;
    if (wanted.BackBufferWidth == 0)
        wanted.BackBufferWidth = m_parameters.BackBufferWidth;
    if (wanted.BackBufferHeight == 0)
        wanted.BackBufferHeight = m_parameters.BackBufferHeight;
    if (wanted.hDeviceWindow == 0)
        wanted.hDeviceWindow = m_parameters.hDeviceWindow;
    if (!InitSwapChain(wanted))
        return D3DERR_INVALIDCALL;
    *parameters = wanted;
    OnReset();
    return D3D_OK;
}

HRESULT CDeviceBase::Present(const RECT* sourceRect, const RECT* destRect, HWND overrideWindow, const void* dirtyRegion)
{
    CountCall("Present");
    // The backend's DoPresent takes no rectangles or window, so a request for part of the frame or
    // for another window is refused here and not silently shown in full.
    if (sourceRect != nullptr || destRect != nullptr || overrideWindow != 0 || dirtyRegion != nullptr)
    {
        OutputDebugFormat("Present: only the whole back buffer to the device window is presented here\n");
        return D3DERR_INVALIDCALL;
    }
    return DoPresent();
}

HRESULT CDeviceBase::BeginScene()
{
    CountCall("BeginScene");
    if (m_inScene)
    {
        OutputDebugFormat("BeginScene: a scene is already open\n");
        return D3DERR_INVALIDCALL;
    }
    m_inScene = true;
    return D3D_OK;
}

HRESULT CDeviceBase::EndScene()
{
    CountCall("EndScene");
    if (!m_inScene)
    {
        OutputDebugFormat("EndScene: no scene is open\n");
        return D3DERR_INVALIDCALL;
    }
    m_inScene = false;
    return D3D_OK;
}

// Clears the viewport, cut down by the scissor rectangle when that test is on. Lists of
// rectangles, unknown flags and a call with no flags at all are refused.
HRESULT CDeviceBase::Clear(DWORD rectCount, const void* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil)
{
    CountCall("Clear");
    const DWORD known = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    if (rectCount != 0 || rects != nullptr || (flags & ~known) != 0 || flags == 0)
    {
        OutputDebugFormat("Clear: flags 0x%X with %u rectangles: only whole-viewport clears exist here\n", flags,
            rectCount);
        return D3DERR_INVALIDCALL;
    }
    // Checked before any clearing, so a call that asks for colour and depth together with no depth
    // surface bound clears neither.
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && m_state.depthStencil == nullptr)
    {
        OutputDebugFormat("Clear: depth or stencil asked (flags 0x%X) with no depth-stencil surface bound\n", flags);
        return D3DERR_INVALIDCALL;
    }
    const D3DVIEWPORT9& view = m_state.viewport;
    RECT area{static_cast<LONG>(view.X), static_cast<LONG>(view.Y), static_cast<LONG>(view.X + view.Width),
        static_cast<LONG>(view.Y + view.Height)};
    // With a viewport of 800 x 600 at the origin and a scissor from (700, 500) to (1000, 900), the
    // area becomes (700, 500) to (800, 600). If the two don't meet, the hook receives an empty
    // area.
    if (m_state.RenderState(D3DRS_SCISSORTESTENABLE) != 0)
        area = Intersect(area, m_state.scissor);
    // Depth is brought into 0 to 1, and stencil is cut to the 8 bits that a D24S8 surface holds,
    // so 0x1FF clears to 0xFF.
    DoClear(flags, colour, std::clamp(z, 0.0f, 1.0f), stencil & 0xFF, area);
    return D3D_OK;
}

HRESULT CDeviceBase::SetRenderTarget(DWORD index, IDirect3DSurface9* target)
{
    CountCall("SetRenderTarget");
    // Slot 0 must always be given a surface, because SetViewport reads its size from there. The
    // other slots may be emptied with null.
    if (index >= MAX_RENDER_TARGETS || (index == 0 && target == nullptr)
        || (target != nullptr && (target->Desc().Usage & D3DUSAGE_RENDERTARGET) == 0))
    {
        OutputDebugFormat("SetRenderTarget: slot %u cannot take this surface%s\n", index,
            target == nullptr ? " (null)" : " (not a render target)");
        return D3DERR_INVALIDCALL;
    }
    Rebind(m_state.targets[index], target);
    // A new main target resets viewport and scissor to its full size. A caller that wants a
    // smaller area must set it after this call, not before; changing the other slots leaves both
    // alone.
    if (index == 0)
    {
        m_state.viewport = D3DVIEWPORT9{0, 0, target->Desc().Width, target->Desc().Height, 0.0f, 1.0f};
        m_state.scissor = WholeRect(target->Desc().Width, target->Desc().Height);
    }
    OnTargetsChanged();
    return D3D_OK;
}

HRESULT CDeviceBase::GetRenderTarget(DWORD index, IDirect3DSurface9** outTarget)
{
    CountCall("GetRenderTarget");
    if (const HRESULT cleared = ClearOutput(outTarget, "GetRenderTarget"); FAILED(cleared))
        return cleared;
    if (index >= MAX_RENDER_TARGETS)
        return D3DERR_INVALIDCALL;
    // An empty slot is reported as not found, unlike a slot number out of range. On success the
    // caller gets a reference of its own and must release it.
    if (m_state.targets[index] == nullptr)
        return D3DERR_NOTFOUND;
    *outTarget = m_state.targets[index];
    (*outTarget)->AddRef();
    return D3D_OK;
}

HRESULT CDeviceBase::SetDepthStencilSurface(IDirect3DSurface9* surface)
{
    CountCall("SetDepthStencilSurface");
    // Null is allowed and unbinds depth, after which Clear refuses the depth and stencil flags.
    if (surface != nullptr && (surface->Desc().Usage & D3DUSAGE_DEPTHSTENCIL) == 0)
    {
        OutputDebugFormat("SetDepthStencilSurface: the surface is not a depth-stencil surface\n");
        return D3DERR_INVALIDCALL;
    }
    Rebind(m_state.depthStencil, surface);
    OnTargetsChanged();
    return D3D_OK;
}

HRESULT CDeviceBase::GetDepthStencilSurface(IDirect3DSurface9** outSurface)
{
    CountCall("GetDepthStencilSurface");
    if (const HRESULT cleared = ClearOutput(outSurface, "GetDepthStencilSurface"); FAILED(cleared))
        return cleared;
    if (m_state.depthStencil == nullptr)
        return D3DERR_NOTFOUND;
    *outSurface = m_state.depthStencil;
    (*outSurface)->AddRef();
    return D3D_OK;
}

HRESULT CDeviceBase::SetViewport(const D3DVIEWPORT9* viewport)
{
    CountCall("SetViewport");
    const D3DSURFACE_DESC& target = m_state.targets[0]->Desc();
    // The far edges may touch the target's edge but not pass it: on a target 640 wide, X 320 with
    // width 320 fits and width 321 doesn't. The depth range is tested as a negated condition so
    // that a NaN, which fails every comparison, is refused too.
    if (viewport == nullptr || viewport->Width == 0 || viewport->Height == 0
        || viewport->X + viewport->Width > target.Width || viewport->Y + viewport->Height > target.Height
        || !(viewport->MinZ >= 0.0f && viewport->MinZ <= viewport->MaxZ && viewport->MaxZ <= 1.0f))
    {
        OutputDebugFormat("SetViewport: the viewport does not fit the %u x %u target\n", target.Width, target.Height);
        return D3DERR_INVALIDCALL;
    }
    m_state.viewport = *viewport;
    return D3D_OK;
}

HRESULT CDeviceBase::SetScissorRect(const RECT* rect)
{
    CountCall("SetScissorRect");
    // An empty rectangle is accepted, and nothing compares it with the target's size. Clear
    // therefore intersects it with the viewport before use.
    if (rect == nullptr || rect->left < 0 || rect->top < 0 || rect->right < rect->left || rect->bottom < rect->top)
    {
        OutputDebugFormat("SetScissorRect: not a rectangle\n");
        return D3DERR_INVALIDCALL;
    }
    m_state.scissor = *rect;
    return D3D_OK;
}

HRESULT CDeviceBase::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    CountCall("SetRenderState");
    const int index = RenderStateIndex(state);
    // An unknown state is an error and not ignored, so a state the renderer newly needs must first
    // be added to KEPT_RENDER_STATES.
    if (index < 0)
    {
        OutputDebugFormat("SetRenderState: state %u is not kept by this layer\n", state);
        return D3DERR_INVALIDCALL;
    }
    m_state.renderStates[static_cast<std::size_t>(index)] = value;
    return D3D_OK;
}

HRESULT CDeviceBase::GetRenderState(D3DRENDERSTATETYPE state, DWORD* outValue)
{
    CountCall("GetRenderState");
    const int index = RenderStateIndex(state);
    if (index < 0 || outValue == nullptr)
        return D3DERR_INVALIDCALL;
    *outValue = m_state.renderStates[static_cast<std::size_t>(index)];
    return D3D_OK;
}

HRESULT CDeviceBase::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture)
{
    CountCall("SetTexture");
    if (stage >= MAX_TEXTURE_STAGES)
    {
        OutputDebugFormat("SetTexture: no stage %u\n", stage);
        return D3DERR_INVALIDCALL;
    }
    Rebind(m_state.textures[stage], texture);
    return D3D_OK;
}

HRESULT CDeviceBase::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride)
{
    CountCall("SetStreamSource");
    // The offset may equal the buffer's length but not exceed it. With a null buffer the offset
    // isn't looked at, though it is still stored.
    if (stream >= MAX_STREAMS || (buffer != nullptr && offset > buffer->Length()))
    {
        OutputDebugFormat("SetStreamSource: stream %u, offset %u\n", stream, offset);
        return D3DERR_INVALIDCALL;
    }
    StreamBinding& binding = m_state.streams[stream];
    Rebind(binding.buffer, buffer);
    binding.offset = offset;
    binding.stride = stride;
    return D3D_OK;
}

HRESULT CDeviceBase::SetStreamSourceFreq(UINT stream, UINT setting)
{
    CountCall("SetStreamSourceFreq");
    // The setting packs a kind into its top two bits and a count into the rest: 0x40000064 means
    // indexed data with a count of 100. The count must be at least 1, both kind bits together are
    // refused, and stream 0 can't carry instance data.
    const UINT kind = setting & (D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);
    const UINT count = setting & ~(D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA);
    const bool valid = count >= 1 && kind != (D3DSTREAMSOURCE_INDEXEDDATA | D3DSTREAMSOURCE_INSTANCEDATA)
        && !(stream == 0 && kind == D3DSTREAMSOURCE_INSTANCEDATA);
    if (stream >= MAX_STREAMS || !valid)
    {
        OutputDebugFormat("SetStreamSourceFreq: stream %u cannot take 0x%08X\n", stream, setting);
        return D3DERR_INVALIDCALL;
    }
    m_state.streams[stream].frequency = setting;
    return D3D_OK;
}

HRESULT CDeviceBase::SetIndices(IDirect3DIndexBuffer9* indices)
{
    CountCall("SetIndices");
    Rebind(m_state.indices, indices);
    return D3D_OK;
}

HRESULT CDeviceBase::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration)
{
    CountCall("SetVertexDeclaration");
    Rebind(m_state.declaration, declaration);
    // A declaration and an FVF code exclude each other, and the one set last wins. Setting null
    // leaves the FVF code as it was; SetFVF does the same the other way round, with zero.
    if (declaration != nullptr)
        m_state.fvf = 0;
    return D3D_OK;
}

HRESULT CDeviceBase::SetFVF(DWORD fvf)
{
    CountCall("SetFVF");
    m_state.fvf = fvf;
    if (fvf != 0)
        Rebind(m_state.declaration, static_cast<IDirect3DVertexDeclaration9*>(nullptr));
    return D3D_OK;
}

// Null is what callers pass to unbind a shader, and it succeeds without doing anything. The name
// is both the one reported to CountCall and the one in the message.
HRESULT CDeviceBase::UnbindShader(const char* name, const void* shader)
{
    CountCall(name);
    if (shader != nullptr)
    {
        OutputDebugFormat("%s: shader objects do not exist here; programs come from the effects\n", name);
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

HRESULT CDeviceBase::SetVertexShader(const void* shader)
{
    return UnbindShader("SetVertexShader", shader);
}

HRESULT CDeviceBase::SetPixelShader(const void* shader)
{
    return UnbindShader("SetPixelShader", shader);
}

// Shared start of the draw calls: reports the call by name and refuses it outside BeginScene and
// EndScene.
HRESULT CDeviceBase::BeginDraw(const char* name)
{
    CountCall(name);
    if (!m_inScene)
    {
        OutputDebugFormat("%s: outside a scene\n", name);
        return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

HRESULT CDeviceBase::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount)
{
    if (const HRESULT ok = BeginDraw("DrawPrimitive"); FAILED(ok))
        return ok;
    if (VertexCountOf(type, primitiveCount) == 0)
        return D3DERR_INVALIDCALL;
    DrawCall call;
    call.kind = DrawKind::Primitive;
    call.type = type;
    // In this kind of call, start counts vertices; in an indexed draw the same field counts
    // indices.
    call.start = startVertex;
    call.primitiveCount = primitiveCount;
    call.numVertices = VertexCountOf(type, primitiveCount);
    return DoDraw(call);
}

HRESULT CDeviceBase::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int baseVertexIndex, UINT minVertexIndex,
    UINT numVertices, UINT startIndex, UINT primitiveCount)
{
    if (const HRESULT ok = BeginDraw("DrawIndexedPrimitive"); FAILED(ok))
        return ok;
    // The vertex count serves only as a test of type and primitive count here. The range the
    // caller names is passed on as given, since the vertices used depend on the index values.
    if (VertexCountOf(type, primitiveCount) == 0 || m_state.indices == nullptr)
    {
        OutputDebugFormat("DrawIndexedPrimitive: %s\n", m_state.indices == nullptr ? "no indices" : "no primitives");
        return D3DERR_INVALIDCALL;
    }
    DrawCall call;
    call.kind = DrawKind::IndexedPrimitive;
    call.type = type;
    call.baseVertexIndex = baseVertexIndex;
    call.minVertexIndex = minVertexIndex;
    call.numVertices = numVertices;
    call.start = startIndex;
    call.primitiveCount = primitiveCount;
    return DoDraw(call);
}

HRESULT CDeviceBase::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride)
{
    if (const HRESULT ok = BeginDraw("DrawPrimitiveUP"); FAILED(ok))
        return ok;
    if (VertexCountOf(type, primitiveCount) == 0 || vertices == nullptr || stride == 0)
        return D3DERR_INVALIDCALL;
    DrawCall call;
    call.kind = DrawKind::PrimitiveUP;
    call.type = type;
    call.primitiveCount = primitiveCount;
    call.numVertices = VertexCountOf(type, primitiveCount);
    // The vertices aren't copied here and belong to the caller, so DoDraw can rely on them only
    // until it returns.
    call.vertices = vertices;
    call.stride = stride;
    const HRESULT drawn = DoDraw(call);
    // As in Direct3D, a draw from user memory leaves stream 0 unbound, even when the draw itself
    // failed. Callers must set the stream again before the next buffered draw; its frequency
    // setting is kept.
    StreamBinding& stream0 = m_state.streams[0];
    Rebind(stream0.buffer, static_cast<IDirect3DVertexBuffer9*>(nullptr));
    stream0.offset = 0;
    stream0.stride = 0;
    return drawn;
}

HRESULT CDeviceBase::CreateVertexBuffer(
    UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** outBuffer, void*)
{
    CountCall("CreateVertexBuffer");
    if (const HRESULT cleared = ClearOutput(outBuffer, "CreateVertexBuffer"); FAILED(cleared))
        return cleared;
    // Buffers may live in every pool except scratch.
    if (length == 0 || !IsPool(pool) || pool == D3DPOOL_SCRATCH)
    {
        OutputDebugFormat("CreateVertexBuffer: %u bytes in pool %u\n", length, pool);
        return D3DERR_INVALIDCALL;
    }
    auto* buffer = new IDirect3DVertexBuffer9(this, length, usage, fvf, pool);
    // The flag tells the hook whether this is an index buffer: false here, true in
    // CreateIndexBuffer.
    OnCreated(*buffer, false);
    *outBuffer = buffer;
    return D3D_OK;
}

HRESULT CDeviceBase::CreateIndexBuffer(
    UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** outBuffer, void*)
{
    CountCall("CreateIndexBuffer");
    if (const HRESULT cleared = ClearOutput(outBuffer, "CreateIndexBuffer"); FAILED(cleared))
        return cleared;
    if (length == 0 || !IsPool(pool) || pool == D3DPOOL_SCRATCH
        || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32))
    {
        OutputDebugFormat("CreateIndexBuffer: %u bytes of format %u in pool %u\n", length, format, pool);
        return D3DERR_INVALIDCALL;
    }
    auto* buffer = new IDirect3DIndexBuffer9(this, length, usage, format, pool);
    OnCreated(*buffer, true);
    *outBuffer = buffer;
    return D3D_OK;
}

namespace
{
// What a texture of the usage may be made of and where it may live.
bool TextureFits(DWORD usage, D3DFORMAT format, D3DPOOL pool, bool volume, const char* caller)
{
    // An unknown format gives a null info. Every later look at info is guarded by ok, so those
    // tests must keep ok first.
    const FormatInfo* info = FindFormat(format);
    bool ok = info != nullptr && IsPool(pool) && info->kind != FormatKind::Colourless
        && info->kind != FormatKind::BytesOnly;
    // Depth formats and depth usage only go together, on non-volume textures in the default pool.
    // Asking for depth and render-target usage at once always fails, because the format would have
    // to be both a depth and a colour one.
    if (ok && (usage & D3DUSAGE_DEPTHSTENCIL) != 0)
        ok = !volume && info->kind == FormatKind::Depth && pool == D3DPOOL_DEFAULT;
    else if (ok && info->kind == FormatKind::Depth)
        ok = false;
    if (ok && (usage & D3DUSAGE_RENDERTARGET) != 0)
        ok = !volume && info->kind == FormatKind::Colour && pool == D3DPOOL_DEFAULT;
    if (!ok)
        OutputDebugFormat("%s: no texture of format %u, usage 0x%X in pool %u\n", caller, format, usage, pool);
    return ok;
}
}

HRESULT CDeviceBase::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
    IDirect3DTexture9** outTexture, void*)
{
    CountCall("CreateTexture");
    if (const HRESULT cleared = ClearOutput(outTexture, "CreateTexture"); FAILED(cleared))
        return cleared;
    if (width == 0 || height == 0 || !LevelsFit(levels, width, height, 1))
    {
        OutputDebugFormat("CreateTexture: %u x %u with %u levels\n", width, height, levels);
        return D3DERR_INVALIDCALL;
    }
    if (!TextureFits(usage, format, pool, false, "CreateTexture"))
        return D3DERR_INVALIDCALL;
    auto* texture = new IDirect3DTexture9(this, width, height, levels, usage, format, pool);
    OnCreated(*texture);
    *outTexture = texture;
    return D3D_OK;
}

HRESULT CDeviceBase::CreateCubeTexture(
    UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DCubeTexture9** outTexture, void*)
{
    CountCall("CreateCubeTexture");
    if (const HRESULT cleared = ClearOutput(outTexture, "CreateCubeTexture"); FAILED(cleared))
        return cleared;
    // Depth usage is refused here because TextureFits, told only that this isn't a volume, would
    // let a depth cube through.
    if (edge == 0 || !LevelsFit(levels, edge, edge, 1) || (usage & D3DUSAGE_DEPTHSTENCIL) != 0)
    {
        OutputDebugFormat("CreateCubeTexture: edge %u with %u levels, usage 0x%X\n", edge, levels, usage);
        return D3DERR_INVALIDCALL;
    }
    if (!TextureFits(usage, format, pool, false, "CreateCubeTexture"))
        return D3DERR_INVALIDCALL;
    auto* texture = new IDirect3DCubeTexture9(this, edge, levels, usage, format, pool);
    OnCreated(*texture);
    *outTexture = texture;
    return D3D_OK;
}

HRESULT CDeviceBase::CreateVolumeTexture(UINT width, UINT height, UINT depth, UINT levels, DWORD usage,
    D3DFORMAT format, D3DPOOL pool, IDirect3DVolumeTexture9** outTexture, void*)
{
    CountCall("CreateVolumeTexture");
    if (const HRESULT cleared = ClearOutput(outTexture, "CreateVolumeTexture"); FAILED(cleared))
        return cleared;
    if (width == 0 || height == 0 || depth == 0 || !LevelsFit(levels, width, height, depth))
    {
        OutputDebugFormat("CreateVolumeTexture: %u x %u x %u with %u levels\n", width, height, depth, levels);
        return D3DERR_INVALIDCALL;
    }
    // The true marks a volume, which rules out both render-target and depth-stencil usage.
    if (!TextureFits(usage, format, pool, true, "CreateVolumeTexture"))
        return D3DERR_INVALIDCALL;
    auto* texture = new IDirect3DVolumeTexture9(this, width, height, depth, levels, usage, format, pool);
    OnCreated(*texture);
    *outTexture = texture;
    return D3D_OK;
}

HRESULT CDeviceBase::CreateOffscreenPlainSurface(
    UINT width, UINT height, D3DFORMAT format, D3DPOOL pool, IDirect3DSurface9** outSurface, void*)
{
    CountCall("CreateOffscreenPlainSurface");
    if (const HRESULT cleared = ClearOutput(outSurface, "CreateOffscreenPlainSurface"); FAILED(cleared))
        return cleared;
    const FormatInfo* info = FindFormat(format);
    // Textures may be managed but plain surfaces may not, while scratch is allowed. The usage of 0
    // passed on below, together with the default pool, is what StretchRect looks for when it
    // accepts a plain surface as destination.
    if (width == 0 || height == 0 || info == nullptr || info->kind == FormatKind::Depth
        || info->kind == FormatKind::Colourless || !IsPool(pool) || pool == D3DPOOL_MANAGED)
    {
        OutputDebugFormat("CreateOffscreenPlainSurface: %u x %u of format %u in pool %u\n", width, height, format, pool);
        return D3DERR_INVALIDCALL;
    }
    MakeSurface("CreateOffscreenPlainSurface", width, height, format, 0, pool, outSurface);
    return D3D_OK;
}

HRESULT CDeviceBase::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
    DWORD, BOOL, IDirect3DSurface9** outSurface, void*)
{
    CountCall("CreateRenderTarget");
    if (const HRESULT cleared = ClearOutput(outSurface, "CreateRenderTarget"); FAILED(cleared))
        return cleared;
    if (multiSample != D3DMULTISAMPLE_NONE)
    {
        OutputDebugFormat("CreateRenderTarget: multisampling (%u) is not available\n", multiSample);
        return D3DERR_NOTAVAILABLE;
    }
    // D3DFMT_NULL is let in by name next to the colour formats, so a target can be made in it.
    if (width == 0 || height == 0 || !(IsColour(format) || format == D3DFMT_NULL))
    {
        OutputDebugFormat("CreateRenderTarget: %u x %u of format %u\n", width, height, format);
        return D3DERR_INVALIDCALL;
    }
    MakeSurface("CreateRenderTarget", width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, outSurface);
    return D3D_OK;
}

HRESULT CDeviceBase::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
    D3DMULTISAMPLE_TYPE multiSample, DWORD, BOOL, IDirect3DSurface9** outSurface, void*)
{
    CountCall("CreateDepthStencilSurface");
    if (const HRESULT cleared = ClearOutput(outSurface, "CreateDepthStencilSurface"); FAILED(cleared))
        return cleared;
    if (multiSample != D3DMULTISAMPLE_NONE)
    {
        OutputDebugFormat("CreateDepthStencilSurface: multisampling (%u) is not available\n", multiSample);
        return D3DERR_NOTAVAILABLE;
    }
    if (width == 0 || height == 0 || format != D3DFMT_D24S8)
    {
        OutputDebugFormat("CreateDepthStencilSurface: %u x %u of format %u\n", width, height, format);
        return D3DERR_INVALIDCALL;
    }
    MakeSurface("CreateDepthStencilSurface", width, height, format, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
        outSurface);
    return D3D_OK;
}

HRESULT CDeviceBase::CreateVertexDeclaration(
    const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** outDeclaration)
{
    CountCall("CreateVertexDeclaration");
    if (const HRESULT cleared = ClearOutput(outDeclaration, "CreateVertexDeclaration"); FAILED(cleared))
        return cleared;
    if (elements == nullptr)
        return D3DERR_INVALIDCALL;
    std::vector<D3DVERTEXELEMENT9> list;
    // The list has no length, only an end marker, so the limit keeps a list without one from being
    // read on and on. The marker may sit right after the last allowed element; one element more
    // and the next round refuses the list.
    for (unsigned i = 0;; ++i)
    {
        if (i > MAX_DECLARATION_ELEMENTS)
        {
            OutputDebugFormat("CreateVertexDeclaration: no D3DDECL_END within %u elements\n", MAX_DECLARATION_ELEMENTS);
            return D3DERR_INVALIDCALL;
        }
        const D3DVERTEXELEMENT9& element = elements[i];
        if (element.Stream == 0xFF)
            break;
        // These limits let later code use stream, usage and type as indices within their ranges.
        // The end marker was caught above, before its stream number of 0xFF could fail here.
        if (element.Stream >= MAX_STREAMS || element.Usage >= D3DDECLUSAGE_COUNT
            || element.Type >= D3DDECLTYPE_UNUSED)
        {
            OutputDebugFormat("CreateVertexDeclaration: element %u (stream %u, type %u, usage %u) is invalid\n", i,
                element.Stream, element.Type, element.Usage);
            return D3DERR_INVALIDCALL;
        }
        list.push_back(element);
    }
    *outDeclaration = new IDirect3DVertexDeclaration9(this, std::move(list));
    return D3D_OK;
}

HRESULT CDeviceBase::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** outQuery)
{
    CountCall("CreateQuery");
    if (type != D3DQUERYTYPE_EVENT)
    {
        OutputDebugFormat("CreateQuery: only event queries (8) exist here, not %u\n", type);
        return D3DERR_NOTAVAILABLE;
    }
    // A null output only asks whether the query type is supported, so it succeeds without making a
    // query. The type test has to come before this for the answer to mean anything.
    if (outQuery == nullptr)
        return D3D_OK;
    *outQuery = NewQuery();
    return D3D_OK;
}

HRESULT CDeviceBase::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
    const RECT* destRect, D3DTEXTUREFILTERTYPE filter)
{
    CountCall("StretchRect");
    if (source == nullptr || dest == nullptr || filter > D3DTEXF_LINEAR)
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& from = source->Desc();
    const D3DSURFACE_DESC& to = dest->Desc();
    const RECT fromRect = sourceRect != nullptr ? *sourceRect : WholeRect(from.Width, from.Height);
    const RECT toRect = destRect != nullptr ? *destRect : WholeRect(to.Width, to.Height);
    // The destination is either a render target or a plain default-pool surface that isn't part of
    // a texture.
    const bool destOk = (to.Usage & D3DUSAGE_RENDERTARGET) != 0
        || (dest->Container() == nullptr && to.Usage == 0 && to.Pool == D3DPOOL_DEFAULT);
    // The copy may scale but never converts formats. Both rectangles must be non-empty and lie
    // inside their surfaces, and a surface can't be copied onto itself even where the rectangles
    // don't overlap.
    if (from.Format != to.Format || !IsColour(from.Format) || from.Pool != D3DPOOL_DEFAULT || !destOk
        || !RectInside(fromRect, from.Width, from.Height) || !RectInside(toRect, to.Width, to.Height) || source == dest)
    {
        OutputDebugFormat("StretchRect: cannot copy from a %u x %u surface of format %u (pool %u) to a %u x %u one "
                          "of format %u (usage 0x%X, pool %u) with these rectangles\n",
            from.Width, from.Height, from.Format, from.Pool, to.Width, to.Height, to.Format, to.Usage, to.Pool);
        return D3DERR_INVALIDCALL;
    }
    // No filter is turned into point filtering, so the hook has just two filters to handle.
    return DoStretchRect(*source, fromRect, *dest, toRect, filter == D3DTEXF_LINEAR ? D3DTEXF_LINEAR : D3DTEXF_POINT);
}

HRESULT CDeviceBase::GetRenderTargetData(IDirect3DSurface9* target, IDirect3DSurface9* dest)
{
    CountCall("GetRenderTargetData");
    if (target == nullptr || dest == nullptr)
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& from = target->Desc();
    const D3DSURFACE_DESC& to = dest->Desc();
    // This is a plain read-back without scaling or conversion, hence the demand for equal size and
    // format.
    if ((from.Usage & D3DUSAGE_RENDERTARGET) == 0 || !IsColour(from.Format) || to.Pool != D3DPOOL_SYSTEMMEM
        || from.Format != to.Format || from.Width != to.Width || from.Height != to.Height)
    {
        OutputDebugFormat("GetRenderTargetData: needs a colour render target and a system-memory surface of its "
                          "size and format (%u x %u format %u to %u x %u format %u pool %u)\n",
            from.Width, from.Height, from.Format, to.Width, to.Height, to.Format, to.Pool);
        return D3DERR_INVALIDCALL;
    }
    return DoGetRenderTargetData(*target, *dest);
}

// Builds a picture of the screen in the surface: opaque black all over, with the device's last
// frame laid in at the window's position. Pixels outside that frame stay black.
HRESULT CDeviceBase::GetFrontBufferData(UINT swapChain, IDirect3DSurface9* dest)
{
    CountCall("GetFrontBufferData");
    if (swapChain != 0 || dest == nullptr)
        return D3DERR_INVALIDCALL;
    const D3DSURFACE_DESC& to = dest->Desc();
    if (to.Format != D3DFMT_A8R8G8B8 || (to.Pool != D3DPOOL_SYSTEMMEM && to.Pool != D3DPOOL_SCRATCH))
    {
        OutputDebugFormat("GetFrontBufferData: needs an A8R8G8B8 system-memory or scratch surface (format %u, pool "
                          "%u)\n",
            to.Format, to.Pool);
        return D3DERR_INVALIDCALL;
    }
    RECT window{};
    Win32::GetWindowRect(DeviceWindow(), &window);
    CImage& image = dest->Image();
    for (UINT y = 0; y < image.height; ++y)
    {
        // Rows are found through the pitch, which may be wider than the visible pixels. The fill
        // value is black with full alpha in A8R8G8B8.
        std::uint32_t* row = reinterpret_cast<std::uint32_t*>(image.bytes.data() + std::size_t(y) * image.rowPitch);
        std::fill(row, row + image.width, 0xFF000000u);
    }
    CImage front;
    // Having no frame to read isn't an error: the caller gets the black surface and D3D_OK.
    if (!ReadFrontImage(front))
        return D3D_OK;
    // The frame sits at the window's screen position; what falls outside the surface is cut.
    for (UINT y = 0; y < front.height; ++y)
    {
        // The sum is made in 64-bit signed arithmetic because adding an unsigned row to a negative
        // window position would wrap around. With the window's left edge at -10, frame column 10
        // lands in surface column 0 and the ten before it are skipped.
        const long long screenY = static_cast<long long>(window.top) + y;
        if (screenY < 0 || screenY >= image.height)
            continue;
        for (UINT x = 0; x < front.width; ++x)
        {
            const long long screenX = static_cast<long long>(window.left) + x;
            if (screenX < 0 || screenX >= image.width)
                continue;
            // Copies one pixel of 4 bytes unchanged, so ReadFrontImage has to deliver 32-bit
            // pixels in the surface's own layout.
            std::memcpy(image.bytes.data() + std::size_t(screenY) * image.rowPitch + std::size_t(screenX) * 4,
                front.bytes.data() + std::size_t(y) * front.rowPitch + std::size_t(x) * 4, 4);
        }
    }
    return D3D_OK;
}
}
