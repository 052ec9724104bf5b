#pragma once  // Src/libs/QelRenderer/Animation/CAnimManager.h
#include "Common/Mutex.h"
#include "QelRenderer/Core/TMap.h"
#include "QelRenderer/Threads/DeviceWorkers.h"

#include <atomic>
#include <cstdint>

namespace Havok
{
class Pose;
}

namespace QelRenderer
{
class Bone;
class CMographActor;
class CMotionActor;
class Hierarchy;
class Link;
struct SkinPalette;
class RenderThread;
class spQuery;

// The animation sets of one render thread, by the CRC-32 of their file names, and the two frame counters that
// choose the pose buffer: the main thread samples slot mainFrame mod 3 while it culls a frame, and the render
// thread reads slot renderFrame mod 3 while it draws (the counters meet on the same number for the same frame).
// Both start at 3, so the first frame differs from the 0 that new pose slots carry. Registration, removal,
// clearing, the palettes and the bone queries take the lock (recursive); stepping, binding, playing and the draw
// sampling run on the main thread without it.
class CAnimManager : public IAnimManager
{
public:
    static constexpr std::uint32_t FIRST_FRAME = 3;

    CAnimManager();
    ~CAnimManager() override;
    CAnimManager(const CAnimManager&) = delete;
    CAnimManager& operator=(const CAnimManager&) = delete;

    // Once per frame after the game has posted its drawing (the render thread's PostEndScene). Main thread.
    void AdvanceFrame() override { m_mainFrame.fetch_add(1, std::memory_order_release); }
    // After each frame is drawn. Render thread.
    void AdvanceRenderFrame() override { m_renderFrame.fetch_add(1, std::memory_order_release); }
    std::uint32_t GetMainFrame() const { return m_mainFrame.load(std::memory_order_acquire); }
    std::uint32_t GetRenderFrame() const { return m_renderFrame.load(std::memory_order_acquire); }

    // Enters the actor into the set of the file (made, and its file posted for loading through renderThread, on the
    // first registration of that name) and gives the Link the set's key as its id; outQuery takes the set's ready
    // query (1, then 3 once loaded). The set owns the actor from now on; a later Step binds it. An actor registered
    // twice stays one entry. [opt] null without actor or Link. Main thread.
    CMographActor* Register(RenderThread* renderThread, const char* fileName, Link* link, CMotionActor* actor,
                            spQuery& outQuery) override;
    // Clears the slot of the handle's actor, releases and deletes it. With an index of -1 (an actor whose set has
    // not bound it yet) the set of the handle's id loses the given actor the same way, so it is never bound to a
    // Link that has another owner by then. Nothing when nothing matches.
    void RemoveInstance(std::int32_t id, std::int32_t index, CMotionActor* actor = nullptr);
    // For each set in key order: a done load makes its ready query 3 and is dropped; a loaded set steps. Main thread.
    void Step(float elapsedMs);
    // [opt] the actor of the handle; null when the id or the index is -1 or nothing matches. With lock, the lock is
    // entered and left held: the caller leaves it (LeaveLock).
    CMotionActor* FindInstance(std::int32_t id, std::int32_t index, bool lock);
    void LeaveLock() { m_lock.Unlock(); }
    // Samples the Link's actor for mainFrame; false when it has none. Main thread, without the lock.
    bool SampleForDraw(std::int32_t linkId, std::int32_t animInstance) override;
    // The model-space transform of the named bone in pose slot renderFrame mod 3. cached: -1 searches once and
    // stores the bone's index + 1 (0 when absent); 0 answers false without a search. Outputs may be null. False
    // without a bound actor.
    bool GetBoneTransform(std::int32_t id, std::int32_t index, const char* boneName, std::int16_t& cached,
                          float* outPosition, float* outRotation, bool lock);
    // Under the lock, the palette entries of the hierarchy's bones from the model transforms of pose slot
    // renderFrame mod 3 of the handle's actor: each bone found by name on its first palette (remembered, also when
    // absent) and written through the palette. Nothing when the handle is -1 or has no bound actor. False.
    bool ComputeSkinPalette(std::int32_t id, std::int32_t index, Hierarchy& hierarchy, SkinPalette& palette);
    // The same for one named bone (looked up once, remembered in the bone): its entry written through the palette.
    // False, with nothing written, when the handle is -1, has no bound actor or its skeleton lacks the bone.
    bool ComputeBoneEntry(std::int32_t id, std::int32_t index, Bone& bone, const char* boneName, SkinPalette& palette);
    // Deletes every set (and its actors) under the lock.
    void Clear();
    // [opt] the set of the key.
    CMographActor* FindSet(std::uint32_t key);

private:
    // Writes the bone's entry from the pose (its skeleton index looked up by name when not yet known). Lock held.
    static bool WriteBoneEntryUnsafe(Havok::Pose& pose, Bone& bone, const char* boneName, SkinPalette& palette);
    // The pose of the handle's actor for the frame being drawn; null without one. Lock held.
    Havok::Pose* FindRenderPoseUnsafe(std::int32_t id, std::int32_t index);

    std::atomic<std::uint32_t> m_mainFrame{FIRST_FRAME};
    std::atomic<std::uint32_t> m_renderFrame{FIRST_FRAME};
    TMap<std::uint32_t, CMographActor*> m_sets;
    Common::CMutex m_lock;
};

// The key of an animation file's name: the standard CRC-32 of its bytes; 0 for null.
std::uint32_t AnimationSetKey(const char* fileName);
}
