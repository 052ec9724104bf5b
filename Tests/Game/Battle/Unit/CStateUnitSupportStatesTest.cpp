#include "Battle/Unit/CStateUnitSupportStates.h"

#include "Battle/CActorActivable.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Combat/Effects/CActorEffectManager.h"

#include "Common/Dt.h"
#include "Support/BattleFixtures.h"
#include "Support/OrderJournal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace
{
const Common::Dt STEP(50);

std::int32_t Code(EFailedAction code)
{
    return static_cast<std::int32_t>(code);
}

// Helpers of warband 0 in a scenario battle (so that first aid is allowed and side 0 may lie in agony) on flat
// ground, the battle fighting. Hand-to-hand radius 1; a patient 1.2 away from the helper stands within reach.
class SupportStatesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GameDesignData& design = m_fixture.Design();
        design.m_handToHandRadius = 1.0f;
        design.m_hpConst = 0.0f;  // maximum life is the record's
        design.m_firstAidDuration = 10.0f;
        design.m_firstAidPvBonus = 50.0f;
        design.m_firstAidHpBonus = 20.0f;
        design.m_firstAidDurationLimit = 30.0f;
        m_fixture.Build();
        m_fixture.Battle().ChangeState(new CStateBattleFight);
        m_fixture.Battle().SetExploration(false);  // no life regeneration out of fight
        m_fixture.Battle().SetExplorationSettled(false);
        m_helper = Add("Unit_Helper", {0.0f, 0.0f, 0.0f});
        m_patient = Add("Unit_Patient", {1.2f, 0.0f, 0.0f});
    }
    CActorUnit* Add(const char* name, const Math::LocalVector3& at, float life = 100.0f)
    {
        std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord(name);
        record->m_life = life;
        CActorUnit* unit = m_fixture.AddUnit(0, std::move(record), at);
        unit->SetStance(false);
        return unit;
    }
    // A helper and a patient gap away along x, on a row of their own.
    std::pair<CActorUnit*, CActorUnit*> AddHelperAndPatient(float y, float gap)
    {
        return {Add("Unit_RowHelper", {0.0f, y, 0.0f}), Add("Unit_RowPatient", {gap, y, 0.0f})};
    }
    static void Act(CActorUnit* unit, std::int32_t kind, CActorUnit* target)
    {
        unit->ReceiveCommand(CmdActionTarget(unit, target, kind, false));
    }
    // The current command's status; Finished once the queue has let a finished one go.
    static GPCommandStatus Status(const CActorUnit* unit)
    {
        const GPCommand* command = unit->GetQueue()->GetCurrentCommand();
        return command != nullptr ? command->GetStatus() : GPCommandStatus::Finished;
    }
    // Steps the warbands and the activables as the fight state does.
    void Step(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            m_fixture.StepWarbands(1);
            m_fixture.Battle().UpdateActivables(STEP);
        }
    }
    static CStateUnitPickUp* PickUp(const CActorUnit* unit)
    {
        return dynamic_cast<CStateUnitPickUp*>(unit->GetBasicComponent()->GetCurrentState());
    }
    static CStateUnitFirstAid* FirstAid(const CActorUnit* unit)
    {
        return dynamic_cast<CStateUnitFirstAid*>(unit->GetBasicComponent()->GetCurrentState());
    }
    static bool IsReviving(const CActorUnit* unit)
    {
        auto* agony = dynamic_cast<CStateUnitBattleAgony*>(unit->GetBattleComponent()->GetCurrentState());
        return agony != nullptr && agony->IsReviving();
    }

    OrderJournal m_journal;
    FakeScenarioNode m_scenario;
    UnitBattleFixture m_fixture{&m_scenario};
    CActorUnit* m_helper = nullptr;
    CActorUnit* m_patient = nullptr;
};

