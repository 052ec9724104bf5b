#include "Common/CrtRandom.h"

namespace
{
thread_local std::uint32_t t_crtRandState = 1;
}

namespace Common
{
int CrtRand()
{
    t_crtRandState = t_crtRandState * 214013u + 2531011u;
    return static_cast<int>((t_crtRandState >> 16) & 0x7FFFu);
}

void CrtSrand(std::uint32_t seed)
{
    t_crtRandState = seed;
}

std::uint32_t CrtGetState()
{
    return t_crtRandState;
}
}
