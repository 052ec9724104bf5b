/*
 * Reads one length-prefixed object tree from a byte source and adds what it describes to a
 * container. The eight-byte head gives kind and length, the length is checked, and the whole
 * payload is read into memory before the kind is looked at. A parsed payload becomes kit objects,
 * which are handed to the container before the local references are dropped.
 */
#include "Platform/Havok/StreamReader.h"

#include "Platform/Havok/AnimFile.h"
#include "Platform/Havok/Animation.h"
#include "Platform/Havok/Skeleton.h"
#include "Platform/Havok/ThreadMemory.h"
#include "Platform/Win32/DebugOutput.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Havok
{
namespace
{
// Fills out with exactly count bytes, at most a buffer's worth per read; false on a short read.
bool ReadBuffered(StreamReader& reader, std::size_t count, std::vector<std::uint8_t>& out)
{
    out.clear();
    std::uint8_t buffer[OBJECT_TREE_BUFFER_BYTES];
    while (out.size() < count)
    {
        // The last read asks only for what is left: 5000 bytes are fetched as 4096 and then 904,
        // leaving the reader exactly at the end of the tree.
        const int want = static_cast<int>(std::min<std::size_t>(count - out.size(), sizeof(buffer)));
        const int got = reader.Read(buffer, want);
        if (got != want || !reader.IsOk())
            return false;
        out.insert(out.end(), buffer, buffer + got);
    }
    return true;
}

std::uint32_t LittleEndian32(const std::uint8_t* bytes)
{
    // Assembled byte by byte, so the result does not depend on the machine's byte order: 10 01 00
    // 00 in hex gives 0x110, or 272.
    return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
           (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}
}

bool ReadObjectTree(StreamReader& reader, const char* source, AnimationContainer& container)
{
    if (!CheckThreadMemory("ReadObjectTree"))
        return false;
    std::vector<std::uint8_t> bytes;
    if (!ReadBuffered(reader, 8, bytes))
    {
        Win32::OutputDebugFormat("ReadObjectTree: %s: the tree's head is cut\n", source);
        return false;
    }
    // Both head fields are taken out now because the payload read below clears and reuses the same
    // vector.
    const std::uint32_t kind = LittleEndian32(bytes.data());
    const std::uint32_t length = LittleEndian32(bytes.data() + 4);
    if (length > OBJECT_TREE_MAX_BYTES)
    {
        Win32::OutputDebugFormat("ReadObjectTree: %s: a tree of %u bytes is over the limit of %u\n", source, length,
                                 OBJECT_TREE_MAX_BYTES);
        return false;
    }
    if (!ReadBuffered(reader, length, bytes))
    {
        Win32::OutputDebugFormat("ReadObjectTree: %s: the tree of %u bytes is cut\n", source, length);
        return false;
    }
    if (kind == ANIM_TREE_SKELETON)
    {
        AnimFileSkeleton data;
        if (!ReadSkeletonTree(bytes, source, data))
            return false;
        Skeleton* skeleton = Skeleton::Create(data);
        if (skeleton == nullptr)
            return false;
        container.AddSkeleton(skeleton);
        // Gives up the creator's reference, so from here the skeleton lives by the references of
        // its holders. Doing this before AddSkeleton would delete it first.
        skeleton->RemoveReference();
        return true;
    }
    if (kind == ANIM_TREE_ANIMATION)
    {
        AnimFileAnimation data;
        if (!ReadAnimationTree(bytes, source, data))
            return false;
        // Entry i is the bone named by track i, in the order of the tracks.
        std::vector<std::int32_t> trackToBone;
        for (const AnimFileTrack& track : data.tracks)
            trackToBone.push_back(track.bone);
        Animation* animation = Animation::Create(data);
        if (animation == nullptr)
            return false;
        AnimationBinding* binding = AnimationBinding::Create(animation, std::move(trackToBone));
        container.AddAnimation(animation);
        container.AddBinding(binding);
        binding->RemoveReference();
        animation->RemoveReference();
        return true;
    }
    // The payload has been consumed by now, so even after an unknown kind the reader stands just
    // past the tree.
    Win32::OutputDebugFormat("ReadObjectTree: %s: a tree of kind %u holds nothing the kit knows\n", source, kind);
    return false;
}
}
