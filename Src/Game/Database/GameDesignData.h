#pragma once  // Src/Game/Database/GameDesignData.h
#include "Database/DataSheetFields.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Glyph.h"
#include "Database/DataSheet_Projectile.h"
#include "Database/DataSheet_Skill.h"

// A value per difficulty: 0 easy, 1 normal, 2 hard. Held inside the game design record.
class DataSheetDifficultyModifier : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 22;
    DataSheetDifficultyModifier() : CDataSheet(CLASS_ID) {}
    DataSheetDifficultyModifier(const DataSheetDifficultyModifier&) = default;
    DataSheetDifficultyModifier& operator=(const DataSheetDifficultyModifier&) = default;
    std::span<const DataSheetField> GetFieldTable() const override;

    // The value of a difficulty; 0 (nothing added) for any difficulty other than 0, 1 and 2.
    float GetValue(std::int32_t difficulty) const;

    float m_easyModifier = 0.0f;
    float m_normalModifier = 0.0f;
    float m_hardModifier = 0.0f;
};

// Entries of the game design record's tables.
class ArrayArmorSensibility : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 25;
    ArrayArmorSensibility() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    std::int32_t m_armorType = 0;
    std::int32_t m_damageType = 0;
    std::int32_t m_criticalModifier = 0;
};

class ArrayArmorDamageModifier : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 26;
    ArrayArmorDamageModifier() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    std::int32_t m_armorType = 0;
    std::int32_t m_damageType = 0;
    float m_damageModifier = 0.0f;
};

class ArrayHeightBonus : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 27;
    ArrayHeightBonus() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    float m_heightDiff = 0.0f;
    float m_bonus = 0.0f;
};

class ArrayLinkedCharacOfSkill : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 28;
    ArrayLinkedCharacOfSkill() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    std::int32_t m_skillCat = 0;
    std::int32_t m_characteristic = 0;  // the characteristic kind linked to the skill category
};

