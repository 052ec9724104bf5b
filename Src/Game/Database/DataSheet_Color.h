#pragma once  // Src/Game/Database/DataSheet_Color.h
#include "Database/DataSheetFields.h"

#include <cstddef>

// One colour of three channels. Exists as a member of army colours; copied by value with them.
class DataSheet_Color : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 18;
    // What a channel holds until something fills it, the value the army painter's files use for "not given".
    static constexpr float UNSET_CHANNEL = -1.0f;
    DataSheet_Color() : CDataSheet(CLASS_ID) {}
    DataSheet_Color(const DataSheet_Color&) = default;
    DataSheet_Color& operator=(const DataSheet_Color&) = default;
    std::span<const DataSheetField> GetFieldTable() const override;

    float m_red = UNSET_CHANNEL;
    float m_green = UNSET_CHANNEL;
    float m_blue = UNSET_CHANNEL;
};

// An army's colours: three gradients, each a start and an end colour. Database records are cached; other army
// colours (the army painter's, the peer's, a unit's copy) are plain values, hence the copy operations, which copy
// the class ids, the names and all 18 channels.
class DataSheet_ArmyColor : public CDataSheet
{
public:
    static constexpr std::int32_t CLASS_ID = 19;
    static constexpr std::size_t COLOR_COUNT = 6;
    DataSheet_ArmyColor() : CDataSheet(CLASS_ID) {}
    DataSheet_ArmyColor(const DataSheet_ArmyColor&) = default;
    DataSheet_ArmyColor& operator=(const DataSheet_ArmyColor&) = default;
    std::span<const DataSheetField> GetFieldTable() const override;

    // The members in record order: gradient 1 start, gradient 1 end, ... gradient 3 end. [Limit: index < 6]
    DataSheet_Color& ColorAt(std::size_t index);
    const DataSheet_Color& ColorAt(std::size_t index) const;

    DataSheet_Color m_gradient1Start;
    DataSheet_Color m_gradient1End;
    DataSheet_Color m_gradient2Start;
    DataSheet_Color m_gradient2End;
    DataSheet_Color m_gradient3Start;
    DataSheet_Color m_gradient3End;
};
