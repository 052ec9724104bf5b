// The "Unit" script class on a real battle: its orders reach the unit's controller as commands, its queries read
// the unit, and an object whose unit went answers as for no unit.
#include "Script/CLuaUnit.h"

#include "ScriptBattleFixture.h"
#include "ScriptGlobalReaders.h"

#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/SkillCosts.h"
#include "Database/DataSheet_Skill.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Far beyond any turn these tests reach: filing there leaves the commands of a script call for the test to read.
constexpr std::int32_t FILED_TURN = 1000000;

// Keeps the first unit of warbands 0 and 1 in two forms: a raw pointer for the C++ checks and a
// script global, "u" or "o", for the Lua side. The pointers own nothing, so a test that removes a
// unit from its warband must stop using the matching pointer, while the global stays set.
class ScriptUnit : public ScriptBattle
{
protected:
    void SetUp() override
    {
        // The base set-up comes first, because the units looked up and published below belong to
        // the battle it provides.
        ScriptBattle::SetUp();
        m_unit = FirstUnit(0);
        m_enemy = FirstUnit(1);
        SetGlobalUnit("u", m_unit);
        SetGlobalUnit("o", m_enemy);
    }
    // The player's pending commands filed for a far turn: the newest one filed by this call, or none.
    const GPCommand* FiledCommand()
    {
        CActorController* controller = m_battle->GetWarband(0)->GetController();
        controller->FlushCommands(FILED_TURN);
        const TurnCommandList& list = controller->GetTurnBuffer().FindTurn(FILED_TURN);
        // The list of the far turn keeps growing over a test, so a new command shows only as a
        // rise over the count of the previous call. With two commands read before and three now,
        // At(2) is returned; with an unchanged count the script filed nothing and the result is
        // null. If one script files several orders, only the last is returned. The pointer refers
        // into the list and is not the caller's to delete.
        const std::uint32_t before = m_filed;
        m_filed = list.commands.Count();
        return m_filed > before ? list.commands.At(m_filed - 1) : nullptr;
    }
    // The leading :: is needed: inside the class the plain name finds this member and hides the
    // free function of the same name.
    bool IsNilGlobal(const char* name) { return ::IsNilGlobal(*m_lua, name); }
    bool GlobalBool(const char* name)
    {
        bool value = false;
        EXPECT_TRUE(m_lua->GetGlobalBool(name, value)) << name;
        return value;
    }
    double GlobalNumber(const char* name)
    {
        // A failed read is reported without ending the test, and the caller then gets -1000
        // instead of an indeterminate value. The number passes through a float, so values without
        // an exact float form need EXPECT_FLOAT_EQ.
        float value = -1000.0f;
        EXPECT_TRUE(m_lua->GetGlobalFloat(name, value)) << name;
        return value;
    }
    // Steps until the unit's queue holds a current command; false after count steps.
    bool StepUntilCurrent(int count)
    {
        // The queue is looked at before each step, so no step is spent when a command is already
        // current. The check after the loop covers the result of the last step.
        for (int i = 0; i < count && m_unit->GetQueue()->GetCurrentCommand() == nullptr; ++i)
            StepBoth();
        return m_unit->GetQueue()->GetCurrentCommand() != nullptr;
    }

    CActorUnit* m_unit = nullptr;
    CActorUnit* m_enemy = nullptr;
    std::uint32_t m_filed = 0;
};

// One script line with the command it must produce. Expectations for parts a command kind lacks
// use the same neutral values the test starts from, -1 and null, so one comparison serves every
// kind.
struct OrderCase
{
    const char* script;
    std::int32_t type;    // -1: nothing filed
    bool queued;
    std::int32_t code;    // action or skill code; -1 where the command has none
    char target;          // 's' the unit itself, 'o' the enemy, 0 none
};

