/*
 * Turns a run-length encoded density map into grass blades and picks the ones to draw around the
 * camera. Load or the editor map supplies the encoded bytes, and BuildBlades expands them into
 * blade positions on the terrain. For each posted frame Prepare runs on the render thread: it
 * gathers the blades near a point ahead of the camera as half-float candidates, orders them if
 * there are too many, and hands the result to the InstancedGrass modifier. CreateObjects has to
 * succeed before PostPrepare accepts work, and until then the texture setters do nothing.
 */
#include "Rendering/GrassField.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "Common/DebugOutput.h"
#include "Common/Math/Half.h"
#include "Common/Math/Quaternion.h"
#include "QelRenderer/Materials/Material.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/Frustum.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/Property.h"
#include "QelRenderer/Scene/SceneWorkers.h"
#include "QelRenderer/Threads/Bucket.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Rendering/RendererHelpers.h"
#include "Rendering/RendererViews.h"

namespace QelRenderer
{
// The grass's per-frame work on the render thread: Prepare over the field it holds a reference on.
class CPrepareGrass : public RenderWorker
{
public:
    // The view is copied, but its camera is a pointer, so the item takes a reference on the camera
    // as well as on the field; both must outlive the wait in the queue.
    CPrepareGrass(GrassField* field, const GrassField::View& view) : m_field(field), m_view(view)
    {
        m_field->AddRef();
        if (m_view.camera != nullptr)
            m_view.camera->AddRef();
    }
    // The references go whether the item ran or not; the field's last one deletes it.
    ~CPrepareGrass() override
    {
        if (m_view.camera != nullptr)
            m_view.camera->Release();
        m_field->Release();
    }
    std::int32_t GetLane() const override { return 1; }
    bool DoWork(Renderer*) override
    {
        m_field->Prepare(m_view);
        return true;
    }

private:
    GrassField* m_field;
    GrassField::View m_view;
};
}

