#pragma once  // Src/libs/QelRenderer/Io/IOSTreamMemory.h
#include "QelRenderer/Io/IOSTreamBase.h"

namespace QelRenderer
{
// A whole file, or what was written, held in a chain of 4096-byte pages; every cooked asset is read into one
// before it is deserialized. Sizes are 32-bit, so files of 2 GiB or more are refused. One thread at a time.
class IOSTreamMemory : public IOSTreamBase
{
public:
    static constexpr std::int32_t PAGE_SIZE = 4096;

    // counting: Write only counts bytes and keeps none.
    explicit IOSTreamMemory(bool counting = false) : m_counting(counting) {}
    ~IOSTreamMemory() override;

    // Reads the whole file into pages and rewinds. False (content released) when it cannot be opened, is 2 GiB
    // or more, or reading stops before its end.
    bool OpenRead(const char* path) override;
    // Starts an empty content in memory; the path is not used. Always true.
    bool OpenWrite(const char* path) override;
    // Frees every page; the flags stay.
    bool Close() override;
    bool Rewind() override;
    bool IsReading() const override { return m_reading; }
    // Bytes copied: up to count, fewer at the end; 0 unless reading.
    std::int32_t Read(void* buffer, std::int32_t count) override;
    // count when writing, else 0.
    std::int32_t Write(const void* buffer, std::int32_t count) override;
    // False unless reading; true when the whole count was passed.
    bool Skip(std::int32_t count) override;
    bool IsCounting() const override { return m_counting; }
    std::int32_t GetSize() override { return m_size; }
    std::uint64_t GetPosition() const override { return static_cast<std::uint64_t>(m_position); }

    std::int32_t GetPageCount() const;
    // Bytes used in the last page; 0 without pages.
    std::int32_t GetLastPageFill() const { return m_fill; }

private:
    struct Page
    {
        std::uint8_t data[PAGE_SIZE];
        Page* next;
    };

    // The page walk of Read and Skip; copies when destination is not null. Returns the bytes passed.
    std::int32_t Walk(std::uint8_t* destination, std::int32_t count);
    // Appends at the current page and offset, adding pages as they fill.
    bool Append(const std::uint8_t* bytes, std::int32_t count);

    Page* m_firstPage = nullptr;
    Page* m_currentPage = nullptr;
    std::int32_t m_offset = 0;
    std::int32_t m_size = 0;
    std::int32_t m_fill = 0;
    std::int32_t m_position = 0;
    bool m_reading = false;
    bool m_writing = false;
    bool m_counting;
};
}