// The rows share one unit and one battle, yet do not influence each other: nothing steps the
// battle here, so the filed commands are inspected but not carried out.
TEST_F(ScriptUnit, EveryOrderFilesItsCommandWithTheArgumentRules)
{
    using Type = GPCommandType;
    // Skill numbers in scripts start at 1 and the filed code is the number plus 8: UseSkill(2)
    // gives 10 and UseSkill(3) gives 11, while 2.9 is cut to 2. Numbers 0 and 7 file nothing.
    // Three numbers after the skill choose the ground form; otherwise the skill goes to the given
    // unit, or to the caller if none is given. Numeric text passes as a number, as in MoveTo('1',
    // 2, 3), but a flag of UseActivable that is not a boolean drops the order.
    const OrderCase cases[] = {
        {"u:MoveTo(1, 2, 3)", static_cast<std::int32_t>(Type::MoveTo), false, -1, 0},
        {"u:MoveTo(1, 2, 3, true)", static_cast<std::int32_t>(Type::MoveTo), true, -1, 0},
        {"u:MoveTo('1', 2, 3, false, true)", static_cast<std::int32_t>(Type::MoveTo), false, -1, 0},
        {"u:MoveTo()", -1, false, -1, 0},
        {"u:UseSkill(0)", -1, false, -1, 0},
        {"u:UseSkill(7)", -1, false, -1, 0},
        {"u:UseSkill(2)", static_cast<std::int32_t>(Type::TargetSkill), false, 10, 's'},
        {"u:UseSkill(2.9, o, true)", static_cast<std::int32_t>(Type::TargetSkill), true, 10, 'o'},
        {"u:UseSkill(3, 1, 2, 3)", static_cast<std::int32_t>(Type::GroundSkill), false, 11, 0},
        {"u:UseSkill(3, 1, 2, 3, true)", static_cast<std::int32_t>(Type::GroundSkill), true, 11, 0},
        // Five values of which the third is no number: the target form, whose fourth value (2) is the flag.
        {"u:UseSkill(3, 'x', 2, 3)", static_cast<std::int32_t>(Type::TargetSkill), true, 11, 's'},
        {"u:UseSkill(3, 'x', false, 3)", static_cast<std::int32_t>(Type::TargetSkill), false, 11, 's'},
        {"u:UseActivable(12, true)", static_cast<std::int32_t>(Type::MoveToNode), true, 12, 0},
        {"u:UseActivable('12')", static_cast<std::int32_t>(Type::MoveToNode), false, 12, 0},
        {"u:UseActivable(12, 'x')", -1, false, -1, 0},
        {"u:Attack(o, true)", static_cast<std::int32_t>(Type::Attack), true, -1, 'o'},
        {"u:Attack(nil)", -1, false, -1, 0},
        {"u:PickUp(o)", static_cast<std::int32_t>(Type::ActionTarget), false, CActorUnit::ACTION_FIRST_AID, 'o'},
        {"u:Stop()", static_cast<std::int32_t>(Type::ActionTarget), false, CActorUnit::ACTION_STOP, 's'},
        {"u:SwapSlot(true)", static_cast<std::int32_t>(Type::ActionTarget), true, CActorUnit::ACTION_SWAP_SLOT, 's'},
        {"u:SwitchStance()", static_cast<std::int32_t>(Type::ChangeBehavior), false, -1, 0},
    };
    for (const OrderCase& c : cases)
    {
        // Names the script line in a failure message, since all rows fail at the same source
        // lines.
        SCOPED_TRACE(c.script);
        Run(c.script);
        const GPCommand* command = FiledCommand();
        if (c.type < 0)
        {
            EXPECT_EQ(command, nullptr);
            continue;
        }
        // Must be fatal, because the checks below dereference the command.
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(static_cast<std::int32_t>(command->GetType()), c.type);
        EXPECT_EQ(command->GetUnit(), m_unit);
        EXPECT_EQ(command->IsQueued(), c.queued);
        const ICommandUnit* target = nullptr;
        std::int32_t code = -1;
        // The casts are separate tests and not an else chain, because a target skill has to match
        // two of them: this one supplies its code and the next one its target. Kinds that match
        // none, such as a move, keep -1 and null.
        if (const auto* skill = dynamic_cast<const SkillCommand*>(command))
            code = skill->GetSkill();
        if (const auto* onUnit = dynamic_cast<const TargetSkillCommand*>(command))
            target = onUnit->GetTarget();
        if (const auto* action = dynamic_cast<const CmdActionTarget*>(command))
        {
            code = action->GetAction();
            target = action->GetTarget();
        }
        if (const auto* attack = dynamic_cast<const CmdAttack*>(command))
            target = attack->GetTarget();
        if (const auto* node = dynamic_cast<const MoveToNodeCommand*>(command))
            code = node->GetNodeId();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(target, c.target == 's' ? m_unit : c.target == 'o' ? m_enemy : nullptr);
    }
}

