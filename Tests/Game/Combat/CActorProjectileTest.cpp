/*
 * Checks the flight of projectiles from launch to hit: homing and thrown shots, moving and deleted
 * targets, and the life of the call-back that reports the hit. Most tests launch through Shoot
 * into a manager of the fixture's own and step it by hand, so no battle logic interferes; the last
 * one uses the battle's own manager. A call-back writes into a journal that lives in the test
 * body, so a shot with a journal must have landed or been cleared, or have lost its call-back,
 * before the body ends.
 */
#include "Combat/CActorProjectile.h"
#include "Combat/CActorProjectileManager.h"

#include "Battle/CActorWarband.h"
#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnit.h"

#include "Common/Dt.h"
#include "Database/DataSheet_Projectile.h"
#include "Support/BattleFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
// In seconds 0.05, so a shot with speed 10 covers 0.5 units in a step; the distances and step
// counts below rest on this.
const Common::Dt STEP(50);

// Counts its hits and says when it is freed; acts for one unit, when given.
struct CallBackJournal
{
    int hits = 0;
    bool freed = false;
    // Good for a comparison with null only: the projectile is deleted at the end of the step in
    // which it hits.
    const CActorProjectile* projectileAtHit = nullptr;
};

class JournalCallBack final : public ProjectileHitCallBack
{
public:
    explicit JournalCallBack(CallBackJournal& journal, const CActorUnit* actsFor = nullptr)
        : m_journal(journal), m_actsFor(actsFor)
    {
    }
    // Writes to the journal, which therefore has to outlive the call-back. Since freeing and
    // hitting are recorded apart, a test can tell a call-back that was dropped from one that ran.
    ~JournalCallBack() override { m_journal.freed = true; }
    void Hit() override
    {
        ++m_journal.hits;
        m_journal.projectileAtHit = GetProjectile();
    }
    // Without a unit the pointer is null and matches nothing, so forgetting a unit leaves such a
    // call-back in place.
    bool ActsFor(const CActorUnit& unit) const override { return &unit == m_actsFor; }

private:
    CallBackJournal& m_journal;
    const CActorUnit* m_actsFor;
};

float Length(const Math::LocalVector3& v)
{
    return v.Length();
}

// A battle on flat ground with a target unit 10 east of the origin, and a manager of its own for the shots.
class ProjectileTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_fixture.Build();
        m_target = m_fixture.AddUnit(1, MakeTestUnitRecord("Unit_Target"), {10.0f, 0.0f, 0.0f});
        m_shooter = m_fixture.AddUnit(0, MakeTestUnitRecord("Unit_Shooter"), {0.0f, 0.0f, 0.0f});
        m_straight.m_constraintType = DataSheet_Projectile::CONSTRAINT_STRAIGHT;
        m_straight.m_speed = 10.0f;
        m_thrown.m_constraintType = 2;
        m_thrown.m_speed = 10.0f;
        // Forward 6 and upward 8 make a launch speed of 10 (36 + 64 = 100), the same as the speed
        // of the straight record.
        m_thrown.m_initSpeedX = 6.0f;
        m_thrown.m_initSpeedZ = 8.0f;
        m_manager.Init();
    }
    // With a unit, offsetOrPoint is added to the unit's position; without one, it is the point on
    // the ground to fly to. The result is null when the manager turns the shot down, and otherwise
    // it is valid only until the shot lands, because the manager owns it.
    CActorProjectile* Shoot(const DataSheet_Projectile& record, const Math::LocalVector3& start, CActorUnit* unit,
                            const Math::LocalVector3& offsetOrPoint, CallBackJournal* journal,
                            const CActorUnit* actsFor = nullptr)
    {
        ProjectileLaunch launch;
        launch.start = start;
        launch.record = &record;
        launch.targetIsUnit = unit != nullptr;
        launch.targetUnit = unit;
        launch.targetOffset = offsetOrPoint;
        if (journal != nullptr)
            launch.callback = std::make_unique<JournalCallBack>(*journal, actsFor);
        auto projectile = std::make_unique<CActorProjectile>();
        // Taken before the move below, after which the unique_ptr is empty.
        CActorProjectile* shot = projectile.get();
        return m_manager.Launch(std::move(projectile), std::move(launch)) ? shot : nullptr;
    }
    // Steps the manager until nothing flies; the steps taken, or -1 past the limit.
    int StepUntilLanded(int limit)
    {
        // Counts from 1, so a shot that lands in the very first step gives 1 and not 0.
        for (int i = 1; i <= limit; ++i)
        {
            m_manager.Step(STEP);
            if (m_manager.NumActive() == 0)
                return i;
        }
        return -1;
    }

    UnitBattleFixture m_fixture;
    CActorUnit* m_target = nullptr;
    CActorUnit* m_shooter = nullptr;
    DataSheet_Projectile m_straight;
    DataSheet_Projectile m_thrown;
    // Declared last and so destroyed first, while the records and units that its shots point to
    // still exist.
    CActorProjectileManager m_manager;
};

