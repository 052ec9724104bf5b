#pragma once  // Src/libs/Common/CrtRandom.h
#include <cstdint>

namespace Common
{
// Largest value CrtRand returns.
constexpr int CRT_RAND_MAX = 0x7FFF;

// The Windows C runtime's rand and srand, reproduced so that every machine draws the same numbers:
// state = state * 214013 + 2531011, result (state >> 16) & 0x7FFF.
class CCrtRandom
{
public:
    explicit CCrtRandom(std::uint32_t seed = 1) : m_state(seed) {}
    // Next value in [0, CRT_RAND_MAX].
    int Next()
    {
        m_state = m_state * 214013u + 2531011u;
        return static_cast<int>((m_state >> 16) & 0x7FFFu);
    }
    void Seed(std::uint32_t seed) { m_state = seed; }
    // The seed, or the state the last draw left.
    std::uint32_t GetState() const { return m_state; }

private:
    std::uint32_t m_state;
};

// The runtime's own generator: one state per thread, as that runtime keeps it. Each thread starts from seed 1 and
// seeding affects only the calling thread.

// Next value in [0, CRT_RAND_MAX] from the calling thread's state.
int CrtRand();

// Sets the calling thread's state to seed.
void CrtSrand(std::uint32_t seed);

// The calling thread's state: the seed, or the state the last CrtRand left.
std::uint32_t CrtGetState();
}
