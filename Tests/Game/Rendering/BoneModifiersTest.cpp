/*
 * Calls the bone-driven modifiers directly and reads back what they leave behind: the parameter
 * bytes in a ParameterBuffer, the trail's kept samples, or the child Links' positions and hidden
 * flags. No animation manager is bound to a bone here, so these are the results without a
 * skeleton; the child list's Links come from a small octree owned by its fixture. The last test
 * checks the squared distances used for picking against hand-computed values.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "Common/Math/Matrix4.h"
#include "QelRenderer/Resources/InputLayout.h"
#include "QelRenderer/Resources/LayoutRegistry.h"
#include "QelRenderer/Scene/LOctreeRoot.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/BoneModifiers.h"
#include "Rendering/PickDistances.h"
#include "Game/Rendering/ParameterBuffer.h"

namespace
{
using QelRenderer::InputElementDesc;
using RenderingTest::ParameterBuffer;

// The twenty 4x2 float elements take 20 * 8 * 4 = 640 bytes, the length that the opacity test
// compares.
ParameterBuffer TrailBuffer()
{
    return ParameterBuffer({InputElementDesc::Make("TRAILTRANSFORMS", QelRenderer::FORMAT_FLOAT4X2, 20),
                            InputElementDesc::Make("CURRENTTIME", 114), InputElementDesc::Make("OPACITY", 114)});
}

QelRenderer::LinkTransform LinkAt(float x)
{
    QelRenderer::LinkTransform link;
    link.position = Math::FixedVector3::FromLocal({x, 0.0f, 0.0f});
    return link;
}

// The 30 ms are measured from sample 1, the newest kept one, and not from the live sample 0. The
// last step shows it: 1.05 is only 26 ms after the live sample's 1.024 but 50 ms after sample 1's
// 1.00, and the history still shifts.
TEST(CTrailModifier, UpdatesWithin30MsOfGameTimeMoveOnlyTheLiveSample)
{
    CTrailModifier trail;
    ParameterBuffer buffer = TrailBuffer();
    ASSERT_NE(buffer.layout, nullptr);
    trail.SetOpacity(1.0f);
    ASSERT_TRUE(trail.WriteTrail(buffer.Target(), LinkAt(1.0f), 1.00f));
    ASSERT_TRUE(trail.WriteTrail(buffer.Target(), LinkAt(2.0f), 1.02f));  // 1.02 s since sample 1: kept
    EXPECT_EQ(trail.GetSample(1).position[0], 1.0f);
    // These two land at 1.023 and 1.024, less than 30 ms after sample 1's 1.00, so each overwrites
    // sample 0 and shifts nothing.
    for (const float x : {3.0f, 4.0f})
        ASSERT_TRUE(trail.WriteTrail(buffer.Target(), LinkAt(x), 1.02f + x * 0.001f));
    EXPECT_EQ(trail.GetSample(0).position[0], 4.0f);
    EXPECT_FLOAT_EQ(trail.GetSample(0).time, 1.024f);
    EXPECT_EQ(trail.GetSample(1).position[0], 1.0f);
    EXPECT_EQ(trail.GetSample(1).time, 1.00f);
    // Sample 2 is still the empty one with time 0, pushed down when the write at 1.02 moved the
    // first position into sample 1.
    EXPECT_EQ(trail.GetSample(2).time, 0.0f);
    // The next step past 30 ms keeps the live sample as the newest.
    ASSERT_TRUE(trail.WriteTrail(buffer.Target(), LinkAt(5.0f), 1.05f));
    EXPECT_EQ(trail.GetSample(1).position[0], 4.0f);
    EXPECT_EQ(trail.GetSample(2).position[0], 1.0f);
    EXPECT_EQ(buffer.Read<float>("CURRENTTIME"), 1.05f);
    EXPECT_EQ(buffer.Read<float>("TRAILTRANSFORMS", 4), 5.0f);  // sample 0's position follows its rotation
}

TEST(CTrailModifier, AtOpacityZeroOnlyTheOpacityIsWritten)
{
    CTrailModifier trail;
    ParameterBuffer buffer = TrailBuffer();
    trail.SetOpacity(0.5f);
    ASSERT_TRUE(trail.WriteTrail(buffer.Target(), LinkAt(1.0f), 2.0f));
    // A copy of the bytes written while visible; the write at opacity 0 must leave the transforms
    // as they are here.
    const std::vector<std::uint8_t> written = buffer.memory;
    trail.SetOpacity(0.0f);
    ASSERT_TRUE(trail.WriteTrail(buffer.Target(), LinkAt(7.0f), 3.0f));
    EXPECT_EQ(buffer.Read<float>("OPACITY"), 0.0f);
    EXPECT_EQ(buffer.Read<float>("CURRENTTIME"), 2.0f);
    EXPECT_EQ(std::memcmp(buffer.memory.data(), written.data(), 640), 0);
    // The history goes on moving while the trail is invisible, although the buffer keeps its old
    // transforms and time.
    EXPECT_EQ(trail.GetSample(0).position[0], 7.0f);

    // Without TRAILTRANSFORMS the write is refused even at opacity 0, and before the live sample
    // changes: it stays at 7 and does not become 9.
    ParameterBuffer partial({InputElementDesc::Make("CURRENTTIME", 114), InputElementDesc::Make("OPACITY", 114)});
    EXPECT_FALSE(trail.WriteTrail(partial.Target(), LinkAt(9.0f), 4.0f));
    EXPECT_EQ(trail.GetSample(0).position[0], 7.0f);
}

TEST(CHavokAttachmentModifier, WithoutAnimationManagerTheBoneMatrixIsTheIdentity)
{
    CHavokAttachmentModifier attachment;
    attachment.Bind(nullptr, "RightHand");
    ParameterBuffer buffer({InputElementDesc::Make("BONEMAT", QelRenderer::FORMAT_FLOAT4X4)});
    const QelRenderer::LinkTransform link = LinkAt(3.0f);
    // A missing Link is a failure, unlike a missing animation manager, which still gives a matrix.
    EXPECT_FALSE(attachment.WriteBoneMatrix(buffer.Target(), nullptr));
    ASSERT_TRUE(attachment.WriteBoneMatrix(buffer.Target(), &link));
    // The Link stands at x = 3, so comparing with the plain identity also shows that its position
    // does not enter the matrix.
    const Math::Matrix4 identity;
    EXPECT_EQ(std::memcmp(buffer.memory.data(), identity.m.data(), sizeof(identity.m)), 0);
}

class CHavokChildListModifierTest : public testing::Test
{
protected:
    QelRenderer::Link* NewLink() { return m_octree.CreateLink(); }

    // Declared before the list, so the octree outlives the list that points at its Links.
    QelRenderer::LOctreeRoot m_octree{512.0f, 6};
    CHavokChildListModifier m_list;
    const float m_offset[3] = {0.0f, 1.0f, 0.0f};
    const float m_rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

TEST_F(CHavokChildListModifierTest, ANoBoneChildShowsAtOnceAndFollowsTheLinkWithoutSkeleton)
{
    QelRenderer::Link* follower = NewLink();
    QelRenderer::Link* onBone = NewLink();
    m_list.AddChild(follower, m_offset, 0, "NO_BONE", 0, m_rotation);
    m_list.AddChild(onBone, m_offset, 0, "Missing", 0, m_rotation);
    EXPECT_FALSE(follower->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    EXPECT_TRUE(onBone->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    QelRenderer::LinkTransform link = LinkAt(10.0f);
    // The offset (0, 1, 0) becomes (-1, 0, 0), so the follower stands at 10 - 1 = 9, or 9000000 in
    // fixed-point units.
    link.rotation = Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 3.14159265f / 2.0f);  // +y turns to -x
    {
        Common::MT::CScopeLock<QelRenderer::LOctreeRoot> lock(m_octree);
        m_list.FollowLink(link);
    }
    EXPECT_NEAR(static_cast<double>(follower->GetPosition().x), 9000000.0, 2.0);
    EXPECT_NEAR(static_cast<double>(follower->GetPosition().y), 0.0, 2.0);
    EXPECT_EQ(follower->GetRotation(), link.rotation);
    EXPECT_TRUE(onBone->HasFlags(QelRenderer::Link::FLAG_HIDDEN));
    EXPECT_EQ(onBone->GetPosition().x, 0);
    float root[3];
    m_list.GetRootOffset(root);
    // The 1 lies on z while the children's offset lies on y, so this is not taken from a child.
    EXPECT_EQ(root[2], 1.0f);
}

TEST_F(CHavokChildListModifierTest, The33rdChildIsIgnoredAndRemovalMovesTheLastIntoItsPlace)
{
    std::vector<QelRenderer::Link*> links;
    for (int i = 0; i < 33; ++i)
    {
        links.push_back(NewLink());
        m_list.AddChild(links.back(), m_offset, 0, "NO_BONE", 0, m_rotation);
    }
    // The list holds 32 children; one more is dropped without disturbing those already there.
    EXPECT_EQ(m_list.GetChildCount(), 32);
    EXPECT_EQ(m_list.GetChild(31).link, links[31]);

    CHavokChildListModifier three;
    for (int i = 0; i < 3; ++i)
        three.AddChild(links[i], m_offset, 0, "NO_BONE", 0, m_rotation);
    // Removal does not keep the order: [0, 1, 2] becomes [2, 1]. Indices kept from before a
    // removal may name another child.
    three.RemoveChild(links[0]);
    ASSERT_EQ(three.GetChildCount(), 2);
    EXPECT_EQ(three.GetChild(0).link, links[2]);
    EXPECT_EQ(three.GetChild(1).link, links[1]);
    // Removing a Link that is no longer in the list changes nothing.
    three.RemoveChild(links[0]);
    EXPECT_EQ(three.GetChildCount(), 2);
    // The visitors reach the list through its accept.
    AddHavokChildVisitor add(links[5], m_offset, "NO_BONE", 0, 0, m_rotation);
    EXPECT_TRUE(three.Accept(add));
    RemoveHavokChildVisitor remove(links[1]);
    EXPECT_TRUE(three.Accept(remove));
    ASSERT_EQ(three.GetChildCount(), 2);
    // The add gave [2, 1, 5]; removing 1 moved 5 into index 1.
    EXPECT_EQ(three.GetChild(1).link, links[5]);
}

TEST(PickDistances, SegmentsCrossingParallelAndSkew)
{
    struct Case
    {
        Math::LocalVector3 a, da, b, db;
        float expected;
    };
    // Each segment is a start and a difference to its end, and the results are squared. In the
    // fifth case a ends at (1, 0, 0) and the nearest point of b is (3, 0, 1), giving 4 + 1 = 5.
    // The last case has two zero lengths, where a division by a length would fail.
    const Case cases[] = {
        {{-1, 0, 0}, {2, 0, 0}, {0, -1, 0}, {0, 2, 0}, 0.0f},     // crossing at their middles
        {{0, 0, 0}, {2, 0, 0}, {1, 3, 0}, {2, 0, 0}, 9.0f},       // parallel, overlapping
        {{0, 0, 0}, {1, 0, 0}, {3, 4, 0}, {1, 0, 0}, 20.0f},      // parallel, apart: (1,0,0) to (3,4,0)
        {{-1, 0, 0}, {2, 0, 0}, {0, -1, 2}, {0, 2, 0}, 4.0f},     // skew, the closest points inside both
        {{0, 0, 0}, {1, 0, 0}, {3, -1, 1}, {0, 2, 0}, 5.0f},      // skew, closest at a's end
        {{0, 0, 0}, {0, 0, 0}, {0, 2, 0}, {0, 0, 0}, 4.0f},       // two points
    };
    for (const Case& c : cases)
        EXPECT_NEAR(SegmentSegmentDistanceSq(c.a, c.da, c.b, c.db), c.expected, 1e-4f) << c.expected;
    // The point lies past the direction's length of 2, yet only its sideways distance counts, 9 +
    // 16 = 25: the ray is not cut at its direction's end.
    EXPECT_FLOAT_EQ(RayPointDistanceSq({0, 0, 0}, {2, 0, 0}, {5, 3, 4}), 25.0f);
}
}
