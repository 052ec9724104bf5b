/*
 * Checks which units and traps an area holds, and which entry and exit calls it makes as they
 * move, are disabled or are deleted. A parameterised test covers the bare circle's geometry. The
 * other tests share three units and one area whose handlers write to a list; they change the
 * field, let the area search again, then compare that list and the member counts. Setting an
 * active shape already fills the lists, so a test clears the journal after it when later calls
 * alone matter.
 */
#include "Battle/CActorArea.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/CArea.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorTrap.h"

#include "Common/Dt.h"
#include "Support/BattleFixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
const Common::Dt STEP(50);

// Test units have radius 0.5.
struct CircleCase
{
    std::string name;
    Math::LocalVector3 position;
    bool unitInside;
    bool pointInside;
};
// The circle has radius 2, so a unit is inside up to a centre distance of 2 + 0.5 = 2.5 and a bare
// point up to 2. HeightCounts sits 2.6 straight above the centre, where a ground distance would
// give 0 and call it inside.
const CircleCase CIRCLE_CASES[] = {
    {"Centre", {0.0f, 0.0f, 0.0f}, true, true},
    {"UnitReachesTheEdgeExactly", {2.5f, 0.0f, 0.0f}, true, false},
    {"PointOnTheEdge", {2.0f, 0.0f, 0.0f}, true, true},
    {"JustPastTheUnitReach", {2.5001f, 0.0f, 0.0f}, false, false},
    {"HeightCounts", {0.0f, 0.0f, 2.6f}, false, false},
    {"Diagonal", {1.5f, 2.0f, 0.0f}, true, false},  // 2.5 away
};
class CAreaCircleTest : public testing::TestWithParam<CircleCase>
{
};
TEST_P(CAreaCircleTest, ContainsUnitsByTheirReachAndPointsByTheRadiusEdgesIncluded)
{
    const CircleCase& c = GetParam();
    UnitBattleFixture fixture;
    fixture.Build();
    CActorUnit* unit = fixture.AddUnit(0, MakeTestUnitRecord("Unit_A"), {0.0f, 0.0f, 0.0f});
    unit->SetPosition(c.position, true);
    const CAreaCircle circle({0.0f, 0.0f, 0.0f}, 2.0f);
    EXPECT_EQ(circle.ContainsUnit(*unit), c.unitInside);
    EXPECT_EQ(circle.ContainsPoint(c.position), c.pointInside);
}
// The case name becomes part of the test's name, so it must be unique and hold nothing but
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(CAreaCircle, CAreaCircleTest, testing::ValuesIn(CIRCLE_CASES),
                         [](const auto& info) { return info.param.name; });

// An area that writes every handler call as "<kind>+<name>" or "<kind>-<name>".
class JournalArea final : public CActorArea
{
public:
    using CActorArea::CActorArea;
    void OnUnitEntered(CActorUnit& unit) override { calls.push_back(std::string("unit+") + Name(unit)); }
    void OnUnitLeft(CActorUnit& unit) override { calls.push_back(std::string("unit-") + Name(unit)); }
    static const char* Name(const CActorUnit& unit) { return unit.GetRecord()->GetName(); }
    void OnTrapEntered(CActorTrap&) override { calls.push_back("trap+"); }
    void OnTrapLeft(CActorTrap&) override { calls.push_back("trap-"); }
    // In call order. Tests compare the whole list, so an extra call or a swapped pair fails as
    // well.
    std::vector<std::string> calls;
};

class CActorAreaTest : public testing::Test
{
protected:
    void SetUp() override
    {
        fixture.Build();
        a = fixture.AddUnit(0, MakeTestUnitRecord("Unit_A"), {0.0f, 0.0f, 0.0f});
        b = fixture.AddUnit(1, MakeTestUnitRecord("Unit_B"), {1.0f, 0.0f, 0.0f});
        far = fixture.AddUnit(1, MakeTestUnitRecord("Unit_Far"), {30.0f, 0.0f, 0.0f});
        area = std::make_unique<JournalArea>(&fixture.Battle());
    }
    // The search runs inside SetShape when active is true, so units within 3 + 0.5 of the origin
    // are members before any Step.
    void Circle(bool notifyEntries, bool notifyExits, bool active = true)
    {
        area->SetShape(std::make_unique<CAreaCircle>(Math::LocalVector3{0.0f, 0.0f, 0.0f}, 3.0f), nullptr,
                       notifyEntries, notifyExits, active);
    }

    // Declared before the area so that it is destroyed after it: the area was built with a pointer
    // to this fixture's battle.
    UnitBattleFixture fixture;
    CActorUnit* a = nullptr;
    CActorUnit* b = nullptr;
    CActorUnit* far = nullptr;
    std::unique_ptr<JournalArea> area;
};

TEST_F(CActorAreaTest, MembersComeFromEveryWarbandInListOrderAndEntriesAndExitsAreHeard)
{
    Circle(true, true);
    EXPECT_EQ(area->calls, (std::vector<std::string>{"unit+Unit_A", "unit+Unit_B"}));
    ASSERT_EQ(area->GetUnits().Count(), 2u);
    area->calls.clear();

    b->SetPosition({10.0f, 0.0f, 0.0f}, true);
    far->SetPosition({2.0f, 0.0f, 0.0f}, true);
    area->Step(STEP);
    // Within one step entries are reported before exits.
    EXPECT_EQ(area->calls, (std::vector<std::string>{"unit+Unit_Far", "unit-Unit_B"}));
    area->calls.clear();
    area->Step(STEP);  // nothing moved: nothing heard
    EXPECT_TRUE(area->calls.empty());
}

