// The "Unit" methods that read the unit, and the few that set a flag or call a service at once.
#include "Script/CLuaManager.h"
#include "Script/CLuaUnit.h"
#include "Script/ScriptDumpFields.h"
#include "Script/ScriptNumbers.h"
#include "Script/UnitDistanceList.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/CActorCamera.h"
#include "Battle/CActorWarband.h"
#include "Battle/CStateCamera.h"
#include "Battle/GPCommand.h"
#include "Battle/Unit/CActorQueuedList.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitAttack.h"
#include "Battle/Unit/CActorUnitSkill.h"
#include "Combat/CActorWeaponSlot.h"
#include "Combat/Effects/CActorEffect.h"
#include "Combat/Effects/CActorEffectManager.h"
#include "Combat/SkillCosts.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheet_Armor.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "SoundManager/SoundManager.h"

#include <cstdio>

namespace
{
// Upper bounds on the units one area query returns; PushUnitsInArea stops collecting when it
// reaches them.
constexpr std::uint32_t MAX_ALLIES_IN_AREA = 64;
constexpr std::uint32_t MAX_ENEMIES_IN_AREA = 128;
constexpr std::uint32_t TARGET_MARKER = 4;
// Categories 0 to 9 are valid for EffectExist, which tests the range before asking the effect
// manager.
constexpr std::int32_t EFFECT_CATEGORIES = 10;
// This and the next constant are indexes into the unit's modifiers. GetStatsInfos compares them
// with the modifier count before reading.
constexpr std::uint32_t ARMOR_PENETRATION_MODIFIER = 21;
constexpr std::uint32_t MAGIC_PENETRATION_MODIFIER = 25;
constexpr std::int32_t DAMAGE_EDGE = 1;
constexpr std::int32_t DAMAGE_PIERCE = 3;
constexpr std::int32_t DAMAGE_MAGIC = 4;
constexpr std::int32_t MELEE_SLOT = 1;

const char* TextOr(const char* text)
{
    // lua_pushstring pushes nil for a null pointer, and setting a field to nil removes it.
    // Swapping in an empty string keeps the field present and of string type for the scripts.
    return text != nullptr ? text : "";
}

using ScriptDumpFields::SetBoolean;
using ScriptDumpFields::SetNumber;

void SetStringField(lua_State* state, const char* field, const char* text)
{
    // The value is pushed on top of the table, which puts the table at -2 for lua_setfield. The
    // call pops the value, so the table is on top again for the next field.
    lua_pushstring(state, TextOr(text));
    lua_setfield(state, -2, field);
}

// {"Value" = value, "Modifier" = 0} under the field of the table on top of the stack.
void SetStatField(lua_State* state, const char* field, double value)
{
    lua_newtable(state);
    SetNumber(state, "Value", value);
    SetNumber(state, "Modifier", 0);
    lua_setfield(state, -2, field);
}

// A weapon's table under the field; nothing for no weapon.
void SetWeaponField(lua_State* state, const char* field, const DataSheet_Weapon* weapon)
{
    // The key is left out entirely, so scripts see nil for an empty hand and must test for it
    // before reading the weapon's fields.
    if (weapon == nullptr)
        return;
    lua_newtable(state);
    SetStringField(state, "Icon", weapon->m_icon.get());
    SetNumber(state, "DamageType", weapon->m_damageType);
    SetNumber(state, "LinkedCarac", weapon->m_linkedCharac);
    SetNumber(state, "Accuracy", weapon->m_accuracy);
    SetNumber(state, "AttackSpeed", weapon->m_attackSpeed);
    SetNumber(state, "Damage", weapon->m_damage);
    SetNumber(state, "Range", weapon->m_range);
    SetNumber(state, "EdgeArmor", weapon->m_edgeArmorModifier);
    SetNumber(state, "PierceArmor", weapon->m_pierceArmorModifier);
    // The record has no magic column: damage type 4, the first magical one, stands for it as in the unit's armour.
    SetNumber(state, "MagicArmor", weapon->m_fireArmorModifier);
    lua_setfield(state, -2, field);
}

const char* WeaponIcon(const DataSheet_Weapon* weapon)
{
    return weapon != nullptr ? TextOr(weapon->m_icon.get()) : "";
}

// The skill of slot n (the second stack value, truncated), or none.
const CActorUnitSkill* SkillOfSlot(lua_State* state, const CActorUnit& unit)
{
    const std::int32_t slot = ScriptNumbers::ToTruncatedInteger(state, 2);
    // Slots outside 1 to 6 are stopped before the action code is formed; slot 0 would otherwise
    // give the code just below the first skill.
    if (slot < 1 || slot > 6)
        return nullptr;
    return unit.GetSkillForAction(slot + CActorUnit::FIRST_SKILL_ACTION - 1);
}

// The record of the skill in the slot that is the second stack value; null without one.
const DataSheet_Skill* SkillRecordOfSlot(lua_State* state, const CActorUnit* unit)
{
    const CActorUnitSkill* skill = unit != nullptr ? SkillOfSlot(state, *unit) : nullptr;
    return skill != nullptr ? skill->GetSkill() : nullptr;
}

// The text, or nil for none.
void PushTextOrNil(lua_State* state, const char* text)
{
    if (text != nullptr)
        lua_pushstring(state, text);
    else
        lua_pushnil(state);
}

bool IsExactBoolean(lua_State* state)
{
    // The count includes the object, so this demands exactly one argument, a real boolean. Nil, 0
    // or an extra value makes the calling setter do nothing instead of being read as true or
    // false.
    return lua_gettop(state) == 2 && lua_isboolean(state, 2);
}

// A registry table made once; pushes it. reference is -2 until made.
void PushCachedTable(lua_State* state, std::int32_t& reference)
{
    // The reference is passed by C++ reference so that the caller's field remembers the table.
    // luaL_ref pops the new table, which is why both the first and later calls fetch it from the
    // registry; either way one value is pushed.
    if (reference < 0)
    {
        lua_newtable(state);
        reference = luaL_ref(state, LUA_REGISTRYINDEX);
    }
    lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
}
}

