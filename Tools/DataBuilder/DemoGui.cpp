/*
 * Makes the demo's GUI data: textures painted in code, imagesets that name their regions, baked
 * bitmap fonts, looks and layouts. BuildDemoGui chains the stages, and the first failure ends the
 * build. The painters fill a Picture, which ToDds turns into file bytes. Texture sizes and a
 * GuiNames record collected by the early stages let later ones check what their sources refer to.
 * The stages shown here write their files only after their own input has passed, but files of
 * earlier stages stay on disk when a later one fails.
 */
#include "DemoGui.h"

#include "BuilderSupport.h"
#include "ColourChart.h"
#include "DemoGuiLooks.h"
#include "DemoTextures.h"
#include "IconShapes.h"

#include "QelGui/Core/BaseObj.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Core/Node.h"
#include "QelGui/Text/BmFontFile.h"
#include "QelGui/Text/Utf8.h"
#include "Platform/D3D9/DdsHeader.h"

#include <tinyxml.h>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace DataBuilder
{
namespace
{
// Side in texels of the one square page a font gets. BakeFont never opens a second page, so larger
// sizes or more characters end in its overflow message.
constexpr std::uint32_t PAGE_SIZE = 512;
// Empty texels between neighbouring glyphs and along the page's edge. Without them, filtered
// sampling at a glyph's border would blend in the glyph beside it.
constexpr int GLYPH_PADDING = 1;

// R, G, B, A per texel, rows top-down.
struct Picture
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Holds width * height * 4 bytes. The painters size it when they construct the picture, and
    // Fill relies on that without checking.
    std::vector<std::uint8_t> rgba;

    // Paints the half-open rectangle from (x0, y0) up to but not including (x1, y1). It replaces
    // all four channels instead of blending, so later calls cover earlier ones and a zero colour
    // makes a transparent hole. Parts beyond the right or bottom edge are dropped, and a rectangle
    // with x1 <= x0 or y1 <= y0 paints nothing.
    void Fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, std::uint32_t argb)
    {
        for (std::uint32_t y = y0; y < y1 && y < height; ++y)
            for (std::uint32_t x = x0; x < x1 && x < width; ++x)
            {
                // Widened to size_t before the multiplication, so that the index is not computed
                // in 32 bits.
                std::uint8_t* texel = &rgba[(std::size_t(y) * width + x) * 4];
                // The colour is 0xAARRGGBB: 0xFFC8A040 is stored as the bytes C8, A0, 40, FF.
                texel[0] = static_cast<std::uint8_t>(argb >> 16);
                texel[1] = static_cast<std::uint8_t>(argb >> 8);
                texel[2] = static_cast<std::uint8_t>(argb);
                texel[3] = static_cast<std::uint8_t>(argb >> 24);
            }
    }
};

// An uncompressed DDS file: the header, then four bytes per texel in the picture's own row order
// without row padding. A picture of 2 x 2 adds 16 bytes after the header.
std::vector<std::uint8_t> ToDds(const Picture& picture)
{
    D3D9::DdsDescription description;
    // The format names its channels from the highest bits down, so a little-endian texel starts
    // with blue. The byte order in the loop below belongs to this format; changing one without the
    // other swaps red and blue.
    description.format = D3D9::D3DFMT_A8R8G8B8;
    description.width = picture.width;
    description.height = picture.height;
    const auto header = D3D9::WriteDdsHeader(description);
    std::vector<std::uint8_t> file(header.begin(), header.end());
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4)  // B, G, R, A in memory
    {
        file.push_back(picture.rgba[i + 2]);
        file.push_back(picture.rgba[i + 1]);
        file.push_back(picture.rgba[i]);
        file.push_back(picture.rgba[i + 3]);
    }
    return file;
}

// Tells whether a name from a manifest could lead out of the folder it is joined to. An absolute
// path would replace that folder in operator/, and a ".." part would climb out of it. Whole path
// parts are compared, so a name such as "a..b.dds" is accepted.
bool HasParentComponent(const std::string& name)
{
    const std::filesystem::path path(name);
    return path.is_absolute() || std::any_of(path.begin(), path.end(), [](const auto& part) { return part == ".."; });
}

// The kit of Components_1: a framed panel of nine parts in (0, 0)-(48, 48) (corners and borders 8 pixels, a
// gold frame around a dark blue middle), a 16-pixel checker tile at (64, 0), opaque black at (96, 0)-(112, 16)
// and opaque white at (112, 0)-(128, 16).
Picture DrawKit(std::uint32_t width, std::uint32_t height)
{
    // Starts as transparent black, which is what remains wherever nothing is painted.
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0)};
    // Three nested fills, so their order matters: the gold shows as the outer 2 pixels, the brown
    // as the next 6, which together make the 8-pixel border. The middle's alpha of 0xE0 lets a
    // little of the background through.
    picture.Fill(0, 0, 48, 48, 0xFFC8A040u);
    picture.Fill(2, 2, 46, 46, 0xFF805020u);
    picture.Fill(8, 8, 40, 40, 0xE0203050u);
    // Four 8-pixel squares coloured by the parity of their column plus row. At (64, 0) the sum is
    // 8 + 0, even and light; at (72, 0) it is 9, dark; at (72, 8) it is 10, light again.
    for (std::uint32_t y = 0; y < 16; y += 8)
        for (std::uint32_t x = 64; x < 80; x += 8)
            picture.Fill(x, y, x + 8, y + 8, ((x / 8 + y / 8) % 2) == 0 ? 0xFF4080C0u : 0xFF204060u);
    picture.Fill(96, 0, 112, 16, 0xFF000000u);
    picture.Fill(112, 0, 128, 16, 0xFFFFFFFFu);
    return picture;
}

// A rectangle of inside colour within a one-pixel frame.
void FillFramed(Picture& picture, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                std::uint32_t frame, std::uint32_t inside)
{
    // The whole rectangle takes the frame colour first and the inside then covers all but the
    // outermost pixel. A rectangle only two pixels wide or high stays all frame, because the
    // second fill is empty.
    picture.Fill(x0, y0, x1, y1, frame);
    picture.Fill(x0 + 1, y0 + 1, x1 - 1, y1 - 1, inside);
}