TEST_F(ProjectileTest, AHomingShotKeepsItsSpeedAndReachesAMovingTargetOnceInTheStepOfArrival)
{
    CallBackJournal journal;
    CActorProjectile* shot = Shoot(m_straight, {0.0f, 0.0f, 0.0f}, m_target, {0.0f, 0.0f, 1.0f}, &journal);
    ASSERT_NE(shot, nullptr);
    // The target is 10 east and the offset raises the aim by 1, so the distance is the root of 100
    // + 1.
    EXPECT_FLOAT_EQ(shot->GetStartDistance(), std::sqrt(101.0f));
    EXPECT_EQ(journal.projectileAtHit, nullptr);
    m_manager.Step(STEP);
    EXPECT_NEAR(Length(shot->GetPosition()), 0.5f, 1e-5f);
    m_target->SetPosition({6.0f, 6.0f, 0.0f}, true);
    for (int i = 0; i < 5; ++i)
    {
        m_manager.Step(STEP);
        EXPECT_NEAR(Length(shot->GetVelocity()), 10.0f, 1e-4f);
        // One step was flown before the loop, so i = 0 stands for the second step, at 0.10 s, and
        // i = 4 for the sixth, at 0.30 s.
        EXPECT_FLOAT_EQ(shot->GetFlightTime(), 0.05f * static_cast<float>(i + 2));
    }
    EXPECT_GT(shot->GetPosition().y, 0.0f);  // it turned after the target
    // Six steps make 3 units of flight, well short of the target's new place.
    EXPECT_EQ(journal.hits, 0);
    const int steps = StepUntilLanded(40);
    ASSERT_GT(steps, 0);
    EXPECT_EQ(journal.hits, 1);
    EXPECT_TRUE(journal.freed);
    EXPECT_NE(journal.projectileAtHit, nullptr);
    EXPECT_EQ(m_manager.NumFinished(), 0u);  // deleted at the end of its step
}

TEST_F(ProjectileTest, AHomingShotAtAGroundPointFliesItsLaunchVelocityAndLandsExactlyOnThePoint)
{
    CallBackJournal journal;
    CActorProjectile* shot = Shoot(m_straight, {0.0f, 0.0f, 0.0f}, nullptr, {0.0f, 1.2f, 0.0f}, &journal);
    ASSERT_NE(shot, nullptr);
    const Math::LocalVector3 launched = shot->GetVelocity();
    EXPECT_FLOAT_EQ(launched.y, 10.0f);
    m_manager.Step(STEP);
    m_manager.Step(STEP);
    // The point lies straight ahead, so homing has nothing to correct and the velocity must stay
    // exactly equal. Two steps bring the shot to y = 1.0 of 1.2.
    EXPECT_EQ(shot->GetVelocity(), launched);
    EXPECT_FLOAT_EQ(shot->GetPosition().y, 1.0f);
    m_manager.Step(STEP);  // 0.2 left, less than one step's 0.5
    EXPECT_EQ(journal.hits, 1);
    EXPECT_EQ(m_manager.NumActive(), 0u);
}

// A slow throw over 3 units: it homes fully after 3 seconds, before it could have landed.
TEST_F(ProjectileTest, AThrownShotRisesFirstAndFliesStraightAtItsSpeedOnceItHasFlownItsDistanceInSeconds)
{
    // The throw is scaled down with the speed: 0.6 forward and 0.8 upward again make the record's
    // speed, now 1.
    m_thrown.m_speed = 1.0f;
    m_thrown.m_initSpeedX = 0.6f;
    m_thrown.m_initSpeedZ = 0.8f;
    const Math::LocalVector3 point{3.0f, 0.0f, 0.0f};
    CActorProjectile* shot = Shoot(m_thrown, {0.0f, 0.0f, 0.0f}, nullptr, point, nullptr);
    ASSERT_NE(shot, nullptr);
    EXPECT_NEAR(shot->GetVelocity().x, 0.6f, 1e-6f);  // pushed toward the target...
    EXPECT_NEAR(shot->GetVelocity().z, 0.8f, 1e-6f);  // ...and upward
    float highest = 0.0f;
    for (int i = 0; i < 60; ++i)  // 3 seconds
    {
        m_manager.Step(STEP);
        highest = std::max(highest, shot->GetPosition().z);
        if (i < 5)
        {
            EXPECT_GT(shot->GetVelocity().z, 0.0f);
        }
    }
    ASSERT_EQ(m_manager.NumActive(), 1u);
    EXPECT_GT(highest, 0.2f);
    EXPECT_NEAR(shot->GetFlightTime(), 3.0f, 1e-5f);
    m_manager.Step(STEP);  // 60 steps of 0.05 s in float fall just short of 3 s
    m_manager.Step(STEP);  // the share is 1 now: straight at the target at its speed
    ASSERT_EQ(m_manager.NumActive(), 1u);
    // Measured from the previous position, because the velocity was chosen there, before the step
    // moved the shot. At speed 1 the unit vector is the velocity itself, so the two can be
    // compared directly.
    Math::LocalVector3 toTarget = point.Subtract(shot->GetPreviousPosition());
    toTarget.Normalize();
    EXPECT_NEAR(shot->GetVelocity().x, toTarget.x, 1e-5f);
    EXPECT_NEAR(shot->GetVelocity().z, toTarget.z, 1e-5f);
    EXPECT_GT(StepUntilLanded(200), 0);
}