namespace
{
constexpr float BLADE_WIDTH = 0.5f;
constexpr float BLADE_HEIGHT = 0.7f;
constexpr std::uint32_t BLADE_VERTICES = 12;
constexpr std::uint32_t BLADE_TRIANGLES = 6;
constexpr float BLADE_RADIUS = 1000000.0f;  // never culled
constexpr std::int32_t FORMAT_FLOAT4 = 116;
// A token below 0x80 is one cell of that density. From 0x80 up, the low seven bits are the density
// and the next byte is the number of cells: 0x85, 10 means ten cells of density 5.
constexpr std::uint8_t RUN_FLAG = 0x80;
// The run length is stored in a single byte, so longer stretches are split into several runs.
constexpr std::uint32_t LONGEST_RUN = 255;

// Copied raw into stream 0, so it must match the layout in CreateObjects: two three-float elements
// and one four-float element, 12 + 12 + 16 = 40 bytes.
struct BladeVertex
{
    float position[3];
    float normal[3];
    float texcoord[4];
};
static_assert(sizeof(BladeVertex) == 40);

// Three crossed quads 120 degrees apart, each standing on the ground with its low edge at z 0.
std::array<BladeVertex, BLADE_VERTICES> MakeBladeVertices()
{
    const float c = std::cos(2.0943951f);  // 120 degrees
    const float s = std::sin(2.0943951f);
    const float directions[3][2] = {{1.0f, 0.0f}, {c, s}, {c, -s}};
    std::array<BladeVertex, BLADE_VERTICES> vertices{};
    // The index encodes the corner: i / 4 picks the quad, bit 0 the side and bit 1 the low edge.
    // BLADE_INDICES relies on this numbering.
    for (std::uint32_t i = 0; i < BLADE_VERTICES; ++i)
    {
        const float* d = directions[i / 4];
        const float side = (i & 1u) != 0 ? 1.0f : -1.0f;
        const bool low = (i & 2u) != 0;
        BladeVertex& v = vertices[i];
        // The side term runs along the quad and the 0.25 term pushes it off the centre along d.
        // For vertex 0, d is (1, 0) and side is -1, which gives (0.125, -0.5, 0.35).
        v.position[0] = BLADE_WIDTH * (side * -d[1] + 0.25f * d[0]);
        v.position[1] = BLADE_WIDTH * (side * d[0] + 0.25f * d[1]);
        v.position[2] = BLADE_WIDTH * (low ? 0.0f : BLADE_HEIGHT);
        v.normal[0] = 0.0f;
        v.normal[1] = 0.0f;
        v.normal[2] = 1.0f;
        // The last two texture coordinates carry the quad's direction, negated on the low edge, so
        // the sign also tells top from bottom.
        const float sign = low ? -1.0f : 1.0f;
        v.texcoord[0] = (i & 1u) != 0 ? 1.0f : 0.0f;
        v.texcoord[1] = low ? 1.0f : 0.0f;
        v.texcoord[2] = sign * d[0];
        v.texcoord[3] = sign * d[1];
    }
    return vertices;
}

constexpr std::uint16_t BLADE_INDICES[BLADE_TRIANGLES * 3] = {0, 1, 3, 0, 3, 2, 4, 5, 7, 4, 7, 6, 8, 9, 11, 8, 11, 10};

// Assembles the value from the low byte up, whatever the machine's byte order; the casts come
// before the shifts so that a high top byte cannot overflow a signed int.
std::uint32_t ReadU32(const std::uint8_t* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

// The Math conversions work on the float's bit pattern as an integer, hence the bit casts here and
// in ToHalf.
float HalfValue(std::uint16_t half)
{
    return std::bit_cast<float>(Math::HalfToFloat(half));
}

std::uint16_t ToHalf(float value)
{
    return Math::FloatToHalf(std::bit_cast<std::uint32_t>(value));
}

// Walks the encoded map cell by cell, at most cellLimit cells; visit(cell index, density) for every cell. A run
// whose count byte is missing (the map's last byte) ends the walk.
template <typename Visit>
void WalkEncodedMap(const std::vector<std::uint8_t>& encoded, std::uint64_t cellLimit, Visit&& visit)
{
    // Counted in 64 bits, since the product of two 32-bit map sides may not fit in 32.
    std::uint64_t cell = 0;
    std::size_t at = 0;
    while (at < encoded.size() && cell < cellLimit)
    {
        const std::uint8_t token = encoded[at++];
        if (token < RUN_FLAG)
        {
            visit(cell++, token);
            continue;
        }
        if (at >= encoded.size())
            break;
        const std::uint8_t density = token - RUN_FLAG;
        // A run is cut at cellLimit, so visit is not given an index outside the map;
        // DecodeEditorMap indexes its array with it unchecked. At cell 5, the bytes 0x83, 4 visit
        // cells 5 to 8 with density 3, and a count of 0 visits none.
        const std::uint64_t end = std::min<std::uint64_t>(cell + encoded[at++], cellLimit);
        for (; cell < end; ++cell)
            visit(cell, density);
    }
}
}

GrassField::GrassField() = default;

// Gives back the four references CreateObjects took for the field. The pointers are null if it
// never succeeded. The wind material is not among them, as the field takes no reference of its own
// on it.
GrassField::~GrassField()
{
    for (QelRenderer::PropertyModifier* modifier :
         std::initializer_list<QelRenderer::PropertyModifier*>{m_instanced, m_material, m_colorHolder, m_secondHolder})
    {
        if (modifier != nullptr)
            modifier->Release();
    }
}

// fetch_sub returns the count before the decrement, so 1 means this was the last reference. That
// may be the one a finished CPrepareGrass item drops.
void GrassField::Release()
{
    if (m_references.fetch_sub(1) == 1)
        delete this;
}

// The map gets 3.5 cells per terrain unit, rounded down: 100 gives 350 and 101 gives 353. The
// multiplication is done in 64 bits so that it cannot wrap. In the editor the map is replaced by
// an empty one of the new size; blades already built stay until the next BuildBlades.
void GrassField::SetTerrainSize(std::uint32_t terrainWidth, std::uint32_t terrainDepth)
{
    m_terrainWidth = terrainWidth;
    m_terrainDepth = terrainDepth;
    m_mapWidth = static_cast<std::uint32_t>((std::uint64_t(terrainWidth) * 7) >> 1);
    m_mapHeight = static_cast<std::uint32_t>((std::uint64_t(terrainDepth) * 7) >> 1);
    if (m_editor)
        m_editorMap.assign(std::size_t(m_mapWidth) * m_mapHeight, 0);
}

// Reads a section of five little-endian 32-bit values (terrain width and depth, map width and
// height, encoded length) followed by the encoded map. A non-null file is closed here on success
// and on refusal alike, so the caller must not use it afterwards. The colour texture is set even
// when there is no file.
bool GrassField::Load(std::FILE* file, const char* texturePath)
{
    SetColorTexture(texturePath != nullptr ? texturePath : DEFAULT_TEXTURE);
    if (file == nullptr)
        return false;
    std::uint8_t header[SECTION_HEADER_SIZE];
    const bool headerRead = std::fread(header, 1, sizeof(header), file) == sizeof(header);
    const long start = std::ftell(file);
    long end = -1;
    // Measures the bytes left after the header and returns to them. If the seek to the end fails,
    // end stays -1 and the end < start test below refuses the section.
    if (headerRead && start >= 0 && std::fseek(file, 0, SEEK_END) == 0)
    {
        end = std::ftell(file);
        std::fseek(file, start, SEEK_SET);
    }
    const std::uint32_t length = headerRead ? ReadU32(header + 16) : 0;
    const std::uint32_t mapWidth = headerRead ? ReadU32(header + 8) : 0;
    const std::uint32_t mapHeight = headerRead ? ReadU32(header + 12) : 0;
    const char* refused = nullptr;
    // The length is compared with the bytes really left before a buffer of that size is allocated,
    // so a corrupt length cannot ask for gigabytes. Maps under 2 cells a side are refused because
    // BuildBlades divides by the side minus one.
    if (!headerRead || end < start)
        refused = "its 20-byte header is cut short";
    else if (std::uint64_t(length) > std::uint64_t(end - start))
        refused = "its encoded map runs past the end of the file";
    else if (mapWidth < 2 || mapHeight < 2)
        refused = "its map is narrower than 2 cells";
    std::vector<std::uint8_t> encoded(refused == nullptr ? length : 0);
    if (refused == nullptr && !encoded.empty() && std::fread(encoded.data(), 1, encoded.size(), file) != encoded.size())
        refused = "its encoded map cannot be read";
    std::fclose(file);
    if (refused != nullptr)
    {
        Common::DebugPrint("GrassField: the grass section is refused: %s (map %u x %u, %u bytes)\n", refused, mapWidth,
                           mapHeight, length);
        // A refused section leaves the field without grass instead of keeping the blades of the
        // previous map.
        m_encodedMap.clear();
        m_blades.clear();
        return false;
    }
    // The members change only once the whole section has been accepted, so sizes and encoded bytes
    // belong together when BuildBlades reads them.
    m_terrainWidth = ReadU32(header);
    m_terrainDepth = ReadU32(header + 4);
    m_mapWidth = mapWidth;
    m_mapHeight = mapHeight;
    m_encodedMap = std::move(encoded);
    BuildBlades();
    if (m_editor)
        DecodeEditorMap();
    return true;
}

// m_sorted is dropped along with the candidates it describes; otherwise SortCandidates could take
// an outdated order for the current one. With no blades left, Prepare returns at once.
void GrassField::Clear()
{
    m_sorted.reset();
    m_instances = {};
    m_candidates = {};
    m_sortKeys = {};
    m_blades = {};
    m_encodedMap = {};
    m_editorMap = {};
}

// Rebuilds every blade from the encoded map, one for each cell with a density above 0. An empty
// map simply leaves no blades. The result depends on the terrain size, the map size and the ground
// heights, so it has to run again after any of them changes.
void GrassField::BuildBlades()
{
    m_blades.clear();
    if (m_encodedMap.empty())
        return;
    if (m_mapWidth < 2 || m_mapHeight < 2)
    {
        Common::DebugPrint("GrassField: a map of %u x %u cells has no blades\n", m_mapWidth, m_mapHeight);
        return;
    }
    const float width = static_cast<float>(m_terrainWidth);
    const float depth = static_cast<float>(m_terrainDepth);
    const float columnSpan = static_cast<float>(m_mapWidth - 1);
    const float rowSpan = static_cast<float>(m_mapHeight - 1);
    const std::uint64_t cells = std::uint64_t(m_mapWidth) * m_mapHeight;
    WalkEncodedMap(m_encodedMap, cells, [&](std::uint64_t cell, std::uint8_t density) {
        if (density == 0)
            return;
        const auto column = static_cast<std::uint32_t>(cell % m_mapWidth);
        const auto row = static_cast<std::uint32_t>(cell / m_mapWidth);
        // Spreads the columns so that the first and last fall exactly on the terrain's edges: with
        // a width of 100 and 350 columns, column 0 is at -50 and column 349 at +50.
        const float x = -width / 2.0f + width * static_cast<float>(column) / columnSpan;
        const float y = -depth / 2.0f + depth * static_cast<float>(row) / rowSpan;
        const float height = m_ground != nullptr ? m_ground->GetTerrainHeight(x, y) : 0.0f;
        Blade blade;
        // Staggers the grid: the row's parity shifts x and the column's parity shifts y. The
        // ground height was sampled before this shift, at the cell's own position.
        blade.x = x + ((row & 1u) != 0 ? 0.25f : -0.25f);
        blade.y = y + ((column & 1u) != 0 ? 0.15f : -0.15f);
        // Sparse cells sink into the ground and so look shorter. Density 127 stands at full
        // height, while 64 is lowered by about 0.1.
        blade.z = height + 0.2f * static_cast<float>(density) / 127.0f - 0.2f;
        blade.density = density;
        m_blades.push_back(blade);
    });
}

// Rebuilds the encoded map from the editor's cells. Outside the editor it leaves the loaded map
// untouched, which lets SetModulateColor call it unconditionally.
void GrassField::EncodeEditorMap()
{
    if (!m_editor)
        return;
    m_encodedMap.clear();
    const std::size_t count = m_editorMap.size();
    for (std::size_t i = 0; i < count;)
    {
        // Only seven bits are density; a set top bit would be read back as the start of a run.
        const std::uint8_t density = m_editorMap[i] & 0x7F;
        std::size_t run = 1;
        // Extends the run while the density repeats, up to what the count byte can hold. 300 cells
        // of density 5 become 0x85, 255, 0x85, 45, whereas a single cell costs one byte.
        while (i + run < count && run < LONGEST_RUN && (m_editorMap[i + run] & 0x7F) == density)
            ++run;
        if (run == 1)
            m_encodedMap.push_back(density);
        else
        {
            m_encodedMap.push_back(static_cast<std::uint8_t>(RUN_FLAG + density));
            m_encodedMap.push_back(static_cast<std::uint8_t>(run));
        }
        i += run;
    }
    m_reencoded = true;
}

void GrassField::DecodeEditorMap()
{
    if (!m_editor)
        return;
    const std::uint64_t cells = std::uint64_t(m_mapWidth) * m_mapHeight;
    // Zeroed first, so cells beyond the end of a short encoded map read as bare ground.
    m_editorMap.assign(static_cast<std::size_t>(cells), 0);
    WalkEncodedMap(m_encodedMap, cells, [&](std::uint64_t cell, std::uint8_t density) {
        m_editorMap[static_cast<std::size_t>(cell)] = density;
    });
}

// Builds the mesh, modifiers, draw item and octree link, and stores them in the members only after
// the last step that can fail. A set m_link therefore marks a complete set, and a repeated call
// returns true without building again.
bool GrassField::CreateObjects(QelRenderer::RenderThread& thread, QelRenderer::Bucket& worldBucket,
                               QelRenderer::LOctreeRoot& octree, QelRenderer::Material* windMaterial)
{
    if (m_link != nullptr)
        return true;
    QelRenderer::Bucket* effects = thread.GetDefaultBucket();
    const QelRenderer::InputElementDesc layout[3] = {
        QelRenderer::InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("NORMAL", QelRenderer::FORMAT_FLOAT3),
        QelRenderer::InputElementDesc::Make("TEXCOORD0", FORMAT_FLOAT4),
    };
    QelRenderer::Geometry* geometry =
        worldBucket.CreateIndexedGeometry(layout, 3, BLADE_VERTICES, BLADE_TRIANGLES, false);
    auto* instanced = new (std::nothrow) QelRenderer::InstancedGrass();
    QelRenderer::Material* material = QelRenderer::NewMaterial();
    QelRenderer::TextureHolder* colorHolder = QelRenderer::NewTextureHolder();
    QelRenderer::TextureHolder* secondHolder = QelRenderer::NewTextureHolder();
    QelRenderer::EffectCompiler* effect = effects != nullptr ? effects->GetEffect(EFFECT_NAME, nullptr, false) : nullptr;
    const QelRenderer::InputElementDesc modulate =
        QelRenderer::InputElementDesc::Make("GRASSMODULATECOLOR", QelRenderer::FORMAT_FLOAT3, 1);
    if (geometry == nullptr || instanced == nullptr || material == nullptr || colorHolder == nullptr ||
        secondHolder == nullptr || effect == nullptr || !material->DeclareParameters(&modulate, 1))
    {
        Common::DebugPrint("GrassField: the grass draw objects cannot be made\n");
        // These modifiers are not attached to anything yet, so nothing else will free them. Taking
        // a reference and releasing it brings the count back to zero, which disposes of them.
        for (QelRenderer::PropertyModifier* modifier :
             std::initializer_list<QelRenderer::PropertyModifier*>{instanced, material, colorHolder, secondHolder})
        {
            if (modifier != nullptr)
            {
                modifier->AddRef();
                modifier->Release();
            }
        }
        return false;
    }
    const std::array<BladeVertex, BLADE_VERTICES> vertices = MakeBladeVertices();
    if (!PostStreamUpload(thread, geometry, 0, vertices.data(), sizeof(vertices)) ||
        !PostStreamUpload(thread, geometry, 1, BLADE_INDICES, sizeof(BLADE_INDICES)))
        Common::DebugPrint("GrassField: the blade mesh's buffers cannot be filled\n");
    geometry->SetRadius(BLADE_RADIUS);
    material->SetParameter("GRASSMODULATECOLOR", m_modulateColor, 1, 0);
    // Outside the editor the holder gets no texture here; SetColorTexture posts one once the
    // objects exist.
    if (m_editor)
    {
        QelRenderer::TextureDesc desc;
        desc.SetPath(DEFAULT_TEXTURE);
        desc.SetName("GRASSCOLOR");
        colorHolder->SetTexture(worldBucket.GetTexture(desc), false, 0);
    }

    QelRenderer::Property property;
    for (QelRenderer::PropertyModifier* modifier : std::initializer_list<QelRenderer::PropertyModifier*>{
             colorHolder, secondHolder, material, windMaterial, instanced})
        property.AttachModifier(modifier);
    property.SetShared(true);
    QelRenderer::DrawGeometry* draw = worldBucket.CreateDrawGeometry(geometry, effect, &property);
    if (draw == nullptr)
    {
        Common::DebugPrint("GrassField: no draw item for the grass\n");
        property.ReleaseBuffers(worldBucket);  // the references the attach took
        return false;
    }
    // From here the draw item's copy holds the attach's references; the bucket drops them.
    QelRenderer::Link* link = octree.CreateLink();
    if (link == nullptr)
    {
        Common::DebugPrint("GrassField: no Link for the grass\n");
        return false;
    }
    draw->GetProperty().BuildParameterBuffers(worldBucket);
    // One reference for each of the modifiers the destructor releases; the two lists must stay the
    // same.
    for (QelRenderer::PropertyModifier* modifier :
         std::initializer_list<QelRenderer::PropertyModifier*>{instanced, material, colorHolder, secondHolder})
        modifier->AddRef();  // the field's own, beside the draw item's
    link->SetName(worldBucket, "Grass");
    link->SetPosition(Math::FixedVector3{});
    {
        // The draw entry and the link's placement change under one lock, so another holder of the
        // octree's lock does not see the link half set up.
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(octree);
        link->ClearDrawEntries();
        QelRenderer::Node entry;
        entry.drawGeometry = draw;
        link->AddDrawEntry(entry);
        octree.UpdateLinkPlacement(link);
    }
    // From here on the setters and PostPrepare take effect, as they test these members for null.
    m_thread = &thread;
    m_bucket = &worldBucket;
    m_instanced = instanced;
    m_material = material;
    m_colorHolder = colorHolder;
    m_secondHolder = secondHolder;
    m_effect = effect;
    m_bladeGeometry = geometry;
    m_drawGeometry = draw;
    m_link = link;
    return true;
}

// Posts the new texture, or the default for a null path, then applies the current tint again.
// Through SetModulateColor that also rebuilds the blades and forces a new gather, so this costs
// far more than a texture swap.
void GrassField::SetColorTexture(const char* path)
{
    if (m_colorHolder == nullptr || m_thread == nullptr || m_bucket == nullptr)
        return;
    QelRenderer::TextureDesc desc;
    desc.SetPath(path != nullptr ? path : DEFAULT_TEXTURE);
    desc.SetName("GRASSCOLOR");
    QelRenderer::PostSetTexture(m_colorHolder, *m_thread, QelRenderer::TextureHolderVisitor(m_bucket->GetTexture(desc)),
                                m_bucket);
    // A copy is needed because SetModulateColor copies its argument into m_modulateColor; passing
    // the member itself would give memcpy overlapping source and destination.
    const float current[3] = {m_modulateColor[0], m_modulateColor[1], m_modulateColor[2]};
    SetModulateColor(current);
}

void GrassField::SetSecondTexture(QelRenderer::Texture* texture)
{
    if (m_secondHolder == nullptr || m_thread == nullptr)
        return;
    QelRenderer::PostSetTexture(m_secondHolder, *m_thread, QelRenderer::TextureHolderVisitor(texture), m_bucket);
}

// Stores the tint even before the objects exist, and CreateObjects then writes it into the
// material. Beyond the colour it refreshes the whole field, so editor changes to the map reach the
// blades through this call.
void GrassField::SetModulateColor(const float rgb[3])
{
    std::memcpy(m_modulateColor, rgb, sizeof(m_modulateColor));
    if (m_material != nullptr && m_thread != nullptr)
    {
        using Worker = QelRenderer::VisitorWorker<QelRenderer::MaterialVisitor, QelRenderer::Material>;
        m_thread->PostWork(new Worker(
            m_material, QelRenderer::MaterialVisitor("GRASSMODULATECOLOR", m_modulateColor, 3, 1, 0, 0.0f, false),
            m_bucket));
    }
    // The order matters: the blades are built from the encoded map, so the editor's cells must be
    // encoded first, and the reset makes the next Prepare gather from the new blades.
    EncodeEditorMap();
    BuildBlades();
    ResetCentre();
}

// Moves the last centre far away so that the distance test in Prepare fails and the blades are
// gathered again.
void GrassField::ResetCentre()
{
    m_lastCentre[0] = m_lastCentre[1] = m_lastCentre[2] = FAR_CENTRE;
}

// Returns false without a camera, a placement or the draw objects; otherwise it reports whether
// the item was posted. The item takes its own references, so the caller keeps its own.
bool GrassField::PostPrepare(QelRenderer::RenderThread& thread, QelRenderer::Camera* camera,
                             const QelRenderer::CameraPositionVisitor* placement)
{
    if (camera == nullptr || placement == nullptr || m_instanced == nullptr)
        return false;
    View view;
    view.placement = *placement;  // the main thread moves the camera on while the item waits
    view.camera = camera;
    return thread.PostWork(new QelRenderer::CPrepareGrass(this, view));
}

// Does the least work the camera's movement allows: nothing on most still frames, a new cull every
// STILL_REFRESH of them, and a full gather once the centre has moved far enough.
void GrassField::Prepare(const View& view)
{
    if (m_blades.empty())
        return;
    const Math::LocalVector3 position = Math::LocalVector3::FromFixed(view.placement.position);
    const Math::LocalVector3 target = Math::LocalVector3::FromFixed(view.placement.target);
    float direction[3] = {target.x - position.x, target.y - position.y, target.z - position.z};
    const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                   direction[2] * direction[2]);
    // When the camera and its target coincide, the direction stays zero instead of being divided
    // by zero, and the centre becomes the camera's own position.
    if (length > 0.0f)
    {
        for (float& component : direction)
            component /= length;
    }
    // The gather sphere is centred ahead of the camera, so more of it lies where the camera looks.
    const float centre[3] = {position.x + LOOK_DISTANCE * direction[0], position.y + LOOK_DISTANCE * direction[1],
                             position.z + LOOK_DISTANCE * direction[2]};
    const float dx = centre[0] - m_lastCentre[0];
    const float dy = centre[1] - m_lastCentre[1];
    const float dz = centre[2] - m_lastCentre[2];
    // Measured from the centre of the last gather, not from the previous frame, so slow movement
    // adds up until it triggers a new gather.
    if (dx * dx + dy * dy + dz * dz < REGATHER_DISTANCE_SQ)
    {
        if (++m_stillFrames % STILL_REFRESH != 0)
            return;
    }
    else
    {
        std::memcpy(m_lastCentre, centre, sizeof(m_lastCentre));
        Gather(centre, GATHER_RADIUS);
        m_stillFrames = 0;
    }
    // Uses m_lastCentre rather than the new centre: the candidates are stored relative to it, and
    // on a still frame any other origin would shift the grass.
    CullAndFill(view, direction, GATHER_RADIUS);
}

