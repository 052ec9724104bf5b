/*
 * Gives modifiers their default behaviour, their reference count and a map from input layout to
 * the command array that writes their parameters for it. GetOrMakeNestedWriter fills the map,
 * FindNestedWriter reads it, and ShareWriterMap lets one modifier use another's arrays instead of
 * its own.
 */
#include "QelRenderer/Scene/PropertyModifier.h"

#include <cstring>

#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Resources/InputLayoutMap.h"

namespace QelRenderer
{
// A marker that is only compared and must not be dereferenced; address 1 cannot be that of a real
// array.
BufferCommandArray* const ParameterWriteRecord::NO_WRITER = reinterpret_cast<BufferCommandArray*>(std::uintptr_t(1));

namespace
{
BufferCommandArray* ArrayOf(const InputLayoutMapData& entry)
{
    return reinterpret_cast<BufferCommandArray*>(entry.words[0]);
}
}

PropertyModifier::~PropertyModifier()
{
    FreeOwnWriterMap();
}

void PropertyModifier::FreeOwnWriterMap()
{
    if (m_writerMap == nullptr)
        return;
    // The map holds the arrays as plain integers, so they are deleted here before the map goes.
    m_writerMap->ForEach([](InputLayoutMapData& entry) { delete ArrayOf(entry); });
    FreeInputLayoutMap(m_writerMap);
    m_writerMap = nullptr;
}

void PropertyModifier::ShareWriterMap(PropertyModifier& source)
{
    FreeOwnWriterMap();
    // Points straight at the final owner: if B shares A's map and C then shares B's, C refers to
    // A.
    m_mapOwner = source.m_mapOwner != nullptr ? source.m_mapOwner : &source;
}

bool PropertyModifier::WriteParameters(void*, const ParameterTarget&, std::uintptr_t, std::uintptr_t)
{
    return false;
}

bool PropertyModifier::WriteBufferParameters(ParameterWriteRecord& record, std::int32_t bufferIndex)
{
    return WriteParameters(record.context, record.targets[bufferIndex], record.words[0], record.words[1]);
}

// The low 32 bits of the address: stable for the object's life, but different from run to run.
std::uint32_t PropertyModifier::GetParameterKey()
{
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this));
}

bool PropertyModifier::Serialize(Serializer& serializer)
{
    return !serializer.Context().HasFailed();
}

bool PropertyModifier::Accept(PropertyVisitor& visitor)
{
    return visitor.VisitModifier(this);
}

void PropertyModifier::Release()
{
    // Without references nothing happens, so an object still at count 0 is not deleted by a stray
    // Release. Going from 1 to 0 deletes it.
    if (m_refCount.load() <= 0)
        return;
    if (m_refCount.fetch_sub(1) == 1)
        delete this;
}

BufferCommandArray* PropertyModifier::FindNestedWriter(const InputLayout* layout) const
{
    const InputLayoutMap* map = WriterMap();
    if (map == nullptr || layout == nullptr)
        return nullptr;
    const InputLayoutMapData* entry = map->Find(layout->GetId());
    return entry != nullptr ? ArrayOf(*entry) : nullptr;
}

BufferCommandArray* PropertyModifier::GetOrMakeNestedWriter(InputLayout* layout, BufferCommandArray* (*make)())
{
    if (layout == nullptr)
        return nullptr;
    InputLayoutMap*& map = WriterMap();
    if (map == nullptr)
    {
        map = NewInputLayoutMap();
        if (map == nullptr)
            return nullptr;
    }
    InputLayoutMapData* entry = map->FindOrAdd(layout);
    if (entry == nullptr)
        return nullptr;
    // make runs only for an empty slot, so later calls for the layout get the same array.
    if (entry->words[0] == 0)
        entry->words[0] = reinterpret_cast<std::uintptr_t>(make());
    return ArrayOf(*entry);
}

// For "a|b" with a at offset 16, size 16, and b at 32, size 16, the run is offset 16, size 32 and
// contiguous. With b at 48 the size is still 32, but contiguous is false.
PropertyModifier::ParameterRun PropertyModifier::FindParameterRun(const InputLayout& layout, const char* names)
{
    ParameterRun run;
    bool anyAbsent = false;
    bool broken = false;
    bool first = true;
    const char* cursor = names;
    while (true)
    {
        const char* end = std::strchr(cursor, '|');
        const std::size_t length = end != nullptr ? std::size_t(end - cursor) : std::strlen(cursor);
        // Names are cut to 31 characters, which leaves the terminating zero in place.
        char name[32] = {};
        std::memcpy(name, cursor, length < 31 ? length : 31);
        std::uint32_t size = 0;
        const std::uint32_t offset = layout.GetOffset(name, &size, false);
        if (size == 0)
            anyAbsent = true;
        else
        {
            run.allAbsent = false;
            // Only the first name sets the offset. If it is absent, offset keeps its default and
            // contiguous comes out false, so check that before using the offset.
            if (first)
                run.offset = offset;
            else if (offset != run.offset + run.size)
                broken = true;
            run.size += size;
        }
        first = false;
        if (end == nullptr)
            break;
        cursor = end + 1;
    }
    run.contiguous = !anyAbsent && !broken;
    return run;
}
}
