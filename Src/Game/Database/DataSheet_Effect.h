#pragma once  // Src/Game/Database/DataSheet_Effect.h
#include "Database/DataSheetFields.h"

class DataSheet_Effect;
class DataSheet_Fx;
class DataSheet_Skill;
class DataSheet_Sound;

// One condition of an effect; held only in an effect's condition list. The combat rules interpret the codes.
class EffectCondition : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 9;
    EffectCondition() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    std::int32_t m_effectType = 0;
    std::int32_t m_modifierType = 0;
};

// What a skill does to a unit: a kind of effect ("Type" 2 to 44) with its value, duration, ticks, modifiers and
// the effects that go with it or follow it. The combat rules turn it into a running effect.
class DataSheet_Effect : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 10;
    static constexpr std::uint32_t MAX_LIST = 512;
    static constexpr std::uint32_t MAX_CONDITIONS = 256;
    DataSheet_Effect() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    TextKeyValue m_name;
    TextKeyValue m_desc;
    std::int32_t m_type = 0;
    std::int32_t m_category = 0;
    float m_baseValue = 0.0f;
    float m_duration = 0.0f;  // seconds
    float m_valueBonusPerAlly = 0.0f;    // per counted ally, at most 5 times
    float m_valueBonusPerEnnemy = 0.0f;  // per counted enemy, at most 5 times
    bool m_criticModifyValue = false;
    bool m_criticModifyDuration = false;
    bool m_resistModifyValue = false;
    bool m_resistModifyDuration = false;
    bool m_valueInfluencedByCharac = false;
    bool m_durationInfluencedByCharac = false;
    std::int32_t m_division = 0;  // ticks over the duration; below 1 counts as 1
    bool m_endLess = false;
    float m_coefResist = 0.0f;
    float m_coefCritic = 0.0f;
    CList<DataSheet_Effect*, MAX_LIST> m_childEffects;  // started with this one
    std::int32_t m_modifierType = 0;
    std::int32_t m_counterMagicCategory = 0;
    std::int32_t m_skillModifierType = 0;
    std::int32_t m_skillModifierCategory = 0;
    CList<DataSheet_Skill*, MAX_LIST> m_skillModifiedList;
    std::int32_t m_leechDamageType = 0;
    std::int32_t m_launcherLeechType = 0;
    std::int32_t m_targetLeechType = 0;
    float m_leechRate = 0.0f;
    TNestedList<EffectCondition, MAX_CONDITIONS> m_effectConditionArray;
    CList<DataSheet_Effect*, MAX_LIST> m_consequenceEffects;  // follow this one
    CList<DataSheet_Skill*, MAX_LIST> m_addedSkills;
    DataSheet_Fx* m_fx = nullptr;
    DataSheet_Sound* m_sfx = nullptr;
};

// An effect in one of a skill's effect lists, with a skill launched on the same unit when it is applied. Owned
// by the skill's list.
class DataSheet_EffectLink : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 11;
    DataSheet_EffectLink() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    DataSheet_Effect* m_effect = nullptr;
    DataSheet_Skill* m_bonusSkill = nullptr;
    bool m_alwaysApplied = false;  // handed to the combat rules with the effect
};
