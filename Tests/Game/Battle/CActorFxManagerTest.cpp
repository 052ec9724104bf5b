/*
 * Drives the effect manager against a fake layout pool that records the layout names, fades,
 * placements, visibility and recycled indices it is given. The fixture's tests share a manager
 * that already has the pool; a test that needs one without a pool builds its own. An effect made
 * by CreateFx or StartFxOnObject is stopped by StopFx, finished and deleted by Step, and placed by
 * Update. Because Step deletes, a test takes the handle first and looks the effect up again
 * through Find. Pool entries are numbered in order of creation, so instances[0] belongs to the
 * first effect of a test.
 */
#include "Battle/CActorFxManager.h"
#include "Battle/CMovableObject.h"

#include "Common/Containers/CList.h"
#include "Common/CrtRandom.h"
#include "Common/Dt.h"
#include "Database/DataSheet_Fx.h"
#include "Support/FakeFxLayoutPool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace
{
const Common::Dt STEP(50);

using FakePool = TestSupport::FakeFxLayoutPool;

// The record owns its layout text, so the literal is copied into a buffer with one extra char for
// the terminator. The layout must not be null, since strlen reads it.
DataSheet_FxPosition Placement(const char* layout, std::int32_t orientation = 0)
{
    DataSheet_FxPosition placement;
    placement.m_layout = std::make_unique<char[]>(std::strlen(layout) + 1);
    std::strcpy(placement.m_layout.get(), layout);
    placement.m_orientation = orientation;
    return placement;
}

class FxManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        manager.Init();
        manager.SetLayoutPool(&pool);
    }
    // Declared before the manager and so destroyed after it: the manager is given this pool's
    // address.
    FakePool pool;
    CActorFxManager manager;
};

TEST(CActorFxManager, WithoutALayoutPoolNothingIsMadeAndStopsAreHarmless)
{
    CActorFxManager manager;
    manager.Init();
    CMovableObject object;
    EXPECT_EQ(manager.CreateFx(nullptr, {}, "Blood_Death.fx", 0, false, {}, true, nullptr), nullptr);
    EXPECT_EQ(manager.StartFxOnObject(nullptr, Placement("Blood_Death.fx"), &object, true, nullptr), nullptr);
    EXPECT_EQ(manager.StartNamedFx("Gameplay/Level-Up", &object, true, false), nullptr);
    // A null pointer and a default handle both name no effect.
    manager.StopFx(nullptr, 1.0f);
    manager.StopFx(FxHandle{}, 1.0f);
    EXPECT_EQ(manager.NumFx(), 0u);
}

TEST_F(FxManagerTest, AnEmptyLayoutNameMakesNothing)
{
    EXPECT_EQ(manager.CreateFx(nullptr, {}, "", 0, false, {}, true, nullptr), nullptr);
    EXPECT_EQ(manager.CreateFx(nullptr, {}, nullptr, 0, false, {}, true, nullptr), nullptr);
    // The names are refused before the pool is asked for a layout.
    EXPECT_TRUE(pool.names.empty());
}

TEST_F(FxManagerTest, ANonPersistentEffectFadesFromItsCreationAndGoesWhenItsParticlesDie)
{
    CFx* effect = manager.CreateFx(nullptr, {}, "Character_Swap.fx", 0, false, {}, false, nullptr);
    ASSERT_NE(effect, nullptr);
    // Nobody has called StopFx: creating the effect with persistence off already asks its instance
    // for a fade of 16.
    EXPECT_EQ(effect->GetState(), CFx::State::FadingOut);
    EXPECT_EQ(pool.instances[0].fades, std::vector<float>{16.0f});
    // Taken while the pointer is still good; after the deleting step only the handle may be used.
    const FxHandle handle = effect->GetHandle();
    manager.Step(STEP);
    EXPECT_EQ(pool.instances[0].aliveChecks, 1);
    pool.instances[0].flags = IFxInstance::LINK_PARTICLES_DEAD;
    manager.Step(STEP);  // finished
    manager.Step(STEP);  // deleted
    EXPECT_EQ(manager.Find(handle), nullptr);
    EXPECT_EQ(pool.recycled, std::vector<std::int32_t>{0});
}

TEST_F(FxManagerTest, TheRecordsFadeTimeWinsOverTheStoppersAndZeroFinishesAtOnce)
{
    // The record's 0.5 replaces the 0 passed to StopFx, so slow fades. quick has no record, so the
    // 0 stands and it is finished without a step.
    DataSheet_Fx record;
    record.m_fadeOut = 0.5f;
    CFx* slow = manager.CreateFx(&record, {}, "Blood_Vanish.fx", 0, false, {}, true, nullptr);
    CFx* quick = manager.CreateFx(nullptr, {}, "Blood_Vanish.fx", 0, false, {}, true, nullptr);
    manager.StopFx(slow, 0.0f);
    manager.StopFx(quick, 0.0f);
    EXPECT_EQ(pool.instances[0].fades, std::vector<float>{0.5f});
    EXPECT_EQ(slow->GetState(), CFx::State::FadingOut);
    EXPECT_EQ(quick->GetState(), CFx::State::Finished);
    manager.StopFx(slow, 3.0f);  // a second stop finds it fading and does nothing
    EXPECT_EQ(pool.instances[0].fades.size(), 1u);
}

