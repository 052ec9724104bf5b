#pragma once  // Src/libs/Common/Path.h
#include <cstddef>
#include <cstdint>

namespace Common
{
// A path in the three forms the file calls want: UTF-8, its parent folder, and UTF-16.
struct PathBuffer
{
    static constexpr std::size_t SIZE = 2048;

    char path[SIZE] = {};
    char parent[SIZE] = {};
    char16_t wide[SIZE] = {};

    // Copies the text (cut to 2047 bytes) and refreshes the other two forms.
    void Set(const char* text);
    // Recomputes the parent (the text before the last "/", empty when there is none) and the UTF-16 form (cut at
    // 2047 characters, always terminated).
    void Refresh();
};

// Creates the folder and every missing folder above it, outermost first. True only when this call created the
// folder; false when it existed already or could not be made (silently: callers that care look at the folder).
// Backslashes count as separators; trailing separators are ignored.
bool CreateDirectoryRecursive(const PathBuffer& path);
}

// Replaces every backslash of the text by "/" in place; returns the text's length.
std::size_t NormalizeSlashes(char* text);

// Copies at most count characters of the source, turning "/" and "\" into "\" and each run of separators into a
// single one. The destination is terminated and must hold count + 1 characters. Always true.
bool ToWindowsPath(char* destination, std::size_t count, const char* source);

// Crc32Buffer of the whole file, or 0xFFFFFFFF when it cannot be opened or fully read (one log line).
std::uint32_t ReadFileChecksum(const char* fileName);
