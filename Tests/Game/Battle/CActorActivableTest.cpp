/*
 * Drives activables inside a small battle and checks how they are listed, worked, switched,
 * announced and counted in the sync checksum. Most tests create them with Make, which attaches one
 * shared recording script, and use a single unit as the user. A full activation is
 * StartActivation, then Step until IsEnded, then CancelActivation; the last call is needed because
 * an ended activable still counts as activating. State changes are seen through the script's
 * callbacks, and announcements through EventTexts, which listens to an event class for as long as
 * it lives.
 */
#include "Battle/CActorActivable.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnit.h"

#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Events/BattleFlowEvents.h"
#include "Events/CEventPool.h"
#include "Support/BattleFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <type_traits>
#include <string>
#include <vector>

namespace
{
// 50 ms, the 0.05 s on which the step counts in the tests are based.
const Common::Dt STEP(50);

// Keeps the log text of every event of the class posted while it lives.
template <typename Event>
class EventTexts
{
public:
    // The listener writes into this object, so it is registered here and removed in the
    // destructor, before the vectors are gone.
    EventTexts() : m_listener(new Listener(*this)) { CEventPool<Event>::AddListener(m_listener); }
    ~EventTexts() { CEventPool<Event>::RemoveListener(m_listener); }
    // A copy would share the listener, which still writes to the first object, and would remove it
    // a second time.
    EventTexts(const EventTexts&) = delete;
    EventTexts& operator=(const EventTexts&) = delete;

    std::vector<std::string> texts;
    std::vector<std::int32_t> amounts;  // a chest event's amount

private:
    class Listener final : public EventLogCallback<Event>
    {
    public:
        explicit Listener(EventTexts& owner) : m_owner(owner) {}
        void OnEvent(Event& event) override
        {
            // Zero-filled, so the text is a valid empty string even if nothing is written to it.
            char text[256] = {};
            event.Describe(text, static_cast<std::int32_t>(sizeof(text)));
            m_owner.texts.emplace_back(text);
            // The branch is compiled for chest events only; with a plain if, the other event
            // classes would need these members too.
            if constexpr (std::is_same_v<Event, CEventActionChest>)
            {
                EXPECT_EQ(event.m_kind, 7);
                m_owner.amounts.push_back(event.m_amount);
            }
        }

    private:
        EventTexts& m_owner;
    };
    Listener* m_listener;
};

class RecordingScript final : public IActivableScript
{
public:
    // The state is read during the callback, so the list also shows that an activable changes its
    // state before it tells the script.
    void OnActivation(CActorActivable& activable) override { states.push_back(activable.GetState()); }
    void OnActivableGone() override { ++gone; }
    std::vector<ActivableState> states;
    int gone = 0;
};

// A battle with a unit of each side, ready for activables made through the creation seam.
class ActivableTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_fixture.Build();
        std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord("Unit_Opener");
        record->m_name.text = "Opener";  // the name the event log prints
        m_user = m_fixture.AddUnit(0, std::move(record), {0.0f, 0.0f, 0.0f});
    }
    // The maximum comes before the minimum, as CreateActivable takes them. Activables made here
    // share m_script, so its list mixes the states of all those worked in a test.
    CActorActivable* Make(ActivableType type, ActivableState state = ActivableState::Neutral, float time = 0.0f,
                          std::uint32_t chestMax = 0, std::uint32_t chestMin = 0)
    {
        ActivableInit init;
        init.type = type;
        init.initialState = state;
        init.activationTime = time;
        init.scriptObject = &m_script;
        return CreateActivable(init, true, chestMax, chestMin);
    }
    // Works the activable through one activation: started, stepped until it ends, then cancelled as the unit does.
    void Activate(CActorActivable& activable)
    {
        activable.StartActivation(m_user);
        // The limit of 1000 steps, 50 s of work, turns an activation that never ends into a
        // failure instead of a hang.
        for (int i = 0; i < 1000 && !activable.IsEnded(); ++i)
            activable.Step(STEP);
        ASSERT_TRUE(activable.IsEnded());
        activable.CancelActivation();
    }

    RecordingScript m_script;  // outlives the battle, which tells it of its activables' end
    UnitBattleFixture m_fixture;
    CActorUnit* m_user = nullptr;
};

