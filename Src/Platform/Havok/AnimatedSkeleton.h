#pragma once  // Src/Platform/Havok/AnimatedSkeleton.h
#include "Platform/Havok/QsTransform.h"

#include <span>
#include <vector>

namespace Havok
{
class DefaultAnimationControl;
class Pose;
class Skeleton;

// A skeleton playing animation controls: stepping moves every control, and sampling blends them into a pose.
// Main thread (or one thread at a time).
class AnimatedSkeleton
{
public:
    // [opt] null (one log line) without kit memory or skeleton. Holds a reference on the skeleton.
    static AnimatedSkeleton* Create(const Skeleton* skeleton);
    AnimatedSkeleton(const AnimatedSkeleton&) = delete;
    AnimatedSkeleton& operator=(const AnimatedSkeleton&) = delete;
    // Drops the reference on each control.
    ~AnimatedSkeleton();

    const Skeleton& GetSkeleton() const { return *m_skeleton; }
    // Takes a reference on the control: a caller that drops its own leaves the skeleton the only holder. False (one
    // log line) for null, a control already added or one whose binding names a bone the skeleton lacks.
    bool AddAnimationControl(DefaultAnimationControl* control);
    // Drops the skeleton's reference (which may delete the control). False when it is not one of its controls.
    bool RemoveAnimationControl(DefaultAnimationControl* control);
    int GetNumAnimationControls() const { return static_cast<int>(m_controls.size()); }
    // [opt] null outside 0 .. count - 1. In the order they were added.
    DefaultAnimationControl* GetAnimationControl(int index) const;
    // Steps every control by seconds.
    void StepDeltaTime(float seconds);
    // Writes into the pose's locals each control's keys at its local time for the bones its binding names, blended
    // by weight, with the reference pose filling what the weights leave below 1 (QsTransform.h's blend). False
    // (one log line) without kit memory or for a pose of another skeleton.
    bool SampleAndCombine(Pose& pose) const;

private:
    AnimatedSkeleton() = default;

    const Skeleton* m_skeleton = nullptr;
    std::vector<DefaultAnimationControl*> m_controls;
    mutable std::vector<TransformBlend> m_blends;  // scratch of SampleAndCombine, kept to spare an allocation a sample
};
}
