/*
 * Seeds each thread's generator on its first draw and scales draws to 32 bits.
 */
#include "Qelnet/Core/LibraryRandom.h"

#include "Common/CrtRandom.h"
#include "Platform/Win32/Timing.h"

namespace QelNet
{
namespace
{
thread_local bool t_seeded = false;
}

int LibraryRand()
{
    if (!t_seeded)
    {
        Common::CrtSrand(Win32::timeGetTime());
        t_seeded = true;
    }
    return Common::CrtRand();
}

std::uint32_t LibraryRand32()
{
    const float share = static_cast<float>(LibraryRand()) / static_cast<float>(Common::CRT_RAND_MAX);
    // The step through 64 bits is needed because a full draw scales to exactly 2^32, too large for
    // 32 bits.
    const auto scaled = static_cast<std::uint64_t>(static_cast<double>(share) * 4294967296.0);
    return static_cast<std::uint32_t>(scaled);
}
}
