#pragma once  // Src/Platform/Havok/Pose.h
#include "Platform/Havok/QsTransform.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Havok
{
class Skeleton;

// A pose of a skeleton: each bone's local transform (relative to its parent), its model transform (relative to
// the model, computed from the locals through the parents when asked) and a flag per bone marking its model
// transform out of date; and the skeleton's float slots. Made at the reference pose. One thread at a time.
class Pose
{
public:
    // [opt] null (one log line) without kit memory or skeleton. Holds a reference on the skeleton.
    static Pose* Create(const Skeleton* skeleton);
    Pose(const Pose&) = delete;
    Pose& operator=(const Pose&) = delete;
    ~Pose();

    const Skeleton& GetSkeleton() const { return *m_skeleton; }
    // The locals for writing: every model transform becomes out of date.
    std::span<QsTransform> AccessLocals();
    std::span<const QsTransform> GetLocals() const { return m_locals; }
    // Every model transform, brought up to date first.
    std::span<const QsTransform> GetSyncedModel();
    // One bone's model transform, brought up to date through its parents only. [Limit: 0 <= bone < bone count]
    const QsTransform& GetBoneModel(int bone);
    // Zero-filled, the skeleton's count (with room for a multiple of 4).
    std::span<float> GetFloatSlots() { return m_floatSlots; }

private:
    static constexpr std::uint8_t MODEL_OUT_OF_DATE = 1;

    Pose() = default;

    const Skeleton* m_skeleton = nullptr;
    std::vector<QsTransform> m_locals;
    std::vector<QsTransform> m_model;
    std::vector<std::uint8_t> m_boneFlags;
    std::vector<float> m_floatSlots;
};
}
