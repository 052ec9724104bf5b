/*
 * Checks how a unit's animation component starts fades, changes states and runs its clock. The
 * fade cases call StartAnimFadeIn and StartAnimFadeOut on a bare AnimationFade, with no unit
 * needed. The other tests add a unit to a test battle and often put in a state that counts its
 * calls, so they can tell whether Step and Update reached it. A request is applied at once or held
 * according to CanLeave, while a direct change goes through regardless. Step moves the clock;
 * Update is the part that a freeze or a battle pause stops.
 */
#include "Battle/Unit/CActorUnitAnim.h"

#include "Battle/CActorBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Support/BattleFixtures.h"

#include "Common/Dt.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// Finite and a little below the largest float: FLT_MAX lies about 17 float steps above it, more
// than the 4 that EXPECT_FLOAT_EQ forgives, so the two do not pass for each other.
constexpr float INSTANT_RATE = 3.40282e38f;
// Dt counts milliseconds and the clock seconds: two of these steps read 0.1.
const Common::Dt STEP(50);

struct FadeCase
{
    std::string name;
    bool fadeIn;
    AnimationFade::Status status;
    // Progress runs from 0 to 1 within its status, so fully IN and fully OUT both stand at 1.0,
    // and reversing either one starts again at 0.
    float progress;
    float duration;
    float expectedProgress;
    AnimationFade::Status expectedStatus;
    // Progress per second, 1 / duration: 0.4 gives 2.5. For a duration of 1.1920929e-7 or less it
    // is INSTANT_RATE, so a zero duration is never divided by.
    float expectedRate;
    // Time left after the call, (1 - progress) * duration: a fade at 0.25 has 0.75 * 0.4 = 0.3 to
    // go. It follows the duration even when the rate is instant, so the epsilon case still reports
    // 1.1920929e-7.
    float expectedTime;
};

const FadeCase FADE_CASES[] = {
    {"InHalfwayThroughAFadeOutRestartsFromThere", true, AnimationFade::FADING_OUT, 0.5f, 0.4f, 0.5f,
     AnimationFade::FADING_IN, 2.5f, 0.2f},
    {"InFromFullyOut", true, AnimationFade::OUT, 1.0f, 0.4f, 0.0f, AnimationFade::FADING_IN, 2.5f, 0.4f},
    {"InWhileFadingInKeepsItsProgress", true, AnimationFade::FADING_IN, 0.25f, 0.4f, 0.25f,
     AnimationFade::FADING_IN, 2.5f, 0.3f},
    {"InWhenFullyInStaysIn", true, AnimationFade::IN, 1.0f, 0.4f, 1.0f, AnimationFade::IN, 2.5f, 0.0f},
    {"InOverZeroIsInstant", true, AnimationFade::OUT, 1.0f, 0.0f, 0.0f, AnimationFade::FADING_IN, INSTANT_RATE,
     0.0f},
    {"InOverEpsilonIsInstant", true, AnimationFade::OUT, 1.0f, 1.1920929e-7f, 0.0f, AnimationFade::FADING_IN,
     INSTANT_RATE, 1.1920929e-7f},
    {"InJustOverEpsilonHasItsRate", true, AnimationFade::OUT, 1.0f, 2.5e-7f, 0.0f, AnimationFade::FADING_IN,
     1.0f / 2.5e-7f, 2.5e-7f},
    {"OutHalfwayThroughAFadeInRestartsFromThere", false, AnimationFade::FADING_IN, 0.5f, 0.4f, 0.5f,
     AnimationFade::FADING_OUT, 2.5f, 0.2f},
    {"OutFromFullyIn", false, AnimationFade::IN, 1.0f, 0.4f, 0.0f, AnimationFade::FADING_OUT, 2.5f, 0.4f},
    {"OutWhileFadingOutKeepsItsProgress", false, AnimationFade::FADING_OUT, 0.25f, 0.4f, 0.25f,
     AnimationFade::FADING_OUT, 2.5f, 0.3f},
    {"OutWhenFullyOutStaysOut", false, AnimationFade::OUT, 1.0f, 0.4f, 1.0f, AnimationFade::OUT, 2.5f, 0.0f},
    {"OutOverZeroIsInstant", false, AnimationFade::IN, 1.0f, 0.0f, 0.0f, AnimationFade::FADING_OUT, INSTANT_RATE,
     0.0f},
};