TEST_F(ScriptUnit, AMoveCarriesItsPointAndFlagsAndAUnitFormTakesThePositionAtTheCall)
{
    Run("u:MoveTo(1.5, -2, 3, false, true)");
    // A dynamic_cast of null yields null, so the assertion below catches both a missing command
    // and one of another type.
    const auto* move = dynamic_cast<const CmdMoveTo*>(FiledCommand());
    ASSERT_NE(move, nullptr);
    // The expected point goes through the same fixed-point conversion as the command's, which
    // makes exact equality valid where a float comparison could differ by rounding.
    EXPECT_EQ(move->GetPosition(), Math::FixedVector3::FromLocal({1.5f, -2.0f, 3.0f}));
    EXPECT_TRUE(move->GetMoveMode());

    const Math::LocalVector3 before = m_enemy->GetPosition();
    Run("u:MoveTo(o)");
    // The enemy moves after the script call but before the command is flushed and read. Had the
    // command kept the unit, or looked up its position later, the point would be off by the 3
    // units of this shift instead of matching the copy in "before".
    m_enemy->SetPosition(Beside(*m_enemy, 3.0f, 0.0f), true);
    move = dynamic_cast<const CmdMoveTo*>(FiledCommand());
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(move->GetPosition(), Math::FixedVector3::FromLocal(before));
    EXPECT_FALSE(move->GetMoveMode());
}

TEST_F(ScriptUnit, AFullPendingListDropsTheNextOrder)
{
    // Nothing flushes the list while the loop runs, so all 129 orders compete for the same room.
    // The loop must run longer than MAX_PENDING: with the limit at 129 no order would be dropped,
    // and with a higher one the expectation would fail.
    Run("for i = 1, 129 do u:MoveTo(i, 0, 0) end");
    EXPECT_EQ(m_battle->GetWarband(0)->GetController()->NumPending(), CActorController::MAX_PENDING);
}

