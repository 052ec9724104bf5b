#pragma once  // Src/libs/Common/CrtRandom.h
#include <cstdint>

namespace Common
{
// Largest value CrtRand returns.
constexpr int CRT_RAND_MAX = 0x7FFF;

// The Windows C runtime's rand and srand, reproduced so that every machine draws the same numbers:
// state = state * 214013 + 2531011, result (state >> 16) & 0x7FFF. The state is per thread, as that runtime keeps
// it: each thread starts from seed 1 and seeding affects only the calling thread.

// Next value in [0, CRT_RAND_MAX] from the calling thread's state.
int CrtRand();

// Sets the calling thread's state to seed.
void CrtSrand(std::uint32_t seed);

// The calling thread's state: the seed, or the state the last CrtRand left.
std::uint32_t CrtGetState();
}
