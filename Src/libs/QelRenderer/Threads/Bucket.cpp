// Src/libs/QelRenderer/Threads/Bucket.cpp
#include "QelRenderer/Threads/Bucket.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Common/DebugOutput.h"

#include "Platform/D3D9/D3D9Types.h"
#include "QelRenderer/Device/DeviceTables.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Io/TextureAsset.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Scene/Clipmap.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
namespace
{
template <typename TPoolType>
using PoolLock = Common::MT::CScopeLock<TPoolType>;

constexpr std::uint32_t USAGE_TARGET_MULTISAMPLED = 0x100;
constexpr std::uint32_t USAGE_OFFSCREEN_SURFACE = 0x200;

// The compare is bounded by NAME_SIZE, so a name that fills its whole field without a terminator
// is still compared without reading past it.
bool ListsName(const ParameterDeclarationList& list, const char* name)
{
    return std::any_of(list.begin(), list.end(), [name](const InputElementDesc& element)
                       { return std::strncmp(element.name, name, InputElementDesc::NAME_SIZE) == 0; });
}

// The list with each name once (its first element) and without the names taken elsewhere.
ParameterDeclarationList WithEachNameOnce(const ParameterDeclarationList& list, const ParameterDeclarationList& taken)
{
    ParameterDeclarationList kept;
    kept.reserve(list.size());
    for (const InputElementDesc& element : list)
    {
        // Testing against kept as well as taken is what makes the first element of a repeated name
        // win and keeps the order of the list. With list A, B, A and taken B, the first A is
        // added, B is skipped as taken, and the second A is skipped as already kept, which leaves
        // A alone.
        if (!ListsName(kept, element.name) && !ListsName(taken, element.name))
            kept.push_back(element);
    }
    return kept;
}
}

// Members are initialised in the order the class declares them, and m_effectLibrary comes before
// m_owner and m_index. Its constructor therefore receives a bucket whose owner and index are not
// set yet, and may store the pointer but not read those through it.
Bucket::Bucket(RenderThread* owner, const char* name, std::uint32_t index)
    : m_effectLibrary(this), m_owner(owner), m_index(index)
{
    // m_name starts zero-filled and the copy stops one short of its end, so the last byte stays
    // the terminator even for a name that is cut.
    if (name != nullptr)
        std::strncpy(m_name, name, NAME_SIZE - 1);
}

Bucket::~Bucket()
{
    ReleaseAll(nullptr);
}

void Bucket::Release()
{
    // A plain decrement could take the count below 0, so the loop subtracts only from a value it
    // has seen to be above 0. A failed exchange reloads references, and the zero test then runs
    // again on the fresh value.
    std::int32_t references = m_references.load();
    do
    {
        if (references == 0)
            return;
    } while (!m_references.compare_exchange_weak(references, references - 1));
    // After the exchange references still holds the count from before the decrement. Going from 2
    // to 1 returns here; going from 1 to 0 means this call took the last reference and has to see
    // to the deletion.
    if (references != 1)
        return;
    // Once posted, the bucket belongs to the render thread and may be gone at any moment, so
    // nothing after this may touch a member.
    if (m_owner != nullptr)
        m_owner->PostDeleteBucket(this);
    else
        delete this;
}

