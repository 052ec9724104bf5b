/*
 * Checks how scales, offsets, rotation and parents turn into pixels, transforms and clip
 * rectangles, with expected numbers worked out by hand for a 1280 x 720 screen. Positions and
 * sizes are given as a scale and an offset per axis, and the getters are read straight after a
 * change without running a frame, apart from the first test, which calls the updaters itself.
 * Rectangles written as four numbers are in the order top, bottom, left, right.
 */
#include "GuiFixture.h"

#include "QelGui/Core/Geometry.h"

#include "Common/Math/Matrix4.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{
using namespace QelGui;

class QelGuiGeometry : public TestSupport::GuiFixture
{
};

// The factor is 1.6 x 720 / 1280 = 0.9, applied around the middle of the screen. 0.5 stays in
// place, and 0 becomes 0.5 - 0.5 x 0.9 = 0.05.
TEST_F(QelGuiGeometry, KeepRatioCorrectsTheCentreAnchoredXScaleForTheScreensAspect)
{
    BaseObj* object = Make(Root(), "ratio");
    object->SetInheritPosition(false);  // the scales stay fractions of the screen
    const struct
    {
        float in;
        float out;
    } cases[] = {{0.5f, 0.5f}, {0.0f, 0.05f}};
    for (const auto& c : cases)
    {
        object->SetPosition({c.in, 0.0f, 0.0f, 0.0f}, 0);
        object->KeepRatio(1, 1, 1.6f);
        // Called directly, so the corrected scale is worked out now without a whole frame.
        object->GetPositionUpdater().Update();
        EXPECT_NEAR(object->m_absolutePosition.xScale, c.out, 1e-6f) << c.in;
    }
    // The size always takes the near-edge rule: 1.6 x 0.5625 of its x scale.
    object->SetSize({1.0f, 0.0f, 1.0f, 0.0f}, 0);
    object->GetSizeUpdater().Update();
    EXPECT_NEAR(object->m_absoluteSize.xScale, 0.9f, 1e-6f);
}

// Half of the parent's 200 x 100 pixels is added to its corner at (100, 50), which gives (200,
// 100). The child was given no size and fills its parent.
TEST_F(QelGuiGeometry, AChildIsPlacedInItsParentsPixelsAndTurnsWithIt)
{
    BaseObj* parent = MakeAt(Root(), "parent", 100.0f, 50.0f, 200.0f, 100.0f);
    BaseObj* child = Make(parent, "child");
    child->SetPosition({0.5f, 0.0f, 0.5f, 0.0f}, 0);
    EXPECT_EQ(child->GetPixelPosition(), (Vector2{200.0f, 100.0f}));
    EXPECT_EQ(child->GetPixelSize(), (Vector2{200.0f, 100.0f}));

    // Turned 90 degrees about (0, 0, -1), the offset (100, 50) becomes (50, -100).
    parent->SetRotation(90);
    // The turned offset is added to the parent's corner: 100 + 50 = 150 and 50 - 100 = -50.
    const Vector2 turned = child->GetPixelPosition();
    EXPECT_NEAR(turned.x, 150.0f, 1e-3f);
    EXPECT_NEAR(turned.y, -50.0f, 1e-3f);
    EXPECT_TRUE(child->IsAxisAligned());  // 90 + 0 degrees
}

// Half of the width 31 is rounded down to 15, so the centre is (25, 40). A half turn then covers 9
// to 40 across where the unturned object covers 10 to 41, and the two quarter turns span 24 to 55
// and 25 to 56 down.
TEST_F(QelGuiGeometry, QuarterTurnsClipTheRectangleTheirWorldTransformDraws)
{
    // An odd width: the centre the object turns about is rounded, so a turn one way and the other differ by a pixel.
    EXPECT_EQ(TurnedRect({10.0f, 20.0f}, {31.0f, 40.0f}, 1), (Math::ScreenRect{24.0f, 55.0f, 5.0f, 45.0f}));
    EXPECT_EQ(TurnedRect({10.0f, 20.0f}, {31.0f, 40.0f}, 2), (Math::ScreenRect{20.0f, 60.0f, 9.0f, 40.0f}));
    EXPECT_EQ(TurnedRect({10.0f, 20.0f}, {31.0f, 40.0f}, 3), (Math::ScreenRect{25.0f, 56.0f, 5.0f, 45.0f}));

    // Each quarter turn's clip is the box of the drawn corners, so nothing drawn is cut away by it.
    BaseObj* object = MakeAt(Root(), "turned", 10.0f, 20.0f, 31.0f, 40.0f);
    for (std::int16_t degrees : {0, 90, 180, 270})
    {
        object->SetRotation(degrees);
        // The comparison below needs this: two opposite corners describe the whole box just as
        // long as its sides are parallel to the screen's.
        ASSERT_TRUE(object->IsAxisAligned()) << degrees;
        const Math::Matrix4& world = object->GetWorldTransform();
        const auto a = Math::TransformVector4(world, {0.0f, 0.0f, 0.0f, 1.0f});
        const auto b = Math::TransformVector4(world, {31.0f, 40.0f, 0.0f, 1.0f});
        const Math::ScreenRect clip = object->GetScreenClip();
        // The turn decides which of the two corners is the left or the upper one, so the smaller
        // and the larger value are picked each time.
        EXPECT_NEAR(clip.left, std::min(a[0], b[0]), 1e-3f) << degrees;
        EXPECT_NEAR(clip.right, std::max(a[0], b[0]), 1e-3f) << degrees;
        EXPECT_NEAR(clip.top, std::min(a[1], b[1]), 1e-3f) << degrees;
        EXPECT_NEAR(clip.bottom, std::max(a[1], b[1]), 1e-3f) << degrees;
    }

    // Cut by the screen to its visible part; the local clip is that part in the turned rectangle's pixels.
    BaseObj* corner = MakeAt(Root(), "corner", -20.0f, -30.0f, 31.0f, 40.0f);
    corner->SetRotation(180);
    EXPECT_EQ(QuarterTurnOf(corner->GetAbsoluteOrientation()), 2);
    // The turned rectangle covers -21 to 10 across and -30 to 10 down, and the screen cuts both at
    // 0.
    EXPECT_EQ(corner->GetScreenClip(), (Math::ScreenRect{0.0f, 10.0f, 0.0f, 10.0f}));
    // The hidden part is 30 pixels at the top and 21 at the left, so the visible 10 x 10 pixels
    // start there in the object's own rectangle.
    EXPECT_EQ(corner->GetLocalClip(), (Math::ScreenRect{30.0f, 40.0f, 21.0f, 31.0f}));
}

