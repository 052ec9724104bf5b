#pragma once  // Src/Game/Database/DataSheet_Evolution.h
#include "Database/DataSheetFields.h"
#include "Database/DataSheet_Glyph.h"

class DataSheet_Skill;

// One evolution step of a piece of equipment: a choice between two skills, and a glyph slot. Held inside unit
// records.
class DataSheet_EquipmentEvo : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 16;
    // m_state: the choice is open; STATE_LEFT gives the left skill, any other value the right one.
    static constexpr std::int32_t STATE_OPEN = 1;
    static constexpr std::int32_t STATE_LEFT = 2;
    DataSheet_EquipmentEvo() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    HeapText m_label;
    DataSheet_Skill* m_leftSkill = nullptr;
    DataSheet_Skill* m_rightSkill = nullptr;
    // Open until read: 0 would read as "right skill given" for a step that never came from the database.
    std::int32_t m_state = STATE_OPEN;
    DataSheet_GlyphSlot m_glyph;
};

// A group of skills unlocked at a level.
class DataSheet_SkillEvolution : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 17;
    static constexpr std::uint32_t MAX_SKILLS = 512;
    DataSheet_SkillEvolution() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    HeapText m_label;
    std::int32_t m_unlockLvl = 0;
    std::int32_t m_internalUnlockIndex = 0;
    CList<DataSheet_Skill*, MAX_SKILLS> m_skills;
};