Texture* Bucket::CreateTexture(const TextureDesc& desc, std::int32_t format, std::uint32_t width,
                               std::uint32_t height, std::uint32_t levels, bool renderTarget, bool usesDepth,
                               bool ownDepth, bool dynamic, bool multisampled, bool staging, bool debugView,
                               std::uint32_t depth)
{
    Texture* texture = nullptr;
    {
        // The lock covers only the pool's Alloc; the rest of the texture is filled after it is let
        // go.
        PoolLock<TPool<Texture>> lock(m_textures);
        texture = m_textures.Alloc();
    }
    if (texture == nullptr)
        return nullptr;
    BufferReference* buffer = AllocBufferReference(BufferReference::USAGE_TEXTURE, nullptr, 0);
    if (buffer == nullptr)
        return texture;  // a texture that never loads, as for a missing file
    buffer->AddRef();
    texture->m_buffer = buffer;
    // The texts are copied into the bucket's own string storage, so the caller's descriptor may go
    // as soon as the call returns.
    texture->m_desc.SetPath(CopyString(desc.GetPath()));
    texture->m_desc.SetName(CopyString(desc.GetName()));
    texture->m_desc.SetOption(desc.GetOption());
    texture->m_desc.SetValue(desc.GetValue());

    buffer->m_words[1] = static_cast<std::uint16_t>(levels);
    buffer->m_width = static_cast<std::uint16_t>(width);
    buffer->m_height = static_cast<std::uint16_t>(height);
    // Block formats store whole blocks: a side under the block, or no multiple of it, still takes its last one.
    const std::uint64_t block = GetFormatBlockSize(format);
    // Rounds each side up to whole blocks: with a block of 4, a 5 by 5 texture counts as 8 by 8,
    // which at 4 bits per element gives 8 * 4 * 8 / 8 = 32 bytes. The products are 64-bit so that
    // they do not overflow before the division by 8. The block size must not be 0 for any format,
    // including the format 0 that LoadTexture passes.
    const std::uint64_t rows = (std::uint64_t(height) + block - 1) / block * block;
    const std::uint64_t columns = (std::uint64_t(width) + block - 1) / block * block;
    // The size covers one level of every slice and does not depend on levels. A depth of 0 counts
    // as one slice.
    buffer->m_byteSize = static_cast<std::uint32_t>(rows * GetFormatBitsPerElement(format) * columns / 8 *
                                                    std::max<std::uint32_t>(depth, 1));
    if (depth > 1)
        buffer->m_words[0] = static_cast<std::uint16_t>(depth);
    if (format != 0)
    {
        // The buffer carries its format as a layout with a single nameless element, so format 0
        // leaves it without a layout.
        const InputElementDesc element = InputElementDesc::Make("", format, 1);
        buffer->m_layout = FindOrCreateLayout(&element, 1, InputLayout::UNKNOWN_SIZE);
        if (static_cast<std::uint32_t>(format) == D3D9::MakeFourCC('U', 'Y', 'V', 'Y'))
            buffer->m_usage |= BufferReference::USAGE_TEXTURE_2D | USAGE_OFFSCREEN_SURFACE;
    }
    if (renderTarget)
    {
        buffer->m_dynamic = 2;
        buffer->m_usage |= BufferReference::USAGE_TEXTURE_2D | (multisampled ? USAGE_TARGET_MULTISAMPLED : 0);
        // A render target has no file to wait for, so it is ready at once instead of going through
        // the loading state.
        buffer->m_state = BufferReference::STATE_READY;
        if (buffer->m_words[1] == 0)
            buffer->m_words[1] = 1;
        // Posted after the buffer's fields are set, because the render thread may pick the texture
        // up as soon as the item is queued.
        if (m_owner != nullptr)
            m_owner->PostAddRenderTarget(texture, usesDepth, ownDepth, debugView);
    }
    else
        buffer->m_dynamic = dynamic ? 1 : staging ? 4 : 0;
    return texture;
}

void Bucket::PostTextureLoad(Texture* texture)
{
    // The mark is set before the load is posted; set afterwards, it could land on a texture whose
    // load had already finished. It is or-ed in, so a reload keeps the other state bits. The
    // buffer can be null when CreateTexture could not get one.
    if (texture->m_buffer != nullptr)
        texture->m_buffer->m_state |= STATE_LOADING;
    if (m_owner != nullptr && m_owner->GetLoadingThread() != nullptr)
        m_owner->GetLoadingThread()->PostLoad(texture, texture->m_desc.GetPath(), this);
}

Texture* Bucket::LoadTexture(const TextureDesc& desc)
{
    Texture* texture = CreateTexture(desc, 0, 0, 0, 0, false, false, false, false, false, false, false);
    if (texture != nullptr)
        PostTextureLoad(texture);
    return texture;
}

void Bucket::ReloadTexture(Texture* texture)
{
    if (texture != nullptr)
        PostTextureLoad(texture);
}

