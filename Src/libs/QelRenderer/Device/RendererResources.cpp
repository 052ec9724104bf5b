// Src/libs/QelRenderer/Device/RendererResources.cpp
#include <algorithm>
#include <cstring>
#include <vector>

#include "Common/DebugOutput.h"
#include "Platform/D3D9/D3DX9.h"
#include "QelRenderer/Device/DeviceTables.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Device/VertexDeclarationCache.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"

namespace QelRenderer
{
using namespace D3D9;

namespace
{
// What a buffer's usage bits boil down to. Creation, locking and unlocking all switch on it, so a
// new kind has to be handled in the three of them. It also decides what m_deviceObject points at:
// a D3D9 object or, for SystemMemory, a plain block of memory.
enum class BufferKind
{
    None,
    Vertex,
    SystemMemory,
    Index,
    Index16,
    Cube,
    Offscreen,
    Texture2D,
    Volume,
};

// The texture family is looked at before 0x400, which textures stored raw also carry.
BufferKind KindOf(std::uint32_t usage)
{
    // The order of the tests settles mixed bits: a buffer with both the vertex and the index bit
    // is a Vertex, one with the system-memory and index bits is SystemMemory.
    if ((usage & BufferReference::USAGE_VERTEX) != 0)
        return BufferKind::Vertex;
    if ((usage & Renderer::USAGE_SYSTEM_MEMORY) != 0)
        return BufferKind::SystemMemory;
    if ((usage & BufferReference::USAGE_INDEX) != 0)
        return BufferKind::Index;
    if ((usage & BufferReference::USAGE_TEXTURE) != 0)
    {
        // Within the texture family cube and offscreen win over the 2D and volume bits; a texture
        // bit with none of these four names no object and yields None.
        if ((usage & Renderer::USAGE_CUBE) != 0)
            return BufferKind::Cube;
        if ((usage & Renderer::USAGE_OFFSCREEN) != 0)
            return BufferKind::Offscreen;
        if ((usage & BufferReference::USAGE_TEXTURE_2D) != 0)
            return BufferKind::Texture2D;
        if ((usage & BufferReference::USAGE_TEXTURE_VOLUME) != 0)
            return BufferKind::Volume;
        return BufferKind::None;
    }
    if ((usage & Renderer::USAGE_INDEX16) != 0)
        return BufferKind::Index16;
    return BufferKind::None;
}

bool IsTextureKind(BufferKind kind)
{
    return kind == BufferKind::Cube || kind == BufferKind::Offscreen || kind == BufferKind::Texture2D ||
           kind == BufferKind::Volume;
}

// What a system-memory block holds before its payload.
struct SystemBlock
{
    // Kept so that ReleaseDeviceObject can return the block to the chunk it came from.
    BufferChunk* chunk;
    BufferReference* buffer;
};
// The payload starts at a fixed SYSTEM_MEMORY_HEADER bytes into the block, so a larger struct
// would run into it.
static_assert(sizeof(SystemBlock) <= Renderer::SYSTEM_MEMORY_HEADER);

std::uint8_t* SystemPayload(void* block)
{
    return static_cast<std::uint8_t*>(block) + Renderer::SYSTEM_MEMORY_HEADER;
}

// m_deviceObject is an untyped pointer that was stored as IUnknown, so it has to be read back as
// IUnknown before a cast to the real interface. Not for SystemMemory buffers, whose pointer is a
// SystemBlock.
IUnknown* ObjectOf(const BufferReference* buffer)
{
    return static_cast<IUnknown*>(buffer->m_deviceObject);
}

template <typename T>
T* ObjectAs(const BufferReference* buffer)
{
    return static_cast<T*>(ObjectOf(buffer));
}

// Sizes of one mip level of a texture buffer, in texels and in bytes of its packed rows of blocks.
struct LevelShape
{
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::uint32_t depth = 1;
    std::uint32_t block = 1;
    std::uint32_t bits = 0;

