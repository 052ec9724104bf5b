/*
 * Gives Lua scripts a "Unit" object whose methods read a battle unit or order it about. MakeObject
 * builds the wrapper, keeps it in the Lua registry and attaches it to its unit; Dump and Restore
 * carry that link through a save by storing indexes instead of pointers. The order methods here
 * decode their stack values, build a command and pass it to File, which hands it to the
 * controller, so the order is submitted rather than carried out on the spot. A wrapper can outlive
 * its unit, so each method tests m_unit before using it.
 */
#include "Script/CLuaUnit.h"

#include "Script/CLuaManager.h"
#include "Script/ScriptDumpFields.h"
#include "Script/ScriptNumbers.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Common/Math/FixedVector3.h"

const char CLuaUnit::className[] = "Unit";
// The strings are the names scripts call, so renaming one breaks the scripts that use it. The null
// pair marks the end of the table and has to stay last; new entries go above it.
const LunaMethodEntry<CLuaUnit> CLuaUnit::methods[] = {
    {"HP", &CLuaUnit::HP},
    {"MaxHP", &CLuaUnit::MaxHP},
    {"Energy", &CLuaUnit::Energy},
    {"MaxEnergy", &CLuaUnit::MaxEnergy},
    {"Level", &CLuaUnit::Level},
    {"MoveTo", &CLuaUnit::MoveTo},
    {"Name", &CLuaUnit::Name},
    {"UseSkill", &CLuaUnit::UseSkill},
    {"UseActivable", &CLuaUnit::UseActivable},
    {"Attack", &CLuaUnit::Attack},
    {"Stop", &CLuaUnit::Stop},
    {"PickUp", &CLuaUnit::PickUp},
    {"CanUseSkill", &CLuaUnit::CanUseSkill},
    {"SwapSlot", &CLuaUnit::SwapSlot},
    {"UsingMeleeSlot", &CLuaUnit::UsingMeleeSlot},
    {"GetArmorType", &CLuaUnit::GetArmorType},
    {"GetFirstCommandType", &CLuaUnit::GetFirstCommandType},
    {"GetNbQueuedCommands", &CLuaUnit::GetNbQueuedCommands},
    {"GetClass", &CLuaUnit::GetClass},
    {"GetAllyInArea", &CLuaUnit::GetAllyInArea},
    {"GetEnemyInArea", &CLuaUnit::GetEnemyInArea},
    {"GetEnergyType", &CLuaUnit::GetEnergyType},
    {"IsInWeaponRange", &CLuaUnit::IsInWeaponRange},
    {"GetSkillEnergy", &CLuaUnit::GetSkillEnergy},
    {"GetSkillCd", &CLuaUnit::GetSkillCd},
    {"GetSkillName", &CLuaUnit::GetSkillName},
    {"GetSkillImage", &CLuaUnit::GetSkillImage},
    {"GetTarget", &CLuaUnit::GetTarget},
    {"GetPosition", &CLuaUnit::GetPosition},
    {"SetPosition", &CLuaUnit::SetPosition},
    {"GetWarband", &CLuaUnit::GetWarband},
    {"GetUnitIndex", &CLuaUnit::GetUnitIndex},
    {"RemoveSkill", &CLuaUnit::RemoveSkill},
    {"FirstSlotSelected", &CLuaUnit::FirstSlotSelected},
    {"GetDataSheetName", &CLuaUnit::GetDataSheetName},
    {"GetCurrentWeaponSlotImages", &CLuaUnit::GetCurrentWeaponSlotImages},
    {"GetEffects", &CLuaUnit::GetEffects},
    {"EffectExist", &CLuaUnit::EffectExist},
    {"GetStatsInfos", &CLuaUnit::GetStatsInfos},
    {"GetCooldown", &CLuaUnit::GetCooldown},
    {"SetSelected", &CLuaUnit::SetSelected},
    {"IsInAgony", &CLuaUnit::IsInAgony},
    {"GetAmbidextryCount", &CLuaUnit::GetAmbidextryCount},
    {"GetActionTimers", &CLuaUnit::GetActionTimers},
    {"GetActionIcons", &CLuaUnit::GetActionIcons},
    {"SetHovered", &CLuaUnit::SetHovered},
    {"RemoveQueuedAction", &CLuaUnit::RemoveQueuedAction},
    {"GetNbBandages", &CLuaUnit::GetNbBandages},
    {"SwitchStance", &CLuaUnit::SwitchStance},
    {"GetStance", &CLuaUnit::GetStance},
    {"CenterOnUnit", &CLuaUnit::CenterOnUnit},
    {"CanBeReplaced", &CLuaUnit::CanBeReplaced},
    {"SetTargetMarker", &CLuaUnit::SetTargetMarker},
    {"ForceCloak", &CLuaUnit::ForceCloak},
    {"GetWeaponsInfos", &CLuaUnit::GetWeaponsInfos},
    {"Zogzog", &CLuaUnit::Zogzog},
    {"OffensiveZogzog", &CLuaUnit::OffensiveZogzog},
    {"GetEnemyInAreaByDist", &CLuaUnit::GetEnemyInAreaByDist},
    {"ChangeUnitAvailability", &CLuaUnit::ChangeUnitAvailability},
    {"IsInvisible", &CLuaUnit::IsInvisible},
    {"RemoveNonPassiveEffects", &CLuaUnit::RemoveNonPassiveEffects},
    {nullptr, nullptr},
};