// Packs a blade into four halves. The position is relative to the gather centre, which keeps the
// numbers small, where a half is most precise. The last value combines the density with a
// variation of 0 to 1.5 taken from its bits 3 and 4: density 20 gives 640 + 1 + 1 = 642.
QelRenderer::GrassInstance GrassField::MakeInstance(float x, float y, float z, std::uint8_t density)
{
    const float w = 32.0f * static_cast<float>(density) + 1.0f + 0.5f * static_cast<float>((density >> 3) & 3);
    return {ToHalf(x), ToHalf(y), ToHalf(z), ToHalf(w)};
}

// Tests every blade against the sphere. The instances and the remembered order are cleared too,
// since SortCandidates recognises current instances by their count alone and would otherwise keep
// old ones when the new count happens to match.
void GrassField::Gather(const float centre[3], float radius)
{
    m_candidates.clear();
    m_instances.clear();
    m_sorted.reset();
    const float radiusSq = radius * radius;
    for (const Blade& blade : m_blades)
    {
        const float x = blade.x - centre[0];
        const float y = blade.y - centre[1];
        const float z = blade.z - centre[2];
        if (x * x + y * y + z * z <= radiusSq)
            m_candidates.push_back(MakeInstance(x, y, z, blade.density));
    }
    m_gathered = true;
}