TEST_F(SupportStatesTest, APickUpRaisesTheAllyAfterItsDrawnDurationAndHealsItsShare)
{
    struct Case
    {
        std::int32_t minimum;
        std::int32_t maximum;
        float low;
        float high;
    };
    // A draw of 0 gives a second; bounds given the wrong way round are swapped.
    const Case cases[] = {{0, 0, 1.0f, 1.0f}, {2, 2, 2.0f, 2.0f}, {5, 3, 3.0f, 5.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.minimum * 10 + c.maximum);
        m_fixture.Design().m_pickUpTimeMinRand = c.minimum;
        m_fixture.Design().m_pickUpTimeMaxRand = c.maximum;
        CActorUnit* helper = Add("Unit_Raiser", {0.0f, 10.0f, 0.0f});
        CActorUnit* patient = Add("Unit_Fallen", {1.2f, 10.0f, 0.0f});
        patient->GetBattleComponent()->SetAgony();
        patient->SetLife(1.0f);  // as the agony test leaves it
        Act(helper, CActorUnit::ACTION_PICK_UP, patient);
        CStateUnitPickUp* state = PickUp(helper);
        ASSERT_NE(state, nullptr);
        const float duration = state->GetDuration();
        EXPECT_GE(duration, c.low);
        EXPECT_LE(duration, c.high);
        EXPECT_EQ(duration, static_cast<float>(static_cast<int>(duration)));

        int steps = 0;
        bool revived = false;
        while (Status(helper) == GPCommandStatus::Running && steps < 200)
        {
            Step(1);
            ++steps;
            const CStateUnitPickUp* now = PickUp(helper);
            ASSERT_EQ(now, state);
            revived = IsReviving(patient) || !patient->IsInAgony();
            if (now->IsStarted() && !revived)
            {
                EXPECT_EQ(patient->GetCarriedBy(), helper);
                float elapsed = 0.0f;
                float total = 0.0f;
                helper->GetQueue()->GetActionTimers(elapsed, total);
                EXPECT_EQ(elapsed, now->GetElapsed());
                EXPECT_EQ(total, duration);
            }
        }
        EXPECT_TRUE(revived);
        // Two steps to see the walk end and start, then one step per 50 ms of work.
        EXPECT_NEAR(steps, 2 + static_cast<int>(duration * 20.0f), 1);
        EXPECT_FLOAT_EQ(patient->GetLife(), 1.0f + 0.2f * patient->GetMaxLife());
        EXPECT_EQ(Status(helper), GPCommandStatus::Finished);
        Step(1);
        EXPECT_TRUE(helper->GetBasicComponent()->IsIdle());
        EXPECT_EQ(patient->GetCarriedBy(), nullptr);  // the Exit takes its mark away
    }
}

TEST_F(SupportStatesTest, OfTwoHelpersSentToOneAllyTheSecondFinishesAtItsNextStep)
{
    m_fixture.Design().m_pickUpTimeMinRand = 5;
    m_fixture.Design().m_pickUpTimeMaxRand = 5;
    CActorUnit* second = Add("Unit_Second", {1.2f, 1.2f, 0.0f});
    m_patient->GetBattleComponent()->SetAgony();
    Act(m_helper, CActorUnit::ACTION_PICK_UP, m_patient);
    Step(2);
    ASSERT_EQ(m_patient->GetCarriedBy(), m_helper);
    Act(second, CActorUnit::ACTION_PICK_UP, m_patient);
    ASSERT_TRUE(second->GetBasicComponent()->IsPickingUp());
    Step(1);
    EXPECT_EQ(Status(second), GPCommandStatus::Finished);
    EXPECT_EQ(m_patient->GetCarriedBy(), m_helper);
    EXPECT_TRUE(m_journal.Failures().empty());
}

