/*
 * Binds a geometry's vertex, index and instance streams to the Direct3D 9 device and issues
 * range-checked draw calls from them. SetGeometryStreams looks up the vertex declaration and hands
 * over to BindGeometryStreams, which can also be called directly with a declaration already found;
 * the draw methods then read whatever is bound. An instanced bind leaves stream frequencies set on
 * the device, so ResetStreamFrequencies has to run before the next plain draw. The binding and
 * drawing methods return false when they refuse the work.
 */
#include <vector>

#include "Common/DebugOutput.h"
#include "Platform/D3D9/DeviceBase.h"
#include "QelRenderer/Device/Renderer.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"

namespace QelRenderer
{
using namespace D3D9;

namespace
{
// The cast is unchecked: the caller picks T from the buffer's usage, an index buffer for
// USAGE_INDEX and a vertex buffer otherwise.
template <typename T>
T* DeviceObjectAs(const BufferReference* buffer)
{
    return static_cast<T*>(static_cast<IUnknown*>(buffer->m_deviceObject));
}

bool IsIndexStream(const BufferReference* buffer)
{
    return (buffer->m_usage & BufferReference::USAGE_INDEX) != 0;
}

// The vertex streams a geometry binds in order (not the index stream, not its own instance stream), into a
// scratch array kept between calls: the draw lists look them up for every geometry they draw.
void VertexStreams(const Geometry& geometry, std::vector<BufferReference*>& streams)
{
    // clear() keeps the capacity, so repeated lookups stop allocating once the array has grown
    // large enough.
    streams.clear();
    for (std::int32_t i = 0; i < geometry.GetBufferCount(); ++i)
    {
        BufferReference* buffer = geometry.GetBuffer(i);
        // This filter must agree with the skips in BindGeometryStreams, so that a position in the
        // array is also the device stream number. Slots of vertex, index, null, vertex give
        // streams 0 and 1 in both places.
        if (buffer != nullptr && !IsIndexStream(buffer) && buffer != geometry.GetInstanceBuffer())
            streams.push_back(buffer);
    }
}

// Both conditions count: a buffer can have its device object and still lack the ready bit, and it
// is refused then.
bool IsStreamReady(const BufferReference* buffer)
{
    return buffer->m_deviceObject != nullptr && (buffer->m_state & BufferReference::STATE_READY) != 0;
}

D3DPRIMITIVETYPE DeviceTypeOf(const Geometry& geometry)
{
    return static_cast<D3DPRIMITIVETYPE>(DevicePrimitiveType(geometry.GetPrimitiveType()));
}

// The draw's primitives from its start fit in streamCount vertices or indices; one log line otherwise.
bool RangeFits(const DrawGeometry& draw, D3DPRIMITIVETYPE type, std::int32_t streamCount, const char* caller)
{
    // Summed in 64 bits so that a large start cannot wrap around into range. For a triangle list,
    // start 6 with 4 primitives ends at 6 + 12 = 18, which fits 18 elements but not 17. A negative
    // start turns into a huge value here and is rejected by the sign test below.
    const std::uint64_t end = std::uint64_t(std::uint32_t(draw.GetStart())) +
                              VertexCountOf(type, static_cast<UINT>(draw.GetPrimitiveCount()));
    if (draw.GetStart() >= 0 && draw.GetPrimitiveCount() >= 0 && end <= std::uint64_t(std::uint32_t(streamCount)))
        return true;
    Common::DebugPrint("%s: range %d + %d primitives passes the %d elements of geometry %d\n", caller,
                       draw.GetStart(), draw.GetPrimitiveCount(), streamCount, draw.GetGeometry()->GetHandle());
    return false;
}
}

// Collects the vertex streams into m_streamScratch and passes them to the overload that takes a
// span. The span points into that member array, so its contents last until the next lookup refills
// it.
IDirect3DVertexDeclaration9* Renderer::GetVertexDeclaration(const Geometry& geometry, InputLayout* instanceLayout)
{
    VertexStreams(geometry, m_streamScratch);
    return GetVertexDeclaration(std::span<BufferReference* const>(m_streamScratch.data(), m_streamScratch.size()),
                                instanceLayout);
}

// With setDeclaration false the declaration already on the device stays bound, which DrawItem
// relies on inside its passes. Instancing needs both a buffer and a nonzero count; with either
// missing, the geometry is bound for a plain draw.
bool Renderer::SetGeometryStreams(const Geometry& geometry, BufferReference* instanceBuffer,
                                  std::uint32_t firstInstance, bool setDeclaration, std::uint32_t instanceCount)
{
    if (m_device == nullptr)
        return false;
    const bool instanced = instanceCount != 0 && instanceBuffer != nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (setDeclaration)
    {
        // The instance layout joins the lookup just for an instanced bind, so the declaration
        // describes the same set of streams that is bound afterwards.
        declaration = GetVertexDeclaration(geometry, instanced ? instanceBuffer->m_layout : nullptr);
        if (declaration == nullptr)
        {
            Common::DebugPrint("SetGeometryStreams: geometry %d has no vertex declaration\n", geometry.GetHandle());
            return false;
        }
    }
    return BindGeometryStreams(geometry, instanceBuffer, firstInstance, declaration, instanceCount);
}

// A null declaration leaves the bound one alone. The declaration goes first and the streams follow
// one by one, so a false return can leave the new declaration and some of the streams bound; the
// caller must not treat the geometry as current then.
bool Renderer::BindGeometryStreams(const Geometry& geometry, BufferReference* instanceBuffer,
                                   std::uint32_t firstInstance, IDirect3DVertexDeclaration9* declaration,
                                   std::uint32_t instanceCount)
{
    if (m_device == nullptr)
        return false;
    const bool instanced = instanceCount != 0 && instanceBuffer != nullptr;
    if (declaration != nullptr)
        m_device->SetVertexDeclaration(declaration);
    // Counts vertex streams, not buffer slots: skipped slots and the index buffer take no number.
    UINT stream = 0;
    for (std::int32_t i = 0; i < geometry.GetBufferCount(); ++i)
    {
        BufferReference* buffer = geometry.GetBuffer(i);
        if (buffer == nullptr || buffer == geometry.GetInstanceBuffer())
            continue;
        if (!IsStreamReady(buffer))
        {
            Common::DebugPrint("SetGeometryStreams: stream %d of geometry %d is not ready\n", i, geometry.GetHandle());
            return false;
        }
        if (IsIndexStream(buffer))
        {
            m_device->SetIndices(DeviceObjectAs<IDirect3DIndexBuffer9>(buffer));
            continue;
        }
        m_device->SetStreamSource(stream, DeviceObjectAs<IDirect3DVertexBuffer9>(buffer), 0, buffer->GetStride());
        // Asks the device to repeat the indexed geometry instanceCount times, while the instance
        // stream below advances by one record for each repetition.
        if (instanced)
            m_device->SetStreamSourceFreq(stream, D3DSTREAMSOURCE_INDEXEDDATA | instanceCount);
        ++stream;
    }
    if (instanced)
    {
        if (!IsStreamReady(instanceBuffer))
        {
            Common::DebugPrint("SetGeometryStreams: the instance stream of geometry %d is not ready\n",
                               geometry.GetHandle());
            return false;
        }
        // The instance stream takes the number after the last vertex stream: with vertex streams 0
        // and 1 it is stream 2. The byte offset selects the first record, so record 10 with a
        // stride of 64 starts at byte 640.
        const UINT stride = instanceBuffer->GetStride();
        m_device->SetStreamSourceFreq(stream, D3DSTREAMSOURCE_INSTANCEDATA | 1u);
        m_device->SetStreamSource(stream, DeviceObjectAs<IDirect3DVertexBuffer9>(instanceBuffer),
                                  firstInstance * stride, stride);
    }
    return true;
}

// Expects the geometry's streams to be bound already. The start is a vertex number here, so the
// range is checked against the vertex count.
bool Renderer::DrawPrimitives(const DrawGeometry& draw)
{
    const Geometry* geometry = draw.GetGeometry();
    if (m_device == nullptr || geometry == nullptr)
        return false;
    const D3DPRIMITIVETYPE type = DeviceTypeOf(*geometry);
    if (!RangeFits(draw, type, geometry->GetVertexCount(), "DrawPrimitives"))
        return false;
    m_device->DrawPrimitive(type, static_cast<UINT>(draw.GetStart()), static_cast<UINT>(draw.GetPrimitiveCount()));
    return true;
}

// Checks two ranges before drawing: the indices the primitives consume and the vertices the draw
// declares that those indices refer to.
bool Renderer::DrawIndexedPrimitives(const DrawGeometry& draw)
{
    const Geometry* geometry = draw.GetGeometry();
    if (m_device == nullptr || geometry == nullptr)
        return false;
    const D3DPRIMITIVETYPE type = DeviceTypeOf(*geometry);
    if (!RangeFits(draw, type, geometry->GetIndexCount(), "DrawIndexedPrimitives"))
        return false;
    // A minimum vertex of 100 with 50 vertices ends at 150, which a geometry of 150 vertices still
    // accepts.
    const std::uint64_t vertexEnd =
        std::uint64_t(std::uint32_t(draw.GetMinVertex())) + std::uint32_t(draw.GetVertexCount());
    if (draw.GetMinVertex() < 0 || draw.GetVertexCount() < 0 || vertexEnd > std::uint64_t(geometry->GetVertexCount()))
    {
        Common::DebugPrint("DrawIndexedPrimitives: vertices %d + %d pass the %d of geometry %d\n",
                           draw.GetMinVertex(), draw.GetVertexCount(), geometry->GetVertexCount(),
                           geometry->GetHandle());
        return false;
    }
    // The base vertex is 0, so index values count from the start of the bound streams.
    m_device->DrawIndexedPrimitive(type, 0, static_cast<UINT>(draw.GetMinVertex()),
                                   static_cast<UINT>(draw.GetVertexCount()), static_cast<UINT>(draw.GetStart()),
                                   static_cast<UINT>(draw.GetPrimitiveCount()));
    return true;
}

// Puts the streams back to one pass over their data. The loop includes GetBufferCount() itself
// because the instance stream sits after the geometry's own: two vertex buffers use streams 0 and
// 1, and the instances use stream 2.
void Renderer::ResetStreamFrequencies(const Geometry& geometry)
{
    if (m_device == nullptr)
        return;
    for (std::int32_t i = 0; i <= geometry.GetBufferCount(); ++i)
        m_device->SetStreamSourceFreq(static_cast<UINT>(i), 1);
}
}
