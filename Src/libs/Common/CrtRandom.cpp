/*
 * Forwards each free function to one generator per thread, so callers need no lock.
 */
#include "Common/CrtRandom.h"

namespace
{
thread_local Common::CCrtRandom t_crtRandom;
}

namespace Common
{
int CrtRand()
{
    return t_crtRandom.Next();
}

void CrtSrand(std::uint32_t seed)
{
    t_crtRandom.Seed(seed);
}

std::uint32_t CrtGetState()
{
    return t_crtRandom.GetState();
}
}
