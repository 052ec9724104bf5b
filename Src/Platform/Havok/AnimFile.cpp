/*
 * Reads and writes a binary animation format: a version, a skeleton tree, a count, the animation
 * names, then one length-prefixed tree per name in the same order. ReadAnimFile is the light pass:
 * it keeps the bone count, lengths, frame counts and tags but leaves bones and tracks unread.
 * ReadSkeletonTree and ReadAnimationTree decode those from the payload of a single tree.
 * WriteAnimFile builds a file out of the payloads that WriteSkeletonTree and WriteAnimationTree
 * make. Reading goes through Reader, whose failure flag lets several reads run before one check.
 */
#include "Platform/Havok/AnimFile.h"

#include "Platform/Win32/DebugOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Havok
{
namespace
{
// Bounds-checked little-endian reads with a sticky failure flag.
class Reader
{
public:
    explicit Reader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    bool Ok() const { return m_ok; }
    // Cannot wrap below zero, because each read checks the space left before it moves m_offset.
    std::size_t Remaining() const { return m_bytes.size() - m_offset; }
    std::size_t Offset() const { return m_offset; }

    // Once a read has failed, this and the other reads return zero or an empty span without
    // moving, so callers must check Ok() before they trust a value or a count.
    std::uint32_t U32()
    {
        if (!m_ok || Remaining() < 4)
        {
            m_ok = false;
            return 0;
        }
        std::uint32_t value = 0;
        // Runs from the last byte to the first, so the first byte ends up lowest: 78 56 34 12
        // gives 0x12345678 on a host of either byte order.
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | m_bytes[m_offset + static_cast<std::size_t>(i)];
        m_offset += 4;
        return value;
    }
    std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
    float F32()
    {
        const std::uint32_t raw = U32();
        float value = 0.0f;
        // Copies the bits unchanged, so an infinity or a NaN in the file comes through; callers
        // that need a finite value test for it.
        std::memcpy(&value, &raw, sizeof(value));
        return value;
    }
    std::uint8_t U8()
    {
        if (!m_ok || Remaining() < 1)
        {
            m_ok = false;
            return 0;
        }
        return m_bytes[m_offset++];
    }
    std::span<const std::uint8_t> Bytes(std::size_t count)
    {
        // Compares the count with what is left instead of adding it to the offset, so a huge
        // length from the file cannot overflow the sum. A count of 0 succeeds with an empty span.
        if (!m_ok || Remaining() < count)
        {
            m_ok = false;
            return {};
        }
        const auto span = m_bytes.subspan(m_offset, count);
        m_offset += count;
        return span;
    }

private:
    // A view, not a copy: the spans that Bytes hands out point into the caller's buffer and are
    // valid only as long as it is.
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_offset = 0;
    bool m_ok = true;
};

// The inverse of Reader::U32, low byte first. Signed values are cast to unsigned on the way in, so
// -1 is stored as FF FF FF FF and I32 gives -1 back.
void PutU32(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void PutF32(std::vector<std::uint8_t>& bytes, float value)
{
    std::uint32_t raw = 0;
    std::memcpy(&raw, &value, sizeof(raw));
    PutU32(bytes, raw);
}

// The reflected CRC-32 of the names, started at all ones and complemented at the end.
std::uint32_t NameKey(std::span<const std::uint8_t> name)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : name)
    {
        crc ^= byte;
        // The subtraction turns the low bit into a mask, all ones for 1 and zero for 0, so the
        // polynomial is applied only when a set bit is shifted out. The text "123456789" gives
        // 0xCBF43926, and an empty name gives 0.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// One block of the file: a kind, a byte length and that many bytes of payload, which stay a view
// into the file's buffer.
struct Tree
{
    std::uint32_t kind = 0;
    std::span<const std::uint8_t> payload;
};

bool ReadTree(Reader& reader, Tree& out)
{
    out.kind = reader.U32();
    const std::uint32_t length = reader.U32();
    // Takes the whole payload whatever its kind, which leaves the reader at the next tree even if
    // the caller then rejects this one.
    out.payload = reader.Bytes(length);
    return reader.Ok();
}

// Reads only the head of an animation payload. Bytes after the tags, where the tracks lie, are
// neither read nor refused, so out.tracks is left untouched.
bool ReadAnimation(std::span<const std::uint8_t> payload, AnimFileAnimation& out)
{
    Reader reader(payload);
    out.lengthS = reader.F32();
    out.frameCount = reader.I32();
    const std::uint32_t tagCount = reader.U32();
    // A tag takes 8 bytes, so 20 bytes left allow at most 2 tags. Testing this before the resize
    // keeps a corrupt count from causing a huge allocation.
    if (!reader.Ok() || tagCount > reader.Remaining() / 8)
        return false;
    out.tags.resize(tagCount);
    for (AnimFileTag& tag : out.tags)
    {
        tag.key = reader.U32();
        tag.value = reader.I32();
    }
    return reader.Ok();
}

// A cast or a fall lasts the animation's length: one that is negative, infinite or not a number never ends.
bool HasPlayableLength(const AnimFileAnimation& animation)
{
    // Zero seconds and zero frames pass. Refusing negative frame counts also matters to
    // ReadAnimationTree, which converts the count to an unsigned size afterwards.
    return std::isfinite(animation.lengthS) && animation.lengthS >= 0.0f && animation.frameCount >= 0;
}

// Ten 4-byte floats. It must match what ReadTransform consumes and PutTransform writes, since the
// checks on bone and track counts divide by it.
constexpr std::size_t TRANSFORM_BYTES = 40;

bool ReadTransform(Reader& reader, AnimFileTransform& out)
{
    bool finite = true;
    // The read stands to the left of && so that it happens even after a value that was not finite;
    // the other way round, the first bad value would stop the remaining reads.
    for (float& value : out.translation)
        finite = std::isfinite(value = reader.F32()) && finite;
    for (float& value : out.rotation)
        finite = std::isfinite(value = reader.F32()) && finite;
    for (float& value : out.scale)
        finite = std::isfinite(value = reader.F32()) && finite;
    // Both tests are needed: a cut block yields zeros, which are finite, and only Ok() tells them
    // from real data.
    return reader.Ok() && finite;
}

void PutTransform(std::vector<std::uint8_t>& bytes, const AnimFileTransform& transform)
{
    for (float value : transform.translation)
        PutF32(bytes, value);
    for (float value : transform.rotation)
        PutF32(bytes, value);
    for (float value : transform.scale)
        PutF32(bytes, value);
}

bool PutName(std::vector<std::uint8_t>& bytes, const std::string& name, const char* writer)
{
    // The length byte counts the terminating zero too, so 254 characters give 255, the most a byte
    // holds. "Run" is written as 04 52 75 6E 00, and an empty name as 01 00.
    if (name.size() > 254)
    {
        Win32::OutputDebugFormat("%s: the name \"%.40s...\" is longer than 254 bytes\n", writer, name.c_str());
        return false;
    }
    bytes.push_back(static_cast<std::uint8_t>(name.size() + 1));
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.push_back(0);
    return true;
}

// A name of the file or of a bone: its length byte, its bytes and their zero; false for a cut or unterminated one.
bool ReadName(Reader& reader, std::span<const std::uint8_t>& out)
{
    const std::uint8_t length = reader.U8();
    const auto text = reader.Bytes(length);
    // The order matters: a failed read gives an empty span and a length of 0 has no last byte, so
    // both are ruled out before text is indexed.
    if (!reader.Ok() || length == 0 || text[length - 1] != 0)
        return false;
    // Drops the terminating zero, so NameKey and the stored strings see the characters alone.
    out = text.first(length - 1u);
    return true;
}
}

bool ReadAnimFile(std::span<const std::uint8_t> bytes, const char* source, AnimFile& out)
{
    out = AnimFile{};
    Reader reader(bytes);
    const std::int32_t version = reader.I32();
    if (!reader.Ok() || version != ANIM_FILE_VERSION)
    {
        Win32::OutputDebugFormat("ReadAnimFile: %s: version %d, not %d\n", source, version, ANIM_FILE_VERSION);
        return false;
    }
    Tree skeleton;
    if (!ReadTree(reader, skeleton) || skeleton.kind != ANIM_TREE_SKELETON)
    {
        Win32::OutputDebugFormat("ReadAnimFile: %s: no skeleton tree\n", source);
        return false;
    }
    // Only the bone count is taken from the skeleton payload; out.bones stays empty.
    // ReadSkeletonTree decodes the rest.
    Reader skeletonReader(skeleton.payload);
    out.boneCount = skeletonReader.U32();
    if (!skeletonReader.Ok() || out.boneCount == 0)
    {
        Win32::OutputDebugFormat("ReadAnimFile: %s: the skeleton has no bones\n", source);
        return false;
    }
    const std::int32_t count = reader.I32();
    // Every name takes at least 2 bytes and every tree 8: a count beyond what is left is refused before use.
    if (!reader.Ok() || count < 0 || static_cast<std::size_t>(count) > reader.Remaining() / 10)
    {
        Win32::OutputDebugFormat("ReadAnimFile: %s: animation count %d with %zu bytes left\n", source, count,
                     reader.Remaining());
        return false;
    }
    // The names all come before the first tree, so they are gathered here and matched to the trees
    // by position. They are views into bytes, copied only when an animation is kept.
    std::vector<std::span<const std::uint8_t>> names(static_cast<std::size_t>(count));
    for (auto& name : names)
    {
        if (!ReadName(reader, name))
        {
            Win32::OutputDebugFormat("ReadAnimFile: %s: a name is cut or has no terminating zero at byte %zu\n", source,
                         reader.Offset());
            return false;
        }
    }
    for (const auto& name : names)
    {
        Tree tree;
        if (!ReadTree(reader, tree))
        {
            Win32::OutputDebugFormat("ReadAnimFile: %s: an animation tree runs past the file's end\n", source);
            out = AnimFile{};
            return false;
        }
        AnimFileAnimation animation;
        if (tree.kind != ANIM_TREE_ANIMATION || !ReadAnimation(tree.payload, animation))
        {
            Win32::OutputDebugFormat("ReadAnimFile: %s: the tree of \"%.*s\" holds no animation; skipped\n", source,
                         static_cast<int>(name.size()), reinterpret_cast<const char*>(name.data()));
            // Skipping loses only this name: ReadTree has already moved past the payload, so the
            // next name still meets its own tree. out.animations can therefore hold fewer entries
            // than the file's count.
            continue;
        }
        if (!HasPlayableLength(animation))
        {
            Win32::OutputDebugFormat("ReadAnimFile: %s: \"%.*s\" lasts %g s over %d frames; the file is refused\n",
                                     source, static_cast<int>(name.size()), reinterpret_cast<const char*>(name.data()),
                                     static_cast<double>(animation.lengthS), animation.frameCount);
            // Unlike a tree of the wrong kind, a bad length drops the animations already gathered
            // as well, so the caller gets no partial list.
            out = AnimFile{};
            return false;
        }
        animation.name.assign(reinterpret_cast<const char*>(name.data()), name.size());
        // The key is not stored in the file; it is worked out from the name's bytes on each load,
        // so it is case-sensitive.
        animation.key = NameKey(name);
        out.animations.push_back(std::move(animation));
    }
    // The trees must end exactly where the file does; leftover bytes mean that the count or a
    // length does not fit the data.
    if (reader.Remaining() != 0)
    {
        Win32::OutputDebugFormat("ReadAnimFile: %s: %zu bytes after the last tree\n", source, reader.Remaining());
        out = AnimFile{};
        return false;
    }
    return true;
}

bool WriteAnimFile(const AnimFile& file, std::vector<std::uint8_t>& outBytes)
{
    outBytes.clear();
    AnimFileSkeleton skeleton;
    skeleton.boneCount = file.boneCount;
    skeleton.bones = file.bones;
    skeleton.floatSlotCount = file.floatSlotCount;
    // One buffer serves every tree, as WriteSkeletonTree and WriteAnimationTree clear it before
    // they fill it.
    std::vector<std::uint8_t> payload;
    if (!WriteSkeletonTree(skeleton, payload))
        return false;
    PutU32(outBytes, static_cast<std::uint32_t>(ANIM_FILE_VERSION));
    PutU32(outBytes, ANIM_TREE_SKELETON);
    PutU32(outBytes, static_cast<std::uint32_t>(payload.size()));
    outBytes.insert(outBytes.end(), payload.begin(), payload.end());
    PutU32(outBytes, static_cast<std::uint32_t>(file.animations.size()));
    for (const AnimFileAnimation& animation : file.animations)
    {
        if (!PutName(outBytes, animation.name, "WriteAnimFile"))
        {
            outBytes.clear();
            return false;
        }
    }
    // A second pass over the same list in the same order, because the reader pairs names and trees
    // by position alone.
    for (const AnimFileAnimation& animation : file.animations)
    {
        if (!WriteAnimationTree(animation, payload))
        {
            // Clears what was written so far, so a failed call never leaves the start of a file in
            // outBytes.
            outBytes.clear();
            return false;
        }
        PutU32(outBytes, ANIM_TREE_ANIMATION);
        PutU32(outBytes, static_cast<std::uint32_t>(payload.size()));
        outBytes.insert(outBytes.end(), payload.begin(), payload.end());
    }
    return true;
}

bool WriteSkeletonTree(const AnimFileSkeleton& skeleton, std::vector<std::uint8_t>& outPayload)
{
    outPayload.clear();
    if (skeleton.boneCount == 0)
    {
        Win32::OutputDebugFormat("WriteAnimFile: a skeleton needs a bone\n");
        return false;
    }
    PutU32(outPayload, skeleton.boneCount);
    // A skeleton without bone data is written as its count alone, 4 bytes, without the float-slot
    // count. That is enough for ReadAnimFile, but ReadSkeletonTree refuses it.
    if (skeleton.bones.empty())
        return true;
    if (skeleton.bones.size() != skeleton.boneCount)
    {
        Win32::OutputDebugFormat("WriteAnimFile: %zu bones for a bone count of %u\n", skeleton.bones.size(),
                                 skeleton.boneCount);
        outPayload.clear();
        return false;
    }
    for (std::size_t i = 0; i < skeleton.bones.size(); ++i)
    {
        const AnimFileBone& bone = skeleton.bones[i];
        // Parents must come before their children, with -1 for no parent: bone 3 may name -1 to 2,
        // and bone 0 only -1. A single forward pass can then rely on the parent being done, and no
        // cycle can occur.
        if (bone.parent < -1 || bone.parent >= static_cast<std::int32_t>(i))
        {
            Win32::OutputDebugFormat("WriteAnimFile: bone %zu has the parent %d, which does not come before it\n",
                                     i, bone.parent);
            outPayload.clear();
            return false;
        }
        if (!PutName(outPayload, bone.name, "WriteAnimFile"))
        {
            outPayload.clear();
            return false;
        }
        PutU32(outPayload, static_cast<std::uint32_t>(bone.parent));
        PutTransform(outPayload, bone.reference);
    }
    PutU32(outPayload, skeleton.floatSlotCount);
    return true;
}

bool WriteAnimationTree(const AnimFileAnimation& animation, std::vector<std::uint8_t>& outPayload)
{
    outPayload.clear();
    PutF32(outPayload, animation.lengthS);
    PutU32(outPayload, static_cast<std::uint32_t>(animation.frameCount));
    PutU32(outPayload, static_cast<std::uint32_t>(animation.tags.size()));
    for (const AnimFileTag& tag : animation.tags)
    {
        PutU32(outPayload, tag.key);
        PutU32(outPayload, static_cast<std::uint32_t>(tag.value));
    }
    // Without tracks the payload ends after the tags, with no track count of 0; ReadAnimationTree
    // recognises this by having no bytes left.
    if (animation.tracks.empty())
        return true;
    PutU32(outPayload, static_cast<std::uint32_t>(animation.tracks.size()));
    for (const AnimFileTrack& track : animation.tracks)
    {
        // The file stores no key count per track, as the reader takes it from frameCount, so a
        // track with more or fewer keys would shift everything after it.
        if (track.keys.size() != static_cast<std::size_t>(std::max(animation.frameCount, 0)) || track.bone < 0)
        {
            Win32::OutputDebugFormat("WriteAnimFile: \"%s\": a track of bone %d has %zu keys for %d frames\n",
                                     animation.name.c_str(), track.bone, track.keys.size(), animation.frameCount);
            outPayload.clear();
            return false;
        }
        PutU32(outPayload, static_cast<std::uint32_t>(track.bone));
        for (const AnimFileTransform& key : track.keys)
            PutTransform(outPayload, key);
    }
    return true;
}

bool ReadSkeletonTree(std::span<const std::uint8_t> payload, const char* source, AnimFileSkeleton& out)
{
    out = AnimFileSkeleton{};
    Reader reader(payload);
    const std::uint32_t boneCount = reader.U32();
    // A bone takes at least 2 + 4 + 40 bytes: a count beyond what is left is refused before anything is sized.
    if (!reader.Ok() || boneCount == 0 || boneCount > reader.Remaining() / (6 + TRANSFORM_BYTES))
    {
        Win32::OutputDebugFormat("ReadSkeletonTree: %s: %u bones with %zu bytes of bone block\n", source, boneCount,
                                 reader.Remaining());
        return false;
    }
    std::vector<AnimFileBone> bones(boneCount);
    for (std::size_t i = 0; i < bones.size(); ++i)
    {
        std::span<const std::uint8_t> name;
        if (!ReadName(reader, name))
        {
            Win32::OutputDebugFormat("ReadSkeletonTree: %s: the name of bone %zu is cut or has no zero\n", source, i);
            return false;
        }
        bones[i].name.assign(reinterpret_cast<const char*>(name.data()), name.size());
        bones[i].parent = reader.I32();
        // This also catches a parent index that was cut, since the failure flag is still set here,
        // so the parent check below works on a value really read.
        if (!ReadTransform(reader, bones[i].reference))
        {
            Win32::OutputDebugFormat("ReadSkeletonTree: %s: the reference pose of bone %zu is cut or not finite\n",
                                     source, i);
            return false;
        }
        if (bones[i].parent < -1 || bones[i].parent >= static_cast<std::int32_t>(i))
        {
            Win32::OutputDebugFormat("ReadSkeletonTree: %s: bone %zu has the parent %d, which does not come before "
                                     "it\n", source, i, bones[i].parent);
            return false;
        }
    }
    const std::uint32_t floatSlots = reader.U32();
    if (!reader.Ok() || reader.Remaining() != 0)
    {
        Win32::OutputDebugFormat("ReadSkeletonTree: %s: the float-slot count is cut or %zu bytes follow it\n", source,
                                 reader.Remaining());
        return false;
    }
    // out is filled only once the whole payload has passed; until then it stays in the reset
    // state, which is what a failed call returns.
    out.boneCount = boneCount;
    out.bones = std::move(bones);
    out.floatSlotCount = floatSlots;
    return true;
}

// Decodes one animation payload with its tracks. The payload holds no name, so out.name and
// out.key keep their defaults and are left to the caller.
bool ReadAnimationTree(std::span<const std::uint8_t> payload, const char* source, AnimFileAnimation& out)
{
    out = AnimFileAnimation{};
    Reader reader(payload);
    AnimFileAnimation animation;
    animation.lengthS = reader.F32();
    animation.frameCount = reader.I32();
    const std::uint32_t tagCount = reader.U32();
    if (!reader.Ok() || tagCount > reader.Remaining() / 8 || !HasPlayableLength(animation))
    {
        Win32::OutputDebugFormat("ReadAnimationTree: %s: the head is cut or lasts %g s over %d frames\n", source,
                                 static_cast<double>(animation.lengthS), animation.frameCount);
        return false;
    }
    animation.tags.resize(tagCount);
    for (AnimFileTag& tag : animation.tags)
    {
        tag.key = reader.U32();
        tag.value = reader.I32();
    }
    if (reader.Remaining() != 0)
    {
        const std::uint32_t trackCount = reader.U32();
        // A track is a 4-byte bone index and one transform per frame: 30 frames make 1204 bytes,
        // so 5000 bytes left allow at most 4 tracks. The 4 also keeps the divisor below from being
        // zero.
        const std::size_t trackBytes = 4 + TRANSFORM_BYTES * static_cast<std::size_t>(animation.frameCount);
        if (!reader.Ok() || animation.frameCount < 1 || trackCount > reader.Remaining() / trackBytes)
        {
            Win32::OutputDebugFormat("ReadAnimationTree: %s: %u tracks of %d frames with %zu bytes left\n", source,
                                     trackCount, animation.frameCount, reader.Remaining());
            return false;
        }
        animation.tracks.resize(trackCount);
        for (std::size_t i = 0; i < animation.tracks.size(); ++i)
        {
            AnimFileTrack& track = animation.tracks[i];
            track.bone = reader.I32();
            if (track.bone < 0)
            {
                Win32::OutputDebugFormat("ReadAnimationTree: %s: track %zu is bound to no bone (%d)\n", source, i,
                                         track.bone);
                return false;
            }
            track.keys.resize(static_cast<std::size_t>(animation.frameCount));
            for (AnimFileTransform& key : track.keys)
            {
                // The track count was checked against the bytes left, so a failure here means a
                // value that is not finite, not a cut payload.
                if (!ReadTransform(reader, key))
                {
                    Win32::OutputDebugFormat("ReadAnimationTree: %s: a key of track %zu is not finite\n", source, i);
                    return false;
                }
            }
        }
        if (reader.Remaining() != 0)
        {
            Win32::OutputDebugFormat("ReadAnimationTree: %s: %zu bytes after the last track\n", source,
                                     reader.Remaining());
            return false;
        }
    }
    out = std::move(animation);
    return true;
}
}
