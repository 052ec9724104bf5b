/*
 * Mixes what a skeleton's controls play into the local transforms of a pose. A control is checked
 * against the skeleton when it is added, and sampling relies on that check to index bones without
 * one of its own. A frame first calls StepDeltaTime, which moves clocks and eases, then
 * SampleAndCombine, which reads them and changes no control. The list holds raw pointers with one
 * counted reference per entry, so adding, removing and destruction must keep the two in step.
 */
#include "Platform/Havok/AnimatedSkeleton.h"

#include "Platform/Havok/Animation.h"
#include "Platform/Havok/AnimationControl.h"
#include "Platform/Havok/Pose.h"
#include "Platform/Havok/Skeleton.h"
#include "Platform/Havok/ThreadMemory.h"
#include "Platform/Win32/DebugOutput.h"

#include <algorithm>

namespace Havok
{
AnimatedSkeleton* AnimatedSkeleton::Create(const Skeleton* skeleton)
{
    if (!CheckThreadMemory("AnimatedSkeleton::Create") || skeleton == nullptr)
        return nullptr;
    AnimatedSkeleton* animated = new AnimatedSkeleton();
    skeleton->AddReference();
    animated->m_skeleton = skeleton;
    return animated;
}

AnimatedSkeleton::~AnimatedSkeleton()
{
    for (DefaultAnimationControl* control : m_controls)
        control->RemoveReference();
    m_skeleton->RemoveReference();
}

bool AnimatedSkeleton::AddAnimationControl(DefaultAnimationControl* control)
{
    if (control == nullptr || std::find(m_controls.begin(), m_controls.end(), control) != m_controls.end())
        return false;
    if (!control->GetBinding().FitsSkeleton(*m_skeleton))
    {
        Win32::OutputDebugFormat("AnimatedSkeleton: a control's binding names a bone outside the %d of its skeleton\n",
                                 m_skeleton->GetBoneCount());
        return false;
    }
    control->AddReference();
    m_controls.push_back(control);
    return true;
}

bool AnimatedSkeleton::RemoveAnimationControl(DefaultAnimationControl* control)
{
    const auto found = std::find(m_controls.begin(), m_controls.end(), control);
    if (found == m_controls.end())
        return false;
    // The entry goes before the reference does, since dropping the reference may delete the
    // control and the list must not keep a dangling pointer.
    m_controls.erase(found);
    control->RemoveReference();
    return true;
}

DefaultAnimationControl* AnimatedSkeleton::GetAnimationControl(int index) const
{
    return index >= 0 && index < GetNumAnimationControls() ? m_controls[static_cast<std::size_t>(index)] : nullptr;
}

// A control that has eased out or played its last cycle stays in the list until it is removed.
void AnimatedSkeleton::StepDeltaTime(float seconds)
{
    for (DefaultAnimationControl* control : m_controls)
        control->Step(seconds);
}

// Each bone gathers the weighted keys of the controls that drive it; a bone no control drives, or whose weights
// sum below 1, takes the rest from the reference pose. A control at weight 0 (eased out) adds nothing.
bool AnimatedSkeleton::SampleAndCombine(Pose& pose) const
{
    if (!CheckThreadMemory("AnimatedSkeleton::SampleAndCombine"))
        return false;
    // Compares identity, not bone count: a pose of another skeleton with equal bones is refused
    // too.
    if (&pose.GetSkeleton() != m_skeleton)
    {
        Win32::OutputDebugFormat("AnimatedSkeleton: asked to sample into a pose of another skeleton\n");
        return false;
    }
    const auto reference = m_skeleton->GetReferencePose();
    std::vector<TransformBlend>& blends = m_blends;
    // Clears what the last sample left while keeping the capacity. This scratch is written
    // although the method is const, so two samples of one object must not overlap.
    blends.assign(reference.size(), TransformBlend{});
    for (const DefaultAnimationControl* control : m_controls)
    {
        const float weight = control->GetWeight();
        // Written so that a weight that is not a number is skipped along with zero and negative
        // ones.
        if (!(weight > 0.0f))
            continue;
        const AnimationBinding& binding = control->GetBinding();
        const Animation& animation = binding.GetAnimation();
        const auto trackToBone = binding.GetTrackToBone();
        for (int track = 0; track < animation.GetTrackCount(); ++track)
        {
            // The binding has exactly one entry per track. Two tracks or controls that name the
            // same bone both add to its blend.
            const auto bone = static_cast<std::size_t>(trackToBone[static_cast<std::size_t>(track)]);
            blends[bone].Add(animation.SampleTrack(track, control->GetLocalTimeS()), weight);
        }
    }
    // AccessLocals also marks the pose's model transforms out of date, so the next model read sees
    // these new locals.
    const auto locals = pose.AccessLocals();
    for (std::size_t bone = 0; bone < locals.size(); ++bone)
        locals[bone] = blends[bone].Finish(reference[bone]);
    return true;
}
}