void CLuaUnit::PushUnitObject(lua_State* state, CActorUnit* unit)
{
    CLuaManager* manager = GetLuaManager();
    // A missing manager and a missing unit both give -1 and so end as nil. Exactly one value is
    // pushed in every case, which callers rely on when they store the result with lua_setfield or
    // lua_rawseti.
    const std::int32_t reference = manager != nullptr && unit != nullptr ? manager->PushUnit(unit, true) : -1;
    if (reference < 0)
        lua_pushnil(state);
    else
        lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
}

int CLuaUnit::HP(lua_State* state)
{
    // Returning 0 means no results at all, not the number 0: a script that assigns the call gets
    // nil, and can tell a lost unit from one with no life left.
    if (m_unit == nullptr)
        return 0;
    lua_pushnumber(state, m_unit->GetLife());
    return 1;
}

int CLuaUnit::MaxHP(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    lua_pushnumber(state, m_unit->GetMaxLife());
    return 1;
}

int CLuaUnit::Energy(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    lua_pushnumber(state, m_unit->GetEnergy());
    return 1;
}

int CLuaUnit::MaxEnergy(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    lua_pushnumber(state, m_unit->GetMaxEnergy());
    return 1;
}

int CLuaUnit::Level(lua_State* state)
{
    if (m_unit == nullptr || m_unit->GetRecord() == nullptr)
        return 0;
    lua_pushnumber(state, m_unit->GetRecord()->m_level);
    return 1;
}

int CLuaUnit::Name(lua_State* state)
{
    if (m_unit == nullptr || m_unit->GetRecord() == nullptr)
        return 0;
    lua_pushstring(state, TextOr(m_unit->GetRecord()->m_name.text));
    return 1;
}

int CLuaUnit::UsingMeleeSlot(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    const CActorWeaponSlot* slot = m_unit->GetCurrentWeaponSlot();
    // This asks for the mode of the current weapon slot, not for its place; FirstSlotSelected
    // answers which of the two slots is in use.
    lua_pushboolean(state, slot != nullptr && slot->GetMode() == MELEE_SLOT);
    return 1;
}

int CLuaUnit::GetArmorType(lua_State* state)
{
    if (m_unit == nullptr || m_unit->GetRecord() == nullptr)
        return 0;
    const DataSheet_Armor* armor = m_unit->GetRecord()->m_armor;
    // A unit without armour answers 0, while a unit without a record gives no result.
    lua_pushnumber(state, armor != nullptr ? armor->m_armorType : 0);
    return 1;
}

int CLuaUnit::GetFirstCommandType(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    const GPCommand* current = m_unit->GetQueue()->GetCurrentCommand();
    // -1 stands for an idle unit, the same mark GetActionIcons writes as "CmdType" for an unused
    // queue position.
    lua_pushnumber(state, current != nullptr ? static_cast<std::int32_t>(current->GetType()) : -1);
    return 1;
}

