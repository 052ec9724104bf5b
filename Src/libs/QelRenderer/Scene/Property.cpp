/*
 * Keeps a list of modifiers with what is known of each, and decides from it what has to be written
 * into the parameter buffers again. Attaching or detaching a modifier clears cached answers and
 * the state key; BuildParameterBuffers sorts the declared parameters into lists for the bucket.
 * For an upload, HasChanged compares keys and stamps, UpdateParameterBuffers has the modifiers
 * write, and RefreshStamps then records the stamps; taken earlier, they would make an only-changed
 * write skip its modifiers. Geometry generators can be left out there and run through
 * UpdateGenerators, with ClaimGeneratorUpdate telling whether a frame and Link still need it.
 */
#include "QelRenderer/Scene/Property.h"

#include "Common/Crc32.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayoutMap.h"
#include "QelRenderer/Threads/Bucket.h"

namespace QelRenderer
{
namespace
{
// True when every attached modifier passes the test (an empty list passes).
template <typename TTest>
bool EveryModifier(const Property& property, TTest test)
{
    // Stops at the first modifier that fails; an entry without a modifier counts as passing.
    const std::int32_t count = property.GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        const PropertyModifier* modifier = property.GetEntry(i).modifier;
        if (modifier != nullptr && !test(*modifier))
            return false;
    }
    return true;
}

// Feeds the key high byte first, so the result does not depend on the machine's byte order. The
// start value and the final inversion are the caller's.
std::uint32_t ContinueKeyCrc(std::uint32_t running, std::uint32_t key)
{
    const std::uint8_t bytes[4] = {std::uint8_t(key >> 24), std::uint8_t(key >> 16), std::uint8_t(key >> 8),
                                   std::uint8_t(key)};
    return Crc32Continue(running, 4, bytes);
}
}

// Neither the old list nor the new one has a reference count changed here. The generator claim is
// left as it was.
Property& Property::operator=(const Property& other)
{
    if (this == &other)
        return *this;
    m_stepMask = other.m_stepMask;
    for (int i = 0; i < 3; ++i)
        m_buffers[i] = other.m_buffers[i];
    ReleaseBlockMap();
    m_effect = other.m_effect;
    m_materialKey = other.m_materialKey;
    m_shared = other.m_shared;
    m_instanceCount = other.m_instanceCount;
    m_stateKey = other.m_stateKey;
    for (int i = 0; i < INLINE_MODIFIERS; ++i)
        m_inline[i] = other.m_inline[i];
    m_heap = other.m_heap;
    m_total = other.m_total;
    m_committedStamps[0] = other.m_committedStamps[0];
    m_committedStamps[1] = other.m_committedStamps[1];
    m_uploadResetCount = other.m_uploadResetCount;
    // 0x1F keeps the textures-ready, readiness and generator bits; the per-Link answer is dropped
    // and looked up again. Flags of 0xCB become 0x0B, then 0x2B with the textures marked as
    // changed.
    m_flags = (other.m_flags & 0x1F) | FLAG_TEXTURES_CHANGED;
    return *this;
}

void Property::CopyShareable(const Property& source, bool freshBuffers)
{
    if (this == &source)
        return;
    m_stepMask = source.m_stepMask;
    for (int i = 0; i < 3; ++i)
        m_buffers[i] = freshBuffers ? nullptr : source.m_buffers[i];
    m_effect = source.m_effect;
    m_materialKey = source.m_materialKey;
    m_shared = source.m_shared;
    m_instanceCount = source.m_instanceCount;
    m_stateKey = source.m_stateKey;
    for (PropMod& entry : m_inline)
        entry = PropMod();
    // Emptied before the loop because AppendEntry picks the storage from m_total. A heap list of
    // 12 with 3 shareable modifiers therefore ends up as 3 entries in place. Entries are copied
    // whole, with their stamps and keys.
    m_heap.clear();
    m_total = 0;
    const std::int32_t count = source.GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        const PropMod& entry = source.GetEntry(i);
        if (entry.modifier != nullptr && entry.modifier->IsShareable())
            AppendEntry(entry);
    }
    m_flags = (source.m_flags & 0x1F) | FLAG_TEXTURES_CHANGED;
}