void GrassField::CullAndFill(const View& view, const float direction[3], float radius)
{
    QelRenderer::Frustum frustum;
    const bool hasFrustum = view.camera != nullptr;
    if (hasFrustum)
    {
        // The frustum comes from a copy of the camera moved to the placement captured at posting,
        // so the shared camera is left where it is. Without a camera nothing is culled.
        QelRenderer::Camera placed(*view.camera);
        QelRenderer::CameraPositionVisitor placement = view.placement;
        placement.VisitCamera(&placed);
        frustum.Build(placed.GetProjectionValues(), placed.GetView(), placed.GetPosition());
    }
    SortCandidates(hasFrustum ? &frustum : nullptr, m_lastCentre, direction, radius);
    ++m_fills;
    if (m_instanced != nullptr)
        m_instanced->SetInstances(m_lastCentre, static_cast<std::uint32_t>(m_instances.size()), m_instances.data());
}

// Gives each candidate a byte that orders it by distance from the view axis through the centre, 0
// being on the axis. Positions are already relative to the centre, so subtracting the part along
// the direction leaves the offset from the axis. With a radius of 40, a blade 20 off the axis gets
// 400 / 1600 = 0.25, hence key 63.
void GrassField::ComputeSortKeys(const QelRenderer::Frustum* frustum, const float centre[3],
                                 const std::vector<QelRenderer::GrassInstance>& candidates, const float direction[3],
                                 float radius, std::vector<std::uint8_t>& outKeys)
{
    outKeys.resize(candidates.size());
    const Math::FixedVector3 origin = Math::FixedVector3::FromLocal(Math::LocalVector3{centre[0], centre[1], centre[2]});
    const Math::Quaternion identity;
    const float radiusSq = radius * radius;
    for (std::size_t i = 0; i < candidates.size(); ++i)
    {
        const QelRenderer::GrassInstance& candidate = candidates[i];
        const Math::LocalVector3 p{HalfValue(candidate.x), HalfValue(candidate.y), HalfValue(candidate.z)};
        // Candidates outside the frustum keep the highest key, so they are the first to be dropped
        // when slots run out.
        std::uint8_t key = 255;
        if (frustum == nullptr || frustum->TestSphere(origin, identity, p, 1.0f))
        {
            const float along = direction[0] * p.x + direction[1] * p.y + direction[2] * p.z;
            const float ox = p.x - along * direction[0];
            const float oy = p.y - along * direction[1];
            const float oz = p.z - along * direction[2];
            // Rounding to halves can push a blade slightly past the radius; the clamp keeps the
            // product within what the byte cast can represent.
            const float share = std::clamp((ox * ox + oy * oy + oz * oz) / radiusSq, 0.0f, 1.0f);
            key = static_cast<std::uint8_t>(255.0f * share);
        }
        outKeys[i] = key;
    }
}

