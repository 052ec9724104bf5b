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
// reader skips what it does not know and later versions can add tracks behind what is read here.
//   kind 1, skeleton:  uint32 bone count (at least 1), then anything
//   kind 2, animation: float32 length in seconds, int32 frame count, uint32 tag count, tag count x {uint32 key,
//                      int32 value}, then anything
// A name's key is the standard CRC-32 of its bytes before the zero. Pure functions; any thread.
namespace Havok
{
struct AnimFileTag
{
    std::uint32_t key = 0;
    std::int32_t value = 0;
};

struct AnimFileAnimation
{
    std::string name;
    std::uint32_t key = 0;  // filled by the reader
    float lengthS = 0.0f;
    std::int32_t frameCount = 0;
    std::vector<AnimFileTag> tags;
};

struct AnimFile
{
    std::uint32_t boneCount = 1;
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

// The bytes of a file the reader reads back; false (one log line) for a name longer than 254 bytes or a bone
// count of 0.
bool WriteAnimFile(const AnimFile& file, std::vector<std::uint8_t>& outBytes);
}