Texture* Bucket::CloneTexture(const TextureDesc& desc, BufferReference* buffer)
{
    Texture* texture = nullptr;
    {
        PoolLock<TPool<Texture>> lock(m_textures);
        texture = m_textures.Alloc();
    }
    if (texture == nullptr)
        return nullptr;
    // Each texture over a shared buffer owns one reference, which ReleaseAll drops per texture. A
    // null buffer gives a texture without one.
    if (buffer != nullptr)
        buffer->AddRef();
    texture->m_buffer = buffer;
    texture->m_desc.SetPath(CopyString(desc.GetPath()));
    texture->m_desc.SetName(CopyString(desc.GetName()));
    texture->m_desc.SetOption(desc.GetOption());
    return texture;
}

Texture* Bucket::GetTexture(const TextureDesc& desc, spQuery* holder, std::int32_t* status)
{
    return m_textureLibrary.GetTexture(*this, desc, holder, status);
}

std::uint32_t Bucket::GetTextureCount()
{
    PoolLock<TPool<Texture>> lock(m_textures);
    return m_textures.Count();
}

bool Bucket::LoadObject(const char* path, Link* link)
{
    if (link == nullptr)
        return false;
    // Set before anything can fail or be posted: a Link whose load cannot start also reads as not
    // loaded, and the flag cannot overwrite the result of a load that has already run.
    link->SetFlags(Link::FLAG_NOT_LOADED);
    LoadingThread* loading = m_owner != nullptr ? m_owner->GetLoadingThread() : nullptr;
    if (loading == nullptr)
    {
        Common::DebugPrint("Bucket %s: \"%s\" cannot load without a loading thread\n", m_name, path != nullptr ? path : "");
        return false;
    }
    return loading->LoadLink(link, path, this, 0);
}

bool Bucket::LoadClipmap(Clipmap* clipmap, std::uint32_t stackSize)
{
    if (clipmap == nullptr)
        return false;
    LoadingThread* loading = m_owner != nullptr ? m_owner->GetLoadingThread() : nullptr;
    if (loading == nullptr)
    {
        Common::DebugPrint("Bucket %s: clipmap \"%s\" cannot load without a loading thread\n", m_name,
                           clipmap->GetSourcePath());
        return false;
    }
    return loading->PostLoadClipmap(clipmap, clipmap->GetSourcePath(), stackSize);
}

UserData* Bucket::NewUserData()
{
    PoolLock<TPool<UserData>> lock(m_userData);
    return m_userData.Alloc();
}

DrawGeometry* Bucket::NewDrawGeometry()
{
    PoolLock<TPool<DrawGeometry>> lock(m_drawGeometries);
    return m_drawGeometries.Alloc();
}

DrawGeometry* Bucket::CreateDrawGeometry(Geometry* geometry, EffectCompiler* effect, const Property* property)
{
    DrawGeometry* draw = NewDrawGeometry();
    if (draw != nullptr)
        draw->Init(geometry, effect, property, 0, 0, true);
    return draw;
}

Geometry* Bucket::NewGeometry(bool outsidePool)
{
    // The nothrow form makes a failed heap allocation return null, as an exhausted pool does.
    if (outsidePool)
        return new (std::nothrow) Geometry();
    PoolLock<TPool<Geometry>> lock(m_geometries);
    // Count is read under the same lock as Alloc, so it is the index of the item about to be added
    // and no other thread can take it in between. Index 3 in bucket 2 gives handle 0x20000060.
    // Only four bits of the bucket index fit, so bucket 18 would give the same handle.
    const std::uint32_t index = m_geometries.Count();
    Geometry* geometry = m_geometries.Alloc();
    if (geometry != nullptr)
        geometry->SetHandle(MakeGeometryHandle(index, m_index));
    return geometry;
}

Geometry* Bucket::CreateGeometryFromBuffers(const GeometryDesc& desc)
{
    Geometry* geometry = NewGeometry();
    if (geometry == nullptr)
        return nullptr;
    if (!geometry->Init(desc))
    {
        Common::DebugPrint("CreateGeometryFromBuffers: %d buffers refused\n", desc.bufferCount);
        return nullptr;
    }
    // References are added only once Init has accepted the description, so a refused one leaves
    // the buffers' counts alone. A slot may be empty, and a buffer that sits in two slots gets two
    // references.
    for (std::int32_t i = 0; i < geometry->GetBufferCount(); ++i)
    {
        if (geometry->GetBuffer(i) != nullptr)
            geometry->GetBuffer(i)->AddRef();
    }
    return geometry;
}