// On the heap m_total only tells where the list lives, since RemoveEntry does not lower it there.
// After 12 attached and 5 detached it is still 12, while the vector holds the real count of 7.
std::int32_t Property::GetModifierCount() const
{
    return m_total > INLINE_MODIFIERS ? static_cast<std::int32_t>(m_heap.size()) : m_total;
}

// The reference holds only until the next attach or detach, which can move or shift the entries.
Property::PropMod& Property::GetEntry(std::int32_t index)
{
    return m_total > INLINE_MODIFIERS ? m_heap[index] : m_inline[index];
}

const Property::PropMod& Property::GetEntry(std::int32_t index) const
{
    return m_total > INLINE_MODIFIERS ? m_heap[index] : m_inline[index];
}

void Property::AppendEntry(const PropMod& entry)
{
    if (m_total < INLINE_MODIFIERS)
    {
        m_inline[m_total++] = entry;
        return;
    }
    // The eleventh entry moves the whole list: the ten in place are copied, the new one follows,
    // and m_total becomes 11, which switches GetEntry and GetModifierCount to the vector.
    if (m_total == INLINE_MODIFIERS)
    {
        m_heap.reserve(INLINE_MODIFIERS);
        m_heap.assign(m_inline, m_inline + INLINE_MODIFIERS);
        for (PropMod& moved : m_inline)
            moved = PropMod();
    }
    m_heap.push_back(entry);  // doubles when full
    ++m_total;
}

// Later entries move up one place instead of the last one filling the gap, because the CRCs in
// ComputeStateKey depend on the order.
void Property::RemoveEntry(std::int32_t index)
{
    if (m_total > INLINE_MODIFIERS)
    {
        // The list stays on the heap: the total is not brought back below the in-place count.
        m_heap.erase(m_heap.begin() + index);
        return;
    }
    for (std::int32_t i = index; i + 1 < m_total; ++i)
        m_inline[i] = m_inline[i + 1];
    m_inline[--m_total] = PropMod();
}

// Leaves the textures-ready bit alone: AttachModifier clears it itself when needed, and removing a
// modifier cannot make a ready list unready.
void Property::ResetCaches()
{
    m_flags = (m_flags & ~(FLAG_READINESS_MASK | FLAG_GENERATOR_MASK | PER_LINK_KNOWN | PER_LINK_PRESENT)) |
              READINESS_UNKNOWN | GENERATOR_UNKNOWN;
    m_stateKey = NO_STATE_KEY;
}

void Property::AttachModifier(PropertyModifier* modifier)
{
    if (modifier == nullptr)
        return;
    if (!modifier->IsNotCounted())
        modifier->AddRef();
    PropMod entry;
    entry.usesTextures = modifier->GetTextureCount() != 0 ? 1 : 0;
    entry.writesParameters = modifier->WritesParameters() ? 1 : 0;
    // Differing stamps of kinds 2 and 1 mark a modifier that keeps changing. BuildParameterBuffers
    // sorts by the same comparison, and RefreshStamps goes on updating the stamp of such an entry.
    entry.dynamic = modifier->GetChangeStamp(2) != modifier->GetChangeStamp(1) ? 1 : 0;
    entry.modifier = modifier;
    AppendEntry(entry);
    m_stateKey = NO_STATE_KEY;
    // A yes cached for the earlier modifiers says nothing about the new one's textures.
    if (entry.usesTextures != 0)
        m_flags = (m_flags & ~FLAG_TEXTURES_READY) | FLAG_TEXTURES_CHANGED;
    ResetCaches();
}

// Removes the first match only, so a modifier attached twice keeps its second entry and the
// reference that goes with it.
void Property::DetachModifier(PropertyModifier* modifier)
{
    if (modifier == nullptr)
        return;
    const std::int32_t count = GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        PropMod& entry = GetEntry(i);
        if (entry.modifier != modifier)
            continue;
        // Has to be read before RemoveEntry, after which the reference no longer names this entry.
        if (entry.usesTextures == 1)
            m_flags |= FLAG_TEXTURES_CHANGED;
        RemoveEntry(i);
        // Comes after the removal, as the last reference deletes the modifier and the list must
        // not still point to it.
        if (!modifier->IsNotCounted())
            modifier->Release();
        break;
    }
    ResetCaches();
}