int CLuaUnit::GetNbQueuedCommands(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    const CActorQueuedList* queue = m_unit->GetQueue();
    // The running command is kept apart from the waiting ones and is added here: one running and
    // two waiting give 3. RemoveQueuedAction reaches only the waiting ones, so its valid positions
    // would then be 1 and 2.
    lua_pushnumber(state, queue->NumQueued() + (queue->GetCurrentCommand() != nullptr ? 1 : 0));
    return 1;
}

int CLuaUnit::GetClass(lua_State* state)
{
    if (m_unit == nullptr || m_unit->GetRecord() == nullptr)
        return 0;
    lua_pushstring(state, TextOr(m_unit->GetRecord()->m_class.get()));
    return 1;
}

int CLuaUnit::GetAllyInArea(lua_State* state)
{
    return PushUnitsInArea(state, true, false);
}

int CLuaUnit::GetEnemyInArea(lua_State* state)
{
    return PushUnitsInArea(state, false, false);
}

int CLuaUnit::GetEnemyInAreaByDist(lua_State* state)
{
    return PushUnitsInArea(state, false, true);
}

int CLuaUnit::PushUnitsInArea(lua_State* state, bool allies, bool byDistance) const
{
    // The range is taken from the top of the stack, so it must be read before anything is pushed,
    // and it is the last argument however many there are.
    const float range = ScriptNumbers::ToFiniteFloat(state, -1);
    // The negated comparison would turn away a NaN as well as 0 and negative ranges. Scripts get
    // no value here, unlike the empty table they get when no unit is in range.
    if (m_unit == nullptr || !(range > 0.0f))
        return 0;
    const CActorBattle* battle = m_unit->GetBattle();
    const CActorWarband* own = m_unit->GetWarband();
    const CActorWarband* warband = own;
    // Enemies are looked for in one warband only: a unit of warband 0 searches warband 1, and a
    // unit of any other warband searches warband 0.
    if (!allies)
        warband = battle != nullptr ? battle->GetWarband(m_unit->GetWarbandIndex() != 0 ? 0 : 1) : nullptr;
    UnitDistanceList kept;
    if (warband != nullptr)
    {
        const std::uint32_t limit = allies ? MAX_ALLIES_IN_AREA : MAX_ENEMIES_IN_AREA;
        const auto& active = warband->GetActiveUnits();
        // The limit applies in the order of the active list, before any sorting. With 130 enemies
        // in range, the first 128 in that list are kept, and only those are then ordered by
        // distance.
        for (std::uint32_t i = 0; i < active.Count() && kept.Num() < limit; ++i)
        {
            CActorUnit* unit = active.At(i);
            if (!CActorUnit::IsInRange(*unit, m_unit, range, 0.0f))
                continue;
            // This filter is for enemies alone. Allies in agony, dead or hidden stay in the result
            // as long as the active list holds them, and nothing here leaves out the asking unit
            // itself.
            if (!allies && (unit->IsInAgony() || unit->IsDead() || unit->IsHidden()))
                continue;
            // The distance is worked out only when the list will be sorted; otherwise 0 fills the
            // place and is not read here.
            kept.Append(unit, byDistance ? CActorUnit::GetEdgeDistance(*unit, *m_unit) : 0.0f);
        }
    }
    if (byDistance)
        SortUnitDistanceList(kept);
    lua_createtable(state, static_cast<int>(kept.Num()), 0);
    for (std::uint32_t i = 0; i < kept.Num(); ++i)
    {
        PushUnitObject(state, kept.UnitAt(i));
        // Lua arrays start at 1, so the unit kept at index 0 is stored under 1. lua_rawseti pops
        // the unit object and leaves the array on top.
        lua_rawseti(state, -2, static_cast<int>(i) + 1);
    }
    return 1;
}

int CLuaUnit::GetEnergyType(lua_State* state)
{
    if (m_unit == nullptr || m_unit->GetRecord() == nullptr)
        return 0;
    lua_pushnumber(state, m_unit->GetRecord()->m_competenceType);
    return 1;
}

int CLuaUnit::IsInWeaponRange(lua_State* state)
{
    // Any count other than the object and one target answers false instead of giving no result.
    if (m_unit == nullptr || lua_gettop(state) != 2)
    {
        lua_pushboolean(state, false);
        return 1;
    }
    const CActorUnit* target = CheckLuaUnit(state, 2)->GetUnit();
    const CActorWeaponSlot* slot = m_unit->GetCurrentWeaponSlot();
    const DataSheet_Weapon* weapon = slot != nullptr ? slot->GetPrimaryWeapon() : nullptr;
    float range = weapon != nullptr ? weapon->m_range : 0.0f;
    // An empty hand and a weapon without a range both fall back to the hand-to-hand radius of the
    // design data, or to 0 when there is none.
    if (!(range > 0.0f))
    {
        const GameDesignData* design = m_unit->GetGameDesignData();
        range = design != nullptr ? design->m_handToHandRadius : 0.0f;
    }
    lua_pushboolean(state, target != nullptr && CActorUnit::IsInRange(*target, m_unit, range, 0.0f));
    return 1;
}

