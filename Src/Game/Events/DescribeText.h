#pragma once  // Src/Game/Events/DescribeText.h
#include <cstddef>
#include <cstdint>

// Builds an event's log text piece by piece in a caller's buffer: a piece is added only while the text so far
// fits, is cut to the room left, and the buffer always ends with a 0. Texts taken from elsewhere (localized
// texts, names) go in through AppendText, never as formats.
class DescribeText
{
public:
    // [Limit: size >= 0; nothing is written when size is 0]
    DescribeText(char* buffer, std::int32_t size);

    // Appends a formatted piece when the text so far fits; false when it did not (then nothing more is added).
    bool Append(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool AppendText(const char* text);
    // Whether everything appended so far fitted.
    bool Fits() const { return m_fits; }
    // The characters written, the terminator excluded.
    std::int32_t Length() const { return m_length; }

private:
    char* m_buffer;
    std::int32_t m_size;
    std::int32_t m_length = 0;
    bool m_fits = true;
};

// Copies text into a fixed name field of N characters, cut at N - 1 and always terminated; null gives "".
template <std::size_t N>
void CopyEventName(char (&field)[N], const char* text)
{
    std::size_t i = 0;
    for (; text != nullptr && text[i] != '\0' && i + 1 < N; ++i)
        field[i] = text[i];
    field[i] = '\0';
}
