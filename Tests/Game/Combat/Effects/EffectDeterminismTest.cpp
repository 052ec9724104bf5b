#include "Battle/CActorBattle.h"
#include "Battle/CActorFxManager.h"
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/Effects/CActorEffectManager.h"

#include "Common/CrtRandom.h"
#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"
#include "Support/BattleFixtures.h"
#include "Support/DeterminismHarness.h"
#include "Support/FakeFxLayoutPool.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int STEPS = 2000;

DataSheet_Effect Effect(const char* name, std::int32_t type, float value, float duration, std::int32_t division)
{
    DataSheet_Effect record;
    record.m_name.text = name;
    record.m_type = type;
    record.m_category = type;
    record.m_baseValue = value;
    record.m_duration = duration;
    record.m_division = division;
    return record;
}

struct EffectRun
{
    std::vector<std::uint32_t> harness;  // the harness checksum of every turn
    std::vector<std::uint32_t> sync;     // the battle's own checksum of every turn
    std::vector<std::string> hitPicks;   // the hit-effect layouts the blows asked for, in order
};

// Three hit-effect records, one layout each, for the runtime copy to pick from.
const std::array<DataSheet_Fx, 3>& HitFxs()
{
    static const std::array<DataSheet_Fx, 3> records = [] {
        std::array<DataSheet_Fx, 3> made;
        const char* layouts[] = {"Hit/a", "Hit/b", "Hit/c"};
        for (std::size_t i = 0; i < made.size(); ++i)
        {
            made[i].m_fx1.m_layout = std::make_unique<char[]>(std::strlen(layouts[i]) + 1);
            std::strcpy(made[i].m_fx1.m_layout.get(), layouts[i]);
        }
        return made;
    }();
    return records;
}

// Two sides of five armed units fight on attack commands; a fear, a fire damage over time, a modifier and a stun
// are put on units at fixed steps, twice over (unless withEffects is false). The runtime copy of rand starts from crtSeed.
EffectRun RunEffectBattle(std::uint32_t crtSeed, bool withEffects = true)
{
    const DataSheet_Effect fear = Effect("Eff_Fear", 24, 1.0f, 4.0f, 1);
    DataSheet_Effect burn = Effect("Eff_Burn", 2, 30.0f, 6.0f, 6);
    DataSheet_Effect boost = Effect("Eff_Boost", 19, 0.5f, 8.0f, 1);
    boost.m_modifierType = CActorUnit::MODIFIER_ATTACK_SPEED;
    const DataSheet_Effect stun = Effect("Eff_Stun", 23, 1.0f, 3.0f, 1);
    DataSheet_Weapon sword;
    sword.m_damage = 4;
    sword.m_damageType = 1;
    sword.m_attackSpeed = 1.0f;
    for (const DataSheet_Fx& hit : HitFxs())
        sword.m_hitFxs.InsertAt(sword.m_hitFxs.Count(), const_cast<DataSheet_Fx*>(&hit));
    SfmtSeed(41);
    Common::CrtSrand(crtSeed);
    EffectRun run;
    UnitBattleFixture fixture;
    fixture.Build();
    TestSupport::FakeFxLayoutPool pool;
    fixture.Battle().GetFxManager()->SetLayoutPool(&pool);
    std::vector<CActorUnit*> units;
    for (std::int32_t side = 0; side < 2; ++side)
    {
        for (int i = 0; i < 5; ++i)
        {
            auto record = MakeTestUnitRecord("Unit_Fighter");
            record->m_firstSlotPrimary = &sword;
            units.push_back(fixture.AddUnit(side, std::move(record),
                                            {static_cast<float>(3 * i), side == 0 ? 0.0f : 1.5f, 0.0f}));
        }
    }
    CActorBattle& battle = fixture.Battle();
    battle.ChangeState(new CStateBattleFight);
    const auto put = [&](int index, const DataSheet_Effect& record) {
        CActorUnit* launcher = units[static_cast<std::size_t>((index + 5) % 10)];
        units[static_cast<std::size_t>(index)]->GetEffectManager()->CreateEffect(&record, nullptr, launcher, nullptr,
                                                                                  1, false, false, false, false);
    };
    for (int i = 0; i < STEPS; ++i)
    {
        if (i == 1)
        {
            for (int u = 0; u < 5; ++u)
            {
                units[u]->ReceiveCommand(CmdAttack(units[u], units[u + 5], false));
                units[u + 5]->ReceiveCommand(CmdAttack(units[u + 5], units[u], false));
            }
        }
        for (int round : {0, 900})
        {
            if (!withEffects)
                break;
            if (i == 100 + round)
                put(0, fear);
            if (i == 150 + round)
                put(6, burn);
            if (i == 200 + round)
                put(2, boost);
            if (i == 300 + round)
                put(8, stun);
        }
        const std::int32_t turn = battle.GetTurnNumber();
        battle.Step(Common::Dt(50));
        if (battle.GetTurnNumber() != turn)
        {
            run.harness.push_back(LocalTurnChecksum(battle));
            run.sync.push_back(battle.ComputeSyncChecksum());
        }
    }
    run.hitPicks = pool.names;
    fixture.Battle().GetFxManager()->Clear();
    fixture.Battle().GetFxManager()->SetLayoutPool(nullptr);
    return run;
}

TEST(EffectDeterminism, FightingUnitsCarryingEffectsStepAlikeAndNoRuntimeRandReachesThem)
{
    const EffectRun first = RunEffectBattle(1);
    const EffectRun second = RunEffectBattle(1);
    ASSERT_GT(first.harness.size(), 100u);
    EXPECT_EQ(first.harness, second.harness);
    // Another start of the runtime copy changes nothing the simulation holds.
    const EffectRun other = RunEffectBattle(12345);
    EXPECT_EQ(first.sync, other.sync);
    // The blows did draw their hit effects from it: the same start picks alike, another start otherwise.
    ASSERT_GT(first.hitPicks.size(), 50u);
    EXPECT_EQ(first.hitPicks, second.hitPicks);
    EXPECT_NE(first.hitPicks, other.hitPicks);
    // The effects do move the simulation.
    EXPECT_NE(RunEffectBattle(1, false).sync, first.sync);
}
}
