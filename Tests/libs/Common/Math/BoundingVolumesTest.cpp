/*
 * Checks a box whose kind (Empty, Finite or Infinite) decides whether its corners count, and a
 * sphere that is fitted once around a box. Transform and Scale act on a Finite box alone, while
 * Extend also turns an Empty box into a Finite one. Corner values can outlive a change of kind, so
 * several tests check that stale corners are kept or dropped as expected. The inputs are exact in
 * float, which allows corners to be compared with EXPECT_EQ.
 */
#include "Common/Math/BoundingVolumes.h"
#include "Common/Math/Matrix4.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
Math::BoundingBox Finite(const Math::LocalVector3& min, const Math::LocalVector3& max)
{
    return {min, max, Math::BoundsKind::Finite};
}

TEST(BoundingBox, ExtendStartsAnEmptyBoxAtThePointAndGrowsAFiniteOne)
{
    Math::BoundingBox box;
    box.min = {-9.0f, -9.0f, -9.0f};  // stale corners of an empty box must not survive
    box.Extend({1.0f, 2.0f, 3.0f});
    EXPECT_EQ(box.kind, Math::BoundsKind::Finite);
    EXPECT_EQ(box.min, (Math::LocalVector3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(box.max, (Math::LocalVector3{1.0f, 2.0f, 3.0f}));

    // Each component widens on its own: this point lowers min.x and raises max.y, and the next
    // lowers min.y and raises max.z.
    box.Extend({-1.0f, 5.0f, 3.0f});
    box.Extend({0.0f, 0.0f, 4.0f});
    EXPECT_EQ(box.min, (Math::LocalVector3{-1.0f, 0.0f, 3.0f}));
    EXPECT_EQ(box.max, (Math::LocalVector3{1.0f, 5.0f, 4.0f}));
}

TEST(BoundingBox, OnlyAFiniteBoxChangesUnderExtendTransformAndScale)
{
    Math::Matrix4 move;
    // The fourth column holds the translation, so this moves x by 10.
    move.m[0][3] = 10.0f;
    for (const Math::BoundsKind kind : {Math::BoundsKind::Infinite, Math::BoundsKind::Empty})
    {
        Math::BoundingBox box{{1.0f, 1.0f, 1.0f}, {2.0f, 2.0f, 2.0f}, kind};
        // An Empty box is left out here because Extend would make it Finite.
        if (kind == Math::BoundsKind::Infinite)
            box.Extend({50.0f, 50.0f, 50.0f});
        box.Transform(move);
        box.Scale({3.0f, 3.0f, 3.0f});
        EXPECT_EQ(box.kind, kind);
        EXPECT_EQ(box.min, (Math::LocalVector3{1.0f, 1.0f, 1.0f}));
        EXPECT_EQ(box.max, (Math::LocalVector3{2.0f, 2.0f, 2.0f}));
    }
}

TEST(BoundingBox, AssignCopiesTheCornersOnlyFromAFiniteBox)
{
    const Math::BoundingBox source = Finite({-1.0f, -2.0f, -3.0f}, {1.0f, 2.0f, 3.0f});
    Math::BoundingBox box = Finite({5.0f, 5.0f, 5.0f}, {6.0f, 6.0f, 6.0f});
    box.Assign({{7.0f, 7.0f, 7.0f}, {8.0f, 8.0f, 8.0f}, Math::BoundsKind::Infinite});
    EXPECT_EQ(box.kind, Math::BoundsKind::Infinite);
    // The kind was taken over, but the source's corners of 7 and 8 were not.
    EXPECT_EQ(box.min, (Math::LocalVector3{5.0f, 5.0f, 5.0f}));
    box.Assign(source);
    EXPECT_EQ(box.kind, Math::BoundsKind::Finite);
    EXPECT_EQ(box.min, source.min);
    EXPECT_EQ(box.max, source.max);
    box.Assign(Math::BoundingBox{});
    EXPECT_EQ(box.kind, Math::BoundsKind::Empty);
    // Corners from the earlier Finite source remain, though the box is now Empty.
    EXPECT_EQ(box.max, source.max);
}

TEST(BoundingBox, TransformBoundsAllEightTransformedCorners)
{
    // A quarter turn about Z followed by a move: (x, y, z) goes to (10 - y, x, z).
    Math::Matrix4 turn;
    turn.m[0] = {0.0f, -1.0f, 0.0f, 10.0f};
    turn.m[1] = {1.0f, 0.0f, 0.0f, 0.0f};
    Math::BoundingBox box = Finite({1.0f, 2.0f, 3.0f}, {4.0f, 6.0f, 5.0f});
    box.Transform(turn);
    // x runs from 10 - 6 = 4 to 10 - 2 = 8. The old min corner maps to (8, 1, 3), which is not the
    // new minimum, so transforming the two stored corners without sorting their components would
    // fail.
    EXPECT_EQ(box.min, (Math::LocalVector3{4.0f, 1.0f, 3.0f}));
    EXPECT_EQ(box.max, (Math::LocalVector3{8.0f, 4.0f, 5.0f}));
}

TEST(BoundingBox, ScaleMultipliesTheCornersComponentWise)
{
    Math::BoundingBox box = Finite({-1.0f, 2.0f, -3.0f}, {1.0f, 4.0f, 3.0f});
    box.Scale({2.0f, 0.5f, 3.0f});
    EXPECT_EQ(box.min, (Math::LocalVector3{-2.0f, 1.0f, -9.0f}));
    EXPECT_EQ(box.max, (Math::LocalVector3{2.0f, 2.0f, 9.0f}));
}

TEST(BoundingBox, MakeUnitSetsHalfUnitCornersButLeavesTheBoxEmpty)
{
    Math::BoundingBox box = Finite({5.0f, 5.0f, 5.0f}, {6.0f, 6.0f, 6.0f});
    box.MakeUnit();
    // Although the corners are set, the box does not count as Finite, so a following Extend would
    // discard them and start at its point.
    EXPECT_EQ(box.kind, Math::BoundsKind::Empty);
    EXPECT_EQ(box.min, (Math::LocalVector3{-0.5f, -0.5f, -0.5f}));
    EXPECT_EQ(box.max, (Math::LocalVector3{0.5f, 0.5f, 0.5f}));
}

TEST(BoundingSphere, IsSetOnceAroundANonEmptyBox)
{
    Math::BoundingSphere sphere;
    EXPECT_EQ(sphere.centre, Math::LocalVector3{});
    // A radius of -1 marks a sphere that has not been set.
    EXPECT_EQ(sphere.radius, -1.0f);
    EXPECT_FALSE(sphere.isSet);

    // A refused box leaves the sphere unset, so a later call can still set it.
    EXPECT_FALSE(sphere.SetFromBox(Math::BoundingBox{}));
    EXPECT_FALSE(sphere.isSet);
    EXPECT_EQ(sphere.radius, -1.0f);

    EXPECT_TRUE(sphere.SetFromBox(Finite({0.0f, 0.0f, 0.0f}, {2.0f, 4.0f, 4.0f})));
    EXPECT_TRUE(sphere.isSet);
    EXPECT_EQ(sphere.centre, (Math::LocalVector3{1.0f, 2.0f, 2.0f}));
    // The half extents are 1, 2 and 2, so the half diagonal is sqrt(1 + 4 + 4) = 3.
    EXPECT_FLOAT_EQ(sphere.radius, 3.0f);

    // The first successful fit stays: a later box is refused even though it is Finite.
    EXPECT_FALSE(sphere.SetFromBox(Finite({10.0f, 10.0f, 10.0f}, {20.0f, 20.0f, 20.0f})));
    EXPECT_EQ(sphere.centre, (Math::LocalVector3{1.0f, 2.0f, 2.0f}));
}
}
