/*
 * Turns a unit's current values and states into the bars shown above it. The life bar is computed
 * in every case, then one candidate fills the second bar: agony first, then help given to a
 * target, then energy. Nothing is kept between calls and the unit is only read, so a caller that
 * wants fresh bars computes the gauge again.
 */
#include "Battle/Unit/UnitGauge.h"

#include "Battle/CActorBattle.h"
#include "Battle/CActorController.h"
#include "Battle/CActorWarband.h"
#include "Battle/Unit/CActorUnit.h"
#include "Battle/Unit/CActorUnitBasic.h"
#include "Battle/Unit/CActorUnitBattle.h"
#include "Battle/Unit/CStateUnitSupportStates.h"
#include "Database/DataSheet_Unit.h"

namespace
{
using Colour = UnitGaugeBar::Colour;

UnitGaugeBar Bar(float ratio, const Colour& first, const Colour& second)
{
    return UnitGaugeBar{ratio, first, second};
}

// Progress bars have no colour blend: both ends are the same white.
UnitGaugeBar Progress(float ratio)
{
    constexpr Colour WHITE{255.0f, 255.0f, 255.0f};
    return Bar(ratio, WHITE, WHITE);
}

// A zero whole gives an empty bar instead of a division by zero; 30 of 120 gives 0.25.
float Ratio(float part, float whole)
{
    return whole != 0.0f ? part / whole : 0.0f;
}

// The helper's progress on its target, while the target records it as the unit acting on it.
std::optional<UnitGaugeBar> HelpProgress(const CActorUnit& unit)
{
    const CActorUnit* target = unit.GetTarget();
    // Having a target is not enough: the target must name this very unit in return, so a second
    // unit aiming at the same target gets no progress bar.
    if (target == nullptr || target->GetCarriedBy() != &unit)
        return std::nullopt;
    const CActorUnitBasic* basic = unit.GetBasicComponent();
    const CState* action = basic != nullptr ? basic->GetCurrentState() : nullptr;
    if (action == nullptr)
        return std::nullopt;
    // The kind is compared before the static_cast, which checks nothing itself; a new helping
    // action needs its own branch here.
    if (action->GetKind() == CStateUnitPickUp::KIND)
    {
        const auto* pickUp = static_cast<const CStateUnitPickUp*>(action);
        return Progress(Ratio(pickUp->GetElapsed(), pickUp->GetDuration()));
    }
    if (action->GetKind() == CStateUnitFirstAid::KIND)
    {
        const auto* firstAid = static_cast<const CStateUnitFirstAid*>(action);
        return Progress(Ratio(firstAid->GetElapsed(), firstAid->GetDuration()));
    }
    return std::nullopt;
}

std::optional<UnitGaugeBar> EnergyBar(const CActorUnit& unit)
{
    // A unit without a record takes type 0, which matches no energy case and so yields no bar.
    const DataSheet_Unit* record = unit.GetRecord();
    switch (record != nullptr ? record->m_competenceType : 0)
    {
    case CActorUnit::ENERGY_STAMINA:
        return Bar(Ratio(unit.GetStamina(), unit.GetMaxStamina()), {205.0f, 160.0f, 80.0f}, {210.0f, 190.0f, 140.0f});
    case CActorUnit::ENERGY_MANA:
        return Bar(Ratio(unit.GetMana(), unit.GetMaxMana()), {70.0f, 185.0f, 230.0f}, {130.0f, 180.0f, 245.0f});
    case CActorUnit::ENERGY_FAITH:
        return Bar(Ratio(unit.GetFaith(), unit.GetMaxFaith()), {130.0f, 80.0f, 150.0f}, {180.0f, 90.0f, 255.0f});
    default:
        return std::nullopt;
    }
}

UnitGaugeBar LifeBar(const CActorUnit& unit)
{
    const float ratio = Ratio(unit.GetLife(), unit.GetMaxLife());
    const CActorBattle* battle = unit.GetBattle();
    if (battle != nullptr && battle->IsNetworkBattle())
    {
        const CActorWarband* warband = unit.GetWarband();
        const CActorController* controller = warband != nullptr ? warband->GetController() : nullptr;
        // In a network battle green needs a warband whose controller is local; a missing warband
        // or controller falls through to red.
        if (controller != nullptr && controller->IsLocal())
            return Bar(ratio, {0.0f, 80.0f, 15.0f}, {0.0f, 250.0f, 25.0f});
        return Bar(ratio, {80.0f, 0.0f, 15.0f}, {250.0f, 0.0f, 25.0f});
    }
    if (unit.IsScripted())
        return Bar(ratio, {115.0f, 0.0f, 30.0f}, {115.0f, 0.0f, 30.0f});
    return Bar(ratio, {255.0f, 25.0f, 30.0f}, {255.0f, 25.0f, 30.0f});
}
}

UnitGauge ComputeUnitGauge(const CActorUnit& unit)
{
    UnitGauge gauge;
    gauge.life = LifeBar(unit);
    const CActorUnitBattle* battle = unit.GetBattleComponent();
    const CState* condition = battle != nullptr ? battle->GetCurrentState() : nullptr;
    if (condition != nullptr && condition->GetKind() == CStateUnitBattleAgony::KIND)
    {
        const auto* agony = static_cast<const CStateUnitBattleAgony*>(condition);
        // Elapsed 3 of 12 gives 0.25. At or past the total the bar drops to 0, and the comparison
        // also keeps a zero total out of the division.
        gauge.second = Progress(agony->GetElapsed() < agony->GetTotal() ? agony->GetElapsed() / agony->GetTotal() : 0.0f);
        return gauge;
    }
    gauge.second = HelpProgress(unit);
    if (!gauge.second.has_value())
        gauge.second = EnergyBar(unit);
    return gauge;
}