TEST_F(SupportStatesTest, APickUpUnderBlowsTakesLongerAndIsRefusedBeyondTheLimitOrWhenThePatientDies)
{
    GameDesignData& design = m_fixture.Design();
    design.m_pickUpTimeMinRand = 4;
    design.m_pickUpTimeMaxRand = 4;
    design.m_firstAidTimeMalus = 10.0f;
    design.m_pickUpTimeMod.m_normalModifier = 5.0f;  // the fixture battle is of normal difficulty
    m_patient->GetBattleComponent()->SetAgony();
    Act(m_helper, CActorUnit::ACTION_PICK_UP, m_patient);
    Step(3);
    CStateUnitPickUp* state = PickUp(m_helper);
    ASSERT_NE(state, nullptr);
    m_helper->TakeDamage(20.0f, nullptr, false, true);
    EXPECT_FLOAT_EQ(state->GetDuration(), 4.0f + 20.0f * 15.0f / 100.0f);
    m_helper->TakeDamage(40.0f, nullptr, false, true);  // 4 + 3 + 6 stays within 30
    EXPECT_FLOAT_EQ(state->GetDuration(), 13.0f);
    EXPECT_EQ(Status(m_helper), GPCommandStatus::Running);
    state->AddDelay(20.0f);
    EXPECT_EQ(Status(m_helper), GPCommandStatus::Refused);

    // A patient that dies under the hands of its helper: refused, and no failure since the helper stands.
    CActorUnit* other = Add("Unit_Other", {0.0f, -5.0f, 0.0f});
    CActorUnit* dying = Add("Unit_Dying", {1.2f, -5.0f, 0.0f});
    dying->GetBattleComponent()->SetAgony();
    Act(other, CActorUnit::ACTION_PICK_UP, dying);
    Step(3);
    dying->GetBattleComponent()->SetDead();
    m_journal.Reset();
    Step(1);
    EXPECT_EQ(Status(other), GPCommandStatus::Refused);
    EXPECT_TRUE(m_journal.Failures().empty());
}

TEST_F(SupportStatesTest, AFirstAidHealsInTicksOverItsDurationWithOneBandage)
{
    CActorUnit* patient = Add("Unit_Wounded", {0.0f, 8.0f, 0.0f}, 99.6f);
    CActorUnit* helper = Add("Unit_Medic", {0.0f, 6.8f, 0.0f});
    patient->SetLife(20.0f);
    m_fixture.Warband(0).SetBandages(2);
    Act(helper, CActorUnit::ACTION_FIRST_AID, patient);
    CStateUnitFirstAid* state = FirstAid(helper);
    ASSERT_NE(state, nullptr);
    EXPECT_FLOAT_EQ(state->GetTotalHeal(), 49.5f);  // 50 % of 99, the whole part of the maximum
    EXPECT_FLOAT_EQ(state->GetHealPerTick(), 4.95f);
    Step(2);
    ASSERT_TRUE(state->IsStarted());
    EXPECT_EQ(m_fixture.Warband(0).GetBandages(), 1);
    EXPECT_EQ(patient->GetCarriedBy(), helper);
    int steps = 0;
    while (Status(helper) == GPCommandStatus::Running && steps < 400)
    {
        Step(1);
        ++steps;
    }
    EXPECT_EQ(Status(helper), GPCommandStatus::Finished);
    // Ten seconds of work: a tick about every 1.05 s, then the final heal.
    const float healed = patient->GetLife() - 20.0f;
    EXPECT_NEAR(healed / 4.95f, 10.0f, 1.01f);
    Step(1);
    EXPECT_EQ(patient->GetCarriedBy(), nullptr);
}

TEST_F(SupportStatesTest, FirstAidEdgeCases)
{
    // No bandage: failure 18 at the first step, while the helper still walks to the patient.
    CActorUnit* far = Add("Unit_Far", {30.0f, 0.0f, 0.0f});
    far->SetLife(50.0f);
    Act(m_helper, CActorUnit::ACTION_FIRST_AID, far);
    ASSERT_TRUE(m_helper->GetBasicComponent()->IsGivingFirstAid());
    Step(1);
    EXPECT_NE(m_helper->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_NONE);
    EXPECT_EQ(m_journal.FailureCodes(), std::vector<std::int32_t>{Code(EFailedAction::NotEnoughtBandanges)});
    EXPECT_EQ(Status(m_helper), GPCommandStatus::Finished);

    // A duration of 0 gives the whole heal in the final tick, at the first step in reach.
    m_fixture.Design().m_firstAidDuration = 0.0f;
    m_fixture.Warband(0).SetBandages(1);
    m_patient->SetLife(10.0f);
    Act(m_helper, CActorUnit::ACTION_FIRST_AID, m_patient);
    ASSERT_NE(FirstAid(m_helper), nullptr);
    EXPECT_FLOAT_EQ(FirstAid(m_helper)->GetHealPerTick(), FirstAid(m_helper)->GetTotalHeal());
    Step(3);
    EXPECT_FLOAT_EQ(m_patient->GetLife(), 60.0f);
    EXPECT_EQ(Status(m_helper), GPCommandStatus::Finished);

    // A hit helper loses that much of the aid's time.
    m_fixture.Design().m_firstAidDuration = 10.0f;
    m_fixture.Design().m_firstAidHitMalus = 50.0f;
    m_fixture.Warband(0).SetBandages(1);
    Act(m_helper, CActorUnit::ACTION_FIRST_AID, m_patient);
    Step(3);
    ASSERT_NE(FirstAid(m_helper), nullptr);
    const float before = FirstAid(m_helper)->GetElapsed();
    m_helper->TakeDamage(4.0f, nullptr, false, true);
    EXPECT_FLOAT_EQ(FirstAid(m_helper)->GetElapsed(), before + 2.0f);
}

