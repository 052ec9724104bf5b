#pragma once  // Src/libs/QelRenderer/Animation/CMographActor.h
#include "QelRenderer/Threads/AssetLoader.h"
#include "QelRenderer/Threads/Query.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Havok
{
class Animation;
class AnimationBinding;
class Skeleton;
}

namespace QelRenderer
{
class CMotionActor;
class IOSTreamBase;

// An animation set: one per animation file, shared by every model that uses it. Holds the file's skeleton and its
// animations by name key, and owns the motion actors that play them (a removed actor leaves a null slot that the
// next registration takes). The manager guards it with its lock; Load runs on the process thread before the load
// query is done, and nothing else touches the skeleton and the animations until then.
class CMographActor
{
public:
    struct Entry
    {
        Havok::AnimationBinding* binding = nullptr;  // one reference each
        Havok::Animation* animation = nullptr;
    };

    CMographActor();
    // Deletes its actors (released first) and drops its kit references.
    ~CMographActor();
    CMographActor(const CMographActor&) = delete;
    CMographActor& operator=(const CMographActor&) = delete;

    // Reads an animation file: int32 version 1, the skeleton's object tree, int32 count, count names (uint8
    // length with the zero, the bytes), count animation trees (Platform/Havok/AnimFile.h). The first tree's
    // skeleton becomes the set's (the previous one dropped); an animation tree that cannot be read, or binds a
    // bone the skeleton lacks, gives its name no entry. False (one log line; nothing changed) for another version,
    // a first tree without skeleton, or names that are cut. Process thread.
    bool Load(IOSTreamBase& stream);
    // Steps every bound actor by ms x 0.001 seconds and binds the others, in slot order, passing over the null
    // slots. Main thread, once the set is loaded.
    void Step(float elapsedMs);

    // Puts the actor into the first null slot or appends it; false when it is in the list already.
    bool AddActor(CMotionActor* actor);
    // Clears the actor's slot (nothing else); false when it is not in the list.
    bool ClearActor(CMotionActor* actor);
    // [opt] null outside the list or for a null slot.
    CMotionActor* GetActor(std::int32_t index) const;
    std::int32_t GetActorCount() const { return static_cast<std::int32_t>(m_actors.size()); }

    const Havok::Skeleton* GetSkeleton() const { return m_skeleton; }
    // [opt] null when the key is not in the map.
    const Entry* FindAnimation(std::uint32_t key) const;
    bool HasAnimations() const { return !m_animations.empty(); }

    spQueryConst& LoadQuery() { return m_loadQuery; }
    spQuery& ReadyQuery() { return m_readyQuery; }

private:
    void ClearAnimations();

    std::vector<CMotionActor*> m_actors;
    spQueryConst m_loadQuery;
    Havok::Skeleton* m_skeleton = nullptr;
    std::unordered_map<std::uint32_t, Entry> m_animations;  // looked up by key only, never walked in order
    spQuery m_readyQuery;
};

// Animation sets load through the asset loaders; the process item writes "Failed to load\n" when Load fails.
template <>
struct AssetTraits<CMographActor>
{
    static constexpr const char* TYPE_NAME = "QelRenderer::CMographActor";
    static bool Read(CMographActor& set, IOSTreamBase& stream) { return set.Load(stream); }
};
}
