/*
 * Holds what the actors of one animation file share: a skeleton and its animations by name key,
 * along with the slots of the actors themselves. Load builds everything in locals and replaces the
 * old contents only at the end, so a failed load changes nothing. Step then binds each waiting
 * actor under its slot number or advances its playback. Slot numbers serve as handles from
 * outside, so slots are emptied and reused but never shifted.
 */
#include "QelRenderer/Animation/CMographActor.h"

#include "Common/Crc32.h"
#include "Common/DebugOutput.h"
#include "Platform/Havok/AnimatedSkeleton.h"
#include "Platform/Havok/Animation.h"
#include "Platform/Havok/Skeleton.h"
#include "Platform/Havok/StreamReader.h"
#include "QelRenderer/Animation/CMotionActor.h"
#include "QelRenderer/Animation/hkQelStreamReader.h"
#include "QelRenderer/Io/IOSTreamBase.h"

#include <algorithm>
#include <string>

namespace QelRenderer
{
namespace
{
constexpr std::int32_t ANIMATION_FILE_VERSION = 1;
constexpr std::size_t INITIAL_ANIMATION_CAPACITY = 8;

// Assembles the number from its lowest byte up, whatever the byte order of the machine: bytes 01
// 02 00 00 give 1 + 2 x 256 = 513. A short read leaves out at 0.
bool ReadInt32(Havok::StreamReader& reader, std::int32_t& out)
{
    std::uint8_t bytes[4] = {};
    out = 0;
    if (reader.Read(bytes, 4) != 4)
        return false;
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                    (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                    (static_cast<std::uint32_t>(bytes[3]) << 24));
    return true;
}
}

CMographActor::CMographActor()
{
    m_animations.reserve(INITIAL_ANIMATION_CAPACITY);
}

// The actors go first, while the skeleton and animations they may be bound to are still referenced
// by the set.
CMographActor::~CMographActor()
{
    for (CMotionActor* actor : m_actors)
    {
        if (actor != nullptr)
        {
            actor->Release();
            delete actor;
        }
    }
    ClearAnimations();
    if (m_skeleton != nullptr)
        m_skeleton->RemoveReference();
}

void CMographActor::ClearAnimations()
{
    for (auto& [key, entry] : m_animations)
    {
        entry.binding->RemoveReference();
        entry.animation->RemoveReference();
    }
    m_animations.clear();
}

// The file is read strictly in sequence: version, skeleton tree, animation count, all the names,
// then one tree per name in the same order. Errors up to the names fail the load; later ones only
// cost animations, so true does not mean that all of them are present.
bool CMographActor::Load(IOSTreamBase& stream)
{
    hkQelStreamReader reader(stream);
    std::int32_t version = 0;
    if (!ReadInt32(reader, version) || version != ANIMATION_FILE_VERSION)
    {
        Common::DebugPrint("CMographActor: animation file version %d, not %d\n", version, ANIMATION_FILE_VERSION);
        return false;
    }
    Havok::AnimationContainer skeletonTree;
    if (!Havok::ReadObjectTree(reader, "animation file", skeletonTree) || skeletonTree.GetSkeletons().empty())
    {
        Common::DebugPrint("CMographActor: the animation file's first tree holds no skeleton\n");
        return false;
    }
    Havok::Skeleton* skeleton = skeletonTree.GetSkeletons()[0];
    std::int32_t count = 0;
    if (!ReadInt32(reader, count) || count < 0)
    {
        Common::DebugPrint("CMographActor: the animation count (%d) is cut or negative\n", count);
        return false;
    }
    std::vector<std::uint32_t> keys;
    std::vector<std::string> names;
    for (std::int32_t i = 0; i < count; ++i)
    {
        std::uint8_t length = 0;
        char name[256] = {};
        // The length counts the terminating zero, so 0 is invalid, and its maximum of 255 fits the
        // buffer of 256.
        if (reader.Read(&length, 1) != 1 || length == 0 || reader.Read(name, length) != length ||
            name[length - 1] != '\0')
        {
            Common::DebugPrint("CMographActor: name %d of %d is cut or has no terminating zero\n", i, count);
            return false;
        }
        // The key covers the name without its zero: "run" is stored with length 4 and hashed over
        // 3 bytes. Lookups must use the same complemented CRC to match.
        keys.push_back(~Crc32Buffer(length - 1u, name));
        names.emplace_back(name, length - 1u);
    }
    std::unordered_map<std::uint32_t, Entry> animations;
    animations.reserve(std::max(INITIAL_ANIMATION_CAPACITY, keys.size()));
    // A tree that fails to read or has no binding is skipped, and the loop ends once the reader
    // itself reports an error.
    for (std::size_t i = 0; i < keys.size() && reader.IsOk(); ++i)
    {
        Havok::AnimationContainer tree;
        if (!Havok::ReadObjectTree(reader, names[i].c_str(), tree) || tree.GetBindings().empty())
            continue;
        Havok::AnimationBinding* binding = tree.GetBindings()[0];
        // Checked once here, so that playing never addresses a bone beyond the skeleton's count.
        if (!binding->FitsSkeleton(*skeleton))
        {
            Common::DebugPrint("CMographActor: \"%s\" drives a bone outside the skeleton's %d; skipped\n",
                                    names[i].c_str(), skeleton->GetBoneCount());
            continue;
        }
        Entry& entry = animations[keys[i]];
        // Two entries with the same key are allowed: the later one wins, and the references of the
        // earlier are given back before its pointers are overwritten.
        if (entry.binding != nullptr)
        {
            entry.binding->RemoveReference();
            entry.animation->RemoveReference();
        }
        // The set takes its own references because the local tree goes out of scope at the end of
        // this round.
        binding->AddReference();
        entry.binding = binding;
        entry.animation = const_cast<Havok::Animation*>(&binding->GetAnimation());
        entry.animation->AddReference();
    }
    // The new skeleton is referenced before the old one is released, which also holds if both are
    // the same object.
    skeleton->AddReference();
    if (m_skeleton != nullptr)
        m_skeleton->RemoveReference();
    m_skeleton = skeleton;
    ClearAnimations();
    m_animations = std::move(animations);
    return true;
}

void CMographActor::Step(float elapsedMs)
{
    for (std::size_t i = 0; i < m_actors.size(); ++i)
    {
        CMotionActor* actor = m_actors[i];
        if (actor == nullptr)
            continue;
        // Elapsed time arrives in milliseconds and is passed on in seconds, so 16 becomes 0.016.
        // An actor without an animated skeleton is bound instead and first advances on a later
        // step; if binding leaves it without one, the next step tries again.
        if (actor->GetAnimatedSkeleton() != nullptr)
            actor->GetAnimatedSkeleton()->StepDeltaTime(elapsedMs * 0.001f);
        else
            actor->Bind(this, static_cast<std::int32_t>(i));
    }
}

bool CMographActor::AddActor(CMotionActor* actor)
{
    if (actor == nullptr || std::find(m_actors.begin(), m_actors.end(), actor) != m_actors.end())
        return false;
    // The first empty slot is reused before the list grows: with slots A, empty, C, a new actor
    // gets index 1 and C keeps index 2.
    const auto freeSlot = std::find(m_actors.begin(), m_actors.end(), nullptr);
    if (freeSlot != m_actors.end())
        *freeSlot = actor;
    else
        m_actors.push_back(actor);
    return true;
}

// Only empties the slot, since erasing it would shift the later actors and break their indexes.
// Releasing and deleting the actor is left to the caller.
bool CMographActor::ClearActor(CMotionActor* actor)
{
    const auto found = actor != nullptr ? std::find(m_actors.begin(), m_actors.end(), actor) : m_actors.end();
    if (found == m_actors.end())
        return false;
    *found = nullptr;
    return true;
}

// A negative index, one past the end and an emptied slot all give null, so a stale handle is
// harmless until its slot is reused; then it finds the new actor.
CMotionActor* CMographActor::GetActor(std::int32_t index) const
{
    return index >= 0 && index < GetActorCount() ? m_actors[static_cast<std::size_t>(index)] : nullptr;
}

// The entry stays owned by the set, and the pointer is valid only until the next successful Load,
// which replaces the map.
const CMographActor::Entry* CMographActor::FindAnimation(std::uint32_t key) const
{
    const auto found = m_animations.find(key);
    return found != m_animations.end() ? &found->second : nullptr;
}
}