// The widget parts of Components_2 (256 x 128), where Components_2.imageset names them: four button looks, check
// boxes, arrows, thumbs, tracks, the list's highlight and background, the edit field and the tooltip's plate.
Picture DrawWidgets(std::uint32_t width, std::uint32_t height)
{
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0)};
    // Frame and inside colour of each button look, in the order they stand from left to right.
    const std::uint32_t buttons[4][2] = {
        {0xFFC8A040u, 0xFF5A3A18u}, {0xFFF0D070u, 0xFF7A5228u}, {0xFFC8A040u, 0xFF2E1E0Cu}, {0xFF707070u, 0xFF383838u}};
    // Look i covers x from i * 64 to i * 64 + 64, so the four fill the 256 pixels of the top 24
    // rows.
    for (std::uint32_t i = 0; i < 4; ++i)
        FillFramed(picture, i * 64, 0, i * 64 + 64, 24, buttons[i][0], buttons[i][1]);
    for (std::uint32_t i = 0; i < 4; ++i)  // off, on, off pointed, on pointed
    {
        // The upper bit of i picks the brighter frame and the lower bit the green mark, so box 3
        // has both.
        const std::uint32_t frame = i >= 2 ? 0xFFF0D070u : 0xFFC8A040u;
        FillFramed(picture, i * 16, 32, i * 16 + 16, 48, frame, 0xFF202020u);
        if (i % 2 == 1)
            picture.Fill(i * 16 + 4, 36, i * 16 + 12, 44, 0xFF40C040u);
    }
    for (std::uint32_t i = 0; i < 4; ++i)  // up, down, left, right: a frame with a lighter half towards the arrow
    {
        const std::uint32_t x = 64 + i * 16;
        FillFramed(picture, x, 32, x + 16, 48, 0xFFC8A040u, 0xFF5A3A18u);
        // Corners of the lighter half within the 16-pixel cell, by arrow. The right arrow, i = 3,
        // has its cell at x = 112 and its light part from (120, 36) to (124, 44).
        const std::uint32_t half[4][4] = {{4, 4, 12, 8}, {4, 8, 12, 12}, {4, 4, 8, 12}, {8, 4, 12, 12}};
        picture.Fill(x + half[i][0], 32 + half[i][1], x + half[i][2], 32 + half[i][3], 0xFFF0D070u);
    }
    // The positions from here on are fixed and have to agree with the imageset source.
    // CopyImagesets checks only that an image lies inside the texture, so a part moved here alone
    // would go unnoticed and show the wrong pixels.
    FillFramed(picture, 128, 32, 144, 48, 0xFFF0D070u, 0xFFC8A040u);  // scroll thumb
    FillFramed(picture, 144, 32, 156, 52, 0xFFF0D070u, 0xFFC8A040u);  // slider thumb
    FillFramed(picture, 160, 32, 224, 48, 0xFF4080C0u, 0xFF204060u);  // the list's selected item
    FillFramed(picture, 224, 32, 256, 48, 0xFF000000u, 0xFFFFF0C0u);  // tooltip
    FillFramed(picture, 0, 64, 128, 80, 0xFFC8A040u, 0xFF101010u);  // edit field
    FillFramed(picture, 128, 64, 144, 128, 0xFF5A3A18u, 0xFF2E1E0Cu);  // scroll track
    FillFramed(picture, 144, 64, 256, 72, 0xFF5A3A18u, 0xFF2E1E0Cu);  // slider track
    FillFramed(picture, 0, 96, 64, 128, 0xFFC8A040u, 0xE0182028u);  // list background
    return picture;
}

// The cursors of Components_3 (128 x 32), 32 pixels each: an arrow, a hand and a forbidden sign.
Picture DrawCursors(std::uint32_t width, std::uint32_t height)
{
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0)};
    // Row y is y / 2 + 1 pixels wide, so the arrow widens by one pixel every two rows, from 1
    // pixel at the tip to 12 in row 23.
    for (std::uint32_t y = 0; y < 24 && y < height; ++y)
    {
        picture.Fill(0, y, y / 2 + 1, y + 1, 0xFF000000u);  // the arrow's outline, its tip at (0, 0)
        // The white stays one pixel inside the black on both sides: row 10 is black from 0 to 5
        // and white from 1 to 4. Rows 2 and 3 give an empty fill, so the first white pixel is in
        // row 4.
        if (y >= 2)
            picture.Fill(1, y, y / 2, y + 1, 0xFFFFFFFFu);
    }
    FillFramed(picture, 40, 4, 56, 28, 0xFF000000u, 0xFFFFE0C0u);  // the hand: a palm
    picture.Fill(42, 0, 46, 6, 0xFFFFE0C0u);  // and a finger
    for (std::uint32_t y = 0; y < 32 && y < height; ++y)
        for (std::uint32_t x = 0; x < 32; ++x)
        {
            // Offsets from the middle of the cell. They are converted to signed first, since the
            // left and upper halves give negative values.
            const int dx = static_cast<int>(x) - 16, dy = static_cast<int>(y) - 16;
            const int distance = dx * dx + dy * dy;
            // Compares squared distances, which needs no square root: the ring lies between radius
            // 10 and radius 14.
            const bool ring = distance >= 100 && distance <= 196;
            // A diagonal band from upper left to lower right, kept inside the ring. The rest of
            // the disc stays transparent.
            const bool slash = std::abs(dx - dy) <= 2 && distance < 100;
            if (ring || slash)
                picture.Fill(64 + x, y, 65 + x, y + 1, 0xFFD02020u);
        }
    return picture;
}

// The loading screen's pieces in ImageAddWithLua (256 x 128): a dark background (0, 0)-(128, 128), a bright bar
// (128, 0)-(256, 64) and a frame with an open middle (128, 64)-(256, 128).
Picture DrawLoading(std::uint32_t width, std::uint32_t height)
{
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0)};
    picture.Fill(0, 0, 128, 128, 0xFF182430u);
    picture.Fill(128, 0, 256, 64, 0xFFE0A020u);
    picture.Fill(128, 64, 256, 128, 0xFFC8A040u);
    // Fill overwrites alpha too, so this cuts the opening out of the frame just painted and leaves
    // a border 8 pixels thick. It has to come after the frame's own fill.
    picture.Fill(136, 72, 248, 120, 0x00000000u);
    return picture;
}

// A plate of one colour with a lighter frame of four pixels.
Picture DrawPlate(std::uint32_t width, std::uint32_t height, std::uint32_t colour)
{
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0)};
    picture.Fill(0, 0, width, height, colour | 0xFF000000u);
    // Halves each channel. The mask clears the lowest bit of every channel first, so that the
    // shift cannot carry it into the channel below: 0xC8A040 becomes 0x645020. The subtraction is
    // unsigned and relies on BuildTextures refusing plates of 8 pixels or less.
    picture.Fill(4, 4, width - 4, height - 4, (colour & 0xFEFEFEu) >> 1 | 0xFF000000u);
    return picture;
}