// The emptied list and null buffers keep a second call from dropping a reference twice. Effect,
// step mask, instance count and committed stamps stay as they are.
void Property::ReleaseBuffers(Bucket& bucket)
{
    for (BufferReference*& buffer : m_buffers)
    {
        bucket.ReleaseBuffer(buffer);
        buffer = nullptr;
    }
    const std::int32_t count = GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        PropertyModifier* modifier = GetEntry(i).modifier;
        if (modifier != nullptr && !modifier->IsNotCounted())
            modifier->Release();
    }
    for (PropMod& entry : m_inline)
        entry = PropMod();
    m_heap.clear();
    m_heap.shrink_to_fit();
    // Brings a list that had moved to the heap back to the in-place storage.
    m_total = 0;
    ReleaseBlockMap();
    ResetCaches();
}

void Property::ReleaseBlockMap()
{
    if (m_blockMap == nullptr)
        return;
    // The pairs are reached through the map, so they are given back before it is freed.
    Renderer::ReleaseParameterBlockPairs(m_blockMap);
    FreeInputLayoutMap(m_blockMap);
    m_blockMap = nullptr;
}

// Only a yes is cached. While some texture is not ready, each call asks the modifiers again, so
// the answer can turn without a reset.
bool Property::AreTexturesReady()
{
    if ((m_flags & FLAG_TEXTURES_READY) != 0)
        return true;
    const bool ready = EveryModifier(*this, [](const PropertyModifier& m) { return m.AreTexturesReady(); });
    if (ready)
        m_flags |= FLAG_TEXTURES_READY;
    return ready;
}

void Property::SetTexturesReadyCache(bool ready)
{
    m_flags = ready ? (m_flags | FLAG_TEXTURES_READY) : (m_flags & ~FLAG_TEXTURES_READY);
}

// Unlike the texture test this also caches a no, stored as both bits clear. It stands until
// ResetCaches or a copy overwrites the flags, even if a modifier becomes ready meanwhile.
bool Property::AreModifiersReady()
{
    if ((m_flags & FLAG_READINESS_MASK) == READINESS_UNKNOWN)
    {
        const bool ready = EveryModifier(*this, [](const PropertyModifier& m) { return m.IsReady(); });
        m_flags = (m_flags & ~FLAG_READINESS_MASK) | (ready ? READINESS_ALL_READY : 0u);
    }
    return (m_flags & FLAG_READINESS_MASK) == READINESS_ALL_READY;
}

bool Property::HasGeometryGenerator()
{
    if ((m_flags & FLAG_GENERATOR_MASK) == GENERATOR_UNKNOWN)
    {
        // "Not every modifier is a non-generator" means at least one is a generator; an empty list
        // gives false.
        const bool generator =
            !EveryModifier(*this, [](const PropertyModifier& m) { return !m.IsGeometryGenerator(); });
        m_flags = (m_flags & ~FLAG_GENERATOR_MASK) | (generator ? GENERATOR_PRESENT : 0u);
    }
    return (m_flags & FLAG_GENERATOR_MASK) == GENERATOR_PRESENT;
}

bool Property::HasPerLinkModifier()
{
    if ((m_flags & PER_LINK_KNOWN) == 0)
    {
        const bool perLink = !EveryModifier(*this, [](const PropertyModifier& m) { return !m.WritesPerLink(); });
        // Setting bits is enough, as ResetCaches and the copies clear both of them together.
        m_flags |= PER_LINK_KNOWN | (perLink ? PER_LINK_PRESENT : 0u);
    }
    return (m_flags & PER_LINK_PRESENT) != 0;
}

