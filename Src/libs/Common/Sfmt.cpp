#include "Common/Sfmt.h"

#include <array>
#include <cassert>
#include <cmath>

namespace
{
constexpr int SFMT_N = 156;  // 128-bit words
constexpr int SFMT_N32 = SFMT_N * 4;
constexpr int SFMT_POS1 = 122;
constexpr int SFMT_SL1 = 18;
constexpr int SFMT_SL2 = 1;  // bytes
constexpr int SFMT_SR1 = 11;
constexpr int SFMT_SR2 = 1;  // bytes
constexpr std::array<std::uint32_t, 4> SFMT_MASKS = {0xdfffffefu, 0xddfecb7fu, 0xbffaffffu, 0xbffffff6u};
constexpr std::array<std::uint32_t, 4> SFMT_PARITY = {0x00000001u, 0x00000000u, 0x00000000u, 0x13c9e684u};

// 32-bit word k of 128-bit word i sits at 4 * i + k, least significant first, as the reference lays it out on a
// little-endian machine; the outputs are these words in order.
struct SfmtState
{
    std::array<std::uint32_t, SFMT_N32> words{};
    std::uint32_t index = SFMT_N32;
    std::uint64_t draws = 0;  // since the last seeding
    bool initialised = false;
};

SfmtState s_sfmt;

struct Word128
{
    std::uint32_t u[4];
};

Word128 Load(const std::uint32_t* words)
{
    return {{words[0], words[1], words[2], words[3]}};
}

// 128-bit shifts by whole bytes, done on two 64-bit halves.
Word128 ShiftLeft128(const Word128& in, int bytes)
{
    const std::uint64_t high = (static_cast<std::uint64_t>(in.u[3]) << 32) | in.u[2];
    const std::uint64_t low = (static_cast<std::uint64_t>(in.u[1]) << 32) | in.u[0];
    const std::uint64_t outHigh = (high << (bytes * 8)) | (low >> (64 - bytes * 8));
    const std::uint64_t outLow = low << (bytes * 8);
    return {{static_cast<std::uint32_t>(outLow), static_cast<std::uint32_t>(outLow >> 32),
             static_cast<std::uint32_t>(outHigh), static_cast<std::uint32_t>(outHigh >> 32)}};
}

Word128 ShiftRight128(const Word128& in, int bytes)
{
    const std::uint64_t high = (static_cast<std::uint64_t>(in.u[3]) << 32) | in.u[2];
    const std::uint64_t low = (static_cast<std::uint64_t>(in.u[1]) << 32) | in.u[0];
    const std::uint64_t outHigh = high >> (bytes * 8);
    const std::uint64_t outLow = (low >> (bytes * 8)) | (high << (64 - bytes * 8));
    return {{static_cast<std::uint32_t>(outLow), static_cast<std::uint32_t>(outLow >> 32),
             static_cast<std::uint32_t>(outHigh), static_cast<std::uint32_t>(outHigh >> 32)}};
}

// result may be the same word as a (it always is); both shifted operands are taken before anything is written.
void Recursion(std::uint32_t* result, const std::uint32_t* a, const std::uint32_t* b, const std::uint32_t* c,
    const std::uint32_t* d)
{
    const Word128 x = ShiftLeft128(Load(a), SFMT_SL2);
    const Word128 y = ShiftRight128(Load(c), SFMT_SR2);
    for (int k = 0; k < 4; ++k)
        result[k] = a[k] ^ x.u[k] ^ ((b[k] >> SFMT_SR1) & SFMT_MASKS[k]) ^ y.u[k] ^ (d[k] << SFMT_SL1);
}

void CertifyPeriod()
{
    std::uint32_t inner = 0;
    for (int i = 0; i < 4; ++i)
        inner ^= s_sfmt.words[i] & SFMT_PARITY[i];
    for (int shift = 16; shift > 0; shift >>= 1)
        inner ^= inner >> shift;
    if ((inner & 1u) == 1u)
        return;
    // Parity failed: flip the lowest set parity bit, which puts the state on the full period.
    for (int i = 0; i < 4; ++i)
    {
        for (int bit = 0; bit < 32; ++bit)
        {
            const std::uint32_t work = 1u << bit;
            if ((work & SFMT_PARITY[i]) != 0)
            {
                s_sfmt.words[i] ^= work;
                return;
            }
        }
    }
}
}

void SfmtSeed(std::uint32_t seed)
{
    std::uint32_t* words = s_sfmt.words.data();
    words[0] = seed;
    for (std::uint32_t i = 1; i < SFMT_N32; ++i)
        words[i] = 1812433253u * (words[i - 1] ^ (words[i - 1] >> 30)) + i;
    s_sfmt.index = SFMT_N32;
    s_sfmt.draws = 0;
    CertifyPeriod();
    s_sfmt.initialised = true;
}

void SfmtRegenerate()
{
    std::uint32_t* words = s_sfmt.words.data();
    const std::uint32_t* r1 = words + 4 * (SFMT_N - 2);
    const std::uint32_t* r2 = words + 4 * (SFMT_N - 1);
    int i = 0;
    for (; i < SFMT_N - SFMT_POS1; ++i)
    {
        Recursion(words + 4 * i, words + 4 * i, words + 4 * (i + SFMT_POS1), r1, r2);
        r1 = r2;
        r2 = words + 4 * i;
    }
    for (; i < SFMT_N; ++i)
    {
        Recursion(words + 4 * i, words + 4 * i, words + 4 * (i + SFMT_POS1 - SFMT_N), r1, r2);
        r1 = r2;
        r2 = words + 4 * i;
    }
}

std::uint32_t SfmtNext32()
{
    assert(s_sfmt.initialised && "SfmtSeed must run before the first draw");
    if (s_sfmt.index >= SFMT_N32)
    {
        SfmtRegenerate();
        s_sfmt.index = 0;
    }
    ++s_sfmt.draws;
    return s_sfmt.words[s_sfmt.index++];
}

// After the last word the next draw regenerates: its value is the first word of the next block, which depends only
// on words the recursion reads, so it is computed aside.
std::uint32_t SfmtPeekNext32()
{
    assert(s_sfmt.initialised && "SfmtSeed must run before the first read");
    if (s_sfmt.index < SFMT_N32)
        return s_sfmt.words[s_sfmt.index];
    const std::uint32_t* words = s_sfmt.words.data();
    std::uint32_t first[4];
    Recursion(first, words, words + 4 * SFMT_POS1, words + 4 * (SFMT_N - 2), words + 4 * (SFMT_N - 1));
    return first[0];
}

std::uint32_t SfmtGetIndex()
{
    return s_sfmt.index;
}

std::uint64_t SfmtGetDrawCount()
{
    return s_sfmt.draws;
}

std::uint32_t RandomRange(std::uint32_t minimum, std::uint32_t maximum)
{
    const std::uint32_t draw = SfmtNext32();
    const std::uint32_t size = maximum - minimum + 1u;
    if (size == 0)  // the full 32-bit range: every draw is already in it, and a modulo by 0 would trap
        return minimum + draw;
    return minimum + draw % size;
}

float RandomUnitFloat()
{
    // The product is exact in double; the float rounding is what can reach 1.0 (draws of 2^32 - 128 and up).
    const float value = static_cast<float>(static_cast<double>(SfmtNext32()) * (1.0 / 4294967296.0));
    return value < 1.0f ? value : std::nextafter(1.0f, 0.0f);
}