// A row of 64-pixel cells over a faction's colour: the first the plate "Background", each other a portrait (a
// head over shoulders on the plate), its figure in a tone of its own so that no two units of a row look alike.
Picture DrawPortraits(std::uint32_t width, std::uint32_t height, std::uint32_t colour)
{
    constexpr std::uint32_t CELL = 64;
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0)};
    // Half the faction's colour, channel by channel, for the plate inside the 4-pixel frame.
    const std::uint32_t dark = (colour & 0xFEFEFEu) >> 1 | 0xFF000000u;
    // The caller has already checked that the width is a multiple of 64 and the height is 64, so
    // no cell is cut off.
    for (std::uint32_t cell = 0; cell * CELL < width; ++cell)
    {
        const std::uint32_t x0 = cell * CELL;
        picture.Fill(x0, 0, x0 + CELL, CELL, colour | 0xFF000000u);
        picture.Fill(x0 + 4, 4, x0 + CELL - 4, CELL - 4, dark);
        if (cell == 0)
            continue;
        // Hues a golden-ratio turn apart, so that no two cells of a row come out alike.
        const double hue = std::fmod(static_cast<double>(cell) * 0.618034, 1.0) * 6.0;
        // One colour channel as a function of the hue, which runs from 0 to 6: flat at 240, a
        // ramp, flat at 64, and a ramp back. The offset turns the same curve for each channel. The
        // floor of 64 keeps the darkest channel above black.
        const auto channel = [hue](double offset)
        {
            const double distance = std::fabs(std::fmod(hue + offset, 6.0) - 3.0);
            return static_cast<std::uint32_t>(std::lround(64.0 + 176.0 * std::clamp(distance - 1.0, 0.0, 1.0)));
        };
        // Cell 1 has a hue of about 3.708. Offset 0 gives red 64, offset 4 gives green 115 and
        // offset 2 gives blue 240, so its figure is 0xFF4073F0.
        const std::uint32_t tone = 0xFF000000u | (channel(0.0) << 16) | (channel(4.0) << 8) | channel(2.0);
        // The loops stay 4 pixels off the sides and the bottom, so the shoulders are cut at the
        // plate and never cover the frame.
        for (std::uint32_t y = 8; y < CELL - 4; ++y)
            for (std::uint32_t x = 4; x < CELL - 4; ++x)
            {
                const int dx = static_cast<int>(x) - 32;
                // The head is a disc of radius 10 around (32, 24), so its last row is 34.
                const int head = (dx * dx) + (static_cast<int>(y) - 24) * (static_cast<int>(y) - 24);
                // The shoulders are the top of an ellipse centred on the cell's lower edge.
                // Halving the squared horizontal distance makes it wider than it is high. In row
                // 38 the vertical part is 26 * 26 = 676, which leaves room for 7 pixels to each
                // side, and three rows of plate separate it from the head.
                const int body = (dx * dx) / 2 + (static_cast<int>(y) - 64) * (static_cast<int>(y) - 64);
                if (head <= 100 || (y >= 38 && body <= 700))
                    picture.Fill(x0 + x, y, x0 + x + 1, y + 1, tone);
            }
    }
    return picture;
}

// The army painter's colour chart, texel by texel from its formula.
Picture DrawColourChart(std::uint32_t width, std::uint32_t height)
{
    Picture picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0)};
    // The formula is given the texture's size as well as the position, and each result is a
    // 0xAARRGGBB colour painted as a rectangle of one texel.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            picture.Fill(x, y, x + 1, y + 1, ColourChartTexel(x, y, width, height));
    return picture;
}

// The gallery's thumbnails: cell n - 1 (64 x 64, left to right, then down) a small copy of gallery picture n, the
// pictures in the gallery record's order. False (one message) for a picture that is not a landscape of the 3D
// texture list, or more pictures than cells.
bool DrawGalleryThumbnails(const std::filesystem::path& sources, std::uint32_t width, std::uint32_t height,
                           const std::string& name, Picture& picture)
{
    constexpr std::uint32_t CELL = 64;
    TiXmlDocument document;
    const TiXmlElement* root =
        LoadManifest(sources / "DataSheet" / "DataSheet_CodexGallery.xml", "DataSheets", document);
    // TiXmlHandle passes a null along the chain, so a missing Database, Record or Images all end
    // in the single null test below. It wants a non-const pointer, hence the cast; nothing is
    // changed through it.
    const TiXmlElement* images = root != nullptr ? TiXmlHandle(const_cast<TiXmlElement*>(root))
                                                       .FirstChild("Database").FirstChild("Record")
                                                       .FirstChild("Images").ToElement()
                                                 : nullptr;
    if (images == nullptr)
        return Fail(name, "needs the gallery's pictures in DataSheet/DataSheet_CodexGallery.xml");
    picture = Picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0)};
    const std::uint32_t columns = width / CELL;
    std::uint32_t index = 0;
    for (const TiXmlElement* item = images->FirstChildElement("Item"); item != nullptr;
         item = item->NextSiblingElement("Item"), ++index)
    {
        const TiXmlElement* image = item->FirstChildElement("Image");
        const std::string texture = std::string("Gui/Textures/") + (image != nullptr && image->GetText() != nullptr
                                                                        ? image->GetText() : "");
        std::uint32_t colour = 0;
        if (!FindLandscapeColour(sources, texture, colour))
            return Fail(name, "shows a gallery picture that is no landscape of 3D/Textures/Textures.xml:", texture);
        // With 256 pixels of width there are 4 columns, and index 5 lands at (64, 64). A texture
        // narrower than one cell has no columns; the corner is then set to its far edge, which
        // avoids a division by zero and makes the room test below fail.
        const std::uint32_t x0 = columns != 0 ? index % columns * CELL : width;
        const std::uint32_t y0 = columns != 0 ? index / columns * CELL : height;
        // LandscapeTexel writes straight into the byte array without the clipping that Fill does,
        // so a cell that does not fit entirely has to be refused here.
        if (x0 + CELL > width || y0 + CELL > height)
            return Fail(name, "has no room for gallery picture", std::to_string(index + 1));
        // Dividing by 63 instead of 64 makes the first texel 0 and the last exactly 1, so the
        // thumbnail reaches both edges of the landscape.
        for (std::uint32_t y = 0; y < CELL; ++y)
            for (std::uint32_t x = 0; x < CELL; ++x)
                LandscapeTexel(float(x) / float(CELL - 1), float(y) / float(CELL - 1), colour,
                               &picture.rgba[(std::size_t(y0 + y) * width + x0 + x) * 4]);
    }
    return true;
}

