#pragma once  // Src/libs/QelRenderer/Scene/BufferCommandArray.h
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace QelRenderer
{
class PropertyModifier;

// One registered parameter write: call writer on the modifier (its address moved by objectAdjust) with the
// block address plus offset, the upload's context word and userWord.
template <typename T>
struct BufferCommand
{
    using Writer = void (T::*)(std::uint8_t* destination, std::uintptr_t context, std::uint32_t userWord);
    Writer writer = nullptr;
    std::int32_t objectAdjust = 0;
    std::uint32_t offset = 0;
    std::uint32_t userWord = 0;
};

// The commands of one parameter layout: four in place, then all of them in a heap array (16-bit count and
// capacity, so at most 65,535). One thread at a time (the render thread, or the registering thread before the
// post that uses them).
template <typename T>
class BufferCommandList
{
public:
    using Command = BufferCommand<T>;
    static constexpr std::int32_t INLINE_COUNT = 4;
    static constexpr std::int32_t HEAP_MODE = 5;

    BufferCommandList() = default;
    BufferCommandList(const BufferCommandList&) = delete;
    BufferCommandList& operator=(const BufferCommandList&) = delete;
    ~BufferCommandList()
    {
        std::free(m_heap);
        m_heap = nullptr;
        m_count = 0;
        m_capacity = 0;
    }

    // False (nothing appended) when the heap array is full or cannot grow.
    bool Push(const Command& command)
    {
        if (m_mode < INLINE_COUNT)
        {
            m_inline[m_mode++] = command;
            return true;
        }
        if (m_mode == INLINE_COUNT)
        {
            if (!Reserve(static_cast<std::uint32_t>(m_count) + INLINE_COUNT))
                return false;
            for (const Command& moved : m_inline)
                m_heap[m_count++] = moved;
            m_mode = HEAP_MODE;
        }
        return Append(command);
    }

    std::int32_t Count() const { return m_mode <= INLINE_COUNT ? m_mode : m_count; }
    const Command& operator[](std::int32_t index) const
    {
        return m_mode <= INLINE_COUNT ? m_inline[index] : m_heap[index];
    }
    std::int32_t GetMode() const { return m_mode; }
    std::uint16_t GetHeapCapacity() const { return m_capacity; }

private:
    bool Append(const Command& command)
    {
        if (m_count == 0xFFFF)
            return false;
        if (static_cast<std::uint32_t>(m_count) + 1 > m_capacity)
        {
            const std::uint32_t grown = m_capacity == 0 ? 16u : (m_capacity < 0x8000 ? m_capacity * 2u : 0xFFFFu);
            if (!Reserve(grown))
                return false;
        }
        m_heap[m_count++] = command;
        return true;
    }

    bool Reserve(std::uint32_t capacity)
    {
        if (capacity <= m_capacity)
            return true;
        if (capacity > 0xFFFF)
            return false;
        auto* grown = static_cast<Command*>(std::calloc(capacity, sizeof(Command)));
        if (grown == nullptr)
            return false;
        for (std::uint16_t i = 0; i < m_count; ++i)
            grown[i] = m_heap[i];
        std::free(m_heap);
        m_heap = grown;
        m_capacity = static_cast<std::uint16_t>(capacity);
        return true;
    }

    Command m_inline[INLINE_COUNT] = {};
    Command* m_heap = nullptr;
    std::uint16_t m_count = 0;
    std::uint16_t m_capacity = 0;
    std::int32_t m_mode = 0;
};

// The nested writer a modifier keeps per parameter layout in its writer map; owned by that map.
class BufferCommandArray
{
public:
    // Runs every command on the block, in order. Always true.
    virtual bool Execute(PropertyModifier* modifier, std::uint8_t* block, std::uintptr_t context) = 0;
    virtual ~BufferCommandArray() = default;
};

template <typename T>
class BufferCommandArrayT : public BufferCommandArray
{
public:
    bool Execute(PropertyModifier* modifier, std::uint8_t* block, std::uintptr_t context) override
    {
        const std::int32_t count = m_list.Count();
        for (std::int32_t i = 0; i < count; ++i)
        {
            const BufferCommand<T>& command = m_list[i];
            T* object = static_cast<T*>(modifier);
            if (command.objectAdjust != 0)
                object = reinterpret_cast<T*>(reinterpret_cast<char*>(object) + command.objectAdjust);
            (object->*command.writer)(block + command.offset, context, command.userWord);
        }
        return true;
    }

    BufferCommandList<T>& GetList() { return m_list; }

private:
    BufferCommandList<T> m_list;
};
}
