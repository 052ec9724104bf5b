/*
 * Builds texture files from an XML manifest, computing each picture from a formula instead of
 * loading image data. BuildDemoTextures passes each Texture element through ReadEntry, which
 * validates it, and then hands the accepted entries to Cook. Cook writes a DDS header, draws the
 * full-size picture as RGBA, and alternates AppendLevel, which encodes a mip level, with HalveBox,
 * which shrinks the picture for the next one. The drawing and encoding steps divide by sizes and
 * index by them without checking, so they depend on ReadEntry having refused zeros and unknown
 * patterns. FindLandscapeColour reads the same manifest to look up a single colour.
 */
#include "DemoTextures.h"

#include "BuilderSupport.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "Common/AssetPathMapper.h"
#include "Common/XmlFile.h"
#include "Platform/D3D9/DdsHeader.h"

#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

namespace DataBuilder
{
namespace
{
// Compared with the mapped path including its "Data/" prefix, so the part kept in
// TextureEntry::file can have at most 254 characters.
constexpr std::size_t MAX_PATH_LENGTH = 259;

// One Texture element of the manifest. The defaults of square, colour, columns and rows stand when
// the attribute is absent; Format, Width, Height, Levels and Pattern are required, so their
// defaults never survive a successful ReadEntry.
struct TextureEntry
{
    // The whole Name attribute, including any cook options after the first space. Messages print
    // it and FindLandscapeColour compares against it; only the file path is made from the
    // shortened name.
    std::string name;
    std::string file;  // under the Data folder, without "Data/"
    D3D9::D3DFORMAT format = D3D9::D3DFMT_DXT1;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t levels = 1;
    std::string pattern;
    // Side of a Checker square in texels. Draw divides by it, so it must not be 0; ReadUnsigned
    // refuses that value.
    std::uint32_t square = 32;
    std::uint32_t colour = 0xFFFFFF;  // 0xRRGGBB, the Badge's, Plain's, Blob's and BlobCells'
    std::uint32_t columns = 1;  // the atlas cells of Cells and BlobCells
    std::uint32_t rows = 1;
};

// R, G, B, A per texel, rows top-down.
using Rgba = std::vector<std::uint8_t>;

// Subtracting 1 and masking clears the lowest set bit, which leaves 0 only when there was a single
// one: 64 & 63 is 0, but 96 & 95 is 64. Zero would pass that test too, so it is excluded first.
bool IsPowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// A blob's alpha at the distance r from its centre, in units of its radius.
std::uint8_t BlobAlpha(float r)
{
    // Falls from 1 at the centre to 0 at the radius and stays 0 beyond it. The smoothstep curve
    // below flattens both ends, so the blob has neither a peak nor a visible edge; r = 0.5 gives
    // 127.5, stored as 128.
    const float falloff = std::clamp(1.0f - r, 0.0f, 1.0f);
    return static_cast<std::uint8_t>(std::lround(255.0f * falloff * falloff * (3.0f - 2.0f * falloff)));
}

// Draws the full-size picture only; smaller levels come from HalveBox. The final else serves
// "Gauge", so a name that ReadEntry accepts but that has no branch here would come out as the
// gauge ramp.
Rgba Draw(const TextureEntry& entry)
{
    // Four bytes per texel: the largest entry allowed, 16384 x 16384, takes 1 GiB here.
    Rgba texels(std::size_t(entry.width) * entry.height * 4);
    for (std::uint32_t y = 0; y < entry.height; ++y)
    {
        for (std::uint32_t x = 0; x < entry.width; ++x)
        {
            std::uint8_t* t = &texels[(std::size_t(y) * entry.width + x) * 4];
            if (entry.pattern == "Checker")
            {
                // White and black: the two colours a DXT1 block holds exactly.
                const bool white = ((x / entry.square) + (y / entry.square)) % 2 == 0;
                // Squares alternate by the parity of their column plus row. With squares of 32,
                // texel (40, 10) is in square (1, 0), an odd sum, so black; (40, 40) is in (1, 1),
                // so white.
                t[0] = t[1] = t[2] = white ? 255 : 0;
                t[3] = 255;
            }
            else if (entry.pattern == "Blob")
            {
                // Texel centres are whole numbers, so a 64-texel side has its centre at 31.5,
                // between two texels, and a radius of 32. The shorter side sets the radius, which
                // keeps the blob round and inside a picture that is not square.
                const float cx = (entry.width - 1) * 0.5f, cy = (entry.height - 1) * 0.5f;
                const float r = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (std::min(cx, cy) + 0.5f);
                t[0] = static_cast<std::uint8_t>(entry.colour >> 16);  // white unless a Color is given
                // The cast keeps only the low byte, so the shifted colour needs no mask.
                t[1] = static_cast<std::uint8_t>(entry.colour >> 8);
                t[2] = static_cast<std::uint8_t>(entry.colour);
                t[3] = BlobAlpha(r);
            }
            else if (entry.pattern == "Cells" || entry.pattern == "BlobCells")
            {
                // An atlas in reading order: Cells fills cell n with AtlasCellColour(n), opaque; BlobCells draws
                // a blob of the entry's colour in each, shrinking from the whole cell to 40 % of it at the last.
                const std::uint32_t cellWidth = std::max(entry.width / entry.columns, 1u);
                // More rows than texels would make the cell height 0 and the division below fail,
                // hence the minimum of 1.
                const std::uint32_t cellHeight = std::max(entry.height / entry.rows, 1u);
                // Texels left over by an uneven division join the last column. With a width of 100
                // and 3 columns a cell is 33 wide, so x = 99 gives column 3, which is held at 2.
                const std::uint32_t column = std::min(x / cellWidth, entry.columns - 1);
                const std::uint32_t row = std::min(y / cellHeight, entry.rows - 1);
                const std::uint32_t cell = row * entry.columns + column;
                if (entry.pattern == "Cells")
                {
                    // Writes three bytes only, so alpha has to be set separately.
                    AtlasCellColour(cell, t);
                    t[3] = 255;
                }
                else
                {
                    const std::uint32_t cells = entry.columns * entry.rows;
                    // With four cells the scales are 1, 0.8, 0.6 and 0.4. The maximum with 1
                    // avoids 0 / 0 in an atlas of a single cell.
                    const float scale = 1.0f - 0.6f * static_cast<float>(cell) / static_cast<float>(std::max(cells - 1, 1u));
                    const float cx = (cellWidth - 1) * 0.5f, cy = (cellHeight - 1) * 0.5f;
                    // The subtraction is unsigned but cannot wrap, because column is never more
                    // than x / cellWidth; the same holds for the row.
                    const float dx = static_cast<float>(x - column * cellWidth) - cx;
                    const float dy = static_cast<float>(y - row * cellHeight) - cy;
                    const float r = std::sqrt(dx * dx + dy * dy) / ((std::min(cx, cy) + 0.5f) * scale);
                    t[0] = static_cast<std::uint8_t>(entry.colour >> 16);
                    t[1] = static_cast<std::uint8_t>(entry.colour >> 8);
                    t[2] = static_cast<std::uint8_t>(entry.colour);
                    t[3] = BlobAlpha(r);
                }
            }
            else if (entry.pattern == "FlatNormal")
            {
                // A normal map's straight-up normal (0, 0, 1) as n * 0.5 + 0.5.
                t[0] = t[1] = 128;
                t[2] = t[3] = 255;
            }
            else if (entry.pattern == "Arrow")
            {
                // A white arrow with a black rim whose tip is the texel (4, 4), on a transparent ground: the
                // mouse cursor, drawn with its top-left corner 4 texels up and left of the mouse position.
                const int dx = static_cast<int>(x) - 4, dy = static_cast<int>(y) - 4;
                // The conditions are, in order, the left edge, the top, the diagonal, the bottom
                // and the slanted cut on the lower right. The widest row is dy = 9, where dx runs
                // from 0 to 9, and the last row is dy = 17, so a picture needs at least 14 x 22
                // texels to show the whole arrow.
                const bool inside = dx >= 0 && dy >= 0 && dx <= dy && dy < 18 && dx + dy / 2 < 14;
                // Each test matches the last texel still inside one edge, so a changed limit in
                // the line above needs the matching number changed here.
                const bool rim = inside && (dx == 0 || dx == dy || dy == 17 || dx + dy / 2 == 13);
                t[0] = t[1] = t[2] = rim ? 0 : 255;
                t[3] = inside ? 255 : 0;
            }
            else if (entry.pattern == "Blades")
            {
                // Five green blades standing on the bottom row (v 1 at the foot), wide there and pointed at the
                // top, leaning one way and the other; transparent between them.
                const float u = entry.width > 1 ? float(x) / float(entry.width - 1) : 0.0f;
                // The last row is exactly 1, the foot. A picture one row high counts as foot,
                // which also avoids dividing by 0.
                const float v = entry.height > 1 ? float(y) / float(entry.height - 1) : 1.0f;
                bool inside = false;
                for (int blade = 0; blade < 5 && !inside; ++blade)
                {
                    // The lean is 0 at the foot and grows to 0.08 of the width at the top, to the
                    // right for even blades and to the left for odd ones.
                    const float lean = (blade % 2 == 0 ? 0.08f : -0.08f) * (1.0f - v);
                    const float centre = 0.1f + 0.2f * static_cast<float>(blade) + lean;
                    // The half-width shrinks with v to 0, so the top row is empty. At the foot the
                    // centres are 0.2 apart and the blades 0.14 wide, leaving a gap of 0.06.
                    inside = std::fabs(u - centre) < 0.07f * v;
                }
                // The green is also written to the transparent texels. HalveBox averages colour
                // without regard to alpha, so another colour there would bleed into the blades'
                // edges in the smaller levels.
                t[0] = static_cast<std::uint8_t>(std::lround(40.0f + 60.0f * (1.0f - v)));
                t[1] = static_cast<std::uint8_t>(std::lround(110.0f + 100.0f * (1.0f - v)));
                t[2] = 30;
                t[3] = inside ? 255 : 0;
            }
            else if (entry.pattern == "Frame")
            {
                // A one-texel white rim on a transparent inside: a gauge's frame.
                const bool rim = x == 0 || y == 0 || x + 1 == entry.width || y + 1 == entry.height;
                t[0] = t[1] = t[2] = 255;
                t[3] = rim ? 255 : 0;
            }
            else if (entry.pattern == "Badge")
            {
                // A disc of the entry's colour with a white rim two texels wide, transparent around it.
                const float cx = (entry.width - 1) * 0.5f, cy = (entry.height - 1) * 0.5f;
                const float r = std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy));
                const float outer = std::min(cx, cy) + 0.5f;
                // True outside the disc as well, where alpha hides it. On 32 x 32 texels outer is
                // 16 and the rim starts at a distance of 14.
                const bool rim = r >= outer - 2.0f;
                t[0] = rim ? 255 : static_cast<std::uint8_t>(entry.colour >> 16);
                t[1] = rim ? 255 : static_cast<std::uint8_t>(entry.colour >> 8);
                t[2] = rim ? 255 : static_cast<std::uint8_t>(entry.colour);
                t[3] = r < outer ? 255 : 0;
            }
            else if (entry.pattern == "Plain")
            {
                // The entry's colour everywhere, opaque.
                t[0] = static_cast<std::uint8_t>(entry.colour >> 16);
                t[1] = static_cast<std::uint8_t>(entry.colour >> 8);
                t[2] = static_cast<std::uint8_t>(entry.colour);
                t[3] = 255;
            }
            else if (entry.pattern == "Speckle")
            {
                // A ground layer: the entry's colour, each texel between 80 % and 120 % of it by a hash of its
                // place, so the mean stays the colour and the texture tiles without a seam.
                std::uint32_t hash = (x * 73856093u) ^ (y * 19349663u);
                // Mixes the higher bits down into the low byte, the only part used below. Unsigned
                // arithmetic wraps by definition, so the same place gives the same speckle on
                // every run.
                hash ^= hash >> 13;
                hash *= 0x5bd1e995u;
                hash ^= hash >> 15;
                // A low byte of 0 gives 0.8 and 255 gives 1.2; all three channels share the
                // factor, so brightness varies and hue stays.
                const float scale = 0.8f + 0.4f * static_cast<float>(hash & 0xFF) / 255.0f;
                for (int c = 0; c < 3; ++c)
                {
                    const float channel = static_cast<float>((entry.colour >> (16 - 8 * c)) & 0xFF);
                    // A bright channel can pass the byte range: 240 * 1.2 is 288, stored as 255.
                    // The limits are long because std::lround returns long and std::clamp needs
                    // one type.
                    t[c] = static_cast<std::uint8_t>(std::clamp(std::lround(channel * scale), 0l, 255l));
                }
                t[3] = 255;
            }
            else if (entry.pattern == "Landscape")
            {
                // Runs from 0 at the first texel to exactly 1 at the last. A side of one texel
                // stays at 0 instead of dividing by 0.
                const float u = entry.width > 1 ? float(x) / float(entry.width - 1) : 0.0f;
                const float v = entry.height > 1 ? float(y) / float(entry.height - 1) : 0.0f;
                LandscapeTexel(u, v, entry.colour, t);
            }
            else  // Gauge: a left-to-right ramp from dark red to bright yellow
            {
                const float u = entry.width > 1 ? float(x) / float(entry.width - 1) : 0.0f;
                // The ramp goes from (128, 0, 16) at the left to (255, 220, 16) at the right.
                t[0] = static_cast<std::uint8_t>(std::lround(128.0f + 127.0f * u));
                t[1] = static_cast<std::uint8_t>(std::lround(220.0f * u));
                t[2] = 16;
                t[3] = 255;
            }
        }
    }
    return texels;
}