// A texture of icons, 32-pixel cells left to right then down, each a pictogram of its "Icon" element over a dark
// plate in a frame of the icon's colour; the imageset named by the texture, one image per cell, is made with it.
// False (one message) for an icon without a usable name, a known shape or a colour, a name given twice, or more
// icons than cells.
bool DrawIcons(const TiXmlElement& element, std::uint32_t width, std::uint32_t height, const std::string& name,
               Picture& picture, std::string& imageset, std::set<std::string>& images)
{
    constexpr std::uint32_t CELL = 32;
    constexpr int SAMPLES = 4;  // per axis and texel, for smooth edges
    const char* set = element.Attribute("Imageset");
    if (set == nullptr || set[0] == '\0')
        return Fail(name, "needs the Imageset its icons make");
    picture = Picture{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 0)};
    imageset = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- Made by the data builder with ") +
               name + ". -->\n<Imageset name=\"" + set + "\" texture=\"" + name + "\">\n";
    const std::uint32_t columns = width / CELL;
    std::uint32_t index = 0;
    for (const TiXmlElement* icon = element.FirstChildElement("Icon"); icon != nullptr;
         icon = icon->NextSiblingElement("Icon"), ++index)
    {
        const char* iconName = icon->Attribute("Name");
        const std::string text = iconName != nullptr ? iconName : "";
        // Names are pasted into the XML text below without escaping. Letters, digits and
        // underscores cannot break an attribute, so this test must not be loosened without adding
        // escaping.
        if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c)
                                         { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
            return Fail(name, "needs icon names of letters, digits and underscores:", text);
        // One insert both detects a repeated name and records it in the caller's GuiNames, where
        // the avatar and skill icon checks later look for it.
        if (!images.insert(text).second)
            return Fail(name, "names an icon twice:", text);
        const IconShape shape = FindIconShape(icon->Attribute("Shape") != nullptr ? icon->Attribute("Shape") : "");
        unsigned colour = 0;
        const char* colourText = icon->Attribute("Color");
        if (shape == nullptr || colourText == nullptr || std::sscanf(colourText, "%x", &colour) != 1)
            return Fail(name, "needs a known Shape and a Color (RRGGBB) for icon", text);
        // Cells fill a row before the next one starts: in a texture 128 pixels wide, icon 6 is at
        // (64, 32). A texture narrower than one cell is sent to the room test, as with the gallery
        // thumbnails.
        const std::uint32_t x0 = columns != 0 ? index % columns * CELL : width;
        const std::uint32_t y0 = columns != 0 ? index / columns * CELL : height;
        if (x0 + CELL > width || y0 + CELL > height)
            return Fail(name, "has no room for icon", text);
        // A quarter of the icon's colour. Two low bits per channel are masked off before the shift
        // so that they do not spill into the next channel: 0x4080C0 becomes 0x102030.
        const std::uint32_t plate = (colour & 0xFCFCFCu) >> 2 | 0xFF000000u;
        picture.Fill(x0, y0, x0 + CELL, y0 + CELL, colour | 0xFF000000u);
        picture.Fill(x0 + 1, y0 + 1, x0 + CELL - 1, y0 + CELL - 1, plate);
        // Skips the outermost texel on each side, which keeps the frame whole whatever the shape
        // covers.
        for (std::uint32_t y = 1; y + 1 < CELL; ++y)
            for (std::uint32_t x = 1; x + 1 < CELL; ++x)
            {
                // Counts how many of the texel's 16 sample points lie inside the shape. The
                // samples sit at the middles of a 4 x 4 grid: for x = 2 the first is at 2.125, so
                // u is (2.125 - 16) / 14, about -0.99. Texels 1 and 30 reach slightly beyond -1
                // and 1.
                int covered = 0;
                for (int sy = 0; sy < SAMPLES; ++sy)
                    for (int sx = 0; sx < SAMPLES; ++sx)
                    {
                        // -1 to 1 from two texels inside the cell's edge to two inside the other.
                        const float u = (float(x) + (float(sx) + 0.5f) / SAMPLES - CELL / 2.0f) / (CELL / 2.0f - 2.0f);
                        const float v = (float(y) + (float(sy) + 0.5f) / SAMPLES - CELL / 2.0f) / (CELL / 2.0f - 2.0f);
                        covered += shape(u, v) ? 1 : 0;
                    }
                // Written directly, and only in the three colour channels; alpha keeps the opaque
                // value of the plate's fill.
                std::uint8_t* texel = &picture.rgba[(std::size_t(y0 + y) * width + x0 + x) * 4];
                for (int channel = 0; channel < 3; ++channel)
                {
                    const int shift = 16 - 8 * channel;
                    const int from = static_cast<int>(plate >> shift & 0xFFu);
                    const int to = static_cast<int>(colour >> shift & 0xFFu);
                    // Mixes plate and icon colour by coverage in whole numbers. With 8 of 16
                    // samples covered, a channel going from 16 to 64 becomes 16 + 48 * 8 / 16 =
                    // 40.
                    texel[channel] = static_cast<std::uint8_t>(from + (to - from) * covered / (SAMPLES * SAMPLES));
                }
            }
        // Right and bottom are the first texel past the cell, so the second icon of the top row
        // runs from left 32 to right 64.
        imageset += "    <Image name=\"" + text + "\" left=\"" + std::to_string(x0) + "\" top=\"" + std::to_string(y0) +
                    "\" right=\"" + std::to_string(x0 + CELL) + "\" bottom=\"" + std::to_string(y0 + CELL) + "\"/>\n";
    }
    imageset += "</Imageset>\n";
    return true;
}

// Reads a texture dimension and leaves value untouched on failure. The upper limit also bounds the
// memory of one picture: 4096 x 4096 texels take 64 MiB.
bool ReadSize(const TiXmlElement& element, const char* name, std::uint32_t& value, const std::string& where)
{
    int read = 0;
    if (element.QueryIntAttribute(name, &read) != TIXML_SUCCESS || read <= 0 || read > 4096)
        return Fail(where, "needs a size from 1 to 4096 in", name);
    value = static_cast<std::uint32_t>(read);
    return true;
}

