/*
 * Paints the blend images that mix a level's ground layers, and checks that a layout's ground
 * refers to files that fit it. WriteBlendmaps reads each entry's paints through ReadPaint, has
 * PaintBlendImage turn them into texels by way of PaintLevel, and stores the result as a PNG.
 * CheckGroundStencil works from the other end: it takes the names in a layout and looks for the
 * images and textures on disk, so it must run after both have been written.
 */
#include "GroundFiles.h"

#include "BuilderSupport.h"

#include "QelRenderer/Threads/AssetLoader.h"
#include "World/CGround.h"
#include "World/LevelRenderObject.h"
#include "World/LevelXml.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <stb_image.h>
#include <stb_image_write.h>
#include <system_error>
#include <tinyxml.h>

namespace DataBuilder
{
namespace
{
constexpr int MIN_SIDE = 32;
constexpr int MAX_SIDE = 4096;

bool ReadChannel(const TiXmlElement& paint, std::uint32_t& out)
{
    const char* channel = paint.Attribute("channel");
    const char* names = "RGBA";
    // The length test comes before the search because strchr also finds the terminating zero: an
    // empty channel would otherwise pass as index 4.
    if (channel == nullptr || std::strlen(channel) != 1 || std::strchr(names, channel[0]) == nullptr)
        return false;
    // The position in "RGBA" is the byte's offset within a texel, so "B" gives 2.
    out = static_cast<std::uint32_t>(std::strchr(names, channel[0]) - names);
    return true;
}

bool ReadPaint(const TiXmlElement& element, BlendPaint& out)
{
    if (!ReadChannel(element, out.channel))
        return false;
    if (std::strcmp(element.Value(), "Band") == 0)
    {
        const char* axis = element.Attribute("axis");
        out.shape = BlendPaint::Shape::Band;
        out.alongX = axis != nullptr && std::strcmp(axis, "x") == 0;
        // An absent feather keeps the 0 that BlendPaint starts with, a band with hard edges; one
        // that is present but unreadable refuses the paint. The test for a negative value comes
        // last because it needs the value read before it.
        return axis != nullptr && (out.alongX || std::strcmp(axis, "y") == 0) &&
               element.QueryDoubleAttribute("from", &out.from) == TIXML_SUCCESS &&
               element.QueryDoubleAttribute("to", &out.to) == TIXML_SUCCESS && out.from <= out.to &&
               (element.Attribute("feather") == nullptr ||
                element.QueryDoubleAttribute("feather", &out.feather) == TIXML_SUCCESS) &&
               out.feather >= 0.0;
    }
    if (std::strcmp(element.Value(), "Disc") == 0)
    {
        out.shape = BlendPaint::Shape::Disc;
        return element.QueryDoubleAttribute("x", &out.x) == TIXML_SUCCESS &&
               element.QueryDoubleAttribute("y", &out.y) == TIXML_SUCCESS &&
               element.QueryDoubleAttribute("radius", &out.radius) == TIXML_SUCCESS && out.radius > 0.0;
    }
    return false;
}

// The strength of one paint at a sample, from 0 to 1. A disc of radius 8 gives 0.5 at distance 4
// and reaches 0 at its rim without a step.
double PaintLevel(const BlendPaint& paint, double x, double y)
{
    if (paint.shape == BlendPaint::Shape::Disc)
    {
        const double distance = std::hypot(x - paint.x, y - paint.y);
        return distance < paint.radius ? 0.5 + 0.5 * std::cos(std::numbers::pi * distance / paint.radius) : 0.0;
    }
    const double along = paint.alongX ? x : y;
    // The distance beyond the nearer end of the band, zero or less inside it. For a band from 10
    // to 20 with feather 4, sample 22 lies 2 outside and gets 1 - 2 / 4 = 0.5.
    const double outside = std::max(paint.from - along, along - paint.to);
    if (outside <= 0.0)
        return 1.0;
    // The test for a positive feather also keeps a hard-edged band from dividing by zero.
    return paint.feather > 0.0 ? std::max(0.0, 1.0 - outside / paint.feather) : 0.0;
}

bool CookedTexture(const std::string& assetRoot, const char* source)
{
    char path[1024];
    char options[256];
    // The options are split off because the cooked file is looked up by the path alone. A source
    // with no path before its options counts as not cooked.
    QelRenderer::SplitCookOptions(source, path, sizeof(path), options, sizeof(options));  // false: no options
    return path[0] != '\0' && LevelRender::CookedFileExists(assetRoot, path);
}
}

std::vector<std::uint8_t> PaintBlendImage(std::uint32_t width, std::uint32_t height,
                                          const std::vector<BlendPaint>& paints)
{
    std::vector<std::uint8_t> texels(std::size_t(width) * height * 4, 0);
    for (std::uint32_t row = 0; row < height; ++row)
    {
        for (std::uint32_t column = 0; column < width; ++column)
        {
            std::uint8_t* texel = &texels[(std::size_t(row) * width + column) * 4];
            for (const BlendPaint& paint : paints)
            {
                const auto value = static_cast<std::uint8_t>(std::lround(255.0 * PaintLevel(paint, column, row)));
                // Taking the larger value makes the result independent of the order of the paints.
                // A level of 0.5 is stored as 128, since 127.5 rounds away from zero.
                texel[paint.channel] = std::max(texel[paint.channel], value);
            }
        }
    }
    return texels;
}

bool WriteBlendmaps(const std::filesystem::path& sourceFolder, const std::filesystem::path& levelFolder)
{
    const std::filesystem::path source = sourceFolder / "Levels" / "Blendmaps.xml";
    TiXmlDocument document;
    const TiXmlElement* root = LoadManifest(source, "Blendmaps", document);
    if (root == nullptr)
        return false;
    for (const TiXmlElement* map = root->FirstChildElement("Blendmap"); map != nullptr;
         map = map->NextSiblingElement("Blendmap"))
    {
        // Images are written as the entries are read, so a bad entry ends the run with the images
        // before it already in place.
        const char* file = map->Attribute("file");
        int width = 0;
        int height = 0;
        if (file == nullptr || file[0] == '\0' || map->QueryIntAttribute("width", &width) != TIXML_SUCCESS ||
            map->QueryIntAttribute("height", &height) != TIXML_SUCCESS || width < MIN_SIDE || height < MIN_SIDE ||
            width > MAX_SIDE || height > MAX_SIDE)
            return Fail(source.string(), "has a Blendmap without a file or a width and height of 32 to 4096");
        std::vector<BlendPaint> paints;
        // Each child element must be a paint; an unknown element is refused and not skipped, so a
        // misspelt name cannot pass unnoticed.
        for (const TiXmlElement* element = map->FirstChildElement(); element != nullptr;
             element = element->NextSiblingElement())
        {
            BlendPaint paint;
            if (!ReadPaint(*element, paint))
                return Fail(source.string(), "has a paint that is no Band or Disc of its attributes in", file);
            paints.push_back(paint);
        }
        const std::vector<std::uint8_t> texels =
            PaintBlendImage(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), paints);
        const std::filesystem::path target = levelFolder / file;
        std::error_code error;
        // The error is not looked at here: without the folder the PNG cannot be written, and that
        // is reported below.
        std::filesystem::create_directories(target.parent_path(), error);
        if (stbi_write_png(target.string().c_str(), width, height, 4, texels.data(), width * 4) == 0)
            return Fail(target.string(), "cannot be written");
    }
    return true;
}

