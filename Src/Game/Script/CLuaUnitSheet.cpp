/*
 * Gives Lua scripts a view of one unit's data sheet record and of a warband record, and lets them
 * change both. Construct looks the records up by name, and the script methods then work on them
 * directly, leaving point spending, upgrades and glyph moves to CActorUnit and DataSheet_WarBand.
 * Skill and unit info tables are built once and kept by registry reference, so a script that
 * changed a record must call Reset before those tables are built anew. SaveCurrentSheet and
 * ResetSheet form a pair: one serialises both records to memory, the other reads them back in the
 * same order.
 */
#include "Script/CLuaUnitSheet.h"

#include "Script/CLuaManager.h"
#include "Script/CLuaUnit.h"
#include "Script/ScriptDumpFields.h"
#include "Script/ScriptGuiSeams.h"
#include "Script/ScriptNumbers.h"

#include "Battle/BattleContext.h"
#include "Battle/CActorBattle.h"
#include "Battle/Unit/CActorUnit.h"
#include "Combat/SkillCosts.h"
#include "Database/CDataSheetManager.h"
#include "Database/DataSheetRecordForms.h"
#include "Database/DataSheetSerializer.h"
#include "Database/DataSheet_Armor.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Evolution.h"
#include "Database/DataSheet_Glyph.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"
#include "Database/GrowableByteArray.h"

#include <algorithm>
#include <cstdio>
#include <span>

const char CLuaUnitSheet::className[] = "CLuaUnitSheet";

// The strings are the names scripts call, so renaming one breaks scripts even though the C++ still
// builds. The null pair marks the end of the table and must stay last.
const LunaMethodEntry<CLuaUnitSheet> CLuaUnitSheet::methods[] = {
    {"GetSkill", &CLuaUnitSheet::GetSkill},
    {"GetUnitInfos", &CLuaUnitSheet::GetUnitInfos},
    {"Reset", &CLuaUnitSheet::Reset},
    {"GetNbSkills", &CLuaUnitSheet::GetNbSkills},
    {"GetStatsInfos", &CLuaUnitSheet::GetStatsInfos},
    {"AddStatsPoints", &CLuaUnitSheet::AddStatsPoints},
    {"GetSkillPoints", &CLuaUnitSheet::GetSkillPoints},
    {"UpgradeSkill", &CLuaUnitSheet::UpgradeSkill},
    {"GetArmorEquipment", &CLuaUnitSheet::GetArmorEquipment},
    {"GetWeaponSlot1Equipment", &CLuaUnitSheet::GetWeaponSlot1Equipment},
    {"GetWeaponSlot2Equipment", &CLuaUnitSheet::GetWeaponSlot2Equipment},
    {"UpgradeArmor", &CLuaUnitSheet::UpgradeArmor},
    {"UpgradeSlot1", &CLuaUnitSheet::UpgradeSlot1},
    {"UpgradeSlot2", &CLuaUnitSheet::UpgradeSlot2},
    {"GetGlyphsInfos", &CLuaUnitSheet::GetGlyphsInfos},
    {"PushArmorGlyphOnSlot", &CLuaUnitSheet::PushArmorGlyphOnSlot},
    {"PushSlot1GlyphOnSlot", &CLuaUnitSheet::PushSlot1GlyphOnSlot},
    {"PushSlot2GlyphOnSlot", &CLuaUnitSheet::PushSlot2GlyphOnSlot},
    {"SaveCurrentSheet", &CLuaUnitSheet::SaveCurrentSheet},
    {"ResetSheet", &CLuaUnitSheet::ResetSheet},
    {"GetWeaponImages", &CLuaUnitSheet::GetWeaponImages},
    {"GetWarbandGlyphs", &CLuaUnitSheet::GetWarbandGlyphs},
    {nullptr, nullptr},
};

