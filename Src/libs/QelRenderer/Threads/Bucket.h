#pragma once  // Src/libs/QelRenderer/Threads/Bucket.h
#include <atomic>
#include <cstdint>

#include "QelRenderer/Effects/EffectLibrary.h"
#include <vector>

#include "QelRenderer/Resources/TPool.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Resources/TextureLibrary.h"

namespace QelRenderer
{
class BufferReference;
class Clipmap;
class Link;
class RenderThread;
class Renderer;
class spQuery;

// A user-data node of a cooked object: its blob (heap, freed when the bucket releases its resources) and the
// next node of its chain.
struct UserData
{
    std::uint32_t size = 0;
    std::uint8_t kind = 0;
    std::uint8_t* blob = nullptr;
    UserData* next = nullptr;
};

// A group of renderer resources that live and die together (one per level, and the render thread's "Default").
// Reference-counted with interlocked operations: the last reference hands the bucket to its render thread,
// which deletes it on the render thread. Any thread.
class Bucket
{
public:
    static constexpr std::size_t NAME_SIZE = 256;
    // The buffer state bit of a texture whose file is being loaded.
    static constexpr std::uint32_t STATE_LOADING = 0x2;

    // name: copied, cut to 255 characters (null: empty). index: the bucket's place in the render thread's list.
    Bucket(RenderThread* owner, const char* name, std::uint32_t index);
    Bucket(const Bucket&) = delete;
    Bucket& operator=(const Bucket&) = delete;
    ~Bucket();

    void AddRef() { m_references.fetch_add(1); }
    // Nothing at 0 references. The last one posts the bucket's deletion to its render thread (deleted at once
    // without one).
    void Release();
    std::int32_t GetReferences() const { return m_references.load(); }

    RenderThread* GetOwner() const { return m_owner; }
    std::uint32_t GetIndex() const { return m_index; }
    const char* GetName() const { return m_name; }
    const char* GetBasePath() const { return m_basePath; }

    // Loader and process work items aimed at the bucket count themselves here from creation to destruction.
    void BeginLoad() { m_loadsInFlight.fetch_add(1); }
    void EndLoad() { m_loadsInFlight.fetch_sub(1); }
    std::int32_t GetLoadsInFlight() const { return m_loadsInFlight.load(); }

    // A texture with a new buffer (usage 0x8, one reference) under copies of the descriptor's texts: levels and
    // size as given, a one-element layout of the format (0: none; 'UYVY' adds 0x20 and 0x200), dynamic 2 with
    // usage 0x20 (0x100 more when multisampled), state ready and a posted AddRenderTarget for a render target,
    // else dynamic 1 (dynamic), 4 (staging) or 0. depth: the slices of a volume (its byte size counts them).
    // Null when a pool or memory is exhausted.
    Texture* CreateTexture(const TextureDesc& desc, std::int32_t format, std::uint32_t width, std::uint32_t height,
                           std::uint32_t levels, bool renderTarget, bool usesDepth, bool ownDepth, bool dynamic,
                           bool multisampled, bool staging, bool debugView, std::uint32_t depth = 1);
    // A texture without format or size whose buffer is marked loading, and a loader posted for its path.
    Texture* LoadTexture(const TextureDesc& desc);
    // Marks the texture loading and posts a loader for its path again.
    void ReloadTexture(Texture* texture);
    // A texture sharing the buffer (one more reference) under its own copies of the descriptor's texts.
    Texture* CloneTexture(const TextureDesc& desc, BufferReference* buffer);
    // The bucket's texture for the descriptor, through its texture library (statuses there).
    Texture* GetTexture(const TextureDesc& desc, spQuery* holder = nullptr, std::int32_t* status = nullptr);
    TextureLibrary& GetTextureLibrary() { return m_textureLibrary; }
    std::uint32_t GetTextureCount();

    // The bucket's effect of that source, through its effect library (made and waiting for a first compile when
    // new, with this bucket stamped into it). Any thread.
    EffectCompiler* GetEffect(const char* name, const char* defines, bool leaveOutGlobalDefines);
    EffectLibrary& GetEffectLibrary() { return m_effectLibrary; }
    const EffectLibrary& GetEffectLibrary() const { return m_effectLibrary; }

