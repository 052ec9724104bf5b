/*
 * Checks the ease curves by their end values and then the updaters that apply them to an object's
 * position, size, alpha and rotation over timed frames. The curve tests call the functions
 * directly. The updater tests start an ease on an object, run frames of a chosen length and
 * compare the value reached with the share of the duration that has passed. The last test drives
 * the auto-repeat of a held press by calling its updater directly with a fixed frame time.
 */
#include "GuiFixture.h"

#include "QelGui/Core/EventArgs.h"
#include "QelGui/Updaters/AutoRepeatPressUpdater.h"
#include "QelGui/Updaters/EaseFunction.h"
#include "QelGui/Updaters/EaseValueUpdater.h"

#include <cmath>
#include <gtest/gtest.h>

namespace
{
using namespace QelGui;

// One row of the curve table. The ease is held by reference, so the row makes no copy of it, and
// curveAtOne is what the plain curve gives at 1, which is not exactly 1 for each curve.
struct CurveEnds
{
    const char* name;
    const EaseFunction& ease;
    float curveAtOne;
};

// The expected ends fit EaseIn(t) = 1 - Curve(1 - t) and EaseOut(t) = Curve(t). For Elastic this
// gives EaseIn(0) = 1 - 1.00048828 = -0.00048828.
TEST(QelGuiEase, EveryCurveRunsFromZeroToOneInAllThreeSlots)
{
    const CurveEnds curves[] = {{"Linear", LinearEase::Get(), 1.0f}, {"Quadratic", QuadraticEase::Get(), 1.0f},
        {"Cubic", CubicEase::Get(), 1.0f}, {"Circle", CircleEase::Get(), 1.0f}, {"Sine", SineEase::Get(), 1.0f},
        {"Back", BackEase::Get(), 1.0f}, {"Elastic", ElasticEase::Get(), 1.00048828f},
        {"Bounce", BounceEase::Get(), 1.0004132f}};
    for (const CurveEnds& c : curves)
    {
        SCOPED_TRACE(c.name);
        // Zero for the curves that end at exactly 1, so the same checks serve all rows.
        const float overshoot = c.curveAtOne - 1.0f;
        EXPECT_NEAR(c.ease.Curve(0.0f), 0.0f, 1e-6f);
        EXPECT_NEAR(c.ease.Curve(1.0f), c.curveAtOne, 1e-6f);
        // Elastic and Bounce end just past 1 in their EaseOut and start just below 0 in their EaseIn.
        EXPECT_NEAR(c.ease.EaseIn(0.0f), -overshoot, 1e-6f);
        EXPECT_NEAR(c.ease.EaseIn(1.0f), 1.0f, 1e-6f);
        EXPECT_NEAR(c.ease.EaseOut(0.0f), 0.0f, 1e-6f);
        EXPECT_NEAR(c.ease.EaseOut(1.0f), c.curveAtOne, 1e-6f);
        // EaseInOut squeezes each half into half the range, so the error at either end is halved
        // as well. Elastic ends at 0.5 + 0.50024414 = 1.00024414.
        EXPECT_NEAR(c.ease.EaseInOut(0.0f), -overshoot * 0.5f, 1e-6f);
        EXPECT_NEAR(c.ease.EaseInOut(0.5f), 0.5f, 1e-6f);
        EXPECT_NEAR(c.ease.EaseInOut(1.0f), 0.5f + c.curveAtOne * 0.5f, 1e-6f);
        // Gives 0, not the progress of 0.7, so an object eased with such a mode would stay at its
        // start.
        EXPECT_EQ(c.ease.Ease(7, 0.7f), 0.0f);  // an unknown mode
    }
}

// The values fit two different factors: 0.75 + 7.5625 x (0.5 - 1.5 / 2.75)^2 = 0.765625, but
// 0.984375 + 7.7625 x (0.95 - 2.625 / 2.75)^2 = 0.9845354. The second formula at 1 gives the
// 1.0004132 of the table above.
TEST(QelGuiEase, BounceUsesItsSteeperLastArcs)
{
    EXPECT_FLOAT_EQ(BounceEase::Get().Curve(0.5f), 0.765625f);
    EXPECT_NEAR(BounceEase::Get().Curve(0.95f), 0.9845354f, 1e-6f);
    EXPECT_FLOAT_EQ(QuadraticEase::Get().EaseOut(0.5f), 0.75f);
    // 0.125 is 0.5 cubed. The null-ease test below relies on this same value.
    EXPECT_FLOAT_EQ(BackEase::Get().EaseIn(0.5f), 0.125f);
}

class QelGuiEaseUpdater : public TestSupport::GuiFixture
{
};

// Frames of 100 ms in an ease of 500 ms move it by a fifth each: 20 of 100 pixels across and 10 of
// 50 down.
TEST_F(QelGuiEaseUpdater, ALinearHalfSecondEaseStepsByAFifthAndEndsOnceOnTheFifthFrame)
{
    BaseObj* object = Make(Root(), "eased");
    int ended = 0;
    On(object, BaseObj::END_EASE_EVENT, [&](EventArgs& args) {
        EXPECT_EQ(dynamic_cast<ObjEventArgs&>(args).m_object, object);
        ++ended;
        return false;
    });
    object->EasePosition({0.0f, 100.0f, 0.0f, 50.0f}, 0.5f, &LinearEase::Get(), EASE_IN);
    for (int frame = 1; frame <= 5; ++frame)
    {
        Frame(100);
        EXPECT_NEAR(object->m_position.xOffset, 20.0f * frame, 1e-3f) << frame;
        EXPECT_NEAR(object->m_position.yOffset, 10.0f * frame, 1e-3f) << frame;
        EXPECT_EQ(ended, frame == 5 ? 1 : 0) << frame;
    }
    // One more frame after the end shows that the event is not fired again and that the updater
    // has gone idle.
    Frame(100);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(object->GetPositionEase().IsFlagSet());
}

// Covers the fallbacks: a null ease uses BackEase, and a duration of zero is ignored.
TEST_F(QelGuiEaseUpdater, ANullEaseIsBackAndAZeroDurationStartsNothing)
{
    BaseObj* object = Make(Root(), "eased");
    object->EasePosition({0.0f, 200.0f, 0.0f, 0.0f}, 1.0f, nullptr, EASE_IN);
    EXPECT_EQ(object->GetPositionEase().GetEase(), &BackEase::Get());
    Frame(500);
    // Half of the second has passed and BackEase's EaseIn(0.5) is 0.125, so 200 x 0.125 = 25.
    EXPECT_NEAR(object->m_position.xOffset, 25.0f, 1e-3f);  // 12.5 % of the way

    object->EaseAlpha(0.0f, 0.0f, &LinearEase::Get(), EASE_IN);
    Frame(500);
    // The alpha keeps its 1 and does not jump to the target 0.
    EXPECT_EQ(object->m_alpha, 1.0f);
    EXPECT_FALSE(object->GetAlphaEase().IsFlagSet());

    // Waking an ease that never started moves nothing.
    object->GetRotationEase().Invalidate();
    object->GetSizeEase().Invalidate();
    Frame(500);
    EXPECT_EQ(object->m_rotation, 0);
    EXPECT_EQ(object->m_size, (UDim2{1.0f, 0.0f, 1.0f, 0.0f}));
    // The frame clears the flag that Invalidate set, so an idle updater does not stay awake.
    EXPECT_FALSE(object->GetSizeEase().IsFlagSet());
}

// The ease covers -20 degrees in 400 ms, 5 per frame. The values below zero are stored as 355 and
// 350.
TEST_F(QelGuiEaseUpdater, ARotationFromTenToMinusTenTurnsBackThroughZero)
{
    BaseObj* object = Make(Root(), "turned");
    object->SetRotation(10);
    object->EaseRotation(-10, 0.4f, &LinearEase::Get(), EASE_IN);
    std::vector<int> seen;
    for (int frame = 0; frame < 4; ++frame)
    {
        Frame(100);
        seen.push_back(object->m_rotation);
    }
    EXPECT_EQ(seen, (std::vector<int>{5, 0, 355, 350}));
}

// The default size is the whole parent, scale 1 and offset 0. Halfway to scale 0 and offset 100 it
// is 0.5 and 50, and the second ease takes that as its start at the call, before any frame runs.
TEST_F(QelGuiEaseUpdater, ANewEaseStartsFromTheHalfEasedValue)
{
    BaseObj* object = Make(Root(), "eased");
    object->EaseSize({0.0f, 100.0f, 0.0f, 100.0f}, 1.0f, &LinearEase::Get(), EASE_IN);
    Frame(500);
    object->EaseSize({0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, &LinearEase::Get(), EASE_OUT);
    EXPECT_NEAR(object->GetSizeEase().GetStart().xOffset, 50.0f, 1e-3f);
    EXPECT_FLOAT_EQ(object->GetSizeEase().GetStart().xScale, 0.5f);
}

// Delay 300 and rate 60 at 16 ms frames: the first repeat on the 19th update (304 ms, elapsed reset), the next 4
// updates later (64 ms, 4 carried), and the carried remainders make a later interval 3 updates long.
TEST_F(QelGuiEaseUpdater, AutoRepeatFollowsItsDelayRateAndCarriedRemainders)
{
    BaseObj* object = Make(Root(), "repeater");
    object->SetAutoRepeatPressEnabled(true);
    int presses = 0;
    On(object, BaseObj::BUTTON_PRESSED_EVENT, [&](EventArgs&) {
        ++presses;
        return true;
    });
    PointerEventArgs args;
    args.m_key = 1;
    // The press itself fires the event once and starts the repeat, so the count is 1 before any
    // update.
    object->OnButtonPressed(args);
    ASSERT_EQ(presses, 1);
    // The frame time is set by hand and the updater called directly, so each update adds exactly
    // 16 ms.
    m_gui->GetDrawContext().m_frameTime = 16;
    AutoRepeatPressUpdater& repeat = object->GetAutoRepeatUpdater();
    std::vector<int> pressUpdates;
    for (int update = 1; update <= 40; ++update)
    {
        const int before = presses;
        repeat.Update();
        if (presses != before)
            pressUpdates.push_back(update);
    }
    ASSERT_GE(pressUpdates.size(), 6u);
    EXPECT_EQ(pressUpdates[0], 19);
    EXPECT_EQ(pressUpdates[1], 23);
    EXPECT_EQ(repeat.GetElapsed() < 60u, true);
    std::vector<int> intervals;
    for (std::size_t i = 1; i < pressUpdates.size(); ++i)
        intervals.push_back(pressUpdates[i] - pressUpdates[i - 1]);
    // After the first interval 4 ms are carried, then 8, then 12. With 12 carried, three updates
    // give 12 + 48 = 60 and the repeat comes one update early, leaving 0 to start over.
    EXPECT_EQ(intervals, (std::vector<int>{4, 4, 4, 3, 4}));

    PointerEventArgs leave;
    object->OnPointerLeft(leave);  // stop-repeat-on-leave is on
    const int before = presses;
    // Ten updates are 160 ms, more than two repeat intervals, so a repeat still running would
    // show.
    for (int update = 0; update < 10; ++update)
        repeat.Update();
    EXPECT_EQ(presses, before);
}
}
