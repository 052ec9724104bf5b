/*
 * Describes the global tuning record and the small entry classes of its tables as lists of named
 * fields, and answers three lookups on their values. The field tables are constant and shared,
 * while the values sit in the objects, which the lookups only read. None of the lookups reports an
 * error: input out of range gets a neutral value, 1 for a damage factor and 0 for a difficulty
 * modifier or an unlock level. The armour lookup depends on the order of the entries in its table,
 * not on what they say about themselves.
 */
#include "Database/GameDesignData.h"

namespace
{
using D = DataSheetDifficultyModifier;
// These names contain a space and a small "modifier", so they cannot be rebuilt from the member
// names.
const DataSheetField DIFFICULTY_FIELDS[] = {
    Field<&D::m_easyModifier>("Easy modifier", Tagged::Yes),
    Field<&D::m_normalModifier>("Normal modifier", Tagged::Yes),
    Field<&D::m_hardModifier>("Hard modifier", Tagged::Yes),
};

// The critical modifier is an int32, whereas the damage modifier of the next table is a float,
// although both entries start with the same pair of types.
const DataSheetField SENSIBILITY_FIELDS[] = {
    Field<&ArrayArmorSensibility::m_armorType>("ArmorType", Tagged::Yes),
    Field<&ArrayArmorSensibility::m_damageType>("DamageType", Tagged::Yes),
    Field<&ArrayArmorSensibility::m_criticalModifier>("CriticalModifier", Tagged::Yes),
};

// Each entry carries its armour and damage type, but GetArmorDamageModifier does not look at them:
// it goes by position. Reordering entries therefore changes the results even when each entry is
// still right in itself.
const DataSheetField DAMAGE_FIELDS[] = {
    Field<&ArrayArmorDamageModifier::m_armorType>("ArmorType", Tagged::Yes),
    Field<&ArrayArmorDamageModifier::m_damageType>("DamageType", Tagged::Yes),
    Field<&ArrayArmorDamageModifier::m_damageModifier>("DamageModifier", Tagged::Yes),
};

// One entry form serves two tables of the design record, the height bonus for hitting and the one
// for damage.
const DataSheetField HEIGHT_FIELDS[] = {
    Field<&ArrayHeightBonus::m_heightDiff>("HeightDiff", Tagged::Yes),
    Field<&ArrayHeightBonus::m_bonus>("Bonus", Tagged::Yes),
};

const DataSheetField LINKED_FIELDS[] = {
    Field<&ArrayLinkedCharacOfSkill::m_skillCat>("SkillCat", Tagged::Yes),
    Field<&ArrayLinkedCharacOfSkill::m_characteristic>("Characteristic", Tagged::Yes),
};

using G = GameDesignData;
// Unlike the weapon and warband tables, this one has no Label, and its entries are all marked
// Tagged::Yes. Several names differ from their members in letter case, such as
// "NeutralControlPointinfluence", "HinderFirstAId", "PLayerArmorMod" and "IAArmorMod", so copy a
// name from here instead of deriving it from the member. The projectile, skill, effects and
// difficulty modifiers are members held by value, not pointers to shared records.
const DataSheetField FIELDS[] = {
    Field<&G::m_staminaRegenCoeff>("StaminaRegenCoeff", Tagged::Yes),
    Field<&G::m_hpConst>("HpConst", Tagged::Yes),
    Field<&G::m_manaRegenConst>("ManaRegenConst", Tagged::Yes),
    Field<&G::m_manaRegenDiv>("ManaRegenDiv", Tagged::Yes),
    Field<&G::m_underCoverMalus>("UnderCoverMalus", Tagged::Yes),
    Field<&G::m_defaultProjectile>("DefaultProjectile", Tagged::Yes),
    Field<&G::m_proximityRange>("ProximityRange", Tagged::Yes),
    Field<&G::m_fogOfWarRange>("FogOfWarRange", Tagged::Yes),
    Field<&G::m_autoHelpMaxDistance>("AutoHelpMaxDistance", Tagged::Yes),
    Field<&G::m_autoHelpTimer>("AutoHelpTimer", Tagged::Yes),
    Field<&G::m_wisMulti>("WisMulti", Tagged::Yes),
    Field<&G::m_intMulti>("IntMulti", Tagged::Yes),
    Field<&G::m_faithMod0>("FaithMod0", Tagged::Yes),
    Field<&G::m_faithMod1>("FaithMod1", Tagged::Yes),
    Field<&G::m_faithMod2>("FaithMod2", Tagged::Yes),
    Field<&G::m_faithMod3>("FaithMod3", Tagged::Yes),
    Field<&G::m_handToHandRadius>("HandToHandRadius", Tagged::Yes),
    Field<&G::m_armorSensibility>("ArmorSensibility", Tagged::Yes),
    Field<&G::m_armorDamageModifier>("ArmorDamageModifier", Tagged::Yes),
    Field<&G::m_arrayHeightBonusHit>("ArrayHeightBonusHit", Tagged::Yes),
    Field<&G::m_arrayHeightBonusDamage>("ArrayHeightBonusDamage", Tagged::Yes),
    Field<&G::m_heightUnitValue>("HeightUnitValue", Tagged::Yes),
    Field<&G::m_hitChanceConst>("HitChanceConst", Tagged::Yes),
    Field<&G::m_criticMulti>("CriticMulti", Tagged::Yes),
    Field<&G::m_rangePenaltySkill>("RangePenaltySkill", Tagged::Yes),
    Field<&G::m_physicCriticConst>("PhysicCriticConst", Tagged::Yes),
    Field<&G::m_magicResistConst>("MagicResistConst", Tagged::Yes),
    Field<&G::m_magicCriticConst>("MagicCriticConst", Tagged::Yes),
    Field<&G::m_ambiConst>("AmbiConst", Tagged::Yes),
    Field<&G::m_linkedCharacOfSkill>("LinkedCharacOfSkill", Tagged::Yes),
    Field<&G::m_chargeSpeed>("ChargeSpeed", Tagged::Yes),
    Field<&G::m_nbKoUnitToLoose>("NbKoUnitToLoose", Tagged::Yes),
    Field<&G::m_nbDeadUnitToLoose>("NbDeadUnitToLoose", Tagged::Yes),
    Field<&G::m_cameraSpeed>("CameraSpeed", Tagged::Yes),
    Field<&G::m_routTimer>("RoutTimer", Tagged::Yes),
    Field<&G::m_victoryPoints>("VictoryPoints", Tagged::Yes),
    Field<&G::m_victoryPointsToWin>("VictoryPointsToWin", Tagged::Yes),
    Field<&G::m_onBattleUnit>("OnBattleUnit", Tagged::Yes),
    Field<&G::m_minRenforcement>("MinRenforcement", Tagged::Yes),
    Field<&G::m_maxRenforcement>("MaxRenforcement", Tagged::Yes),
    Field<&G::m_influenceByTick>("InfluenceByTick", Tagged::Yes),
    Field<&G::m_ticksTimeInfluence>("TicksTimeInfluence", Tagged::Yes),
    Field<&G::m_neutralPointInfluenceLost>("NeutralPointInfluenceLost", Tagged::Yes),
    Field<&G::m_maxControlPointInfluence>("MaxControlPointInfluence", Tagged::Yes),
    Field<&G::m_neutralControlPointInfluence>("NeutralControlPointinfluence", Tagged::Yes),
    Field<&G::m_minInfluenceGain>("MinInfluenceGain", Tagged::Yes),
    Field<&G::m_avgInfluenceGain>("AvgInfluenceGain", Tagged::Yes),
    Field<&G::m_maxInfluenceGain>("MaxInfluenceGain", Tagged::Yes),
    Field<&G::m_captureVictoryBonus>("CaptureVictoryBonus", Tagged::Yes),
    Field<&G::m_lossVictoryMalus>("LossVictoryMalus", Tagged::Yes),
    Field<&G::m_neutralizationBonus>("NeutralizationBonus", Tagged::Yes),
    Field<&G::m_victoryPointTick>("VictoryPointTick", Tagged::Yes),
    Field<&G::m_victoryPointsArray>("VictoryPointsArray", Tagged::Yes),
    Field<&G::m_defaulCaracsVal>("DefaulCaracsVal", Tagged::Yes),
    Field<&G::m_fearSquareSide>("FearSquareSide", Tagged::Yes),
    Field<&G::m_minTimeChangeDir>("MinTimeChangeDir", Tagged::Yes),
    Field<&G::m_maxTimeChangeDir>("MaxTimeChangeDir", Tagged::Yes),
    Field<&G::m_fatalityConstante>("FatalityConstante", Tagged::Yes),
    Field<&G::m_agonyConst>("AgonyConst", Tagged::Yes),
    Field<&G::m_agonyPoints>("AgonyPoints", Tagged::Yes),
    Field<&G::m_firstAidHpBonus>("FirstAidHpBonus", Tagged::Yes),
    Field<&G::m_firstAidTimeMalus>("FirstAidTimeMalus", Tagged::Yes),
    Field<&G::m_firstAidDurationLimit>("FirstAidDurationLimit", Tagged::Yes),
    Field<&G::m_firstAidHitMalus>("FirstAidHitMalus", Tagged::Yes),
    Field<&G::m_inviDetection>("InviDetection", Tagged::Yes),
    Field<&G::m_interrptionCdPenalty>("InterrptionCdPenalty", Tagged::Yes),
    Field<&G::m_walkConst>("WalkConst", Tagged::Yes),
    Field<&G::m_climbConst>("ClimbConst", Tagged::Yes),
    Field<&G::m_walkMulti>("WalkMulti", Tagged::Yes),
    Field<&G::m_routRenforcementTime>("RoutRenforcementTime", Tagged::Yes),
    Field<&G::m_deathRenforcementTime>("DeathRenforcementTime", Tagged::Yes),
    Field<&G::m_maxUnitOnBattle>("MaxUnitOnBattle", Tagged::Yes),
    Field<&G::m_firstAidDuration>("FirstAidDuration", Tagged::Yes),
    Field<&G::m_firstAidPvBonus>("FirstAidPvBonus", Tagged::Yes),
    Field<&G::m_hinderFirstAid>("HinderFirstAId", Tagged::Yes),
    Field<&G::m_pickUpTimeMinRand>("PickUpTimeMinRand", Tagged::Yes),
    Field<&G::m_pickUpTimeMaxRand>("PickUpTimeMaxRand", Tagged::Yes),
    Field<&G::m_xpArray>("XpArray", Tagged::Yes),
    Field<&G::m_equipmentEvoUnlockLvl>("EquipmentEvoUnlockLvl", Tagged::Yes),
    Field<&G::m_penaltyXp>("PenaltyXp", Tagged::Yes),
    Field<&G::m_hitChanceMod>("HitChanceMod", Tagged::Yes),
    Field<&G::m_playerArmorMod>("PLayerArmorMod", Tagged::Yes),
    Field<&G::m_iaArmorMod>("IAArmorMod", Tagged::Yes),
    Field<&G::m_agonyPointMod>("AgonyPointMod", Tagged::Yes),
    Field<&G::m_pickUpTimeMod>("PickUpTimeMod", Tagged::Yes),
    Field<&G::m_squareSize>("SquareSize", Tagged::Yes),
    Field<&G::m_regenTimer>("RegenTimer", Tagged::Yes),
    Field<&G::m_regenHp>("RegenHp", Tagged::Yes),
    Field<&G::m_castOffset>("CastOffset", Tagged::Yes),
    Field<&G::m_maintainOffset>("MaintainOffset", Tagged::Yes),
    Field<&G::m_offensiveGlyphs>("OffensiveGlyphs", Tagged::Yes),
    Field<&G::m_supportGlyphs>("SupportGlyphs", Tagged::Yes),
    Field<&G::m_defensiveGlyphs>("DefensiveGlyphs", Tagged::Yes),
    Field<&G::m_angle>("Angle", Tagged::Yes),
    Field<&G::m_imageUnlockChance>("ImageUnlockChance", Tagged::Yes),
};
}

