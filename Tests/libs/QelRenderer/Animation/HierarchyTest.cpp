/*
 * Checks the bone transform math and the saved form of a Hierarchy. One test composes and inverts
 * transforms and compares the results with moving a point step by step. The others build the same
 * three-bone fixture, write it to a byte image and read that image back, first intact, then with
 * damaged names or a cut-off end. Byte offsets in those tests depend on the fixture's names, bone
 * count and single key, so changing the fixture means recomputing them.
 */
#include "QelRenderer/Animation/CAnimManager.h"
#include "QelRenderer/Animation/Hierarchy.h"
#include "QelRenderer/Io/Serializer.h"
#include "QelRenderer/Scene/ObjectFactory.h"
#include "QelRenderer/Threads/RenderThread.h"
#include "Common/Math/LocalVector3.h"
#include "Common/Math/Quaternion.h"
#include "libs/QelRenderer/Io/ModifierImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using QelRenderer::BoneTransform;
using QelRenderer::Hierarchy;
using Bytes = std::vector<std::uint8_t>;

// The rotation is copied as raw bytes, so Math::Quaternion must keep its components in the same
// order as BoneTransform. The fourth translation component takes no part in Apply and defaults to
// 1.
BoneTransform Make(Math::Quaternion rotation, Math::LocalVector3 translation, float w = 1.0f)
{
    BoneTransform out;
    std::memcpy(out.rotation, &rotation, sizeof(out.rotation));
    out.translation[0] = translation.x;
    out.translation[1] = translation.y;
    out.translation[2] = translation.z;
    out.translation[3] = w;
    return out;
}

// Applies a transform of unit rotation to a point as a skinned effect does: turned by q, then moved by t.
Math::LocalVector3 Apply(const BoneTransform& transform, const Math::LocalVector3& point)
{
    Math::Quaternion q;
    std::memcpy(&q, transform.rotation, sizeof(transform.rotation));
    const Math::LocalVector3 turned = q.Rotate(point);
    return {turned.x + transform.translation[0], turned.y + transform.translation[1],
            turned.z + transform.translation[2]};
}

// The tolerance is absolute and suits the small coordinates used here. EXPECT rather than ASSERT
// lets one failure report all three axes.
void ExpectNear(const Math::LocalVector3& actual, const Math::LocalVector3& expected)
{
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

TEST(SkinTransforms, ComposeAppliesTheFirstThenTheSecondAndTheInverseUndoesATransform)
{
    // The two rotations use different axes, so they do not commute and a Compose with swapped
    // arguments would fail. The fourth components 0.5 and 2 differ as well, which makes their sum
    // of 2.5 distinctive.
    const BoneTransform a = Make(Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 1.2f), {1.0f, 2.0f, 3.0f}, 0.5f);
    const BoneTransform b = Make(Math::Quaternion::FromAxisAngle({1.0f, 0.0f, 0.0f}, -0.7f), {-4.0f, 0.5f, 2.0f}, 2.0f);
    const Math::LocalVector3 p{0.3f, -1.5f, 2.5f};

    ExpectNear(Apply(BoneTransform::Compose(a, b), p), Apply(b, Apply(a, p)));
    EXPECT_FLOAT_EQ(BoneTransform::Compose(a, b).translation[3], 2.5f);  // the fourth components add
    const BoneTransform back = BoneTransform::Compose(a, BoneTransform::Inverse(a));
    ExpectNear(Apply(back, p), p);
    // Since fourth components add, the inverse has to carry -0.5 to cancel the 0.5 of a.
    EXPECT_NEAR(back.translation[3], 0.0f, 1e-6f);

    // A rotation too short to invert gives all zero.
    BoneTransform degenerate = a;
    // Four components of 1e-4 give a squared length of only 4e-8.
    std::fill(std::begin(degenerate.rotation), std::end(degenerate.rotation), 1e-4f);
    const BoneTransform zero = BoneTransform::Inverse(degenerate);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(zero.rotation[i], 0.0f);
        EXPECT_EQ(zero.translation[i], 0.0f);
    }
}

// Three named bones with distinct binds and one key.
Hierarchy* NewFixture()
{
    Hierarchy* hierarchy = static_cast<Hierarchy*>(
        QelRenderer::ObjectFactory::CreateModifier(Hierarchy::GetClassTypeId()));
    QelRenderer::TMap<std::uint32_t, std::int64_t> keys;
    keys.Set(7, -9);
    const std::vector<BoneTransform> binds = {Make({}, {1.0f, 0.0f, 0.0f}), Make({}, {0.0f, 2.0f, 0.0f}),
                                              Make(Math::Quaternion::FromAxisAngle({0, 1, 0}, 0.5f), {0, 0, 3})};
    // Names and binds pair up by index, so Hand is bone 2. The check is an EXPECT because gtest's
    // ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(hierarchy->Set({"Root", "Arm", "Hand"}, binds, keys));
    // This reference belongs to the caller, who must end with Release.
    hierarchy->AddRef();
    return hierarchy;
}

