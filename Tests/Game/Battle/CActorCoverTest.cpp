/*
 * Checks which units stand under cover, first through the bare polygon test and then in a battle
 * with two cover zones. The fixture writes the zones as level-node text, adds them to a level and
 * builds the battle from it. Units are then placed or moved, and UpdateCovers brings both their
 * cover flag and the lists of the covers up to date. Moving or attacking shows in the flag only
 * after that call, whereas removing a unit from its warband takes it off the list at once.
 */
#include "Battle/CActorBattle.h"
#include "Battle/CActorCover.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "World/CLevelNodeCoverZone.h"

#include "Support/BattleFixtures.h"
#include "Support/NodeBattleLevel.h"

#include "Common/Dt.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
const Common::Dt STEP(50);

std::string ZonePoints(const std::vector<std::pair<float, float>>& points)
{
    std::string text;
    for (const auto& [x, y] : points)
        text += "<Points X=\"" + std::to_string(x) + "\" Y=\"" + std::to_string(y) + "\" Z=\"0\"/>";
    return text;
}

TEST(CoverZoneTest, APointIsInsideWhenEveryEdgeSeesItOnOneSideWhicheverWayThePolygonTurns)
{
    const std::vector<Math::LocalVector3> anticlockwise = {{-2, -1, 0}, {2, -1, 0}, {2, 1, 0}, {-2, 1, 0}};
    // Reverse iterators give the same corners in opposite order, so only the winding differs
    // between the two polygons.
    const std::vector<Math::LocalVector3> clockwise(anticlockwise.rbegin(), anticlockwise.rend());
    const struct
    {
        Math::LocalVector3 point;
        bool inside;
    } cases[] = {
        {{0, 0, 0}, true},     {{1.9f, 0.9f, 5}, true},  // z plays no part
        {{2, 0, 0}, true},     {{-2, 1, 0}, true},       // an edge and a corner count as inside
        {{2.1f, 0, 0}, false}, {{0, -1.5f, 0}, false}, {{-3, 3, 0}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.point.x << ", " << c.point.y);
        EXPECT_EQ(CActorCover::IsInsideConvexPolygon(anticlockwise, c.point), c.inside);
        EXPECT_EQ(CActorCover::IsInsideConvexPolygon(clockwise, c.point), c.inside);
    }
    // With no edges there is nothing to reject a point, so the empty polygon needs its own answer:
    // outside.
    EXPECT_FALSE(CActorCover::IsInsideConvexPolygon({}, {0, 0, 0}));
}

// Two zones of the same rectangle, one listed clockwise at x = -10 and one counter-clockwise at x = 10, turned a
// quarter turn by their nodes: the same places relative to each give the same units under cover.
class CoverBattle : public testing::Test
{
protected:
    void SetUp() override
    {
        // A rotation about z by an angle a has Z = sin(a/2) and W = cos(a/2); both are 0.7071068
        // at 90 degrees.
        const std::string turned = "<Orientation X=\"0\" Y=\"0\" Z=\"0.7071068\" W=\"0.7071068\"/>";
        const std::vector<std::pair<float, float>> rectangle = {{-2, -1}, {2, -1}, {2, 1}, {-2, 1}};
        const std::vector<std::pair<float, float>> reversed(rectangle.rbegin(), rectangle.rend());
        // The order matters to the tests: the reversed zone at x = -10 becomes cover 0 and the one
        // at x = 10 cover 1.
        for (const auto& [x, points] : {std::pair{-10.0f, reversed}, std::pair{10.0f, rectangle}})
        {
            std::string text = LevelNodeText(CLevelNode::TYPE_COVER_ZONE, 0, x, 0.0f, ZonePoints(points));
            // The replaced length runs from the start of the tag to its "/>", plus 2 to take those
            // two characters along.
            text.replace(text.find("<Orientation"), text.find("/>", text.find("<Orientation")) + 2 -
                                                         text.find("<Orientation"), turned);
            m_level.Add<CLevelNodeCoverZone>(text);
        }
        m_fixture.UseLevel(&m_level);
        m_fixture.Build();
        m_fixture.Battle().ChangeState(new CStateBattleFight);
        ASSERT_EQ(m_fixture.Battle().NumCovers(), 2u);
    }
    NodeBattleLevel m_level;
    UnitBattleFixture m_fixture;
};