    // Geometry handles: the pool index in bits 5 to 27, the bucket index's low four bits in bits 28 to 31.
    static std::int32_t MakeGeometryHandle(std::uint32_t poolIndex, std::uint32_t bucketIndex)
    {
        return static_cast<std::int32_t>(((poolIndex & 0x7FFFFFu) | (bucketIndex << 23)) << 5);
    }
    // An uninitialised draw geometry from the pool; null when the pool is exhausted. Any thread.
    DrawGeometry* NewDrawGeometry();
    // One from the pool initialised for the geometry's whole range with a copy of property (or none).
    DrawGeometry* CreateDrawGeometry(Geometry* geometry, EffectCompiler* effect, const Property* property);
    // From the pool with its handle, or (outsidePool) from the heap with handle -1, for the caller to delete.
    Geometry* NewGeometry(bool outsidePool = false);
    // A pooled geometry over the buffers (one more reference on each) of the description.
    Geometry* CreateGeometryFromBuffers(const GeometryDesc& desc);
    // A geometry (pooled, or from the heap with outsidePool) with a vertex stream of the declaration and a 16-bit
    // index stream (triangle list), or with one vertex stream (line strip); dynamic gives every stream dynamic
    // value 1. Null without render thread, when a pool is exhausted or a buffer cannot be made.
    Geometry* CreateIndexedGeometry(const InputElementDesc* declaration, std::uint32_t elementCount,
                                    std::uint32_t vertexCount, std::uint32_t triangleCount, bool dynamic,
                                    bool outsidePool = false);
    Geometry* CreateVertexGeometry(const InputElementDesc* declaration, std::uint32_t elementCount,
                                   std::uint32_t count, bool dynamic);
    // A pooled Property with every step bit set; null when the pool is exhausted.
    Property* NewProperty();
    // The first call on a modifier takes a reference that lives until ReleaseAll; later calls do nothing.
    void KeepModifier(PropertyModifier* modifier);
    std::uint32_t GetKeptModifierCount() const { return static_cast<std::uint32_t>(m_keptModifiers.size()); }
    std::uint32_t GetGeometryPoolCount() { return m_geometries.Count(); }
    std::uint32_t GetDrawGeometryPoolCount() { return m_drawGeometries.Count(); }
    std::uint32_t GetPropertyPoolCount() { return m_properties.Count(); }
    // Drops one reference of a buffer: at once on the render thread (or without one), else through a posted
    // deletion. Null is ignored.
    void ReleaseBuffer(BufferReference* buffer);
    // The Property's parameter buffers: a static and a per-frame buffer of one record of the lists' layouts
    // (usage 0x1004, dynamic; none for an empty list) and an instance buffer of instanceCount records of the
    // stream list's layout. Each parameter name gets one element: a name the per-frame list holds leaves the static
    // list, and a repeated name keeps its first element. False when a buffer cannot be made (those made stay on the
    // Property).
    bool CreatePropertyBuffers(Property& property, const ParameterDeclarationList& staticList,
                               const ParameterDeclarationList& frameList, const ParameterDeclarationList& streamList,
                               std::int32_t instanceCount);
    // Marks the Link not loaded and posts the loader of the cooked scene object at path for it; its process step
    // reads the file into the Link with this bucket. False (logged) for a null Link or without loading thread.
    bool LoadObject(const char* path, Link* link);
    // Posts the clipmap's load (its source's DDS header read on the loading thread, its textures made on the
    // process thread with the default bucket) for that stack size. False (logged) without loading thread.
    bool LoadClipmap(Clipmap* clipmap, std::uint32_t stackSize);
    // A zeroed user-data node; null when the pool is exhausted.
    UserData* NewUserData();
    // Bytes that live until the bucket releases its resources (at most 1020; null beyond).
    char* AllocString(std::uint32_t length) { return m_strings.AllocString(length); }
    char* CopyString(const char* text) { return m_strings.CopyString(text); }

    // Releases and destroys the draw geometries, geometries and Properties of the pools, drops the kept
    // modifiers, frees the user-data blobs, empties the texture library, releases the textures' buffers (their device objects
    // first when renderer is given and no one else holds them) and frees the strings. Render thread; the
    // destructor calls it without renderer for what is left.
    void ReleaseAll(Renderer* renderer);

private:
    void PostTextureLoad(Texture* texture);

    TPool<DrawGeometry> m_drawGeometries;
    TPool<Geometry> m_geometries;
    TPool<Property> m_properties;
    std::vector<PropertyModifier*> m_keptModifiers;
    Common::CLockable m_keptLock;
    TPool<UserData> m_userData;
    TPool<Texture> m_textures;
    StringChunks m_strings;
    TextureLibrary m_textureLibrary;
    EffectLibrary m_effectLibrary;
    RenderThread* m_owner;
    std::uint32_t m_index;
    char m_name[NAME_SIZE] = {};
    char m_basePath[NAME_SIZE] = ".\\";
    std::atomic<std::int32_t> m_loadsInFlight{0};
    std::atomic<std::int32_t> m_references{0};
};
}
