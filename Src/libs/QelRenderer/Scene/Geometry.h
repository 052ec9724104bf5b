#pragma once  // Src/libs/QelRenderer/Scene/Geometry.h
#include <cstdint>

#include "QelRenderer/Scene/Property.h"

namespace QelRenderer
{
class Bucket;
class BufferReference;
struct BufferUpdate;
class DrawGeometry;
class EffectCompiler;
class SceneObjectBodies;

// What a Geometry is initialised from: primitive type (0 point list, 1 line list, 2 triangle list, 3 triangle
// strip, 4 line strip) and the stream buffers, which the Geometry copies (not their references).
struct GeometryDesc
{
    std::int32_t primitiveType = 2;
    std::int32_t bufferCount = 0;
    BufferReference* const* buffers = nullptr;

    static GeometryDesc LineStrip(BufferReference* const* buffer) { return {4, 1, buffer}; }
    static GeometryDesc Triangles(BufferReference* const* buffer) { return {2, 1, buffer}; }
    // buffers: the vertex stream, then the index stream.
    static GeometryDesc IndexedTriangles(BufferReference* const* buffers) { return {2, 2, buffers}; }
};

// A set of device buffers with a primitive type and a bounding radius. Pooled by the bucket (the handle's low 5
// bits are 0, left for the sub-range slots of draw sort keys) or made alone (handle -1). Render thread.
class Geometry
{
    friend class SceneObjectBodies;  // the cooked-file body

public:
    // A stream buffer's flag bits (BufferReference::m_usage): vertex stream, index stream, instance stream.
    static constexpr std::uint32_t STREAM_VERTEX = 0x1;
    static constexpr std::uint32_t STREAM_INDEX = 0x2;
    static constexpr std::uint32_t STREAM_INSTANCE = 0x400;

    Geometry() = default;
    Geometry(const Geometry&) = delete;
    Geometry& operator=(const Geometry&) = delete;
    // Frees the arrays and the update records; the buffers' references are given back by Release.
    ~Geometry();

    // Copies the type and the buffer array and notes which streams are indexed, skinned and instanced. False
    // (nothing kept) for a negative count, a null array with a positive count or no memory.
    bool Init(const GeometryDesc& desc);
    // Gives every buffer back to the bucket (without one, drops the references at once: render thread) and
    // frees the update records and both arrays.
    void Release(Bucket* bucket);

    // Element count of the first vertex (index) stream; 0 without one.
    std::int32_t GetVertexCount() const;
    std::int32_t GetIndexCount() const;
    float GetRadius() const { return m_radius; }
    void SetRadius(float radius) { m_radius = radius; }
    bool IsIndexed() const { return m_indexed; }
    bool IsSkinned() const { return m_skinned; }
    bool IsInstanced() const { return m_instanced; }
    BufferReference* GetInstanceBuffer() const { return m_instanceBuffer; }

    std::int32_t GetHandle() const { return m_handle; }
    void SetHandle(std::int32_t handle) { m_handle = handle; }
    std::int32_t GetPrimitiveType() const { return m_primitiveType; }
    std::int32_t GetBufferCount() const { return m_bufferCount; }
    // [Limit: index < GetBufferCount()]
    BufferReference* GetBuffer(std::int32_t index) const { return m_buffers[index]; }
    // Replaces a stream (the caller moves the references).
    void SetBuffer(std::int32_t index, BufferReference* buffer) { m_buffers[index] = buffer; }
    // The slot of a stream's update record (the array made on first use); null past the streams or without
    // memory.
    BufferUpdate** UpdateSlot(std::int32_t index);
    DrawGeometry*& DrawChain() { return m_drawChain; }

private:
    void FreeArrays();

    std::int32_t m_handle = -1;
    std::int32_t m_primitiveType = 2;
    std::int32_t m_bufferCount = 0;
    BufferReference** m_buffers = nullptr;
    BufferUpdate** m_updates = nullptr;
    DrawGeometry* m_drawChain = nullptr;
    float m_radius = 0.0f;
    bool m_instanced = false;
    bool m_indexed = false;
    bool m_skinned = false;
    BufferReference* m_instanceBuffer = nullptr;
};

// One drawable use of a Geometry: a primitive range, its Property with the effect and modifiers, and the sort
// key that groups equal geometry ranges. Pooled by the bucket. Render thread.
class DrawGeometry
{
    friend class SceneObjectBodies;  // the cooked-file body

public:
    static constexpr std::int32_t MAX_SLOT = 31;

    DrawGeometry() = default;
    DrawGeometry(const DrawGeometry&) = delete;
    DrawGeometry& operator=(const DrawGeometry&) = delete;

    // A fresh Property (copied from property when given), then Init without a range slot.
    void Construct(Geometry* geometry, EffectCompiler* effect, const Property* property, std::int32_t start,
                   std::int32_t primitiveCount);
    // A primitive count of 0 is computed from the Geometry. registerSlot: the sort key takes the Geometry's
    // handle and, for a range not starting at 0, the range's slot in the Geometry's draw chain (at most 31).
    void Init(Geometry* geometry, EffectCompiler* effect, const Property* property, std::int32_t start,
              std::int32_t primitiveCount, bool registerSlot);
    // kind 2: this one; kind 1: a clone; other kinds: a clone only when the Property is shared. A clone comes
    // from the bucket's pools with its own Property (shareable modifiers, one more reference each, fresh
    // buffers built on the bucket). Null when a pool is exhausted.
    DrawGeometry* Clone(Bucket& bucket, std::int32_t kind, Geometry* geometry);
    bool Accept(PropertyVisitor& visitor) { return m_property.Accept(visitor); }

    void SetRadius(float radius) { m_radiusOverride = radius; }
    float GetRadius() const;

    std::int32_t GetStart() const { return m_start; }
    std::int32_t GetPrimitiveCount() const { return m_primitiveCount; }
    void SetPrimitiveCount(std::int32_t count) { m_primitiveCount = count; }
    std::int32_t GetMinVertex() const { return m_minVertex; }
    std::int32_t GetVertexCount() const { return m_vertexCount; }
    void SetVertexCount(std::int32_t count) { m_vertexCount = count; }
    Property& GetProperty() { return m_property; }
    const Property& GetProperty() const { return m_property; }
    Geometry* GetGeometry() const { return m_geometry; }
    std::int32_t GetSortKey() const { return m_sortKey; }
    DrawGeometry* GetNext() const { return m_next; }

private:
    std::int32_t FindSlot(std::int32_t start, std::int32_t primitiveCount) const;

    std::int32_t m_start = 0;
    std::int32_t m_primitiveCount = 0;
    std::int32_t m_minVertex = 0;
    std::int32_t m_vertexCount = 0;
    Property m_property;
    Geometry* m_geometry = nullptr;
    std::int32_t m_sortKey = -1;
    DrawGeometry* m_next = nullptr;
    float m_radiusOverride = 0.0f;
};

// Device primitive type of a geometry primitive type (point list 1, line list 2, triangle list 4, triangle
// strip 5, line strip 3); 0 for an unknown type.
std::int32_t DevicePrimitiveType(std::int32_t primitiveType);
}
