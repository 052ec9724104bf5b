/*
 * Checks the parts of a movable object that work without a model or a scene. SetPosition moves the
 * drawn position at once on the first placement or a teleport; otherwise Interpolate closes the
 * gap frame by frame. Markers are filtered by the allowed mask, which starts empty.
 */
#include "Battle/CMovableObject.h"

#include <gtest/gtest.h>

namespace
{
using Math::LocalVector3;

TEST(CMovableObject, TheFirstPlacementSnapsEvenWithoutTeleport)
{
    CMovableObject object;
    EXPECT_FALSE(object.IsPlaced());
    object.SetPosition({4.0f, -2.0f, 1.0f}, false);
    EXPECT_TRUE(object.IsPlaced());
    EXPECT_EQ(object.GetPreviousPosition(), (LocalVector3{4.0f, -2.0f, 1.0f}));
    EXPECT_EQ(object.GetRenderPosition(), (LocalVector3{4.0f, -2.0f, 1.0f}));
    EXPECT_EQ(object.GetOverheadPosition(), (LocalVector3{4.0f, -2.0f, 3.0f}));
}

TEST(CMovableObject, ALaterMoveLeavesTheDrawnPositionToHalveItsDistanceEachFrame)
{
    CMovableObject object;
    object.SetPosition({0.0f, 0.0f, 0.0f}, false);
    object.SetPosition({8.0f, 0.0f, -4.0f}, false);
    EXPECT_EQ(object.GetRenderPosition(), (LocalVector3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(object.GetPreviousPosition(), object.GetPosition());
    // Each call halves the distance left to x = 8: 0, 4, 6, 7, 7.5. The target z is -4, so z is
    // always minus half of x.
    const float expectedX[] = {4.0f, 6.0f, 7.0f, 7.5f};
    for (float x : expectedX)
    {
        object.Interpolate(16.0f);
        EXPECT_FLOAT_EQ(object.GetRenderPosition().x, x);
        EXPECT_FLOAT_EQ(object.GetRenderPosition().z, -x / 2.0f);
    }
    // A teleport snaps at once.
    object.SetPosition({-1.0f, 1.0f, 0.0f}, true);
    EXPECT_EQ(object.GetRenderPosition(), (LocalVector3{-1.0f, 1.0f, 0.0f}));
}

TEST(CMovableObject, MarkersOutsideTheAllowedMaskStayOff)
{
    CMovableObject object;
    object.SetMarkers(CMovableObject::ALL_MARKERS, CMovableObject::MARKER_SELECTED);
    EXPECT_EQ(object.GetMarkers(), 0u);  // nothing is allowed until a controller allows it

    object.SetAllowedMarkers(CMovableObject::MARKER_SELECTED | CMovableObject::MARKER_BASE);
    // TARGET is requested but not allowed, so it is dropped and only SELECTED is stored.
    object.SetMarkers(CMovableObject::ALL_MARKERS, CMovableObject::MARKER_SELECTED | CMovableObject::MARKER_TARGET);
    EXPECT_EQ(object.GetMarkers(), CMovableObject::MARKER_SELECTED);
    object.SetMarkers(CMovableObject::MARKER_BASE, CMovableObject::MARKER_BASE);
    EXPECT_EQ(object.GetMarkers(), CMovableObject::MARKER_SELECTED | CMovableObject::MARKER_BASE);
    // Only bits named in the first argument change: SELECTED is cleared and BASE stays on.
    object.SetMarkers(CMovableObject::MARKER_SELECTED, 0);
    EXPECT_EQ(object.GetMarkers(), CMovableObject::MARKER_BASE);
}
}