// Turning back by a quarter maps an offset (x, y) to (y, -x) in the zone's own space. So (0.9,
// 1.9) becomes (1.9, -0.9), inside the limits of 2 and 1, while (1.5, 0) becomes (0, -1.5),
// outside. Without the node's rotation both answers would flip.
TEST_F(CoverBattle, AClockwiseAndACounterClockwiseZoneCoverTheSameUnits)
{
    // Turned a quarter, each zone spans 1 in x and 2 in y around its node.
    const std::vector<std::pair<Math::LocalVector3, bool>> offsets = {
        {{0.0f, 0.0f, 0.0f}, true}, {{0.9f, 1.9f, 0.0f}, true}, {{1.5f, 0.0f, 0.0f}, false}, {{0.0f, 2.5f, 0.0f}, false}};
    std::vector<std::pair<CActorUnit*, bool>> units;
    for (float x : {-10.0f, 10.0f})
    {
        for (const auto& [offset, covered] : offsets)
        {
            const Math::LocalVector3 at{x + offset.x, offset.y, 0.0f};
            // Units alternate between warbands 0 and 1, so each zone must cover units of both
            // sides.
            units.emplace_back(m_fixture.AddUnit(units.size() % 2 == 0 ? 0 : 1, MakeTestUnitRecord("U"), at), covered);
        }
    }
    m_fixture.Battle().UpdateCovers(STEP);
    for (std::size_t i = 0; i < units.size(); ++i)
        EXPECT_EQ(units[i].first->IsUnderCover(), units[i].second) << i;
    EXPECT_EQ(m_fixture.Battle().GetCover(0)->GetUnitsInCover().Count(), 2u);
    EXPECT_EQ(m_fixture.Battle().GetCover(1)->GetUnitsInCover().Count(), 2u);

    // A unit that walks out loses its cover at the next step.
    units[0].first->SetPosition({-20.0f, 0.0f, 0.0f}, true);
    m_fixture.Battle().UpdateCovers(STEP);
    EXPECT_FALSE(units[0].first->IsUnderCover());
    EXPECT_EQ(m_fixture.Battle().GetCover(0)->GetUnitsInCover().Count(), 1u);
}

TEST_F(CoverBattle, AUnitThatStartsAMeleeAttackLosesItsCoverAtTheNextStep)
{
    CActorUnit* covered = m_fixture.AddUnit(0, MakeArmedTestUnitRecord("Covered"), {10.0f, 0.0f, 0.0f});
    // The zone reaches 1 to each side in x, up to 11, so the enemy at 11.5 stands outside and the
    // cover's count concerns one unit.
    CActorUnit* enemy = m_fixture.AddUnit(1, MakeArmedTestUnitRecord("Enemy"), {11.5f, 0.0f, 0.0f});
    m_fixture.Battle().UpdateCovers(STEP);
    ASSERT_TRUE(covered->IsUnderCover());
    covered->SetTarget(enemy);
    covered->GetBasicComponent()->SetAttackHandToHand();
    EXPECT_TRUE(covered->IsUnderCover());  // until the cover's step
    m_fixture.Battle().UpdateCovers(STEP);
    EXPECT_FALSE(covered->IsUnderCover());
    EXPECT_EQ(m_fixture.Battle().GetCover(1)->GetUnitsInCover().Count(), 0u);

    // A removed unit leaves the cover's list.
    covered->GetBasicComponent()->SetIdle();
    // Back in idle, the unit regains cover at the next step without having moved; the removal
    // below needs it on the list again.
    m_fixture.Battle().UpdateCovers(STEP);
    ASSERT_TRUE(covered->IsUnderCover());
    m_fixture.Warband(0).RemoveUnit(covered);
    EXPECT_EQ(m_fixture.Battle().GetCover(1)->GetUnitsInCover().Count(), 0u);
}
}
