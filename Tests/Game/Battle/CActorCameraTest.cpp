/*
 * Drives a camera actor through its public calls and checks the pose it holds, the views it hands
 * on and the state it is in. The fixture connects a recording sink and initialises the camera.
 * Tests then place eye and target, call a movement or shake, and read either the camera's members
 * or the views that Update sent to the sink. The listener test goes through the global battle
 * context, so it has to take its local sound manager out again. Shake tests depend on the curve
 * the camera keeps between calls, because a loaded curve is used again instead of reading a file.
 */
#include "Battle/CActorCamera.h"
#include "Battle/BattleContext.h"
#include "Battle/CStateCamera.h"
#include "Battle/ICameraViewSink.h"

#include "Common/Dt.h"
#include "Common/Math/FixedVector3.h"
#include "SoundManager/SoundManager.h"
#include "World/CGround.h"

#include "Support/LevelFixtures.h"
#include "Support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Keeps every view handed on.
class RecordingSink final : public ICameraViewSink
{
public:
    void SetView(const Math::FixedVector3& eye, const Math::FixedVector3& lookAt) override
    {
        // Views arrive in fixed-point form and are stored as local vectors, so tests can compare
        // them with plain float positions.
        views.push_back({eye.ToLocal(), lookAt.ToLocal()});
    }
    struct View
    {
        Math::LocalVector3 eye;
        Math::LocalVector3 lookAt;
    };
    std::vector<View> views;
};

