#pragma once  // Src/libs/QelRenderer/Scene/Property.h
#include <cstdint>
#include <vector>

#include "QelRenderer/Scene/PropertyModifier.h"

namespace QelRenderer
{
class Bucket;
class BufferReference;
class EffectCompiler;
class InputLayoutMap;
class SceneObjectBodies;

// The draw state of one DrawGeometry: the render steps that draw it, its effect, its attached modifiers and the
// up to three parameter buffers (static, per-frame, instance) they are written into, kept current by change
// stamps. Used on the render thread or under the owning octree's lock.
class Property
{
    friend class SceneObjectBodies;  // the cooked-file body

public:
    static constexpr std::int32_t INLINE_MODIFIERS = 10;
    static constexpr std::uint64_t NO_STATE_KEY = ~std::uint64_t(0);

    enum Flags : std::uint32_t
    {
        FLAG_TEXTURES_READY = 0x1,
        FLAG_READINESS_MASK = 0x6,
        READINESS_ALL_READY = 0x2,
        READINESS_UNKNOWN = 0x4,
        FLAG_GENERATOR_MASK = 0x18,
        GENERATOR_PRESENT = 0x8,
        GENERATOR_UNKNOWN = 0x10,
        FLAG_TEXTURES_CHANGED = 0x20,
        // Whether a modifier writes per drawn Link, once looked up (both clear: not looked up yet).
        PER_LINK_KNOWN = 0x40,
        PER_LINK_PRESENT = 0x80,
    };

    // One attached modifier with what the Property knows of it; 2 in a flag means not known yet.
    struct PropMod
    {
        std::uint32_t parameterKey = 0;
        std::int32_t stamp = -1;
        std::int32_t usesTextures = 2;
        std::int32_t writesParameters = 2;
        std::int32_t dynamic = 2;
        PropertyModifier* modifier = nullptr;
    };

    Property() = default;
    // Shares the source's buffers and modifiers without new references (as assignment does), but not its
    // parameter-block tree: a copy records its own blocks (a shared tree would be written through the copy and
    // freed under the other). Assignment gives back the tree this Property had, without deleting its blocks.
    Property(const Property& other) { *this = other; }
    Property& operator=(const Property& other);
    ~Property() = default;

    // Null is ignored. Takes a reference unless the modifier is not counted.
    void AttachModifier(PropertyModifier* modifier);
    // Null is ignored; the readiness, generator and key caches are reset whether found or not.
    void DetachModifier(PropertyModifier* modifier);
    // Like assignment, but keeps this Property's block map, takes only shareable modifiers and, with
    // freshBuffers, no buffers.
    void CopyShareable(const Property& source, bool freshBuffers);
    // Gives the buffers back to the bucket, drops every modifier's reference, empties the list and frees the
    // block map. Render thread.
    void ReleaseBuffers(Bucket& bucket);

    bool AreTexturesReady();
    bool AreModifiersReady();
    bool HasGeometryGenerator();
    // Whether a modifier writes per drawn Link (PropertyModifier::WritesPerLink); looked up once per change of the
    // modifiers, as the device asks for every item it draws.
    bool HasPerLinkModifier();

    // Declares every shareable modifier into the static or the per-frame list (by its two stamps) and the stream
    // list, and has the bucket make the buffers; a largest instance count above 1 makes the Property instanced.
    bool BuildParameterBuffers(Bucket& bucket);

    // CRC-32 of the entries' parameter keys (and a second one of the texture users'), with the effect's key
    // mixed in, added to seed.
    std::uint64_t ComputeStateKey(std::uint64_t seed);
    // Whether the state key moved (entryChanged) and whether some stamp of that kind moved (stampMoved).
    void HasChanged(std::uint64_t seed, bool& entryChanged, bool& stampMoved, std::int32_t kind);
    // Entries never uploaded or dynamic take their modifier's current stamp for the key (the device asks with
    // its frame counter).
    void RefreshStamps(std::int32_t kind);
    // Every entry counts as never uploaded.
    void ResetStamps();
    // Has every parameter-writing modifier write its targets of the record (skipGenerators: not geometry
    // generators; onlyChanged: not those whose stamp is unchanged, unless the Property is shared).
    void UpdateParameterBuffers(ParameterWriteRecord& record, bool skipGenerators, bool onlyChanged);