class FadeTest : public testing::TestWithParam<FadeCase>
{
};

TEST_P(FadeTest, StartsTheFadeAndReportsItsTime)
{
    const FadeCase& c = GetParam();
    AnimationFade control;
    control.status = c.status;
    control.progress = c.progress;
    // Both functions change the control in place and return the time left, so one call supplies
    // everything checked below.
    const float time = c.fadeIn ? StartAnimFadeIn(control, c.duration) : StartAnimFadeOut(control, c.duration);
    EXPECT_FLOAT_EQ(time, c.expectedTime);
    EXPECT_FLOAT_EQ(control.progress, c.expectedProgress);
    EXPECT_EQ(control.status, c.expectedStatus);
    EXPECT_FLOAT_EQ(control.rate, c.expectedRate);
}

// The case name becomes part of the GoogleTest name, so it must be unique and hold no spaces or
// dashes.
INSTANTIATE_TEST_SUITE_P(CActorUnitAnim, FadeTest, testing::ValuesIn(FADE_CASES),
                         [](const auto& info) { return info.param.name; });

// A state that counts its calls; with leavable false it stands for a state that must not be cut short.
class CountingAnimState final : public CStateUnitAnim
{
public:
    // The counters belong to the fixture and are held by reference, so a count can still be read
    // once the machine has dropped the state.
    CountingAnimState(CActorUnitAnim& owner, bool leavable, int& steps, int& updates)
        : CStateUnitAnim(owner), m_leavable(leavable), m_steps(steps), m_updates(updates)
    {
    }
    bool Step(const Common::Dt&) override
    {
        ++m_steps;
        return true;
    }
    bool Update(const Common::Dt&) override
    {
        ++m_updates;
        return true;
    }
    bool CanLeave() const override { return m_leavable; }

private:
    bool m_leavable;
    int& m_steps;
    int& m_updates;
};

class CActorUnitAnimTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_fixture.Build();
        m_unit = m_fixture.AddUnit(0, MakeTestUnitRecord("Animated"), {0.0f, 0.0f, 0.0f});
        ASSERT_NE(m_unit, nullptr);
        m_anim = m_unit->GetAnimComponent();
        ASSERT_NE(m_anim, nullptr);
    }

    // The state is handed over as a raw pointer and not deleted here. A failed ASSERT_TRUE leaves
    // just this helper, not the calling test.
    void EnterCounting(bool leavable)
    {
        auto* state = new CountingAnimState(*m_anim, leavable, m_steps, m_updates);
        ASSERT_TRUE(m_anim->ChangeState(state));
    }

    UnitBattleFixture m_fixture;
    CActorUnit* m_unit = nullptr;
    CActorUnitAnim* m_anim = nullptr;
    int m_steps = 0;
    int m_updates = 0;
};

TEST_F(CActorUnitAnimTest, ARequestWhileTheStateCannotBeLeftIsHeldAndReplacedByTheNextOne)
{
    EnterCounting(false);
    CState* stuck = m_anim->GetCurrentState();

    // CanLeave is false, so the request can do no more than wait in the pending slot.
    m_anim->RequestIdle();
    EXPECT_EQ(m_anim->GetCurrentState(), stuck);
    CStateUnitAnim* first = m_anim->GetPendingState();
    ASSERT_NE(first, nullptr);
    EXPECT_NE(dynamic_cast<CStateUnitAnimIdle*>(first), nullptr);

    m_anim->RequestIdle();
    EXPECT_EQ(m_anim->GetCurrentState(), stuck);
    EXPECT_NE(m_anim->GetPendingState(), nullptr);
    EXPECT_NE(m_anim->GetPendingState(), first);  // both were alive at once, so a new object

    // A direct change leaves the stuck state; nothing applies the held one.
    m_anim->SetIdle();
    EXPECT_TRUE(m_anim->IsIdle());
    EXPECT_NE(m_anim->GetPendingState(), nullptr);

    // A request that changes at once drops the held one.
    m_anim->RequestIdle();
    EXPECT_TRUE(m_anim->IsIdle());
    EXPECT_EQ(m_anim->GetPendingState(), nullptr);
}