// Paints every listed texture in memory and writes only after the whole list has passed, so a bad
// entry leaves no texture behind from this run. It also fills sizes for CopyImagesets and, for
// icon textures, the image names of the imagesets they make.
bool BuildTextures(const std::filesystem::path& sources, const std::filesystem::path& output,
                   std::map<std::string, std::pair<std::uint32_t, std::uint32_t>>& sizes, GuiNames& names)
{
    // Imagesets generated from icons wait here until the textures they refer to have been written.
    FileBytes imagesets;
    TiXmlDocument document;
    const TiXmlElement* root = LoadManifest(sources / "Gui" / "Textures.xml", "GuiTextures", document);
    if (root == nullptr)
        return false;
    std::vector<std::pair<std::string, Picture>> pictures;
    for (const TiXmlElement* element = root->FirstChildElement("Texture"); element != nullptr;
         element = element->NextSiblingElement("Texture"))
    {
        const char* name = element->Attribute("Name");
        const char* pattern = element->Attribute("Pattern");
        // The null test has to come first, because HasParentComponent takes a std::string and one
        // cannot be built from a null pointer.
        if (name == nullptr || HasParentComponent(name))
            return Fail("Gui/Textures.xml", "a texture needs a relative name:", name != nullptr ? name : "");
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        if (!ReadSize(*element, "Width", width, name) || !ReadSize(*element, "Height", height, name))
            return false;
        // An element without a Pattern matches none of the branches and ends in the unknown
        // pattern message.
        const std::string kind = pattern != nullptr ? pattern : "";
        if (kind == "Kit")
            pictures.emplace_back(name, DrawKit(width, height));
        else if (kind == "Widgets")
            pictures.emplace_back(name, DrawWidgets(width, height));
        else if (kind == "Cursors")
            pictures.emplace_back(name, DrawCursors(width, height));
        else if (kind == "Loading")
            pictures.emplace_back(name, DrawLoading(width, height));
        else if (kind == "ColourChart")
            pictures.emplace_back(name, DrawColourChart(width, height));
        else if (kind == "GalleryThumbnails")
        {
            Picture thumbnails;
            if (!DrawGalleryThumbnails(sources, width, height, name, thumbnails))
                return false;
            pictures.emplace_back(name, std::move(thumbnails));
        }
        else if (kind == "Icons")
        {
            Picture icons;
            std::string imageset;
            const char* set = element->Attribute("Imageset");
            // DrawIcons refuses a missing Imageset, so set is not null when the file name is built
            // from it below. The lookup creates the imageset's entry in names before anything is
            // drawn, which has no effect on failure as the build then stops.
            if (!DrawIcons(*element, width, height, name, icons, imageset, names.imagesets[set != nullptr ? set : ""]))
                return false;
            pictures.emplace_back(name, std::move(icons));
            imagesets.emplace_back(output / "Gui" / "Imagesets" / (std::string(set) + ".imageset"),
                                   std::vector<std::uint8_t>(imageset.begin(), imageset.end()));
        }
        else if (kind == "Plate" || kind == "Portraits")
        {
            unsigned colour = 0;
            const char* text = element->Attribute("Color");
            // The plates inset their middle by 4 pixels from each side, so a texture has to be
            // larger than 8 each way to have a middle at all.
            if (text == nullptr || std::sscanf(text, "%x", &colour) != 1 || width <= 8 || height <= 8)
                return Fail(name, "needs a Color (RRGGBB) and more than 8 pixels each way for its plate");
            if (kind == "Plate")
                pictures.emplace_back(name, DrawPlate(width, height, colour));
            else if (width % 64 != 0 || height != 64)
                return Fail(name, "needs whole cells of 64 x 64 for its portraits");
            else
                pictures.emplace_back(name, DrawPortraits(width, height, colour));
        }
        else
            return Fail(name, "has an unknown pattern", kind);
        // The key is the name exactly as the manifest spells it. An imageset has to use the same
        // spelling, including case and slashes, to be matched.
        sizes[name] = {width, height};
    }
    for (const auto& [name, picture] : pictures)
    {
        if (!WriteBinaryFile(output / "Gui" / "Textures" / name, ToDds(picture)))
            return false;
    }
    return WriteFiles(imagesets);
}

// Checks the hand-written imagesets against the textures just built and copies them unchanged.
// Needs sizes from BuildTextures, and adds every image name to names for the checks that follow.
bool CopyImagesets(const std::filesystem::path& sources, const std::filesystem::path& output,
                   const std::map<std::string, std::pair<std::uint32_t, std::uint32_t>>& sizes, GuiNames& names)
{
    FileBytes files;
    for (const std::filesystem::path& path : ListFiles(sources / "Gui" / "Imagesets", ".imageset"))
    {
        TiXmlDocument document;
        const TiXmlElement* root = LoadManifest(path, "Imageset", document);
        if (root == nullptr)
            return false;
        const std::string where = path.filename().string();
        const char* texture = root->Attribute("texture");
        if (root->Attribute("name") == nullptr || texture == nullptr || HasParentComponent(texture))
            return Fail(where, "needs a name and a relative texture name");
        const auto size = sizes.find(texture);
        if (size == sizes.end())
            return Fail(where, "names a texture that Gui/Textures.xml lacks:", texture);
        // The line below enters each accepted imageset in the same map, so two source files with
        // one name are refused here too, not only a clash with a generated imageset.
        if (names.imagesets.count(root->Attribute("name")) != 0)
            return Fail(where, "is an imageset that Gui/Textures.xml already makes:", root->Attribute("name"));
        std::set<std::string>& images = names.imagesets[root->Attribute("name")];
        // A missing coordinate keeps the previous image's, as the game reads them.
        double left = 0, top = 0, right = 0, bottom = 0;
        for (const TiXmlElement* image = root->FirstChildElement("Image"); image != nullptr;
             image = image->NextSiblingElement("Image"))
        {
            // TinyXML leaves the variable alone when the attribute is absent, and the four
            // variables live outside the loop. After an image with left 0 and right 64, one that
            // gives only top and bottom still spans 0 to 64.
            image->QueryDoubleAttribute("left", &left);
            image->QueryDoubleAttribute("top", &top);
            image->QueryDoubleAttribute("right", &right);
            image->QueryDoubleAttribute("bottom", &bottom);
            const char* name = image->Attribute("name");
            // Right and bottom are exclusive, so they may equal the texture's size: right = 256 is
            // accepted in a texture 256 wide. An image of no width or height passes as well.
            if (name == nullptr || left < 0 || top < 0 || right > size->second.first ||
                bottom > size->second.second || right < left || bottom < top)
                return Fail(where, "has an image outside its texture:", name != nullptr ? name : "(no name)");
            images.insert(name);
        }
        // The source's bytes are kept, not the parsed tree, so comments and layout survive.
        // Nothing is written until every imageset has passed.
        files.emplace_back(output / "Gui" / "Imagesets" / path.filename(), ReadWholeFile(path));
    }
    return WriteFiles(files);
}

// The imageset each faction's pictures are in, by the unit records' "Race" (the screens that show a unit's
// portrait look for its avatar there).
constexpr const char* FACTION_PICTURES[] = {"VeskarPicture", "TyrrakPicture", "UkraPicture", "HrolmarPicture"};

// Calls check with each record of the data sheet source (its name, or "(no name)") until one fails; no such source,
// nothing to check.
template <typename Check>
bool CheckRecords(const std::filesystem::path& sources, const char* file, Check check)
{
    const std::filesystem::path path = sources / "DataSheet" / file;
    if (!std::filesystem::exists(path))
        return true;
    TiXmlDocument document;
    if (!LoadXmlSource(path, document))
        return false;
    // The root element's name is not looked at. A sheet without a root or a Database simply has no
    // records, and the check succeeds.
    const TiXmlElement* database =
        document.RootElement() != nullptr ? document.RootElement()->FirstChildElement("Database") : nullptr;
    for (const TiXmlElement* record = database != nullptr ? database->FirstChildElement("Record") : nullptr;
         record != nullptr; record = record->NextSiblingElement("Record"))
    {
        const char* name = record->Attribute("name");
        // The text handed to check begins its messages, such as "DataSheet_Unit.xml, record"
        // followed by the record's name.
        if (!check(*record, std::string(file) + ", record " + (name != nullptr ? name : "(no name)")))
            return false;
    }
    return true;
}

