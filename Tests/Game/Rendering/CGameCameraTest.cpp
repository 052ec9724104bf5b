/*
 * Checks the game camera's projection, picking and far distance stack without a renderer. The
 * camera gets the back buffer's size from a callback, here a global that the tests change, and
 * UpdateProjection turns size and zoom into a field of view. A view takes effect in two steps:
 * SetView gives it to the visitor, and the visitor then applies it to the camera.
 */
#include "Rendering/CGameCamera.h"

#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
CGameCamera::BackBuffer g_backBuffer{1024, 768};

class GameCamera : public testing::Test
{
protected:
    GameCamera() : m_camera([]() { return g_backBuffer; }) {}
    // The global outlives each test, so a size left by an earlier one is put back here.
    void SetUp() override { g_backBuffer = {1024, 768}; }
    // Places the camera as a frame's visit does.
    void Place(const Math::LocalVector3& eye, const Math::LocalVector3& lookAt)
    {
        // Until the visitor has visited the camera, picking and projecting would still use the
        // previous view.
        m_camera.SetView(Math::FixedVector3::FromLocal(eye), Math::FixedVector3::FromLocal(lookAt));
        m_camera.GetVisitor()->VisitCamera(m_camera.GetCamera());
    }
    CGameCamera m_camera;
};
}

TEST_F(GameCamera, TheFieldOfViewFollowsTheBackBuffersShapeAndTheZoom)
{
    // At 4:3 the angle is 54 degrees, at the wider 16:10 and 16:9 it is 45; the size itself does
    // not matter, as 640 by 480 shows.
    const struct
    {
        std::uint32_t width, height;
        float fieldOfView;
    } cases[] = {{1024, 768, 54.0f}, {1280, 800, 45.0f}, {1920, 1080, 45.0f}, {640, 480, 54.0f}};
    for (const auto& c : cases)
    {
        g_backBuffer = {c.width, c.height};
        m_camera.UpdateProjection();
        EXPECT_EQ(m_camera.GetCamera()->GetFieldOfView(), c.fieldOfView) << c.width;
        EXPECT_FLOAT_EQ(m_camera.GetCamera()->GetAspect(), float(c.width) / float(c.height)) << c.width;
        EXPECT_EQ(m_camera.GetCamera()->GetProjectionValues().nearPlane, 1.0f);
        EXPECT_EQ(m_camera.GetCamera()->GetProjectionValues().farPlane, 180.0f);
    }
    m_camera.SetZoomFactor(0.01f);
    m_camera.UpdateProjection();
    EXPECT_FLOAT_EQ(m_camera.GetCamera()->GetFieldOfView(), 0.54f);  // the last back buffer was 4:3
    // The zoom scales the angle: 54 * 0.01 = 0.54 degrees. The top edge is the near distance of 1
    // times the tangent of half of that, hence 360 and not 180.
    EXPECT_NEAR(m_camera.GetCamera()->GetProjectionValues().top, std::tan(0.54f * 3.14159265f / 360.0f), 1e-6f);
}

TEST_F(GameCamera, TheCentrePixelPicksAlongTheViewAndTheLookAtPointIsSeenThere)
{
    Place({10.0f, -20.0f, 15.0f}, {10.0f, 0.0f, 0.0f});
    // From eye to target is (0, 20, -15) with length 25, so the unit direction is (0, 0.8, -0.6).
    const Math::Ray ray = m_camera.ScreenToWorldRay(512.0f, 384.0f);
    EXPECT_NEAR(ray.origin.x, 10.0f, 1e-5f);
    EXPECT_NEAR(ray.origin.y, -20.0f, 1e-5f);
    EXPECT_NEAR(ray.origin.z, 15.0f, 1e-5f);
    EXPECT_NEAR(ray.direction.x, 0.0f, 1e-5f);
    EXPECT_NEAR(ray.direction.y, 0.8f, 1e-5f);
    EXPECT_NEAR(ray.direction.z, -0.6f, 1e-5f);
    float x = 0.0f;
    float y = 0.0f;
    m_camera.WorldToScreen(Math::FixedVector3::FromLocal({10.0f, 0.0f, 0.0f}), x, y);
    EXPECT_NEAR(x, 512.0f, 0.01f);
    EXPECT_NEAR(y, 384.0f, 0.01f);
    EXPECT_EQ(m_camera.GetVisitor()->target, Math::FixedVector3::FromLocal({10.0f, 0.0f, 0.0f}));
}

TEST_F(GameCamera, FourFarDistancesAreKeptAsideAndGivenBackInTurn)
{
    for (const float farDistance : {300.0f, 400.0f, 500.0f, 600.0f})
        EXPECT_TRUE(m_camera.PushFarDistance(farDistance));
    // Four pushes saved 180, 300, 400 and 500, with 600 in use. The fifth finds no room and leaves
    // 600 in place.
    EXPECT_FALSE(m_camera.PushFarDistance(700.0f));
    EXPECT_EQ(m_camera.GetCamera()->GetProjectionValues().farPlane, 600.0f);
    for (const float farDistance : {500.0f, 400.0f, 300.0f, 180.0f})
    {
        EXPECT_TRUE(m_camera.PopFarDistance());
        EXPECT_EQ(m_camera.GetCamera()->GetProjectionValues().farPlane, farDistance);
        EXPECT_EQ(m_camera.GetCamera()->GetProjectionValues().nearPlane, 1.0f);
    }
    // With nothing saved the pop is refused, and the count does not go below 0.
    EXPECT_FALSE(m_camera.PopFarDistance());
    EXPECT_EQ(m_camera.NumSavedFarDistances(), 0u);
}