TEST_F(FxManagerTest, AFinishedEffectWaitsForItsRenderWork)
{
    CFx* effect = manager.CreateFx(nullptr, {}, "Blood_Death.fx", 0, false, {}, true, nullptr);
    const FxHandle handle = effect->GetHandle();
    // Stands in for render work that still holds the effect. The stop finishes it at once, but the
    // next step must keep it until Release.
    effect->AddRef();
    manager.StopFx(effect, 0.0f);
    manager.Step(STEP);
    EXPECT_EQ(manager.Find(handle), effect);
    effect->Release();
    manager.Step(STEP);
    EXPECT_EQ(manager.Find(handle), nullptr);
}

TEST_F(FxManagerTest, OrientationCodesGiveTheTableEntryAndOutsideCodesTheIdentity)
{
    struct Case
    {
        std::int32_t code;
        Math::Quaternion rotation;
        bool turned;
    };
    // Code 1 and the outside code 9 both give the identity, yet only 9 counts as turned, so the
    // flag can't be derived from the rotation.
    const Case cases[] = {{1, {0, 0, 0, 1}, false},
                          {2, {0.5f, 0.5f, 0.5f, 0.5f}, true},
                          {7, {0, 0, 0, 0.707107f}, true},
                          {9, {0, 0, 0, 1}, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.code);
        CFx* effect = manager.CreateFx(nullptr, {}, "Blood_Death.fx", c.code, false, {}, true, nullptr);
        ASSERT_NE(effect, nullptr);
        EXPECT_EQ(effect->IsTurned(), c.turned);
        EXPECT_FLOAT_EQ(effect->GetRotation().x, c.rotation.x);
        EXPECT_FLOAT_EQ(effect->GetRotation().w, c.rotation.w);
    }
}

TEST_F(FxManagerTest, AnEffectFollowsItsOwnerAndHidesWithItInTheFog)
{
    CMovableObject object;
    object.SetPosition({1.0f, 2.0f, 0.0f}, true);
    CFx* effect = manager.StartFxOnObject(nullptr, Placement("Blood_Death.fx"), &object, true, nullptr);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->GetOwner(), &object);
    manager.Update(Common::Dt(16));
    EXPECT_TRUE(pool.instances[0].visible);
    // One Update makes one placement; creation alone makes none, as the next test's count of 0
    // shows.
    EXPECT_EQ(pool.instances[0].placements, 1);
    object.SetHiddenInFog(true);
    manager.Update(Common::Dt(16));
    EXPECT_FALSE(pool.instances[0].visible);
}

TEST_F(FxManagerTest, AnOwnerThatGoesLeavesItsEffectsWhereTheyWere)
{
    auto object = std::make_unique<CMovableObject>();
    CFx* effect = manager.StartFxOnObject(nullptr, Placement("Blood_Death.fx"), object.get(), true, nullptr);
    // Must come before the object dies, because the effect points to its owner. Without an owner,
    // Update no longer places it.
    manager.DetachOwner(object.get());
    object.reset();
    EXPECT_EQ(effect->GetOwner(), nullptr);
    manager.Update(Common::Dt(16));
    EXPECT_EQ(pool.instances[0].placements, 0);
}

TEST_F(FxManagerTest, ClearRecyclesEveryEffectOnce)
{
    // Even turns make persistent effects and odd ones effects that are already fading, six of
    // each. Clear waits for neither.
    for (int i = 0; i < 12; ++i)
        manager.CreateFx(nullptr, {}, "Blood_Death.fx", 0, false, {}, i % 2 == 0, nullptr);
    manager.Clear();
    EXPECT_EQ(pool.recycled.size(), 12u);
    EXPECT_EQ(manager.NumFx(), 0u);
}
}

namespace
{
TEST_F(FxManagerTest, AHitEffectIsPickedByTheRuntimeCopyWhetherOrNotAnythingCanBeShown)
{
    std::array<DataSheet_Fx, 3> records;
    const char* layouts[] = {"Hit/a", "Hit/b", "Hit/c"};
    CList<DataSheet_Fx*, 8> list;
    for (std::size_t i = 0; i < records.size(); ++i)
    {
        records[i].m_fx1 = Placement(layouts[i]);
        // Inserting at Count() appends, so a list index equals the record's index.
        list.InsertAt(list.Count(), &records[i]);
    }
    CMovableObject object;
    // Draws once by hand to learn the number and the state one draw leaves behind. Seeding with 7
    // again makes the manager draw the same number; a draw of 10, say, would pick 10 % 3 = 1,
    // "Hit/b".
    Common::CrtSrand(7);
    const int first = Common::CrtRand();
    const std::uint32_t afterOneDraw = Common::CrtGetState();

    Common::CrtSrand(7);
    ASSERT_NE(manager.SpawnRandomHitFx(list, &object), nullptr);
    EXPECT_EQ(pool.names, std::vector<std::string>{layouts[first % 3]});
    // Without a pool, or without an object, the draw is made all the same.
    CActorFxManager unseen;
    unseen.Init();
    // If the draw depended on what can be shown, later draws from the same generator would differ
    // between a run with a pool and one without.
    for (CMovableObject* target : {&object, static_cast<CMovableObject*>(nullptr)})
    {
        Common::CrtSrand(7);
        EXPECT_EQ(unseen.SpawnRandomHitFx(list, target), nullptr);
        EXPECT_EQ(Common::CrtGetState(), afterOneDraw);
    }
    // An empty list draws nothing.
    CList<DataSheet_Fx*, 8> empty;
    Common::CrtSrand(7);
    const std::uint32_t seeded = Common::CrtGetState();
    EXPECT_EQ(manager.SpawnRandomHitFx(empty, &object), nullptr);
    EXPECT_EQ(Common::CrtGetState(), seeded);
}
}