// Every unit record's avatar is an image of its faction's picture imageset.
bool CheckUnitAvatars(const std::filesystem::path& sources, const GuiNames& names)
{
    // Must run after both imageset stages. Before them, names would lack the faction pictures and
    // every avatar would be refused.
    return CheckRecords(sources, "DataSheet_Unit.xml", [&names](const TiXmlElement& record, const std::string& where)
    {
        const TiXmlElement* avatar = record.FirstChildElement("Avatar");
        if (avatar == nullptr || avatar->GetText() == nullptr)
            return true;  // a unit without a portrait shows none
        const TiXmlElement* race = record.FirstChildElement("Race");
        // A missing Race becomes 0, and atoi also gives 0 for text that is not a number, so both
        // fall out of the range tested next.
        const int faction = race != nullptr && race->GetText() != nullptr ? std::atoi(race->GetText()) : 0;
        if (faction < 1 || faction > 4)
            return Fail(where, "has an avatar but no faction (Race 1 to 4) whose pictures hold it");
        // Race counts from 1 and the array from 0: Race 3 looks in "UkraPicture". Another faction
        // needs a new array entry and a wider range test above.
        const auto set = names.imagesets.find(FACTION_PICTURES[faction - 1]);
        // An imageset that does not exist at all gets the same message as one without the image.
        if (set == names.imagesets.end() || set->second.count(avatar->GetText()) == 0)
            return Fail(where, (std::string("names an avatar that the imageset ") + FACTION_PICTURES[faction - 1] +
                                " lacks:").c_str(),
                        avatar->GetText());
        return true;
    });
}

// The imageset of every skill's icon, whichever faction's unit holds the skill (the skills bar looks there).
constexpr const char* SKILL_ICONS = "VeskarSkills";

// Every skill record's icon is an image of the skills' icon imageset.
bool CheckSkillIcons(const std::filesystem::path& sources, const GuiNames& names)
{
    // Unlike the avatars, the icons do not depend on a Race: one imageset has to hold them all.
    return CheckRecords(sources, "DataSheet_Skill.xml", [&names](const TiXmlElement& record, const std::string& where)
    {
        const TiXmlElement* icon = record.FirstChildElement("Image");
        if (icon == nullptr || icon->GetText() == nullptr)
            return true;  // a skill without an icon shows its name alone
        const auto set = names.imagesets.find(SKILL_ICONS);
        if (set == names.imagesets.end() || set->second.count(icon->GetText()) == 0)
            return Fail(where, (std::string("names an icon that the imageset ") + SKILL_ICONS + " lacks:").c_str(),
                        icon->GetText());
        return true;
    });
}

// Every named child of the layout's element has its object under the one the GUI made of it.
bool CheckLayoutChildren(const TiXmlElement& element, const QelGui::BaseObj& object, const std::string& where)
{
    // Walks the XML and the object tree in step, depth first. Each child is looked up under the
    // object made for its own parent, so an object that ended up missing at any level is reported
    // by its name. Only presence is compared, not attributes or type.
    for (const TiXmlElement* child = element.FirstChildElement("Child"); child != nullptr;
         child = child->NextSiblingElement("Child"))
    {
        const char* name = child->Attribute("name");
        // A child without a name cannot be looked up and counts as a failure.
        const QelGui::BaseObj* made = name != nullptr ? object.FindChild(name) : nullptr;
        if (made == nullptr)
            return Fail(where, "has a child the GUI does not make:", name != nullptr ? name : "(no name)");
        if (!CheckLayoutChildren(*child, *made, where))
            return false;
    }
    return true;
}

// The layout read by the GUI library as the game reads it, over the built looks of output: refused when the
// library does not load it or leaves out one of its children (an unknown look, prototype or type).
bool LoadsInTheGui(const std::filesystem::path& layout, const TiXmlElement& root, const std::filesystem::path& output)
{
    // Has to be read before GetInstance is called. A GUI system that was already current is left
    // running at the end; only one that came up for this check is destroyed.
    const bool ownSystem = QelGui::GuiSystem::Current() == nullptr;
    QelGui::GuiSystem* gui = QelGui::GuiSystem::GetInstance(nullptr, nullptr);
    // The looks are read from the output folder, so CopyDemoLooks has to have written them. A look
    // is taken to carry its file's name without the extension, and one the system already knows is
    // not loaded twice.
    for (const std::filesystem::path& look : ListFiles(output / "Gui" / "Looknfeel", ".look"))
    {
        if (gui->FindLook(look.stem().string().c_str()) == nullptr)
            gui->LoadLook(look.string().c_str());
    }
    // Without this root object there is nothing to attach the layout to, and the check fails as if
    // the layout had not loaded.
    QelGui::BaseObj* parent = gui->FindObject("DrawnObjRoot");
    const std::string where = layout.filename().string();
    // The prefix and the layout's own file name give each checked layout an object name of its
    // own.
    const std::string name = "DataBuilderLayoutCheck_" + layout.stem().string();
    QelGui::Node* node =
        parent != nullptr ? gui->LoadLayout(layout.string().c_str(), gui->GetRegistry(), name.c_str(), parent) : nullptr;
    // The comparison reads the live objects, so it has to finish before the node is destroyed
    // below.
    const bool loaded = node != nullptr ? CheckLayoutChildren(root, *node, where)
                                        : Fail(where, "does not load in the GUI library");
    // Taken down before the system itself goes, and also when the children did not match, so that
    // a shared system is not left with the test object.
    if (node != nullptr)
        gui->DestroyObject(node);
    if (ownSystem)
        QelGui::GuiSystem::DestroyInstance();
    return loaded;
}

// The layouts, copied once each parses with a "Layout" root and loads in the GUI library. No folder is no layout.
bool CopyLayouts(const std::filesystem::path& sources, const std::filesystem::path& output)
{
    FileBytes files;
    for (const std::filesystem::path& path : ListFiles(sources / "Gui" / "Layouts", ".layout"))
    {
        TiXmlDocument document;
        const TiXmlElement* root = LoadManifest(path, "Layout", document);
        // The order matters: a layout that did not parse has no root, and the test stops before it
        // is dereferenced.
        if (root == nullptr || !LoadsInTheGui(path, *root, output))
            return false;
        files.emplace_back(output / "Gui" / "Layouts" / path.filename(), ReadWholeFile(path));
    }
    return WriteFiles(files);
}

// The sound records a GUI sound may name; none without the sound sheet.
bool ReadSoundNames(const std::filesystem::path& sources, GuiNames& names)
{
    // Without the sheet, names.sounds stays empty and this stage still succeeds.
    const std::filesystem::path path = sources / "DataSheet" / "DataSheet_Sound.xml";
    if (!std::filesystem::exists(path))
        return true;
    TiXmlDocument document;
    if (!LoadXmlSource(path, document))
        return false;
    const TiXmlElement* database = document.RootElement() != nullptr
                                       ? document.RootElement()->FirstChildElement("Database")
                                       : nullptr;
    for (const TiXmlElement* record = database != nullptr ? database->FirstChildElement("Record") : nullptr;
         record != nullptr; record = record->NextSiblingElement("Record"))
    {
        // Records without a name are passed over, as nothing could refer to them.
        if (const char* name = record->Attribute("name"))
            names.sounds.insert(name);
    }
    return true;
}

