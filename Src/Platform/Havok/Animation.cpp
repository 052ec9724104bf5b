/*
 * Turns parsed animation data into immutable key tracks, samples them by time and ties them to
 * bones. Create checks that each track has one key per frame, which lets Locate work out a single
 * key index from the frame count that holds for every track. SampleTrack and NearestKey both go
 * through Locate. Bindings and containers add their own references, so an animation lives until
 * its last holder lets go.
 */
#include "Platform/Havok/Animation.h"

#include "Platform/Havok/AnimFile.h"
#include "Platform/Havok/Skeleton.h"
#include "Platform/Havok/ThreadMemory.h"
#include "Platform/Win32/DebugOutput.h"

#include <algorithm>
#include <cmath>

namespace Havok
{
Animation* Animation::Create(const AnimFileAnimation& data)
{
    if (!CheckThreadMemory("Animation::Create"))
        return nullptr;
    for (const AnimFileTrack& track : data.tracks)
    {
        // A negative frame count is raised to 0 before the cast, which would otherwise make it a
        // huge size. Empty tracks are refused even for 0 frames, as sampling reads at least key 0;
        // an animation with no tracks passes.
        if (track.keys.empty() || track.keys.size() != static_cast<std::size_t>(std::max(data.frameCount, 0)))
        {
            Win32::OutputDebugFormat("Animation::Create: a track of %zu keys for %d frames\n", track.keys.size(),
                                     data.frameCount);
            return nullptr;
        }
    }
    Animation* animation = new Animation();
    animation->m_durationS = data.lengthS;
    animation->m_frameCount = data.frameCount;
    animation->m_tracks.reserve(data.tracks.size());
    for (const AnimFileTrack& track : data.tracks)
    {
        std::vector<QsTransform>& keys = animation->m_tracks.emplace_back();
        keys.reserve(track.keys.size());
        for (const AnimFileTransform& key : track.keys)
            keys.push_back(ToQsTransform(key));
    }
    return animation;
}

// With 5 frames over 2 seconds, time 1.25 gives position 0.625 x 4 = 2.5, so key 2 and fraction
// 0.5. Time 2 or later gives key 4 and fraction 0.
void Animation::Locate(float timeS, std::size_t& outKey, float& outFraction) const
{
    outKey = 0;
    outFraction = 0.0f;
    // A single frame or a duration of 0 has no spacing to divide by, so key 0 stands for any time.
    if (m_frameCount < 2 || !(m_durationS > 0.0f))
        return;
    const float frames = static_cast<float>(m_frameCount - 1);
    const float position = std::clamp(timeS / m_durationS, 0.0f, 1.0f) * frames;
    const float whole = std::floor(position);
    // A very large frame count can round up as a float, so the index is capped at the last key.
    outKey = std::min(static_cast<std::size_t>(whole), static_cast<std::size_t>(m_frameCount - 1));
    outFraction = outKey + 1 < static_cast<std::size_t>(m_frameCount) ? position - whole : 0.0f;
}

QsTransform Animation::SampleTrack(int track, float timeS) const
{
    const std::vector<QsTransform>& keys = m_tracks[static_cast<std::size_t>(track)];
    std::size_t key = 0;
    float fraction = 0.0f;
    Locate(timeS, key, fraction);
    // The last key comes with fraction 0, so this return also keeps key + 1 from reading past the
    // end.
    if (fraction == 0.0f)
        return keys[key];
    return Interpolate(keys[key], keys[key + 1], fraction);
}

// Rounds down, not to the closer key: with 5 frames over 2 seconds, time 1.9 is position 3.8 and
// gives key 3. The result refers into the animation's own keys and lasts no longer than it does.
const QsTransform& Animation::NearestKey(int track, float timeS) const
{
    std::size_t key = 0;
    float fraction = 0.0f;
    Locate(timeS, key, fraction);
    return m_tracks[static_cast<std::size_t>(track)][key];
}

AnimationBinding* AnimationBinding::Create(Animation* animation, std::vector<std::int32_t> trackToBone)
{
    if (!CheckThreadMemory("AnimationBinding::Create") || animation == nullptr)
        return nullptr;
    AnimationBinding* binding = new AnimationBinding();
    animation->AddReference();
    binding->m_animation = animation;
    binding->m_trackToBone = std::move(trackToBone);
    // Fits the list to the track count: extra entries are cut and lacking ones become -1, which
    // FitsSkeleton refuses. Three tracks with two entries end in -1.
    binding->m_trackToBone.resize(static_cast<std::size_t>(animation->GetTrackCount()), -1);
    return binding;
}

AnimationBinding::~AnimationBinding()
{
    m_animation->RemoveReference();
}

bool AnimationBinding::FitsSkeleton(const Skeleton& skeleton) const
{
    // A binding without tracks fits any skeleton.
    return std::all_of(m_trackToBone.begin(), m_trackToBone.end(),
                       [&](std::int32_t bone) { return bone >= 0 && bone < skeleton.GetBoneCount(); });
}

AnimationContainer::~AnimationContainer()
{
    Clear();
}

void AnimationContainer::AddSkeleton(Skeleton* skeleton)
{
    // The pointer must not be null. Adding the same object twice takes two references, and Clear
    // drops both.
    skeleton->AddReference();
    m_skeletons.push_back(skeleton);
}

void AnimationContainer::AddAnimation(Animation* animation)
{
    animation->AddReference();
    m_animations.push_back(animation);
}

void AnimationContainer::AddBinding(AnimationBinding* binding)
{
    binding->AddReference();
    m_bindings.push_back(binding);
}

// The order of the lists does not matter, since a binding keeps its animation alive by its own
// reference. The emptied lists make a second call, such as the destructor's, do nothing.
void AnimationContainer::Clear()
{
    for (Skeleton* skeleton : m_skeletons)
        skeleton->RemoveReference();
    for (Animation* animation : m_animations)
        animation->RemoveReference();
    for (AnimationBinding* binding : m_bindings)
        binding->RemoveReference();
    m_skeletons.clear();
    m_animations.clear();
    m_bindings.clear();
}
}
