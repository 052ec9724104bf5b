/*
 * Checks how a skill order runs through approach, preparation, cast and launch, and how it is
 * interrupted, refused or followed by an attack. A typical test enters animation lengths in the
 * timing table, adjusts a fresh skill record, gives the order and advances the battle in 50 ms
 * steps. It then reads the phase, life, cooldown, queue, failure codes or log lines. Lengths and
 * record fields are set before the order, because the order enters the skill state at once,
 * without waiting for a step. Cases that differ only in numbers share one parameterised body and a
 * table.
 */
#include "SkillStateFixture.h"

#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Battle/Unit/CStateUnitFightStates.h"
#include "Combat/CActorAnimSequence.h"
#include "Combat/CStateUnitAnimSkill.h"
#include "Combat/Effects/CActorEffect.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Combat/UnitAnimStates.h"
#include "Events/BattleFlowEvents.h"
#include "Support/OrderJournal.h"

#include <algorithm>

using namespace SkillTest;

namespace
{
using CStateUnitUseSkillTest = SkillStateTest;

// The animations of a skill, the step its launch falls on, and its phase right after.
struct TimingCase
{
    std::string name;
    const char* preparation;  // "" for none
    // When above 0 it replaces the length of the preparation animation: 0.25 s takes 5 steps, so
    // the launch falls on step 6 and not on step 11.
    float preparationTime;
    const char* cast;
    // The tag's moment is divided by this count, which is why 0 has to be treated as having no
    // tag.
    std::int32_t castFrames;
    std::int32_t castTag;  // -1: none
    // For PreparationThenCastTag, the preparation of 0.5 s takes 10 steps and ends at step 11; the
    // tag falls at 1.0 x 5 / 20 = 0.25 s, 5 steps later, which gives 16.
    int launchStep;
};
// Steps are 50 ms and the first one only starts the preparation, so an animation of t seconds that starts there
// ends at step 1 + t / 0.05. A cast tag falls at length x tag / frames; a frame count of 0 means no tag.
const TimingCase TIMING_CASES[] = {
    {"NoAnimationLaunchesAtThePreparationStart", "", 0.0f, "", 0, -1, 1},
    {"AWaitWithoutAnimationOnlyDelaysAnimationsThatFollow", "", 0.5f, "", 0, -1, 1},
    {"ASequenceEndingOnItsPreparationLaunchesThen", "prep_a", 0.0f, "", 0, -1, 11},
    {"APreparationTimeOverridesTheAnimationLength", "prep_a", 0.25f, "", 0, -1, 6},
    {"TheCastTagSetsTheMoment", "", 0.0f, "cast_a", 20, 10, 11},
    {"WithoutTagTheCastEndsTheMoment", "", 0.0f, "cast_a", 20, -1, 21},
    {"AFrameCountOfZeroIsNoTag", "", 0.0f, "cast_a", 0, 10, 21},
    {"PreparationThenCastTag", "prep_a", 0.0f, "cast_a", 20, 5, 16},
};
class SkillTiming : public SkillStateTest, public testing::WithParamInterface<TimingCase> {};

TEST_P(SkillTiming, LaunchesOnceAtTheAnimationsCastMoment)
{
    const TimingCase& c = GetParam();
    Time("prep_a", 0.5f);
    Time("cast_a", 1.0f, c.castFrames, c.castTag);
    DataSheet_Skill& skill = NewSkill("Skill_Timed");
    skill.m_preparationTime = c.preparationTime;
    // Both animations are in the timing table for every row; a row with an empty name leaves the
    // record's field unset, and that is what makes the skill have no such animation.
    if (c.preparation[0] != '\0')
        skill.m_preparationAnim = Text(c.preparation);
    if (c.cast[0] != '\0')
        skill.m_launchAnim = Text(c.cast);
    skill.m_lifeCost = 10;  // life does not regenerate during a fight: the payment shows the launch
    skill.m_cooldown = 2.0f;
    OrderOnUnit(*m_caster, skill, m_enemy);
    ASSERT_NE(UseOf(*m_caster), nullptr);
    // Read before the first step, so that a launch in step 1 is noticed too.
    const float life = m_caster->GetLife();
    // The latest launch in the table is at step 21, so the limit of 40 is reached only when the
    // skill fails to launch.
    const int launched = StepUntil([&] { return m_caster->GetLife() != life; }, 40);
    EXPECT_EQ(launched, c.launchStep);
    EXPECT_FLOAT_EQ(m_caster->GetLife(), life - 10.0f);
    EXPECT_FLOAT_EQ(m_caster->GetSkill(0)->GetCooldownTotal(), 2000.0f);  // from the launch
    // With the tag at step 11 the cast animation still has 10 steps to play; 30 steps go past its
    // end, where a second launch would take another 10 life.
    Step(30);
    EXPECT_FLOAT_EQ(m_caster->GetLife(), life - 10.0f);  // once
}
// The row's name becomes part of the test's name, so names have to be unique and made of letters
// and digits, without spaces.
INSTANTIATE_TEST_SUITE_P(CStateUnitUseSkill, SkillTiming, testing::ValuesIn(TIMING_CASES),
                         [](const auto& info) { return info.param.name; });

TEST_F(CStateUnitUseSkillTest, TheSkillAnimationStateTakesItsKeysAndLengthsFromTheTimingTable)
{
    Time("prep_a", 0.5f);
    Time("cast_a", 1.2f, 24, 6);
    DataSheet_Skill& skill = NewSkill("Skill_Keys");
    skill.m_preparationAnim = Text("prep_a");
    skill.m_launchAnim = Text("cast_a");
    skill.m_maintainAnim = Text("hold_missing");  // not in the table: length 0, the maintain duration stands
    skill.m_skillMaintainDuration = 2.0f;
    OrderOnUnit(*m_caster, skill, m_enemy);
    Step();
    const auto* anim = dynamic_cast<CStateUnitAnimSkill*>(m_caster->GetAnimComponent()->GetCurrentState());
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->GetPreparationKey(), static_cast<std::int32_t>(Key("prep_a")));
    EXPECT_EQ(anim->GetCastKey(), static_cast<std::int32_t>(Key("cast_a")));
    // The key comes from the name alone, so it is set even though the timing table has no entry
    // for it.
    EXPECT_EQ(anim->GetMaintainKey(), static_cast<std::int32_t>(Key("hold_missing")));
    EXPECT_FLOAT_EQ(anim->GetPreparationLength(), 0.5f);
    EXPECT_FLOAT_EQ(anim->GetCastLength(), 1.2f);
    // The tag at frame 6 of 24 in a cast of 1.2 s gives 1.2 x 6 / 24 = 0.3 s.
    EXPECT_FLOAT_EQ(anim->GetCastMoment(), 0.3f);
    EXPECT_FLOAT_EQ(anim->GetMaintainLength(), 2.0f);
    ASSERT_NE(anim->GetSequence(), nullptr);
    // Preparation, cast and maintain each take an entry, the maintain one too although its
    // animation has no length of its own.
    EXPECT_EQ(anim->GetSequence()->GetEntryCount(), 3u);
    // Another sequence replaces it: the state no longer names one, though the old one may still be fading.
    RequestAnimMove(*m_caster->GetAnimComponent());
    m_caster->GetAnimComponent()->PlaySequence(new CActorAnimSequence(*m_caster));
    EXPECT_EQ(anim->GetSequence(), nullptr);
}