// Fills m_instances from the candidates. Up to MAX_INSTANCES all of them are copied unsorted, even
// those outside the frustum; above that a counting sort keeps the lowest keys. False means the
// instances were already complete.
bool GrassField::SortCandidates(const QelRenderer::Frustum* frustum, const float centre[3], const float direction[3],
                                float radius)
{
    const std::size_t count = m_candidates.size();
    if (count <= MAX_INSTANCES)
    {
        m_sorted.reset();
        // Comparing sizes is enough because Gather empties m_instances whenever it changes the
        // candidates.
        if (count == m_instances.size())
            return false;
        m_instances = m_candidates;
        return true;
    }
    SortedFor sortedFor{frustum != nullptr ? std::optional<QelRenderer::Frustum>(*frustum) : std::nullopt,
                        {centre[0], centre[1], centre[2]}, {direction[0], direction[1], direction[2]}, radius};
    // The same frustum, centre, direction and radius give the same order, so the instances from
    // last time stand. The candidates are not compared; Gather resets m_sorted for them instead.
    if (m_sorted == sortedFor)
        return true;
    m_sorted = std::move(sortedFor);
    ComputeSortKeys(frustum, centre, m_candidates, direction, radius, m_sortKeys);
    // Each key's first slot, from the counts; candidates beyond the last slot are dropped.
    std::array<std::uint32_t, 256> starts{};
    for (const std::uint8_t key : m_sortKeys)
        ++starts[key];
    // Turns the counts into first slots by a running sum. Keys 2, 0, 2 give counts 1, 0, 2 and
    // starts 0, 1, 1, so the three candidates go to slots 1, 0 and 2.
    std::uint32_t next = 0;
    for (std::uint32_t& start : starts)
    {
        const std::uint32_t keyCount = start;
        start = next;
        next += keyCount;
    }
    m_instances.resize(MAX_INSTANCES);
    for (std::size_t i = 0; i < count; ++i)
    {
        // Advancing the start gives equal keys consecutive slots in their gathered order. It must
        // advance for dropped candidates too, or later ones with the same key would reuse the
        // slot.
        const std::uint32_t slot = starts[m_sortKeys[i]]++;
        if (slot < MAX_INSTANCES)
            m_instances[slot] = m_candidates[i];
    }
    return true;
}