int CLuaUnit::GetSkillEnergy(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    const CActorUnitSkill* skill = SkillOfSlot(state, *m_unit);
    const DataSheet_Skill* record = skill != nullptr ? skill->GetSkill() : nullptr;
    float cost = 0.0f;
    // Only one cost is reported, the first above 0 in the order life, mana, faith, stamina. A
    // skill with a life cost of 5 and a mana cost of 10 answers with its life cost alone; no skill
    // or no cost gives 0.
    if (record == nullptr)
        cost = 0.0f;
    else if (record->m_lifeCost > 0)
        cost = ComputeSkillLifeCost(*record);
    else if (record->m_manaCost > 0)
        cost = ComputeSkillManaCost(*record, m_unit);
    else if (record->m_faithCost > 0)
        cost = ComputeSkillFaithCost(*record, m_unit);
    else if (record->m_staminaCost > 0)
        cost = ComputeSkillStaminaCost(*record, m_unit);
    lua_pushnumber(state, cost);
    return 1;
}

int CLuaUnit::GetSkillCd(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    const CActorUnitSkill* skill = SkillOfSlot(state, *m_unit);
    const DataSheet_Skill* record = skill != nullptr ? skill->GetSkill() : nullptr;
    // This is the full cooldown computed for the skill, passed on undivided, whereas GetCooldown
    // gives the running one divided by 1000. Scripts have to convert before comparing the two.
    lua_pushnumber(state, record != nullptr ? ComputeSkillCooldownMs(m_unit, *record, false) : 0.0f);
    return 1;
}

int CLuaUnit::GetSkillName(lua_State* state)
{
    const DataSheet_Skill* record = SkillRecordOfSlot(state, m_unit);
    PushTextOrNil(state, record != nullptr ? record->m_name.text : nullptr);
    return 1;
}

int CLuaUnit::GetSkillImage(lua_State* state)
{
    const DataSheet_Skill* record = SkillRecordOfSlot(state, m_unit);
    PushTextOrNil(state, record != nullptr ? record->m_image.get() : nullptr);
    return 1;
}

int CLuaUnit::GetCooldown(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    const CActorUnitSkill* skill = SkillOfSlot(state, *m_unit);
    // Readiness decides first: a ready skill answers 0 whatever its cooldown value holds. For a
    // waiting one, a stored 2500 is pushed as 2.5.
    const bool waiting = skill != nullptr && !skill->IsReady();
    lua_pushnumber(state, waiting ? skill->GetCooldown() / 1000.0f : 0.0f);
    return 1;
}

int CLuaUnit::GetTarget(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    PushUnitObject(state, m_unit->GetTarget());
    return 1;
}

int CLuaUnit::GetPosition(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    // The three coordinates are separate results in x, y, z order and in local form, which is what
    // SetPosition and MoveTo read back.
    const Math::LocalVector3& position = m_unit->GetPosition();
    lua_pushnumber(state, position.x);
    lua_pushnumber(state, position.y);
    lua_pushnumber(state, position.z);
    return 3;
}

int CLuaUnit::SetPosition(lua_State* state)
{
    // Needs exactly three numbers after the object; a missing, extra or non-numeric value leaves
    // the unit where it is. The move is made at once on the unit and bypasses the command queue.
    if (m_unit == nullptr || lua_gettop(state) != 4 || !lua_isnumber(state, 2) || !lua_isnumber(state, 3) ||
        !lua_isnumber(state, 4))
        return 0;
    m_unit->SetPosition({ScriptNumbers::ToFiniteFloat(state, 2), ScriptNumbers::ToFiniteFloat(state, 3),
                         ScriptNumbers::ToFiniteFloat(state, 4)},
                        true);
    return 0;
}

int CLuaUnit::GetWarband(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    lua_pushnumber(state, m_unit->GetWarbandIndex());
    return 1;
}

int CLuaUnit::GetUnitIndex(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    lua_pushnumber(state, m_unit->GetIndex());
    return 1;
}

