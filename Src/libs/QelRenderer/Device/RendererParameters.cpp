/*
 * Writes a property's values into its static and per-frame buffers, then passes them and its
 * textures to a D3DX effect, either directly or recorded as parameter blocks for replay.
 * CommitParameters first has RefreshParameterBuffers rewrite what changed; the mask it returns (1
 * static, 2 per-frame) picks the blocks to delete and record again. The blocks live in pairs from
 * one mutex-guarded pool, and a pair hangs on an input layout node of the property's block map
 * beside the effect that recorded it. ApplyParameterBlocks replays a node's pair, so a commit has
 * to come before it.
 */
#include <algorithm>
#include <cstring>
#include <mutex>

#include "Common/DebugOutput.h"
#include "Common/ObjectPool.h"
#include "Platform/D3D9/D3DX9Effect.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Effects/EffectCompiler.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/InputLayoutMap.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Property.h"

namespace QelRenderer
{
using namespace D3D9;

using ParameterBlockPair = Renderer::ParameterBlockPair;

namespace
{
constexpr std::int32_t PAIR_POOL_GROWTH = 1024;
constexpr std::int32_t MATRIX_FORMAT = 20002;
constexpr std::uint32_t MATRIX_BYTES = 64;
// The element's byte size still caps the total: 10 items in an element of 256 bytes give min(80,
// 64) = 64 floats.
constexpr std::uint32_t SKIN_FLOATS_PER_ITEM = 8;
// Bounds the pointer array SetBufferParameters keeps on the stack; matrices past the 256th are not
// passed to the effect.
constexpr std::size_t MAX_MATRICES_PER_SET = 256;


// The lock covers the calls into the pool, so pairs can be taken and returned from different
// threads; the contents of a pair are not covered by it.
struct PairPool
{
    std::mutex lock;
    Common::Pool::CObjectPool pool{sizeof(ParameterBlockPair),
                                   std::make_unique<Common::Pool::CPoolGrowthConstant>(0, PAIR_POOL_GROWTH)};
};

PairPool& Pairs()
{
    static PairPool pairs;
    return pairs;
}

// Clears both handles, since null is what IsRecorded reads as not recorded. When this gives null,
// CommitParameters sets the parameters without blocks.
ParameterBlockPair* NewPair()
{
    PairPool& pairs = Pairs();
    std::lock_guard<std::mutex> guard(pairs.lock);
    auto* pair = static_cast<ParameterBlockPair*>(pairs.pool.Alloc());
    if (pair != nullptr)
        pair->blocks[0] = pair->blocks[1] = nullptr;  // not recorded yet
    return pair;
}

// Only the memory goes back; blocks still named in the pair have to be deleted through their
// effect first, as DeleteParameterBlocks does.
void FreePair(ParameterBlockPair* pair)
{
    if (pair == nullptr)
        return;
    PairPool& pairs = Pairs();
    std::lock_guard<std::mutex> guard(pairs.lock);
    pairs.pool.Free(pair);
}

// A handle has three states: null is not recorded, NO_BLOCK is recorded but empty, and anything
// else is a block the effect owns. Only the last may be passed to the effect.
bool IsValidBlock(D3DXHANDLE block)
{
    return block != nullptr && block != Renderer::NO_BLOCK;
}

// Recorded, with or without sets: nothing to record again while the buffer is unchanged.
bool IsRecorded(D3DXHANDLE block)
{
    return block != nullptr;
}

// A node's words: 0 its pair, 1 the effect its blocks were recorded with.
ParameterBlockPair* PairOf(const InputLayoutMapData& node)
{
    return reinterpret_cast<ParameterBlockPair*>(node.words[0]);
}

void SetPair(InputLayoutMapData& node, ParameterBlockPair* pair)
{
    node.words[0] = reinterpret_cast<std::uintptr_t>(pair);
}

// DeleteBlock calls through this pointer, so a node's blocks must be deleted while the effect that
// recorded them still exists.
EffectCompiler* EffectOf(const InputLayoutMapData& node)
{
    return reinterpret_cast<EffectCompiler*>(node.words[1]);
}

void SetEffect(InputLayoutMapData& node, EffectCompiler* effect)
{
    node.words[1] = reinterpret_cast<std::uintptr_t>(effect);
}

void DeleteBlock(EffectCompiler* effect, D3DXHANDLE& block)
{
    if (IsValidBlock(block) && effect != nullptr && effect->GetEffect() != nullptr)
        effect->GetEffect()->DeleteParameterBlock(block);
    block = nullptr;  // to be recorded again
}

// Parameter use is looked up under the plain technique an instanced one shares its parameters with.
int ParameterKind(int kind)
{
    if (kind == EffectCompiler::KIND_INSTANCED)
        return EffectCompiler::KIND_DEFAULT;
    if (kind == EffectCompiler::KIND_INSTANCED_SKIN)
        return EffectCompiler::KIND_SKINNED;
    return kind < 0 ? EffectCompiler::KIND_DEFAULT : kind;
}
}

std::int32_t Renderer::ParameterBlockPairsInUse()
{
    PairPool& pairs = Pairs();
    std::lock_guard<std::mutex> guard(pairs.lock);
    return pairs.pool.GetInUse();
}

namespace
{
// The blocks of the given buffers (bit 0 static, bit 1 per-frame) in every node; the pairs stay.
void DeleteTreeBlocks(InputLayoutMap* tree, std::uint32_t bits)
{
    if (tree == nullptr)
        return;
    // With bits 2, b = 0 is skipped and b = 1 loses its block; bits 3 clears both. Nodes of one
    // tree may have been recorded by different effects, so each uses its own.
    tree->ForEach([bits](InputLayoutMapData& node) {
        if (ParameterBlockPair* pair = PairOf(node))
            for (std::uint32_t b = 0; b < 2; ++b)
                if ((bits >> b & 1u) != 0)
                    DeleteBlock(EffectOf(node), pair->blocks[b]);
    });
}
}

void Renderer::DeleteParameterBlocks(InputLayoutMap* tree)
{
    DeleteTreeBlocks(tree, 3u);
    ReleaseParameterBlockPairs(tree);
}

// Returns the pairs to the pool without deleting the blocks in them. Both node words are cleared
// so that no later commit finds a freed pair or compares against an old effect.
void Renderer::ReleaseParameterBlockPairs(InputLayoutMap* tree)
{
    if (tree == nullptr)
        return;
    tree->ForEach([](InputLayoutMapData& node) {
        FreePair(PairOf(node));
        SetPair(node, nullptr);
        SetEffect(node, nullptr);
    });
}

// Brings the buffers up to date and returns the mask of what changed, 0 when recorded blocks still
// hold. A modifier counts when its stored stamp is -1 or differs from its current one; a device
// object that had to be made or a device reset turns the mask into 3. An item adds 2.
std::uint32_t Renderer::RefreshParameterBuffers(Property& property, const struct DrawItem* item)
{
    bool rewrite = false;
    for (std::int32_t b = 0; b < 3; ++b)
    {
        // Index 2 only gets its device object here; the locking below stops at index 1.
        BufferReference* buffer = property.GetBuffer(b);
        if (buffer == nullptr || buffer->m_deviceObject != nullptr)
            continue;
        if (!CreateDeviceObject(buffer))
            return 3u;  // nothing can be written: both count as changed
        rewrite = true;
    }

    // After a device reset everything is written again.
    if (property.GetUploadResetCount() != m_resetCount.load())
    {
        property.SetUploadResetCount(m_resetCount.load());
        rewrite = true;
    }

    // A modifier writes the static buffer when its two stamps agree, else the per-frame one. Whether it changed
    // is asked with the frame counter: a per-frame modifier's stamp follows the frame.
    const std::int32_t stampKey = m_frameCounter;
    std::uint32_t changed = 0;
    const std::int32_t count = property.GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        const Property::PropMod& entry = property.GetEntry(i);
        PropertyModifier* modifier = entry.modifier;
        if (modifier == nullptr || entry.writesParameters == 0)
            continue;
        if (entry.stamp == -1 || modifier->GetChangeStamp(stampKey) != entry.stamp)
            changed |= modifier->GetChangeStamp(1) == modifier->GetChangeStamp(2) ? 1u : 2u;
    }
    if (rewrite)
        changed = 3u;
    if (item != nullptr)
        changed |= 2u;

