// The drawing half of the ground: tiles in the octree, the ground material and its textures, the ground colour.
#include "World/CGround.h"

#include "World/CHeightMap.h"
#include "World/GroundColour.h"

#include "Common/DebugOutput.h"
#include "Common/Math/FixedVector3.h"
#include "Platform/D3D9/D3D9Types.h"
#include "Platform/Win32/Threads.h"
#include "QelRenderer/Device/DeviceTables.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Threads/AssetLoader.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/Query.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderContext.h"
#include "Rendering/CRenderer.h"
#include "Rendering/GrassField.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
// Turns the ground's height and blend data into drawable tiles and keeps the textures around them
// up to date. BuildRenderObjects fixes the order: layer and blend textures, then the shared
// property holding the material and texture holders, then the shared index buffer, then a draw
// geometry and link per tile, and last the height texture. Pixel copies in m_blendPixels feed both
// the blend textures and the ground colour. Layer colours are read back by UpdateLoading, which
// raises m_colourDirty; UpdateGroundColour consumes that flag and passes the blended texture to
// the grass. ReleaseRenderObjects undoes the build and also serves as the clean-up when the
// property fails.
constexpr std::int32_t FORMAT_FLOAT = 114;
constexpr std::int32_t FORMAT_R32F = 114;
constexpr std::int32_t FORMAT_A8R8G8B8 = 21;
constexpr std::int32_t FORMAT_HALF2 = 112;
constexpr const char* LAYER0_SOURCE = "3D/Textures/Desert/Ground/cracks_01.tga";
constexpr const char* LAYER_SOURCE = "3D/Textures/Placeholder.tga";
constexpr const char* FLOW_SOURCE = "3D/Textures/Water/WaterFlow_01_DFF.tga";
constexpr const char* TILE_EFFECT = "StencilPaint";
constexpr std::uint32_t FLOW_STEP_BIT = 2;
constexpr std::uint32_t BLEND_BASE_TEXEL = 0x00FF0000u;  // byte 2 (the base layer's weight) at 255