int CLuaUnit::RemoveSkill(lua_State* state)
{
    CDataSheetManager* sheets = GetBattleContext().sheets;
    // lua_isstring also accepts numbers, and lua_tostring then converts the stack value in place.
    // The text belongs to Lua and is valid while that value stays on the stack, which covers the
    // lookup below.
    if (m_unit == nullptr || sheets == nullptr || lua_gettop(state) != 2 || !lua_isstring(state, 2))
        return 0;
    const DataSheet_Skill* skill = sheets->GetDataSheet<DataSheet_Skill>(lua_tostring(state, 2));
    // The name is resolved to a skill record and the effects tied to that record are removed. The
    // unit's skill slots are not touched here, and an unknown name does nothing.
    if (skill != nullptr)
        m_unit->GetEffectManager()->RemoveEffectsOfSkillRecord(skill);
    return 0;
}

int CLuaUnit::FirstSlotSelected(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    lua_pushboolean(state, m_unit->IsFirstSlotCurrent());
    return 1;
}

int CLuaUnit::GetDataSheetName(lua_State* state)
{
    const DataSheet_Unit* record = m_unit != nullptr ? m_unit->GetRecord() : nullptr;
    lua_pushstring(state, record != nullptr ? record->GetName() : "");
    return 1;
}

int CLuaUnit::GetCurrentWeaponSlotImages(lua_State* state)
{
    const CActorWeaponSlot* slot = m_unit != nullptr ? m_unit->GetCurrentWeaponSlot() : nullptr;
    // A missing unit and a missing slot are treated alike: the script gets nil and not a table
    // with empty image names.
    if (slot == nullptr)
    {
        lua_pushnil(state);
        return 1;
    }
    lua_newtable(state);
    SetBoolean(state, "TwoHand", slot->IsTwoHanded());
    SetBoolean(state, "Ambi", slot->HasLeftHandAttack());
    SetStringField(state, "PrimaryImage", WeaponIcon(slot->GetPrimaryWeapon()));
    SetStringField(state, "SecondaryImage", WeaponIcon(slot->GetSecondaryWeapon()));
    return 1;
}

int CLuaUnit::GetEffects(lua_State* state)
{
    if (m_unit == nullptr || lua_gettop(state) != 2 || !lua_isnumber(state, 2))
    {
        lua_pushnil(state);
        return 1;
    }
    const std::int32_t category = ScriptNumbers::ToTruncatedInteger(state, 2);
    lua_newtable(state);
    std::int32_t count = 0;
    const CActorEffectManager::EffectList& applied = m_unit->GetEffectManager()->GetApplied();
    for (std::uint32_t i = 0; i < applied.Count(); ++i)
    {
        const CActorEffect* effect = applied.At(i);
        const DataSheet_Effect* record = effect->GetRecord();
        // Effects without a record or of another category are skipped without raising the count,
        // so the numbered keys have no gaps.
        if (record == nullptr || record->m_category != category)
            continue;
        lua_newtable(state);
        SetStringField(state, "Name", record->m_name.text);
        SetNumber(state, "Cat", category);
        SetNumber(state, "Value", effect->GetValue());
        SetNumber(state, "Time", effect->GetRemainingTime());
        char key[32];
        // The counter is raised before it is printed, so two matches give "Effect1" and "Effect2".
        // The longest key is 6 letters, 10 digits and the end mark, well within 32 bytes.
        std::snprintf(key, sizeof(key), "Effect%d", ++count);
        lua_setfield(state, -2, key);
    }
    // Written even when nothing matched, so scripts can loop from 1 to "NbEffect" without testing
    // for nil.
    SetNumber(state, "NbEffect", count);
    return 1;
}

int CLuaUnit::EffectExist(lua_State* state)
{
    bool exists = false;
    if (m_unit != nullptr && lua_gettop(state) >= 2 && lua_isnumber(state, 2))
    {
        const std::int32_t category = ScriptNumbers::ToTruncatedInteger(state, 2);
        // The range test must come first, as it keeps a script's number outside 0 to 9 from
        // reaching the effect manager.
        exists = category >= 0 && category < EFFECT_CATEGORIES &&
                 m_unit->GetEffectManager()->HasEffectOfCategory(category);
    }
    lua_pushboolean(state, exists);
    return 1;
}