namespace
{
// Every slot must hold a buffer, as there is no null test here; it is meant for geometries whose
// streams the render thread object has just made.
void MarkDynamic(Geometry* geometry)
{
    for (std::int32_t i = 0; i < geometry->GetBufferCount(); ++i)
        geometry->GetBuffer(i)->m_dynamic = 1;
}
}

Geometry* Bucket::CreateIndexedGeometry(const InputElementDesc* declaration, std::uint32_t elementCount,
                                        std::uint32_t vertexCount, std::uint32_t triangleCount, bool dynamic,
                                        bool outsidePool)
{
    // Tested before NewGeometry, so a bucket without an owner does not use up a pool item for
    // nothing.
    if (m_owner == nullptr)
        return nullptr;
    Geometry* geometry = NewGeometry(outsidePool);
    if (geometry == nullptr)
        return nullptr;
    if (!m_owner->CreateIndexedBuffers(geometry, vertexCount, triangleCount, declaration, elementCount))
    {
        // A heap geometry has no other owner and must be deleted here, while a pooled one stays in
        // its pool until ReleaseAll clears it.
        if (outsidePool)
            delete geometry;
        return nullptr;
    }
    if (dynamic)
        MarkDynamic(geometry);
    return geometry;
}

Geometry* Bucket::CreateVertexGeometry(const InputElementDesc* declaration, std::uint32_t elementCount,
                                       std::uint32_t count, bool dynamic)
{
    if (m_owner == nullptr)
        return nullptr;
    Geometry* geometry = NewGeometry();
    if (geometry == nullptr)
        return nullptr;
    if (!m_owner->CreateVertexBuffer(geometry, count, declaration, elementCount))
        return nullptr;
    // A line strip, as the drawers of lines and panels use it.
    BufferReference* stream = geometry->GetBuffer(0);
    geometry->Init(GeometryDesc::LineStrip(&stream));
    if (dynamic)
        MarkDynamic(geometry);
    return geometry;
}

Property* Bucket::NewProperty()
{
    PoolLock<TPool<Property>> lock(m_properties);
    return m_properties.Alloc();
}

void Bucket::KeepModifier(PropertyModifier* modifier)
{
    if (modifier == nullptr)
        return;
    // The lock spans both the search and the insertion; otherwise two threads could each miss the
    // modifier and both add it, with two references.
    PoolLock<Common::CLockable> lock(m_keptLock);
    for (PropertyModifier* kept : m_keptModifiers)
    {
        if (kept == modifier)
            return;
    }
    if (m_keptModifiers.capacity() == 0)
        m_keptModifiers.reserve(128);
    modifier->AddRef();
    m_keptModifiers.push_back(modifier);
}

void Bucket::ReleaseBuffer(BufferReference* buffer)
{
    if (buffer == nullptr)
        return;
    // Items posted while the render thread object is going would never run.
    const bool now = m_owner == nullptr || m_owner->IsRenderThread() || m_owner->IsClosing();
    // When the post is refused the reference is dropped here instead, so it is not lost. The test
    // of now comes first and keeps a null owner from being used.
    if (now || !m_owner->PostDeleteBuffer(buffer))
        buffer->Release();
}

