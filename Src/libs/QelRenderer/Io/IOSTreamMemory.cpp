// Src/libs/QelRenderer/Io/IOSTreamMemory.cpp
#include "QelRenderer/Io/IOSTreamMemory.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "Platform/Win32/DebugOutput.h"
#include "QelRenderer/Io/IOSTreamDiskNoPackage.h"

namespace QelRenderer
{
namespace
{
constexpr long long MAX_FILE_SIZE = 0x7FFFFFFFLL;
}

IOSTreamMemory::~IOSTreamMemory()
{
    Close();
}

bool IOSTreamMemory::OpenRead(const char* path)
{
    Close();
    m_reading = true;
    m_writing = false;
    std::FILE* file = IOSTreamDiskNoPackage::OpenNormalised(path, "rb");
    if (file == nullptr)
        return false;
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long long length = ok ? static_cast<long long>(ftello(file)) : -1;
    if (length >= MAX_FILE_SIZE)
        Win32::OutputDebugFormat("IOSTreamMemory: %s holds %lld bytes, more than a stream can hold\n", path, length);
    ok = ok && length >= 0 && length < MAX_FILE_SIZE && std::fseek(file, 0, SEEK_SET) == 0;
    std::uint8_t chunk[PAGE_SIZE];
    while (ok)
    {
        const std::size_t got = std::fread(chunk, 1, sizeof(chunk), file);
        // Room for one more page is checked after each append, so the next chunk cannot overflow
        // the 32-bit m_size even if the file grows while it is read.
        ok = Append(chunk, static_cast<std::int32_t>(got)) && m_size <= MAX_FILE_SIZE - PAGE_SIZE;
        if (got < sizeof(chunk))
        {
            // A short chunk ends the loop and counts as success only at the end of the file, not
            // after a read error. 5000 bytes arrive as 4096 and 904; exactly 4096 bytes need a
            // second fread that returns 0.
            ok = ok && std::feof(file) != 0;
            break;
        }
    }
    std::fclose(file);
    if (!ok)
    {
        Close();
        return false;
    }
    Rewind();
    return true;
}

bool IOSTreamMemory::OpenWrite(const char*)
{
    Close();
    m_reading = false;
    m_writing = true;
    return true;
}

bool IOSTreamMemory::Close()
{
    for (Page* page = m_firstPage; page != nullptr;)
    {
        Page* next = page->next;
        delete page;
        page = next;
    }
    m_firstPage = nullptr;
    m_currentPage = nullptr;
    m_offset = 0;
    m_size = 0;
    m_fill = 0;
    m_position = 0;
    return true;
}

bool IOSTreamMemory::Rewind()
{
    m_currentPage = m_firstPage;
    m_offset = 0;
    m_position = 0;
    return true;
}

// In a content of 5000 bytes, 200 bytes from position 4000 take 96 from the first page and 104
// from the second, leaving m_offset at 104 and m_position at 4200.
std::int32_t IOSTreamMemory::Walk(std::uint8_t* destination, std::int32_t count)
{
    std::int32_t passed = 0;
    while (passed < count && m_currentPage != nullptr)
    {
        // Append adds a page only when the one before is full, so only the last page needs m_fill.
        const std::int32_t readable = m_currentPage->next != nullptr ? PAGE_SIZE : m_fill;
        const std::int32_t piece = std::min(count - passed, readable - m_offset);
        if (destination != nullptr && piece > 0)
            std::memcpy(destination + passed, m_currentPage->data + m_offset, static_cast<std::size_t>(piece));
        passed += std::max(piece, 0);
        m_offset += std::max(piece, 0);
        m_position += std::max(piece, 0);
        if (m_offset < readable)
            break;
        // The cursor stays on the last page with m_offset at m_fill, so later calls pass 0 bytes.
        if (m_currentPage->next == nullptr)
            break;  // the end of the content
        m_currentPage = m_currentPage->next;
        m_offset = 0;
    }
    return passed;
}

std::int32_t IOSTreamMemory::Read(void* buffer, std::int32_t count)
{
    if (!m_reading || buffer == nullptr || count <= 0)
        return 0;
    return Walk(static_cast<std::uint8_t*>(buffer), count);
}

bool IOSTreamMemory::Skip(std::int32_t count)
{
    if (!m_reading || count < 0)
        return false;
    // A skip past the end returns false, but the position has by then moved to the end.
    return Walk(nullptr, count) == count;
}

std::int32_t IOSTreamMemory::Write(const void* buffer, std::int32_t count)
{
    if (!m_writing || count < 0 || (buffer == nullptr && count > 0))
        return 0;
    // Only the totals grow here; no page is made and the bytes are not looked at.
    if (m_counting)
    {
        m_size += count;
        m_position += count;
        return count;
    }
    return Append(static_cast<const std::uint8_t*>(buffer), count) ? count : 0;
}

bool IOSTreamMemory::Append(const std::uint8_t* bytes, std::int32_t count)
{
    std::int32_t done = 0;
    while (done < count)
    {
        // A new page waits until there is a byte for it, so content that ends on a page boundary
        // has no empty page behind it. When memory runs out, pieces already copied stay and are
        // counted in m_size.
        if (m_currentPage == nullptr || m_offset == PAGE_SIZE)
        {
            Page* page = new (std::nothrow) Page;
            if (page == nullptr)
                return false;
            page->next = nullptr;
            if (m_currentPage == nullptr)
                m_firstPage = page;
            else
                m_currentPage->next = page;
            m_currentPage = page;
            m_offset = 0;
        }
        const std::int32_t piece = std::min(count - done, PAGE_SIZE - m_offset);
        std::memcpy(m_currentPage->data + m_offset, bytes + done, static_cast<std::size_t>(piece));
        done += piece;
        m_offset += piece;
        // This zero is not counted in m_size or m_fill, and the next piece overwrites it; a page
        // filled to 4096 bytes gets none.
        if (m_offset < PAGE_SIZE)
            m_currentPage->data[m_offset] = 0;  // a terminator behind the data, for readers of texts
        m_size += piece;
        m_position += piece;
        m_fill = m_offset;
    }
    return true;
}

std::int32_t IOSTreamMemory::GetPageCount() const
{
    std::int32_t count = 0;
    for (const Page* page = m_firstPage; page != nullptr; page = page->next)
        ++count;
    return count;
}
}
