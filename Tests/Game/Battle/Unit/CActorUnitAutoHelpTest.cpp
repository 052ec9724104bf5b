/*
 * Plays out when an idle unit joins the fight of an ally in its own warband. SetUp puts the units
 * on a loaded level in a battle already in its fight state and starts the ally's attack; each test
 * then calls AutoHelp on the helper and reads back its delay and target. The first call that finds
 * a fight only arms the delay. After that the battle has to be stepped for the delay to run down
 * and the helper to take the ally's enemy as its target.
 */
#include "Battle/CStateBattle.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/CActorWeaponSlot.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CStateUnitFightStates.h"

#include "Common/Math/FixedVector3.h"
#include "World/CLevel.h"
#include "World/CWorld.h"
#include "Support/BattleFixtures.h"
#include "Support/LevelFixtures.h"
#include "Support/WeaponFixtures.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// On the first campaign map (walking distances need its mesh): a helper 5 from an ally that fights an enemy 1.5
// beyond it, out of the helper's own hand-to-hand reach; help within 20, after 1 s.
class AutoHelpTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_world.SetAssetRoot(TestSupport::BuiltDataRoot());
        // The level has to be in place before any unit is added, because Add takes the ground
        // height from it.
        m_world.LoadLevel(TestSupport::BuiltDataRoot() + "Data/3D/Levels/Camp01_Ashford.layout.xml");
        ASSERT_NE(m_world.GetLevel(), nullptr);
        FillTestSword(m_sword, 1, 1.0f);
        m_fixture.Design().m_handToHandRadius = 1.0f;
        m_fixture.Design().m_autoHelpMaxDistance = 20.0f;
        m_fixture.Design().m_autoHelpTimer = 1.0f;
        m_fixture.UseLevel(m_world.GetLevel());
        m_fixture.Build();
        m_fixture.Battle().ChangeState(new CStateBattleFight);
        m_helper = Add(0, "Unit_Helper", -40.0f);
        m_ally = Add(0, "Unit_Ally", -35.0f);
        m_enemy = Add(1, "Unit_Enemy", -33.5f);
        m_enemy->SetStance(false);  // the enemy stands and takes it
        m_ally->SetTarget(m_enemy);
        m_ally->GetAttackComponent()->StartAttack(&m_sword);
    }
    CActorUnit* Add(std::int32_t warband, const char* name, float x)
    {
        Math::LocalVector3 at{x, -6.0f, 0.0f};
        at.z = m_world.GetLevel()->GetHeight(at, 1.0f);
        std::unique_ptr<DataSheet_Unit> record = MakeTestUnitRecord(name);
        record->m_firstSlotType = CActorWeaponSlot::HAND_TO_HAND;
        record->m_firstSlotPrimary = &m_sword;
        return m_fixture.AddUnit(warband, std::move(record), at);
    }

    // Members are destroyed in reverse order, so the battle fixture goes before the world it uses
    // and the sword its unit records point to.
    DataSheet_Weapon m_sword;
    CWorld m_world;
    UnitBattleFixture m_fixture;
    CActorUnit* m_helper = nullptr;
    CActorUnit* m_ally = nullptr;
    CActorUnit* m_enemy = nullptr;
};

TEST_F(AutoHelpTest, TheFirstSightingOfAnAllysFightOnlyArmsTheDelayAndTheHelperJoinsOnceItHasRunOut)
{
    m_helper->AutoHelp(nullptr);
    EXPECT_TRUE(m_helper->IsHelpDelayArmed());
    EXPECT_FLOAT_EQ(m_helper->GetHelpDelay(), 1000.0f);
    EXPECT_EQ(m_helper->GetTarget(), nullptr);
    m_helper->AutoHelp(nullptr);  // the delay runs: nothing yet
    EXPECT_EQ(m_helper->GetTarget(), nullptr);
    int steps = 0;
    // Twenty steps of 50 ms use up the 1000 ms and the idle state of the next one acts, which
    // makes 21. The cap of 40 ends the loop if the helper never takes a target.
    while (m_helper->GetTarget() == nullptr && steps < 40)
    {
        m_fixture.StepWarbands(1);
        ++steps;
    }
    EXPECT_EQ(m_helper->GetTarget(), m_enemy);
    EXPECT_TRUE(m_helper->GetBasicComponent()->IsDefendingHandToHand());
    EXPECT_FALSE(m_helper->IsHelpDelayArmed());
    // 1000 ms of 50 ms steps; the delay counts down at the end of the unit's step, after its idle state looked.
    EXPECT_EQ(steps, 21);
}

TEST_F(AutoHelpTest, AUnitThatIsNotIdleOrHasItsStanceOffIsNeverSentToHelp)
{
    m_helper->ReceiveCommand(CmdMoveTo(Math::FixedVector3::FromLocal({-40.0f, -10.0f, 0.0f}), m_helper, false, false));
    ASSERT_FALSE(m_helper->GetBasicComponent()->IsIdle());
    m_helper->AutoHelp(nullptr);
    EXPECT_FALSE(m_helper->IsHelpDelayArmed());
    // Idle again, so that the stance alone can hold the unit back in the next call.
    m_helper->GetBasicComponent()->SetIdle();
    m_helper->SetStance(false);
    m_helper->AutoHelp(nullptr);
    EXPECT_FALSE(m_helper->IsHelpDelayArmed());
    m_helper->SetStance(true);
    m_fixture.Design().m_autoHelpMaxDistance = 5.0f;  // the enemy lies 6.5 away
    m_helper->AutoHelp(nullptr);
    EXPECT_FALSE(m_helper->IsHelpDelayArmed());
}
}
