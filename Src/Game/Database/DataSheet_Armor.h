#pragma once  // Src/Game/Database/DataSheet_Armor.h
#include "Database/DataSheetFields.h"

class DataSheet_Skill;

// A unit's armour: its type, a modifier per damage type, the skills it grants and its gem skill. The combat
// rules give the codes and modifiers their meaning.
class DataSheet_Armor : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 7;
    static constexpr std::uint32_t MAX_SKILLS = 512;
    DataSheet_Armor() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    HeapText m_label;
    std::int32_t m_armorType = 0;
    float m_edgeArmorModifier = 0.0f;
    float m_bluntArmorModifier = 0.0f;
    float m_pierceArmorModifier = 0.0f;
    float m_fireArmorModifier = 0.0f;
    float m_iceArmorModifier = 0.0f;
    float m_lightningArmorModifier = 0.0f;
    float m_darknessArmorModifier = 0.0f;
    float m_natureArmorModifier = 0.0f;
    float m_poisonArmorModifier = 0.0f;
    CList<DataSheet_Skill*, MAX_SKILLS> m_skills;
    DataSheet_Skill* m_gem = nullptr;
};
