#pragma once  // Src/Game/Database/DataSheet_SkillFx.h
#include "Database/DataSheetFields.h"

class DataSheet_Fx;
class DataSheet_Sound;

// The visual effect and sound of each phase of a skill; every one may be none.
class DataSheet_SkillFx : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 5;
    DataSheet_SkillFx() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    DataSheet_Fx* m_warmupFx = nullptr;
    DataSheet_Sound* m_warmupSfx = nullptr;
    DataSheet_Fx* m_castFx = nullptr;
    DataSheet_Sound* m_castSfx = nullptr;
    DataSheet_Fx* m_channelFx = nullptr;
    DataSheet_Sound* m_channelSfx = nullptr;
    DataSheet_Fx* m_behaviourFx = nullptr;
    DataSheet_Sound* m_behaviourSfx = nullptr;
};
