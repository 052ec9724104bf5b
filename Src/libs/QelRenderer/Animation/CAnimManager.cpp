/*
 * Maps animation file names to shared sets of actors and answers pose and bone queries through a
 * handle: the set's key as id and the actor's slot in the set as index. Registration creates a set
 * and posts its load; Step notices the finished load, marks the ready query done and from then on
 * steps the set, which binds its waiting actors. Sampling writes the pose of the main frame, while
 * the bone and palette queries read that of the render frame, so the two threads depend on the
 * frame counters advancing in step.
 */
#include "QelRenderer/Animation/CAnimManager.h"

#include "Common/Crc32.h"
#include "Platform/Havok/Pose.h"
#include "Platform/Havok/QsTransform.h"
#include "Platform/Havok/AnimatedSkeleton.h"
#include "Platform/Havok/Skeleton.h"
#include "QelRenderer/Animation/CMographActor.h"
#include "QelRenderer/Animation/CMotionActor.h"
#include "QelRenderer/Animation/Hierarchy.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/LoadingThread.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"

#include <cstring>

namespace QelRenderer
{
std::uint32_t AnimationSetKey(const char* fileName)
{
    return Crc32Strings(fileName, nullptr, 0);
}

CAnimManager::CAnimManager() = default;

CAnimManager::~CAnimManager()
{
    Clear();
}

// The lock covers the lookup, the creation and the actor's entry together, so other lock holders
// never see a set that is only half registered.
CMographActor* CAnimManager::Register(RenderThread* renderThread, const char* fileName, Link* link,
                                      CMotionActor* actor, spQuery& outQuery)
{
    if (link == nullptr || actor == nullptr)
        return nullptr;
    Common::MT::CScopeLock<Common::CMutex> guard(m_lock);
    const std::uint32_t key = AnimationSetKey(fileName);
    CMographActor* set = FindSet(key);
    if (set == nullptr)
    {
        set = new CMographActor();
        // Without a render thread or its loading thread no load is posted; the load query stays
        // empty and Step treats the set as ready to step.
        if (renderThread != nullptr && renderThread->GetLoadingThread() != nullptr)
        {
            set->LoadQuery().Assign(renderThread->CreateLoadingQuery());
            renderThread->LoadMographActor(set, fileName);
        }
        // The ready query is separate from the load query because Step drops the latter; callers
        // who registered early keep this one and see it become done.
        QueryBase* ready = QueryBase::Create();
        QueryBase::SetStatus(ready, QueryBase::STATUS_QUEUED);
        set->ReadyQuery().Assign(ready);
        m_sets.Set(key, set);
    }
    outQuery.Assign(set->ReadyQuery().Get());
    set->AddActor(actor);
    // The key is stored as a signed id and cast back for lookups, which loses no bits: key
    // 0xFFFFFFF0 becomes id -16 and then 0xFFFFFFF0 again.
    link->SetId(static_cast<std::int32_t>(key));
    return set;
}

void CAnimManager::RemoveInstance(std::int32_t id, std::int32_t index, CMotionActor* actor)
{
    if (id == -1)
        return;
    Common::MT::CScopeLock<Common::CMutex> guard(m_lock);
    CMographActor* set = FindSet(static_cast<std::uint32_t>(id));
    if (set == nullptr)
        return;
    // A valid index takes precedence over the given pointer, which is used only while the actor
    // has no slot number yet.
    CMotionActor* removed = index != -1 ? set->GetActor(index) : actor;
    // The slot is emptied before the actor is deleted, so the set never holds a dangling pointer.
    // An actor that is not in this set is left alone and not deleted.
    if (removed == nullptr || !set->ClearActor(removed))
        return;
    removed->Release();
    delete removed;
}

void CAnimManager::Step(float elapsedMs)
{
    for (const auto& pair : m_sets.Pairs())
    {
        CMographActor* set = pair.value;
        // The ready query is marked done before the load query is dropped, and the set steps in
        // this same pass. A set still loading is skipped, so its actors stay unbound until its
        // data is there.
        if (set->LoadQuery() && set->LoadQuery().GetStatus() == QueryBase::STATUS_DONE)
        {
            QueryBase::SetStatus(set->ReadyQuery().Get(), QueryBase::STATUS_DONE);
            set->LoadQuery().Assign(nullptr);
        }
        if (!set->LoadQuery())
            set->Step(elapsedMs);
    }
}

CMotionActor* CAnimManager::FindInstance(std::int32_t id, std::int32_t index, bool lock)
{
    // Entered before any early return, so a caller that asked for the lock has to leave it even
    // when the result is null.
    if (lock)
        m_lock.Lock();
    if (id == -1 || index == -1)
        return nullptr;
    CMographActor* set = FindSet(static_cast<std::uint32_t>(id));
    return set != nullptr ? set->GetActor(index) : nullptr;
}

bool CAnimManager::SampleForDraw(std::int32_t linkId, std::int32_t animInstance)
{
    CMotionActor* actor = FindInstance(linkId, animInstance, false);
    if (actor == nullptr)
        return false;
    actor->Sample(GetMainFrame());
    return true;
}

// There is one exit on purpose: FindInstance holds the lock even when it finds nothing, and the
// unlock at the end matches it on every path.
bool CAnimManager::GetBoneTransform(std::int32_t id, std::int32_t index, const char* boneName, std::int16_t& cached,
                                    float* outPosition, float* outRotation, bool lock)
{
    CMotionActor* actor = FindInstance(id, index, lock);
    bool found = false;
    if (actor != nullptr && actor->GetAnimatedSkeleton() != nullptr)
    {
        // The index is stored plus one so that 0 can mean absent: bone 0 is cached as 1 and read
        // back as cached - 1 = 0, while a failed search gives -1 + 1 = 0. The cached number
        // belongs to one skeleton and must be reset to -1 for another.
        if (cached < 0)
            cached = static_cast<std::int16_t>(actor->GetAnimatedSkeleton()->GetSkeleton().FindBone(boneName) + 1);
        Havok::Pose* pose = actor->GetPose(GetRenderFrame());
        if (cached > 0 && pose != nullptr)
        {
            const Havok::QsTransform& model = pose->GetBoneModel(cached - 1);
            if (outPosition != nullptr)
                std::memcpy(outPosition, model.translation, 3 * sizeof(float));
            if (outRotation != nullptr)
                std::memcpy(outRotation, model.rotation, 4 * sizeof(float));
            found = true;
        }
    }
    if (lock)
        m_lock.Unlock();
    return found;
}

Havok::Pose* CAnimManager::FindRenderPoseUnsafe(std::int32_t id, std::int32_t index)
{
    if (id == -1 || index == -1)
        return nullptr;
    // Passes false because both callers already hold the lock and release it through their own
    // guard.
    CMotionActor* actor = FindInstance(id, index, false);
    return actor != nullptr && actor->GetAnimatedSkeleton() != nullptr ? actor->GetPose(GetRenderFrame()) : nullptr;
}

bool CAnimManager::WriteBoneEntryUnsafe(Havok::Pose& pose, Bone& bone, const char* boneName,
                                        SkinPalette& palette)
{
    const Havok::Skeleton& skeleton = pose.GetSkeleton();
    // The result is stored even on failure, so a missing bone costs one search and not one per
    // frame. A null name counts as missing too, so the first call for a bone must bring its name.
    if (bone.skeletonIndex == Bone::NOT_LOOKED_UP)
    {
        const int found = boneName != nullptr ? skeleton.FindBone(boneName) : -1;
        bone.skeletonIndex = found >= 0 ? found : Bone::ABSENT;
    }
    // Besides absent bones this rejects an index remembered from a larger skeleton, which would
    // read past the end of the model transforms.
    if (bone.skeletonIndex < 0 || bone.skeletonIndex >= skeleton.GetBoneCount())
        return false;
    const std::span<const Havok::QsTransform> model = pose.GetSyncedModel();
    palette.WriteEntry(bone, model[static_cast<std::size_t>(bone.skeletonIndex)]);
    return true;
}

bool CAnimManager::ComputeSkinPalette(std::int32_t id, std::int32_t index, Hierarchy& hierarchy, SkinPalette& palette)
{
    Common::MT::CScopeLock<Common::CMutex> guard(m_lock);
    Havok::Pose* pose = FindRenderPoseUnsafe(id, index);
    if (pose == nullptr)
        return false;
    for (std::int32_t i = 0; i < hierarchy.GetBoneCount(); ++i)
    {
        // The name is wanted only for the first lookup, and finding it walks the names before it.
        Bone& bone = hierarchy.GetBone(i);
        const char* name = bone.skeletonIndex == Bone::NOT_LOOKED_UP ? hierarchy.GetBoneName(i) : nullptr;
        // The result is ignored, so a bone the skeleton lacks keeps its old palette entry and the
        // others are still written.
        WriteBoneEntryUnsafe(*pose, bone, name, palette);
    }
    return false;
}

bool CAnimManager::ComputeBoneEntry(std::int32_t id, std::int32_t index, Bone& bone, const char* boneName,
                                    SkinPalette& palette)
{
    Common::MT::CScopeLock<Common::CMutex> guard(m_lock);
    Havok::Pose* pose = FindRenderPoseUnsafe(id, index);
    return pose != nullptr && WriteBoneEntryUnsafe(*pose, bone, boneName, palette);
}

void CAnimManager::Clear()
{
    Common::MT::CScopeLock<Common::CMutex> guard(m_lock);
    // The map holds plain pointers, so the sets are deleted here before their entries are dropped;
    // each set deletes its actors in turn.
    for (const auto& pair : m_sets.Pairs())
        delete pair.value;
    m_sets.Clear();
}

CMographActor* CAnimManager::FindSet(std::uint32_t key)
{
    CMographActor** set = m_sets.Find(key);
    return set != nullptr ? *set : nullptr;
}
}
