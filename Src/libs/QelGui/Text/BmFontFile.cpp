/*
 * Turns a binary bitmap font descriptor into plain fields and back. Read walks the image once with
 * a single offset: TakeBlock checks one block's header and size, hands out where its data begins
 * and moves the offset to the next block. Blocks are therefore found by position, and Write has to
 * emit them in the order Read takes them. Both directions go through byte-wise helpers, so neither
 * depends on the machine's byte order or alignment.
 */
#include "QelGui/Text/BmFontFile.h"

#include <cstring>

namespace QelGui
{
namespace
{
constexpr std::uint32_t BLOCK_HEADER_BYTES = 5;
constexpr std::uint8_t BLOCK_INFO = 1;
constexpr std::uint8_t BLOCK_COMMON = 2;
constexpr std::uint8_t BLOCK_PAGES = 3;
constexpr std::uint8_t BLOCK_CHARS = 4;

std::uint16_t U16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t U32(const std::uint8_t* p)
{
    // Each byte is widened to unsigned before its shift; as a promoted int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>((value >> shift) & 0xFF));
}

// The data of the block at offset, or false when its header or bytes pass the end.
bool TakeBlock(std::size_t size, std::size_t& offset, const std::uint8_t* data, std::size_t& dataOffset,
               std::uint32_t& blockSize)
{
    // The first test keeps the unsigned subtraction from wrapping. Exactly 5 bytes left are
    // enough: the header of an empty block.
    if (offset > size || size - offset < BLOCK_HEADER_BYTES)
        return false;
    blockSize = U32(data + offset + 1);
    dataOffset = offset + BLOCK_HEADER_BYTES;
    // Compares with what is left instead of adding, since a huge size could wrap the sum where
    // size_t has 32 bits. With size 100 and data at 40, a block of 60 passes and one of 61 fails.
    if (blockSize > size - dataOffset)
        return false;
    offset = dataOffset + blockSize;
    return true;
}
}

bool BmFontFile::Read(const std::uint8_t* data, std::size_t size, std::string& error)
{
    if (data == nullptr || size < 4 || std::memcmp(data, "BMF\x03", 4) != 0)
    {
        error = "not a version 3 bitmap font file";
        return false;
    }
    if (size > MAX_FILE_BYTES)
    {
        error = "larger than 16 MiB";
        return false;
    }
    std::size_t offset = 4;
    std::size_t info = 0;
    std::uint32_t infoSize = 0;
    if (!TakeBlock(size, offset, data, info, infoSize))
    {
        error = "the info block passes the end";
        return false;
    }
    // The outline byte has index 13, so at least 14 bytes are needed; that also covers the font
    // size read below.
    if (infoSize <= INFO_OUTLINE_OFFSET)
    {
        error = "the info block is too short";
        return false;
    }
    m_fontSize = static_cast<std::int16_t>(U16(data + info));
    m_outline = data[info + INFO_OUTLINE_OFFSET];
    m_faceName.clear();
    // The name ends at a zero byte or at the block's end, whichever comes first, so a missing
    // terminator is accepted.
    for (std::size_t i = info + INFO_OUTLINE_OFFSET + 1; i < info + infoSize && data[i] != 0; ++i)
        m_faceName.push_back(static_cast<char>(data[i]));
    std::size_t common = 0;
    std::uint32_t commonSize = 0;
    if (!TakeBlock(size, offset, data, common, commonSize) || commonSize < COMMON_MIN_BYTES)
    {
        error = "the common block passes the end or is too short";
        return false;
    }
    m_lineHeight = U16(data + common);
    m_base = U16(data + common + 2);
    m_pageWidth = U16(data + common + 4);
    m_pageHeight = U16(data + common + 6);
    // Font::Load divides by both sizes to get texture coordinates.
    if (m_pageWidth == 0 || m_pageHeight == 0)
    {
        error = "a page size is 0";
        return false;
    }
    std::size_t pages = 0;
    std::uint32_t pagesSize = 0;
    if (!TakeBlock(size, offset, data, pages, pagesSize))
    {
        error = "the pages block passes the end";
        return false;
    }
    // Searches inside the block only, so the string built below from a bare pointer cannot run on
    // past it. An empty block has no terminator and fails here.
    const void* end = std::memchr(data + pages, 0, pagesSize);
    if (end == nullptr)
    {
        error = "the page name does not end inside its block";
        return false;
    }
    // Replaces pages from an earlier Read; Font::Load relies on element 0 existing after success.
    m_pages.assign(1, std::string(reinterpret_cast<const char*>(data + pages)));
    std::size_t chars = 0;
    std::uint32_t charsSize = 0;
    if (!TakeBlock(size, offset, data, chars, charsSize))
    {
        error = "the characters block passes the end";
        return false;
    }
    // Division drops a trailing partial record: 50 bytes give 2 records and the last 10 are
    // ignored.
    const std::uint32_t count = charsSize / CHAR_RECORD_BYTES;
    m_chars.resize(count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const std::uint8_t* record = data + chars + std::size_t(i) * CHAR_RECORD_BYTES;
        BmFontChar& character = m_chars[i];
        character.id = U32(record);
        character.x = U16(record + 4);
        character.y = U16(record + 6);
        character.width = U16(record + 8);
        character.height = U16(record + 10);
        // Offsets and advance are signed: a stored 0xFFFE becomes -2.
        character.xOffset = static_cast<std::int16_t>(U16(record + 12));
        character.yOffset = static_cast<std::int16_t>(U16(record + 14));
        character.xAdvance = static_cast<std::int16_t>(U16(record + 16));
        character.page = record[18];
        character.channel = record[19];
    }
    return true;
}

std::vector<std::uint8_t> BmFontFile::Write() const
{
    std::vector<std::uint8_t> out = {'B', 'M', 'F', 3};
    // info: size, bits, charset, stretch, aa, four paddings, two spacings, outline, face name
    out.push_back(BLOCK_INFO);
    // 13 bytes before the outline, the outline, the name and its zero: a three-letter name gives
    // 18. A size that differs from the bytes pushed below would make Read look for the next block
    // in the wrong place.
    Put32(out, static_cast<std::uint32_t>(INFO_OUTLINE_OFFSET + 1 + m_faceName.size() + 1));
    Put16(out, static_cast<std::uint16_t>(m_fontSize));
    out.push_back(0);
    out.push_back(0);
    Put16(out, 100);
    out.push_back(1);
    for (int i = 0; i < 6; ++i)
        out.push_back(0);
    out.push_back(m_outline);
    out.insert(out.end(), m_faceName.begin(), m_faceName.end());
    out.push_back(0);
    // common: line height, base, page size, page count, bits, four channel modes
    out.push_back(BLOCK_COMMON);
    // Five 16-bit values and five single bytes. Read uses the first 8 bytes and passes over the
    // rest by this size.
    Put32(out, 15);
    Put16(out, m_lineHeight);
    Put16(out, m_base);
    Put16(out, m_pageWidth);
    Put16(out, m_pageHeight);
    Put16(out, static_cast<std::uint16_t>(m_pages.size()));
    for (int i = 0; i < 5; ++i)
        out.push_back(0);
    // The size precedes the names in the output, so it is summed first, counting one terminator
    // per name.
    std::uint32_t pagesSize = 0;
    for (const std::string& page : m_pages)
        pagesSize += static_cast<std::uint32_t>(page.size() + 1);
    out.push_back(BLOCK_PAGES);
    Put32(out, pagesSize);
    for (const std::string& page : m_pages)
    {
        out.insert(out.end(), page.begin(), page.end());
        out.push_back(0);
    }
    out.push_back(BLOCK_CHARS);
    Put32(out, static_cast<std::uint32_t>(m_chars.size() * CHAR_RECORD_BYTES));
    // Order and widths must mirror the record offsets in Read: 4 + 7 * 2 + 2 = 20 bytes.
    for (const BmFontChar& character : m_chars)
    {
        Put32(out, character.id);
        Put16(out, character.x);
        Put16(out, character.y);
        Put16(out, character.width);
        Put16(out, character.height);
        Put16(out, static_cast<std::uint16_t>(character.xOffset));
        Put16(out, static_cast<std::uint16_t>(character.yOffset));
        Put16(out, static_cast<std::uint16_t>(character.xAdvance));
        out.push_back(character.page);
        out.push_back(character.channel);
    }
    return out;
}
}