// Compares an object that reaches beyond its parent, one wholly outside it and one turned by an
// angle that no upright rectangle can match.
TEST_F(QelGuiGeometry, ClippingFollowsTheParentOnlyWhenAskedAndKeepsATurnedObjectsOwnSize)
{
    BaseObj* parent = MakeAt(Root(), "small", 100.0f, 100.0f, 50.0f, 50.0f);
    BaseObj* inside = MakeAt(parent, "inside", 20.0f, 20.0f, 100.0f, 100.0f);
    // The object covers 120 to 220 on both axes and the parent ends at 150.
    EXPECT_EQ(inside->GetScreenClip(), (Math::ScreenRect{120.0f, 150.0f, 120.0f, 150.0f}));
    inside->SetClippedByParent(false);
    // Without the parent's limit the full 100 pixels are back.
    EXPECT_EQ(inside->GetScreenClip(), (Math::ScreenRect{120.0f, 220.0f, 120.0f, 220.0f}));

    BaseObj* far = MakeAt(parent, "far", 500.0f, 0.0f, 10.0f, 10.0f);
    EXPECT_EQ(far->GetScreenClip(), Math::ScreenRect{});  // no overlap: all zeros

    BaseObj* leaning = MakeAt(parent, "leaning", 0.0f, 0.0f, 30.0f, 20.0f);
    leaning->SetRotation(45);
    EXPECT_FALSE(leaning->IsAxisAligned());
    // At 45 degrees the screen clip falls back to the parent's, while the local clip below stays
    // the object's own 30 x 20, unturned.
    EXPECT_EQ(leaning->GetScreenClip(), parent->GetScreenClip());
    EXPECT_EQ(leaning->GetLocalClip(), (Math::ScreenRect{0.0f, 20.0f, 0.0f, 30.0f}));
}

TEST_F(QelGuiGeometry, TheWorldTransformTurnsAboutTheCentreAndItsInverseUndoesIt)
{
    BaseObj* object = MakeAt(Root(), "box", 100.0f, 200.0f, 40.0f, 20.0f);
    object->SetRotation(90);
    // Read after the rotation has been set, so that it includes the turn.
    const Math::Matrix4& world = object->GetWorldTransform();
    // The centre (20, 10) of the local rectangle stays at (120, 210).
    const auto centre = Math::TransformVector4(world, {20.0f, 10.0f, 0.0f, 1.0f});
    EXPECT_NEAR(centre[0], 120.0f, 1e-4f);
    EXPECT_NEAR(centre[1], 210.0f, 1e-4f);
    // A point away from the centre, since the centre does not move and would not show a wrong turn
    // in the inverse.
    const auto moved = Math::TransformVector4(world, {3.0f, 4.0f, 0.0f, 1.0f});
    const auto back = Math::TransformVector4(object->GetInverseTransform(), moved);
    EXPECT_NEAR(back[0], 3.0f, 1e-4f);
    EXPECT_NEAR(back[1], 4.0f, 1e-4f);
}

// The offsets are divided by the screen's size and added to the scales. In pixels this is 0.25 x
// 1280 + 3 = 323 and 0.5 x 720 - 7.2 = 352.8, with the fraction kept.
TEST_F(QelGuiGeometry, ScreenFractionsAreUnrounded)
{
    BaseObj* object = Make(Root(), "fraction");
    object->SetPosition({0.25f, 3.0f, 0.5f, -7.2f}, 0);
    const Vector2 screen = object->GetScreenPosition();
    EXPECT_FLOAT_EQ(screen.x, 0.25f + 3.0f / 1280.0f);
    EXPECT_FLOAT_EQ(screen.y, 0.5f - 7.2f / 720.0f);
    EXPECT_FLOAT_EQ(object->GetPixelPosition().x, 323.0f);
    EXPECT_FLOAT_EQ(object->GetPixelPosition().y, 352.8f);
}
}
