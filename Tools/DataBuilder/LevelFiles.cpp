/*
 * Builds the demo's levels and proves them by loading them as the game does. BuildLevels cooks the
 * props, writes the height maps, grass and blend images, and copies the layouts; after that it
 * takes the levels one by one through CheckLevel and WriteNavigation. Those two load a level into
 * a CheckWorld, which is the current world for as long as it lives, and so they depend on the
 * files of the earlier steps being on disk. A step that fails returns false and ends the build,
 * leaving what was already written.
 */
#include "LevelFiles.h"

#include "BuilderSupport.h"
#include "GrassFiles.h"
#include "GroundFiles.h"
#include "SkinFiles.h"

#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/BufferReference.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/LinkAsset.h"
#include "QelRenderer/Threads/AssetLoader.h"
#include "QelRenderer/Threads/Bucket.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Sound.h"
#include "World/CGround.h"
#include "World/CHeightMap.h"
#include "World/CLevel.h"
#include "World/CLevelNavMesh.h"
#include "World/CLevelNode.h"
#include "World/CLevelNodeCoverZone.h"
#include "World/CLevelNodeDecal.h"
#include "World/CLevelNodeLight.h"
#include "World/CLevelNodeDoor.h"
#include "World/CLevelNodeParticle.h"
#include "World/CLevelNodeSound.h"
#include "World/CLevelNodeSpline.h"
#include "World/CLevelNodeTile.h"
#include "World/CWorld.h"
#include "World/LevelRenderObject.h"
#include "World/SplineMesh.h"
#include "World/TilePrototype.h"
#include "World/WorldContext.h"

#include "Common/AssetPathMapper.h"
#include "Platform/Havok/AnimFile.h"
#include "Common/Crc32.h"
#include "Common/XmlFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <set>
#include <sstream>
#include <system_error>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <tinyxml.h>

namespace DataBuilder
{
namespace
{
// Level names begin with "Data/" and carry no suffix; the layout and navigation suffixes are added
// to the same stem. BuildLevels handles this level together with those the map sheet names, while
// the scene levels below are built without the need for start points.
constexpr const char* ANIM_VIEWER_LEVEL = "Data/3D/Levels/AnimViewerMap";
constexpr const char* SCENE_LEVELS[] = {"Data/3D/Levels/Army_Painter", "Data/3D/Levels/CodexMap/CodexMap",
                                        "Data/3D/Levels/WarbandMaps/CAMP_Warband_Forest001",
                                        "Data/3D/Levels/WarbandMaps/CAMP_Warband_Keep001"};
constexpr const char* LAYOUT_SUFFIX = ".layout.xml";
constexpr const char* DATA_PREFIX = "Data/";
constexpr std::uint32_t TILE_SIZE = 32;
constexpr const char* NAVIGATION_SUFFIX = ".nav";
// The battle's crowd puts agents of radius up to 1.5 on the mesh within these extents (mesh axes), with
// closed doors excluded.
constexpr float CROWD_MAX_AGENT_RADIUS = 1.5f;
// The search reaches 3 units along the two ground axes and 2.25 along the middle one, which is
// height in Detour's axes.
constexpr float CROWD_SEARCH_EXTENTS[3] = {2.0f * CROWD_MAX_AGENT_RADIUS, 1.5f * CROWD_MAX_AGENT_RADIUS,
                                           2.0f * CROWD_MAX_AGENT_RADIUS};

bool WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::error_code error;
    // The error is not examined here: if the folder could not be made, the stream does not open,
    // the write fails and the test below reports it.
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        return Fail(path.string(), "cannot be written");
    return true;
}

// After a true result the root element is known to exist, which is why the callers go straight on
// from FirstChildElement(root) without a null test.
bool LoadSource(const std::filesystem::path& path, TiXmlDocument& document, const char* root)
{
    if (Common::LoadXmlFile(path.string(), document, "DataBuilder") != Common::XmlLoadResult::Ok)
        return Fail(path.string(), "is missing or does not parse");
    if (document.FirstChildElement(root) == nullptr)
        return Fail(path.string(), "has no root element", root);
    return true;
}

bool ParsePoint(const char* text, Math::LocalVector3& out)
{
    if (text == nullptr)
        return false;
    // Three numbers parted by white space, such as "0 -1.5 2"; text after the third is ignored. On
    // failure the point may already be partly overwritten, so callers must not use it then.
    std::istringstream in(text);
    return static_cast<bool>(in >> out.x >> out.y >> out.z);
}
}

