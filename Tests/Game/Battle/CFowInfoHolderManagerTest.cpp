/*
 * Checks how fog-of-war reveals are counted, turned into circles and queried. Units and points are
 * registered with the manager as holders, and nothing reaches the fog until a step passes their
 * circles to it. The fixture tests drive a manager tied to a bare CFowInfo, two more exercise
 * CFowInfo alone, and the last sets up a real battle whose units register through the shared
 * battle context.
 */
#include "Battle/BattleContext.h"
#include "Battle/BattleSetup.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorWarband.h"
#include "Battle/CFowInfoHolderManager.h"
#include "Battle/CMovableObject.h"
#include "Battle/Unit/CActorUnit.h"

#include "Common/Dt.h"
#include "Database/CDataSheetManager.h"
#include "Database/LocalizedStringManager.h"
#include "World/CFowInfo.h"
#include "World/CWorld.h"
#include "World/WorldContext.h"

#include "Support/BattleFixtures.h"
#include "Support/LevelFixtures.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
const Common::Dt STEP{50};

// The fog is declared before the manager that targets it, so it is built first and destroyed last.
class FowHolders : public testing::Test
{
protected:
    FowHolders() { m_manager.SetTarget(&m_fow); }
    void Step()
    {
        // The flag is cleared first because CFowInfo leaves it set; a true value afterwards
        // therefore comes from this step.
        m_fow.changed = false;
        m_manager.Step(STEP);
    }

    CFowInfo m_fow;
    CFowInfoHolderManager m_manager;
};

TEST_F(FowHolders, AUnitAddedTwiceAndRemovedOnceStillReveals)
{
    CMovableObject unit;
    unit.SetPosition({3.0f, 4.0f, 9.0f}, true);
    m_manager.AddUnitHolder(&unit, 18.0f);
    // A repeated add raises the count on the existing holder, and its radius of 5 is ignored in
    // favour of the first, 18.
    m_manager.AddUnitHolder(&unit, 5.0f);
    EXPECT_EQ(m_manager.NumHolders(), 1u);
    m_manager.RemoveUnitHolder(&unit);
    EXPECT_TRUE(m_manager.HasUnitHolder(&unit));
    Step();
    ASSERT_EQ(m_fow.circleCount, 1u);
    EXPECT_FLOAT_EQ(m_fow.circles[0].x, 3.0f);
    EXPECT_FLOAT_EQ(m_fow.circles[0].y, 4.0f);
    EXPECT_FLOAT_EQ(m_fow.circles[0].radius, 18.0f);
    m_manager.RemoveUnitHolder(&unit);
    EXPECT_FALSE(m_manager.HasUnitHolder(&unit));
    // Going from one circle to none also counts as a change.
    Step();
    EXPECT_EQ(m_fow.circleCount, 0u);
    EXPECT_TRUE(m_fow.changed);
}

TEST_F(FowHolders, APointNeedsAsManyRemovalsAsRevealsAndAnExactMatch)
{
    m_manager.AddPositionHolder({1.0f, 2.0f, 3.0f}, 10.0f);
    m_manager.AddPositionHolder({1.0f, 2.0f, 3.0f}, 99.0f);  // the radius stays 10
    // The z differs by 0.0001, so nothing matches and the count stays at 2; the next removal
    // leaves 1, which keeps the circle.
    m_manager.RemovePositionHolder({1.0f, 2.0f, 3.0001f});
    m_manager.RemovePositionHolder({1.0f, 2.0f, 3.0f});
    Step();
    ASSERT_EQ(m_fow.circleCount, 1u);
    EXPECT_FLOAT_EQ(m_fow.circles[0].radius, 10.0f);
    m_manager.RemovePositionHolder({1.0f, 2.0f, 3.0f});
    Step();
    EXPECT_EQ(m_fow.circleCount, 0u);
}

TEST_F(FowHolders, TheFirst64Of128HoldersGiveCircles)
{
    // Each x is distinct, so no two points merge into one holder; the last two adds exceed the
    // limit of 128 and are dropped.
    for (int i = 0; i < 130; ++i)
        m_manager.AddPositionHolder({static_cast<float>(i), 0.0f, 0.0f}, 1.0f);
    EXPECT_EQ(m_manager.NumHolders(), 128u);
    Step();
    ASSERT_EQ(m_fow.circleCount, 64u);
    // Circles follow the order of adding, so the last one comes from the 64th point, x = 63.
    EXPECT_FLOAT_EQ(m_fow.circles[63].x, 63.0f);
}

