// The visual effects that the battle's own code starts: deaths, vanishing bodies, reinforcement swaps, level-ups,
// weapon hits and the projectiles' looks, over the demo records and a fake layout pool.
#include "Battle/BattleContext.h"
#include "Common/Dt.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorFxManager.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorProjectile.h"
#include "Combat/CActorWeaponSlot.h"

#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Projectile.h"
#include "Database/DataSheet_Weapon.h"
#include "Support/BattleFixtures.h"
#include "Support/FakeFxLayoutPool.h"
#include "Support/LevelFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
// The battle here runs on this fixture's own record sheets and fake layout pool. Code under test
// asks the effect manager for an effect, the manager takes an instance from the pool, and the
// tests read back pool.names and pool.instances.
class BattleFx : public testing::Test
{
protected:
    // The whole context is copied before SetUp changes it, so TearDown can put back all of it and
    // not just the sheets pointer.
    BattleFx() : m_previous(GetBattleContext()) {}
    void SetUp() override
    {
        m_sheets.Init(nullptr, TestSupport::BuiltDataRoot());
        GetBattleContext().sheets = &m_sheets;
        fixture.Build();
        fixture.Battle().GetFxManager()->SetLayoutPool(&pool);
        unit = fixture.AddUnit(0, MakeArmedTestUnitRecord("Unit_Hero"), {0.0f, 0.0f, 0.0f});
        enemy = fixture.AddUnit(1, MakeTestUnitRecord("Unit_Foe"), {1.0f, 0.0f, 0.0f});
    }
    void TearDown() override
    {
        // The effects hold instances made by the pool, so they are cleared while the manager still
        // has it. Putting the context back afterwards leaves no global pointer to m_sheets, which
        // dies with the fixture.
        fixture.Battle().GetFxManager()->Clear();
        fixture.Battle().GetFxManager()->SetLayoutPool(nullptr);
        GetBattleContext() = m_previous;
    }
    CActorFxManager& Fx() { return *fixture.Battle().GetFxManager(); }
    // The effect made for the instance of that layout, or null.
    CFx* FxOf(const std::string& layout)
    {
        // The first match in the manager's order wins, and effects without an instance are passed
        // over. The cast holds because SetUp gave the manager the fake pool.
        for (std::uint32_t i = 0; i < Fx().NumFx(); ++i)
        {
            CFx* effect = Fx().GetFx(i);
            const auto* instance = static_cast<const TestSupport::FakeFxInstance*>(effect->GetInstance());
            if (instance != nullptr && instance->name == layout)
                return effect;
        }
        return nullptr;
    }

    BattleContext m_previous;
    CDataSheetManager m_sheets;
    TestSupport::FakeFxLayoutPool pool;
    UnitBattleFixture fixture;
    CActorUnit* unit = nullptr;
    CActorUnit* enemy = nullptr;
};

TEST_F(BattleFx, AFallingUnitBleedsAndAVanishingBodyShowsItsLastEffect)
{
    enemy->TakeDamage(10000.0f, unit, false, true);
    fixture.StepWarbands(200);  // the fall, the death, and a body that does not stay sinks away
    const std::vector<std::string> blood{"Fx/blood_pool", "Fx/blood_spray"};
    // With fewer than two names, begin() + 2 below would run past the end. Only the first two
    // names are compared, in order, so later effects may follow them.
    ASSERT_GE(pool.names.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(pool.names.begin(), pool.names.begin() + 2), blood);
    for (const TestSupport::FakeFxInstance& instance : pool.instances)
        EXPECT_FALSE(instance.fades.empty()) << instance.name;  // one-shot: fading from the start
}

TEST_F(BattleFx, ALevelUpFollowsTheUnitAndASwappedInReinforcementFlashes)
{
    fixture.Warband(0).GiveXp(unit, 100000.0f);
    // No step runs between the XP and this search, so the effect has to be started inside GiveXp
    // itself.
    CFx* levelUp = FxOf("Gameplay/Level-Up");
    ASSERT_NE(levelUp, nullptr);
    EXPECT_EQ(levelUp->GetOwner(), unit);
    EXPECT_EQ(levelUp->GetState(), CFx::State::FadingOut);

    CActorUnit* reserve = fixture.AddUnit(0, MakeTestUnitRecord("Unit_Reserve"), {5.0f, 0.0f, 0.0f});
    fixture.Warband(0).MoveToReinforcement(reserve);
    // The level-up is already in the list; clearing it leaves only the names the swap adds.
    pool.names.clear();
    fixture.Warband(0).BringInReinforcement(unit, reserve);
    EXPECT_EQ(pool.names, (std::vector<std::string>{"Fx/swap_flash", "Fx/swap_dust"}));
    EXPECT_EQ(FxOf("Fx/swap_flash")->GetOwner(), reserve);
}