TEST_F(CStateUnitUseSkillTest, ANamedWeaponSkillAnimationPlaysTheCurrentSlotsSkillKey)
{
    DataSheet_Skill& skill = NewSkill("Skill_WeaponAnim");
    // This name is a marker and not an animation: the cast takes its key from the weapon slot in
    // use when the skill starts.
    skill.m_launchAnim = Text(CStateUnitAnimSkill::WEAPON_SKILL_ANIM);
    // The text "None" counts as no animation, the same as a field left unset.
    skill.m_preparationAnim = Text("None");
    OrderOnUnit(*m_caster, skill, m_enemy);
    Step();
    const auto* anim = dynamic_cast<CStateUnitAnimSkill*>(m_caster->GetAnimComponent()->GetCurrentState());
    ASSERT_NE(anim, nullptr);
    const auto slotKey = static_cast<std::int32_t>(m_caster->GetCurrentWeaponSlot()->GetSkillKey());
    // Without this check, a slot lacking a skill key would let the last comparison pass with
    // NO_KEY on both sides.
    ASSERT_NE(slotKey, CStateUnitAnimSkill::NO_KEY);
    EXPECT_EQ(anim->GetPreparationKey(), CStateUnitAnimSkill::NO_KEY);
    EXPECT_EQ(anim->GetCastKey(), slotKey);
}