TEST_F(ActivableTest, InitListsItWithItsPlaceAsIdAndSetsTheOperatingPointFromTheRotatedOffset)
{
    ActivableInit init;
    init.position = {10.0f, 20.0f, 1.0f};
    init.operatingOffset = {0.0f, 2.0f, 0.0f};
    const float half = std::sqrt(0.5f);
    init.orientation = {0.0f, 0.0f, half, half};  // a quarter turn about +Z: +Y goes to -X
    init.initialState = ActivableState::Inactive;
    CActorActivable* first = CreateActivable(init, false, 0, 0);
    init.freeOpening = true;
    CActorActivable* second = CreateActivable(init, true, 0, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);

    CActorBattle& battle = m_fixture.Battle();
    EXPECT_EQ(first->GetId(), 0);
    EXPECT_EQ(second->GetId(), 1);
    EXPECT_EQ(battle.FindActivable(1), second);
    EXPECT_EQ(battle.FindActivable(2), nullptr);
    EXPECT_EQ(first->GetState(), ActivableState::Inactive);
    EXPECT_EQ(first->GetPreviousState(), ActivableState::Neutral);
    // The offset (0, 2, 0) turns into (-2, 0, 0), so the point lies at x = 10 - 2 = 8 and y stays
    // 20.
    EXPECT_NEAR(first->GetOperatingPoint().x, 8.0f, 1e-5f);
    EXPECT_NEAR(first->GetOperatingPoint().y, 20.0f, 1e-5f);
    EXPECT_EQ(first->GetOperatingOffset(), init.operatingOffset);  // kept unrotated for the script
    // Made from the same init but with freeOpening, the second ignores the offset and is worked
    // from its own position.
    EXPECT_EQ(second->GetOperatingPoint(), init.position);
    // The first was made unusable by its creator: only the second may be started on.
    EXPECT_FALSE(battle.CanUseObject(0, false));
    EXPECT_TRUE(battle.CanUseObject(1, false));
    EXPECT_FALSE(battle.CanUseObject(1, true));  // no control point of that id
    // Once a unit has started on it, the object is no longer offered for use.
    second->StartActivation(m_user);
    EXPECT_FALSE(battle.CanUseObject(1, false));
}

TEST_F(ActivableTest, TheWorkCompletesOnTheFirstStepThatStartsWithTheTimeReached)
{
    struct Case
    {
        float activationTime;
        int stepsToComplete;
    };
    // 0.1 s is reached after two steps of 0.05 s; the completing step is the next one.
    const Case cases[] = {{0.0f, 1}, {0.1f, 3}, {1.0f, 21}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.activationTime);
        CActorActivable* button = Make(ActivableType::PushButton, ActivableState::Inactive, c.activationTime);
        ASSERT_NE(button, nullptr);
        button->StartActivation(m_user);
        int steps = 0;
        while (!button->IsEnded() && steps < 100)
        {
            button->Step(STEP);
            ++steps;
        }
        // With 1.0 s the time is reached after 20 steps and the 21st completes the work. With 0 it
        // is reached from the start, so the first step does.
        EXPECT_EQ(steps, c.stepsToComplete);
        EXPECT_EQ(button->GetState(), ActivableState::Active);
        EXPECT_TRUE(button->IsActivating());  // until the unit cancels
        button->CancelActivation();
        // Cancelling also clears the worked time, so the next activation begins from zero.
        EXPECT_EQ(button->GetElapsed(), 0.0f);
        EXPECT_FALSE(button->IsActivating());
    }
}

