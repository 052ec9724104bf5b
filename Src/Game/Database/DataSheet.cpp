/*
 * Holds what the record classes share: the class id and name stored in the base, and the two ways
 * to go from a class id to something usable. One table gives the class name, the other a function
 * that makes a new default record. Both are indexed by id minus 1 and are tied together only by
 * that position, so a class has to sit at the same place in each. The record headers are included
 * because the maker table instantiates a function for each class.
 */
#include "Database/DataSheet.h"

#include "Database/DataSheet_Armor.h"
#include "Database/DataSheet_CameraShakeEffect.h"
#include "Database/DataSheet_Codex.h"
#include "Database/DataSheet_Color.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Evolution.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Glyph.h"
#include "Database/DataSheet_Lists.h"
#include "Database/DataSheet_Map.h"
#include "Database/DataSheet_Projectile.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_SkillFx.h"
#include "Database/DataSheet_Unit.h"
#include "Database/DataSheet_WarBand.h"
#include "Database/DataSheet_Sound.h"
#include "Database/DataSheet_Weapon.h"
#include "Database/GameDesignData.h"

#include "Common/DebugOutput.h"

#include <cassert>
#include <cstring>

namespace
{
// Index = class id - 1.
constexpr const char* CLASS_NAMES[CDataSheet::MAX_CLASS_ID] = {
    "DataSheet_CameraShakeEffect", "DataSheet_Sound", "DataSheet_FxPosition", "DataSheet_Fx", "DataSheet_SkillFx",
    "DataSheet_Projectile", "DataSheet_Armor", "DataSheet_Weapon", "EffectCondition", "DataSheet_Effect",
    "DataSheet_EffectLink", "DataSheet_Skill", "DataSheet_Glyph", "GlyphList", "DataSheet_GlyphSlot",
    "DataSheet_EquipmentEvo", "DataSheet_SkillEvolution", "DataSheet_Color", "DataSheet_ArmyColor", "DataSheet_Unit",
    "DataSheet_WarBand", "DataSheetDifficultyModifier", "ArrayXValue", "ArrayXYValue", "ArrayArmorSensibility",
    "ArrayArmorDamageModifier", "ArrayHeightBonus", "ArrayLinkedCharacOfSkill", "GameDesignData", "DataSheet_Map",
    "MapList", "DataSheet_CodexUnit", "DataSheet_CodexFaction", "DataSheet_CodexListFaction",
    "DataSheet_CodexParagraph", "DataSheet_CodexSubChapter", "DataSheet_CodexChapter", "DataSheet_CodexListChapter",
    "DataSheet_CodexImage", "DataSheet_CodexGallery", "DataSheet_Tip", "DataSheet_Tips", "SkillList", "UnitList",
    "EffectList", "StringList", "SoundList",
};
}

// The assert checks the range only in builds without NDEBUG. The name buffer starts zero-filled,
// so the record has a valid empty name before SetName is called.
CDataSheet::CDataSheet(std::int32_t classId) : m_classId(classId)
{
    assert(classId >= MIN_CLASS_ID && classId <= MAX_CLASS_ID);
}

// Both refusals return before the copy, so a failed call leaves the earlier name whole.
bool CDataSheet::SetName(const char* name)
{
    if (name == nullptr)
    {
        Common::DebugPrint("CDataSheet::SetName: null name for a record of class %d\n", m_classId);
        return false;
    }
    const std::size_t length = std::strlen(name);
    // Equality is refused too, because the terminator needs the last byte: 127 characters fill the
    // buffer exactly, 128 do not fit. The log line prints at most the first 64 characters.
    if (length >= NAME_CAPACITY)
    {
        Common::DebugPrint("CDataSheet::SetName: name of %zu characters is longer than %zu: %.64s...\n", length,
                           NAME_CAPACITY - 1, name);
        return false;
    }
    // The extra byte copies the terminator, which also cuts off what remains of a longer earlier
    // name.
    std::memcpy(m_name.data(), name, length + 1);
    return true;
}

const char* GetDataSheetClassName(std::int32_t classId)
{
    if (classId < CDataSheet::MIN_CLASS_ID || classId > CDataSheet::MAX_CLASS_ID)
        return nullptr;
    // Id 1 reads entry 0 and id 47 entry 46. The range test above has to come first, since id 0
    // would index -1.
    return CLASS_NAMES[classId - 1];
}

namespace
{
// Gives every class a maker of the same signature, so that plain function pointers fit in one
// array. T must be default-constructible and derive from CDataSheet, whose virtual destructor lets
// the returned base pointer delete the whole record.
template <typename T>
std::unique_ptr<CDataSheet> Make()
{
    return std::make_unique<T>();
}

using Maker = std::unique_ptr<CDataSheet> (*)();
// Index = class id - 1; null for ids without a record class here.
constexpr Maker MAKERS[CDataSheet::MAX_CLASS_ID] = {
    &Make<DataSheet_CameraShakeEffect>, &Make<DataSheet_Sound>, &Make<DataSheet_FxPosition>, &Make<DataSheet_Fx>,
    &Make<DataSheet_SkillFx>, &Make<DataSheet_Projectile>, &Make<DataSheet_Armor>, &Make<DataSheet_Weapon>,
    &Make<EffectCondition>, &Make<DataSheet_Effect>, &Make<DataSheet_EffectLink>, &Make<DataSheet_Skill>,
    &Make<DataSheet_Glyph>, &Make<GlyphList>, &Make<DataSheet_GlyphSlot>, &Make<DataSheet_EquipmentEvo>,
    &Make<DataSheet_SkillEvolution>, &Make<DataSheet_Color>, &Make<DataSheet_ArmyColor>, &Make<DataSheet_Unit>,
    &Make<DataSheet_WarBand>, &Make<DataSheetDifficultyModifier>, &Make<ArrayXValue>, &Make<ArrayXYValue>,
    &Make<ArrayArmorSensibility>, &Make<ArrayArmorDamageModifier>, &Make<ArrayHeightBonus>,
    &Make<ArrayLinkedCharacOfSkill>, &Make<GameDesignData>, &Make<DataSheet_Map>, &Make<MapList>,
    &Make<DataSheet_CodexUnit>, &Make<DataSheet_CodexFaction>, &Make<DataSheet_CodexListFaction>,
    &Make<DataSheet_CodexParagraph>, &Make<DataSheet_CodexSubChapter>, &Make<DataSheet_CodexChapter>,
    &Make<DataSheet_CodexListChapter>, &Make<DataSheet_CodexImage>, &Make<DataSheet_CodexGallery>,
    &Make<DataSheet_Tip>, &Make<DataSheet_Tips>, &Make<SkillList>, &Make<UnitList>, &Make<EffectList>,
    &Make<StringList>, &Make<SoundList>,
};
}

std::unique_ptr<CDataSheet> CreateDataSheet(std::int32_t classId)
{
    // The order of the tests matters: the table is indexed only after both range tests have
    // passed.
    if (classId < CDataSheet::MIN_CLASS_ID || classId > CDataSheet::MAX_CLASS_ID || MAKERS[classId - 1] == nullptr)
        return nullptr;
    // Each call makes a separate record, still unnamed. Id 2, for example, runs MAKERS[1] and
    // gives a DataSheet_Sound.
    return MAKERS[classId - 1]();
}