// The walk to a patient stops at the hand-to-hand radius; a helper that stops farther than its working reach
// reports the patient out of reach and its order is refused, for a pick-up as for a first aid.
TEST_F(SupportStatesTest, AHelperWhoseWalkEndsOutOfReachIsRefused)
{
    m_fixture.Design().m_handToHandRadius = 1.8f;  // the walk ends up to 2.8 away, the work needs 2.0 at most
    m_fixture.Warband(0).SetBandages(1);
    struct Case
    {
        const char* name;
        std::int32_t kind;
    };
    const Case cases[] = {{"PickUp", CActorUnit::ACTION_PICK_UP}, {"FirstAid", CActorUnit::ACTION_FIRST_AID}};
    float y = 0.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        y += 5.0f;
        const auto [helper, patient] = AddHelperAndPatient(y, 2.5f);
        if (c.kind == CActorUnit::ACTION_PICK_UP)
            patient->GetBattleComponent()->SetAgony();
        else
            patient->SetLife(10.0f);
        m_journal.Reset();
        Act(helper, c.kind, patient);
        ASSERT_EQ(Status(helper), GPCommandStatus::Running);
        Step(2);
        EXPECT_EQ(m_journal.FailureCodes(), std::vector<std::int32_t>{Code(EFailedAction::CantReachTarget)});
        EXPECT_EQ(Status(helper), GPCommandStatus::Refused);
        EXPECT_EQ(patient->GetCarriedBy(), nullptr);
    }
    EXPECT_EQ(m_fixture.Warband(0).GetBandages(), 1);  // refused before any bandage was taken
}