TEST_F(ScriptUnit, AScriptedWalkEndsAtThePointAndQueuedOrdersWaitBehindIt)
{
    // The unit walks to "far" first, with "middle" and "target" queued behind it in that order.
    // Removing "middle" later leaves "target" as the last point.
    const Math::LocalVector3 target = Beside(*m_unit, 4.0f, 0.0f);
    const Math::LocalVector3 far = Beside(*m_unit, 8.0f, 3.0f);
    const Math::LocalVector3 middle = Beside(*m_unit, 6.0f, -2.0f);
    Run("u:MoveTo(" + Coordinates(far) + ")");
    // The first walk must be current before the next orders are given, so that those end up
    // waiting in the queue.
    ASSERT_TRUE(StepUntilCurrent(100));
    // The player's controller files one order per unit and turn: the two queued ones go in two turns.
    Run("u:MoveTo(" + Coordinates(middle) + ", true)");
    ASSERT_TRUE(StepToNextTurn());
    Run("u:MoveTo(" + Coordinates(target) + ", true)");
    for (int i = 0; i < 100 && m_unit->GetQueue()->NumQueued() < 2; ++i)
        StepBoth();
    ASSERT_EQ(m_unit->GetQueue()->NumQueued(), 2u);
    // Both pointers are kept for identity checks after the removal, to show that exactly the first
    // queued command went.
    const GPCommand* current = m_unit->GetQueue()->GetCurrentCommand();
    const GPCommand* second = m_unit->GetQueue()->GetQueued(1);

    // RemoveQueuedAction counts waiting commands from 1: with two of them, 0, -1 and 3 hit nothing
    // and 1 removes "middle". The Queue entries of the icon table count from 0, so Queue1
    // describes the second waiting command.
    Run("icons = u:GetActionIcons(); t1 = icons.Queue1.CmdType; x1 = icons.Queue1.PosX;"
        "before = select('#', u:RemoveQueuedAction(0)); u:RemoveQueuedAction(-1); u:RemoveQueuedAction(3);"
        "n = u:GetNbQueuedCommands(); u:RemoveQueuedAction(1); again = u:GetActionIcons();"
        "same = icons == again; t1After = again.Queue1.CmdType; x1After = again.Queue1.PosX;"
        "first = u:GetFirstCommandType()");
    // One current command plus two queued ones; the count was taken after the three removals that
    // had no effect.
    EXPECT_EQ(GlobalNumber("n"), 3.0);
    EXPECT_EQ(m_unit->GetQueue()->GetCurrentCommand(), current);
    ASSERT_EQ(m_unit->GetQueue()->NumQueued(), 1u);
    EXPECT_EQ(m_unit->GetQueue()->GetQueued(0), second);
    // Lua compares tables by identity, so this shows that the second call refilled the table of
    // the first.
    EXPECT_TRUE(GlobalBool("same"));
    EXPECT_EQ(GlobalNumber("t1"), 0.0);
    // Only one command still waits, so the second entry has no command and its type becomes -1,
    // against 0 for the move it held before.
    EXPECT_EQ(GlobalNumber("t1After"), -1.0);
    // The shrunk position keeps what the first call wrote beside its type.
    EXPECT_FLOAT_EQ(GlobalNumber("x1After"), GlobalNumber("x1"));
    EXPECT_EQ(GlobalNumber("first"), 0.0);

    // The loop stops at the first step that leaves no current command, so it relies on the queued
    // walk taking over within the step that ends the first. The 1200 steps only bound a walk that
    // never finishes.
    for (int i = 0; i < 1200 && m_unit->GetQueue()->GetCurrentCommand() != nullptr; ++i)
        StepBoth();
    const Math::LocalVector3 end = m_unit->GetPosition();
    // Only the distance in the plane counts; the height at the end point is not compared.
    EXPECT_LT(std::hypot(end.x - target.x, end.y - target.y), 0.1f);
}

TEST_F(ScriptUnit, QueriesAnswerByTheirRows)
{
    m_enemy->SetPosition(Beside(*m_unit, 3.0f, 0.0f), true);
    CActorUnit* second = m_battle->GetWarband(1)->GetActiveUnits().At(1);
    // Puts the second enemy at 1.5 and the first at 3, the reverse of their order in the warband,
    // so a list by distance must start with "o2".
    second->SetPosition(Beside(*m_unit, 1.5f, 0.0f), true);
    SetGlobalUnit("o2", second);
    // select('#', ...) counts results and so tells a call that returns nothing from one that
    // returns nil. GetEnemyInArea gives no result for a zero or non-numeric radius. GetAllyInArea
    // includes the calling unit itself, even within 0.01. GetEffects returns nil without an
    // argument but a table with a zero NbEffect for 0.
    Run("zero = select('#', u:GetEnemyInArea(0)); text = select('#', u:GetEnemyInArea('x'));"
        "near = u:GetEnemyInAreaByDist(50); nearest = near[1] == o2 and near[2] == o;"
        "allies = u:GetAllyInArea(0.01); meIn = allies[1] == u;"
        "e10 = u:EffectExist(10); e11 = u:EffectExist(); eff = u:GetEffects(); effects = u:GetEffects(0).NbEffect;"
        "x, y, z = u:GetPosition(); hp = u:HP(); max = u:MaxHP(); w = u:GetWarband(); i = u:GetUnitIndex();"
        "ow = o:GetWarband(); agony = u:IsInAgony(); name = u:GetDataSheetName();"
        "nothing = u:GetTarget() == nil; stats = u:GetStatsInfos().Strength.Value;"
        "weapons = u:GetWeaponsInfos() == u:GetWeaponsInfos(); range = u:IsInWeaponRange(o2, true)");
    EXPECT_EQ(GlobalNumber("zero"), 0.0);
    EXPECT_EQ(GlobalNumber("text"), 0.0);
    EXPECT_TRUE(GlobalBool("nearest"));
    EXPECT_TRUE(GlobalBool("meIn"));
    EXPECT_FALSE(GlobalBool("e10"));
    EXPECT_FALSE(GlobalBool("e11"));
    EXPECT_TRUE(IsNilGlobal("eff"));
    EXPECT_EQ(GlobalNumber("effects"), 0.0);
    EXPECT_FLOAT_EQ(GlobalNumber("x"), m_unit->GetPosition().x);
    EXPECT_FLOAT_EQ(GlobalNumber("hp"), m_unit->GetLife());
    EXPECT_FLOAT_EQ(GlobalNumber("max"), m_unit->GetMaxLife());
    EXPECT_EQ(GlobalNumber("w"), 0.0);
    EXPECT_EQ(GlobalNumber("ow"), 1.0);
    EXPECT_EQ(GlobalNumber("i"), m_unit->GetIndex());
    EXPECT_FALSE(GlobalBool("agony"));
    EXPECT_EQ(GlobalText("name"), m_unit->GetRecord()->GetName());
    EXPECT_TRUE(GlobalBool("nothing"));
    EXPECT_FLOAT_EQ(GlobalNumber("stats"), m_unit->GetForce());
    EXPECT_TRUE(GlobalBool("weapons"));
    EXPECT_FALSE(GlobalBool("range"));  // two arguments
}

