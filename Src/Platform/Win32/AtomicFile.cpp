/*
 * Replaces a file by way of a temporary beside it: the bytes are written, flushed to the disk and
 * closed before a rename puts them in place, so an earlier failure leaves the old file as it was.
 * The text overload views its characters as bytes and takes the same path. An installed hook
 * splits the write in two and is called between the steps.
 */
#include "Platform/Win32/AtomicFile.h"

#include "Platform/Win32/DebugOutput.h"
#include "Platform/Win32/Files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace Win32
{
namespace
{
void (*g_writeHook)(AtomicWriteStage) = nullptr;
}

void SetAtomicWriteHook(void (*hook)(AtomicWriteStage stage))
{
    g_writeHook = hook;
}

bool WriteFileAtomically(std::string_view path, std::span<const std::uint8_t> bytes)
{
    const std::string target = ResolvePath(path);
    const std::string temporary = target + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr)
    {
        OutputDebugFormat("Cannot write %s: %s\n", target.c_str(), std::strerror(errno));
        return false;
    }
    // With a hook, 5 bytes go out as 2 and then 3; without one, half is the whole 5 and the second
    // write is skipped.
    const std::size_t half = g_writeHook != nullptr ? bytes.size() / 2 : bytes.size();
    bool written = half == 0 || std::fwrite(bytes.data(), 1, half, file) == half;
    if (g_writeHook != nullptr)
    {
        std::fflush(file);
        g_writeHook(AtomicWriteStage::HalfWritten);
        const std::size_t rest = bytes.size() - half;
        written = (rest == 0 || std::fwrite(bytes.data() + half, 1, rest, file) == rest) && written;
    }
    // The call stands left of && so that it runs even after an earlier failure; written stays
    // false once a step has failed.
    written = std::fflush(file) == 0 && written;
    written = ::fsync(::fileno(file)) == 0 && written;
    const int error = errno;
    written = std::fclose(file) == 0 && written;
    if (!written)
    {
        OutputDebugFormat("Cannot write %s: %s\n", target.c_str(), std::strerror(error));
        std::remove(temporary.c_str());
        return false;
    }
    if (g_writeHook != nullptr)
        g_writeHook(AtomicWriteStage::BeforeRename);
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
    {
        OutputDebugFormat("Cannot replace %s: %s\n", target.c_str(), std::strerror(errno));
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

bool WriteFileAtomically(std::string_view path, std::string_view text)
{
    return WriteFileAtomically(
        path, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}
}
