/*
 * Serves the bytes of a sound from a disk file or from a memory block behind one interface. Read
 * moves the position and ReadFromEnd leaves it where it was, so a reader can search the tail for
 * the length while it is decoding. A stream without a file or data answers reads with 0 bytes.
 * Delete matches how each kind is made: file streams go back to the library allocator, memory
 * streams to a shared pool under its lock.
 */
#include "QelSound/StreamFile.h"

#include "Common/DebugOutput.h"
#include "Platform/Win32/Files.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <limits>

namespace QelSound
{
void CStreamFile::PrepareBuffer(std::uint32_t)
{
}

CSoundReader* CStreamFile::CreateReader()
{
    return nullptr;
}

CStreamFileQelSound::~CStreamFileQelSound()
{
    Close();
}

// The object frees itself, and its destructor closes the file; the pointer must not be used
// afterwards.
void CStreamFileQelSound::Delete()
{
    Mem::Delete(this, {__FILE__, "QelSound::CStreamFile::Delete", __LINE__});
}

// Drops any file opened before, then ends either open at position 0 or closed with m_file null.
bool CStreamFileQelSound::Open(const char* name)
{
    Close();
    if (name == nullptr)
        return false;
    m_file = Mem::New<std::ifstream>({__FILE__, "QelSound::CStreamFileQelSound::Open", __LINE__});
    if (m_file == nullptr)
        return false;
    m_file->open(Win32::ResolvePath(name), std::ios::in | std::ios::binary);
    if (!m_file->is_open() || !*m_file)
    {
        Close();
        return false;
    }
    m_file->seekg(0, std::ios::end);
    const std::streamoff size = m_file->tellg();
    m_file->seekg(0, std::ios::beg);
    // A failed tellg gives -1, and sizes and positions are 32-bit throughout the library, so
    // 4,294,967,295 bytes is the most that is taken.
    if (size < 0 || static_cast<unsigned long long>(size) > std::numeric_limits<std::uint32_t>::max())
    {
        Common::DebugPrint("QelSound: %s: cannot take a file of %lld bytes\n", name, static_cast<long long>(size));
        Close();
        return false;
    }
    return true;
}

bool CStreamFileQelSound::Close()
{
    if (m_file != nullptr)
    {
        m_file->close();
        Mem::Delete(m_file, {__FILE__, "QelSound::CStreamFileQelSound::Close", __LINE__});
        m_file = nullptr;
    }
    return true;
}

std::uint32_t CStreamFileQelSound::Read(void* buffer, std::uint32_t size)
{
    if (m_file == nullptr || size == 0)
        return 0;
    m_file->read(static_cast<char*>(buffer), size);
    const std::streamsize count = m_file->gcount();
    m_file->clear();  // a short read at the end sets the fail bits; the next seek must still work
    return static_cast<std::uint32_t>(count);
}

// For 16,384 bytes of a 100,000-byte file it seeks to 83,616, reads, and puts the old position
// back. Read clears the stream's error bits, without which the seek back would fail.
std::uint32_t CStreamFileQelSound::ReadFromEnd(void* buffer, std::uint32_t size)
{
    if (m_file == nullptr)
        return 0;
    const std::uint32_t fileSize = GetSize();
    const std::uint32_t count = std::min(size, fileSize);
    const std::streampos position = m_file->tellg();
    m_file->seekg(static_cast<std::streamoff>(fileSize - count), std::ios::beg);
    const std::uint32_t got = Read(buffer, count);
    m_file->seekg(position);
    return got;
}

void CStreamFileQelSound::Restart()
{
    Rewind();
}

// Measures by seeking to the end and back on each call, so the read position is kept.
std::uint32_t CStreamFileQelSound::GetSize()
{
    if (m_file == nullptr)
        return 0;
    const std::streampos position = m_file->tellg();
    m_file->seekg(0, std::ios::end);
    const std::streamoff size = m_file->tellg();
    m_file->seekg(position);
    return size > 0 ? static_cast<std::uint32_t>(size) : 0;
}

bool CStreamFileQelSound::Rewind()
{
    if (m_file == nullptr)
        return false;
    m_file->clear();
    m_file->seekg(0, std::ios::beg);
    return true;
}

void CStreamFileMemory::Delete()
{
    MT::CScopeLock lock(GetPoolLock());
    GetMemoryStreamPool().GiveBack(this);
}

// Drops the block given to the constructor, so reads after this return 0.
bool CStreamFileMemory::Open(const char*)
{
    Close();
    return true;
}

// Only forgets the block, which belongs to someone else. Size and position go to zero together, as
// Read needs.
bool CStreamFileMemory::Close()
{
    m_data = nullptr;
    m_size = 0;
    m_position = 0;
    return true;
}

std::uint32_t CStreamFileMemory::Read(void* buffer, std::uint32_t size)
{
    // The position never passes the size, so this unsigned subtraction cannot wrap; at the end it
    // gives 0 and the copy is skipped.
    const std::uint32_t count = std::min(size, m_size - m_position);
    if (count > 0)
        std::memcpy(buffer, m_data + m_position, count);
    m_position += count;
    return count;
}

std::uint32_t CStreamFileMemory::ReadFromEnd(void* buffer, std::uint32_t size)
{
    const std::uint32_t count = std::min(size, m_size);
    if (count > 0)
        std::memcpy(buffer, m_data + (m_size - count), count);
    return count;
}

bool CStreamFileMemory::Rewind()
{
    m_position = 0;
    return true;
}

// The pool is built at the first call and shared by all callers.
Pool::TObjectPool<CStreamFileMemory>& GetMemoryStreamPool()
{
    static Pool::TObjectPool<CStreamFileMemory> pool;
    return pool;
}
}
