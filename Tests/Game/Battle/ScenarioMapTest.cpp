// The scenario of the third campaign map: its node, its check point and the scenario's end.
#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorScenarioCheckPoint.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/CActorFxManager.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CActorUnitMove.h"
#include "Battle/Unit/CStateUnitSupportStates.h"
#include "Database/GameDesignData.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_Unit.h"
#include "Database/GrowableByteArray.h"
#include "World/IScenarioNode.h"

#include "Support/MapBattle.h"
#include "Support/FakeFxLayoutPool.h"
#include "Support/OrderJournal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <string>
#include <vector>

namespace
{

constexpr const char* THIRD_MAP = "Map_Camp03_Sunkenkeep";
constexpr const char* THIRD_MAP_ENEMY = "CAMP_Enemy_Map3.warband";

class ScenarioMap : public MapBattle
{
protected:
    ScenarioMap() : m_previousSave(GetBattleContext().saveGame)
    {
        GetBattleContext().saveGame = [this](const char* name, const char* warband)
        {
            m_saves.push_back(std::string(name) + " " + warband);
            return true;
        };
    }
    ~ScenarioMap() override { GetBattleContext().saveGame = m_previousSave; }
    void SetUp() override
    {
        Start(THIRD_MAP, THIRD_MAP_ENEMY);
        ASSERT_TRUE(m_battle->IsScenarioBattle());
        ASSERT_EQ(m_battle->NumCheckPoints(), 1u);
    }
    CActorScenarioCheckPoint& CheckPoint() const { return *m_battle->GetCheckPoint(0); }
    CActorWarband& Home() const { return *m_battle->GetWarband(0); }
    CActorUnit* Unit(std::uint32_t index) const { return Home().GetUnitByIndex(index); }
    // Steps until the check point is passed; false after count steps.
    bool StepUntilPassed(int count) const
    {
        for (int i = 0; i < count && CheckPoint().IsNotPassed(); ++i)
            m_battle->Step(Common::Dt(50));
        return !CheckPoint().IsNotPassed();
    }
    float TotalXp() const
    {
        float total = 0.0f;
        for (std::uint32_t i = 0; i < Home().NumUnits(); ++i)
            total += Unit(i) != nullptr ? Unit(i)->GetRecord()->m_xp : 0.0f;
        return total;
    }

