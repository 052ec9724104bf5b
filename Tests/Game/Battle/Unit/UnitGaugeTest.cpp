/*
 * Checks what a unit's gauge shows, mostly by running the unit's frame update and reading what it
 * hands to a panel that records it. The life bar is a share of the maximum, with colours that
 * depend on the script flag or, in a network battle, on whose unit it is. The second bar shows an
 * agony or a pick-up in white and otherwise the unit's energy, if it has a kind. Build has to run
 * before Add, because the units go into the battle it makes.
 */
#include "Battle/Unit/UnitGauge.h"

#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CStateUnitSupportStates.h"

#include "Common/Dt.h"
#include "Support/BattleFixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
using Colour = UnitGaugeBar::Colour;
const Colour WHITE{255.0f, 255.0f, 255.0f};
const Colour STAMINA_FIRST{205.0f, 160.0f, 80.0f};

class RecordingPanel final : public IUnitGaugePanel
{
public:
    // Keeps a copy, so a recorded gauge stays as it was shown when the unit changes later.
    void Show(const UnitGauge& gauge) override { shown.push_back(gauge); }
    std::vector<UnitGauge> shown;
};

class UnitGaugeTest : public testing::Test
{
protected:
    // Not done in SetUp because the tests differ in their controller types, which are set before
    // the battle is built.
    void Build(ControllerType first = ControllerType::AI, ControllerType second = ControllerType::AI)
    {
        fixture.SetControllerTypes(first, second);
        fixture.Design().m_agonyPoints = 100.0f;
        fixture.Build();
    }
    CActorUnit* Add(std::int32_t warband, std::int32_t energyKind = CActorUnit::ENERGY_STAMINA, float x = 0.0f)
    {
        std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord("Unit_Gauge");
        record->m_competenceType = energyKind;
        CActorUnit* unit = fixture.AddUnit(warband, std::move(record), {x, 0.0f, 0.0f});
        // Gives the unit the panel that Shown reads. A unit added through the fixture directly has
        // none from here, so its gauge has to be computed by hand.
        unit->SetGaugePanel(&panel);
        return unit;
    }
    // The gauge the unit's frame update shows.
    UnitGauge Shown(CActorUnit& unit)
    {
        // Emptied first, so that the size of 1 below means exactly one Show from this one update.
        panel.shown.clear();
        unit.UpdateFrame(Common::Dt(16));
        EXPECT_EQ(panel.shown.size(), 1u);
        // A function that returns a value can't use ASSERT, so the check above lets the code go
        // on; the empty gauge avoids calling back() on an empty vector.
        return panel.shown.empty() ? UnitGauge{} : panel.shown.back();
    }

    // The life colours the frame update shows for the unit.
    void ExpectLifeColours(CActorUnit& unit, const Colour& first, const Colour& second)
    {
        const UnitGauge gauge = Shown(unit);
        EXPECT_EQ(gauge.life.first, first);
        EXPECT_EQ(gauge.life.second, second);
    }

    // Declared before the fixture and therefore destroyed after it, since the units hold a pointer
    // to the panel.
    RecordingPanel panel;
    UnitBattleFixture fixture;
};

TEST_F(UnitGaugeTest, TheLifeBarIsTheLifeShareAndEmptyWithoutAMaximum)
{
    Build();
    CActorUnit* unit = Add(0);
    unit->SetLife(unit->GetMaxLife() / 4.0f);
    EXPECT_FLOAT_EQ(Shown(*unit).life.ratio, 0.25f);
    std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord("Unit_NoLife");
    record->m_life = 0.0f;
    record->m_lifeMulti = 0.0f;
    CActorUnit* lifeless = fixture.AddUnit(0, std::move(record), {3.0f, 0.0f, 0.0f});
    lifeless->SetScripted(true);  // no Constitution share: the record alone
    // The flag is set after the unit was made, so the maximum has to be worked out again for it to
    // count.
    lifeless->RecomputeMaxValues();
    ASSERT_EQ(lifeless->GetMaxLife(), 0.0f);
    // A plain division would be 0 / 0 here, and the NaN it gives equals nothing, so the exact
    // comparison would fail on it.
    EXPECT_EQ(ComputeUnitGauge(*lifeless).life.ratio, 0.0f);
}

TEST_F(UnitGaugeTest, TheSecondBarShowsTheEnergyOfTheUnitsKindInItsColoursAndNoneForKindZero)
{
    Build();
    struct Case
    {
        std::int32_t kind;
        bool shown;
        Colour first;
        Colour second;
    };
    const Case cases[] = {
        {0, false, {}, {}},
        {CActorUnit::ENERGY_STAMINA, true, STAMINA_FIRST, {210.0f, 190.0f, 140.0f}},
        {CActorUnit::ENERGY_MANA, true, {70.0f, 185.0f, 230.0f}, {130.0f, 180.0f, 245.0f}},
        {CActorUnit::ENERGY_FAITH, true, {130.0f, 80.0f, 150.0f}, {180.0f, 90.0f, 255.0f}},
    };
    float x = 0.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        // The units stand at x = 3, 6, 9 and 12, and the last one below at 15, so no two share a
        // place.
        CActorUnit* unit = Add(0, c.kind, x += 3.0f);
        const UnitGauge gauge = Shown(*unit);
        ASSERT_EQ(gauge.second.has_value(), c.shown);
        if (!c.shown)
            continue;
        EXPECT_EQ(gauge.second->first, c.first);
        EXPECT_EQ(gauge.second->second, c.second);
        EXPECT_FLOAT_EQ(gauge.second->ratio, 1.0f);  // full at the start
    }
    // A fresh unit, because the ones above are full: with half its maximum spent the bar must read
    // 0.5.
    CActorUnit* mana = Add(0, CActorUnit::ENERGY_MANA, x += 3.0f);
    ASSERT_GT(mana->GetMaxMana(), 0.0f);
    mana->SpendMana(mana->GetMaxMana() * 0.5f);
    EXPECT_FLOAT_EQ(Shown(*mana).second->ratio, 0.5f);
}

