// The strip's render half: its draw state and one drawn piece per ground tile it covers.
#include "World/SplineMesh.h"

#include "World/CGround.h"
#include "World/LevelRenderObject.h"

#include "Common/DebugOutput.h"
#include "Common/Math/FixedVector3.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/AssetLoader.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/RendererHelpers.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr const char* WHO = "SplineMesh";
constexpr std::int32_t FORMAT_FLOAT = 114;
constexpr std::int32_t FORMAT_FLOAT2 = 115;
constexpr std::int32_t FORMAT_HALF2 = 112;
constexpr std::uint32_t SHADOW_STEP_BIT = 3;
constexpr const char* TEXTURE_NAMES[3] = {"DIFFUSE", "NORMAL", "SPECULAR"};

const QelRenderer::InputElementDesc MATERIAL_PARAMETERS[1] = {
    QelRenderer::InputElementDesc::Make("SPLINE_LENGTH", FORMAT_FLOAT),
};

// Must match SplineMesh::Vertex in order and size: 12 + 4 + 12 + 12 + 8 = 48 bytes.
const QelRenderer::InputElementDesc VERTEX_LAYOUT[5] = {
    QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
    QelRenderer::InputElementDesc::Make("NORMAL", FORMAT_HALF2),
    QelRenderer::InputElementDesc::Make("BINORMAL", QelRenderer::FORMAT_FLOAT3),
    QelRenderer::InputElementDesc::Make("TANGENT", QelRenderer::FORMAT_FLOAT3),
    QelRenderer::InputElementDesc::Make("TEXCOORD0", FORMAT_FLOAT2),
};

// Copies bytes into the update, zeroes the rest of it (a grown buffer holds more than the piece) and posts it;
// false when there is no update or it is short.
bool PostWrite(QelRenderer::RenderThread& thread, QelRenderer::BufferUpdate* update, const void* data,
               std::size_t bytes)
{
    // The sign is tested before the cast, as a negative size would turn into a huge unsigned one.
    // A refused update is freed here; otherwise it goes to the render thread.
    if (update == nullptr || update->size < 0 || static_cast<std::size_t>(update->size) < bytes)
    {
        QelRenderer::FreeBufferUpdate(update);
        return false;
    }
    std::memcpy(update->data, data, bytes);
    std::memset(static_cast<std::uint8_t*>(update->data) + bytes, 0, static_cast<std::size_t>(update->size) - bytes);
    return thread.PostUpdateBuffer(update, true);
}
}

SplineMesh::~SplineMesh()
{
    // The Links go first, while the material and textures they draw with are still referenced by
    // the Property.
    for (Piece& piece : m_pieces)
        LevelRender::DestroyLink(piece.link);
    // Drops the Property's one reference per counted modifier. The material is among them, so
    // m_material needs no Release of its own.
    for (std::int32_t i = 0; i < m_property.GetModifierCount(); ++i)
    {
        QelRenderer::PropertyModifier* modifier = m_property.GetEntry(i).modifier;
        if (modifier != nullptr && !modifier->IsNotCounted())
            modifier->Release();
    }
}

// Makes the draw state once; later calls return at the material test. Without a complete scene
// nothing is made, and UploadPiece then does nothing until a later Setup succeeds.
void SplineMesh::CreateRenderObjects()
{
    const LevelRender::Scene scene = LevelRender::Current();
    if (!scene.IsComplete() || m_material != nullptr)
        return;
    QelRenderer::Material* material = LevelRender::NewDeclaredMaterial(MATERIAL_PARAMETERS, 1, WHO);
    if (material == nullptr)
        return;
    // Until the material is attached only this function holds it, so the failure path has to
    // release it.
    if (!DeclareNode(m_property, MATERIAL_PARAMETERS))
    {
        Common::DebugPrint("%s: the strip's draw state cannot be declared\n", WHO);
        LevelRender::ReleaseMaterial(material);
        return;
    }
    m_property.ClearStepBit(SHADOW_STEP_BIT);
    // Attaching comes before the Release below; the other way round, the creation reference could
    // be the last one and the material would be gone.
    m_property.AttachModifier(material);
    m_material = material;
    m_material->Release();  // the Property's reference keeps it
    // One index links source, shader name and holder: _DFF to DIFFUSE, _NMP to NORMAL, _SFC to
    // SPECULAR. A missing file leaves its holder null and the others go on.
    for (std::size_t kind = 0; kind < m_holders.size(); ++kind)
    {
        const std::string& source = m_textureSources[kind];
        if (source.empty())
            continue;
        if (!QelRenderer::AssetFileExists(source.c_str(), QelRenderer::NameHash("QelRenderer::Texture")))
        {
            Common::DebugPrint("%s: the texture \"%s\" is missing; the strip goes without it\n", WHO, source.c_str());
            continue;
        }
        m_holders[kind] = LevelRender::AttachTexture(scene, m_property, source.c_str(), TEXTURE_NAMES[kind]);
    }
    m_effect = scene.bucket->GetEffect("Spline", nullptr, false);
}

// Hides the Links of all slots, not just those of the last build. Geometry and buffers stay, so a
// later UploadPiece can show a piece again without making them anew.
void SplineMesh::HidePieces()
{
    for (Piece& piece : m_pieces)
    {
        if (piece.link == nullptr)
            continue;
        piece.link->Hide();
        if (QelRenderer::LOctreeRoot* octree = piece.link->GetOctree())
        {
            // The placement is updated after Hide, under the octree's lock, so the tree takes in
            // the new visibility.
            Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*octree);
            octree->UpdateLinkPlacement(piece.link);
        }
    }
}