TEST_F(CActorUnitAnimTest, ARequestLeavesALeavableStateAtOnce)
{
    EnterCounting(true);
    m_anim->RequestIdle();
    EXPECT_TRUE(m_anim->IsIdle());
    EXPECT_EQ(m_anim->GetPendingState(), nullptr);
}

TEST_F(CActorUnitAnimTest, ClearDropsThePendingStateAndAnEmptyMachineTakesARequestAtOnce)
{
    EnterCounting(false);
    m_anim->RequestIdle();
    ASSERT_NE(m_anim->GetPendingState(), nullptr);

    m_anim->Clear();
    EXPECT_EQ(m_anim->GetCurrentState(), nullptr);
    EXPECT_EQ(m_anim->GetPendingState(), nullptr);
    // Being idle takes a current state of that kind, so a machine with no state does not count as
    // idle.
    EXPECT_FALSE(m_anim->IsIdle());

    // No state is there to refuse, so the request does not wait in the pending slot.
    m_anim->RequestIdle();
    EXPECT_TRUE(m_anim->IsIdle());
    EXPECT_EQ(m_anim->GetPendingState(), nullptr);
}

TEST_F(CActorUnitAnimTest, TheStepRunsTheStateAndAdvancesTheClockWhichIdleResets)
{
    ASSERT_TRUE(m_anim->IsIdle());
    m_anim->Step(STEP);
    m_anim->Step(STEP);
    EXPECT_FLOAT_EQ(m_anim->GetClock(), 0.1f);

    EnterCounting(true);
    m_anim->Step(Common::Dt(25));
    EXPECT_EQ(m_steps, 1);
    // Entering the counting state kept the earlier time: 0.1 + 0.025 = 0.125. The reset below
    // comes from going idle, not from changing state as such.
    EXPECT_FLOAT_EQ(m_anim->GetClock(), 0.125f);

    m_anim->SetIdle();
    EXPECT_FLOAT_EQ(m_anim->GetClock(), 0.0f);
}

TEST_F(CActorUnitAnimTest, AFrozenComponentKeepsSteppingButSkipsTheFrameUpdate)
{
    EnterCounting(true);
    m_anim->Update(STEP);
    EXPECT_EQ(m_updates, 1);

    m_anim->Freeze();
    EXPECT_TRUE(m_anim->IsFrozen());
    m_anim->Update(STEP);
    EXPECT_EQ(m_updates, 1);
    m_anim->Step(STEP);
    EXPECT_EQ(m_steps, 1);
    // One Step of 50 ms so far; the two Updates before it added nothing to the clock.
    EXPECT_FLOAT_EQ(m_anim->GetClock(), 0.05f);

    m_anim->Unfreeze();
    EXPECT_FALSE(m_anim->IsFrozen());
    m_anim->Update(STEP);
    EXPECT_EQ(m_updates, 2);
}

TEST_F(CActorUnitAnimTest, EitherPauseOfTheBattleSkipsTheFrameUpdate)
{
    EnterCounting(true);
    CActorBattle& battle = m_fixture.Battle();
    // Each pause is lifted before the next is set, so each is shown to stop Update without help
    // from the other.
    for (const bool system : {false, true})
    {
        SCOPED_TRACE(system ? "system pause" : "user pause");
        const int before = m_updates;
        battle.SetPause(true, system);
        ASSERT_TRUE(battle.IsPaused());
        m_anim->Update(STEP);
        EXPECT_EQ(m_updates, before);
        battle.SetPause(false, system);
        ASSERT_FALSE(battle.IsPaused());
        // Counting again after the pause shows that the state was still in place and that the
        // pause alone held it back.
        m_anim->Update(STEP);
        EXPECT_EQ(m_updates, before + 1);
    }
}
}