// Interrupted by a stun while the preparation animation plays.
struct InterruptCase
{
    std::string name;
    float preparationTime;
    int steps;  // a skill without preparation time is in that phase for one step only
    CStateUnitUseSkill::Phase phase;
    // Whether the interruption is logged. In the table this and the failure code exclude each
    // other: a skill with a preparation time logs the interruption, one without reports the
    // failure.
    bool interruptionEvent;
    bool failure29;
};
const InterruptCase INTERRUPT_CASES[] = {
    {"WithoutPreparationTimeTheSkillBreaks", 0.0f, 1, CStateUnitUseSkill::PHASE_BROKEN, false, true},
    {"WithAPreparationTimeItIsInterrupted", 0.8f, 3, CStateUnitUseSkill::PHASE_INTERRUPTED, true, false},
};
class SkillInterrupt : public SkillStateTest, public testing::WithParamInterface<InterruptCase> {};

TEST_P(SkillInterrupt, AStunDuringThePreparationEndsTheCast)
{
    const InterruptCase& c = GetParam();
    // The animation lasts 20 steps, so it is still playing when the stun comes after 1 or 3 steps.
    Time("prep_a", 1.0f);
    DataSheet_Skill& skill = NewSkill("Skill_Interrupted");
    skill.m_preparationTime = c.preparationTime;
    skill.m_preparationAnim = Text("prep_a");
    skill.m_cooldown = 4.0f;
    OrderOnUnit(*m_caster, skill, m_enemy);
    OrderJournal journal;
    Step(c.steps);
    CStateUnitUseSkill* use = UseOf(*m_caster);
    ASSERT_NE(use, nullptr);
    ASSERT_EQ(use->GetPhase(), CStateUnitUseSkill::PHASE_PREPARE);
    EXPECT_TRUE(m_caster->Interrupt(INTERRUPT_STUN));
    // Checked before the next step, while the state is still the unit's current one; two steps
    // later the unit has left it and the phase could no longer be read.
    EXPECT_EQ(use->GetPhase(), c.phase);
    EXPECT_EQ(Lines({"SkillInterruption"}).size(), c.interruptionEvent ? 1u : 0u);
    EXPECT_FALSE(use->IsLaunched());
    m_caster->GetQueue()->Release();  // the stun ends
    Step(2);
    EXPECT_EQ(UseOf(*m_caster), nullptr);  // the cancelled order has taken the unit back to idle
    const std::vector<std::int32_t> codes = journal.FailureCodes();
    // Other codes may be in the journal as well; what counts is whether 29 is among them.
    const bool told = std::find(codes.begin(), codes.end(), 29) != codes.end();
    EXPECT_EQ(told, c.failure29);
    if (c.failure29)
    {
        EXPECT_TRUE(m_caster->GetSkill(0)->IsReady());  // a broken skill has no cooldown
    }
    else
    {
        // The record's 4 s are 4000 ms, so the unit has to wait 6000 ms although the skill was
        // never launched.
        EXPECT_FLOAT_EQ(m_caster->GetSkill(0)->GetCooldownTotal(), 4000.0f * 1.5f);  // the interruption penalty
    }
}
INSTANTIATE_TEST_SUITE_P(CStateUnitUseSkill, SkillInterrupt, testing::ValuesIn(INTERRUPT_CASES),
                         [](const auto& info) { return info.param.name; });

TEST_F(CStateUnitUseSkillTest, StopSkillCastLeavesTheApproachAndWaitPhasesAlone)
{
    DataSheet_Skill& skill = NewSkill("Skill_Far");
    // The caster stands at about -40, so this enemy is 15 away and the skill begins with an
    // approach instead of a preparation.
    OrderOnUnit(*m_caster, skill, Add(1, "Unit_Far", Ground(-25.0f, -6.0f)));
    CStateUnitUseSkill* use = UseOf(*m_caster);
    ASSERT_NE(use, nullptr);
    ASSERT_EQ(use->GetPhase(), CStateUnitUseSkill::PHASE_APPROACH);
    EXPECT_EQ(m_caster->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_FOLLOW);  // out of reach: it walks
    // There is no cast to stop yet: the call must leave the unit walking to its target with the
    // order intact.
    m_caster->StopSkillCast();
    EXPECT_EQ(use->GetPhase(), CStateUnitUseSkill::PHASE_APPROACH);
}

