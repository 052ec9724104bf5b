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

struct SkinVertex
{
    float position[3];
    float normal[3];
    float uv[2];
    std::uint8_t bones[4];
    float weights[4];
};
static_assert(sizeof(SkinVertex) == 52);
}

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

std::vector<Havok::AnimFileTransform> ReferenceModelTransforms(const std::vector<Havok::AnimFileBone>& bones)
{
    std::vector<Havok::QsTransform> model;
    std::vector<Havok::AnimFileTransform> out;
    for (const Havok::AnimFileBone& bone : bones)
    {
        const Havok::QsTransform local = Havok::ToQsTransform(bone.reference);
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
// Every bone's box in the bind pose, its vertices bound to it; the farthest vertex from the model origin.
float BuildSkinMesh(const std::vector<Havok::AnimFileBone>& bones, std::vector<SkinVertex>& outVertices,
                    std::vector<std::uint16_t>& outIndices)
{
    const std::vector<Havok::AnimFileTransform> model = ReferenceModelTransforms(bones);
    float farthest = 0.0f;
    for (std::size_t b = 0; b < bones.size(); ++b)
    {
        float low[3];
        float high[3];
        DemoBoneBox(bones[b].name, low, high);
        const float* at = model[b].translation;
        Math::BoundingBox box;
        box.min = {at[0] + low[0], at[1] + low[1], at[2] + low[2]};
        box.max = {at[0] + high[0], at[1] + high[1], at[2] + high[2]};
        box.kind = Math::BoundsKind::Finite;
        std::vector<BoxVertex> corners;
        const auto first = static_cast<std::uint16_t>(outVertices.size());
        std::vector<std::uint16_t> indices;
        BuildBoxMesh(box, corners, indices);
        for (const BoxVertex& corner : corners)
        {
            SkinVertex vertex{};
            std::copy(std::begin(corner.position), std::end(corner.position), vertex.position);
            std::copy(std::begin(corner.normal), std::end(corner.normal), vertex.normal);
            std::copy(std::begin(corner.uv), std::end(corner.uv), vertex.uv);
            vertex.bones[0] = static_cast<std::uint8_t>(b);
            vertex.weights[0] = 1.0f;
            outVertices.push_back(vertex);
            farthest = std::max(farthest, std::hypot(vertex.position[0], vertex.position[1], vertex.position[2]));
        }
        for (std::uint16_t index : indices)
            outIndices.push_back(static_cast<std::uint16_t>(first + index));
    }
    return farthest;
}

QelRenderer::BoneTransform BindOf(const Havok::AnimFileTransform& model)
{
    QelRenderer::BoneTransform placed;
    std::copy(model.rotation, model.rotation + 4, placed.rotation);
    std::copy(model.translation, model.translation + 3, placed.translation);
    return QelRenderer::BoneTransform::Inverse(placed);
}
}

bool CookSkinBytes(const std::vector<Havok::AnimFileBone>& bones, const std::string& animationFile,
                   std::vector<std::uint8_t>& outBytes)
{
    using QelRenderer::InputElementDesc;
    outBytes.clear();
    if (bones.empty() || bones.size() > 255)
        return Fail(animationFile, "has a skeleton of no bones or more than a skinned vertex can name");
    std::vector<SkinVertex> vertices;
    std::vector<std::uint16_t> indices;
    const float radius = BuildSkinMesh(bones, vertices, indices) * RADIUS_MARGIN;

    // The cooked objects come from a bucket without render thread: nothing is posted or compiled.
    QelRenderer::Bucket bucket(nullptr, "Cook", 0);
    QelRenderer::BufferDataStore store;
    const InputElementDesc declaration[] = {InputElementDesc::Make("POSITION", QelRenderer::FORMAT_FLOAT3),
                                            InputElementDesc::Make("NORMAL", QelRenderer::FORMAT_FLOAT3),
                                            InputElementDesc::Make("TEXCOORD", FORMAT_FLOAT2),
                                            InputElementDesc::Make("BLENDINDICES", FORMAT_UBYTE4),
                                            InputElementDesc::Make("BLENDWEIGHT", FORMAT_FLOAT4)};
    QelRenderer::Geometry* geometry = CreateIndexedGeometry(bucket, store, declaration, vertices.data(),
                                                            sizeof(SkinVertex), vertices.size(), indices,
                                                            animationFile.c_str());
    if (geometry == nullptr)
        return false;
    geometry->SetRadius(radius);

    QelRenderer::TextureDesc desc;
    desc.SetPath(SKIN_TEXTURE);
    desc.SetName("DIFFUSE");
    QelRenderer::TextureHolder* holder = QelRenderer::NewTextureHolder();
    auto* hierarchy = new (std::nothrow) QelRenderer::Hierarchy();
    if (holder == nullptr || hierarchy == nullptr)
        return Fail(animationFile, "has no modifiers for its skin");
    holder->SetTexture(bucket.GetTexture(desc), false, 0);
    const std::vector<Havok::AnimFileTransform> model = ReferenceModelTransforms(bones);
    std::vector<const char*> names;
    std::vector<QelRenderer::BoneTransform> binds;
    for (std::size_t b = 0; b < bones.size(); ++b)
    {
        names.push_back(bones[b].name.c_str());
        binds.push_back(BindOf(model[b]));
    }
    QelRenderer::TMap<std::uint32_t, std::int64_t> keys;
    keys.Set(QelRenderer::AnimationSetKey(animationFile.c_str()), static_cast<std::int64_t>(bones.size()));
    hierarchy->Set(names, binds, keys);

    QelRenderer::Property property;
    property.AttachModifier(holder);
    property.AttachModifier(hierarchy);
    QelRenderer::DrawGeometry* draw =
        bucket.CreateDrawGeometry(geometry, bucket.GetEffect(SKIN_EFFECT, nullptr, false), &property);
    if (draw == nullptr)
        return Fail(animationFile, "has no draw geometry for its skin");
    // User-data slot 0: the bind pose's box (min, max, kind finite, one spare word), which picking tests.
    Math::BoundingBox bounds;
    for (const SkinVertex& vertex : vertices)
        bounds.Extend({vertex.position[0], vertex.position[1], vertex.position[2]});
    std::vector<std::uint8_t> boxSlot(32, 0);
    const float corners[6] = {bounds.min.x, bounds.min.y, bounds.min.z, bounds.max.x, bounds.max.y, bounds.max.z};
    const auto kind = static_cast<std::uint32_t>(bounds.kind);
    std::memcpy(boxSlot.data(), corners, sizeof(corners));
    std::memcpy(boxSlot.data() + sizeof(corners), &kind, sizeof(kind));
    std::vector<std::uint8_t> blob = QelRenderer::BuildUserDataBlob({boxSlot});
    QelRenderer::UserData userData;
    userData.size = static_cast<std::uint32_t>(blob.size());
    userData.blob = blob.data();

    QelRenderer::Link link;
    link.Init(nullptr);
    link.ClearFlags(QelRenderer::Link::CATEGORY_MASK | QelRenderer::Link::FLAG_FILE);
    QelRenderer::Node entry;
    entry.name = bucket.CopyString("Skin");
    entry.drawGeometry = draw;
    link.AddDrawEntry(entry);
    link.SetUserDataList(&userData);
    const bool written = QelRenderer::WriteLinkAsset(link, 0, &store, outBytes);
    link.SetUserDataList(nullptr);
    link.ClearDrawEntries();
    if (!written)
        return Fail(animationFile, "has a skin that cannot be written");
    return true;
}
}
