// Src/libs/QelRenderer/Resources/LayoutRegistry.cpp
#include "QelRenderer/Resources/LayoutRegistry.h"

#include <map>
#include <new>
#include <vector>

#include "Common/AlignedAlloc.h"
#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "Common/Mutex.h"
#include "QelRenderer/Resources/BufferChunk.h"

namespace QelRenderer
{
namespace
{
// Layout records carved from chunks are this big; the elements and name hashes live on the heap beside them.
constexpr std::uint32_t RECORD_SIZE =
    static_cast<std::uint32_t>((sizeof(InputLayout) + BufferChunk::ALIGNMENT - 1) & ~(BufferChunk::ALIGNMENT - 1));
// Chunk records start at multiples of ALIGNMENT, so a layout must not need more than that.
static_assert(alignof(InputLayout) <= BufferChunk::ALIGNMENT);

// Declared ahead because the registry's destructor calls it.
void DestroyLayout(InputLayout* layout, BufferChunkAllocator& chunks);

// The destructor's body runs before the members are destroyed, so chunks still exists while the
// layouts are handed back to it.
struct Registry
{
    // At process exit the shared layouts go with the registry, so their chunks go back to the pool.
    ~Registry()
    {
        for (const auto& [hash, layout] : layouts)
            DestroyLayout(layout, chunks);
    }

    // Guards layouts. It is held across a lookup and the insertion that may follow.
    Common::CMutex mutex;
    // Equal hashes of different declarations (collisions) sit side by side.
    std::multimap<std::uint32_t, InputLayout*> layouts;
    // Serialises the current chunk; taken after the registry's lock, never before it.
    Common::CMutex chunkMutex;
    BufferChunkAllocator chunks{BufferChunkAllocator::LAYOUT_CHUNK};
};

void DestroyLayout(InputLayout* layout, BufferChunkAllocator& chunks)
{
    // Read before the destructor ends the layout's life. A null chunk marks a heap block. Outside
    // the registry's own destructor the caller holds chunkMutex.
    BufferChunk* chunk = layout->GetChunk();
    layout->~InputLayout();
    if (chunk == nullptr)
        Common::Mem::Alloc::Aligned::Free(layout);
    else
        chunks.Free(chunk);
}

Registry& GetRegistry()
{
    static Registry registry;
    return registry;
}

using ScopeLock = Common::MT::CScopeLock<Common::CMutex>;

// The caller holds the registry's mutex. An equal hash only narrows the search; the element
// comparison decides, so a colliding declaration is passed over.
InputLayout* FindRegisteredUnsafe(Registry& registry, std::uint32_t hash, const InputElementDesc* elements,
                                  std::uint32_t count)
{
    const auto [first, last] = registry.layouts.equal_range(hash);
    for (auto it = first; it != last; ++it)
    {
        if (it->second->SameElements(elements, count))
            return it->second;
    }
    return nullptr;
}

// The caller holds the registry's mutex, and CreateLayout takes chunkMutex inside it, which is the
// permitted order. sizeBits only matters for a new layout, as one that is found keeps its own
// size. A failed creation registers nothing.
InputLayout* FindOrCreateUnsafe(Registry& registry, const InputElementDesc* elements, std::uint32_t count,
                                std::uint32_t sizeBits)
{
    const std::uint32_t hash = DeclarationHash(elements, count);
    if (InputLayout* found = FindRegisteredUnsafe(registry, hash, elements, count))
        return found;
    InputLayout* layout = CreateLayout(elements, count, sizeBits, false);
    if (layout != nullptr)
        registry.layouts.emplace(hash, layout);
    return layout;
}
}

std::uint32_t DeclarationHash(const InputElementDesc* elements, std::uint32_t count)
{
    // The running value is carried from image to image and inverted once at the end, so the result
    // equals one CRC over all images laid end to end. No elements give 0.
    std::uint32_t value = 0xFFFFFFFFu;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const auto image = elements[i].Image();
        value = Crc32Continue(value, static_cast<std::uint32_t>(image.size()), image.data());
    }
    return ~value;
}

