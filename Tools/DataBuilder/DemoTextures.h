#pragma once  // Tools/DataBuilder/DemoTextures.h
#include <filesystem>

namespace DataBuilder
{
// Draws the textures listed in <sources>/3D/Textures/Textures.xml and writes each as a DDS file at the path the
// game's asset mapper gives its name, under output (the Data folder): DXT1 and DXT5 blocks by stb_dxt, 32-bit
// A8R8G8B8 texels as they are, mip levels by a 2 x 2 box filter. Refuses, with a message on standard error and
// before writing anything, an entry whose name maps outside Data/, whose path passes 259 characters, that asks
// for mip levels of a side that is not a power of two or for more levels than its sides have, or that names an
// unknown format or pattern.
bool BuildDemoTextures(const std::filesystem::path& sources, const std::filesystem::path& output);
}