TEST_F(BattleFx, AWeaponHitShowsOneOfItsOwnHitEffectsOrItsProjectiles)
{
    // The weapon and projectile records keep pointers to these two. Being static, they still exist
    // when TearDown clears the effects.
    static DataSheet_Fx spark;
    static DataSheet_Fx splinters;
    for (auto [record, layout] : {std::pair{&spark, "Fx/spark"}, std::pair{&splinters, "Fx/splinters"}})
    {
        record->m_fx1.m_layout = std::make_unique<char[]>(std::strlen(layout) + 1);
        std::strcpy(record->m_fx1.m_layout.get(), layout);
    }
    DataSheet_Weapon sword;
    sword.m_damage = 3;
    sword.m_damageType = 1;
    sword.m_hitFxs.InsertAt(0, &spark);
    DataSheet_Projectile arrow;
    arrow.m_hitFxs.InsertAt(0, &splinters);
    DataSheet_Weapon bow;
    bow.m_weaponCat = 2;
    bow.m_projectile = &arrow;
    bow.m_hitFxs.InsertAt(0, &spark);  // a distance weapon shows its projectile's instead

    CActorWeaponSlot slot;
    slot.Init(*unit, 1, &sword, &bow, true, 1);
    // One call strikes with both weapons: the sword gives Fx/spark, then the bow gives its arrow's
    // Fx/splinters. If the bow used its own list, the second name would be Fx/spark again.
    slot.ComputeDamage(enemy, 1.0f, true, true, false, false, 0.0f);
    EXPECT_EQ(pool.names, (std::vector<std::string>{"Fx/spark", "Fx/splinters"}));
    EXPECT_EQ(FxOf("Fx/spark")->GetOwner(), enemy);
    pool.names.clear();
    slot.ComputeDamage(enemy, 1.0f, false, false, false, false, 0.0f);  // a miss shows nothing
    EXPECT_TRUE(pool.names.empty());
}

TEST_F(BattleFx, AProjectileWearsItsModelAsAnEffectUntilItGoes)
{
    // Declared before the projectile, the record outlives it even when an assertion leaves the
    // test early.
    DataSheet_Projectile record;
    const char model[] = "Fx/arrow_trail";
    record.m_model = std::make_unique<char[]>(sizeof(model));
    std::strcpy(record.m_model.get(), model);
    auto projectile = std::make_unique<CActorProjectile>();
    ProjectileLaunch launch;
    launch.start = {0.0f, 0.0f, 1.0f};
    launch.record = &record;
    launch.targetOffset = {10.0f, 0.0f, 1.0f};
    projectile->Launch(std::move(launch), nullptr);
    CFx* look = Fx().Find(projectile->GetModelFx());
    ASSERT_NE(look, nullptr);
    EXPECT_EQ(pool.names, std::vector<std::string>{model});
    EXPECT_EQ(look->GetOwner(), nullptr);  // the projectile places it, not the effect manager
    // Read after the launch, so that only the placement made by Update is measured.
    const int placed = pool.instances[0].placements;
    // Of unit length, 0.36 + 0.64 = 1, so it is a plain turn about Z.
    const Math::Quaternion turned{0.0f, 0.0f, 0.6f, 0.8f};
    projectile->SetOrientation(turned);
    projectile->Update(Common::Dt(16));
    EXPECT_EQ(pool.instances[0].placements, placed + 1);
    EXPECT_FLOAT_EQ(pool.instances[0].rotation.z, 0.6f);
    projectile.reset();
    // The whole list is compared: destroying the projectile fades its look once, and nothing faded
    // it earlier.
    EXPECT_EQ(pool.instances[0].fades, std::vector<float>{0.1f});
}
}
