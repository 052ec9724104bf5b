/*
 * Draws text, icons and gauge panels as objects inside the 3D world. CGui3D::CreateLink is the
 * common path: the derived class supplies a Property and a Geometry, which become a draw geometry
 * on a link in the world's octree. Text and icons make their link on first real use, panels in
 * Init, and later changes are posted to the render thread or written to the material. The play
 * overlays live in one global array and follow their targets through UpdatePlayOverlays, while a
 * gauge panel belongs to its owner. Targets are plain pointers, so ForgetOverlayTarget has to run
 * before one is destroyed.
 */
#include "Rendering/CGui3D.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Common/DebugOutput.h"
#include "QelGui/Core/GuiSystem.h"
#include "QelGui/Draw/GuiTexture.h"
#include "QelGui/Text/Font.h"
#include "QelGui/Text/Utf8.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferUpdate.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/CRenderer.h"
#include "Rendering/IOverlayTarget.h"
#include "Rendering/RendererViews.h"

namespace
{
// Used as element formats beside the renderer's FORMAT_ constants: one float for a gauge value,
// two for the icon's texture coordinates.
constexpr std::int32_t FORMAT_FLOAT = 114;
constexpr std::int32_t FORMAT_FLOAT2 = 115;
constexpr std::uint32_t QUAD_VERTICES = 4;
constexpr std::uint32_t QUAD_TRIANGLES = 2;
// SetIcon puts the type name between these two; "Fighter" gives
// "3D/Textures/Gui/3D_Display_Fighter.tga -u8888", the same path CreateProperty loads at first.
constexpr const char* ICON_PREFIX = "3D/Textures/Gui/3D_Display_";
constexpr const char* ICON_SUFFIX = ".tga -u8888";

// Owns its elements: CreatePlayOverlays fills the slots and DestroyPlayOverlays deletes them and
// sets them back to null. The casts in the getters depend on which class is put in which slot.
CGui3D* g_playOverlays[PLAY_OVERLAY_COUNT] = {};

// The parts of the current renderer an element needs, borrowed and not owned. It is fetched again
// for each operation instead of being stored, so a change of renderer or world leaves no old
// pointers in the elements.
struct OverlayScene
{
    IRenderWorld* world = nullptr;
    QelRenderer::RenderThread* thread = nullptr;
    QelRenderer::LOctreeRoot* octree = nullptr;
    QelRenderer::Bucket* bucket = nullptr;

    // The world needs no test of its own, because octree and bucket are set only when there is
    // one.
    bool IsComplete() const { return thread != nullptr && octree != nullptr && bucket != nullptr; }
};

OverlayScene CurrentScene()
{
    OverlayScene scene;
    CRenderer* renderer = GetCurrentRenderer();
    if (renderer == nullptr)
        return scene;
    scene.thread = renderer->GetRenderThread();
    scene.world = renderer->GetWorld();
    if (scene.world != nullptr)
    {
        scene.octree = scene.world->GetOctree();
        scene.bucket = scene.world->GetBucket();
    }
    return scene;
}

// Copies the records into a new update of the stream's first records and posts it; false when the stream is
// smaller or no update can be made.
bool UploadRecords(QelRenderer::RenderThread& thread, QelRenderer::Geometry* geometry, std::int32_t stream,
                   const void* records, std::uint32_t count, std::size_t recordSize)
{
    QelRenderer::BufferUpdate* update = thread.NewStreamUpdate(geometry, stream, 0, count);
    // The size test keeps the copy within the update's memory: four icon vertices of 20 bytes need
    // 80. Only a refused update is freed here; a posted one is not touched again.
    if (update == nullptr || static_cast<std::size_t>(update->size) < count * recordSize)
    {
        QelRenderer::FreeBufferUpdate(update);
        return false;
    }
    std::memcpy(update->data, records, count * recordSize);
    return thread.PostUpdateBuffer(update, true);
}

// A texture of the world's bucket in a new holder attached to the Property; the holder's reference is the
// Property's.
QelRenderer::TextureHolder* AttachTexture(QelRenderer::Bucket& bucket, QelRenderer::Property& property,
                                          const char* path, const char* name, std::uint8_t option)
{
    // Null means that no holder could be made; the result of GetTexture is not examined. A caller
    // that keeps the returned pointer must add a reference of its own, as CGuiIcon3D does.
    QelRenderer::TextureHolder* holder = QelRenderer::NewTextureHolder();
    if (holder == nullptr)
        return nullptr;
    QelRenderer::TextureDesc desc;
    desc.SetPath(path);
    desc.SetName(name);
    desc.SetOption(option);
    holder->SetTexture(bucket.GetTexture(desc), false, 0);
    property.AttachModifier(holder);
    return holder;
}

// Accepts null for both arguments, so the update functions can pass a slot's target without
// testing it first.
void PlaceAt(CGui3D* element, const IOverlayTarget* target)
{
    if (element != nullptr && target != nullptr)
        element->SetPosition(Math::FixedVector3::FromLocal(target->GetOverlayAnchor()));
}
}

