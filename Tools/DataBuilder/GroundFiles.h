#pragma once  // Tools/DataBuilder/GroundFiles.h
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class TiXmlElement;

namespace DataBuilder
{
// One blend image of "Levels/Blendmaps.xml": width x height texels of red, green, blue and alpha, row 0 on the
// map's low-y edge. Every channel starts at 0; each paint raises its channel, the larger value holding where
// paints overlap: a Band is 255 over the samples from..to of its axis and falls to 0 over feather samples on each
// side, a Disc is a raised cosine of its radius about (x, y), 255 at the centre.
struct BlendPaint
{
    enum class Shape
    {
        Band,
        Disc
    };
    Shape shape = Shape::Band;
    std::uint32_t channel = 0;  // 0 red, 1 green, 2 blue, 3 alpha
    bool alongX = true;         // a Band's axis
    double from = 0.0;
    double to = 0.0;
    double feather = 0.0;
    double x = 0.0;  // a Disc's centre and radius
    double y = 0.0;
    double radius = 0.0;
};
std::vector<std::uint8_t> PaintBlendImage(std::uint32_t width, std::uint32_t height,
                                          const std::vector<BlendPaint>& paints);

// Writes every blend image of "<source>/Levels/Blendmaps.xml" as a PNG into the level folder. False with one
// message when the source does not parse, an entry lacks its file or a width and height of 32 to 4096, a paint
// is not a Band (channel R, G, B or A, axis x or y, from <= to, feather >= 0) or a Disc (channel, x, y and a
// positive radius), or a file cannot be written.
bool WriteBlendmaps(const std::filesystem::path& sourceFolder, const std::filesystem::path& levelFolder);

// The ground rules of a layout's "Stencilmap" (none: nothing to check): each blend image it names lies in the
// level folder (the builder wrote it) and is a width x height image; each element from the first "Layer" of its
// "Layers" has an integer "ID" of 1 to 8 and a "Filename" whose texture was cooked under the asset root. False with
// one message naming the layout (where) otherwise.
bool CheckGroundStencil(const TiXmlElement& layout, const std::filesystem::path& levelFolder,
                        const std::string& assetRoot, std::uint32_t width, std::uint32_t height,
                        const std::string& where);
}