bool CheckGroundStencil(const TiXmlElement& layout, const std::filesystem::path& levelFolder,
                        const std::string& assetRoot, std::uint32_t width, std::uint32_t height,
                        const std::string& where)
{
    const TiXmlElement* stencil = layout.FirstChildElement("Stencilmap");
    // The Stencilmap is optional, and so are its two image names; what is present has to be right.
    if (stencil == nullptr)
        return true;
    for (const char* key : {"PathWithName", "PathWithName1"})
    {
        const char* name = LevelXml::Text(stencil->FirstChildElement(key));
        if (name == nullptr || name[0] == '\0')
            continue;
        const std::filesystem::path path = levelFolder / name;
        std::error_code error;
        int imageWidth = 0;
        int imageHeight = 0;
        int channels = 0;
        // A name with ".." is refused because it could lead out of the level folder.
        if (std::string(name).find("..") != std::string::npos || !std::filesystem::is_regular_file(path, error))
            return Fail(where, "names a blend image the builder does not write:", name);
        // stbi_info reads the size from the image's header without decoding the texels.
        if (stbi_info(path.string().c_str(), &imageWidth, &imageHeight, &channels) == 0)
            return Fail(where, "names a blend image that does not decode:", name);
        if (static_cast<std::uint32_t>(imageWidth) != width || static_cast<std::uint32_t>(imageHeight) != height)
            return Fail(where, "names a blend image that is not of the map's size:",
                        std::string(name) + " is " + std::to_string(imageWidth) + " x " +
                            std::to_string(imageHeight) + ", the map " + std::to_string(width) + " x " +
                            std::to_string(height));
    }
    const TiXmlElement* layers = stencil->FirstChildElement("Layers");
    // The first element must be a "Layer", but the step to the next takes an element of whatever
    // name, so each later sibling is held to the same rules.
    for (const TiXmlElement* layer = layers != nullptr ? layers->FirstChildElement("Layer") : nullptr;
         layer != nullptr; layer = layer->NextSiblingElement())
    {
        const char* idText = LevelXml::Text(layer->FirstChildElement("ID"));
        std::int32_t id = 0;
        // IDs count from 1, so 0 is refused along with text that is no integer.
        if (!LevelXml::ParseInteger(idText, id) || id < 1 || id > static_cast<std::int32_t>(CGround::LAYER_COUNT))
            return Fail(where, "has a Layer whose ID is not 1 to 8:", idText != nullptr ? idText : "(none)");
        const char* filename = LevelXml::Text(layer->FirstChildElement("Filename"));
        if (filename == nullptr || filename[0] == '\0')
            return Fail(where, "has a Layer without a Filename, ID", std::to_string(id));
        if (!CookedTexture(assetRoot, filename))
            return Fail(where, "has a Layer whose texture was not written:", filename);
    }
    return true;
}
}