void ExpectNear(const Math::LocalVector3& actual, const Math::LocalVector3& expected, float tolerance = 1e-4f)
{
    // EXPECT rather than ASSERT: a mismatch on one axis does not hide the other two.
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class CameraTest : public testing::Test
{
protected:
    CameraTest()
    {
        m_camera.SetViewSink(&m_sink);
        m_camera.Init();
    }
    // Passes false for both points; with that flag SetEye leaves a position beyond the ground's
    // edge as it is, as the ground test shows.
    void Place(const Math::LocalVector3& eye, const Math::LocalVector3& target)
    {
        m_camera.SetEye(eye, false);
        m_camera.SetTarget(target, false);
    }

    // Declared before the camera, which holds a pointer to it, so the sink is built first and
    // destroyed last.
    RecordingSink m_sink;
    CActorCamera m_camera;
};

TEST_F(CameraTest, InitMakesTheIdleCameraWhichPlacesItsEyeAndTarget)
{
    EXPECT_TRUE(m_camera.IsCurrentKind(CStateCamera::KIND_IDLE));
    ExpectNear(m_camera.m_eye, {0.0f, 0.0f, -1.0f});
    ExpectNear(m_camera.m_target, {1.0f, 1.0f, -50.0f});
    m_camera.m_viewOffset = {-3.0f, 0.0f, 0.0f};
    m_camera.Update(Common::Dt(16));
    // Exactly one view after one Update, so Init itself hands none on.
    ASSERT_EQ(m_sink.views.size(), 1u);
    // The offset is in camera space: turned by the rotation, added to both points.
    const Math::LocalVector3 turned = m_camera.m_rotation.Rotate({-3.0f, 0.0f, 0.0f});
    ExpectNear(m_sink.views[0].eye, m_camera.m_eye.Add(turned));
    ExpectNear(m_sink.views[0].lookAt, m_camera.m_target.Add(turned));
}

// Keeps every listener placement handed to it.
class ListenerRecorder final : public CSoundManager
{
public:
    void SetListener(const Math::LocalVector3& position, const Math::LocalVector3& facing) override
    {
        placements.push_back({position, facing});
        // Forwards to the base class, so recording a placement does not replace the normal
        // handling.
        CSoundManager::SetListener(position, facing);
    }
    // Reuses View as a plain pair: eye holds the listener's position, and lookAt holds a
    // direction, not a point.
    std::vector<RecordingSink::View> placements;
};

TEST_F(CameraTest, TheListenerTakesTheEyeAndTheDirectionToTheLookAtPointEveryFrame)
{
    ListenerRecorder sound;
    GetBattleContext().sound = &sound;
    Place({0.0f, -10.0f, 10.0f}, {0.0f, 0.0f, 0.0f});
    m_camera.Update(Common::Dt(16));
    m_camera.m_viewOffset = {-3.0f, 0.0f, 0.0f};  // moves both points alike: the direction stays
    m_camera.Update(Common::Dt(16));
    // The context holds a pointer to a local object, so it is cleared before the ASSERT below,
    // which may leave the test early.
    GetBattleContext().sound = nullptr;
    m_camera.Update(Common::Dt(16));  // no manager: nothing to tell
    ASSERT_EQ(sound.placements.size(), 2u);
    for (const RecordingSink::View& placement : sound.placements)
    {
        // The second frame had a view offset, yet the same position is expected: the listener gets
        // the camera's eye without the offset.
        ExpectNear(placement.eye, {0.0f, -10.0f, 10.0f});
        // Target minus eye, not normalised: (0, 0, 0) - (0, -10, 10) = (0, 10, -10).
        ExpectNear(placement.lookAt, {0.0f, 10.0f, -10.0f});
    }
}

TEST_F(CameraTest, LookAtBuildsTheSideBackAndUpAxes)
{
    Place({0.0f, -10.0f, 10.0f}, {0.0f, 0.0f, 0.0f});
    // Local Y points back from target to eye: (0, -10, 10) divided by its length 14.142 gives (0,
    // -0.7071, 0.7071).
    ExpectNear(m_camera.m_rotation.Rotate({0.0f, 1.0f, 0.0f}), {0.0f, -0.70710677f, 0.70710677f});
    // Local X is the cross product of the back and up axes, which is -X for this pose.
    ExpectNear(m_camera.m_rotation.Rotate({1.0f, 0.0f, 0.0f}), {-1.0f, 0.0f, 0.0f});
}

TEST_F(CameraTest, PitchStopsShortOfTheVertical)
{
    // From an elevation of 45 degrees a quarter of a right angle either way: one way reaches the vertical and is
    // refused, the other levels the view.
    const float quarter = 0.78539819f;
    int refused = 0;
    for (const float angle : {quarter, -quarter})
    {
        SCOPED_TRACE(angle);
        // Placed anew for each angle, because an accepted pitch moves the eye.
        Place({0.0f, -10.0f, 10.0f}, {0.0f, 0.0f, 0.0f});
        m_camera.RotatePitch(angle);
        // An exact comparison works here because a refused pitch leaves the eye untouched. Which
        // sign is refused is left open; the count after the loop only requires that one of them
        // is.
        if (m_camera.m_eye == Math::LocalVector3{0.0f, -10.0f, 10.0f})
            ++refused;
        else
            ExpectNear(m_camera.m_eye, {0.0f, -14.142136f, 0.0f});
    }
    EXPECT_EQ(refused, 1);
    // Small steps towards the top stop short of it.
    Place({0.0f, -10.0f, 10.0f}, {0.0f, 0.0f, 0.0f});
    for (int i = 0; i < 100; ++i)
    {
        m_camera.RotatePitch(0.01f);
        m_camera.RotatePitch(-0.01f);
    }
    EXPECT_NEAR(m_camera.m_eye.Distance(m_camera.m_target), 14.142136f, 1e-3f);
}

TEST_F(CameraTest, YawTurnsTheEyeAboutTheUpAxis)
{
    Place({0.0f, -10.0f, 5.0f}, {0.0f, 0.0f, 0.0f});
    m_camera.RotateYaw(1.5707964f);
    // A positive quarter turn is counter-clockwise seen from above: (x, y) becomes (-y, x), so (0,
    // -10) goes to (10, 0) while the height stays 5.
    ExpectNear(m_camera.m_eye, {10.0f, 0.0f, 5.0f});
}

TEST_F(CameraTest, AZoomPastTheTargetKeepsTheEyeButRecordsTheStep)
{
    Place({0.0f, -10.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    m_camera.Zoom(4.0f);
    ExpectNear(m_camera.m_eye, {0.0f, -14.0f, 0.0f});
    // The distance is 10 + 4 = 14, so a step of -15 would end at -1, beyond the target. The step
    // of -13 below leaves 1 and is accepted.
    m_camera.Zoom(-15.0f);
    ExpectNear(m_camera.m_eye, {0.0f, -14.0f, 0.0f});
    EXPECT_FLOAT_EQ(m_camera.m_lastZoomStep, -15.0f);
    m_camera.Zoom(-13.0f);
    ExpectNear(m_camera.m_eye, {0.0f, -1.0f, 0.0f});
}

TEST_F(CameraTest, SetTargetIsHeldInsideTheGround)
{
    TestSupport::LevelFolder folder;
    folder.WriteHeightmap("Flat.pgm", 3, 3, TestSupport::FlatSamples(3, 3, 0));
    folder.WriteLevelFile("Wide.layout.xml", TestSupport::LayoutText(200, 100, "Flat.pgm", 1.0f, {}, {}));
    folder.Load("Wide");
    ASSERT_NE(folder.World().GetGround(), nullptr);
    ASSERT_EQ(folder.World().GetGround()->GetWidth(), 200u);
    m_camera.SetTarget({150.0f, -80.0f, 3.0f}, true);
    // The ground is centred on the origin, so 200 by 100 allows x within 100 and y within 50
    // either way; the height is not changed.
    ExpectNear(m_camera.m_target, {100.0f, -50.0f, 3.0f});
    m_camera.SetEye({-150.0f, 80.0f, 3.0f}, false);
    ExpectNear(m_camera.m_eye, {-150.0f, 80.0f, 3.0f});
}

TEST_F(CameraTest, FocusPutsTheEyeAtTheFixedOffset)
{
    // The cast is unchecked and relies on Init having made a CStateCamera the current state.
    auto* state = static_cast<CStateCamera*>(m_camera.GetCurrentState());
    state->Focus({0.0f, 0.0f, 0.0f});
    ExpectNear(m_camera.m_eye, {10.0f, 10.0f, 20.0f});
    ExpectNear(m_camera.m_target, {0.0f, 0.0f, 0.0f});
    state->FocusOriented({1.0f, 1.0f, 0.0f}, Math::Quaternion::FromAxisAngle({0.0f, 0.0f, 1.0f}, 3.14159265f));
    // The offset (10, 10, 20) turned by half a circle about Z is (-10, -10, 20); adding the target
    // (1, 1, 0) gives (-9, -9, 20).
    ExpectNear(m_camera.m_eye, {-9.0f, -9.0f, 20.0f});
}

TEST_F(CameraTest, ShakeFilesGiveTheirPointsAndSkipMissingValues)
{
    TestSupport::TempFolder folder;
    const std::string file = folder / "shake.xml";
    TestSupport::TempFolder::WriteFile(
        file, "<shakePoints><point><x>0</x><y>0</y></point><point><x>0.5</x><y>-1</y></point>"
              "<point><x>1</x><y>0.2</y></point><point x=\"0.3\" y=\"0.3\"/></shakePoints>");
    m_camera.LoadShakePoints(file);
    ASSERT_NE(m_camera.GetShakeCurve(), nullptr);
    // Two of the four points remain. Values are read from child elements, so the point written
    // with attributes adds none.
    ASSERT_EQ(m_camera.GetShakeCurve()->points.size(), 2u);
    EXPECT_FLOAT_EQ(m_camera.GetShakeCurve()->points[1].x, 1.0f);
    EXPECT_FLOAT_EQ(m_camera.GetShakeCurve()->points[1].y, 0.2f);
    EXPECT_EQ(m_camera.GetShakeCurve()->durationMs, 750u);
    // A failed load replaces the earlier curve with an empty one instead of keeping it or leaving
    // null.
    m_camera.LoadShakePoints(folder / "missing.xml");
    EXPECT_TRUE(m_camera.GetShakeCurve()->points.empty());
}

TEST_F(CameraTest, AShakeFileWithATimeOutsideZeroToOneOrAnInfiniteAmplitudeGivesNoCurve)
{
    TestSupport::TempFolder folder;
    struct Case
    {
        const char* x;
        const char* y;
    };
    // Each case spoils one value only: the first five the time, the last three the amplitude. 1e40
    // is a valid number in text but exceeds the range of a float.
    const Case cases[] = {{"1.5", "0.2"}, {"-0.5", "0.2"}, {"inf", "0.2"}, {"nan", "0.2"}, {"1e40", "0.2"},
                          {"0.5", "inf"}, {"0.5", "-1e40"}, {"0.5", "nan"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.x) + " " + c.y);
        const std::string file = folder / "bad.xml";
        // A good point first: a refused file keeps none of it.
        const std::string text = std::string("<shakePoints><point><x>0</x><y>0.1</y></point><point><x>") + c.x +
                                 "</x><y>" + c.y + "</y></point></shakePoints>";
        TestSupport::TempFolder::WriteFile(file, text);
        // A fresh camera for each case, so no curve from an earlier one can stand in for reading
        // the file.
        CActorCamera camera;
        camera.Init();
        testing::internal::CaptureStderr();
        EXPECT_FALSE(camera.Shake(file.c_str()));
        const std::string log = testing::internal::GetCapturedStderr();
        // Points are counted from 0, so the bad second point is reported as point 1.
        EXPECT_NE(log.find("bad.xml: point 1 has time"), std::string::npos) << log;
        ASSERT_NE(camera.GetShakeCurve(), nullptr);
        EXPECT_TRUE(camera.GetShakeCurve()->points.empty());
    }
}

TEST_F(CameraTest, SpeedsComeFromTheClampedSettings)
{
    m_camera.SetSpeedSettings({0.5f, 3.0f, 0.0f});
    EXPECT_FLOAT_EQ(m_camera.GetKeyboardScrollSpeed(), 60.0f);
    EXPECT_FLOAT_EQ(m_camera.GetMouseScrollSpeed(), 0.6f);
    EXPECT_FLOAT_EQ(m_camera.GetRotationSpeed(), 3.14159265f / 1024.0f);
}

// The fixture curve: 500 ms, keys (0, 0.2), (0.5, 1.0), (1, 0).
std::unique_ptr<CameraShakeCurve> FixtureCurve()
{
    auto curve = std::make_unique<CameraShakeCurve>();
    curve->points = {{0.0f, 0.2f}, {0.5f, 1.0f}, {1.0f, 0.0f}};
    curve->durationMs = 500;
    return curve;
}

TEST_F(CameraTest, AShakeMovesEyeAndTargetAlikeAndPopsWithTheUnshakenPose)
{
    Place({0.0f, -10.0f, 10.0f}, {2.0f, 3.0f, 0.0f});
    m_camera.SetShakeCurve(FixtureCurve());
    int draws = 0;
    // Draws alternate between the two axes, x first, and each value decides only the sign of its
    // axis.
    m_camera.SetShakeDraw([&draws] { return (draws++ % 2 == 0) ? 100 : 20000; });  // x negated, y kept
    // The curve set above is used, so the named file is not needed.
    ASSERT_TRUE(m_camera.Shake("unused.xml"));
    ASSERT_TRUE(m_camera.IsCurrentKind(CStateCamera::KIND_SHAKE));

    m_camera.Update(Common::Dt(125));
    ASSERT_EQ(m_sink.views.size(), 1u);
    // 125 of 500 ms is time 0.25, halfway between the keys 0.2 and 1.0, so the amplitude is 0.6: x
    // becomes 0 - 0.6 and y becomes -10 + 0.6.
    ExpectNear(m_sink.views[0].eye, {-0.6f, -9.4f, 10.0f});
    ExpectNear(m_sink.views[0].lookAt, {1.4f, 3.6f, 0.0f});

    m_camera.Update(Common::Dt(125));  // exactly 250 ms: a key time, no segment
    EXPECT_EQ(m_sink.views.size(), 1u);

    m_camera.Update(Common::Dt(250));  // 500 ms: over
    EXPECT_TRUE(m_camera.IsCurrentKind(CStateCamera::KIND_IDLE));
    ASSERT_GE(m_sink.views.size(), 2u);
    // View 0 came from the shake, so view 1 is the first after it ended and must show the pose
    // without any leftover displacement.
    ExpectNear(m_sink.views[1].eye, {0.0f, -10.0f, 10.0f});
    ExpectNear(m_sink.views[1].lookAt, {2.0f, 3.0f, 0.0f});
}

TEST_F(CameraTest, AShakeWithoutACurveIsRefusedAndTheMachineStays)
{
    EXPECT_FALSE(m_camera.Shake(nullptr));
    EXPECT_TRUE(m_camera.IsCurrentKind(CStateCamera::KIND_IDLE));
    // Covers the other refusal: a curve that exists but is empty is turned down just like a null
    // one.
    m_camera.SetShakeCurve(std::make_unique<CameraShakeCurve>());  // a curve without points
    EXPECT_FALSE(m_camera.Shake(nullptr));
    EXPECT_TRUE(m_camera.IsCurrentKind(CStateCamera::KIND_IDLE));
}

TEST_F(CameraTest, ADemoCurveLasts750MsAndASecondShakeReusesIt)
{
    const std::string file = TestSupport::BuiltDataRoot() + "Data/Camera/Shake_Impact.xml";
    ASSERT_TRUE(m_camera.Shake(file.c_str()));
    const CameraShakeCurve* curve = m_camera.GetShakeCurve();
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->points.size(), 5u);
    m_camera.Update(Common::Dt(749));
    EXPECT_TRUE(m_camera.IsCurrentKind(CStateCamera::KIND_SHAKE));
    // 749 + 1 reaches the duration of 750 ms exactly, which already ends the shake.
    m_camera.Update(Common::Dt(1));
    EXPECT_TRUE(m_camera.IsCurrentKind(CStateCamera::KIND_IDLE));
    ASSERT_TRUE(m_camera.Shake("another.xml"));
    // The same object, not merely an equal curve: the second file name did not cause a new load.
    EXPECT_EQ(m_camera.GetShakeCurve(), curve);
}
}
