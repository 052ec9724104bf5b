#pragma once  // Src/Game/Database/DataSheet_Unit.h
#include "Database/DataSheetFields.h"
#include "Database/DataSheet_Evolution.h"

class DataSheet_Armor;
class DataSheet_ArmyColor;
class DataSheet_CodexUnit;
class DataSheet_Skill;
class DataSheet_SkillEvolution;
class DataSheet_Sound;
class DataSheet_Weapon;

// A unit: faction, role and energy, level and experience, the seven characteristics (numbered 2 Force to
// 8 Bravery wherever one is chosen by number) with their spent points and cost steps, life and energy bases,
// armour and the weapons of two slots with their evolution steps, skills, and how it looks and sounds. In a
// campaign the cached record is also the unit's saved progress: a tagged read puts it back in place.
class DataSheet_Unit : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 20;
    static constexpr std::uint32_t MAX_EVOLUTIONS = 256;
    static constexpr std::uint32_t MAX_LIST = 512;
    using EvolutionList = TNestedList<DataSheet_EquipmentEvo, MAX_EVOLUTIONS>;
    DataSheet_Unit() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    std::int32_t m_race = 0;  // faction: 1 Veskar, 2 Tyrrak, 3 Ukra, 4 Hrolmar
    TextKeyValue m_name;
    TextKeyValue m_labelName;  // over the unit in battle, and in its refused-order messages
    HeapText m_class;
    HeapText m_extraString1;
    std::int32_t m_role = 0;  // 0 none, 1 fighter, 2 mage, 3 support, 4 tank
    std::int32_t m_competenceType = 0;  // energy: 1 stamina, 2 mana, 3 faith
    std::int32_t m_level = 0;  // from 1
    bool m_playing = false;  // carried by both forms, read by nothing
    float m_xp = 0.0f;  // kept a whole number by the warband actor
    float m_xpWeight = 0.0f;
    std::int32_t m_characPoints = 0;
    std::int32_t m_skillPoints = 0;
    std::int32_t m_characForce = 0;
    std::int32_t m_characConstitution = 0;
    std::int32_t m_characAgility = 0;
    std::int32_t m_characVivacity = 0;
    std::int32_t m_characIntelligence = 0;
    std::int32_t m_characWisdom = 0;
    std::int32_t m_characBravery = 0;
    bool m_majorForce = false;
    bool m_majorConstitution = false;
    bool m_majorAgility = false;
    bool m_majorVivacity = false;
    bool m_majorIntelligence = false;
    bool m_majorWisdom = false;
    bool m_majorBravery = false;
    std::int32_t m_characForceGivenPoints = 0;
    std::int32_t m_characConstitutionGivenPoints = 0;
    std::int32_t m_characAgilityGivenPoints = 0;
    std::int32_t m_characVivacityGivenPoints = 0;
    std::int32_t m_characIntelligenceGivenPoints = 0;
    std::int32_t m_characWisdomGivenPoints = 0;
    std::int32_t m_characBraveryGivenPoints = 0;
    std::int32_t m_characForceCostLimit = 0;
    std::int32_t m_characConstitutionCostLimit = 0;
    std::int32_t m_characAgilityCostLimit = 0;
    std::int32_t m_characVivacityCostLimit = 0;
    std::int32_t m_characIntelligenceCostLimit = 0;
    std::int32_t m_characWisdomCostLimit = 0;
    std::int32_t m_characBraveryCostLimit = 0;
    float m_life = 0.0f;
    float m_lifeMulti = 0.0f;
    float m_stamina = 0.0f;
    float m_staminaMulti = 0.0f;
    float m_mana = 0.0f;
    float m_manaMulti = 0.0f;
    float m_faith = 0.0f;
    float m_faithMulti = 0.0f;
    DataSheet_Armor* m_armor = nullptr;
    std::int32_t m_firstSlotType = 0;
    DataSheet_Weapon* m_firstSlotPrimary = nullptr;
    DataSheet_Weapon* m_firstSlotSecondary = nullptr;
    std::int32_t m_secondSlotType = 0;
    DataSheet_Weapon* m_secondSlotPrimary = nullptr;
    DataSheet_Weapon* m_secondSlotSecondary = nullptr;
    EvolutionList m_armorEvolution;
    EvolutionList m_slot1Evolution;
    EvolutionList m_slot2Evolution;
    CList<DataSheet_Skill*, MAX_LIST> m_skills;
    CList<DataSheet_SkillEvolution*, MAX_LIST> m_skillEvo;
    HeapText m_model;  // also "3D/Skins/<model>.fbx" for the army painter
    float m_radius = 0.0f;
    float m_scale = 0.0f;
    HeapText m_avatar;
    DataSheet_ArmyColor* m_color = nullptr;  // none: the warband's colours
    HeapText m_extraString2;
    DataSheet_Sound* m_hitSfx = nullptr;
    DataSheet_Sound* m_deathSfx = nullptr;
    DataSheet_Sound* m_agonySfx = nullptr;
    DataSheet_Sound* m_interjectionSfx = nullptr;
    DataSheet_Sound* m_attackSfx = nullptr;
    DataSheet_CodexUnit* m_codexUnit = nullptr;
    HeapText m_deathStat;  // integer statistic raised on each death; empty for none
    HeapText m_agonyStat;  // integer statistic raised on each agony
    HeapText m_battleTimeStat;  // float statistic of minutes spent available in battle
};