    const ParameterWriteContext context = MakeWriteContext(item);
    ParameterWriteRecord record;
    record.context = const_cast<ParameterWriteContext*>(&context);
    record.stampKey = stampKey;
    record.excludeInstance = true;  // instance records are written per draw
    LockedBuffer locked[2];
    for (std::int32_t b = 0; b < 2; ++b)
    {
        BufferReference* buffer = property.GetBuffer(b);
        // A buffer skipped here, or one that can't be locked, is left without target memory, and
        // the later checks rely on that null to neither write nor unlock it.
        if (buffer == nullptr || (changed >> b & 1u) == 0)
            continue;
        if (!LockBuffer(buffer, 0, 0, 0, nullptr, false, false, &locked[b]))
            continue;
        record.targets[b] = ParameterTarget{buffer->m_layout, locked[b].data};
    }
    // Generators write at the item's commit and into its instance records, with contexts of their own.
    if (record.targets[0].memory != nullptr || record.targets[1].memory != nullptr)
        property.UpdateParameterBuffers(record, true, !rewrite && item == nullptr);
    property.RefreshStamps(stampKey);
    for (std::int32_t b = 0; b < 2; ++b)
    {
        BufferReference* buffer = property.GetBuffer(b);
        if (record.targets[b].memory == nullptr)
            continue;
        UnlockBuffer(buffer, 0, 0);
        buffer->SetStatusBit();
    }
    // A shared property reports its per-frame buffer as changed each time, so CommitParameters
    // never takes its early return for it.
    if (property.IsShared())
        changed |= 2u;
    return changed;
}