TEST_F(CStateUnitUseSkillTest, ACostAboveTheLifeLeftLeavesOneLife)
{
    Time("prep_a", 0.5f);
    DataSheet_Skill& skill = NewSkill("Skill_Blood");
    skill.m_preparationAnim = Text("prep_a");  // no preparation time: no second use check before the launch
    skill.m_lifeCost = 60;
    OrderOnUnit(*m_caster, skill, m_enemy);
    Step(2);
    ASSERT_FALSE(UseOf(*m_caster)->IsLaunched());
    // Lowered after the order was accepted, so the cost of 60 meets a life of 40 at the launch.
    // The result would be -20 but is held at 1: paying for a skill must not kill the caster.
    m_caster->SetLife(40.0f);
    // The preparation ends at step 11, 9 steps from here. The null test comes first because the
    // state may already be gone when the condition is evaluated.
    StepUntil([&] { return UseOf(*m_caster) == nullptr || UseOf(*m_caster)->IsLaunched(); }, 20);
    EXPECT_FLOAT_EQ(m_caster->GetLife(), 1.0f);
}

// Where the caster's invisibility comes from when it launches a skill on an ally (no follow-up fight, which would
// end it for its own reason).
struct InvisibilityCase
{
    std::string name;
    // Used as an index into the sources array of the test, so the two orders have to match.
    int source;  // 0 the skill launched, 1 another skill, 2 no skill
    bool kept;
};
const InvisibilityCase INVISIBILITY_CASES[] = {
    {"FromTheLaunchedSkillItStays", 0, true},
    {"FromAnotherSkillItEnds", 1, false},
    {"FromNoSkillItEnds", 2, false},
};
class SkillInvisibility : public SkillStateTest, public testing::WithParamInterface<InvisibilityCase> {};

TEST_P(SkillInvisibility, ALaunchKeepsTheCastersInvisibilityOnlyWhenThatSkillMadeIt)
{
    const InvisibilityCase& c = GetParam();
    DataSheet_Skill& skill = NewSkill("Skill_Veil");
    // A fresh record serves on enemies as it is; an ally has to be allowed explicitly.
    skill.m_canTargetAlly = true;
    DataSheet_Skill& other = NewSkill("Skill_Shade");
    const DataSheet_Skill* sources[] = {&skill, &other, nullptr};
    const DataSheet_Effect* invisibility = m_records.Effect("Eff_Veil", CActorEffect::TYPE_INVISIBILITY, 1.0f, 60.0f);
    ASSERT_TRUE(m_caster->GetEffectManager()->CreateEffect(invisibility, nullptr, m_caster, sources[c.source], 1,
                                                           false, false, false, false));
    // The effect needs a step before the unit counts as invisible.
    Step();
    ASSERT_TRUE(m_caster->IsInvisible());
    OrderOnUnit(*m_caster, skill, m_ally);
    // Waits for the launch itself, since an invisibility that is to end does so from that moment
    // and not from the order.
    StepUntil([&] { return UseOf(*m_caster) != nullptr && UseOf(*m_caster)->IsLaunched(); }, 20);
    ASSERT_NE(UseOf(*m_caster), nullptr);
    // An ended invisibility runs out at the effect manager's next step.
    Step(2);
    EXPECT_EQ(m_caster->IsInvisible(), c.kept);
    // The unit's flag and its effect list are checked separately, so that neither can change
    // without the other.
    EXPECT_EQ(m_caster->GetEffectManager()->FindEffectOfType(CActorEffect::TYPE_INVISIBILITY) != nullptr, c.kept);
}
INSTANTIATE_TEST_SUITE_P(CStateUnitUseSkill, SkillInvisibility, testing::ValuesIn(INVISIBILITY_CASES),
                         [](const auto& info) { return info.param.name; });

// The kind of target and whether the unit goes on to attack by itself once the skill is done.
struct FollowUpCase
{
    std::string name;
    int target;  // 0 the enemy, 1 the ally, 2 the ground
    bool attacks;
};
const FollowUpCase FOLLOW_UP_CASES[] = {
    {"OnALivingEnemyTheUnitAttacksIt", 0, true},
    {"OnAnAllyItDoesNot", 1, false},
    {"OnTheGroundItDoesNot", 2, false},
};
class SkillFollowUp : public SkillStateTest, public testing::WithParamInterface<FollowUpCase> {};