TEST(HierarchyFile, AHierarchyReadsBackItsNamesBonesAndKeysAndIsReadyWithKeys)
{
    Hierarchy* written = NewFixture();
    const Bytes image = QelRendererTest::WriteModifierImage(*written, 0);
    // Three counts and ids, then the 14 name bytes, three 32-byte bones and one 12-byte key.
    ASSERT_EQ(image.size(), 3u * 12u + 14u + 3u * 32u + 12u);
    // The literal spells 13 bytes and its implicit terminator is the 14th, so the zero after Hand
    // is compared too.
    EXPECT_EQ(std::memcmp(image.data() + 36, "Root\0Arm\0Hand", 14), 0);

    QelRenderer::RenderThread thread;
    QelRenderer::CAnimManager manager;
    thread.SetAnimManager(&manager);
    // Declared after the manager, so it is destroyed first and never outlives the manager it
    // points to.
    Hierarchy read;
    ASSERT_TRUE(QelRendererTest::ReadModifierImage(read, image, thread.GetDefaultBucket(), 0));
    // Writing the copy again must give the same bytes, which covers fields that have no check of
    // their own below.
    EXPECT_EQ(QelRendererTest::WriteModifierImage(read, 0), image);
    ASSERT_EQ(read.GetBoneCount(), 3);
    EXPECT_STREQ(read.GetBoneName(2), "Hand");
    // An index equal to the bone count gives null rather than a name.
    EXPECT_EQ(read.GetBoneName(3), nullptr);
    EXPECT_EQ(read.GetBone(2).paletteIndex, 2);
    EXPECT_EQ(read.GetBone(2).skeletonIndex, QelRenderer::Bone::NOT_LOOKED_UP);
    // A turn of 0.5 about y stores the sine of the half angle, sin(0.25), in the y component.
    EXPECT_FLOAT_EQ(read.GetBone(2).bind.rotation[1], std::sin(0.25f));
    EXPECT_TRUE(read.IsReady());
    EXPECT_TRUE(read.GetPalette().append);
    EXPECT_EQ(read.GetAnimManager(), &manager);  // the reading render thread's
    EXPECT_EQ(*read.GetKeyMap().Find(7), -9);
    thread.ReleaseRenderer();
    written->Release();

    Hierarchy empty;
    EXPECT_FALSE(empty.IsReady());
    QelRenderer::ParameterDeclarationList list;
    read.DeclareParameters(list);
    // Fatal on a wrong size, because the lines below index the first entry. The hierarchy declares
    // one array parameter with an element for each of its three bones.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_STREQ(list[0].name, "SKINBONEQUAT");
    EXPECT_EQ(list[0].format, 20000);
    EXPECT_EQ(list[0].arrayCount, 3u);
}

TEST(HierarchyFile, NamesThatDoNotCoverEveryBoneAndTruncationsAreRefused)
{
    Hierarchy* written = NewFixture();
    const Bytes image = QelRendererTest::WriteModifierImage(*written, 0);
    written->Release();
    struct Case
    {
        const char* what;
        std::size_t at;
        char value;
    };
    // Names at 36: "Root\0Arm\0Hand\0".
    for (const Case& c : {Case{"two names for three bones", 36 + 8, 'x'}, Case{"no final zero", 36 + 13, 'x'}})
    {
        SCOPED_TRACE(c.what);
        Bytes corrupt = image;
        corrupt[c.at] = static_cast<std::uint8_t>(c.value);
        Hierarchy read;
        EXPECT_FALSE(QelRendererTest::ReadModifierImage(read, corrupt, nullptr, 0));
        // A refused read must leave no bones behind.
        EXPECT_EQ(read.GetBoneCount(), 0);
    }
    // The full image is 158 bytes. Ten bytes end inside the leading counts and ids, 40 end four
    // bytes into the names, and 157 lack just the last byte of the key.
    for (std::size_t size : {std::size_t(10), std::size_t(40), image.size() - 1})
    {
        SCOPED_TRACE(size);
        Hierarchy read;
        EXPECT_FALSE(QelRendererTest::ReadModifierImage(read, Bytes(image.begin(), image.begin() + size), nullptr, 0));
    }
    // A name block of 1,025 bytes without data (its id 0), no bones, no keys: the names were copied from no array.
    Bytes namesWithoutData(36, 0);
    // The count is stored low byte first: 0x01 and 0x04 make 0x0401, which is 1,025.
    namesWithoutData[0] = 0x01;
    namesWithoutData[1] = 0x04;
    Hierarchy read;
    EXPECT_FALSE(QelRendererTest::ReadModifierImage(read, namesWithoutData, nullptr, 0));
    EXPECT_EQ(read.GetBoneCount(), 0);
}
}