std::span<const DataSheetField> DataSheetDifficultyModifier::GetFieldTable() const
{
    // The override lets code that knows only a CDataSheet reach the table of the actual class; the
    // other GetFieldTable methods below work the same way.
    return DIFFICULTY_FIELDS;
}

float DataSheetDifficultyModifier::GetValue(std::int32_t difficulty) const
{
    // With modifiers of -5, 0 and 10, difficulty 0 gives -5, 2 gives 10 and 3 gives 0. The
    // fallback is neutral only where the result is added; used as a factor it would wipe out the
    // product.
    switch (difficulty)
    {
    case 0: return m_easyModifier;
    case 1: return m_normalModifier;
    case 2: return m_hardModifier;
    default: return 0.0f;
    }
}

std::span<const DataSheetField> ArrayArmorSensibility::GetFieldTable() const
{
    return SENSIBILITY_FIELDS;
}

std::span<const DataSheetField> ArrayArmorDamageModifier::GetFieldTable() const
{
    return DAMAGE_FIELDS;
}

std::span<const DataSheetField> ArrayHeightBonus::GetFieldTable() const
{
    return HEIGHT_FIELDS;
}

std::span<const DataSheetField> ArrayLinkedCharacOfSkill::GetFieldTable() const
{
    return LINKED_FIELDS;
}

