/*
 * Moves layouts, buffers and their bytes through a SerializerContext, with the same calls for
 * reading and writing, so the order of the calls is the stream format. A buffer body passes its
 * fields and its layout first, then takes a BufferUpdate from the context's poster and sends the
 * bytes through SerializeBufferData. A layout that is read is rebuilt from its element array and
 * then exchanged for the registry's in Finish. Failures are recorded on the context, not returned,
 * and later steps test for them.
 */
#include "QelRenderer/Resources/BufferSerialization.h"

#include <vector>

#include "QelRenderer/Resources/BufferPoster.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/LayoutRegistry.h"

namespace QelRenderer
{
void SerializeElement(Serializer& handle, InputElementDesc& element)
{
    SerializerContext& context = handle.Context();
    context.Transfer(element.name, InputElementDesc::NAME_SIZE);
    if (context.IsReading())
        element.name[InputElementDesc::NAME_SIZE - 1] = 0;  // the name stays a text whatever the file holds
    SerializeUInt32(handle, &element.word);
    SerializeInt32(context, &element.format);
    SerializeUInt32(handle, &element.arrayCount);
}

void SerializeData(Serializer& handle, InputLayout& layout, std::uint8_t* data, std::uint32_t recordCount)
{
    SerializerContext& context = handle.Context();
    // The failure test runs once per record, so a stream that fails inside a record still walks to
    // the end of that record.
    for (std::uint32_t record = 0; record < recordCount && !context.HasFailed(); ++record)
    {
        for (std::uint32_t e = 0; e < layout.GetElementCount(); ++e)
        {
            const InputElementDesc& element = layout.GetElement(e);
            const std::uint32_t componentBits = GetFormatComponentBits(element.format);
            const std::uint32_t bits = GetFormatBitsPerElement(element.format);
            // The zero test must come first, since the remainder would otherwise divide by zero.
            if (componentBits == 0 || bits % componentBits != 0)
            {
                context.Fail("buffer data of a format without a component size");
                return;
            }
            const std::uint64_t items = element.arrayCount == 0 ? 1 : element.arrayCount;
            // A 96-bit format of 32-bit components gives 3 per item; with an array count of 2 that
            // makes 6 components, or 24 bytes.
            const std::uint64_t components = items * (bits / componentBits);
            for (std::uint64_t c = 0; c < components; ++c)
            {
                switch (componentBits)
                {
                case 8: SerializeByte(context, data); break;
                case 16: SerializeInt16(context, reinterpret_cast<std::int16_t*>(data)); break;
                case 32: SerializeInt32(context, reinterpret_cast<std::int32_t*>(data)); break;
                default: SerializeInt64(context, reinterpret_cast<std::int64_t*>(data)); break;
                }
                // The position moves by component sizes alone, so elements are taken as packed in
                // layout order with no gaps.
                data += componentBits / 8;
            }
        }
    }
    context.FlushPendingObjects();
}

void SerializeBufferData(Serializer& handle, BufferUpdate& update)
{
    SerializerContext& context = handle.Context();
    BufferReference* buffer = update.buffer;
    if (context.GetByteSwap() == 0 || (buffer->m_usage & BufferReference::USAGE_RAW_DATA) != 0 ||
        buffer->m_layout == nullptr)
    {
        context.Transfer(update.data, static_cast<std::uint32_t>(update.size));
        return;
    }
    const std::uint32_t stride = buffer->GetStride();
    // With a stride of 24, 96 bytes pass as 4 records and 100 bytes fail. A stride of 0 is caught
    // before the remainder is computed.
    if (stride == 0 || static_cast<std::uint32_t>(update.size) % stride != 0)
    {
        context.Fail("buffer data that is not a whole number of records");
        return;
    }
    SerializeData(handle, *buffer->m_layout, update.data, static_cast<std::uint32_t>(update.size) / stride);
}

void SerializeLayoutBody(Serializer& handle, InputLayout& layout)
{
    SerializerContext& context = handle.Context();
    std::uint32_t count = layout.GetElementCount();
    SerializeUInt32(handle, &count);
    InputElementDesc* elements = nullptr;
    // When writing, the array is the layout's own; the cast is needed because one mutable pointer
    // serves both directions.
    if (!context.IsReading() && count != 0)
        elements = const_cast<InputElementDesc*>(&layout.GetElement(0));
    // The count comes from the stream, so it is checked before an array of that length is made.
    // The product is formed in 64 bits so that a huge count cannot wrap to a small size.
    if (context.IsReading() &&
        !context.CheckRemaining(std::uint64_t(count) * InputElementDesc::IMAGE_SIZE + 8, "a layout's elements"))
        count = 0;
    {
        // The inner scope ends this handle before the elements are used below.
        Serializer elementHandle(context);
        SerializeReference(context, &elements, true, count);
    }
    // A counting or failed pass leaves the layout as it was.
    if (context.IsReading() && !context.IsCountingOnly() && !context.HasFailed())
        layout = InputLayout(elements, elements != nullptr ? count : 0);
}

InputLayout* SerializeTraits<InputLayout>::New(std::uint32_t, bool)
{
    return CreateLayout(nullptr, 0, InputLayout::UNKNOWN_SIZE, true);
}

void SerializeTraits<InputLayout>::Delete(InputLayout* object, bool)
{
    ReleaseLayout(object);
}

// The result may be another object than the one read, so the caller must go on with the returned
// pointer.
InputLayout* SerializeTraits<InputLayout>::Finish(SerializerContext&, InputLayout* object)
{
    InputLayout* shared = RegisterReadLayout(object);
    if (shared != nullptr)
        shared->ClearSizeCache();
    return shared;
}

void SerializeBufferBody(Serializer& handle, BufferReference& buffer)
{
    SerializerContext& context = handle.Context();
    SerializeUInt32(handle, &buffer.m_usage);
    {
        // The layout has to be in place before the data, because SerializeBufferData takes the
        // stride and element formats from it.
        Serializer layoutHandle(context);
        SerializeReference(context, &buffer.m_layout);
    }
    SerializeUInt32(handle, &buffer.m_byteSize);
    SerializeUInt32(handle, &buffer.m_width);
    SerializeUInt32(handle, &buffer.m_height);
    SerializeInt16(context, reinterpret_cast<std::int16_t*>(&buffer.m_words[0]));
    SerializeInt32(context, &buffer.m_dynamic);
    if ((buffer.m_usage & BufferReference::USAGE_NO_STORED_DATA) == BufferReference::USAGE_NO_STORED_DATA ||
        context.IsCountingOnly() || context.HasFailed())
        return;
    BufferPoster* poster = context.GetPoster();
    if (poster == nullptr)
    {
        context.Fail("buffer data without a device to take or give them");
        return;
    }
    // NewBufferUpdate takes a signed 32-bit size, so anything above 0x7FFFFFFF would turn
    // negative.
    if (buffer.m_byteSize > 0x7FFFFFFFu ||
        !context.CheckRemaining(buffer.m_byteSize, "a buffer's data"))
    {
        context.Fail("a buffer larger than the stream");
        return;
    }
    // NewBufferUpdate reads a size of 0 as the whole buffer, and there are no bytes to move
    // anyway.
    if (buffer.m_byteSize == 0)
        return;
    BufferUpdate* update = poster->NewBufferUpdate(&buffer, static_cast<std::int32_t>(buffer.m_byteSize), 0, 0, 0);
    if (update == nullptr)
    {
        context.Fail("no memory for a buffer's data");
        return;
    }
    if (!context.IsReading() && !poster->RetrieveDeviceData(update))
        context.Fail("a buffer's device content could not be read back");
    SerializeBufferData(handle, *update);
    // Posting hands the record to the receiver, which frees it; after writing or a failure it is
    // still owned here and must be freed.
    if (context.IsReading() && !context.HasFailed())
        poster->PostUpdateBuffer(update, true, nullptr);
    else
        FreeBufferUpdate(update);
}
}
