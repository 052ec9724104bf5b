#pragma once  // Src/libs/Common/AtomicFile.h
#include <cstdint>
#include <span>
#include <string_view>

namespace Common
{
// Replaces the file with the bytes so that readers see either the old file or the complete new one, never a part
// (Win32::WriteFileAtomically, which the platform layers use directly): the bytes go to a temporary file in the
// same folder, are flushed to the disk, and the temporary file is then renamed over the old one. True only after
// all of that succeeded; on failure the old file is untouched, the temporary file removed, and one line logged.
// The folder must exist. Main thread or any one writer per file.
bool WriteFileAtomically(std::string_view path, std::span<const std::uint8_t> bytes);
bool WriteFileAtomically(std::string_view path, std::string_view text);
}