TEST(CFowInfo, TheChangedFlagFollowsTheCirclesAndStaysSet)
{
    CFowInfo fow;
    fow.changed = false;
    const CFowInfo::Circle one[] = {{1.0f, 2.0f, 3.0f}};
    EXPECT_TRUE(fow.SetCircles(one));
    fow.changed = false;
    EXPECT_FALSE(fow.SetCircles(one));
    const CFowInfo::Circle moved[] = {{1.0f, 2.5f, 3.0f}};
    EXPECT_TRUE(fow.SetCircles(moved));
    // The return value reports the flag, not whether this call altered anything: identical circles
    // still give true here.
    EXPECT_TRUE(fow.SetCircles(moved));  // set until the drawing clears it
}

TEST(CFowInfo, APointIsVisibleOnlyStrictlyInsideACircleAndZPlaysNoPart)
{
    CFowInfo fow;
    EXPECT_TRUE(fow.IsHidden(0.0f, 0.0f));  // no circle
    const CFowInfo::Circle circle[] = {{0.0f, 0.0f, 5.0f}};
    fow.SetCircles(circle);
    // 3² + 3.9² = 24.21 is below 5² = 25, so the point is visible; with y = 4 the sum is exactly
    // 25 and it is hidden.
    EXPECT_FALSE(fow.IsHidden(3.0f, 3.9f));
    EXPECT_TRUE(fow.IsHidden(3.0f, 4.0f));  // on the edge
    EXPECT_TRUE(fow.IsHidden(6.0f, 0.0f));
    // Disabling the fog overrides the circles, so even a point 60 away from a radius of 5 is
    // visible.
    fow.disabled = 1;
    EXPECT_FALSE(fow.IsHidden(60.0f, 0.0f));
}

// The demo battle on the first campaign map: the local sides' units reveal while on the field.
TEST(FowReveal, AvailableUnitsOfLocalSidesRevealUntilTheBattleGoes)
{
    LocalizedStringManager texts;
    CDataSheetManager sheets;
    const std::string root = TestSupport::BuiltDataRoot();
    ASSERT_TRUE(texts.Init("en", root));
    sheets.Init(&texts, root);
    CWorld world;
    world.SetAssetRoot(root);
    world.Init();
    CWorld* previousWorld = GetCurrentWorld();
    SetCurrentWorld(&world);
    CFowInfoHolderManager fow;
    BattleContext& context = GetBattleContext();
    CDataSheetManager* previousSheets = context.sheets;
    context.sheets = &sheets;
    // Must be set before the battle is set up, since the units register with the manager found in
    // the context.
    context.fow = &fow;

    BattleInit init;
    init.warbandCount = 2;
    init.map = sheets.GetOrLoadMap("Map_Camp01_Ashford");
    const char* names[] = {"CAMP_OfficialWarband.warband", "CAMP_Enemy_Map1.warband"};
    const ControllerType controllers[] = {ControllerType::Human, ControllerType::Replay};
    for (std::size_t i = 0; i < 2; ++i)
    {
        init.warbands[i].Set(static_cast<std::int32_t>(i), controllers[i], names[i]);
    }
    std::unique_ptr<CActorBattle> battle = SetUpBattle(world, init, sheets.GetGameDesignData());
    ASSERT_NE(battle, nullptr);
    const CActorWarband& home = *battle->GetWarband(0);
    // Without units the count comparison and the loop below would pass without proving anything,
    // and At(0) would have no unit to return.
    ASSERT_GT(home.GetActiveUnits().Count(), 0u);
    // Only the human side is local; the replayed side reveals nothing.
    EXPECT_EQ(fow.NumHolders(), home.GetActiveUnits().Count());
    for (std::uint32_t i = 0; i < home.GetActiveUnits().Count(); ++i)
        EXPECT_TRUE(fow.HasUnitHolder(home.GetActiveUnits().At(i)));
    fow.Step(STEP);
    const Math::LocalVector3 first = home.GetActiveUnits().At(0)->GetPosition();
    EXPECT_FALSE(world.GetFowInfo().IsHidden(first.x, first.y));
    // Destroying the battle removes its units' holders, so the context must still point to the
    // manager at this moment.
    battle.reset();
    EXPECT_EQ(fow.NumHolders(), 0u);

    // The manager and sheets are locals, so the shared context must drop them before they go out
    // of scope.
    context.fow = nullptr;
    context.sheets = previousSheets;
    SetCurrentWorld(previousWorld);
}
}
