// Tests/libs/QelRenderer/Scene/CSMCameraVistorTest.cpp
#include <gtest/gtest.h>

#include <cmath>

#include "QelRenderer/Scene/CSMCameraVistor.h"
#include "QelRenderer/Scene/Camera.h"

namespace
{
using QelRenderer::Camera;
using QelRenderer::CSMCameraVistor;

struct CameraHandle
{
    // The handle takes one reference here and gives it back in its destructor. A copy of the
    // handle would release without having added a reference, so the tests pass on the raw pointer.
    CameraHandle() : camera(Camera::Create()) { camera->AddRef(); }
    ~CameraHandle() { camera->Release(); }
    Camera* operator->() const { return camera; }
    Camera* camera;
};

// The main camera at (px, 0.3, 10) looking along +x; light from straight above.
CSMCameraVistor Cascade(float px, std::int32_t mode)
{
    CSMCameraVistor visitor;
    // The vector points towards the light and has length 2 on purpose. A later test expects the
    // view's third row to have z equal to 1, which holds only if the visitor normalises the
    // direction.
    visitor.lightDirection = {0, 0, 2};
    // Off the axis by 0.3 across: the snapped centre does not sit on a texel boundary.
    visitor.cameraPosition = {px, 0.3f, 10};
    visitor.cameraTarget = {px + 100, 0.3f, 10};
    visitor.splitNear = 10.0f;
    visitor.splitFar = 40.0f;
    visitor.fieldOfView = 45.0f;
    visitor.aspect = 16.0f / 9.0f;
    visitor.cameraFar = 500.0f;
    visitor.antiFlicker = mode;
    // The shadow map is 1024 texels wide and the light camera's rectangle is 2 * right wide, so
    // one texel covers right / 512.
    visitor.resolution = 1024;
    visitor.cascadeIndex = 2;
    return visitor;
}

Math::LocalVector3 LightPosition(const Camera& camera)
{
    return Math::LocalVector3::FromFixed(camera.GetPosition());
}

TEST(CSMCameraVistor, ASliceOfNoDepthHasHalfItsCrossSectionsDiagonalAsRadius)
{
    CameraHandle shadow;
    CSMCameraVistor visitor = Cascade(0.0f, CSMCameraVistor::FLICKER_NONE);
    // With both splits equal, the near and far cross sections coincide and the slice is a single
    // rectangle.
    visitor.splitNear = visitor.splitFar = 30.0f;
    visitor.VisitCamera(shadow.camera);
    // The corner rays start where the unit perspective maps depth -1 (view z = 100 / (1 - 200)) and run
    // through the corners of the near rectangle.
    const float t = std::tan(3.14159265f / 8.0f);
    const float a = visitor.aspect;
    // Length of the ray to a corner of the rectangle at view depth 1. With t = 0.4142 and a =
    // 1.7778 it is about 1.309.
    const float length = std::sqrt(a * a * t * t + t * t + 1.0f);
    const float start = 100.0f / 199.0f * length;
    // The split distance is measured along the corner ray from its start, not along the view axis:
    // 0.658 + 30 = 30.658.
    const float along = start + 30.0f;
    // The sideways share of that ray is 0.845 / 1.309, which gives a radius of about 19.79.
    const float expected = std::sqrt(a * a * t * t + t * t) * along / length;
    const QelRenderer::ProjectionValues values = shadow->GetProjectionValues();
    EXPECT_NEAR(values.right, expected, 1e-3f);
    EXPECT_EQ(values.left, -values.right);
    EXPECT_EQ(values.top, values.right);
    EXPECT_EQ(values.orthographic, 1);
}

TEST(CSMCameraVistor, TheLightCameraLooksDownTheLightWithItsDepthRangeCentredOnTheSlice)
{
    CameraHandle shadow;
    CSMCameraVistor visitor = Cascade(0.0f, CSMCameraVistor::FLICKER_NONE);
    const std::int32_t before = shadow->GetChangeCounter();
    visitor.VisitCamera(shadow.camera);
    // One visit counts as one change, although it sets position, view, projection and cascade
    // index.
    EXPECT_EQ(shadow->GetChangeCounter(), before + 1);
    EXPECT_EQ(shadow->GetCsmIndex(), 2);
    const QelRenderer::ProjectionValues values = shadow->GetProjectionValues();
    EXPECT_FLOAT_EQ(values.farPlane - values.nearPlane, 500.0f - 0.5f);
    EXPECT_EQ(shadow->GetProjection(), values.BuildMatrix());
    const Math::Matrix4 view = shadow->GetView();
    EXPECT_NEAR(view.m[2][2], 1.0f, 1e-6f);  // the third row is the light direction
    // Half the far plane above the slice's centre (which lies ahead of the main camera, at its height).
    const Math::LocalVector3 position = LightPosition(*shadow.camera);
    // The main camera stands at height 10 and half of cameraFar is 250, so the light camera
    // belongs near 260.
    EXPECT_NEAR(position.z, 10.0f + 250.0f, 0.5f);
    EXPECT_GT(position.x, 10.0f);
    // The visit itself turns direct mode on. A visitor in that mode hands its matrices over as
    // they are instead of deriving them from a target.
    EXPECT_TRUE(visitor.direct != 0);
}

TEST(CSMCameraVistor, ExactModeMovesTheLightCameraOnlyInWholeTexelsAcrossTheLight)
{
    CameraHandle shadow;
    Cascade(0.0f, CSMCameraVistor::FLICKER_EXACT).VisitCamera(shadow.camera);
    const float texel = shadow->GetProjectionValues().right / 512.0f;
    Math::LocalVector3 previous = LightPosition(*shadow.camera);
    int moves = 0;
    // Ten steps of a tenth of a texel add up to one texel. Each step uses a fresh visitor, so no
    // state in a visitor can carry over from the step before.
    for (int step = 1; step <= 10; ++step)
    {
        Cascade(0.1f * texel * static_cast<float>(step), CSMCameraVistor::FLICKER_EXACT).VisitCamera(shadow.camera);
        const Math::LocalVector3 now = LightPosition(*shadow.camera);
        EXPECT_NEAR(now.y, previous.y, 1e-4f);
        // The threshold separates rounding noise from a real move. Below it the camera counts as
        // having stayed on its texel.
        if (std::fabs(now.x - previous.x) > 1e-4f)
        {
            ++moves;
            EXPECT_NEAR(now.x - previous.x, texel, 1e-3f);
        }
        previous = now;
    }
    EXPECT_EQ(moves, 1);  // one texel of movement crosses one texel boundary

    // Along the light only the component along the light changes.
    Cascade(0.0f, CSMCameraVistor::FLICKER_EXACT).VisitCamera(shadow.camera);
    const Math::LocalVector3 low = LightPosition(*shadow.camera);
    CSMCameraVistor raised = Cascade(0.0f, CSMCameraVistor::FLICKER_EXACT);
    // Position and target rise together so that the view direction stays along +x and the slice
    // keeps its shape.
    raised.cameraPosition.z += 5.0f;
    raised.cameraTarget.z += 5.0f;
    raised.VisitCamera(shadow.camera);
    const Math::LocalVector3 high = LightPosition(*shadow.camera);
    EXPECT_NEAR(high.x, low.x, 1e-4f);
    EXPECT_NEAR(high.y, low.y, 1e-4f);
    // Movement along the light is not snapped: all 5 units arrive.
    EXPECT_NEAR(high.z - low.z, 5.0f, 1e-3f);
}

TEST(CSMCameraVistor, ThePostedBasePartGivesAPlainCameraTheSameLightCamera)
{
    CameraHandle shadow;
    CameraHandle plain;
    CSMCameraVistor visitor = Cascade(3.0f, CSMCameraVistor::FLICKER_EXACT);
    visitor.VisitCamera(shadow.camera);
    // This slices off the derived part. It has to follow the visit, because the results it carries
    // to the second camera are worked out there.
    QelRenderer::CameraPositionVisitor base = visitor;
    base.VisitCamera(plain.camera);
    // The comparison is exact because the base visitor copies the finished matrices and computes
    // nothing anew.
    EXPECT_EQ(plain->GetView(), shadow->GetView());
    EXPECT_EQ(plain->GetProjection(), shadow->GetProjection());
    EXPECT_EQ(plain->GetPosition(), shadow->GetPosition());
    EXPECT_EQ(plain->GetCsmIndex(), 2);
}

TEST(CSMCameraVistor, AnUnknownModeChangesOnlyTheCascadeIndex)
{
    CameraHandle shadow;
    const Math::Matrix4 view = shadow->GetView();
    const Math::Matrix4 projection = shadow->GetProjection();
    const std::int32_t before = shadow->GetChangeCounter();
    Cascade(0.0f, 7).VisitCamera(shadow.camera);
    EXPECT_EQ(shadow->GetCsmIndex(), 2);
    // The counter still goes up by one, so a changed counter does not prove that the view or
    // projection changed.
    EXPECT_EQ(shadow->GetChangeCounter(), before + 1);
    EXPECT_EQ(shadow->GetView(), view);
    EXPECT_EQ(shadow->GetProjection(), projection);
}
}
