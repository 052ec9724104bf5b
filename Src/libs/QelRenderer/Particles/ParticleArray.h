#pragma once  // Src/libs/QelRenderer/Particles/ParticleArray.h
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "QelRenderer/Io/Serializer.h"

namespace QelRenderer
{
// How one element of a particle array is transferred, and the least number of stream bytes it takes (which bounds a
// count read from a file before anything is allocated). Specialised for every element type of the particle files.
template <typename T>
struct ParticleElementIo;

// A growable array of a particle effect. Arrays read from one file under the same identifier share one storage,
// which lives as long as its last holder. Copies get storage of their own. One thread at a time.
template <typename T>
class ParticleArray
{
public:
    ParticleArray() = default;
    ParticleArray(const ParticleArray& other) { *this = other; }
    ParticleArray& operator=(const ParticleArray& other)
    {
        if (this != &other)
            m_storage = other.m_storage != nullptr && !other.m_storage->empty()
                            ? std::make_shared<std::vector<T>>(*other.m_storage)
                            : nullptr;
        return *this;
    }
    ParticleArray(ParticleArray&&) noexcept = default;
    ParticleArray& operator=(ParticleArray&&) noexcept = default;

    std::uint32_t Count() const { return m_storage != nullptr ? static_cast<std::uint32_t>(m_storage->size()) : 0u; }
    std::uint32_t Capacity() const
    {
        return m_storage != nullptr ? static_cast<std::uint32_t>(m_storage->capacity()) : 0u;
    }
    bool IsEmpty() const { return Count() == 0; }
    // [Limit: index < Count()]
    T& operator[](std::uint32_t index) { return (*m_storage)[index]; }
    const T& operator[](std::uint32_t index) const { return (*m_storage)[index]; }
    // A storage shared with another array is copied first, so the other keeps its elements.
    void Append(const T& value)
    {
        if (m_storage == nullptr)
            m_storage = std::make_shared<std::vector<T>>();
        else if (m_storage.use_count() > 1)
            m_storage = std::make_shared<std::vector<T>>(*m_storage);
        m_storage->push_back(value);
    }
    void Clear() { m_storage.reset(); }
    bool SharesStorageWith(const ParticleArray& other) const
    {
        return m_storage != nullptr && m_storage == other.m_storage;
    }

    // Count (int32), identifier (8 bytes; 0 for an empty array) and, on the identifier's first occurrence in the
    // stream, the elements, transferred at once (both numbers also when the stream only counts). Writing or
    // counting first trims the storage to its count; one that holds exactly its count is kept, so arrays read as
    // shared are written as shared. Reading a known identifier shares the storage read for it (one of another
    // element type or count fails the stream). False when the stream has failed.
    bool Serialize(Serializer& handle);

private:
    class Node;
    using Storage = std::shared_ptr<std::vector<T>>;

    void Trim()
    {
        if (m_storage == nullptr || m_storage->capacity() == m_storage->size())
            return;
        if (m_storage->empty())
        {
            m_storage.reset();
            return;
        }
        auto exact = std::make_shared<std::vector<T>>();
        exact->reserve(m_storage->size());
        exact->assign(m_storage->begin(), m_storage->end());
        m_storage = std::move(exact);
    }

    Storage m_storage;
};

// The pending object of one array transfer. It keeps a reference on the storage it read, so that a later array of
// the same identifier finds it, and drops it with the serializer context.
template <typename T>
class ParticleArray<T>::Node : public SerializationManager::Node
{
public:
    Node(ParticleArray* field, std::uint32_t count) : m_field(field)
    {
        m_count = count;
        m_array = true;
        m_elementSize = static_cast<std::int32_t>(sizeof(T));
    }

    const void* TypeKey() const override
    {
        static const char key = 0;
        return &key;
    }
    // The storage belongs to its holders and to this node; nothing is freed apart from them.
    void FreeCreated() override {}
    bool ContextOwned() const override { return false; }

    void Serialize(SerializerContext& context, IOSTreamBase&, std::uint64_t id,
                   SerializationManager::Node* found) override
    {
        const bool reading = context.IsReading() && !context.IsCountingOnly();
        if (found != nullptr && (found->TypeKey() != TypeKey() || found->m_count != m_count || !found->m_array))
        {
            context.Fail("an array id refers to an array of another kind or size");
            if (reading)
                m_field->Clear();
            return;
        }
        if (!reading)
        {
            if (id == 0 || found != nullptr || m_field->m_storage == nullptr)
                return;
            Serializer handle(context);
            for (T& element : *m_field->m_storage)
                ParticleElementIo<T>::Serialize(handle, element);
            return;
        }
        m_field->Clear();
        if (id == 0)
            return;
        if (found != nullptr)
        {
            m_storage = static_cast<Node*>(found)->m_storage;
            m_field->m_storage = m_storage;
            return;
        }
        if (context.HasFailed() ||
            !context.CheckRemaining(std::uint64_t(m_count) * ParticleElementIo<T>::MIN_STREAM_BYTES,
                                    "a particle array's elements"))
            return;
        if (m_count == 0)
            return;
        try
        {
            m_storage = std::make_shared<std::vector<T>>(m_count);
        }
        catch (const std::bad_alloc&)
        {
            context.Fail("out of memory for a particle array");
            return;
        }
        {
            Serializer handle(context);
            for (T& element : *m_storage)
                ParticleElementIo<T>::Serialize(handle, element);
        }
        if (!context.HasFailed())
            m_field->m_storage = m_storage;
    }

private:
    ParticleArray* m_field;
    Storage m_storage;
};

template <typename T>
bool ParticleArray<T>::Serialize(Serializer& handle)
{
    SerializerContext& context = handle.Context();
    const bool reading = context.IsReading() && !context.IsCountingOnly();
    if (!context.IsReading())
        Trim();
    std::int32_t count = static_cast<std::int32_t>(Count());
    std::int64_t id = 0;
    if (!context.IsReading())
        id = static_cast<std::int64_t>(context.WriteIdOf(m_storage.get()));
    const bool force = context.GetForceTransfer();
    context.SetForceTransfer(true);
    SerializeInt32(context, &count);
    SerializeInt64(context, &id);
    context.SetForceTransfer(force);
    if (reading && count < 0)
    {
        Clear();
        context.Fail("a negative particle array count");
        return false;
    }
    context.AppendPendingEntry(static_cast<std::uint64_t>(id), new Node(this, static_cast<std::uint32_t>(count)));
    context.FlushPendingObjects();
    return !context.HasFailed();
}
}