TEST_P(SkillFollowUp, AfterTheSkillANonScriptedUnitWithNothingQueued)
{
    const FollowUpCase& c = GetParam();
    DataSheet_Skill& skill = NewSkill("Skill_Touch");
    skill.m_canTargetAlly = true;
    if (c.target == 2)
    {
        // A skill of usage 3 is ordered at a point and has no target unit, so there is nobody to
        // attack afterwards.
        skill.m_usage = 3;
        OrderOnGround(*m_caster, skill, Ground(-38.0f, -6.0f));
    }
    else
        OrderOnUnit(*m_caster, skill, c.target == 0 ? m_enemy : m_ally);
    // Without animations the skill launches in the first step, and the follow-up order has to be
    // in place at the end of that same step.
    Step();
    const GPCommand* current = m_caster->GetQueue()->GetCurrentCommand();
    // The test itself gives no attack order, so one found here comes from the unit.
    const bool attacks = current != nullptr && current->GetType() == GPCommandType::Attack;
    EXPECT_EQ(attacks, c.attacks);
    EXPECT_EQ(m_caster->GetBasicComponent()->IsCurrentKind(CStateUnitAttackHandToHand::KIND), c.attacks);
}
INSTANTIATE_TEST_SUITE_P(CStateUnitUseSkill, SkillFollowUp, testing::ValuesIn(FOLLOW_UP_CASES),
                         [](const auto& info) { return info.param.name; });

TEST_F(CStateUnitUseSkillTest, AHandToHandSkillSwitchesAUnitHoldingItsDistanceSlotBeforeItMoves)
{
    m_caster->ChangeWeaponSlot(false);
    ASSERT_EQ(m_caster->GetCurrentWeaponSlot()->GetMode(), CActorWeaponSlot::DISTANCE);
    DataSheet_Skill& skill = NewSkill("Skill_Bash");
    skill.m_linkedToHandSlot = true;
    skill.m_isMagic = false;
    OrderOnUnit(*m_caster, skill, Add(1, "Unit_Far", Ground(-25.0f, -6.0f)));
    // No step has been taken since the order: the slot changes as the order starts, before the
    // unit has covered any of the distance.
    EXPECT_EQ(m_caster->GetCurrentWeaponSlot()->GetMode(), CActorWeaponSlot::HAND_TO_HAND);
    EXPECT_EQ(m_caster->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_FOLLOW);
}

struct ImmediateCase
{
    std::string name;
    int steps;  // after the order
    CStateUnitUseSkill::Phase phase;
    bool replaced;
};
// The preparation of 0.5 s ends at step 11 and the cast's tag falls at 1.0 x 15 / 20 = 0.75 s, 15
// steps later. Step 2 is therefore in the preparation, and step 12 in the cast with the launch
// still ahead.
const ImmediateCase IMMEDIATE_CASES[] = {
    {"DuringThePreparationItWaits", 2, CStateUnitUseSkill::PHASE_PREPARE, false},
    {"DuringTheCastItWaits", 12, CStateUnitUseSkill::PHASE_CAST, false},
};
class SkillImmediateOrder : public SkillStateTest, public testing::WithParamInterface<ImmediateCase> {};

TEST_P(SkillImmediateOrder, AnImmediateMoveBecomesTheOnlyQueuedOrder)
{
    const ImmediateCase& c = GetParam();
    Time("prep_a", 0.5f);
    Time("cast_a", 1.0f, 20, 15);
    DataSheet_Skill& skill = NewSkill("Skill_Long");
    skill.m_preparationTime = 0.5f;
    skill.m_preparationAnim = Text("prep_a");
    skill.m_launchAnim = Text("cast_a");
    OrderOnUnit(*m_caster, skill, m_enemy);
    Step(c.steps);
    ASSERT_NE(UseOf(*m_caster), nullptr);
    ASSERT_EQ(UseOf(*m_caster)->GetPhase(), c.phase);
    CActorQueuedList& queue = *m_caster->GetQueue();
    const GPCommand* skillOrder = queue.GetCurrentCommand();
    // Two moves are given in a row, to show that immediate orders do not pile up behind the skill:
    // one of them is left waiting.
    queue.AddCommand(std::make_unique<CmdMoveTo>(Math::FixedVector3::FromLocal(Ground(-45.0f, -6.0f)), m_caster,
                                                 false, false));
    queue.AddCommand(std::make_unique<CmdMoveTo>(Math::FixedVector3::FromLocal(Ground(-46.0f, -6.0f)), m_caster,
                                                 false, false));
    EXPECT_EQ(queue.GetCurrentCommand(), skillOrder);
    ASSERT_EQ(queue.NumQueued(), 1u);
    EXPECT_EQ(queue.GetQueued(0)->GetType(), GPCommandType::MoveTo);
    // The skill must not notice the new orders: its phase is the one it had before they came.
    EXPECT_EQ(UseOf(*m_caster)->GetPhase(), c.phase);
}
INSTANTIATE_TEST_SUITE_P(CStateUnitUseSkill, SkillImmediateOrder, testing::ValuesIn(IMMEDIATE_CASES),
                         [](const auto& info) { return info.param.name; });

