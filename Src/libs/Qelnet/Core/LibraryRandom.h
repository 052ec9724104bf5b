#pragma once  // Src/libs/Qelnet/Core/LibraryRandom.h
#include <cstdint>

namespace QelNet
{
// A draw of the runtime copy's generator for the library (node ids, connection ids, simulated loss). The
// generator's state is per thread; the library seeds the calling thread's state from the system's millisecond
// timer before its first draw there. Nothing of the lockstep simulation draws from it.
int LibraryRand();
// A draw scaled to 32 bits: rand / 32767 as a float, times 2^32, truncated; its low 32 bits (32767 gives 0).
std::uint32_t LibraryRand32();
}