TEST_F(UnitGaugeTest, AnAgonyHalfElapsedShowsHalfInWhiteAndADeadUnitNoGauge)
{
    Build();
    // Energy kind 0 has no bar of its own, so a second bar on this unit can come from the agony
    // alone.
    CActorUnit* unit = Add(0, 0);
    unit->GetBattleComponent()->SetAgony();
    unit->GetBattleComponent()->Step(Common::Dt(0));  // the change takes effect
    const auto* agony = static_cast<const CStateUnitBattleAgony*>(unit->GetBattleComponent()->GetCurrentState());
    ASSERT_EQ(agony->GetKind(), CStateUnitBattleAgony::KIND);
    const float total = agony->GetTotal();
    // The total is in seconds and Dt takes milliseconds, so total * 500 is half of it: 20 s would
    // give 10000 ms. The cast drops a fraction of a millisecond, hence the tolerance below.
    unit->GetBattleComponent()->Step(Common::Dt(static_cast<std::int32_t>(total * 500.0f)));
    const UnitGauge gauge = Shown(*unit);
    ASSERT_TRUE(gauge.second.has_value());
    EXPECT_NEAR(gauge.second->ratio, 0.5f, 0.001f);
    EXPECT_EQ(gauge.second->first, WHITE);
    EXPECT_EQ(gauge.second->second, WHITE);

    unit->GetBattleComponent()->SetDead();
    unit->GetBattleComponent()->Step(Common::Dt(0));
    // Shown can't be used here, as it expects one gauge and a dead unit shows none.
    panel.shown.clear();
    unit->UpdateFrame(Common::Dt(16));
    EXPECT_TRUE(panel.shown.empty());
}

TEST_F(UnitGaugeTest, APickUpsProgressShowsOnlyWhileThePatientRecordsTheHelper)
{
    Build();
    CActorUnit* helper = Add(0);
    CActorUnit* patient = Add(0, CActorUnit::ENERGY_STAMINA, 0.6f);
    patient->GetBattleComponent()->SetAgony();
    fixture.StepWarbands(1);
    helper->SetTarget(patient);
    helper->GetBasicComponent()->SetPickUp();
    const CStateUnitPickUp* pickUp = nullptr;
    // Waits up to 40 steps for the pick-up to make progress. The loop also ends early when the
    // helper has no state or one of another kind, and the assertions after it tell these outcomes
    // apart. The state is fetched again after each step because a step may replace it.
    for (int i = 0; i < 40; ++i)
    {
        fixture.StepWarbands(1);
        pickUp = static_cast<const CStateUnitPickUp*>(helper->GetBasicComponent()->GetCurrentState());
        if (pickUp == nullptr || pickUp->GetKind() != CStateUnitPickUp::KIND || pickUp->GetElapsed() > 0.0f)
            break;
    }
    ASSERT_NE(pickUp, nullptr);
    ASSERT_EQ(pickUp->GetKind(), CStateUnitPickUp::KIND);
    ASSERT_GT(pickUp->GetElapsed(), 0.0f);
    // Sets both sides of the link by hand, the helper's target and the patient's helper, so the
    // gauge doesn't depend on how far the steps above got with them.
    helper->SetTarget(patient);
    patient->SetCarriedBy(helper);
    UnitGauge gauge = Shown(*helper);
    ASSERT_TRUE(gauge.second.has_value());
    EXPECT_FLOAT_EQ(gauge.second->ratio, pickUp->GetElapsed() / pickUp->GetDuration());
    EXPECT_EQ(gauge.second->first, WHITE);

    // The helper still has its target and its pick-up state; only the patient's record changes,
    // and that alone brings back the stamina colours.
    patient->SetCarriedBy(nullptr);  // another's patient: the helper's own energy again
    gauge = Shown(*helper);
    ASSERT_TRUE(gauge.second.has_value());
    EXPECT_EQ(gauge.second->first, STAMINA_FIRST);
}

TEST_F(UnitGaugeTest, LifeColoursGoByScriptOutsideNetworkBattles)
{
    Build();
    // Both units are on the same side, so the script flag is what sets their colours apart.
    CActorUnit* scripted = Add(1);
    scripted->SetScripted(true);
    CActorUnit* other = Add(1, CActorUnit::ENERGY_STAMINA, 3.0f);
    ExpectLifeColours(*scripted, {115.0f, 0.0f, 30.0f}, {115.0f, 0.0f, 30.0f});
    ExpectLifeColours(*other, {255.0f, 25.0f, 30.0f}, {255.0f, 25.0f, 30.0f});
}

TEST_F(UnitGaugeTest, InANetworkBattleTheLocalControllersUnitsAreGreenAndThePeersRed)
{
    Build(ControllerType::Human, ControllerType::Network);
    CActorUnit* own = Add(0);
    CActorUnit* peer = Add(1, CActorUnit::ENERGY_STAMINA, 3.0f);
    peer->SetScripted(true);  // the script colours are for battles off the network
    ExpectLifeColours(*own, {0.0f, 80.0f, 15.0f}, {0.0f, 250.0f, 25.0f});
    ExpectLifeColours(*peer, {80.0f, 0.0f, 15.0f}, {250.0f, 0.0f, 25.0f});
}
}