TEST_F(ScriptUnit, CooldownsComeInSecondsBesideTheFullCooldownInMilliseconds)
{
    static DataSheet_Skill record;  // outlives the battle's units
    record.m_cooldown = 6.0f;
    record.m_cooldownMulti = 1.0f;
    // The unit must start without skills, so that the one added below takes the first skill
    // action, which scripts address as number 1.
    ASSERT_EQ(m_unit->GetSkillCount(), 0u);
    auto added = std::make_unique<CActorUnitSkill>(false);
    added->Init(m_unit, &record);
    // Taken before the move below hands ownership to the unit; afterwards "added" is empty.
    CActorUnitSkill* skill = added.get();
    ASSERT_TRUE(m_unit->AddSkill(std::move(added)));
    ASSERT_EQ(m_unit->GetSkillForAction(CActorUnit::FIRST_SKILL_ACTION), skill);
    // A skill that is ready and a number without a skill both answer 0, so a script cannot tell
    // them apart by this call.
    Run("ready = u:GetCooldown(1); none = u:GetCooldown(6 + 1)");
    EXPECT_EQ(GlobalNumber("ready"), 0.0);
    EXPECT_EQ(GlobalNumber("none"), 0.0);
    skill->StartCooldown(2500.0f);
    // The remaining time is divided by 1000, so 2500 ms left would read as 2.5. The full cooldown
    // is computed from the skill's record, stays in milliseconds and does not depend on the 2500
    // started here. No step runs in between, so the remaining time stays put.
    Run("left = u:GetCooldown(1); full = u:GetSkillCd(1)");
    EXPECT_FLOAT_EQ(GlobalNumber("left"), skill->GetCooldown() / 1000.0f);
    EXPECT_FLOAT_EQ(GlobalNumber("full"), ComputeSkillCooldownMs(m_unit, *skill->GetSkill(), false));
}

TEST_F(ScriptUnit, TheWeaponsTableOfASlotIsBuiltOnce)
{
    CActorWeaponSlot* slot = m_unit->GetCurrentWeaponSlot();
    ASSERT_NE(slot, nullptr);
    ASSERT_NE(slot->GetPrimaryWeapon(), nullptr);
    Run("first = u:GetWeaponsInfos(); damage = first.LeftWeapon.Damage");
    EXPECT_EQ(GlobalNumber("damage"), slot->GetPrimaryWeapon()->m_damage);
    // Another weapon in the same slot: the cached table stays.
    slot->Init(*m_unit, slot->GetMode(), nullptr, nullptr, false, slot->GetSlotIndex());
    // Tables compare by identity, so a rebuilt table with equal contents would fail too. The
    // second condition shows that the weapon entry also outlived the slot's new Init.
    Run("later = u:GetWeaponsInfos(); same = later == first and later.LeftWeapon ~= nil");
    EXPECT_TRUE(GlobalBool("same"));
}