CGui3D::~CGui3D()
{
    if (m_link != nullptr)
    {
        // The link is destroyed through the octree that holds it, after it has been hidden.
        m_link->Hide();
        if (QelRenderer::LOctreeRoot* octree = m_link->GetOctree())
            octree->DestroyLink(m_link);
    }
    m_link = nullptr;
    m_geometry = nullptr;
}

// The position is not remembered when there is no link yet. Callers therefore place an element
// after its link exists, or again on a later update.
void CGui3D::SetPosition(const Math::FixedVector3& position)
{
    if (m_link == nullptr)
        return;
    m_link->SetPosition(position);
    m_link->SetScale(1.0f);
}

bool CGui3D::CreateLink(const char* effectName)
{
    const OverlayScene scene = CurrentScene();
    if (!scene.IsComplete())
    {
        Common::DebugPrint("CGui3D: \"%s\" needs a world with its octree and a render thread\n", effectName);
        return false;
    }
    // The Property is local and is handed to CreateDrawGeometry by address; if no draw geometry
    // comes of it, its buffers must be released below.
    QelRenderer::Property property;
    const bool described = CreateProperty(property);
    // Geometry from an earlier failed attempt is kept in m_geometry and used again, so a retry
    // does not create a second one.
    if (m_geometry == nullptr)
        m_geometry = CreateGeometry();
    QelRenderer::EffectCompiler* effect = scene.bucket->GetEffect(effectName, nullptr, false);
    QelRenderer::DrawGeometry* draw =
        described && m_geometry != nullptr ? scene.bucket->CreateDrawGeometry(m_geometry, effect, &property) : nullptr;
    m_link = draw != nullptr ? scene.octree->CreateLink() : nullptr;
    // m_link stays null on failure, which lets a later SetIcon or a changed text try again.
    if (m_link == nullptr)
    {
        Common::DebugPrint("CGui3D: the \"%s\" element cannot be made\n", effectName);
        if (draw == nullptr)
            property.ReleaseBuffers(*scene.bucket);  // nobody took its references
        return false;
    }
    QelRenderer::Node entry;
    entry.drawGeometry = draw;
    // Held until the function returns, so that adding the entry, showing the link and placing it
    // in the tree form one step for others taking the octree's lock.
    Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(*scene.octree);
    m_link->AddDrawEntry(entry);
    m_link->Show();
    scene.octree->UpdateLinkPlacement(m_link);
    return true;
}

// Without a GUI system, a font name or a matching font, m_font stays null and SetText does
// nothing.
CGuiText3D::CGuiText3D(const char* fontName)
{
    QelGui::GuiSystem* system = QelGui::GuiSystem::Current();
    m_font = system != nullptr && fontName != nullptr ? system->FindFont(fontName) : nullptr;
    if (m_font != nullptr)
        m_font->Release();  // the lookup's reference: the GUI system keeps its fonts until it goes
}

