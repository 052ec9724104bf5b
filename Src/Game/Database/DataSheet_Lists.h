#pragma once  // Src/Game/Database/DataSheet_Lists.h
#include "Database/DataSheetFields.h"

class DataSheet_Effect;
class DataSheet_Skill;
class DataSheet_Sound;
class DataSheet_Unit;

// A loading-screen tip; exists only in a tips record.
class DataSheet_Tip : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 41;
    DataSheet_Tip() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    TextKeyValue m_text;
};

// The loading screen's tips ("LoadingTips.tips"); may hold none.
class DataSheet_Tips : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 42;
    static constexpr const char* RECORD_NAME = "LoadingTips.tips";
    DataSheet_Tips() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    TNestedList<DataSheet_Tip, 256> m_tips;
};

// Plain lists of records by name, none entries kept.
class SkillList : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 43;
    SkillList() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    CList<DataSheet_Skill*, 512> m_skills;
};

// The units the animation viewer offers ("AnimViewer.unitlist").
class UnitList : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 44;
    static constexpr const char* ANIM_VIEWER_RECORD_NAME = "AnimViewer.unitlist";
    UnitList() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    CList<DataSheet_Unit*, 512> m_units;
};

class EffectList : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 45;
    EffectList() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    CList<DataSheet_Effect*, 512> m_effects;
};

// Plain texts; its tagged form carries nothing.
class StringList : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 46;
    StringList() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    CList<std::string, 512> m_strings;
};

// The sounds of activables ("Activables.soundlist"), searched by name for a sound that is no record of its own.
class SoundList : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 47;
    static constexpr const char* ACTIVABLES_RECORD_NAME = "Activables.soundlist";
    SoundList() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    CList<DataSheet_Sound*, 512> m_sounds;
};
