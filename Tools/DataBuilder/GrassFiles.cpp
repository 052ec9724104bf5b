/*
 * Makes a patterned grass density map and turns such a map into the bytes of a grass file.
 * GrassFileBytes lets a GrassField in editor mode set the map's size and encode it, then puts a
 * header of five 32-bit numbers before the code.
 */
#include "GrassFiles.h"

#include "Rendering/GrassField.h"

namespace DataBuilder
{
namespace
{
constexpr std::uint32_t PATCH_CELLS = 16;

std::uint32_t MapSide(std::uint32_t terrainSide)
{
    // A terrain side of 32 gives 112 cells. The product is taken in 64 bits so that it cannot wrap
    // before the halving.
    return static_cast<std::uint32_t>((std::uint64_t(terrainSide) * 7) >> 1);
}

void AppendU32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    // Lowest byte first, whatever the byte order of the building machine.
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}
}

std::vector<std::uint8_t> MakeMeadowMap(std::uint32_t terrainWidth, std::uint32_t terrainDepth)
{
    const std::uint32_t width = MapSide(terrainWidth);
    const std::uint32_t height = MapSide(terrainDepth);
    std::vector<std::uint8_t> densities(std::size_t(width) * height, 0);
    for (std::uint32_t y = 0; y < height; ++y)
    {
        for (std::uint32_t x = 0; x < width; ++x)
        {
            // Patches run in diagonal stripes: cell (16, 0) and cell (0, 16) are both of kind 1.
            const std::uint32_t kind = (x / PATCH_CELLS + y / PATCH_CELLS) % 3;
            densities[std::size_t(y) * width + x] =
                kind == 0 ? 0 : static_cast<std::uint8_t>(kind == 1 ? 64 : 16 + 16 * (x % 7));
        }
    }
    return densities;
}

std::vector<std::uint8_t> GrassFileBytes(std::uint32_t terrainWidth, std::uint32_t terrainDepth,
                                         const std::vector<std::uint8_t>& densities)
{
    GrassField* field = new GrassField();
    field->SetEditorMode(true);
    field->SetTerrainSize(terrainWidth, terrainDepth);
    std::vector<std::uint8_t> bytes;
    if (field->EditorMap().size() == densities.size())
    {
        field->EditorMap() = densities;
        field->EncodeEditorMap();
        AppendU32(bytes, terrainWidth);
        AppendU32(bytes, terrainDepth);
        AppendU32(bytes, field->GetMapWidth());
        AppendU32(bytes, field->GetMapHeight());
        AppendU32(bytes, static_cast<std::uint32_t>(field->GetEncodedMap().size()));
        bytes.insert(bytes.end(), field->GetEncodedMap().begin(), field->GetEncodedMap().end());
    }
    field->Release();
    return bytes;
}
}