// Reserves room for MAX_QUADS glyphs once. The indices are the same for any text and are uploaded
// here, while UploadGlyphs later rewrites only the vertices and the counts.
QelRenderer::Geometry* CGuiText3D::CreateGeometry()
{
    const OverlayScene scene = CurrentScene();
    if (!scene.IsComplete())
        return nullptr;
    const QelRenderer::InputElementDesc layout[2] = {
        QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("TEXCOORD", QelRenderer::FORMAT_FLOAT3),
    };
    QelRenderer::Geometry* geometry = scene.bucket->CreateIndexedGeometry(
        layout, 2, MAX_QUADS * QUAD_VERTICES, MAX_QUADS * QUAD_TRIANGLES, true);
    if (geometry == nullptr)
        return nullptr;
    std::uint16_t indices[MAX_QUADS * QUAD_TRIANGLES * 3];
    for (std::uint32_t k = 0; k < MAX_QUADS; ++k)
    {
        // Each quad is split along the diagonal from corner 1 to corner 3. For k = 2, first is 8
        // and the indices are 8, 9, 11 and 9, 10, 11. Indices are 16 bits wide, so MAX_QUADS * 4
        // must not exceed 65536.
        const auto first = static_cast<std::uint16_t>(k * QUAD_VERTICES);
        const std::uint16_t quad[6] = {first,
                                       static_cast<std::uint16_t>(first + 1),
                                       static_cast<std::uint16_t>(first + 3),
                                       static_cast<std::uint16_t>(first + 1),
                                       static_cast<std::uint16_t>(first + 2),
                                       static_cast<std::uint16_t>(first + 3)};
        std::memcpy(indices + k * 6, quad, sizeof(quad));
    }
    if (!UploadRecords(*scene.thread, geometry, 1, indices, MAX_QUADS * QUAD_TRIANGLES * 3, sizeof(std::uint16_t)))
        Common::DebugPrint("CGuiText3D: the text's indices cannot be uploaded\n");
    geometry->SetRadius(1.0f);
    return geometry;
}

bool CGuiText3D::CreateProperty(QelRenderer::Property& property)
{
    const OverlayScene scene = CurrentScene();
    QelRenderer::TextureHolder* holder = scene.bucket != nullptr ? QelRenderer::NewTextureHolder() : nullptr;
    if (holder == nullptr)
        return false;
    // The glyph page is a texture the font already has, not one loaded by path, hence no
    // AttachTexture here. A missing page gives a holder without a texture, not a failure.
    QelGui::GuiTexture* page = m_font != nullptr ? m_font->GetPageTexture() : nullptr;
    holder->SetTexture(page != nullptr ? page->GetTexture() : nullptr, false, 0);
    property.AttachModifier(holder);
    // The parameter buffers are built after the holder is attached, since they are made from what
    // the Property holds.
    return property.BuildParameterBuffers(*scene.bucket);
}

void CGuiText3D::SetText(const char* text, float shiftX, float shiftY, std::int32_t alignment)
{
    // Repeated calls with the same text cost one comparison. Only the first TEXT_SIZE - 1 bytes
    // count, so an overlong text still matches its shortened copy. Shift and alignment take effect
    // only together with a changed text.
    if (m_font == nullptr || text == nullptr || std::strncmp(text, m_text, TEXT_SIZE - 1) == 0)
        return;
    std::snprintf(m_text, sizeof(m_text), "%s", text);
    // An empty text hides an existing link but never creates one.
    if (m_text[0] == '\0')
    {
        if (m_link != nullptr)
            m_link->Hide();
        return;
    }
    if (m_link == nullptr && !CreateLink("GuiText3D"))
        return;
    // Shown before the upload, because UploadGlyphs hides the link again when the text turns out
    // to have no width.
    m_link->Show();
    UploadGlyphs(shiftX, shiftY, alignment);
}

