#pragma once  // Src/Game/Battle/Unit/UnitGauge.h
#include <array>
#include <optional>

class CActorUnit;

// One bar of a unit's overhead gauge: its filled part (0 to 1) and the two colours the panel blends, as red,
// green and blue in 255ths.
struct UnitGaugeBar
{
    using Colour = std::array<float, 3>;
    float ratio = 0.0f;
    Colour first{};
    Colour second{};
};

// What a unit's gauge shows: its life, and either an action's progress or its energy.
struct UnitGauge
{
    UnitGaugeBar life;
    std::optional<UnitGaugeBar> second;
};

// Where a unit's gauge goes on screen; the game's rendering order draws it above the unit. Main thread only.
class IUnitGaugePanel
{
public:
    virtual ~IUnitGaugePanel() = default;
    virtual void Show(const UnitGauge& gauge) = 0;
};

// The gauge of the unit now: the life coloured by side, the second bar the agony's run, the progress of a
// pick-up or first aid on a target that records the unit as its helper, else the energy of the unit's kind
// (1 stamina, 2 mana, 3 faith), else none.
UnitGauge ComputeUnitGauge(const CActorUnit& unit);