// The collision record of a box, with or without its surface as triangles. Each of the six faces
// is split along the diagonal from its first to its third corner, which makes 12 triangles.
PropCollision MakeBoxRecord(const Math::LocalVector3& low, const Math::LocalVector3& high, bool triangles)
{
    PropCollision record;
    record.hasBox = true;
    record.box.min = low;
    record.box.max = high;
    record.box.kind = Math::BoundsKind::Finite;
    if (!triangles)
        return record;
    record.hasTriangles = true;
    const auto corner = [&](int i) {
        // The corner number is a set of bits: 1 picks the high x, 2 the high y and 4 the high z.
        // Corner 5 is thus (high x, low y, high z). Both face tables rely on this numbering.
        return Math::LocalVector3{(i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z};
    };
    // These faces wind opposite to those of BuildBoxMesh: by the right-hand rule the normals of a
    // box with low below high point into it. The two tables are therefore not interchangeable.
    static const int FACES[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (const auto& face : FACES)
    {
        record.firstSet.push_back({{corner(face[0]), corner(face[1]), corner(face[2])}});
        record.firstSet.push_back({{corner(face[0]), corner(face[2]), corner(face[3])}});
    }
    return record;
}

// Appends the box as 24 vertices and 36 indices. Corners are not shared between faces, because
// each face needs its own normal and its own texture square. By the right-hand rule the triangles
// face outwards, in line with NORMALS, whose rows go with the rows of FACES.
void BuildBoxMesh(const Math::BoundingBox& box, std::vector<BoxVertex>& outVertices,
                  std::vector<std::uint16_t>& outIndices)
{
    static const int FACES[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    static const float NORMALS[6][3] = {{0, 0, -1}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {-1, 0, 0}, {1, 0, 0}};
    static const float UVS[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    const auto corner = [&](int i) {
        return Math::LocalVector3{(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                                  (i & 4) ? box.max.z : box.min.z};
    };
    for (int face = 0; face < 6; ++face)
    {
        // The indices start from what the list already holds, so several boxes can go into one
        // mesh. Being 16 bits wide, they reach 65,536 vertices, which is 2,730 boxes.
        const auto first = static_cast<std::uint16_t>(outVertices.size());
        for (int i = 0; i < 4; ++i)
        {
            const Math::LocalVector3 point = corner(FACES[face][i]);
            outVertices.push_back({{point.x, point.y, point.z},
                                   {NORMALS[face][0], NORMALS[face][1], NORMALS[face][2]},
                                   {UVS[i][0], UVS[i][1]}});
        }
        for (int i : {0, 1, 2, 0, 2, 3})
            outIndices.push_back(static_cast<std::uint16_t>(first + i));
    }
}

// Makes a triangle-list geometry from vertices in memory. The bucket's geometry refers to two
// buffer references, while the contents are handed to the store under those same references;
// WriteCookedLink later gives that store to the writer. Null after one message when a layout, a
// buffer or the geometry cannot be had.
QelRenderer::Geometry* CreateIndexedGeometry(QelRenderer::Bucket& bucket, QelRenderer::BufferDataStore& store,
                                             std::span<const QelRenderer::InputElementDesc> declaration,
                                             const void* vertices, std::size_t vertexSize, std::size_t vertexCount,
                                             const std::vector<std::uint16_t>& indices, const char* what)
{
    using QelRenderer::InputElementDesc;
    const InputElementDesc index = InputElementDesc::Make("INDICE", QelRenderer::FORMAT_LUMINANCE16, 1);
    const std::size_t vertexBytes = vertexCount * vertexSize;
    const std::size_t indexBytes = indices.size() * sizeof(std::uint16_t);
    QelRenderer::InputLayout* vertexLayout = QelRenderer::FindOrCreateLayout(
        declaration.data(), static_cast<std::uint32_t>(declaration.size()), QelRenderer::InputLayout::UNKNOWN_SIZE);
    QelRenderer::InputLayout* indexLayout =
        QelRenderer::FindOrCreateLayout(&index, 1, QelRenderer::InputLayout::UNKNOWN_SIZE);
    // The layout's size is worked out from the declaration, so comparing it with vertexSize
    // catches a declaration that has drifted from the vertex struct. Without the test the elements
    // would be read at the wrong stride.
    if (vertexLayout == nullptr || indexLayout == nullptr || vertexLayout->GetSize() != vertexSize)
    {
        Fail(what, "has no vertex layout that fits its vertices");
        return nullptr;
    }
    // The order counts: the vertex buffer goes first and the index buffer second, and the data
    // below is assigned by the same positions.
    QelRenderer::BufferReference* buffers[2] = {
        QelRenderer::AllocBufferReference(QelRenderer::BufferReference::USAGE_VERTEX, vertexLayout,
                                          static_cast<std::uint32_t>(vertexBytes)),
        QelRenderer::AllocBufferReference(QelRenderer::BufferReference::USAGE_INDEX, indexLayout,
                                          static_cast<std::uint32_t>(indexBytes))};
    if (buffers[0] == nullptr || buffers[1] == nullptr)
    {
        Fail(what, "has no buffers for its geometry");
        return nullptr;
    }
    store.SetData(buffers[0], vertices, vertexBytes);
    store.SetData(buffers[1], indices.data(), indexBytes);
    QelRenderer::Geometry* geometry =
        bucket.CreateGeometryFromBuffers(QelRenderer::GeometryDesc::IndexedTriangles(buffers));
    if (geometry == nullptr)
        Fail(what, "has no geometry");
    return geometry;
}

namespace
{

float FarthestCorner(const Math::BoundingBox& box)
{
    // On each axis the end farther from the origin counts, since the radius is measured from the
    // model's origin and not from the box's centre. A box from (-1, -2, 0) to (1, 1, 2) gives the
    // root of 1 + 4 + 4, which is 3.
    const float x = std::max(std::fabs(box.min.x), std::fabs(box.max.x));
    const float y = std::max(std::fabs(box.min.y), std::fabs(box.max.y));
    const float z = std::max(std::fabs(box.min.z), std::fabs(box.max.z));
    return std::sqrt(x * x + y * y + z * z);
}

// The look's draw entry on the bucket; the buffers' contents go into the store. False with one message.
bool AddLook(QelRenderer::Bucket& bucket, const PropCollision& record, const PropLook& look,
             QelRenderer::BufferDataStore& store, QelRenderer::Link& link)
{
    using QelRenderer::InputElementDesc;
    std::vector<BoxVertex> vertices;
    std::vector<std::uint16_t> indices;
    BuildBoxMesh(record.box, vertices, indices);
    // The elements must follow the members of BoxVertex in order and size; CreateIndexedGeometry
    // refuses them if the sizes do not agree.
    const InputElementDesc declaration[] = {InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
                                            InputElementDesc::Make("NORMAL", QelRenderer::FORMAT_FLOAT3),
                                            InputElementDesc::Make("TEXCOORD", 115)};
    QelRenderer::Geometry* geometry = CreateIndexedGeometry(bucket, store, declaration, vertices.data(),
                                                            sizeof(BoxVertex), vertices.size(), indices, "prop");
    if (geometry == nullptr)
        return false;
    // The radius has to be set by hand here, from the box in the record, as the buffers are filled
    // through the store.
    geometry->SetRadius(FarthestCorner(record.box));
    QelRenderer::TextureDesc desc;
    desc.SetPath(look.texture.c_str());
    desc.SetName("DIFFUSE");
    QelRenderer::TextureHolder* holder = QelRenderer::NewTextureHolder();
    if (holder == nullptr)
        return Fail("prop", "has no texture holder for its look");
    holder->SetTexture(bucket.GetTexture(desc), false, 0);
    // The texture reaches the draw geometry by way of this property: the holder carries it under
    // the name "DIFFUSE", and the property carries the holder.
    QelRenderer::Property property;
    property.AttachModifier(holder);
    QelRenderer::DrawGeometry* draw =
        bucket.CreateDrawGeometry(geometry, bucket.GetEffect(look.effect.c_str(), nullptr, false), &property);
    if (draw == nullptr)
        return Fail("prop", "has no draw geometry for its look");
    QelRenderer::Node entry;
    entry.name = bucket.CopyString("Mesh");
    entry.drawGeometry = draw;
    link.AddDrawEntry(entry);
    return true;
}
}

bool WriteCookedLink(QelRenderer::Link& link, const std::vector<std::uint8_t>& userDataBlob,
                     QelRenderer::BufferDataStore& store, std::vector<std::uint8_t>& outBytes,
                     const std::string& what)
{
    // A copy, because the link's user data takes a pointer that is not const while the caller's
    // blob is.
    std::vector<std::uint8_t> blob = userDataBlob;
    QelRenderer::UserData userData;
    userData.size = static_cast<std::uint32_t>(blob.size());
    userData.blob = blob.data();
    link.SetUserDataList(&userData);
    const bool written = QelRenderer::WriteLinkAsset(link, 0, &store, outBytes);
    // userData and blob live on this function's stack, so the link must let go of them before the
    // return, whether the writing worked or not. The draw entries go too: a caller that wants to
    // write the link again has to add them again.
    link.SetUserDataList(nullptr);
    link.ClearDrawEntries();
    if (!written)
        return Fail(what, "cannot be written");
    return true;
}

// The bytes of a prop that does not move: its collision record as user data and, given a look and
// a box, one mesh of that box. With a null look or a record without a box the link holds the
// collision data alone.
bool CookPropBytes(const PropCollision& record, const PropLook* look, std::vector<std::uint8_t>& outBytes)
{
    outBytes.clear();
    // The look's objects come from a bucket without render thread: nothing is posted or compiled.
    QelRenderer::Bucket bucket(nullptr, "Cook", 0);
    QelRenderer::BufferDataStore store;
    QelRenderer::Link link;
    link.Init(nullptr);
    // The flags are cleared after Init, so that the link is written without a category and without
    // the file flag.
    link.ClearFlags(QelRenderer::Link::CATEGORY_MASK | QelRenderer::Link::FLAG_FILE);
    if (look != nullptr && record.hasBox && !AddLook(bucket, record, *look, store, link))
        return false;
    return WriteCookedLink(link, record.Write(), store, outBytes, "prop");
}

namespace
{
// The bones of a prop's Skeleton in order, each at its offset from its parent; none without a Skeleton.
bool ReadPropBones(const std::filesystem::path& source, const TiXmlElement& prop,
                   std::vector<Havok::AnimFileBone>& outBones)
{
    outBones.clear();
    const char* path = prop.Attribute("path");
    const TiXmlElement* skeleton = prop.FirstChildElement("Skeleton");
    for (const TiXmlElement* bone = skeleton != nullptr ? skeleton->FirstChildElement("Bone") : nullptr;
         bone != nullptr; bone = bone->NextSiblingElement("Bone"))
    {
        Havok::AnimFileBone entry;
        entry.name = bone->Attribute("name") != nullptr ? bone->Attribute("name") : "";
        if (const char* parent = bone->Attribute("parent"))
        {
            // A parent is searched among the bones read so far, which gives each child a higher
            // index than its parent and rules out cycles. If two bones share a name, the first one
            // is found.
            const auto found = std::find_if(outBones.begin(), outBones.end(),
                                            [&](const Havok::AnimFileBone& b) { return b.name == parent; });
            if (found == outBones.end())
                return Fail(source.string(), "has a Bone whose parent does not come before it in", path);
            entry.parent = static_cast<std::int32_t>(found - outBones.begin());
        }
        Math::LocalVector3 at;
        // The offset is optional, but one that is present must parse.
        if (const char* offset = bone->Attribute("at"); offset != nullptr && !ParsePoint(offset, at))
            return Fail(source.string(), "has a Bone with an unreadable offset in", path);
        entry.reference.translation[0] = at.x;
        entry.reference.translation[1] = at.y;
        entry.reference.translation[2] = at.z;
        if (entry.name.empty())
            return Fail(source.string(), "has a Bone without a name in", path);
        outBones.push_back(entry);
    }
    return true;
}

// The Parts of an animated prop: each a name, a bone, a texture and its Boxes (min and max in model axes).
bool ReadPropParts(const std::filesystem::path& source, const TiXmlElement& prop, std::vector<PropPart>& outParts)
{
    // Collects the parts just as they are written in the source. CookProps then refuses parts on a
    // prop without bones, as there would be nothing to bind them to.
    outParts.clear();
    const char* path = prop.Attribute("path");
    for (const TiXmlElement* element = prop.FirstChildElement("Part"); element != nullptr;
         element = element->NextSiblingElement("Part"))
    {
        PropPart part;
        const char* name = element->Attribute("name");
        const char* bone = element->Attribute("bone");
        const char* texture = element->Attribute("texture");
        if (name == nullptr || bone == nullptr || texture == nullptr)
            return Fail(source.string(), "has a Part without name, bone and texture in", path);
        part.name = name;
        part.bone = bone;
        part.texture = texture;
        // A Part may have several boxes. The lows and highs are filled together, so the same index
        // in both lists belongs to the same box.
        for (const TiXmlElement* box = element->FirstChildElement("Box"); box != nullptr;
             box = box->NextSiblingElement("Box"))
        {
            Math::LocalVector3 low;
            Math::LocalVector3 high;
            if (!ParsePoint(box->Attribute("min"), low) || !ParsePoint(box->Attribute("max"), high))
                return Fail(source.string(), "has a Part Box without min and max in", path);
            part.lows.push_back({low.x, low.y, low.z});
            part.highs.push_back({high.x, high.y, high.z});
        }
        outParts.push_back(std::move(part));
    }
    return true;
}

// A prop's skeleton and clips, when it has them: "<model path>.anim" of the bones and the clips, each turning
// one bone about its axis (x unless "axis" says y or z) from one angle to another (degrees) over its length at 30
// frames a second. Every Animation the prop names must be one of the clips: the game loads the file of any prop
// with an animation table, so a name without its clip is refused here, with the prop and the name.
bool WritePropAnimations(const std::filesystem::path& source, const TiXmlElement& prop,
                         const std::vector<Havok::AnimFileBone>& bones, const std::filesystem::path& dataFolder)
{
    const char* path = prop.Attribute("path");
    const TiXmlElement* skeleton = prop.FirstChildElement("Skeleton");
    // The keys of the clips that were really written. Without a Skeleton the set stays empty, so a
    // prop that names an Animation but has no bones is refused at the end.
    std::set<std::uint32_t> keys;
    if (skeleton != nullptr)
    {
        Havok::AnimFile file;
        file.bones = bones;
        file.boneCount = static_cast<std::uint32_t>(file.bones.size());
        for (const TiXmlElement* clip = prop.FirstChildElement("Clip"); clip != nullptr;
             clip = clip->NextSiblingElement("Clip"))
        {
            const char* name = clip->Attribute("name");
            const char* boneName = clip->Attribute("bone");
            double length = 0.0;
            double from = 0.0;
            double to = 0.0;
            if (name == nullptr || boneName == nullptr || clip->QueryDoubleAttribute("length", &length) != TIXML_SUCCESS ||
                !(length > 0.0) || clip->QueryDoubleAttribute("from", &from) != TIXML_SUCCESS ||
                clip->QueryDoubleAttribute("to", &to) != TIXML_SUCCESS)
                return Fail(source.string(), "has a Clip without name, bone, a positive length, from and to in", path);
            // Found in the file's own list, since the position in that list becomes the track's
            // bone index further down.
            const auto bone = std::find_if(file.bones.begin(), file.bones.end(),
                                           [&](const Havok::AnimFileBone& b) { return b.name == boneName; });
            if (bone == file.bones.end())
                return Fail(source.string(), "has a Clip turning a bone the Skeleton lacks in", path);
            const char* axisName = clip->Attribute("axis");
            // A missing axis means x; -1 marks a name that is none of the three. The number is
            // also the place of that component in the rotation.
            const int axis = axisName == nullptr || std::strcmp(axisName, "x") == 0 ? 0
                             : std::strcmp(axisName, "y") == 0                       ? 1
                             : std::strcmp(axisName, "z") == 0                       ? 2
                                                                                     : -1;
            if (axis < 0)
                return Fail(source.string(), "has a Clip whose axis is not x, y or z in", path);
            Havok::AnimFileAnimation animation;
            animation.name = name;
            animation.lengthS = static_cast<float>(length);
            // Both ends get a key, hence the extra one: a clip of 1 s has 31 keys, numbered 0 to
            // 30, and one of 0.5 s has 16.
            animation.frameCount = static_cast<std::int32_t>(length * 30.0 + 0.5) + 1;
            Havok::AnimFileTrack track;
            track.bone = static_cast<std::int32_t>(bone - file.bones.begin());
            for (std::int32_t k = 0; k < animation.frameCount; ++k)
            {
                const double p = static_cast<double>(k) / (animation.frameCount - 1);
                // A quaternion holds half the turn, so degrees are multiplied by pi / 360 and not
                // by pi / 180. In a 1 s clip from 0 to 90 degrees, key 15 stands at 45 degrees:
                // the half angle is 22.5, the sine 0.383 and the cosine 0.924.
                const double half = (from + (to - from) * p) * std::numbers::pi / 360.0;
                // Starting from the reference keeps the bone's offset from its parent; a key that
                // held the rotation alone would pull the bone onto its parent's origin.
                Havok::AnimFileTransform key = bone->reference;
                key.rotation[axis] = static_cast<float>(std::sin(half));
                key.rotation[3] = static_cast<float>(std::cos(half));
                track.keys.push_back(key);
            }
            animation.tracks.push_back(std::move(track));
            file.animations.push_back(std::move(animation));
        }
        const std::string animationPath = PropAnimationPath(path);
        AssetRequest request;
        std::snprintf(request.m_path, sizeof(request.m_path), "%s", animationPath.c_str());
        std::vector<std::uint8_t> bytes;
        // The bytes are read back before they go to disk, and the keys below are taken from this
        // second copy. The names are thus checked against what a reader of the file finds, not
        // against what was meant to be written.
        Havok::AnimFile check;
        if (animationPath.empty() || !AssetPathMapper::GetInstance().MapAssetPath(request) ||
            std::string(request.m_path).rfind(DATA_PREFIX, 0) != 0 || !Havok::WriteAnimFile(file, bytes) ||
            !Havok::ReadAnimFile(bytes, path, check))
            return Fail(source.string(), "has a Skeleton whose animation file cannot be written for", path);
        // The mapped path begins with "Data/", and dataFolder already is that folder, so the
        // prefix is skipped to avoid Data/Data.
        if (!WriteBytes(dataFolder / (request.m_path + std::strlen(DATA_PREFIX)), bytes))
            return false;
        for (const Havok::AnimFileAnimation& animation : check.animations)
            keys.insert(animation.key);
    }
    for (const TiXmlElement* animation = prop.FirstChildElement("Animation"); animation != nullptr;
         animation = animation->NextSiblingElement("Animation"))
    {
        const std::string name = animation->Attribute("name");  // present: CookProps read it first
        // The table in the cooked prop stores the Crc32Strings value of an animation's name, so
        // the clip is looked up by the same value.
        if (keys.count(Crc32Strings(name.c_str(), nullptr, 0u)) == 0)
            return Fail(source.string(), ("cannot make the Animation \"" + name + "\" (no Clip of that name) of").c_str(),
                        path);
    }
    return true;
}

}

// Cooks each Prop of the source into one file, plus an animation file when it has a Skeleton. The
// collision record and its animation table are put together first, then the target path is mapped,
// and last the model is written. The path of each finished prop, as the source spells it, goes
// into outCooked; the first bad prop ends the run and leaves the earlier files in place.
bool CookProps(const std::filesystem::path& sourceFolder, const std::filesystem::path& dataFolder,
               std::set<std::string>& outCooked)
{
    const std::filesystem::path source = sourceFolder / "Props" / "Props.xml";
    TiXmlDocument document;
    if (!LoadSource(source, document, "Props"))
        return false;
    for (const TiXmlElement* prop = document.FirstChildElement("Props")->FirstChildElement("Prop"); prop != nullptr;
         prop = prop->NextSiblingElement("Prop"))
    {
        const char* path = prop->Attribute("path");
        const TiXmlElement* box = prop->FirstChildElement("Box");
        Math::LocalVector3 low;
        Math::LocalVector3 high;
        if (path == nullptr || box == nullptr || !ParsePoint(box->Attribute("min"), low) ||
            !ParsePoint(box->Attribute("max"), high))
            return Fail(source.string(), "has a Prop without a path or a Box with min and max");
        const char* triangles = box->Attribute("triangles");
        // Triangles are on by default; the exact text "false" turns them off and leaves the plain
        // box.
        PropCollision record = MakeBoxRecord(low, high, triangles == nullptr || std::strcmp(triangles, "false") != 0);
        struct Animation
        {
            std::string from, to, name;
        };
        std::vector<Animation> animations;
        // Named states come first, in their order; the animations add the states they name after them.
        for (const TiXmlElement* state = prop->FirstChildElement("State"); state != nullptr;
             state = state->NextSiblingElement("State"))
        {
            const char* name = state->Attribute("name");
            // The name has to be shorter than the space for it in an entry, so that its
            // terminating zero fits too.
            if (name == nullptr || std::strlen(name) >= PropCollision::ANIM_ENTRY_SIZE - PropCollision::ANIM_NAME_OFFSET)
                return Fail(source.string(), "has a State without a name of at most 27 characters in", path);
            record.animStates.push_back(name);
        }
        for (const TiXmlElement* animation = prop->FirstChildElement("Animation"); animation != nullptr;
             animation = animation->NextSiblingElement("Animation"))
        {
            const char* from = animation->Attribute("from");
            const char* to = animation->Attribute("to");
            const char* name = animation->Attribute("name");
            if (from == nullptr || to == nullptr || name == nullptr)
                return Fail(source.string(), "has an Animation without from, to or name in", path);
            animations.push_back({from, to, name});
            for (const char* state : {from, to})
            {
                // A state is added once, however many animations name it. Its position in the list
                // is its index in the matrix, so the order must not change after this.
                if (std::find(record.animStates.begin(), record.animStates.end(), state) == record.animStates.end())
                    record.animStates.push_back(state);
            }
        }
        // States without animations still make a table, whose matrix then holds nothing but zeros.
        if (!animations.empty() || !record.animStates.empty())
        {
            record.hasAnimTable = true;
            const std::size_t count = record.animStates.size();
            // A zero stands for a pair of states with no animation between them. With the states
            // closed and open, an animation from closed (0) to open (1) lands at 1 x 2 + 0 = 2. If
            // two animations join the same pair, the later one holds.
            record.animMatrix.assign(count * count, 0);
            const auto index = [&](const std::string& state) {
                return static_cast<std::size_t>(
                    std::find(record.animStates.begin(), record.animStates.end(), state) - record.animStates.begin());
            };
            for (const Animation& animation : animations)  // row: the target state, column: the current one
                record.animMatrix[index(animation.to) * count + index(animation.from)] =
                    static_cast<std::int32_t>(Crc32Strings(animation.name.c_str(), nullptr, 0u));
        }
        AssetRequest request;
        std::snprintf(request.m_path, sizeof(request.m_path), "%s", path);
        // The file is written below dataFolder, so a path that maps to somewhere outside "Data/"
        // has no place to go and is refused.
        if (!AssetPathMapper::GetInstance().MapAssetPath(request) ||
            std::string(request.m_path).rfind(DATA_PREFIX, 0) != 0)
            return Fail(source.string(), "has a prop path that maps to no cooked file:", path);
        // The Look is optional: without one, the values that PropLook starts with are used, and
        // the prop is still drawn. A Look that is present must give both effect and texture.
        PropLook look;
        if (const TiXmlElement* lookElement = prop->FirstChildElement("Look"))
        {
            const char* effect = lookElement->Attribute("effect");
            const char* texture = lookElement->Attribute("texture");
            if (effect == nullptr || texture == nullptr)
                return Fail(source.string(), "has a Look without effect and texture:", path);
            look.effect = effect;
            look.texture = texture;
        }
        std::vector<Havok::AnimFileBone> bones;
        std::vector<PropPart> parts;
        // The order matters: the bones are read first because the clips are checked against them.
        // The animation file is on disk before the model that names it.
        if (!ReadPropBones(source, *prop, bones) || !ReadPropParts(source, *prop, parts) ||
            !WritePropAnimations(source, *prop, bones, dataFolder))
            return false;
        if (!parts.empty() && bones.empty())
            return Fail(source.string(), "has Parts without a Skeleton to bind them to in", path);
        // An animated prop's parts turn with its bones; any other prop is its box.
        std::vector<std::uint8_t> bytes;
        const bool cooked = parts.empty() ? CookPropBytes(record, &look, bytes)
                                          : CookSkinnedPropBytes(bones, PropAnimationPath(path), look.effect, parts,
                                                                 record.Write(), bytes);
        if (!cooked || !WriteBytes(dataFolder / (request.m_path + std::strlen(DATA_PREFIX)), bytes))
            return false;
        outCooked.insert(path);
    }
    return true;
}

namespace
{
// Writes each height map as a 16-bit PGM computed from one shape, either a ramp from edge to edge
// or a round hill.
bool WriteHeightmaps(const std::filesystem::path& sourceFolder, const std::filesystem::path& levelFolder)
{
    const std::filesystem::path source = sourceFolder / "Levels" / "Heightmaps.xml";
    TiXmlDocument document;
    if (!LoadSource(source, document, "Heightmaps"))
        return false;
    for (const TiXmlElement* map = document.FirstChildElement("Heightmaps")->FirstChildElement("Heightmap");
         map != nullptr; map = map->NextSiblingElement("Heightmap"))
    {
        const char* file = map->Attribute("file");
        int width = 0;
        int height = 0;
        // The lower limit of 2 is needed by the slope, which divides by the width or the height
        // less one.
        if (file == nullptr || map->QueryIntAttribute("width", &width) != TIXML_SUCCESS ||
            map->QueryIntAttribute("height", &height) != TIXML_SUCCESS || width < 2 || height < 2 || width > 4096 ||
            height > 4096)
            return Fail(source.string(), "has a Heightmap without a file or a width and height of 2 to 4096");
        std::vector<std::uint16_t> samples(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
        const TiXmlElement* slope = map->FirstChildElement("Slope");
        const TiXmlElement* hill = map->FirstChildElement("Hill");
        double hillX = 0.0;
        double hillY = 0.0;
        double radius = 0.0;
        if (hill != nullptr && (hill->QueryDoubleAttribute("x", &hillX) != TIXML_SUCCESS ||
                                hill->QueryDoubleAttribute("y", &hillY) != TIXML_SUCCESS ||
                                hill->QueryDoubleAttribute("radius", &radius) != TIXML_SUCCESS || !(radius > 0.0)))
            return Fail(source.string(), "has a Hill without x, y and a positive radius in", file);
        const char* axis = slope != nullptr ? slope->Attribute("axis") : nullptr;
        // The comparison is true when both shapes are there or both are missing, so it lets
        // through exactly one.
        if ((slope == nullptr) == (hill == nullptr) ||
            (slope != nullptr && (axis == nullptr || (std::strcmp(axis, "x") != 0 && std::strcmp(axis, "y") != 0))))
            return Fail(source.string(), "needs exactly one Slope (axis x or y) or Hill in", file);
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
            {
                double level = 0.0;
                // The ramp runs from 0 at the first sample to 1 at the last: with a width of 33,
                // column 16 is 0.5 and is stored as 32,768.
                if (slope != nullptr)
                    level = std::strcmp(axis, "x") == 0 ? static_cast<double>(x) / (width - 1)
                                                        : static_cast<double>(y) / (height - 1);
                else
                {
                    const double distance = std::hypot(x - hillX, y - hillY);
                    // A raised cosine, 1 at the centre and 0 at the radius, so the hill meets the
                    // flat ground without a crease. Halfway out it gives 0.5.
                    level = distance < radius ? 0.5 + 0.5 * std::cos(std::numbers::pi * distance / radius) : 0.0;
                }
                samples[static_cast<std::size_t>(y) * width + x] =
                    static_cast<std::uint16_t>(std::lround(level * 65535.0));
            }
        }
        if (!WriteBytes(levelFolder / file, WritePgm16(width, height, samples)))
            return false;
    }
    return true;
}

bool WriteGrassFiles(const std::filesystem::path& sourceFolder, const std::filesystem::path& levelFolder)
{
    // The density map has 3.5 cells for each unit of terrain, so the largest terrain already makes
    // a map of 3,584 x 3,584 cells.
    constexpr int MAX_TERRAIN_SIDE = 1024;
    const std::filesystem::path source = sourceFolder / "Levels" / "Grass.xml";
    TiXmlDocument document;
    if (!LoadSource(source, document, "GrassMaps"))
        return false;
    for (const TiXmlElement* grass = document.FirstChildElement("GrassMaps")->FirstChildElement("Grass");
         grass != nullptr; grass = grass->NextSiblingElement("Grass"))
    {
        const char* file = grass->Attribute("file");
        int width = 0;
        int depth = 0;
        if (file == nullptr || grass->QueryIntAttribute("width", &width) != TIXML_SUCCESS ||
            grass->QueryIntAttribute("depth", &depth) != TIXML_SUCCESS || width < 2 || depth < 2 ||
            width > MAX_TERRAIN_SIDE || depth > MAX_TERRAIN_SIDE)
            return Fail(source.string(), "has a Grass without a file or a width and depth of 2 to 1024");
        if (grass->FirstChildElement("Meadow") == nullptr)
            return Fail(source.string(), "needs the pattern Meadow in", file);
        const auto w = static_cast<std::uint32_t>(width);
        const auto d = static_cast<std::uint32_t>(depth);
        // The map is made for the same width and depth that the file is written for.
        // GrassFileBytes returns nothing when the two do not agree.
        if (!WriteBytes(levelFolder / file, GrassFileBytes(w, d, MakeMeadowMap(w, d))))
            return false;
    }
    return true;
}

// Copies the layouts unchanged, first those directly in the source's Levels folder, then those one
// folder down. Other XML files there, such as Heightmaps.xml, lack the suffix and are passed over.
bool CopyLayouts(const std::filesystem::path& sourceFolder, const std::filesystem::path& levelFolder)
{
    std::error_code error;
    std::filesystem::create_directories(levelFolder, error);
    for (const std::filesystem::path& source : ListXmlFiles(sourceFolder / "Levels"))
    {
        const std::string name = source.filename().string();
        // The name must be longer than the suffix, so a file called just ".layout.xml" is no
        // level. It also keeps the subtraction in the comparison from going below zero.
        if (name.size() <= std::strlen(LAYOUT_SUFFIX) ||
            name.compare(name.size() - std::strlen(LAYOUT_SUFFIX), std::string::npos, LAYOUT_SUFFIX) != 0)
            continue;
        std::filesystem::copy_file(source, levelFolder / name, std::filesystem::copy_options::overwrite_existing,
                                   error);
        if (error)
            return Fail(source.string(), "cannot be copied:", error.message());
    }
    // A level of its own folder ("Levels/<folder>/<name>.layout.xml") keeps that folder.
    std::vector<std::filesystem::path> folders;
    // Given an error code, the iterator does not throw: a folder that cannot be listed yields no
    // entries.
    for (const auto& entry : std::filesystem::directory_iterator(sourceFolder / "Levels", error))
    {
        // Links are left out, so the copy stays within folders that really lie in the source.
        if (entry.is_directory(error) && !entry.is_symlink(error))
            folders.push_back(entry.path());
    }
    // A directory is listed in no fixed order; sorting makes the build go through the folders the
    // same way each time.
    std::sort(folders.begin(), folders.end());
    for (const std::filesystem::path& folder : folders)
    {
        for (const std::filesystem::path& source : ListXmlFiles(folder))
        {
            const std::string name = source.filename().string();
            if (name.size() <= std::strlen(LAYOUT_SUFFIX) ||
                name.compare(name.size() - std::strlen(LAYOUT_SUFFIX), std::string::npos, LAYOUT_SUFFIX) != 0)
                continue;
            const std::filesystem::path target = levelFolder / folder.filename();
            std::filesystem::create_directories(target, error);
            std::filesystem::copy_file(source, target / name, std::filesystem::copy_options::overwrite_existing,
                                       error);
            if (error)
                return Fail(source.string(), "cannot be copied:", error.message());
        }
    }
    return true;
}

// The level name of each Record in the map sheet, in file order. The flag ok tells a sheet without
// records from one that cannot be read, as both give an empty list.
std::vector<std::string> MapLevelNames(const std::filesystem::path& sourceFolder, bool& ok)
{
    std::vector<std::string> names;
    const std::filesystem::path source = sourceFolder / "DataSheet" / "DataSheet_Map.xml";
    TiXmlDocument document;
    ok = LoadSource(source, document, "DataSheets");
    if (!ok)
        return names;
    for (const TiXmlElement* database = document.FirstChildElement("DataSheets")->FirstChildElement("Database");
         database != nullptr; database = database->NextSiblingElement("Database"))
    {
        for (const TiXmlElement* record = database->FirstChildElement("Record"); record != nullptr;
             record = record->NextSiblingElement("Record"))
        {
            const TiXmlElement* level = record->FirstChildElement("LevelName");
            // A Record without a LevelName still gets an entry, so the list has one for each
            // Record and a gap is not dropped silently.
            names.push_back(level != nullptr && level->GetText() != nullptr ? level->GetText() : "");
        }
    }
    return names;
}

// The world the checks load levels into, the current world while it lives.
class CheckWorld
{
public:
    explicit CheckWorld(const std::filesystem::path& dataFolder) : m_previous(GetCurrentWorld())
    {
        // Level and asset names begin with "Data/", so the root is the folder that holds Data,
        // with a closing slash because names are joined straight onto it.
        m_world.SetAssetRoot(dataFolder.parent_path().string() + "/");
        SetCurrentWorld(&m_world);
    }
    // The body runs before the members are destroyed, so the former world is current again by the
    // time m_world goes away.
    ~CheckWorld() { SetCurrentWorld(m_previous); }
    CWorld& Get() { return m_world; }

private:
    CWorld m_world;
    // The world that was current before this one, not owned. Since each CheckWorld puts back what
    // it found, they have to end in the reverse order of their making.
    CWorld* m_previous;
};
}

namespace
{
// The battle's cover test holds only for convex zones: at least three points, every corner turning the same way
// (straight corners allowed) and the turns adding up to one full turn, which rules out a star.
bool IsConvexZone(const CLevelNodeCoverZone& zone)
{
    const auto& points = zone.GetPoints();
    const std::uint32_t count = points.Count();
    if (count < 3)
        return false;
    bool anyLeft = false;
    bool anyRight = false;
    double turns = 0.0;
    for (std::uint32_t i = 0; i < count; ++i)
    {
        // Three corners in a row, wrapping round at the end, give two edges. The sign of their
        // cross product tells which way the outline turns at the middle corner; z plays no part.
        const Math::LocalVector3& a = points.At(i);
        const Math::LocalVector3& b = points.At((i + 1) % count);
        const Math::LocalVector3& c = points.At((i + 2) % count);
        const double ux = b.x - a.x, uy = b.y - a.y, vx = c.x - b.x, vy = c.y - b.y;
        const double cross = ux * vy - uy * vx;
        anyLeft = anyLeft || cross > 0.0;
        anyRight = anyRight || cross < 0.0;
        turns += std::atan2(cross, ux * vx + uy * vy);
    }
    // A square turns four times by 90 degrees, which adds up to 360 and passes, whichever way
    // round its points are listed. A five-pointed star also turns one way only, but five times by
    // 144 degrees, which makes 720. Points that all lie on a line turn neither way and are
    // refused.
    return !(anyLeft && anyRight) && (anyLeft || anyRight) && std::fabs(std::fabs(turns) - 2.0 * std::numbers::pi) < 1e-3;
}
}

namespace
{
// Whether each of a texture family's paths (none: a path too short to name a family) has its cooked file; the
// first that has none goes to missing. Cook options after a path are not part of its file.
bool FamilyCooked(const std::string& assetRoot, const std::vector<std::string>& paths, std::string& missing)
{
    // An empty list means that no family could be formed from the path, which is a failure and not
    // a case of nothing to check.
    if (paths.empty())
    {
        missing = "(the path names no texture family)";
        return false;
    }
    for (const std::string& source : paths)
    {
        char path[1024];
        char options[256];
        QelRenderer::SplitCookOptions(source.c_str(), path, sizeof(path), options, sizeof(options));
        if (source.empty() || !LevelRender::CookedFileExists(assetRoot, path))
        {
            missing = source;
            return false;
        }
    }
    return true;
}

std::vector<std::string> DecalFamily(const CLevelNodeDecal& decal)
{
    std::vector<std::string> paths;
    // The diffuse path stands for the whole family: if it cannot be formed, an empty list is
    // returned and FamilyCooked reports it.
    if (decal.GetTexturePath(CLevelNodeDecal::TEXTURE_DIFFUSE).empty())
        return paths;
    for (int kind = 0; kind < CLevelNodeDecal::TEXTURE_COUNT; ++kind)
        paths.push_back(decal.GetTexturePath(static_cast<CLevelNodeDecal::Texture>(kind)));
    return paths;
}

std::vector<std::string> StripFamily(const SplineMesh& strip)
{
    std::vector<std::string> paths;
    // As with decals, the first source decides whether there is a family at all.
    if (!strip.GetTextureSources()[0].empty())
        paths.assign(strip.GetTextureSources().begin(), strip.GetTextureSources().end());
    return paths;
}
}

// Checks one level before its navigation is built. The layout is used twice: as parsed XML for the
// ground stencil and the tileset, whose texts must be seen as written, and as a level loaded by
// the game's code for the start points and nodes. The first broken rule ends the check with its
// message.
bool CheckLevel(const std::filesystem::path& dataFolder, const std::string& levelName, CDataSheetManager& sheets,
                bool needsStartPoints)
{
    if (levelName.rfind(DATA_PREFIX, 0) != 0)
        return Fail(levelName, "is no level name under Data/");
    // "Data/3D/Levels/AnimViewerMap" becomes "3D/Levels/AnimViewerMap.layout.xml" below the Data
    // folder.
    const std::filesystem::path layoutPath = dataFolder / (levelName.substr(std::strlen(DATA_PREFIX)) + LAYOUT_SUFFIX);
    std::error_code error;
    if (!std::filesystem::is_regular_file(layoutPath, error))
        return Fail(levelName, "has no layout", layoutPath.string());
    TiXmlDocument document;
    if (!LoadSource(layoutPath, document, "Layout"))
        return false;

    // The ground, level and node pointers used below belong to this world, so it has to live until
    // the end of the function.
    CheckWorld check(dataFolder);
    CWorld& world = check.Get();
    world.Init();
    world.LoadLevel(layoutPath.string());
    const CGround* ground = world.GetGround();
    // The ground is tested first, as the checks that follow take their sizes from it.
    if (ground == nullptr || !ground->IsBuilt())
        return Fail(layoutPath.string(), "gives no ground (see the log line above)");
    if (ground->GetWidth() % TILE_SIZE != 0 || ground->GetHeight() % TILE_SIZE != 0)
        return Fail(layoutPath.string(), "has a Width or Height that is no multiple of 32");
    const CLevel& level = *world.GetLevel();
    const std::string assetRoot = world.GetAssetRoot();
    if (!CheckGroundStencil(*document.FirstChildElement("Layout"), layoutPath.parent_path(), assetRoot,
                            ground->GetWidth(), ground->GetHeight(), layoutPath.string()))
        return false;
    bool sides[2] = {false, false};
    for (std::uint32_t i = 0; i < level.GetStartPointCount(); ++i)
    {
        const std::int32_t side = level.GetStartPoint(i).side;
        // Start points of other sides are allowed, but they do not count towards the two that a
        // battle needs.
        if (side == 1 || side == 2)
            sides[side - 1] = true;
    }
    if (needsStartPoints && (!sides[0] || !sides[1]))
        return Fail(layoutPath.string(), "needs start points of Side 1 and Side 2");

    const TiXmlElement* tileset = document.FirstChildElement("Layout")->FirstChildElement("Props");
    tileset = tileset != nullptr ? tileset->FirstChildElement("Tileset") : nullptr;
    for (const TiXmlElement* tile = tileset != nullptr ? tileset->FirstChildElement("Tile") : nullptr; tile != nullptr;
         tile = tile->NextSiblingElement("Tile"))
    {
        const char* guid = tile->FirstChildElement("Guid") ? tile->FirstChildElement("Guid")->GetText() : nullptr;
        const char* path = tile->FirstChildElement("Path") ? tile->FirstChildElement("Path")->GetText() : nullptr;
        if (guid == nullptr || path == nullptr || guid[0] == '\0' || path[0] == '\0')
            return Fail(layoutPath.string(), "has a Tile without a Guid or a Path");
        // Base 0 lets the Guid be written in decimal or, with 0x, in hexadecimal. Nodes refer to a
        // tile by this number, and the prototype below is looked up by the hash of the path, so
        // the two have to agree.
        if (std::strtoul(guid, nullptr, 0) != Common::HashString(path))
            return Fail(layoutPath.string(), "has a Tile whose Guid is not the hash of its Path", path);
        TilePrototype* prototype = level.FindTilePrototype(Common::HashString(path));
        // Loading the collision proves that the prop's file is there and can be read, which the
        // mere entry in the tileset does not.
        if (prototype == nullptr || prototype->LoadCollision(world.GetLevel()->GetAssetRoot()) == nullptr)
            return Fail(layoutPath.string(), "names a prop that was not cooked:", path);
    }
    for (std::uint32_t i = 0; i < level.GetNodeCount(); ++i)
    {
        const CLevelNode* node = level.GetNode(i);
        // The type decides which class the node is cast to, as the casts below are not checked at
        // run time. A new node type needs its own branch, or it is passed over near the end of the
        // loop.
        const std::int32_t type = node->GetType();
        if (type == CLevelNode::TYPE_COVER_ZONE && !IsConvexZone(*static_cast<const CLevelNodeCoverZone*>(node)))
            return Fail(layoutPath.string(), "has a cover zone that is not a convex polygon:", node->GetName());
        if (type == CLevelNode::TYPE_SOUND || type == CLevelNode::TYPE_MUSIC)
        {
            const std::string& sheet = static_cast<const CLevelNodeSheetSound*>(node)->GetSheetName();
            if (sheet.empty() || sheets.GetSoundSheet(sheet.c_str()) == nullptr)
                return Fail(layoutPath.string(), "has a sound or music node whose SheetName names no sound record:",
                            node->GetName());
            continue;
        }
        if (type == CLevelNode::TYPE_SPLINE)
        {
            // A mesh laid along a spline reaches the navigation files through its collision triangles.
            const auto* spline = static_cast<const CLevelNodeSpline*>(node);
            std::string missing;
            // A spline need not have a strip, and an unused mesh slot gives a null description;
            // neither is a fault in the level.
            if (spline->GetStrip() != nullptr && !FamilyCooked(assetRoot, StripFamily(*spline->GetStrip()), missing))
                return Fail(layoutPath.string(), "has a spline strip whose texture family was not written:",
                            (spline->GetStrip()->GetPath() + " " + missing).c_str());
            for (std::size_t slot = 0; slot < CSpline::MESH_SLOTS; ++slot)
            {
                const SplineMeshDesc* desc = spline->GetMeshDesc(slot);
                if (desc != nullptr && (desc->meshData == nullptr || !desc->meshData->HasValidBounds()))
                    return Fail(layoutPath.string(), "has a spline mesh that is no cooked prop with collision:",
                                desc->fileName.c_str());
            }
            continue;
        }
        if (type == CLevelNode::TYPE_DECAL)
        {
            const auto* decal = static_cast<const CLevelNodeDecal*>(node);
            std::string missing;
            // A decal without a diffuse path passes, but once it names one, the whole family must
            // have been written.
            if (!decal->GetDiffusePath().empty() && !FamilyCooked(assetRoot, DecalFamily(*decal), missing))
                return Fail(layoutPath.string(), "has a decal whose texture family was not written:",
                            (decal->GetDiffusePath() + " " + missing).c_str());
            continue;
        }
        if (type == CLevelNode::TYPE_LIGHT)
        {
            // The previous level's dome means "keep the sky" and loads nothing; an empty path removes the sky.
            const std::string& sky = static_cast<const CLevelNodeLight*>(node)->GetSky().skyMeshPath;
            if (!sky.empty() && sky != CLevelNodeLight::PREVIOUS_SKY_PATH && !LevelRender::CookedFileExists(assetRoot, sky))
                return Fail(layoutPath.string(), "has a light whose sky model was not written:", sky.c_str());
            continue;
        }
        if (type == CLevelNode::TYPE_PARTICLE)
        {
            const std::string& file = static_cast<const CLevelNodeParticle*>(node)->GetFileName();
            // Unlike a decal or a light, a particle node has no form without a file, so a missing
            // name is refused.
            if (file.empty() || !LevelRender::CookedFileExists(assetRoot, file))
                return Fail(layoutPath.string(), "has a particle node whose layout was not written:", file.c_str());
            continue;
        }
        // What is left are the nodes that stand for a prop: tiles, doors and control points, all
        // read through CLevelNodeTile.
        if (type != CLevelNode::TYPE_TILE && type != CLevelNode::TYPE_DOOR && type != CLevelNode::TYPE_CONTROL_POINT)
            continue;
        const auto* tile = static_cast<const CLevelNodeTile*>(node);
        if (tile->GetPrototype() == nullptr || !tile->HasModel())
            return Fail(layoutPath.string(), "has a node whose GUID names no cooked tileset prop:", node->GetName());
    }
    return true;
}

namespace
{
// The mesh's polygons of each door area, counted on the mesh itself (a door's list keeps at most 16).
std::vector<std::uint32_t> CountDoorPolygons(const dtNavMesh& mesh, std::size_t doorCount)
{
    std::vector<std::uint32_t> counts(doorCount, 0);
    for (int t = 0; t < mesh.getMaxTiles(); ++t)
    {
        const dtMeshTile* tile = mesh.getTile(t);
        if (tile == nullptr || tile->header == nullptr)
            continue;
        for (int p = 0; p < tile->header->polyCount; ++p)
        {
            // The area number is masked out of the polygon's area value. Door i has the area
            // FIRST_DOOR_AREA + i, where i counts the doors in the order of NonFakeDoors, so
            // FIRST_DOOR_AREA + 2 adds to counts[2].
            const unsigned int area = tile->polys[p].getArea() & CLevelNavMesh::AREA_MASK;
            if (area >= CLevelNavMesh::FIRST_DOOR_AREA && area - CLevelNavMesh::FIRST_DOOR_AREA < doorCount)
                ++counts[area - CLevelNavMesh::FIRST_DOOR_AREA];
        }
    }
    return counts;
}

int CountTiles(const dtNavMesh& mesh)
{
    // getMaxTiles is the mesh's capacity and not its number of tiles; a slot in use is known by
    // its header.
    int count = 0;
    for (int t = 0; t < mesh.getMaxTiles(); ++t)
    {
        const dtMeshTile* tile = mesh.getTile(t);
        if (tile != nullptr && tile->header != nullptr)
            ++count;
    }
    return count;
}

// The doors that take part in navigation, in node order. That order is a contract: the polygon
// counts are matched to the doors by position, so another order would blame or compare the wrong
// door.
std::vector<const CLevelNodeDoor*> NonFakeDoors(const CLevel& level)
{
    std::vector<const CLevelNodeDoor*> doors;
    for (std::uint32_t i = 0; i < level.GetNodeCount(); ++i)
    {
        const CLevelNode* node = level.GetNode(i);
        if (node->GetType() == CLevelNode::TYPE_DOOR && !static_cast<const CLevelNodeDoor*>(node)->IsFake())
            doors.push_back(static_cast<const CLevelNodeDoor*>(node));
    }
    return doors;
}

// Where a warband sets a unit down at a start point: on the ground below it.
Math::LocalVector3 OnGround(const CLevel& level, Math::LocalVector3 position)
{
    // Just the height is replaced; x and y stay where the layout put them.
    position.z = level.GetHeight(position, 0.0f);
    return position;
}

// The navigation rules a mesh of the level must keep, rebuilt or loaded.
bool CheckNavigation(const std::string& where, const CLevel& level, const CLevelNavMesh& navMesh, bool needsStartPoints)
{
    const dtNavMesh* mesh = navMesh.GetMesh();
    const dtNavMeshQuery* query = navMesh.GetQuery();
    if (mesh == nullptr || query == nullptr || CountTiles(*mesh) == 0)
        return Fail(where, "gives an empty navigation mesh");
    const std::vector<const CLevelNodeDoor*> doors = NonFakeDoors(level);
    const std::vector<std::uint32_t> counts = CountDoorPolygons(*mesh, doors.size());
    for (std::size_t i = 0; i < doors.size(); ++i)
    {
        // The counts come from the mesh because a door's own list stops at its limit and could not
        // show that there were more.
        if (counts[i] > CLevelNodeDoor::MAX_POLYGONS)
            return Fail(where, "has a door owning more navigation polygons than its list holds (16):",
                        std::string(doors[i]->GetName()) + " " + std::to_string(counts[i]));
    }
    dtQueryFilter filter;
    // All flags are let in and closed doors are then taken out, so a start point whose sole nearby
    // polygon belongs to a closed door is refused.
    filter.setIncludeFlags(0xFFFF);
    filter.setExcludeFlags(CLevelNavMesh::CLOSED_DOOR_FLAG);
    const StartPointNode* first[2] = {nullptr, nullptr};
    for (std::uint32_t i = 0; i < level.GetStartPointCount(); ++i)
    {
        const StartPointNode& start = level.GetStartPoint(i);
        float point[3];
        CLevelNavMesh::ToMesh(OnGround(level, start.position), point);
        // Detour uses 0 for no polygon, so a value that is still 0 after the search means that
        // nothing lies within the extents.
        dtPolyRef reference = 0;
        float nearest[3];
        query->findNearestPoly(point, CROWD_SEARCH_EXTENTS, &filter, &reference, nearest);
        if (reference == 0)
            return Fail(where, "has a start point without a navigation polygon near it: number",
                        std::to_string(i));
        // The first start point of each side is kept for the path test below; later ones are
        // tested for a nearby polygon alone.
        if ((start.side == 1 || start.side == 2) && first[start.side - 1] == nullptr)
            first[start.side - 1] = &start;
    }
    if (!needsStartPoints)
        return true;
    if (first[0] == nullptr || first[1] == nullptr)
        return Fail(where, "needs start points of Side 1 and Side 2");
    NavPath path;
    // Both ends are set on the ground first, just like the points tested above. One pair is enough
    // to show that the two sides can reach each other.
    navMesh.FindPath(OnGround(level, first[1]->position), path, OnGround(level, first[0]->position), false);
    if (path.points.empty())
        return Fail(where, "has no navigation path between the first start points of sides 1 and 2");
    return true;
}
}

// Builds a level's navigation file in two passes. The first loads the level without such a file,
// rebuilds the mesh, checks it and keeps its bytes and counts; the second loads the level again
// with the new file in place and compares. The layout must have passed CheckLevel, since the
// loaded level is used here without the same tests.
bool WriteNavigation(const std::filesystem::path& dataFolder, const std::string& levelName, bool needsStartPoints)
{
    if (levelName.rfind(DATA_PREFIX, 0) != 0)
        return Fail(levelName, "is no level name under Data/");
    const std::string stem = levelName.substr(std::strlen(DATA_PREFIX));
    const std::filesystem::path layoutPath = dataFolder / (stem + LAYOUT_SUFFIX);
    const std::filesystem::path navigationPath = dataFolder / (stem + NAVIGATION_SUFFIX);
    // The rebuild must not start from an earlier build's file.
    std::error_code error;
    // A file that does not exist is no error here. Since the old one is gone from the start, a
    // failed rebuild leaves no outdated navigation behind.
    std::filesystem::remove(navigationPath, error);

    // These three outlive the first world and carry over what the second one is compared with.
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> doorPolygons;
    int tiles = 0;
    {
        CheckWorld check(dataFolder);
        CWorld& world = check.Get();
        world.Init();
        world.LoadLevel(layoutPath.string());
        CLevel& level = *world.GetLevel();
        CLevelNavMesh* navMesh = level.GetNavMesh();
        const std::size_t doorCount = NonFakeDoors(level).size();
        // Each non-fake door needs an area number of its own, so the limit is tested before the
        // rebuild hands them out.
        if (doorCount > static_cast<std::size_t>(CLevelNavMesh::MAX_DOOR_AREAS))
            return Fail(layoutPath.string(), "has more non-fake doors than door areas (61):", std::to_string(doorCount));
        if (navMesh == nullptr || !navMesh->FullRebuildNavMesh())
            return Fail(layoutPath.string(), "gives no navigation mesh (see the log lines above)");
        if (!CheckNavigation(layoutPath.string(), level, *navMesh, needsStartPoints))
            return false;
        // Kept in memory and not written yet: the first world should be gone before the file
        // appears, so that the second one is the first to load it.
        if (!NavigationFileBytes(*navMesh, bytes))
            return Fail(navigationPath.string(), "cannot be written");
        doorPolygons = CountDoorPolygons(*navMesh->GetMesh(), doorCount);
        tiles = CountTiles(*navMesh->GetMesh());
    }
    if (!WriteBytes(navigationPath, bytes))
        return false;

    // What the game will read.
    CheckWorld check(dataFolder);
    CWorld& world = check.Get();
    world.Init();
    world.LoadLevel(layoutPath.string());
    const CLevel& level = *world.GetLevel();
    const CLevelNavMesh* navMesh = level.GetNavMesh();
    // HasNavigationFile shows that the mesh came from the file. Equal tile counts and equal
    // polygon counts for each door then show that it is the same mesh as far as the doors are
    // concerned.
    if (!world.HasNavigationFile() || navMesh == nullptr || navMesh->GetMesh() == nullptr ||
        CountTiles(*navMesh->GetMesh()) != tiles ||
        CountDoorPolygons(*navMesh->GetMesh(), doorPolygons.size()) != doorPolygons)
        return Fail(navigationPath.string(), "does not load back as it was written");
    const std::vector<const CLevelNodeDoor*> doors = NonFakeDoors(level);
    for (std::size_t i = 0; i < doors.size(); ++i)
    {
        // The loaded doors must also have received their polygons. The comparison with the full
        // count is fair because CheckNavigation has already refused a door with more than its list
        // holds.
        if (doors[i]->GetNavigationPolygons().Count() != doorPolygons[i])
            return Fail(navigationPath.string(), "does not give its doors their polygons:", doors[i]->GetName());
    }
    // The same rules once more, this time on the mesh the game will use.
    return CheckNavigation(navigationPath.string(), level, *navMesh, needsStartPoints);
}

bool NavigationFileBytes(const CLevelNavMesh& navMesh, std::vector<std::uint8_t>& outBytes)
{
    outBytes.clear();
    // The mesh is saved to a stdio file, so a temporary one stands between it and the memory; the
    // system deletes it when it is closed.
    std::FILE* file = std::tmpfile();
    if (file == nullptr)
        return false;
    // The flush comes before the size is taken, so that an error in writing the buffered bytes
    // shows up here. After the save the file position is the number of bytes written.
    bool ok = navMesh.Save(file) && std::fflush(file) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0;
    if (ok)
    {
        outBytes.resize(static_cast<std::size_t>(size));
        std::rewind(file);
        // A short read counts as a failure. The buffer keeps its size in that case, so callers
        // must go by the result and not by whether there are bytes.
        ok = std::fread(outBytes.data(), 1, outBytes.size(), file) == outBytes.size();
    }
    std::fclose(file);
    return ok;
}

// Compares a warband level, given as a layout path, with the scene levels. Backslashes are turned
// round first and the suffix is cut off, so "Data\3D\Levels\Army_Painter.layout.xml" matches the
// first entry. The comparison heeds upper and lower case, and a name without the suffix is
// refused.
bool CheckWarbandLevel(const std::string& where, const std::string& warbandLevel)
{
    std::string level = warbandLevel;
    std::replace(level.begin(), level.end(), '\\', '/');
    const std::size_t suffix = std::strlen(LAYOUT_SUFFIX);
    if (level.size() > suffix && level.compare(level.size() - suffix, suffix, LAYOUT_SUFFIX) == 0)
    {
        level.resize(level.size() - suffix);
        for (const char* built : SCENE_LEVELS)
        {
            if (level == built)
                return true;
        }
    }
    return Fail(where + ".Extra1", "names a warband level that is no scene level the builder builds:",
                warbandLevel);
}

bool BuildLevels(const std::filesystem::path& sourceFolder, const std::filesystem::path& dataFolder)
{
    // The folder has to be given without a slash at the end, because the filename of such a path
    // is empty.
    if (dataFolder.filename() != "Data")
        return Fail(dataFolder.string(), "is not named Data, which the level names begin with");
    std::set<std::string> cooked;
    const std::filesystem::path levelFolder = dataFolder / "3D" / "Levels";
    // The steps stop at the first failure. All of them come before the checks, since a layout
    // refers to props, height maps, grass and blend images by name and the levels are loaded from
    // the finished files.
    if (!CookProps(sourceFolder, dataFolder, cooked) || !WriteHeightmaps(sourceFolder, levelFolder) ||
        !WriteGrassFiles(sourceFolder, levelFolder) || !WriteBlendmaps(sourceFolder, levelFolder) ||
        !CopyLayouts(sourceFolder, levelFolder))
        return false;
    bool ok = true;
    std::vector<std::string> levels = MapLevelNames(sourceFolder, ok);
    if (!ok)
        return false;
    levels.push_back(ANIM_VIEWER_LEVEL);
    CDataSheetManager sheets;
    // The same root as in CheckWorld: the folder above Data. One manager serves all levels, as the
    // sound sheets do not change between them.
    sheets.Init(nullptr, dataFolder.parent_path().string() + "/");
    for (const std::string& level : levels)
    {
        // The check goes first because WriteNavigation relies on a level that loads. A level named
        // by two map records is simply built twice, with the second navigation file replacing the
        // first.
        if (!CheckLevel(dataFolder, level, sheets) || !WriteNavigation(dataFolder, level))
            return false;
    }
    // The side screens' scenes, which no map names: no battle starts on them.
    for (const char* level : SCENE_LEVELS)
    {
        if (!CheckLevel(dataFolder, level, sheets, false) || !WriteNavigation(dataFolder, level, false))
            return false;
    }
    return true;
}
}