int CLuaUnit::GetStatsInfos(lua_State* state)
{
    if (m_unit == nullptr)
    {
        lua_pushnil(state);
        return 1;
    }
    const CActorWeaponSlot* slot = m_unit->GetCurrentWeaponSlot();
    const std::uint32_t modifiers = m_unit->GetModifierCount();
    lua_newtable(state);
    SetStatField(state, "Strength", m_unit->GetForce());
    SetStatField(state, "Constitution", m_unit->GetConstitution());
    SetStatField(state, "Agility", m_unit->GetAgility());
    SetStatField(state, "Vivacity", m_unit->GetVivacity());
    SetStatField(state, "Intelligence", m_unit->GetIntelligence());
    SetStatField(state, "Wisdom", m_unit->GetWisdom());
    SetStatField(state, "Edge", m_unit->GetArmorModifier(DAMAGE_EDGE, nullptr));
    SetStatField(state, "Pierce", m_unit->GetArmorModifier(DAMAGE_PIERCE, nullptr));
    SetStatField(state, "Magic", m_unit->GetArmorModifier(DAMAGE_MAGIC, nullptr));
    SetStatField(state, "RegenPerSec", m_unit->GetEnergyRegen());
    // The null argument stands where a target could be given, so the hit chance shown is not tied
    // to an opponent. Without a weapon slot both hit values are 0.
    SetStatField(state, "AttrHitChance", slot != nullptr ? slot->ComputeHitChance(nullptr) : 0.0f);
    SetStatField(state, "AttrHitDamage", slot != nullptr ? slot->ComputeDisplayedDamage() : 0.0f);
    SetStatField(state, "AttrAttackSpeed", m_unit->GetAttackSpeed());
    // Index 21 exists only when there are at least 22 modifiers; a shorter set shows 0 instead of
    // being read past its end.
    SetStatField(state, "AttrArmorPen",
                 modifiers > ARMOR_PENETRATION_MODIFIER ? m_unit->GetModifier(ARMOR_PENETRATION_MODIFIER) : 0.0f);
    SetStatField(state, "AttrMagicPen",
                 modifiers > MAGIC_PENETRATION_MODIFIER ? m_unit->GetModifier(MAGIC_PENETRATION_MODIFIER) : 0.0f);
    return 1;
}

// The unit's selection and hover marks; an attacker that is no unit raises.
int CLuaUnit::SetSelected(lua_State* state)
{
    if (m_unit != nullptr && IsExactBoolean(state))
        m_unit->SetSelected(lua_toboolean(state, 2) != 0);
    return 0;
}

int CLuaUnit::SetHovered(lua_State* state)
{
    if (m_unit == nullptr || lua_gettop(state) < 3 || !lua_isboolean(state, 2) || !lua_isboolean(state, 3))
        return 0;
    CActorUnit* attacker = nullptr;
    // An explicit nil in fourth place still counts as a value and goes to CheckLuaUnit, so a
    // script without an attacker has to leave the argument out.
    if (lua_gettop(state) >= 4)
    {
        CLuaUnit* wrapper = CheckLuaUnit(state, 4);
        attacker = wrapper != nullptr ? wrapper->GetUnit() : nullptr;
    }
    m_unit->ShowHoverInfo(attacker, lua_toboolean(state, 2) != 0, lua_toboolean(state, 3) != 0);
    return 0;
}

int CLuaUnit::IsInAgony(lua_State* state)
{
    lua_pushboolean(state, m_unit != nullptr && m_unit->IsInAgony());
    return 1;
}

int CLuaUnit::GetAmbidextryCount(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    const CActorWeaponSlot* slot = m_unit->GetCurrentWeaponSlot();
    const bool ambidextrous = slot != nullptr && slot->HasLeftHandAttack();
    // The strike count is reported only while the current slot has a left-hand attack; with any
    // other slot the answer is 0, whatever the attack component holds.
    lua_pushnumber(state, ambidextrous ? m_unit->GetAttackComponent()->GetStrikeCount() : 0);
    return 1;
}

int CLuaUnit::GetActionTimers(lua_State* state)
{
    // Both numbers start at 0 and are filled by reference, so a script gets two results even from
    // an object without a unit.
    float elapsed = 0.0f;
    float total = 0.0f;
    if (m_unit != nullptr)
        m_unit->GetQueue()->GetActionTimers(elapsed, total);
    lua_pushnumber(state, elapsed);
    lua_pushnumber(state, total);
    return 2;
}

