/*
 * Plays skeletal animations on one Link and keeps the sampled poses for the renderer. Bind builds
 * the animated skeleton and the pose slots from a loaded set; until then the animated skeleton is
 * null, and playing, sampling and the queries do nothing or answer null or 0. PlayAnimation hands
 * controls to that skeleton, Sample combines them into the slot of the frame, and GetPose gives
 * back the same slot for the same frame value. Release ends the actor for good, since Bind needs
 * the Link that Release forgets.
 */
#include "QelRenderer/Animation/CMotionActor.h"

#include "Common/Math/FixedVector3.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"
#include "Platform/Havok/AnimatedSkeleton.h"
#include "Platform/Havok/Animation.h"
#include "Platform/Havok/AnimationControl.h"
#include "Platform/Havok/Pose.h"
#include "QelRenderer/Animation/CMographActor.h"
#include "QelRenderer/Scene/Link.h"

namespace QelRenderer
{
CMotionActor::CMotionActor(Link* link) : m_link(link)
{
    for (std::int32_t i = 0; i < 3; ++i)
        m_poses[i].slot = i;
}

CMotionActor::~CMotionActor()
{
    // Release may have run before; a second run finds null pointers and changes nothing.
    Release();
}

float CMotionActor::GetAnimationValue(std::int32_t, std::int32_t)
{
    return 0.0f;
}

void CMotionActor::GetReferencePosition(float out[3])
{
    out[0] = out[1] = out[2] = 0.0f;
}

void CMotionActor::GetReferenceRotation(float out[4])
{
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
}

float CMotionActor::GetScale()
{
    return 1.0f;
}

void CMotionActor::SetTransform(float x, float y, float z, float qx, float qy, float qz, float qw)
{
    if (m_link == nullptr)
        return;
    const float position[3] = {x, y, z};
    const float rotation[4] = {qx, qy, qz, qw};
    ApplyTransformToLink(m_link, position, rotation);
}

void CMotionActor::OnTransform(float, float, float, float, float, float, float) {}

void CMotionActor::NotifyTransform(float x, float y, float z, float qx, float qy, float qz, float qw)
{
    OnTransform(x, y, z, qx, qy, qz, qw);
}

void CMotionActor::MoveTo(float x, float y, float z, float qx, float qy, float qz, float qw)
{
    // Goes through the virtual SetTransform, so a derived actor's override takes effect here too.
    SetTransform(x, y, z, qx, qy, qz, qw);
}

void CMotionActor::Bind(CMographActor* set, std::int32_t index)
{
    // A non-null animated skeleton marks the actor as bound, so a second call cannot overwrite,
    // and leak, the skeleton and poses of the first.
    if (m_link == nullptr || m_animatedSkeleton != nullptr || set == nullptr || set->GetSkeleton() == nullptr ||
        !set->HasAnimations())
        return;
    Havok::AnimatedSkeleton* animated = Havok::AnimatedSkeleton::Create(set->GetSkeleton());
    if (animated == nullptr)
        return;
    for (PoseSlot& slot : m_poses)
    {
        // A pose that could not be made stays null without undoing the binding: Sample skips that
        // slot and GetPose answers null for it. Sampling here fills the slots before the first
        // call of Sample.
        slot.pose = Havok::Pose::Create(set->GetSkeleton());
        if (slot.pose != nullptr)
            animated->SampleAndCombine(*slot.pose);
    }
    m_animatedSkeleton = animated;
    m_set = set;
    // Last: a lookup by the Link's handle must never find a half-made actor.
    m_link->SetInstanceHandle(m_link->GetId(), index);
}

void CMotionActor::Sample(std::uint32_t frame)
{
    if (m_animatedSkeleton == nullptr)
        return;
    // Frames 6, 7 and 8 use slots 0, 1 and 2; frame 9 comes back to slot 0.
    PoseSlot& slot = m_poses[frame % 3];
    // A second call for the same frame keeps the pose. lastFrame starts at 0, so Sample(0) on a
    // new actor leaves what Bind sampled.
    if (slot.lastFrame == frame || slot.pose == nullptr)
        return;
    slot.lastFrame = frame;
    m_animatedSkeleton->SampleAndCombine(*slot.pose);
}

Havok::DefaultAnimationControl* CMotionActor::PlayAnimation(std::uint32_t key, bool loop, float easeInS, float speed,
                                                            bool startEased, bool customCurves)
{
    if (m_animatedSkeleton == nullptr || m_set == nullptr)
        return nullptr;
    const CMographActor::Entry* entry = m_set->FindAnimation(key);
    if (entry == nullptr)
        return nullptr;
    Havok::DefaultAnimationControl* control =
        Havok::DefaultAnimationControl::Create(entry->binding, startEased, loop ? -1 : 1);
    if (control == nullptr)
        return nullptr;
    control->SetPlaybackSpeed(speed);
    if (customCurves)
    {
        control->SetEaseInCurve(EASE_IN_CURVE);
        control->SetEaseOutCurve(EASE_OUT_CURVE);
    }
    Havok::StartAnimFadeIn(control->Ease(), easeInS);
    const bool added = m_animatedSkeleton->AddAnimationControl(control);
    // Drops the reference from Create, whether or not the control was added. After a refusal
    // nothing here keeps the control alive, so the caller gets null instead of the pointer.
    control->RemoveReference();
    return added ? control : nullptr;
}

void CMotionActor::StopAnimation(Havok::DefaultAnimationControl* control)
{
    // The pointer from PlayAnimation must not be used after this, as the removal can delete the
    // control.
    if (control != nullptr && m_animatedSkeleton != nullptr)
        m_animatedSkeleton->RemoveAnimationControl(control);
}

float CMotionActor::GetAnimationDuration(std::uint32_t key) const
{
    // Release leaves m_set as it was, so the animated skeleton has to be tested as well.
    const CMographActor::Entry* entry =
        m_animatedSkeleton != nullptr && m_set != nullptr ? m_set->FindAnimation(key) : nullptr;
    return entry != nullptr ? entry->animation->GetDurationS() : 0.0f;
}

std::int32_t CMotionActor::GetAnimationFrameCount(std::uint32_t key) const
{
    const CMographActor::Entry* entry =
        m_animatedSkeleton != nullptr && m_set != nullptr ? m_set->FindAnimation(key) : nullptr;
    return entry != nullptr ? entry->animation->GetFrameCount() : 0;
}

void CMotionActor::ApplyTransformToLink(Link* link, const float position[3], const float rotation[4])
{
    if (link == nullptr)
        return;
    // The scale acts on the position only: x = 1.5 with a scale of 2 places the Link at 3.0, which
    // is 3000000 in millionths.
    const float scale = GetScale();
    Math::LocalVector3 scaled;
    scaled.x = position[0] * scale;
    scaled.y = position[1] * scale;
    scaled.z = position[2] * scale;
    Math::Quaternion turn;
    turn.x = rotation[0];
    turn.y = rotation[1];
    turn.z = rotation[2];
    turn.w = rotation[3];
    link->ApplyPosition(Math::FixedVector3::FromLocal(scaled));
    link->ApplyRotation(turn);
    // Comes last, so that the Link is re-placed with both its new position and its new rotation.
    link->UpdatePlacement();
}

void CMotionActor::Release()
{
    if (m_link != nullptr)
    {
        // The id is read back so that only the index changes. This comes before the deletes, so
        // the Link's handle no longer leads to this actor when its skeleton goes.
        std::int32_t id = -1;
        std::int32_t index = -1;
        m_link->GetInstanceHandle(id, index);
        m_link->SetInstanceHandle(id, -1);
    }
    m_link = nullptr;
    delete m_animatedSkeleton;
    m_animatedSkeleton = nullptr;
    for (PoseSlot& slot : m_poses)
    {
        delete slot.pose;
        slot.pose = nullptr;
    }
}

Havok::Pose* CMotionActor::GetPose(std::uint32_t frame) const
{
    // Does not sample: the slot holds what the last Sample or Bind left in it.
    return m_animatedSkeleton != nullptr ? m_poses[frame % 3].pose : nullptr;
}
}