TEST_F(ProjectileTest, AShotTurnsItsThrowTowardItsTargetWithTheSidewaysSpeedToTheLeft)
{
    m_thrown.m_initSpeedY = 2.0f;
    CActorProjectile* shot = Shoot(m_thrown, {0.0f, 0.0f, 0.0f}, nullptr, {0.0f, 5.0f, 0.0f}, nullptr);
    ASSERT_NE(shot, nullptr);
    // The target is due north, so forward 6 becomes +y and left becomes -x: the sideways 2 shows
    // as -2, and the upward 8 is unchanged.
    EXPECT_NEAR(shot->GetVelocity().x, -2.0f, 1e-5f);
    EXPECT_NEAR(shot->GetVelocity().y, 6.0f, 1e-5f);
    EXPECT_NEAR(shot->GetVelocity().z, 8.0f, 1e-5f);
}

TEST_F(ProjectileTest, AShotAtItsOwnPointArrivesInItsFirstStepOrHomesWhenItsTargetHasMoved)
{
    CallBackJournal still;
    CActorProjectile* atPoint = Shoot(m_thrown, {3.0f, 0.0f, 0.0f}, nullptr, {3.0f, 0.0f, 0.0f}, &still);
    ASSERT_NE(atPoint, nullptr);
    // Start and target are the same point, so there is no direction to throw in and the shot gets
    // no velocity at all, although its record has launch speeds.
    EXPECT_EQ(atPoint->GetVelocity(), Math::LocalVector3{});
    EXPECT_EQ(atPoint->GetStartDistance(), 0.0f);
    m_manager.Step(STEP);
    EXPECT_EQ(still.hits, 1);

    for (const DataSheet_Projectile* record : {&m_straight, &m_thrown})
    {
        CallBackJournal moved;
        m_target->SetPosition({10.0f, 0.0f, 0.0f}, true);
        CActorProjectile* shot = Shoot(*record, {10.0f, 0.0f, 0.0f}, m_target, {}, &moved);
        ASSERT_NE(shot, nullptr);
        // The shot was launched with distance 0 and now has 2 units to go. Both records must cope
        // with that, the thrown one too, whose way of turning depends on its start distance.
        m_target->SetPosition({12.0f, 0.0f, 0.0f}, true);
        m_manager.Step(STEP);
        EXPECT_EQ(moved.hits, 0);
        EXPECT_NEAR(shot->GetPosition().x, 10.5f, 1e-5f);  // at its speed, straight at the unit
        // Turning a direction of length zero into an orientation could give NaN, which this would
        // catch.
        EXPECT_TRUE(std::isfinite(shot->GetOrientation().w));
        EXPECT_GT(StepUntilLanded(10), 0);
        EXPECT_EQ(moved.hits, 1);
    }
}

TEST_F(ProjectileTest, TheShotBehindOneThatArrivesIsSteppedOnlyAtTheNextStep)
{
    CallBackJournal first;
    CallBackJournal second;
    Shoot(m_straight, {0.0f, 0.0f, 0.0f}, nullptr, {0.1f, 0.0f, 0.0f}, &first);
    CActorProjectile* behind = Shoot(m_straight, {0.0f, 0.0f, 0.0f}, nullptr, {0.0f, 0.1f, 0.0f}, &second);
    CallBackJournal third;
    CActorProjectile* last = Shoot(m_straight, {0.0f, 0.0f, 0.0f}, nullptr, {0.0f, 9.0f, 0.0f}, &third);
    m_manager.Step(STEP);
    EXPECT_EQ(first.hits, 1);
    EXPECT_EQ(second.hits, 0);
    ASSERT_EQ(m_manager.NumActive(), 2u);
    // The first shot's removal moved this one down to slot 0 while the stepping went on at slot 1,
    // where the last shot now is. That is why this one has no flight time yet and the last one has
    // a full step.
    EXPECT_EQ(m_manager.GetActive(0), behind);
    EXPECT_EQ(behind->GetFlightTime(), 0.0f);
    EXPECT_FLOAT_EQ(last->GetFlightTime(), 0.05f);
    m_manager.Step(STEP);
    EXPECT_EQ(second.hits, 1);
    EXPECT_EQ(m_manager.NumActive(), 1u);
    m_manager.Clear();  // the last shot still flies: its call-back goes while the journal it writes to lives
}

