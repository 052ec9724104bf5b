/*
 * Builds a font's glyph table and page texture from a bitmap font descriptor. Load parses the
 * image with BmFontFile, acquires a texture from the current GuiSystem and converts pixel
 * rectangles to texture coordinates; the destructor gives the texture back. Everything that can
 * refuse the file comes before the first member is written, so a failed Load leaves the font as it
 * was.
 */
#include "QelGui/Text/Font.h"

#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/Text/BmFontFile.h"

#include "Common/DebugOutput.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace QelGui
{
namespace
{
// Turns a channel bit into a colour index: red 0, green 1, blue 2. Alpha and combined masks such
// as 15 give 3.
std::uint8_t ChannelOf(std::uint8_t bits)
{
    switch (bits)
    {
    case 1: return 2;
    case 2: return 1;
    case 4: return 0;
    default: return 3;
    }
}
}

Font::Font(const char* name) : m_glyphs(std::make_unique<FontGlyph[]>(GLYPH_COUNT))
{
    std::snprintf(m_name, sizeof(m_name), "%s", name != nullptr ? name : "");
}

Font::~Font()
{
    // Without a current system there is nothing to give the texture back to, so the step is
    // skipped.
    if (GuiSystem* system = GuiSystem::Current())
        system->GiveBackTexture(m_pageTexture);
}

bool Font::Load(const std::uint8_t* data, std::size_t size, const char* file)
{
    const char* source = file != nullptr ? file : m_name;
    BmFontFile image;
    std::string error;
    if (!image.Read(data, size, error))
    {
        Common::DebugPrint("QelGui: font file \"%s\" is refused: %s\n", source, error.c_str());
        return false;
    }
    // The page name comes from the file's contents and is passed to the texture's Load, so it is
    // checked first.
    if (!IsSafeRelativeName(image.m_pages[0].c_str()))
    {
        Common::DebugPrint("QelGui: font file \"%s\" is refused: its page name \"%s\" is not a relative name\n",
                           source, image.m_pages[0].c_str());
        return false;
    }
    GuiSystem* system = GuiSystem::Current();
    if (system == nullptr)
        return false;
    char textureName[NAME_SIZE + 16];
    std::snprintf(textureName, sizeof(textureName), "%s_texture", m_name);
    GuiTexture* texture = system->AcquireTexture(textureName);
    if (texture == nullptr)
    {
        Common::DebugPrint("QelGui: font file \"%s\" is refused: texture \"%s\" exists already\n", source,
                           textureName);
        return false;
    }
    texture->Load(image.m_pages[0].c_str());
    m_pageTexture = texture;
    m_outline = image.m_outline > 0;
    m_lineHeight = image.m_lineHeight;
    m_base = image.m_base;
    // Counts the file's records, including those whose id is skipped below.
    m_glyphCount = static_cast<std::uint32_t>(image.m_chars.size());
    const float width = static_cast<float>(image.m_pageWidth);
    const float height = static_cast<float>(image.m_pageHeight);
    for (const BmFontChar& character : image.m_chars)
    {
        // The id indexes a table of fixed size, so larger ids are dropped. When an id repeats, the
        // last record wins.
        if (character.id >= GLYPH_COUNT)
            continue;
        FontGlyph& glyph = m_glyphs[character.id];
        glyph.xAdvance = character.xAdvance;
        glyph.xOffset = character.xOffset;
        glyph.yOffset = character.yOffset;
        glyph.width = static_cast<std::int16_t>(character.width);
        glyph.height = static_cast<std::int16_t>(character.height);
        glyph.channel = ChannelOf(character.channel);
        // Page pixels become fractions of the page: x 64 and width 32 on a page 256 wide give
        // uLeft 0.25 and uRight 0.375.
        glyph.vTop = static_cast<float>(character.y) / height;
        glyph.vBottom = static_cast<float>(character.y + character.height) / height;
        glyph.uLeft = static_cast<float>(character.x) / width;
        glyph.uRight = static_cast<float>(character.x + character.width) / width;
    }
    return true;
}
}
