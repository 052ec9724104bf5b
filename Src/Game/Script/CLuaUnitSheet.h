#pragma once  // Src/Game/Script/CLuaUnitSheet.h
#include "Script/Luna.h"

#include "Database/DataSheet_Unit.h"

#include <array>
#include <cstdint>
#include <memory>

class CActorUnit;
class CDataSheetManager;
class DataSheet_Skill;
class DataSheet_WarBand;
class GameDesignData;
class GrowableByteArray;
class IBattleStatistics;

// The script class "CLuaUnitSheet": a unit record, and optionally its warband's record, as the unit-sheet and
// warband screens show and change them. A screen script makes one with CLuaUnitSheet(unitName [, warbandName])
// and reads tables of the unit's identity, characteristics, skills, equipment evolutions and glyphs; it spends
// characteristic points, skill points and runes on the records at once, and can snapshot both records and put
// them back ("SaveCurrentSheet", "ResetSheet") for a cancel. The tables of "GetUnitInfos" and "GetSkill" are built
// once and kept in the registry until "Reset". The records belong to the data-sheet manager of the script services
// (else the battle context's); they live as long as it does. Main thread only, inside script calls; the methods
// may raise script errors (a wrong object for self or a unit argument).
class CLuaUnitSheet final : public Luna<CLuaUnitSheet, LunaBase>
{
public:
    static const char className[];
    static const LunaMethodEntry<CLuaUnitSheet> methods[];

    static constexpr std::int32_t NO_REFERENCE = -2;
    // The skill cache's bounds: skill index 0..5, level index 0..4.
    static constexpr std::int32_t SKILL_SLOTS = 6;
    static constexpr std::int32_t LEVEL_SLOTS = 5;
    static constexpr std::size_t MODIFIER_COUNT = 67;
    // Bonus skills inside effect lists are followed this deep at most, so records naming each other end.
    static constexpr std::int32_t MAX_BONUS_DEPTH = 4;
    static constexpr std::int32_t SNAPSHOT_CAPACITY = 4096;
    using ModifierTable = std::array<float, MODIFIER_COUNT>;

    CLuaUnitSheet();
    ~CLuaUnitSheet();
    CLuaUnitSheet(const CLuaUnitSheet&) = delete;
    CLuaUnitSheet& operator=(const CLuaUnitSheet&) = delete;

    // The constructor global: (unitName [, warbandName]), names as strings or numbers. Logs "bad argument for
    // CLuaUnitSheet(need DataSheet_Unit name)\n" when the unit name is neither; the object is returned in every
    // case, holding no record when the name or the record is missing.
    static int Construct(lua_State* state);

    // The sheet's modifier entries by modifier type: the values of the type-19 launcher effects of the skills the
    // armour evolutions grant (the weapon evolutions do not count).
    static ModifierTable BuildModifierTable(const DataSheet_Unit& record);
    // The record-based resistance to damage type 1 (edge), 3 (pierce) or 4 (magic), difficulty [opt] adding its
    // player armour modifier (-1: none). 0 for another damage type.
    static float ComputeResist(const DataSheet_Unit& record, const GameDesignData& design,
                               const ModifierTable& modifiers, std::int32_t damageType, std::int32_t difficulty);
    // The difficulty whose armour modifier the record-based resistances take: the campaign warband game state's
    // when it is current, else the battle's when there is one, else -1.
    static std::int32_t SheetDifficulty();

    // Pushes the skill table of the record at the level index (Level = index + 1); unit [opt] for the costs.
    static void PushSkillTable(lua_State* state, const DataSheet_Skill& skill, std::int32_t levelIndex,
                               const CActorUnit* unit, std::int32_t depth = 0);
    // Sets the cost keys of the skill table on top of the stack again, for the unit [opt].
    static void RefreshSkillCosts(lua_State* state, const DataSheet_Skill& skill, const CActorUnit* unit);
    // Sets the four effect lists of the skill on the table on top of the stack.
    static void PushSkillEffectLists(lua_State* state, const DataSheet_Skill& skill, std::int32_t depth);
    // Pushes the equipment table of an evolution list.
    static void PushEquipmentTable(lua_State* state, const DataSheet_Unit::EvolutionList& evolutions,
                                   const GameDesignData* design);

    DataSheet_Unit* GetUnitRecord() const { return m_unit; }
    DataSheet_WarBand* GetWarbandRecord() const { return m_warband; }
    bool HasSnapshot() const { return m_snapshot != nullptr; }

    int GetSkill(lua_State* state);
    int GetUnitInfos(lua_State* state);
    int Reset(lua_State* state);
    int GetNbSkills(lua_State* state);
    int GetStatsInfos(lua_State* state);
    int AddStatsPoints(lua_State* state);
    int GetSkillPoints(lua_State* state);
    int UpgradeSkill(lua_State* state);
    int GetArmorEquipment(lua_State* state);
    int GetWeaponSlot1Equipment(lua_State* state);
    int GetWeaponSlot2Equipment(lua_State* state);
    int UpgradeArmor(lua_State* state);
    int UpgradeSlot1(lua_State* state);
    int UpgradeSlot2(lua_State* state);
    int GetGlyphsInfos(lua_State* state);
    int PushArmorGlyphOnSlot(lua_State* state);
    int PushSlot1GlyphOnSlot(lua_State* state);
    int PushSlot2GlyphOnSlot(lua_State* state);
    int SaveCurrentSheet(lua_State* state);
    int ResetSheet(lua_State* state);
    int GetWeaponImages(lua_State* state);
    int GetWarbandGlyphs(lua_State* state);

private:
    // Pushes {"CharacPoints", "Strength" .. "Bravery"} of the record.
    void PushStatTable(lua_State* state, const ModifierTable& modifiers) const;
    void PushRecordInfos(lua_State* state, const CActorUnit* unit) const;
    int Equipment(lua_State* state, const DataSheet_Unit::EvolutionList DataSheet_Unit::*list, const char* missing);
    int Upgrade(lua_State* state,
                bool (*upgrade)(DataSheet_Unit*, DataSheet_WarBand*, const GameDesignData*, std::int32_t,
                                IBattleStatistics*));
    int PushGlyph(lua_State* state, DataSheet_Unit::EvolutionList DataSheet_Unit::*list);

    DataSheet_Unit* m_unit = nullptr;
    DataSheet_WarBand* m_warband = nullptr;
    std::int32_t m_unitInfoReference = NO_REFERENCE;
    std::array<std::int32_t, SKILL_SLOTS * LEVEL_SLOTS> m_skillReferences{};
    std::unique_ptr<GrowableByteArray> m_snapshot;
};