// Glyph k covers [x0, x1] of the text's width, its box scaled from the font's line into 1.2 units about 0.5; the
// texture's third coordinate names the page channel the glyph lives in.
bool CGuiText3D::UploadGlyphs(float shiftX, float shiftY, std::int32_t alignment)
{
    struct GlyphVertex
    {
        float position[3];
        float texcoord[3];
    };
    std::uint16_t codePoints[TEXT_SIZE];
    std::uint32_t count = 0;
    float width = 0.0f;
    // A first pass decodes the text and adds up its advances, because the second pass divides by
    // the total width. It ends when nothing more can be decoded or the array is full.
    for (const char* at = m_text; count < TEXT_SIZE;)
    {
        const std::uint32_t bytes = QelGui::DecodeUtf8(at, codePoints[count]);
        if (bytes == 0)
            break;
        width += static_cast<float>(m_font->GetGlyph(codePoints[count]).xAdvance);
        ++count;
        at += bytes;
    }
    const float lineHeight = static_cast<float>(m_font->GetLineHeight());
    // Neither can be divided by: a text of glyphs the font lacks has no extent.
    if (width <= 0.0f || lineHeight <= 0.0f)
    {
        Common::DebugPrint("CGuiText3D: \"%s\" has no width in the font \"%s\"\n", m_text, m_font->GetName());
        m_link->Hide();
        return false;
    }
    // 64 font units of width become one world unit, so a text 128 wide gets scale 2. The height
    // does not depend on the text's length.
    const float scale = width / 64.0f;
    // Every decoded code point takes a quad, blanks included, so MAX_QUADS must be no smaller than
    // count.
    GlyphVertex vertices[MAX_QUADS * QUAD_VERTICES];
    float pen = 0.0f;
    for (std::uint32_t k = 0; k < count; ++k)
    {
        const QelGui::FontGlyph& glyph = m_font->GetGlyph(codePoints[k]);
        float x0 = (pen + static_cast<float>(glyph.xOffset)) / width;
        float x1 = (pen + static_cast<float>(glyph.xOffset) + static_cast<float>(glyph.width)) / width;
        // Font offsets run down from the top of the line while y runs up. With a line height of
        // 40, a glyph at offset 10 and 20 high has its bottom at 0.5 + 1.2 * (0.5 - 0.75) = 0.2
        // and its top at 0.8.
        float yBottom =
            0.5f + 1.2f * (0.5f - static_cast<float>(glyph.yOffset + glyph.height) / lineHeight);
        float yTop = 0.5f + 1.2f * (0.5f - static_cast<float>(glyph.yOffset) / lineHeight);
        // -1 starts the text at x = 0; other values centre it on 0.5. At scale 2 the whole text
        // spans 0 to 2 in the first case and -0.5 to 1.5 in the second, before the shift is added.
        if (alignment == -1)
        {
            x0 = scale * x0;
            x1 = scale * x1;
        }
        else
        {
            x0 = 0.5f + scale * (x0 - 0.5f);
            x1 = 0.5f + scale * (x1 - 0.5f);
        }
        x0 += shiftX;
        x1 += shiftX;
        yBottom += shiftY;
        yTop += shiftY;
        // Channel 2 becomes 2.5, midway between whole numbers, so a small rounding error cannot
        // turn it into a neighbouring channel.
        const float channel = static_cast<float>(glyph.channel) + 0.5f;
        GlyphVertex* quad = vertices + k * QUAD_VERTICES;
        quad[0] = {{x0, yBottom, 0.0f}, {glyph.uLeft, glyph.vBottom, channel}};
        quad[1] = {{x1, yBottom, 0.0f}, {glyph.uRight, glyph.vBottom, channel}};
        quad[2] = {{x1, yTop, 0.0f}, {glyph.uRight, glyph.vTop, channel}};
        quad[3] = {{x0, yTop, 0.0f}, {glyph.uLeft, glyph.vTop, channel}};
        // The pen moves by the advance, not by the glyph's drawn width, to match the sum that
        // width was built from.
        pen += static_cast<float>(glyph.xAdvance);
    }
    const OverlayScene scene = CurrentScene();
    if (scene.thread == nullptr ||
        !UploadRecords(*scene.thread, m_geometry, 0, vertices, count * QUAD_VERTICES, sizeof(GlyphVertex)))
    {
        Common::DebugPrint("CGuiText3D: the glyphs of \"%s\" cannot be uploaded\n", m_text);
        return false;
    }
    ++m_uploads;
    // Limits drawing to the quads just written; a two-glyph text draws 4 triangles over 8
    // vertices. Without this, glyphs of a longer earlier text would remain visible behind it.
    return scene.thread->PostChangeGeometryCount(m_link, 0, static_cast<std::int32_t>(count * QUAD_TRIANGLES),
                                                 static_cast<std::int32_t>(count * QUAD_VERTICES));
}

CGuiIcon3D::~CGuiIcon3D()
{
    // Gives back the reference added in CreateProperty; the Property's reference is separate.
    if (m_textureHolder != nullptr)
        m_textureHolder->Release();
    m_textureHolder = nullptr;
}