// Hands the effect each element it has a handle for, picking the setter by name and format. A
// result of zero is what lets CommitParameters mark a block as empty.
std::uint32_t Renderer::SetBufferParameters(EffectCompiler& effect, BufferReference* buffer)
{
    ID3DXEffect* fx = effect.GetEffect();
    InputLayout* layout = buffer->m_layout;
    if (fx == nullptr || layout == nullptr)
        return 0;
    LockedBuffer locked;
    if (!LockBuffer(buffer, 0, 0, 0, nullptr, true, false, &locked) || locked.data == nullptr)
        return 0;
    const int kind = ParameterKind(effect.GetCurrentTechnique());
    const std::uint32_t elementCount = layout->GetElementCount();
    EffectCompiler::HandleEntry* handles = effect.GetHandleCache(layout, elementCount);
    std::uint32_t sets = 0;
    for (std::uint32_t i = 0; i < elementCount; ++i)
    {
        const InputElementDesc& element = layout->GetElement(i);
        D3DXHANDLE handle = effect.ResolveHandle(handles[i], element.name, kind);
        if (handle == nullptr)
            continue;
        std::uint32_t size = 0;
        const std::uint32_t offset = layout->GetOffsetOfIndex(i, &size, false);
        const std::uint8_t* data = locked.data + offset;
        const std::uint32_t items = std::max(element.arrayCount, 1u);
        if (std::strcmp(element.name, "SKINBONEQUAT") == 0)
        {
            // Eight floats an item, but never more than the element holds.
            const std::uint32_t floats = std::min(items * SKIN_FLOATS_PER_ITEM, size / 4u);
            fx->SetFloatArray(handle, reinterpret_cast<const float*>(data), floats);
        }
        else if (element.format == MATRIX_FORMAT && items == 1)
        {
            fx->SetMatrixTranspose(handle, reinterpret_cast<const D3DXMATRIX*>(data));
        }
        else if (element.format == MATRIX_FORMAT)
        {
            // For 300 items n is 256. D3DX takes one pointer per matrix here, and the matrices lie
            // 64 bytes apart in the buffer.
            const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(items, MAX_MATRICES_PER_SET));
            const D3DXMATRIX* pointers[MAX_MATRICES_PER_SET];
            for (std::uint32_t m = 0; m < n; ++m)
                pointers[m] = reinterpret_cast<const D3DXMATRIX*>(data + m * MATRIX_BYTES);
            fx->SetMatrixTransposePointerArray(handle, pointers, n);
        }
        else
        {
            fx->SetValue(handle, data, size);
        }
        ++sets;
    }
    UnlockBuffer(buffer, 0, 0);
    return sets;
}

