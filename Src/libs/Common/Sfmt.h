#pragma once  // Src/libs/Common/Sfmt.h
#include <cstdint>

// The game's one random generator: SFMT-19937 (156 words of 128 bits, parameters POS1 122, SL1 18, SL2 1,
// SR1 11, SR2 1), computed without SIMD and bit-exact with the published reference. Two peers that seed alike
// and draw in the same order get the same numbers, so every draw is part of the lockstep.
// One process-wide state, not locked: main thread only. Drawing before the first SfmtSeed is a caller error
// (asserted in debug builds; otherwise the state is all zero and every draw returns 0).

// Seeds from one 32-bit integer (the reference init_gen_rand, with period certification). The next draw
// regenerates the whole state.
void SfmtSeed(std::uint32_t seed);

// Runs the recursion over the whole state (all 624 words at once). Does not move the draw index.
void SfmtRegenerate();

// Next 32-bit output. The draw that finds the index at 624 (the first after seeding, then every 624th) regenerates
// the state first.
std::uint32_t SfmtNext32();

// The output the next SfmtNext32 will give, read without drawing: the sequence, index and draw count stay.
std::uint32_t SfmtPeekNext32();

// Index of the next word to hand out: 624 right after seeding, 1 after the draw that regenerated.
std::uint32_t SfmtGetIndex();

// Draws since the last SfmtSeed: with the seed, the generator's whole position in its stream.
std::uint64_t SfmtGetDrawCount();

// minimum + (draw % (maximum - minimum + 1)), all unsigned, both bounds included; RandomRange(1, 100) for
// percentages. The modulo makes smaller results very slightly more likely for sizes that do not divide 2^32.
// When the size wraps to 0 (RandomRange(0, 0xFFFFFFFF), or maximum one below minimum) the result is
// minimum + draw. A maximum further below the minimum wraps around unsigned. Exactly one draw whatever the bounds.
std::uint32_t RandomRange(std::uint32_t minimum, std::uint32_t maximum);

// The next draw times 2^-32, as float, in [0, 1): draws close enough to 2^32 to round to 1.0f give the largest
// float below 1 instead. One draw.
float RandomUnitFloat();