bool Property::BuildParameterBuffers(Bucket& bucket)
{
    ParameterDeclarationList staticList;
    ParameterDeclarationList frameList;
    ParameterDeclarationList streamList;
    std::int32_t largestInstances = 0;
    const std::int32_t count = GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        PropertyModifier* modifier = GetEntry(i).modifier;
        if (modifier == nullptr || !modifier->IsShareable())
            continue;
        // Equal stamps send the parameters to the static list, others to the per-frame list.
        // Streams go to one shared list either way.
        const bool isStatic = modifier->GetChangeStamp(2) == modifier->GetChangeStamp(1);
        modifier->DeclareParametersAndStreams(isStatic ? staticList : frameList, streamList);
        if (modifier->GetInstanceCount() > largestInstances)
            largestInstances = modifier->GetInstanceCount();
    }
    const bool made = bucket.CreatePropertyBuffers(*this, staticList, frameList, streamList, largestInstances);
    // An instanced Property starts with no instances until SetInstanceCount is called; instance
    // counts of 1, 64 and 8 give a largest of 64 and so a start at 0. This happens even when the
    // bucket made no buffers.
    if (largestInstances > 1)
        m_instanceCount = 0;
    return made;
}

InputLayout* Property::GetStaticLayout() const
{
    return m_buffers[0] != nullptr ? m_buffers[0]->m_layout : nullptr;
}

// Returns the key without storing it; the caller does that with SetStateKey. The low half covers
// all entries, the high half the texture users only. With no entries and no effect both halves are
// 0 and the result is seed itself.
std::uint64_t Property::ComputeStateKey(std::uint64_t seed)
{
    std::uint32_t keys = 0xFFFFFFFFu;
    std::uint32_t textureKeys = 0xFFFFFFFFu;
    const std::int32_t count = GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        PropMod& entry = GetEntry(i);
        // 0 stands for a key not fetched yet. Once fetched it is kept for as long as the entry
        // lives, so a later change of the modifier's key goes unseen here.
        if (entry.parameterKey == 0 && entry.modifier != nullptr)
            entry.parameterKey = entry.modifier->GetParameterKey();
        keys = ContinueKeyCrc(keys, entry.parameterKey);
        if (entry.usesTextures == 1)
            textureKeys = ContinueKeyCrc(textureKeys, entry.parameterKey);
    }
    std::uint32_t first = ~keys;
    std::uint32_t second = ~textureKeys;
    if (m_effect != nullptr)
    {
        const std::uint32_t effectKey = m_effect->GetKey();
        first ^= effectKey;
        // Together with the line above this XORs the sign-extended effect key into the 64-bit
        // value: 0x80000001 also inverts the high half, 0x00000001 leaves it alone.
        if (static_cast<std::int32_t>(effectKey) < 0)
            second ^= 0xFFFFFFFFu;
    }
    return seed + ((std::uint64_t(second) << 32) | first);
}

// Records nothing but parameter keys fetched on the way, so it keeps reporting a change until the
// caller stores the new key and stamps. An entry without a modifier always counts as moved.
void Property::HasChanged(std::uint64_t seed, bool& entryChanged, bool& stampMoved, std::int32_t kind)
{
    entryChanged = ComputeStateKey(seed) != m_stateKey;
    stampMoved = false;
    const std::int32_t count = GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        const PropMod& entry = GetEntry(i);
        if (entry.stamp == -1 || entry.modifier == nullptr || entry.modifier->GetChangeStamp(kind) != entry.stamp)
            stampMoved = true;
    }
}

// An entry that is not dynamic keeps the first stamp it took until ResetStamps. The kind has to
// match the one later compared in HasChanged and in the record's stampKey.
void Property::RefreshStamps(std::int32_t kind)
{
    const std::int32_t count = GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        PropMod& entry = GetEntry(i);
        if ((entry.stamp == -1 || entry.dynamic == 1) && entry.modifier != nullptr)
            entry.stamp = entry.modifier->GetChangeStamp(kind);
    }
}

void Property::ResetStamps()
{
    const std::int32_t count = GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
        GetEntry(i).stamp = -1;
}

