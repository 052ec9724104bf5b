// The unit's army colours and selection markers, headless: no model is made, the choices are the unit's own.
#include "Battle/BattleContext.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Database/DataSheet_Color.h"
#include "Database/DataSheet_Unit.h"
#include "Support/BattleFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace
{
using Palette = std::array<float, CMovableObject::PAINT_VALUES>;
// Expected for the local side of a network battle when its record is unset or missing. The values
// lie as red, green, blue triples, the order in which Expected counts its channels.
const Palette SET_A = {0.609f, 0.322f, 0.612f, 0.506f, 0.416f, 1.0f,   0.363f, 0.8f,   0.435f,
                       0.328f, 0.218f, 0.824f, 0.263f, 0.481f, 0.6f,   0.411f, 0.512f, 0.183f};
// Serves two cases: the opponent's side of a network battle with an unset record, and a unit
// outside network battles when neither its own nor its warband's record has colours.
const Palette SET_B = {0.209f, 0.322f, 0.212f, 0.306f, 1.0f,   0.616f, 0.763f, 1.0f,   0.835f,
                       0.18f,  0.18f,  0.424f, 1.0f,   0.281f, 0.0f,   0.31f,  0.612f, 0.583f};

// Channel i of the record is first + i / 10: from -0.5 (first = -0.5) it runs past 1 and below 0.
DataSheet_ArmyColor MakeColours(float first)
{
    DataSheet_ArmyColor record;
    for (std::size_t i = 0; i < DataSheet_ArmyColor::COLOR_COUNT; ++i)
    {
        DataSheet_Color& colour = record.ColorAt(i);
        // Colour 1 made from -0.5 gets -0.2, -0.1 and 0.0. Expected uses the same division and sum
        // for each channel, so the palettes can be compared with plain equality.
        colour.m_red = first + static_cast<float>(i * 3) / 10.0f;
        colour.m_green = first + static_cast<float>(i * 3 + 1) / 10.0f;
        colour.m_blue = first + static_cast<float>(i * 3 + 2) / 10.0f;
    }
    return record;
}

// The flat form of what MakeColours fills in. From -0.5 with clamp, channel 0 is -0.5 and becomes
// 0, channel 17 is 1.2 and becomes 1; without clamp both stay as computed.
Palette Expected(float first, bool clamp)
{
    Palette out{};
    for (std::size_t i = 0; i < out.size(); ++i)
    {
        const float value = first + static_cast<float>(i) / 10.0f;
        out[i] = clamp ? std::clamp(value, 0.0f, 1.0f) : value;
    }
    return out;
}

// ChooseArmyColours writes through a bare pointer, so the buffer has to hold PAINT_VALUES floats,
// as a Palette does.
Palette Chosen(const CActorUnit& unit)
{
    Palette out{};
    unit.ChooseArmyColours(out.data());
    return out;
}

class CActorUnitColoursTest : public testing::Test
{
protected:
    // The network test's callback captures that test's locals by reference. Clearing it here also
    // covers a test that stops early at a failed ASSERT.
    void TearDown() override { GetBattleContext().networkArmyColours = nullptr; }
    CActorUnit* Add(std::int32_t warband, DataSheet_ArmyColor* colours = nullptr)
    {
        std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord("Unit_Colours");
        record->m_color = colours;
        // Warband 0 stands at x 0 and warband 1 at x 4, so the two units don't share a place.
        return fixture.AddUnit(warband, std::move(record), {static_cast<float>(warband) * 4.0f, 0.0f, 0.0f});
    }
    UnitBattleFixture fixture;
};

TEST_F(CActorUnitColoursTest, OutsideNetworkBattlesRecordColoursAreClampedAndNoneGivesSetB)
{
    fixture.Build();
    DataSheet_ArmyColor outOfRange = MakeColours(-0.5f);
    EXPECT_EQ(Chosen(*Add(0, &outOfRange)), Expected(-0.5f, true));
    EXPECT_EQ(Chosen(*Add(1)), SET_B);  // neither the unit's record nor its warband's has colours
}

TEST_F(CActorUnitColoursTest, InNetworkBattlesTheNetworkRecordsAreKeptAsTheyAreOrGiveTheBuiltInSets)
{
    struct Case
    {
        std::string name;
        float localFirst;  // -1: the record's first red says "unset"
        float opponentFirst;
        Palette local;
        Palette opponent;
    };
    const Case cases[] = {
        {"Unset", -1.0f, -1.0f, SET_A, SET_B},
        {"OutOfRangeKept", -0.5f, 0.4f, Expected(-0.5f, false), Expected(0.4f, false)},
    };
    fixture.SetControllerTypes(ControllerType::Human, ControllerType::Network);
    fixture.Build();
    CActorUnit* own = Add(0);
    CActorUnit* other = Add(1);
    // Without a network battle the palettes would come by the other route, with clamping, and the
    // cases below would test the wrong rule.
    ASSERT_TRUE(fixture.Battle().IsNetworkBattle());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        DataSheet_ArmyColor local = MakeColours(c.localFirst);
        DataSheet_ArmyColor opponent = MakeColours(c.opponentFirst);
        local.ColorAt(0).m_red = c.localFirst == -1.0f ? -1.0f : local.ColorAt(0).m_red;
        // Set anew on each pass because it refers to the two records of this pass, which end with
        // it.
        GetBattleContext().networkArmyColours = [&](bool isLocal) { return isLocal ? &local : &opponent; };
        EXPECT_EQ(Chosen(*own), c.local);
        EXPECT_EQ(Chosen(*other), c.opponent);
    }
    // The last callback points at records that are gone by now, so it has to be emptied before the
    // next palette is asked for.
    GetBattleContext().networkArmyColours = nullptr;
    EXPECT_EQ(Chosen(*own), SET_A);  // no network record
}

