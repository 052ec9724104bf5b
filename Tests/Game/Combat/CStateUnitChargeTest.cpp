/*
 * Checks a charge skill from its order, through the run, to the strike on arrival, and what may
 * cut it short. The fixture builds the skill record, puts a recording camera and its own data
 * sheets into the shared battle context, and puts the old pointers back afterwards. The tests then
 * order the charge on a distant enemy, step the battle and read the basic state, the order queue,
 * the modifiers and the log lines. The charge state has to be looked up after at least one step,
 * because the order itself is not expected to have entered it yet.
 */
#include "SkillStateFixture.h"

#include "Battle/BattleContext.h"
#include "Battle/ICameraShake.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/AnimationKeys.h"
#include "Combat/CStateUnitCharge.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Combat/UnitAnimStates.h"
#include "Database/LocalizedStringManager.h"
#include "World/CCrowd.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_CameraShakeEffect.h"
#include "Support/OrderJournal.h"
#include "Support/SkillFixtures.h"

#include <algorithm>

using namespace SkillTest;

namespace
{
// Stands in for the camera and records the curve files asked for, so a test can check both which
// shake was played and how often.
class FakeCameraShake final : public ICameraShake
{
public:
    bool Shake(const char* curveFile) override
    {
        // A std::string must not be built from a null pointer, so a null name is kept as an empty
        // entry and still counts as one shake.
        files.emplace_back(curveFile != nullptr ? curveFile : "");
        return true;
    }
    std::vector<std::string> files;
};

// A charge from the caster's distance slot on an enemy 8 away: path range 4 to 12, hand-to-hand linked, 30
// stamina; a stun on the target on arrival. The charge strike lasts 0.3 s on the caster's skin.
class ChargeTest : public SkillStateTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first: the caster and the skill records used below belong to it.
        SkillStateTest::SetUp();
        m_far = Add(1, "Unit_Far", Ground(-32.0f, -6.0f));
        Time("ChargeStrike", 0.3f);
        m_charge = &NewSkill("Skill_Charge");
        m_charge->m_behaviourTarget = CStateUnitUseSkill::BEHAVIOUR_CHARGE;
        m_charge->m_rangeType = 2;
        m_charge->m_rangeMin = 4.0f;
        m_charge->m_rangeMax = 12.0f;
        m_charge->m_linkedToHandSlot = true;
        m_charge->m_isMagic = false;
        m_charge->m_staminaCost = 30;
        // 18 s is 360 steps of 50 ms, more than the tests here run, so a skill that is no longer
        // ready cannot become ready again before it is checked.
        m_charge->m_cooldown = 18.0f;
        // The modifier index 20 is what the arrival test reads on the target to see that the enemy
        // effects were applied.
        SkillRecords::Link(m_charge->m_effectsEnemy, m_records.Modifier("Eff_Dazed", 20));
        // The shake record comes from the demo data.
        ASSERT_TRUE(m_texts.Init("en", TestSupport::BuiltDataRoot()));
        ASSERT_TRUE(m_sheets.Init(&m_texts, TestSupport::BuiltDataRoot()));
        // The context is shared beyond this fixture, so the old pointers are kept before they are
        // overwritten.
        m_previousShake = GetBattleContext().cameraShake;
        m_previousSheets = GetBattleContext().sheets;
        GetBattleContext().cameraShake = &m_camera;
        GetBattleContext().sheets = &m_sheets;
    }
    void TearDown() override
    {
        // The context still points at members of this fixture. It is restored before they are
        // destroyed, or later users would follow dangling pointers.
        GetBattleContext().cameraShake = m_previousShake;
        GetBattleContext().sheets = m_previousSheets;
        SkillStateTest::TearDown();
    }
    CStateUnitCharge* ChargeOf(const CActorUnit& unit) const
    {
        // Gives null when the basic component is in another state, so the tests use it both to see
        // that the charge has begun and to wait for its end.
        return dynamic_cast<CStateUnitCharge*>(unit.GetBasicComponent()->GetCurrentState());
    }

    // Declared before the sheets, which receive its address in Init: members are destroyed in
    // reverse order, so the texts outlive them.
    LocalizedStringManager m_texts;
    CDataSheetManager m_sheets;
    DataSheet_Skill* m_charge = nullptr;
    CActorUnit* m_far = nullptr;
    FakeCameraShake m_camera;
    ICameraShake* m_previousShake = nullptr;
    CDataSheetManager* m_previousSheets = nullptr;
};

