/*
 * Converts between UTF-8 and code points, one character per call. A caller walks a string by
 * adding the returned length to its pointer and stops at the zero byte, where the length is 0. The
 * decoder's results fit 16 bits, whereas the encoder also writes four-byte forms, which the
 * decoder reads as '?'.
 */
#include "QelGui/Text/Utf8.h"

namespace QelGui
{
std::uint32_t DecodeUtf8(const char* text, std::uint16_t& codePoint)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const unsigned char lead = bytes[0];
    if (lead == 0)
    {
        codePoint = 0;
        return 0;
    }
    if (lead <= 0x7E)
    {
        codePoint = lead;
        return 1;
    }
    if (lead == 0x7F)
    {
        codePoint = '?';
        return 1;
    }
    if (lead >= 0xC0 && lead <= 0xDF)
    {
        if (bytes[1] == 0)
        {
            codePoint = '?';
            return 1;
        }
        // The second byte is masked, not checked to be a continuation byte. C3 A9 gives (3 << 6) |
        // 0x29 = 0xE9.
        codePoint = static_cast<std::uint16_t>(((lead & 0x1Fu) << 6) | (bytes[1] & 0x3Fu));
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF)
    {
        // The second byte is read only when the first is not the terminator.
        if (bytes[1] == 0 || bytes[2] == 0)
        {
            codePoint = '?';
            return 1;
        }
        codePoint = static_cast<std::uint16_t>(((lead & 0x0Fu) << 12) | ((bytes[1] & 0x3Fu) << 6) | (bytes[2] & 0x3Fu));
        return 3;
    }
    // Reached for leads 0x80 to 0xBF and from 0xF0 up, so the length is at least 1. The whole run
    // of bytes from 0x80 up becomes one '?': two adjacent four-byte characters give a single '?'
    // of 8 bytes.
    std::uint32_t length = 0;
    while (bytes[length] >= 0x80)
        ++length;
    codePoint = '?';
    return length;
}

// Writes no terminating zero; the caller must use the returned length. U+20AC, for example,
// becomes E2 82 AC.
std::uint32_t EncodeUtf8(std::uint32_t codePoint, char (&out)[4])
{
    if (codePoint < 127)
    {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 2048)
    {
        out[0] = static_cast<char>(0xC0 + (codePoint >> 6));
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    if (codePoint < 65536)
    {
        out[0] = static_cast<char>(0xE0 + (codePoint >> 12));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 3;
    }
    if (codePoint < 2097152)
    {
        out[0] = static_cast<char>(0xF0 + (codePoint >> 18));
        out[1] = static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 4;
    }
    return 0;
}
}