TEST_F(ActivableTest, EachKindChangesItsStateAsItShould)
{
    // From Neutral the first activation leads to Active; after that each one flips between Active
    // and Inactive.
    CActorActivable* swapper = Make(ActivableType::SwitchButton);
    std::vector<ActivableState> seen{swapper->GetState()};
    for (int i = 0; i < 3; ++i)
    {
        Activate(*swapper);
        seen.push_back(swapper->GetState());
    }
    EXPECT_EQ(seen, (std::vector<ActivableState>{ActivableState::Neutral, ActivableState::Active,
                                                 ActivableState::Inactive, ActivableState::Active}));
    // One entry fewer than in seen, because the state given at creation is not reported to the
    // script.
    EXPECT_EQ(m_script.states, (std::vector<ActivableState>{ActivableState::Active, ActivableState::Inactive,
                                                           ActivableState::Active}));

    // A held button is Active once worked and Inactive when the work stops, completed or not.
    CActorActivable* held = Make(ActivableType::MaintainedButton, ActivableState::Inactive, 0.1f);
    // One step is 0.05 s of the 0.1 s needed, so this cancel comes before the work is complete.
    held->StartActivation(m_user);
    held->Step(STEP);
    held->CancelActivation();
    EXPECT_EQ(held->GetState(), ActivableState::Inactive);
    Activate(*held);
    // Activate ends with a cancel, which has already released the button; Active can therefore
    // only be seen as the previous state.
    EXPECT_EQ(held->GetPreviousState(), ActivableState::Active);
    EXPECT_EQ(held->GetState(), ActivableState::Inactive);

    CActorActivable* alt = Make(ActivableType::SwitchButtonAlt, ActivableState::Active);
    Activate(*alt);
    EXPECT_EQ(alt->GetState(), ActivableState::Inactive);
}

TEST_F(ActivableTest, AChestGivesBandagesBetweenItsBoundsInEitherOrderAndStoresThemPutRight)
{
    // The fixed seed makes the amounts repeat from run to run, so the later check that all four
    // values turned up does not depend on luck.
    SfmtSeed(1234);
    EventTexts<CEventActionChest> chests;
    CActorWarband& warband = m_fixture.Warband(0);
    std::set<std::int32_t> seen;
    for (int i = 0; i < 30; ++i)
    {
        // The bounds are passed the wrong way round, 2 as maximum and 5 as minimum, and the
        // getters below return them in order. A new chest is made for each round.
        auto* chest = static_cast<CActorChest*>(Make(ActivableType::Chest, ActivableState::Inactive, 0.0f, 2, 5));
        const std::int32_t before = warband.GetBandages();
        Activate(*chest);
        const std::int32_t gained = warband.GetBandages() - before;
        EXPECT_GE(gained, 2);
        EXPECT_LE(gained, 5);
        seen.insert(gained);
        EXPECT_EQ(chest->GetMaxBandages(), 5u);
        EXPECT_EQ(chest->GetMinBandages(), 2u);
        ASSERT_EQ(chests.amounts.size(), static_cast<std::size_t>(i + 1));
        EXPECT_EQ(chests.amounts.back(), gained);
    }
    // The possible amounts are 2, 3, 4 and 5, so four different values mean the whole range was
    // drawn.
    EXPECT_EQ(seen.size(), 4u);  // both bounds are reached
    auto* fixed = static_cast<CActorChest*>(Make(ActivableType::Chest, ActivableState::Inactive, 0.0f, 3, 3));
    const std::int32_t before = warband.GetBandages();
    const std::uint64_t draws = SfmtGetDrawCount();
    Activate(*fixed);
    EXPECT_EQ(warband.GetBandages() - before, 3);
    EXPECT_EQ(SfmtGetDrawCount(), draws + 1);  // one draw of the shared generator, even for a fixed count

    // Opened by the map itself (no user): the chest changes state but gives nothing.
    auto* untouched = static_cast<CActorChest*>(Make(ActivableType::Chest, ActivableState::Inactive, 0.0f, 4, 4));
    // Calling OnActivated directly skips StartActivation, so the chest has no user to give
    // anything to.
    untouched->OnActivated();
    EXPECT_EQ(untouched->GetState(), ActivableState::Active);
    // The 30 chests of the loop and the fixed one make 31; this chest added no event.
    EXPECT_EQ(chests.amounts.size(), 31u);
}

