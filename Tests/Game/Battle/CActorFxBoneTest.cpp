// Effects hung on the bones of modelled objects, through the child-list work items on the null device's render
// thread, with the world's real effect pool.
#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorFxManager.h"
#include "Battle/Unit/CActorUnit.h"
#include "Common/Dt.h"
#include "Database/DataSheet_Fx.h"
#include "Game/Battle/WorldSceneFixture.h"
#include "Platform/Win32/Threads.h"
#include "QelRenderer/Core/NameHash.h"
#include "QelRenderer/Scene/Link.h"
#include "Rendering/BoneModifiers.h"
#include "World/CFxLayoutPool.h"
#include "Support/BattleFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace
{
using QelRenderer::Link;

constexpr const char* LAYOUT = "Gameplay/Cursor_Base";
const Common::Dt FRAME(16);
const Common::Dt STEP(50);

DataSheet_FxPosition Placement(const char* bone, bool link, std::int32_t orientation)
{
    DataSheet_FxPosition placement;
    auto text = [](const char* value) {
        auto out = std::make_unique<char[]>(std::strlen(value) + 1);
        std::strcpy(out.get(), value);
        return out;
    };
    placement.m_layout = text(LAYOUT);
    placement.m_bone = text(bone);
    placement.m_xOffset = 0.5f;
    placement.m_link = link;
    placement.m_orientation = orientation;
    return placement;
}

class CActorFxBoneTest : public BattleTest::WorldSceneTest
{
protected:
    void SetUp() override
    {
        WorldSceneTest::SetUp();
        m_battle.emplace();
        m_battle->Build();
        SetCurrentBattle(&m_battle->Battle());
        Fx().SetLayoutPool(&m_pool);
    }

    void ReleaseScene() override
    {
        m_units.clear();
        if (m_battle)
        {
            Fx().Clear();
            Fx().SetLayoutPool(nullptr);
            m_battle.reset();
        }
        m_pool.Clear();
    }

    CActorFxManager& Fx() { return *m_battle->Battle().GetFxManager(); }

    // Frames until done answers true, for at most five seconds (a visitor over a Link that is still loading tries
    // again a second later).
    template <typename F>
    bool FramesUntil(F done)
    {
        for (int i = 0; i < 100 && !done(); ++i)
        {
            m_renderer->GetRenderThread()->PostBeginScene(0.05f, 0.05f);  // delays run out with the frames
            Frame();
            Win32::Sleep(10);
        }
        return done();
    }

    // A unit outside any warband with a placeholder model and an equipment modifier, or with neither.
    CActorUnit& MakeUnit(bool modelled, const Math::LocalVector3& position = {2.0f, 3.0f, 0.0f})
    {
        m_units.push_back(std::make_unique<CActorUnit>());
        CActorUnit& unit = *m_units.back();
        if (modelled)
        {
            EXPECT_TRUE(unit.CreateModel(position, "", false, nullptr, false));
            CHavokChildListModifier* modifier = NewHavokChildListModifier();
            EXPECT_NE(modifier, nullptr);
            unit.SetEquipmentModifier(modifier);
        }
        else
        {
            unit.SetPosition(position, true);
        }
        return unit;
    }

    static std::int32_t Children(const CActorUnit& unit) { return unit.GetEquipmentModifier()->GetChildCount(); }

    std::optional<UnitBattleFixture> m_battle;
    CFxLayoutPool m_pool;
    std::vector<std::unique_ptr<CActorUnit>> m_units;
};

TEST_F(CActorFxBoneTest, APlacementWithABoneHangsTheEffectThereInTheModeItsLinkAndTurnGive)
{
    struct Case
    {
        std::string name;
        bool link;
        std::int32_t orientation;
        std::int32_t mode;
    };
    const Case cases[] = {{"Link", true, 2, 2}, {"Turned", false, 2, 1}, {"Plain", false, 1, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CActorUnit& unit = MakeUnit(true);
        CFx* effect = Fx().StartFxOnObject(nullptr, Placement("RightHand", c.link, c.orientation), &unit, true,
                                           nullptr);
        ASSERT_NE(effect, nullptr);
        ASSERT_NE(effect->GetLink(), nullptr);
        EXPECT_TRUE(effect->IsBoneAttached());
        EXPECT_LE(effect->GetReferences(), 1);  // the queued item holds it until it has run
        Frame();
        EXPECT_EQ(effect->GetReferences(), 0);
        ASSERT_EQ(Children(unit), 1);
        const CHavokChildListModifier::Child& child = unit.GetEquipmentModifier()->GetChild(0);
        EXPECT_EQ(child.link, effect->GetLink());
        EXPECT_STREQ(child.boneName, "RightHand");
        EXPECT_EQ(child.mode, c.mode);
        EXPECT_EQ(child.particleChild, 0);
        EXPECT_FLOAT_EQ(child.offset[0], 0.5f);

        Fx().DetachOwner(&unit);
        EXPECT_FALSE(effect->IsBoneAttached());
        EXPECT_EQ(effect->GetOwner(), nullptr);
        Frame();
        EXPECT_EQ(Children(unit), 0);
    }
    // Without a bone, or on an object without a model, nothing is hung.
    CActorUnit& plain = MakeUnit(false);
    CFx* loose = Fx().StartFxOnObject(nullptr, Placement("RightHand", false, 1), &plain, true, nullptr);
    ASSERT_NE(loose, nullptr);
    EXPECT_FALSE(loose->IsBoneAttached());
    CActorUnit& modelled = MakeUnit(true);
    CFx* unboned = Fx().StartFxOnObject(nullptr, Placement("", false, 1), &modelled, true, nullptr);
    ASSERT_NE(unboned, nullptr);
    EXPECT_FALSE(unboned->IsBoneAttached());
    Frame();
    EXPECT_EQ(Children(modelled), 0);
}

TEST_F(CActorFxBoneTest, ABoneCarriesTheEffectWhileItsOwnerIsSeenAndTheOwnerPlacesItInTheFog)
{
    CActorUnit& unit = MakeUnit(true, {2.0f, 3.0f, 0.0f});
    CFx* effect = Fx().StartFxOnObject(nullptr, Placement("RightHand", false, 1), &unit, true, nullptr);
    ASSERT_NE(effect, nullptr);
    Frame();
    const Math::FixedVector3 start = effect->GetLink()->GetPosition();
    unit.SetPosition({7.0f, 3.0f, 0.0f}, true);
    Fx().Update(FRAME);
    Frame();
    EXPECT_EQ(effect->GetLink()->GetPosition(), start);  // the bone's to move
    EXPECT_FALSE(effect->GetLink()->HasFlags(Link::FLAG_HIDDEN));

    unit.SetHiddenInFog(true);
    Fx().Update(FRAME);
    Frame();
    EXPECT_EQ(effect->GetLink()->GetPosition(), Math::FixedVector3::FromLocal({7.0f, 3.0f, 0.0f}));
    EXPECT_TRUE(effect->GetLink()->HasFlags(Link::FLAG_HIDDEN));
}

TEST_F(CActorFxBoneTest, AnEffectMadeForAUnitHangsOnItsBoneOrGoesAboveItWithoutAModel)
{
    CActorUnit& unit = MakeUnit(true);
    CFx* hung = Fx().CreateFx(nullptr, {}, LAYOUT, 1, true, {}, true, &unit, "Bip01 Head");
    ASSERT_NE(hung, nullptr);
    EXPECT_TRUE(hung->IsAttachedToUnit());
    EXPECT_EQ(hung->GetAttachedUnit(), &unit);
    EXPECT_FALSE(hung->IsBoneAttached());
    Frame();
    ASSERT_EQ(Children(unit), 1);
    EXPECT_STREQ(unit.GetEquipmentModifier()->GetChild(0).boneName, "Bip01 Head");
    EXPECT_EQ(unit.GetEquipmentModifier()->GetChild(0).mode, 2);

    CActorUnit& bare = MakeUnit(false);
    CFx* above = Fx().CreateFx(nullptr, {}, LAYOUT, 1, true, {}, true, &bare, "Bip01 Head");
    ASSERT_NE(above, nullptr);
    EXPECT_FALSE(above->IsAttachedToUnit());
    EXPECT_EQ(above->GetAttachedUnit(), nullptr);
    EXPECT_EQ(above->GetReferences(), 1);  // the local-position visitor, which waits for the particles
}

TEST_F(CActorFxBoneTest, AnOwnerOfAnotherScaleIsFollowedWithOnePost)
{
    CActorUnit& unit = MakeUnit(true);
    unit.GetModelLink()->SetScale(1.2f);
    Frame();
    CFx* effect = Fx().StartNamedFx(LAYOUT, &unit, true, true);
    ASSERT_NE(effect, nullptr);
    ASSERT_TRUE(FramesUntil([effect] { return effect->GetLink()->IsLoaded(); }));
    Fx().Update(FRAME);
    EXPECT_FLOAT_EQ(effect->GetScale(), 1.2f);
    EXPECT_EQ(effect->GetReferences(), 1);  // one global-scale visitor queued (it waits for the particles)
    Frame();
    Fx().Update(FRAME);
    EXPECT_EQ(effect->GetReferences(), 1);  // the second frame posts none
}

TEST_F(CActorFxBoneTest, AFinishedEffectComesOffItsBoneBeforeItIsDeleted)
{
    CActorUnit& unit = MakeUnit(true);
    CFx* effect = Fx().StartFxOnObject(nullptr, Placement("RightHand", true, 1), &unit, true, nullptr);
    ASSERT_NE(effect, nullptr);
    const FxHandle handle = effect->GetHandle();
    Frame();
    ASSERT_EQ(Children(unit), 1);
    Fx().StopFx(effect, 0.0f);
    Fx().Step(STEP);  // the remove item is posted and holds it
    EXPECT_EQ(Fx().Find(handle), effect);
    Frame();
    EXPECT_EQ(Children(unit), 0);
    Fx().Step(STEP);
    EXPECT_EQ(Fx().Find(handle), nullptr);
    EXPECT_EQ(m_pool.GetIdleCount(static_cast<std::int32_t>(QelRenderer::NameHash(LAYOUT))), 1u);
}

TEST_F(CActorFxBoneTest, ClearWaitsForTheRenderThreadToLetGoOfAQueuedItem)
{
    CActorUnit& unit = MakeUnit(true);
    CFx* effect = Fx().StartFxOnObject(nullptr, Placement("RightHand", true, 1), &unit, true, nullptr);
    ASSERT_NE(effect, nullptr);
    // A visitor over a Link that has not loaded yet tries again a second later: Clear waits that out too.
    unit.GetModelLink()->SetScale(1.5f);
    Frame();
    CFx* scaled = Fx().StartNamedFx(LAYOUT, &unit, true, true);
    ASSERT_NE(scaled, nullptr);
    Fx().Update(FRAME);
    ASSERT_GT(scaled->GetReferences(), 0);
    // Returns once the items have run and released the effects (a release after the deletion trips ASan).
    Fx().Clear();
    EXPECT_EQ(Fx().NumFx(), 0u);
    EXPECT_EQ(m_pool.GetIdleCount(static_cast<std::int32_t>(QelRenderer::NameHash(LAYOUT))), 2u);
    EXPECT_EQ(Children(unit), 0);
}

TEST_F(CActorFxBoneTest, AUnitThatGoesIsForgottenByEffectsHungOnItsBonesWhoeverOwnsThem)
{
    CActorUnit& carrier = MakeUnit(true);
    CActorUnit& owner = MakeUnit(true, {9.0f, 0.0f, 0.0f});
    CFx* effect = Fx().CreateFx(nullptr, {}, LAYOUT, 1, true, {}, true, &carrier, "Bip01 Head");
    ASSERT_NE(effect, nullptr);
    effect->SetOwner(&owner);
    CFx* unowned = Fx().CreateFx(nullptr, {}, LAYOUT, 1, true, {}, true, &carrier, "Bip01 Spine");
    ASSERT_NE(unowned, nullptr);
    Frame();
    ASSERT_EQ(Children(carrier), 2);

    // Deleted before its model has loaded: its destructor takes the effects off and only then lets the modifier go.
    CHavokChildListModifier* modifier = carrier.GetEquipmentModifier();
    modifier->AddRef();  // kept to look at after the unit is gone
    m_units.front().reset();
    EXPECT_EQ(effect->GetAttachedUnit(), nullptr);
    EXPECT_FALSE(effect->IsAttachedToUnit());
    EXPECT_EQ(effect->GetOwner(), &owner);
    EXPECT_EQ(unowned->GetAttachedUnit(), nullptr);
    Frame();
    EXPECT_EQ(modifier->GetChildCount(), 0);
    modifier->Release();
    Fx().StopFx(effect, 0.0f);
    Fx().Step(STEP);
    Fx().Update(FRAME);
}
}