// Binds by name the modifier textures the effect knows. One that is not ready is bound as null,
// which replaces what the effect held under that handle and still counts as a set.
std::uint32_t Renderer::SetPropertyTextures(EffectCompiler& effect, Property& property)
{
    ID3DXEffect* fx = effect.GetEffect();
    std::uint32_t sets = 0;
    const std::int32_t count = property.GetModifierCount();
    for (std::int32_t i = 0; i < count; ++i)
    {
        PropertyModifier* modifier = property.GetEntry(i).modifier;
        if (modifier == nullptr)
            continue;
        for (std::int32_t t = 0; t < modifier->GetTextureCount(); ++t)
        {
            Texture* texture = modifier->GetTexture(t);
            if (texture == nullptr || texture->m_desc.GetName() == nullptr)
                continue;
            D3DXHANDLE handle = effect.GetTextureHandle(texture->m_desc.GetNameHash(), texture->m_desc.GetName());
            if (handle == nullptr)
                continue;
            BufferReference* buffer = texture->m_buffer;
            const bool ready = texture->IsReady() && (buffer->m_deviceObject != nullptr || CreateDeviceObject(buffer));
            fx->SetTexture(handle, ready ? TextureObject(buffer) : nullptr);
            ++sets;
        }
    }
    return sets;
}