QelRenderer::Geometry* CGuiIcon3D::CreateGeometry()
{
    const OverlayScene scene = CurrentScene();
    if (!scene.IsComplete())
        return nullptr;
    const QelRenderer::InputElementDesc layout[2] = {
        QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("TEXCOORD", FORMAT_FLOAT2),
    };
    QelRenderer::Geometry* geometry = scene.bucket->CreateIndexedGeometry(layout, 2, QUAD_VERTICES, QUAD_TRIANGLES,
                                                                         false);
    if (geometry == nullptr)
        return nullptr;
    // Left of the name, from just below the ground line of the text to just above its top.
    const float vertices[QUAD_VERTICES][5] = {{-0.2133333f, 1.05f, 0.0f, 0.0f, 0.0f},
                                              {-0.03f, 1.05f, 0.0f, 1.0f, 0.0f},
                                              {-0.03f, -0.05f, 0.0f, 1.0f, 1.0f},
                                              {-0.2133333f, -0.05f, 0.0f, 0.0f, 1.0f}};
    const std::uint16_t indices[6] = {0, 1, 3, 1, 2, 3};
    if (!UploadRecords(*scene.thread, geometry, 0, vertices, QUAD_VERTICES, sizeof(vertices[0])) ||
        !UploadRecords(*scene.thread, geometry, 1, indices, 6, sizeof(indices[0])))
        Common::DebugPrint("CGuiIcon3D: the icon's quad cannot be uploaded\n");
    geometry->SetRadius(1.0f);
    return geometry;
}

bool CGuiIcon3D::CreateProperty(QelRenderer::Property& property)
{
    const OverlayScene scene = CurrentScene();
    if (scene.bucket == nullptr)
        return false;
    // CreateLink can come here again after a failed attempt, so the holder kept from the previous
    // one is let go first.
    if (m_textureHolder != nullptr)
        m_textureHolder->Release();
    m_textureHolder =
        AttachTexture(*scene.bucket, property, "3D/Textures/Gui/3D_Display_Fighter.tga -u8888", "DIFFUSE", 1);
    if (m_textureHolder == nullptr)
        return false;
    // The reference from AttachTexture belongs to the Property. This second one keeps the holder
    // valid for SetIcon, which changes its texture later.
    m_textureHolder->AddRef();
    return property.BuildParameterBuffers(*scene.bucket);
}

void CGuiIcon3D::SetIcon(const char* typeName, std::int32_t typeIndex)
{
    // Hiding leaves m_iconIndex alone, so when the same type returns the link is shown again
    // without another texture post.
    if (typeName == nullptr || typeName[0] == '\0')
    {
        if (m_link != nullptr)
            m_link->Hide();
        return;
    }
    if (m_link == nullptr && !CreateLink("GuiIcon3D"))
        return;
    m_link->Show();
    // The index alone decides whether the icon has changed, so a type name must always come with
    // the same index.
    if (typeIndex == m_iconIndex)
        return;
    m_iconIndex = typeIndex;
    char path[256];
    std::snprintf(path, sizeof(path), "%s%s%s", ICON_PREFIX, typeName, ICON_SUFFIX);
    const OverlayScene scene = CurrentScene();
    if (!scene.IsComplete() || m_textureHolder == nullptr)
        return;
    QelRenderer::TextureDesc desc;
    desc.SetPath(path);
    desc.SetName("DIFFUSE");
    ++m_texturePosts;
    // Swaps the texture inside the existing holder by way of the render thread, so the link,
    // geometry and Property need not be rebuilt.
    QelRenderer::PostSetTexture(m_textureHolder, *scene.thread,
                                QelRenderer::TextureHolderVisitor(scene.bucket->GetTexture(desc)), scene.bucket);
}

CGuiPanel3D::~CGuiPanel3D()
{
    // Matches the AddRef in CreateProperty.
    if (m_material != nullptr)
        m_material->Release();
    m_material = nullptr;
}

// The panel makes its link at once, unlike text and icons. The result may be dropped: without a
// link or material the other methods simply return or skip their work.
void CGuiPanel3D::Init()
{
    CreateLink("GuiPanel3D");
}

// The quad comes from the world; only its radius is set here.
QelRenderer::Geometry* CGuiPanel3D::CreateGeometry()
{
    const OverlayScene scene = CurrentScene();
    QelRenderer::Geometry* quad = scene.world != nullptr ? scene.world->CreateQuadMesh() : nullptr;
    if (quad != nullptr)
        quad->SetRadius(1.0f);
    return quad;
}