// SetSelected from all four markers on, so that the mask of each call shows.
TEST(CActorUnitSelection, TheMarkersFollowTheSideTheStateAndTheSelection)
{
    enum class State { Available, Stun, Disable };
    struct Case
    {
        std::string name;
        bool local;
        State state;
        bool selected;
        std::uint32_t markers;
    };
    // Each mask is what SetSelected leaves of 0xF. Stun changes nothing: a stunned local unit ends
    // at 0x5 like any selected one. Disable overrides the selection: a disabled unit of the other
    // side ends at 0x7 although selected is true, the same as when not selected.
    const Case cases[] = {
        {"LocalSelected", true, State::Available, true, 0x4 | 0x1},
        {"LocalNotSelected", true, State::Available, false, 0x4 | 0x2},
        {"LocalStunnedSelected", true, State::Stun, true, 0x4 | 0x1},
        {"OtherSelected", false, State::Available, true, 0x4 | 0x8},
        {"OtherNotSelected", false, State::Available, false, 0x7},
        {"OtherStunnedNotSelected", false, State::Stun, false, 0x7},
        {"LocalDisabled", true, State::Disable, true, 0xC},
        {"OtherDisabled", false, State::Disable, true, 0x7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UnitBattleFixture fixture;
        fixture.Build();
        CActorUnit* unit = fixture.AddUnit(c.local ? 0 : 1, MakeTestUnitRecord("Unit_Selection"), {0, 0, 0});
        // The state is set before the markers are lit, since a change of state can itself clear
        // markers, as rout and death do in the next test.
        if (c.state == State::Stun)
            unit->GetBattleComponent()->SetStun();
        else if (c.state == State::Disable)
            unit->GetBattleComponent()->SetDisable();
        unit->SetMarkers(CMovableObject::ALL_MARKERS, 0xF);
        ASSERT_EQ(unit->GetMarkers(), 0xFu);  // the AI controller allowed every marker
        unit->SetSelected(c.selected);
        EXPECT_EQ(unit->GetMarkers(), c.markers);
    }
}

TEST(CActorUnitSelection, AHumanWarbandsUnitsStartWithTheBaseMarkerAndAnAIWarbandsWithNone)
{
    UnitBattleFixture fixture;
    fixture.SetControllerTypes(ControllerType::Human, ControllerType::AI);
    fixture.Build();
    CActorUnit* own = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Own"), {0, 0, 0});
    CActorUnit* enemy = fixture.AddUnit(1, MakeTestUnitRecord("Unit_Enemy"), {4, 0, 0});
    EXPECT_EQ(own->GetMarkers(), CMovableObject::MARKER_BASE);
    EXPECT_EQ(enemy->GetMarkers(), 0u);

    own->SetSelected(true);
    // No SetSelected follows, so the change of state alone must take the markers away.
    own->GetBattleComponent()->SetRout();
    EXPECT_EQ(own->GetMarkers(), 0u);  // a routing unit keeps no marker
    enemy->SetSelected(true);
    // The unit had no marker before, so equality shows that the call turns on this one and nothing
    // else.
    EXPECT_EQ(enemy->GetMarkers(), CMovableObject::MARKER_ENEMY_SELECTED);
    enemy->GetBattleComponent()->SetDead();
    EXPECT_EQ(enemy->GetMarkers(), 0u);
}
}