TEST_F(CActorAreaTest, WithExitsNotNotifiedUnitsThatWereInsideHearNoLeftCall)
{
    Circle(true, true);
    area->calls.clear();
    a->SetPosition({10.0f, 0.0f, 0.0f}, true);
    // Unit_A, now at 10, drops out of the list silently: the count falls to 1 although the shape
    // was set with exits on.
    area->UpdateMembers(true, false);
    EXPECT_TRUE(area->calls.empty());
    EXPECT_EQ(area->GetUnits().Count(), 1u);
}

TEST_F(CActorAreaTest, AnInactiveAreaKeepsItsListsAndDeactivateReportsEveryMemberLeaving)
{
    Circle(false, false, false);
    EXPECT_EQ(area->GetUnits().Count(), 0u);  // inactive from the start: never filled

    Circle(false, false, true);
    ASSERT_EQ(area->GetUnits().Count(), 2u);
    area->Deactivate();
    // Deactivate calls the left handler although the shape was set with exits off. The absence of
    // unit+ shows that the fill before it was silent.
    EXPECT_EQ(area->calls, (std::vector<std::string>{"unit-Unit_A", "unit-Unit_B"}));
    EXPECT_EQ(area->GetUnits().Count(), 0u);
    area->calls.clear();
    area->Step(STEP);
    EXPECT_TRUE(area->calls.empty());
    EXPECT_EQ(area->GetUnits().Count(), 0u);

    Circle(false, false, true);
    a->SetPosition({10.0f, 0.0f, 0.0f}, true);
    auto* frozen = area.get();
    // Unit_A already stands outside, but an inactive shape starts no new search, so it stays
    // listed.
    frozen->SetShape(std::make_unique<CAreaCircle>(Math::LocalVector3{0.0f, 0.0f, 0.0f}, 3.0f), nullptr, false, false,
                     false);
    EXPECT_EQ(frozen->GetUnits().Count(), 2u);  // the lists as they were when it went inactive
}

TEST_F(CActorAreaTest, TheShapeFollowsItsAttachedUnit)
{
    area->SetShape(std::make_unique<CAreaCircle>(Math::LocalVector3{30.0f, 0.0f, 0.0f}, 1.0f), far, true, true, true);
    area->calls.clear();
    far->SetPosition({-20.0f, 0.0f, 0.0f}, true);
    a->SetPosition({-20.5f, 0.0f, 0.0f}, true);
    // The shape moves to Unit_Far first, then members are sought: Unit_A is 0.5 away, within 1 +
    // 0.5. Unit_Far travels with the area, so it neither leaves nor enters.
    area->Step(STEP);
    EXPECT_EQ(area->GetPosition().x, -20.0f);
    EXPECT_EQ(area->calls, (std::vector<std::string>{"unit+Unit_A"}));
}

TEST_F(CActorAreaTest, OnlyTheFirst32UnitsFoundAreKept)
{
    // The reach is 3.5, so at least the 35 units up to 3.4 are inside; with Unit_A that makes 36
    // candidates in warband 0 alone, more than the limit.
    for (int i = 0; i < 40; ++i)
        fixture.AddUnit(0, MakeTestUnitRecord("Unit_Crowd"), {0.1f * static_cast<float>(i), 0.0f, 0.0f});
    Circle(true, false);
    ASSERT_EQ(area->GetUnits().Count(), CActorArea::MAX_MEMBERS);
    EXPECT_EQ(area->GetUnits().At(0), a);  // warband 0's list first, in its order
    EXPECT_EQ(area->calls.size(), CActorArea::MAX_MEMBERS);
}

TEST_F(CActorAreaTest, ADisabledUnitIsNoCandidateAndADeletedOneLeavesWithoutALeftCall)
{
    Circle(true, true);
    area->calls.clear();
    fixture.Warband(1).DeactivateUnit(b);
    area->Step(STEP);
    EXPECT_EQ(area->calls, (std::vector<std::string>{"unit-Unit_B"}));

    area->calls.clear();
    // Unlike the disabled unit, this one is gone afterwards, so the pointer must not be used
    // again.
    fixture.Warband(0).RemoveUnit(a);  // the battle makes every area forget it
    EXPECT_EQ(area->GetUnits().Count(), 0u);
    area->Step(STEP);
    EXPECT_TRUE(area->calls.empty());
}

TEST_F(CActorAreaTest, TrapsAreCandidatesByTheirPositionAndADeletedTrapLeavesEveryList)
{
    auto trap = std::make_unique<CActorTrap>(&fixture.Battle());
    trap->Init({2.9f, 0.0f, 0.0f}, 1.0f, 0, 0.0f, false, {});
    // AddTrap takes the ownership, so a raw pointer is kept for the checks. It is valid until
    // UpdateTraps removes the finished trap.
    CActorTrap* laid = trap.get();
    ASSERT_TRUE(fixture.Battle().AddTrap(std::move(trap)));
    Circle(true, true);
    EXPECT_EQ(area->GetTraps().Count(), 1u);
    EXPECT_EQ(area->GetTraps().At(0), laid);

    laid->SetFinished();
    fixture.Battle().UpdateTraps(STEP);
    EXPECT_EQ(fixture.Battle().GetTrapCount(), 0u);
    EXPECT_EQ(area->GetTraps().Count(), 0u);  // forgotten without trap- (and the sanitizers see no stale read)
    area->calls.clear();
    area->Step(STEP);
    EXPECT_TRUE(area->calls.empty());
}
}
