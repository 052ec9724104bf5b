/*
 * Turns a skeleton block read from an animation file into an immutable, reference-counted skeleton
 * and answers bone lookups by index and by name. Names, parents and reference transforms are
 * filled in one pass, so one index addresses the same bone in all three.
 */
#include "Platform/Havok/Skeleton.h"

#include "Platform/Havok/AnimFile.h"
#include "Platform/Havok/ThreadMemory.h"
#include "Platform/Win32/DebugOutput.h"

#include <cstring>

namespace Havok
{
QsTransform ToQsTransform(const AnimFileTransform& stored)
{
    QsTransform out;
    for (int i = 0; i < 3; ++i)
    {
        out.translation[i] = stored.translation[i];
        out.scale[i] = stored.scale[i];
    }
    for (int i = 0; i < 4; ++i)
        out.rotation[i] = stored.rotation[i];
    return out;
}

Skeleton* Skeleton::Create(const AnimFileSkeleton& data)
{
    if (!CheckThreadMemory("Skeleton::Create"))
        return nullptr;
    // An empty block or one whose list disagrees with its stated count is refused before anything
    // is allocated.
    if (data.bones.empty() || data.bones.size() != data.boneCount)
    {
        Win32::OutputDebugFormat("Skeleton::Create: %zu bones for a bone count of %u\n", data.bones.size(),
                                 data.boneCount);
        return nullptr;
    }
    // The new object starts with one reference, which passes to the caller on return.
    Skeleton* skeleton = new Skeleton();
    for (const AnimFileBone& bone : data.bones)
    {
        skeleton->m_names.push_back(bone.name);
        skeleton->m_parents.push_back(bone.parent);
        skeleton->m_referencePose.push_back(ToQsTransform(bone.reference));
    }
    skeleton->m_floatSlotCount = data.floatSlotCount;
    return skeleton;
}

const char* Skeleton::GetBoneName(int bone) const
{
    return bone >= 0 && bone < GetBoneCount() ? m_names[static_cast<std::size_t>(bone)].c_str() : nullptr;
}

int Skeleton::FindBone(const char* name) const
{
    if (name == nullptr)
        return -1;
    // A linear scan from bone 0, so with duplicate names the lowest index wins.
    for (std::size_t i = 0; i < m_names.size(); ++i)
    {
        if (std::strcmp(m_names[i].c_str(), name) == 0)
            return static_cast<int>(i);
    }
    return -1;
}
}
