// Spending a unit record's points: characteristic points, skill points, and the warband's weapon and armour runes
// on the equipment evolutions. These work on records alone, so the screens between battles call them too.
#include "Battle/Unit/CActorUnit.h"

#include "Battle/IBattleStatistics.h"

#include "Database/DataSheet_Evolution.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/GameDesignData.h"

#include <cmath>

namespace
{
struct CharacteristicPoints
{
    std::int32_t DataSheet_Unit::*given;
    std::int32_t DataSheet_Unit::*costLimit;
};

// Kinds 2 (Force) to 8 (Bravery), in that order.
constexpr CharacteristicPoints CHARACTERISTIC_POINTS[] = {
    {&DataSheet_Unit::m_characForceGivenPoints, &DataSheet_Unit::m_characForceCostLimit},
    {&DataSheet_Unit::m_characConstitutionGivenPoints, &DataSheet_Unit::m_characConstitutionCostLimit},
    {&DataSheet_Unit::m_characAgilityGivenPoints, &DataSheet_Unit::m_characAgilityCostLimit},
    {&DataSheet_Unit::m_characVivacityGivenPoints, &DataSheet_Unit::m_characVivacityCostLimit},
    {&DataSheet_Unit::m_characIntelligenceGivenPoints, &DataSheet_Unit::m_characIntelligenceCostLimit},
    {&DataSheet_Unit::m_characWisdomGivenPoints, &DataSheet_Unit::m_characWisdomCostLimit},
    {&DataSheet_Unit::m_characBraveryGivenPoints, &DataSheet_Unit::m_characBraveryCostLimit},
};
constexpr std::int32_t FIRST_CHARACTERISTIC = 2;
constexpr std::int32_t LAST_CHARACTERISTIC = 8;
// From this many unlocked skills on, the next one costs two points; the evolution at this index costs two runes.
constexpr std::int32_t DEAR_SKILL_UNLOCK = 4;
constexpr std::uint32_t DEAR_EVOLUTION_INDEX = 4;

const CharacteristicPoints* PointsOf(std::int32_t kind)
{
    if (kind < FIRST_CHARACTERISTIC || kind > LAST_CHARACTERISTIC)
        return nullptr;
    return &CHARACTERISTIC_POINTS[kind - FIRST_CHARACTERISTIC];
}

// The first open evolution of the list that the unit's level unlocks and the runes pay for takes the choice; the
// walk ends at the first choice that grants a skill, which is paid for. A choice that grants nothing is kept free.
bool UpgradeEvolution(DataSheet_Unit::EvolutionList& evolutions, std::int32_t level, std::int32_t& runes,
                      const GameDesignData& design, std::int32_t choice, const char* statistic,
                      IBattleStatistics* statistics)
{
    if (runes <= 0)
        return false;
    for (std::uint32_t i = 0; i < evolutions.Num(); ++i)
    {
        DataSheet_EquipmentEvo& evolution = evolutions.At(i);
        if (evolution.m_state != DataSheet_EquipmentEvo::STATE_OPEN || design.GetEquipmentEvoUnlockLevel(i) > level)
            continue;
        const std::int32_t cost = i == DEAR_EVOLUTION_INDEX ? 2 : 1;
        if (runes < cost)
            continue;
        evolution.m_state = choice;
        if (CActorUnit::GetEvolutionSkill(evolution) == nullptr)
            continue;
        runes -= cost;
        if (statistics != nullptr)
            statistics->UpdateIntStat(statistic, cost, true);
        return true;
    }
    return false;
}
}

std::int32_t CActorUnit::GetCharacteristicCost(const DataSheet_Unit* record, std::int32_t kind)
{
    const CharacteristicPoints* points = PointsOf(kind);
    if (record == nullptr || points == nullptr)
        return 1;
    const std::int32_t limit = record->*points->costLimit;
    if (limit == 0)
        return 1;  // no step at which the price rises
    const double steps = std::floor(static_cast<double>(record->*points->given) / static_cast<double>(limit));
    return steps > 0.0 ? 2 * static_cast<std::int32_t>(steps) : 1;
}

bool CActorUnit::AddStatsPoints(DataSheet_Unit* record, std::int32_t kind, IBattleStatistics* statistics)
{
    const CharacteristicPoints* points = PointsOf(kind);
    if (record == nullptr || points == nullptr)
        return false;
    const std::int32_t cost = GetCharacteristicCost(record, kind);
    if (record->m_characPoints < cost)
        return false;
    ++(record->*points->given);
    record->m_characPoints -= cost;
    if (statistics != nullptr)
        statistics->UpdateIntStat("ID_STAT_POINT_SPENT", cost, true);
    return true;
}

bool CActorUnit::UpgradeSkill(DataSheet_Unit* record, std::int32_t index)
{
    if (record == nullptr || index < 0 || static_cast<std::uint32_t>(index) >= record->m_skillEvo.Count())
        return false;
    DataSheet_SkillEvolution* evolution = record->m_skillEvo.At(static_cast<std::uint32_t>(index));
    if (evolution == nullptr || evolution->m_unlockLvl > record->m_level)
        return false;
    const std::int32_t cost = evolution->m_internalUnlockIndex >= DEAR_SKILL_UNLOCK ? 2 : 1;
    if (record->m_skillPoints < cost ||
        evolution->m_internalUnlockIndex >= static_cast<std::int32_t>(evolution->m_skills.Count()))
        return false;
    ++evolution->m_internalUnlockIndex;
    record->m_skillPoints -= cost;
    return true;
}

bool CActorUnit::UpgradeSlot1(DataSheet_Unit* record, DataSheet_WarBand* warband, const GameDesignData* design,
                              std::int32_t choice, IBattleStatistics* statistics)
{
    if (record == nullptr || warband == nullptr || design == nullptr)
        return false;
    return UpgradeEvolution(record->m_slot1Evolution, record->m_level, warband->m_weaponBook, *design, choice,
                            "ID_WEAPON_POINT_SPENT", statistics);
}

bool CActorUnit::UpgradeSlot2(DataSheet_Unit* record, DataSheet_WarBand* warband, const GameDesignData* design,
                              std::int32_t choice, IBattleStatistics* statistics)
{
    if (record == nullptr || warband == nullptr || design == nullptr)
        return false;
    return UpgradeEvolution(record->m_slot2Evolution, record->m_level, warband->m_weaponBook, *design, choice,
                            "ID_WEAPON_POINT_SPENT", statistics);
}

// Armour runes go only to a unit that wears armour: without one the armour evolutions grant nothing.
bool CActorUnit::UpgradeArmor(DataSheet_Unit* record, DataSheet_WarBand* warband, const GameDesignData* design,
                              std::int32_t choice, IBattleStatistics* statistics)
{
    if (record == nullptr || warband == nullptr || design == nullptr || record->m_armor == nullptr)
        return false;
    return UpgradeEvolution(record->m_armorEvolution, record->m_level, warband->m_armorBook, *design, choice,
                            "ID_ARMOR_POINT_SPENT", statistics);
}

const DataSheet_Skill* CActorUnit::GetEvolutionSkill(const DataSheet_EquipmentEvo& evolution)
{
    if (evolution.m_state == DataSheet_EquipmentEvo::STATE_OPEN)
        return nullptr;
    return evolution.m_state == DataSheet_EquipmentEvo::STATE_LEFT ? evolution.m_leftSkill : evolution.m_rightSkill;
}
