#pragma once  // Src/Platform/Win32/AtomicFile.h
#include <cstdint>
#include <span>
#include <string_view>

namespace Win32
{
// Replaces the file with the bytes so that readers see either the old file or the complete new one, never a part:
// the bytes go to a temporary file in the same folder, are flushed to the disk, and the temporary file is then
// renamed over the old one. The path goes through ResolvePath. True only after all of that succeeded; on failure
// the old file is untouched, the temporary file removed, and one line goes to the debugger output. The folder must
// exist. Any one writer per file.
bool WriteFileAtomically(std::string_view path, std::span<const std::uint8_t> bytes);

// Test hook for the crash tests: when set, every write calls it after half the bytes went to the temporary file
// and again after the temporary file is complete, just before the rename. None by default. Not thread-safe: set it
// before writes start.
enum class AtomicWriteStage
{
    HalfWritten,
    BeforeRename,
};
void SetAtomicWriteHook(void (*hook)(AtomicWriteStage stage));
bool WriteFileAtomically(std::string_view path, std::string_view text);
}