TEST_F(SupportStatesTest, AUseOrderWalksWorksTheActivableAndEnds)
{
    ActivableInit init;
    init.position = {0.0f, 0.0f, 0.0f};
    init.operatingOffset = {0.5f, 0.5f, 0.0f};
    init.activationTime = 0.5f;
    init.initialState = ActivableState::Inactive;
    CActorActivable* button = CreateActivable(init, true, 0, 0);
    ASSERT_NE(button, nullptr);
    m_helper->ReceiveCommand(MoveToNodeCommand(m_helper, button->GetId(), false));
    ASSERT_TRUE(m_helper->GetBasicComponent()->IsUsingActivable());
    EXPECT_EQ(m_helper->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_MOVE_TO);
    Step(3);
    EXPECT_FALSE(button->IsActivating());  // still on its way
    m_helper->SetPosition(button->GetOperatingPoint(), true);  // there (the level has no mesh to walk on)
    int steps = 0;
    while (Status(m_helper) == GPCommandStatus::Running && steps < 100)
    {
        Step(1);
        ++steps;
    }
    EXPECT_EQ(Status(m_helper), GPCommandStatus::Finished);
    EXPECT_EQ(button->GetState(), ActivableState::Active);
    // It turned to the object: its forward axis (local -Y) points from where it stands to the object.
    const Math::LocalVector3 forward = m_helper->GetOrientation().Rotate({0.0f, -1.0f, 0.0f});
    EXPECT_NEAR(forward.x, -std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(forward.y, -std::sqrt(0.5f), 1e-5f);
    EXPECT_EQ(button->GetUser(), m_helper);
    EXPECT_FALSE(button->IsActivating());
    EXPECT_TRUE(m_journal.Failures().empty());

    // A held button stays worked while the order lasts and goes Inactive when the unit is sent elsewhere.
    init.type = ActivableType::MaintainedButton;
    CActorActivable* held = CreateActivable(init, true, 0, 0);
    Step(1);  // the finished order goes
    m_helper->ReceiveCommand(MoveToNodeCommand(m_helper, held->GetId(), false));
    m_helper->SetPosition({0.0f, 0.0f, 0.0f}, true);
    Step(30);
    EXPECT_EQ(held->GetState(), ActivableState::Active);
    EXPECT_EQ(Status(m_helper), GPCommandStatus::Running);
    Act(m_helper, CActorUnit::ACTION_STOP, nullptr);
    EXPECT_EQ(held->GetState(), ActivableState::Inactive);
    EXPECT_FALSE(held->IsActivating());
}

TEST_F(SupportStatesTest, AnActivableInUseOrMissingEndsTheOrderWithoutAFailure)
{
    ActivableInit init;
    init.position = {20.0f, 0.0f, 0.0f};
    init.freeOpening = true;
    CActorActivable* lever = CreateActivable(init, true, 0, 0);
    // Worked by another unit while this one walks there: the order ends.
    m_helper->ReceiveCommand(MoveToNodeCommand(m_helper, lever->GetId(), false));
    ASSERT_TRUE(m_helper->GetBasicComponent()->IsUsingActivable());
    lever->StartActivation(m_patient);
    Step(1);
    EXPECT_EQ(Status(m_helper), GPCommandStatus::Finished);
    // Already worked when ordered, or no such activable: refused at once.
    Step(1);
    m_helper->ReceiveCommand(MoveToNodeCommand(m_helper, lever->GetId(), false));
    EXPECT_EQ(Status(m_helper), GPCommandStatus::Refused);
    Step(1);
    m_helper->ReceiveCommand(MoveToNodeCommand(m_helper, 77, false));
    EXPECT_EQ(Status(m_helper), GPCommandStatus::Refused);
    EXPECT_EQ(m_helper->GetActivableId(), 77u);
    EXPECT_TRUE(m_journal.Failures().empty());
}

TEST_F(SupportStatesTest, AQueuedUseOrderMovesAWorkingUnitOnToTheNextActivable)
{
    ActivableInit init;
    init.freeOpening = true;
    init.type = ActivableType::MaintainedButton;
    CActorActivable* first = CreateActivable(init, true, 0, 0);
    init.type = ActivableType::PushButton;
    CActorActivable* second = CreateActivable(init, true, 0, 0);
    m_helper->ReceiveCommand(MoveToNodeCommand(m_helper, first->GetId(), false));
    m_helper->SetPosition({0.0f, 0.0f, 0.0f}, true);
    Step(5);
    ASSERT_TRUE(first->IsActivating());
    auto* state = dynamic_cast<CStateUnitUseActivable*>(m_helper->GetBasicComponent()->GetCurrentState());
    ASSERT_NE(state, nullptr);
    m_helper->SetActivableId(static_cast<std::uint32_t>(second->GetId()));
    state->Approach();
    EXPECT_EQ(state->GetActivable(), second);
    EXPECT_FALSE(first->IsActivating());  // left: the held button went back
    EXPECT_EQ(first->GetState(), ActivableState::Inactive);
    m_helper->SetPosition({0.0f, 0.0f, 0.0f}, true);
    Step(5);
    EXPECT_EQ(second->GetState(), ActivableState::Active);
}

TEST_F(SupportStatesTest, AHelperForgetsAPatientThatGoesAndIsThenRefused)
{
    m_patient->GetBattleComponent()->SetAgony();
    Act(m_helper, CActorUnit::ACTION_PICK_UP, m_patient);
    Step(2);
    m_helper->ForgetUnit(m_patient);
    EXPECT_EQ(PickUp(m_helper)->GetPatient(), nullptr);
    Step(2);
    EXPECT_EQ(m_helper->GetQueue()->GetCurrentCommand(), nullptr);
    EXPECT_TRUE(m_helper->GetBasicComponent()->IsIdle());
}

TEST_F(SupportStatesTest, EachSupportStateAnswersAnInterruptionWithItsOwnHoldOnTheQueue)
{
    enum class Work
    {
        PickUp,
        FirstAid,
        Activable
    };
    struct Case
    {
        const char* name;
        Work work;
        std::uint32_t reason;
        bool suspended;
        GPCommandStatus status;
        std::uint32_t queuedLeft;
    };
    // Stun: held, the order cancelled, the queue kept. Fear: also cleared. Death: cleared and cancelled, no hold.
    // Working an activable, the order waits (status 2) under the hold instead, to start again once it ends.
    const Case cases[] = {
        {"PickUpStun", Work::PickUp, INTERRUPT_STUN, true, GPCommandStatus::Cancelled, 1},
        {"PickUpFear", Work::PickUp, INTERRUPT_FEAR, true, GPCommandStatus::Cancelled, 0},
        {"PickUpDeath", Work::PickUp, INTERRUPT_DEATH, false, GPCommandStatus::Cancelled, 0},
        {"FirstAidStun", Work::FirstAid, INTERRUPT_STUN_ALIAS, true, GPCommandStatus::Cancelled, 1},
        {"FirstAidAgony", Work::FirstAid, INTERRUPT_AGONY, true, GPCommandStatus::Cancelled, 0},
        {"FirstAidRout", Work::FirstAid, INTERRUPT_ROUT, false, GPCommandStatus::Cancelled, 0},
        {"ActivableReversed", Work::Activable, INTERRUPT_REVERSED, true, GPCommandStatus::Cancelled, 1},
        {"ActivableSleep", Work::Activable, INTERRUPT_SLEEP, true, GPCommandStatus::Waiting, 0},
        {"ActivableDeath", Work::Activable, INTERRUPT_DEATH, true, GPCommandStatus::Waiting, 0},
        {"ActivableSilence", Work::Activable, INTERRUPT_SILENCE, false, GPCommandStatus::Running, 1},
    };
    float y = 0.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        y += 5.0f;
        const auto [helper, patient] = AddHelperAndPatient(y, 1.2f);
        switch (c.work)
        {
        case Work::PickUp:
            m_fixture.Design().m_pickUpTimeMinRand = 9;
            m_fixture.Design().m_pickUpTimeMaxRand = 9;
            patient->GetBattleComponent()->SetAgony();
            Act(helper, CActorUnit::ACTION_PICK_UP, patient);
            break;
        case Work::FirstAid:
            patient->SetLife(10.0f);
            m_fixture.Warband(0).SetBandages(1);
            Act(helper, CActorUnit::ACTION_FIRST_AID, patient);
            break;
        case Work::Activable:
        {
            ActivableInit init;
            init.position = helper->GetPosition();
            init.freeOpening = true;
            init.activationTime = 60.0f;
            CActorActivable* lever = CreateActivable(init, true, 0, 0);
            helper->ReceiveCommand(MoveToNodeCommand(helper, lever->GetId(), false));
            helper->SetPosition(init.position, true);
            break;
        }
        }
        Step(3);
        ASSERT_EQ(helper->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_NONE);
        ASSERT_EQ(Status(helper), GPCommandStatus::Running);
        helper->ReceiveCommand(CmdMoveTo(Math::FixedVector3::FromLocal({0.0f, y, 0.0f}), helper, true, false));
        ASSERT_EQ(helper->GetQueue()->NumQueued(), 1u);

        EXPECT_EQ(helper->Interrupt(c.reason), c.suspended);
        EXPECT_EQ(helper->GetQueue()->IsLocked(), c.suspended);
        EXPECT_EQ(Status(helper), c.status);
        EXPECT_EQ(helper->GetQueue()->NumQueued(), c.queuedLeft);
    }
}

