// The bent meshes' render half: the source mesh's drawable copy, and the copies laid and deformed along a spline.
#include "World/CMeshSplineData.h"

#include "World/LevelRenderObject.h"

#include "Common/DebugOutput.h"
#include "Common/Math/FixedVector3.h"
#include "Common/Math/Half.h"
#include "Platform/Win32/Threads.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/ActorMaterials.h"
#include "Rendering/RendererHelpers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Used both to find the source draw entry to copy and, after a build, to name the effect for the
// render step visitor, so both uses follow this one name.
constexpr const char* SOURCE_EFFECT = "UnifiedShader";
constexpr std::uint32_t MESH_SPLINE_STEP_FLAG = 256;
constexpr std::uint32_t WAIT_STEP_MS = 10;
// At 10 ms a step the polling gives up after roughly 3 seconds.
constexpr std::uint32_t ATTACH_WAIT_STEPS = 300;  // the draw entries of a Link copied from a loaded template

// Sleeps in 10 ms steps until the query is done or cancelled; true when done. An empty handle is done.
bool WaitFor(QelRenderer::spQuery& query)
{
    if (!query)
        return true;
    std::int32_t status = query.GetStatus();
    // There is no time limit: the calling thread stays here until the status turns to done or
    // cancelled.
    while (status != QelRenderer::QueryBase::STATUS_DONE && status != QelRenderer::QueryBase::STATUS_CANCELLED)
    {
        Win32::Sleep(WAIT_STEP_MS);
        status = query.GetStatus();
    }
    return status == QelRenderer::QueryBase::STATUS_DONE;
}

// The first draw entry of the Link with a geometry and the source effect; none while it has none.
QelRenderer::DrawGeometry* FindSourceEntry(QelRenderer::LOctreeRoot& octree, QelRenderer::Link& link)
{
    // The lock covers both the flush and the walk over the entries. The flush comes first so that
    // draw entries still waiting as commands are in the list when it is searched.
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(octree);
    octree.FlushCommands();
    for (const QelRenderer::Node& entry : link.GetHead().drawEntries)
    {
        QelRenderer::DrawGeometry* draw = entry.drawGeometry;
        if (draw != nullptr && draw->GetGeometry() != nullptr && IsEffectNamed(draw->GetProperty().GetEffect(), SOURCE_EFFECT))
            return draw;
    }
    return nullptr;
}

// The whole buffer read back into bytes; false when the read-back fails or is cancelled.
bool ReadBack(QelRenderer::RenderThread& thread, QelRenderer::BufferReference* buffer, std::vector<std::uint8_t>& bytes)
{
    QelRenderer::BufferUpdate* update = QelRenderer::AllocBufferUpdate(buffer, 0, 0, 0, 0);
    QelRenderer::spQuery query(update != nullptr ? thread.CreateQuery() : nullptr);
    if (update == nullptr || !query)
    {
        QelRenderer::FreeBufferUpdate(update);
        return false;
    }
    thread.PostRetrieveDeviceData(update);
    // A size of 0 still counts as read and gives an empty vector; a negative size counts as a
    // failure. The bytes are copied out before the update that holds them is freed.
    const bool read = WaitFor(query) && update->size >= 0;
    if (read)
        bytes.assign(update->data, update->data + update->size);
    QelRenderer::FreeBufferUpdate(update);
    return read;
}

// A new update of the buffer's whole size; the part past the written bytes zeroed.
QelRenderer::BufferUpdate* WholeUpdate(QelRenderer::BufferReference* buffer)
{
    QelRenderer::BufferUpdate* update = QelRenderer::RenderThread::NewBufferUpdate(buffer, 0, 0, 0, 0);
    if (update != nullptr && update->size > 0)
        std::memset(update->data, 0, static_cast<std::size_t>(update->size));
    return update;
}

// Three floats or three half floats of a vertex element (unaligned).
Math::LocalVector3 ReadVector(const std::uint8_t* at, bool halves)
{
    float v[3] = {};
    if (halves)
    {
        std::uint16_t h[3] = {};
        std::memcpy(h, at, sizeof(h));
        // The conversion works on bit patterns: half 0x3C00 becomes the 32 bits 0x3F800000, which
        // bit_cast reads as 1.0.
        for (int i = 0; i < 3; ++i)
            v[i] = std::bit_cast<float>(Math::HalfToFloat(h[i]));
    }
    else
        std::memcpy(v, at, sizeof(v));
    return {v[0], v[1], v[2]};
}