namespace
{
using ScriptDumpFields::SetBoolean;
using ScriptDumpFields::SetNumber;

// BuildModifierTable counts only effects of this type; an effect of another type adds nothing to
// the sheet's totals.
constexpr std::int32_t MODIFIER_EFFECT_TYPE = 19;
// These three are compared with the record's m_competenceType in PushRecordInfos, which decides
// which single energy the sheet shows.
constexpr std::int32_t ENERGY_STAMINA = 1;
constexpr std::int32_t ENERGY_MANA = 2;
constexpr std::int32_t ENERGY_FAITH = 3;
// Damage types as ArmorValue, ComputeResist and the design data's armour table take them; the
// sheet shows a resistance for these three only.
constexpr std::int32_t DAMAGE_EDGE = 1;
constexpr std::int32_t DAMAGE_PIERCE = 3;
constexpr std::int32_t DAMAGE_MAGIC = 4;
// Characteristic kinds; each kind's sheet modifier is the entry of the same number.
constexpr std::int32_t KIND_CONSTITUTION = 3;
constexpr std::int32_t KIND_INTELLIGENCE = 6;
constexpr std::int32_t KIND_WISDOM = 7;
// Other modifier entries the sheet reads.
constexpr std::size_t MOD_RESIST_PHYSICAL = 9;
// Edge and pierce each add the shared physical entry to their own, while magic adds the fire entry
// to the general magic one; see ComputeResist.
constexpr std::size_t MOD_RESIST_EDGE = 11;
constexpr std::size_t MOD_RESIST_PIERCE = 12;
constexpr std::size_t MOD_RESIST_MAGIC = 13;
constexpr std::size_t MOD_RESIST_FIRE = 14;
// Added as flat amounts to the regeneration of the matching energy in PushRecordInfos, after any
// coefficient from the design data.
constexpr std::size_t MOD_MANA_REGEN = 50;
constexpr std::size_t MOD_FAITH_REGEN = 51;
constexpr std::size_t MOD_STAMINA_REGEN = 52;

// The snapshot's filters: the warband record alone, then the unit with its skill entries, evolutions and slots.
const DataSheetRecordForms::ClassIdFilter WARBAND_FILTER = {{DataSheet_WarBand::CLASS_ID, true}};
// Both filters apply to the writes in SaveCurrentSheet only; ResetSheet reads back whatever the
// snapshot holds, with no filter of its own.
const DataSheetRecordForms::ClassIdFilter UNIT_FILTER = {
    {DataSheet_WarBand::CLASS_ID, true},        {DataSheet_Unit::CLASS_ID, true},
    {DataSheet_SkillEvolution::CLASS_ID, true}, {DataSheet_EquipmentEvo::CLASS_ID, true},
    {DataSheet_GlyphSlot::CLASS_ID, true},
};

// Ties a script key to the record fields behind it through member pointers, so that one loop or
// formula can serve all the characteristics instead of one copy per field.
struct Characteristic
{
    const char* key;
    std::int32_t DataSheet_Unit::*base;
    std::int32_t DataSheet_Unit::*given;
    bool DataSheet_Unit::*major;
};

// Kinds 2 (Strength) to 8 (Bravery), in that order; the modifier entry of kind k is k.
constexpr std::int32_t FIRST_CHARACTERISTIC = 2;
// The range from first to last must match the number of rows in the table below, since lookups
// index it without a bounds check.
constexpr std::int32_t LAST_CHARACTERISTIC = 8;
// The row order carries the meaning: a row moved or inserted here would shift the characteristic
// that each kind number reads.
constexpr Characteristic CHARACTERISTICS[] = {
    {"Strength", &DataSheet_Unit::m_characForce, &DataSheet_Unit::m_characForceGivenPoints,
     &DataSheet_Unit::m_majorForce},
    {"Constitution", &DataSheet_Unit::m_characConstitution, &DataSheet_Unit::m_characConstitutionGivenPoints,
     &DataSheet_Unit::m_majorConstitution},
    {"Agility", &DataSheet_Unit::m_characAgility, &DataSheet_Unit::m_characAgilityGivenPoints,
     &DataSheet_Unit::m_majorAgility},
    {"Vivacity", &DataSheet_Unit::m_characVivacity, &DataSheet_Unit::m_characVivacityGivenPoints,
     &DataSheet_Unit::m_majorVivacity},
    {"Intelligence", &DataSheet_Unit::m_characIntelligence, &DataSheet_Unit::m_characIntelligenceGivenPoints,
     &DataSheet_Unit::m_majorIntelligence},
    {"Wisdom", &DataSheet_Unit::m_characWisdom, &DataSheet_Unit::m_characWisdomGivenPoints,
     &DataSheet_Unit::m_majorWisdom},
    {"Bravery", &DataSheet_Unit::m_characBravery, &DataSheet_Unit::m_characBraveryGivenPoints,
     &DataSheet_Unit::m_majorBravery},
};

// The kind must lie between FIRST_CHARACTERISTIC and LAST_CHARACTERISTIC. Kind 5 reads row 5 - 2 =
// 3, which is Vivacity.
const Characteristic& CharacteristicOf(std::int32_t kind)
{
    return CHARACTERISTICS[kind - FIRST_CHARACTERISTIC];
}

// Base + given points + the sheet modifier of the kind.
float CharacteristicValue(const DataSheet_Unit& record, const CLuaUnitSheet::ModifierTable& modifiers,
                          std::int32_t kind)
{
    // The two integers are added before the conversion to float, and the modifier may carry a
    // fraction: base 10, 3 given points and a modifier of 1.5 make 14.5.
    const Characteristic& c = CharacteristicOf(kind);
    return static_cast<float>(record.*c.base + record.*c.given) + modifiers[static_cast<std::size_t>(kind)];
}

// Lua turns a null C string into nil, and setting a field to nil leaves the key out; the empty
// string keeps the key there for scripts that concatenate or display it.
const char* TextOr(const char* text)
{
    return text != nullptr ? text : "";
}

// Expects the table to fill on top of the stack. The pushed text moves it to -2, and lua_setfield
// pops the text again, so the stack ends as it began.
void SetString(lua_State* state, const char* field, const char* text)
{
    lua_pushstring(state, TextOr(text));
    lua_setfield(state, -2, field);
}

// The script manager's own service wins over the battle context, which is only the fallback. The
// result can still be null, so callers test it.
CDataSheetManager* Sheets()
{
    const CLuaManager* manager = GetLuaManager();
    if (manager != nullptr && manager->GetServices().sheets != nullptr)
        return manager->GetServices().sheets;
    return GetBattleContext().sheets;
}

// Fetched anew at each use and null when there is no sheet manager, so callers need a fallback
// value for every figure they take from it.
const GameDesignData* Design()
{
    CDataSheetManager* sheets = Sheets();
    return sheets != nullptr ? sheets->GetGameDesignData() : nullptr;
}

// The entry of an int list, the list's bounds kept: an index past its end reads the last entry, one before its
// start the first; 0 for an empty list.
std::int32_t ClampedEntry(const GameDesignData::IntList& list, std::int32_t index)
{
    // The empty case must leave first: with no entries the last index would be -1, and clamping to
    // a range whose upper end lies below its lower end is undefined.
    if (list.Count() == 0)
        return 0;
    const std::int32_t last = static_cast<std::int32_t>(list.Count()) - 1;
    return list.At(static_cast<std::uint32_t>(std::clamp(index, 0, last)));
}

// The armour record's value against the damage type; 0 without armour. Magic is read as damage type 4, the first
// magical one, as the unit's own armour modifier does.
float ArmorValue(const DataSheet_Armor* armor, std::int32_t damageType)
{
    if (armor == nullptr)
        return 0.0f;
    switch (damageType)
    {
    case DAMAGE_EDGE: return armor->m_edgeArmorModifier;
    case DAMAGE_PIERCE: return armor->m_pierceArmorModifier;
    case DAMAGE_MAGIC: return armor->m_fireArmorModifier;
    default: return 0.0f;
    }
}

// Returns a pointer into the design data, not a copy. The family number comes straight from a
// script, so a value that matches no family must end in null rather than in a list.
const GlyphList* GlyphsOfFamily(const GameDesignData& design, std::int32_t family)
{
    switch (static_cast<GlyphFamily>(family))
    {
    case GlyphFamily::Offensive: return &design.m_offensiveGlyphs;
    case GlyphFamily::Support: return &design.m_supportGlyphs;
    case GlyphFamily::Defensive: return &design.m_defensiveGlyphs;
    }
    return nullptr;
}

// Counterpart of GlyphsOfFamily on the warband side. Entry i of a stock counts the glyph at entry
// i of the same family's design list, so the two switches must pair the families alike.
const DataSheet_WarBand::GlyphStock* StockOfFamily(const DataSheet_WarBand& warband, std::int32_t family)
{
    switch (static_cast<GlyphFamily>(family))
    {
    case GlyphFamily::Offensive: return &warband.m_offensiveGlyphs;
    case GlyphFamily::Support: return &warband.m_supportGlyphs;
    case GlyphFamily::Defensive: return &warband.m_defensiveGlyphs;
    }
    return nullptr;
}

// Adds the owned counts over all glyphs of one family: a stock of 2, 0 and 3 gives 5, and an empty
// one gives 0.
std::int32_t SumOf(const DataSheet_WarBand::GlyphStock& stock)
{
    std::int32_t sum = 0;
    for (std::uint32_t i = 0; i < stock.Count(); ++i)
        sum += stock.At(i);
    return sum;
}

// Only the first skill of a glyph is shown on the sheet; a glyph without skills gives null, and
// callers then leave the skill key out.
const DataSheet_Skill* FirstSkill(const DataSheet_Glyph& glyph)
{
    return glyph.m_skills.Count() > 0 ? glyph.m_skills.At(0) : nullptr;
}

// Adds a size and a list table to the table on top of the stack. It and PushSkillEffectLists call
// each other for bonus skills, one depth step further each time.
void PushEffectList(lua_State* state, const DataSheet_Skill::EffectLinkList& links, const char* sizeKey,
                    const char* listKey, std::int32_t depth)
{
    SetNumber(state, sizeKey, links.Num());
    lua_newtable(state);
    for (std::uint32_t i = 0; i < links.Num(); ++i)
    {
        const DataSheet_EffectLink& link = links.At(i);
        // A link without an effect still gets its table, so the keys run without gaps from Effect0
        // to the size minus one, and a script can loop by number.
        lua_newtable(state);
        if (const DataSheet_Effect* effect = link.m_effect)
        {
            SetString(state, "Name", effect->m_name.text);
            SetString(state, "Desc", effect->m_desc.text);
            SetNumber(state, "Type", effect->m_type);
            SetNumber(state, "ModifierType", effect->m_modifierType);
            SetNumber(state, "Cat", effect->m_category);
            SetNumber(state, "Value", effect->m_baseValue);
            SetNumber(state, "Duration", effect->m_duration);
        }
        // The depth limit ends the recursion even when bonus skills refer back to each other. Past
        // it the BonusEffects key is simply absent.
        if (link.m_bonusSkill != nullptr && depth < CLuaUnitSheet::MAX_BONUS_DEPTH)
        {
            lua_newtable(state);
            CLuaUnitSheet::PushSkillEffectLists(state, *link.m_bonusSkill, depth + 1);
            lua_setfield(state, -2, "BonusEffects");
        }
        // Keys are strings that count from 0, not Lua array positions: three links give Effect0,
        // Effect1 and Effect2, so the length operator cannot count them.
        char key[32];
        std::snprintf(key, sizeof(key), "Effect%u", i);
        lua_setfield(state, -2, key);
    }
    lua_setfield(state, -2, listKey);
}

// (level - 1) x multiplier + base of the skill's own level, never below 0.
double LevelCost(const DataSheet_Skill& skill, float base, float multiplier)
{
    // A level 3 skill with base 10 and multiplier 2.5 costs 2 x 2.5 + 10 = 15, and a level 1 skill
    // costs its base. With a multiplier of -6 the level 3 sum is -2, which is raised to 0.
    return std::max(0.0, static_cast<double>(skill.m_level - 1) * multiplier + base);
}
}