void CLuaUnit::FillOrderDescription(lua_State* state, const GPCommand* command, bool current) const
{
    // The unit is used without a test, so callers must have checked it, as GetActionIcons does.
    // The target table has to be on top of the stack and is there again at the end.
    const CActorQueuedList* queue = m_unit->GetQueue();
    const CActorQueuedList::CommandDescription description = queue->DescribeCommand(command, current);
    SetNumber(state, "CmdType", description.type);
    char icon[128];
    queue->GetOrderIconName(command, icon, current);
    SetStringField(state, "Img", icon);
    // The cast gives null for a command that is no skill and also for a null command, which
    // happens when the unit has no current order.
    const auto* skill = dynamic_cast<const SkillCommand*>(command);
    const std::int32_t code = skill != nullptr ? skill->GetSkill() : 0;
    // "SkillId" counts from 0, unlike the slot numbers scripts pass in: an order for slot 1 is
    // described as 0. For other orders the nil pushed below removes the key, so a reused table
    // does not keep the skill of an earlier order.
    if (code >= CActorUnit::FIRST_SKILL_ACTION && code <= CActorUnit::LAST_SKILL_ACTION)
        lua_pushnumber(state, code - CActorUnit::FIRST_SKILL_ACTION);
    else
        lua_pushnil(state);
    lua_setfield(state, -2, "SkillId");
    PushUnitObject(state, description.unit);
    lua_setfield(state, -2, "TargetUnit");
    SetNumber(state, "PosX", description.position.x);
    SetNumber(state, "PosY", description.position.y);
    SetNumber(state, "PosZ", description.position.z);
    SetNumber(state, "ActivableId", description.node);
}

// One table for the life of the script state, refilled by every call: a queue position past the end only gets its
// "CmdType" of -1, and its other keys keep what an earlier call put there.
int CLuaUnit::GetActionIcons(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    // This has to be read before PushCachedTable, which sets the reference on the first call; read
    // afterwards, the inner tables would never be made.
    const bool made = m_ordersReference >= 0;
    PushCachedTable(state, m_ordersReference);
    if (!made)
    {
        lua_newtable(state);
        lua_setfield(state, -2, "CurrentCmd");
        for (int i = 0; i < static_cast<int>(CActorQueuedList::MAX_QUEUED); ++i)
        {
            char key[24];
            std::snprintf(key, sizeof(key), "Queue%d", i);
            lua_newtable(state);
            lua_setfield(state, -2, key);
        }
    }
    const CActorQueuedList* queue = m_unit->GetQueue();
    lua_getfield(state, -1, "CurrentCmd");
    // The table is shared with the scripts, which can overwrite its entries. One that is no longer
    // a table is skipped, since setting fields on it would raise.
    if (lua_istable(state, -1))
        FillOrderDescription(state, queue->GetCurrentCommand(), true);
    lua_pop(state, 1);
    for (std::uint32_t i = 0; i < CActorQueuedList::MAX_QUEUED; ++i)
    {
        char key[24];
        // The keys must match the ones made above, which count from "Queue0". Position 0 is the
        // first waiting command; the running one is under "CurrentCmd".
        std::snprintf(key, sizeof(key), "Queue%u", i);
        lua_getfield(state, -1, key);
        if (lua_istable(state, -1))
        {
            if (i < queue->NumQueued())
                FillOrderDescription(state, queue->GetQueued(i), false);
            else
                SetNumber(state, "CmdType", -1);
        }
        lua_pop(state, 1);
    }
    return 1;
}

// Positions count from 1; the truncated position is compared unsigned, so 0 and negative ones name nothing.
int CLuaUnit::RemoveQueuedAction(lua_State* state)
{
    if (m_unit == nullptr || lua_gettop(state) != 2 || !lua_isnumber(state, 2))
        return 0;
    const auto position = static_cast<std::uint32_t>(ScriptNumbers::ToTruncatedInteger(state, 2));
    CActorQueuedList* queue = m_unit->GetQueue();
    // The script's position 1 is index 0. Position 0 wraps to 4294967295 when 1 is taken off,
    // which is never below the queue length, so this one comparison covers both ends.
    if (position - 1 < queue->NumQueued())
        queue->RemoveQueued(position - 1);
    return 0;
}

int CLuaUnit::GetNbBandages(lua_State* state)
{
    const CActorWarband* warband = m_unit != nullptr ? m_unit->GetWarband() : nullptr;
    // Bandages are counted for the warband, so units of the same warband give the same answer.
    lua_pushnumber(state, warband != nullptr ? warband->GetBandages() : 0);
    return 1;
}

int CLuaUnit::GetStance(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    lua_pushboolean(state, m_unit->GetStance());
    return 1;
}

int CLuaUnit::CenterOnUnit(lua_State* state)
{
    (void)state;
    CLuaManager* manager = GetLuaManager();
    CActorCamera* camera =
        manager != nullptr && manager->GetServices().cameraActor ? manager->GetServices().cameraActor() : nullptr;
    if (m_unit == nullptr || camera == nullptr)
        return 0;
    // Focus belongs to CStateCamera, so the request is dropped while the camera is in a state of
    // another kind, or in none. The position is the one at the time of the call.
    if (auto* current = dynamic_cast<CStateCamera*>(camera->GetCurrentState()))
        current->Focus(m_unit->GetPosition());
    return 0;
}

