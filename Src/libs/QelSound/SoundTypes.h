#pragma once  // Src/libs/QelSound/SoundTypes.h
#include <F3DAudio.h>

#include <cstdint>

namespace QelSound
{
// Mode flags of a sound. Others may be set; the library only acts on these three.
constexpr std::uint32_t MODE_3D = 0x2;
constexpr std::uint32_t MODE_LOOP = 0x4;
constexpr std::uint32_t MODE_STREAM = 0x20;

using Vector3 = F3DAUDIO_VECTOR;

// The mastering voice's rate; the reverb submix runs at it too.
constexpr std::uint32_t OUTPUT_RATE = 44100;
}
