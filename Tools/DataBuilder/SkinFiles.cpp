/*
 * Builds simple skinned models out of boxes, one or more per bone, and cooks them into the bytes
 * of a link. ReferenceModelTransforms chains the bones' reference poses into model space; those
 * results place the boxes and, inverted, become the bind transforms in MakeHierarchy, so the two
 * agree. AppendBoneBox fills vertex and index lists, MakeSkinDraw turns them into a draw geometry,
 * and WriteCookedLink writes the link that holds them. CookSkinBytes makes one skin from the whole
 * skeleton plus optional armour parts, while CookSkinnedPropBytes makes one draw entry per given
 * part. A bone's position in the list is its index throughout, so that order must not change
 * between steps.
 */
#include "SkinFiles.h"

#include "BuilderSupport.h"
#include "LevelFiles.h"

#include "Common/Math/BoundingVolumes.h"
#include "Platform/Havok/QsTransform.h"
#include "Platform/Havok/Skeleton.h"
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Animation/Hierarchy.h"
#include "QelRenderer/Materials/TextureHolder.h"
#include "QelRenderer/Resources/Texture.h"
#include "QelRenderer/Scene/Geometry.h"
#include "QelRenderer/Scene/Link.h"
#include "QelRenderer/Scene/LinkAsset.h"
#include "QelRenderer/Threads/Bucket.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace DataBuilder
{
namespace
{
constexpr std::int32_t FORMAT_UBYTE4 = 21;
constexpr std::int32_t FORMAT_FLOAT2 = 115;
constexpr std::int32_t FORMAT_FLOAT4 = 116;
// The bones turn with the animations: the model's radius leaves room for a swing or a fall.
constexpr float RADIUS_MARGIN = 1.25f;

// The members stand in the order of the declaration in MakeSkinDraw; change both together. An
// entry of bones is a position in the skeleton's bone list, held in one byte, which is why the
// cooking functions refuse more than 255 bones.
struct SkinVertex
{
    float position[3];
    float normal[3];
    float uv[2];
    std::uint8_t bones[4];
    float weights[4];
};
// 12 + 12 + 8 + 4 + 16 bytes, without padding: the vertices are handed over as raw memory with
// sizeof(SkinVertex) as their stride.
static_assert(sizeof(SkinVertex) == 52);
}

// Gives the box of a bone as offsets from the bone's origin along the model's axes, not the bone's
// own: AppendBoneBox adds the bone's translation and leaves its rotation out.
void DemoBoneBox(const std::string& bone, float outLow[3], float outHigh[3])
{
    struct Shape
    {
        const char* name;
        float low[3];
        float high[3];
    };
    static const Shape SHAPES[] = {
        {"Bip01", {-0.1f, -0.18f, -0.08f}, {0.1f, 0.18f, 0.1f}},
        {"Spine", {-0.12f, -0.2f, 0.0f}, {0.12f, 0.2f, 0.5f}},
        {"Head", {-0.1f, -0.1f, 0.02f}, {0.1f, 0.1f, 0.26f}},
        {"RightArm", {-0.05f, -0.05f, -0.3f}, {0.05f, 0.05f, 0.0f}},
        {"LeftArm", {-0.05f, -0.05f, -0.3f}, {0.05f, 0.05f, 0.0f}},
        {"Bip01 R Forearm", {-0.04f, -0.04f, -0.25f}, {0.04f, 0.04f, 0.0f}},
        {"Bip01 L Forearm", {-0.04f, -0.04f, -0.25f}, {0.04f, 0.04f, 0.0f}},
        {"RightLeg", {-0.06f, -0.06f, -0.85f}, {0.06f, 0.06f, 0.0f}},
        {"LeftLeg", {-0.06f, -0.06f, -0.85f}, {0.06f, 0.06f, 0.0f}},
        {"RightFoot", {-0.06f, -0.05f, -0.05f}, {0.16f, 0.05f, 0.03f}},
        {"LeftFoot", {-0.06f, -0.05f, -0.05f}, {0.16f, 0.05f, 0.03f}},
    };
    // A bone whose name is not in the table keeps this cube, 0.06 along each edge, so every bone
    // gets a box with some volume. The names are compared exactly, case included.
    constexpr float CUBE = 0.03f;
    for (int i = 0; i < 3; ++i)
    {
        outLow[i] = -CUBE;
        outHigh[i] = CUBE;
    }
    for (const Shape& shape : SHAPES)
    {
        if (bone == shape.name)
        {
            std::copy(std::begin(shape.low), std::end(shape.low), outLow);
            std::copy(std::begin(shape.high), std::end(shape.high), outHigh);
        }
    }
}

// Returns one transform per bone, in the order of bones, so the result can be indexed with the
// same bone number.
std::vector<Havok::AnimFileTransform> ReferenceModelTransforms(const std::vector<Havok::AnimFileBone>& bones)
{
    std::vector<Havok::QsTransform> model;
    std::vector<Havok::AnimFileTransform> out;
    for (const Havok::AnimFileBone& bone : bones)
    {
        const Havok::QsTransform local = Havok::ToQsTransform(bone.reference);
        // model holds only the bones handled so far, so a parent must come before its children.
        // For bone 2 with parent 0, model has two entries and the result is model[0] times the
        // local transform. A parent of -1, or one not yet reached, makes the bone a root whose
        // local transform is already its model transform.
        model.push_back(bone.parent >= 0 && bone.parent < static_cast<std::int32_t>(model.size())
                            ? Havok::Multiply(model[static_cast<std::size_t>(bone.parent)], local)
                            : local);
        Havok::AnimFileTransform stored;
        std::copy(model.back().translation, model.back().translation + 3, stored.translation);
        std::copy(model.back().rotation, model.back().rotation + 4, stored.rotation);
        std::copy(model.back().scale, model.back().scale + 3, stored.scale);
        out.push_back(stored);
    }
    return out;
}

namespace
{
// A box around the bone's origin in the bind pose, its vertices bound to that bone alone; the farthest vertex from
// the model origin.
float AppendBoneBox(const Havok::AnimFileTransform& model, std::size_t bone, const float low[3], const float high[3],
                    std::vector<SkinVertex>& outVertices, std::vector<std::uint16_t>& outIndices)
{
    const float* at = model.translation;
    Math::BoundingBox box;
    box.min = {at[0] + low[0], at[1] + low[1], at[2] + low[2]};
    box.max = {at[0] + high[0], at[1] + high[1], at[2] + high[2]};
    box.kind = Math::BoundsKind::Finite;
    std::vector<BoxVertex> corners;
    // Taken before the new vertices are added, because BuildBoxMesh fills a list of its own that
    // starts at 0. With 24 vertices already present, the box's index 3 becomes 27. The 16-bit
    // indices limit one list to 65536 vertices.
    const auto first = static_cast<std::uint16_t>(outVertices.size());
    std::vector<std::uint16_t> indices;
    BuildBoxMesh(box, corners, indices);
    float farthest = 0.0f;
    for (const BoxVertex& corner : corners)
    {
        // The braces zero the three unused bone slots and weights, so the single weight of 1 set
        // below makes the vertex follow its bone rigidly.
        SkinVertex vertex{};
        std::copy(std::begin(corner.position), std::end(corner.position), vertex.position);
        std::copy(std::begin(corner.normal), std::end(corner.normal), vertex.normal);
        std::copy(std::begin(corner.uv), std::end(corner.uv), vertex.uv);
        vertex.bones[0] = static_cast<std::uint8_t>(bone);
        vertex.weights[0] = 1.0f;
        outVertices.push_back(vertex);
        // Measured from the model's origin, not from the bone, since the value ends up as the
        // radius of the whole geometry.
        farthest = std::max(farthest, std::hypot(vertex.position[0], vertex.position[1], vertex.position[2]));
    }
    for (std::uint16_t index : indices)
        outIndices.push_back(static_cast<std::uint16_t>(first + index));
    return farthest;
}

// Every bone's box in the bind pose, its vertices bound to it; the farthest vertex from the model origin.
float BuildSkinMesh(const std::vector<Havok::AnimFileBone>& bones, std::vector<SkinVertex>& outVertices,
                    std::vector<std::uint16_t>& outIndices)
{
    // Both lists run in bone order, so model[b] is the placement of bones[b], and b is also the
    // index written into the vertices.
    const std::vector<Havok::AnimFileTransform> model = ReferenceModelTransforms(bones);
    float farthest = 0.0f;
    for (std::size_t b = 0; b < bones.size(); ++b)
    {
        float low[3];
        float high[3];
        DemoBoneBox(bones[b].name, low, high);
        farthest = std::max(farthest, AppendBoneBox(model[b], b, low, high, outVertices, outIndices));
    }
    return farthest;
}

// The bind transform takes a vertex from model space into the space of its bone. For an unrotated
// bone at (0, 0, 1) the inverse moves by (0, 0, -1), so a vertex at height 1.2 lies 0.2 above the
// bone. Only rotation and translation enter it; the scale in model is not passed on.
QelRenderer::BoneTransform BindOf(const Havok::AnimFileTransform& model)
{
    QelRenderer::BoneTransform placed;
    std::copy(model.rotation, model.rotation + 4, placed.rotation);
    std::copy(model.translation, model.translation + 3, placed.translation);
    return QelRenderer::BoneTransform::Inverse(placed);
}

// The bones in skeleton order with their bind transforms and one key, the animation file's, to the bone count.
QelRenderer::Hierarchy* MakeHierarchy(const std::vector<Havok::AnimFileBone>& bones, const std::string& animationFile)
{
    // Returns null when the allocation fails, which callers must test before they attach the
    // result to a property.
    auto* hierarchy = new (std::nothrow) QelRenderer::Hierarchy();
    if (hierarchy == nullptr)
        return nullptr;
    const std::vector<Havok::AnimFileTransform> model = ReferenceModelTransforms(bones);
    std::vector<const char*> names;
    std::vector<QelRenderer::BoneTransform> binds;
    for (std::size_t b = 0; b < bones.size(); ++b)
    {
        // These pointers lead into the strings of bones, which stays unchanged for the whole call,
        // so they are still valid when Set reads them.
        names.push_back(bones[b].name.c_str());
        binds.push_back(BindOf(model[b]));
    }
    QelRenderer::TMap<std::uint32_t, std::int64_t> keys;
    keys.Set(QelRenderer::AnimationSetKey(animationFile.c_str()), static_cast<std::int64_t>(bones.size()));
    hierarchy->Set(names, binds, keys);
    return hierarchy;
}
}

// Lays the table out as an 8-byte header, part count then level count, followed by 8 bytes for
// each part of each level: the index of the part's draw entry, one byte that is 1 if the level has
// the part, and three zero bytes. Two parts and three levels take 8 + 3 * 2 * 8 = 56 bytes; with
// firstEntry 1, each level's row names entries 1 and 2. Each row must be as long as parts, since
// the header gives one part count for all; CookSkinBytes checks this first.
std::vector<std::uint8_t> ArmourTableBytes(const SkinArmour& armour, std::int32_t firstEntry)
{
    const auto parts = static_cast<std::int32_t>(armour.parts.size());
    const auto levels = static_cast<std::int32_t>(armour.levels.size());
    std::vector<std::uint8_t> bytes(8, 0);
    std::memcpy(bytes.data(), &parts, sizeof(parts));
    std::memcpy(bytes.data() + 4, &levels, sizeof(levels));
    for (const std::vector<bool>& row : armour.levels)
    {
        for (std::size_t part = 0; part < row.size(); ++part)
        {
            std::uint8_t entry[8] = {};
            const std::int32_t node = firstEntry + static_cast<std::int32_t>(part);
            std::memcpy(entry, &node, sizeof(node));
            entry[4] = row[part] ? 1 : 0;
            bytes.insert(bytes.end(), std::begin(entry), std::end(entry));
        }
    }
    return bytes;
}

namespace
{
// Turns one vertex and index list into a draw geometry that uses the given effect and property, or
// returns null on failure. The radius must already allow for the movement of the bones, as it is
// stored unchanged.
QelRenderer::DrawGeometry* MakeSkinDraw(QelRenderer::Bucket& bucket, QelRenderer::BufferDataStore& store,
                                        const std::vector<SkinVertex>& vertices,
                                        const std::vector<std::uint16_t>& indices, float radius,
                                        const QelRenderer::Property& property, const std::string& what,
                                        const char* effect = SKIN_EFFECT)
{
    using QelRenderer::InputElementDesc;
    // The elements name no offsets, so their order and formats have to follow the members of
    // SkinVertex one by one.
    const InputElementDesc declaration[] = {InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
                                            InputElementDesc::Make("NORMAL", QelRenderer::FORMAT_FLOAT3),
                                            InputElementDesc::Make("TEXCOORD", FORMAT_FLOAT2),
                                            InputElementDesc::Make("BLENDINDICES", FORMAT_UBYTE4),
                                            InputElementDesc::Make("BLENDWEIGHT", FORMAT_FLOAT4)};
    QelRenderer::Geometry* geometry = CreateIndexedGeometry(bucket, store, declaration, vertices.data(),
                                                            sizeof(SkinVertex), vertices.size(), indices,
                                                            what.c_str());
    if (geometry == nullptr)
        return nullptr;
    geometry->SetRadius(radius);
    QelRenderer::DrawGeometry* draw =
        bucket.CreateDrawGeometry(geometry, bucket.GetEffect(effect, nullptr, false), &property);
    if (draw == nullptr)
    {
        Fail(what, "has no draw geometry for its skin");
        return nullptr;
    }
    // Every actor wearing a skin has a look of its own (paint, outline, steps): a shared Property is copied for each
    // Link that loads the file, with the buffers it writes for itself.
    draw->GetProperty().SetShared(true);
    return draw;
}
}

bool CookSkinBytes(const std::vector<Havok::AnimFileBone>& bones, const std::string& animationFile,
                   std::vector<std::uint8_t>& outBytes, const SkinArmour* armour)
{
    // Emptied before the first check, so a call refused early does not leave the bytes of an
    // earlier cook behind.
    outBytes.clear();
    if (bones.empty() || bones.size() > 255)
        return Fail(animationFile, "has a skeleton of no bones or more than a skinned vertex can name");
    std::vector<SkinVertex> vertices;
    std::vector<std::uint16_t> indices;
    // The boxes are measured in the reference pose only, so the margin is added here: a farthest
    // vertex at 1.6 gives a radius of 2.
    const float radius = BuildSkinMesh(bones, vertices, indices) * RADIUS_MARGIN;

    // The cooked objects come from a bucket without render thread: nothing is posted or compiled.
    QelRenderer::Bucket bucket(nullptr, "Cook", 0);
    QelRenderer::BufferDataStore store;

    QelRenderer::TextureDesc desc;
    desc.SetPath(SKIN_TEXTURE);
    desc.SetName("DIFFUSE");
    QelRenderer::TextureHolder* holder = QelRenderer::NewTextureHolder();
    QelRenderer::Hierarchy* hierarchy = MakeHierarchy(bones, animationFile);
    if (holder == nullptr || hierarchy == nullptr)
        return Fail(animationFile, "has no modifiers for its skin");
    holder->SetTexture(bucket.GetTexture(desc), false, 0);
    const std::vector<Havok::AnimFileTransform> model = ReferenceModelTransforms(bones);

    // One property serves the skin and its armour parts, so they share the same texture and the
    // same hierarchy.
    QelRenderer::Property property;
    property.AttachModifier(holder);
    property.AttachModifier(hierarchy);
    QelRenderer::DrawGeometry* draw = MakeSkinDraw(bucket, store, vertices, indices, radius, property, animationFile);
    if (draw == nullptr)
        return false;
    // Declared after bucket and store, so it is destroyed before them; the names and draw
    // geometries of its entries come from that bucket.
    QelRenderer::Link link;
    link.Init(nullptr);
    link.ClearFlags(QelRenderer::Link::CATEGORY_MASK | QelRenderer::Link::FLAG_FILE);
    QelRenderer::Node entry;
    entry.name = bucket.CopyString("Skin");
    entry.drawGeometry = draw;
    link.AddDrawEntry(entry);
    std::vector<std::uint8_t> armourSlot;
    // A null armour, or one without parts, leaves armourSlot empty, and the link then holds the
    // skin alone.
    if (armour != nullptr && !armour->parts.empty())
    {
        for (const std::vector<bool>& row : armour->levels)
        {
            if (row.size() != armour->parts.size())
            {
                // The link already holds the skin entry here. The failing returns from this point
                // up to the final write empty the link first; a new one should do the same.
                link.ClearDrawEntries();
                return Fail(animationFile, "has an armour level that does not name each of its parts");
            }
        }
        // Must be read before the parts are added: with only the skin in the link it is 1. The
        // loop below appends the parts in the order of armour->parts, so part p becomes entry 1 +
        // p, as the table says.
        armourSlot = ArmourTableBytes(*armour, static_cast<std::int32_t>(link.GetHead().drawEntries.size()));
        for (const ArmourPart& part : armour->parts)
        {
            const auto bone = std::find_if(bones.begin(), bones.end(),
                                           [&](const Havok::AnimFileBone& b) { return b.name == part.bone; });
            QelRenderer::DrawGeometry* partDraw = nullptr;
            if (bone != bones.end())
            {
                const auto index = static_cast<std::size_t>(bone - bones.begin());
                std::vector<SkinVertex> partVertices;
                std::vector<std::uint16_t> partIndices;
                // A part's low and high are offsets from its bone's origin, like those of
                // DemoBoneBox, so the bone's model transform places them. The radius gets the same
                // margin as the skin's.
                const float partRadius = AppendBoneBox(model[index], index, part.low.data(), part.high.data(),
                                                       partVertices, partIndices) * RADIUS_MARGIN;
                partDraw = MakeSkinDraw(bucket, store, partVertices, partIndices, partRadius, property,
                                        animationFile + " " + part.name);
                // Each draw geometry releases its property's modifiers once: the parts share the skin's.
                if (partDraw != nullptr)
                {
                    holder->AddRef();
                    hierarchy->AddRef();
                }
            }
            // Two cases end here: a bone name the skeleton lacks, which gets its message below,
            // and a draw geometry that could not be made, which only passes false on.
            if (partDraw == nullptr)
            {
                link.ClearDrawEntries();
                return bone == bones.end() ? Fail(animationFile, "has an armour part on a bone it lacks:", part.bone)
                                           : false;
            }
            QelRenderer::Node partEntry;
            partEntry.name = bucket.CopyString(part.name.c_str());
            partEntry.drawGeometry = partDraw;
            // Parts start hidden; which of them belong to a level is recorded in the armour table,
            // not in the entries.
            partEntry.Hide();
            link.AddDrawEntry(partEntry);
        }
    }
    // User-data slot 0: the bind pose's box (min, max, kind finite, one spare word), which picking tests.
    Math::BoundingBox bounds;
    // vertices holds the skin's boxes alone. The armour's went into partVertices, so a part that
    // sticks out does not widen this box.
    for (const SkinVertex& vertex : vertices)
        bounds.Extend({vertex.position[0], vertex.position[1], vertex.position[2]});
    // Six floats take 24 bytes and the kind 4 more; the last 4 stay zero.
    std::vector<std::uint8_t> boxSlot(32, 0);
    const float corners[6] = {bounds.min.x, bounds.min.y, bounds.min.z, bounds.max.x, bounds.max.y, bounds.max.z};
    const auto kind = static_cast<std::uint32_t>(bounds.kind);
    std::memcpy(boxSlot.data(), corners, sizeof(corners));
    std::memcpy(boxSlot.data() + sizeof(corners), &kind, sizeof(kind));
    // The armour table belongs in slot 2, so an empty slot 1 is passed to keep its place. Without
    // armour the blob has slot 0 only.
    const std::vector<std::uint8_t> blob = armourSlot.empty()
                                               ? QelRenderer::BuildUserDataBlob({boxSlot})
                                               : QelRenderer::BuildUserDataBlob({boxSlot, {}, armourSlot});
    return WriteCookedLink(link, blob, store, outBytes, animationFile);
}

// Cooks a model whose parts each have a name, a texture and one or more boxes on a single bone.
// Unlike the armour parts of CookSkinBytes, the boxes are given in model space and not relative to
// the bone. userDataBlob goes to WriteCookedLink as the caller built it.
bool CookSkinnedPropBytes(const std::vector<Havok::AnimFileBone>& bones, const std::string& animationFile,
                          const std::string& effect, const std::vector<PropPart>& parts,
                          const std::vector<std::uint8_t>& userDataBlob, std::vector<std::uint8_t>& outBytes)
{
    outBytes.clear();
    if (bones.empty() || bones.size() > 255 || parts.empty())
        return Fail(animationFile, "has no bones, more than a skinned vertex can name, or no parts");
    // Gives the position of the part's bone, or bones.size() when no bone has that name; the first
    // match counts.
    const auto boneOf = [&](const PropPart& part) {
        return static_cast<std::size_t>(std::find_if(bones.begin(), bones.end(),
                                                     [&](const Havok::AnimFileBone& b) { return b.name == part.bone; }) -
                                        bones.begin());
    };
    // All parts are checked before any object is made, so boneOf gives a valid index for model
    // below and lows and highs can be walked with one counter.
    for (const PropPart& part : parts)
    {
        if (boneOf(part) == bones.size() || part.lows.empty() || part.lows.size() != part.highs.size())
            return Fail(animationFile, "has a part without boxes or on a bone it lacks:", part.name);
    }
    const std::vector<Havok::AnimFileTransform> model = ReferenceModelTransforms(bones);
    // The cooked objects come from a bucket without render thread: nothing is posted or compiled.
    QelRenderer::Bucket bucket(nullptr, "Cook", 0);
    QelRenderer::BufferDataStore store;
    QelRenderer::Hierarchy* hierarchy = MakeHierarchy(bones, animationFile);
    if (hierarchy == nullptr)
        return Fail(animationFile, "has no hierarchy for its parts");
    QelRenderer::Link link;
    link.Init(nullptr);
    link.ClearFlags(QelRenderer::Link::CATEGORY_MASK | QelRenderer::Link::FLAG_FILE);
    const Havok::AnimFileTransform origin;  // the boxes are given in model axes already
    for (const PropPart& part : parts)
    {
        const std::size_t index = boneOf(part);
        const float* pivot = model[index].translation;
        const float reach = std::hypot(pivot[0], pivot[1], pivot[2]);
        std::vector<SkinVertex> vertices;
        std::vector<std::uint16_t> indices;
        // With origin as the placement the corners keep the given coordinates; index only binds
        // the vertices to the bone. All boxes of a part go into the same two lists and so into one
        // draw geometry.
        for (std::size_t b = 0; b < part.lows.size(); ++b)
            AppendBoneBox(origin, index, part.lows[b].data(), part.highs[b].data(), vertices, indices);
        // A vertex turning about its bone's place stays within its distance from it of that place.
        float radius = 0.0f;
        // By the triangle inequality this bounds the vertex for every rotation about the pivot.
        // With the pivot 1 from the origin and the vertex 0.5 from the pivot the radius is 1.5,
        // even if the vertex now lies only 0.5 from the origin. RADIUS_MARGIN is therefore not
        // applied here.
        for (const SkinVertex& vertex : vertices)
            radius = std::max(radius, reach + std::hypot(vertex.position[0] - pivot[0], vertex.position[1] - pivot[1],
                                                         vertex.position[2] - pivot[2]));
        QelRenderer::TextureDesc desc;
        desc.SetPath(part.texture.c_str());
        desc.SetName("DIFFUSE");
        // Each part gets a holder of its own because the texture differs by part, while the
        // hierarchy made above is attached to every part's property.
        QelRenderer::TextureHolder* holder = QelRenderer::NewTextureHolder();
        if (holder == nullptr)
        {
            link.ClearDrawEntries();
            return Fail(animationFile, "has no texture holder for its part", part.name);
        }
        holder->SetTexture(bucket.GetTexture(desc), false, 0);
        QelRenderer::Property property;
        property.AttachModifier(holder);
        property.AttachModifier(hierarchy);
        QelRenderer::DrawGeometry* draw = MakeSkinDraw(bucket, store, vertices, indices, radius, property,
                                                       animationFile + " " + part.name, effect.c_str());
        if (draw == nullptr)
        {
            link.ClearDrawEntries();
            return false;
        }
        // Entries are added in the order of parts, so an entry's position in the link equals the
        // part's position in the list.
        QelRenderer::Node entry;
        entry.name = bucket.CopyString(part.name.c_str());
        entry.drawGeometry = draw;
        link.AddDrawEntry(entry);
    }
    return WriteCookedLink(link, userDataBlob, store, outBytes, animationFile);
}
}