TEST_F(ChargeTest, FromTheDistanceSlotTheChargeRunsStrikesAndEndsHoldingTheHandToHandSlot)
{
    m_caster->ChangeWeaponSlot(false);
    // Read before the order, since the cost is taken when the charge starts and not when it
    // strikes.
    const float stamina = m_caster->GetStamina();
    OrderOnUnit(*m_caster, *m_charge, m_far);
    Step();
    CStateUnitCharge* charge = ChargeOf(*m_caster);
    ASSERT_NE(charge, nullptr);
    EXPECT_TRUE(m_caster->GetBasicComponent()->IsCharging());
    EXPECT_FALSE(m_caster->GetSkill(0)->IsReady());  // the cooldown runs from the start
    EXPECT_NEAR(m_caster->GetStamina(), stamina - 30.0f, 0.5f);
    EXPECT_FALSE(m_caster->CanBeStopped());
    // The test stops at the arrival phase, while the strike is still to play, so the shake and the
    // log line are checked at that moment and not at the end of the charge.
    const int arrived = StepUntil([&] { return charge->GetChargePhase() == CStateUnitCharge::PHASE_ARRIVED; }, 100);
    ASSERT_LE(arrived, 100);
    EXPECT_LT(CActorUnit::GetEdgeDistance(*m_caster, *m_far), 1.5f);
    EXPECT_EQ(m_camera.files, (std::vector<std::string>{"Data/Camera/Shake_BigHit.xml"}));
    // The whole line is compared, including the two spaces after the colon and the one at the end.
    EXPECT_EQ(Lines({"Charge"}), (std::vector<std::string>{"Charge:  Unit Unit_Caster 0 charge : Charge succeeded "}));
    // Modifier changes are held as pending, so they are flushed before the value is read.
    m_far->GetEffectManager()->FlushPendingChanges();
    EXPECT_GT(m_far->GetModifier(20), 0.0f);  // the enemy list went on the target
    // The strike of 0.3 s takes 6 steps, so 20 leave room for the state to end by itself.
    StepUntil([&] { return ChargeOf(*m_caster) == nullptr; }, 20);
    EXPECT_EQ(m_caster->GetCurrentWeaponSlot()->GetMode(), CActorWeaponSlot::HAND_TO_HAND);
    EXPECT_EQ(m_camera.files.size(), 1u);  // once per arrival
}

TEST_F(ChargeTest, TheRunGoesAtTheChargeSpeedWhateverTheUnitsOwnPace)
{
    OrderOnUnit(*m_caster, *m_charge, m_far);
    Step(3);
    ASSERT_NE(ChargeOf(*m_caster), nullptr);
    const CrowdAgent* agent = m_caster->GetCrowdAgentRecord();
    ASSERT_NE(agent, nullptr);
    EXPECT_FLOAT_EQ(agent->params.maxSpeed, 8.0f);
    EXPECT_TRUE(m_caster->GetAnimComponent()->IsCurrentKind(CStateUnitAnimCharge::KIND));  // not the walk
}

TEST_F(ChargeTest, ATargetDyingDuringTheRunRefusesTheOrderOnceAndKeepsTheCostsSpent)
{
    OrderOnUnit(*m_caster, *m_charge, m_far);
    Step(3);
    ASSERT_NE(ChargeOf(*m_caster), nullptr);
    OrderJournal journal;
    // Taken after the 30 stamina were paid. A refund would lift the value by about 30, far above
    // the margin of 1 allowed below for the steps in between.
    const float stamina = m_caster->GetStamina();
    m_far->RequestDeath();
    Step(4);
    const std::vector<std::int32_t> codes = journal.FailureCodes();
    // Counted rather than searched for, so a refusal told again on a later step would fail the
    // test.
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 24), 1);
    EXPECT_FALSE(m_caster->GetBasicComponent()->IsCharging());  // idle, then engaging the enemy beside it
    EXPECT_EQ(m_caster->GetQueue()->GetCurrentCommand(), nullptr);
    EXPECT_FALSE(m_caster->GetSkill(0)->IsReady());
    EXPECT_LE(m_caster->GetStamina(), stamina + 1.0f);  // nothing given back
}

