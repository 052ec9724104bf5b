#pragma once  // Src/Game/Database/DataSheet_Projectile.h
#include "Database/DataSheetFields.h"

class DataSheet_Fx;
class DataSheet_Sound;

// A projectile: how it flies, its model and what its hit plays.
class DataSheet_Projectile : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 6;
    static constexpr std::uint32_t MAX_HIT_FXS = 512;
    // "ConstraintType" of a projectile that flies straight at its target; any other starts with m_initSpeed*.
    static constexpr std::int32_t CONSTRAINT_STRAIGHT = 1;
    DataSheet_Projectile() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    HeapText m_label;
    float m_speed = 0.0f;  // of a straight-line projectile
    std::int32_t m_constraintType = 0;
    HeapText m_model;
    CList<DataSheet_Fx*, MAX_HIT_FXS> m_hitFxs;
    DataSheet_Sound* m_hitSfx = nullptr;
    float m_initSpeedX = 0.0f;
    float m_initSpeedY = 0.0f;
    float m_initSpeedZ = 0.0f;
};