namespace
{
Math::LocalVector3 LocalPointAt(lua_State* state, int first)
{
    // Reads three neighbouring stack values: with first = 2 these are 2, 3 and 4. Braced
    // initialisation evaluates them left to right.
    return {ScriptNumbers::ToFiniteFloat(state, first), ScriptNumbers::ToFiniteFloat(state, first + 1),
            ScriptNumbers::ToFiniteFloat(state, first + 2)};
}

Math::FixedVector3 PointAt(lua_State* state, int first)
{
    // Commands take fixed coordinates while unit positions are local, so script points are
    // converted here. CanUseSkill checks the ground with LocalPointAt instead, as that call takes
    // the local form.
    return Math::FixedVector3::FromLocal(LocalPointAt(state, first));
}

bool AreNumbers(lua_State* state, int first, int count)
{
    // lua_isnumber is false for an index past the top, so missing values fail here just like wrong
    // ones. It accepts strings that convert to numbers, so "12" passes.
    for (int i = first; i < first + count; ++i)
    {
        if (!lua_isnumber(state, i))
            return false;
    }
    return true;
}

bool TruthAt(lua_State* state, int index)
{
    // Optional flags left out by the script read as false. Lua's own truth rule applies to the
    // rest: nil and false are false, while the number 0 is true.
    return lua_gettop(state) >= index && lua_toboolean(state, index) != 0;
}

// The unit behind a unit argument (raises when it is no "Unit" object); none for an object without unit.
CActorUnit* UnitArgument(lua_State* state, int index)
{
    CLuaUnit* wrapper = CheckLuaUnit(state, index);
    return wrapper != nullptr ? wrapper->GetUnit() : nullptr;
}

// The action code of a skill slot 1..6, or 0 for any other slot.
std::int32_t SkillActionCode(std::int32_t slot)
{
    // Scripts count slots from 1, so slot 1 gives FIRST_SKILL_ACTION itself and slot 6 gives
    // FIRST_SKILL_ACTION + 5.
    return slot >= 1 && slot <= 6 ? slot + CActorUnit::FIRST_SKILL_ACTION - 1 : 0;
}
}

