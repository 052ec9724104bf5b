#pragma once  // Src/Game/Database/DataSheet_CameraShakeEffect.h
#include "Database/DataSheetFields.h"

// A camera shake: a curve file the camera actor plays, and a duration. Only the duration changes during play.
class DataSheet_CameraShakeEffect : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 1;
    DataSheet_CameraShakeEffect() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    HeapText m_label;
    HeapText m_shakeFile;  // XML document of "shakePoints" with "point" children
    std::int32_t m_duration = 0;
};