InputLayout* FindOrCreateLayout(const InputElementDesc* elements, std::uint32_t count, std::uint32_t sizeBits)
{
    // Without this a null pointer with a nonzero count would be read while hashing.
    if (elements == nullptr)
        count = 0;
    Registry& registry = GetRegistry();
    // Covers both search and insertion, so two threads asking for the same new declaration get the
    // same layout.
    ScopeLock lock(registry.mutex);
    return FindOrCreateUnsafe(registry, elements, count, sizeBits);
}

InputLayout* CreateLayout(const InputElementDesc* elements, std::uint32_t count, std::uint32_t sizeBits,
                          bool freeStanding)
{
    if (elements == nullptr)
        count = 0;
    void* block = nullptr;
    BufferChunk* chunk = nullptr;
    if (freeStanding)
    {
        block = Common::Mem::Alloc::Aligned::Allocate(RECORD_SIZE);
    }
    else
    {
        Registry& registry = GetRegistry();
        // Held only while the record is carved; the layout is constructed after it is released.
        ScopeLock lock(registry.chunkMutex);
        block = registry.chunks.Alloc(RECORD_SIZE, &chunk);
    }
    if (block == nullptr)
    {
        Common::DebugPrint("CreateLayout: no memory for a layout of %u elements\n", count);
        return nullptr;
    }
    auto* layout = new (block) InputLayout(elements, count, sizeBits);
    // DestroyLayout later relies on this value to choose between the chunk and the heap.
    layout->SetChunk(chunk);
    return layout;
}

void ReleaseLayout(InputLayout* layout)
{
    if (layout == nullptr)
        return;
    Registry& registry = GetRegistry();
    // Takes only chunkMutex, which lets ClearLayouts call this function while it holds the
    // registry's mutex.
    ScopeLock lock(registry.chunkMutex);
    DestroyLayout(layout, registry.chunks);
}

void ClearLayouts()
{
    Registry& registry = GetRegistry();
    ScopeLock lock(registry.mutex);
    for (const auto& [hash, layout] : registry.layouts)
        ReleaseLayout(layout);
    // Until this line the map holds pointers to released layouts; the registry's mutex keeps other
    // threads from finding them.
    registry.layouts.clear();
}

InputLayout* RegisterReadLayout(InputLayout* read)
{
    if (read == nullptr)
        return nullptr;
    Registry& registry = GetRegistry();
    InputLayout* shared = nullptr;
    {
        ScopeLock lock(registry.mutex);
        const std::uint32_t count = read->GetElementCount();
        std::vector<InputElementDesc> elements(count);
        for (std::uint32_t i = 0; i < count; ++i)
            elements[i] = read->GetElement(i);
        // UNKNOWN_SIZE makes a new layout compute its size from the elements instead of taking
        // over the read copy's cached one.
        shared = FindOrCreateUnsafe(registry, elements.data(), count, InputLayout::UNKNOWN_SIZE);
    }
    // Also true when shared is null, so the read copy is released on failure as well.
    if (shared != read)
        ReleaseLayout(read);
    return shared;
}

InputLayout* FreeStandingCopyOfReadLayout(InputLayout* read)
{
    if (read == nullptr)
        return nullptr;
    const std::uint32_t count = read->GetElementCount();
    std::vector<InputElementDesc> elements(count);
    for (std::uint32_t i = 0; i < count; ++i)
        elements[i] = read->GetElement(i);
    // Built from the copied elements, so it shares nothing with the read layout, which is released
    // next whether or not this succeeds.
    InputLayout* copy = CreateLayout(elements.data(), count, InputLayout::UNKNOWN_SIZE, true);
    ReleaseLayout(read);
    return copy;
}

std::uint32_t RegisteredLayoutCount()
{
    Registry& registry = GetRegistry();
    ScopeLock lock(registry.mutex);
    return static_cast<std::uint32_t>(registry.layouts.size());
}
}