// Each slot has to start as NO_REFERENCE, because GetSkill takes any other value for the registry
// key of a table already built.
CLuaUnitSheet::CLuaUnitSheet()
{
    m_skillReferences.fill(NO_REFERENCE);
}

CLuaUnitSheet::~CLuaUnitSheet() = default;

// Takes the unit's sheet name and, optionally, the warband's name. The object is created whatever
// the arguments are.
int CLuaUnitSheet::Construct(lua_State* state)
{
    auto* sheet = new CLuaUnitSheet();
    CDataSheetManager* sheets = Sheets();
    int count = lua_gettop(state);
    // The warband name is read first and then cut off the stack, so the unit's name at position 1
    // is handled alike with one argument or two.
    if (count == 2 && lua_isstring(state, 2))
    {
        if (sheets != nullptr)
            sheet->m_warband = sheets->GetDataSheet<DataSheet_WarBand>(lua_tostring(state, 2));
        lua_settop(state, 1);
        count = 1;
    }
    if (count >= 1 && lua_isstring(state, 1))
    {
        if (sheets != nullptr)
            sheet->m_unit = sheets->GetDataSheet<DataSheet_Unit>(lua_tostring(state, 1));
    }
    else
    {
        LuaLog("bad argument for CLuaUnitSheet(need DataSheet_Unit name)\n");
    }
    // The sheet is pushed even when a name was bad or no manager was there, which leaves its
    // pointers null. That is why the script methods have to test m_unit and m_warband themselves.
    return push(state, sheet, true);
}

// Sums the modifiers that the armour's evolutions give, indexed by modifier type. The two weapon
// slots' evolutions are not read, so their effects do not appear in the sheet's figures.
CLuaUnitSheet::ModifierTable CLuaUnitSheet::BuildModifierTable(const DataSheet_Unit& record)
{
    ModifierTable modifiers{};
    for (std::uint32_t i = 0; i < record.m_armorEvolution.Num(); ++i)
    {
        // Which skill of the evolution counts is decided by CActorUnit; null means that this
        // evolution adds nothing.
        const DataSheet_Skill* skill = CActorUnit::GetEvolutionSkill(record.m_armorEvolution.At(i));
        if (skill == nullptr)
            continue;
        for (std::uint32_t j = 0; j < skill->m_effectsLauncher.Num(); ++j)
        {
            const DataSheet_Effect* effect = skill->m_effectsLauncher.At(j).m_effect;
            // The modifier type is data and becomes an array index, so both ends are checked. The
            // test for a negative value comes before the cast, which would turn it into a huge
            // unsigned number.
            if (effect == nullptr || effect->m_type != MODIFIER_EFFECT_TYPE || effect->m_modifierType < 0 ||
                static_cast<std::size_t>(effect->m_modifierType) >= MODIFIER_COUNT)
                continue;
            // Modifiers of one type add up: two evolutions giving 2 and 3 to the same entry leave
            // 5 there.
            modifiers[static_cast<std::size_t>(effect->m_modifierType)] += effect->m_baseValue;
        }
    }
    return modifiers;
}