int CLuaUnit::CanBeReplaced(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    const CActorBattle* battle = m_unit->GetBattle();
    // All four conditions must hold together, and a unit without a battle answers false.
    lua_pushboolean(state, m_unit->IsInCheckPoint() && battle != nullptr && battle->IsSaveAllowed() &&
                               !m_unit->IsNotReplaceable());
    return 1;
}

int CLuaUnit::SetTargetMarker(lua_State* state)
{
    if (m_unit != nullptr && IsExactBoolean(state))
        m_unit->SetMarkers(TARGET_MARKER, lua_toboolean(state, 2) != 0 ? TARGET_MARKER : 0);
    return 0;
}

int CLuaUnit::ForceCloak(lua_State* state)
{
    if (m_unit != nullptr && IsExactBoolean(state))
        m_unit->SetCloakForced(lua_toboolean(state, 2) != 0);
    return 0;
}

// Built once per slot and kept: a weapon changed within the slot later is not seen.
int CLuaUnit::GetWeaponsInfos(lua_State* state)
{
    const CActorWeaponSlot* slot = m_unit != nullptr ? m_unit->GetCurrentWeaponSlot() : nullptr;
    if (slot == nullptr)
    {
        lua_pushnil(state);
        return 1;
    }
    // Each of the two slots has its own cached table, and the C++ reference picks the field to
    // read and, further down, to fill. Without this split, switching weapons would show the other
    // slot's table.
    std::int32_t& reference = m_unit->IsFirstSlotCurrent() ? m_firstSlotWeaponsReference : m_secondSlotWeaponsReference;
    if (reference >= 0)
    {
        lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
        return 1;
    }
    lua_newtable(state);
    SetBoolean(state, "TwoHand", slot->IsTwoHanded());
    SetBoolean(state, "Ambi", slot->HasLeftHandAttack());
    SetWeaponField(state, "LeftWeapon", slot->GetPrimaryWeapon());
    SetWeaponField(state, "RightWeapon", slot->GetSecondaryWeapon());
    // luaL_ref pops what it stores, so a second handle is pushed first; one goes into the registry
    // and the other is the result. Both are the same table, so changes a script makes to it show
    // up in later calls.
    lua_pushvalue(state, -1);
    reference = luaL_ref(state, LUA_REGISTRYINDEX);
    return 1;
}

int CLuaUnit::PlayVoice(lua_State* state, int slot) const
{
    (void)state;
    if (m_unit == nullptr)
        return 0;
    // The slot travels as an int because the header only declares CActorUnit, and a nested enum
    // cannot be named from an incomplete class.
    const auto soundSlot = static_cast<CActorUnit::SoundSlot>(slot);
    const Sdk::CSoundTicket* ticket = m_unit->GetSoundTicket(soundSlot);
    const CSoundManager* sounds = GetBattleContext().sound;
    // A voice still playing on this slot is left to finish, so a script that calls again and again
    // does not restart it. With no ticket or no sound manager the call does nothing.
    if (ticket != nullptr && sounds != nullptr && !sounds->IsTicketPlaying(ticket))
        m_unit->PlaySoundOn(soundSlot);
    return 0;
}

int CLuaUnit::Zogzog(lua_State* state)
{
    return PlayVoice(state, static_cast<int>(CActorUnit::SoundSlot::Interjection));
}

int CLuaUnit::OffensiveZogzog(lua_State* state)
{
    return PlayVoice(state, static_cast<int>(CActorUnit::SoundSlot::Attack));
}

int CLuaUnit::ChangeUnitAvailability(lua_State* state)
{
    // The flag is kept by the warband under the unit's index, so a unit without a warband is
    // passed over before that pointer is used.
    if (m_unit != nullptr && m_unit->GetWarband() != nullptr && IsExactBoolean(state))
        m_unit->GetWarband()->SetUnitAvailable(m_unit->GetIndex(), lua_toboolean(state, 2) != 0);
    return 0;
}

int CLuaUnit::IsInvisible(lua_State* state)
{
    if (m_unit == nullptr)
        return 0;
    lua_pushboolean(state, m_unit->IsInvisible());
    return 1;
}

int CLuaUnit::RemoveNonPassiveEffects(lua_State* state)
{
    (void)state;
    if (m_unit != nullptr)
        m_unit->GetEffectManager()->ExpireEffects();
    return 0;
}