// Every code point above ASCII that the demo texts use.
bool CollectTextCharacters(const std::filesystem::path& sources, std::set<std::uint32_t>& characters)
{
    for (const std::filesystem::path& path : ListXmlFiles(sources / "Texts"))
    {
        std::ifstream in(path, std::ios::binary);
        // The whole file is scanned, markup included, so the text need not be parsed. Tags and
        // attribute names in ASCII add nothing to the set.
        const std::string text(std::istreambuf_iterator<char>(in), {});
        for (const char* p = text.c_str(); *p != '\0';)
        {
            std::uint16_t codePoint = 0;
            // The decoder returns how many bytes it consumed, which moves the pointer on to the
            // next character. The result has 16 bits, so the set holds only code points up to
            // U+FFFF. The loop ends at the first zero byte.
            p += QelGui::DecodeUtf8(p, codePoint);
            // Printable ASCII is added by BuildFonts for all fonts. Control characters such as
            // line breaks have to stay out, because BakeFont fails on a character for which the
            // face has no glyph.
            if (codePoint > 126)
                characters.insert(codePoint);
        }
    }
    return true;
}

// One Font element of the manifest. The file name is the stem of both the .fnt and its page
// texture, the face is the stem of the .ttf in the font folder, and the outline is a width in
// texels.
struct FontEntry
{
    std::string file;
    std::string face;
    float size = 0.0f;
    int outline = 0;
};

// Bakes one font: each glyph's coverage in every channel, or, with an outline, the glyph in the colour channels
// and glyph and outline in alpha. False (one message) for a character the face lacks or a full page.
bool BakeFont(const FontEntry& entry, const std::vector<std::uint8_t>& faceBytes,
              const std::set<std::uint32_t>& characters, QelGui::BmFontFile& font, Picture& page)
{
    stbtt_fontinfo info;
    // The offset is that of the first face, for files that hold several. stb_truetype keeps
    // pointing into faceBytes, so the vector has to stay unchanged for as long as info is used.
    if (stbtt_InitFont(&info, faceBytes.data(), stbtt_GetFontOffsetForIndex(faceBytes.data(), 0)) == 0)
        return Fail(entry.face, "is not a TrueType face");
    // Converts font units to pixels so that ascent minus descent comes out as the wanted size.
    // With ascent 1536, descent -512 and size 32, the scale is 32 / 2048 = 1/64.
    const float scale = stbtt_ScaleForPixelHeight(&info, entry.size);
    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
    // Distance from the top of a line to the baseline, with room for the outline above. In the
    // example an ascent of 24 pixels and an outline of 2 give 26.
    const int base = static_cast<int>(std::ceil(static_cast<float>(ascent) * scale)) + entry.outline;
    font = QelGui::BmFontFile{};
    font.m_fontSize = static_cast<std::int16_t>(entry.size);
    font.m_outline = static_cast<std::uint8_t>(entry.outline);
    font.m_faceName = entry.face;
    // Descent is negative below the baseline, so subtracting it adds its depth. The outline counts
    // twice, above and below: 32 + 2 * 2 = 36 with no line gap.
    font.m_lineHeight = static_cast<std::uint16_t>(
        std::ceil(static_cast<float>(ascent - descent + lineGap) * scale) + 2 * entry.outline);
    font.m_base = static_cast<std::uint16_t>(base);
    font.m_pageWidth = PAGE_SIZE;
    font.m_pageHeight = PAGE_SIZE;
    // BuildFonts uses this same entry to name the texture it writes, which keeps the font file and
    // its page in agreement.
    font.m_pages = {entry.file + "_0.dds"};
    page = Picture{PAGE_SIZE, PAGE_SIZE, std::vector<std::uint8_t>(std::size_t(PAGE_SIZE) * PAGE_SIZE * 4, 0)};
    // Glyphs are placed in rows from left to right. rowHeight is the tallest glyph of the current
    // row and decides where the next row starts.
    int penX = GLYPH_PADDING, penY = GLYPH_PADDING, rowHeight = 0;
    for (const std::uint32_t codePoint : characters)
    {
        const int glyph = stbtt_FindGlyphIndex(&info, static_cast<int>(codePoint));
        if (glyph == 0 && codePoint != ' ')
        {
            char hex[16];
            std::snprintf(hex, sizeof(hex), "U+%04X", codePoint);
            return Fail(entry.file, "cannot show a character of the demo texts:", hex);
        }
        int advance = 0, bearing = 0;
        stbtt_GetGlyphHMetrics(&info, glyph, &advance, &bearing);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBox(&info, glyph, scale, scale, &x0, &y0, &x1, &y1);
        // An empty box, such as the space's, stays at 0 and gets no outline. Such a character
        // takes no room beyond the padding, but still has a record below with its advance.
        const int width = x1 > x0 ? x1 - x0 + 2 * entry.outline : 0;
        const int height = y1 > y0 ? y1 - y0 + 2 * entry.outline : 0;
        // Starts a new row when the glyph and its padding would cross the right edge. At penX 495
        // a glyph of width 20 needs 495 + 20 + 1 = 516, so it moves down.
        if (penX + width + GLYPH_PADDING > static_cast<int>(PAGE_SIZE))
        {
            penX = GLYPH_PADDING;
            penY += rowHeight + GLYPH_PADDING;
            rowHeight = 0;
        }
        // Tested after a possible row change, so it judges the final position. It also keeps the
        // texel writes below inside the page.
        if (penY + height + GLYPH_PADDING > static_cast<int>(PAGE_SIZE))
            return Fail(entry.file, "overflows its page of 512 x 512 at character", std::to_string(codePoint));
        if (width > 0 && height > 0)
        {
            std::vector<std::uint8_t> coverage(std::size_t(width) * height, 0);
            // Draws the bare glyph inset by the outline on each side, with the full width as row
            // stride. For an outline of 2 and a width of 14 it starts at 2 * 14 + 2 = 30. The
            // empty border is where the outline grows.
            stbtt_MakeGlyphBitmap(&info, coverage.data() + std::size_t(entry.outline) * width + entry.outline,
                                  x1 - x0, y1 - y0, width, scale, scale, glyph);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const std::uint8_t value = coverage[std::size_t(y) * width + x];
                    std::uint8_t alpha = value;
                    // Alpha becomes the strongest coverage in the square of 2 * outline + 1 texels
                    // around this one, which spreads the glyph outwards. An outline of 1 looks at
                    // 3 x 3 texels; with 0 only the texel itself counts and all four channels are
                    // equal.
                    for (int dy = -entry.outline; dy <= entry.outline; ++dy)
                        for (int dx = -entry.outline; dx <= entry.outline; ++dx)
                        {
                            const int sx = x + dx, sy = y + dy;
                            if (sx >= 0 && sy >= 0 && sx < width && sy < height)
                                alpha = std::max(alpha, coverage[std::size_t(sy) * width + sx]);
                        }
                    std::uint8_t* texel = &page.rgba[(std::size_t(penY + y) * PAGE_SIZE + std::size_t(penX + x)) * 4];
                    // Where the outline reaches but the glyph does not, colour is 0 and alpha is
                    // above 0, so a renderer can tell the two apart.
                    texel[0] = texel[1] = texel[2] = value;
                    texel[3] = alpha;
                }
        }
        QelGui::BmFontChar character;
        character.id = codePoint;
        character.x = static_cast<std::uint16_t>(penX);
        character.y = static_cast<std::uint16_t>(penY);
        character.width = static_cast<std::uint16_t>(width);
        character.height = static_cast<std::uint16_t>(height);
        // Moved left by the outline, so that the glyph itself stays where it would be without one.
        character.xOffset = static_cast<std::int16_t>(x0 - entry.outline);
        // stb_truetype measures y0 from the baseline, negative upwards, while the font file wants
        // the distance from the line's top. With base 26, y0 = -20 and an outline of 2 this gives
        // 4.
        character.yOffset = static_cast<std::int16_t>(base + y0 - entry.outline);
        // The outline is not added, so outlined text keeps the spacing of plain text and
        // neighbouring outlines may overlap.
        character.xAdvance = static_cast<std::int16_t>(std::lround(static_cast<float>(advance) * scale));
        // In the BMFont format this marks a glyph as present in all four channels.
        character.channel = 15;
        // The set is sorted, so the records come out in ascending order of code point.
        font.m_chars.push_back(character);
        penX += width + GLYPH_PADDING;
        rowHeight = std::max(rowHeight, height);
    }
    return true;
}