bool CGuiPanel3D::CreateProperty(QelRenderer::Property& property)
{
    const OverlayScene scene = CurrentScene();
    if (scene.bucket == nullptr)
        return false;
    property.SetShared(true);
    const QelRenderer::InputElementDesc declaration[3] = {
        QelRenderer::InputElementDesc::Make("GUIPANELSTARTCOLORS", QelRenderer::FORMAT_FLOAT3, BAR_COUNT),
        QelRenderer::InputElementDesc::Make("GUIPANELENDCOLORS", QelRenderer::FORMAT_FLOAT3, BAR_COUNT),
        QelRenderer::InputElementDesc::Make("GUIPANELVALUES", FORMAT_FLOAT, BAR_COUNT),
    };
    // The material is made once and kept across attempts. The added reference is the element's
    // own, so that SetValue and SetColors can go on writing to it after the Property has been
    // used.
    QelRenderer::Material* material = m_material == nullptr ? QelRenderer::NewMaterial() : nullptr;
    if (material != nullptr)
    {
        material->AddRef();
        m_material = material;
        if (!material->DeclareParameters(declaration, 3))
            Common::DebugPrint("CGuiPanel3D: the panel's parameters cannot be declared\n");
    }
    if (m_material == nullptr)
        return false;
    property.AttachModifier(m_material);
    const float start[3] = {0.0f, 0.0f, 0.0f};
    const float end[3] = {1.0f, 0.0f, 1.0f};
    // Gives the bars a starting value of 0.8 and colours from black to magenta. This has to follow
    // DeclareParameters, because the setters return early while the material's block has no
    // layout.
    for (std::int32_t bar = 0; bar < BAR_COUNT; ++bar)
    {
        SetValue(bar, 0.8f);
        SetColors(start, end, bar);
    }
    // Both textures are attempted in separate statements, so a failed frame does not prevent the
    // fill from being attached. BuildParameterBuffers stands first below and thus runs in either
    // case.
    const bool frame =
        AttachTexture(*scene.bucket, property, "3D/Textures/Gui/Jauge3D_Frame.tga -u8888", "FRAME", 0) != nullptr;
    const bool fill =
        AttachTexture(*scene.bucket, property, "3D/Textures/Gui/Jauge3D_Fill.tga -u8888", "FILL", 0) != nullptr;
    return property.BuildParameterBuffers(*scene.bucket) && frame && fill;
}

void CGuiPanel3D::SetColors(const float start[3], const float end[3], std::int32_t bar)
{
    // A bar outside 0 to BAR_COUNT - 1 is ignored, as it would address an element beyond the
    // declared arrays.
    if (m_material == nullptr || m_material->GetBlock().GetLayout() == nullptr || bar < 0 || bar >= BAR_COUNT)
        return;
    const auto index = static_cast<std::uint32_t>(bar);
    // Writes one element at position index: three floats, 12 bytes, with no alpha.
    m_material->SetParameter("GUIPANELSTARTCOLORS", start, 1, index, 3 * sizeof(float));
    m_material->SetParameter("GUIPANELENDCOLORS", end, 1, index, 3 * sizeof(float));
}

// The value is stored as given, without clamping; the bar is checked as in SetColors.
void CGuiPanel3D::SetValue(std::int32_t bar, float value)
{
    if (m_material == nullptr || m_material->GetBlock().GetLayout() == nullptr || bar < 0 || bar >= BAR_COUNT)
        return;
    m_material->SetParameter("GUIPANELVALUES", &value, 1, static_cast<std::uint32_t>(bar), sizeof(value));
}

void CGuiPanel3D::Show()
{
    m_shown = true;
    if (m_link != nullptr)
        m_link->Show();
}

CGui3D* GetPlayOverlay(std::int32_t index)
{
    return index >= 0 && index < PLAY_OVERLAY_COUNT ? g_playOverlays[index] : nullptr;
}

// The cast holds because CreatePlayOverlays puts a CGuiText3D in exactly these two slots. The
// icon's slot and unknown indices give null, as does a slot not yet filled.
CGuiText3D* GetPlayOverlayText(std::int32_t index)
{
    return index == PLAY_OVERLAY_NAME || index == PLAY_OVERLAY_HIT_CHANCE
               ? static_cast<CGuiText3D*>(g_playOverlays[index])
               : nullptr;
}

CGuiIcon3D* GetPlayOverlayIcon()
{
    return static_cast<CGuiIcon3D*>(g_playOverlays[PLAY_OVERLAY_ICON]);
}