TEST_F(ActivableTest, AOnceActivableIsDisabledByItsFirstChangeAndEveryChangeIsAnnounced)
{
    EventTexts<CEventActivation> activations;
    ActivableInit init;
    init.once = true;
    init.initialState = ActivableState::Inactive;
    CActorActivable* lever = CreateActivable(init, true, 0, 0);
    ASSERT_NE(lever, nullptr);
    lever->SetState(ActivableState::Inactive);  // a script's change to the same state counts too
    EXPECT_FALSE(lever->CanUse());
    EXPECT_FALSE(m_fixture.Battle().CanUseObject(lever->GetId(), false));
    // Asking CanUse first is the caller's part: the start goes through on the disabled lever, and
    // one step completes it.
    lever->StartActivation(m_user);
    lever->Step(STEP);
    // A change without a user is announced as the map's. Both lines end in 0, the lever's id as
    // the first activable in the battle.
    EXPECT_EQ(activations.texts, (std::vector<std::string>{" Map use activable 0", " Unit Opener 0 use activable 0"}));
}

TEST_F(ActivableTest, TheBattleHoldsAHundredAndTwentyEightAndRefusesTheNext)
{
    for (std::uint32_t i = 0; i < CActorBattle::MAX_ACTIVABLES; ++i)
        ASSERT_NE(Make(ActivableType::PushButton), nullptr);
    // The creation seam reports a full battle with null, so callers have to check what they get.
    EXPECT_EQ(Make(ActivableType::PushButton), nullptr);
    EXPECT_EQ(m_fixture.Battle().NumActivables(), CActorBattle::MAX_ACTIVABLES);
    // Ids are places in the list, so the last of the 128 is 127.
    EXPECT_EQ(m_fixture.Battle().FindActivable(127)->GetId(), 127);
    // Made by hand without the seam, the refused one stays its creator's to delete.
    auto extra = std::make_unique<CActorSwitchButton>();
    EXPECT_FALSE(extra->Init(ActivableInit{}));
    // A refused activable keeps NO_ID, since it never got a place in the list.
    EXPECT_EQ(extra->GetId(), CActorActivable::NO_ID);
}

TEST_F(ActivableTest, ADeletedUserIsForgottenAndTheSyncChecksumFollowsTheActivablesState)
{
    CActorBattle& battle = m_fixture.Battle();
    // Each checksum is compared with the one before it, so being listed, being started and being
    // worked on must each change it separately.
    const std::uint32_t without = battle.ComputeSyncChecksum();
    CActorActivable* button = Make(ActivableType::PushButton, ActivableState::Inactive, 1.0f);
    const std::uint32_t idle = battle.ComputeSyncChecksum();
    EXPECT_NE(idle, without);
    button->StartActivation(m_user);
    const std::uint32_t started = battle.ComputeSyncChecksum();
    EXPECT_NE(started, idle);
    battle.UpdateActivables(STEP);
    EXPECT_NE(battle.ComputeSyncChecksum(), started);  // the worked time counts

    // The button would otherwise keep a pointer to a unit that no longer exists.
    battle.ForgetUnit(m_user);
    EXPECT_EQ(button->GetUser(), nullptr);
}

TEST_F(ActivableTest, TheFightStateStepsAndUpdatesTheActivables)
{
    // The battle is handed the state, and the pointer is kept here only to call its steps
    // directly.
    auto* fight = new CStateBattleFight;
    m_fixture.Battle().ChangeState(fight);
    CActorActivable* button = Make(ActivableType::PushButton, ActivableState::Inactive, 1.0f);
    button->StartActivation(m_user);
    fight->TurnStep(STEP);
    fight->TurnStep(STEP);
    // Two turn steps of 0.05 s give 0.1 s of work, which shows that TurnStep reaches the battle's
    // activables.
    EXPECT_FLOAT_EQ(button->GetElapsed(), 0.1f);
    fight->Update(Common::Dt(16));
    // Frame time is kept apart from worked time: the result is 16 and not 116, so the two turn
    // steps did not count towards it.
    EXPECT_EQ(button->GetFrameElapsedMs(), 16u);
}
}
