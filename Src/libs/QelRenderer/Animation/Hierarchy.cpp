/*
 * Reads, writes and builds the bones of a skinned model and turns an animated pose into the
 * transforms its effect reads. Serialize or Set fills the name block, the bones and the key map,
 * and AfterRead then derives the palette settings from them. During parameter upload,
 * WriteBufferParameters leads to UpdatePalette, which aims the shared m_palette at the target
 * memory and passes it to the animation manager; entries are written through
 * SkinPalette::WriteEntry. The palette accepts entries only during that call, because its pointer
 * is null before and after it.
 */
#include "QelRenderer/Animation/Hierarchy.h"

#include <algorithm>
#include <cstring>

#include "Common/DebugOutput.h"
#include "Platform/Havok/QsTransform.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/LinkTransform.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"

namespace QelRenderer
{
using KeyPair = TMap<std::uint32_t, std::int64_t>::Pair;

// A bone in the file: rotation, then translation x, y, z, w. Read arrays live with the context: the hierarchy
// copies what it keeps once the whole read has succeeded.
template <>
struct SerializeTraits<Bone> : HeapSerializeAllocation<Bone>
{
    // Four rotation and four translation floats of 4 bytes each make 32. The two indices of a bone
    // are not on the stream, so Serialize has to set them after a read.
    static constexpr std::uint32_t MIN_STREAM_BYTES = 32;
    static constexpr bool CONTEXT_OWNED = true;
    static void Body(Serializer& handle, Bone& bone)
    {
        for (float& value : bone.bind.rotation)
            SerializeFloat(handle.Context(), &value);
        for (float& value : bone.bind.translation)
            SerializeFloat(handle.Context(), &value);
    }
    static Bone* Finish(SerializerContext&, Bone* bone) { return bone; }
};

template <>
struct SerializeTraits<KeyPair> : HeapSerializeAllocation<KeyPair>
{
    // A 4-byte key and an 8-byte value.
    static constexpr std::uint32_t MIN_STREAM_BYTES = 12;
    static constexpr bool CONTEXT_OWNED = true;
    static void Body(Serializer& handle, KeyPair& pair)
    {
        SerializeUInt32(handle, &pair.key);
        SerializeInt64(handle.Context(), &pair.value);
    }
    static KeyPair* Finish(SerializerContext&, KeyPair* pair) { return pair; }
};

namespace
{
constexpr float MIN_SQUARED_LENGTH = 1.1920929e-7f;
constexpr std::uint32_t ENTRY_BYTES = sizeof(BoneTransform);

void Conjugate(const float q[4], float out[4])
{
    out[0] = -q[0];
    out[1] = -q[1];
    out[2] = -q[2];
    out[3] = q[3];
}

// q v conj(q) over all four components of v (its fourth as the scalar part).
void Sandwich(const float q[4], const float v[4], float out[4])
{
    // With a unit q the fourth component passes through unchanged; otherwise the whole result is
    // scaled by the squared length of q.
    float conjugate[4];
    float half[4];
    Conjugate(q, conjugate);
    Havok::MultiplyQuaternion(q, v, half);
    Havok::MultiplyQuaternion(half, conjugate, out);
}

// A counted array field: its count and object id, both always on the stream, and the elements at the next flush.
// What reading makes is the context's; a text's last byte must be 0.
template <typename T>
void SerializeCountedArray(SerializerContext& context, std::int32_t& count, T** field, bool text)
{
    // Forced transfer keeps the count and the id on the stream even where a field could be left
    // out; the caller's setting is put back afterwards.
    const bool force = context.GetForceTransfer();
    context.SetForceTransfer(true);
    SerializeInt32(context, &count);
    std::int64_t id = 0;
    if (!context.IsReading())
        id = count > 0 ? static_cast<std::int64_t>(context.WriteIdOf(*field)) : 0;
    SerializeInt64(context, &id);
    context.SetForceTransfer(force);
    // A negative count, or an id with a count of 0, fails the stream. The node is still appended
    // below, so count and id are cleared to make it an empty array. A positive count with id 0
    // passes here and is caught in Hierarchy::Serialize.
    if (context.IsReading() && (count < 0 || (id != 0 && count == 0)))
    {
        context.Fail("a hierarchy's array count does not match its data");
        count = 0;
        id = 0;
    }
    // The node keeps the address of the caller's pointer, not its value, so that variable must
    // outlive the flush that fills it.
    auto* node = new SerializationManager::NodeT<T>(field);
    node->m_array = true;
    node->m_text = text;
    node->m_scratch = true;
    node->m_count = static_cast<std::uint32_t>(count);
    context.AppendPendingEntry(static_cast<std::uint64_t>(id), node);
}

// Whether the block holds at least bones zero-terminated names and ends with 0.
bool NamesCoverBones(const char* block, std::int32_t bytes, std::int32_t bones)
{
    if (bones == 0)
        return true;
    // The closing zero is what keeps the strlen walk in GetBoneName inside the block.
    if (block == nullptr || bytes <= 0 || block[bytes - 1] != 0)
        return false;
    // Counts terminators: "hip" and "knee" take 9 bytes with two zeros and cover up to two bones.
    // Empty names count, and surplus names are accepted.
    const auto names = std::count(block, block + bytes, '\0');
    return names >= bones;
}
}

BoneTransform BoneTransform::Compose(const BoneTransform& first, const BoneTransform& second)
{
    BoneTransform out;
    // The rotation applied later stands on the left. If first moves by (1, 0, 0) and second turns
    // 90 degrees about z and moves by (0, 0, 5), the result moves by (0, 1, 5).
    Havok::MultiplyQuaternion(second.rotation, first.rotation, out.rotation);
    Sandwich(second.rotation, first.translation, out.translation);
    for (int i = 0; i < 4; ++i)
        out.translation[i] += second.translation[i];
    return out;
}

BoneTransform BoneTransform::Inverse(const BoneTransform& transform)
{
    BoneTransform out;
    const float* q = transform.rotation;
    const float squared = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    // Written as a negated comparison so that a NaN length also takes this branch.
    if (!(squared > MIN_SQUARED_LENGTH))
    {
        std::fill(std::begin(out.rotation), std::end(out.rotation), 0.0f);
        std::fill(std::begin(out.translation), std::end(out.translation), 0.0f);
        return out;
    }
    // Conjugate over squared length also inverts a quaternion that is not of unit length. The
    // translation is then -t turned by that inverse, so the rotation must be finished first.
    Conjugate(q, out.rotation);
    for (float& value : out.rotation)
        value /= squared;
    float negated[4];
    for (int i = 0; i < 4; ++i)
        negated[i] = -transform.translation[i];
    Sandwich(out.rotation, negated, out.translation);
    return out;
}

void SkinPalette::WriteEntry(const Bone& bone, const Havok::QsTransform& pose)
{
    if (entries == nullptr)
        return;
    // In append mode the count goes up even when the entry is then dropped for lack of room.
    // Otherwise a bone whose index is still -1 is turned away by the range check.
    const std::int32_t slot = append ? count++ : bone.paletteIndex;
    if (slot < 0 || slot >= capacity)
        return;
    BoneTransform posed;
    std::memcpy(posed.rotation, pose.rotation, sizeof(posed.rotation));
    std::memcpy(posed.translation, pose.translation, 3 * sizeof(float));
    posed.translation[3] = 1.0f;
    // With unit rotations the fourth components cancel: the pose adds 1 and the root, the inverse
    // of a placement with 1, adds -1, which leaves the bind's own value.
    const BoneTransform entry = BoneTransform::Compose(BoneTransform::Compose(bone.bind, posed), root);
    std::memcpy(entries + std::size_t(slot) * ENTRY_BYTES, &entry, ENTRY_BYTES);
}

std::uint32_t Hierarchy::GetClassTypeId()
{
    return QelRenderer::GetTypeId(TypeIdClass::Hierarchy);
}

Hierarchy::Hierarchy()
{
    // Fourth components add up in Compose, so a neutral root needs 0 there, not the default 1.
    m_palette.root.translation[3] = 0.0f;
}

Hierarchy::~Hierarchy() = default;

const char* Hierarchy::GetBoneName(std::int32_t i) const
{
    if (i < 0 || i >= GetBoneCount())
        return nullptr;
    // The block was checked to hold a name per bone when it was read or set.
    const char* name = m_names.data();
    // Walks the block from its start, so the cost grows with i; for "hip", "knee", bone 1 is found
    // by skipping 4 bytes.
    for (std::int32_t k = 0; k < i; ++k)
        name += std::strlen(name) + 1;
    return name;
}

bool Hierarchy::Set(const std::vector<const char*>& names, const std::vector<BoneTransform>& binds,
                    const TMap<std::uint32_t, std::int64_t>& keyMap)
{
    // Tested before anything is cleared, so a refusal leaves the hierarchy as it was.
    if (names.size() != binds.size())
        return false;
    m_names.clear();
    m_bones.assign(binds.size(), Bone());
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        // A null name is stored as an empty one; its zero byte keeps the later names in step with
        // their bones.
        const char* name = names[i] != nullptr ? names[i] : "";
        m_names.insert(m_names.end(), name, name + std::strlen(name) + 1);
        m_bones[i].bind = binds[i];
    }
    m_keyMap = keyMap;
    AfterRead();
    return true;
}