// The two phases count in opposite directions: the preparation shows the time left, the cast the
// time since its start. Both readings here are 150, but for different reasons.
TEST_F(CStateUnitUseSkillTest, TheOrderDisplayShowsTheCastsProgress)
{
    Time("cast_a", 1.0f, 20, 10);
    DataSheet_Skill& skill = NewSkill("Skill_Shown");
    skill.m_preparationTime = 0.2f;
    skill.m_launchAnim = Text("cast_a");
    OrderOnUnit(*m_caster, skill, m_enemy);
    float done = -1.0f;
    float total = -1.0f;
    Step(2);  // preparing: 150 ms of 200 left
    m_caster->GetQueue()->GetActionTimers(done, total);
    // The first step only starts the preparation and the second takes 50 ms off it: 200 - 50 =
    // 150.
    EXPECT_FLOAT_EQ(done, 150.0f);
    EXPECT_FLOAT_EQ(total, 200.0f);
    Step(6);  // the cast since 3 steps, its moment 500 ms after its start
    // The preparation of 0.2 s takes 4 steps, so the cast starts at step 5; at step 8 it has run
    // for 3 x 50 = 150 ms.
    ASSERT_EQ(UseOf(*m_caster)->GetPhase(), CStateUnitUseSkill::PHASE_CAST);
    m_caster->GetQueue()->GetActionTimers(done, total);
    // The total is the cast's moment and not its full length: 1.0 s x 10 / 20 = 500 ms.
    EXPECT_FLOAT_EQ(total, 500.0f);
    EXPECT_FLOAT_EQ(done, 150.0f);
}

TEST_F(CStateUnitUseSkillTest, APreparingLineNamesTheTargetOrTheGround)
{
    DataSheet_Skill& onUnit = NewSkill("Skill_Line");
    Time("prep_a", 2.0f);
    onUnit.m_preparationAnim = Text("prep_a");
    OrderOnUnit(*m_caster, onUnit, m_enemy);
    DataSheet_Skill& onGround = NewSkill("Skill_Ground");
    onGround.m_usage = 3;
    // The ally casts this one, so that both preparations start at once and neither order waits
    // behind the other.
    OrderOnGround(*m_ally, onGround, Ground(-38.0f, -4.0f));
    // The lines are written as the orders start, so no step is needed. A point on the ground
    // appears under the name Ground with warband -1.
    EXPECT_EQ(Lines({"Use Skill"}),
              (std::vector<std::string>{
                  "Use Skill: (Unit Unit_Caster 0 prepares skill Skill_Line and target Unit_Enemy 1)",
                  "Use Skill: (Unit Unit_Ally 0 prepares skill Skill_Ground and target Ground -1)"}));
}

TEST_F(CStateUnitUseSkillTest, AnInterruptionLineNamesTheCaster)
{
    Time("prep_a", 1.0f);
    DataSheet_Skill& skill = NewSkill("Skill_Cut");
    // This makes the fear an interruption, which is logged; without a preparation time the skill
    // would break and write no such line.
    skill.m_preparationTime = 0.5f;
    skill.m_preparationAnim = Text("prep_a");
    OrderOnUnit(*m_caster, skill, m_enemy);
    Step(2);
    m_caster->Interrupt(INTERRUPT_FEAR);
    EXPECT_EQ(Lines({"SkillInterruption"}),
              (std::vector<std::string>{"SkillInterruption:  Unit Unit_Caster 0 skill launch Interrupted"}));
}

