#pragma once  // Src/Platform/Havok/Skeleton.h
#include "Platform/Havok/QsTransform.h"
#include "Platform/Havok/ReferencedObject.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Havok
{
struct AnimFileSkeleton;

// A skeleton: bone names, parents (each parent before its children, -1 for a root), the reference pose of each
// bone and the number of float slots a pose carries. Immutable once made, so readable from any thread.
class Skeleton : public ReferencedObject
{
public:
    // [opt] null (one log line) without kit memory on the thread or without a bone block in data (which
    // ReadSkeletonTree has checked). One reference, the caller's.
    static Skeleton* Create(const AnimFileSkeleton& data);

    int GetBoneCount() const { return static_cast<int>(m_names.size()); }
    // [opt] null outside 0 .. bone count - 1.
    const char* GetBoneName(int bone) const;
    std::span<const std::int32_t> GetParents() const { return m_parents; }
    std::span<const QsTransform> GetReferencePose() const { return m_referencePose; }
    int GetFloatSlotCount() const { return static_cast<int>(m_floatSlotCount); }
    // The first bone of that name (byte for byte), -1 when none or name is null.
    int FindBone(const char* name) const;

private:
    Skeleton() = default;

    std::vector<std::string> m_names;
    std::vector<std::int32_t> m_parents;
    std::vector<QsTransform> m_referencePose;
    std::uint32_t m_floatSlotCount = 0;
};

// The kit's transform of a stored one (translation's fourth component 0, scale's 1).
QsTransform ToQsTransform(const struct AnimFileTransform& stored);
}