TEST_F(ProjectileTest, AShotFindingTheListFullIsDeletedWithItsCallBackUncalled)
{
    for (std::uint32_t i = 0; i < CActorProjectileManager::MAX_PROJECTILES; ++i)
        ASSERT_NE(Shoot(m_straight, {0.0f, 0.0f, 0.0f}, nullptr, {50.0f, 0.0f, 0.0f}, nullptr), nullptr);
    CallBackJournal dropped;
    EXPECT_EQ(Shoot(m_straight, {0.0f, 0.0f, 0.0f}, nullptr, {50.0f, 0.0f, 0.0f}, &dropped), nullptr);
    // Freed within the refused launch itself, since nothing has been stepped here.
    EXPECT_TRUE(dropped.freed);
    EXPECT_EQ(dropped.hits, 0);
    EXPECT_EQ(m_manager.NumActive(), CActorProjectileManager::MAX_PROJECTILES);
    m_manager.Clear();
    EXPECT_EQ(m_manager.NumActive(), 0u);
}

TEST_F(ProjectileTest, AShotAtADeletedUnitLandsWhereItLastWasAndACallBackForADeletedUnitIsFreedUncalled)
{
    CallBackJournal forTarget;
    CActorProjectile* atTarget = Shoot(m_straight, {0.0f, 0.0f, 0.0f}, m_target, {0.0f, 0.0f, 1.0f}, &forTarget);
    CallBackJournal forShooter;
    CActorProjectile* fromShooter =
        Shoot(m_straight, {0.0f, 0.0f, 0.0f}, nullptr, {0.0f, 3.0f, 0.0f}, &forShooter, m_shooter);
    m_manager.Step(STEP);
    // The units still exist; the manager is merely told to let go of them, as it must be before a
    // unit is deleted.
    m_manager.ForgetUnit(*m_target);
    m_manager.ForgetUnit(*m_shooter);
    EXPECT_EQ(atTarget->GetTargetUnit(), nullptr);
    // The aim is frozen at the unit's last position (10, 0, 0) plus the offset (0, 0, 1).
    EXPECT_EQ(atTarget->GetTargetPoint(), (Math::LocalVector3{10.0f, 0.0f, 1.0f}));
    // The shot loses its call-back but flies on, so the wait below is for both shots.
    EXPECT_FALSE(fromShooter->HasCallBack());
    EXPECT_TRUE(forShooter.freed);
    m_target->SetPosition({0.0f, 20.0f, 0.0f}, true);  // no longer followed
    EXPECT_GT(StepUntilLanded(40), 0);
    EXPECT_EQ(forTarget.hits, 1);
    EXPECT_EQ(forShooter.hits, 0);
}

TEST_F(ProjectileTest, TheBattleMakesItsManagerAtInitAndTheFightStateStepsIt)
{
    CActorProjectileManager* battleShots = m_fixture.Battle().GetProjectileManager();
    ASSERT_NE(battleShots, nullptr);
    m_fixture.Battle().ChangeState(new CStateBattleFight);
    CallBackJournal journal;
    ProjectileLaunch launch;
    launch.record = &m_straight;
    launch.targetIsUnit = true;
    launch.targetUnit = m_target;
    launch.callback = std::make_unique<JournalCallBack>(journal);
    // Read after the change of state, so the launch is all that happens between the two checksums.
    const std::uint32_t before = m_fixture.Battle().ComputeSyncChecksum();
    ASSERT_TRUE(battleShots->Launch(std::make_unique<CActorProjectile>(), std::move(launch)));
    EXPECT_NE(m_fixture.Battle().ComputeSyncChecksum(), before);  // the shot in flight is part of the checksum
    // Ends at the first hit and gives up after 60 steps, or 3 seconds. The manager isn't stepped
    // here by hand, so a hit proves that the battle's step reached it.
    for (int i = 0; i < 60 && journal.hits == 0; ++i)
    {
        m_fixture.Battle().Step(STEP);
        m_fixture.Battle().Update(Common::Dt(16));
    }
    EXPECT_EQ(journal.hits, 1);
    EXPECT_EQ(battleShots->NumActive(), 0u);
}
}