void CreatePlayOverlays()
{
    // Clears the slots first, so a repeated call does not leak the earlier elements. The new ones
    // stay invisible until they are given a text or an icon.
    DestroyPlayOverlays();
    g_playOverlays[PLAY_OVERLAY_NAME] = new CGuiText3D("Text_02");
    g_playOverlays[PLAY_OVERLAY_HIT_CHANCE] = new CGuiText3D("Text_02");
    g_playOverlays[PLAY_OVERLAY_ICON] = new CGuiIcon3D();
}

void DestroyPlayOverlays()
{
    for (std::int32_t index : {PLAY_OVERLAY_NAME, PLAY_OVERLAY_HIT_CHANCE, PLAY_OVERLAY_ICON})
    {
        // Deletes through the base pointer, so CGui3D's destructor must be virtual for the derived
        // ones to run. Empty slots are harmless, and nulling them makes a second call do nothing.
        delete g_playOverlays[index];
        g_playOverlays[index] = nullptr;
    }
}

// Name and icon are merely moved to their target. The hit chance depends on two objects, so it is
// worked out again here, and SetText drops the result when the wording is unchanged.
void UpdatePlayOverlays()
{
    if (CGui3D* name = g_playOverlays[PLAY_OVERLAY_NAME])
        PlaceAt(name, name->GetTarget());
    if (CGuiText3D* chance = GetPlayOverlayText(PLAY_OVERLAY_HIT_CHANCE);
        chance != nullptr && chance->GetTarget() != nullptr && chance->GetSecondObject() != nullptr)
        ShowHitChanceText(*chance, *chance->GetTarget(), *chance->GetSecondObject());
    if (CGui3D* icon = g_playOverlays[PLAY_OVERLAY_ICON])
        PlaceAt(icon, icon->GetTarget());
}

void ShowHitChanceText(CGuiText3D& text, const IOverlayTarget& target, const IOverlayTarget& attacker)
{
    char chance[5];  // at most four characters: "100%"
    // Rounds to a whole number: 12.6 is shown as "13%".
    std::snprintf(chance, sizeof(chance), "%.0f%%", attacker.GetHitChanceOn(target));
    // Left-aligned and shifted by 1, so a text 64 font units wide covers x from 1 to 2.
    text.SetText(chance, 1.0f, 0.0f, -1);
    // Placed after SetText because the first text creates the link, and SetPosition has no effect
    // without one.
    PlaceAt(&text, &target);
}

// Must be called while the object still exists; otherwise the next UpdatePlayOverlays would call
// into freed memory. The elements themselves stay, without a target.
void ForgetOverlayTarget(const IOverlayTarget* target)
{
    if (target == nullptr)
        return;
    for (CGui3D* element : g_playOverlays)
    {
        if (element == nullptr)
            continue;
        // The two roles are tested separately, since one object may hold both.
        if (element->GetTarget() == target)
            element->SetTarget(nullptr);
        if (element->GetSecondObject() == target)
            element->SetSecondObject(nullptr);
    }
}

// Creates the owner's panel on first demand and returns an existing one as it is, without moving
// it. The result is not null even when Init could not make a link.
CGuiPanel3D* EnsureGaugePanel3D(IOverlayTarget& owner)
{
    if (CGuiPanel3D* panel = owner.GetGaugePanel3D())
        return panel;
    auto panel = std::make_unique<CGuiPanel3D>();
    // Init comes before SetPosition, which needs the link.
    panel->Init();
    panel->SetPosition(Math::FixedVector3::FromLocal(owner.GetOverlayAnchor()));
    // Taken before the move, after which the local unique_ptr is empty and the owner decides how
    // long the panel lives.
    CGuiPanel3D* made = panel.get();
    owner.SetGaugePanel3D(std::move(panel));
    return made;
}

// Shows the panel and writes the first set of arguments to bar 0 and the second to bar 1, creating
// the panel if the owner has none.
void UpdateGaugePanel3D(IOverlayTarget& owner, const float start1[3], const float end1[3], float value1,
                        const float start2[3], const float end2[3], float value2)
{
    CGuiPanel3D* panel = EnsureGaugePanel3D(owner);
    panel->Show();
    panel->SetValue(0, value1);
    panel->SetValue(1, value2);
    panel->SetColors(start1, end1, 0);
    panel->SetColors(start2, end2, 1);
}
