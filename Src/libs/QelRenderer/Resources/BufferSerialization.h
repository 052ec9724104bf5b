#pragma once  // Src/libs/QelRenderer/Resources/BufferSerialization.h
#include <cstdint>
#include <new>

#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"

namespace QelRenderer
{
struct BufferUpdate;

// The 32 name bytes as one block, then the word, the format code and the array count as 4-byte values.
void SerializeElement(Serializer& handle, InputElementDesc& element);
// recordCount records of the layout, component by component so that byte swapping acts on each (an element of
// array count 0 counts as one item); a format without a component size fails the context. Flushes at the end.
void SerializeData(Serializer& handle, InputLayout& layout, std::uint8_t* data, std::uint32_t recordCount);
// A buffer's payload: raw bytes unless the file is byte-swapped and the buffer is not raw data, else record by
// record (a size that is not a whole number of records fails the context).
void SerializeBufferData(Serializer& handle, BufferUpdate& update);
// The body of a referenced layout: its element count, then its elements as a referenced array, flushed at once.
void SerializeLayoutBody(Serializer& handle, InputLayout& layout);
// The body of a referenced buffer: usage, layout, byte size, width, height, depth word, dynamic, then (unless
// the usage has 0x1000 or the stream only counts) its data: read back from the device through the context's
// poster when writing, posted ready through it when reading.
void SerializeBufferBody(Serializer& handle, BufferReference& buffer);

template <>
struct SerializeTraits<InputElementDesc>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = InputElementDesc::IMAGE_SIZE;
    // The layout copies what it reads; the array itself goes with the context.
    static constexpr bool CONTEXT_OWNED = true;
    static InputElementDesc* New(std::uint32_t count, bool) { return new (std::nothrow) InputElementDesc[count](); }
    static void Delete(InputElementDesc* object, bool) { delete[] object; }
    static void Body(Serializer& handle, InputElementDesc& object) { SerializeElement(handle, object); }
    static InputElementDesc* Finish(SerializerContext&, InputElementDesc* object) { return object; }
};

// Layouts read back are the registry's shared ones.
template <>
struct SerializeTraits<InputLayout>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = 12;  // its count and the id of its elements
    static constexpr bool CONTEXT_OWNED = false;
    static InputLayout* New(std::uint32_t, bool);
    static void Delete(InputLayout* object, bool);
    static void Body(Serializer& handle, InputLayout& object) { SerializeLayoutBody(handle, object); }
    static InputLayout* Finish(SerializerContext&, InputLayout* object);
};

// Buffers read come from the process-wide buffer pool.
template <>
struct SerializeTraits<BufferReference>
{
    static constexpr std::uint32_t MIN_STREAM_BYTES = 34;
    static constexpr bool CONTEXT_OWNED = false;
    static BufferReference* New(std::uint32_t, bool) { return AllocBufferReference(0, nullptr, 0); }
    static void Delete(BufferReference* object, bool) { FreeBufferReference(object); }
    static void Body(Serializer& handle, BufferReference& object) { SerializeBufferBody(handle, object); }
    static BufferReference* Finish(SerializerContext&, BufferReference* object) { return object; }
};
}