bool Bucket::CreatePropertyBuffers(Property& property, const ParameterDeclarationList& staticList,
                                   const ParameterDeclarationList& frameList,
                                   const ParameterDeclarationList& streamList, std::int32_t instanceCount)
{
    // Modifiers declare the names they share (a declaring node and a material, the frame's values and a quad's own),
    // but the writers fill only a name's first element while the commit sets the effect from every element, the last
    // winning: a second element would hand the shader bytes nobody wrote. So each name has one element, in the
    // per-frame buffer when a per-frame modifier declares it (that buffer is the one rewritten as they change).
    const ParameterDeclarationList frameParameters = WithEachNameOnce(frameList, {});
    // The per-frame list has to be reduced first, since the static list is filtered against it.
    // With World, Time per frame and Color, Time, Color static, the static buffer keeps Color
    // alone. The stream list is passed on unfiltered.
    const ParameterDeclarationList staticParameters = WithEachNameOnce(staticList, frameParameters);
    const ParameterDeclarationList* lists[3] = {&staticParameters, &frameParameters, &streamList};
    bool made = true;
    for (std::int32_t i = 0; i < 3; ++i)
    {
        const ParameterDeclarationList& list = *lists[i];
        // The loop index is also the Property's buffer slot: 0 static, 1 per-frame, 2 instances. A
        // skipped list leaves its slot as it was and does not count as a failure.
        if (list.empty() || (i == 2 && instanceCount <= 0))
            continue;
        InputLayout* layout = FindOrCreateLayout(list.data(), static_cast<std::uint32_t>(list.size()),
                                                 InputLayout::UNKNOWN_SIZE);
        // Only the instance buffer repeats its layout: a 48-byte layout with 10 instances takes
        // 480 bytes, while the other two hold a single record.
        const std::uint32_t records = i == 2 ? static_cast<std::uint32_t>(instanceCount) : 1u;
        BufferReference* buffer =
            layout != nullptr ? AllocBufferReference(BufferReference::USAGE_PARAMETERS, layout,
                                                     layout->GetSize() * records)
                              : nullptr;
        if (buffer == nullptr)
        {
            Common::DebugPrint("CreatePropertyBuffers: buffer %d of %zu parameters cannot be made\n", i,
                               list.size());
            made = false;
            // One failed buffer does not stop the rest; the remaining slots are still tried and
            // the result reports the failure.
            continue;
        }
        buffer->m_dynamic = 1;
        buffer->AddRef();
        // The slot's former buffer may still be in use by the render thread, so it goes through
        // ReleaseBuffer and not a direct Release.
        ReleaseBuffer(property.GetBuffer(i));
        property.SetBuffer(i, buffer);
    }
    return made;
}

// Each pool is emptied under its own lock, one at a time. Containers are cleared right after their
// contents are released, so the destructor's later call does not release the same items twice.
void Bucket::ReleaseAll(Renderer* renderer)
{
    {
        PoolLock<TPool<DrawGeometry>> lock(m_drawGeometries);
        m_drawGeometries.ForEach([this](DrawGeometry& draw) { draw.GetProperty().ReleaseBuffers(*this); });
        m_drawGeometries.Clear();
    }
    {
        PoolLock<TPool<Geometry>> lock(m_geometries);
        m_geometries.ForEach([this](Geometry& geometry) { geometry.Release(this); });
        m_geometries.Clear();
    }
    {
        PoolLock<TPool<Property>> lock(m_properties);
        m_properties.ForEach([this](Property& property) { property.ReleaseBuffers(*this); });
        m_properties.Clear();
    }
    {
        PoolLock<Common::CLockable> lock(m_keptLock);
        // Pays back the one reference KeepModifier took for each entry.
        for (PropertyModifier* modifier : m_keptModifiers)
            modifier->Release();
        m_keptModifiers.clear();
    }
    {
        PoolLock<TPool<UserData>> lock(m_userData);
        m_userData.ForEach([](UserData& node) {
            // UserData has no destructor, so clearing the pool alone would leak the blobs.
            delete[] node.blob;
            node.blob = nullptr;
        });
        m_userData.Clear();
    }
    m_effectLibrary.ReleaseAll(renderer);
    m_textureLibrary.Clear();
    {
        PoolLock<TPool<Texture>> lock(m_textures);
        m_textures.ForEach([renderer](Texture& texture) {
            BufferReference* buffer = texture.m_buffer;
            if (buffer == nullptr)
                return;
            // A count of 1 means this texture holds the last reference. When a clone shares the
            // buffer, the first of the two sees 2 and only drops its reference; the second sees 1
            // and frees the device object. This has to happen before Release, after which the
            // buffer may no longer exist.
            if (renderer != nullptr && buffer->GetReferences() == 1 && buffer->m_deviceObject != nullptr)
                renderer->ReleaseDeviceObject(buffer);
            texture.m_buffer = nullptr;
            buffer->Release();
        });
        m_textures.Clear();
    }
    // The strings go last because the textures' descriptors point into them.
    m_strings.Clear();
}

EffectCompiler* Bucket::GetEffect(const char* name, const char* defines, bool leaveOutGlobalDefines)
{
    return m_effectLibrary.GetEffect(name, defines, leaveOutGlobalDefines);
}
}