    std::function<bool(const char*, const char*)> m_previousSave;
    std::vector<std::string> m_saves;
};

// The node's slots hold the leader (cannot be replaced), the first two reserves and the disabled scout; the sapper
// is not present. Each warband got the node's bandages, and the experience shares are the node's.
TEST_F(ScenarioMap, TheNodeSetsUpTheSlotsBandagesAndExperience)
{
    const IScenarioNode* scenario = m_battle->GetScenarioNode();
    ASSERT_NE(scenario, nullptr);
    EXPECT_EQ(scenario->GetSlotUnitIndex(0), 0);
    EXPECT_EQ(scenario->GetSlotUnitIndex(3), 5);
    EXPECT_TRUE(Unit(0)->IsNotReplaceable());
    EXPECT_FALSE(Unit(1)->IsNotReplaceable());
    EXPECT_TRUE(Home().IsActive(Unit(0)));
    EXPECT_FALSE(Home().IsActive(Unit(4)));
    EXPECT_FALSE(Home().IsActive(Unit(5)));
    EXPECT_EQ(Home().GetBandages(), 3);
    EXPECT_EQ(m_battle->GetWarband(1)->GetBandages(), 3);
    EXPECT_EQ(m_battle->GetXpPerCheckPoint(), 150.0f);
    EXPECT_FALSE(m_battle->DoNonPlayingUnitsGainXp());
    EXPECT_TRUE(CheckPoint().IsNotPassed());
}

// A free unit entering the check point restores its warband, brings back the dead slot unit at the first respawn
// position, pays the check point's share to the active units and saves "AutoSave"; leaving clears its flag.
TEST_F(ScenarioMap, AFreeUnitEnteringTheCheckPointRestoresItsWarbandAndSaves)
{
    CActorUnit* leader = Unit(0);
    CActorUnit* fallen = Unit(1);
    ASSERT_EQ(m_battle->GetScenarioNode()->GetSlotUnitIndex(1), 1);
    fallen->RequestDeath();
    for (int i = 0; i < 10 && !fallen->IsDead(); ++i)
        m_battle->Step(Common::Dt(50));
    ASSERT_TRUE(fallen->IsDead());
    leader->SetLife(5.0f);
    const float xpBefore = leader->GetRecord()->m_xp;
    leader->SetPosition(CheckPoint().GetPosition(), true);
    ASSERT_TRUE(StepUntilPassed(40));
    EXPECT_TRUE(leader->IsInCheckPoint());
    EXPECT_EQ(leader->GetLife(), leader->GetMaxLife());
    EXPECT_FALSE(fallen->IsDead());
    EXPECT_TRUE(Home().IsActive(fallen));
    EXPECT_NEAR(fallen->GetPosition().x, CheckPoint().GetRespawnPosition(0).x, 1e-4f);
    EXPECT_NEAR(fallen->GetPosition().y, CheckPoint().GetRespawnPosition(0).y, 1e-4f);
    EXPECT_EQ(leader->GetRecord()->m_xp, xpBefore + 150.0f);
    EXPECT_EQ(m_saves, std::vector<std::string>{"AutoSave CAMP_OfficialWarband.warband"});
    EXPECT_FALSE(CheckPoint().GetMarker());

    leader->SetPosition(Beside(*leader, 0.0f, -20.0f), true);
    m_battle->Step(Common::Dt(50));
    m_battle->Step(Common::Dt(50));
    EXPECT_FALSE(leader->IsInCheckPoint());
    EXPECT_EQ(m_saves.size(), 1u);  // passed once
}

// A unit that is not free (it has a target) enters without passing it; the next free one to enter passes it.
TEST_F(ScenarioMap, AFightingUnitLeavesTheCheckPointNotPassed)
{
    CActorUnit* busy = Unit(0);
    busy->SetTarget(m_battle->GetWarband(1)->GetActiveUnits().At(0));
    busy->SetPosition(CheckPoint().GetPosition(), true);
    m_battle->Step(Common::Dt(50));  // its step finds it busy, so the battle is out of exploration: no check point runs
    ASSERT_FALSE(busy->IsFree());
    ASSERT_FALSE(busy->IsInCheckPoint());
    CheckPoint().UpdateMembers(true, true);
    EXPECT_TRUE(busy->IsInCheckPoint());
    EXPECT_TRUE(CheckPoint().IsNotPassed());
    EXPECT_TRUE(m_saves.empty());

    CActorUnit* calm = Unit(2);
    ASSERT_TRUE(calm->IsFree());
    calm->SetPosition(CheckPoint().GetPosition(), true);
    CheckPoint().UpdateMembers(true, true);
    EXPECT_FALSE(CheckPoint().IsNotPassed());
}

// A stored state of 1 (not passed) starts the marker again when none runs, 0 releases it; states past the
// battle's one check point are read past. The bandages stored are added.
TEST_F(ScenarioMap, LoadedCheckPointStatesRestartOrReleaseTheMarker)
{
    TestSupport::FakeFxLayoutPool pool;
    CActorFxManager& fx = *m_battle->GetFxManager();
    fx.SetLayoutPool(&pool);
    ASSERT_FALSE(CheckPoint().GetMarker());  // no pool when the battle was built
    const auto load = [this](std::vector<bool> states)
    {
        GrowableByteArray array;
        DataSheetWriteArraySerializer writer(&array);
        std::int32_t bandages = 2;
        auto count = static_cast<std::int32_t>(states.size());
        writer.SerializeInt32(&bandages);
        writer.SerializeInt32(&count);
        for (bool state : states)
        {
            bool value = state;
            writer.SerializeBool(&value);
        }
        DataSheetReadArraySerializer reader(
            std::span<const std::uint8_t>(array.Data(), static_cast<std::size_t>(array.Count())));
        m_battle->LoadScenarioState(reader);
        return !reader.HasFailed();
    };
    ASSERT_TRUE(load({true, false, false}));
    EXPECT_TRUE(CheckPoint().IsNotPassed());
    ASSERT_TRUE(CheckPoint().GetMarker());
    EXPECT_EQ(pool.names, std::vector<std::string>{"Env_Sanctuary_Disabled.fx"});
    EXPECT_EQ(Home().GetBandages(), 3 + 2);
    ASSERT_TRUE(load({true}));
    EXPECT_EQ(pool.names.size(), 1u);  // one runs already
    ASSERT_TRUE(load({false}));
    EXPECT_FALSE(CheckPoint().IsNotPassed());
    EXPECT_FALSE(CheckPoint().GetMarker());
    EXPECT_EQ(fx.GetFx(0)->GetState(), CFx::State::Finished);
    fx.Clear();
    fx.SetLayoutPool(nullptr);
}

// The scenario's end: a victory finishes the battle and pays the closing share with the shares of the points
// never reached ((1 + 1) x 150 to each active unit), once; a defeat finishes it without any.
TEST_F(ScenarioMap, AWonScenarioPaysItsClosingShareOnceAndALostOneNone)
{
    const float before = TotalXp();
    const std::int32_t active = static_cast<std::int32_t>(Home().GetActiveUnits().Count());
    EndScenario(*m_battle, true);
    EXPECT_FALSE(m_battle->IsFighting());
    EXPECT_TRUE(Home().IsScenarioEnded());
    EXPECT_EQ(TotalXp(), before + static_cast<float>(active) * 300.0f);
    EXPECT_TRUE(Home().IsBattleOver());
    EXPECT_EQ(TotalXp(), before + static_cast<float>(active) * 300.0f);
}

// A blow far beyond the unit's life leaves no agony chance, so the unit goes down for certain: whether it lies in
// agony or dies is the scenario battle's call.
void StrikeDown(CActorUnit* unit)
{
    unit->TakeDamage(10000.0f, nullptr, false, true);
}

void Act(CActorUnit* unit, std::int32_t kind, CActorUnit* target)
{
    unit->ReceiveCommand(CmdActionTarget(unit, target, kind, false));
}

// The current command's status; Finished once the queue has let a finished one go.
GPCommandStatus Status(const CActorUnit* unit)
{
    const GPCommand* command = unit->GetQueue()->GetCurrentCommand();
    return command != nullptr ? command->GetStatus() : GPCommandStatus::Finished;
}

CStateUnitPickUp* PickUp(const CActorUnit* unit)
{
    return dynamic_cast<CStateUnitPickUp*>(unit->GetBasicComponent()->GetCurrentState());
}

bool IsReviving(const CActorUnit* unit)
{
    auto* agony = dynamic_cast<CStateUnitBattleAgony*>(unit->GetBattleComponent()->GetCurrentState());
    return agony != nullptr && agony->IsReviving();
}

// Of the same blow the player's unit falls into agony and the enemy's dies. An ally beside it
// raises the fallen unit after its drawn time (the map's 2 to 5 s, and a draw of 0 as one second), healing the
// design's share of its maximum life; a second ally sent to the same unit ends its order at its next step.
TEST_F(ScenarioMap, AnAllyRaisesAUnitTheScenarioLaidInAgony)
{
    GameDesignData* design = m_sheets.GetGameDesignData();
    ASSERT_NE(design, nullptr);
    CActorUnit* enemy = m_battle->GetWarband(1)->GetActiveUnits().At(0);
    StrikeDown(enemy);
    struct Case
    {
        std::uint32_t helper;
        std::uint32_t patient;
        bool mapBounds;  // else the bounds below
        std::int32_t minimum;
        std::int32_t maximum;
        float low;
        float high;
    };
    const Case cases[] = {{0, 1, true, 0, 0, 2.0f, 5.0f}, {0, 2, false, 0, 0, 1.0f, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.patient);
        const bool mapBounds = c.mapBounds;
        if (!mapBounds)
        {
            design->m_pickUpTimeMinRand = c.minimum;
            design->m_pickUpTimeMaxRand = c.maximum;
        }
        CActorUnit* patient = Unit(c.patient);
        CActorUnit* helper = Unit(c.helper);
        ASSERT_TRUE(Home().IsActive(patient));
        StrikeDown(patient);
        m_battle->Step(Common::Dt(50));
        ASSERT_TRUE(patient->IsInAgony());
        helper->SetPosition(Beside(*patient, 5.0f, 0.0f), true);  // it walks there first
        Act(helper, CActorUnit::ACTION_PICK_UP, patient);
        ASSERT_NE(PickUp(helper), nullptr);
        const float duration = PickUp(helper)->GetDuration();
        EXPECT_GE(duration, c.low);
        EXPECT_LE(duration, c.high);
        EXPECT_EQ(duration, std::trunc(duration));

        int steps = 0;
        while (PickUp(helper) != nullptr && !PickUp(helper)->IsStarted() && steps < 200)
        {
            m_battle->Step(Common::Dt(50));
            ++steps;
        }
        ASSERT_NE(PickUp(helper), nullptr);
        ASSERT_TRUE(PickUp(helper)->IsStarted()) << "the helper never reached the patient";
        EXPECT_EQ(patient->GetCarriedBy(), helper);
        if (mapBounds)
        {
            CActorUnit* second = Unit(2);
            ASSERT_TRUE(Home().IsActive(second));
            Act(second, CActorUnit::ACTION_PICK_UP, patient);
            ASSERT_TRUE(second->GetBasicComponent()->IsPickingUp());
            m_battle->Step(Common::Dt(50));
            EXPECT_EQ(Status(second), GPCommandStatus::Finished);
            EXPECT_EQ(patient->GetCarriedBy(), helper);
        }
        const float lifeBefore = patient->GetLife();
        int working = mapBounds ? 1 : 0;
        while (Status(helper) == GPCommandStatus::Running && working < 200)
        {
            m_battle->Step(Common::Dt(50));
            ++working;
        }
        EXPECT_TRUE(IsReviving(patient));
        EXPECT_NEAR(working, static_cast<int>(duration * 20.0f), 1);
        EXPECT_FLOAT_EQ(patient->GetLife(), lifeBefore + design->m_firstAidHpBonus * patient->GetMaxLife() / 100.0f);
    }
    EXPECT_TRUE(enemy->IsDead());  // the other side has no agony
}

// The node's bandages pay for first aid: one is taken when the aid starts; once they are gone an aid order ends
// with NotEnoughtBandanges at its first step, the helper still on its way.
TEST_F(ScenarioMap, FirstAidSpendsTheNodesBandagesAndFailsWithoutOne)
{
    OrderJournal journal;
    CActorUnit* helper = Unit(0);
    CActorUnit* patient = Unit(1);
    patient->SetLife(patient->GetMaxLife() / 2.0f);
    helper->SetPosition(Beside(*patient, 5.0f, 0.0f), true);
    ASSERT_EQ(Home().GetBandages(), 3);
    Act(helper, CActorUnit::ACTION_FIRST_AID, patient);
    const auto firstAid = [helper]
    { return dynamic_cast<CStateUnitFirstAid*>(helper->GetBasicComponent()->GetCurrentState()); };
    ASSERT_NE(firstAid(), nullptr);
    for (int i = 0; i < 200 && firstAid() != nullptr && !firstAid()->IsStarted(); ++i)
        m_battle->Step(Common::Dt(50));
    ASSERT_NE(firstAid(), nullptr);
    ASSERT_TRUE(firstAid()->IsStarted());
    EXPECT_EQ(Home().GetBandages(), 2);
    EXPECT_EQ(patient->GetCarriedBy(), helper);
    EXPECT_TRUE(journal.Failures().empty());

    Home().SetBandages(0);
    Act(helper, CActorUnit::ACTION_STOP, nullptr);
    m_battle->Step(Common::Dt(50));
    CActorUnit* far = Unit(2);
    far->SetLife(far->GetMaxLife() / 2.0f);
    helper->SetPosition(Beside(*far, 12.0f, 0.0f), true);
    Act(helper, CActorUnit::ACTION_FIRST_AID, far);
    ASSERT_TRUE(helper->GetBasicComponent()->IsGivingFirstAid());
    m_battle->Step(Common::Dt(50));
    EXPECT_NE(helper->GetMoveComponent()->GetMode(), CActorUnitMove::MODE_NONE);
    EXPECT_EQ(journal.FailureCodes(),
              std::vector<std::int32_t>{static_cast<std::int32_t>(EFailedAction::NotEnoughtBandanges)});
    EXPECT_EQ(Status(helper), GPCommandStatus::Finished);
}

TEST_F(ScenarioMap, ALostScenarioFinishesTheBattleWithoutExperience)
{
    const float before = TotalXp();
    EndScenario(*m_battle, false);
    EXPECT_FALSE(m_battle->IsFighting());
    EXPECT_FALSE(Home().IsBattleOver());
    EXPECT_EQ(TotalXp(), before);
}
}

namespace
{
// A scenario whose enemy units weigh nothing in all shares no experience by weight, rather than an infinite share.
TEST(ScenarioExperience, EnemyWeightsSummingToZeroGiveNoExperiencePerWeight)
{
    FakeScenarioNode scenario;
    scenario.xpFromUnits = 600.0f;
    scenario.xpFromPoints = 300.0f;
    UnitBattleFixture fixture(&scenario);
    fixture.Build();
    EXPECT_TRUE(fixture.Battle().IsScenarioBattle());
    EXPECT_EQ(fixture.Battle().GetXpPerUnitWeight(), 0.0f);
    EXPECT_EQ(fixture.Battle().GetXpPerCheckPoint(), 0.0f);  // no check point: no share is worked out
}
}