// The reverse of ReadVector for the same flag. It writes 6 bytes for halves and 12 for floats, so
// the last 2 bytes of an 8-byte direction element keep the value copied from the source.
void WriteVector(std::uint8_t* at, const Math::LocalVector3& value, bool halves)
{
    const float v[3] = {value.x, value.y, value.z};
    if (halves)
    {
        std::uint16_t h[3];
        for (int i = 0; i < 3; ++i)
            h[i] = Math::FloatToHalf(std::bit_cast<std::uint32_t>(v[i]));
        std::memcpy(at, h, sizeof(h));
    }
    else
        std::memcpy(at, v, sizeof(v));
}

// Hiding is followed by a placement update under the octree's lock; a Link that is in no octree is
// only hidden. A null Link is accepted, since a build can fail before one was made.
void HideLink(QelRenderer::Link* link)
{
    if (link == nullptr)
        return;
    link->Hide();
    if (QelRenderer::LOctreeRoot* octree = link->GetOctree())
    {
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*octree);
        octree->UpdateLinkPlacement(link);
    }
}
}

// m_property points into a draw entry of this Link, so the Link has to live as long as the data
// that builds take from it.
CMeshSplineData::~CMeshSplineData()
{
    LevelRender::DestroyLink(m_sourceLink);
}

// Loads the file as a hidden Link, blocks until its draw entry is there, and reads each stream
// back into main memory. Apart from m_sourceLink the members are set only at the very end, so an
// early return never leaves a partly filled copy.
void CMeshSplineData::LoadDrawable(const std::string& fileName)
{
    const LevelRender::Scene scene = LevelRender::Current();
    if (!scene.IsComplete())
        return;
    QelRenderer::spQuery loaded;
    m_sourceLink = scene.octree->LoadLink(*scene.bucket, fileName.c_str(), loaded, -1);
    if (m_sourceLink == nullptr)
    {
        Common::DebugPrint("CMeshSplineData: %s cannot be loaded; it is not drawn along splines\n", fileName.c_str());
        return;
    }
    // The Link serves only as a source for the bent copies, so it is hidden before the wait and
    // does not show up itself.
    m_sourceLink->Hide();
    QelRenderer::LOctreeRoot::WaitForQuery(loaded, scene.octree);
    if (loaded && loaded.GetStatus() != QelRenderer::QueryBase::STATUS_DONE)
    {
        Common::DebugPrint("CMeshSplineData: the load of %s was cancelled; it is not drawn along splines\n",
                           fileName.c_str());
        return;
    }
    QelRenderer::DrawGeometry* draw = FindSourceEntry(*scene.octree, *m_sourceLink);
    // Polling is for the case without a query, where nothing tells when the entries arrive. After
    // a finished query one search is enough, and a missing entry is final.
    for (std::uint32_t step = 0; draw == nullptr && !loaded && step < ATTACH_WAIT_STEPS; ++step)
    {
        Win32::Sleep(WAIT_STEP_MS);
        draw = FindSourceEntry(*scene.octree, *m_sourceLink);
    }
    if (draw == nullptr)
    {
        Common::DebugPrint("CMeshSplineData: %s has no \"%s\" draw item; it is not drawn along splines\n",
                           fileName.c_str(), SOURCE_EFFECT);
        return;
    }
    QelRenderer::Geometry* geometry = draw->GetGeometry();
    std::vector<SourceStream> streams;
    std::uint32_t vertexCount = 0;
    for (std::int32_t i = 0; i < geometry->GetBufferCount(); ++i)
    {
        QelRenderer::BufferReference* buffer = geometry->GetBuffer(i);
        SourceStream stream;
        stream.buffer = buffer;
        stream.index = buffer != nullptr && (buffer->m_usage & QelRenderer::Geometry::STREAM_INDEX) != 0;
        stream.count = buffer != nullptr ? buffer->GetCount() : 0;
        stream.stride = buffer != nullptr ? buffer->GetStride() : 0;
        // Index streams must have 2-byte elements because BuildSplineMesh reads their bytes as
        // 16-bit indices. Vertex streams may have any stride above zero. Empty streams are
        // refused.
        const bool shaped = buffer != nullptr && stream.count > 0 &&
                            (stream.index ? stream.stride == sizeof(std::uint16_t) : stream.stride > 0);
        // One unusable stream gives up the whole mesh, because later builds pair new buffers with
        // the streams by position. The size test guarantees that count * stride bytes can be
        // copied from the stream.
        if (!shaped || !ReadBack(*scene.thread, buffer, stream.bytes) ||
            stream.bytes.size() < std::size_t{stream.count} * stream.stride)
        {
            Common::DebugPrint("CMeshSplineData: stream %d of %s cannot be read back; it is not drawn along splines\n",
                               i, fileName.c_str());
            return;
        }
        // The first vertex stream sets the vertex count of one copy, which is later used for
        // replicating the indices and for the draw counts.
        if (!stream.index && vertexCount == 0)
            vertexCount = stream.count;
        streams.push_back(std::move(stream));
    }
    m_streams = std::move(streams);
    m_vertexCount = vertexCount;
    m_geometry = geometry;
    m_effect = draw->GetProperty().GetEffect();
    m_property = &draw->GetProperty();
    m_primitiveCount = draw->GetPrimitiveCount();
}