// Works out the figure from the records alone, for a sheet without a live unit. It starts from the
// design data's modifier for the armour type, and armour and sheet modifiers are subtracted: 1.0 -
// 0.2 - 0.1 gives 0.7.
float CLuaUnitSheet::ComputeResist(const DataSheet_Unit& record, const GameDesignData& design,
                                   const ModifierTable& modifiers, std::int32_t damageType, std::int32_t difficulty)
{
    float sheetModifiers = 0.0f;
    switch (damageType)
    {
    case DAMAGE_EDGE: sheetModifiers = modifiers[MOD_RESIST_EDGE] + modifiers[MOD_RESIST_PHYSICAL]; break;
    case DAMAGE_PIERCE: sheetModifiers = modifiers[MOD_RESIST_PIERCE] + modifiers[MOD_RESIST_PHYSICAL]; break;
    case DAMAGE_MAGIC: sheetModifiers = modifiers[MOD_RESIST_FIRE] + modifiers[MOD_RESIST_MAGIC]; break;
    default: return 0.0f;
    }
    // A unit without armour is looked up as armour type 0, so the design table is still asked for
    // a base value.
    const std::int32_t armorType = record.m_armor != nullptr ? record.m_armor->m_armorType : 0;
    float resist = design.GetArmorDamageModifier(armorType, damageType) - ArmorValue(record.m_armor, damageType) -
                   sheetModifiers;
    // A negative difficulty means that none is known, and the player's armour adjustment is then
    // left out instead of being read with a bad index.
    if (difficulty >= 0)
        resist += design.m_playerArmorMod.GetValue(difficulty);
    return resist;
}

// The campaign warband's difficulty comes first, then that of the running battle. The result -1
// tells ComputeResist that neither is there.
std::int32_t CLuaUnitSheet::SheetDifficulty()
{
    const CLuaManager* manager = GetLuaManager();
    const IScriptScreens* screens = manager != nullptr ? manager->GetServices().screens : nullptr;
    std::int32_t difficulty = 0;
    if (screens != nullptr && screens->GetCampaignWarbandDifficulty(difficulty))
        return difficulty;
    if (const CActorBattle* battle = GetCurrentBattle())
        return battle->GetDifficulty();
    return -1;
}

// Writes only the costs and cooldown into the table on top of the stack. GetSkill runs it again on
// a cached table, as these figures take the unit into account and the caller may pass another one
// each time.
void CLuaUnitSheet::RefreshSkillCosts(lua_State* state, const DataSheet_Skill& skill, const CActorUnit* unit)
{
    SetNumber(state, "ManaCost", ComputeSkillManaCost(skill, unit));
    SetNumber(state, "FaithCost", ComputeSkillFaithCost(skill, unit));
    SetNumber(state, "StaminaCost", ComputeSkillStaminaCost(skill, unit));
    SetNumber(state, "Cooldown", ComputeSkillCooldownMs(unit, skill, false));
    // Life and maintained costs use the plain level formula, without the unit; the mana, faith and
    // stamina costs above go through the combat code with it.
    SetNumber(state, "LifeCost", LevelCost(skill, static_cast<float>(skill.m_lifeCost), skill.m_lifeCostMulti));
    SetNumber(state, "ManaCostM",
              LevelCost(skill, static_cast<float>(skill.m_manaCostMaintained), skill.m_manaCostMaintainedMulti));
    SetNumber(state, "FaithCostM",
              LevelCost(skill, static_cast<float>(skill.m_faithCostMaintained), skill.m_faithCostMaintainedMulti));
    SetNumber(state, "StaminaCostM", LevelCost(skill, static_cast<float>(skill.m_staminaCostMaintained),
                                               skill.m_staminaCostMaintainedMulti));
    SetNumber(state, "LifeCostM",
              LevelCost(skill, static_cast<float>(skill.m_lifeCostMaintained), skill.m_lifeCostMaintainedMulti));
}

// Adds the four effect lists to the table on top of the stack. Scripts know the exact key names,
// including the singular AllyEffectSize, so they must stay as spelled.
void CLuaUnitSheet::PushSkillEffectLists(lua_State* state, const DataSheet_Skill& skill, std::int32_t depth)
{
    // Each nested bonus skill keeps several more tables on the stack, so room is asked for on
    // every level of the recursion; Lua raises an error if the stack cannot grow.
    luaL_checkstack(state, 8, "unit sheet effect lists");
    PushEffectList(state, skill.m_effectsTarget, "TargetEffectsSize", "TargetEffects", depth);
    PushEffectList(state, skill.m_effectsLauncher, "LauncherEffectsSize", "LauncherEffects", depth);
    PushEffectList(state, skill.m_effectsEnemy, "EnemyEffectsSize", "EnemyEffects", depth);
    PushEffectList(state, skill.m_effectsAlly, "AllyEffectSize", "AllyEffects", depth);
}

// Leaves one new table on the stack for the caller to store or return. A null unit is allowed and
// is passed on to the cost functions.
void CLuaUnitSheet::PushSkillTable(lua_State* state, const DataSheet_Skill& skill, std::int32_t levelIndex,
                                   const CActorUnit* unit, std::int32_t depth)
{
    lua_newtable(state);
    SetString(state, "Name", skill.m_name.text);
    SetString(state, "Desc", skill.m_desc.text);
    SetNumber(state, "Cat", skill.m_category);
    SetNumber(state, "Usage", skill.m_usage);
    // Shows the position that was asked for, counted from 1, not the skill's own m_level: index 2
    // shows as 3. The level-based costs follow m_level instead.
    SetNumber(state, "Level", levelIndex + 1);
    SetNumber(state, "RangeMin", skill.m_rangeMin);
    SetNumber(state, "RangeMax", skill.m_rangeMax);
    SetNumber(state, "AreaLocation", skill.m_areaLocation);
    SetNumber(state, "TargetAreaRadius", skill.m_areaTargetRadius);
    SetNumber(state, "LauncherAreaRadius", skill.m_areaLauncherRadius);
    SetNumber(state, "PrepTime", skill.m_preparationTime);
    SetNumber(state, "MaintainDuration", skill.m_skillMaintainDuration);
    SetNumber(state, "MaintainFrequency", skill.m_maintainCostFrequency);
    RefreshSkillCosts(state, skill, unit);
    SetBoolean(state, "CanTargetSelf", skill.m_canTargetSelf);
    SetBoolean(state, "CanTargetAlly", skill.m_canTargetAlly);
    SetBoolean(state, "CanTargetEnemy", skill.m_canTargetEnemy);
    PushSkillEffectLists(state, skill, depth);
    SetString(state, "Image", skill.m_image.get());
    SetNumber(state, "TotemDuration", skill.m_duration);
}