// Makes the next mip level by averaging 2 x 2 texels, each channel by itself, alpha included. A
// side already at 1 stays 1, and the clamped coordinates then read its only row or column twice.
Rgba HalveBox(const Rgba& texels, std::uint32_t width, std::uint32_t height)
{
    const std::uint32_t w = std::max(width / 2, 1u), h = std::max(height / 2, 1u);
    Rgba half(std::size_t(w) * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
            {
                unsigned sum = 0;
                for (std::uint32_t dy = 0; dy < 2; ++dy)
                    for (std::uint32_t dx = 0; dx < 2; ++dx)
                    {
                        const std::uint32_t sx = std::min(x * 2 + dx, width - 1), sy = std::min(y * 2 + dy, height - 1);
                        sum += texels[(std::size_t(sy) * width + sx) * 4 + c];
                    }
                // Adding 2 rounds to the nearest value instead of down. Four texels of 255 sum to
                // 1020, and 1022 / 4 is still 255, so the byte cannot overflow.
                half[(std::size_t(y) * w + x) * 4 + c] = static_cast<std::uint8_t>((sum + 2) / 4);
            }
    return half;
}

// Appends one level straight after what out already holds, without padding between levels. The
// texels must be exactly width x height, as the block path indexes by those sizes.
void AppendLevel(std::vector<std::uint8_t>& out, const TextureEntry& entry, const Rgba& texels, std::uint32_t width,
                 std::uint32_t height)
{
    if (entry.format == D3D9::D3DFMT_A8R8G8B8)
    {
        for (std::size_t i = 0; i < texels.size(); i += 4)  // B, G, R, A in memory
        {
            out.push_back(texels[i + 2]);
            out.push_back(texels[i + 1]);
            out.push_back(texels[i]);
            out.push_back(texels[i + 3]);
        }
        return;
    }
    // DXT5 takes 16 bytes a block and stores alpha; the DXT1 path takes 8 and passes alpha as 0,
    // so the compressor ignores the transparency a pattern drew.
    const bool alpha = entry.format == D3D9::D3DFMT_DXT5;
    // Levels below 4 texels still take one whole block; the texels repeat to fill it.
    for (std::uint32_t by = 0; by < std::max(height, 4u); by += 4)
        for (std::uint32_t bx = 0; bx < std::max(width, 4u); bx += 4)
        {
            std::uint8_t block[64];
            for (std::uint32_t y = 0; y < 4; ++y)
                for (std::uint32_t x = 0; x < 4; ++x)
                {
                    // Coordinates past the edge repeat the last texel. A level 2 texels wide fills
                    // the block's columns from 0, 1, 1, 1, and a width of 6 fills its second block
                    // from 4, 5, 5, 5.
                    const std::uint32_t sx = std::min(bx + x, width - 1), sy = std::min(by + y, height - 1);
                    std::memcpy(block + (y * 4 + x) * 4, &texels[(std::size_t(sy) * width + sx) * 4], 4);
                }
            std::uint8_t packed[16];
            stb_compress_dxt_block(packed, block, alpha ? 1 : 0, STB_DXT_HIGHQUAL);
            out.insert(out.end(), packed, packed + (alpha ? 16 : 8));
        }
}

// Treats a missing attribute as an error, so callers with an optional one test for it first. On
// failure value keeps what it had.
bool ReadUnsigned(const TiXmlElement& element, const char* name, std::uint32_t& value, const std::string& who)
{
    const char* text = element.Attribute(name);
    char* end = nullptr;
    const unsigned long parsed = text != nullptr ? std::strtoul(text, &end, 10) : 0;
    // The null test must come first, since end is still null when there is no text. Checking *end
    // refuses trailing characters such as "64px", and a number too large for strtoul comes back as
    // its maximum, which the upper limit refuses.
    if (text == nullptr || *text == 0 || *end != 0 || parsed == 0 || parsed > 16384)
    {
        std::fprintf(stderr, "DataBuilder: texture \"%s\": %s must be a number from 1 to 16384\n", who.c_str(), name);
        return false;
    }
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

// Fills the entry and checks everything Draw and Cook rely on. It stops at the first problem with
// a message, leaving the entry partly filled, so callers must not use it after false.
bool ReadEntry(const TiXmlElement& element, TextureEntry& entry)
{
    const char* name = element.Attribute("Name");
    entry.name = name != nullptr ? name : "";
    if (entry.name.empty())
    {
        std::fprintf(stderr, "DataBuilder: a texture without a Name\n");
        return false;
    }
    // The file is named by the source name without its cook options.
    const std::string source = entry.name.substr(0, entry.name.find(' '));
    AssetRequest request;
    request.Set(source.c_str(), 0, 0, nullptr);
    const bool mapped = AssetPathMapper::GetInstance().MapAssetPath(request);
    const std::string path = request.m_path;
    // The rest of the path is later joined to the output folder. A leading "/" there would make
    // std::filesystem drop that folder's path, and "/../" would climb out of it. A bare "Data/"
    // names no file.
    if (!mapped || path.rfind("Data/", 0) != 0 || path.size() <= 5 || path[5] == '/' ||
        path.find("/../") != std::string::npos || path.find('\\') != std::string::npos)
    {
        std::fprintf(stderr, "DataBuilder: texture \"%s\" maps outside Data/\n", entry.name.c_str());
        return false;
    }
    if (path.size() > MAX_PATH_LENGTH)
    {
        std::fprintf(stderr, "DataBuilder: texture \"%s\": its path passes %zu characters\n", entry.name.c_str(),
                     MAX_PATH_LENGTH);
        return false;
    }
    // Drops the five characters of "Data/", which the check above has confirmed.
    entry.file = path.substr(5);
    const char* format = element.Attribute("Format");
    const std::string formatText = format != nullptr ? format : "";
    if (formatText == "DXT1")
        entry.format = D3D9::D3DFMT_DXT1;
    else if (formatText == "DXT5")
        entry.format = D3D9::D3DFMT_DXT5;
    else if (formatText == "A8R8G8B8")
        entry.format = D3D9::D3DFMT_A8R8G8B8;
    else
    {
        std::fprintf(stderr, "DataBuilder: texture \"%s\": unknown format \"%s\"\n", entry.name.c_str(),
                     formatText.c_str());
        return false;
    }
    if (!ReadUnsigned(element, "Width", entry.width, entry.name) ||
        !ReadUnsigned(element, "Height", entry.height, entry.name) ||
        !ReadUnsigned(element, "Levels", entry.levels, entry.name))
        return false;
    // With powers of two each halving is exact until a side reaches 1. A single level has no such
    // need, so any size passes then.
    if (entry.levels > 1 && (!IsPowerOfTwo(entry.width) || !IsPowerOfTwo(entry.height)))
    {
        std::fprintf(stderr, "DataBuilder: texture \"%s\": mip levels need sides that are powers of two (%u x %u)\n",
                     entry.name.c_str(), entry.width, entry.height);
        return false;
    }
    // Counts the halvings of the longer side down to 1, plus the full size: 256 x 256 allows 9
    // levels and 64 x 16 allows 7. More would only repeat the 1 x 1 level.
    std::uint32_t maxLevels = 1;
    for (std::uint32_t side = std::max(entry.width, entry.height); side > 1; side /= 2)
        ++maxLevels;
    if (entry.levels > maxLevels)
    {
        std::fprintf(stderr, "DataBuilder: texture \"%s\": %u levels, its sides have %u\n", entry.name.c_str(),
                     entry.levels, maxLevels);
        return false;
    }
    const char* pattern = element.Attribute("Pattern");
    entry.pattern = pattern != nullptr ? pattern : "";
    // Keep this list in step with the branches of Draw: a pattern added only there is refused
    // here, and one added only here is drawn as a gauge.
    if (entry.pattern != "Checker" && entry.pattern != "Blob" && entry.pattern != "Gauge" &&
        entry.pattern != "FlatNormal" && entry.pattern != "Arrow" && entry.pattern != "Blades" &&
        entry.pattern != "Frame" && entry.pattern != "Badge" && entry.pattern != "Plain" &&
        entry.pattern != "Landscape" && entry.pattern != "Speckle" && entry.pattern != "Cells" &&
        entry.pattern != "BlobCells")
    {
        std::fprintf(stderr, "DataBuilder: texture \"%s\": unknown pattern \"%s\"\n", entry.name.c_str(),
                     entry.pattern.c_str());
        return false;
    }
    // An absent attribute keeps the default, while one that is present but invalid fails the
    // entry; Columns and Rows follow the same rule.
    if (element.Attribute("Square") != nullptr && !ReadUnsigned(element, "Square", entry.square, entry.name))
        return false;
    if ((element.Attribute("Columns") != nullptr && !ReadUnsigned(element, "Columns", entry.columns, entry.name)) ||
        (element.Attribute("Rows") != nullptr && !ReadUnsigned(element, "Rows", entry.rows, entry.name)))
        return false;
    if (const char* colour = element.Attribute("Color"))
    {
        char* end = nullptr;
        const unsigned long value = std::strtoul(colour, &end, 16);
        // "FF8000" gives red 255, green 128 and blue 0. The length test refuses short forms such
        // as "FFF", and the end test refuses text that stops being hexadecimal partway.
        if (std::strlen(colour) != 6 || end == nullptr || *end != '\0' || value > 0xFFFFFFul)
        {
            std::fprintf(stderr, "DataBuilder: texture \"%s\": colour \"%s\" is not RRGGBB\n", entry.name.c_str(),
                         colour);
            return false;
        }
        entry.colour = static_cast<std::uint32_t>(value);
    }
    return true;
}

// Builds the whole file in memory: the header once, then the levels from largest to smallest. An 8
// x 8 DXT1 entry with 4 levels adds 32 + 8 + 8 + 8 = 56 bytes after the header.
std::vector<std::uint8_t> Cook(const TextureEntry& entry)
{
    D3D9::DdsDescription description;
    description.format = entry.format;
    description.width = entry.width;
    description.height = entry.height;
    description.mipMapCount = entry.levels;
    const auto header = D3D9::WriteDdsHeader(description);
    std::vector<std::uint8_t> file(header.begin(), header.end());
    Rgba texels = Draw(entry);
    std::uint32_t w = entry.width, h = entry.height;
    for (std::uint32_t level = 0; level < entry.levels; ++level)
    {
        AppendLevel(file, entry, texels, w, h);
        if (level + 1 < entry.levels)
        {
            // HalveBox needs the old sides to index its source, so w and h are halved after it,
            // with the same minimum of 1. Each level is made from the one before it, not from the
            // full picture.
            texels = HalveBox(texels, w, h);
            w = std::max(w / 2, 1u);
            h = std::max(h / 2, 1u);
        }
    }
    return file;
}
}

// Gives neighbouring atlas cells distinct colours, repeating after eight: cell 9 gets the colour
// of cell 1. It writes three bytes and leaves alpha to the caller.
void AtlasCellColour(std::uint32_t cell, std::uint8_t* rgb)
{
    static constexpr std::uint32_t COLOURS[8] = {0xFF0000, 0xFF8000, 0xFFFF00, 0x00FF00,
                                                 0x00FFFF, 0x0000FF, 0xFF00FF, 0xFFFFFF};
    const std::uint32_t colour = COLOURS[cell % 8];
    rgb[0] = static_cast<std::uint8_t>(colour >> 16);
    rgb[1] = static_cast<std::uint8_t>(colour >> 8);
    rgb[2] = static_cast<std::uint8_t>(colour);
}

// A sky lightening towards a horizon of rolling hills in the colour, darker towards the bottom edge.
void LandscapeTexel(float u, float v, std::uint32_t colour, std::uint8_t* texel)
{
    // Two sine waves move the horizon between 0.46 and 0.64, so neither division below, by horizon
    // or by 1 - horizon, can meet 0.
    const float horizon = 0.55f + 0.06f * std::sin(u * 9.0f) + 0.03f * std::sin(u * 23.0f + 1.0f);
    const float r = static_cast<float>((colour >> 16) & 0xFF);
    const float g = static_cast<float>((colour >> 8) & 0xFF);
    const float b = static_cast<float>(colour & 0xFF);
    if (v < horizon)
    {
        // Rises from 0.5 at the top edge to 1 at the horizon, taking the sky from (85, 110, 140)
        // to (130, 170, 220). The colour argument plays no part here.
        const float light = 0.5f + 0.5f * v / horizon;
        texel[0] = static_cast<std::uint8_t>(std::lround(90.0f * light + 40.0f));
        texel[1] = static_cast<std::uint8_t>(std::lround(120.0f * light + 50.0f));
        texel[2] = static_cast<std::uint8_t>(std::lround(160.0f * light + 60.0f));
    }
    else
    {
        // Falls from 1 at the horizon to 0.4 at v = 1, so a channel of 200 ends at 80. A v well
        // above 1 would turn the shade negative, so callers must stay within 0 to 1.
        const float shade = 1.0f - 0.6f * (v - horizon) / (1.0f - horizon);
        texel[0] = static_cast<std::uint8_t>(std::lround(r * shade));
        texel[1] = static_cast<std::uint8_t>(std::lround(g * shade));
        texel[2] = static_cast<std::uint8_t>(std::lround(b * shade));
    }
    texel[3] = 255;
}

// Compares name with the full Name attribute, options included, and takes the first match that is
// a valid Landscape. It loads the manifest on every call. When the manifest cannot be loaded or
// nothing matches, it returns false and leaves outColour alone.
bool FindLandscapeColour(const std::filesystem::path& sources, const std::string& name, std::uint32_t& outColour)
{
    TiXmlDocument document;
    const TiXmlElement* root = LoadManifest(sources / "3D" / "Textures" / "Textures.xml", "Textures", document);
    for (const TiXmlElement* element = root != nullptr ? root->FirstChildElement("Texture") : nullptr;
         element != nullptr; element = element->NextSiblingElement("Texture"))
    {
        TextureEntry entry;
        const char* entryName = element->Attribute("Name");
        // The name is compared before ReadEntry runs, so errors in unrelated entries neither print
        // messages nor affect the lookup.
        if (entryName != nullptr && name == entryName && ReadEntry(*element, entry) && entry.pattern == "Landscape")
        {
            outColour = entry.colour;
            return true;
        }
    }
    return false;
}

// Works in two passes: every entry is read before the first file is written, so an invalid
// manifest produces no files. A failed write stops the run but leaves the earlier files in place.
// A manifest without Texture elements succeeds and writes nothing.
bool BuildDemoTextures(const std::filesystem::path& sources, const std::filesystem::path& output)
{
    const std::filesystem::path manifest = sources / "3D" / "Textures" / "Textures.xml";
    // TinyXML elements belong to their document, so it has to outlive root and the pointers taken
    // from it.
    TiXmlDocument document;
    const TiXmlElement* root = LoadManifest(manifest, "Textures", document);
    if (root == nullptr)
        return false;
    std::vector<TextureEntry> entries;
    for (const TiXmlElement* element = root->FirstChildElement("Texture"); element != nullptr;
         element = element->NextSiblingElement("Texture"))
    {
        // A fresh entry for each element, so that optional values from the previous one do not
        // carry over.
        TextureEntry entry;
        if (!ReadEntry(*element, entry))
            return false;
        entries.push_back(entry);
    }
    for (const TextureEntry& entry : entries)
    {
        const std::vector<std::uint8_t> bytes = Cook(entry);
        if (!WriteBinaryFile(output / entry.file, bytes))
            return false;
    }
    return true;
}
}
