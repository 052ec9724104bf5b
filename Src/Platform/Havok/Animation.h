#pragma once  // Src/Platform/Havok/Animation.h
#include "Platform/Havok/QsTransform.h"
#include "Platform/Havok/ReferencedObject.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Havok
{
struct AnimFileAnimation;
class Skeleton;

// An animation: its duration, its frame count and, per track, one key per frame, evenly spaced over the duration.
// Immutable once made; any thread may read it.
class Animation : public ReferencedObject
{
public:
    // [opt] null (one log line) without kit memory. One reference, the caller's.
    static Animation* Create(const AnimFileAnimation& data);

    float GetDurationS() const { return m_durationS; }
    std::int32_t GetFrameCount() const { return m_frameCount; }
    int GetTrackCount() const { return static_cast<int>(m_tracks.size()); }
    // Track track at timeS (clamped to 0 .. duration): the two keys around it interpolated (QsTransform.h).
    // [Limit: 0 <= track < GetTrackCount()]
    QsTransform SampleTrack(int track, float timeS) const;
    // The key at or before timeS, without interpolation (the cheapest sampling; the benchmarks' baseline).
    const QsTransform& NearestKey(int track, float timeS) const;

private:
    Animation() = default;
    // The key index at or before timeS and the fraction toward the next.
    void Locate(float timeS, std::size_t& outKey, float& outFraction) const;

    float m_durationS = 0.0f;
    std::int32_t m_frameCount = 0;
    std::vector<std::vector<QsTransform>> m_tracks;
};

// Which skeleton bone each track of an animation drives. Holds a reference on the animation.
class AnimationBinding : public ReferencedObject
{
public:
    // [opt] null without kit memory or animation. One reference, the caller's; trackToBone has one entry per track.
    static AnimationBinding* Create(Animation* animation, std::vector<std::int32_t> trackToBone);

    const Animation& GetAnimation() const { return *m_animation; }
    std::span<const std::int32_t> GetTrackToBone() const { return m_trackToBone; }
    // True when every track names a bone of the skeleton.
    bool FitsSkeleton(const Skeleton& skeleton) const;

private:
    AnimationBinding() = default;
    ~AnimationBinding() override;

    Animation* m_animation = nullptr;
    std::vector<std::int32_t> m_trackToBone;
};

// The skeletons, animations and bindings one object tree gave, in order; holds a reference on each. One thread.
class AnimationContainer
{
public:
    AnimationContainer() = default;
    AnimationContainer(const AnimationContainer&) = delete;
    AnimationContainer& operator=(const AnimationContainer&) = delete;
    ~AnimationContainer();

    // Each adds its own reference.
    void AddSkeleton(Skeleton* skeleton);
    void AddAnimation(Animation* animation);
    void AddBinding(AnimationBinding* binding);
    std::span<Skeleton* const> GetSkeletons() const { return m_skeletons; }
    std::span<Animation* const> GetAnimations() const { return m_animations; }
    std::span<AnimationBinding* const> GetBindings() const { return m_bindings; }
    // Drops every reference.
    void Clear();

private:
    std::vector<Skeleton*> m_skeletons;
    std::vector<Animation*> m_animations;
    std::vector<AnimationBinding*> m_bindings;
};
}