void Hierarchy::AfterRead()
{
    for (std::size_t i = 0; i < m_bones.size(); ++i)
        m_bones[i].paletteIndex = static_cast<std::int32_t>(i);
    // Depends on the key map, so the map must be filled before AfterRead is called.
    m_palette.append = m_keyMap.Count() != 0;
}

void Hierarchy::DeclareParameters(ParameterDeclarationList& list)
{
    list.push_back(InputElementDesc::Make(PALETTE_PARAMETER, FORMAT_FLOAT4X2, static_cast<std::uint32_t>(GetBoneCount())));
}

bool Hierarchy::WriteBufferParameters(ParameterWriteRecord& record, std::int32_t bufferIndex)
{
    if (bufferIndex != 1)
        return true;
    const ParameterWriteContext* context =
        ParameterWriteContext::From(reinterpret_cast<std::uintptr_t>(record.context));
    return UpdatePalette(record.targets[1], context != nullptr ? context->link : nullptr,
                         context != nullptr ? context->entry : nullptr);
}

bool Hierarchy::UpdatePalette(const ParameterTarget& target, const LinkTransform* link, const Node* entry)
{
    // Having nothing to write is not a failure, so this and the size test below answer true.
    if (link == nullptr || entry == nullptr || target.layout == nullptr || target.memory == nullptr)
        return true;
    std::uint32_t size = 0;
    const std::uint32_t offset = target.layout->GetOffset(PALETTE_PARAMETER, &size, false);
    if (size == 0)
        return true;
    BoneTransform placement;
    std::memcpy(placement.rotation, &entry->rotation, sizeof(placement.rotation));
    placement.translation[0] = entry->offset.x;
    placement.translation[1] = entry->offset.y;
    placement.translation[2] = entry->offset.z;
    placement.translation[3] = 1.0f;
    // Takes the draw item's own placement back out of the entries.
    m_palette.root = BoneTransform::Inverse(placement);
    m_palette.entries = target.memory + offset;
    m_palette.count = 0;
    // The smaller of room and bones: a 1600-byte block holds 50 entries of 32 bytes, so a model of
    // 60 bones gets 50 and one of 20 gets 20.
    m_palette.capacity = static_cast<std::int32_t>(std::min<std::uint32_t>(size / ENTRY_BYTES, m_bones.size()));
    BoneTransform identity;
    identity.translation[3] = 0.0f;
    // Bones the manager does not write, and the whole palette when there is no manager, keep the
    // identity instead of old memory contents.
    for (std::int32_t i = 0; i < m_palette.capacity; ++i)
        std::memcpy(m_palette.entries + std::size_t(i) * ENTRY_BYTES, &identity, ENTRY_BYTES);
    if (m_animManager != nullptr)
        m_animManager->ComputeSkinPalette(link->id, link->animInstance, *this, m_palette);
    // The target memory belongs to this upload only; with null here a later WriteEntry does
    // nothing.
    m_palette.entries = nullptr;
    return true;
}

