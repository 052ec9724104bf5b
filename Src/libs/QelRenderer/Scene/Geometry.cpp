/*
 * Keeps a set of stream buffers with flags derived from their usage and layouts, and describes
 * draws over ranges of them. A Geometry copies the buffer pointers without adding references, so
 * Release has to run before destruction or a new Init if those references are to be given back.
 * DrawGeometry::Init derives counts from the streams and can link the draw into the Geometry's
 * chain, where equal ranges find a common sort slot.
 */
#include "QelRenderer/Scene/Geometry.h"

#include <cstring>
#include <new>

#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Threads/Bucket.h"

namespace QelRenderer
{
Geometry::~Geometry()
{
    FreeArrays();
}

void Geometry::FreeArrays()
{
    delete[] m_buffers;
    m_buffers = nullptr;
    for (std::int32_t i = 0; m_updates != nullptr && i < m_bufferCount; ++i)
        FreeBufferUpdate(m_updates[i]);
    delete[] m_updates;
    m_updates = nullptr;
    m_bufferCount = 0;
    m_instanceBuffer = nullptr;
}

bool Geometry::Init(const GeometryDesc& desc)
{
    FreeArrays();
    m_instanced = m_indexed = m_skinned = false;
    if (desc.bufferCount < 0 || (desc.bufferCount > 0 && desc.buffers == nullptr))
        return false;
    m_primitiveType = desc.primitiveType;
    if (desc.bufferCount > 0)
    {
        m_buffers = new (std::nothrow) BufferReference*[desc.bufferCount];
        if (m_buffers == nullptr)
            return false;
        std::memcpy(m_buffers, desc.buffers, sizeof(BufferReference*) * std::size_t(desc.bufferCount));
    }
    // Set once the array exists, so a failed allocation leaves a count of 0 and nothing for later
    // loops to index.
    m_bufferCount = desc.bufferCount;
    for (std::int32_t i = 0; i < m_bufferCount; ++i)
    {
        BufferReference* buffer = m_buffers[i];
        if (buffer == nullptr)
            continue;
        if (buffer->m_layout != nullptr)
        {
            for (std::uint32_t e = 0; e < buffer->m_layout->GetElementCount(); ++e)
            {
                const char* name = buffer->m_layout->GetElement(e).name;
                if (std::strcmp(name, "BLENDWEIGHT") == 0 || std::strcmp(name, "BLENDINDICES") == 0)
                    m_skinned = true;
            }
        }
        if ((buffer->m_usage & STREAM_INDEX) != 0)
            m_indexed = true;
        if ((buffer->m_usage & STREAM_INSTANCE) != 0)
        {
            m_instanced = true;
            // With several instance streams the last one is kept, whereas the vertex and index
            // counts come from the first match.
            m_instanceBuffer = buffer;
        }
    }
    return true;
}

void Geometry::Release(Bucket* bucket)
{
    for (std::int32_t i = 0; i < m_bufferCount; ++i)
    {
        if (bucket != nullptr)
            bucket->ReleaseBuffer(m_buffers[i]);
        else if (m_buffers[i] != nullptr)
            m_buffers[i]->Release();
        m_buffers[i] = nullptr;
        if (m_updates != nullptr)
        {
            FreeBufferUpdate(m_updates[i]);
            // Cleared because FreeArrays walks the same array afterwards and would free the record
            // a second time.
            m_updates[i] = nullptr;
        }
    }
    FreeArrays();
}

BufferUpdate** Geometry::UpdateSlot(std::int32_t index)
{
    if (index < 0 || index >= m_bufferCount)
        return nullptr;
    if (m_updates == nullptr)
    {
        // The trailing parentheses zero the array, so slots not yet filled read as null.
        m_updates = new (std::nothrow) BufferUpdate*[m_bufferCount]();
        if (m_updates == nullptr)
            return nullptr;
    }
    return &m_updates[index];
}

namespace
{
std::int32_t FirstStreamCount(const Geometry& geometry, std::uint32_t flag)
{
    for (std::int32_t i = 0; i < geometry.GetBufferCount(); ++i)
    {
        const BufferReference* buffer = geometry.GetBuffer(i);
        if (buffer != nullptr && (buffer->m_usage & flag) != 0)
            return static_cast<std::int32_t>(buffer->GetCount());
    }
    return 0;
}
}

std::int32_t Geometry::GetVertexCount() const
{
    return FirstStreamCount(*this, STREAM_VERTEX);
}

std::int32_t Geometry::GetIndexCount() const
{
    return FirstStreamCount(*this, STREAM_INDEX);
}

void DrawGeometry::Construct(Geometry* geometry, EffectCompiler* effect, const Property* property, std::int32_t start,
                             std::int32_t primitiveCount)
{
    m_start = start;
    m_primitiveCount = primitiveCount;
    m_minVertex = 0;
    // Init leaves the Property alone when none is given, so a reused object would otherwise keep
    // its former one.
    m_property = Property();
    Init(geometry, effect, property, start, primitiveCount, false);
}

void DrawGeometry::Init(Geometry* geometry, EffectCompiler* effect, const Property* property, std::int32_t start,
                        std::int32_t primitiveCount, bool registerSlot)
{
    m_geometry = geometry;
    m_start = start;
    m_primitiveCount = primitiveCount;
    if (geometry != nullptr)
    {
        m_vertexCount = geometry->GetVertexCount();
        // Zero asks for a count from the streams: 36 indices make 12 triangles; without indices, a
        // triangle strip of 10 vertices makes 8 and a line strip of 10 makes 9 lines.
        if (primitiveCount == 0)
        {
            const std::int32_t n = m_vertexCount;
            if (geometry->IsIndexed())
                m_primitiveCount = geometry->GetIndexCount() / 3;
            else
            {
                switch (geometry->GetPrimitiveType())
                {
                case 1: m_primitiveCount = n / 2; break;
                case 2: m_primitiveCount = n / 3; break;
                case 3: m_primitiveCount = n > 2 ? n - 2 : 0; break;
                case 4: m_primitiveCount = n > 1 ? n - 1 : 0; break;
                default: break;
                }
            }
        }
    }
    if (property != nullptr)
        m_property = *property;
    // Applied after the copy, so an explicit effect wins over the one in the given Property.
    if (effect != nullptr)
        m_property.SetEffect(effect);
    if (!registerSlot)
        return;
    m_sortKey = geometry != nullptr ? geometry->GetHandle() : 0;
    if (start != 0 && geometry != nullptr)
    {
        // Looked up before this draw joins the chain; otherwise it could match itself, whose slot
        // bits are still 0.
        const std::int32_t slot = FindSlot(start, primitiveCount);
        m_next = geometry->DrawChain();
        geometry->DrawChain() = this;
        // Handle 64 with slot 3 gives key 67. Ranges from slot 31 on share that last value, so the
        // slot cannot spill into the handle bits.
        m_sortKey |= slot < MAX_SLOT ? slot : MAX_SLOT;
    }
}

// An equal range reuses its slot; a new one gets the highest plus one. An empty chain gives 1,
// which leaves 0 to draws starting at 0. The result can reach 32, which Init caps.
std::int32_t DrawGeometry::FindSlot(std::int32_t start, std::int32_t primitiveCount) const
{
    std::int32_t highest = 0;
    for (const DrawGeometry* item = m_geometry->DrawChain(); item != nullptr; item = item->m_next)
    {
        const std::int32_t slot = item->m_sortKey & MAX_SLOT;
        if (item->m_start == start && item->m_primitiveCount == primitiveCount)
            return slot;
        if (slot > highest)
            highest = slot;
    }
    return highest + 1;
}

// The clone takes over m_next and the sort key but is not itself linked into the Geometry's chain.
DrawGeometry* DrawGeometry::Clone(Bucket& bucket, std::int32_t kind, Geometry* geometry)
{
    if (kind == 2 || (kind != 1 && !m_property.IsShared()))
        return this;
    DrawGeometry* clone = bucket.NewDrawGeometry();
    if (clone == nullptr)
        return nullptr;
    clone->m_geometry = geometry != nullptr ? geometry : m_geometry;
    clone->m_sortKey = m_sortKey;
    clone->m_next = m_next;
    clone->m_start = m_start;
    clone->m_primitiveCount = m_primitiveCount;
    clone->m_minVertex = m_minVertex;
    clone->m_vertexCount = m_vertexCount;
    clone->m_radiusOverride = m_radiusOverride;
    Property copy;
    copy.CopyShareable(m_property, true);
    const std::int32_t count = copy.GetModifierCount();
    // The clone's Property becomes a further holder of these modifiers, so each counted one gains
    // a reference; those that report themselves as not counted are skipped.
    for (std::int32_t i = 0; i < count; ++i)
    {
        PropertyModifier* modifier = copy.GetEntry(i).modifier;
        if (modifier != nullptr && !modifier->IsNotCounted())
            modifier->AddRef();
    }
    // Built before the assignment below, which hands the finished Property to the clone.
    copy.BuildParameterBuffers(bucket);
    clone->m_property = copy;
    return clone;
}

float DrawGeometry::GetRadius() const
{
    // An override of 0 means none is set, so SetRadius(0) goes back to the Geometry's radius.
    if (m_radiusOverride != 0.0f)
        return m_radiusOverride;
    return m_geometry != nullptr ? m_geometry->GetRadius() : 0.0f;
}

std::int32_t DevicePrimitiveType(std::int32_t primitiveType)
{
    static constexpr std::int32_t TYPES[5] = {1, 2, 4, 5, 3};
    return primitiveType >= 0 && primitiveType < 5 ? TYPES[primitiveType] : 0;
}
}