// Returns true once the effect holds the values or the node's blocks can be replayed, and false
// without a device, an effect or ready textures. nodeOut receives the node to pass to
// ApplyParameterBlocks, or null.
bool Renderer::CommitParameters(Property& property, EffectCompiler& effect, bool useBlocks,
                                InputLayoutMapData** nodeOut, const struct DrawItem* item)
{
    if (nodeOut != nullptr)
        *nodeOut = nullptr;
    ID3DXEffect* fx = effect.GetEffect();
    if (m_device == nullptr || fx == nullptr)
        return false;
    InputLayout* layout = effect.GetParameterLayout();
    if (layout == nullptr)
        useBlocks = false;
    std::uint32_t changed = RefreshParameterBuffers(property, item);
    if (!useBlocks)
        changed = 3u;

    InputLayoutMap*& tree = property.BlockMap();
    if (changed != 0)
        DeleteTreeBlocks(tree, changed);

    ParameterBlockPair* pair = nullptr;
    if (useBlocks)
    {
        InputLayoutMapData* node = tree != nullptr ? tree->Find(layout->GetId()) : nullptr;
        // The early return needs a node recorded by this same effect, both halves recorded
        // (NO_BLOCK counts) and nothing changed; if one test fails, the code below records.
        if (node != nullptr && EffectOf(*node) == &effect && PairOf(*node) != nullptr &&
            IsRecorded(PairOf(*node)->blocks[0]) && IsRecorded(PairOf(*node)->blocks[1]) && changed == 0)
        {
            if (nodeOut != nullptr)
                *nodeOut = node;
            return true;
        }
        if (tree == nullptr)
            tree = NewInputLayoutMap();
        node = tree != nullptr ? tree->FindOrAdd(layout) : nullptr;
        if (node == nullptr)
        {
            Common::DebugPrint("CommitParameters: no parameter-block node for layout %d\n", layout->GetId());
            useBlocks = false;
        }
        else
        {
            // A node holds one effect's blocks at a time, so the old ones are deleted through the
            // effect that made them before this one takes over.
            if (PairOf(*node) != nullptr && EffectOf(*node) != &effect)
            {
                DeleteBlock(EffectOf(*node), PairOf(*node)->blocks[0]);
                DeleteBlock(EffectOf(*node), PairOf(*node)->blocks[1]);
            }
            if (PairOf(*node) == nullptr)
                SetPair(*node, NewPair());
            SetEffect(*node, &effect);
            pair = PairOf(*node);
            if (pair == nullptr)
                useBlocks = false;
            else
            {
                // A buffer without a recorded block records again, whether or not it changed.
                for (std::uint32_t b = 0; b < 2; ++b)
                    if (!IsRecorded(pair->blocks[b]))
                        changed |= 1u << b;
            }
            if (nodeOut != nullptr)
                *nodeOut = node;
        }
    }
    // Without a pair the parameters go straight into the effect and nothing is kept for next time,
    // so both buffers are sent.
    if (!useBlocks)
        changed = 3u;

    // Blocks deleted above stay null, so a later commit records them once the textures are ready,
    // even if the buffers have not changed again.
    if (!property.AreTexturesReady())
        return false;

    bool texturesSet = false;
    for (std::int32_t b = 0; b < 2; ++b)
    {
        if ((changed >> b & 1u) == 0)
            continue;
        if (pair != nullptr)
        {
            DeleteBlock(&effect, pair->blocks[b]);
            fx->BeginParameterBlock();
        }
        std::uint32_t sets = 0;
        if (BufferReference* buffer = property.GetBuffer(b))
            sets += SetBufferParameters(effect, buffer);
        // Textures are set with the first buffer handled: with changed 3 they go into blocks[0],
        // with changed 2 into blocks[1]. If that buffer and the textures gave no set at all, the
        // next buffer tries again.
        if (!texturesSet)
        {
            const std::uint32_t textures = SetPropertyTextures(effect, property);
            texturesSet = textures != 0 || sets != 0;
            sets += textures;
        }
        if (pair != nullptr)
        {
            D3DXHANDLE block = fx->EndParameterBlock();
            if (sets == 0 && block != nullptr)
            {
                fx->DeleteParameterBlock(block);
                block = NO_BLOCK;
            }
            // A block that recorded nothing is kept as none, and replays as nothing while its buffer is
            // unchanged; one the effect failed to end is recorded again next time.
            pair->blocks[b] = block != nullptr ? block : (sets == 0 ? NO_BLOCK : nullptr);
        }
    }
    for (std::int32_t b = 0; b < 2; ++b)
        if (BufferReference* buffer = property.GetBuffer(b))
            buffer->ClearStatusBit();
    return true;
}

// Having no layout, map or effect counts as success, while a missing node or pair returns false.
// The static block is applied before the per-frame one, so a parameter in both ends with the
// per-frame value.
bool Renderer::ApplyParameterBlocks(Property& property, EffectCompiler& effect, InputLayoutMapData* node)
{
    InputLayout* layout = effect.GetParameterLayout();
    InputLayoutMap* tree = property.BlockMap();
    ID3DXEffect* fx = effect.GetEffect();
    if (layout == nullptr || tree == nullptr || fx == nullptr)
        return true;
    if (node == nullptr)
        node = tree->Find(layout->GetId());
    if (node == nullptr || PairOf(*node) == nullptr)
        return false;
    for (D3DXHANDLE block : PairOf(*node)->blocks)
        if (IsValidBlock(block))
            fx->ApplyParameterBlock(block);
    return true;
}
}
