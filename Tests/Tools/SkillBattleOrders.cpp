/*
 * Drives a battle with fixed orders given at two steps. The options turn off the runner's own
 * orders for side 0; at each of the two steps units are picked by their position in the warbands'
 * active lists, granted skills by record name, and ordered through their warband's controller. A
 * skill has to be granted before its command is built, because the command takes the action code
 * that the grant returns. Commands are handed over by unique_ptr, so the caller keeps none of
 * them.
 */
#include "SkillBattleOrders.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorUnit.h"
#include "Common/Math/LocalVector3.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Skill.h"

#include "Support/LevelFixtures.h"

#include <gtest/gtest.h>

namespace SkillBattleOrders
{
BattleRunnerOptions Options(std::int32_t frameMs)
{
    BattleRunnerOptions options;
    options.dataFolder = TestSupport::BuiltDataRoot() + "Data";
    options.mapRecord = "Map_TestField";
    options.warbandRecords[0] = "CAMP_OfficialWarband.warband";
    options.warbandRecords[1] = "CAMP_Enemy_Map1.warband";
    options.side0Orders = false;  // every order comes from the test
    options.frameMs = frameMs;
    options.maxSteps = 3000;
    return options;
}

// The code is worked out from the skill count after the grant, which relies on a new skill being
// added last: a unit that then holds three skills gives FIRST_SKILL_ACTION + 2. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::int32_t Grant(CActorUnit& unit, const char* skillName)
{
    const DataSheet_Skill* skill = GetBattleContext().sheets->GetDataSheet<DataSheet_Skill>(skillName);
    EXPECT_NE(skill, nullptr) << skillName;
    EXPECT_NE(unit.GrantSkill(skill), nullptr) << skillName;
    return CActorUnit::FIRST_SKILL_ACTION + static_cast<std::int32_t>(unit.GetSkillCount()) - 1;
}

// The offset is added in float coordinates and converted to fixed point once at the end; z stays
// that of the unit.
Math::FixedVector3 Near(const CActorUnit& unit, float dx, float dy)
{
    Math::LocalVector3 at = unit.GetPosition();
    at.x += dx;
    at.y += dy;
    return Math::FixedVector3::FromLocal(at);
}

void Push(CActorWarband& warband, std::unique_ptr<GPCommand> command)
{
    warband.GetController()->PushCommand(std::move(command));
}

// Steps are compared for equality, so call this once for each step: a skipped step loses its
// orders, and a repeated one grants and pushes them again.
void Give(CActorBattle& battle, std::int32_t step)
{
    CActorWarband& own = *battle.GetWarband(0);
    CActorWarband& enemies = *battle.GetWarband(1);
    const auto& ours = own.GetActiveUnits();
    const auto& theirs = enemies.GetActiveUnits();
    // The trap and the totem go down first, the trap before the raider that walks over it sets out; the rest
    // follows once both are down.
    if (step == 1)
    {
        CActorUnit& archer = *ours.At(2);
        CActorUnit& chaplain = *ours.At(3);
        // The trap lies on the way of the raider that will walk to the chaplain.
        Push(own, std::make_unique<GroundSkillCommand>(Near(archer, 4.0f, 1.5f), &archer,
                                                       Grant(archer, "Skill_SpikeTrap"), false));
        Push(own, std::make_unique<GroundSkillCommand>(Near(chaplain, 3.0f, 0.0f), &chaplain,
                                                       Grant(chaplain, "Skill_WardTotem"), false));
    }
    if (step == SECOND_ORDERS_STEP)
    {
        // Units are looked up again by position, so these names fit only while the active lists
        // keep their order up to this step.
        CActorUnit& warden = *ours.At(0);
        CActorUnit& seer = *ours.At(1);
        CActorUnit& chaplain = *ours.At(3);
        CActorUnit& raider = *theirs.At(0);
        CActorUnit& charger = *theirs.At(1);
        CActorUnit& slinger = *theirs.At(2);
        const std::int32_t stun = Grant(warden, "Skill_ShieldBash");
        const std::int32_t area = Grant(seer, "Skill_FrostNova");
        // The chaplain was already granted the totem at step 1; the code follows the current
        // count, so this skill gets one of its own.
        const std::int32_t heal = Grant(chaplain, "Skill_Mending");
        Push(own, std::make_unique<TargetSkillCommand>(&warden, stun, &slinger, false));
        Push(own, std::make_unique<TargetSkillCommand>(&seer, area, &seer, false));
        Push(own, std::make_unique<TargetSkillCommand>(&chaplain, heal, &warden, false));
        // A command goes to the controller of the warband its acting unit belongs to, so the
        // raiders' orders are pushed to the enemies.
        Push(enemies, std::make_unique<CmdAttack>(&raider, &chaplain, false));
        const std::int32_t charge = Grant(charger, "Skill_Charge");
        Push(enemies, std::make_unique<TargetSkillCommand>(&charger, charge, &seer, false));
    }
}
}
