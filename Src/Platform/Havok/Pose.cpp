/*
 * Keeps a skeleton's local transforms and works out model transforms from them on demand. A flag
 * per bone tells whether its model transform is out of date: AccessLocals sets them all, and the
 * two model getters clear them as they compute. Both getters share the cached results.
 */
#include "Platform/Havok/Pose.h"

#include "Platform/Havok/Skeleton.h"
#include "Platform/Havok/ThreadMemory.h"

namespace Havok
{
Pose* Pose::Create(const Skeleton* skeleton)
{
    if (!CheckThreadMemory("Pose::Create") || skeleton == nullptr)
        return nullptr;
    Pose* pose = new Pose();
    skeleton->AddReference();
    pose->m_skeleton = skeleton;
    const auto reference = skeleton->GetReferencePose();
    pose->m_locals.assign(reference.begin(), reference.end());
    pose->m_model.resize(pose->m_locals.size());
    pose->m_boneFlags.assign(pose->m_locals.size(), MODEL_OUT_OF_DATE);
    const auto floatSlots = static_cast<std::size_t>(skeleton->GetFloatSlotCount());
    // Capacity is rounded up to a multiple of four, so 5 slots reserve 8; the size stays 5.
    pose->m_floatSlots.reserve((floatSlots + 3) / 4 * 4);
    pose->m_floatSlots.assign(floatSlots, 0.0f);
    return pose;
}

Pose::~Pose()
{
    m_skeleton->RemoveReference();
}

// Marking happens at the call, not at the write. Code that keeps the span and writes after a model
// read must call this again, or the old model transforms stay in use.
std::span<QsTransform> Pose::AccessLocals()
{
    std::fill(m_boneFlags.begin(), m_boneFlags.end(), MODEL_OUT_OF_DATE);
    return m_locals;
}

std::span<const QsTransform> Pose::GetSyncedModel()
{
    // Parents come before their children, so one pass in bone order has each parent ready when its child needs it.
    const auto parents = m_skeleton->GetParents();
    for (std::size_t i = 0; i < m_locals.size(); ++i)
    {
        if ((m_boneFlags[i] & MODEL_OUT_OF_DATE) == 0)
            continue;
        const std::int32_t parent = parents[i];
        m_model[i] = parent < 0 ? m_locals[i] : Multiply(m_model[static_cast<std::size_t>(parent)], m_locals[i]);
        // Clears this one bit and leaves the others in the flags as they are.
        m_boneFlags[i] &= static_cast<std::uint8_t>(~MODEL_OUT_OF_DATE);
    }
    return m_model;
}

// Computes just the bone and its out-of-date ancestors, recursing until it meets a current one or
// a root. The index is not checked and must be a bone of the skeleton.
const QsTransform& Pose::GetBoneModel(int bone)
{
    const auto parents = m_skeleton->GetParents();
    const auto index = static_cast<std::size_t>(bone);
    if ((m_boneFlags[index] & MODEL_OUT_OF_DATE) != 0)
    {
        const std::int32_t parent = parents[index];
        m_model[index] = parent < 0 ? m_locals[index] : Multiply(GetBoneModel(parent), m_locals[index]);
        m_boneFlags[index] &= static_cast<std::uint8_t>(~MODEL_OUT_OF_DATE);
    }
    return m_model[index];
}
}