// Leaves one table with an entry per evolution, keyed from Evo0. Skills and glyphs that are not
// set have no key, so scripts can test them against nil.
void CLuaUnitSheet::PushEquipmentTable(lua_State* state, const DataSheet_Unit::EvolutionList& evolutions,
                                       const GameDesignData* design)
{
    lua_newtable(state);
    SetNumber(state, "EvoNumber", evolutions.Num());
    for (std::uint32_t i = 0; i < evolutions.Num(); ++i)
    {
        const DataSheet_EquipmentEvo& evolution = evolutions.At(i);
        lua_newtable(state);
        if (evolution.m_leftSkill != nullptr)
        {
            // Evolution and glyph skills are pushed with index 0 and no unit, so their Level
            // always reads 1 and their costs come from the record alone.
            PushSkillTable(state, *evolution.m_leftSkill, 0, nullptr);
            lua_setfield(state, -2, "LeftSkill");
        }
        if (evolution.m_rightSkill != nullptr)
        {
            PushSkillTable(state, *evolution.m_rightSkill, 0, nullptr);
            lua_setfield(state, -2, "RightSkill");
        }
        SetNumber(state, "State", evolution.m_state);
        // The slot's category is given even when the slot is empty, while GlyphInfos exists only
        // once a glyph sits in it.
        SetNumber(state, "GlyphCat", evolution.m_glyph.m_glyphCat);
        if (const DataSheet_Glyph* glyph = evolution.m_glyph.m_glyph)
        {
            lua_newtable(state);
            SetString(state, "GlyphName", glyph->m_glyphName.text);
            SetString(state, "GlyphDesc", glyph->m_glyphDesc.text);
            SetString(state, "GlyphIcon", glyph->m_glyphIcon.get());
            if (const DataSheet_Skill* skill = FirstSkill(*glyph))
            {
                PushSkillTable(state, *skill, 0, nullptr);
                lua_setfield(state, -2, "GlyphSkill");
            }
            lua_setfield(state, -2, "GlyphInfos");
        }
        // The unlock level depends on the evolution's position in the list, and reads 0 when there
        // is no design data.
        SetNumber(state, "Level", design != nullptr ? design->GetEquipmentEvoUnlockLevel(i) : 0);
        char key[32];
        std::snprintf(key, sizeof(key), "Evo%u", i);
        lua_setfield(state, -2, key);
    }
}

// Script arguments are the skill index, then optionally a level index and a unit; the object
// itself is at stack position 1. The level index counts from 0.
int CLuaUnitSheet::GetSkill(lua_State* state)
{
    if (m_unit == nullptr)
    {
        LuaLog("bad argument for GetSkill(datasheet missing)\n");
        lua_pushnil(state);
        return 1;
    }
    const int count = lua_gettop(state);
    if (count < 2 || !lua_isnumber(state, 2))
    {
        LuaLog("bad argument for GetSkill(need skill index 0-5)\n");
        lua_pushnil(state);
        return 1;
    }
    // A unit is read only when all the arguments are given. It affects the costs, not which skill
    // is chosen.
    const CActorUnit* unit = count == 4 ? CheckLuaUnit(state, 4)->GetUnit() : nullptr;
    // The index is cut to an integer and tested for its sign before the unsigned comparison, since
    // -1 cast to unsigned would look like a very large index.
    const std::int32_t index = ScriptNumbers::ToTruncatedInteger(state, 2);
    const DataSheet_SkillEvolution* entry =
        index >= 0 && static_cast<std::uint32_t>(index) < m_unit->m_skillEvo.Count()
            ? m_unit->m_skillEvo.At(static_cast<std::uint32_t>(index))
            : nullptr;
    if (entry == nullptr)
    {
        lua_pushnil(state);
        return 1;
    }
    // Without a level argument the entry's own unlock index is used, counted from 1: an index of 2
    // selects level 1, the second skill. An unlock index of 0 gives -1 and ends as nil below.
    const std::int32_t level = count >= 3 && lua_isnumber(state, 3) ? ScriptNumbers::ToTruncatedInteger(state, 3)
                                                                     : entry->m_internalUnlockIndex - 1;
    // The record's lists may be longer than the cache, so these bounds are needed besides the list
    // checks to keep the flat cache index valid.
    if (index >= SKILL_SLOTS || level < 0 || level >= LEVEL_SLOTS)
    {
        lua_pushnil(state);
        return 1;
    }
    const DataSheet_Skill* skill = static_cast<std::uint32_t>(level) < entry->m_skills.Count()
                                       ? entry->m_skills.At(static_cast<std::uint32_t>(level))
                                       : nullptr;
    // The cache is laid out row by row: skill 1 at level 2 uses slot LEVEL_SLOTS + 2. This is
    // bound as a C++ reference, so assigning to it further down fills the cache slot itself.
    std::int32_t& reference = m_skillReferences[static_cast<std::size_t>(index * LEVEL_SLOTS + level)];
    if (reference != NO_REFERENCE)
    {
        lua_rawgeti(state, LUA_REGISTRYINDEX, reference);
        // The kept table goes back to the script as the same object, with only its costs renewed.
        // Other fields, Unlocked among them, stay as first built until Reset.
        if (skill != nullptr && lua_istable(state, -1))
            RefreshSkillCosts(state, *skill, unit);
        return 1;
    }
    if (skill == nullptr)
    {
        lua_pushnil(state);
        return 1;
    }
    PushSkillTable(state, *skill, level, unit);
    // The comparison includes the level itself: a skill with unlock level 5 is unlocked for a unit
    // at level 5.
    SetBoolean(state, "Unlocked", m_unit->m_level >= entry->m_unlockLvl);
    // luaL_ref pops the value it stores, so a second copy is pushed first and the table remains on
    // the stack as the result.
    lua_pushvalue(state, -1);
    reference = luaL_ref(state, LUA_REGISTRYINDEX);
    return 1;
}