std::span<const DataSheetField> GameDesignData::GetFieldTable() const
{
    // A nested list is a single field here. The fields inside its entries are described by the
    // table of the entry's own class, so a new entry member is added there and not in this list.
    return FIELDS;
}

float GameDesignData::GetArmorDamageModifier(std::int32_t armorType, std::int32_t damageType) const
{
    // Both types count from 1. This test has to come before the index is computed, because a wrong
    // type can still land inside the table: armour type 0 with damage type 2 would give index 2,
    // the entry for armour type 3 and damage type 1.
    if (armorType < 1 || armorType > ARMOR_TYPE_COUNT || damageType < 1 || damageType > DAMAGE_TYPE_COUNT)
        return 1.0f;
    // Each damage type takes a run of three entries, one per armour type. Armour type 2 against
    // damage type 3 gives (3 - 1) * 3 + (2 - 1) = 7. The last pair, 3 and 9, gives 26, so a full
    // table has 27 entries.
    const auto index = static_cast<std::uint32_t>((damageType - 1) * ARMOR_TYPE_COUNT + (armorType - 1));
    // The table's length comes from the record, so a valid pair can still lie past its end. With
    // 20 entries, index 7 is read and index 26 yields 1.
    if (index >= m_armorDamageModifier.Num())
        return 1.0f;
    return m_armorDamageModifier.At(index).m_damageModifier;
}

std::int32_t GameDesignData::GetEquipmentEvoUnlockLevel(std::uint32_t step) const
{
    // Steps count from 0: with three levels in the list, steps 0 to 2 are read and step 3 gives 0.
    // The step is unsigned, so a caller's -1 arrives as a huge number and also gives 0. A stored 0
    // looks the same to the caller as a step past the end.
    return step < m_equipmentEvoUnlockLvl.Count() ? m_equipmentEvoUnlockLvl.At(step) : 0;
}