CLuaUnit::CLuaUnit(lua_State* state) : m_state(state)
{
    // The cast from void* is right only if the pointer was pushed as a CActorUnit*, as MakeObject
    // does; pushing it as a base class pointer could give a wrong address.
    m_unit = static_cast<CActorUnit*>(lua_touserdata(state, -1));
    lua_pop(state, 1);
    CActorWarband* warband = m_unit != nullptr ? m_unit->GetWarband() : nullptr;
    // The controller is looked up once, here. If the warband is given another controller later,
    // this object goes on filing commands with the one it kept.
    m_controller = warband != nullptr ? warband->GetController() : nullptr;
}

void CLuaUnit::Destroy(CLuaUnit* wrapper)
{
    wrapper->ReleaseScriptReference();
    // After Restore the unit may already belong to a newer wrapper, so the link is cleared only if
    // it still points to this one. Otherwise collecting the old object would detach the new one.
    if (wrapper->m_unit != nullptr && wrapper->m_unit->GetScriptObject() == wrapper)
        wrapper->m_unit->SetScriptObject(nullptr);
    delete wrapper;
}

std::int32_t CLuaUnit::MakeObject(lua_State* state, CActorUnit* unit, bool newTable)
{
    lua_pushlightuserdata(state, unit);
    CLuaUnit* wrapper = new CLuaUnit(state);  // takes the unit from the stack
    push(state, wrapper, newTable);
    // luaL_ref pops the object and leaves the registry holding it, which keeps it from being
    // collected while the unit needs it.
    const std::int32_t reference = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
    check(state, -1);
    lua_pop(state, 1);
    // The reference is stored before the unit learns of the wrapper, so that a
    // ReleaseScriptReference coming from the unit always frees the right registry entry.
    wrapper->SetSelfReference(reference);
    unit->SetScriptObject(wrapper);
    return reference;
}

int CLuaUnit::Dump(lua_State* state, CLuaUnit& wrapper)
{
    lua_newtable(state);
    if (wrapper.m_unit == nullptr)
        return 1;
    // "IsDead" is for the reader of the dump; Restore looks up the unit by the two indexes alone.
    ScriptDumpFields::SetBoolean(state, "IsDead", wrapper.m_unit->IsDead());
    ScriptDumpFields::SetNumber(state, "UnitId", wrapper.m_unit->GetIndex());
    ScriptDumpFields::SetNumber(state, "WarbandId", wrapper.m_unit->GetWarbandIndex());
    return 1;
}

int CLuaUnit::Restore(lua_State* state)
{
    ScriptDumpFields::TakeRestoreArguments(state);
    constexpr int old = 1;
    lua_pushstring(state, "UnitId");
    lua_rawget(state, old);
    lua_pushstring(state, "WarbandId");
    lua_rawget(state, old);
    // "UnitId" was pushed first, so it lies at -2 and "WarbandId" at -1. The two conversions below
    // run in either case, but their results count only when both values were numbers.
    const bool named = lua_isnumber(state, -1) && lua_isnumber(state, -2);
    const std::int32_t warbandIndex = ScriptNumbers::ToNearestInteger(state, -1);
    const std::int32_t unitIndex = ScriptNumbers::ToNearestInteger(state, -2);
    lua_pop(state, 2);
    const CActorBattle* battle = GetCurrentBattle();
    const CActorWarband* warband = named && battle != nullptr ? battle->GetWarband(warbandIndex) : nullptr;
    // The sign is tested before the cast, since -1 would turn into 4294967295 as an unsigned
    // index.
    CActorUnit* unit =
        warband != nullptr && unitIndex >= 0 ? warband->GetUnitByIndex(static_cast<std::uint32_t>(unitIndex)) : nullptr;
    if (unit == nullptr)
    {
        lua_pushnil(state);
        return 1;
    }
    // The previous wrapper must be fetched before MakeObject, which replaces the unit's script
    // object with the new one.
    auto* previous = dynamic_cast<CLuaUnit*>(unit->GetScriptObject());
    // MakeObject consumes the table on top of the stack, so it gets a copy and the original stays
    // at index 2 to be returned.
    lua_pushvalue(state, 2);
    MakeObject(state, unit, false);
    if (previous != nullptr)
        previous->OnUnitGone();
    lua_pushvalue(state, 2);
    return 1;
}