// Fills the table on top of the stack. Name, level and experience come from the record in both
// cases; life, energy and resistances come from the live unit if there is one, and are otherwise
// worked out from the record. Needs m_unit to be set.
void CLuaUnitSheet::PushRecordInfos(lua_State* state, const CActorUnit* unit) const
{
    const DataSheet_Unit& record = *m_unit;
    const GameDesignData* design = Design();
    SetString(state, "Name", record.m_name.text);
    SetString(state, "SheetName", record.GetName());
    SetNumber(state, "Race", record.m_race);
    SetString(state, "Avatar", record.m_avatar.get());
    SetNumber(state, "Level", record.m_level);
    SetNumber(state, "Xp", record.m_xp);
    std::int32_t next = 0;
    std::int32_t previous = 0;
    if (design != nullptr)
    {
        // The list holds the goal of level n at n - 1. A level 5 unit reads entry 4 as its next
        // goal and entry 3 as its previous one; a level 1 unit has 0 as previous. Past the end of
        // the list both read the last entry.
        next = ClampedEntry(design->m_xpArray, record.m_level - 1);
        previous = record.m_level > 1 ? ClampedEntry(design->m_xpArray, record.m_level - 2) : 0;
    }
    SetNumber(state, "NextLevelXp", next);
    SetNumber(state, "PrevLevelXp", previous);
    SetNumber(state, "UnitType", record.m_competenceType);

    if (unit != nullptr)
    {
        SetNumber(state, "Hp", unit->GetMaxLife());
        SetNumber(state, "CurrentHp", unit->GetLife());
        SetNumber(state, "EnergyMax", unit->GetMaxEnergy());
        SetNumber(state, "CurrentEnergy", unit->GetEnergy());
        SetNumber(state, "EnergyRegen", unit->GetEnergyRegen());
        SetNumber(state, "EdgeResist", unit->GetArmorModifier(DAMAGE_EDGE, nullptr));
        SetNumber(state, "PierceResist", unit->GetArmorModifier(DAMAGE_PIERCE, nullptr));
        SetNumber(state, "MagicResist", unit->GetArmorModifier(DAMAGE_MAGIC, nullptr));
        return;
    }

    // From here on the figures stand for a unit at full strength, so current life and energy equal
    // their maximums.
    const ModifierTable m = BuildModifierTable(record);
    const float levelsAbove = static_cast<float>(record.m_level - 1);
    const float hpConst = design != nullptr ? design->m_hpConst : 0.0f;
    // Growth starts at level 2. At level 4, with 10 life per level, base 100, Constitution 12 and
    // a constant of 5, this is 3 x 10 + 100 + 60 = 190.
    const float life = levelsAbove * record.m_lifeMulti + record.m_life +
                       CharacteristicValue(record, m, KIND_CONSTITUTION) * hpConst;
    SetNumber(state, "Hp", life);
    SetNumber(state, "CurrentHp", life);
    float energy = 0.0f;
    float regeneration = 0.0f;
    switch (record.m_competenceType)
    {
    case ENERGY_STAMINA:
        // Stamina is a fixed amount from the record; unlike mana and faith it does not grow with
        // the level.
        energy = record.m_stamina;
        regeneration = (design != nullptr ? design->m_staminaRegenCoeff : 0.0f) + m[MOD_STAMINA_REGEN];
        break;
    case ENERGY_MANA:
        energy = levelsAbove * record.m_manaMulti + record.m_mana;
        if (design != nullptr)
            regeneration = design->m_wisMulti * CharacteristicValue(record, m, KIND_WISDOM) +
                           design->m_manaRegenConst +
                           design->m_intMulti * CharacteristicValue(record, m, KIND_INTELLIGENCE);
        regeneration += m[MOD_MANA_REGEN];
        break;
    case ENERGY_FAITH:
        energy = levelsAbove * record.m_faithMulti + record.m_faith;
        regeneration = m[MOD_FAITH_REGEN];
        break;
    // A record with another competence type shows 0 for energy and regeneration.
    default: break;
    }
    SetNumber(state, "EnergyMax", energy);
    SetNumber(state, "CurrentEnergy", energy);
    SetNumber(state, "EnergyRegen", regeneration);
    const std::int32_t difficulty = SheetDifficulty();
    const char* const keys[] = {"EdgeResist", "PierceResist", "MagicResist"};
    // Must stay in step with the keys above, as the loop pairs the two arrays by position.
    const std::int32_t types[] = {DAMAGE_EDGE, DAMAGE_PIERCE, DAMAGE_MAGIC};
    for (std::size_t i = 0; i < 3; ++i)
        SetNumber(state, keys[i], design != nullptr ? ComputeResist(record, *design, m, types[i], difficulty) : 0.0);
}

// Returns the same table on each call until Reset. The unit argument counts only when the table is
// built, so showing another unit's live figures needs a Reset first.
int CLuaUnitSheet::GetUnitInfos(lua_State* state)
{
    if (m_unit == nullptr)
    {
        LuaLog("GetUnitInfos(datasheet missing)");
        lua_pushnil(state);
        return 1;
    }
    if (m_unitInfoReference != NO_REFERENCE)
    {
        lua_rawgeti(state, LUA_REGISTRYINDEX, m_unitInfoReference);
        return 1;
    }
    // A unit object whose unit has gone counts as no unit.
    const CActorUnit* unit = lua_gettop(state) == 2 ? CheckLuaUnit(state, 2)->GetUnit() : nullptr;
    lua_newtable(state);
    PushRecordInfos(state, unit);
    // The book counts belong to the warband and are 0 when the sheet was made without one. They
    // are kept with the table, so spending books does not change them until Reset.
    SetNumber(state, "ArmorRunes", m_warband != nullptr ? m_warband->m_armorBook : 0);
    SetNumber(state, "WeaponRunes", m_warband != nullptr ? m_warband->m_weaponBook : 0);
    lua_pushvalue(state, -1);
    m_unitInfoReference = luaL_ref(state, LUA_REGISTRYINDEX);
    return 1;
}

// Makes the next GetSkill and GetUnitInfos calls build new tables from the records. It changes
// neither the records nor the snapshot; ResetSheet is the one that restores them.
int CLuaUnitSheet::Reset(lua_State*)
{
    m_unitInfoReference = NO_REFERENCE;
    m_skillReferences.fill(NO_REFERENCE);
    return 0;
}

// Counts the entries in the record's list, including any that GetSkill answers with nil, and gives
// 0 without a record.
int CLuaUnitSheet::GetNbSkills(lua_State* state)
{
    lua_pushnumber(state, m_unit != nullptr ? m_unit->m_skillEvo.Count() : 0);
    return 1;
}

