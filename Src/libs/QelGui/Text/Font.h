#pragma once  // Src/libs/QelGui/Text/Font.h
#include <cstddef>
#include <cstdint>
#include <memory>

namespace QelGui
{
class GuiTexture;

// What the font holds for one code point; an x advance of 0 means the font has no glyph for it.
struct FontGlyph
{
    std::int16_t xAdvance = 0;
    std::int16_t xOffset = 0;
    std::int16_t yOffset = 0;
    std::int16_t width = 0;
    std::int16_t height = 0;
    std::uint8_t channel = 0;  // the page channel: 0 red, 1 green, 2 blue, 3 alpha or all
    float vTop = 0.0f;
    float vBottom = 0.0f;
    float uLeft = 0.0f;
    float uRight = 0.0f;
};

// A bitmap font: the glyphs of U+0000 to U+FFFF by direct index, its line height and its first page's texture
// record. Made and listed by GuiSystem::LoadFont, deleted by DeleteFonts; the reference count only records
// users. Main thread.
class Font
{
public:
    static constexpr std::uint32_t GLYPH_COUNT = 65536;
    static constexpr std::uint32_t NAME_SIZE = 128;

    explicit Font(const char* name);
    // Gives the page texture's reference back.
    virtual ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Fills the font from a file image (BmFontFile's form) and starts loading its page as the texture record
    // "<name>_texture". False, with one log line naming file and the font unchanged, when the image is refused,
    // the page name is absolute or holds "..", or that texture record exists already.
    virtual bool Load(const std::uint8_t* data, std::size_t size, const char* file);

    void AddRef() { ++m_refCount; }
    void Release() { --m_refCount; }
    std::int32_t GetRefCount() const { return m_refCount; }
    const FontGlyph& GetGlyph(std::uint16_t codePoint) const { return m_glyphs[codePoint]; }
    GuiTexture* GetPageTexture() const { return m_pageTexture; }
    std::uint16_t GetLineHeight() const { return m_lineHeight; }
    std::uint16_t GetBase() const { return m_base; }
    std::uint32_t GetGlyphCount() const { return m_glyphCount; }
    const char* GetName() const { return m_name; }
    bool HasOutline() const { return m_outline; }

private:
    std::int32_t m_refCount = 1;
    GuiTexture* m_pageTexture = nullptr;
    std::uint16_t m_lineHeight = 0;
    std::uint16_t m_base = 0;
    std::uint32_t m_glyphCount = 0;
    std::unique_ptr<FontGlyph[]> m_glyphs;
    char m_name[NAME_SIZE] = {};
    bool m_outline = false;
};
}