bool Hierarchy::Serialize(Serializer& handle)
{
    SerializerContext& context = handle.Context();
    // A counting pass works on the live arrays as writing does, and returns before the members are
    // replaced.
    const bool reading = context.IsReading() && !context.IsCountingOnly();
    std::int32_t nameBytes = static_cast<std::int32_t>(m_names.size());
    std::int32_t boneCount = GetBoneCount();
    std::int32_t keyCount = static_cast<std::int32_t>(m_keyMap.Count());
    char* names = reading ? nullptr : m_names.data();
    Bone* bones = reading ? nullptr : m_bones.data();
    KeyPair* keys = reading ? nullptr : const_cast<KeyPair*>(m_keyMap.Pairs().data());
    {
        // The calls only queue the arrays. The pointers are declared outside this block so that
        // they are still there when the elements arrive and are checked below.
        Serializer arrays(context);
        SerializeCountedArray(context, nameBytes, &names, true);
        SerializeCountedArray(context, boneCount, &bones, false);
        SerializeCountedArray(context, keyCount, &keys, false);
    }
    if (!reading || context.HasFailed())
        return !context.HasFailed();
    // A count whose array id is 0 names no data: the array stays null, whatever the count says.
    if ((nameBytes > 0 && names == nullptr) || (boneCount > 0 && bones == nullptr) ||
        (keyCount > 0 && keys == nullptr) || !NamesCoverBones(names, nameBytes, boneCount))
    {
        Common::DebugPrint("Hierarchy: %d bones with a name block of %d bytes that does not name each\n",
                           static_cast<int>(boneCount), static_cast<int>(nameBytes));
        context.Fail("a hierarchy's names do not cover its bones");
        return false;
    }
    // The members change only from here on, so a read that failed above leaves the previous
    // contents in place.
    m_names.assign(names, names + nameBytes);
    m_bones.assign(bones, bones + boneCount);
    m_keyMap.Clear();
    for (std::int32_t i = 0; i < keyCount; ++i)
        m_keyMap.Set(keys[i].key, keys[i].value);
    // Forgets where a bone sits in a skeleton, so that it is looked up again by name.
    for (Bone& bone : m_bones)
        bone.skeletonIndex = Bone::NOT_LOOKED_UP;
    AfterRead();
    // The manager comes from the render thread that owns the bucket. Without a bucket, an owner or
    // a manager of this type it is null, and UpdatePalette then leaves identity entries.
    Bucket* bucket = context.GetBucket();
    RenderThread* owner = bucket != nullptr ? bucket->GetOwner() : nullptr;
    m_animManager = owner != nullptr ? dynamic_cast<CAnimManager*>(owner->GetAnimManager()) : nullptr;
    return true;
}
}