SplineMeshDesc::~SplineMeshDesc()
{
    LevelRender::DestroyLink(link);
}

// Writes the copies of one vertex stream one after another and bends each vertex. The destination
// must hold copies * count * stride bytes. The bounds are only widened, so the caller has to start
// them inside out. A stream with no matching elements, or without a layout, is copied unchanged.
void DeformMeshCopies(const CMeshSplineData::SourceStream& source, const QelRenderer::InputLayout* layout,
                      std::uint32_t copies, const Deformer& deformer, std::span<std::uint8_t> destination,
                      Math::LocalVector3& boundsMin, Math::LocalVector3& boundsMax)
{
    enum Kind
    {
        POSITION,
        DIRECTION
    };
    struct Element
    {
        Kind kind;
        std::uint32_t offset;
    };
    // The elements the deformation turns; the position is read first, the directions need it.
    std::vector<Element> elements;
    // Stays -1 when the stream has no usable position; its directions are then turned as if each
    // vertex lay at the origin.
    std::int64_t positionOffset = -1;
    for (std::uint32_t e = 0; layout != nullptr && e < layout->GetElementCount(); ++e)
    {
        std::uint32_t size = 0;
        const std::uint32_t offset = layout->GetOffsetOfIndex(e, &size, false);
        const char* name = layout->GetElement(e).name;
        // Only positions of 12 bytes (three floats) and directions of 8 bytes (read as halves) are
        // bent; elements in other formats stay as copied. The offset test keeps each access inside
        // its own vertex.
        if (std::strcmp(name, "POSITION") == 0 && size == 12 && offset + 12 <= source.stride)
        {
            elements.push_back({POSITION, offset});
            positionOffset = offset;
        }
        else if ((std::strcmp(name, "NORMAL") == 0 || std::strcmp(name, "TANGENT") == 0 ||
                  std::strcmp(name, "BINORMAL") == 0) &&
                 size == 8 && offset + 8 <= source.stride)
            elements.push_back({DIRECTION, offset});
    }
    const std::size_t bytes = std::size_t{source.count} * source.stride;
    for (std::uint32_t copy = 0; copy < copies; ++copy)
    {
        // With 100 vertices of 32 bytes a copy takes 3200 bytes, so copy 2 starts at byte 6400.
        // The plain copy comes first, so colours, texture coordinates and the like are already in
        // place.
        std::uint8_t* slice = destination.data() + copy * bytes;
        std::memcpy(slice, source.bytes.data(), bytes);
        for (std::uint32_t v = 0; v < source.count; ++v)
        {
            const std::uint8_t* from = source.bytes.data() + std::size_t{v} * source.stride;
            std::uint8_t* to = slice + std::size_t{v} * source.stride;
            // Taken from the source and not from the slice: the slice's position may already be
            // bent when a direction listed after it is handled, and the deformer expects the
            // unbent one.
            const Math::LocalVector3 position =
                positionOffset >= 0 ? ReadVector(from + positionOffset, false) : Math::LocalVector3{};
            for (const Element& element : elements)
            {
                std::uint8_t* at = to + element.offset;
                if (element.kind == POSITION)
                {
                    const Math::LocalVector3 p = deformer.DeformPosition(copy, copies, position);
                    WriteVector(at, p, false);
                    boundsMin = {std::min(boundsMin.x, p.x), std::min(boundsMin.y, p.y), std::min(boundsMin.z, p.z)};
                    boundsMax = {std::max(boundsMax.x, p.x), std::max(boundsMax.y, p.y), std::max(boundsMax.z, p.z)};
                }
                else
                    WriteVector(at, deformer.DeformDirection(copy, copies, position, ReadVector(at, true)), true);
            }
        }
    }
}