// Brings one piece to the screen: makes the Link and geometry on first use, writes the vertices
// and indices, then places the Link at the tile. Expects piece.tile, vertices and indices to be
// filled in already.
void SplineMesh::UploadPiece(Piece& piece, const CGround& ground)
{
    const LevelRender::Scene scene = LevelRender::Current();
    if (!scene.IsComplete() || m_material == nullptr || m_effect == nullptr)
        return;
    static_assert(sizeof(Vertex) == 48);
    const auto n = static_cast<std::uint32_t>(piece.vertices.size());
    // m counts triangles, so the index buffer holds 3 m records.
    const auto m = static_cast<std::uint32_t>(piece.indices.size() / 3);
    const std::size_t vertexBytes = piece.vertices.size() * sizeof(Vertex);
    const std::size_t indexBytes = piece.indices.size() * sizeof(std::uint16_t);
    if (piece.link == nullptr)
    {
        piece.link = scene.octree->CreateLink();
        if (piece.link == nullptr)
        {
            Common::DebugPrint("%s: no Link for the strip over tile %u\n", WHO, piece.tile);
            return;
        }
        piece.link->SetName(*scene.bucket, "SplineTest");
    }
    // Only creates the geometry with room for n and m. The content is written further down: the
    // capacities set here fit exactly, so the new piece takes the rewrite branch.
    if (piece.geometry == nullptr)
    {
        const bool editor = scene.renderer != nullptr && scene.renderer->IsEditor();
        piece.geometry = scene.bucket->CreateIndexedGeometry(VERTEX_LAYOUT, 5, n, m, editor);
        QelRenderer::DrawGeometry* draw =
            piece.geometry != nullptr ? scene.bucket->CreateDrawGeometry(piece.geometry, m_effect, &m_property) : nullptr;
        if (draw == nullptr)
        {
            Common::DebugPrint("%s: no draw item for the strip over tile %u\n", WHO, piece.tile);
            return;
        }
        ReferenceSharedModifiers(draw->GetProperty());
        draw->GetProperty().BuildParameterBuffers(*scene.bucket);
        piece.vertexCapacity = n;
        piece.indexCapacity = 3 * m;
        piece.drawnVertices = n;
        piece.drawnTriangles = m;
        // The lock ends with this block and is not held when the octree is locked again at the
        // end.
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*scene.octree);
        QelRenderer::Node entry;
        entry.drawGeometry = draw;
        piece.link->AddDrawEntry(entry);
    }
    // Growing doubles the need, so small changes between builds do not allocate each time: 100
    // vertices and 150 triangles get room for 200 and 900 records, which still fits 180 vertices
    // and 250 triangles (750 indices).
    if (piece.vertexCapacity < n || piece.indexCapacity < 3 * m)
    {
        const std::uint32_t counts[2] = {2 * n, 6 * m};
        QelRenderer::BufferReference* fresh[2] = {};
        // On failure the capacities stay as they were, so the next upload that needs the room
        // tries again.
        if (!scene.thread->CreateBuffersLike(piece.geometry, counts, fresh, 2))
        {
            Common::DebugPrint("%s: no buffers for %u vertices and %u triangles over tile %u\n", WHO, n, m, piece.tile);
            return;
        }
        // The fresh buffers are filled by updates posted ahead of the replacement, so the content
        // is queued before the geometry switches to them.
        PostWrite(*scene.thread, QelRenderer::RenderThread::NewBufferUpdate(fresh[0], 0, 0, 0, 0),
                  piece.vertices.data(), vertexBytes);
        PostWrite(*scene.thread, QelRenderer::RenderThread::NewBufferUpdate(fresh[1], 0, 0, 0, 0),
                  piece.indices.data(), indexBytes);
        scene.thread->PostReplaceBuffers(piece.geometry, fresh, 2);
        // Recorded in the same units as the test above: vertices and single indices, not
        // triangles.
        piece.vertexCapacity = counts[0];
        piece.indexCapacity = counts[1];
    }
    else
    {
        PostWrite(*scene.thread, scene.thread->NewStreamUpdate(piece.geometry, 0, 0, 0), piece.vertices.data(),
                  vertexBytes);
        PostWrite(*scene.thread, scene.thread->NewStreamUpdate(piece.geometry, 1, 0, 0), piece.indices.data(),
                  indexBytes);
    }
    // Posted after the content, so a larger count is not queued ahead of its data. A geometry made
    // in this call already has these counts and skips it. Triangles are passed before vertices.
    if (piece.drawnVertices != n || piece.drawnTriangles != m)
    {
        scene.thread->PostChangeGeometryCount(piece.link, 0, static_cast<std::int32_t>(m), static_cast<std::int32_t>(n));
        piece.drawnVertices = n;
        piece.drawnTriangles = m;
    }
    // The constant is squared, hence the root: about 22.6 units for each piece, however few
    // triangles it holds.
    piece.geometry->SetRadius(std::sqrt(PIECE_RADIUS_SQUARED));
    const CGround::Tile& tile = ground.GetTiles()[piece.tile];
    // The vertices are relative to the tile's centre and reference height, so the Link supplies
    // that offset. It is set on each upload because the slot may have served another tile before.
    piece.link->SetPosition(Math::FixedVector3::FromLocal({tile.centreX, tile.centreY, tile.referenceHeight}));
    piece.link->Show();
    // Comes last, once position and visibility are final, so the octree files the Link by its new
    // state.
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*scene.octree);
    scene.octree->UpdateLinkPlacement(piece.link);
}
