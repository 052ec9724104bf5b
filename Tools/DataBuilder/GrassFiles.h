#pragma once  // Tools/DataBuilder/GrassFiles.h
#include <cstdint>
#include <filesystem>
#include <vector>

namespace DataBuilder
{
// The "Meadow" density map of a terrain of that size, row after row (map width and height from the grass's own
// rule: the size times 7, halved): patches of 16 x 16 cells, bare, of density 64, or of 16 + 16 x (column mod 7).
std::vector<std::uint8_t> MakeMeadowMap(std::uint32_t terrainWidth, std::uint32_t terrainDepth);

// The grass file of a terrain and its density map (map width x map height cells), the map coded by the game's
// own grass encoder. Empty when the map's size does not match the terrain's.
std::vector<std::uint8_t> GrassFileBytes(std::uint32_t terrainWidth, std::uint32_t terrainDepth,
                                         const std::vector<std::uint8_t>& densities);
}