TEST_F(ScriptUnit, CanBeReplacedNeedsTheCheckPointTheExplorationAndNoBar)
{
    struct Case
    {
        bool inCheckPoint;
        bool exploration;
        bool barred;
        bool expected;
    };
    // The first row meets every condition and each later row breaks exactly one, so a failing row
    // points to the condition that was ignored.
    const Case cases[] = {
        {true, true, false, true},
        {false, true, false, false},
        {true, false, false, false},
        {true, true, true, false},
    };
    for (const Case& c : cases)
    {
        // All three states are set anew for each row, so nothing carries over from the row before.
        m_unit->SetInCheckPoint(c.inCheckPoint);
        m_battle->SetExploration(c.exploration);
        m_unit->SetNotReplaceable(c.barred);
        Run("replaceable = u:CanBeReplaced()");
        EXPECT_EQ(GlobalBool("replaceable"), c.expected) << c.inCheckPoint << c.exploration << c.barred;
    }
}

TEST_F(ScriptUnit, FlagsSetByScriptsNeedExactlyOneBoolean)
{
    // Allows every marker bit, so the allowed set cannot be what keeps the target marker from
    // being set.
    m_unit->SetAllowedMarkers(~0u);
    Run("u:SetTargetMarker(true); u:ForceCloak(true)");
    EXPECT_TRUE(m_unit->IsCloakForced());
    EXPECT_EQ(m_unit->GetMarkers() & 4u, 4u);
    // A number does not count as a boolean, and a second argument voids the call. Were the extra
    // argument tolerated, the two calls with false would clear the marker and the cloak.
    Run("u:SetTargetMarker(1); u:SetTargetMarker(false, true); u:ForceCloak(false, true)");
    EXPECT_TRUE(m_unit->IsCloakForced());
    EXPECT_EQ(m_unit->GetMarkers() & 4u, 4u);
    Run("u:SetTargetMarker(false); u:ForceCloak(false)");
    EXPECT_FALSE(m_unit->IsCloakForced());
    EXPECT_EQ(m_unit->GetMarkers() & 4u, 0u);
}

TEST_F(ScriptUnit, AnObjectWhoseUnitWasRemovedAnswersAsForNoUnit)
{
    m_battle->GetWarband(0)->RemoveUnit(m_unit);
    // The global "u" still exists in Lua, but this pointer must not be used after the removal.
    m_unit = nullptr;
    // The answers without a unit come in three shapes: no result at all for HP and GetActionIcons,
    // nil for GetEffects and GetWeaponsInfos, and neutral values such as 0, false or an empty text
    // for the others. The three orders must neither raise an error nor leave a pending command.
    Run("hp = select('#', u:HP()); name = u:GetDataSheetName(); agony = u:IsInAgony(); effects = u:GetEffects(1);"
        "a, b = u:GetActionTimers(); bandages = u:GetNbBandages(); u:MoveTo(1, 2, 3); u:Stop(); u:UseSkill(1);"
        "weapons = u:GetWeaponsInfos(); icons = select('#', u:GetActionIcons()); exists = u:EffectExist(1)");
    EXPECT_EQ(GlobalNumber("hp"), 0.0);
    EXPECT_EQ(GlobalText("name"), "");
    EXPECT_FALSE(GlobalBool("agony"));
    EXPECT_TRUE(IsNilGlobal("effects"));
    EXPECT_EQ(GlobalNumber("a"), 0.0);
    EXPECT_EQ(GlobalNumber("b"), 0.0);
    EXPECT_EQ(GlobalNumber("bandages"), 0.0);
    EXPECT_TRUE(IsNilGlobal("weapons"));
    EXPECT_EQ(GlobalNumber("icons"), 0.0);
    EXPECT_FALSE(GlobalBool("exists"));
    EXPECT_EQ(m_battle->GetWarband(0)->GetController()->NumPending(), 0u);
}
}
