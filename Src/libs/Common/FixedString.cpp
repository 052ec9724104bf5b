/*
 * Bounded text operations on 1024-byte arrays. Inputs are measured or cut to 1023 bytes before the
 * terminator is written, so results fit, and a null input is treated as empty text.
 */
#include "Common/FixedString.h"

#include <cstdio>
#include <cstring>

namespace
{
std::size_t BoundedLength(const char* text)
{
    return text != nullptr ? strnlen(text, FixedString1024::SIZE - 1) : 0;
}
}

void FixedString1024::Assign(const char* text)
{
    const std::size_t length = BoundedLength(text);
    // memmove, because text may point into this object's own array, as in assigning CStr() + 3.
    std::memmove(m_text, text != nullptr ? text : "", length);
    m_text[length] = '\0';
}

std::size_t FixedString1024::Length() const
{
    return strnlen(m_text, SIZE - 1);
}

int FixedString1024::Find(int start, char character) const
{
    const int length = static_cast<int>(Length());
    if (start < 0)
        start = 0;
    for (int i = start; i < length; ++i)
    {
        if (m_text[i] == character)
            return i;
    }
    return -1;
}

void FixedString1024::SubString(FixedString1024& destination, int start, int end) const
{
    const int length = static_cast<int>(Length());
    // Clamping end first lets the start >= end test below also catch a start past the text: for
    // "hello", start 7 and end -1 become 7 and 5, which gives the empty text.
    if (end == -1 || end > length)
        end = length;
    if (start < 0)
        start = 0;
    if (start >= end)
    {
        destination.m_text[0] = '\0';
        return;
    }
    std::memmove(destination.m_text, m_text + start, static_cast<std::size_t>(end - start));
    destination.m_text[end - start] = '\0';
}

bool StringStartsWith(const char* prefix, const char* text)
{
    if (prefix == nullptr || prefix[0] == '\0')
        return true;
    if (text == nullptr)
        return false;
    return std::strncmp(prefix, text, std::strlen(prefix)) == 0;
}

void UpperCase1024(const char* source, std::span<char, FixedString1024::SIZE> destination)
{
    const std::size_t length = BoundedLength(source);
    for (std::size_t i = 0; i < length; ++i)
    {
        const char c = source[i];
        // Lower-case ASCII letters lie 32 above their capitals, so 'a' (97) becomes 65; other
        // bytes are copied unchanged.
        destination[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    destination[length] = '\0';
}

void JoinStrings1024(std::span<char, FixedString1024::SIZE> destination, const char* second, const char* first)
{
    // Joined in a local array first, since snprintf must not write over a text it is still
    // reading.
    char joined[FixedString1024::SIZE];
    std::snprintf(joined, sizeof(joined), "%s%s", first != nullptr ? first : "", second != nullptr ? second : "");
    std::memcpy(destination.data(), joined, sizeof(joined));
}