    // Rounds up to whole blocks. With block 4 and bits 4, 10 texels give (10 + 3) / 4 = 3 blocks
    // of 8 bytes, so 24; with block 1 and bits 32 they give 40. A single texel still takes a full
    // block. The product is taken in 64 bits so that large sizes don't wrap.
    std::uint64_t RowBytes(std::uint32_t texels) const
    {
        const std::uint32_t blocks = (std::max(texels, block) + block - 1) / block;
        return std::uint64_t(blocks) * block * block * bits / 8;
    }
    // Counts rows of blocks, not of texels: height 10 with block 4 is 3 rows.
    std::uint32_t Rows(std::uint32_t texels) const { return (std::max(texels, block) + block - 1) / block; }
    std::uint64_t SliceBytes() const { return RowBytes(width) * Rows(height); }
    std::uint64_t Bytes() const { return SliceBytes() * depth; }
};

// Halves each side per level, never below 1: a 256x64 buffer at level 7 is 256 >> 7 = 2 wide, and
// 64 >> 7 = 0 is raised to 1 high. Depth shrinks only for volumes, with m_words[0] as the depth of
// level 0. From level 32 on the sides are 1, as shifting a 32-bit value that far is undefined.
LevelShape ShapeOf(const BufferReference& buffer, std::uint32_t level, bool volume)
{
    LevelShape shape;
    const std::int32_t code = BufferFormatCode(&buffer);
    shape.block = GetFormatBlockSize(code);
    shape.bits = GetFormatBitsPerElement(code);
    shape.width = level < 32 ? std::max<std::uint32_t>(1, buffer.m_width >> level) : 1;
    shape.height = level < 32 ? std::max<std::uint32_t>(1, buffer.m_height >> level) : 1;
    shape.depth = volume && level < 32 ? std::max<std::uint32_t>(1, std::uint32_t(buffer.m_words[0]) >> level) : 1;
    return shape;
}

// Faces 1 to 5 map straight to the D3D enum; 0 and anything out of range become the positive X
// face.
D3DCUBEMAP_FACES CubeFace(std::uint32_t face)
{
    return face >= 1 && face <= 5 ? static_cast<D3DCUBEMAP_FACES>(face) : D3DCUBEMAP_FACE_POSITIVE_X;
}
}

// Gives null for an offscreen surface as well, since that is no texture and can't be bound as one.
// The pointer is borrowed: no reference is added.
IDirect3DBaseTexture9* Renderer::TextureObject(BufferReference* buffer) const
{
    if (buffer == nullptr || buffer->m_deviceObject == nullptr)
        return nullptr;
    const BufferKind kind = KindOf(buffer->m_usage);
    if (kind == BufferKind::Texture2D || kind == BufferKind::Cube || kind == BufferKind::Volume)
        return ObjectAs<IDirect3DBaseTexture9>(buffer);
    return nullptr;
}

// Hands the caller a reference to release in both cases: GetSurfaceLevel adds one itself, and the
// offscreen surface gets an AddRef to match. Cube, volume and non-texture kinds give null.
IDirect3DSurface9* Renderer::LevelZeroSurface(BufferReference* buffer) const
{
    if (buffer == nullptr || buffer->m_deviceObject == nullptr)
        return nullptr;
    switch (KindOf(buffer->m_usage))
    {
    case BufferKind::Texture2D:
    {
        IDirect3DSurface9* surface = nullptr;
        if (FAILED(ObjectAs<IDirect3DTexture9>(buffer)->GetSurfaceLevel(0, &surface)))
            return nullptr;
        return surface;
    }
    case BufferKind::Offscreen:
    {
        IDirect3DSurface9* surface = ObjectAs<IDirect3DSurface9>(buffer);
        surface->AddRef();
        return surface;
    }
    default:
        return nullptr;
    }
}

// Makes the device object on demand and returns true at once if there is one already, so callers
// can use it as a plain check. On false m_deviceObject stays null. System memory starts zeroed;
// the content of other kinds has to come from an update, a lock or drawing.
bool Renderer::CreateDeviceObject(BufferReference* buffer)
{
    if (buffer == nullptr)
        return false;
    if (buffer->m_deviceObject != nullptr)
        return true;
    if (m_device == nullptr)
        return false;
    DWORD usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    if (!GetDynamicUsage(buffer->m_dynamic, &usage, &pool))
    {
        Common::DebugPrint("CreateDeviceObject: no device usage for dynamic value %d\n", buffer->m_dynamic);
        return false;
    }
    const BufferKind kind = KindOf(buffer->m_usage);
    const UINT levels = buffer->m_words[1];
    IUnknown* object = nullptr;
    HRESULT result = D3DERR_INVALIDCALL;
    bool systemMemory = false;
    switch (kind)
    {
    case BufferKind::Vertex:
    {
        IDirect3DVertexBuffer9* vertices = nullptr;
        result = m_device->CreateVertexBuffer(buffer->m_byteSize, pool == D3DPOOL_DEFAULT ? usage | D3DUSAGE_WRITEONLY
                                                                                            : usage,
                                              0, pool, &vertices, nullptr);
        object = vertices;
        break;
    }
    case BufferKind::SystemMemory:
    {
        systemMemory = true;
        BufferChunk* chunk = nullptr;
        // Testing against the chunk size less the header keeps the sum from wrapping for a byte
        // size near the 32-bit limit, and refuses what does not fit one chunk.
        void* block = buffer->m_byteSize <= BufferChunkAllocator::SYSTEM_MEMORY_CHUNK - SYSTEM_MEMORY_HEADER
                          ? m_systemChunks.Alloc(buffer->m_byteSize + SYSTEM_MEMORY_HEADER, &chunk)
                          : nullptr;
        if (block == nullptr)
        {
            Common::DebugPrint("CreateDeviceObject: no system-memory block of %u bytes\n", buffer->m_byteSize);
            return false;
        }
        *static_cast<SystemBlock*>(block) = SystemBlock{chunk, buffer};
        // Parameter records live here, and a record no modifier writes is still handed to the shader: it reads
        // zero, not what the chunk held before.
        std::memset(SystemPayload(block), 0, buffer->m_byteSize);
        // Returns here because the steps after the switch are for D3D objects: a device reset does
        // not touch this memory, so the buffer never enters m_defaultPool.
        buffer->m_deviceObject = block;
        return true;
    }
    case BufferKind::Index:
    case BufferKind::Index16:
    {
        // 32-bit indices need the Index kind and a stride of 4; Index16, or Index with another
        // stride, gets 16-bit ones.
        const D3DFORMAT format =
            kind == BufferKind::Index && buffer->GetStride() == 4 ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
        IDirect3DIndexBuffer9* indices = nullptr;
        result = m_device->CreateIndexBuffer(buffer->m_byteSize,
                                             pool == D3DPOOL_DEFAULT ? usage | D3DUSAGE_WRITEONLY : usage, format, pool,
                                             &indices, nullptr);
        object = indices;
        break;
    }
    case BufferKind::Cube:
    case BufferKind::Offscreen:
    case BufferKind::Texture2D:
    case BufferKind::Volume:
    {
        D3DFORMAT format = D3DFMT_UNKNOWN;
        if (!GetTextureFormat(BufferFormatCode(buffer), &format))
        {
            Common::DebugPrint("CreateDeviceObject: format %d is no texture format\n", BufferFormatCode(buffer));
            return false;
        }
        // D3D9 creates a depth-stencil texture only with this usage, so it replaces the one from
        // the dynamic value.
        if (format == D3DFMT_D24S8)
            usage = D3DUSAGE_DEPTHSTENCIL;
        if (kind == BufferKind::Cube)
        {
            IDirect3DCubeTexture9* cube = nullptr;
            result = m_device->CreateCubeTexture(buffer->m_width, levels, usage, format, pool, &cube, nullptr);
            object = cube;
        }
        else if (kind == BufferKind::Offscreen)
        {
            // Set in the variable and not just in the call, because the test of pool at the end
            // decides from it whether to track the buffer.
            pool = D3DPOOL_DEFAULT;
            IDirect3DSurface9* surface = nullptr;
            result = m_device->CreateOffscreenPlainSurface(buffer->m_width, buffer->m_height, format, pool, &surface,
                                                           nullptr);
            object = surface;
        }
        else if (kind == BufferKind::Texture2D)
        {
            IDirect3DTexture9* texture = nullptr;
            result = m_device->CreateTexture(buffer->m_width, buffer->m_height, levels, usage, format, pool, &texture,
                                             nullptr);
            object = texture;
        }
        else
        {
            IDirect3DVolumeTexture9* volume = nullptr;
            result = m_device->CreateVolumeTexture(buffer->m_width, buffer->m_height, buffer->m_words[0], levels,
                                                   usage, format, pool, &volume, nullptr);
            object = volume;
        }
        break;
    }
    case BufferKind::None:
        Common::DebugPrint("CreateDeviceObject: usage 0x%x names no device object\n", buffer->m_usage);
        return false;
    }
    if (FAILED(result) || object == nullptr)
    {
        Common::DebugPrint("CreateDeviceObject: the device refused a buffer of usage 0x%x, %u bytes, %ux%u (0x%08x)\n",
                           buffer->m_usage, buffer->m_byteSize, buffer->m_width, buffer->m_height,
                           static_cast<unsigned>(result));
        return false;
    }
    buffer->m_deviceObject = object;
    // A render target is drawn to, not uploaded, so it counts as ready from the start.
    if (buffer->m_dynamic == 2)
        buffer->m_state = BufferReference::STATE_READY;
    // D3D9 refuses a device reset while default-pool objects are alive, so they are listed for
    // release beforehand.
    if (pool == D3DPOOL_DEFAULT && !systemMemory)
        m_defaultPool.Add(buffer);
    return true;
}

// Drops the object and marks the content as released. True means that no other reference is left,
// though system memory and render targets return true regardless. The entry in m_defaultPool
// stays, so a single buffer listed there goes through ReleaseDefaultPoolObject instead.
bool Renderer::ReleaseDeviceObject(BufferReference* buffer)
{
    if (buffer == nullptr || buffer->m_deviceObject == nullptr)
        return true;
    // Unbinds everything first: the device keeps references to bound streams, indices and
    // textures, which would hold the count returned by Release above zero.
    if (m_device != nullptr)
        ResetDeviceState(true, true);
    const bool renderTarget = buffer->m_dynamic == 2;
    const bool systemMemory = KindOf(buffer->m_usage) == BufferKind::SystemMemory;
    ULONG remaining = 0;
    if (systemMemory)
        m_systemChunks.Free(static_cast<SystemBlock*>(buffer->m_deviceObject)->chunk);
    else
        remaining = ObjectOf(buffer)->Release();
    buffer->m_deviceObject = nullptr;
    // A render target keeps its state, as there is no upload to wait for when it is made again.
    if (!renderTarget)
        buffer->m_state = STATE_RELEASED;
    return remaining == 0 || systemMemory || renderTarget;
}

void Renderer::ReleaseDefaultPoolObject(BufferReference* buffer)
{
    ReleaseDeviceObject(buffer);
    for (std::uint32_t i = 0; i < m_defaultPool.Count(); ++i)
    {
        if (m_defaultPool[i] == buffer)
        {
            // The swap puts another entry at i, so the order of the list is not kept and the loop
            // ends here instead of going on with i + 1.
            m_defaultPool.RemoveAtSwap(i);
            break;
        }
    }
}

// Order matters: the device object goes while the buffer record still exists, and the cursor
// pointer is cleared before the record is freed so that it can't dangle.
void Renderer::DestroyBuffer(BufferReference* buffer)
{
    if (buffer == nullptr)
        return;
    ReleaseDefaultPoolObject(buffer);
    if (m_cursorTexture == buffer)
        m_cursorTexture = nullptr;
    FreeBufferReference(buffer);
}

// Gives one view of the memory of every kind. offsetOrLevel is a byte offset for vertex, index and
// system-memory buffers and a mip level for cube, 2D and volume textures; size counts only for
// vertex and index buffers, face only for cubes. On false, out is empty and no unlock is due; on
// true, UnlockBuffer must follow with the same level and face.
bool Renderer::LockBuffer(BufferReference* buffer, std::uint32_t offsetOrLevel, std::uint32_t size,
                          std::uint32_t face, const TextureRegion* region, bool read, bool noOverwrite,
                          LockedBuffer* out)
{
    *out = LockedBuffer{};
    if (buffer == nullptr || buffer->m_deviceObject == nullptr)
        return false;
    const BufferKind kind = KindOf(buffer->m_usage);
    DWORD flags = 0;
    // Discard lets the driver hand out fresh memory, so the caller has to write everything it
    // needs again; no-overwrite is a promise to leave alone what the GPU may still be reading.
    if (buffer->m_dynamic == 1)
        flags = noOverwrite ? D3DLOCK_NOOVERWRITE : D3DLOCK_DISCARD;
    if (read)
        flags = D3DLOCK_READONLY;
    RECT rect{};
    const RECT* rectPointer = nullptr;
    if (region != nullptr && !region->IsWhole())
    {
        // RECT holds right and bottom edges, not sizes: x 16 with width 32 gives 16 to 48.
        rect = RECT{static_cast<LONG>(region->x), static_cast<LONG>(region->y),
                    static_cast<LONG>(region->x + region->width), static_cast<LONG>(region->y + region->height)};
        rectPointer = &rect;
    }
    HRESULT result = D3DERR_INVALIDCALL;
    D3DLOCKED_RECT locked;
    switch (kind)
    {
    case BufferKind::Vertex:
    case BufferKind::Index:
    case BufferKind::Index16:
    {
        void* data = nullptr;
        auto* resource = static_cast<CBufferResource*>(static_cast<CResource*>(ObjectOf(buffer)));
        result = resource->Lock(offsetOrLevel, size, &data, flags);
        out->data = static_cast<std::uint8_t*>(data);
        break;
    }
    case BufferKind::SystemMemory:
        if (std::uint64_t(offsetOrLevel) > buffer->m_byteSize)
            return false;
        out->data = SystemPayload(buffer->m_deviceObject) + offsetOrLevel;
        return true;
    case BufferKind::Cube:
        result = ObjectAs<IDirect3DCubeTexture9>(buffer)->LockRect(CubeFace(face), offsetOrLevel, &locked,
                                                                   rectPointer, 0);
        out->data = static_cast<std::uint8_t*>(locked.pBits);
        out->rowPitch = locked.Pitch;
        break;
    case BufferKind::Offscreen:
        result = ObjectAs<IDirect3DSurface9>(buffer)->LockRect(&locked, rectPointer, 0);
        out->data = static_cast<std::uint8_t*>(locked.pBits);
        out->rowPitch = locked.Pitch;
        break;
    case BufferKind::Texture2D:
        result = ObjectAs<IDirect3DTexture9>(buffer)->LockRect(offsetOrLevel, &locked, rectPointer, 0);
        out->data = static_cast<std::uint8_t*>(locked.pBits);
        out->rowPitch = locked.Pitch;
        break;
    case BufferKind::Volume:
    {
        D3DLOCKED_BOX box;
        // The whole box is locked, so the start of the region is worked out below; with LockRect
        // the device does that from the rectangle.
        result = ObjectAs<IDirect3DVolumeTexture9>(buffer)->LockBox(offsetOrLevel, &box, nullptr, 0);
        if (SUCCEEDED(result) && box.pBits != nullptr)
        {
            // Rows of the format's blocks (4x4 for DXT, single texels otherwise) from the sub-box's first texel.
            const LevelShape shape = ShapeOf(*buffer, offsetOrLevel, true);
            const std::uint32_t x = region != nullptr ? region->x : 0;
            const std::uint32_t y = region != nullptr ? region->y : 0;
            const std::uint32_t z = region != nullptr ? region->z : 0;
            // Block 4 and bits 8 give 4 x 4 x 8 / 8 = 16 bytes per block; x = 8 then starts 2
            // blocks or 32 bytes into the row, and y = 8 two row pitches down.
            const std::size_t blockBytes = std::size_t(shape.block) * shape.block * shape.bits / 8;
            out->data = static_cast<std::uint8_t*>(box.pBits) + std::size_t(z) * box.SlicePitch +
                        (x / shape.block) * blockBytes + std::size_t(y / shape.block) * box.RowPitch;
        }
        out->rowPitch = box.RowPitch;
        out->slicePitch = box.SlicePitch;
        break;
    }
    case BufferKind::None:
        return false;
    }
    if (FAILED(result) || out->data == nullptr)
    {
        *out = LockedBuffer{};
        return false;
    }
    return true;
}

// Level and face must be those of the lock. A buffer without a device object is skipped, and
// system memory needs no unlock since LockBuffer only computed a pointer.
void Renderer::UnlockBuffer(BufferReference* buffer, std::uint32_t level, std::uint32_t face)
{
    if (buffer == nullptr || buffer->m_deviceObject == nullptr)
        return;
    switch (KindOf(buffer->m_usage))
    {
    case BufferKind::Vertex:
    case BufferKind::Index:
    case BufferKind::Index16:
        static_cast<CBufferResource*>(static_cast<CResource*>(ObjectOf(buffer)))->Unlock();
        break;
    case BufferKind::Cube:
        ObjectAs<IDirect3DCubeTexture9>(buffer)->UnlockRect(CubeFace(face), level);
        break;
    case BufferKind::Offscreen:
        ObjectAs<IDirect3DSurface9>(buffer)->UnlockRect();
        break;
    case BufferKind::Texture2D:
        ObjectAs<IDirect3DTexture9>(buffer)->UnlockRect(level);
        break;
    case BufferKind::Volume:
        ObjectAs<IDirect3DVolumeTexture9>(buffer)->UnlockBox(level);
        break;
    case BufferKind::SystemMemory:
    case BufferKind::None:
        break;
    }
}

// Sizes in an update come from files: the range or region must lie in the buffer or level, and the payload must
// hold what a partial update reads.
bool Renderer::UpdateFits(const BufferUpdate& update) const
{
    const BufferReference& buffer = *update.buffer;
    const BufferKind kind = KindOf(buffer.m_usage);
    // Tested first, since the casts to unsigned below would turn a negative value into a huge one.
    if (update.offset < 0 || update.size < 0)
        return false;
    if (!IsTextureKind(kind))
        return std::uint64_t(update.offset) + std::uint64_t(update.size) <= buffer.m_byteSize;
    const LevelShape shape = ShapeOf(buffer, update.level, kind == BufferKind::Volume);
    if (shape.bits == 0)
        return false;
    const TextureRegion& region = update.region;
    if (region.IsWhole())
        return std::uint64_t(update.offset) + std::uint64_t(update.size) <= shape.Bytes();
    const std::uint32_t depth = std::max<std::uint32_t>(1, region.depth);
    // 64-bit sums keep a huge x plus width from wrapping to a small number that would pass.
    if (std::uint64_t(region.x) + region.width > shape.width || std::uint64_t(region.y) + region.height > shape.height)
        return false;
    if (kind == BufferKind::Volume && std::uint64_t(region.z) + depth > shape.depth)
        return false;
    // A 10x10 region with block 4 and bits 4 needs 24 bytes by 3 rows, so 72 bytes per slice.
    const std::uint64_t needed = shape.RowBytes(region.width) * shape.Rows(region.height) * depth;
    return needed <= std::uint64_t(update.size);
}

// Takes the update through size check, device object, lock, copy and unlock. The update is freed
// on success only: after true the caller's pointer is dead, after false the update still belongs
// to the caller.
bool Renderer::ApplyBufferUpdate(BufferUpdate* update, bool ready)
{
    if (update == nullptr || update->buffer == nullptr)
        return false;
    BufferReference* buffer = update->buffer;
    if (!UpdateFits(*update))
    {
        Common::DebugPrint("ApplyBufferUpdate: an update of %d bytes at %d (region %ux%u at %u,%u, level %u) does not "
                           "fit a buffer of %u bytes, %ux%u; refused\n",
                           update->size, update->offset, update->region.width, update->region.height, update->region.x,
                           update->region.y, update->level, buffer->m_byteSize, buffer->m_width, buffer->m_height);
        return false;
    }
    if (!CreateDeviceObject(buffer))
        return false;
    const BufferKind kind = KindOf(buffer->m_usage);
    const bool texture = IsTextureKind(kind);
    const bool whole = update->region.IsWhole();
    // Textures lock a level and add the offset on copying; other kinds lock at the offset itself,
    // so their copy starts at locked.data.
    const std::uint32_t lockAt = texture ? update->level : static_cast<std::uint32_t>(update->offset);
    LockedBuffer locked;
    if (!LockBuffer(buffer, lockAt, texture ? 0 : static_cast<std::uint32_t>(update->size), update->face,
                    whole ? nullptr : &update->region, false, false, &locked))
    {
        Common::DebugPrint("ApplyBufferUpdate: the buffer of usage 0x%x could not be locked\n", buffer->m_usage);
        return false;
    }
    if (!texture)
    {
        std::memcpy(locked.data, update->data, static_cast<std::size_t>(update->size));
    }
    else
    {
        const LevelShape shape = ShapeOf(*buffer, update->level, kind == BufferKind::Volume);
        const std::uint64_t packedRow = shape.RowBytes(shape.width);
        std::uint32_t width = update->region.width;
        std::uint32_t height = update->region.height;
        std::uint32_t depth = std::max<std::uint32_t>(1, update->region.depth);
        bool onePiece = false;
        if (whole)
        {
            // One copy will do only if the device's rows have no padding. 10 texels at 32 bits
            // pack to 40 bytes; with a pitch of 64 the rows have to be placed singly.
            onePiece = locked.rowPitch == 0 || std::uint64_t(locked.rowPitch) == packedRow;
            width = shape.width;
            height = shape.height;
            depth = shape.depth;
        }
        const std::uint64_t row = shape.RowBytes(width);
        const std::uint32_t rows = shape.Rows(height);
        // For a whole level, passing this also means offset 0: UpdateFits holds offset plus size
        // to the level's bytes, and here size alone must reach them. That is why the row-wise copy
        // below has no use for the offset.
        if (!onePiece && std::uint64_t(update->size) < row * rows * depth)
        {
            // A whole level that must go row by row needs the level's every byte.
            UnlockBuffer(buffer, update->level, update->face);
            Common::DebugPrint("ApplyBufferUpdate: %d bytes are short of a whole level; refused\n", update->size);
            return false;
        }
        if (onePiece)
        {
            std::memcpy(locked.data + update->offset, update->data, static_cast<std::size_t>(update->size));
        }
        else
        {
            const std::uint8_t* source = update->data;
            for (std::uint32_t slice = 0; slice < depth; ++slice)
            {
                std::uint8_t* destination = locked.data + std::size_t(slice) * locked.slicePitch;
                // A pitch equal to the row means the slice has no gaps, so its rows go in one
                // copy.
                if (std::uint64_t(locked.rowPitch) == row)
                {
                    std::memcpy(destination, source, row * rows);
                    source += row * rows;
                    continue;
                }
                for (std::uint32_t r = 0; r < rows; ++r)
                {
                    std::memcpy(destination + std::size_t(r) * locked.rowPitch, source, row);
                    source += row;
                }
            }
        }
    }
    UnlockBuffer(buffer, update->level, update->face);
    buffer->m_state = ready ? std::uint32_t(STATE_UPDATED_READY) : std::uint32_t(BufferReference::STATE_UPDATED);
    FreeBufferUpdate(update);
    return true;
}

// Copies buffer content into update->data and leaves the update with the caller, unlike
// ApplyBufferUpdate. A 2D render target can't be locked directly and goes through a system-memory
// surface; the rest use LockBuffer. Without a device object the data is zeroed and false returned.
bool Renderer::ReadBackBuffer(BufferUpdate* update)
{
    if (update == nullptr || update->buffer == nullptr || update->size < 0)
        return false;
    BufferReference* buffer = update->buffer;
    if (buffer->m_deviceObject == nullptr)
    {
        std::memset(update->data, 0, static_cast<std::size_t>(update->size));
        return false;
    }
    const BufferKind kind = KindOf(buffer->m_usage);
    const std::uint32_t bytesPerTexel = GetFormatBitsPerElement(BufferFormatCode(buffer)) / 8;
    if (buffer->m_dynamic == 2 && kind == BufferKind::Texture2D)
    {
        // LevelZeroSurface gives a reference of its own, released at the end of this branch.
        IDirect3DSurface9* level = LevelZeroSurface(buffer);
        if (level == nullptr)
            return false;
        D3DSURFACE_DESC desc;
        level->GetDesc(&desc);
        const TextureRegion& region = update->region;
        const RECT rect = region.IsWhole()
                              ? RECT{0, 0, static_cast<LONG>(desc.Width), static_cast<LONG>(desc.Height)}
                              : RECT{static_cast<LONG>(region.x), static_cast<LONG>(region.y),
                                     static_cast<LONG>(region.x + region.width),
                                     static_cast<LONG>(region.y + region.height)};
        const UINT width = static_cast<UINT>(rect.right - rect.left);
        const UINT height = static_cast<UINT>(rect.bottom - rect.top);
        IDirect3DSurface9* copy = nullptr;
        IDirect3DSurface9* system = nullptr;
        bool read = false;
        // Each step runs only if the one before it worked. The region is first copied to a render
        // target of just its size, because GetRenderTargetData takes no rectangle, needs source
        // and destination to match in size and format, and accepts no multisampled source.
        if (SUCCEEDED(m_device->CreateRenderTarget(width, height, desc.Format, D3DMULTISAMPLE_NONE, 0, 0, &copy,
                                                   nullptr)) &&
            SUCCEEDED(m_device->StretchRect(level, &rect, copy, nullptr, D3DTEXF_NONE)) &&
            SUCCEEDED(m_device->CreateOffscreenPlainSurface(width, height, desc.Format, D3DPOOL_SYSTEMMEM, &system,
                                                            nullptr)) &&
            SUCCEEDED(m_device->GetRenderTargetData(copy, system)))
        {
            D3DLOCKED_RECT locked;
            if (SUCCEEDED(system->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            {
                const std::size_t row = std::size_t(width) * bytesPerTexel;
                // Limits the copy to what data can hold: 64 texels of 4 bytes make rows of 256, so
                // a size of 4096 takes 16 rows at most. Formats under 8 bits per element give row
                // 0 and so no rows.
                const std::size_t rows = row != 0 ? std::min<std::size_t>(height, update->size / row) : 0;
                for (std::size_t r = 0; r < rows; ++r)
                    std::memcpy(update->data + r * row, static_cast<const std::uint8_t*>(locked.pBits) +
                                                            r * locked.Pitch, row);
                system->UnlockRect();
                read = true;
            }
        }
        if (system != nullptr)
            system->Release();
        if (copy != nullptr)
            copy->Release();
        level->Release();
        return read;
    }
    const bool texture = IsTextureKind(kind);
    const bool part = texture && !update->region.IsWhole();
    if (!UpdateFits(*update))
    {
        Common::DebugPrint("ReadBackBuffer: %d bytes at %d pass the buffer or level; refused\n", update->size,
                           update->offset);
        return false;
    }
    LockedBuffer locked;
    const std::uint32_t lockAt = texture ? update->level : static_cast<std::uint32_t>(update->offset);
    if (!LockBuffer(buffer, lockAt, texture ? 0 : static_cast<std::uint32_t>(update->size), update->face,
                    &update->region, true, false, &locked))
        return false;
    if (part)
    {
        // A part of a level is read row by row: its rows lie a pitch apart.
        const LevelShape shape = ShapeOf(*buffer, update->level, kind == BufferKind::Volume);
        const std::uint64_t row = shape.RowBytes(update->region.width);
        const std::uint32_t rows = shape.Rows(update->region.height);
        const std::uint64_t pitch = locked.rowPitch != 0 ? std::uint64_t(locked.rowPitch) : row;
        for (std::uint32_t r = 0; r < rows; ++r)
            std::memcpy(update->data + r * row, locked.data + r * pitch, row);
    }
    else
    {
        // For non-textures the offset already went into the lock; a texture's lock starts at the
        // level, so it is added here.
        std::memcpy(update->data, texture ? locked.data + update->offset : locked.data,
                    static_cast<std::size_t>(update->size));
    }
    UnlockBuffer(buffer, update->level, update->face);
    return true;
}

// Walks a tree of nodes, one step per stream layout and one for the instance layout, so that the
// same sequence leads to the same node and its cached declaration. If the node has none, the
// elements are built from the layouts and the result is stored there. The pointer returned is
// borrowed: no reference is added for the caller.
D3D9::IDirect3DVertexDeclaration9* Renderer::GetVertexDeclaration(std::span<BufferReference* const> streams,
                                                                  InputLayout* instanceLayout)
{
    if (m_device == nullptr || m_declarations == nullptr)
        return nullptr;
    DeclarationNode* node = m_declarations.get();
    for (BufferReference* stream : streams)
        node = node->Next(stream != nullptr ? stream->m_layout : nullptr);
    if (instanceLayout != nullptr)
        node = node->Instance(instanceLayout);
    // Layouts that can't be expressed are remembered as refused, so they are not built and logged
    // again; a refusal by the device is not remembered and is tried anew.
    if (node->declaration != nullptr || node->refused)
        return node->declaration;

    std::vector<D3DVERTEXELEMENT9> elements;
    elements.reserve(MAX_DECLARATION_ELEMENTS + 1);
    std::uint8_t usageIndices[D3DDECLUSAGE_COUNT] = {};
    auto emit = [&](InputLayout& layout, WORD stream) {
        layout.GetSizeBits();  // a layout whose record size is not yet known gets the summed size
        // Elements are taken as packed in layout order, so offsets are a running sum from 0 in
        // each stream.
        std::uint32_t offset = 0;
        for (std::uint32_t e = 0; e < layout.GetElementCount(); ++e)
        {
            const InputElementDesc& element = layout.GetElement(e);
            D3DDECLTYPE type = D3DDECLTYPE_UNUSED;
            std::uint32_t rows = 0;
            if (!GetDeclarationType(element.format, &type, &rows))
            {
                Common::DebugPrint("GetVertexDeclaration: layout %08x: element %.32s of format %d cannot feed a "
                                   "shader; no declaration\n",
                                   static_cast<unsigned>(layout.GetId()), element.name, element.format);
                return false;
            }
            const std::uint32_t items = element.arrayCount == 0 ? 1 : element.arrayCount;
            // Bytes per row of an item: 3 items of 512 bits in 4 rows give 1536 / 8 = 192 bytes,
            // divided by 12, so 16. That element yields 12 entries, each 16 bytes after the last.
            const std::uint32_t step = items * GetFormatBitsPerElement(element.format) / 8 / (items * rows);
            const D3DDECLUSAGE usage = GetDeclarationUsage(element.name);
            for (std::uint32_t item = 0; item < items; ++item)
            {
                for (std::uint32_t row = 0; row < rows; ++row)
                {
                    if (elements.size() == MAX_DECLARATION_ELEMENTS)
                    {
                        Common::DebugPrint("GetVertexDeclaration: layout %08x would pass %u elements; no "
                                           "declaration\n",
                                           static_cast<unsigned>(layout.GetId()), MAX_DECLARATION_ELEMENTS);
                        return false;
                    }
                    D3DVERTEXELEMENT9 out;
                    out.Stream = stream;
                    out.Offset = static_cast<WORD>(offset);
                    out.Type = type;
                    out.Method = D3DDECLMETHOD_DEFAULT;
                    out.Usage = usage;
                    // Counts up per usage across the vertex streams: two elements of one usage in
                    // stream 0 take 0 and 1, and the next in stream 1 takes 2.
                    out.UsageIndex = usageIndices[usage]++;
                    elements.push_back(out);
                    offset += step;
                }
            }
        }
        return true;
    };
    WORD streamNumber = 0;
    for (BufferReference* stream : streams)
    {
        // A skipped entry takes no stream number, while a vertex buffer without a layout takes one
        // but adds no elements. Whoever binds the streams has to number them the same way.
        if (stream == nullptr || (stream->m_usage & BufferReference::USAGE_VERTEX) == 0)
            continue;
        if (stream->m_layout != nullptr && !emit(*stream->m_layout, streamNumber))
        {
            node->refused = true;
            return nullptr;
        }
        ++streamNumber;
    }
    if (instanceLayout != nullptr)
    {
        // Instance data starts at usage index 3 of every usage.
        std::fill(std::begin(usageIndices), std::end(usageIndices), std::uint8_t(3));
        if (!emit(*instanceLayout, streamNumber))
        {
            node->refused = true;
            return nullptr;
        }
    }
    elements.push_back(D3DDECL_END);
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (FAILED(m_device->CreateVertexDeclaration(elements.data(), &declaration)))
    {
        Common::DebugPrint("GetVertexDeclaration: the device refused a declaration of %zu elements\n",
                           elements.size() - 1);
        return nullptr;
    }
    node->declaration = declaration;
    return declaration;
}

void Renderer::ReleaseDeclarations()
{
    if (m_declarations != nullptr)
        m_declarations->ReleaseDeclarations();
}

// Drops the device's own references to shaders, declaration, buffers and textures, which
// ReleaseDeviceObject needs for its count. What was bound has to be set again before the next
// draw.
void Renderer::ResetDeviceState(bool streams, bool textures)
{
    if (m_device == nullptr)
        return;
    if (streams)
    {
        // Setting an FVF code replaces the bound vertex declaration and so ends the device's hold
        // on it.
        m_device->SetFVF(D3DFVF_XYZ);
        m_device->SetVertexShader(nullptr);
        m_device->SetPixelShader(nullptr);
        for (UINT stream = 0; stream < 16; ++stream)
            m_device->SetStreamSource(stream, nullptr, 0, 0);
        m_device->SetIndices(nullptr);
    }
    if (textures)
    {
        for (DWORD stage = 0; stage < 8; ++stage)
            m_device->SetTexture(stage, nullptr);
    }
}

BufferReference* Renderer::NewBuffer(std::uint32_t byteSize, std::uint32_t usage, InputLayout* layout)
{
    return AllocBufferReference(usage, layout, byteSize);
}

void Renderer::ReleaseTexture(Texture* texture)
{
    if (texture == nullptr || texture->m_buffer == nullptr)
        return;
    BufferReference* buffer = texture->m_buffer;
    // Cleared before the release, so the texture never points at a buffer that is gone; a second
    // call does nothing.
    texture->m_buffer = nullptr;
    buffer->Release();
}

void Renderer::ResizeTexture(Texture* texture, std::uint32_t width, std::uint32_t height)
{
    if (texture == nullptr || texture->m_buffer == nullptr)
        return;
    BufferReference* buffer = texture->m_buffer;
    if (buffer->m_width == width && buffer->m_height == height)
        return;
    // A render target made at the old size (after a device reset, say) is made again at the new one when it is
    // next bound.
    if (buffer->m_dynamic == 2 && buffer->m_deviceObject != nullptr)
        ReleaseDefaultPoolObject(buffer);
    buffer->m_width = width;
    buffer->m_height = height;
}

bool Renderer::SaveTextureToFile(Texture* texture, const char* path)
{
    if (texture == nullptr || path == nullptr)
        return false;
    // TextureObject also copes with a null buffer, so m_buffer needs no test of its own.
    IDirect3DBaseTexture9* object = TextureObject(texture->m_buffer);
    if (object == nullptr)
    {
        Common::DebugPrint("SaveTextureToFile: %s: the texture has no device object\n", path);
        return false;
    }
    return SUCCEEDED(D3DXSaveTextureToFileA(path, D3DXIFF_DDS, object, nullptr));
}

// Fills a shared scratch array, so the pointer holds only until the next call, which overwrites
// the values and may move the memory. Start 4, count 3 and step 2 give 4, 6, 8. The array is not
// shrunk here, so entries past count are left over from earlier calls.
const std::uint32_t* Renderer::FillIndexArray(std::uint32_t start, std::uint32_t count, std::uint32_t step)
{
    if (m_indexArray.size() < count)
        m_indexArray.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
        m_indexArray[i] = start + i * step;
    return m_indexArray.data();
}
}