void CLuaUnit::ReleaseScriptReference()
{
    // luaL_unref ignores negative references, so once the field is back to NO_REFERENCE a second
    // call does nothing. Destroy can therefore call this after the unit has already done so.
    luaL_unref(m_state, LUA_REGISTRYINDEX, m_selfReference);
    m_selfReference = NO_REFERENCE;
}

void CLuaUnit::OnUnitGone()
{
    // Both pointers go together: a null unit makes the methods answer as for no unit, and a null
    // controller makes File drop whatever reaches it.
    m_unit = nullptr;
    m_controller = nullptr;
}

void CLuaUnit::File(std::unique_ptr<GPCommand> command) const
{
    // The command is owned by the parameter, so without a controller it is destroyed on return and
    // the script gets no sign of it.
    if (m_controller != nullptr)
        m_controller->PushCommand(std::move(command));
}

// Three numbers or more: a point (and the two flags); one or two values: a unit's position at the call. A unit
// object with two flags counts four values, so it is read as a point.
int CLuaUnit::MoveTo(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    const int count = lua_gettop(state);
    // The object itself is value 1, so a bare point makes four values and the flags sit at 5 and
    // 6. The three results of GetPosition can be passed straight in.
    if (count >= 4)
    {
        File(std::make_unique<CmdMoveTo>(PointAt(state, 2), m_unit, TruthAt(state, 5), TruthAt(state, 6)));
        return 0;
    }
    if ((count == 2 || count == 3) && !lua_isnil(state, 2))
    {
        CActorUnit* target = UnitArgument(state, 2);
        if (target == nullptr)
            return 0;
        File(std::make_unique<CmdMoveTo>(Math::FixedVector3::FromLocal(target->GetPosition()), m_unit,
                                         TruthAt(state, 3), false));
    }
    return 0;
}

int CLuaUnit::UseSkill(lua_State* state)
{
    const int count = lua_gettop(state);
    if (m_unit == nullptr || count < 2)
        return 0;
    const std::int32_t actionCode = SkillActionCode(ScriptNumbers::ToTruncatedInteger(state, 2));
    CActorUnit* target = nullptr;
    // The target is checked before the slot is judged, so a value of the wrong type raises even
    // when the slot is out of range.
    if ((count == 3 || count == 4) && !lua_isnil(state, 3))
        target = UnitArgument(state, 3);
    const bool ground = (count == 5 || count == 6) && AreNumbers(state, 3, 3);
    if (actionCode == 0)
        return 0;
    if (ground)
    {
        File(std::make_unique<GroundSkillCommand>(PointAt(state, 3), m_unit, actionCode, count == 6 && TruthAt(state, 6)));
        return 0;
    }
    // Without a target the unit itself becomes the target, so a call with only a slot number casts
    // on the caster.
    File(std::make_unique<TargetSkillCommand>(m_unit, actionCode, target != nullptr ? target : m_unit,
                                              TruthAt(state, 4)));
    return 0;
}

int CLuaUnit::UseActivable(lua_State* state)
{
    int count = lua_gettop(state);
    if (m_unit == nullptr || (count != 2 && count != 3))
        return 0;
    bool queued = false;
    // A trailing boolean is taken off and the rest handled as the short form: (unit, 7, true)
    // becomes (unit, 7) with queued set. A third value of another type leaves count at 3, and no
    // command is filed.
    if (count == 3 && lua_isboolean(state, 3))
    {
        queued = lua_toboolean(state, 3) != 0;
        lua_pop(state, 1);
        count = 2;
    }
    if (count == 2 && lua_isnumber(state, 2))
        File(std::make_unique<MoveToNodeCommand>(m_unit, ScriptNumbers::ToTruncatedInteger(state, 2), queued));
    return 0;
}

