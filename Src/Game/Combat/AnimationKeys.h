#pragma once  // Src/Game/Combat/AnimationKeys.h
#include <cstdint>

// The keys a unit's model holds its animations under: the standard CRC-32 of the animation's name.
namespace AnimationKeys
{
constexpr std::uint32_t KNOCK_OUT = 0x7FAD0411u;
constexpr std::uint32_t AGONY = 0x946C4AF2u;
constexpr std::uint32_t DEATH = 0x2686FA2Au;
constexpr std::uint32_t STAND_UP = 0xB85E069Fu;
constexpr std::uint32_t HEAL = 0x091AD190u;
constexpr std::uint32_t HEAL_SECOND = 0x39D54A80u;  // the second kind of aid ("HealGround")
constexpr std::uint32_t ACTIVATING = 0x33F2EA42u;
constexpr std::uint32_t WALK = 0x2DA3D56Bu;
constexpr std::uint32_t CHARGE = 0x52C7A102u;
constexpr std::uint32_t CHARGE_STRIKE = 0x8E4619BAu;
constexpr std::uint32_t RELAX = 0xEBFCFD2Bu;
constexpr std::uint32_t RELAX_WARBAND = 0xBA96F128u;  // the units at ease on the campaign warband page
constexpr std::uint32_t NONE = 0xFFFFFFFFu;

constexpr std::int32_t INDEX_COUNT = 33;

// The key the unit preview plays at an index 0..32; -1 (all bits) for any other index.
std::int32_t GetKeyByIndex(std::int32_t index);

// prefix + set + suffix joined (at most 31 characters, the rest cut) and hashed with the standard CRC-32. Null
// pieces count as empty.
std::uint32_t MakeAnimationKey(const char* prefix, const char* set, const char* suffix);
}
