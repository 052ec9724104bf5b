// Src/libs/QelRenderer/Io/IOSTreamDiskNoPackage.cpp
#include "QelRenderer/Io/IOSTreamDiskNoPackage.h"

#include <cstring>
#include <new>

#include "Common/Path.h"
#include "Platform/Win32/Files.h"

namespace QelRenderer
{
IOSTreamDiskNoPackage::~IOSTreamDiskNoPackage()
{
    Close();
}

// The buffer has one character more than PATH_LENGTH, for the terminator. The caller owns the
// returned FILE and must fclose it, as Close and IOSTreamMemory::OpenRead do.
std::FILE* IOSTreamDiskNoPackage::OpenNormalised(const char* path, const char* mode)
{
    if (path == nullptr)
        return nullptr;
    char normalised[PATH_LENGTH + 1];
    ToWindowsPath(normalised, PATH_LENGTH, path);
    return Win32::FileOpen(normalised, mode);
}

bool IOSTreamDiskNoPackage::Open(const char* path, const char* mode, bool reading)
{
    // The old file and both flags go first, so after a failed open the stream is neither reading
    // nor writing, and Read and Write return 0.
    Close();
    m_reading = false;
    m_writing = false;
    m_file = OpenNormalised(path, mode);
    if (m_file == nullptr)
        return false;
    m_reading = reading;
    m_writing = !reading;
    m_position = 0;
    m_pendingSkip = 0;
    return true;
}

bool IOSTreamDiskNoPackage::OpenRead(const char* path)
{
    return Open(path, "rb", true);
}

bool IOSTreamDiskNoPackage::OpenWrite(const char* path)
{
    return Open(path, "wb", false);
}

bool IOSTreamDiskNoPackage::Close()
{
    if (m_file != nullptr)
    {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_block.reset();
    return true;
}

bool IOSTreamDiskNoPackage::Rewind()
{
    // Replaces a skip still waiting instead of adding to it, since m_position counts only seeks
    // already applied: at position 128 with 64 pending, the pending skip becomes -128.
    m_pendingSkip = -m_position;
    return true;
}

std::int32_t IOSTreamDiskNoPackage::Read(void* buffer, std::int32_t count)
{
    if (!m_reading || m_file == nullptr || count < 0)
        return 0;
    if (m_pendingSkip != 0)
    {
        if (std::fseek(m_file, m_pendingSkip, SEEK_CUR) != 0)
            return 0;
        m_position += m_pendingSkip;
        m_pendingSkip = 0;
    }
    // One element of count bytes makes the result all or nothing: a short read gives 0 although
    // the file has moved, hence the ftell below. A count of 0 also gives 0.
    if (std::fread(buffer, static_cast<std::size_t>(count), 1, m_file) == 1)
    {
        m_position += count;
        return 1;
    }
    m_position = static_cast<std::int32_t>(std::ftell(m_file));
    return 0;
}

std::int32_t IOSTreamDiskNoPackage::Write(const void* buffer, std::int32_t count)
{
    if (!m_writing || m_file == nullptr || count < 0)
        return 0;
    const std::int32_t written = std::fwrite(buffer, static_cast<std::size_t>(count), 1, m_file) == 1 ? 1 : 0;
    m_position += count;
    return written;
}

bool IOSTreamDiskNoPackage::Skip(std::int32_t count)
{
    m_pendingSkip += count;
    return true;
}

std::int32_t IOSTreamDiskNoPackage::GetSize()
{
    if (!m_reading || m_file == nullptr)
        return -1;
    // The end is found by seeking there and back to the same offset, so a pending skip, being
    // relative, still lands right.
    const long here = std::ftell(m_file);
    if (here < 0 || std::fseek(m_file, 0, SEEK_END) != 0)
        return 0;
    const long size = std::ftell(m_file);
    if (std::fseek(m_file, here, SEEK_SET) != 0 || size < 0)
        return 0;
    return static_cast<std::int32_t>(size);
}

bool IOSTreamDiskNoPackage::ReadBlock(void* buffer, std::int32_t count)
{
    const bool held = m_blockLength != 0;
    if (!held && count > 0)
    {
        m_block.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(count)]);
        if (m_block != nullptr && Read(m_block.get(), count) != 0)
            m_blockLength = count;
        else
            m_block.reset();
    }
    if (m_block == nullptr || count != m_blockLength)
        return false;
    std::memcpy(buffer, m_block.get(), static_cast<std::size_t>(count));
    // Served from memory, the call must still move the stream: after a 128-byte block and Rewind
    // the pending skip is -128, a second ReadBlock brings it to 0, and the next Read starts at
    // byte 128.
    if (held)
        m_pendingSkip += count;
    return true;
}

void IOSTreamDiskNoPackage::FreeBlock()
{
    m_block.reset();
}
}
