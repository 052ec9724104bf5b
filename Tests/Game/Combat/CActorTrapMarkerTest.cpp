// A trap's two markers on the null device, in an empty world's octree.
#include "Combat/CActorTrap.h"
#include "Database/DataSheet_Skill.h"
#include "Game/Battle/WorldSceneFixture.h"
#include "Rendering/CGameMotionActor.h"

#include <gtest/gtest.h>

namespace
{
// The trap is a member rather than a local, so ReleaseScene can destroy it even when a failed
// ASSERT leaves the test body early.
class CActorTrapMarkerTest : public BattleTest::WorldSceneTest
{
protected:
    void ReleaseScene() override { m_trap.reset(); }
    std::unique_ptr<CActorTrap> m_trap;
};

TEST_F(CActorTrapMarkerTest, ATrapShowsItsRingAndCentreUntilCleared)
{
    m_trap = std::make_unique<CActorTrap>(nullptr);
    const CList<DataSheet_Skill*, 512> none;
    ASSERT_TRUE(m_trap->Init({4.0f, 5.0f, 1.0f}, 3.0f, 0, 0.0f, false, none));
    const CGameMotionActor* ring = m_trap->GetMarker(CActorTrap::MARKER_RING);
    const CGameMotionActor* centre = m_trap->GetMarker(CActorTrap::MARKER_CENTRE);
    ASSERT_NE(ring, nullptr);
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(ring->GetDesc().kind, MotionActorDesc::KIND_RING);
    EXPECT_FLOAT_EQ(ring->GetDesc().size, 3.0f);
    // The ring lies 0.1 above the trap's own position, 1.0 becoming 1.1, while the centre box
    // keeps the exact height. Only the ring takes its size from the radius.
    EXPECT_EQ(ring->GetDesc().position, Math::FixedVector3::FromLocal({4.0f, 5.0f, 1.1f}));
    EXPECT_EQ(ring->GetDesc().debugColour, 4);
    EXPECT_EQ(centre->GetDesc().kind, MotionActorDesc::KIND_DEBUG_BOX);
    EXPECT_FLOAT_EQ(centre->GetDesc().size, 0.1f);
    EXPECT_EQ(centre->GetDesc().position, Math::FixedVector3::FromLocal({4.0f, 5.0f, 1.0f}));
    EXPECT_EQ(centre->GetDesc().debugColour, 4);

    // Clear drops both markers while the trap object lives on, so the lookups must return null
    // afterwards. The two pointers read above are stale from here.
    m_trap->Clear();  // LSan sees neither left
    EXPECT_EQ(m_trap->GetMarker(CActorTrap::MARKER_RING), nullptr);
    EXPECT_EQ(m_trap->GetMarker(CActorTrap::MARKER_CENTRE), nullptr);
}

// Plain TEST without the scene fixture: Init still succeeds, so a missing marker must not be taken
// for a trap that failed to be laid.
TEST(CActorTrapMarkers, HeadlessATrapHasNoMarkers)
{
    CActorTrap trap(nullptr);
    const CList<DataSheet_Skill*, 512> none;
    ASSERT_TRUE(trap.Init({0.0f, 0.0f, 0.0f}, 2.0f, 1, 5.0f, false, none));
    EXPECT_EQ(trap.GetMarker(CActorTrap::MARKER_RING), nullptr);
    EXPECT_EQ(trap.GetMarker(CActorTrap::MARKER_CENTRE), nullptr);
}
}
