#pragma once  // Src/Platform/Havok/AnimFile.h
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The ".anim" file of a skin: its skeleton and its named animations. Little-endian:
//   int32 version, 1
//   one object tree holding the skeleton
//   int32 count
//   count names: uint8 length (the name's bytes and their terminating zero), then those bytes
//   count object trees, the i-th holding the animation of the i-th name
// An object tree is the project's own: uint32 kind, uint32 byte length, then that many bytes of payload, so a
// reader skips what it does not know. The timing reader (ReadAnimFile) reads only the head of each payload; the
// animation kit reads the whole tree (ReadSkeletonTree, ReadAnimationTree).
//   kind 1, skeleton:  uint32 bone count (at least 1); then, for the kit, bone count x {uint8 name length (the
//                      name's bytes and their zero), those bytes, int32 parent (-1 for a root, else a bone before
//                      this one), reference pose}, uint32 float-slot count
//   kind 2, animation: float32 length in seconds, int32 frame count, uint32 tag count, tag count x {uint32 key,
//                      int32 value}; then, for the kit, uint32 track count and track count x {int32 bound bone,
//                      frame count x key}; nothing at all after the tags means an animation without tracks
// A reference pose or a key is a transform of ten float32: translation x, y, z, rotation quaternion x, y, z, w,
// scale x, y, z. The keys of a track are evenly spaced over the length: key k at k x length / (frame count - 1).
// A name's key is the standard CRC-32 of its bytes before the zero. Pure functions; any thread.
namespace Havok
{
struct AnimFileTag
{
    std::uint32_t key = 0;
    std::int32_t value = 0;
};

// Translation, rotation quaternion (x, y, z, w) and scale, as the trees store them.
struct AnimFileTransform
{
    float translation[3] = {0.0f, 0.0f, 0.0f};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float scale[3] = {1.0f, 1.0f, 1.0f};
};

struct AnimFileBone
{
    std::string name;
    std::int32_t parent = -1;
    AnimFileTransform reference;
};

struct AnimFileTrack
{
    std::int32_t bone = 0;               // the skeleton bone the track drives
    std::vector<AnimFileTransform> keys;  // one per frame
};

struct AnimFileAnimation
{
    std::string name;
    std::uint32_t key = 0;  // filled by the reader
    float lengthS = 0.0f;
    std::int32_t frameCount = 0;
    std::vector<AnimFileTag> tags;
    std::vector<AnimFileTrack> tracks;  // the kit's; the timing reader leaves it empty
};

struct AnimFileSkeleton
{
    std::uint32_t boneCount = 1;
    std::vector<AnimFileBone> bones;  // the kit's: empty, or boneCount bones
    std::uint32_t floatSlotCount = 0;
};

struct AnimFile
{
    std::uint32_t boneCount = 1;
    std::vector<AnimFileBone> bones;  // written when not empty (then boneCount of them); the timing reader skips them
    std::uint32_t floatSlotCount = 0;
    std::vector<AnimFileAnimation> animations;  // those whose trees were read, in file order
};

constexpr std::int32_t ANIM_FILE_VERSION = 1;
constexpr std::uint32_t ANIM_TREE_SKELETON = 1;
constexpr std::uint32_t ANIM_TREE_ANIMATION = 2;

// False (one log line naming source) for a wrong version, a missing or empty skeleton, a count or a length
// that runs past the bytes, a name without its zero byte, a negative count, an animation whose length in seconds
// is negative, infinite or not a number or whose frame count is negative, or trailing bytes. An animation tree
// of another kind or too short for its fields is skipped: its name gets no animation. out is cleared first.
bool ReadAnimFile(std::span<const std::uint8_t> bytes, const char* source, AnimFile& out);

// The bytes of a file the reader reads back; false (one log line) for a name longer than 254 bytes, a bone
// count of 0, bones that are not boneCount or whose parents do not come before them, or a track whose key count
// is not its animation's frame count.
bool WriteAnimFile(const AnimFile& file, std::vector<std::uint8_t>& outBytes);

// The whole payload of a skeleton tree, for the kit: false (one log line naming source) for a payload that is cut,
// runs on, holds no bones or no bone block, a name without its zero, a parent that does not come before its bone
// or a reference pose that is not finite. out is cleared first.
bool ReadSkeletonTree(std::span<const std::uint8_t> payload, const char* source, AnimFileSkeleton& out);
// The whole payload of an animation tree, for the kit: false (one log line) as ReadAnimFile refuses an animation,
// and for a track block that is cut or runs on, tracks without frames, a key that is not finite or a track bound
// to no bone (a negative index). Whether the bone exists is the binder's check. name and key stay empty.
bool ReadAnimationTree(std::span<const std::uint8_t> payload, const char* source, AnimFileAnimation& out);
// The payloads the writer puts into the trees; false (one log line) as WriteAnimFile.
bool WriteSkeletonTree(const AnimFileSkeleton& skeleton, std::vector<std::uint8_t>& outPayload);
bool WriteAnimationTree(const AnimFileAnimation& animation, std::vector<std::uint8_t>& outPayload);
}
