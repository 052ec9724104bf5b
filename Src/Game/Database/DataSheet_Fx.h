#pragma once  // Src/Game/Database/DataSheet_Fx.h
#include "Database/DataSheetFields.h"

// Where an effect layout is placed on an object. Held inside Fx records and other records, never cached.
class DataSheet_FxPosition : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 3;
    DataSheet_FxPosition() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    HeapText m_layout;    // the effect layout to start
    HeapText m_bone;      // bone of the object's skeleton it is placed at; empty for none
    HeapText m_linkBone;  // bone of a unit's skeleton it follows when m_link is set; empty for none
    float m_xOffset = 0.0f;
    float m_yOffset = 0.0f;
    float m_zOffset = 0.0f;
    std::int32_t m_orientation = 0;  // index into the effect manager's fixed orientations
    bool m_link = false;             // follows the object
};

// A visual effect made of up to three placed effect layouts.
class DataSheet_Fx : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 4;
    DataSheet_Fx() : CDataSheet(CLASS_ID) {}
    std::span<const DataSheetField> GetFieldTable() const override;

    DataSheet_FxPosition m_fx1;
    DataSheet_FxPosition m_fx2;
    DataSheet_FxPosition m_fx3;
    float m_fadeOut = 0.0f;  // seconds the effects take to fade when stopped
};