// The game's one record of global tuning values, "main.gd": regeneration, ranges, hit, critic and resist
// constants and tables, victory and control points, agony and first aid, experience, difficulty modifiers and
// the glyph catalogues. Read once and shared; nothing writes it.
class GameDesignData : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 29;
    static constexpr const char* RECORD_NAME = "main.gd";
    static constexpr std::uint32_t MAX_TABLE_ENTRIES = 256;
    static constexpr std::uint32_t MAX_INT_LIST = 128;
    // The armour damage table holds one entry per damage type (1..9) and armour type (1..3), armour type
    // varying fastest.
    static constexpr std::int32_t ARMOR_TYPE_COUNT = 3;
    static constexpr std::int32_t DAMAGE_TYPE_COUNT = 9;
    using IntList = CList<std::int32_t, MAX_INT_LIST>;
    GameDesignData() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    // The damage modifier of an armour type against a damage type, from its position in m_armorDamageModifier;
    // 1.0 (no change) for a type out of range or a table too short to hold the entry.
    float GetArmorDamageModifier(std::int32_t armorType, std::int32_t damageType) const;
    // The unit level from which evolution step `step` of an equipment opens; 0 for a step past the table.
    std::int32_t GetEquipmentEvoUnlockLevel(std::uint32_t step) const;

    float m_staminaRegenCoeff = 0.0f;
    float m_hpConst = 0.0f;
    float m_manaRegenConst = 0.0f;
    float m_manaRegenDiv = 0.0f;
    float m_underCoverMalus = 0.0f;
    DataSheet_Projectile m_defaultProjectile;
    float m_proximityRange = 0.0f;
    float m_fogOfWarRange = 0.0f;
    float m_autoHelpMaxDistance = 0.0f;
    float m_autoHelpTimer = 0.0f;
    float m_wisMulti = 0.0f;
    float m_intMulti = 0.0f;
    float m_faithMod0 = 0.0f;
    float m_faithMod1 = 0.0f;
    float m_faithMod2 = 0.0f;
    float m_faithMod3 = 0.0f;
    float m_handToHandRadius = 0.0f;
    TNestedList<ArrayArmorSensibility, MAX_TABLE_ENTRIES> m_armorSensibility;
    TNestedList<ArrayArmorDamageModifier, MAX_TABLE_ENTRIES> m_armorDamageModifier;
    TNestedList<ArrayHeightBonus, MAX_TABLE_ENTRIES> m_arrayHeightBonusHit;
    TNestedList<ArrayHeightBonus, MAX_TABLE_ENTRIES> m_arrayHeightBonusDamage;
    float m_heightUnitValue = 0.0f;
    float m_hitChanceConst = 0.0f;
    float m_criticMulti = 0.0f;
    DataSheet_Skill m_rangePenaltySkill;
    float m_physicCriticConst = 0.0f;
    float m_magicResistConst = 0.0f;
    float m_magicCriticConst = 0.0f;
    float m_ambiConst = 0.0f;
    TNestedList<ArrayLinkedCharacOfSkill, MAX_TABLE_ENTRIES> m_linkedCharacOfSkill;
    float m_chargeSpeed = 0.0f;
    std::int32_t m_nbKoUnitToLoose = 0;
    std::int32_t m_nbDeadUnitToLoose = 0;
    float m_cameraSpeed = 0.0f;
    float m_routTimer = 0.0f;
    std::int32_t m_victoryPoints = 0;
    std::int32_t m_victoryPointsToWin = 0;
    std::int32_t m_onBattleUnit = 0;
    std::int32_t m_minRenforcement = 0;
    std::int32_t m_maxRenforcement = 0;
    float m_influenceByTick = 0.0f;
    float m_ticksTimeInfluence = 0.0f;
    float m_neutralPointInfluenceLost = 0.0f;
    float m_maxControlPointInfluence = 0.0f;
    float m_neutralControlPointInfluence = 0.0f;
    float m_minInfluenceGain = 0.0f;
    float m_avgInfluenceGain = 0.0f;
    float m_maxInfluenceGain = 0.0f;
    std::int32_t m_captureVictoryBonus = 0;
    std::int32_t m_lossVictoryMalus = 0;
    std::int32_t m_neutralizationBonus = 0;
    float m_victoryPointTick = 0.0f;
    IntList m_victoryPointsArray;
    std::int32_t m_defaulCaracsVal = 0;
    float m_fearSquareSide = 0.0f;
    float m_minTimeChangeDir = 0.0f;
    float m_maxTimeChangeDir = 0.0f;
    float m_fatalityConstante = 0.0f;
    float m_agonyConst = 0.0f;
    float m_agonyPoints = 0.0f;
    float m_firstAidHpBonus = 0.0f;
    float m_firstAidTimeMalus = 0.0f;
    float m_firstAidDurationLimit = 0.0f;
    float m_firstAidHitMalus = 0.0f;
    DataSheet_Effect m_inviDetection;
    float m_interrptionCdPenalty = 0.0f;
    float m_walkConst = 0.0f;
    float m_climbConst = 0.0f;
    float m_walkMulti = 0.0f;
    float m_routRenforcementTime = 0.0f;
    float m_deathRenforcementTime = 0.0f;
    std::int32_t m_maxUnitOnBattle = 0;
    float m_firstAidDuration = 0.0f;
    float m_firstAidPvBonus = 0.0f;
    DataSheet_Effect m_hinderFirstAid;
    std::int32_t m_pickUpTimeMinRand = 0;
    std::int32_t m_pickUpTimeMaxRand = 0;
    IntList m_xpArray;
    IntList m_equipmentEvoUnlockLvl;
    float m_penaltyXp = 0.0f;
    DataSheetDifficultyModifier m_hitChanceMod;
    DataSheetDifficultyModifier m_playerArmorMod;
    DataSheetDifficultyModifier m_iaArmorMod;
    DataSheetDifficultyModifier m_agonyPointMod;
    DataSheetDifficultyModifier m_pickUpTimeMod;
    float m_squareSize = 0.0f;
    float m_regenTimer = 0.0f;
    float m_regenHp = 0.0f;
    float m_castOffset = 0.0f;
    float m_maintainOffset = 0.0f;
    GlyphList m_offensiveGlyphs;
    GlyphList m_supportGlyphs;
    GlyphList m_defensiveGlyphs;
    float m_angle = 0.0f;
    float m_imageUnlockChance = 0.0f;
};