// Lays the mesh along points given relative to the centre, or hides it when there is nothing to
// lay. Hiding keeps the Link, the draw item and the buffers, so a later build can take them up
// again.
void BuildSplineMesh(const Math::LocalVector3& centre, SplineMeshDesc& desc, std::span<const Math::LocalVector3> points,
                     float k)
{
    const CMeshSplineData* data = desc.meshData;
    const LevelRender::Scene scene = LevelRender::Current();
    if (data == nullptr || !data->HasValidBounds() || !data->HasGeometry() || points.size() < 2 || !scene.IsComplete())
    {
        HideLink(desc.link);
        return;
    }
    std::vector<SplineSegmentRecord> segments;
    float totalLength = 0.0f;
    BuildSplineSegments(points, k, segments, totalLength);
    if (desc.link == nullptr)
    {
        desc.link = scene.octree->CreateLink();
        if (desc.link == nullptr)
        {
            Common::DebugPrint("SplineMesh: %s: no Link for the mesh\n", desc.fileName.c_str());
            return;
        }
        desc.link->SetName(*scene.bucket, "MeshSpline");
    }
    // The number of copies follows from the curve's length and decides the size of each buffer, so
    // it has to be known before any buffer is made or reused.
    const std::uint32_t copies = CountSplineMeshCopies(totalLength, desc, data->GetVertexCount());
    if (copies == 0)
    {
        HideLink(desc.link);
        return;
    }
    // New buffers at the first build and whenever the count of copies changes; else the same ones rewritten.
    const std::vector<CMeshSplineData::SourceStream>& streams = data->GetStreams();
    const bool fresh = desc.drawGeometry == nullptr || desc.copies != copies;
    std::vector<QelRenderer::BufferReference*> buffers(streams.size(), nullptr);
    if (fresh)
    {
        // Each stream grows by the same factor: 300 indices and 100 vertices in 4 copies need 1200
        // and 400 elements.
        std::vector<std::uint32_t> counts;
        for (const CMeshSplineData::SourceStream& stream : streams)
            counts.push_back(stream.count * copies);
        if (!scene.thread->CreateBuffersLike(data->GetGeometry(), counts.data(), buffers.data(),
                                             static_cast<std::int32_t>(buffers.size())))
        {
            Common::DebugPrint("SplineMesh: %s: no buffers for %u copies\n", desc.fileName.c_str(), copies);
            return;
        }
    }
    else
        buffers = desc.buffers;
    const CurveDeformer deformer(points, segments, totalLength, desc.gap, desc.offset, *data, desc.scale);
    // The box starts inside out, so the first vertex sets both corners. If no position gets
    // written it stays that way, and the radius below becomes 0.
    const float infinity = std::numeric_limits<float>::infinity();
    Math::LocalVector3 low{infinity, infinity, infinity};
    Math::LocalVector3 high{-infinity, -infinity, -infinity};
    for (std::size_t i = 0; i < streams.size(); ++i)
    {
        const CMeshSplineData::SourceStream& stream = streams[i];
        QelRenderer::BufferUpdate* update = WholeUpdate(buffers[i]);
        const std::size_t needed = stream.bytes.size() * copies;
        // An update that is missing or too small for all the copies is freed and its stream
        // skipped, as filling it would write past its end. The other streams are still posted.
        if (update == nullptr || update->size < 0 || static_cast<std::size_t>(update->size) < needed)
        {
            QelRenderer::FreeBufferUpdate(update);
            continue;
        }
        const std::span<std::uint8_t> destination(update->data, static_cast<std::size_t>(update->size));
        if (stream.index)
        {
            // Each copy has its own run of vertices in the vertex buffers, so the replication is
            // told how many vertices one copy has.
            const std::span<const std::uint16_t> source(reinterpret_cast<const std::uint16_t*>(stream.bytes.data()),
                                                        stream.count);
            ReplicateIndexBuffer(source, copies,
                                 std::span<std::uint16_t>(reinterpret_cast<std::uint16_t*>(update->data),
                                                          std::size_t{stream.count} * copies),
                                 data->GetVertexCount());
        }
        else
            DeformMeshCopies(stream, stream.buffer->m_layout, copies, deformer, destination, low, high);
        scene.thread->PostUpdateBuffer(update, true);
    }
    const std::int32_t primitives = static_cast<std::int32_t>(copies) * data->GetPrimitiveCount();
    // The first build makes the geometry and its draw entry. A later change in the number of
    // copies keeps both and swaps the buffers. With an unchanged number the updates posted above
    // are enough.
    if (desc.drawGeometry == nullptr)
    {
        QelRenderer::Geometry* geometry = scene.bucket->CreateGeometryFromBuffers(
            {data->GetGeometry()->GetPrimitiveType(), static_cast<std::int32_t>(buffers.size()), buffers.data()});
        for (QelRenderer::BufferReference* buffer : buffers)
            buffer->Release();  // the geometry holds its own reference
        QelRenderer::DrawGeometry* draw =
            geometry != nullptr ? scene.bucket->CreateDrawGeometry(geometry, data->GetEffect(), data->GetProperty())
                                : nullptr;
        // desc.drawGeometry is still null here, so the next build takes the first-build path
        // again.
        if (draw == nullptr)
        {
            Common::DebugPrint("SplineMesh: %s: no draw item for the mesh\n", desc.fileName.c_str());
            return;
        }
        ReferenceSharedModifiers(draw->GetProperty());
        draw->GetProperty().BuildParameterBuffers(*scene.bucket);
        desc.drawGeometry = draw;
        // Held to the end of this block, so the entry is added to the Link under the octree's
        // lock.
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*scene.octree);
        QelRenderer::Node entry;
        entry.drawGeometry = draw;
        desc.link->AddDrawEntry(entry);
    }
    else if (fresh)
    {
        scene.thread->PostReplaceBuffers(desc.drawGeometry->GetGeometry(), buffers.data(),
                                         static_cast<std::int32_t>(buffers.size()));
        // Posted after the new buffers: a larger count ahead of them would ask for more than the
        // old buffers hold. 5 copies of 200 primitives and 100 vertices give 1000 and 500.
        scene.thread->PostChangeGeometryCount(desc.link, 0, primitives,
                                              static_cast<std::int32_t>(copies * data->GetVertexCount()));
    }
    // Stored only once the build has got this far; the next build compares its own count with this
    // one to choose between rewriting and replacing.
    desc.copies = copies;
    desc.buffers = buffers;
    // Half the diagonal of the box around all bent vertices: a box of 6 x 8 x 0 gives 10 / 2 = 5.
    // A result that is not finite is replaced by 0.
    const float radius = high.x >= low.x ? high.Subtract(low).Length() / 2.0f : 0.0f;
    desc.drawGeometry->GetGeometry()->SetRadius(std::isfinite(radius) ? radius : 0.0f);
    // The bent vertices are relative to the centre, so the Link's position is what puts them in
    // their place in the world.
    desc.link->SetPosition(Math::FixedVector3::FromLocal(centre));
    desc.link->Show();
    {
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*scene.octree);
        scene.octree->UpdateLinkPlacement(desc.link);
    }
    PostLinkVisitor(desc.link, UpdateRenderStepVisitor(SOURCE_EFFECT, 0, MESH_SPLINE_STEP_FLAG));
}
