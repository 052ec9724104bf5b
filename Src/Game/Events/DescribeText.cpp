/*
 * Appends formatted pieces to the caller's buffer until one does not fit, after which m_fits stays
 * false and later pieces are dropped.
 */
#include "Events/DescribeText.h"

#include <cstdarg>
#include <cstdio>

DescribeText::DescribeText(char* buffer, std::int32_t size) : m_buffer(buffer), m_size(size > 0 ? size : 0)
{
    if (m_size > 0)
        m_buffer[0] = '\0';
    else
        m_fits = false;
}

bool DescribeText::Append(const char* format, ...)
{
    if (!m_fits)
        return false;
    const std::int32_t room = m_size - m_length;
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(m_buffer + m_length, static_cast<std::size_t>(room), format, args);
    va_end(args);
    if (written < 0)
    {
        // Restores the end of the earlier pieces when formatting fails.
        m_buffer[m_length] = '\0';
        m_fits = false;
        return false;
    }
    // The terminator needs a place too: with room 5, a piece of five characters is cut to four.
    if (written >= room)
    {
        m_length = m_size - 1;  // vsnprintf cut it and wrote the terminator
        m_fits = false;
        return false;
    }
    m_length += written;
    return true;
}

bool DescribeText::AppendText(const char* text)
{
    return Append("%s", text != nullptr ? text : "");
}
