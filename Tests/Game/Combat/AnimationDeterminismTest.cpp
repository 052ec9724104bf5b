/*
 * Runs one scripted battle many times and checks that its turn checksums don't depend on the
 * render side. The runs differ in the length of the frames between the steps and in when, if at
 * all, an animation model is bound to the units. Falls, deaths and swings must therefore take
 * their timing from the table and not from the model. Every run seeds the random numbers anew and
 * makes its own battle, so that nothing carries over from the one before.
 */
#include "Battle/CActorBattle.h"
#include "Battle/CStateBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAnim.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Combat/AnimTimingTable.h"
#include "Combat/AnimationKeys.h"
#include "Combat/CActorAnimSequenceAttack.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/IUnitAnimModel.h"

#include "Common/Dt.h"
#include "Common/Sfmt.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "Support/BattleFixtures.h"
#include "Support/DeterminismHarness.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <vector>

namespace
{
// At 50 ms a step this is 60 seconds of battle, with 172 blows, one at each multiple of 7 from 0
// to 1197.
constexpr int STEPS = 1200;
// The step index starts at 0, so it can't equal this value and the model stays unbound.
constexpr int NEVER = -1;

// The render side: plays whatever it is asked, with controls of its own.
class RenderSideModel final : public IUnitAnimModel
{
public:
    AnimControl* PlayAnimation(std::uint32_t key, bool loop, float, float speed) override
    {
        controls.push_back({key, loop, {}, speed, 0.0f});
        return &controls.back();
    }
    void StopAnimation(AnimControl*) override {}
    // A deque, because push_back leaves its existing elements where they are: the pointers already
    // handed out by PlayAnimation stay valid, which a growing vector would not promise.
    std::deque<AnimControl> controls;
};

// Ten units with timed skins: every 7 steps a drawn unit takes a drawn blow (falls, agony, deaths and vanishing
// bodies follow), a scenario keeps side 0's bodies, revivals begin at step 500, two units swing an attack
// sequence. The model is bound at bindStep (or never); frames come every frameMs (INT_MAX: none).
std::vector<std::uint32_t> RunFallingBattle(std::int32_t frameMs, int bindStep, int* fallenOut = nullptr)
{
    RenderSideModel model;
    CAnimTimingTable timings;
    for (std::uint32_t key : {AnimationKeys::KNOCK_OUT, AnimationKeys::DEATH, AnimationKeys::STAND_UP})
        timings.Set(key, {1.3f, 39, {}});
    DataSheet_Weapon weapon;
    weapon.m_attackSpeed = 1.2f;
    weapon.m_weaponType = 2;
    FakeScenarioNode scenario;
    // The generator is shared by the whole program, so the seed must be set again for each run. A
    // draw made during a frame would shift the later blows and show up in the checksums.
    SfmtSeed(41);
    {
        // The inner scope ends the battle before the model, timings, weapon and scenario declared
        // above, which its units point to.
        UnitBattleFixture fixture(&scenario);
        fixture.Build();
        fixture.Design().m_agonyConst = 5.0f;
        std::vector<CActorUnit*> units;
        for (std::int32_t side = 0; side < 2; ++side)
        {
            for (int i = 0; i < 5; ++i)
            {
                auto record = MakeTestUnitRecord("Unit_Falling");
                record->m_firstSlotPrimary = &weapon;
                CActorUnit* unit = fixture.AddUnit(side, std::move(record), {static_cast<float>(3 * i), 0.0f, 0.0f});
                unit->SetAnimTimings(&timings);
                for (std::uint32_t key : unit->GetCurrentWeaponSlot()->GetRightHandAttackKeys())
                    timings.Set(key, {0.9f, 27, {{key, 11}}});
                units.push_back(unit);
            }
        }
        CActorBattle& battle = fixture.Battle();
        battle.ChangeState(new CStateBattleFight);
        std::vector<std::uint32_t> checksums{LocalTurnChecksum(battle)};
        std::int32_t sinceFrame = 0;
        for (int i = 0; i < STEPS; ++i)
        {
            if (i == bindStep)
            {
                for (CActorUnit* unit : units)
                    unit->SetAnimModel(&model);
            }
            if (i == 20)
            {
                // One unit of each side: indices 0 to 4 are side 0, and 5 to 9 are side 1.
                units[2]->GetAnimComponent()->PlaySequence(new CActorAnimSequenceAttack(*units[2]));
                units[8]->GetAnimComponent()->PlaySequence(new CActorAnimSequenceAttack(*units[8]));
            }
            if (i % 7 == 0)
            {
                CActorUnit& unit = *units[SfmtNext32() % units.size()];
                // The damage is 0 to 89. The two draws stand in separate statements, so their
                // order is fixed.
                unit.TakeDamage(static_cast<float>(SfmtNext32() % 90u), units[0], false, true);
            }
            if (i == 500)
            {
                for (CActorUnit* unit : units)
                {
                    if (unit->IsInAgony())
                        static_cast<CStateUnitBattleAgony*>(unit->GetBattleComponent()->GetCurrentState())
                            ->BeginRevival();
                }
            }
            const std::int32_t turn = battle.GetTurnNumber();
            battle.Step(Common::Dt(50));
            // A turn can take several steps; a checksum is taken just after the step that moves to
            // a new turn.
            if (battle.GetTurnNumber() != turn)
                checksums.push_back(LocalTurnChecksum(battle));
            // Carries the rest over, so the frames keep their average rate. With 16 ms, the first
            // step gives 3 frames and leaves 2 ms, the second gives 3 and leaves 4. With INT_MAX,
            // the sum of at most 60000 never reaches a frame.
            for (sinceFrame += 50; sinceFrame >= frameMs; sinceFrame -= frameMs)
                battle.Update(Common::Dt(frameMs));
        }
        int fallen = 0;
        for (CActorUnit* unit : units)
        {
            fallen += unit->IsFallen() || unit->IsInAgony() ? 1 : 0;
            unit->SetAnimModel(nullptr);  // the model goes before the battle in this test
        }
        if (fallenOut != nullptr)
            *fallenOut = fallen;
        return checksums;
    }
}

TEST(AnimationDeterminism, FallsDeathsAndSwingsGiveTheSameChecksumsWhateverTheFramesAndTheModel)
{
    int fallen = 0;
    const std::vector<std::uint32_t> reference = RunFallingBattle(INT_MAX, NEVER, &fallen);
    // This and the next check keep the comparison from passing on an empty run, with too few turns
    // or no unit down.
    ASSERT_GT(reference.size(), 100u);
    EXPECT_GE(fallen, 3);  // the blows did fell units
    for (std::int32_t frameMs : {16, 33, INT_MAX})
    {
        // Nine runs. The one with INT_MAX and NEVER repeats the reference, so it shows that two
        // equal runs agree at all.
        for (int bindStep : {0, 200, NEVER})
            EXPECT_EQ(RunFallingBattle(frameMs, bindStep), reference) << frameMs << " ms frames, bound at " << bindStep;
    }
}
}