// Both the property node and the material are declared from this one table, and the setters
// address the entries by name, so a renamed entry must be renamed in the SetMaterialFloat calls
// too. The 8 is repeated in CreateProperty.
const QelRenderer::InputElementDesc MATERIAL_PARAMETERS[8] = {
    QelRenderer::InputElementDesc::Make("TILESIZE", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("MAPWIDTH", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("MAPHEIGHT", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("FLOWSIZE", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("FLOWUVCOEFF", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("FLOWSPEED", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("FLOWOPACITY", FORMAT_FLOAT),
    QelRenderer::InputElementDesc::Make("FLOWCOLOR", QelRenderer::FORMAT_FLOAT3),
};

QelRenderer::RenderThread* RunningRenderThread()
{
    CRenderer* renderer = GetCurrentRenderer();
    return renderer != nullptr ? renderer->GetRenderThread() : nullptr;
}

// The strings are copied into the bucket because callers build names in short local arrays that
// are gone once they return, while the descriptor goes on to the texture.
QelRenderer::TextureDesc NamedDesc(QelRenderer::Bucket& bucket, const char* path, const char* name)
{
    QelRenderer::TextureDesc desc;
    desc.SetPath(bucket.CopyString(path));
    desc.SetName(bucket.CopyString(name));
    return desc;
}

// Accepts two spellings of the same digit, so '1' matches both DXT1 and DXL1.
bool IsDxt(std::int32_t code, char digit)
{
    return static_cast<std::uint32_t>(code) == D3D9::MakeFourCC('D', 'X', 'T', digit) ||
           static_cast<std::uint32_t>(code) == D3D9::MakeFourCC('D', 'X', 'L', digit);
}
}

bool CGround::IsEditor() const
{
    CRenderer* renderer = GetCurrentRenderer();
    return renderer != nullptr && renderer->IsEditor();
}

// The name doubles as the path. The result may be null, or a texture without a buffer when the
// buffer could not be made, so users check m_buffer as well as the pointer.
QelRenderer::Texture* CGround::CreatePlainTexture(QelRenderer::Bucket& bucket, const char* name, std::int32_t format,
                                                  std::uint32_t width, std::uint32_t height)
{
    QelRenderer::Texture* texture = bucket.CreateTexture(NamedDesc(bucket, name, name), format, width, height, 1, false,
                                                         false, false, IsEditor(), false, false, false);
    if (texture == nullptr || texture->m_buffer == nullptr)
    {
        Common::DebugPrint("CGround: the texture %s of %u x %u cannot be made\n", name, width, height);
        return texture;
    }
    // A plain 2D texture of one level: the device makes it at the first write.
    texture->m_buffer->m_usage |= QelRenderer::BufferReference::USAGE_TEXTURE_2D;
    texture->m_buffer->m_words[0] = 1;
    return texture;
}

// Replaces the whole texture with the given bytes. The data is copied into the update before
// posting, so the caller may free its array straight after the call.
void CGround::WriteTexture(QelRenderer::Texture* texture, const void* data, std::size_t bytes)
{
    QelRenderer::RenderThread* thread = RunningRenderThread();
    if (thread == nullptr || texture == nullptr || texture->m_buffer == nullptr)
        return;
    QelRenderer::TextureRegion whole;
    whole.width = texture->GetWidth();
    whole.height = texture->GetHeight();
    QelRenderer::BufferUpdate* update = QelRenderer::RenderThread::NewTextureUpdate(texture->m_buffer, whole, nullptr,
                                                                                    0, 0);
    // Comparing with the update's size keeps the memcpy inside the block that was allocated for
    // this texture.
    if (update == nullptr || static_cast<std::size_t>(update->size) < bytes)
    {
        QelRenderer::FreeBufferUpdate(update);
        Common::DebugPrint("CGround: the texture %s cannot be written\n", texture->m_desc.GetName());
        return;
    }
    std::memcpy(update->data, data, bytes);
    thread->PostUpdateBuffer(update, true);
}

// Runs once the height map and the tile list are in place. A missing thread, bucket or octree ends
// it before anything is made, which matters because CreateTileObjects dereferences all three
// without checking again.
void CGround::BuildRenderObjects()
{
    QelRenderer::RenderThread* thread = RunningRenderThread();
    QelRenderer::Bucket* bucket = m_world != nullptr ? m_world->GetBucket() : nullptr;
    if (thread == nullptr || bucket == nullptr || m_world->GetOctree() == nullptr)
        return;
    const bool editor = IsEditor();
    for (std::uint32_t i = 0; i < LAYER_COUNT; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "LAYER%u", i);
        m_layerTextures[i] = bucket->GetTexture(NamedDesc(*bucket, i == 0 ? LAYER0_SOURCE : LAYER_SOURCE, name));
    }
    // These must be set before SetBlendMap runs below, because it compares the copy's size with
    // their product and skips the upload on a mismatch.
    m_blendWidth = m_width;
    m_blendHeight = m_height;
    const std::size_t texels = static_cast<std::size_t>(m_width) * m_height;
    for (std::uint32_t i = 0; i < BLEND_MAP_COUNT; ++i)
    {
        char name[16];
        std::snprintf(name, sizeof(name), "BLENDMAP%u", i);
        m_blendTextures[i] = CreatePlainTexture(*bucket, name, FORMAT_A8R8G8B8, m_width, m_height);
        // The first map starts with full weight for the base layer and the other maps start at
        // zero, so an unpainted ground shows the base layer alone.
        m_blendPixels[i].assign(texels, i == 0 ? BLEND_BASE_TEXEL : 0u);
        // Null pixels mean that the copy just filled is sent as it stands.
        SetBlendMap(nullptr, i);
    }
    // CreateProperty puts the layer and blend textures into holders, so it has to come after both
    // loops. When it fails it has already released everything, and there is nothing to undo here.
    if (!CreateProperty())
        return;

    // The index list every tile shares.
    const std::uint32_t k = DENSITY * TILE_SIZE;
    // The list holds 16-bit values, so a tile can address at most 65,536 vertices. Raising DENSITY
    // or TILE_SIZE has to stay within that.
    m_indices = BuildGroundTileIndices(k);
    const QelRenderer::InputElementDesc index = QelRenderer::InputElementDesc::Make("INDICE", QelRenderer::FORMAT_LUMINANCE16);
    m_indexBuffer = thread->CreateBuffer(static_cast<std::uint32_t>(m_indices.size()),
                                         QelRenderer::BufferReference::USAGE_INDEX, &index, 1);
    if (m_indexBuffer == nullptr)
    {
        Common::DebugPrint("CGround: no index buffer for the tiles\n");
        return;
    }
    // The ground's own reference, separate from the tiles that use the buffer;
    // ReleaseRenderObjects gives it back.
    m_indexBuffer->AddRef();
    QelRenderer::BufferUpdate* update = QelRenderer::RenderThread::NewBufferUpdate(m_indexBuffer, 0, 0, 0, 0);
    if (update != nullptr && static_cast<std::size_t>(update->size) >= m_indices.size() * sizeof(std::uint16_t))
    {
        std::memcpy(update->data, m_indices.data(), m_indices.size() * sizeof(std::uint16_t));
        thread->PostUpdateBuffer(update, true);
    }
    else
    {
        QelRenderer::FreeBufferUpdate(update);
        Common::DebugPrint("CGround: the tiles' index list cannot be written\n");
    }
    CreateTileObjects();
    if (editor)
    {
        // Slots 0 and 1 are the position and look maps; the index also picks the slot in which the
        // grid's link is kept.
        BuildCameraMapMesh(m_cameraPositionMap.get(), CAMERA_POSITION_COLOUR, 0);
        BuildCameraMapMesh(m_cameraLookMap.get(), CAMERA_LOOK_COLOUR, 1);
    }

    CRenderer* renderer = GetCurrentRenderer();
    // Made in the default bucket, unlike the blend maps, which come from the world's bucket. That
    // is why it needs a deletion of its own on release.
    m_heightTexture = CreatePlainTexture(*thread->GetDefaultBucket(), "HEIGHTMAP", FORMAT_R32F, m_width, m_height);
    UploadHeightTexture();
    if (editor)
    {
        // The renderer is used without a null check because the thread tested at the top was
        // obtained from it.
        SetMaterialFloat(2.0f, renderer->GetFrameMaterial(), "BRUSHSIZE");
        SetMaterialFloat(0.5f, renderer->GetFrameMaterial(), "BRUSHFEATHER");
        // Comes last because the brush returns at once when there is no height texture.
        CreateBrush();
    }
}

// Builds the one property that the tiles' draw geometries are created from. Returns true at once
// if the material exists. New objects stay in locals until all are made and declared, so a failure
// does not leave half of them in the members.
bool CGround::CreateProperty()
{
    if (m_material != nullptr)
        return true;
    QelRenderer::Material* material = QelRenderer::NewMaterial();
    // The order is layers, then blend maps, then the flow texture in the last place. Blend map 1
    // is therefore found at LAYER_COUNT + 1, and the attach loops below rely on this.
    std::array<QelRenderer::TextureHolder*, LAYER_COUNT + BLEND_MAP_COUNT + 1> holders{};
    bool made = material != nullptr;
    for (QelRenderer::TextureHolder*& holder : holders)
    {
        holder = QelRenderer::NewTextureHolder();
        made = made && holder != nullptr;
    }
    // The checks run left to right, so the material is dereferenced only after made has shown that
    // it is not null.
    if (!made || !DeclareNode(m_property, MATERIAL_PARAMETERS) || !material->DeclareParameters(MATERIAL_PARAMETERS, 8))
    {
        Common::DebugPrint("CGround: the ground material cannot be made\n");
        // Unattached modifiers go with their first and last reference.
        if (material != nullptr)
        {
            material->AddRef();
            material->Release();
        }
        for (QelRenderer::TextureHolder* holder : holders)
        {
            if (holder != nullptr)
            {
                holder->AddRef();
                holder->Release();
            }
        }
        ReleaseRenderObjects();
        return false;
    }
    // Has to be assigned before SetFlowParameters, which does nothing while m_material is null.
    m_material = material;
    SetMaterialFloat(static_cast<float>(TILE_TEXTURE_SIZE), m_material, "TILESIZE");
    SetMaterialFloat(static_cast<float>(m_width), m_material, "MAPWIDTH");
    SetMaterialFloat(static_cast<float>(m_height), m_material, "MAPHEIGHT");
    const float white[3] = {1.0f, 1.0f, 1.0f};
    SetFlowParameters(1.0f, 1.0f, 1.0f, 1.0f, white);
    m_property.AttachModifier(m_material);
    for (std::uint32_t i = 0; i < LAYER_COUNT; ++i)
    {
        m_layerHolders[i] = holders[i];
        m_layerHolders[i]->SetTexture(m_layerTextures[i], false, 0);
        m_property.AttachModifier(m_layerHolders[i]);
    }
    for (std::uint32_t i = 0; i < BLEND_MAP_COUNT; ++i)
    {
        m_blendHolders[i] = holders[LAYER_COUNT + i];
        m_blendHolders[i]->SetTexture(m_blendTextures[i], false, 0);
        m_property.AttachModifier(m_blendHolders[i]);
    }
    QelRenderer::Bucket& bucket = *m_world->GetBucket();
    m_flowHolder = holders.back();
    m_flowHolder->SetTexture(bucket.GetTexture(NamedDesc(bucket, FLOW_SOURCE, "WATERFLOW")), false, 0);
    m_property.AttachModifier(m_flowHolder);
    // The flow step starts switched off in the shared property, and tiles created from it start
    // the same way until SetFlowActive turns it on.
    m_property.ClearStepBit(FLOW_STEP_BIT);
    return true;
}

// Makes a vertex buffer, draw geometry and link for every tile. A tile that fails at some stage is
// skipped and the others go on, so later code has to expect null links and null draw geometries.
void CGround::CreateTileObjects()
{
    QelRenderer::RenderThread* thread = RunningRenderThread();
    QelRenderer::Bucket& bucket = *m_world->GetBucket();
    QelRenderer::LOctreeRoot& octree = *m_world->GetOctree();
    // Three floats and two halves make 12 + 4 = 16 bytes, the vertex size asserted in
    // UploadTileBuffer.
    const QelRenderer::InputElementDesc layout[2] = {
        QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("NORMAL", FORMAT_HALF2),
    };
    QelRenderer::EffectCompiler* effect = thread->GetDefaultBucket()->GetEffect(TILE_EFFECT, nullptr, false);
    const float infinity = std::numeric_limits<float>::infinity();
    for (std::size_t t = 0; t < m_tiles.size(); ++t)
    {
        Tile& tile = m_tiles[t];
        QelRenderer::BufferReference* buffers[2] = {
            thread->CreateBuffer(m_tileVertexCount, QelRenderer::BufferReference::USAGE_VERTEX, layout, 2),
            m_indexBuffer};
        if (buffers[0] == nullptr)
        {
            Common::DebugPrint("CGround: no vertex buffer for tile %u, %u\n", tile.column, tile.row);
            continue;
        }
        // Set before the geometry is made and before the first upload; in the editor the tile
        // buffers are written again on a device reset.
        if (IsEditor())
            buffers[0]->m_dynamic = 1;
        QelRenderer::Geometry* geometry =
            bucket.CreateGeometryFromBuffers(QelRenderer::GeometryDesc::IndexedTriangles(buffers));
        tile.drawGeometry = geometry != nullptr ? bucket.CreateDrawGeometry(geometry, effect, &m_property) : nullptr;
        if (tile.drawGeometry == nullptr)
        {
            Common::DebugPrint("CGround: no draw item for tile %u, %u\n", tile.column, tile.row);
            // Frees the vertex buffer alone. The index buffer in the second slot is shared by the
            // tiles and must survive one tile's failure.
            if (geometry == nullptr)
                QelRenderer::FreeBufferReference(buffers[0]);
            continue;
        }
        ReferenceSharedModifiers(tile.drawGeometry->GetProperty());
        tile.drawGeometry->GetProperty().BuildParameterBuffers(bucket);
        // The bounds start inside out, so the first vertex compared with them replaces both ends.
        Math::LocalVector3 minimum{infinity, infinity, infinity};
        Math::LocalVector3 maximum{-infinity, -infinity, -infinity};
        UploadTileBuffer(t, &minimum, &maximum);
        const float low = minimum.x * minimum.x + minimum.y * minimum.y + minimum.z * minimum.z;
        const float high = maximum.x * maximum.x + maximum.y * maximum.y + maximum.z * maximum.z;
        // The radius is the distance to the farther of the two bounding corners. With (-3, -4, 0)
        // and (3, 4, 12) the squares are 25 and 169, so it is 13.
        tile.drawGeometry->SetRadius(std::sqrt(std::max(low, high)));

        tile.link = octree.CreateLink();
        if (tile.link == nullptr)
        {
            Common::DebugPrint("CGround: no Link for tile %u, %u\n", tile.column, tile.row);
            continue;
        }
        char name[16];
        // Column 12, row 7 gives Ground12_7. The array has room for eight digits in all, and
        // snprintf cuts a longer name short.
        std::snprintf(name, sizeof(name), "Ground%u_%u", tile.column, tile.row);
        tile.link->SetName(bucket, name);
        tile.link->SetPosition(Math::FixedVector3::FromLocal({tile.centreX, tile.centreY, tile.referenceHeight}));
        tile.link->Show();
        // Locked per tile and only for the placement, so other users of the octree can get in
        // between tiles.
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(octree);
        QelRenderer::Node entry;
        entry.drawGeometry = tile.drawGeometry;
        tile.link->AddDrawEntry(entry);
        octree.UpdateLinkPlacement(tile.link);
    }
}

// Works from any state of the build, since the pointers are tested before use and cleared
// afterwards. The links leave the octree first, so nothing there still refers to the draw
// geometries when the buffers and modifiers are let go.
void CGround::ReleaseRenderObjects()
{
    QelRenderer::LOctreeRoot* octree = m_world != nullptr ? m_world->GetOctree() : nullptr;
    QelRenderer::Bucket* bucket = m_world != nullptr ? m_world->GetBucket() : nullptr;
    QelRenderer::RenderThread* thread = RunningRenderThread();
    ReleaseCameraMapMeshes();
    ReleaseBrush();
    if (octree != nullptr)
    {
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*octree);
        for (Tile& tile : m_tiles)
        {
            if (tile.link != nullptr)
                octree->DestroyLink(tile.link);
            tile.link = nullptr;
        }
    }
    // Repeats the clearing of the links because the loop above is skipped when there is no octree.
    for (Tile& tile : m_tiles)
    {
        tile.link = nullptr;
        tile.drawGeometry = nullptr;  // the bucket's
    }
    if (m_indexBuffer != nullptr)
    {
        if (bucket != nullptr)
            bucket->ReleaseBuffer(m_indexBuffer);
        else
            m_indexBuffer->Release();
        m_indexBuffer = nullptr;
    }
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<std::uint16_t>().swap(m_indices);
    // The default bucket outlives every level: the height texture goes with the level.
    if (m_heightTexture != nullptr && thread != nullptr)
        thread->PostDeleteTexture(m_heightTexture);
    m_heightTexture = nullptr;
    // The property's references are dropped one by one before it is replaced below, because
    // afterwards the list of modifiers is gone. Modifiers marked as not counted hold no reference
    // and are passed over.
    for (std::int32_t i = 0; i < m_property.GetModifierCount(); ++i)
    {
        QelRenderer::PropertyModifier* modifier = m_property.GetEntry(i).modifier;
        if (modifier != nullptr && !modifier->IsNotCounted())
            modifier->Release();
    }
    m_property = QelRenderer::Property();
    // The material and holders were released through the property just above, so here the pointers
    // are only cleared. Another Release would be one too many.
    m_material = nullptr;
    m_layerHolders.fill(nullptr);
    m_blendHolders.fill(nullptr);
    m_flowHolder = nullptr;
    m_blendTextures.fill(nullptr);  // the world bucket's
    for (std::vector<std::uint32_t>& pixels : m_blendPixels)
        std::vector<std::uint32_t>().swap(pixels);
    m_groundColourTexture = nullptr;
    m_colourDirty = false;
}

// Lays the tile out directly in the update's memory, without an array in between. The bounds are
// outputs for the first build; a device reset passes null for both. On failure they are left
// untouched.
void CGround::UploadTileBuffer(std::size_t tileIndex, Math::LocalVector3* minimum, Math::LocalVector3* maximum)
{
    QelRenderer::RenderThread* thread = RunningRenderThread();
    Tile& tile = m_tiles[tileIndex];
    QelRenderer::Geometry* geometry = tile.drawGeometry != nullptr ? tile.drawGeometry->GetGeometry() : nullptr;
    QelRenderer::BufferUpdate* update =
        thread != nullptr && geometry != nullptr ? thread->NewStreamUpdate(geometry, 0, 0, 0) : nullptr;
    static_assert(sizeof(Vertex) == 16);
    if (update == nullptr || static_cast<std::size_t>(update->size) < std::size_t{m_tileVertexCount} * sizeof(Vertex))
    {
        QelRenderer::FreeBufferUpdate(update);
        Common::DebugPrint("CGround: tile %u, %u cannot be written\n", tile.column, tile.row);
        return;
    }
    LayOutTile(tileIndex, reinterpret_cast<Vertex*>(update->data), minimum, maximum);
    thread->PostUpdateBuffer(update, true);
}

// Writes one float per map unit, row by row, while the height map is DENSITY times finer. If
// DENSITY were 2 and the width 100, texel (3, 1) would read sample (6, 2) and land at byte (100 +
// 3) * 4 = 412. The destination must have room for m_width * m_height floats.
void CGround::WriteHeightTexels(std::uint8_t* destination) const
{
    for (std::uint32_t j = 0; j < m_height; ++j)
    {
        for (std::uint32_t i = 0; i < m_width; ++i)
        {
            const float height = m_heightMap->GetHeightAt(DENSITY * i, DENSITY * j);
            std::memcpy(destination + (static_cast<std::size_t>(j) * m_width + i) * sizeof(float), &height,
                        sizeof(float));
        }
    }
}

void CGround::UploadHeightTexture()
{
    QelRenderer::RenderThread* thread = RunningRenderThread();
    if (thread == nullptr || m_heightTexture == nullptr || m_heightTexture->m_buffer == nullptr || !m_heightMap)
        return;
    QelRenderer::TextureRegion whole;
    whole.width = m_width;
    whole.height = m_height;
    QelRenderer::BufferUpdate* update =
        QelRenderer::RenderThread::NewTextureUpdate(m_heightTexture->m_buffer, whole, nullptr, 0, 0);
    // Widened before multiplying, so a large map does not overflow 32 bits.
    const std::size_t bytes = static_cast<std::size_t>(m_width) * m_height * sizeof(float);
    if (update == nullptr || static_cast<std::size_t>(update->size) < bytes)
    {
        QelRenderer::FreeBufferUpdate(update);
        Common::DebugPrint("CGround: the height texture cannot be written\n");
        return;
    }
    WriteHeightTexels(update->data);
    thread->PostUpdateBuffer(update, true);
}

// Returns false and changes nothing when the index, the holder or the file is missing. The holder
// exists only after CreateProperty, so the call has no effect before the build.
bool CGround::SetLayerTexture(const char* source, std::uint32_t index)
{
    QelRenderer::RenderThread* thread = RunningRenderThread();
    QelRenderer::Bucket* bucket = m_world != nullptr ? m_world->GetBucket() : nullptr;
    if (index >= LAYER_COUNT || source == nullptr || thread == nullptr || bucket == nullptr ||
        m_layerHolders[index] == nullptr)
        return false;
    if (!QelRenderer::AssetFileExists(source, QelRenderer::NameHash("QelRenderer::Texture")))
    {
        Common::DebugPrint("CGround: layer %u names \"%s\", which is missing; the layer keeps its texture\n", index,
                           source);
        return false;
    }
    char name[16];
    std::snprintf(name, sizeof(name), "LAYER%u", index);
    m_layerTextures[index] = bucket->GetTexture(NamedDesc(*bucket, source, name));
    // The holder is already attached to the ground's property by now, so the change is posted
    // through the render thread instead of being set directly as in CreateProperty.
    QelRenderer::PostSetTexture(m_layerHolders[index], *thread, QelRenderer::TextureHolderVisitor(m_layerTextures[index]),
                                bucket);
    // Zero sends the layer back to UpdateLoading, which then reads the colour of the new texture.
    m_layerColourPending[index] = 0;
    return true;
}

// Stores new pixels in the copy and uploads it; with null it uploads the present copy again, as
// the build and the device reset do. The caller's array must hold four bytes for each texel of the
// blend size.
void CGround::SetBlendMap(const std::uint8_t* pixels, std::uint32_t index)
{
    if (index >= BLEND_MAP_COUNT)
        return;
    std::vector<std::uint32_t>& copy = m_blendPixels[index];
    const std::size_t texels = static_cast<std::size_t>(m_blendWidth) * m_blendHeight;
    if (pixels != nullptr && copy.size() == texels)
        std::memcpy(copy.data(), pixels, texels * 4);
    if (copy.size() == texels)
        WriteTexture(m_blendTextures[index], copy.data(), texels * 4);
    // The ground colour is blended from these copies, so an edit makes it stale.
    // UpdateGroundColour does the work later, and several edits in between cost one rebuild.
    if (IsEditor())
        m_colourDirty = true;
}

// The tiles' draw geometries have properties of their own, so changing m_property alone would not
// reach them. The shared one is changed too, to keep it in step for tiles created from it later.
void CGround::SetFlowActive(bool on)
{
    const auto apply = [on](QelRenderer::Property& property) {
        if (on)
            property.SetStepBit(FLOW_STEP_BIT);
        else
            property.ClearStepBit(FLOW_STEP_BIT);
    };
    apply(m_property);
    QelRenderer::LOctreeRoot* octree = m_world != nullptr ? m_world->GetOctree() : nullptr;
    if (octree == nullptr)
        return;
    // Held for the whole walk, since the loop goes through the draw entries of links that live in
    // the octree.
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*octree);
    for (Tile& tile : m_tiles)
    {
        if (tile.link == nullptr)
            continue;
        for (QelRenderer::Node& entry : tile.link->GetHead().drawEntries)
        {
            if (entry.drawGeometry != nullptr)
                apply(entry.drawGeometry->GetProperty());
        }
    }
}

void CGround::SetFlowParameters(float size, float uvCoefficient, float speed, float opacity, const float colour[3])
{
    if (m_material == nullptr)
        return;
    SetMaterialFloat(size, m_material, "FLOWSIZE");
    SetMaterialFloat(uvCoefficient, m_material, "FLOWUVCOEFF");
    SetMaterialFloat(speed, m_material, "FLOWSPEED");
    SetMaterialFloat(opacity, m_material, "FLOWOPACITY");
    SetMaterialFloat3(colour, m_material, "FLOWCOLOR");
}

// In the editor the contents are posted again from memory: heights from the height map, blend maps
// from their copies and vertices from a new layout. Outside the editor just the tile size is set
// again.
void CGround::OnDeviceReset()
{
    if (IsEditor())
    {
        UploadHeightTexture();
        for (std::uint32_t i = 0; i < BLEND_MAP_COUNT; ++i)
        {
            // This also marks the ground colour as stale, so the next UpdateGroundColour writes
            // that texture again too.
            if (m_blendTextures[i] != nullptr)
                SetBlendMap(nullptr, i);
        }
        for (std::size_t t = 0; t < m_tiles.size(); ++t)
        {
            if (m_tiles[t].drawGeometry != nullptr)
                UploadTileBuffer(t, nullptr, nullptr);
        }
    }
    if (m_material != nullptr)
        SetMaterialFloat(static_cast<float>(TILE_TEXTURE_SIZE), m_material, "TILESIZE");
    if (IsEditor() && m_brush != nullptr && m_heightHolder != nullptr)
        m_heightHolder->SetTexture(m_heightTexture, false, 0);
}

// Tries the layers whose colour is still missing, and can be called repeatedly until they are in.
// The ground colour is requested on the call that completes the set: if layer 2 is late, the
// others are stored now and the flag waits for layer 2.
void CGround::UpdateLoading()
{
    bool changed = false;
    bool pending = false;
    for (std::uint32_t i = 0; i < LAYER_COUNT; ++i)
    {
        // Despite the name, 1 means that the colour is already known and 0 that it is still to be
        // read.
        if (m_layerColourPending[i] == 1)
            continue;
        float colour[3];
        if (ComputeLayerColour(m_layerTextures[i], colour))
        {
            m_layerColours[i] = {colour[0], colour[1], colour[2]};
            m_layerColourPending[i] = 1;
            changed = true;
        }
        else
            pending = true;
    }
    if (changed && !pending)
        m_colourDirty = true;
}

// Reads one small mip level back from the device and averages it. False means no colour this time,
// and out is then left unwritten.
bool CGround::ComputeLayerColour(const QelRenderer::Texture* texture, float out[3])
{
    QelRenderer::RenderThread* thread = RunningRenderThread();
    if (thread == nullptr || texture == nullptr || texture->m_buffer == nullptr || texture->GetWidth() == 0 ||
        texture->GetHeight() == 0 || !texture->IsReady())
        return false;
    const std::int32_t format = QelRenderer::BufferFormatCode(texture->m_buffer);
    const bool dxt1 = IsDxt(format, '1');
    if (!dxt1 && !IsDxt(format, '5'))
        return false;
    // The level four texels high, kept within the texture's levels; each side read at least one whole block.
    const std::uint32_t levels = std::max<std::uint32_t>(texture->m_buffer->m_words[1], 1);
    // Halving the height log2 - 2 times leaves four texels: 512 has log2 9, so level 7, and 512 >>
    // 7 = 4. A height of 2 gives -1, which the clamp turns into level 0.
    const std::int32_t wanted = static_cast<std::int32_t>(GroundColour::FastLog2(static_cast<float>(texture->GetHeight()))) - 2;
    const std::uint32_t level = static_cast<std::uint32_t>(std::clamp<std::int32_t>(wanted, 0, static_cast<std::int32_t>(levels) - 1));
    // The whole level is read; a side under one block (a 2 x 2 texture, say) still takes that whole block.
    const std::uint64_t blocksX = (std::max<std::uint32_t>(texture->GetWidth() >> level, 1) + 3) / 4;
    const std::uint64_t blocksY = (std::max<std::uint32_t>(texture->GetHeight() >> level, 1) + 3) / 4;
    // A block covers 4 x 4 texels in 8 bytes for DXT1 and 16 for DXT5. A 1024 x 512 texture at
    // level 7 is 8 x 4 texels, so 2 x 1 blocks, which is 16 or 32 bytes.
    const std::size_t blockBytes = dxt1 ? 8 : 16;
    QelRenderer::BufferUpdate* update = QelRenderer::AllocBufferUpdate(
        texture->m_buffer, static_cast<std::int32_t>(blocksX * blocksY * blockBytes), 0,
        static_cast<std::uint16_t>(level), 0);
    QelRenderer::spQuery query(update != nullptr ? thread->CreateQuery() : nullptr);
    if (update == nullptr || !query)
    {
        QelRenderer::FreeBufferUpdate(update);
        return false;
    }
    thread->PostRetrieveDeviceData(update);
    std::int32_t status = query.GetStatus();
    // Blocks the calling thread, looking every 10 ms. Cancelled has to end the loop as well, or a
    // query that will not finish would hold the caller for good.
    while (status != QelRenderer::QueryBase::STATUS_DONE && status != QelRenderer::QueryBase::STATUS_CANCELLED)
    {
        Win32::Sleep(10);
        status = query.GetStatus();
    }
    // The sign is tested before the cast, since a negative size would turn into a huge unsigned
    // one and pass. At least one whole block must be there for the averaging.
    const bool read = status == QelRenderer::QueryBase::STATUS_DONE && update->size >= 0 &&
                      static_cast<std::size_t>(update->size) >= blockBytes;
    if (read)
    {
        const GroundColour::Colour colour =
            dxt1 ? GroundColour::AverageDxt1Centre(update->data) : GroundColour::AverageDxt5Centre(update->data);
        std::copy(colour.begin(), colour.end(), out);
    }
    QelRenderer::FreeBufferUpdate(update);
    return read;
}

// Blends the layer colours by the two blend maps into one texel per map unit and gives the texture
// to the grass. It does nothing until the dirty flag is up.
void CGround::UpdateGroundColour()
{
    if (!m_colourDirty)
        return;
    // Cleared before the checks, so a call that returns early still uses up the request.
    m_colourDirty = false;
    QelRenderer::RenderThread* thread = RunningRenderThread();
    QelRenderer::Bucket* bucket = m_world != nullptr ? m_world->GetBucket() : nullptr;
    const std::size_t texels = static_cast<std::size_t>(m_width) * m_height;
    // Both copies must match the map's size, because the blend goes over them together with the
    // output. After a release they are empty and the method stops here.
    if (thread == nullptr || bucket == nullptr || texels == 0 || m_blendPixels[0].size() != texels ||
        m_blendPixels[1].size() != texels)
        return;
    std::vector<std::uint32_t> colours(texels);
    GroundColour::BlendLayerColours(m_width, m_height, m_layerColours, m_blendPixels[0], m_blendPixels[1], colours);
    // Made on first use and then rewritten in place; ReleaseRenderObjects clears the pointer, so
    // the next build starts with a new one.
    if (m_groundColourTexture == nullptr)
        m_groundColourTexture = CreatePlainTexture(*bucket, "GROUNDCOLOR", FORMAT_A8R8G8B8, m_width, m_height);
    WriteTexture(m_groundColourTexture, colours.data(), texels * sizeof(std::uint32_t));
    if (GrassField* grass = m_world->GetGrass())
        grass->SetSecondTexture(m_groundColourTexture);
}
