#pragma once  // Src/Platform/D3D9/Dxt.h
#include "Platform/D3D9/D3D9Types.h"

#include <cstdint>
#include <vector>

// Decodes 'DXT1' to 'DXT5' data (rows of 4x4 blocks) into R8G8B8A8 texels, rows top-down, for the GL side of
// volume textures, which GL cannot hold compressed. DXT2 and DXT4 decode as DXT3 and DXT5 (their colours are
// premultiplied, which the texels keep).
namespace D3D9
{
// width x height x depth texels from the blocks of depth slices of the given pitches. False for other formats.
bool DecodeDxt(D3DFORMAT format, const std::uint8_t* blocks, UINT width, UINT height, UINT depth, UINT rowPitch,
    UINT slicePitch, std::vector<std::uint8_t>& outTexels);
}