// A unit deleted in the middle of its work lets go of what it held: its activable is free again (a held button
// back to Inactive), and the patient of its first aid is no longer hindered.
TEST_F(SupportStatesTest, AHelperRemovedFromTheBattleReleasesItsActivableAndItsPatient)
{
    ActivableInit init;
    init.freeOpening = true;
    init.type = ActivableType::MaintainedButton;
    CActorActivable* held = CreateActivable(init, true, 0, 0);
    init.type = ActivableType::PushButton;
    init.activationTime = 5.0f;
    CActorActivable* slow = CreateActivable(init, true, 0, 0);
    CActorUnit* opener = Add("Unit_Opener", {0.0f, 0.0f, 0.0f});
    CActorUnit* presser = Add("Unit_Presser", {0.0f, 0.0f, 0.0f});
    opener->ReceiveCommand(MoveToNodeCommand(opener, held->GetId(), false));
    presser->ReceiveCommand(MoveToNodeCommand(presser, slow->GetId(), false));
    opener->SetPosition({0.0f, 0.0f, 0.0f}, true);  // there (the level has no mesh to walk on)
    presser->SetPosition({0.0f, 0.0f, 0.0f}, true);
    Step(5);
    ASSERT_TRUE(held->IsActivating());
    ASSERT_EQ(held->GetState(), ActivableState::Active);
    ASSERT_TRUE(slow->IsActivating());
    m_fixture.Warband(0).RemoveUnit(opener);
    m_fixture.Warband(0).RemoveUnit(presser);
    Step(1);
    EXPECT_EQ(held->GetState(), ActivableState::Inactive);
    for (const CActorActivable* activable : {held, slow})
    {
        EXPECT_FALSE(activable->IsActivating());
        EXPECT_EQ(activable->GetUser(), nullptr);
        EXPECT_TRUE(m_fixture.Battle().CanUseObject(activable->GetId(), false));
    }

    DataSheet_Effect& hinderRecord = m_fixture.Design().m_hinderFirstAid;
    hinderRecord.m_type = 20;
    hinderRecord.m_category = 2;
    hinderRecord.m_duration = 30.0f;  // outlasts the test: only its removal can end it
    const std::int32_t hinder = hinderRecord.m_type;
    m_patient->SetLife(20.0f);
    m_fixture.Warband(0).SetBandages(1);
    Act(m_helper, CActorUnit::ACTION_FIRST_AID, m_patient);
    Step(3);
    ASSERT_NE(FirstAid(m_helper), nullptr);
    ASSERT_TRUE(FirstAid(m_helper)->IsStarted());
    ASSERT_NE(m_patient->GetEffectManager()->FindEffectOfType(hinder), nullptr);
    m_fixture.Warband(0).RemoveUnit(m_helper);
    m_helper = nullptr;
    Step(1);
    EXPECT_EQ(m_patient->GetCarriedBy(), nullptr);
    EXPECT_EQ(m_patient->GetEffectManager()->FindEffectOfType(hinder), nullptr);
}

