#pragma once  // Tools/DataBuilder/DemoTextures.h
#include <cstdint>
#include <filesystem>
#include <string>

namespace DataBuilder
{
// Draws the textures listed in <sources>/3D/Textures/Textures.xml and writes each as a DDS file at the path the
// game's asset mapper gives its name, under output (the Data folder): DXT1 and DXT5 blocks by stb_dxt, 32-bit
// A8R8G8B8 texels as they are, mip levels by a 2 x 2 box filter. Refuses, with a message on standard error and
// before writing anything, an entry whose name maps outside Data/, whose path passes 259 characters, that asks
// for mip levels of a side that is not a power of two or for more levels than its sides have, or that names an
// unknown format or pattern.
bool BuildDemoTextures(const std::filesystem::path& sources, const std::filesystem::path& output);

// The colour (R, G, B) of the "Cells" pattern's atlas cell, in reading order: red, orange, yellow, green, cyan,
// blue, magenta and white, then again.
void AtlasCellColour(std::uint32_t cell, std::uint8_t* rgb);
// The "Landscape" pattern's texel (R, G, B, A) at (u, v), each 0 to 1 across the picture, for the colour 0xRRGGBB.
void LandscapeTexel(float u, float v, std::uint32_t colour, std::uint8_t* texel);
// The colour of the "Landscape" entry of that name in <sources>/3D/Textures/Textures.xml; false when there is
// none (or the manifest cannot be read).
bool FindLandscapeColour(const std::filesystem::path& sources, const std::string& name, std::uint32_t& outColour);
}
