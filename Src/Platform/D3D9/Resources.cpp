/*
 * Keeps the host copy of each surface, texture and buffer, and hands out pointers into it for
 * locks. A lock is checked first, then the GPU object, if there is one, brings the host copy up to
 * date, and after that the resource is marked locked and the address returned. The unlock clears
 * the mark and uploads the host bytes again. Level surfaces own no pixels and no count: they point
 * into the images of their texture and pass locks and references on to it. Resources enter
 * themselves with their device, which must outlive them or orphan them first.
 */
#include "Platform/D3D9/D3D9.h"

#include "Platform/D3D9/DeviceBase.h"
#include "Platform/D3D9/Formats.h"
#include "Platform/Win32/DebugOutput.h"

namespace D3D9
{
using Win32::OutputDebugFormat;

namespace
{
// A lock's box, checked against the image and its blocks; null means the whole image.
bool ResolveBox(const CImage& image, const D3DBOX* box, D3DBOX* outBox, const char* caller)
{
    // An unknown format is treated as having blocks of one texel here; the lock methods refuse
    // such formats before they get this far.
    const FormatInfo* info = FindFormat(image.format);
    const UINT block = info != nullptr ? info->blockSize : 1;
    if (box == nullptr)
    {
        *outBox = D3DBOX{0, 0, image.width, image.height, 0, image.depth};
        return true;
    }
    // Right, Bottom and Back are exclusive, so an empty or reversed box is refused, and a box may
    // end exactly at the image's edge.
    const bool inside = box->Left < box->Right && box->Top < box->Bottom && box->Front < box->Back
        && box->Right <= image.width && box->Bottom <= image.height && box->Back <= image.depth;
    // Just the top left corner has to lie on a block boundary. The far corner may fall inside a
    // block, as it does when a 2 x 2 level of a format with 4 x 4 blocks is locked whole.
    const bool aligned = box->Left % block == 0 && box->Top % block == 0;
    if (!inside || !aligned)
    {
        OutputDebugFormat("%s: box (%u, %u, %u)-(%u, %u, %u) is not a %s part of the %u x %u x %u level\n", caller,
            box->Left, box->Top, box->Front, box->Right, box->Bottom, box->Back, inside ? "block-aligned" : "valid",
            image.width, image.height, image.depth);
        return false;
    }
    *outBox = *box;
    return true;
}

// Address of the box's first block. The box must have passed ResolveBox and the format must be
// known, because info is used without a test. With 4 x 4 blocks of 8 bytes and a rowPitch of 32, a
// box at Left 8, Top 4 starts at 1 * 32 + 2 * 8 = 48.
std::uint8_t* BoxStart(CImage& image, const D3DBOX& box)
{
    const FormatInfo* info = FindFormat(image.format);
    // Each product is widened to size_t before the multiplication, so large images do not overflow
    // 32 bits.
    const std::size_t offset = std::size_t(box.Front) * image.slicePitch
        + std::size_t(box.Top / info->blockSize) * image.rowPitch
        + std::size_t(box.Left / info->blockSize) * info->elementBytes;
    return image.bytes.data() + offset;
}

// One slice deep. The rectangle must not be null and must have passed RectIsValid: a coordinate of
// -1 would become 4294967295 in the unsigned box.
D3DBOX BoxOfRect(const RECT* rect)
{
    return D3DBOX{static_cast<UINT>(rect->left), static_cast<UINT>(rect->top), static_cast<UINT>(rect->right),
        static_cast<UINT>(rect->bottom), 0, 1};
}

// Tests nothing but the signs, which are lost once the rectangle is a box; order and bounds are
// left to ResolveBox. Null is valid and stands for the whole level.
bool RectIsValid(const RECT* rect)
{
    return rect == nullptr || (rect->left >= 0 && rect->top >= 0 && rect->right >= 0 && rect->bottom >= 0);
}
}

// Sets the layout and fills the image with zeros, dropping what it held. Addresses taken from
// bytes before the call must not be used afterwards.
void CImage::Allocate(D3DFORMAT imageFormat, UINT imageWidth, UINT imageHeight, UINT imageDepth)
{
    format = imageFormat;
    width = imageWidth;
    height = imageHeight;
    depth = imageDepth;
    rowPitch = RowPitch(format, width);
    rowCount = RowCount(format, height);
    slicePitch = rowPitch * rowCount;
    bytes.assign(std::size_t(slicePitch) * depth, 0);
}

// The three transfers do nothing by default, so a GPU object needs to supply just those that make
// sense for its kind of resource.
void IGpuObject::UploadImage(UINT, UINT, const CImage&)
{
}

void IGpuObject::UploadBytes(UINT, UINT, const std::uint8_t*)
{
}

void IGpuObject::SyncToHost(UINT, UINT, CImage&, bool)
{
}

// A null device means that the resource is not registered, which is how level surfaces are made.
CResource::CResource(CDeviceBase* device) : m_device(device)
{
    if (m_device != nullptr)
        m_device->RegisterResource(this);
}

// After Orphan the device pointer is null, so a resource that outlives its device does not call
// into it here.
CResource::~CResource()
{
    if (m_device != nullptr)
        m_device->UnregisterResource(this);
}

ULONG CResource::AddRef()
{
    return ++m_references;
}

// The count is copied before the delete because the member is gone afterwards.
ULONG CResource::Release()
{
    const ULONG count = --m_references;
    if (count == 0)
        delete this;
    return count;
}

void CResource::SetGpu(std::unique_ptr<IGpuObject> gpu)
{
    m_gpu = std::move(gpu);
}

// Cuts the resource off from its device. The GPU object goes first; the host bytes stay, and later
// locks work on them alone.
void CResource::Orphan()
{
    m_gpu.reset();
    m_device = nullptr;
}

// A surface of its own: m_image points at the member m_ownImage, and the device knows the surface.
IDirect3DSurface9::IDirect3DSurface9(CDeviceBase* device, const D3DSURFACE_DESC& desc)
    : CResource(device), m_desc(desc), m_image(&m_ownImage)
{
    m_ownImage.Allocate(desc.Format, desc.Width, desc.Height, 1);
}

// A level of a texture. It passes no device, since the texture is the registered resource, and
// image must stay at its address for as long as the surface lives.
IDirect3DSurface9::IDirect3DSurface9(
    IDirect3DBaseTexture9* container, UINT face, UINT level, CImage* image, const D3DSURFACE_DESC& desc)
    : CResource(nullptr), m_desc(desc), m_container(container), m_face(face), m_level(level), m_image(image)
{
}

// A reference to a level surface is a reference to its texture, so holding the surface keeps the
// texture and its pixels alive. The returned count is the texture's.
ULONG IDirect3DSurface9::AddRef()
{
    return m_container != nullptr ? m_container->AddRef() : CResource::AddRef();
}

ULONG IDirect3DSurface9::Release()
{
    return m_container != nullptr ? m_container->Release() : CResource::Release();
}

// A level's GPU data belongs to the texture's object, so that one is returned for a level surface.
IGpuObject* IDirect3DSurface9::GpuHolder() const
{
    return m_container != nullptr ? m_container->GetGpu() : GetGpu();
}

HRESULT IDirect3DSurface9::GetDesc(D3DSURFACE_DESC* outDesc)
{
    if (outDesc == nullptr)
        return D3DERR_INVALIDCALL;
    *outDesc = m_desc;
    return D3D_OK;
}

HRESULT IDirect3DSurface9::LockRect(D3DLOCKED_RECT* outLocked, const RECT* rect, DWORD flags)
{
    if (outLocked == nullptr)
        return D3DERR_INVALIDCALL;
    *outLocked = D3DLOCKED_RECT{};
    // Volume textures make no surfaces, so a container that is not a cube is a plain texture and
    // the second cast holds. The texture keeps the lock mark, so locking through the surface and
    // through the texture exclude each other.
    if (m_container != nullptr)
    {
        if (m_container->Type() == D3DRTYPE_CUBETEXTURE)
            return static_cast<IDirect3DCubeTexture9*>(m_container)
                ->LockRect(static_cast<D3DCUBEMAP_FACES>(m_face), m_level, outLocked, rect, flags);
        return static_cast<IDirect3DTexture9*>(m_container)->LockRect(m_level, outLocked, rect, flags);
    }
    const FormatInfo* info = FindFormat(m_desc.Format);
    // The sign test of the rectangle has to be done before BoxOfRect below. Unlike IsLockable,
    // this does not look at the pool.
    if ((m_desc.Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0 || info == nullptr
        || info->kind == FormatKind::Colourless || m_locked || !RectIsValid(rect))
    {
        OutputDebugFormat("IDirect3DSurface9::LockRect: this surface (format %u, usage 0x%X%s) cannot be locked\n",
            m_desc.Format, m_desc.Usage, m_locked ? ", already locked" : "");
        return D3DERR_INVALIDCALL;
    }
    D3DBOX box{};
    const D3DBOX asked = rect != nullptr ? BoxOfRect(rect) : D3DBOX{};
    if (!ResolveBox(*m_image, rect != nullptr ? &asked : nullptr, &box, "IDirect3DSurface9::LockRect"))
        return D3DERR_INVALIDCALL;
    // Comes after all the checks, so a refused lock causes no transfer, and before the caller gets
    // the address, so the caller sees current pixels.
    if (IGpuObject* gpu = GetGpu())
        gpu->SyncToHost(0, 0, *m_image, (flags & D3DLOCK_READONLY) != 0);
    m_locked = true;
    outLocked->Pitch = static_cast<int>(m_image->rowPitch);
    outLocked->pBits = BoxStart(*m_image, box);
    return D3D_OK;
}

HRESULT IDirect3DSurface9::UnlockRect()
{
    if (m_container != nullptr)
    {
        if (m_container->Type() == D3DRTYPE_CUBETEXTURE)
            return static_cast<IDirect3DCubeTexture9*>(m_container)
                ->UnlockRect(static_cast<D3DCUBEMAP_FACES>(m_face), m_level);
        return static_cast<IDirect3DTexture9*>(m_container)->UnlockRect(m_level);
    }
    if (!m_locked)
    {
        OutputDebugFormat("IDirect3DSurface9::UnlockRect: the surface is not locked\n");
        return D3DERR_INVALIDCALL;
    }
    m_locked = false;
    // The whole image is uploaded, whatever part was locked and whether or not the lock was
    // read-only, because the lock's box and flags are not kept.
    if (IGpuObject* gpu = GetGpu())
        gpu->UploadImage(0, 0, *m_image);
    return D3D_OK;
}

// Makes the images of all faces and levels, and a surface for each unless this is a volume. A
// level count of 0 asks for the full mip chain.
IDirect3DBaseTexture9::IDirect3DBaseTexture9(CDeviceBase* device, D3DRESOURCETYPE type, UINT width, UINT height,
    UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : CResource(device), m_type(type), m_format(format), m_usage(usage), m_pool(pool),
      m_faces(type == D3DRTYPE_CUBETEXTURE ? 6 : 1),
      m_levels(levels == 0 ? FullMipCount(width, height, depth) : levels)
{
    // Images are stored face by face: with 4 levels, face 2 level 1 is at 2 * 4 + 1 = 9. The
    // vector gets its final size before the surfaces take addresses of its elements; resizing it
    // later would leave them dangling.
    m_images.resize(std::size_t(m_faces) * m_levels);
    m_locked.assign(m_images.size(), false);
    for (UINT face = 0; face < m_faces; ++face)
    {
        for (UINT level = 0; level < m_levels; ++level)
        {
            CImage& image = Image(face, level);
            image.Allocate(format, LevelExtent(width, level), LevelExtent(height, level),
                type == D3DRTYPE_VOLUMETEXTURE ? LevelExtent(depth, level) : 1);
            // Volume levels have no surfaces, so m_surfaces stays empty and LevelSurface returns
            // null for them.
            if (type == D3DRTYPE_VOLUMETEXTURE)
                continue;
            D3DSURFACE_DESC desc;
            desc.Format = format;
            desc.Type = D3DRTYPE_SURFACE;
            desc.Usage = usage;
            desc.Pool = pool;
            desc.Width = image.width;
            desc.Height = image.height;
            // The loops add surfaces in the same order as the images, which lets LevelSurface use
            // the same index.
            m_surfaces.push_back(new IDirect3DSurface9(this, face, level, &image, desc));
        }
    }
}

// The call below names CResource explicitly. The surface's own Release would forward to this
// texture, which is already being destroyed.
IDirect3DBaseTexture9::~IDirect3DBaseTexture9()
{
    // Level surfaces count with the texture, so none is referenced any more; delete them directly.
    for (IDirect3DSurface9* surface : m_surfaces)
        surface->CResource::Release();
}

// Adds no reference; a caller that passes the surface on has to do that, as GetSurfaceLevel does.
IDirect3DSurface9* IDirect3DBaseTexture9::LevelSurface(UINT face, UINT level)
{
    if (m_surfaces.empty() || face >= m_faces || level >= m_levels)
        return nullptr;
    return m_surfaces[std::size_t(face) * m_levels + level];
}

// Render targets, depth buffers and formats without colour data are never lockable. In the default
// pool a texture must also be dynamic.
bool IDirect3DBaseTexture9::IsLockable() const
{
    const FormatInfo* info = FindFormat(m_format);
    if (info == nullptr || info->kind == FormatKind::Colourless)
        return false;
    if ((m_usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) != 0)
        return false;
    return m_pool != D3DPOOL_DEFAULT || (m_usage & D3DUSAGE_DYNAMIC) != 0;
}

// The common lock of all texture types. outBits and outRowPitch must not be null; outSlicePitch
// may be, for textures without depth. Each level of each face has its own mark, so different
// levels can be locked at once.
HRESULT IDirect3DBaseTexture9::LockLevel(UINT face, UINT level, const D3DBOX* box, DWORD flags, void** outBits,
    int* outRowPitch, int* outSlicePitch, const char* caller)
{
    if (face >= m_faces || level >= m_levels || !IsLockable())
    {
        OutputDebugFormat("%s: face %u level %u of a texture of %u levels (format %u, usage 0x%X, pool %u) "
                          "cannot be locked\n",
            caller, face, level, m_levels, m_format, m_usage, m_pool);
        return D3DERR_INVALIDCALL;
    }
    const std::size_t index = std::size_t(face) * m_levels + level;
    if (m_locked[index])
    {
        OutputDebugFormat("%s: face %u level %u is already locked\n", caller, face, level);
        return D3DERR_INVALIDCALL;
    }
    CImage& image = m_images[index];
    D3DBOX resolved{};
    if (!ResolveBox(image, box, &resolved, caller))
        return D3DERR_INVALIDCALL;
    // Done before the mark is set and the address handed out, with the read-only flag passed on to
    // the GPU object.
    if (IGpuObject* gpu = GetGpu())
        gpu->SyncToHost(face, level, image, (flags & D3DLOCK_READONLY) != 0);
    m_locked[index] = true;
    *outBits = BoxStart(image, resolved);
    *outRowPitch = static_cast<int>(image.rowPitch);
    if (outSlicePitch != nullptr)
        *outSlicePitch = static_cast<int>(image.slicePitch);
    return D3D_OK;
}

HRESULT IDirect3DBaseTexture9::UnlockLevel(UINT face, UINT level, const char* caller)
{
    const std::size_t index = std::size_t(face) * m_levels + level;
    // The range tests run before m_locked is read. The index alone would not do: in a cube of 4
    // levels, face 0 level 5 gives 5, which is face 1 level 1.
    if (face >= m_faces || level >= m_levels || !m_locked[index])
    {
        OutputDebugFormat("%s: face %u level %u is not locked\n", caller, face, level);
        return D3DERR_INVALIDCALL;
    }
    m_locked[index] = false;
    if (IGpuObject* gpu = GetGpu())
        gpu->UploadImage(face, level, m_images[index]);
    return D3D_OK;
}

// Reads the image of face 0, which is enough because all faces have the same extents.
HRESULT IDirect3DBaseTexture9::LevelDesc(UINT level, D3DSURFACE_DESC* outDesc, const char* caller) const
{
    if (outDesc == nullptr || level >= m_levels)
    {
        OutputDebugFormat("%s: no level %u of %u\n", caller, level, m_levels);
        return D3DERR_INVALIDCALL;
    }
    const CImage& image = m_images[level];
    *outDesc = D3DSURFACE_DESC{};
    outDesc->Format = m_format;
    outDesc->Type = D3DRTYPE_SURFACE;
    outDesc->Usage = m_usage;
    outDesc->Pool = m_pool;
    outDesc->Width = image.width;
    outDesc->Height = image.height;
    return D3D_OK;
}

IDirect3DTexture9::IDirect3DTexture9(CDeviceBase* device, UINT width, UINT height, UINT levels, DWORD usage,
    D3DFORMAT format, D3DPOOL pool)
    : IDirect3DBaseTexture9(device, D3DRTYPE_TEXTURE, width, height, 1, levels, usage, format, pool)
{
}

HRESULT IDirect3DTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* outDesc)
{
    return LevelDesc(level, outDesc, "IDirect3DTexture9::GetLevelDesc");
}

// On success the caller owns a reference, counted on the texture. For a level that does not exist
// the output is null.
HRESULT IDirect3DTexture9::GetSurfaceLevel(UINT level, IDirect3DSurface9** outSurface)
{
    if (outSurface == nullptr)
        return D3DERR_INVALIDCALL;
    *outSurface = LevelSurface(0, level);
    if (*outSurface == nullptr)
    {
        OutputDebugFormat("IDirect3DTexture9::GetSurfaceLevel: no level %u of %u\n", level, GetLevelCount());
        return D3DERR_INVALIDCALL;
    }
    (*outSurface)->AddRef();
    return D3D_OK;
}

// The output is cleared before the lock is tried, so a lock that LockLevel refuses leaves a null
// address and a pitch of 0.
HRESULT IDirect3DTexture9::LockRect(UINT level, D3DLOCKED_RECT* outLocked, const RECT* rect, DWORD flags)
{
    if (outLocked == nullptr || !RectIsValid(rect))
        return D3DERR_INVALIDCALL;
    *outLocked = D3DLOCKED_RECT{};
    const D3DBOX box = rect != nullptr ? BoxOfRect(rect) : D3DBOX{};
    return LockLevel(0, level, rect != nullptr ? &box : nullptr, flags, &outLocked->pBits, &outLocked->Pitch,
        nullptr, "IDirect3DTexture9::LockRect");
}

HRESULT IDirect3DTexture9::UnlockRect(UINT level)
{
    return UnlockLevel(0, level, "IDirect3DTexture9::UnlockRect");
}

IDirect3DCubeTexture9::IDirect3DCubeTexture9(
    CDeviceBase* device, UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : IDirect3DBaseTexture9(device, D3DRTYPE_CUBETEXTURE, edge, edge, 1, levels, usage, format, pool)
{
}

HRESULT IDirect3DCubeTexture9::GetLevelDesc(UINT level, D3DSURFACE_DESC* outDesc)
{
    return LevelDesc(level, outDesc, "IDirect3DCubeTexture9::GetLevelDesc");
}

// The face's value is used directly as the face index; LockLevel refuses values outside the six
// faces.
HRESULT IDirect3DCubeTexture9::LockRect(
    D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* outLocked, const RECT* rect, DWORD flags)
{
    if (outLocked == nullptr || !RectIsValid(rect))
        return D3DERR_INVALIDCALL;
    *outLocked = D3DLOCKED_RECT{};
    const D3DBOX box = rect != nullptr ? BoxOfRect(rect) : D3DBOX{};
    return LockLevel(face, level, rect != nullptr ? &box : nullptr, flags, &outLocked->pBits, &outLocked->Pitch,
        nullptr, "IDirect3DCubeTexture9::LockRect");
}

HRESULT IDirect3DCubeTexture9::UnlockRect(D3DCUBEMAP_FACES face, UINT level)
{
    return UnlockLevel(face, level, "IDirect3DCubeTexture9::UnlockRect");
}

IDirect3DVolumeTexture9::IDirect3DVolumeTexture9(CDeviceBase* device, UINT width, UINT height, UINT depth,
    UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : IDirect3DBaseTexture9(device, D3DRTYPE_VOLUMETEXTURE, width, height, depth, levels, usage, format, pool)
{
}

// The box is unsigned, so it needs no sign test and goes straight to LockLevel, null for the whole
// level.
HRESULT IDirect3DVolumeTexture9::LockBox(UINT level, D3DLOCKED_BOX* outLocked, const D3DBOX* box, DWORD flags)
{
    if (outLocked == nullptr)
        return D3DERR_INVALIDCALL;
    *outLocked = D3DLOCKED_BOX{};
    return LockLevel(0, level, box, flags, &outLocked->pBits, &outLocked->RowPitch, &outLocked->SlicePitch,
        "IDirect3DVolumeTexture9::LockBox");
}

HRESULT IDirect3DVolumeTexture9::UnlockBox(UINT level)
{
    return UnlockLevel(0, level, "IDirect3DVolumeTexture9::UnlockBox");
}

CBufferResource::CBufferResource(CDeviceBase* device, UINT length, DWORD usage, D3DPOOL pool)
    : CResource(device), m_bytes(length, 0), m_usage(usage), m_pool(pool)
{
}

// The flags are ignored and nothing is read back from the GPU: the host bytes are what the caller
// gets.
HRESULT CBufferResource::Lock(UINT offset, UINT size, void** outData, DWORD)
{
    if (outData == nullptr)
        return D3DERR_INVALIDCALL;
    *outData = nullptr;
    const UINT length = Length();
    // Size 0 means the rest of the buffer: at offset 40 of 100 bytes it becomes 60.
    if (size == 0 && offset <= length)
        size = length - offset;
    // The offset is tested first, so length - offset cannot wrap, and the form avoids offset +
    // size, which could overflow.
    if (m_locked || offset > length || size > length - offset)
    {
        OutputDebugFormat("Lock: %u bytes at %u of a buffer of %u bytes%s\n", size, offset, length,
            m_locked ? " (already locked)" : "");
        return D3DERR_INVALIDCALL;
    }
    // The range is kept for Unlock, which uploads just these bytes. One lock at a time is allowed,
    // so one range is enough.
    m_locked = true;
    m_lockOffset = offset;
    m_lockSize = size;
    *outData = m_bytes.data() + offset;
    return D3D_OK;
}

HRESULT CBufferResource::Unlock()
{
    if (!m_locked)
    {
        OutputDebugFormat("Unlock: the buffer is not locked\n");
        return D3DERR_INVALIDCALL;
    }
    m_locked = false;
    if (IGpuObject* gpu = GetGpu())
        gpu->UploadBytes(m_lockOffset, m_lockSize, m_bytes.data() + m_lockOffset);
    return D3D_OK;
}

IDirect3DVertexBuffer9::IDirect3DVertexBuffer9(CDeviceBase* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : CBufferResource(device, length, usage, pool), m_fvf(fvf)
{
}

IDirect3DIndexBuffer9::IDirect3DIndexBuffer9(
    CDeviceBase* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : CBufferResource(device, length, usage, pool), m_format(format)
{
}

IDirect3DVertexDeclaration9::IDirect3DVertexDeclaration9(CDeviceBase* device, std::vector<D3DVERTEXELEMENT9> elements)
    : CResource(device), m_elements(std::move(elements))
{
}
}
