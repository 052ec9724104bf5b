#pragma once  // Src/libs/QelGui/Text/BmFontFile.h
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QelGui
{
// One character record of a bitmap font file: 20 bytes in the file.
struct BmFontChar
{
    std::uint32_t id = 0;
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    std::int16_t xOffset = 0;
    std::int16_t yOffset = 0;
    std::int16_t xAdvance = 0;
    std::uint8_t page = 0;
    std::uint8_t channel = 15;  // bits: 1 blue, 2 green, 4 red, 8 alpha; 15 all
};

// The block form of a bitmap font descriptor, version 3: "BMF", 3, then the info, common, pages and characters
// blocks, each a type byte, a little-endian 32-bit size and that many bytes. The reader checks every offset and
// size it takes from the file against the image before it uses it; the writer makes what the reader reads (the
// data builder's fonts). Any thread.
class BmFontFile
{
public:
    static constexpr std::size_t MAX_FILE_BYTES = 16u * 1024u * 1024u;
    static constexpr std::uint32_t CHAR_RECORD_BYTES = 20;
    // The outline byte lies at offset 22: info data from 9, 13 bytes in.
    static constexpr std::uint32_t INFO_OUTLINE_OFFSET = 13;
    static constexpr std::uint32_t COMMON_MIN_BYTES = 8;

    // Fills the fields from the image; false with the reason in error (fields then unspecified).
    bool Read(const std::uint8_t* data, std::size_t size, std::string& error);
    std::vector<std::uint8_t> Write() const;

    std::int16_t m_fontSize = 0;
    std::uint8_t m_outline = 0;
    std::string m_faceName;
    std::uint16_t m_lineHeight = 0;
    std::uint16_t m_base = 0;
    std::uint16_t m_pageWidth = 0;
    std::uint16_t m_pageHeight = 0;
    std::vector<std::string> m_pages;  // the reader keeps the first only
    std::vector<BmFontChar> m_chars;
};
}