int CLuaUnit::Attack(lua_State* state)
{
    // Nil is turned away here because UnitArgument would raise on it; a script can thus pass on an
    // empty GetTarget result without an error.
    if (m_unit == nullptr || lua_gettop(state) < 2 || lua_isnil(state, 2))
        return 0;
    CActorUnit* target = UnitArgument(state, 2);
    if (target != nullptr)
        File(std::make_unique<CmdAttack>(m_unit, target, TruthAt(state, 3)));
    return 0;
}

int CLuaUnit::Stop(lua_State* state)
{
    (void)state;
    // The command is aimed at the unit itself, and its last flag is fixed to false where the other
    // orders take it from the script.
    if (m_unit != nullptr && m_unit->CanBeStopped())
        File(std::make_unique<CmdActionTarget>(m_unit, m_unit, CActorUnit::ACTION_STOP, false));
    return 0;
}

int CLuaUnit::PickUp(lua_State* state)
{
    if (m_unit == nullptr || lua_gettop(state) < 2 || lua_isnil(state, 2))
        return 0;
    CActorUnit* target = UnitArgument(state, 2);
    if (target == nullptr)
        return 0;
    // The target's state at the time of the call picks the action. It is not looked at again here,
    // so a target that falls into agony afterwards still gets the first aid order.
    const std::int32_t action = target->IsInAgony() ? CActorUnit::ACTION_PICK_UP : CActorUnit::ACTION_FIRST_AID;
    File(std::make_unique<CmdActionTarget>(m_unit, target, action, TruthAt(state, 3)));
    return 0;
}

// With report (the default) and a unit that no script drives, a failed check posts its failure code.
int CLuaUnit::CanUseSkill(lua_State* state)
{
    const int count = lua_gettop(state);
    if (m_unit == nullptr || count < 2)
    {
        lua_pushboolean(state, false);
        return 1;
    }
    const std::int32_t actionCode = SkillActionCode(ScriptNumbers::ToTruncatedInteger(state, 2));
    bool report = true;
    CLuaUnit* target = nullptr;
    if ((count == 3 || count == 4) && !lua_isnil(state, 3))
    {
        target = CheckLuaUnit(state, 3);
        if (count == 4 && lua_isboolean(state, 4))
            report = lua_toboolean(state, 4) != 0;
    }
    // Five values are the object, the slot and a point; a sixth may be the report flag. With a
    // unit target the same flag is the fourth value.
    const bool ground = count >= 5 && AreNumbers(state, 3, 3);
    if (count == 6 && lua_isboolean(state, 6))
        report = lua_toboolean(state, 6) != 0;
    const bool post = report && !m_unit->IsScripted();
    const CActorUnitSkill* skill = m_unit->GetSkillForAction(actionCode);
    bool usable = m_unit->CanUseSkill(skill, post);
    // The skill pointer is read only once CanUseSkill has accepted it, so the order of these tests
    // matters. A point or target is then checked on top; with neither, the first answer stands.
    if (usable && ground)
        usable = m_unit->CanUseSkillOnGround(skill->GetSkill(), LocalPointAt(state, 3), post);
    else if (usable && target != nullptr && target->GetUnit() != nullptr)
        usable = m_unit->CanTargetWithSkill(skill->GetSkill(), target->GetUnit(), post);
    lua_pushboolean(state, usable);
    return 1;
}

int CLuaUnit::SwapSlot(lua_State* state)
{
    if (m_unit != nullptr)
        File(std::make_unique<CmdActionTarget>(m_unit, m_unit, CActorUnit::ACTION_SWAP_SLOT, TruthAt(state, 2)));
    return 0;
}

int CLuaUnit::SwitchStance(lua_State* state)
{
    (void)state;
    // The command carries only the unit and no wanted stance, so a script that needs a certain one
    // has to ask GetStance first.
    if (m_unit != nullptr)
        File(std::make_unique<ChangeBehaviorCmd>(m_unit));
    return 0;
}