// Two units that stand at a chest usable once are both sent to it: the first opens it, the second finds it spent
// and ends its order instead of opening it again.
TEST_F(SupportStatesTest, AnActivableUsedUpWhileAUnitWaitsAtItIsNotWorkedAgain)
{
    ActivableInit init;
    init.freeOpening = true;
    init.type = ActivableType::Chest;
    init.once = true;
    CActorActivable* chest = CreateActivable(init, true, 3, 3);
    ASSERT_NE(chest, nullptr);
    m_fixture.Warband(0).SetBandages(0);
    for (CActorUnit* unit : {m_helper, m_patient})
    {
        unit->ReceiveCommand(MoveToNodeCommand(unit, chest->GetId(), false));
        ASSERT_TRUE(unit->GetBasicComponent()->IsUsingActivable());
        unit->SetPosition({0.0f, 0.0f, 0.0f}, true);  // there already
    }
    Step(10);
    EXPECT_EQ(m_fixture.Warband(0).GetBandages(), 3);
    EXPECT_FALSE(chest->CanUse());
    EXPECT_FALSE(chest->IsActivating());
    EXPECT_EQ(Status(m_helper), GPCommandStatus::Finished);
    EXPECT_EQ(Status(m_patient), GPCommandStatus::Finished);
    EXPECT_TRUE(m_journal.Failures().empty());
}
}