TEST_F(CStateUnitUseSkillTest, ADeletedTargetEndsTheSkillAsALostOne)
{
    Time("prep_a", 1.0f);
    DataSheet_Skill& skill = NewSkill("Skill_Lost");
    skill.m_preparationAnim = Text("prep_a");
    OrderOnUnit(*m_caster, skill, m_enemy);
    Step(2);
    // Makes the caster drop its reference to the enemy, as happens when a unit is deleted; the
    // skill has to notice by itself in the following steps that its target is gone.
    m_caster->ForgetUnit(m_enemy);
    Step(3);
    EXPECT_EQ(UseOf(*m_caster), nullptr);
    // The cooldown starts with a launch or an interruption, and a lost target is neither.
    EXPECT_TRUE(m_caster->GetSkill(0)->IsReady());
    EXPECT_FLOAT_EQ(m_caster->GetLife(), m_caster->GetMaxLife());  // never launched
}
}

namespace
{
// A skill for out of fights, ordered with a preparation time: its own order must not be what refuses it.
struct OutOfFightCase
{
    std::string name;
    // Whether another unit of the caster's warband has a target, while the caster and its ally
    // stay out of the fight.
    bool fightElsewhere;
    bool launches;
};
const OutOfFightCase OUT_OF_FIGHT_CASES[] = {
    {"WithBothWarbandsCalmItLaunches", false, true},
    {"WithAFightElsewhereItIsRefusedWith33", true, false},
};
class SkillOutOfFight : public SkillTest::SkillStateTest, public testing::WithParamInterface<OutOfFightCase> {};

TEST_P(SkillOutOfFight, AnOrderedSkillNotForFightsChecksTheOtherUnitsOnlyAfterItsPreparation)
{
    const OutOfFightCase& c = GetParam();
    OrderJournal journal;
    DataSheet_Skill& skill = NewSkill("Skill_Calm");
    skill.m_canTargetEnemy = false;
    skill.m_canTargetAlly = true;
    skill.m_canBeUseOnFight = false;
    // A preparation time brings a second use check at its end, and that is where the other units
    // are looked at.
    skill.m_preparationTime = 0.2f;
    Time("cast_a", 1.0f, 20, 10);
    skill.m_launchAnim = Text("cast_a");  // without an animation the skill launches at once
    // Moved about 20 away from the caster, so that no fight starts near it and the case alone
    // decides whether the warband is calm.
    m_enemy->SetPosition(Ground(-20.0f, -6.0f), true);
    CActorUnit* far = Add(0, "Unit_Far", Ground(-18.0f, -6.0f));
    Step(2);
    // Confirms that both warbands start out calm; otherwise a refusal could come from something
    // other than the case.
    ASSERT_TRUE(m_fixture.Battle().IsSaveAllowed());
    // A unit with a target is fighting: its warband is not calm.
    const auto fight = [&] {
        if (c.fightElsewhere)
            far->SetTarget(m_enemy);
    };
    fight();
    OrderOnUnit(*m_caster, skill, m_ally);
    StepUntil([&] {
        // The target is set again each time the condition is evaluated, in case a step has cleared
        // it, so the fight lasts until the check after the preparation.
        fight();
        // Ends the wait for either outcome: a refused skill leaves its state, a successful one
        // launches. The preparation ends at step 5 and the tag follows 0.5 s later at step 15,
        // well within 60.
        return UseOf(*m_caster) == nullptr || UseOf(*m_caster)->IsLaunched();
    }, 60);

    const std::vector<std::string> launches = Lines({"Use Skill"});
    // The state may be gone by now, so the launch is looked for in the log. The same category also
    // holds the preparing line, hence the search for the launch wording.
    const bool launched = std::any_of(launches.begin(), launches.end(), [](const std::string& line)
                                      { return line.find("launches skill Skill_Calm") != std::string::npos; });
    EXPECT_EQ(launched, c.launches);
    const std::vector<std::int32_t> codes = journal.FailureCodes();
    // The refusal has to be told exactly once, and not at all when the skill launches, which would
    // also reveal the skill's own order counting as a fight.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 33), c.launches ? 0 : 1);
}
INSTANTIATE_TEST_SUITE_P(CStateUnitUseSkill, SkillOutOfFight, testing::ValuesIn(OUT_OF_FIGHT_CASES),
                         [](const auto& info) { return info.param.name; });
}