// Leaves one table on the stack, with the unspent points and a sub-table per characteristic under
// its key. Needs m_unit to be set, which GetStatsInfos checks.
void CLuaUnitSheet::PushStatTable(lua_State* state, const ModifierTable& modifiers) const
{
    lua_newtable(state);
    SetNumber(state, "CharacPoints", m_unit->m_characPoints);
    for (std::int32_t kind = FIRST_CHARACTERISTIC; kind <= LAST_CHARACTERISTIC; ++kind)
    {
        const Characteristic& c = CharacteristicOf(kind);
        lua_newtable(state);
        SetNumber(state, "Value", CharacteristicValue(*m_unit, modifiers, kind));
        SetBoolean(state, "Major", m_unit->*c.major);
        // The cost comes from CActorUnit, which also carries out the spending in AddStatsPoints,
        // so the sheet needs no cost rule of its own.
        SetNumber(state, "Cost", CActorUnit::GetCharacteristicCost(m_unit, kind));
        lua_setfield(state, -2, c.key);
    }
}

// Not cached: both the modifiers and the table are made on every call, so points that were just
// spent show at once, without Reset.
int CLuaUnitSheet::GetStatsInfos(lua_State* state)
{
    if (m_unit == nullptr)
    {
        LuaLog("GetStatsInfos(datasheet missing)");
        lua_pushnil(state);
        return 1;
    }
    PushStatTable(state, BuildModifierTable(*m_unit));
    return 1;
}

// Answers whether CActorUnit spent the points on the record. A missing or non-numeric argument
// gives false without trying.
int CLuaUnitSheet::AddStatsPoints(lua_State* state)
{
    if (m_unit == nullptr)
    {
        LuaLog("AddStatsPoints(datasheet missing)");
        lua_pushboolean(state, false);
        return 1;
    }
    bool spent = false;
    if (lua_gettop(state) >= 2 && lua_isnumber(state, 2))
        spent = CActorUnit::AddStatsPoints(m_unit, ScriptNumbers::ToTruncatedInteger(state, 2),
                                           GetBattleContext().statistics);
    lua_pushboolean(state, spent);
    return 1;
}

int CLuaUnitSheet::GetSkillPoints(lua_State* state)
{
    if (m_unit == nullptr)
        LuaLog("GetSkillPoints(datasheet missing)");
    // Gives 0 rather than nil without a record, so scripts can always treat the result as a
    // number.
    lua_pushnumber(state, m_unit != nullptr ? m_unit->m_skillPoints : 0);
    return 1;
}

// The conditions are tested from left to right, so the upgrade runs only with a record and a
// numeric argument. A cached skill table does not follow the change until Reset.
int CLuaUnitSheet::UpgradeSkill(lua_State* state)
{
    const bool upgraded = m_unit != nullptr && lua_gettop(state) >= 2 && lua_isnumber(state, 2) &&
                          CActorUnit::UpgradeSkill(m_unit, ScriptNumbers::ToTruncatedInteger(state, 2));
    lua_pushboolean(state, upgraded);
    return 1;
}

// Shared body of the three equipment getters. The member pointer picks the list, and the text is
// what gets logged without a record. The table is built anew on every call.
int CLuaUnitSheet::Equipment(lua_State* state, const DataSheet_Unit::EvolutionList DataSheet_Unit::*list,
                             const char* missing)
{
    if (m_unit == nullptr)
    {
        // The text is passed as an argument and not as the format, so a percent sign in it would
        // be printed as it stands.
        LuaLog("%s", missing);
        lua_pushnil(state);
        return 1;
    }
    PushEquipmentTable(state, m_unit->*list, Design());
    return 1;
}

int CLuaUnitSheet::GetArmorEquipment(lua_State* state)
{
    return Equipment(state, &DataSheet_Unit::m_armorEvolution, "GetArmorEquipment(datasheet missing)");
}

int CLuaUnitSheet::GetWeaponSlot1Equipment(lua_State* state)
{
    return Equipment(state, &DataSheet_Unit::m_slot1Evolution, "GetWeaponSlot1Equipment(datasheet missing)");
}

int CLuaUnitSheet::GetWeaponSlot2Equipment(lua_State* state)
{
    return Equipment(state, &DataSheet_Unit::m_slot2Evolution, "GetWeaponSlot2Equipment(datasheet missing)");
}

// Shared body of the three upgrade methods, which differ only in the CActorUnit function passed
// in. Both records must be there, as the function receives the two of them; with anything missing
// the script gets false.
int CLuaUnitSheet::Upgrade(lua_State* state,
                           bool (*upgrade)(DataSheet_Unit*, DataSheet_WarBand*, const GameDesignData*, std::int32_t,
                                           IBattleStatistics*))
{
    bool upgraded = false;
    // The count must be exactly two, the object and its one argument; an extra argument also gives
    // false.
    if (m_unit != nullptr && m_warband != nullptr && lua_gettop(state) == 2 && lua_isnumber(state, 2))
        upgraded = upgrade(m_unit, m_warband, Design(), ScriptNumbers::ToTruncatedInteger(state, 2),
                           GetBattleContext().statistics);
    lua_pushboolean(state, upgraded);
    return 1;
}

int CLuaUnitSheet::UpgradeArmor(lua_State* state)
{
    return Upgrade(state, &CActorUnit::UpgradeArmor);
}

int CLuaUnitSheet::UpgradeSlot1(lua_State* state)
{
    return Upgrade(state, &CActorUnit::UpgradeSlot1);
}

int CLuaUnitSheet::UpgradeSlot2(lua_State* state)
{
    return Upgrade(state, &CActorUnit::UpgradeSlot2);
}

