#pragma once  // Src/libs/QelRenderer/Animation/CMotionActor.h
#include <cstdint>

namespace Havok
{
class AnimatedSkeleton;
class DefaultAnimationControl;
class Pose;
}

namespace Anim
{
// What the animation manager knows of an animated thing; the renderer's motion actor gives it its operations.
class CManagerActor
{
public:
    virtual ~CManagerActor() = default;
};
}

namespace QelRenderer
{
class CMographActor;
class Link;

// One animated instance bound to a Link: its animated skeleton and three pose buffers, one per frame value modulo
// 3, so the main thread samples one while the render thread reads another. Owned by its animation set from
// registration on. Main thread, except the poses the manager reads under its lock.
class CMotionActor : public Anim::CManagerActor
{
public:
    static constexpr float EASE_IN_CURVE[4] = {0.0f, 0.75f, 1.0f, 1.0f};
    static constexpr float EASE_OUT_CURVE[4] = {1.0f, 0.75f, 0.25f, 0.0f};

    explicit CMotionActor(Link* link);
    ~CMotionActor() override;
    CMotionActor(const CMotionActor&) = delete;
    CMotionActor& operator=(const CMotionActor&) = delete;

    // Slot 0: a value the game's actors may answer; 0 here. The arguments are not used.
    virtual float GetAnimationValue(std::int32_t first, std::int32_t second);
    // Slots 1 to 3: the reference placement and the scale applied to positions.
    virtual void GetReferencePosition(float out[3]);
    virtual void GetReferenceRotation(float out[4]);
    virtual float GetScale();
    // Slot 4: places the Link (ApplyTransformToLink) when there is one. Under the octree lock.
    virtual void SetTransform(float x, float y, float z, float qx, float qy, float qz, float qw);
    // Slot 5: told of a transform; nothing here. Slot 6 forwards to it, slot 7 to SetTransform.
    virtual void OnTransform(float x, float y, float z, float qx, float qy, float qz, float qw);
    virtual void NotifyTransform(float x, float y, float z, float qx, float qy, float qz, float qw);
    virtual void MoveTo(float x, float y, float z, float qx, float qy, float qz, float qw);

    // Makes the animated skeleton and the three poses over the set's skeleton and gives the Link its instance
    // handle (its id, index). Nothing without a Link, when bound already, or when the set has no skeleton or no
    // animations.
    void Bind(CMographActor* set, std::int32_t index);
    // Samples the controls into pose slot frame mod 3, once per frame value. Nothing when not bound.
    void Sample(std::uint32_t frame);
    // [opt] a new control of the key's animation (null when not bound or the key is unknown): cycles -1 when loop,
    // else 1; the speed; the motion actors' curves when customCurves; easing in over easeInS. The animated
    // skeleton keeps the only reference; the pointer serves to ease the control out or stop it.
    Havok::DefaultAnimationControl* PlayAnimation(std::uint32_t key, bool loop, float easeInS, float speed,
                                                  bool startEased, bool customCurves);
    // Removes the control from the animated skeleton (which deletes it). Null or not bound: nothing.
    void StopAnimation(Havok::DefaultAnimationControl* control);
    // The key's animation's duration in seconds and frame count; 0 when not bound or the key is unknown. For drawing
    // and the viewer: the rules take their timing from the battle's tables.
    float GetAnimationDuration(std::uint32_t key) const;
    std::int32_t GetAnimationFrameCount(std::uint32_t key) const;
    // The Link's position := position x GetScale() in millionths, its rotation := rotation; re-placed in its octree.
    // Under the octree lock.
    void ApplyTransformToLink(Link* link, const float position[3], const float rotation[4]);
    // The Link's animation index := -1 (its id kept), the Link forgotten, the skeleton and the poses deleted.
    void Release();

    Link* GetLink() const { return m_link; }
    Havok::AnimatedSkeleton* GetAnimatedSkeleton() const { return m_animatedSkeleton; }
    CMographActor* GetSet() const { return m_set; }
    // [opt] the pose of slot frame mod 3; null when not bound.
    Havok::Pose* GetPose(std::uint32_t frame) const;
    std::uint32_t GetLastFrame(std::int32_t slot) const { return m_poses[slot].lastFrame; }

private:
    struct PoseSlot
    {
        Havok::Pose* pose = nullptr;
        std::int32_t slot = 0;
        std::uint32_t lastFrame = 0;
    };

    Link* m_link;
    Havok::AnimatedSkeleton* m_animatedSkeleton = nullptr;
    CMographActor* m_set = nullptr;
    PoseSlot m_poses[3];
};
}