// Bakes every font of the manifest with one shared character set, so each face has to cover all of
// it. Fonts, pages and the licence are gathered first and written together at the end.
bool BuildFonts(const std::filesystem::path& sources, const std::filesystem::path& output,
                const std::filesystem::path& fontFolder, const std::filesystem::path& licenceFile, GuiNames& names)
{
    TiXmlDocument document;
    const TiXmlElement* root = LoadManifest(sources / "Gui" / "Fonts.xml", "GuiFonts", document);
    if (root == nullptr)
        return false;
    std::set<std::uint32_t> characters;
    for (std::uint32_t c = 32; c < 127; ++c)
        characters.insert(c);
    // The printable upper part of Latin-1. The codes 127 to 159 are left out because they are
    // control characters.
    for (std::uint32_t c = 160; c < 256; ++c)
        characters.insert(c);
    // Dashes, curly quotes and the ellipsis, which lie outside Latin-1 and are baked even when no
    // demo text uses them.
    for (std::uint32_t c : {0x2013u, 0x2014u, 0x2019u, 0x201Cu, 0x201Du, 0x2026u})
        characters.insert(c);
    CollectTextCharacters(sources, characters);
    std::vector<std::pair<std::filesystem::path, std::vector<std::uint8_t>>> files;
    // Face files by name, so that several sizes of one face read the file once.
    std::map<std::string, std::vector<std::uint8_t>> faces;
    for (const TiXmlElement* element = root->FirstChildElement("Font"); element != nullptr;
         element = element->NextSiblingElement("Font"))
    {
        FontEntry entry;
        const char* file = element->Attribute("File");
        const char* face = element->Attribute("Face");
        double size = 0.0;
        if (file == nullptr || face == nullptr || HasParentComponent(file) || HasParentComponent(face) ||
            element->QueryDoubleAttribute("Size", &size) != TIXML_SUCCESS || size < 4.0 || size > 128.0)
            return Fail("Gui/Fonts.xml", "a font needs a relative File and Face and a Size from 4 to 128");
        entry.file = file;
        entry.face = face;
        // Optional: a font without a Name is still baked but does not enter names.fonts, which is
        // handed to CopyDemoLooks.
        if (const char* name = element->Attribute("Name"))
            names.fonts.insert(name);
        entry.size = static_cast<float>(size);
        // A missing Outline keeps the entry's 0. Unlike Size, a value out of range is not refused
        // but brought to the nearest limit: -1 becomes 0 and 9 becomes 4.
        element->QueryIntAttribute("Outline", &entry.outline);
        entry.outline = std::clamp(entry.outline, 0, 4);
        if (faces.find(entry.face) == faces.end())
        {
            const std::filesystem::path facePath = fontFolder / (entry.face + ".ttf");
            std::ifstream in(facePath, std::ios::binary);
            if (!in)
                return Fail(facePath.string(), "is missing: install fonts-dejavu-core (scripts/install-deps.sh)");
            faces[entry.face] = std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
        }
        QelGui::BmFontFile font;
        Picture page;
        if (!BakeFont(entry, faces[entry.face], characters, font, page))
            return false;
        files.emplace_back(output / "Gui" / "Fonts" / (entry.file + ".fnt"), font.Write());
        files.emplace_back(output / "Gui" / "Textures" / font.m_pages[0], ToDds(page));
    }
    std::ifstream licence(licenceFile, std::ios::binary);
    // Tested before the first write, so no font file is put out in a run where the licence could
    // not be read.
    if (!licence)
        return Fail(licenceFile.string(), "is missing: the DejaVu faces go only with their licence");
    files.emplace_back(output / "Gui" / "Fonts" / "DejaVu-LICENSE.txt",
                       std::vector<std::uint8_t>(std::istreambuf_iterator<char>(licence), {}));
    for (const auto& [path, bytes] : files)
    {
        if (!WriteBinaryFile(path, bytes))
            return false;
    }
    return true;
}
}

bool BuildDemoGui(const std::filesystem::path& sources, const std::filesystem::path& output,
                  const std::filesystem::path& fontFolder, const std::filesystem::path& licenceFile)
{
    // Texture name to width and height, filled by BuildTextures and needed only by CopyImagesets.
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> sizes;
    GuiNames names;
    // The order carries dependencies. Avatars and skill icons are checked once both imageset
    // stages have filled names, fonts and sounds are recorded before the looks receive them, and
    // the layouts come last because each is loaded against the looks already in the output folder.
    return BuildTextures(sources, output, sizes, names) && CopyImagesets(sources, output, sizes, names) &&
           CheckUnitAvatars(sources, names) && CheckSkillIcons(sources, names) && BuildFonts(sources, output, fontFolder, licenceFile, names) && ReadSoundNames(sources, names) &&
           CopyDemoLooks(sources, output, names) && CopyLayouts(sources, output);
}
}