// Lists a family's glyphs from the design data with the number the warband owns of each. Without a
// unit the script gets nil, with bad arguments or missing data no value at all, and with an
// unknown family a table whose GlyphNumber is 0.
int CLuaUnitSheet::GetGlyphsInfos(lua_State* state)
{
    if (m_unit == nullptr)
    {
        LuaLog("GetGlyphsInfos(datasheet missing)");
        lua_pushnil(state);
        return 1;
    }
    const GameDesignData* design = Design();
    if (lua_gettop(state) != 2 || !lua_isnumber(state, 2) || m_warband == nullptr || design == nullptr)
        return 0;
    const std::int32_t family = ScriptNumbers::ToTruncatedInteger(state, 2);
    const GlyphList* glyphs = GlyphsOfFamily(*design, family);
    const DataSheet_WarBand::GlyphStock* stock = StockOfFamily(*m_warband, family);
    const std::uint32_t count = glyphs != nullptr ? glyphs->m_glyphs.Count() : 0;
    lua_newtable(state);
    SetNumber(state, "GlyphNumber", count);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        const DataSheet_Glyph* glyph = glyphs->m_glyphs.At(i);
        // An empty place in the design list still gets a table with its Number, so the keys stay
        // in line with the positions in the list and in the stock.
        lua_newtable(state);
        if (glyph != nullptr)
        {
            SetString(state, "GlyphName", glyph->m_glyphName.text);
            SetString(state, "GlyphDesc", glyph->m_glyphDesc.text);
            SetNumber(state, "GlyphCat", glyph->m_category);
            SetString(state, "Icon", glyph->m_glyphIcon.get());
            if (const DataSheet_Skill* skill = FirstSkill(*glyph))
            {
                PushSkillTable(state, *skill, 0, nullptr);
                lua_setfield(state, -2, "Skill");
            }
        }
        // The stock may be shorter than the design list; glyphs past its end count as not owned.
        SetNumber(state, "Number", stock != nullptr && i < stock->Count() ? stock->At(i) : 0);
        char key[32];
        std::snprintf(key, sizeof(key), "Glyph%u", i);
        lua_setfield(state, -2, key);
    }
    return 1;
}

// The evolution index must lie inside the list: a negative one is refused like one past its end.
int CLuaUnitSheet::PushGlyph(lua_State* state, DataSheet_Unit::EvolutionList DataSheet_Unit::*list)
{
    bool placed = false;
    if (m_unit != nullptr && m_warband != nullptr && lua_gettop(state) == 3 && lua_isnumber(state, 2) &&
        lua_isnumber(state, 3))
    {
        DataSheet_Unit::EvolutionList& evolutions = m_unit->*list;
        const std::int32_t index = ScriptNumbers::ToTruncatedInteger(state, 2);
        // Checked here because the address of the evolution's glyph slot is handed on, and that
        // has to point at an existing element.
        if (index >= 0 && static_cast<std::uint32_t>(index) < evolutions.Num())
            placed = DataSheet_WarBand::TakeGlyphFromStock(m_warband, Design(),
                                                           &evolutions.At(static_cast<std::uint32_t>(index)).m_glyph,
                                                           ScriptNumbers::ToTruncatedInteger(state, 3));
    }
    lua_pushboolean(state, placed);
    return 1;
}

int CLuaUnitSheet::PushArmorGlyphOnSlot(lua_State* state)
{
    return PushGlyph(state, &DataSheet_Unit::m_armorEvolution);
}

int CLuaUnitSheet::PushSlot1GlyphOnSlot(lua_State* state)
{
    return PushGlyph(state, &DataSheet_Unit::m_slot1Evolution);
}

int CLuaUnitSheet::PushSlot2GlyphOnSlot(lua_State* state)
{
    return PushGlyph(state, &DataSheet_Unit::m_slot2Evolution);
}

// A snapshot whose write failed is not kept: reading it back would fill the records with part of their state.
int CLuaUnitSheet::SaveCurrentSheet(lua_State*)
{
    // Without a unit or a manager this leaves before touching m_snapshot, so an earlier snapshot
    // survives.
    CDataSheetManager* sheets = Sheets();
    if (m_unit == nullptr || sheets == nullptr)
        return 0;
    // A new buffer replaces the earlier snapshot before anything is written, so only the latest
    // save can be restored.
    m_snapshot = std::make_unique<GrowableByteArray>();
    m_snapshot->Reserve(SNAPSHOT_CAPACITY);
    DataSheetWriteArraySerializer writer(m_snapshot.get());
    // The warband goes first and the unit second. ResetSheet reads one stream in this order, so a
    // change here must be made there too.
    sheets->WriteTagged(m_warband, writer, WARBAND_FILTER);
    sheets->WriteTagged(m_unit, writer, UNIT_FILTER);
    // The failure is checked once, after both writes, so an error in either record discards the
    // whole snapshot.
    if (writer.HasFailed())
    {
        LuaLog("SaveCurrentSheet: the records of %s cannot be written; no snapshot is kept\n", m_unit->GetName());
        m_snapshot.reset();
    }
    return 0;
}

// Puts the saved state back into the same record objects, so pointers to them stay valid. The
// snapshot is kept and can be restored again; without one nothing happens.
int CLuaUnitSheet::ResetSheet(lua_State*)
{
    CDataSheetManager* sheets = Sheets();
    if (m_unit == nullptr || m_snapshot == nullptr || sheets == nullptr)
        return 0;
    // The span only refers to the snapshot's bytes and does not own them, so m_snapshot must stay
    // alive and unchanged until both reads are done.
    DataSheetReadArraySerializer reader(
        std::span<const std::uint8_t>(m_snapshot->Data(), static_cast<std::size_t>(m_snapshot->Count())));
    sheets->ReadTagged(m_warband, reader);
    sheets->ReadTagged(m_unit, reader);
    return 0;
}

// The argument is a boolean: true picks the first weapon slot, false the second. Two strings come
// back in any case, primary then secondary, empty where there is no weapon or no icon.
int CLuaUnitSheet::GetWeaponImages(lua_State* state)
{
    const DataSheet_Weapon* primary = nullptr;
    const DataSheet_Weapon* secondary = nullptr;
    if (m_unit != nullptr && lua_gettop(state) == 2 && lua_isboolean(state, 2))
    {
        const bool first = lua_toboolean(state, 2) != 0;
        primary = first ? m_unit->m_firstSlotPrimary : m_unit->m_secondSlotPrimary;
        secondary = first ? m_unit->m_firstSlotSecondary : m_unit->m_secondSlotSecondary;
    }
    lua_pushstring(state, primary != nullptr ? TextOr(primary->m_icon.get()) : "");
    lua_pushstring(state, secondary != nullptr ? TextOr(secondary->m_icon.get()) : "");
    return 2;
}

// Returns three totals in the order offensive, support, defensive, each 0 without a warband.
// Scripts tell them apart by position only, so the order must not change.
int CLuaUnitSheet::GetWarbandGlyphs(lua_State* state)
{
    lua_pushnumber(state, m_warband != nullptr ? SumOf(m_warband->m_offensiveGlyphs) : 0);
    lua_pushnumber(state, m_warband != nullptr ? SumOf(m_warband->m_supportGlyphs) : 0);
    lua_pushnumber(state, m_warband != nullptr ? SumOf(m_warband->m_defensiveGlyphs) : 0);
    return 3;
}
