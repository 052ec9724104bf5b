#include "Database/DataSheet.h"

#include "Database/DataSheet_Armor.h"
#include "Database/DataSheet_CameraShakeEffect.h"
#include "Database/DataSheet_Color.h"
#include "Database/DataSheet_Effect.h"
#include "Database/DataSheet_Evolution.h"
#include "Database/DataSheet_Fx.h"
#include "Database/DataSheet_Glyph.h"
#include "Database/DataSheet_Projectile.h"
#include "Database/DataSheet_Skill.h"
#include "Database/DataSheet_SkillFx.h"
#include "Database/DataSheet_Sound.h"
#include "Database/DataSheet_Weapon.h"

#include "Common/DebugOutput.h"

#include <cassert>
#include <cstring>

namespace
{
// Index = class id - 1. Ids 43, 45 and 46 are forms without a record class or a name of their own.
constexpr const char* CLASS_NAMES[CDataSheet::MAX_CLASS_ID] = {
    "DataSheet_CameraShakeEffect", "DataSheet_Sound", "DataSheet_FxPosition", "DataSheet_Fx", "DataSheet_SkillFx",
    "DataSheet_Projectile", "DataSheet_Armor", "DataSheet_Weapon", "EffectCondition", "DataSheet_Effect",
    "DataSheet_EffectLink", "DataSheet_Skill", "DataSheet_Glyph", "GlyphList", "DataSheet_GlyphSlot",
    "DataSheet_EquipmentEvo", "DataSheet_SkillEvolution", "DataSheet_Color", "DataSheet_ArmyColor", "DataSheet_Unit",
    "DataSheet_WarBand", "DataSheetDifficultyModifier", "ArrayXValue", "ArrayXYValue", "ArrayArmorSensibility",
    "ArrayArmorDamageModifier", "ArrayHeightBonus", "ArrayLinkedCharacOfSkill", "GameDesignData", "DataSheet_Map",
    "MapList", "DataSheet_CodexUnit", "DataSheet_CodexFaction", "DataSheet_CodexListFaction",
    "DataSheet_CodexParagraph", "DataSheet_CodexSubChapter", "DataSheet_CodexChapter", "DataSheet_CodexListChapter",
    "DataSheet_CodexImage", "DataSheet_CodexGallery", "DataSheet_Tip", "DataSheet_Tips", nullptr, "UnitList", nullptr, nullptr,
    "SoundList",
};
}

CDataSheet::CDataSheet(std::int32_t classId) : m_classId(classId)
{
    assert(classId >= MIN_CLASS_ID && classId <= MAX_CLASS_ID);
}

bool CDataSheet::SetName(const char* name)
{
    if (name == nullptr)
    {
        Common::DebugPrint("CDataSheet::SetName: null name for a record of class %d\n", m_classId);
        return false;
    }
    const std::size_t length = std::strlen(name);
    if (length >= NAME_CAPACITY)
    {
        Common::DebugPrint("CDataSheet::SetName: name of %zu characters is longer than %zu: %.64s...\n", length,
                           NAME_CAPACITY - 1, name);
        return false;
    }
    std::memcpy(m_name.data(), name, length + 1);
    return true;
}

const char* GetDataSheetClassName(std::int32_t classId)
{
    if (classId < CDataSheet::MIN_CLASS_ID || classId > CDataSheet::MAX_CLASS_ID)
        return nullptr;
    return CLASS_NAMES[classId - 1];
}

namespace
{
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
    &Make<DataSheet_SkillEvolution>, &Make<DataSheet_Color>, &Make<DataSheet_ArmyColor>,
};
}

std::unique_ptr<CDataSheet> CreateDataSheet(std::int32_t classId)
{
    if (classId < CDataSheet::MIN_CLASS_ID || classId > CDataSheet::MAX_CLASS_ID || MAKERS[classId - 1] == nullptr)
        return nullptr;
    return MAKERS[classId - 1]();
}