// The cache slot is chosen by entry index and buffer alone, so a record may keep its cache only
// while the modifier list and the target layouts stay the same. Entries past CACHED_ENTRIES are
// looked up on every call.
BufferCommandArray* Property::CachedWriter(ParameterWriteRecord& record, std::int32_t entryIndex,
                                           std::int32_t buffer, PropertyModifier* modifier)
{
    const InputLayout* layout = record.targets[buffer].layout;
    if (entryIndex >= ParameterWriteRecord::CACHED_ENTRIES)
        return modifier->FindNestedWriter(layout);
    BufferCommandArray*& cached = record.writerCache[entryIndex][buffer];
    if (cached == nullptr)
    {
        BufferCommandArray* found = modifier->FindNestedWriter(layout);
        // Remembers a failed lookup, so that it is not repeated; callers get null for it.
        cached = found != nullptr ? found : ParameterWriteRecord::NO_WRITER;
    }
    return cached == ParameterWriteRecord::NO_WRITER ? nullptr : cached;
}

void Property::UpdateParameterBuffers(ParameterWriteRecord& record, bool skipGenerators, bool onlyChanged)
{
    const std::int32_t count = GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        const PropMod& entry = GetEntry(i);
        PropertyModifier* modifier = entry.modifier;
        if (modifier == nullptr || entry.writesParameters == 0)
            continue;
        if (skipGenerators && modifier->IsGeometryGenerator())
            continue;
        if (onlyChanged && !m_shared && modifier->GetChangeStamp(record.stampKey) == entry.stamp)
            continue;
        record.currentEntry = i;
        // Buffer 2 holds the instance data and is the one left out.
        const std::int32_t buffers = record.excludeInstance ? 2 : 3;
        for (std::int32_t b = 0; b < buffers; ++b)
        {
            ParameterTarget& target = record.targets[b];
            if (target.memory == nullptr)
                continue;
            if (BufferCommandArray* writer = CachedWriter(record, i, b, modifier))
            {
                writer->Execute(modifier, target.memory, reinterpret_cast<std::uintptr_t>(record.context));
                continue;
            }
            // True means that the modifier wrote the target itself and nothing is left to run.
            if (modifier->WriteBufferParameters(record, b))
                continue;
            // The first write of a layout registers the modifier's commands and answers false: run them now.
            if (BufferCommandArray* registered = modifier->FindNestedWriter(target.layout))
            {
                // Replaces the NO_WRITER that CachedWriter has just stored; otherwise later passes
                // with this record would take the slow path again.
                if (i < ParameterWriteRecord::CACHED_ENTRIES)
                    record.writerCache[i][b] = registered;
                registered->Execute(modifier, target.memory, reinterpret_cast<std::uintptr_t>(record.context));
            }
        }
    }
}

// Remembers only the last pair. In frame 7, Link 5 gets true and then false; if Link 6 asks in
// between, Link 5 gets true once more.
bool Property::ClaimGeneratorUpdate(std::int32_t frameNumber, std::int32_t linkId)
{
    if (m_generatorLinkId == linkId && m_generatorFrame == frameNumber)
        return false;
    m_generatorLinkId = linkId;
    m_generatorFrame = frameNumber;
    return true;
}

void Property::UpdateGenerators(ParameterWriteRecord& record)
{
    const std::int32_t count = GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        PropertyModifier* modifier = GetEntry(i).modifier;
        if (modifier == nullptr || !modifier->IsGeometryGenerator())
            continue;
        record.currentEntry = i;
        // The answer is not needed: a write that only registers a fill writer returns false as
        // well.
        modifier->WriteBufferParameters(record, 2);
    }
}

bool Property::Accept(PropertyVisitor& visitor)
{
    visitor.VisitProperty(this);
    bool result = true;
    // Counted after VisitProperty and then fixed, so the visitor must not attach or detach while
    // the modifiers are visited. A false answer does not stop the loop.
    const std::int32_t count = GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        PropertyModifier* modifier = GetEntry(i).modifier;
        if (modifier != nullptr && !modifier->Accept(visitor))
            result = false;
    }
    return result;
}
}