// One interruption reason and whether it ends the charge; the same flag is expected from the
// state's answer and from the order's status.
struct ChargeInterruptCase
{
    std::string name;
    std::uint32_t reason;
    bool cancels;
};
// The last row passes a bare number beyond the named reasons: the state has to answer false and
// leave the order as it was.
const ChargeInterruptCase CHARGE_INTERRUPT_CASES[] = {
    {"DisarmingLeavesItRunning", INTERRUPT_DISARM, false},
    {"InterdictionLeavesItRunning", INTERRUPT_SILENCE_ALIAS, false},
    {"RootingLeavesItRunning", INTERRUPT_HINDER, false},
    {"SilenceLeavesItRunning", INTERRUPT_SILENCE, false},
    {"AStunCancelsIt", INTERRUPT_STUN, true},
    {"FearCancelsIt", INTERRUPT_FEAR, true},
    {"DeathCancelsIt", INTERRUPT_DEATH, true},
    {"AReasonPastDeathIsRefused", 13, false},
};
// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ChargeInterrupt : public ChargeTest, public testing::WithParamInterface<ChargeInterruptCase> {};

TEST_P(ChargeInterrupt, OnlyTheHeavyConditionsCancelTheCharge)
{
    const ChargeInterruptCase& c = GetParam();
    OrderOnUnit(*m_caster, *m_charge, m_far);
    Step(2);
    CStateUnitCharge* charge = ChargeOf(*m_caster);
    ASSERT_NE(charge, nullptr);
    // The state is asked directly, not through the unit, so the answer checked is the charge's
    // own.
    EXPECT_EQ(charge->OnInterrupt(c.reason), c.cancels);
    // A cancelled order is still the current one right after the call, so its status can be read
    // as long as no step is taken in between.
    const GPCommand* order = m_caster->GetQueue()->GetCurrentCommand();
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->GetStatus() == GPCommandStatus::Cancelled, c.cancels);
}
INSTANTIATE_TEST_SUITE_P(CStateUnitCharge, ChargeInterrupt, testing::ValuesIn(CHARGE_INTERRUPT_CASES),
                         [](const auto& info) { return info.param.name; });

TEST_F(ChargeTest, AnImmediateOrderDuringTheChargeWaitsAndAMoveOrderIsRefusedByTheCharge)
{
    OrderOnUnit(*m_caster, *m_charge, m_far);
    Step(2);
    ASSERT_NE(ChargeOf(*m_caster), nullptr);
    CActorQueuedList& queue = *m_caster->GetQueue();
    const GPCommand* chargeOrder = queue.GetCurrentCommand();
    queue.AddCommand(std::make_unique<CmdMoveTo>(Math::FixedVector3::FromLocal(Ground(-45.0f, -6.0f)), m_caster,
                                                 false, false));
    EXPECT_EQ(queue.GetCurrentCommand(), chargeOrder);
    // The current order is not part of this count: the one entry is the move, waiting behind the
    // charge.
    EXPECT_EQ(queue.NumQueued(), 1u);
    EXPECT_NE(ChargeOf(*m_caster), nullptr);
}

TEST_F(ChargeTest, WithoutACameraTheChargeRunsOn)
{
    // Replaces the camera set by the fixture; TearDown puts the earlier one back whatever is set
    // here.
    GetBattleContext().cameraShake = nullptr;
    OrderOnUnit(*m_caster, *m_charge, m_far);
    Step();
    CStateUnitCharge* charge = ChargeOf(*m_caster);
    ASSERT_NE(charge, nullptr);
    const int arrived = StepUntil([&] { return charge->GetChargePhase() == CStateUnitCharge::PHASE_ARRIVED; }, 100);
    EXPECT_LE(arrived, 100);
    // The success line must come from the arrival itself and not depend on a shake having been
    // played.
    EXPECT_EQ(Lines({"Charge"}).size(), 1u);
}
}
