// Tests/libs/QelRenderer/Scene/CameraTest.cpp
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "QelRenderer/Scene/Camera.h"
#include "QelRenderer/Scene/CameraPositionVisitor.h"
#include "QelRenderer/Scene/LinkTransform.h"
#include "QelRenderer/Scene/ParameterWriteContext.h"
#include "QelRenderer/Scene/Property.h"
#include "libs/QelRenderer/Scene/SceneTestSupport.h"

namespace
{
using QelRenderer::Camera;
using QelRenderer::CameraPositionVisitor;
using QelRenderer::InputElementDesc;

// Fixed-point positions hold this many steps per world unit, so 10 * UNIT reads back as 10.0f.
constexpr std::int64_t UNIT = 1000000;
constexpr std::int32_t MATRIX = 20002;
constexpr std::int32_t FLOAT3 = 10115;

void ExpectNear(const Math::LocalVector3& actual, const Math::LocalVector3& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

Math::Matrix4 ReadMatrix(const std::uint8_t* bytes)
{
    // The bytes are copied rather than cast, since a parameter's place in a buffer need not be
    // aligned for a matrix. The 64 bytes are 16 floats.
    Math::Matrix4 matrix;
    std::memcpy(matrix.m.data(), bytes, 64);
    return matrix;
}

// Cameras are reference-counted modifiers: each test holds one reference.
struct CameraHandle
{
    CameraHandle() : camera(Camera::Create()) { camera->AddRef(); }
    ~CameraHandle() { camera->Release(); }
    Camera* operator->() const { return camera; }
    Camera* camera;
};

// The expected rectangle follows from the defaults: top = 50 * tan(22.5 degrees) = 20.71, and
// right = 20.71 * 4 / 3 = 27.61.
TEST(Camera, ANewCameraHasTheDefaultViewAndProjection)
{
    CameraHandle camera;
    EXPECT_EQ(camera->GetAspect(), 1.3333334f);
    EXPECT_EQ(camera->GetFieldOfView(), 45.0f);
    const QelRenderer::ProjectionValues values = camera->GetProjectionValues();
    EXPECT_EQ(values.nearPlane, 50.0f);
    EXPECT_EQ(values.farPlane, 5000.0f);
    EXPECT_EQ(values.orthographic, 0);
    EXPECT_NEAR(values.top, 20.71f, 0.005f);
    EXPECT_NEAR(values.right, 27.61f, 0.005f);
    // A default Matrix4 is the identity, so a new camera's view has no rotation.
    EXPECT_EQ(camera->GetView(), Math::Matrix4{});
    EXPECT_EQ(camera->GetCsmIndex(), 0);
    EXPECT_EQ(camera->GetPosition(), Math::FixedVector3{});
    EXPECT_EQ(camera->GetProjection(), values.BuildMatrix());
    EXPECT_EQ(camera->GetTypeId(), Camera::GetClassTypeId());
}

TEST(Camera, SetClipRangeWithoutApplyOnlyRebuildsTheMatricesFromTheStoredValues)
{
    CameraHandle camera;
    Math::Matrix4 other;
    other.m[0][0] = 7.0f;
    // This puts a projection into the camera that does not match its stored values. The 7 in the
    // first cell would remain if the next SetClipRange failed to rebuild the matrix.
    camera->SetDirect({}, Math::Matrix4{}, other, 0);
    camera->SetAspect(2.0f);
    // The last argument is the apply switch. When false, the planes 1 and 180 are ignored and the
    // near plane stays at 50, yet both the projection and its inverse are built again.
    camera->SetClipRange(1.0f, 180.0f, false, false);
    const QelRenderer::ProjectionValues kept = camera->GetProjectionValues();
    EXPECT_EQ(kept.nearPlane, 50.0f);
    EXPECT_EQ(camera->GetProjection(), kept.BuildMatrix());
    EXPECT_EQ(camera->GetProjectionInverse(), Math::InvertMatrix4(kept.BuildMatrix()));

    camera->SetClipRange(1.0f, 180.0f, false, true);
    const QelRenderer::ProjectionValues applied = camera->GetProjectionValues();
    EXPECT_EQ(applied.nearPlane, 1.0f);
    EXPECT_EQ(applied.farPlane, 180.0f);
    // Half the width is near * tan(22.5 degrees) * aspect = 1 * 0.4142 * 2 = 0.828, so the aspect
    // set earlier takes effect as well.
    EXPECT_NEAR(applied.right, 2.0f * std::tan(3.14159265f / 8.0f), 1e-5f);
}

TEST(Camera, LookAtAndThePickRayThroughTheCentreFollowTheCamerasMinusZ)
{
    CameraHandle camera;
    camera->SetPosition({10 * UNIT, 0, 0});
    // The position must be set first, because the view direction is the target minus the position:
    // (10, 10, 0) - (10, 0, 0) points along +y.
    camera->LookAt({10 * UNIT, 10 * UNIT, 0}, {0, 0, 1}, true);
    const Math::Matrix4 view = camera->GetView();
    // The view's rows are right, up and back in that order. Back is the negated view direction,
    // hence (0, -1, 0) in the third.
    ExpectNear({view.m[0][0], view.m[0][1], view.m[0][2]}, {1, 0, 0});
    ExpectNear({view.m[1][0], view.m[1][1], view.m[1][2]}, {0, 0, 1});
    ExpectNear({view.m[2][0], view.m[2][1], view.m[2][2]}, {0, -1, 0});
    EXPECT_EQ(camera->GetTarget(), (Math::FixedVector3{10 * UNIT, 10 * UNIT, 0}));

    // Screen fractions run from 0 to 1, so (0.5, 0.5) is the middle and its ray is the view
    // direction itself. The origin comes back in world units, not in fixed point.
    const Math::Ray centre = camera->ComputePickRay(0.5f, 0.5f);
    ExpectNear(centre.origin, {10, 0, 0});
    ExpectNear(centre.direction, {0, 1, 0});
    // The right edge at mid height: along the half width of the near rectangle.
    const QelRenderer::ProjectionValues values = camera->GetProjectionValues();
    // At distance 1 ahead the right edge lies right / near = 27.61 / 50 = 0.552 to the side. The
    // ray's direction is unit length, so the expected vector is normalised too.
    Math::LocalVector3 edge{values.right / values.nearPlane, 1.0f, 0.0f};
    edge.Normalize();
    ExpectNear(camera->ComputePickRay(1.0f, 0.5f).direction, edge);
    EXPECT_GT(camera->ComputePickRay(0.5f, 0.0f).direction.z, 0.0f);  // the top of the screen is up
}

TEST(Camera, TheWorldMatrixIsRelativeToTheCameraAndScalesOnlyWithFlagBitOne)
{
    CameraHandle camera;
    // The camera is one unit short of the link, so the link's relative position is (1, 0, 0)
    // however far both are from the world's origin.
    camera->SetPosition({999 * UNIT, 0, 0});
    QelRenderer::LinkTransform link;
    link.position = {1000 * UNIT, 0, 0};
    link.rotation = Math::Quaternion::FromAxisAngle({0, 0, 1}, 3.14159265f / 2.0f);
    link.scale = 3.0f;
    QelRenderer::Node entry;
    entry.offset = {1, 0, 0};
    entry.flags = QelRenderer::Node::FLAG_VISIBLE;

    const Math::Matrix4 plain = camera->BuildRelativeWorldMatrix(link, entry);
    // The quarter turn about z carries the entry's offset (1, 0, 0) to (0, 1, 0). Added to the
    // relative link position (1, 0, 0), this gives (1, 1, 0).
    ExpectNear(plain.TransformPoint({0, 0, 0}), {1, 1, 0});
    ExpectNear(plain.TransformPoint({1, 0, 0}), {1, 2, 0});  // turned, not scaled
    // Without this flag the link's scale of 3 is ignored. With it the turned point (0, 1, 0)
    // becomes (0, 3, 0), and from (1, 1, 0) that reaches (1, 4, 0).
    entry.flags |= QelRenderer::Node::FLAG_SCALE_RADIUS;
    const Math::Matrix4 scaled = camera->BuildRelativeWorldMatrix(link, entry);
    ExpectNear(scaled.TransformPoint({1, 0, 0}), {1, 4, 0});
    ExpectNear(scaled.TransformPoint({0, 0, 0}), {1, 1, 0});  // the offset is not scaled

    // The writers read the item from the upload's context; without one "WORLD" is the identity.
    std::uint8_t bytes[64] = {};
    QelRenderer::ParameterWriteContext context;
    context.link = &link;
    context.entry = &entry;
    // The context travels as an integer holding its address, so context, link and entry must all
    // stay alive until the write returns.
    camera->WriteWorld(bytes, reinterpret_cast<std::uintptr_t>(&context), 0);
    EXPECT_EQ(ReadMatrix(bytes), scaled);
    camera->WriteWorld(bytes, 0, 0);
    EXPECT_EQ(ReadMatrix(bytes), Math::Matrix4{});
    float position[3] = {};
    // The world position is relative to the camera as well: it equals the place of the matrix's
    // origin, (1, 1, 0).
    camera->WriteWorldPosition(reinterpret_cast<std::uint8_t*>(position), reinterpret_cast<std::uintptr_t>(&context),
                               0);
    EXPECT_NEAR(position[0], 1.0f, 1e-5f);
    EXPECT_NEAR(position[1], 1.0f, 1e-5f);
}

// Returns the number of write commands registered for the layout, or -1 when the layout was never
// registered, which keeps that case apart from an empty list. The cast is unchecked and relies on
// the writer found being a command array for Camera.
std::int32_t CommandCount(Camera& camera, QelRenderer::InputLayout& layout)
{
    auto* array = static_cast<QelRenderer::BufferCommandArrayT<Camera>*>(camera.FindNestedWriter(&layout));
    return array != nullptr ? array->GetList().Count() : -1;
}

TEST(Camera, ViewAndProjectionAreOneWriteWhenAdjacentAndTwoOtherwise)
{
    // VIEW directly before PROJECTION lets one command write both, so this layout needs two
    // commands: one for CAMPOS and one for the pair.
    auto adjacent = SceneTest::MakeLayout({InputElementDesc::Make("CAMPOS", FLOAT3),
                                           InputElementDesc::Make("VIEW", MATRIX),
                                           InputElementDesc::Make("PROJECTION", MATRIX)});
    // CAMPOS between the matrices breaks the pair, so each of the three elements gets a command of
    // its own.
    auto apart = SceneTest::MakeLayout({InputElementDesc::Make("VIEW", MATRIX),
                                        InputElementDesc::Make("CAMPOS", FLOAT3),
                                        InputElementDesc::Make("PROJECTION", MATRIX)});
    CameraHandle camera;
    camera->SetPosition({1 * UNIT, 2 * UNIT, 3 * UNIT});
    camera->LookAt({1 * UNIT, 12 * UNIT, 3 * UNIT}, {0, 0, 1}, true);
    for (auto* layout : {adjacent.get(), apart.get()})
    {
        // Written through a Property twice: registered once.
        QelRenderer::Property property;
        property.AttachModifier(camera.camera);
        std::vector<std::uint8_t> memory(layout->GetSize());
        // The second pass meets a layout that is already registered. If it were registered again,
        // the command counts below would be too high.
        for (int pass = 0; pass < 2; ++pass)
        {
            QelRenderer::ParameterWriteRecord record;
            record.targets[0] = {layout, memory.data()};
            property.UpdateParameterBuffers(record, false, false);
        }
        EXPECT_EQ(CommandCount(*camera.camera, *layout), layout == adjacent.get() ? 2 : 3);
        std::uint32_t size = 0;
        // The offsets are looked up by name because the two layouts place the same elements
        // differently.
        EXPECT_EQ(ReadMatrix(memory.data() + layout->GetOffset("VIEW", &size, false)), camera->GetView());
        EXPECT_EQ(ReadMatrix(memory.data() + layout->GetOffset("PROJECTION", &size, false)), camera->GetProjection());
        float position[3];
        std::memcpy(position, memory.data() + layout->GetOffset("CAMPOS", &size, false), sizeof(position));
        // CAMPOS is written in world units: the fixed-point y of 2 * UNIT becomes 2.0.
        EXPECT_EQ(position[1], 2.0f);
        // The property drops only its own reference here. The handle keeps the camera alive for
        // the next layout.
        property.DetachModifier(camera.camera);
    }
}

// Copies and original work on one writer map, and the original has to outlive its copies because
// it owns the map.
TEST(Camera, ACopySharesTheOriginalsWriterMapWithoutOwningIt)
{
    auto layout = SceneTest::MakeLayout({InputElementDesc::Make("CSMINDEX", 114)});
    CameraHandle camera;
    camera->SetCsmIndex(2);
    {
        Camera copy(*camera.camera);
        EXPECT_EQ(copy.GetCsmIndex(), 2);
        // The registration goes through the copy, but the count is then asked of the original. It
        // can be 1 only if both look into the same map.
        copy.RegisterWriters(layout.get());
        EXPECT_EQ(CommandCount(*camera.camera, *layout), 1);
    }
    EXPECT_EQ(CommandCount(*camera.camera, *layout), 1);  // still there after the copy went
    std::int32_t index = 0;
    // The registered writer runs directly on the original with no context, and fills the four
    // bytes of the index.
    camera.camera->FindNestedWriter(layout.get())->Execute(camera.camera, reinterpret_cast<std::uint8_t*>(&index), 0);
    EXPECT_EQ(index, 2);
}

TEST(CameraPositionVisitor, AVisitPlacesTheCameraAndOverridesTheFieldOfViewOnlyWhenAsked)
{
    CameraHandle camera;
    // Planes that differ from the defaults show later that a field of view override keeps the
    // camera's own near and far.
    camera->SetClipRange(2.0f, 300.0f, false, true);
    CameraPositionVisitor visitor;
    visitor.SetPosition({0, -10 * UNIT, 0});
    visitor.SetTarget({0, 0, 0});
    const std::int32_t before = camera->GetChangeCounter();
    // Without direct mode the visitor derives the view from position and target. Looking along +y
    // makes the back row (0, -1, 0), whose y is checked below.
    EXPECT_TRUE(visitor.VisitCamera(camera.camera));
    EXPECT_EQ(camera->GetChangeCounter(), before + 1);
    EXPECT_EQ(camera->GetPosition(), (Math::FixedVector3{0, -10 * UNIT, 0}));
    EXPECT_NEAR(camera->GetView().m[2][1], -1.0f, 1e-6f);
    // No override has been set yet, so the visit must leave the camera's 45 degrees alone.
    EXPECT_EQ(camera->GetFieldOfView(), 45.0f);

    visitor.SetFieldOfViewOverride(60.0f);
    visitor.VisitCamera(camera.camera);
    EXPECT_EQ(camera->GetFieldOfView(), 60.0f);
    const QelRenderer::ProjectionValues values = camera->GetProjectionValues();
    EXPECT_EQ(values.nearPlane, 2.0f);
    EXPECT_EQ(values.farPlane, 300.0f);
    // Half of 60 degrees with the near plane at 2 gives 2 * tan(30 degrees) = 1.155.
    EXPECT_NEAR(values.top, 2.0f * std::tan(3.14159265f / 6.0f), 1e-5f);
    EXPECT_EQ(camera->GetProjection(), values.BuildMatrix());
}

// From (0, -10, 10) to the origin with z up, looking down -z of the view: the back row is the unit vector toward
// the eye (0, -s, s), the right row (1, 0, 0), the up row their cross product (0, s, s) with s = 1 / sqrt 2. The
// view holds no translation: draw items are placed relative to the camera's fixed-point position.
TEST(CameraPositionVisitor, SetTargetFromAboveAndBehindGivesTheViewRowsWorkedOutByHand)
{
    CameraHandle camera;
    CameraPositionVisitor visitor;
    visitor.SetPosition({0, -10 * UNIT, 10 * UNIT});
    visitor.SetTarget({0, 0, 0});
    ASSERT_TRUE(visitor.VisitCamera(camera.camera));
    // The offset from target to eye is (0, -10, 10) with length 10 * sqrt 2, so each non-zero part
    // becomes 1 / sqrt 2, about 0.707.
    const float s = 1.0f / std::sqrt(2.0f);
    const float expected[4][4] = {
        {1.0f, 0.0f, 0.0f, 0.0f},
        {0.0f, s, s, 0.0f},
        {0.0f, -s, s, 0.0f},
        {0.0f, 0.0f, 0.0f, 1.0f},
    };
    const Math::Matrix4& view = camera->GetView();
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_NEAR(view.m[row][column], expected[row][column], 1e-5f) << row << ", " << column;
}

TEST(CameraPositionVisitor, DirectModeCopiesViewProjectionAndCascadeIndex)
{
    CameraHandle camera;
    const Math::Matrix4 inverseBefore = camera->GetProjectionInverse();
    CameraPositionVisitor visitor;
    Math::Matrix4 view;
    // One cell of each matrix is moved off the identity, so a visit that failed to copy it would
    // show.
    view.m[0][1] = 0.5f;
    Math::Matrix4 projection;
    projection.m[3][3] = 4.0f;
    visitor.SetView(view);
    visitor.SetProjection(projection);
    visitor.SetCsmIndex(3);
    // Direct mode takes the view and projection as given. The position is still copied, here as
    // raw fixed-point steps rather than whole units.
    visitor.SetDirect(true);
    visitor.SetPosition({5, 6, 7});
    visitor.VisitCamera(camera.camera);
    EXPECT_EQ(camera->GetView(), view);
    EXPECT_EQ(camera->GetProjection(), projection);
    EXPECT_EQ(camera->GetCsmIndex(), 3);
    EXPECT_EQ(camera->GetPosition(), (Math::FixedVector3{5, 6, 7}));
    // The inverse is not recomputed in direct mode, so afterwards it need not belong to the
    // projection. SetClipRange is a call that rebuilds the two together.
    EXPECT_EQ(camera->GetProjectionInverse(), inverseBefore);
}

// A visitor at the origin looking along +y (right +x, up +z).
CameraPositionVisitor LookingAlongY()
{
    CameraPositionVisitor visitor;
    // The first argument is a direction, not a target point. The visitor's position is left at its
    // default.
    visitor.SetView(QelRenderer::LookAtRotation({0, 1, 0}, {0, 0, 1}, true));
    return visitor;
}

// The world point whose ray crosses the near rectangle at (fx, fy) from its top-left, at 20 times its distance.
Math::FixedVector3 PointThrough(const QelRenderer::ProjectionValues& values, float fx, float fy)
{
    // Screen x grows to the right from left, while screen y grows downwards from top. With fx =
    // 0.25 and half width 27.61, x is -13.81.
    const float x = values.left + fx * (values.right - values.left);
    const float z = values.top - fy * (values.top - values.bottom);
    // Scaling all three parts by 20 keeps the point on its ray. With near = 50 it lies 1000 units
    // ahead, well between the planes at 50 and 5000.
    return Math::FixedVector3::FromLocal({20 * x, 20 * values.nearPlane, 20 * z});
}

TEST(CameraPositionVisitor, ProjectToScreenGivesFractionsFromTheTopLeftOrNothing)
{
    QelRenderer::ProjectionValues values;
    values.Set(4.0f / 3.0f, 45.0f, 50.0f, 5000.0f, false);
    CameraPositionVisitor visitor = LookingAlongY();
    struct Case
    {
        float fx, fy;
    };
    // The cases away from the centre use both halves of each axis, so a swapped or mirrored axis
    // cannot pass.
    for (const Case c : {Case{0.5f, 0.5f}, Case{0.25f, 0.25f}, Case{0.8f, 0.3f}, Case{0.1f, 0.9f}})
    {
        const CameraPositionVisitor::ScreenPoint point =
            visitor.ProjectToScreen(values, PointThrough(values, c.fx, c.fy));
        EXPECT_NEAR(point.x, c.fx, 1e-3f) << c.fx << ", " << c.fy;
        EXPECT_NEAR(point.y, c.fy, 1e-3f) << c.fx << ", " << c.fy;
    }
    // The second point has a sideways slope of 1000 / 100 = 10 where the edge is at 0.552. The
    // third is 10 units ahead while the near plane is at 50.
    for (const Math::FixedVector3& nowhere : {Math::FixedVector3{0, -1000 * UNIT, 0},     // behind
                                              Math::FixedVector3{1000 * UNIT, 100 * UNIT, 0},  // far right
                                              Math::FixedVector3{0, 10 * UNIT, 0}})            // before the near plane
    {
        // Points off the screen give (0, 0), the same value as the exact top-left corner, so a
        // caller cannot tell the two apart by the result.
        const CameraPositionVisitor::ScreenPoint point = visitor.ProjectToScreen(values, nowhere);
        EXPECT_EQ(point.x, 0.0f);
        EXPECT_EQ(point.y, 0.0f);
    }
}

TEST(CameraPositionVisitor, ProjectToScreenFollowsANewFieldOfView)
{
    QelRenderer::ProjectionValues narrow;
    narrow.Set(4.0f / 3.0f, 45.0f, 50.0f, 5000.0f, false);
    QelRenderer::ProjectionValues wide;
    wide.Set(4.0f / 3.0f, 60.0f, 50.0f, 5000.0f, false);
    CameraPositionVisitor visitor = LookingAlongY();
    // The point is fixed by the narrow rectangle and then projected with both sets of values
    // through one visitor. A result kept from the first call would fail the second check.
    const Math::FixedVector3 point = PointThrough(narrow, 0.25f, 0.25f);
    EXPECT_NEAR(visitor.ProjectToScreen(narrow, point).x, 0.25f, 1e-3f);
    // The same point lies nearer the centre of the wider rectangle.
    const float x = narrow.left + 0.25f * (narrow.right - narrow.left);
    const CameraPositionVisitor::ScreenPoint moved = visitor.ProjectToScreen(wide, point);
    // The wide half width is 38.49, so x = -13.81 moves from 0.25 to (-13.81 + 38.49) / 76.98 =
    // 0.321.
    EXPECT_NEAR(moved.x, (x - wide.left) / (wide.right - wide.left), 1e-3f);
    // At fy = 0.25 the point's height is top - 0.25 * 2 * top, half of the narrow top. In the wide
    // rectangle this also comes to about 0.321.
    EXPECT_NEAR(moved.y, (wide.top - 0.5f * narrow.top) / (wide.top - wide.bottom), 1e-3f);
}
}