    // True at the first asking of a frame for a Link (by its id: every draw list holds its own copy of the Link's
    // head): that draw of the item runs the generators' update, further draws of it in the same frame (another
    // render step) use its result.
    bool ClaimGeneratorUpdate(std::int32_t frameNumber, std::int32_t linkId);
    // Has every geometry generator write the record (its context a GeneratorUpdateContext) into buffer 2.
    void UpdateGenerators(ParameterWriteRecord& record);

    // The visitor's VisitProperty, then every modifier's Accept; the AND of the modifiers' results.
    bool Accept(PropertyVisitor& visitor);

    void SetStepBit(std::uint32_t bit) { m_stepMask |= 1u << (bit % 32); }
    void ClearStepBit(std::uint32_t bit) { m_stepMask &= ~(1u << (bit % 32)); }
    bool TestStepBit(std::uint32_t bit) const { return (m_stepMask & (1u << (bit % 32))) != 0; }
    std::uint32_t GetStepMask() const { return m_stepMask; }
    void SetShared(bool shared) { m_shared = shared; }
    bool IsShared() const { return m_shared; }
    InputLayout* GetStaticLayout() const;
    void SetInstanceCount(std::uint32_t count) { m_instanceCount = count; }
    std::uint32_t GetInstanceCount() const { return m_instanceCount; }
    void SetStateKey(std::uint64_t key) { m_stateKey = key; }
    std::uint64_t GetStateKey() const { return m_stateKey; }
    void SetEffect(EffectCompiler* effect) { m_effect = effect; }
    EffectCompiler* GetEffect() const { return m_effect; }
    void SetMaterialKey(std::int32_t key) { m_materialKey = key; }
    std::int32_t GetMaterialKey() const { return m_materialKey; }
    std::uint32_t GetFlags() const { return m_flags; }
    // The cached textures-ready bit, as the cache work item sets it.
    void SetTexturesReadyCache(bool ready);

    // The change stamps (kinds 1 and 2) of the last parameter commit; -1 when none.
    std::int32_t GetCommittedStamp(std::int32_t index) const { return m_committedStamps[index]; }
    void SetCommittedStamp(std::int32_t index, std::int32_t stamp) { m_committedStamps[index] = stamp; }
    void ForgetCommittedStamps() { m_committedStamps[0] = m_committedStamps[1] = -1; }
    // The device reset count of the last upload: an upload after a reset writes every modifier again.
    std::int32_t GetUploadResetCount() const { return m_uploadResetCount; }
    void SetUploadResetCount(std::int32_t count) { m_uploadResetCount = count; }

    // [Limit: index < GetModifierCount()]
    std::int32_t GetModifierCount() const;
    PropMod& GetEntry(std::int32_t index);
    const PropMod& GetEntry(std::int32_t index) const;
    bool IsListOnHeap() const { return m_total > INLINE_MODIFIERS; }
    std::int32_t GetTotal() const { return m_total; }

    BufferReference* GetBuffer(std::int32_t index) const { return m_buffers[index]; }
    // The parameter-block tree (null until the first commit with blocks).
    InputLayoutMap*& BlockMap() { return m_blockMap; }
    void SetBuffer(std::int32_t index, BufferReference* buffer) { m_buffers[index] = buffer; }

private:
    void AppendEntry(const PropMod& entry);
    void RemoveEntry(std::int32_t index);
    void ResetCaches();
    // Gives the block tree's pairs back and frees it (the blocks stay with their effects).
    void ReleaseBlockMap();
    BufferCommandArray* CachedWriter(ParameterWriteRecord& record, std::int32_t entryIndex, std::int32_t buffer,
                                     PropertyModifier* modifier);

    std::uint32_t m_stepMask = ~0u;
    BufferReference* m_buffers[3] = {};
    InputLayoutMap* m_blockMap = nullptr;
    std::uint32_t m_instanceCount = 1;
    std::uint64_t m_stateKey = NO_STATE_KEY;
    EffectCompiler* m_effect = nullptr;
    std::int32_t m_materialKey = -1;
    bool m_shared = false;
    std::uint32_t m_flags = READINESS_UNKNOWN | GENERATOR_UNKNOWN | FLAG_TEXTURES_CHANGED;
    PropMod m_inline[INLINE_MODIFIERS];
    std::vector<PropMod> m_heap;
    std::int32_t m_total = 0;
    std::int32_t m_committedStamps[2] = {-1, -1};
    std::int32_t m_uploadResetCount = 0;
    // Not copied: a copy's generators have not run for its Link yet.
    std::int32_t m_generatorFrame = -1;
    std::int32_t m_generatorLinkId = -1;
};
}
