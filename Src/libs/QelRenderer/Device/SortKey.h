#pragma once  // Src/libs/QelRenderer/Device/SortKey.h
#include <cstdint>

#include "Common/Math/FixedVector3.h"

namespace QelRenderer
{
struct LinkTransform;
struct Node;

// The 64-bit key draw items are sorted by: bits 0-11 the depth, 12-43 the draw geometry's value g mixed with
// the high word h of its state key, 44-59 the effect's key folded to 16 bits, 60-63 the effect's sort bias.
// Sorting puts the items of one effect together, then those of one geometry and parameter set.
namespace SortKey
{
constexpr std::uint32_t MAX_DEPTH = 4095;
// Effect sort modes.
constexpr std::int32_t MODE_NEAR_FIRST = 0;
constexpr std::int32_t MODE_FORWARD = 1;  // far first
constexpr std::int32_t MODE_NONE = 2;      // by the per-Link value, not by distance

std::uint64_t Make(std::uint32_t effectKey, std::uint32_t sortBias, std::uint32_t g, std::uint32_t h,
                   std::uint32_t depth);
// Mode 2: (v ^ (v >> 12)) & 0xFFF. Modes 0 and 1: the distance clamped to [0, 4095] and truncated, as is (mode
// 0) or subtracted from 4095 (mode 1).
std::uint32_t Depth(std::int32_t sortMode, float distance, std::uint32_t perLinkValue);
// The distance from the camera to the draw entry (the Link's position plus the entry's offset rotated and
// scaled by the Link), less the radius.
float Distance(const Math::FixedVector3& camera, const LinkTransform& link, const Node& entry, float radius);

// Items of one effect group agree in bits 44-63; of one geometry group in bits 12-63.
inline bool SameEffectGroup(std::uint64_t a, std::uint64_t b) { return (a >> 44) == (b >> 44); }
inline bool SameGeometryGroup(std::uint64_t a, std::uint64_t b) { return (a >> 12) == (b >> 12); }
}
}
