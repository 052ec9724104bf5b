#pragma once  // Src/libs/Common/FixedString.h
#include <cstddef>
#include <span>

// A text in a 1024-byte array. Every copy is bounded to 1024 bytes including the terminator: longer texts are cut.
class FixedString1024
{
public:
    static constexpr std::size_t SIZE = 1024;

    FixedString1024() = default;
    explicit FixedString1024(const char* text) { Assign(text); }

    // Null assigns the empty text.
    void Assign(const char* text);
    // The first position at or after start holding the character, or -1 (also for a start past the end).
    int Find(int start, char character) const;
    int Find(char character) const { return Find(0, character); }
    // Copies positions start up to (not including) end, or to the end of the text when end is -1. Positions
    // beyond the text are clamped; an empty range gives the empty text.
    void SubString(FixedString1024& destination, int start, int end) const;

    const char* CStr() const { return m_text; }
    std::size_t Length() const;

private:
    char m_text[SIZE] = {};
};

// True when the text begins with the prefix; an empty prefix matches every text. Null counts as empty.
bool StringStartsWith(const char* prefix, const char* text);

// The destination becomes the source (up to its terminator, at most 1023 bytes) upper-cased (ASCII).
void UpperCase1024(const char* source, std::span<char, FixedString1024::SIZE> destination);

// The destination becomes first followed by second, cut to 1023 bytes (note the argument order). The destination
// may be one of the inputs.
void JoinStrings1024(std::span<char, FixedString1024::SIZE> destination, const char* second, const char* first);
